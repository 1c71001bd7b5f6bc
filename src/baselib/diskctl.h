// A physical disk by its number: whole-sector reads and writes, the MBR
// signature, the GPT disk GUID, and single GPT partition entries found by
// their first LBA or their partition GUID.
//
// GPT entries are found through the checked header (entry LBA, count and
// size), empty slots are passed over, and the scan ends at the header's
// count. An edit changes the entry in both copies of the table and writes
// both arrays with their CRCs and both headers: the backup first, so that a
// cut leaves the primary copy as it was. A table whose primary copy is not
// sound, or whose two copies disagree, is left alone.
//
// Results are flags; LastError gives the reason of the last failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win.h"

namespace NQBASE_STATIC {

class DiskControl {
public:
    DiskControl() = default;
    ~DiskControl() { Close(); }
    DiskControl(const DiskControl&) = delete;
    DiskControl& operator=(const DiskControl&) = delete;

    bool Open(uint32_t nDisk);
    bool Close();
    DWORD LastError() const { return m_nLastError; }

    // nBytes must be a whole number of the disk's sectors.
    bool ReadSectors(void* pBuffer, uint32_t nBytes, uint64_t nSector);
    bool WriteSectors(const void* pBuffer, uint32_t nBytes, uint64_t nSector);
    bool GetSectorSize(uint32_t* pBytes);
    bool GetLength(uint64_t* pBytes);

    // 0 MBR, 1 GPT, 2 raw (no table), 3 any other.
    bool GetPartitionStyle(int32_t* pStyle);
    // The vendor text (when the device gives one) followed directly by the
    // product text, trailing spaces removed.
    bool GetProductId(std::string* pText);
    bool IsUsbDisk(bool* pUsb);
    // Makes the system read the disk's changed tables again.
    bool UpdateProperties();

    bool GetMbrSignature(uint32_t* pSignature);
    bool GetGptDiskGuid(uint8_t* pGuid);

    bool GetGptPartitionType(uint64_t nFirstLba, uint8_t* pType);
    bool SetGptPartitionType(uint64_t nFirstLba, const uint8_t* pType);
    bool GetGptPartitionGuid(uint64_t nFirstLba, uint8_t* pGuid);
    bool SetGptPartitionGuid(uint64_t nFirstLba, const uint8_t* pGuid);
    // Sets or clears the hidden attribute (bit 62), keeping the other bits.
    bool SetGptHidden(uint64_t nFirstLba, bool bHidden);
    bool FindGptPartition(const uint8_t* pGuid, uint64_t* pFirstLba);
    // The primary copy's whole entry array (empty slots included, so an
    // entry's place is its index) and the size of one entry, from a sound table.
    bool GetGptEntries(std::vector<uint8_t>* pArray, uint32_t* pEntrySize);

private:
    struct Table;
    bool LoadTable(Table* pTable);
    // The used entry whose first LBA (or, with pGuid, whose partition GUID) matches.
    bool FindEntry(const Table& table, uint64_t nFirstLba, const uint8_t* pGuid, size_t* pOffset);
    bool WriteTable(Table* pTable);
    bool Fail(DWORD nError);

    HANDLE m_h = INVALID_HANDLE_VALUE;
    DWORD m_nLastError = 0;
};

}  // namespace NQBASE_STATIC

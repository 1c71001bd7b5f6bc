// CPartTable: the MBR's entries, then the logical partitions along the chain
// of extended boot records, read straight from the disk.
#pragma once

#include <vector>

#include "engine/table/tables.h"
#include "platform/win.h"

class CPartTable final : public IPartTable {
public:
    CPartTable() = default;
    CPartTable(const CPartTable&) = delete;
    CPartTable& operator=(const CPartTable&) = delete;

    void Release() override;
    int OpenQueryTable(int32_t nDiskIndex) override;
    int ReadMbr(PartTableEntry* pEntry) override;
    int QueryExtTableNextItem(PartTableEntry* pEntry, uint32_t* pStart) override;
    int CloseDisk() override;

private:
    ~CPartTable();
    uint32_t SectorSize();
    // The sector a link or an extended entry names, 0 (end of chain) when it
    // lies outside the disk.
    uint32_t CheckedChainSector(uint64_t nSector);

    HANDLE m_hDisk = INVALID_HANDLE_VALUE;
    uint32_t m_nExtendedBase = 0;
    uint32_t m_nNextEbr = 0;
    int32_t m_nMbrPos = 0;
    uint32_t m_nChainCount = 0;
    int64_t m_nTotalSectors = 0;        // 0 when the disk cannot tell its size
    std::vector<uint32_t> m_vecVisited; // extended boot records read since the open
    std::vector<uint8_t> m_vecMbr;      // the MBR as the walk's first step read it; empty before
};

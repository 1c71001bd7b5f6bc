// The offline BCD store editor: a store file of another Windows (copied,
// migrated or converted) is opened through the hive layer, its device
// elements are read or pointed at the partitions a BcdFixParam names, and the
// store is written back only when every write of the run succeeded. It also
// carries the boot annotation (which partition each loader used) from the
// old layout into a template store, and resets the storage drivers of an
// offline SYSTEM hive.
//
// Modes of one run (ParaseAndFixBCD):
//   read      nothing is rewritten but the removal of the boot manager's
//             "FirmwareVariable" value;
//   repair    every device element names real partitions;
//   template  the device elements carry the placeholders "kvsysdsk",
//             "kvsyspat", "kvbotdsk", "kvbotpat" (the last two followed by the
//             loader ordinal), filled later in the raw file (bcdfile.h).
//
// Device element (88 bytes): 0 options GUID (the annotation in the boot
// manager's), 16 type 6, 20 flags 0, 24 length 72, 32 partition (MBR byte
// offset, GPT partition GUID), 52 style (1 MBR, 0 GPT), 56 disk (MBR
// signature, GPT disk GUID). A ramdisk device (first 8 bytes not zero) holds
// the same partition fields moved by 52 (84, 104, 108) and its image path at 140.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "boot/bcdfix.h"
#include "platform/hive.h"

// Results of ParaseAndFixBCD.
constexpr int BCD_EDIT_DONE = 0;
constexpr int BCD_EDIT_LOAD_FAILED = 1;
constexpr int BCD_EDIT_BOOTMGR_FAILED = 2;
// A loader, resume or recovery element could not be written, or a partition
// it must name was not found on any disk: the store is left as it was.
constexpr int BCD_EDIT_ENTRY_FAILED = 3;

// Results of ResetStorageServices.
constexpr unsigned BCD_RESET_DONE = 0;
constexpr unsigned BCD_RESET_LOAD_FAILED = 1;
constexpr unsigned BCD_RESET_WRITE_FAILED = 2;

// The description value that marks the program family's own boot entries.
extern const wchar_t* const BCD_OWN_ENTRY_VALUE;   // "KVType"
extern const wchar_t* const BCD_OWN_ENTRY_MARKER;  // 32 hexadecimal digits

class CBcdEdit {
public:
    // One OS loader as the last run found it.
    struct LoaderEntry {
        std::wstring strObject;
        std::vector<uint8_t> device;  // 88 bytes; empty when the loader has none
        std::wstring strPath;
    };

    CBcdEdit() = default;
    CBcdEdit(const CBcdEdit&) = delete;
    CBcdEdit& operator=(const CBcdEdit&) = delete;

    // Copies the parameter; the system entry's style becomes the mode (1 UEFI, 0 BIOS).
    void SetParam(const BcdFixParam& param, int nFirstOnly, const BcdPartLocation* pOldBoot);
    int ParaseAndFixBCD(const std::wstring& strPath, bool bApply, bool bTemplate);

    // The partitions the store's loaders use, in display order, {-1, -1} where not found.
    std::vector<BcdPartLocation> GetBootPartitions(const std::wstring& strPath);
    // Writes the annotation of the store's loaders into its boot manager's
    // device (only when there are two or more). False when the store cannot be changed.
    bool FixBootMgrDevice(const std::wstring& strPath);
    // The records the annotation of the store names (the store is not changed);
    // empty when it cannot be read.
    std::vector<BcdFixParam> GetBootMgrDevice(const std::wstring& strPath);
    // Fills the records list from the annotation and clears the bytes read.
    int ParseBootMgrDevice(uint8_t* pAnnotation);

    bool FindGptPartition(const uint8_t* pDiskGuid, const uint8_t* pPartGuid, BcdPartLocation* pLocation);
    bool FindMbrPartition(uint32_t nSignature, uint64_t nByteOffset, BcdPartLocation* pLocation);
    bool FindGptDiskGuid(const uint8_t* pPartGuid, uint8_t* pDiskGuid, uint32_t* pEntryNumber = nullptr,
                         std::vector<uint8_t>* pEntry = nullptr);
    bool GetPartitionLocation(int32_t nDisk, int32_t nPart, BcdFixParam* pRecord);

    // Storahci and stornvme start at boot; the StartOverride keys of the
    // other storage drivers go, in the control set the hive selects as current.
    unsigned ResetStorageServices(const std::wstring& strPath);

    const std::vector<LoaderEntry>& Loaders() const { return m_loaders; }
    const std::vector<BcdFixParam>& Records() const { return m_records; }

private:
    bool LoadHive(const std::wstring& strPath, bool bWrite);
    // Commits when asked and nothing failed; the hive is closed in every case.
    bool UnloadHive(bool bCommit);
    void ClearData();

    bool ReadElement(const std::wstring& strObject, uint32_t nElement, std::vector<uint8_t>* pData);
    bool WriteElement(const std::wstring& strObject, uint32_t nElement, uint32_t nRegType,
                      const std::vector<uint8_t>& data);
    bool WriteText(const std::wstring& strObject, uint32_t nElement, const std::wstring& strText);
    bool ReadText(const std::wstring& strObject, uint32_t nElement, std::wstring* pText);

    bool FixBootMgr(bool bApply, bool bTemplate);
    void FixOsLoaders(bool bApply, bool bTemplate);
    void FixResumeObject(bool bApply, bool bTemplate, const std::wstring& strObject, uint64_t nOrdinal,
                         const BcdFixEntry& boot);
    void ReadRecoveryEnv(const std::wstring& strObject, bool bApply, bool bTemplate, uint64_t nOrdinal,
                         bool bNamedBySequence);
    void FixMemoryTest(bool bApply);

    // Writes the partition of the entry into a device's fields at nAt
    // (partition), nAt + 20 (style), nAt + 24 (disk); false when a GPT
    // partition is on no disk.
    bool PutPartition(uint8_t* pDevice, size_t nAt, const BcdFixEntry& entry);
    const BcdFixEntry& BootEntryOf(uint64_t nOrdinal) const;
    bool IsOwnEntry(const std::wstring& strObject);
    void Fail(const char* pszWhat, const std::wstring& strObject);

    int m_nMode = 1;
    BcdFixParam m_param {};
    int m_nFirstOnly = 0;
    bool m_bOldBoot = false;
    BcdPartLocation m_oldBoot;
    std::vector<BcdFixParam> m_records;

    std::unique_ptr<IPlatHive> m_pHive;
    bool m_bFailed = false;
    std::vector<uint8_t> m_mgrDevice;
    std::vector<std::wstring> m_displayOrder;
    std::vector<std::wstring> m_toolsOrder;
    std::vector<LoaderEntry> m_loaders;
};

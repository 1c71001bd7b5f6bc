// Drive layouts of an image disk, decoded the way Windows reports them: the
// MBR's four entries and four per extended boot record, a GPT's used entries,
// or one entry covering a whole-disk volume (a boot sector at sector 0).
#include <cstring>
#include <set>
#include <vector>

#include "ondisk/gptformat.h"
#include "ondisk/lebytes.h"
#include "ondisk/guidbytes.h"
#include "ondisk/mbrformat.h"
#include "platform/image/imagestate.h"

namespace {

constexpr int MAX_EBR_CHAIN = 128;

// Windows reports Linux's extended type as a container too.
bool IsContainer(uint8_t nType)
{
    return MbrIsLinkType(nType) || nType == MBR_TYPE_EXTENDED_LINUX;
}

struct LayoutEntry {
    int64_t nStart = 0;   // sectors
    int64_t nCount = 0;
    uint32_t nHidden = 0;
    uint8_t nType = 0;
    bool bBoot = false;
};

struct MbrLayout {
    enum Kind { Raw, Mbr, WholeDisk, Gpt } kind = Raw;
    uint32_t nSignature = 0;
    std::vector<LayoutEntry> vecEntries;
};

// A file-system boot sector at sector 0 (no partition table): the type the
// volume's partition would carry, 0 when it is none.
uint8_t WholeDiskVolumeType(const std::vector<uint8_t>& sec, int64_t nTotalSectors)
{
    if (!HasBootSignature(sec.data()) || (sec[0] != 0xEB && sec[0] != 0xE9))
        return 0;
    if (std::memcmp(&sec[3], "NTFS    ", 8) == 0 || std::memcmp(&sec[3], "EXFAT   ", 8) == 0)
        return 0x07;
    if (std::memcmp(&sec[82], "FAT32", 5) == 0)
        return 0x0C;
    if (std::memcmp(&sec[54], "FAT16", 5) == 0 || std::memcmp(&sec[54], "FAT12", 5) == 0 ||
        std::memcmp(&sec[54], "FAT", 3) == 0) {
        if (std::memcmp(&sec[54], "FAT12", 5) == 0)
            return 0x01;
        return nTotalSectors < 65536 ? 0x04 : 0x06;
    }
    return 0;
}

void AddTableEntries(const std::vector<uint8_t>& sec, int64_t nBase, int64_t nContainerBase, bool bEbr,
                     std::vector<LayoutEntry>* pEntries)
{
    for (size_t i = 0; i < MBR_ENTRY_COUNT; ++i) {
        const PartTableEntry e = MbrDecodeEntry(sec.data(), i);
        LayoutEntry le;
        le.nType = e.nType;
        le.bBoot = e.nBoot >= MBR_BOOT_ACTIVE;
        le.nHidden = e.nLba;
        le.nCount = e.nCount;
        if (le.nType != 0) {
            // In an extended boot record a link is relative to the extended
            // partition's start, a logical entry to the record itself.
            bool bLink = bEbr && IsContainer(le.nType);
            le.nStart = (bLink ? nContainerBase : nBase) + le.nHidden;
        } else {
            le.nHidden = 0;
            le.nCount = 0;
        }
        pEntries->push_back(le);
    }
}

DWORD ReadMbrLayout(ImageSectorReader& reader, int64_t nTotalSectors, uint32_t nSectorSize, MbrLayout* pLayout)
{
    std::vector<uint8_t> sec(nSectorSize);
    if (nTotalSectors <= 0 || !reader.ReadOneSector(0, sec.data()))
        return ERROR_CRC;
    if (uint8_t nType = WholeDiskVolumeType(sec, nTotalSectors)) {
        pLayout->kind = MbrLayout::WholeDisk;
        LayoutEntry le;
        le.nStart = 0;
        le.nCount = nTotalSectors;
        le.nType = nType;
        pLayout->vecEntries.push_back(le);
        return ERROR_SUCCESS;
    }
    if (!HasBootSignature(sec.data()))
        return ERROR_SUCCESS;  // raw: no table at all
    pLayout->kind = MbrLayout::Mbr;
    pLayout->nSignature = GetLe32(&sec[MBR_DISK_SIGNATURE]);
    AddTableEntries(sec, 0, 0, false, &pLayout->vecEntries);

    int64_t nContainer = -1;
    for (const LayoutEntry& le : pLayout->vecEntries) {
        if (le.nType == MBR_TYPE_PROTECTIVE)
            pLayout->kind = MbrLayout::Gpt;
        if (nContainer < 0 && IsContainer(le.nType))
            nContainer = le.nStart;
    }
    if (pLayout->kind == MbrLayout::Gpt || nContainer <= 0)
        return ERROR_SUCCESS;

    std::set<int64_t> setSeen;
    int64_t nEbr = nContainer;
    for (int n = 0; n < MAX_EBR_CHAIN && nEbr > 0 && nEbr < nTotalSectors; ++n) {
        if (!setSeen.insert(nEbr).second)
            break;
        if (!reader.ReadOneSector(nEbr, sec.data()) || !HasBootSignature(sec.data()))
            break;
        size_t nFirst = pLayout->vecEntries.size();
        AddTableEntries(sec, nEbr, nContainer, true, &pLayout->vecEntries);
        int64_t nNext = 0;
        for (size_t i = nFirst; i < pLayout->vecEntries.size(); ++i)
            if (IsContainer(pLayout->vecEntries[i].nType)) {
                nNext = pLayout->vecEntries[i].nStart;
                break;
            }
        nEbr = nNext;
    }
    return ERROR_SUCCESS;
}

// The GPT as Windows takes it: the primary copy when its header and entry
// array check out, else the backup copy at the last sector; false when
// neither does.
bool LoadSoundGpt(ImageSectorReader& reader, int64_t nTotalSectors, uint32_t nSectorSize, std::vector<uint8_t>* pHeader,
                  std::vector<uint8_t>* pArray)
{
    if (nTotalSectors < 3)
        return false;
    for (int64_t nLba : {int64_t(1), nTotalSectors - 1}) {
        pHeader->assign(nSectorSize < GPT_HEADER_BYTES ? GPT_HEADER_BYTES : nSectorSize, 0);
        GptHeaderInfo info;
        if (!reader.ReadOneSector(nLba, pHeader->data()) ||
            !GptCheckHeader(pHeader->data(), nSectorSize, static_cast<uint64_t>(nLba),
                            static_cast<uint64_t>(nTotalSectors), &info).empty())
            continue;
        uint64_t nSectors = GptArraySectors(info, nSectorSize);
        pArray->assign(static_cast<size_t>(nSectors * nSectorSize), 0);
        const bool bRead = reader.ReadSectors(static_cast<int64_t>(info.nEntryLba), nSectors, pArray->data());
        if (bRead && GptCheckArray(pArray->data(), info))
            return true;
    }
    return false;
}

} // namespace

DWORD ImageBuildDriveLayout(ImageSectorReader& reader, int64_t nTotalSectors, uint32_t nSectorSize, void* pOut,
                            DWORD nOutLen, DWORD* pReturned)
{
    *pReturned = 0;
    MbrLayout layout;
    DWORD dwErr = ReadMbrLayout(reader, nTotalSectors, nSectorSize, &layout);
    if (dwErr != ERROR_SUCCESS)
        return dwErr;
    // The classic layout knows nothing of GPT disks: Windows refuses it there.
    if (layout.kind == MbrLayout::Gpt)
        return ERROR_INVALID_FUNCTION;
    size_t nCount = layout.vecEntries.size();
    size_t nNeed = offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry) + nCount * sizeof(PARTITION_INFORMATION);
    if (nNeed < sizeof(DRIVE_LAYOUT_INFORMATION))
        nNeed = sizeof(DRIVE_LAYOUT_INFORMATION);
    if (!pOut || nOutLen < nNeed)
        return ERROR_INSUFFICIENT_BUFFER;
    std::memset(pOut, 0, nNeed);
    auto* pLayout = static_cast<DRIVE_LAYOUT_INFORMATION*>(pOut);
    pLayout->PartitionCount = static_cast<DWORD>(nCount);
    pLayout->Signature = layout.nSignature;
    DWORD nNumber = 0;
    for (size_t i = 0; i < nCount; ++i) {
        const LayoutEntry& le = layout.vecEntries[i];
        PARTITION_INFORMATION& pi = pLayout->PartitionEntry[i];
        pi.StartingOffset.QuadPart = le.nStart * nSectorSize;
        pi.PartitionLength.QuadPart = le.nCount * nSectorSize;
        pi.HiddenSectors = le.nHidden;
        pi.PartitionType = le.nType;
        pi.BootIndicator = le.bBoot;
        bool bReal = le.nType != 0 && !IsContainer(le.nType);
        pi.RecognizedPartition = bReal;
        pi.PartitionNumber = bReal && layout.kind != MbrLayout::WholeDisk ? ++nNumber : 0;
    }
    *pReturned = static_cast<DWORD>(nNeed);
    return ERROR_SUCCESS;
}

DWORD ImageBuildDriveLayoutEx(ImageSectorReader& reader, int64_t nTotalSectors, uint32_t nSectorSize, void* pOut,
                              DWORD nOutLen, DWORD* pReturned)
{
    *pReturned = 0;
    MbrLayout layout;
    DWORD dwErr = ReadMbrLayout(reader, nTotalSectors, nSectorSize, &layout);
    if (dwErr != ERROR_SUCCESS)
        return dwErr;

    struct GptItem {
        LayoutEntry le;
        const uint8_t* pEntry;
    };
    std::vector<uint8_t> header, array;
    std::vector<GptItem> vecGpt;
    bool bGptValid = false;
    if (layout.kind == MbrLayout::Gpt)
        bGptValid = LoadSoundGpt(reader, nTotalSectors, nSectorSize, &header, &array);
    if (bGptValid) {
        GptHeaderInfo info = GptDecodeHeader(header.data());
        for (uint32_t i = 0; i < info.nEntryCount; ++i) {
            const uint8_t* e = &array[size_t(i) * info.nEntrySize];
            if (GptGuidIsZero(e + GPT_ENT_TYPE))
                continue;
            uint64_t nFirst = GetLe64(e + GPT_ENT_FIRST), nLast = GetLe64(e + GPT_ENT_LAST);
            if (nLast < nFirst || nLast >= static_cast<uint64_t>(nTotalSectors))
                continue;
            GptItem item;
            item.le.nStart = static_cast<int64_t>(nFirst);
            item.le.nCount = static_cast<int64_t>(nLast - nFirst + 1);
            item.pEntry = e;
            vecGpt.push_back(item);
        }
    }

    size_t nCount = 0;
    DWORD dwStyle = PARTITION_STYLE_RAW;
    if (layout.kind == MbrLayout::Gpt && bGptValid) {
        dwStyle = PARTITION_STYLE_GPT;
        nCount = vecGpt.size();
    } else if (layout.kind == MbrLayout::Mbr || layout.kind == MbrLayout::WholeDisk) {
        dwStyle = PARTITION_STYLE_MBR;
        nCount = layout.vecEntries.size();
    }
    size_t nNeed = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) + nCount * sizeof(PARTITION_INFORMATION_EX);
    if (nNeed < sizeof(DRIVE_LAYOUT_INFORMATION_EX))
        nNeed = sizeof(DRIVE_LAYOUT_INFORMATION_EX);
    if (!pOut || nOutLen < nNeed)
        return ERROR_INSUFFICIENT_BUFFER;
    std::memset(pOut, 0, nNeed);
    auto* pLayout = static_cast<DRIVE_LAYOUT_INFORMATION_EX*>(pOut);
    pLayout->PartitionStyle = dwStyle;
    pLayout->PartitionCount = static_cast<DWORD>(nCount);
    if (dwStyle == PARTITION_STYLE_GPT) {
        uint64_t nFirstUsable = GetLe64(&header[GPT_HDR_FIRST_USABLE]),
                 nLastUsable = GetLe64(&header[GPT_HDR_LAST_USABLE]);
        pLayout->Gpt.DiskId = GuidFromBytes<GUID>(&header[GPT_HDR_DISK_GUID]);
        pLayout->Gpt.StartingUsableOffset.QuadPart = static_cast<LONGLONG>(nFirstUsable * nSectorSize);
        pLayout->Gpt.UsableLength.QuadPart =
            nLastUsable >= nFirstUsable ? static_cast<LONGLONG>((nLastUsable - nFirstUsable + 1) * nSectorSize) : 0;
        pLayout->Gpt.MaxPartitionCount = GptDecodeHeader(header.data()).nEntryCount;
        for (size_t i = 0; i < nCount; ++i) {
            PARTITION_INFORMATION_EX& pi = pLayout->PartitionEntry[i];
            const uint8_t* e = vecGpt[i].pEntry;
            pi.PartitionStyle = PARTITION_STYLE_GPT;
            pi.StartingOffset.QuadPart = vecGpt[i].le.nStart * nSectorSize;
            pi.PartitionLength.QuadPart = vecGpt[i].le.nCount * nSectorSize;
            pi.PartitionNumber = static_cast<DWORD>(i + 1);
            pi.Gpt.PartitionType = GuidFromBytes<GUID>(e + GPT_ENT_TYPE);
            pi.Gpt.PartitionId = GuidFromBytes<GUID>(e + GPT_ENT_UNIQUE);
            pi.Gpt.Attributes = GetLe64(e + GPT_ENT_ATTRIBUTES);
            for (size_t c = 0; c < GPT_NAME_CHARS; ++c)
                pi.Gpt.Name[c] = GetLe16(e + GPT_ENT_NAME + 2 * c);
        }
    } else if (dwStyle == PARTITION_STYLE_MBR) {
        pLayout->Mbr.Signature = layout.nSignature;
        DWORD nNumber = 0;
        for (size_t i = 0; i < nCount; ++i) {
            const LayoutEntry& le = layout.vecEntries[i];
            PARTITION_INFORMATION_EX& pi = pLayout->PartitionEntry[i];
            bool bReal = le.nType != 0 && !IsContainer(le.nType);
            pi.PartitionStyle = PARTITION_STYLE_MBR;
            pi.StartingOffset.QuadPart = le.nStart * nSectorSize;
            pi.PartitionLength.QuadPart = le.nCount * nSectorSize;
            pi.PartitionNumber = bReal && layout.kind != MbrLayout::WholeDisk ? ++nNumber : 0;
            pi.Mbr.PartitionType = le.nType;
            pi.Mbr.BootIndicator = le.bBoot;
            pi.Mbr.RecognizedPartition = bReal;
            pi.Mbr.HiddenSectors = le.nHidden;
        }
    }
    *pReturned = static_cast<DWORD>(nNeed);
    return ERROR_SUCCESS;
}

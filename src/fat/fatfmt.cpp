#include "fat/fatfmt.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <vector>

#include "ondisk/bootsig.h"
#include "engine/Include/DiskIO.h"
#include "engine/Include/diskhandle.h"
#include "ondisk/bootcode.h"
#include "ondisk/lebytes.h"
#include "fat/fatlabel.h"
#include "fat/fattable.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"

namespace {

constexpr char kOemText[8] = {'P', 'K', 'W', 'I', 'N', '4', '.', '1'};
constexpr char kNoName[11] = {'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' '};
constexpr uint8_t kMediaByte = 0xF8;
constexpr uint8_t kDriveNumber = 0x80;
constexpr uint8_t kExtendedBootSig = 0x29;
constexpr uint32_t kFsInfoSector = 1;
constexpr uint32_t kBootSigSector = 2;
constexpr uint32_t kBackupBootSector = 6;
constexpr uint32_t kBootCodeSector = 12;
constexpr uint32_t kFat32EndOfChain = 0x0FFFFFFF;
constexpr uint32_t kFat32Media = 0x0FFFFFF8;
constexpr uint32_t kFirstChunkBytes = 8u << 20;  // the first FAT32 write
constexpr uint32_t kZeroStepBytes = 4u << 20;    // the later FAT32 zeroing steps

// The progress object is optional for the tools that format outside a queue.
void SetPercent(IProgress* p, int n)
{
    if (p)
        p->SetPercent(n);
}

bool Aborted(IProgress* p, const char* pszLoc)
{
    if (!p || !p->IsAborted())
        return false;
    p->SetErrorCode(FATFMT_ERR_CANCELLED);
    GetObjectLog()->Write("%s: User cancel operations.", pszLoc);
    return true;
}

int Fail(IProgress* p, int nCode)
{
    if (p)
        p->SetErrorCode(nCode);
    return 0;
}

// The stage percent now, from which a loop reports upward. A stage of
// weight 0 is no stage: the percent is taken as it is.
int StageBase(IProgress* p)
{
    if (!p)
        return 0;
    const int nWeight = p->GetStageWeight();
    if (nWeight <= 0)
        return p->GetPercent();
    return static_cast<int>(100.0 / nWeight * p->GetPercent());
}

bool IsStorableClusterSize(uint32_t n)
{
    return n != 0 && n <= 128 && (n & (n - 1)) == 0;
}

uint64_t EntryCapacity(int32_t nFsType, uint32_t nBytesPerSector, uint64_t nFatSectors)
{
    const uint64_t nBytes = nFatSectors * nBytesPerSector;
    switch (nFsType) {
    case FAT_FS_FAT12:
        return nBytes * 2 / 3;
    case FAT_FS_FAT16:
        return nBytes / 2;
    default:
        return nBytes / 4;
    }
}

// The label as the 11 bytes of a label entry; false when it is blank. A blank
// label gets no entry: checkers reject a label entry of spaces alone.
bool LabelName(const wchar_t* pszLabel, uint8_t abName[11])
{
    wchar_t szLabel[64];
    std::wmemcpy(szLabel, pszLabel, 63);
    szLabel[63] = L'\0';
    FatLabelToName(szLabel, abName);
    for (int i = 0; i < 11; ++i)
        if (abName[i] != ' ')
            return true;
    return false;
}

// The part every boot sector shares; the type-specific fields follow.
void BuildCommonBootSector(uint8_t* s, const FatFormatParam* pParam, uint32_t nBytesPerSector, uint32_t nReserved)
{
    using namespace fatdbr;
    s[kJump + 2] = 0x90;
    std::memcpy(s + kOemName, kOemText, sizeof(kOemText));
    PutLe16(s + kBytesPerSector, static_cast<uint16_t>(nBytesPerSector));
    s[kSecPerClus] = static_cast<uint8_t>(pParam->nSecPerClus);
    PutLe16(s + kReserved, static_cast<uint16_t>(nReserved));
    s[kNumFats] = 2;
    s[kMedia] = kMediaByte;
    PutLe16(s + kSecPerTrack, pParam->nSectorsPerTrack);
    PutLe16(s + kHeads, pParam->nHeads);
    PutLe32(s + kHidden, static_cast<uint32_t>(pParam->nHiddenSectors));
    SetBootSignature(s);
}

void BuildBootSector1216(uint8_t* s, const FatFormatParam* pParam, uint32_t nBytesPerSector, uint32_t nReserved,
                         uint32_t nFatSectors, const uint8_t* pLabel)
{
    using namespace fatdbr;
    BuildCommonBootSector(s, pParam, nBytesPerSector, nReserved);
    s[kJump] = 0xEB;
    s[kJump + 1] = 0x3C;
    PutLe16(s + kRootEntries, static_cast<uint16_t>(fatfmt::kRootDirBytes / 32));
    if (pParam->nTotalSectors < 65536)
        PutLe16(s + kTotal16, static_cast<uint16_t>(pParam->nTotalSectors));
    else
        PutLe32(s + kTotal32, static_cast<uint32_t>(pParam->nTotalSectors));
    PutLe16(s + kFatSize16, static_cast<uint16_t>(nFatSectors));
    s[kDrive1216] = kDriveNumber;
    s[kBootSig1216] = kExtendedBootSig;
    PlatLocalTime t{};
    PlatGetLocalTime(&t);
    PutLe32(s + kSerial1216, FatMakeVolumeSerial(t));
    // Checkers insist the boot sector names the label of the root directory.
    std::memcpy(s + kLabel1216, pLabel ? pLabel : reinterpret_cast<const uint8_t*>(kNoName), 11);
    std::memcpy(s + kType1216, pParam->nFsType == FAT_FS_FAT12 ? "FAT12   " : "FAT16   ", 8);
    WriteNoSystemBootCode(s, kCode1216, kSignature);
}

void BuildBootSector32(uint8_t* s, const FatFormatParam* pParam, uint32_t nBytesPerSector, uint32_t nReserved,
                       uint32_t nFatSectors, uint32_t nRootCluster, const uint8_t* pLabel)
{
    using namespace fatdbr;
    BuildCommonBootSector(s, pParam, nBytesPerSector, nReserved);
    s[kJump] = 0xEB;
    s[kJump + 1] = 0x58;
    PutLe32(s + kTotal32, static_cast<uint32_t>(pParam->nTotalSectors));
    PutLe32(s + kFatSize32, nFatSectors);
    PutLe32(s + kRootCluster, nRootCluster);
    PutLe16(s + kFsInfo32, kFsInfoSector);
    PutLe16(s + kBackupBoot, kBackupBootSector);
    s[kDrive32] = kDriveNumber;
    s[kBootSig32] = kExtendedBootSig;
    PlatLocalTime t{};
    PlatGetLocalTime(&t);
    PutLe32(s + kSerial32, FatMakeVolumeSerial(t));
    std::memcpy(s + kLabel32, pLabel ? pLabel : reinterpret_cast<const uint8_t*>(kNoName), 11);
    std::memcpy(s + kType32, "FAT32   ", 8);
    WriteNoSystemBootCode(s, kCode32, kSignature);
}

// The root directory's first entry: the label, when there is one.
void PutLabelEntry(uint8_t* pEntry, const uint8_t* pLabel)
{
    if (!pLabel)
        return;
    CreateLabelEntry(L"", pEntry);
    std::memcpy(pEntry, pLabel, 11);
}

std::unique_ptr<uint8_t[]> ZeroBuffer(uint64_t nBytes)
{
    if (nBytes == 0 || nBytes > SIZE_MAX)
        return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(nBytes)]());
}

bool InRange(uint64_t n, uint64_t nMin, uint64_t nMax)
{
    return n >= nMin && n <= nMax;
}

// The plan's refusal, logged and put on the progress object; empty when the
// plan formats.
std::wstring RefusedByPlan(const FatFormatPlan& plan, IProgress* pProgress, const char* pszLoc)
{
    if (plan.nError == 0)
        return std::wstring();
    GetObjectLog()->Write("%s: %ls", pszLoc, plan.strWhy.c_str());
    Fail(pProgress, plan.nError);
    return plan.strWhy;
}

} // namespace

uint32_t FatMakeVolumeSerial(const PlatLocalTime& t)
{
    const uint32_t nHigh = static_cast<uint32_t>(t.nHour * 100 + t.nMinute + t.nYear) & 0xFFFF;
    const uint32_t nLow = static_cast<uint32_t>((t.nSecond + t.nMonth) * 100 + t.nMilliseconds + t.nDay) & 0xFFFF;
    return (nHigh << 16) | nLow;
}

uint32_t FatFitTableSectors(int32_t nFsType, uint32_t nBytesPerSector, uint64_t nTotalSectors,
                            uint32_t nSecPerClus, uint64_t nMetaSectors, uint32_t nFatSectors)
{
    if (nSecPerClus == 0 || nBytesPerSector == 0)
        return nFatSectors;
    uint64_t e = nFatSectors;
    for (;;) {
        const uint64_t nUsed = nMetaSectors + 2 * e;
        const uint64_t nClusters = nUsed < nTotalSectors ? (nTotalSectors - nUsed) / nSecPerClus : 0;
        if (EntryCapacity(nFsType, nBytesPerSector, e) >= nClusters + 2 || e >= UINT32_MAX)
            return static_cast<uint32_t>(e);
        ++e;
    }
}

CFatFmt::CFatFmt() : m_nNextFreeCluster(0), m_nBytesPerSector(512), m_nBadClusters(0)
{
}

namespace {

// Sectors of one FAT with the given reserved sectors: the size rule of the
// facade, grown until the table holds every cluster.
uint32_t TableSectors(const FatFormatParam& p, uint32_t nBytesPerSector, uint32_t nReserved)
{
    const uint32_t e = FatSectorCountForSectorSize(nBytesPerSector, p.nTotalSectors, p.nSecPerClus, nReserved,
                                                   p.nFsType);
    const uint64_t nRoot = p.nFsType == FAT_FS_FAT32 ? 0 : fatfmt::kRootDirBytes / nBytesPerSector;
    return FatFitTableSectors(p.nFsType, nBytesPerSector, p.nTotalSectors, p.nSecPerClus, nReserved + nRoot, e);
}

const wchar_t* TypeName(int32_t nFsType)
{
    return nFsType == FAT_FS_FAT32 ? L"FAT32" : nFsType == FAT_FS_FAT12 ? L"FAT12" : L"FAT16";
}

FatFormatPlan Refused(FatFormatPlan plan, int nError, std::wstring strWhy)
{
    plan.nError = nError;
    plan.strWhy = std::move(strWhy);
    return plan;
}

} // namespace

FatFormatPlan FatPlanFormat(const FatFormatParam& p, uint32_t nBytesPerSector)
{
    return FatPlanFormat(p, nBytesPerSector, p.nFsType == FAT_FS_FAT32 ? fatfmt::kFat32Reserved : 1);
}

FatFormatPlan FatPlanFormat(const FatFormatParam& p, uint32_t nBytesPerSector, uint64_t nReserved)
{
    FatFormatPlan plan;
    const uint32_t b = nBytesPerSector ? nBytesPerSector : 512;
    const std::wstring strType = TypeName(p.nFsType);
    uint64_t nMin = fatfmt::kFat16MinSectors, nMax = fatfmt::kFat16MaxSectors;
    if (p.nFsType == FAT_FS_FAT12) {
        nMin = fatfmt::kFat12MinSectors;
        nMax = fatfmt::kFat12MaxSectors;
    } else if (p.nFsType == FAT_FS_FAT32) {
        nMin = fatfmt::kFat32MinSectors;
        nMax = fatfmt::kFat32MaxSectors;
    } else if (p.nFsType != FAT_FS_FAT16) {
        return Refused(plan, FATFMT_ERR_TOTAL_SECTORS, L"File system code " + std::to_wstring(p.nFsType) +
                                                           L" is not FAT.");
    }
    nMin = nMin * fatfmt::kMinCountedSectorBytes / b;
    const uint64_t nTotal = p.nTotalSectors;
    if (!InRange(nTotal, nMin, nMax))
        return Refused(plan, FATFMT_ERR_TOTAL_SECTORS,
                       L"A " + strType + L" volume takes " + std::to_wstring(nMin) + L" to " + std::to_wstring(nMax) +
                           L" sectors of " + std::to_wstring(b) + L" bytes; this one would have " +
                           std::to_wstring(nTotal) + L".");
    const uint32_t nSpc = p.nSecPerClus;
    if (!IsStorableClusterSize(nSpc))
        return Refused(plan, FATFMT_ERR_CLUSTERS,
                       L"Clusters of " + std::to_wstring(nSpc) + L" sectors cannot be formatted: a " + strType +
                           L" boot sector holds 1 to 128 sectors, a power of two.");
    uint64_t c = nReserved;
    if (p.nFsType == FAT_FS_FAT32 && p.nAlignSectors > 1) {
        const uint64_t nAlign = static_cast<uint64_t>(p.nAlignSectors);
        const uint64_t r = (p.nStartSector + c) % nAlign;
        if (r != 0)
            c = c < nAlign ? nAlign : c + (nAlign - r);
        // The boot sector holds the count in 16 bits; a larger one would
        // wrap and put the FATs somewhere else than the data area expects.
        if (c > 0xFFFF)
            return Refused(plan, FATFMT_ERR_PROBE,
                           L"Aligning the data area to " + std::to_wstring(nAlign) + L" sectors needs " +
                               std::to_wstring(c) + L" reserved sectors, more than a boot sector can hold.");
    }
    uint64_t e = TableSectors(p, b, static_cast<uint32_t>(c));
    uint64_t nMeta = c + 2 * e;
    if (p.nFsType == FAT_FS_FAT32) {
        if (p.nAlignSectors > 1) {
            const uint64_t nAlign = static_cast<uint64_t>(p.nAlignSectors);
            const uint64_t r = (p.nStartSector + c + e) % nAlign;
            if (r != 0)
                e = e < nAlign ? nAlign : e + (nAlign - r);
            nMeta = c + 2 * e;
        }
    } else {
        nMeta += fatfmt::kRootDirBytes / b;
    }
    plan.nReserved = c;
    plan.nFatSectors = e;
    plan.nClusters = nMeta < nTotal ? (nTotal - nMeta) / nSpc : 0;
    // Whatever the sector size: a count outside the type's range makes a
    // volume that every system reads as another FAT type. A reserved area
    // grown past bad sectors may leave no cluster at all, or reach past the
    // volume's end, where writing it would hit whatever lies behind.
    uint64_t nMinClusters = fatfmt::kFat16MinClusters, nMaxClusters = fatfmt::kFat16MaxClusters;
    if (p.nFsType == FAT_FS_FAT12) {
        nMinClusters = 1;
        nMaxClusters = fatfmt::kFat12MaxClusters;
    } else if (p.nFsType == FAT_FS_FAT32) {
        nMinClusters = fatfmt::kFat32MinClusters;
        nMaxClusters = fatfmt::kFat32MaxClusters;
    }
    if (!InRange(plan.nClusters, nMinClusters, nMaxClusters))
        return Refused(plan, FATFMT_ERR_CLUSTERS,
                       L"A " + strType + L" volume of " + std::to_wstring(nTotal) + L" sectors with clusters of " +
                           std::to_wstring(nSpc) + L" sectors would hold " + std::to_wstring(plan.nClusters) +
                           L" clusters; " + strType + L" holds " + std::to_wstring(nMinClusters) + L" to " +
                           std::to_wstring(nMaxClusters) + L".");
    return plan;
}

int CFatFmt::FormatFatVolume(const FatFormatParam* pParam, IProgress* pProgress)
{
    if (!pParam) {
        GetObjectLog()->Write("%s: No format parameters.", ZX_LOC);
        return 0;
    }
    m_nBytesPerSector = GetDiskSectorSize(static_cast<uint32_t>(pParam->nDiskIndex));
    switch (pParam->nFsType) {
    case FAT_FS_FAT32:
        return FormatFat32(pParam, pProgress);
    case FAT_FS_FAT12:
    case FAT_FS_FAT16:
        return FormatFat1216(pParam, pProgress);
    default:
        GetObjectLog()->Write("%s: File system code %d is not FAT.", ZX_LOC, pParam->nFsType);
        return 0;
    }
}

int CFatFmt::FormatFat1216(const FatFormatParam* pParam, IProgress* pProgress)
{
    if (pProgress)
        pProgress->SetCancelable(1);
    const bool bFat12 = pParam->nFsType == FAT_FS_FAT12;
    if (CheckDbrSector(pParam->nDiskIndex, pParam->nStartSector)) {
        GetObjectLog()->Write("%s: Error sector in the DBR.", ZX_LOC);
        return Fail(pProgress, FATFMT_ERR_DBR_SECTOR);
    }
    if (!RefusedByPlan(FatPlanFormat(*pParam, m_nBytesPerSector), pProgress, ZX_LOC).empty())
        return 0;
    SetPercent(pProgress, 30);
    const uint32_t b = m_nBytesPerSector;
    const uint32_t nRootSectors = fatfmt::kRootDirBytes / b;
    const uint16_t d = ProbeReservedSectors(pParam, nullptr);
    if (d == 0) {
        GetObjectLog()->Write("%s: Error sector in FATTable.", ZX_LOC);
        return Fail(pProgress, FATFMT_ERR_PROBE);
    }
    // The areas again with the reserved sectors the probe found.
    const FatFormatPlan plan = FatPlanFormat(*pParam, b, d);
    if (!RefusedByPlan(plan, pProgress, ZX_LOC).empty())
        return 0;
    const uint32_t e = static_cast<uint32_t>(plan.nFatSectors);
    SetPercent(pProgress, 40);
    if (Aborted(pProgress, ZX_LOC))
        return 0;

    const CDiskHandle disk = CDiskHandle::Open(static_cast<uint32_t>(pParam->nDiskIndex));
    HANDLE h = disk.Get();
    const int64_t nStart = static_cast<int64_t>(pParam->nStartSector);

    uint8_t abLabel[11];
    const bool bLabel = LabelName(pParam->szLabel, abLabel);
    std::unique_ptr<uint8_t[]> pReserved = ZeroBuffer(static_cast<uint64_t>(d) * b);
    if (!pReserved) {
        GetObjectLog()->Write("%s: Failed to allocate memory.", ZX_LOC);
        return Fail(pProgress, FATFMT_ERR_NO_MEMORY);
    }
    BuildBootSector1216(pReserved.get(), pParam, b, d, e, bLabel ? abLabel : nullptr);
    if (!WriteSector(h, pReserved.get(), nStart, d)) {
        GetObjectLog()->Write("%s: Failed to write DBR and Reserved sector.", ZX_LOC);
        return Fail(pProgress, FATFMT_ERR_WRITE_RESERVED);
    }
    pReserved.reset();
    SetPercent(pProgress, 50);
    if (Aborted(pProgress, ZX_LOC))
        return 0;

    std::unique_ptr<uint8_t[]> pFat = ZeroBuffer(static_cast<uint64_t>(e) * b);
    if (!pFat) {
        GetObjectLog()->Write("%s: Failed to allocate memory.", ZX_LOC);
        return Fail(pProgress, FATFMT_ERR_NO_MEMORY);
    }
    // Entry 0 holds the media byte, entry 1 the end-of-chain mark.
    const uint8_t abHead[4] = {kMediaByte, 0xFF, 0xFF, static_cast<uint8_t>(bFat12 ? 0x00 : 0xFF)};
    std::memcpy(pFat.get(), abHead, sizeof(abHead));
    if (!WriteSector(h, pFat.get(), nStart + d, static_cast<int32_t>(e))) {
        GetObjectLog()->Write("%s: Failed to write FatTable1.", ZX_LOC);
        return Fail(pProgress, FATFMT_ERR_WRITE_FAT1);
    }
    if (!WriteSector(h, pFat.get(), nStart + d + e, static_cast<int32_t>(e))) {
        GetObjectLog()->Write("%s: Failed to write FatTable2.", ZX_LOC);
        return Fail(pProgress, FATFMT_ERR_WRITE_FAT2);
    }
    pFat.reset();
    SetPercent(pProgress, 80);
    if (Aborted(pProgress, ZX_LOC))
        return 0;

    std::unique_ptr<uint8_t[]> pRoot = ZeroBuffer(static_cast<uint64_t>(nRootSectors) * b);
    if (!pRoot) {
        GetObjectLog()->Write("%s: Failed to allocate memory.", ZX_LOC);
        return Fail(pProgress, FATFMT_ERR_NO_MEMORY);
    }
    PutLabelEntry(pRoot.get(), bLabel ? abLabel : nullptr);
    if (!WriteSector(h, pRoot.get(), nStart + d + 2ll * e, static_cast<int32_t>(nRootSectors))) {
        GetObjectLog()->Write("%s: Failed to write RootDirectory.", ZX_LOC);
        return Fail(pProgress, FATFMT_ERR_WRITE_ROOT);
    }
    SetPercent(pProgress, 100);
    return 1;
}

int CFatFmt::FormatFat32(const FatFormatParam* pParam, IProgress* pProgress)
{
    if (pProgress)
        pProgress->SetCancelable(1);
    if (pParam->nFsType != FAT_FS_FAT32) {
        GetObjectLog()->Write("%s: File system code %d is not FAT32.", ZX_LOC, pParam->nFsType);
        return Fail(pProgress, FATFMT_ERR_TOTAL_SECTORS);
    }
    if (CheckDbrSector(pParam->nDiskIndex, pParam->nStartSector)) {
        GetObjectLog()->Write("%s: Error sector in the DBR.", ZX_LOC);
        return Fail(pProgress, FATFMT_ERR_DBR_SECTOR);
    }
    if (!RefusedByPlan(FatPlanFormat(*pParam, m_nBytesPerSector), pProgress, ZX_LOC).empty())
        return 0;
    SetPercent(pProgress, 2);
    const uint64_t nProbed = ProbeReservedSectors(pParam, pProgress);
    if (nProbed == 0) {
        GetObjectLog()->Write("%s: Error sector in FATTable.", ZX_LOC);
        return Fail(pProgress, FATFMT_ERR_PROBE);
    }
    if (Aborted(pProgress, ZX_LOC))
        return 0;
    // The areas again with the reserved sectors the probe found.
    const FatFormatPlan plan = FatPlanFormat(*pParam, m_nBytesPerSector, nProbed);
    if (!RefusedByPlan(plan, pProgress, ZX_LOC).empty())
        return 0;
    SetPercent(pProgress, 50);
    const CDiskHandle disk = CDiskHandle::Open(static_cast<uint32_t>(pParam->nDiskIndex));
    if (!disk.IsOpen()) {
        GetObjectLog()->Write("%s: Failed to open disk %d as formating FAT32", ZX_LOC, pParam->nDiskIndex);
        return Fail(pProgress, FATFMT_ERR_OPEN_DISK);
    }
    HANDLE h = disk.Get();
    if (Aborted(pProgress, ZX_LOC))
        return 0;
    const uint32_t nReserved = static_cast<uint32_t>(plan.nReserved);
    const uint32_t nFatSectors = static_cast<uint32_t>(plan.nFatSectors);
    const uint32_t nClusterCount = static_cast<uint32_t>(plan.nClusters);
    if (!WriteFat32Tables(pParam, pProgress, h, nReserved, nFatSectors, nClusterCount))
        return 0;
    SetPercent(pProgress, 98);
    if (Aborted(pProgress, ZX_LOC))
        return 0;
    if (!WriteFat32ReservedSectors(pParam, pProgress, h, nReserved, nFatSectors, nClusterCount, m_nNextFreeCluster))
        return 0;
    SetPercent(pProgress, 99);
    if (Aborted(pProgress, ZX_LOC))
        return 0;
    if (!WriteFat32RootDir(pParam, pProgress, h, m_nNextFreeCluster, nReserved, nFatSectors))
        return 0;
    SetPercent(pProgress, 100);
    return 1;
}

uint16_t CFatFmt::ProbeReservedSectors(const FatFormatParam* pParam, IProgress* pProgress)
{
    uint64_t n = pParam->nFsType == FAT_FS_FAT32 ? fatfmt::kFat32Reserved : 1;
    if (m_nBytesPerSector > 512)
        return static_cast<uint16_t>(n);
    // The areas the FATs take with the first count; later passes keep them
    // and move them out, which only shrinks the FATs.
    const uint32_t e = TableSectors(*pParam, m_nBytesPerSector, static_cast<uint32_t>(n));
    const uint32_t m = e / fatfmt::kProbeBlock;
    const uint32_t nRest = e % fatfmt::kProbeBlock;
    const CDiskHandle disk = CDiskHandle::Open(static_cast<uint32_t>(pParam->nDiskIndex));
    if (!disk.IsOpen()) {
        GetObjectLog()->Write("%s: Failed to open disk.", ZX_LOC);
        return 0;
    }
    HANDLE h = disk.Get();
    std::vector<uint8_t> vecBlock(static_cast<size_t>(fatfmt::kProbeBlock) * m_nBytesPerSector);
    const uint64_t nStart = pParam->nStartSector;
    uint32_t nBadBlocks = 0;
    bool bFirstPass = true;
    for (;;) {
        int nBase = StageBase(pProgress);
        int64_t nBadAt = -1;
        bool bCancelled = false;
        // Reads one FAT area: m whole blocks, then the rest. Returns false
        // when the user cancelled.
        auto scan = [&](uint64_t nArea, const char* pszWhich) {
            for (uint32_t j = 0; j < m; ++j) {
                if (bFirstPass && pProgress)
                    pProgress->SetPercent(static_cast<int>(static_cast<double>(j) / m * 24 + nBase));
                const int64_t nAt = static_cast<int64_t>(nArea + static_cast<uint64_t>(j) * fatfmt::kProbeBlock);
                if (!ReadSector(h, vecBlock.data(), nAt, fatfmt::kProbeBlock)) {
                    nBadAt = nAt;
                    break;
                }
                if (pProgress && pProgress->IsAborted()) {
                    pProgress->SetErrorCode(FATFMT_ERR_CANCELLED);
                    GetObjectLog()->Write("%s: User cancel operations.", ZX_LOC);
                    bCancelled = true;
                    return;
                }
            }
            if (nBadAt < 0 && nRest != 0) {
                const int64_t nAt = static_cast<int64_t>(nArea + static_cast<uint64_t>(m) * fatfmt::kProbeBlock);
                if (!ReadSector(h, vecBlock.data(), nAt, static_cast<int32_t>(nRest)))
                    nBadAt = nAt;
            }
            if (nBadAt >= 0)
                GetObjectLog()->Write("%s: %s has error sector, position:%lld", ZX_LOC, pszWhich,
                                      static_cast<long long>(nBadAt));
        };
        scan(nStart + n, "FATTable1");
        if (bCancelled)
            return static_cast<uint16_t>(n);
        if (nBadAt < 0) {
            if (bFirstPass)
                nBase = StageBase(pProgress);
            scan(nStart + n + e, "FATTable2");
            if (bCancelled)
                return static_cast<uint16_t>(n);
        }
        if (nBadAt < 0)
            return static_cast<uint16_t>(n);
        ++nBadBlocks;
        if (pProgress) {
            wchar_t sz[128];
            std::swprintf(sz, 128, L"%d bad sectors is being found while format this partition.",
                          static_cast<int>(nBadBlocks));
            pProgress->SetStatusText(sz);
            pProgress->SetStageText(L"Bad sectors");
        }
        n = (static_cast<uint64_t>(nBadAt) - nStart) + 2ull * e + 1;
        if (n >= 0xFFFF)
            return 0;
        bFirstPass = false;
    }
}

int CFatFmt::CheckDbrSector(int32_t nDisk, uint64_t nStartSector)
{
    const CDiskHandle disk = CDiskHandle::Open(static_cast<uint32_t>(nDisk));
    HANDLE h = disk.Get();
    if (!disk.IsOpen()) {
        GetObjectLog()->Write("%s: Failed to open disk.", ZX_LOC);
        return 0;
    }
    std::vector<uint8_t> vecSector(std::max<uint32_t>(GetBytesPerSector(h), 512));
    const bool bRead = ReadSector(h, vecSector.data(), static_cast<int64_t>(nStartSector), 1);
    if (bRead)
        return 0;
    GetObjectLog()->Write("%s: Error sector in the DBR, position:%lld(DiskIndex:%d).", ZX_LOC,
                          static_cast<long long>(nStartSector), nDisk);
    return 1;
}

int CFatFmt::WriteFat32Tables(const FatFormatParam* pParam, IProgress* pProgress, HANDLE hDisk, uint32_t nReserved,
                              uint32_t nFatSectors, uint32_t nClusters)
{
    const uint32_t b = m_nBytesPerSector;
    const uint32_t nSpc = pParam->nSecPerClus;
    const uint32_t nFirstSectors = kFirstChunkBytes / b;
    const uint32_t f = std::min(nFatSectors, nFirstSectors);
    std::unique_ptr<uint8_t[]> pFat = ZeroBuffer(static_cast<uint64_t>(f) * b);
    std::unique_ptr<uint8_t[]> pCluster = ZeroBuffer(static_cast<uint64_t>(nSpc) * b);
    if (!pFat || !pCluster) {
        GetObjectLog()->Write("%s: Failed to allocate memory.", ZX_LOC);
        return Fail(pProgress, FATFMT_ERR_NO_MEMORY);
    }
    PutLe32(pFat.get(), kFat32Media);
    PutLe32(pFat.get() + 4, 0xFFFFFFFF);

    const int64_t nStart = static_cast<int64_t>(pParam->nStartSector);
    const int64_t nDataStart = nStart + nReserved + 2ll * nFatSectors;
    const uint64_t nCandidates = std::min<uint64_t>((static_cast<uint64_t>(f) * b - 8) / 4, nClusters);
    uint32_t nRoot = 0;
    m_nBadClusters = 0;
    for (uint64_t k = 0; k < nCandidates; ++k) {
        const uint32_t nCluster = static_cast<uint32_t>(k + 2);
        if (ReadSector(hDisk, pCluster.get(), nDataStart + static_cast<int64_t>(k * nSpc),
                       static_cast<int32_t>(nSpc))) {
            nRoot = nCluster;
            PutLe32(pFat.get() + 4ull * nCluster, kFat32EndOfChain);
            break;
        }
        PutLe32(pFat.get() + 4ull * nCluster, FAT32_BAD);
        ++m_nBadClusters;
    }
    if (!WriteSector(hDisk, pFat.get(), nStart + nReserved, static_cast<int32_t>(f))) {
        GetObjectLog()->Write("%s: Failed to write FatTable1.", ZX_LOC);
        return Fail(pProgress, FATFMT_ERR_WRITE_FAT1);
    }
    if (!WriteSector(hDisk, pFat.get(), nStart + nReserved + nFatSectors, static_cast<int32_t>(f))) {
        GetObjectLog()->Write("%s: Failed to write FatTable2.", ZX_LOC);
        return Fail(pProgress, FATFMT_ERR_WRITE_FAT2);
    }
    if (nRoot == 0) {
        GetObjectLog()->Write("%s: Failed to format, beacuse of bad cluster.", ZX_LOC);
        return Fail(pProgress, FATFMT_ERR_ROOT_CLUSTER);
    }
    m_nNextFreeCluster = static_cast<uint64_t>(nRoot) + 1;
    if (nFatSectors <= f)
        return 1;
    if (Aborted(pProgress, ZX_LOC))
        return 0;

    // The rest of both tables is zeroed in steps, reusing one zero buffer.
    pFat.reset();
    const uint32_t nStep = kZeroStepBytes / b;
    const uint32_t nLeft = nFatSectors - nFirstSectors;
    const uint32_t q = nLeft / nStep;
    const uint32_t nRest = nLeft % nStep;
    std::unique_ptr<uint8_t[]> pZero = ZeroBuffer(static_cast<uint64_t>(q ? nStep : nRest) * b);
    if (!pZero) {
        GetObjectLog()->Write("%s: Failed to allocate memory.", ZX_LOC);
        return Fail(pProgress, FATFMT_ERR_NO_MEMORY);
    }
    const int nBase = StageBase(pProgress);
    for (uint32_t i = 0; i < q; ++i) {
        const int64_t nAt = nStart + nReserved + nFirstSectors + static_cast<int64_t>(i) * nStep;
        if (!WriteSector(hDisk, pZero.get(), nAt, static_cast<int32_t>(nStep))) {
            GetObjectLog()->Write("%s: Failed to write FatTable1.", ZX_LOC);
            return Fail(pProgress, FATFMT_ERR_WRITE_FAT1);
        }
        if (!WriteSector(hDisk, pZero.get(), nAt + nFatSectors, static_cast<int32_t>(nStep))) {
            GetObjectLog()->Write("%s: Failed to write FatTable2.", ZX_LOC);
            return Fail(pProgress, FATFMT_ERR_WRITE_FAT2);
        }
        SetPercent(pProgress, static_cast<int>(static_cast<double>(i) / q * 48 + nBase));
        if (Aborted(pProgress, ZX_LOC))
            return 0;
    }
    if (nRest != 0) {
        const int64_t nAt = nStart + nReserved + nFirstSectors + static_cast<int64_t>(q) * nStep;
        if (!WriteSector(hDisk, pZero.get(), nAt, static_cast<int32_t>(nRest))) {
            GetObjectLog()->Write("%s: Failed to write FatTable1.", ZX_LOC);
            return Fail(pProgress, FATFMT_ERR_WRITE_FAT1);
        }
        if (!WriteSector(hDisk, pZero.get(), nAt + nFatSectors, static_cast<int32_t>(nRest))) {
            GetObjectLog()->Write("%s: Failed to write FatTable2.", ZX_LOC);
            return Fail(pProgress, FATFMT_ERR_WRITE_FAT2);
        }
    }
    return 1;
}

int CFatFmt::WriteFat32ReservedSectors(const FatFormatParam* pParam, IProgress* pProgress, HANDLE hDisk,
                                       uint32_t nReserved, uint32_t nFatSectors, uint32_t nClusters,
                                       uint64_t nNextFree)
{
    const uint32_t b = m_nBytesPerSector;
    std::unique_ptr<uint8_t[]> pArea = ZeroBuffer(static_cast<uint64_t>(nReserved) * b);
    if (!pArea) {
        GetObjectLog()->Write("%s: Failed to allocate memory.", ZX_LOC);
        return Fail(pProgress, FATFMT_ERR_NO_MEMORY);
    }
    uint8_t abLabel[11];
    const bool bLabel = LabelName(pParam->szLabel, abLabel);
    uint8_t* pBoot = pArea.get();
    BuildBootSector32(pBoot, pParam, b, nReserved, nFatSectors, static_cast<uint32_t>(nNextFree - 1),
                      bLabel ? abLabel : nullptr);

    uint8_t* pInfo = pArea.get() + static_cast<size_t>(kFsInfoSector) * b;
    PutLe32(pInfo + fatfsinfo::kLeadSig, fatfsinfo::kLeadValue);
    PutLe32(pInfo + fatfsinfo::kStructSig, fatfsinfo::kStructValue);
    // The root cluster and the clusters marked bad before it are not free;
    // a count that says otherwise is one checkers reject.
    PutLe32(pInfo + fatfsinfo::kFreeCount, nClusters - 1 - m_nBadClusters);
    PutLe32(pInfo + fatfsinfo::kNextFree, static_cast<uint32_t>(nNextFree));
    PutLe32(pInfo + fatfsinfo::kTrailSig, fatfsinfo::kTrailValue);

    uint8_t* pSig = pArea.get() + static_cast<size_t>(kBootSigSector) * b;
    PutLe32(pSig + fatfsinfo::kTrailSig, fatfsinfo::kTrailValue);

    for (uint32_t i = 0; i < 3; ++i)
        std::memcpy(pArea.get() + static_cast<size_t>(kBackupBootSector + i) * b,
                    pArea.get() + static_cast<size_t>(i) * b, b);
    uint8_t* pCode = pArea.get() + static_cast<size_t>(kBootCodeSector) * b;
    SetBootSignature(pCode);

    if (!WriteSector(hDisk, pArea.get(), static_cast<int64_t>(pParam->nStartSector), static_cast<int32_t>(nReserved))) {
        GetObjectLog()->Write("%s: Failed to write the reserved sector of FAT32.", ZX_LOC);
        return Fail(pProgress, FATFMT_ERR_WRITE_RESERVED);
    }
    return 1;
}

int CFatFmt::WriteFat32RootDir(const FatFormatParam* pParam, IProgress* pProgress, HANDLE hDisk, uint64_t nNextFree,
                               uint32_t nReserved, uint32_t nFatSectors)
{
    const uint32_t nSpc = pParam->nSecPerClus;
    std::unique_ptr<uint8_t[]> pCluster = ZeroBuffer(static_cast<uint64_t>(nSpc) * m_nBytesPerSector);
    if (!pCluster) {
        GetObjectLog()->Write("%s: Failed to allocate memory.", ZX_LOC);
        return Fail(pProgress, FATFMT_ERR_NO_MEMORY);
    }
    uint8_t abLabel[11];
    if (LabelName(pParam->szLabel, abLabel))
        PutLabelEntry(pCluster.get(), abLabel);
    const uint64_t nAt = pParam->nStartSector + nReserved + 2ull * nFatSectors + (nNextFree - 3) * nSpc;
    if (!WriteSector(hDisk, pCluster.get(), static_cast<int64_t>(nAt), static_cast<int32_t>(nSpc))) {
        GetObjectLog()->Write("%s: Failed to write RootDirectory when formating FAT32.", ZX_LOC);
        return Fail(pProgress, FATFMT_ERR_WRITE_ROOT);
    }
    return 1;
}

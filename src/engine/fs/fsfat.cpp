// The FAT family's rows (FAT32, FAT12, FAT16) and their verbs over the FAT
// engine's facade (fat/fatstd.h).
#include <cstring>
#include <iterator>
#include <string>

#include "engine/core/snaplookup.h"
#include "engine/exec/movedrv.h"
#include "engine/exec/optformat.h"
#include "engine/ops/opthelp.h"
#include "engine/fs/fskinds.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "fat/fatboot.h"
#include "fat/fatcheck.h"
#include "fat/fatfmt.h"
#include "fat/fatstd.h"
#include "ondisk/lebytes.h"

using namespace fskind;

namespace {

int64_t FatFormatUsed(const FsSizing& s)
{
    return GetObjectFat()->GetFormatUsedSectors(s.nDisk, static_cast<uint64_t>(s.nSectors), s.nClusterSectors,
                                                s.nFileSystem);
}

std::wstring FatFormatRefusal(const FsSizing& s, uint32_t nBytesPerSector, int64_t nStart, int32_t nAlign)
{
    FatFormatParam p{};
    p.nDiskIndex = s.nDisk;
    p.nStartSector = static_cast<uint64_t>(nStart);
    p.nTotalSectors = static_cast<uint64_t>(s.nSectors);
    p.nFsType = s.nFileSystem;
    p.nSecPerClus = s.nClusterSectors;
    p.nAlignSectors = nAlign;
    return FatPlanFormat(p, nBytesPerSector).strWhy;
}

bool FatSetLabel(uint32_t nDisk, int64_t nStart, const wchar_t* pszLabel)
{
    return GetObjectFat()->FatSetLabel(static_cast<int32_t>(nDisk), static_cast<uint64_t>(nStart), pszLabel) != 0;
}

int FatSetDirty(uint32_t nDisk, uint64_t nStart)
{
    return GetObjectFat()->SetDirtyFlag(nDisk, nStart, 0);
}

// The extended boot signature (0x28 or 0x29) that says a serial number follows.
bool IsFat32Boot(const uint8_t* p)
{
    return p[66] == 0x28 || p[66] == 0x29;
}

bool IsFat1216Boot(const uint8_t* p)
{
    return p[38] == 0x28 || p[38] == 0x29;
}

// FAT32 keeps its backup boot sector where its boot sector says, inside the
// reserved area.
int64_t Fat32BackupBoot(const uint8_t* pBoot, int64_t)
{
    const uint16_t nBackup = GetLe16(pBoot + fatdbr::kBackupBoot);
    const uint16_t nReserved = GetLe16(pBoot + fatdbr::kReserved);
    return nBackup != 0 && nBackup != 0xFFFF && nBackup < nReserved ? nBackup : -1;
}

// The FAT type the size bar shows for a volume of nSectors.
int32_t FatKindForSize(int64_t nSectors)
{
    return nSectors > MAX_FAT16_SECTORS ? FSys_Fat32 : nSectors > MAX_FAT12_SECTORS ? FSys_Fat16 : FSys_Fat12;
}

// The FAT type a move or resize leaves: FAT12 grows into FAT16 and FAT16
// into FAT32 past their largest volumes, a FAT16 below its smallest one
// becomes FAT12; FAT32 stays.
int32_t FatResizedKind(int32_t nFs, int64_t nSectors)
{
    if (nFs == FSys_Fat12 && nSectors > MAX_FAT12_SECTORS)
        nFs = FSys_Fat16;
    if (nFs == FSys_Fat16 && nSectors > MAX_FAT16_SECTORS)
        nFs = FSys_Fat32;
    if (nFs == FSys_Fat16 && nSectors < MIN_FAT16_SECTORS)
        nFs = FSys_Fat12;
    return nFs;
}

// "FAT" asks for FAT12 up to the largest FAT12 volume.
int32_t Fat16RequestCode(int64_t nSectors)
{
    return nSectors <= MAX_FAT12_SECTORS ? FSys_Fat12 : FSys_Fat16;
}

bool OfferFat32Format(const FsPlace& p)
{
    return p.nSectors >= MIN_FAT32_SECTORS && p.nSectors <= MAX_FAT32_SECTORS;
}

bool OfferFatFormat(const FsPlace& p)
{
    return p.nSectors <= MAX_FAT16_SECTORS;
}

bool OfferFat32Create(const FsPlace& p)
{
    return p.nSectors >= MIN_FAT32_SECTORS;
}

int FormatFat(IPart* pPart, int32_t nDisk, const Geometry& g, int32_t nAlign, IProgress& progress)
{
    FatFormatParam p;
    std::memset(&p, 0, sizeof(p));
    p.nDiskIndex = nDisk;
    p.nStartSector = static_cast<uint64_t>(pPart->GetStartSector());
    p.nTotalSectors = static_cast<uint64_t>(pPart->GetTotalSector());
    p.nHiddenSectors = static_cast<uint64_t>(pPart->GetRelativeSector());
    CopyLabel(p.szLabel, std::size(p.szLabel), pPart->GetLabel());
    p.nFsType = pPart->GetFileSystem();
    p.nSecPerClus = pPart->GetClusterSectors();
    p.nHeads = static_cast<uint16_t>(g.nHeads);
    p.nSectorsPerTrack = static_cast<uint16_t>(g.nSectorsPerTrack);
    p.nAlignSectors = nAlign;
    return GetObjectFat()->FatFormat(&p, &progress) ? 1 : 0;
}

int CreateFat(FsFormatJob& j)
{
    return CreateByLayDown(j, *FindFs(j.pPart->GetFileSystem()));
}

int FormatFatVolume(FsFormatJob& j)
{
    return FormatByLayDown(j, *FindFs(j.pPart->GetFileSystem()));
}

int MoveFat(const FsMoveJob& j)
{
    return MoveResizeFat(j.op, j.rec, j.progress, j.bBoot, j.nNewSize, j.nOldSize, j.nOldStart, j.nNewStart, j.pNew,
                         j.pOld, j.chLetter, j.bMoved, j.nResult);
}

// A FAT32 copy of another size by more than a cylinder is resized into its
// place; any other goes by the FAT mover at the source's size.
bool CopyFat(const FsCopyJob& j)
{
    IFatStd* pFat = GetObjectFat();
    const int64_t d = j.M->GetTotalSector() - j.L->GetTotalSector();
    const int64_t nCylinder = CylinderOf(j.pDest);
    const int32_t nFs = j.M->GetFileSystem();
    bool bOk;
    if (FindFs(nFs)->bCopyReclusters && (d < 0 || d >= nCylinder)) {
        FatResizeParam p;
        std::memset(static_cast<void*>(&p), 0, sizeof(p));
        p.nDiskIndex = j.rec.DiskIndex;
        p.nStartSector = static_cast<uint64_t>(j.rec.StartSector);
        p.nOldTotalSectors = static_cast<uint64_t>(j.L->GetTotalSector());
        p.nNewTotalSectors = static_cast<uint64_t>(j.M->GetTotalSector());
        p.nOldSecPerClus = j.L->GetClusterSectors();
        p.nNewSecPerClus = j.M->GetClusterSectors();
        p.nFsType = nFs;
        p.nDstDiskIndex = j.rec.DestDiskIndex;
        p.nDstStartSector = static_cast<uint64_t>(j.rec.NewStartSector);
        p.bCopy = 1;
        bOk = pFat->FatResize(&p, &j.progress, 0) != 0;
    } else {
        if (d < 0) {
            GetObjectLog()->Write("%s: Error Parameters.", ZX_LOC);
            j.progress.SetErrorCode(kCopyErrTargetTooSmall);
            return false;
        }
        FatMoveParam p;
        std::memset(static_cast<void*>(&p), 0, sizeof(p));
        p.hSource = -1;
        p.nSrcDiskIndex = j.rec.DiskIndex;
        p.nSrcStartSector = static_cast<uint64_t>(j.rec.StartSector);
        p.nUsedSectors = static_cast<uint64_t>(j.L->GetUsedSector());
        p.nDstDiskIndex = j.rec.DestDiskIndex;
        p.nDstStartSector = static_cast<uint64_t>(j.rec.NewStartSector);
        p.bPrimary = j.M->IsPrimary();
        p.nSrcFsSectors = j.L->GetTotalSector();
        p.nDstFsSectors = j.L->GetTotalSector();
        p.bCancelable = 1;
        bOk = pFat->FatMove(&p, &j.progress, 0) != 0;
    }
    // The copy keeps the source's label (see the request).
    return bOk;
}

int ShrinkFatEnd(IPart* pPart, int32_t nDisk, IDisk*, int64_t nMod, IProgress& progress)
{
    FatResizeParam p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.nDiskIndex = nDisk;
    p.nStartSector = static_cast<uint64_t>(pPart->GetStartSector());
    p.nOldTotalSectors = static_cast<uint64_t>(pPart->GetTotalSector());
    p.nNewTotalSectors = static_cast<uint64_t>(pPart->GetTotalSector() - nMod);
    p.nOldSecPerClus = p.nNewSecPerClus = pPart->GetClusterSectors();
    p.nFsType = pPart->GetFileSystem();
    const int nResult = GetObjectFat()->FatResize(&p, &progress, 0) != 0 ? 1 : 0;
    if (!nResult)
        LogCheckFailure("pFatStd->FatResize(&param, prog)", 0, ZX_LOC);
    return nResult;
}

// Type bytes a format leaves as they are: the CHS, LBA and hidden forms.
const uint8_t kFat32Types[] = {0x0B, 0x1B, 0x0C, 0x1C};
const uint8_t kFat12Types[] = {0x01, 0x11};
const uint8_t kFat16Types[] = {0x06, 0x16, 0x04, 0x0E, 0x14, 0x1E};

} // namespace

namespace fskind {

uint32_t FatDefaultCluster(int32_t nFs, uint64_t nSectors, uint32_t nBytesPerSector)
{
    return GetObjectFat()->GetDefaultClusterSize(static_cast<int64_t>(nSectors), nFs,
                                                 static_cast<int32_t>(nBytesPerSector));
}

// The FAT engine's three queries; "FAT" (and a FAT32 too small for FAT32)
// becomes FAT12 up to the largest FAT12 volume on 512-byte sectors.
void FatClusters(int32_t nFs, int64_t S, uint32_t B, FsClusterChoice* c)
{
    c->nLabelLimit = 11;
    int32_t nKind = nFs == FSys_Fat32 ? FSys_Fat32 : FSys_Fat16;
    c->nFileSystem = nKind;
    if (B < 512)
        return;
    if (B == 512 && S <= MAX_FAT12_SECTORS)
        nKind = FSys_Fat12;
    c->nFileSystem = nKind;
    IFatStd& fat = *GetObjectFat();
    const int32_t nBytes = static_cast<int32_t>(B);
    const uint32_t nMax = fat.GetMaxClusterSize(S, nKind, nBytes);
    const uint32_t nMin = fat.GetMinClusterSize(S, nKind, nBytes);
    const uint32_t nDefault = fat.GetDefaultClusterSize(S, nKind, nBytes);
    int nDefaultItem = -1;
    for (uint64_t v = nMin; v != 0 && v <= nMax; v *= 2) {
        const std::wstring strLabel = B == 512 ? (v == 1 ? std::wstring(L"0.5KB") : std::to_wstring(v / 2) + L"KB")
                                               : std::to_wstring(v * (B / 1024)) + L"KB";
        if (v == nDefault)
            nDefaultItem = static_cast<int>(c->items.size());
        c->items.push_back({strLabel, static_cast<uint32_t>(v)});
    }
    if (nDefaultItem < 0 && !c->items.empty())
        nDefaultItem = 0;
    if (nDefaultItem >= 0)
        c->strDefaultLabel = c->items[nDefaultItem].strLabel;
    c->nDefault = nDefault;
}

} // namespace fskind


int FatCheckChange(const FsChangeCheck& c, IProgress* pProgress)
{
    FatCheckRequest r;
    r.nDisk = static_cast<int32_t>(c.nDisk);
    r.nStart = static_cast<uint64_t>(c.nStart);
    r.nPartSectors = static_cast<uint64_t>(c.nPartSectors);
    if (const int nCode = FatCheckVolume(r, pProgress))
        return nCode;
    if (c.nNewVolumeSectors <= 0 || c.nNewVolumeSectors == c.nVolumeSectors)
        return 0;
    FatResizePlanRequest p;
    p.nDisk = static_cast<int32_t>(c.nDisk);
    p.nStart = static_cast<uint64_t>(c.nStart);
    p.nOldSectors = static_cast<uint64_t>(c.nVolumeSectors);
    p.nNewSectors = static_cast<uint64_t>(c.nNewVolumeSectors);
    p.nOldSpc = static_cast<uint16_t>(c.nClusterSectors);
    p.nNewSpc = static_cast<uint16_t>(c.nNewClusterSectors ? c.nNewClusterSectors : c.nClusterSectors);
    return FatPlanResize(p, pProgress);
}

// The smallest FAT32 a fitted copy makes: below it the clusters would fall under 65525.
constexpr int64_t MIN_FAT32_FIT_SECTORS = 80262;

const FsRow kFat32Row = {
    .nFileSystem = FSys_Fat32, .nTypeOnGpt = 0x0B, .pszName = L"FAT32", .pszLogName = "FAT32",
    .pszEventLabel = "fat32", .bFat = true, .bWindows = true, .bBootGeometry = true, .nNewType = 0x0B,
    .nMaxSectors512 = MAX_FAT32_SECTORS, .nFormatType = 0x0B, .pKeptTypes = kFat32Types,
    .nKeptTypes = std::size(kFat32Types), .pfnFormatUsed = FatFormatUsed, .pfnDefaultCluster = FatDefaultCluster,
    .pfnFormatRefusal = FatFormatRefusal, .pfnSetLabel = FatSetLabel, .pfnSetDirty = FatSetDirty,
    .pfnIsBootSector = IsFat32Boot, .serial = {67, 4}, .pfnBackupBoot = Fat32BackupBoot,
    .bResizes = true, .bResizeLink = true, .bMenuLabel = true, .eMoveRewrites = Rewrite_Always, .nMinSectors = MIN_FAT32_SECTORS,
    .nSizeCap = MAX_FAT32_SECTORS, .pszSwitch = L"fat32", .nAutoCapBytes = 2199023255552LL,
    .pfnKindForSize = FatKindForSize,
    .createOffer = {L"FAT32", 1, OfferFat32Create}, .nCreateLower = MIN_FAT32_SECTORS, .nCreateCap = MAX_FAT32_SECTORS,
    .formatOffer = {L"FAT32", 1, OfferFat32Format}, .pszFormatKeeps = L"FAT32", .pfnClusters = FatClusters,
    .pfnCreate = CreateFat, .pfnFormat = FormatFatVolume, .pfnLayDown = FormatFat,
    .pszFormatFailed = "Format fat partition failed!", .pszQuickFailed = "Format FAT32 partition failed!",
    .pfnMoveResize = MoveFat, .eDriver = Driver_Fat, .eFiles = Files_Fat, .bAligns = true, .bQuickMove = true,
    .nResizeMax512 = MBR_ADDRESSED_SECTORS, .pfnResizedKind = FatResizedKind, .pfnShrinkEnd = ShrinkFatEnd,
    .pfnCopy = CopyFat, .bCopiesUsed = true, .bCopyReclusters = true, .bEfiSystem = true, .nTypeToMbr = 0x0C,
    .nFitMinSectors = MIN_FAT32_FIT_SECTORS,
    .pfnCheckBeforeChange = FatCheckChange, .bHoldsQuickPreset = true};

const FsRow kFat12Row = {
    .nFileSystem = FSys_Fat12, .nTypeOnGpt = 0x01, .pszName = L"FAT12", .pszLogName = "FAT12",
    .pszEventLabel = "fat12", .bFat = true, .bWindows = true, .bBootGeometry = true, .nNewType = 0x01,
    .nMaxSectors512 = MAX_FAT12_SECTORS, .nFormatType = 0x01, .pKeptTypes = kFat12Types,
    .nKeptTypes = std::size(kFat12Types), .pfnFormatUsed = FatFormatUsed, .pfnDefaultCluster = FatDefaultCluster,
    .pfnFormatRefusal = FatFormatRefusal, .pfnSetLabel = FatSetLabel, .pfnSetDirty = FatSetDirty,
    .pfnIsBootSector = IsFat1216Boot, .serial = {39, 4},
    .pfnKindForSize = FatKindForSize, .pszFormatKeeps = L"FAT", .pfnClusters = FatClusters,
    .pfnCreate = CreateFat, .pfnFormat = FormatFatVolume, .pfnLayDown = FormatFat,
    .pszFormatFailed = "Format fat partition failed!", .pszQuickFailed = "Format FAT32 partition failed!",
    .pfnMoveResize = MoveFat, .eDriver = Driver_Fat, .eFiles = Files_Fat, .bAligns = true, .pfnResizedKind = FatResizedKind,
    .pfnCopy = CopyFat,
    .bCopiesUsed = true, .nTypeToMbr = 0x01,
    .pfnCheckBeforeChange = FatCheckChange, .eCopySize = CopySize_AtLeastVolume};

// "FAT" in the dialogs' lists: FAT16, or FAT12 for the smallest volumes.
const FsRow kFat16Row = {
    .nFileSystem = FSys_Fat16, .nTypeOnGpt = 0x06, .pszName = L"FAT16", .pszLogName = "FAT16",
    .pszEventLabel = "fat16", .bFat = true, .bWindows = true, .bBootGeometry = true, .nNewType = 0x06,
    .nMaxSectors512 = MAX_FAT16_SECTORS, .nFormatType = 0x06, .pKeptTypes = kFat16Types,
    .nKeptTypes = std::size(kFat16Types), .pfnFormatUsed = FatFormatUsed, .pfnDefaultCluster = FatDefaultCluster,
    .pfnFormatRefusal = FatFormatRefusal, .pfnSetLabel = FatSetLabel, .pfnSetDirty = FatSetDirty,
    .pfnIsBootSector = IsFat1216Boot, .serial = {39, 4}, .bResizeLink = true,
    .nSizeCapAsked = MAX_FAT16_SECTORS, .pszSwitch = L"fat16", .nAutoCapBytes = 4294967296LL,
    .pfnKindForSize = FatKindForSize,
    .createOffer = {L"FAT", 2, nullptr}, .nCreateCap = MAX_FAT16_SECTORS,
    .formatOffer = {L"FAT", 2, OfferFatFormat}, .pszFormatKeeps = L"FAT", .pfnClusters = FatClusters,
    .pfnRequestCode = Fat16RequestCode,
    .pfnCreate = CreateFat, .pfnFormat = FormatFatVolume, .pfnLayDown = FormatFat,
    .pszFormatFailed = "Format fat partition failed!", .pszQuickFailed = "Format FAT32 partition failed!",
    .pfnMoveResize = MoveFat, .eDriver = Driver_Fat, .eFiles = Files_Fat, .bAligns = true, .bMoveKeepsSize = true,
    .pfnResizedKind = FatResizedKind,
    .pfnCopy = CopyFat, .bCopiesUsed = true, .nTypeToMbr = 0x0E,
    .pfnCheckBeforeChange = FatCheckChange, .eCopySize = CopySize_AtLeastVolume, .bHoldsQuickPreset = true};

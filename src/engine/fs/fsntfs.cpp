// The NTFS row and its verbs over the NTFS engine's facade (ntfs/ntfsstd.h).
#include <cstring>
#include <cwchar>
#include <iterator>

#include "engine/core/snaplookup.h"
#include "engine/exec/movedrv.h"
#include "engine/exec/optformat.h"
#include "engine/ops/opthelp.h"
#include "engine/fs/fskinds.h"
#include "engine/report/errcode.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "ntfs/ntfscheck.h"
#include "ntfs/ntfscpy.h"
#include "ntfs/ntfsfmt.h"
#include "ntfs/ntfsresize.h"
#include "ntfs/ntfsstd.h"
#include "ondisk/bootsig.h"
#include "ondisk/lebytes.h"

using namespace fskind;

namespace {

int64_t NtfsFormatUsed(const FsSizing& s)
{
    return GetObjectNts()->GetFormatUsedSectors(s.nSectors, s.nClusterSectors);
}

uint32_t NtfsDefaultCluster(int32_t, uint64_t nSectors, uint32_t nBytesPerSector)
{
    return GetObjectNts()->GetDefaultClusterSize(nSectors, nBytesPerSector);
}

bool NtfsSetLabel(uint32_t nDisk, int64_t nStart, const wchar_t* pszLabel)
{
    return GetObjectNts()->NtfsSetLabel(nDisk, nStart, pszLabel);
}

int NtfsSetDirty(uint32_t nDisk, uint64_t nStart)
{
    return GetObjectNts()->SetDirtyFlag(nDisk, static_cast<int64_t>(nStart), 0) ? 1 : 0;
}

bool IsNtfsBoot(const uint8_t* p)
{
    return IsNtfsBootSector(p);
}

// NTFS keeps the backup boot sector right after the volume.
int64_t NtfsBackupBoot(const uint8_t* pBoot, int64_t nPartSectors)
{
    const int64_t nVolume = static_cast<int64_t>(GetLe64(pBoot + 40));
    return nVolume > 0 && nVolume < nPartSectors ? nVolume : -1;
}

bool NtfsVersion(uint32_t nDisk, int64_t nStart, uint8_t* pMajor, uint8_t* pMinor)
{
    return GetObjectNts()->GetNtfsVolumeInfo(nDisk, nStart, pMajor, pMinor);
}

int64_t NtfsMaxVolume(uint32_t nClusterSectors, uint32_t nBytesPerSector)
{
    return GetObjectNts()->GetMaxVolumeSectors(nClusterSectors, nBytesPerSector);
}

bool OfferNtfsFormat(const FsPlace& p)
{
    return p.nSectors > 16000;
}

bool OfferNtfsCreate(const FsPlace& p)
{
    return p.nSectors >= ONE_CYLINDER;
}

void NtfsClusters(int32_t, int64_t S, uint32_t B, FsClusterChoice* c)
{
    c->nFileSystem = FSys_Ntfs;
    c->nLabelLimit = 32;
    if (!IsCommonSectorSize(B))
        return;
    const int64_t H = SIXTEEN_TIB / B;
    uint64_t nSmallest = S < H / 8 ? 512 : S < H / 4 ? 1024 : S < H / 2 ? 2048 : S < H ? 4096
                       : S < 2 * H ? 8192 : S < 4 * H ? 16384 : 32768;
    if (nSmallest < B)
        nSmallest = B;
    c->items = DoublingSizes(nSmallest, 65536, B);
    uint64_t nDefault;
    if (B == 512 && S <= 536870912 / B)
        nDefault = 512;
    else if (B == 512 && S <= 1073741824 / B)
        nDefault = 1024;
    else if (B == 512 && S <= 2147483648 / B)
        nDefault = 2048;
    else if (S < H)
        nDefault = 4096;
    else if (S < 2 * H)
        nDefault = 8192;
    else if (S < 4 * H)
        nDefault = 16384;
    else
        nDefault = 32768;
    c->strDefaultLabel = FsClusterLabel(nDefault);
    c->nDefault = static_cast<uint32_t>(nDefault / B);
}

int FormatNtfs(IPart* pPart, int32_t nDisk, const Geometry& g, int32_t, IProgress& progress)
{
    NtfsFormatParam p;
    std::memset(&p, 0, sizeof(p));
    p.nDiskIndex = nDisk;
    p.nStartSector = pPart->GetStartSector();
    p.nTotalSectors = pPart->GetEntryTotalSector();
    p.nHiddenSectors = static_cast<uint32_t>(pPart->GetRelativeSector());
    CopyLabel(p.szLabel, std::size(p.szLabel), pPart->GetLabel());
    p.nSecPerClus = pPart->GetClusterSectors();
    p.nHeads = static_cast<uint16_t>(g.nHeads);
    p.nSecPerTrack = static_cast<uint16_t>(g.nSectorsPerTrack);
    return GetObjectNts()->NtfsFormat(&p, &progress) ? 1 : 0;
}

int CreateNtfs(FsFormatJob& j)
{
    return CreateByLayDown(j, kNtfsRow);
}

int FormatNtfsVolume(FsFormatJob& j)
{
    return FormatByLayDown(j, kNtfsRow);
}

int MoveNtfs(const FsMoveJob& j)
{
    return MoveResizeNtfs(j.op, j.rec, j.progress, j.bBoot, j.nNewSize, j.nOldSize, j.nOldStart, j.nNewStart, j.pNew,
                          j.pOld, j.chLetter, j.bMoved, j.nResult, j.bOnline);
}

void VolumeName(IPart* p, wchar_t* psz)
{
    std::swprintf(psz, 129, L"(%lc: %ls)", static_cast<wint_t>(p->GetDirveLetter()), p->GetLabel() ? p->GetLabel() : L"");
}

// The resizer's record for the copy: from the source's figures to the
// copy's, run on the volume at (nDisk, nStart).
NtfsResizeParam ResizeRecord(const FsCopyJob& j, int32_t nDisk, int64_t nStart)
{
    NtfsResizeParam p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.nDiskIndex = nDisk;
    p.nStartSector = nStart;
    p.nOldSectors = j.L->GetEntryTotalSector();
    p.nFsSectors = j.L->GetTotalSector();
    p.nNewSectors = j.M->GetEntryTotalSector();
    p.bPrimary = j.M->IsPrimary();
    p.nSecPerClus = j.M->GetClusterSectors();
    p.nHeads = static_cast<uint16_t>(j.pDest->GetTracksPerCylinder());
    p.nSecPerTrack = static_cast<uint16_t>(j.pDest->GetSectorsPerTrack());
    VolumeName(j.L, p.szVolumeName);
    p.hSourceVolume = INVALID_HANDLE_VALUE;
    return p;
}

// A smaller copy is the resizer's copy; an equal or larger one is moved at
// the source's size and then grown in place. Either way the copy takes its
// own label.
bool CopyNtfs(const FsCopyJob& j)
{
    INtfsStd* pNts = GetObjectNts();
    bool bOk;
    if (j.M->GetTotalSector() < j.L->GetTotalSector()) {
        NtfsResizeParam p = ResizeRecord(j, j.rec.DiskIndex, j.rec.StartSector);
        p.nTargetDiskIndex = j.rec.DestDiskIndex;
        p.nTargetStartSector = j.rec.NewStartSector;
        p.bCopy = 1;
        bOk = pNts->NtfsResize(&p, &j.progress, 0, 0);
    } else {
        NtfsMoveParam p;
        std::memset(static_cast<void*>(&p), 0, sizeof(p));
        p.nDiskIndex = static_cast<uint32_t>(j.rec.DiskIndex);
        p.nOldStart = j.rec.StartSector;
        p.nSectorsToCopy = j.L->GetUsedSector();
        p.nTargetDiskIndex = static_cast<uint32_t>(j.rec.DestDiskIndex);
        p.nNewStart = j.rec.NewStartSector;
        const int64_t nSpc = j.L->GetClusterSectors() ? j.L->GetClusterSectors() : 1;
        p.nTotalClusters = static_cast<uint64_t>(j.L->GetTotalSector() / nSpc);
        p.nSecPerClus = j.M->GetClusterSectors();
        p.bSetHiddenSectors = j.M->IsPrimary() ? 1 : 0;
        p.nReserved1 = j.L->GetTotalSector();
        p.nReserved2 = j.L->GetTotalSector();
        p.bCancelable = 1;
        p.hSourceVolume = INVALID_HANDLE_VALUE;
        bOk = pNts->NtfsMove(&p, &j.progress, 0);
        if (bOk && j.M->GetTotalSector() > j.L->GetTotalSector()) {
            // The copy has the source's size; it grows in place to its own.
            NtfsResizeParam r = ResizeRecord(j, j.rec.DestDiskIndex, j.rec.NewStartSector);
            bOk = pNts->NtfsResize(&r, &j.progress, 0, 0);
        }
    }
    if (bOk && !pNts->NtfsSetLabel(static_cast<uint32_t>(j.rec.DestDiskIndex), j.rec.NewStartSector,
                                   j.M->GetLabel())) {
        GetObjectLog()->Write("%s: Failed to set the label of the copy.", ZX_LOC);
        j.progress.SetErrorCode(ErrCode_Label);
        bOk = false;
    }
    return bOk;
}

int ShrinkNtfsEnd(IPart* pPart, int32_t nDisk, IDisk* pDisk, int64_t nMod, IProgress& progress)
{
    NtfsResizeParam p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.nDiskIndex = nDisk;
    p.nStartSector = pPart->GetStartSector();
    p.nSecPerClus = pPart->GetClusterSectors();
    p.nOldSectors = pPart->GetEntryTotalSector();
    p.nFsSectors = pPart->GetTotalSector();
    p.nNewSectors = pPart->GetEntryTotalSector() - nMod;
    p.bPrimary = pPart->IsPrimary();
    p.nHeads = static_cast<uint16_t>(pDisk->GetTracksPerCylinder());
    p.nSecPerTrack = static_cast<uint16_t>(pDisk->GetSectorsPerTrack());
    p.hSourceVolume = INVALID_HANDLE_VALUE;
    const int nResult = GetObjectNts()->NtfsResize(&p, &progress, 0, 0) ? 1 : 0;
    if (!nResult)
        LogCheckFailure("pNtfsStd->NtfsResize(&param, prog)", 0, ZX_LOC);
    return nResult;
}

} // namespace

// The sector after the file system (its backup boot sector) belongs to the entry.
int NtfsCheckChange(const FsChangeCheck& c, IProgress* pProgress)
{
    NtfsCheckRequest r;
    r.nDisk = c.nDisk;
    r.nStart = c.nStart;
    r.nPartSectors = c.nPartSectors;
    r.nNewSectors = c.nNewVolumeSectors;
    r.bInPlace = c.bInPlace;
    return NtfsCheckVolume(r, pProgress);
}

// The smallest NTFS a fitted copy makes: one 255-head cylinder.
constexpr int64_t MIN_NTFS_FIT_SECTORS = 16065;

const FsRow kNtfsRow = {
    .nFileSystem = FSys_Ntfs, .nTypeOnGpt = 0x07, .pszName = L"NTFS", .pszLogName = "NTFS", .pszEventLabel = "ntfs",
    .bWindows = true, .bBootGeometry = true, .nNewType = 0x07, .nEntryExtra = 1, .nMinEntrySectors = ONE_CYLINDER,
    .nMaxSectors512 = MAX_NTFS_SECTORS, .nFormatType = 0x07, .pfnFormatUsed = NtfsFormatUsed,
    .pfnDefaultCluster = NtfsDefaultCluster, .pfnSetLabel = NtfsSetLabel, .pfnSetDirty = NtfsSetDirty,
    .pfnIsBootSector = IsNtfsBoot, .serial = {72, 8}, .pfnBackupBoot = NtfsBackupBoot, .pfnVersion = NtfsVersion,
    .bResizes = true, .bResizeLink = true, .bMenuLabel = true, .bDefrag = true, .eMoveRewrites = Rewrite_ShrinkOrMove,
    .bGrowsOnline = true, .nLabelChars = 32, .nCreateLabelChars = 32, .nMinSectors = ONE_CYLINDER,
    .pszSwitch = L"ntfs", .pfnMaxVolume = NtfsMaxVolume,
    .createOffer = {L"NTFS", 0, OfferNtfsCreate}, .bCreateMinimum = true,
    .formatOffer = {L"NTFS", 0, OfferNtfsFormat}, .pszFormatKeeps = L"NTFS", .pfnClusters = NtfsClusters,
    .pfnCreate = CreateNtfs, .pfnFormat = FormatNtfsVolume, .pfnLayDown = FormatNtfs,
    .pszFormatFailed = "Format NTFS partition failed!", .pszQuickFailed = "Format NTFS partition failed!",
    .pfnMoveResize = MoveNtfs, .eDriver = Driver_Ntfs, .eFiles = Files_Ntfs, .bAligns = true, .bMoveByClusters = true, .bMovesBootInPlace = true,
    .bClusterFixed = true, .nResizeMax512 = MAX_NTFS_SECTORS, .pfnShrinkEnd = ShrinkNtfsEnd, .pfnCopy = CopyNtfs,
    .bCopiesUsed = true,
    .bCopyNamed = true, .bMergeSurvivor = true, .bBootMergeLive = true,
    .bBootCode = true, .bShadowCopies = true, .nTypeToMbr = 0x07, .nFitMinSectors = MIN_NTFS_FIT_SECTORS,
    .pfnCheckBeforeChange = NtfsCheckChange, .bHoldsQuickPreset = true};

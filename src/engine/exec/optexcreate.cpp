// The create and format executors: lay a file system into a partition's
// sectors, then write the table and give the volume its letter.
//
// Every value a formatter gets (label, cluster size, file system, size) comes
// from the record's new layout, which the create or format request filled.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exfat/exfat.h"
#include "engine/fs/fstable.h"
#include "extfs/extfs.h"
#include "fat/fatstd.h"
#include "engine/report/logfile.h"
#include "ntfs/ntfsfmt.h"
#include "ntfs/ntfsstd.h"
#include "engine/apply/optexec.h"
#include "engine/exec/optexstep.h"
#include "engine/exec/optformat.h"
#include "engine/exec/optsvc.h"
#include "platform/ntspace.h"
#include "platform/textconv.h"
#include "engine/report/progress.h"
#include "engine/winsvc/vol.h"

// The label as a formatter takes it: at most 63 characters and a terminator.
static void CopyLabel(wchar_t (&dst)[64], const wchar_t* pszLabel)
{
    std::memset(dst, 0, sizeof(dst));
    if (!pszLabel)
        return;
    for (size_t i = 0; i < 63 && pszLabel[i]; ++i)
        dst[i] = pszLabel[i];
}

Geometry ReadGeometry(IDisk* pDisk)
{
    Geometry g;
    if (!pDisk)
        return g;
    int64_t nCylinders = 0;
    uint32_t nTracks = 0, nSpt = 0, nBytes = 0;
    int32_t bNotFixed = 0;
    if (pDisk->GetGeometry(&nCylinders, &nTracks, &nSpt, &bNotFixed, &nBytes)) {
        g.nHeads = nTracks;
        g.nSectorsPerTrack = nSpt;
    }
    g.nBytesPerSector = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
    return g;
}

// A cluster size of 0 asks for the engine's default, as a new partition gets.
void FillDefaultCluster(IPart* pPart, uint32_t nBytesPerSector)
{
    const int32_t nFs = pPart->GetFileSystem();
    const FsRow* pFs = FindFs(nFs);
    if (!pFs || !pFs->pfnDefaultCluster)
        return;
    const uint64_t nSectors = static_cast<uint64_t>(pPart->GetTotalSector());
    if (pFs->bCluster32) {
        if (pPart->GetClusterSectors32() == 0)
            pPart->SetClusterSectors32(pFs->pfnDefaultCluster(nFs, nSectors, nBytesPerSector));
        return;
    }
    if (pPart->GetClusterSectors() == 0)
        pPart->SetClusterSectors(static_cast<uint16_t>(pFs->pfnDefaultCluster(nFs, nSectors, nBytesPerSector)));
}

int FormatNtfs(IPart* pPart, int32_t nDisk, const Geometry& g, IProgress& progress)
{
    NtfsFormatParam p;
    std::memset(&p, 0, sizeof(p));
    p.nDiskIndex = nDisk;
    p.nStartSector = pPart->GetStartSector();
    p.nTotalSectors = pPart->GetEntryTotalSector();
    p.nHiddenSectors = static_cast<uint32_t>(pPart->GetRelativeSector());
    CopyLabel(p.szLabel, pPart->GetLabel());
    p.nSecPerClus = pPart->GetClusterSectors();
    p.nHeads = static_cast<uint16_t>(g.nHeads);
    p.nSecPerTrack = static_cast<uint16_t>(g.nSectorsPerTrack);
    return GetObjectNts()->NtfsFormat(&p, &progress) ? 1 : 0;
}

int FormatFat(IPart* pPart, int32_t nDisk, const Geometry& g, int32_t nAlign, IProgress& progress)
{
    FatFormatParam p;
    std::memset(&p, 0, sizeof(p));
    p.nDiskIndex = nDisk;
    p.nStartSector = static_cast<uint64_t>(pPart->GetStartSector());
    p.nTotalSectors = static_cast<uint64_t>(pPart->GetTotalSector());
    p.nHiddenSectors = static_cast<uint64_t>(pPart->GetRelativeSector());
    CopyLabel(p.szLabel, pPart->GetLabel());
    p.nFsType = pPart->GetFileSystem();
    p.nSecPerClus = pPart->GetClusterSectors();
    p.nHeads = static_cast<uint16_t>(g.nHeads);
    p.nSectorsPerTrack = static_cast<uint16_t>(g.nSectorsPerTrack);
    p.nAlignSectors = nAlign;
    return GetObjectFat()->FatFormat(&p, &progress) ? 1 : 0;
}

namespace {

// Ext volumes up to this many sectors get 1 KiB blocks.
constexpr int64_t kSmallExtSectors = 204800;
// The narrow label handed to the ext formatter.
constexpr size_t kExtLabelBytes = 200;




// The exFAT library's result: 0 on success, else its error code.
int FormatExFat(IPart* pPart, int32_t nDisk, const Geometry& g, int64_t nSectors, int32_t nAlign,
                IProgress& progress)
{
    ExFatFormatBlock b;
    std::memset(&b, 0, sizeof(b));
    b.nDiskIndex = static_cast<uint32_t>(nDisk);
    b.nStartSector = pPart->GetStartSector();
    b.nSectorCount = nSectors;
    b.nHiddenSectors = pPart->GetRelativeSector();
    std::u16string strUnits = WideToUtf16Units(pPart->GetLabel() ? std::wstring(pPart->GetLabel()) : std::wstring());
    for (size_t i = 0; i < strUnits.size() && i < 63; ++i)
        b.szLabel[i] = static_cast<uint16_t>(strUnits[i]);
    b.nSecPerClus = pPart->GetClusterSectors32();
    b.nHeads = static_cast<uint16_t>(g.nHeads);
    b.nSectorsPerTrack = static_cast<uint16_t>(g.nSectorsPerTrack);
    b.nAlignFlag = static_cast<uint32_t>(nAlign);
    return GetExFatObject()->ExFatFormat(&b, &progress);
}

// The ext formatter's request as both executors fill it; strDevice and
// strLabel keep the texts the request points at.
ExtFormatParam ExtParam(IPart* pPart, int32_t nDisk, uint32_t nBlockSizeLog, std::string* pDevice,
                        std::string* pLabel)
{
    ExtFormatParam p;
    std::memset(&p, 0, sizeof(p));
    const int32_t nFs = pPart->GetFileSystem();
    p.hDisk = INVALID_HANDLE_VALUE;
    p.nBlockSizeLog = nBlockSizeLog;
    char szDevice[64];
    std::snprintf(szDevice, sizeof(szDevice), "\\Device\\Harddisk%d\\Partition0", nDisk);
    *pDevice = szDevice;
    p.pszDevice = pDevice->c_str();
    const wchar_t* pszLabel = pPart->GetLabel();
    if (pszLabel && pszLabel[0]) {
        *pLabel = PlatWideToNarrow(pszLabel);
        if (pLabel->size() > kExtLabelBytes)
            pLabel->resize(kExtLabelBytes);
        p.pszLabel = pLabel->c_str();
    }
    p.nDiskIndex = static_cast<uint32_t>(nDisk);
    p.nStartSector = static_cast<uint64_t>(pPart->GetStartSector());
    p.nSectorCount = static_cast<uint64_t>(pPart->GetTotalSector());
    p.bExt4 = nFs == FSys_Ext4 ? 1 : 0;
    return p;
}

// Block-size selector of a format request: the partition's cluster as a
// block size (1 KiB gives 0, 2 KiB gives 1, else 4 KiB), and 1 KiB blocks for
// small volumes whatever was asked.
uint32_t ExtBlockSelectorForFormat(IPart* pPart, uint32_t nBytesPerSector)
{
    const uint64_t nBlockBytes = static_cast<uint64_t>(pPart->GetClusterSectors()) * nBytesPerSector;
    uint32_t nLog = nBlockBytes == 1024 ? 0 : nBlockBytes == 2048 ? 1 : 2;
    if (pPart->GetEntryTotalSector() <= kSmallExtSectors)
        nLog = 0;
    return nLog;
}

// The layouts queued after this record were cloned while the partition still
// had its old id; their table writes would put the old id back.
void CarryIdToLaterLayouts(COperation& op, const OperationRecord& rec, uint8_t nOldId, uint8_t nNewId)
{
    IManager* pMgr = op.GetManagerRef();
    if (!pMgr)
        return;
    std::vector<IDiskMgr*> vecSnaps;
    for (IDiskMgr* p = pMgr->GetFirst(); p; p = pMgr->GetNext())
        vecSnaps.push_back(p);
    bool bAfter = false;
    for (IDiskMgr* pSnap : vecSnaps) {
        if (bAfter) {
            IPart* pLater = FindPart(pSnap, rec.DiskIndex, rec.StartSector);
            if (pLater && pLater->GetSystemId() == nOldId)
                pLater->SetSystemId(nNewId);
        }
        if (pSnap == rec.Snapshot)
            bAfter = true;
    }
}

void LogLine(const char* pszText)
{
    GetObjectLog()->Write("%s: %s", ZX_LOC, pszText);
}

}  // namespace

int _CreatePart(COperation& op, OperationRecord& rec, IProgress& progress)
{
    progress.SetCancelable(0);
    ExecTarget t = LookupTarget(op, rec);
    if (!t.pNew || !t.pNewMgr || !t.pOldMgr) {
        progress.SetErrorCode(ExecErr_Param);
        LogLine("Failed to find the new partition in _CreatePart.");
        return 0;
    }
    IPart* pPart = t.pNew;
    if (!CheckTableOverlap(t.pNewMgr, progress, "Partition Overlap in _CreatePart."))
        return 0;
    // The table is written after the format: what would refuse it must stop
    // the step before the format writes anything.
    const std::wstring strWhy = CreateRefusal(t.pNewMgr, pPart, rec.Value);
    if (!strWhy.empty()) {
        progress.SetErrorCode(ExecErr_UpdateTable);
        GetObjectLog()->Write("%s: %ls", ZX_LOC, strWhy.c_str());
        return 0;
    }

    progress.StartStage(30);
    IDisk* pDisk = pPart->GetDisk();
    const Geometry g = ReadGeometry(pDisk);
    const int32_t nDisk = rec.DiskIndex;
    const int32_t nFs = pPart->GetFileSystem();
    FillDefaultCluster(pPart, g.nBytesPerSector);
    switch (nFs) {
    case FSys_Unformatted: {
        // No old boot sector may survive in the new partition. A write that
        // does not happen would leave the old file system showing through.
        std::vector<uint8_t> zero(g.nBytesPerSector, 0);
        if (!pDisk || !pDisk->WriteSector(zero.data(), pPart->GetStartSector(), 1)) {
            progress.SetErrorCode(ExecErr_Write);
            LogLine("Failed to clear the first sector in _CreatePart.");
            return 0;
        }
        break;
    }
    case FSys_Ntfs:
        progress.SetCancelable(1);
        if (!FormatNtfs(pPart, nDisk, g, progress)) {
            progress.SetCancelable(0);
            EnsureErrorCode(progress, ExecErr_Write);
            LogLine("Format NTFS partition failed!");
            return 0;
        }
        progress.SetCancelable(0);
        break;
    case FSys_ExFat: {
        progress.SetCancelable(1);
        const int nResult = FormatExFat(pPart, nDisk, g, pPart->GetTotalSector(), rec.Value, progress);
        progress.SetCancelable(0);
        if (nResult != 0) {
            // The failure carries a code so the queue reports it.
            if (progress.GetErrorCode() == 0)
                progress.SetErrorCode(nResult);
            GetObjectLog()->Write("%s: Format exFAT partition failed! Error %d", ZX_LOC, nResult);
            return 0;
        }
        break;
    }
    case FSys_Fat32:
    case FSys_Fat12:
    case FSys_Fat16:
        progress.SetCancelable(1);
        if (!FormatFat(pPart, nDisk, g, rec.Value, progress)) {
            progress.SetCancelable(0);
            EnsureErrorCode(progress, ExecErr_Write);
            LogLine("Format fat partition failed!");
            return 0;
        }
        progress.SetCancelable(0);
        break;
    case FSys_Ext2:
    case FSys_Ext3:
    case FSys_Ext4: {
        progress.SetCancelable(1);
        std::string strDevice, strLabel;
        ExtFormatParam p = ExtParam(pPart, nDisk, pPart->GetEntryTotalSector() <= kSmallExtSectors ? 0 : 2,
                                    &strDevice, &strLabel);
        p.bJournal = (nFs == FSys_Ext3 || nFs == FSys_Ext4) ? 1 : 0;
        const uint8_t bOk = FormatExtFs(&p, &progress);
        progress.SetCancelable(0);
        if (!bOk) {
            // The new table is written only after the format, so the disk
            // still holds the previous one: rewriting it would only risk it.
            EnsureErrorCode(progress, ExecErr_Write);
            LogLine("Format ext partition failed!");
            return 0;
        }
        // Windows mounts no ext volume.
        pPart->SetDriveLetter(L'*');
        break;
    }
    default:
        break;
    }

    progress.SetPercent(100);
    progress.StartStage(10);
    if (!t.pNewMgr->UpdatePartTable()) {
        progress.SetErrorCode(ExecErr_UpdateTable);
        LogLine("Failed to UpdatePartTable in _CreatePart.");
        return 0;
    }
    progress.SetPercent(100);
    WaitAfterTableWrite();

    progress.StartStage(60);
    if (!UpdateBootIni(&op, t.pOldMgr, t.pNewMgr, &progress, 0)) {
        LogLine("Failed to UpdateBootIni in _CreatePart.");
        return 0;
    }
    const wchar_t chLetter = pPart->GetDirveLetter();
    if (!UpdateMountPoint(t.pNewMgr, chLetter)) {
        LogLine("Failed to Update mount point for PartMgr in _CreatePart.");
        progress.SetErrorCode(ExecErr_MountPoints);
        return 0;
    }
    IVol* pVol = GetObjectVol();
    if (pDisk && pDisk->IsRemovable() && !VolumesAreImages()) {
        // Windows mounts the new volume of a removable disk afresh.
        HANDLE h = pVol->OpenDevVolume(static_cast<uint32_t>(nDisk), pPart->GetStartSector(),
                                       GENERIC_READ | GENERIC_WRITE);
        if (h != INVALID_HANDLE_VALUE) {
            pVol->DismountVolume(h, 0);
            PlatGetNtSpace()->Close(h);
        }
    }
    if (!AttachDriveLetter(&op, chLetter, nDisk, pPart->GetStartSector(), &progress)) {
        LogLine("Failed to AttachDriveLetter in _CreatePart.");
        return 0;
    }
    progress.SetPercent(90);
    SyncWithSystem(rec);
    if (chLetter == L'*' && !VolumesAreImages()) {
        wchar_t chGiven = L'*';
        if (pVol->GetDriveLetter(&chGiven, static_cast<uint32_t>(nDisk), pPart->GetStartSector()) &&
            chGiven != L'*')
            pVol->RemoveLetter(chGiven);
    }
    progress.SetPercent(100);
    return progress.GetErrorCode() == 0 ? 1 : 0;
}

int _Format(COperation& op, OperationRecord& rec, IProgress& progress)
{
    progress.SetCancelable(1);
    ExecTarget t = LookupTarget(op, rec);
    if (!t.pNew || !t.pNewMgr || !t.pOldMgr) {
        progress.SetErrorCode(ExecErr_Param);
        LogLine("Failed to find the partition in _Format.");
        return 0;
    }
    IPart* pPart = t.pNew;
    IDisk* pDisk = pPart->GetDisk();
    const Geometry g = ReadGeometry(pDisk);
    const int32_t nDisk = rec.DiskIndex;
    const int32_t nFs = pPart->GetFileSystem();
    FillDefaultCluster(pPart, g.nBytesPerSector);
    // The letter Windows knows the volume by is the one before this record
    // (an ext format has already taken it away in the new layout).
    const wchar_t chLetter = t.pOld ? t.pOld->GetDirveLetter() : pPart->GetDirveLetter();
    const bool bHasLetter = chLetter >= L'A' && chLetter <= L'Z';

    // Hold the volume for the whole format. A volume that has no letter is
    // held through its disk position; one that Windows has mounted and that
    // cannot be held is not written to.
    IVol* pVol = GetObjectVol();
    HANDLE hNew = INVALID_HANDLE_VALUE;
    int bLocked = 0;
    if (rec.LockId != -1)
        pVol->DismountVolume(RecordLock(rec), chLetter);
    if (bHasLetter && !VolumesAreImages())
        bLocked = pVol->LockVolumeByLetter(&hNew, chLetter);
    else
        bLocked = pVol->LockVolume(&hNew, static_cast<uint32_t>(nDisk), pPart->GetStartSector());
    if (bLocked && hNew != INVALID_HANDLE_VALUE) {
        // A fresh lock replaces the queue's, whose handle is then dropped.
        if (rec.LockId != -1)
            pVol->ReleaseLock(RecordLock(rec));
        rec.LockId = static_cast<int64_t>(reinterpret_cast<intptr_t>(hNew));
    } else if (rec.LockId == -1 && bHasLetter) {
        progress.SetErrorCode(ExecErr_Lock);
        LogLine("Failed to lock the volume in _Format.");
        return 0;
    }

    progress.StartStage(95);
    int nResult = 0;
    bool bIdChanged = false;
    const uint8_t nOldId = pPart->GetSystemId();
    switch (nFs) {
    case FSys_Fat32:
    case FSys_Fat12:
    case FSys_Fat16:
        nResult = FormatFat(pPart, nDisk, g, 0, progress);
        if (!nResult) {
            EnsureErrorCode(progress, ExecErr_Write);
            LogLine("Format fat partition failed!");
        }
        pPart->SetSystemId(FsTypeAfterFormat(nFs, nOldId));
        break;
    case FSys_Ntfs:
        nResult = FormatNtfs(pPart, nDisk, g, progress);
        if (!nResult) {
            EnsureErrorCode(progress, ExecErr_Write);
            LogLine("Format NTFS partition failed!");
        }
        pPart->SetSystemId(FsTypeAfterFormat(nFs, nOldId));
        break;
    case FSys_ExFat: {
        const int nCode = FormatExFat(pPart, nDisk, g, pPart->GetEntryTotalSector(), rec.Value, progress);
        if (nCode != 0) {
            progress.SetErrorCode(nCode);
            GetObjectLog()->Write("%s: Format exFAT partition failed! Error %d", ZX_LOC, nCode);
        }
        nResult = nCode == 0 ? 1 : 0;
        pPart->SetSystemId(FsTypeAfterFormat(nFs, nOldId));
        break;
    }
    case FSys_Ext2:
    case FSys_Ext3:
    case FSys_Ext4: {
        if (rec.LockId == -1 && !op.UnlockVolume(rec, &progress)) {
            LogLine("Failed to UnlockVolume in _Format.");
            return 0;
        }
        std::string strDevice, strLabel;
        ExtFormatParam p = ExtParam(pPart, nDisk, ExtBlockSelectorForFormat(pPart, g.nBytesPerSector), &strDevice,
                                    &strLabel);
        p.bUseHandle = rec.LockId != -1 ? 1 : 0;
        p.bJournal = nFs == FSys_Ext3 ? 1 : 0;
        p.hDisk = pDisk ? pDisk->GetHandle() : INVALID_HANDLE_VALUE;
        p.bKeepOpen = 1;
        if (!FormatExtFs(&p, &progress)) {
            // The table is rewritten only after a format succeeded; the disk
            // still holds the previous one.
            EnsureErrorCode(progress, ExecErr_Write);
            LogLine("Format ext partition failed in _Format.");
            if (rec.LockId != -1)
                op.ReleaseVolumeLock(nDisk, rec.StartSector, &rec.LockId);
            return 0;
        }
        pPart->SetSystemId(0x83);
        AttachDriveLetter(&op, L'*', nDisk, pPart->GetStartSector(), &progress);
        op.ReleaseVolumeLock(nDisk, rec.StartSector, &rec.LockId);
        nResult = 1;
        break;
    }
    default:
        // Nothing this program can format: say so instead of failing silently.
        progress.SetErrorCode(ExecErr_Param);
        GetObjectLog()->Write("%s: No formatter for file system %d in _Format.", ZX_LOC, nFs);
        nResult = 0;
        break;
    }
    bIdChanged = pPart->GetSystemId() != nOldId;
    if (bIdChanged)
        CarryIdToLaterLayouts(op, rec, nOldId, pPart->GetSystemId());

    if (rec.LockId != -1)
        pVol->DismountVolume(RecordLock(rec), chLetter);
    if (!op.UnlockVolume(rec, &progress)) {
        LogLine("Failed to UnlockVolume in _Format.");
        return 0;
    }

    if (nResult) {
        if (bIdChanged) {
            if (!CheckTableOverlap(t.pNewMgr, progress, "Partition Overlap in _Format."))
                return 0;
            if (!t.pNewMgr->UpdatePartTable(0, pPart)) {
                progress.SetErrorCode(ExecErr_UpdateTable);
                LogLine("Failed to UpdatePartTable in _Format.");
                return 0;
            }
            WaitAfterTableWrite();
            if (!UpdateBootIni(&op, t.pOldMgr, t.pNewMgr, &progress, 0)) {
                LogLine("Failed to UpdateBootIni in _Format.");
                return 0;
            }
            if (!UpdateMountPoint(t.pNewMgr, 0)) {
                progress.SetErrorCode(ExecErr_MountPoints);
                LogLine("Failed to Update mount point for PartMgr in _Format.");
                return 0;
            }
        }
        progress.SetPercent(100);
        progress.StartStage(5);
        SyncWithSystem(rec);
        progress.SetPercent(100);
    }
    progress.SetStatusText(L" ");
    return nResult;
}

// The create and format executors: lay a file system into a partition's
// sectors, then write the table and give the volume its letter.
//
// Every value a formatter gets (label, cluster size, file system, size) comes
// from the record's new layout, which the create or format request filled.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/fs/fstable.h"
#include "engine/report/logfile.h"
#include "engine/apply/optexec.h"
#include "engine/exec/optexstep.h"
#include "engine/exec/optformat.h"
#include "engine/exec/optsvc.h"
#include "platform/ntspace.h"
#include "engine/report/progress.h"
#include "engine/winsvc/vol.h"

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

namespace {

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
    // The file system's own step; a code without one lays nothing.
    if (const FsRow* pFs = FindFs(nFs); pFs && pFs->pfnCreate) {
        FsFormatJob job{op, rec, pPart, nDisk, g, rec.Value, progress};
        if (!pFs->pfnCreate(job))
            return 0;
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
    const FsRow* pFs = FindFs(nFs);
    if (pFs && pFs->pfnFormat) {
        FsFormatJob job{op, rec, pPart, nDisk, g, rec.Value, progress};
        nResult = pFs->pfnFormat(job);
        if (nResult < 0)
            return 0;
    } else {
        // Nothing this program can format: say so instead of failing silently.
        progress.SetErrorCode(ExecErr_Param);
        GetObjectLog()->Write("%s: No formatter for file system %d in _Format.", ZX_LOC, nFs);
        nResult = 0;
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

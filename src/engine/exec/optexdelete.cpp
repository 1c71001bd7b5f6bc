// Executors that remove partitions and overwrite sectors: delete (with an
// optional erase), clear disk, wipe a region, wipe a partition or a disk.
#include <algorithm>
#include <vector>

#include "engine/report/logfile.h"
#include "ondisk/bootsig.h"
#include "engine/exec/optboot.h"
#include "engine/apply/optexec.h"
#include "engine/exec/optsvc.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "engine/report/progress.h"
#include "engine/winsvc/settle.h"
#include "engine/winsvc/sys.h"
#include "engine/winsvc/vol.h"
#include "engine/exec/wipemethod.h"

namespace {

// The objects an executor looks up at its start.
struct Lookup {
    IPartMgr* pNewPm = nullptr;
    IPartMgr* pOldPm = nullptr;
    IPart* pOld = nullptr;
    IDisk* pDisk = nullptr;
};

Lookup Find(COperation& op, const OperationRecord& rec)
{
    Lookup l;
    l.pNewPm = FindPartMgr(rec.Snapshot, rec.DiskIndex);
    IManager* pMgr = op.GetManagerRef();
    IDiskMgr* pPrevious = pMgr ? pMgr->GetPrevious(rec.Snapshot) : nullptr;
    l.pOldPm = FindPartMgr(pPrevious, rec.DiskIndex);
    l.pOld = FindPartInMgr(l.pOldPm, rec.StartSector);
    l.pDisk = l.pNewPm ? l.pNewPm->GetDisk() : nullptr;
    return l;
}

// A record whose layouts cannot be found must not pass as done.
int FailLookup(IProgress& progress, const char* pszExecutor)
{
    GetObjectLog()->Write("%s: The layout of the record is missing in %s.", ZX_LOC, pszExecutor);
    progress.SetErrorCode(ErrCode_Param);
    return 0;
}

bool HasOverlap(IPartMgr* pPm, IProgress& progress, const char* pszExecutor)
{
    if (!pPm->FindTableOverlap(nullptr))
        return false;
    // Refused, nothing written: the overlap repair runs only when asked for.
    progress.SetErrorCode(ErrCode_Overlap);
    GetObjectLog()->Write("%s: Partition Overlap in %s.", ZX_LOC, pszExecutor);
    return true;
}

bool HasLetter(wchar_t ch)
{
    return ch != 0 && ch != L'*';
}

// Volume locks held for the whole rewrite and released when the executor
// ends, so that no mounted file system writes into what is being replaced.
class HeldLocks {
public:
    ~HeldLocks()
    {
        for (HANDLE h : m_vec)
            GetObjectVol()->ReleaseLock(h);
    }
    bool Lock(wchar_t chLetter)
    {
        HANDLE h = INVALID_HANDLE_VALUE;
        if (!GetObjectVol()->LockVolumeByLetter(&h, chLetter))
            return false;
        m_vec.push_back(h);
        return true;
    }

private:
    std::vector<HANDLE> m_vec;
};

// Partitions of a layout whose volumes may be mounted.
template <typename Fn>
void ForEachRealPart(IPartMgr* pPm, Fn fn)
{
    if (!pPm)
        return;
    std::vector<IPart*> vec;
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart())
        vec.push_back(p);
    for (IPart* p : vec)
        if (p->GetSystemId() != 0)
            fn(p);
}

// Waits while the volume at the start still answers, at most 101 tries
// 100 ms apart, showing the try number as the stage percent.
void WaitForVolumeToGo(IProgress& progress, int32_t nDisk, int64_t nStart)
{
    if (VolumesAreImages())
        return;
    wchar_t szGuid[512];
    for (int i = 0; i <= 100; ++i) {
        progress.SetPercent(i);
        if (!GetObjectVol()->GetVolumeGuid(szGuid, 512, static_cast<uint32_t>(nDisk), nStart))
            break;
        PlatSleep(100);
    }
}

// Zeros over [nStart, nStart + nCount) for the erase of a deleted partition.
int ErasePartition(IDisk* pDisk, int64_t nStart, int64_t nCount, IProgress& progress)
{
    const uint32_t nBps = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
    const int64_t nChunk = WIPE_CHUNK_BYTES / nBps;
    const int64_t nFull = nCount / nChunk;
    const int64_t nTail = nCount % nChunk;
    std::vector<uint8_t> zero(static_cast<size_t>((nFull ? nChunk : nTail) * nBps), 0);
    uint64_t nLast = PlatGetTickCount64();
    for (int64_t c = 0; c <= nFull; ++c) {
        const int64_t n = c < nFull ? nChunk : nTail;
        if (n == 0)
            break;
        if (!pDisk->WriteSector(zero.data(), nStart + c * nChunk, static_cast<int32_t>(n))) {
            progress.SetErrorCode(WIPE_ERROR_WRITE);
            GetObjectLog()->Write("%s: Failed to erase %lld sectors at %lld in _DeletePart.", ZX_LOC,
                                  static_cast<long long>(n), static_cast<long long>(nStart + c * nChunk));
            return 0;
        }
        const uint64_t nNow = PlatGetTickCount64();
        if (nNow - nLast >= 1000) {
            nLast = nNow;
            if (c < nFull) {
                SetProgressSizeText(nBps, nCount, (c + 1) * nChunk, progress, 0);
                progress.SetPercent(static_cast<int>((c + 1) * 100 / (nFull + 1)));
            } else {
                progress.SetPercent(99);
            }
        }
        if (progress.IsAborted()) {
            progress.SetErrorCode(PRG_ERROR_CANCELLED);
            GetObjectLog()->Write("%s: User cancel operations.", ZX_LOC);
            return 0;
        }
    }
    return 1;
}

bool WriteZeroSector(IDisk* pDisk, int64_t nSector, IProgress& progress, const char* pszExecutor)
{
    std::vector<uint8_t> zero(pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512, 0);
    if (pDisk->WriteSector(zero.data(), nSector, 1))
        return true;
    progress.SetErrorCode(WIPE_ERROR_WRITE);
    GetObjectLog()->Write("%s: Failed to write sector %lld in %s.", ZX_LOC, static_cast<long long>(nSector),
                          pszExecutor);
    return false;
}

int Finish(IProgress& progress, int nResult)
{
    progress.SetPercent(100);
    progress.SetStatusText(L" ");
    return nResult;
}

// A bad method number is refused before anything is written.
bool RefuseMethod(int32_t nMethod, IProgress& progress, const char* pszExecutor)
{
    if (nMethod >= Wipe_Zeros && nMethod <= Wipe_Gutmann)
        return false;
    GetObjectLog()->Write("%s: Unknown wipe method %d in %s.", ZX_LOC, nMethod, pszExecutor);
    progress.SetErrorCode(ErrCode_Param);
    return true;
}

}  // namespace

int _DeletePart(COperation& op, OperationRecord& rec, IProgress& progress)
{
    ILogFile* pLog = GetObjectLog();
    progress.SetCancelable(0);
    Lookup l = Find(op, rec);
    if (!l.pNewPm || !l.pOldPm || !l.pOld || !l.pDisk)
        return FailLookup(progress, "_DeletePart");
    if (HasOverlap(l.pNewPm, progress, "_DeletePart"))
        return 0;

    progress.StartStage(80);
    const int64_t nFsSectors = l.pOld->GetTotalSector();
    if (rec.Value && nFsSectors > 0) {
        progress.SetCancelable(1);
        // A failed or cancelled erase leaves the table alone: the partition
        // is still there for the user to try again.
        int nOk = ErasePartition(l.pDisk, l.pOld->GetStartSector(), nFsSectors, progress);
        progress.SetCancelable(0);
        if (!nOk)
            return 0;
    }
    progress.SetPercent(100);
    op.UnlockVolume(rec, &progress);

    const wchar_t chOld = l.pOld->GetDirveLetter();
    if (HasLetter(chOld))
        GetObjectVol()->RemoveLetter(chOld);
    progress.StartStage(20);
    if (!l.pNewPm->UpdatePartTable()) {
        progress.SetErrorCode(ErrCode_UpdateTable);
        pLog->Write("%s: Failed to UpdatePartTable in _DeletePart.", ZX_LOC);
        return 0;
    }

    // A removable USB stick that held one volume without a partition table
    // gets an empty MBR with a new signature, so that Windows still offers
    // it as a disk.
    wchar_t szBus[32] = {};
    l.pDisk->GetBusTypeName(szBus);
    if (std::wstring(szBus) == L"USB" && l.pDisk->IsRemovable() && !l.pDisk->HasPartitionTable()) {
        std::vector<uint8_t> sec(l.pDisk->GetBytesPerSector() ? l.pDisk->GetBytesPerSector() : 512, 0);
        SetBootSignature(sec.data());
        if (!l.pDisk->WriteSector(sec.data(), 0, 1) || !CreateMbrDisk(op, rec.DiskIndex)) {
            progress.SetErrorCode(WIPE_ERROR_WRITE);
            pLog->Write("%s: Failed to write an empty MBR in _DeletePart.", ZX_LOC);
            return 0;
        }
    }

    if (!GetObjectSys()->IsWinPE())
        SettleWait(2500, "the table write");
    if (!UpdateMountPoint(l.pNewPm, 0))
        pLog->Write("%s: Failed to Update mount point for PartMgr in _DeletePart.", ZX_LOC);
    WaitForVolumeToGo(progress, rec.DiskIndex, rec.StartSector);
    if (!UpdateBootIni(&op, l.pOldPm, l.pNewPm, &progress, 0)) {
        pLog->Write("%s: Failed to UpdateBootIni in _DeletePart.", ZX_LOC);
        return 0;
    }
    return Finish(progress, 1);
}

int _ClearDisk(COperation& op, OperationRecord& rec, IProgress& progress)
{
    ILogFile* pLog = GetObjectLog();
    progress.SetCancelable(0);
    Lookup l = Find(op, rec);
    if (!l.pNewPm || !l.pDisk)
        return FailLookup(progress, "_ClearDisk");
    const int32_t nMethod = static_cast<int32_t>(rec.Param);
    if (rec.Value && nMethod != Wipe_None && RefuseMethod(nMethod, progress, "_ClearDisk"))
        return 0;
    progress.StartStage(5);
    progress.SetPercent(50);

    HeldLocks locks;
    if (!VolumesAreImages()) {
        ForEachRealPart(l.pOldPm, [&](IPart* p) {
            const wchar_t ch = p->GetDirveLetter();
            if (HasLetter(ch) && !p->IsBoot() && !locks.Lock(ch))
                pLog->Write("%s: Failed to Lock Volume (%lc:) in _ClearDisk.", ZX_LOC, static_cast<wint_t>(ch));
        });
    }
    progress.SetPercent(100);
    ForEachRealPart(l.pOldPm, [&](IPart* p) {
        if (HasLetter(p->GetDirveLetter()))
            GetObjectVol()->RemoveLetter(p->GetDirveLetter());
    });

    progress.StartStage(10);
    if (!l.pNewPm->UpdatePartTable()) {
        if (!l.pDisk->IsGpt()) {
            progress.SetErrorCode(ErrCode_UpdateTable);
            pLog->Write("%s: Failed to UpdatePartTable in _ClearDisk.", ZX_LOC);
            return 0;
        }
        // A damaged GPT is replaced by an empty one, then written again.
        if (!InitDiskStyle(op, l.pDisk, nullptr, 0, 1) || !l.pNewPm->UpdatePartTable()) {
            progress.SetErrorCode(ErrCode_UpdateTable);
            pLog->Write("%s: Failed to UpdatePartTable on _ClearDisk.", ZX_LOC);
            return 0;
        }
    }
    progress.SetPercent(100);

    progress.StartStage(85);
    const int64_t nTotal = l.pDisk->GetTotalSector();
    if (!rec.Value || nTotal == 0)
        return Finish(progress, 1);
    int nResult = 1;
    if (nMethod != Wipe_None) {
        progress.SetCancelable(1);
        nResult = RunWipeMethod(nMethod, op, l.pDisk, static_cast<int32_t>(rec.NewStartSector), rec.DiskIndex, 0,
                                  nTotal, progress, "_ClearDisk");
        progress.SetCancelable(0);
    }
    return Finish(progress, nResult);
}

int _WipeSpace(COperation& op, OperationRecord& rec, IProgress& progress)
{
    progress.SetCancelable(1);
    IPart* pPart = FindPart(rec.Snapshot, rec.DiskIndex, rec.StartSector);
    IPartMgr* pPm = FindPartMgr(rec.Snapshot, rec.DiskIndex);
    IDisk* pDisk = pPm ? pPm->GetDisk() : nullptr;
    if (!pPart || !pDisk)
        return FailLookup(progress, "_WipeSpace");
    if (RefuseMethod(static_cast<int32_t>(rec.Param), progress, "_WipeSpace"))
        return 0;
    int64_t nStart = pPart->GetStartSector();
    int64_t nCount = pPart->GetEntryTotalSector();
    if (nCount <= 0)
        nCount = pPart->GetTotalSector();
    const int64_t nEnd = nStart + nCount;
    // The MBR and the space up to the first partition boundary are never
    // overwritten; the region keeps its end.
    const int64_t nTrack = pDisk->GetSectorsPerTrack();
    if (nStart < nTrack) {
        nStart = PlatGetOsMajorVersion() >= 6 ? 2048 : nTrack;
        nCount = nEnd - nStart;
    }
    progress.StartStage(100);
    int nResult = 1;
    if (nCount > 0)
        nResult = RunWipeMethod(static_cast<int32_t>(rec.Param), op, pDisk, rec.Value, rec.DiskIndex, nStart, nCount,
                                progress, "_WipeSpace");
    return Finish(progress, nResult);
}

int _WipeDisk(COperation& op, OperationRecord& rec, IProgress& progress)
{
    ILogFile* pLog = GetObjectLog();
    progress.SetCancelable(1);
    Lookup l = Find(op, rec);
    const bool bOnePart = rec.StartSector != 0;
    if (!l.pNewPm || !l.pDisk || (bOnePart && !l.pOld))
        return FailLookup(progress, "_WipeDisk");
    if (RefuseMethod(static_cast<int32_t>(rec.Param), progress, "_WipeDisk"))
        return 0;

    HeldLocks locks;
    if (bOnePart) {
        if (HasOverlap(l.pNewPm, progress, "_WipeDisk"))
            return 0;
        if (!WriteZeroSector(l.pDisk, l.pOld->GetStartSector(), progress, "_WipeDisk"))
            return 0;
    } else {
        bool bLocked = true;
        if (!VolumesAreImages()) {
            ForEachRealPart(l.pOldPm, [&](IPart* p) {
                const wchar_t ch = p->GetDirveLetter();
                if (!bLocked || !HasLetter(ch) || p->IsBoot() || locks.Lock(ch))
                    return;
                progress.SetErrorCode(ErrCode_Lock);
                pLog->Write("%s: Failed to Lock Volume (%lc:) in _WipeDisk.", ZX_LOC, static_cast<wint_t>(ch));
                bLocked = false;
            });
        }
        if (!bLocked)
            return 0;
        bool bWritten = true;
        ForEachRealPart(l.pOldPm, [&](IPart* p) {
            if (bWritten)
                bWritten = WriteZeroSector(l.pDisk, p->GetStartSector(), progress, "_WipeDisk");
        });
        if (!bWritten)
            return 0;
    }

    // The table goes first: a disk whose table still lists a wiped
    // partition would offer garbage as a volume.
    if (!l.pNewPm->UpdatePartTable()) {
        progress.SetErrorCode(ErrCode_UpdateTable);
        pLog->Write("%s: Failed to UpdatePartTable in _WipeDisk.", ZX_LOC);
        return 0;
    }
    if (bOnePart) {
        if (!UpdateMountPoint(l.pNewPm, 0)) {
            progress.SetErrorCode(ErrCode_MountPoints);
            pLog->Write("%s: Failed to Update mount point for PartMgr in _WipeDisk.", ZX_LOC);
            return 0;
        }
        WaitForVolumeToGo(progress, rec.DiskIndex, rec.StartSector);
        if (!UpdateBootIni(&op, l.pOldPm, l.pNewPm, &progress, 0)) {
            pLog->Write("%s: Failed to UpdateBootIni in _WipeDisk.", ZX_LOC);
            return 0;
        }
    }

    progress.StartStage(100);
    int64_t nStart = 0;
    int64_t nCount = l.pDisk->GetTotalSector();
    if (bOnePart) {
        nStart = l.pOld->GetStartSector();
        nCount = std::max(l.pOld->GetTotalSector(), l.pOld->GetEntryTotalSector());
    }
    int nResult = RunWipeMethod(static_cast<int32_t>(rec.Param), op, l.pDisk, rec.Value, rec.DiskIndex, nStart,
                                  nCount, progress, "_WipeDisk");
    return Finish(progress, nResult);
}

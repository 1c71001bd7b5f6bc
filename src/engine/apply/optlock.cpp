// Task locking: before the queue runs under Windows, every record that
// writes a mounted volume must hold it exclusively, or it has to run at boot
// time or in WinPE instead. One table decides per kind of record what is
// locked; the copy targets are locked all or nothing.
#include <cwchar>

#include "engine/fs/fstable.h"
#include "engine/apply/apply.h"
#include "engine/report/logfile.h"
#include "engine/ops/optimpl.h"
#include "engine/ops/opthelp.h"
#include "engine/ops/opttype.h"
#include "engine/report/progress.h"
#include "engine/winsvc/sys.h"
#include "engine/winsvc/vol.h"
#include "platform/ntspace.h"

namespace {

HANDLE AsHandle(int64_t h)
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(h));
}

int64_t AsLockId(HANDLE h)
{
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(h));
}

bool HasLetter(wchar_t ch)
{
    return ch >= L'A' && ch <= L'Z';
}

uint32_t LetterBit(wchar_t ch)
{
    return HasLetter(ch) ? 1u << (ch - L'A') : 0;
}

// The starts of the two partitions of a merge block (the merge request as
// the merge operation stores it).
bool GetMergeStarts(const OperationRecord& rec, int64_t* pFirst, int64_t* pSecond)
{
    const MergeParam* pBlock = reinterpret_cast<const MergeParam*>(static_cast<uintptr_t>(rec.Param));
    if (!pBlock)
        return false;
    *pFirst = pBlock->nFirstStart;
    *pSecond = pBlock->nSecondStart;
    return true;
}

std::vector<AlignLock> g_vecAlignLocks;

} // namespace

std::vector<AlignLock>* GetAlignLockList()
{
    return &g_vecAlignLocks;
}

void COperation::ReleaseDiskLocks(int32_t nIndex)
{
    for (size_t i = 0; i < m_vecDiskLocks.size();) {
        if (nIndex < 0 || m_vecDiskLocks[i].nRecord == nIndex) {
            GetObjectVol()->ReleaseLock(AsHandle(m_vecDiskLocks[i].hLock));
            m_vecDiskLocks.erase(m_vecDiskLocks.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

void COperation::ReleaseAlignLocks()
{
    for (AlignLock& e : g_vecAlignLocks) {
        if (e.hLock != -1) {
            GetObjectVol()->ReleaseLock(AsHandle(e.hLock));
            e.hLock = -1;
        }
    }
}

int COperation::TakeDeferredLock(int32_t nIndex, IProgress& progress)
{
    OperationRecord* pRec = GetRecord(nIndex);
    for (size_t i = 0; i < m_vecDeferredLocks.size(); ++i) {
        if (m_vecDeferredLocks[i].nRecord != nIndex || !pRec)
            continue;
        const wchar_t ch = m_vecDeferredLocks[i].chLetter;
        m_vecDeferredLocks.erase(m_vecDeferredLocks.begin() + static_cast<std::ptrdiff_t>(i));
        HANDLE h = INVALID_HANDLE_VALUE;
        if (!GetObjectVol()->LockVolumeByLetter(&h, ch) || h == INVALID_HANDLE_VALUE) {
            progress.SetErrorCode(ErrCode_Lock);
            GetObjectLog()->Write("%s: Failed to lock volume %lc: before its operation.", ZX_LOC,
                                  static_cast<wint_t>(ch));
            return 0;
        }
        pRec->LockId = AsLockId(h);
        return 1;
    }
    return 1;
}

void COperation::AddExtraLock(wchar_t chLetter)
{
    // A letter listed by an earlier copy record is held once: a second lock
    // of the same volume could only fail and give every lock back.
    for (const LockEntry& e : m_vecExtraLocks)
        if (e.chLetter == chLetter)
            return;
    m_vecExtraLocks.push_back({chLetter, -1});
}

int COperation::LockCopyTargets(const OperationRecord* pRec)
{
    if (!pRec) {
        ZX_CHECK_FAILED("pItem!=NULL", 0);
        return 0;
    }
    IDiskMgr* pBefore = m_pMgr ? m_pMgr->GetPrevious(pRec->Snapshot) : nullptr;
    const OptCopyTargets eTargets = OptTypeOf(pRec->Type).eCopyTargets;
    if (eTargets == CopyTargets_DestDisk) {
        IPartMgr* pPartMgr = FindPartMgr(pBefore, pRec->DestDiskIndex);
        if (!pPartMgr) {
            ZX_CHECK_FAILED("pPartMgr!=NULL", 0);
            return 0;
        }
        for (IPart* p = pPartMgr->GetFirstPart(); p; p = pPartMgr->GetNextPart())
            if (HasLetter(p->GetDirveLetter()))
                AddExtraLock(p->GetDirveLetter());
    } else if (eTargets == CopyTargets_DestRange) {
        IPartMgr* pOldMgr = FindPartMgr(pBefore, pRec->DestDiskIndex);
        IPart* pNewPart = FindPart(pRec->Snapshot, pRec->DestDiskIndex, pRec->NewStartSector);
        if (!pNewPart) {
            ZX_CHECK_FAILED("pNewPart!=NULL", 0);
            return 0;
        }
        const int64_t nFirst = pNewPart->GetStartSector();
        const int64_t nLast = nFirst + pNewPart->GetTotalSector();
        if (pOldMgr) {
            for (IPart* p = pOldMgr->GetFirstPart(); p; p = pOldMgr->GetNextPart()) {
                const int64_t nStart = p->GetStartSector();
                if (HasLetter(p->GetDirveLetter()) && nStart >= nFirst && nStart <= nLast)
                    AddExtraLock(p->GetDirveLetter());
            }
        }
    }
    if (m_vecExtraLocks.empty())
        return 1;
    // Entries an earlier call locked keep their lock; the rest are locked in
    // list order, and one failure gives every lock back.
    bool bAll = true;
    for (LockEntry& e : m_vecExtraLocks) {
        if (e.hLock != -1)
            continue;
        HANDLE h = INVALID_HANDLE_VALUE;
        if (!GetObjectVol()->LockVolumeByLetter(&h, e.chLetter) || h == INVALID_HANDLE_VALUE) {
            bAll = false;
            break;
        }
        e.hLock = AsLockId(h);
    }
    if (bAll) {
        SetOptionFlag(1);
        return 1;
    }
    for (LockEntry& e : m_vecExtraLocks) {
        if (e.hLock != -1) {
            GetObjectVol()->ReleaseLock(AsHandle(e.hLock));
            e.hLock = -1;
        }
    }
    m_vecExtraLocks.clear();
    SetOptionFlag(0);
    return 1;
}

int COperation::LockTask(int32_t nIndex)
{
    m_bLockBlocked = 0;
    const int bWinPE = GetObjectSys()->IsWinPE();
    OperationRecord* pRec = GetRecord(nIndex);
    if (!pRec) {
        GetObjectLog()->Write("%s: Failed to GetPart in LockTask.", ZX_LOC);
        return 0;
    }
    switch (OptLockOf(*pRec)) {
    case Lock_WholeDisk:
        return LockWholeDisk(nIndex, bWinPE);
    case Lock_AlignAll:
        return LockAlignAll(nIndex, bWinPE);
    default:
        return LockPartition(nIndex, bWinPE);
    }
}

int COperation::LockWholeDisk(int32_t nIndex, int bWinPE)
{
    OperationRecord* pRec = GetRecord(nIndex);
    LockCopyTargets(pRec);
    if (OptTypeOf(pRec->Type).bWinPENoDiskLock && bWinPE)
        return 1;
    // A second call for the same record starts afresh.
    ReleaseDiskLocks(nIndex);
    IDiskMgr* pBefore = m_pMgr ? m_pMgr->GetPrevious(pRec->Snapshot) : nullptr;
    IPartMgr* pPm = FindPartMgr(pBefore, pRec->DiskIndex);
    if (!pPm)
        return 1;
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart()) {
        const wchar_t ch = p->GetDirveLetter();
        if (p->GetSystemId() == 0 || !HasLetter(ch) || !(m_nUsedLetters & LetterBit(ch)))
            continue;
        HANDLE h = INVALID_HANDLE_VALUE;
        if ((p->IsBoot() && !bWinPE) || !GetObjectVol()->LockVolumeByLetter(&h, ch) || h == INVALID_HANDLE_VALUE) {
            ReleaseDiskLocks(nIndex);
            return 0;
        }
        // Held, not only tried: nothing may take the volume between the
        // lock step and the record.
        m_vecDiskLocks.push_back({nIndex, AsLockId(h), ch});
    }
    return 1;
}

int COperation::LockAlignAll(int32_t nIndex, int bWinPE)
{
    OperationRecord* pRec = GetRecord(nIndex);
    ReleaseAlignLocks();
    g_vecAlignLocks.clear();
    pRec->GA = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&g_vecAlignLocks));
    IDiskMgr* pBefore = m_pMgr ? m_pMgr->GetPrevious(pRec->Snapshot) : nullptr;
    IPartMgr* pOldPm = FindPartMgr(pBefore, pRec->DiskIndex);
    IPartMgr* pNewPm = FindPartMgr(pRec->Snapshot, pRec->DiskIndex);
    if (!pOldPm || !pNewPm)
        return 1;
    std::vector<IPart*> vecOld, vecNew;
    for (IPart* p = pOldPm->GetFirstPart(); p; p = pOldPm->GetNextPart())
        vecOld.push_back(p);
    for (IPart* p = pNewPm->GetFirstPart(); p; p = pNewPm->GetNextPart())
        vecNew.push_back(p);
    for (size_t i = 0; i < vecOld.size() && i < vecNew.size(); ++i) {
        IPart* pOld = vecOld[i];
        const wchar_t ch = pOld->GetDirveLetter();
        if (pOld->GetSystemId() == 0 || pOld->GetStartSector() == vecNew[i]->GetStartSector() || !HasLetter(ch) ||
            !(m_nUsedLetters & LetterBit(ch)))
            continue;
        if (pOld->IsBoot() || bWinPE) {
            m_bLockBlocked = 1;
            return 0;
        }
        HANDLE h = INVALID_HANDLE_VALUE;
        if (!GetObjectVol()->LockVolumeByLetter(&h, ch) || h == INVALID_HANDLE_VALUE)
            return 0;
        g_vecAlignLocks.push_back({AsLockId(h), pOld->GetStartSector()});
    }
    return 1;
}

int COperation::LockPartition(int32_t nIndex, int bWinPE)
{
    OperationRecord* pRec = GetRecord(nIndex);
    if (OptTypeOf(pRec->Type).eCopyTargets == CopyTargets_DestRange)
        LockCopyTargets(pRec);
    IPart* pPart = GetRecordPart(nIndex);
    if (!pPart) {
        GetObjectLog()->Write("%s: Failed to GetPart in LockTask.", ZX_LOC);
        return 0;
    }
    // Any lettered volume is mounted by Windows, whatever its file system
    // (exFAT and ReFS included), so every one is locked before it is written.
    const wchar_t ch = pPart->GetDirveLetter();
    if (!HasLetter(ch))
        return 1;
    if (OptTypeOf(pRec->Type).bMountedWithValue && pRec->Value) {
        // The conversion runs on the mounted volume.
        m_nUsedLetters &= ~LetterBit(ch);
        return 1;
    }
    if (!(m_nUsedLetters & LetterBit(ch)))
        return 1;
    for (const DiskLockEntry& e : m_vecDiskLocks) {
        if (e.nRecord != nIndex && e.chLetter == ch) {
            // A whole-disk record ahead holds the volume until it runs; this
            // record takes its own lock when its turn comes.
            m_vecDeferredLocks.push_back({nIndex, ch});
            m_nUsedLetters &= ~LetterBit(ch);
            return 1;
        }
    }

    IDiskMgr* pBefore = m_pMgr ? m_pMgr->GetPrevious(pRec->Snapshot) : nullptr;
    int nPrior = 0;
    if (pRec->Type == Opt_Movsize && pRec->NewStartSector == pRec->StartSector) {
        IPart* pOld = FindPart(pBefore, pRec->DiskIndex, pRec->StartSector);
        IPart* pNew = FindPart(pRec->Snapshot, pRec->DiskIndex, pRec->NewStartSector);
        IDisk* pDisk = pNew ? pNew->GetDisk() : nullptr;
        if (pOld && pNew && pDisk && FsHas(pNew->GetFileSystem(), &FsRow::bGrowsOnline) &&
            pNew->GetTotalSector() > pOld->GetTotalSector() && pNew->GetStartSector() == pOld->GetStartSector() &&
            !pDisk->IsRemovable() && !pDisk->IsGpt() && !PlatGetNtSpace()->VolumesAreImageDisks()) {
            // Grown in place by Windows itself on the mounted volume. The
            // volumes of image disks are never mounted: they are grown
            // offline, under the lock (the running Windows' own one after a
            // restart).
            if (WindowsFolderHasFile(L"zxextend.txt") && pPart->IsBoot())
                return 0;
            return 1;
        }
    } else if (pRec->Type == Opt_Merge) {
        if (bWinPE)
            return 1;
        int64_t nFirst = 0, nSecond = 0;
        if (!GetMergeStarts(*pRec, &nFirst, &nSecond)) {
            GetObjectLog()->Write("%s: The merge block cannot be read in LockTask.", ZX_LOC);
            return 0;
        }
        IPart* pFirst = FindPart(pBefore, pRec->DiskIndex, nFirst);
        IPart* pSecond = FindPart(pBefore, pRec->DiskIndex, nSecond);
        int bTest = 1;
        if (pSecond && HasLetter(pSecond->GetDirveLetter())) {
            HANDLE h = INVALID_HANDLE_VALUE;
            bTest = GetObjectVol()->LockVolumeByLetter(&h, pSecond->GetDirveLetter()) && h != INVALID_HANDLE_VALUE;
            if (bTest)
                GetObjectVol()->ReleaseLock(h);
        }
        IDisk* pDisk = pFirst ? pFirst->GetDisk() : nullptr;
        if (pRec->Value && pFirst && pFirst->IsBoot() && FsHas(pFirst->GetFileSystem(), &FsRow::bBootMergeLive))
            return pDisk && pDisk->IsGpt() ? 0 : bTest;
        if (!bTest)
            return 0;
        nPrior = 1;
    }

    int nResult = nPrior;
    if (!(pPart->IsBoot() && !bWinPE)) {
        HANDLE h = INVALID_HANDLE_VALUE;
        nResult = GetObjectVol()->LockVolumeByLetter(&h, ch) && h != INVALID_HANDLE_VALUE ? 1 : 0;
        if (nResult)
            pRec->LockId = AsLockId(h);
    }
    m_nUsedLetters &= ~LetterBit(ch);
    return nResult;
}

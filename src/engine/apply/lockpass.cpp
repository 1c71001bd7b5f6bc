#include "engine/apply/lockpass.h"

#include <algorithm>

#include "engine/core/snaplookup.h"
#include "engine/ops/opttype.h"
#include "engine/winsvc/sys.h"
#include "engine/winsvc/vol.h"

namespace {

bool LockPassCancelled(const LockPassCancel* pCancel)
{
    return pCancel && pCancel->load();
}

} // namespace

LockPassEnv CurrentLockPassEnv(IManager* pMgr)
{
    LockPassEnv env;
    env.bWinPE = GetObjectSys()->IsWinPE() != 0;
    if (env.bWinPE && pMgr) {
        IPart* pSystem = FindSystemPart(pMgr->GetFirst());
        if (pSystem)
            env.chSystemLetter = pSystem->GetDirveLetter();
    }
    return env;
}

bool LockPassNeedsLock(int32_t nType)
{
    return !OptTypeOf(nType).bNoLockTask;
}

bool RunLockPass(IOperation* pOpt, const LockPassEnv& env, std::vector<int32_t>& vecFailed, ILockPassSink* pSink,
                 const LockPassCancel* pCancel)
{
    vecFailed.clear();
    const int32_t n = pOpt ? pOpt->GetCount() : 0;
    std::vector<int32_t> vecTakenDisks;
    bool bCancelled = false;
    for (int32_t i = 0; i < n; ++i) {
        if (LockPassCancelled(pCancel)) {
            bCancelled = true;
            break;
        }
        OperationRecord* pRec = pOpt->GetRecord(i);
        if (!pRec)
            continue;
        const wchar_t chLetter = pOpt->GetRecordLetter(i);
        const bool bTaken =
            std::find(vecTakenDisks.begin(), vecTakenDisks.end(), pRec->DiskIndex) != vecTakenDisks.end();
        const bool bWholeDisk = OptLockOf(*pRec) == Lock_WholeDisk;
        if (bWholeDisk && !bTaken)
            vecTakenDisks.push_back(pRec->DiskIndex);
        if (pSink)
            pSink->OnRecord(i, n, bWholeDisk, pRec->DiskIndex, chLetter ? chLetter : L'*');
        const OptTypeRow& row = OptTypeOf(pRec->Type);
        const bool bSkipSystem = env.bWinPE && row.bWinPESystemFree && chLetter == env.chSystemLetter;
        if (!bSkipSystem && LockPassNeedsLock(pRec->Type) && !bTaken && !pOpt->LockTask(i))
            vecFailed.push_back(i);
        if (row.bEndsLockPass) {
            if (pRec->LockId != -1) {
                GetObjectVol()->ReleaseLock(reinterpret_cast<HANDLE>(static_cast<intptr_t>(pRec->LockId)));
                pRec->LockId = -1;
            }
            break;
        }
    }
    if (!bCancelled && LockPassCancelled(pCancel) && n > 0)
        bCancelled = true;
    if (!bCancelled)
        return true;
    pOpt->UnlockAllTasks();
    for (int32_t i = 0; i < n; ++i)
        vecFailed.push_back(i);
    return false;
}

/*
 * Tells from the partition list whether a disk is one unallocated region, and turns wipe facts
 * into a refusal or questions.
 */
#include "uimodel/cleardisk.h"

#include "engine/core/engine.h"

namespace uim {

bool ClearDiskAllUnallocated(IDisk* pDisk)
{
    IPartMgr* pMgr = pDisk ? pDisk->GetPartMgr() : nullptr;
    if (!pMgr || pMgr->GetPartCount() != 1)
        return false;
    IPart* p = pMgr->GetFirstPart();
    return p && p->GetSystemId() == 0;
}

ClearDiskCheck CheckClearDisk(const WipeFacts& facts)
{
    ClearDiskCheck check;
    if (facts.bRunningWindows && !facts.bWinPE) {
        check.strRefusal = L"3196";
        return check;
    }
    // Only reached without a refusal, so a refused check carries no questions.
    if (facts.bDiskHoldsBoot)
        check.vecQuestions.emplace_back(L"0150");
    check.vecQuestions.emplace_back(L"3194");
    return check;
}

}  // namespace uim

#include "uimodel/wipeplan.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/ops/operation.h"
#include "services/accessor.h"
#include "uimodel/pendingrecord.h"

namespace uim {

namespace {

// Text keys of the questions and refusals.
constexpr const wchar_t* kAskLinux = L"1066";
constexpr const wchar_t* kAskBootDisk = L"0313";
constexpr const wchar_t* kBadPasses = L"0309";
constexpr const wchar_t* kRefuseRunning = L"3196";
constexpr const wchar_t* kConfirmDelete = L"3193";
constexpr const wchar_t* kConfirmDeleteAll = L"3194";
constexpr const wchar_t* kConfirmWipe = L"3195";

WipeStep DeleteStep(const WipeChoice& c, int32_t nFill, uint64_t nGA, int32_t nSubKind)
{
    WipeStep s{OpCall::Delete};
    s.nFlag = nFill;
    s.nGA = nGA;
    s.nSubKind = nSubKind;
    s.record = MakeValueRecord(Opt_DeletePart, c.nDisk, c.nStart, nFill);
    return s;
}

WipeStep RegionWipeStep(const WipeChoice& c, int32_t nMethod, int32_t nPasses)
{
    WipeStep s{OpCall::WipeSpaceEx};
    s.nMethod = nMethod;
    s.nPasses = nPasses;
    s.nFlag = c.nWipePartFlag;
    s.record = MakeValueRecord(Opt_WipeSpace, c.nDisk, c.nStart, nPasses);
    return s;
}

void PlanDeleteDialog(const WipeChoice& c, const WipeFacts& f, WipePlan& plan)
{
    if (!c.bWipe) {
        if (!f.bLinuxClear)
            plan.vecQuestions.push_back(kAskLinux);
        plan.vecQuestions.push_back(c.bWholeDisk ? kConfirmDeleteAll : kConfirmDelete);
        if (c.bWholeDisk) {
            WipeStep s{OpCall::ClearDiskEx};
            s.record = MakeValueRecord(Opt_ClearDisk, c.nDisk, 0, 0);
            plan.steps.push_back(s);
        } else {
            plan.steps.push_back(DeleteStep(c, 0, 1, 1));
        }
        return;
    }
    if (c.bWholeDisk && f.bDiskHoldsBoot)
        plan.vecQuestions.push_back(kAskBootDisk);
    plan.vecQuestions.push_back(kConfirmWipe);
    if (c.bWholeDisk) {
        WipeStep s{OpCall::ClearDiskEx};
        s.nMethod = plan.nMethod;
        s.nFlag = 1;
        s.nPasses = plan.nPasses;
        s.record = MakeValueRecord(Opt_ClearDisk, c.nDisk, 0, 1);
        plan.steps.push_back(s);
    } else {
        plan.steps.push_back(RegionWipeStep(c, plan.nMethod, plan.nPasses));
        plan.steps.push_back(DeleteStep(c, 0, 0, 1));
    }
}

void PlanWipeDialog(const WipeChoice& c, const WipeFacts& f, WipePlan& plan)
{
    if (c.nStart == 0 && f.bDiskHoldsBoot)
        plan.vecQuestions.push_back(kAskBootDisk);
    plan.vecQuestions.push_back(kConfirmWipe);
    if (c.bWholeDisk) {
        WipeStep s{OpCall::WipeEx};
        s.nMethod = plan.nMethod;
        s.nPasses = plan.nPasses;
        s.record = MakeValueRecord(Opt_WipeDisk, c.nDisk, c.nStart, plan.nPasses);
        plan.steps.push_back(s);
        return;
    }
    plan.steps.push_back(RegionWipeStep(c, plan.nMethod, plan.nPasses));
    if (!c.bUnallocated)
        plan.steps.push_back(DeleteStep(c, 0, 0, 0));
}

}  // namespace

int32_t WipeMethodOf(int nMethodRadio)
{
    switch (nMethodRadio) {
    case 1:
        return WipeRandom;
    case 2:
        return WipeDoD;
    case 3:
        return WipeGutmann;
    default:
        return WipeZeros;
    }
}

int32_t WipePassesOf(int nMethodRadio, int nPassItem)
{
    switch (WipeMethodOf(nMethodRadio)) {
    case WipeDoD:
        return std::clamp(nPassItem, 0, 6) + 1;
    case WipeGutmann:
        return 35;
    default:
        return 1;
    }
}

WipeFacts ReadWipeFacts(IDisk* pDisk, const WipeChoice& choice, bool bWinPE)
{
    WipeFacts facts;
    facts.bWinPE = bWinPE;
    IPartMgr* pMgr = pDisk ? pDisk->GetPartMgr() : nullptr;
    for (IPart* p = pMgr ? pMgr->GetFirstPart() : nullptr; p; p = pMgr->GetNextPart()) {
        const bool bRunning = p->IsBoot() || p->IsSystem();
        if (p->IsBoot())
            facts.bDiskHoldsBoot = true;
        if (bRunning && (choice.bWholeDisk || p->GetStartSector() == choice.nStart))
            facts.bRunningWindows = true;
    }
    if (choice.bWholeDisk && pDisk && pDisk->IsSystemDisk())
        facts.bRunningWindows = true;
    facts.bLinuxClear = IsPosAfterLinuxPart(pDisk, choice.bWholeDisk ? 0 : choice.nStart) != FALSE;
    return facts;
}

WipePlan PlanWipe(const WipeChoice& c, const WipeFacts& f)
{
    WipePlan plan;
    plan.nMethod = WipeMethodOf(c.nMethodRadio);
    plan.nPasses = WipePassesOf(c.nMethodRadio, c.nPassItem);
    const bool bRegionOnly = c.dialog == WipeDialog::Wipe && c.bUnallocated && !c.bWholeDisk;
    if (f.bRunningWindows && !f.bWinPE && !bRegionOnly) {
        plan.strRefusal = kRefuseRunning;
        return plan;
    }
    switch (c.dialog) {
    case WipeDialog::Delete:
        PlanDeleteDialog(c, f, plan);
        break;
    case WipeDialog::Wipe:
        PlanWipeDialog(c, f, plan);
        break;
    case WipeDialog::PlainDelete:
        if (!f.bLinuxClear)
            plan.vecQuestions.push_back(kAskLinux);
        plan.vecQuestions.push_back(kConfirmDelete);
        plan.steps.push_back(DeleteStep(c, c.bWipe ? 1 : 0, 1, 1));
        break;
    case WipeDialog::OldWipeDisk:
    case WipeDialog::OldWipeData: {
        plan.nPasses = c.nOldPasses;
        if (c.dialog == WipeDialog::OldWipeDisk && c.nStart == 0 && f.bDiskHoldsBoot)
            plan.vecQuestions.push_back(kAskBootDisk);
        if (c.nOldPasses < 1 || c.nOldPasses > 100) {
            plan.strRefusal = kBadPasses;
            plan.bRetry = true;
            plan.vecQuestions.clear();
            return plan;
        }
        plan.vecQuestions.push_back(kConfirmWipe);
        // These dialogs offer a pass count and no method: they fill with
        // zeros. The plain Wipe and WipeSpace would queue method 0, which
        // every wipe executor refuses, so the method-carrying calls are used.
        plan.nMethod = WipeZeros;
        if (c.dialog == WipeDialog::OldWipeData) {
            WipeChoice region = c;
            region.nWipePartFlag = 0;
            plan.steps.push_back(RegionWipeStep(region, WipeZeros, c.nOldPasses));
        } else if (c.nStart == 0) {
            WipeStep s{OpCall::WipeEx};
            s.nMethod = WipeZeros;
            s.nPasses = c.nOldPasses;
            s.record = MakeValueRecord(Opt_WipeDisk, c.nDisk, 0, c.nOldPasses);
            plan.steps.push_back(s);
        } else {
            // WipeEx frees the whole disk in the layout (and its executor
            // would write that table): one partition is wiped as a region,
            // then deleted, as the newer wipe dialog does.
            plan.steps.push_back(RegionWipeStep(c, WipeZeros, c.nOldPasses));
            plan.steps.push_back(DeleteStep(c, 0, 0, 0));
        }
        break;
    }
    }
    return plan;
}

namespace {

int IssueStep(IOperation& op, const WipeStep& s)
{
    const PendingOpRecord& r = s.record;
    switch (s.call) {
    case OpCall::ClearDiskEx:
        return op.ClearDiskEx(s.nMethod, r.nDisk, s.nFlag, s.nPasses);
    case OpCall::Delete:
        return op.Delete(r.nDisk, r.nStart, s.nFlag, s.nGA, s.nSubKind);
    case OpCall::WipeSpaceEx:
        return op.WipeSpaceEx(s.nMethod, r.nDisk, r.nStart, s.nPasses, s.nFlag);
    case OpCall::WipeEx:
        return op.WipeEx(s.nMethod, r.nDisk, r.nStart, s.nPasses);
    }
    return 0;
}

}  // namespace

int RunWipePlan(IOperation& op, CPendingOpList& list, const WipePlan& plan)
{
    if (!plan.strRefusal.empty() || plan.steps.empty())
        return 0;
    const int nCountBefore = op.GetCount();
    size_t nQueued = 0;
    for (const WipeStep& s : plan.steps) {
        if (!IssueStep(op, s))
            break;
        list.Push(s.record);
        ++nQueued;
    }
    if (nQueued == plan.steps.size())
        return 1;
    // The first part of the request stands alone: take it back.
    while (op.GetCount() > nCountBefore && op.Undo())
        ;
    for (size_t i = 0; i < nQueued; ++i)
        list.RemoveLast();
    return 0;
}

}  // namespace uim

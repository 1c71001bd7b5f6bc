/*
 * Maps facts about a partition to the check options on offer and to the way the check runs, then
 * decodes the records the check tool sends back. The functions keep no state, so each can be
 * called alone.
 */
#include "uimodel/checkdlgmodel.h"

#include "engine/fs/fstable.h"
#include "engine/winsvc/winchk.h"
#include "ondisk/lebytes.h"

namespace uim {

CheckOptions DecideCheckOptions(int32_t nFileSystem, bool bHidden)
{
    CheckOptions o;
    o.surface.bEnabled = true;
    // A file system missing from the table gives a null row and falls through to the surface test.
    const FsRow* pRow = FindFs(nFileSystem);
    if (pRow && pRow->bWindows && !bHidden) {
        o.checkOnly = {true, true};
        o.checkAndFix = {true, false};
        o.surface.bOn = false;
        return o;
    }
    o.surface.bOn = true;
    return o;
}

CheckRoad DecideCheckRoad(bool bRepair, bool bSystemPartition, bool bLockable)
{
    if (!bRepair)
        return CheckRoad_RunNow;
    // Tested before bLockable, so a system partition is scheduled even when it reports as
    // lockable.
    if (bSystemPartition)
        return CheckRoad_ScheduleSystem;
    return bLockable ? CheckRoad_RunNow : CheckRoad_ScheduleInUse;
}

namespace {

uint32_t RecordU32(const uint8_t* p, size_t nOffset) { return GetLe32(p + nOffset); }

int ShownPercent(uint32_t n)
{
    // The signed cast makes 0xFFFFFFFF read as -1 and show 0; 100 stays 100, 101 shows 99.
    const int32_t v = static_cast<int32_t>(n);
    return v < 0 ? 0 : v > 100 ? 99 : v;
}

} // namespace

CheckRecordView ReadCheckRecord(const uint8_t* pRecord, size_t nBytes)
{
    CheckRecordView v;
    if (!pRecord || nBytes < winchkrec::kSize)
        return v;
    // The bound ends a text that fills its field without a terminator.
    size_t nLen = 0;
    while (nLen < winchkrec::kTextBytes && pRecord[winchkrec::kText + nLen] != 0)
        ++nLen;
    v.strText.assign(reinterpret_cast<const char*>(pRecord + winchkrec::kText), nLen);
    const uint32_t nState = RecordU32(pRecord, winchkrec::kState);
    v.eKind = nState <= 2 ? static_cast<CheckRecordKind>(nState) : CheckRec_Other;
    const uint32_t nTotal = RecordU32(pRecord, winchkrec::kTotal);
    v.nTotal = ShownPercent(nTotal);
    v.nStage = ShownPercent(RecordU32(pRecord, winchkrec::kPercent));
    v.bProblems = RecordU32(pRecord, winchkrec::kProblems) != 0;
    return v;
}

} // namespace uim

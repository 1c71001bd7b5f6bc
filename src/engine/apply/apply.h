// The apply step's shared pieces: the error codes of a run that are not an
// executor's own, the usage event of an executed record, and the locks the
// align-all records hold for their executor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/report/errcode.h"
#include "platform/win.h"

struct OperationRecord;
class COperation;
class CUsageTracker;

// Error codes of the run itself (the executors' own are theirs).
constexpr int APPLY_ERROR_CHECK_TIMEOUT = ErrCode_CheckTimeout;
constexpr int APPLY_ERROR_CHECK_DECLINED = ErrCode_CheckDeclined;
// An executor failed without saying why: the run still counts as failed.
constexpr int APPLY_ERROR_UNSPECIFIED = ErrCode_Unspecified;

// What Execute reports of one executed record: the fields the record sets
// (group and feature are only ever overwritten) and whether it is sent.
struct ExecuteEvent {
    const char* pszGroup = nullptr;    // null: left as the tracker holds it
    const char* pszFeature = nullptr;  // null: left as the tracker holds it
    std::vector<std::string> vecLabels;
    bool bSend = false;
};

// The event of a record, worked out from the record and its snapshots before
// its executor changes anything.
ExecuteEvent BuildExecuteEvent(COperation* pOpt, const OperationRecord& rec);
// Puts the event's group, feature and label parts on the tracker.
void ApplyExecuteEvent(const ExecuteEvent& event, CUsageTracker* pTracker);

// One lock an align-all record holds for its executor.
struct AlignLock {
    int64_t hLock;         // the lock handle
    int64_t nStartSector;  // where the locked partition starts before the move
};
// The one align-all lock list of the process; an align-all record's GA
// points at it while the record is locked.
std::vector<AlignLock>* GetAlignLockList();

// For tests: every fenced step afterwards sees its partition nSectors further
// on than it is (negative: before), while its write fence keeps the real
// extent. 0 turns it off.
void SetFenceTestShift(int64_t nSectors);

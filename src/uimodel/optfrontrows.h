// Inside the window's side: the per-type builders that the rows of
// optfront.cpp name. The hand-overs of pending copies live beside their
// rows (the copies' in diskcopyrules.cpp), the run's sector counts in
// applyplan.cpp, the facts of queued records in mainscene.cpp.
#pragma once

#include <cstdint>

#include "uimodel/optfront.h"

namespace uim {

// A pending copy handed to its add-operation again (diskcopyrules.cpp); the
// other types' are beside their rows in optfront.cpp.
using ReissueFn = int(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
ReissueFn ReissuePartCopy, ReissueDiskCopy;

// The sectors the run of a record processes.
using PlanSectorsFn = int64_t(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t nBytes);
PlanSectorsFn PlanDelete, PlanMovsize, PlanClearDisk, PlanWipeSpace, PlanWipeDisk, PlanPartCopy, PlanSplit,
    PlanMerge;

// What a queued record adds to its facts beyond the record's own fields.
using FactsFn = void(const OperationRecord& rec, QueuedFacts* pFacts);
FactsFn FactsPartCopy, FactsSplit, FactsDiskCopy;

}  // namespace uim

// Inside the window's side: the per-type builders that the rows of
// optfront.cpp name. The hand-overs of pending copies live in undoredo.cpp
// (the copies' in diskcopyrules.cpp), the run's sector counts in
// applyplan.cpp, the facts of queued records in mainscene.cpp.
#pragma once

#include <cstdint>

#include "uimodel/optfront.h"

namespace uim {

// A pending copy handed to its add-operation again.
int ReissueCreate(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
int ReissueFormat(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
int ReissueDelete(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
int ReissueSetLabel(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
int ReissueChangeLetter(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
int ReissueSetHide(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
int ReissueSetActive(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
int ReissueMovsize(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
int ReissueConvert(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
int ReissueClearDisk(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
int ReissueWipeSpace(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
int ReissueWipeDisk(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
int ReissuePartCopy(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
int ReissueDiskCopy(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
int ReissueChangePartType(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
int ReissueChangeSerial(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
int ReissueRebuildMBR(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
int ReissueConvertMbrGpt(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
int ReissueInitDisk(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
int ReissueAlignDisk(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
int ReissueTurnOffBitlocker(IOperation& op, const PendingOpRecord& rec, bool bForRedo);

// The sectors the run of a record processes.
int64_t PlanDelete(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t nBytes);
int64_t PlanMovsize(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t nBytes);
int64_t PlanClearDisk(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t nBytes);
int64_t PlanWipeSpace(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t nBytes);
int64_t PlanWipeDisk(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t nBytes);
int64_t PlanPartCopy(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t nBytes);
int64_t PlanSplit(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t nBytes);
int64_t PlanMerge(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t nBytes);

// What a queued record adds to its facts beyond the record's own fields.
void FactsPartCopy(const OperationRecord& rec, QueuedFacts* pFacts);
void FactsSplit(const OperationRecord& rec, QueuedFacts* pFacts);
void FactsDiskCopy(const OperationRecord& rec, QueuedFacts* pFacts);

}  // namespace uim

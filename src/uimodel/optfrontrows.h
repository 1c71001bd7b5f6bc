// Inside the window's side: what the per-type builders above the rows of
// optfront.cpp share with the files that read them, and the builders that
// live elsewhere (the copies' hand-overs, in diskcopyrules.cpp).
#pragma once

#include <cstdint>

#include "uimodel/optfront.h"

class IPart;

namespace uim {

// A pending copy handed to its add-operation again (diskcopyrules.cpp); the
// other types' are beside their rows in optfront.cpp.
using ReissueFn = int(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
ReissueFn ReissuePartCopy, ReissueDiskCopy;

// The sectors a record's part of the run processes, by the sizes of its
// partitions (applyplan.cpp).
int64_t PlanSize(IPart* p);
int64_t PlanUsed(IPart* p);
int64_t MovsizeSectors(IDiskMgr* pBefore, const OperationRecord& rec);
int64_t MergeSectors(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t nBytes);

// System and boot partitions of a disk in a record's own layout
// (mainscene.cpp).
int SysBootParts(IDiskMgr* pSnap, int nDisk);

}  // namespace uim

// Chains of move/resize requests that carry free space from one partition
// of a disk to another: the giver shrinks at its end, every partition
// between the two slides by the amount so that the freed sectors travel,
// and the taker grows at its end. The allocate dialog, the resize dialog's
// allocate mode and the merge dialog queue such chains through one queuer:
// steps in order, the first refusal stops the chain and takes back what
// this chain queued, so that no partition grows into space that was not
// freed and the queue never holds half a chain.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "uimodel/pendinglist.h"

class IOperation;

namespace uim {

// One region of a disk in disk order, as the plan sees it.
struct ChainRegion {
    int64_t nStart = 0;
    int64_t nTotal = 0;
    bool bPartition = false;     // a table entry (unallocated space is not moved)
};

// One move/resize request of a chain.
struct MoveStep {
    int64_t nStart = 0;
    int64_t nNewStart = 0;
    int64_t nNewSize = 0;
    bool bTaker = false;         // the step slides the taker: the growth starts where it landed
    bool bLast = false;          // the taker's growth by nGrowBy, which ends the chain
    int64_t nGrowBy = 0;
    bool operator==(const MoveStep&) const = default;
};

// The steps that carry nAmount sectors from the region nGiver to the region
// nTaker (indexes into regions). Empty when the two are one, either is no
// partition, or the amount is not positive.
std::vector<MoveStep> PlanSpaceChain(const std::vector<ChainRegion>& regions, size_t nGiver, size_t nTaker,
                                     int64_t nAmount);

// What the queuer tells the window about, besides the pending list.
struct ChainHooks {
    std::function<void(const wchar_t* pszText)> onQueued;  // a side-panel line for the step just queued
    std::function<void()> onTakenBack;                      // the line of a step taken back
};

struct ChainResult {
    bool bQueued = false;        // every step is queued
    size_t nQueued = 0;          // steps queued (0 after a refusal: they were taken back)
    int nRefusedStep = -1;       // the step the operation object refused, or -1
    int64_t nRefusedStart = 0;   // its partition's start
    int32_t nRefusal = 0;        // the queue's reason for the refusal (optrefuse.h), 0: none given
    std::wstring strRefusal;     // its text, as the queue gave it when it refused
    int64_t nLastStart = 0;      // the start the last step left the taker at
};

// Queues the steps on disk nDisk with the sub-kind given (2 allocate, 5 the
// resize dialog's allocate mode), one pending record (kind 7) per step.
ChainResult QueueMoveChain(IOperation& op, CPendingOpList& list, int32_t nDisk, const std::vector<MoveStep>& steps,
                           int32_t nSubKind, const ChainHooks& hooks = {});

} // namespace uim

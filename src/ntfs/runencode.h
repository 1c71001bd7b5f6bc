// Mapping pairs written back: a non-resident attribute re-encoded around a
// new run list, and the joining of neighbouring runs before that. The
// resizer, the quick mover and the copy with resize rebuild their records
// with these two.
#pragma once

#include <cstdint>
#include <vector>

#include "ondisk/extentlist.h"

// An extent whose start is this value is a sparse run (no clusters).
constexpr int64_t kSparseLcn = -1;

// Joins each run to the one before it when that one is not sparse and ends
// exactly where the run begins. Counts stay 32-bit: a join that would pass
// 2^32 - 1 clusters is not made.
void MergeAdjacentExtents(std::vector<ClusterExtent>& runs);

// Builds into out a copy of the checked non-resident attribute pAttr whose
// mapping pairs are replaced by the runs: the header and name up to the
// mapping-pairs offset are copied, then one pair per run with the smallest
// field widths (a sparse run has no offset field; a run of 0 clusters is
// left out), a terminating zero, and the length brought up to a multiple of
// 8, which is also written into the copy's length field. The header's VCN
// range and sizes are copied unchanged: callers patch them.
// Returns the new length (what the attribute needs, however large).
uint32_t EncodeAttrRuns(const uint8_t* pAttr, const std::vector<ClusterExtent>& runs, std::vector<uint8_t>& out);

// Patches the VCN range and the three sizes of a non-resident attribute image.
void SetNonResidentSizes(uint8_t* pAttr, int64_t nLastVcn, int64_t nAllocated, int64_t nDataSize,
                         int64_t nInitialized);

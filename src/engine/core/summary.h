// The disk and partition summaries written to the log after every scan, and
// the size texts they use.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/engine.h"

// Writes the disk summary, then the partition summary, of a snapshot.
void WriteLayoutSummaries(IDiskMgr* pDiskMgr);

// A byte count as the summaries show it: two decimals and GB, MB or KB
// ("1.50GB", ".50KB", "0KB"; a terabyte reads "1024.00GB").
std::string SummarySizeText(int64_t nBytes);

// The disk and partition summaries written to the log after every scan.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/engine.h"
#include "engine/report/sizetext.h"

// Writes the disk summary, then the partition summary, of a snapshot.
void WriteLayoutSummaries(IDiskMgr* pDiskMgr);

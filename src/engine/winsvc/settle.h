// Settle waits: the pauses that let the system's disk drivers take in a change
// (a new layout, the end of an operation) before the next step looks at the
// disk. Image disks have no driver between them and us: the next read already
// sees the change, so there the wait is skipped. The log says which applied,
// so a slow run on a real disk and a fast one on images read alike.
#pragma once

#include "platform/win.h"

// Waits nMilliseconds on real disks; pszAfter names what is settling ("the
// record", "the table write") for the log line.
void SettleWait(DWORD nMilliseconds, const char* pszAfter);

// True when settle waits are made (real disks).
bool SettleWaitsApply();

// Tests: 1 makes the waits of real disks, 0 those of image disks, -1 follows
// the disks again.
void SetSettleWaitsForTest(int nReal);

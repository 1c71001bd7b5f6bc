// The boot-time runner: takes up a queue carried over a restart from the
// hand-off file and runs it record by record, printing progress as console
// lines. Each record is queued again from its line (disks found again by
// their identity), run, and only then is the file's pointer moved past it,
// with fresh disk lines for the layout it left. A failed or cut record keeps
// the pointer on its line, so the next run starts there. When nothing is
// left the runner's boot-execute entry is removed.
#pragma once

#include <cstdint>
#include <string>

enum BootRunResult {
    BootRun_Done = 0,         // nothing left to run (the entry is removed)
    BootRun_RecordFailed = 1, // a record failed while it ran; the pointer names it
    BootRun_Refused = 2,      // the file is damaged, its disks are not these, or a line was refused: nothing ran
};

// Runs at most nMaxRecords records (all when negative). *pRun counts the
// records that ran to their end.
BootRunResult RunBootTimeQueue(int32_t nMaxRecords, int32_t* pRun);

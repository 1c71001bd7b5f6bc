// The boot-time runner: takes up a queue carried over a restart from the
// hand-off file and runs it record by record, printing progress as console
// lines. Each record is queued again from its line (disks found again by
// their identity), run, and only then is the file's pointer moved past it,
// with fresh disk lines for the layout it left. Before a record runs, the
// file notes it begun with what it changes; a failed or cut record keeps the
// pointer on its line, so the next run starts there, and passes it when its
// changes are found on the disks (it took effect before the cut) and the
// tables it left are whole: a GPT a cut left out of step is mended first,
// and a table still damaged is no record done. When nothing is left the
// runner's boot-execute entry is removed.
#pragma once

#include <cstdint>
#include <string>

enum BootRunResult {
    BootRun_Done = 0,         // nothing left to run (the entry is removed)
    BootRun_RecordFailed = 1, // a record failed while it ran; the pointer names it
    BootRun_Refused = 2,      // the file is damaged or cannot be read, its disks are not these, or a line was
                              // refused: nothing ran
    BootRun_FinishFailed = 3, // nothing is left to run, but our boot-execute entry could not be removed
};

// Runs at most nMaxRecords records (all when negative). *pRun counts the
// records that ran to their end.
BootRunResult RunBootTimeQueue(int32_t nMaxRecords, int32_t* pRun);

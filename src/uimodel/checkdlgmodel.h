// The partition check dialogs' decisions: which checks the options dialog
// offers for a partition, and whether a check runs now or is left to
// Windows' next start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace uim {

struct CheckOption {
    bool bEnabled = false;
    bool bOn = false;
};
struct CheckOptions {
    CheckOption checkOnly;
    CheckOption checkAndFix;
    CheckOption surface;   // always enabled
};
// A file system Windows mounts itself, on a partition that is not hidden,
// gets both file-system checks with the report-only one on; any other gets
// the surface test alone, on.
CheckOptions DecideCheckOptions(int32_t nFileSystem, bool bHidden);

enum CheckRoad {
    CheckRoad_RunNow,
    CheckRoad_ScheduleSystem,  // the running Windows' partition: ask to check it at the next start
    CheckRoad_ScheduleInUse,   // a volume that cannot be locked: the same, never a forced dismount
};
// A check that only reports never locks, dismounts or schedules.
CheckRoad DecideCheckRoad(bool bRepair, bool bSystemPartition, bool bLockable);

// One record of the check tool as the check dialog shows it.
enum CheckRecordKind { CheckRec_Line = 0, CheckRec_Progress = 1, CheckRec_Done = 2, CheckRec_Other = 3 };
struct CheckRecordView {
    CheckRecordKind eKind = CheckRec_Other;
    std::string strText;   // the tool's line (ANSI), up to its terminator
    int nTotal = 0;        // percent of the whole check, 0 to 100
    int nStage = 0;        // percent of the current pass, 0 to 100
    bool bProblems = false;
};
// Reads a record of nBytes bytes (shorter than a record: kind Other). A
// percent above 100 shows as 99: the tool has not said it is done; below 0 as 0.
CheckRecordView ReadCheckRecord(const uint8_t* pRecord, size_t nBytes);

} // namespace uim

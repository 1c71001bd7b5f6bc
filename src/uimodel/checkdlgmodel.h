// The partition check dialogs' decisions: which checks the options dialog
// offers for a partition, and whether a check runs now or is left to
// Windows' next start.
#pragma once

#include <cstdint>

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

} // namespace uim

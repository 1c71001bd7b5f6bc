// How the FAT-to-NTFS dialog starts a conversion: queued, when the volume
// can be had alone while the queue runs, or by Windows' converter at the
// next start, when the volume holds the running Windows or cannot be taken
// off-line. The dialog learns the facts one at a time (the lock test, the
// user's answer, the dismount) and asks this model after each.
#pragma once

namespace uim {

enum class ConvertRoad {
    Queue,        // the conversion goes into the queue
    AskForce,     // the volume could not be locked: ask whether to force it off-line
    BootFree,     // offer the boot-time road for a volume that is not in use
    BootInUse,    // offer it for a volume in use (the program's own, or one that will not go off-line)
};

struct ConvertFacts {
    bool bInQueue = false;       // a queued operation already concerns the partition: no lock test
    bool bLocked = false;        // the lock test took the volume
    bool bRunningWindows = false;
    bool bAsked = false;         // the user answered the question whether to force it
    bool bForce = false;         // ... and said yes
    bool bProgramVolume = false; // the program itself runs from the volume
    bool bHasLetter = false;
    bool bDismounted = false;    // forcing it off-line worked
};

ConvertRoad ConvertRoadFor(const ConvertFacts& f);

} // namespace uim

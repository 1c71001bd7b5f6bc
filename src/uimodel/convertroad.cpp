#include "uimodel/convertroad.h"

namespace uim {

ConvertRoad ConvertRoadFor(const ConvertFacts& f)
{
    // What the queue already does to the partition settles it: the volume
    // is the queue's by then.
    if (f.bInQueue)
        return ConvertRoad::Queue;
    // Windows cannot convert the volume it runs from while it runs.
    if (f.bRunningWindows)
        return ConvertRoad::BootFree;
    if (f.bLocked)
        return ConvertRoad::Queue;
    if (!f.bAsked)
        return ConvertRoad::AskForce;
    if (!f.bForce)
        return ConvertRoad::BootFree;
    // Forced off-line: not the program's own volume, and only by its letter.
    if (f.bProgramVolume || !f.bHasLetter || !f.bDismounted)
        return ConvertRoad::BootInUse;
    return ConvertRoad::Queue;
}

} // namespace uim

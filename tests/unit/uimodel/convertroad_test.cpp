// The FAT-to-NTFS dialog's choice between the queue and the boot-time
// converter, for every combination of facts that leads somewhere else.
#include <gtest/gtest.h>

#include "uimodel/convertroad.h"

using namespace uim;

namespace {

struct RoadCase {
    const char* pszName;
    ConvertFacts facts;
    ConvertRoad eWant;
};

ConvertFacts Facts(bool bInQueue, bool bLocked, bool bRunning, bool bAsked, bool bForce, bool bProgram,
                   bool bLetter, bool bDismounted)
{
    ConvertFacts f;
    f.bInQueue = bInQueue;
    f.bLocked = bLocked;
    f.bRunningWindows = bRunning;
    f.bAsked = bAsked;
    f.bForce = bForce;
    f.bProgramVolume = bProgram;
    f.bHasLetter = bLetter;
    f.bDismounted = bDismounted;
    return f;
}

} // namespace

TEST(ConvertRoad, EveryFactLeadsWhereItShould)
{
    const RoadCase cases[] = {
        {"a free volume that locks", Facts(false, true, false, false, false, false, true, false), ConvertRoad::Queue},
        {"made earlier in the queue", Facts(true, false, true, false, false, false, false, false), ConvertRoad::Queue},
        {"the running Windows, though it locked", Facts(false, true, true, false, false, false, true, false),
         ConvertRoad::BootFree},
        {"not locked: ask first", Facts(false, false, false, false, false, false, true, false), ConvertRoad::AskForce},
        {"not forced", Facts(false, false, false, true, false, false, true, true), ConvertRoad::BootFree},
        {"forced and dismounted", Facts(false, false, false, true, true, false, true, true), ConvertRoad::Queue},
        {"forced, the program's own volume", Facts(false, false, false, true, true, true, true, true),
         ConvertRoad::BootInUse},
        {"forced, no letter to dismount by", Facts(false, false, false, true, true, false, false, true),
         ConvertRoad::BootInUse},
        {"forced, the dismount failed", Facts(false, false, false, true, true, false, true, false),
         ConvertRoad::BootInUse},
    };
    for (const RoadCase& c : cases)
        EXPECT_EQ(static_cast<int>(ConvertRoadFor(c.facts)), static_cast<int>(c.eWant)) << c.pszName;
}

// Console mode's start: the jobs every start runs (the driver and the
// boot-time program put in place, the boot-execute list tidied, the markers
// of an earlier restart removed) run on the console road too: once, told
// that the disks are image files, after the command line parsed and before
// the disks are read. A command line that does not parse ends the program
// before them.
#include <gtest/gtest.h>

#include "console/constart.h"
#include "contest.h"
#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/ops/operation.h"
#include "testenv.h"

namespace {

struct StartJobsSeen {
    int nCalls = 0;
    bool bImages = false;
    bool bBeforeTheScan = false;
};
StartJobsSeen g_seen;

void RecordStartJobs(bool bImages)
{
    ++g_seen.nCalls;
    g_seen.bImages = bImages;
    // The manager the run reads the disks into has no layout yet.
    g_seen.bBeforeTheScan = GetManager() && !GetManager()->GetLast();
}

TEST(ConsoleStart, TheStartJobsRunOnTheConsoleRoad)
{
    zxtest::TempDir dir;
    const auto img = dir / "d0.img";
    zxtest::MakeImage(img, 512, 131072);
    zxtest::WriteSector(img, 512, 0, zxtest::MakeMbrSector(512, {{0, 0x07, 2048, 65536}}));
    zxtest::LogCapture log;
    KeyLang lang;
    zxtest::ImageDiskList disks(zxtest::DiskEntry(img));
    struct Row {
        const wchar_t* pszLine;
        int nExit;
        int nCalls;
    } rows[] = {
        {L"/list", 0, 1},
        {L"/hd:0 /list:0", 0, 1},
        {L"/nosuchswitch", 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(r.pszLine)));
        ReleaseOperation();
        ReleaseManager();
        g_seen = StartJobsSeen();
        ConsoleStartup startup;
        startup.pfnStartJobs = RecordStartJobs;
        EXPECT_EQ(ConsoleMain(r.pszLine, startup), r.nExit);
        EXPECT_EQ(g_seen.nCalls, r.nCalls);
        if (r.nCalls) {
            EXPECT_TRUE(g_seen.bImages);
            EXPECT_TRUE(g_seen.bBeforeTheScan);
        }
    }
    ReleaseOperation();
    ReleaseManager();
}

} // namespace

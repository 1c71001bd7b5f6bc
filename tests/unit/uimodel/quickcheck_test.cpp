// The disks quick partitioning refuses, as the command, the side bar and the
// dialog's disk list all ask: dynamic or offline, the program's own volume
// (compared without case, lettered or not), the running system's disk
// outside WinPE, and under 10 GiB on top of any of these.
#include <gtest/gtest.h>

#include "uimodel/quickcheck.h"

using namespace uim;

TEST(QuickCheck, Refusals)
{
    using V = std::vector<std::wstring>;
    const uint64_t G = uint64_t(1) << 30;
    QuickDiskFacts plain;
    plain.nBytes = 100 * G;
    plain.volumes = {L"E:", L"\\\\?\\Volume{aa11}\\"};
    struct Case {
        const char* pszName;
        QuickDiskFacts d;
        std::wstring strProgram;
        bool bWinPE;
        V keys;
    };
    QuickDiskFacts dyn = plain, off = plain, sys = plain, small = plain, smallSys = plain;
    dyn.bDynamic = true;
    off.bOffline = true;
    sys.bSystemOrBoot = true;
    small.nBytes = 10 * G - 512;
    smallSys.nBytes = 8 * G;
    smallSys.bSystemOrBoot = true;
    QuickDiskFacts ten = plain;
    ten.nBytes = 10 * G;
    ten.volumes = {L"F:"};
    const Case cases[] = {
        {"a data disk", plain, L"C:", false, {}},
        {"dynamic", dyn, L"C:", false, {L"1111"}},
        {"offline", off, L"C:", true, {L"1111"}},
        {"the program's letter", plain, L"E:", false, {L"1159"}},
        {"the program's letter in lower case", plain, L"e:", false, {L"1159"}},
        {"the program's unlettered volume", plain, L"\\\\?\\VOLUME{AA11}", false, {L"1159"}},
        {"the running system's disk", sys, L"C:", false, {L"1110"}},
        {"a system disk inside WinPE", sys, L"X:", true, {}},
        {"under 10 GiB", small, L"C:", false, {L"1141"}},
        {"exactly 10 GiB", ten, L"C:", false, {}},
        {"small and the system's", smallSys, L"C:", false, {L"1110", L"1141"}},
        {"no program volume known", plain, L"", false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuickDiskRefusals(c.d, c.strProgram, c.bWinPE), c.keys) << c.pszName;

    // The move after a refusal never lands on a disk the checks refuse.
    EXPECT_EQ(FirstQuickDisk({dyn, sys, small, plain}, L"C:", false), 3);
    EXPECT_EQ(FirstQuickDisk({plain, ten}, L"E:", false), 1);
    EXPECT_EQ(FirstQuickDisk({sys}, L"C:", true), 0);
    EXPECT_EQ(FirstQuickDisk({dyn, small}, L"C:", false), -1);
}

TEST(QuickCheck, ProgramVolume)
{
    EXPECT_EQ(ProgramVolumeOf(L"D:\\Tools\\Zeltrix.exe"), L"D:");
    EXPECT_EQ(ProgramVolumeOf(L"\\\\?\\Volume{1234-ab}\\Zeltrix.exe"), L"\\\\?\\Volume{1234-ab}\\");
    EXPECT_EQ(ProgramVolumeOf(L"\\\\server\\share\\Zeltrix.exe"), L"");
    EXPECT_TRUE(SameVolume(L"d:", L"D:\\"));
    EXPECT_FALSE(SameVolume(L"", L""));
    EXPECT_FALSE(SameVolume(L"D:", L"E:"));
}

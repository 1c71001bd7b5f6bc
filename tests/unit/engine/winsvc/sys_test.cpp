// System services against an in-memory Windows: driver numbers, the WinPE
// test, version and edition tests, the driver service and volume sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diskimage.h"
#include "platform/image/imagedisks.h"
#include "platform/ntspace_mem.h"
#include "osenvpass.h"
#include "platform/osenv.h"
#include "engine/winsvc/sys.h"
#include "testenv.h"

using namespace zxtest;

namespace {

// m_sys comes last so that it is built with the in-memory namespace in place. It keeps its WinPE
// answer for life, so tests that need several answers make a CSys for each.
class SysTest : public testing::Test {
protected:
    CMemNtSpace m_nt;
    CScopedNtSpace m_scope {&m_nt};
    LogCapture m_log;
    CSys m_sys;
};

TEST_F(SysTest, DriverNumberFromThePartitionZeroLinkOrTheDiskDirectory)
{
    struct Case {
        const char* pszWhat;
        const wchar_t* pszTarget;             // of "\Device\Harddisk3\Partition0"; null: no link
        std::vector<std::wstring> vecEntries; // devices in "\Device\Harddisk3"
        // The link is asked first and wins, as DR12 does over the DR5 in the directory. Otherwise
        // the first device named DR, in either case, with one to three digits decides, and
        // 0xFFFFFFFF means that no number was found.
        uint32_t nDr;
    } cases[] = {
        {"link to DR0", L"\\Device\\Harddisk3\\DR0", {}, 0},
        {"link to DR12", L"\\Device\\Harddisk3\\DR12", {L"DR5"}, 12},
        {"link without DR", L"\\Device\\Ide\\IdeDeviceP0T0L0-0", {L"Partition1", L"DR5"}, 5},
        {"link to DR without a number", L"\\Device\\Harddisk3\\DRx", {L"DR7"}, 7},
        {"three digits qualify", nullptr, {L"DR123"}, 123},
        {"longer names do not", nullptr, {L"DR1234", L"dr9"}, 9},
        {"no number after DR", nullptr, {L"DRIVE", L"DR"}, 0xFFFFFFFFu},
        {"nothing at all", nullptr, {}, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // Takes away the link and the devices of the case before. Otherwise an old DR entry could
        // answer for a case that expects none.
        m_nt.RemoveObject(L"\\Device\\Harddisk3");
        for (const std::wstring& str : c.vecEntries)
            m_nt.AddDevice(L"\\Device\\Harddisk3\\" + str);
        if (c.pszTarget)
            m_nt.AddLink(L"\\Device\\Harddisk3\\Partition0", c.pszTarget);
        EXPECT_EQ(m_sys.GetDiskDrNumber(3), c.nDr);
    }
    EXPECT_EQ(m_nt.OpenHandleCount(), 0);
}

TEST_F(SysTest, ScanKeepsEachDriverNumberUntilItEnds)
{
    m_nt.AddLink(L"\\Device\\Harddisk3\\Partition0", L"\\Device\\Harddisk3\\DR4");
    {
        const CDiskNumberScan scan;
        // This first ask inside the scan reads the link and fixes the answer. The link is then
        // pointed at DR9, and each later 4 in this block can only be the kept number.
        EXPECT_EQ(m_sys.GetDiskDrNumber(3), 4u);
        m_nt.RemoveObject(L"\\Device\\Harddisk3\\Partition0");
        m_nt.AddLink(L"\\Device\\Harddisk3\\Partition0", L"\\Device\\Harddisk3\\DR9");
        {
            // Scans may nest. The inner one must neither start afresh nor drop the numbers when it
            // ends; only the end of the outermost scan does that.
            const CDiskNumberScan nested;
            EXPECT_EQ(m_sys.GetDiskDrNumber(3), 4u);
        }
        // The inner scan's end keeps the outer one's answers.
        EXPECT_EQ(m_sys.GetDiskDrNumber(3), 4u);
    }
    // Outside a scan every ask looks again, and the next scan (a rescan
    // after the disk changed) finds the new number.
    EXPECT_EQ(m_sys.GetDiskDrNumber(3), 9u);
    m_nt.RemoveObject(L"\\Device\\Harddisk3\\Partition0");
    m_nt.AddLink(L"\\Device\\Harddisk3\\Partition0", L"\\Device\\Harddisk3\\DR2");
    // Begins after the link has changed to DR2. An answer of 4 or 9 here would mean that numbers
    // outlive the scan in which they were read.
    const CDiskNumberScan rescan;
    EXPECT_EQ(m_sys.GetDiskDrNumber(3), 2u);
    EXPECT_EQ(m_nt.OpenHandleCount(), 0);
}

TEST(SysImageTest, ScanSeesImageDisksThatCameOrWent)
{
    TempDir dir;
    MakeImage(dir / "a.img", 512, 4096);
    MakeImage(dir / "b.img", 512, 4096);
    // An image disk's number is its place in the list, whose entries are separated by semicolons.
    // Here a.img is disk 0 and there is no disk 1.
    ImageDiskList disks(DiskEntry(dir / "a.img"));
    CSys sys;
    {
        const CDiskNumberScan scan;
        EXPECT_EQ(sys.GetDiskDrNumber(0), 0u);
        EXPECT_EQ(sys.GetDiskDrNumber(1), 0xFFFFFFFFu);
        // A list changed while a scan lives is answered as it now stands.
        PlatSetImageDisks((DiskEntry(dir / "a.img") + L";" + DiskEntry(dir / "b.img")).c_str());
        // Disk 1 was already asked for in this scan and not found. A change of the list must
        // therefore drop the kept answers, the failed ones too, even while a scan lives.
        EXPECT_EQ(sys.GetDiskDrNumber(1), 1u);
    }
    // The leading semicolon leaves place 0 empty, so disk 0 is gone and b.img keeps number 1.
    PlatSetImageDisks((L";" + DiskEntry(dir / "b.img")).c_str());
    const CDiskNumberScan rescan;
    EXPECT_EQ(sys.GetDiskDrNumber(0), 0xFFFFFFFFu);
    EXPECT_EQ(sys.GetDiskDrNumber(1), 1u);
}

TEST(SysImageTest, ImageDisksAreNumberedAsTheirDriverNamesSay)
{
    TempDir dir;
    auto path = dir / "a.img";
    MakeImage(path, 512, 4096);
    // Place 0 is empty again, so that a disk numbered by counting the images and not by its place
    // would show up as 0.
    ImageDiskList disks(L";" + DiskEntry(path));
    CSys sys;
    EXPECT_EQ(sys.GetDiskDrNumber(1), 1u);
    EXPECT_EQ(sys.GetDiskDrNumber(0), 0xFFFFFFFFu);
    EXPECT_EQ(sys.GetDiskDrNumber(2), 0xFFFFFFFFu);
    EXPECT_EQ(sys.IsWinPE(), 0);
    // Image mode needs no driver, yet both calls report success, so callers can load and unload
    // without asking for the mode.
    EXPECT_EQ(sys.LoadDrive(), 1);
    EXPECT_EQ(sys.UnloadDrive(), 1);
    // The image system is the Windows whose major version image mode reports.
    testing::internal::CaptureStdout();
    // IsWindows10 prints what it finds. The output is captured only to keep it out of the test's
    // own and is thrown away at the end.
    EXPECT_EQ(sys.IsWindows10(), 1);
    // The same CSys changes its answer from 1 to 0, so this test is worked out on each call,
    // unlike IsWinPE.
    PlatSetOsMajorVersionForTest(6);
    EXPECT_EQ(sys.IsWindows10(), 0);
    PlatSetOsMajorVersionForTest(0);
    EXPECT_EQ(sys.GetOsBuildNumber(), 19045u);
    testing::internal::GetCapturedStdout();
}

TEST_F(SysTest, WinPEIsToldByTheMissingNtdllOrTheStartOptions)
{
    struct Case {
        const char* pszWhat;
        const wchar_t* pszWindows;
        std::vector<std::wstring> vecFiles;
        // These are the options Windows was started with. They can only turn the answer to WinPE:
        // with ntdll missing even the options of a normal start do not help, and with ntdll
        // present a missing value means an installed Windows.
        const wchar_t* pszOptions;  // null: no value
        int bWinPE;
    } cases[] = {
        {"an installed Windows", L"C:\\Windows", {L"C:\\Windows\\System32\\ntdll.dll"}, L" NOEXECUTE=OPTIN", 0},
        {"an old WinNT folder", L"D:\\WINNT", {L"D:\\WinNT\\System32\\ntdll.dll"}, nullptr, 0},
        {"no ntdll on the Windows drive", L"X:\\Windows", {L"C:\\Windows\\System32\\ntdll.dll"}, L"", 1},
        {"no ntdll whatever the options", L"X:\\Windows", {}, L" NOEXECUTE=OPTIN", 1},
        {"MININT with a boot image in capitals", L"X:\\Windows", {L"X:\\Windows\\System32\\ntdll.dll"},
         L" MININT RDPATH=MULTI(0)DISK(0)RDISK(0)PARTITION(1)\\SOURCES\\BOOT.WIM", 1},
        {"the word WinPE", L"X:\\Windows", {L"X:\\Windows\\System32\\ntdll.dll"}, L"WINPE NOEXECUTE", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        CMemNtSpace nt;
        CScopedNtSpace scope(&nt);
        // Only an ntdll.dll on the drive of this folder counts. In the third case the file is on
        // C: while Windows runs from X:, so the answer is WinPE. Letter case does not matter, as
        // WINNT against WinNT shows.
        nt.m_strWindowsFolder = c.pszWindows;
        for (const std::wstring& str : c.vecFiles)
            nt.AddFile(str);
        if (c.pszOptions)
            nt.SetRegString(L"System\\CurrentControlSet\\Control", L"SystemStartOptions", c.pszOptions);
        // A new object for each case, since the one in the fixture would repeat its first answer
        // for all of them.
        CSys sys;
        EXPECT_EQ(sys.IsWinPE(), c.bWinPE);
    }
}

// The host's registry as it is, with or without the key WinPE has.
class MiniNtHost : public zxtest::PassingOsEnv {
public:
    explicit MiniNtHost(bool bKey) : m_bKey(bKey) {}
    int ReadMachineString(const wchar_t* pszKey, const wchar_t* pszValue, std::wstring* pOut) override
    {
        // Only whether the key exists matters, so 0 is returned for success without writing pOut,
        // and -1 for a key that is not there. The comparison is exact: a query spelled in other
        // letter case would go to the real host.
        if (std::wstring(pszKey) == L"SYSTEM\\CurrentControlSet\\Control\\MiniNT")
            return m_bKey ? 0 : -1;
        return m_pReal->ReadMachineString(pszKey, pszValue, pOut);
    }

private:
    bool m_bKey;
};

// Image mode is WinPE exactly when the host has WinPE's MiniNT key.
TEST(SysImageTest, ImageModeIsWinPEWhenTheHostHasTheMiniNtKey)
{
    TempDir dir;
    MakeImage(dir / "a.img", 512, 4096);
    ImageDiskList disks(DiskEntry(dir / "a.img"));
    // The third round goes back to no key, which shows that neither the answer nor the key of the
    // round before is kept outside the objects made in the loop.
    for (const bool bKey : {false, true, false}) {
        SCOPED_TRACE(bKey ? "MiniNT key" : "no key");
        // Being constructed is enough to put it in the host's place. It must exist before IsWinPE
        // is called and goes away at the end of the round.
        MiniNtHost host(bKey);
        CSys sys;
        EXPECT_EQ(sys.IsWinPE(), bKey ? 1 : 0);
    }
}

TEST_F(SysTest, TheWinPEAnswerIsWorkedOutOnce)
{
    m_nt.AddFile(L"C:\\Windows\\System32\\ntdll.dll");
    EXPECT_EQ(m_sys.IsWinPE(), 0);
    // A new CSys would now answer 1, as the word alone is enough. The 0 below is therefore the
    // kept answer, not a second look.
    m_nt.SetRegString(L"System\\CurrentControlSet\\Control", L"SystemStartOptions", L"winpe");
    EXPECT_EQ(m_sys.IsWinPE(), 0);
}

class SysVersionTest : public SysTest {
protected:
    void SetUp() override
    {
        m_nt.SetRegString(kVersionKey, L"CurrentBuildNumber", L"19045");
        m_nt.m_dwProductType = 48;
        m_nt.m_ntVersion[0] = 10, m_nt.m_ntVersion[1] = 0, m_nt.m_ntVersion[2] = 19045;
        // What GetVersionExW says without a compatibility manifest.
        m_nt.m_versionInfo[0] = 6, m_nt.m_versionInfo[1] = 2, m_nt.m_versionInfo[2] = 9200;
    }
    static constexpr const wchar_t* kVersionKey = L"Software\\Microsoft\\Windows NT\\CurrentVersion";
};

TEST_F(SysVersionTest, BuildNumberIsTheRegistrysOwn)
{
    // Unlike the WinPE answer, the build number is read anew on each call; the changes below all
    // go through the same m_sys.
    EXPECT_EQ(m_sys.GetOsBuildNumber(), 19045u);
    EXPECT_EQ(m_log.Count("Build Number: 19045"), 1u);
    // A server's build is its real one, whatever its name says.
    m_nt.SetRegString(kVersionKey, L"ProductName", L"Windows Server 2022 Datacenter");
    m_nt.SetRegString(kVersionKey, L"CurrentBuildNumber", L"20348");
    EXPECT_EQ(m_sys.GetOsBuildNumber(), 20348u);
    // Text that is no number gives 0, the same value as a failed read, so callers cannot tell the
    // two apart without the log.
    m_nt.SetRegString(kVersionKey, L"CurrentBuildNumber", L"x");
    EXPECT_EQ(m_sys.GetOsBuildNumber(), 0u);
    // A value longer than its 64-byte buffer cannot be read.
    m_nt.SetRegString(kVersionKey, L"CurrentBuildNumber", std::wstring(40, L'1'));
    // 40 digits and a terminator take 82 bytes. 234 is Windows' ERROR_MORE_DATA, and no part of
    // the number is used.
    EXPECT_EQ(m_sys.GetOsBuildNumber(), 0u);
    EXPECT_EQ(m_log.Count("Failed to get current os build version. 234"), 1u);
    // A namespace without the key, registered over the fixture's own. Failing to open the key has
    // a log line of its own, apart from that of a value that cannot be read.
    CMemNtSpace empty;
    CScopedNtSpace scope(&empty);
    EXPECT_EQ(m_sys.GetOsBuildNumber(), 0u);
    EXPECT_EQ(m_log.Count("Failed to open key"), 1u);
}

TEST_F(SysVersionTest, Windows10TakesTheNativeNumbersOnlyForWorkstationsBelowBuild22000)
{
    struct Case {
        const char* pszWhat;
        DWORD dwProductType;
        const wchar_t* pszBuild;
        // What the native call does. It is only reached for a workstation with a build below
        // 22000; the server and Windows 11 cases have it ready to answer and still print 6.2.
        PlatNtVersionResult ntResult;
        // Whether GetVersionEx answers. If it does not either, the version stays 0.0 with build 0,
        // which is not Windows 10.
        bool bVersionInfo;
        // The whole output, compared exactly. It starts with what DetechServerOS prints, which has
        // no line end, so the next message continues on the same line.
        const char* pszOutput;
        int bWin10;
    } cases[] = {
        {"Windows 10 Pro", 48, L"19045", PlatNtVersion_Ok, true,
         "\nDetech Server OS: Current os version: 10.0 BuildID: 19045\nCurrent OS is win10.\n", 1},
        {"a server reports through GetVersionEx", 7, L"17763", PlatNtVersion_Ok, true,
         "\nDetech Server OS: Current os version: 6.2 BuildID: 9200\nCurrent OS is not win10.\n", 0},
        {"Windows 11 reports through GetVersionEx", 48, L"22631", PlatNtVersion_Ok, true,
         "\nDetech Server OS: Current os version: 6.2 BuildID: 9200\nCurrent OS is not win10.\n", 0},
        {"ntdll does not load", 48, L"19045", PlatNtVersion_NoLibrary, true,
         "\nDetech Server OS: Failed to load ntdll.dll\n"
         "Current os version: 6.2 BuildID: 9200\nCurrent OS is not win10.\n",
         0},
        {"no native version call", 48, L"19045", PlatNtVersion_NoFunction, true,
         "\nDetech Server OS: Failed to get RtlGetNtVersionNumbers\n"
         "Current os version: 6.2 BuildID: 9200\nCurrent OS is not win10.\n",
         0},
        {"nothing answers", 48, L"19045", PlatNtVersion_NoFunction, false,
         "\nDetech Server OS: Failed to get RtlGetNtVersionNumbers\n"
         "Current os version: 0.0 BuildID: 0\nCurrent OS is not win10.\n",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // All four inputs are set in each round, so no case depends on the one before it.
        m_nt.m_dwProductType = c.dwProductType;
        m_nt.SetRegString(kVersionKey, L"CurrentBuildNumber", c.pszBuild);
        m_nt.m_ntVersionResult = c.ntResult;
        m_nt.m_bVersionInfo = c.bVersionInfo;
        testing::internal::CaptureStdout();
        int bWin10 = m_sys.IsWindows10();
        std::string strOut = testing::internal::GetCapturedStdout();
        EXPECT_EQ(bWin10, c.bWin10);
        EXPECT_EQ(strOut, c.pszOutput);
    }
}

TEST_F(SysVersionTest, Windows11NeedsMajor10AndBuild22000)
{
    struct Case {
        const char* pszWhat;
        const wchar_t* pszBuild;
        DWORD dwMajor;
        // Decides only where the major version comes from. Without ntdll it is GetVersionEx's 6,
        // and then even build 22631 is not taken for Windows 11.
        PlatNtVersionResult ntResult;
        int bWin11;
        // There is no server text in front here, as this test does not ask DetechServerOS. A
        // server is kept out by its build alone: 20348 is below 22000.
        const char* pszOutput;
    } cases[] = {
        {"Windows 11", L"22631", 10, PlatNtVersion_Ok, 1,
         "Current os version: 10.0 BuildID: 22631\nCurrent OS is win11.\n"},
        {"the first Windows 11 build", L"22000", 10, PlatNtVersion_Ok, 1,
         "Current os version: 10.0 BuildID: 22000\nCurrent OS is win11.\n"},
        {"Windows 10", L"19045", 10, PlatNtVersion_Ok, 0,
         "Current os version: 10.0 BuildID: 19045\nCurrent OS is not win11.\n"},
        {"Windows Server 2022 is no Windows 11", L"20348", 10, PlatNtVersion_Ok, 0,
         "Current os version: 10.0 BuildID: 20348\nCurrent OS is not win11.\n"},
        {"GetVersionEx says 6.2", L"22631", 10, PlatNtVersion_NoLibrary, 0,
         "Failed to load ntdll.dll\nCurrent os version: 6.2 BuildID: 22631\nCurrent OS is not win11.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        m_nt.SetRegString(kVersionKey, L"CurrentBuildNumber", c.pszBuild);
        // Only the major version changes. The native build stays at the 19045 of SetUp, while the
        // expected output shows 22631 or 22000, so the build that is printed and compared is the
        // registry's.
        m_nt.m_ntVersion[0] = c.dwMajor;
        m_nt.m_ntVersionResult = c.ntResult;
        testing::internal::CaptureStdout();
        int bWin11 = m_sys.IsWindows11();
        std::string strOut = testing::internal::GetCapturedStdout();
        EXPECT_EQ(bWin11, c.bWin11);
        EXPECT_EQ(strOut, c.pszOutput);
    }
}

TEST_F(SysTest, ServerEditionsByProductType)
{
    // The samples lie on both sides of the table's end, 146 inside and 147 outside, and between
    // server types, where a simple range check would go wrong: 8 and 25 are servers, 1 and 48 are
    // not.
    struct Case {
        DWORD dwType;
        bool bServer;
    } cases[] = {
        {7, true},    // Standard Server
        {8, true},    // Datacenter Server
        {25, true},   // Small Business Server Premium
        {60, true},   // Essential Business Server
        {146, true},  // the last of the table
        {0, false},   // undefined
        {1, false},   // Ultimate
        {48, false},  // Professional
        {72, false},  // Enterprise Evaluation
        {121, false}, // Education
        {147, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dwType);
        m_nt.m_dwProductType = c.dwType;
        testing::internal::CaptureStdout();
        EXPECT_EQ(DetechServerOS(), c.bServer);
        // The function prints only this beginning of a line, the same for both answers, and leaves
        // the rest to its caller.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nDetech Server OS: ");
    }
    // When the product type cannot be had, the answer is false and nothing is printed. The output
    // therefore tells a failed query from a real workstation.
    m_nt.m_bProductType = false;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(DetechServerOS());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

class SysServerSystemTest : public SysTest {
protected:
    // A Windows on D: whose SYSTEM hive has the given product types.
    void Install(const wchar_t* pszFolder, DWORD dwCurrent, const wchar_t* pszSet1, const wchar_t* pszSet2)
    {
        // The hive is a file of the Windows that is looked at, not of the running one, so its keys
        // are set under the file's path and can only be read once the hive is loaded.
        std::wstring strHive = std::wstring(pszFolder) + L"\\System32\\Config\\System";
        m_nt.AddFile(strHive);
        // 0 stands for a hive without the Select key, and a null string below for a control set
        // without a product type.
        if (dwCurrent)
            m_nt.SetHiveDword(strHive, L"Select", L"Current", dwCurrent);
        if (pszSet1)
            m_nt.SetHiveString(strHive, L"ControlSet001\\Control\\ProductOptions", L"ProductType", pszSet1);
        if (pszSet2)
            m_nt.SetHiveString(strHive, L"ControlSet002\\Control\\ProductOptions", L"ProductType", pszSet2);
    }
};

TEST_F(SysServerSystemTest, TheProductTypeOfTheCurrentControlSetDecides)
{
    struct Case {
        const char* pszWhat;
        const wchar_t* pszFolder;
        // Picks the control set: with 1 the ServerNT of the second set is passed over, with 2 it
        // decides. Without a value the first set is used.
        DWORD dwCurrent;
        const wchar_t* pszSet1;
        const wchar_t* pszSet2;
        // ServerNT and LanmanNT count as servers. Other text does not, servernt in small letters
        // included, and neither does a missing value.
        int bServer;
    } cases[] = {
        {"a server", L"D:\\Windows", 1, L"ServerNT", nullptr, 1},
        {"a domain controller", L"D:\\Windows", 1, L"LanmanNT", L"WinNT", 1},
        {"a workstation", L"D:\\Windows", 1, L"WinNT", nullptr, 0},
        {"the current set is the second", L"D:\\Windows", 2, L"WinNT", L"ServerNT", 1},
        {"an old second set is not read", L"D:\\Windows", 1, L"WinNT", L"ServerNT", 0},
        {"without Select the first set", L"D:\\Windows", 0, L"ServerNT", L"WinNT", 1},
        {"the type is compared exactly", L"D:\\Windows", 1, L"servernt", nullptr, 0},
        {"a WinNT folder", L"D:\\WinNT", 1, L"ServerNT", nullptr, 1},
        {"no product options", L"D:\\Windows", 1, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // A new namespace in each round, so the lists of loads, unloads and privileges checked
        // below start empty. Install cannot be used here because it writes to m_nt.
        CMemNtSpace nt;
        CScopedNtSpace scope(&nt);
        std::wstring strHive = std::wstring(c.pszFolder) + L"\\System32\\Config\\System";
        nt.AddFile(strHive);
        if (c.dwCurrent)
            nt.SetHiveDword(strHive, L"Select", L"Current", c.dwCurrent);
        if (c.pszSet1)
            nt.SetHiveString(strHive, L"ControlSet001\\Control\\ProductOptions", L"ProductType", c.pszSet1);
        if (c.pszSet2)
            nt.SetHiveString(strHive, L"ControlSet002\\Control\\ProductOptions", L"ProductType", c.pszSet2);
        EXPECT_EQ(m_sys.IsServerSystem(L'D'), c.bServer);
        // The hive is loaded once and unloaded again, with both privileges.
        EXPECT_EQ(nt.m_vecHiveLoads, std::vector<std::wstring> {L"TempSystem1"});
        EXPECT_EQ(nt.m_vecHiveUnloads, std::vector<std::wstring> {L"TempSystem1"});
        // The temporary key must be gone from the registry; a key left behind would keep the hive
        // file of the other Windows in use.
        EXPECT_FALSE(nt.HasRegKey(L"TempSystem1"));
        // 18 is the restore and 17 the backup privilege, which Windows asks for when a hive is
        // loaded or unloaded. They are enabled as a pair for each of the two steps.
        EXPECT_EQ(nt.m_vecPrivileges, (std::vector<DWORD> {18, 17, 18, 17}));
        EXPECT_EQ(nt.OpenHandleCount(), 0);
    }
}

TEST_F(SysServerSystemTest, HiveLoading)
{
    // No Windows on the letter: nothing is loaded.
    EXPECT_EQ(m_sys.IsServerSystem(L'D'), 0);
    EXPECT_TRUE(m_nt.m_vecHiveLoads.empty());

    Install(L"D:\\Windows", 1, L"ServerNT", nullptr);
    // Names already in use are passed over.
    m_nt.m_nHiveLoadRefusals = 3;
    // TempSystem1 to TempSystem3 are refused and TempSystem4 is taken. The unload must use the
    // name that worked, and each refusal leaves one log line.
    EXPECT_EQ(m_sys.IsServerSystem(L'D'), 1);
    EXPECT_EQ(m_nt.m_vecHiveLoads, std::vector<std::wstring> {L"TempSystem4"});
    EXPECT_EQ(m_nt.m_vecHiveUnloads, std::vector<std::wstring> {L"TempSystem4"});
    EXPECT_EQ(m_log.Count("Failed to LoadHive."), 3u);

    // When no name can be had, nothing is read and nothing unloaded.
    m_nt.m_nHiveLoadRefusals = 10;
    // Ten refusals use up all the names that are tried, so the answer is 0 although this Windows
    // is a server.
    EXPECT_EQ(m_sys.IsServerSystem(L'D'), 0);
    // The one entry is the unload of the call before. With no failure logged either, no unload was
    // even attempted for a hive that was never loaded.
    EXPECT_EQ(m_nt.m_vecHiveUnloads.size(), 1u);
    EXPECT_EQ(m_log.Count("Failed to UnloadHive."), 0u);
}

TEST_F(SysTest, DriverServiceLoadsAndUnloads)
{
    struct Case {
        bool bPrivilege;
        // A driver that is already loaded counts as success, so LoadDrive can be called again
        // without an unload in between.
        LONG nStatus;
        int bLoaded;
        const char* pszLog;
    } cases[] = {
        {true, PLAT_STATUS_SUCCESS, 1, nullptr},
        {true, PLAT_STATUS_IMAGE_ALREADY_LOADED, 1, nullptr},
        {true, PLAT_STATUS_OBJECT_NAME_NOT_FOUND, 0, "Failed to NtLoadDriver."},
        {false, PLAT_STATUS_SUCCESS, 0, "Failed to EnablePrivilege(SE_LOAD_DRIVER_PRIVILEGE) in LoadDrive."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nStatus);
        m_log.Clear();
        m_nt.m_bPrivileges = c.bPrivilege;
        m_nt.m_nLoadDriverStatus = c.nStatus;
        // The list grows with each call, so it is emptied to hold only the request of this case.
        m_nt.m_vecPrivileges.clear();
        EXPECT_EQ(m_sys.LoadDrive(), c.bLoaded);
        // 10 is the privilege to load drivers. It is asked for exactly once, also when it is
        // refused; the one log line then is about the privilege and not about the driver.
        EXPECT_EQ(m_nt.m_vecPrivileges, std::vector<DWORD> {10});
        EXPECT_EQ(m_log.Lines().size(), c.pszLog ? 1u : 0u);
        if (c.pszLog) {
            EXPECT_EQ(m_log.Count(c.pszLog), 1u);
        }
    }
    // The path is the native form that NtLoadDriver takes, starting with \Registry\Machine and not
    // with a handle to a root key.
    EXPECT_EQ(m_nt.m_strLastDriverKey, L"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\kvzx");
    // Loading twice is fine.
    m_nt.m_bPrivileges = true;
    m_nt.m_nLoadDriverStatus = PLAT_STATUS_SUCCESS;
    EXPECT_EQ(m_sys.LoadDrive(), 1);
    m_nt.m_nLoadDriverStatus = PLAT_STATUS_IMAGE_ALREADY_LOADED;
    EXPECT_EQ(m_sys.LoadDrive(), 1);

    EXPECT_EQ(m_sys.UnloadDrive(), 1);
    m_nt.m_nUnloadDriverStatus = PLAT_STATUS_INVALID_PARAMETER;
    // A failed unload gives 0 and one log line; the successful one before it logged nothing, as
    // the count of 1 shows.
    EXPECT_EQ(m_sys.UnloadDrive(), 0);
    EXPECT_EQ(m_log.Count("Failed to NtUnloadDriver."), 1u);
}

TEST_F(SysTest, VolumeSizes)
{
    m_nt.AddVolume(L"\\Device\\HarddiskVolume1", 0, 0, 1 << 30);
    HANDLE h = nullptr;
    // The sizes are asked through an open handle, so the volume is opened by its device name
    // first. ASSERT is used because the rest makes no sense without the handle.
    ASSERT_TRUE(PlatNtSuccess(m_nt.OpenFileNt(L"\\Device\\HarddiskVolume1", GENERIC_READ, &h)));
    // The three unit counts differ, so two outputs that were swapped would not go unnoticed.
    m_nt.m_fsSize.nTotalUnits = 1000;
    m_nt.m_fsSize.nCallerAvailableUnits = 300;
    m_nt.m_fsSize.nActualAvailableUnits = 400;
    m_nt.m_fsSize.nSectorsPerUnit = 8;
    m_nt.m_fsSize.nBytesPerSector = 512;
    // 8 sectors of 512 bytes. The 300 units available to the caller thus become 1,228,800 bytes
    // and the 400 that are really free 1,638,400.
    const uint64_t nUnit = 4096;

    uint64_t nAvailable = 0, nTotal = 0, nFree = 0;
    EXPECT_EQ(m_sys.QueryVolumeSizes(h, &nAvailable, &nTotal, &nFree), 1);
    EXPECT_EQ(nAvailable, 300 * nUnit);
    EXPECT_EQ(nTotal, 1000 * nUnit);
    EXPECT_EQ(nFree, 400 * nUnit);
    // The full query alone fills all three outputs. The counters add up over the test, so the
    // checks further down build on these values.
    EXPECT_EQ(m_nt.m_nFsFullQueries, 1);
    EXPECT_EQ(m_nt.m_nFsSizeQueries, 0);

    // Without the third output only the short query is asked.
    EXPECT_EQ(m_sys.QueryVolumeSizes(h, &nAvailable, &nTotal, nullptr), 1);
    EXPECT_EQ(m_nt.m_nFsFullQueries, 1);
    EXPECT_EQ(m_nt.m_nFsSizeQueries, 1);

    // A failing full query falls back to the short one: free is the caller's.
    m_nt.m_bFsFullSize = false;
    // Outputs that are not wanted may be null. The short query knows only what the caller may use,
    // so nFree is 300 units here and not the 400 of the full query.
    EXPECT_EQ(m_sys.QueryVolumeSizes(h, nullptr, nullptr, &nFree), 1);
    EXPECT_EQ(nFree, 300 * nUnit);
    // Now both queries fail, and only then does the call itself fail.
    m_nt.m_bFsSize = false;
    EXPECT_EQ(m_sys.QueryVolumeSizes(h, &nAvailable, &nTotal, &nFree), 0);
    m_nt.Close(h);
}

// A volume of an image disk has no letter for Windows' conversion tool: the
// conversion fails with one clear log line and starts nothing, so stopping
// it (or a check) afterwards does nothing.
TEST_F(SysTest, ConversionOnAnImageDiskFailsWithAClearLineAndStartsNothing)
{
    // The 0 must come before any process is started, since the two stop calls below have to find
    // nothing to stop.
    EXPECT_EQ(m_sys.ConvertToNtfs(0, 2048, L"DATA", nullptr, nullptr), 0);
    m_sys.StopCheckDisk();
    m_sys.StopConvert();
    // Must be an ASSERT, as the next line reads the first entry. A single line after three calls
    // also shows that both stop calls logged nothing.
    ASSERT_EQ(m_log.Lines().size(), 1u);
    EXPECT_NE(m_log.Lines()[0].find("needs Windows' conversion tool"), std::string::npos) << m_log.Lines()[0];
}

} // namespace

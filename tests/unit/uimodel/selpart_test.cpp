#include "uimodel/selpart.h"

#include <gtest/gtest.h>

namespace {

using namespace uim;

TEST(SelPart, RegistryPathsLoseDoubledAndTrailingBackslashes)
{
    EXPECT_EQ(NormaliseAppPath(L"C:\\\\Program Files\\\\App\\", true), L"C:\\Program Files\\App");
    EXPECT_EQ(NormaliseAppPath(L"\"C:\\\\App\\\\un.exe\" /S", false), L"\"C:\\App\\un.exe\" /S");
    EXPECT_EQ(NormaliseAppPath(L"C:\\App\\", false), L"C:\\App\\");
    EXPECT_EQ(NormaliseAppPath(L"", true), L"");
}

TEST(SelPart, TheTaskFollowsWhatTheInstallFolderIsOnDisk)
{
    struct Case {
        const char* pszWhat;
        TaskFacts f;
        bool bDelete;
        TaskStore eStore;
        wchar_t chDrive;
    } cases[] = {
        {"moved by an earlier run, no task yet",
         {false, L"", L"", L"C:\\App", true, L"D:\\App", true}, false, TaskStore::InsertMoved, L'D'},
        {"moved, task already right (any case)",
         {true, L"c:\\app", L"d:\\APP", L"C:\\App", true, L"D:\\App", true}, false, TaskStore::None, L'D'},
        {"moved elsewhere since",
         {true, L"C:\\App", L"E:\\App", L"C:\\App", true, L"D:\\App", true}, false, TaskStore::UpdateTarget, L'D'},
        {"a task of the same name for another folder",
         {true, L"C:\\Old\\App", L"D:\\App", L"C:\\App", true, L"D:\\App", true}, true, TaskStore::InsertMoved, L'D'},
        {"junction to a missing target: counted where it is",
         {false, L"", L"", L"C:\\App", true, L"D:\\App", false}, false, TaskStore::None, L'C'},
        {"back in place: the task says so",
         {true, L"C:\\App", L"D:\\App", L"C:\\App", false, L"", false}, false, TaskStore::UpdateInPlace, L'C'},
        {"task already in place",
         {true, L"C:\\App", L"c:\\app", L"C:\\App", false, L"", false}, false, TaskStore::None, L'C'},
        {"broken junction to the task's own target stays",
         {true, L"C:\\App", L"D:\\App", L"C:\\App", true, L"D:\\App", false}, false, TaskStore::None, L'C'},
        {"never moved, no task", {false, L"", L"", L"E:\\Tool", false, L"", false}, false, TaskStore::None, L'E'},
        {"other folder's task deleted, nothing stored",
         {true, L"C:\\Other", L"D:\\Other", L"C:\\App", false, L"", false}, true, TaskStore::None, L'C'},
    };
    for (const Case& c : cases) {
        const TaskAction a = ReconcileTask(c.f);
        EXPECT_EQ(a.bDeleteTask, c.bDelete) << c.pszWhat;
        EXPECT_EQ(a.eStore, c.eStore) << c.pszWhat;
        EXPECT_EQ(a.chDrive, c.chDrive) << c.pszWhat;
    }
}

TEST(SelPart, ADriveCountsEachInstallFolderOnceWithItsFirstSize)
{
    const DriveTotal t = CountDriveApps({{L"D:\\A", 100}, {L"d:\\a", 900}, {L"D:\\B", 50}, {L"D:\\A\\Sub", 7}});
    EXPECT_EQ(t.nCount, 3);
    EXPECT_DOUBLE_EQ(t.dSizeKiB, 157.0);
    EXPECT_EQ(CountDriveApps({}).nCount, 0);
}

TEST(SelPart, TotalsAreShownInMegaOrGigabytes)
{
    EXPECT_EQ(FormatAppTotal(0), L"0.00MB");
    EXPECT_EQ(FormatAppTotal(1536), L"1.50MB");
    EXPECT_EQ(FormatAppTotal(1048576), L"1024.00MB");  // exactly 1 GiB is not above it
    EXPECT_EQ(FormatAppTotal(1048576 * 2.5), L"2.50GB");
}

TEST(SelPart, OnlyAnNtfsDriveWithApplicationsLetsNextGoOn)
{
    struct Case {
        SelPartKind eKind;
        bool bDone, bApps;
        const wchar_t* pszKey;
        bool bNext, bLink;
    } cases[] = {
        {SelPartKind::Ntfs, true, true, L"1819", true, false},
        {SelPartKind::Ntfs, true, false, L"1819", false, false},
        {SelPartKind::Ntfs, false, true, nullptr, false, false},
        {SelPartKind::Fat, true, true, L"3220", false, true},
        {SelPartKind::Fat, false, false, L"3220", false, true},
        {SelPartKind::Other, true, true, L"3221", false, false},
        {SelPartKind::DiskRow, true, true, nullptr, false, false},
    };
    for (const Case& c : cases) {
        const SelPartState s = DecideSelPart(c.eKind, c.bDone, c.bApps);
        EXPECT_EQ(std::wstring(s.pszStatusKey ? s.pszStatusKey : L"-"), std::wstring(c.pszKey ? c.pszKey : L"-"))
            << static_cast<int>(c.eKind) << c.bDone << c.bApps;
        EXPECT_EQ(s.bNext, c.bNext) << static_cast<int>(c.eKind) << c.bDone << c.bApps;
        EXPECT_EQ(s.bLink, c.bLink) << static_cast<int>(c.eKind);
    }
}

TEST(SelPart, TheScanAnimationCyclesThroughThreeDots)
{
    const std::wstring t0 = L"Scanning";
    std::wstring s = NextScanDots(L"", t0);
    EXPECT_EQ(s, t0);
    for (const wchar_t* psz : {L"Scanning.", L"Scanning..", L"Scanning...", L"Scanning"}) {
        s = NextScanDots(s, t0);
        EXPECT_EQ(s, psz);
    }
    // A text shown meanwhile by the selection starts the cycle again.
    EXPECT_EQ(NextScanDots(L"Other text", t0), t0);
}

} // namespace

// Files of several volumes behind one seam: each path reaches the volume
// whose root it starts with, handles reach the volume that opened them.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sysinfo.h"
#include "platform/volfiles_mem.h"
#include "platform/volfiles_route.h"
#include "volfaults.h"

namespace {

std::string RouteWriteRead(IPlatVolFiles& files, const std::wstring& strPath, const std::string& strContent)
{
    PlatVolFile h = files.OpenWrite(strPath);
    if (!h)
        return "<no write>";
    DWORD nDone = 0;
    files.WriteAt(h, 0, strContent.data(), static_cast<DWORD>(strContent.size()), &nDone);
    files.Close(h);
    h = files.OpenRead(strPath);
    if (!h)
        return "<no read>";
    std::string str(64, '\0');
    files.ReadAt(h, 0, str.data(), static_cast<DWORD>(str.size()), &nDone);
    files.Close(h);
    return str.substr(0, nDone);
}

} // namespace

TEST(RoutedVolFiles, EachPathReachesItsVolume)
{
    CMemVolFiles host(L"C:");
    CMemVolFiles target(L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume7");
    CRoutedVolFiles router(&host);
    router.AddVolume(L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume7", &target);

    EXPECT_EQ(RouteWriteRead(router, L"C:\\a.txt", "host"), "host");
    EXPECT_EQ(RouteWriteRead(router, L"\\\\?\\globalroot\\device\\harddiskvolume7\\a.txt", "target"), "target");
    EXPECT_EQ(host.Content(L"C:\\a.txt"), "host");
    EXPECT_EQ(target.Content(L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume7\\a.txt"), "target");
    // A longer name with the root's beginning is not below the root.
    EXPECT_EQ(router.OpenWrite(L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume70\\b.txt"), nullptr);
    EXPECT_TRUE(router.CreateFolder(L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume7\\Folder"));
    DWORD dw = 0;
    EXPECT_TRUE(target.GetAttributes(L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume7\\Folder", &dw));
    // A handle the router did not give out is refused.
    int nOther = 0;
    EXPECT_FALSE(router.Flush(&nOther));
    EXPECT_EQ(host.OpenFiles() + target.OpenFiles(), 0);
}

// A test's interposer stands between the routers made while it is installed
// and their volumes: the writes it names fail and change nothing (the n-th
// alone where it counts), everything else reaches the volume; a router made
// after it is gone reaches the volume itself.
TEST(RoutedVolFiles, AnInterposerFailsTheWritesItNamesAndNothingElse)
{
    const std::wstring strRoot = L"\\\\?\\GLOBALROOT\\Device\\Harddisk1\\Sector2048";
    CMemVolFiles host(L"C:");
    CMemVolFiles target(strRoot);
    target.CreateFolder(strRoot + L"\\Boot");
    ASSERT_EQ(RouteWriteRead(target, strRoot + L"\\Boot\\BCD", "old store"), "old store");
    using F = zxtest::VolWriteFaults;
    struct Row {
        const char* pszCase;
        F::Rule rule;
        std::string strStore;  // what the store holds after two writes
        bool bFolder;          // a folder could be made below "\Boot"
    } rows[] = {
        {"every write below the folder", {L"Harddisk1\\Sector2048", L"\\Boot", F::kAllWrites, 0}, "old store", false},
        {"the second opening of the file", {L"Sector2048", L"\\boot\\bcd", F::kOpenWrite, 2}, "first", true},
        {"another volume", {L"Harddisk2\\Sector2048", L"\\Boot", F::kAllWrites, 0}, "second", true},
        {"a longer name", {L"", L"\\Boot\\BCD.new", F::kAllWrites, 0}, "second", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszCase);
        ASSERT_EQ(RouteWriteRead(target, strRoot + L"\\Boot\\BCD", "old store"), "old store");
        target.RemoveFolder(strRoot + L"\\Boot\\Sub");
        {
            F faults({r.rule});
            CRoutedVolFiles router(&host);
            router.AddVolume(strRoot, &target);
            for (const char* psz : {"first", "second"}) {
                PlatVolFile h = router.OpenWrite(strRoot + L"\\Boot\\BCD");
                if (!h)
                    continue;
                DWORD nDone = 0;
                if (!router.WriteAt(h, 0, psz, static_cast<DWORD>(std::strlen(psz)), &nDone)) {
                    EXPECT_EQ(PlatGetLastError(), PLAT_ERR_WRITE_FAULT);
                }
                router.Close(h);
            }
            EXPECT_EQ(router.CreateFolder(strRoot + L"\\Boot\\Sub"), r.bFolder);
            EXPECT_EQ(RouteWriteRead(router, L"C:\\a.txt", "host"), "host");
            EXPECT_EQ(faults.Failed().empty(), r.strStore == "second");
        }
        EXPECT_EQ(target.Content(strRoot + L"\\Boot\\BCD"), r.strStore);
        CRoutedVolFiles after(&host);
        after.AddVolume(strRoot, &target);
        EXPECT_EQ(RouteWriteRead(after, strRoot + L"\\Boot\\BCD", "later"), "later");
        EXPECT_EQ(host.OpenFiles() + target.OpenFiles(), 0);
    }
}

// Files of several volumes behind one seam: each path reaches the volume
// whose root it starts with, handles reach the volume that opened them.
#include <gtest/gtest.h>

#include "platform/sysinfo.h"
#include "platform/volfiles_mem.h"
#include "platform/volfiles_route.h"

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

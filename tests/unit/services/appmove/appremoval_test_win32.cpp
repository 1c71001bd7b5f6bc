// The mover over Windows' own junctions. Where the file system takes no
// junction (Wine answers the set request with an error) the move stops at
// its junction step, and its roll-back must leave every byte where it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/clock.h"
#include "services/appmove/appremoval.h"
#include "services/appmove/ntfsmp.h"
#include "testenv.h"

namespace fs = std::filesystem;

namespace {

// Windows' own form: the long-path prefix the files are reached through
// takes no forward slashes.
std::wstring Win(fs::path path)
{
    return zxtest::NativePath(path.make_preferred());
}

// Gives a set of "d path" and "f path hash" texts, so two snapshots are equal only if no entry
// appeared, vanished or changed its bytes. The hashes are comparable only within one run of the
// program.
std::set<std::wstring> TreeOf(const fs::path& root)
{
    std::set<std::wstring> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::wstring strRel = it->path().lexically_relative(root).wstring();
        if (it->is_directory()) {
            entries.insert(L"d " + strRel);
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            const std::string strData((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            entries.insert(L"f " + strRel + L" " + std::to_wstring(std::hash<std::string>()(strData)));
        }
    }
    return entries;
}

TEST(MoverWin32, JunctionStepOrItsRollBack)
{
    // The clock is a local object, so the previous one must be put back before the test returns.
    // The checks below are EXPECTs, which do not leave the function early.
    CManualClock clock;
    IPlatClock* pPrev = PlatSetClock(&clock);
    zxtest::TempDir tmp;
    fs::create_directories(tmp / "c/App/data");
    fs::create_directories(tmp / "d");
    std::ofstream(tmp / "c/App/app.exe", std::ios::binary) << std::string(5000, 'x');
    std::ofstream(tmp / "c/App/data/cfg.ini", std::ios::binary) << "[a]\r\n";
    const std::set<std::wstring> before = TreeOf(tmp.Path());

    TaskRecord task;
    SetTaskText(task.brwcsAppName, L"App");
    SetTaskText(task.brwcsOrignPath, Win(tmp / "c/App"));
    // Before a move the current path equals the original one; d/Apps does not exist yet, so the
    // move has to make it.
    SetTaskText(task.brwcsCurrentPath, Win(tmp / "c/App"));
    const std::wstring strDest = Win(tmp / "d/Apps/App");
    CAppRemoval mover;
    const uint32_t nResult = mover.Move(&task, strDest.c_str(), 0);
    if (nResult == E_SUCCESS) {
        wchar_t wsz[260] = {};
        uint32_t nTag = 0;
        EXPECT_EQ(GetObjectNmp()->GetMountPoint(task.brwcsOrignPath, wsz, 260, &nTag), E_SUCCESS);
        EXPECT_EQ(std::wstring(wsz), strDest);
        // The test itself enters the new place in the record, then a fresh mover restores from
        // that record alone.
        SetTaskText(task.brwcsCurrentPath, strDest);
        EXPECT_EQ(CAppRemoval().Restore(&task, 0), E_SUCCESS);
        // fs::remove takes only an empty folder. d/Apps was not there at the start, so it has to
        // go before the final comparison.
        fs::remove(tmp / "d/Apps");
    } else {
        // The failed move reports the original path as its text and leaves the task's state at 0.
        EXPECT_EQ(nResult, E_SPACEEXPAND_JUNCTION);
        EXPECT_EQ(mover.GetStatus()->nDetail, 0u);
        EXPECT_EQ(std::wstring(mover.GetStatus()->wszText), std::wstring(task.brwcsOrignPath));
        EXPECT_EQ(task.nState, 0u);
    }
    EXPECT_EQ(TreeOf(tmp.Path()), before);
    PlatSetClock(pPrev);
}

}  // namespace

namespace {

TEST(MountPointWin32, WhatTheFolderCallsAnswer)
{
    zxtest::TempDir tmp;
    fs::create_directories(tmp / "plain");
    fs::create_directories(tmp / "target");
    const std::wstring strPlain = Win(tmp / "plain");
    const std::wstring strMissing = Win(tmp / "missing");
    const std::wstring strTarget = L"\\??\\" + Win(tmp / "target");
    CNtfsMountPoint* p = GetObjectNmp();
    // The folder must exist beforehand: CreateMountPoint opens it and does not make it.
    EXPECT_EQ(p->CreateMountPoint(strMissing.c_str(), strTarget.c_str()), E_SPACEEXPAND_OPEN_FAILED);
    wchar_t wsz[260] = {};
    uint32_t nTag = 0;
    // An ordinary folder opens well enough, but the request for its junction data fails, hence a
    // different code than for a missing folder.
    EXPECT_EQ(p->GetMountPoint(strPlain.c_str(), wsz, 260, &nTag), E_SPACEEXPAND_IOCTL);
    EXPECT_EQ(p->DeleteMountPoint(strMissing.c_str()), E_SPACEEXPAND_OPEN_FAILED);
    // A real Windows makes the junction; Wine refuses the request and the
    // folder stays as it was.
    const uint32_t nMade = p->CreateMountPoint(strPlain.c_str(), strTarget.c_str());
    if (nMade == E_SUCCESS) {
        ASSERT_EQ(p->GetMountPoint(strPlain.c_str(), wsz, 260, &nTag), E_SUCCESS);
        EXPECT_EQ(nTag, 0xA0000003u);
        EXPECT_EQ(std::wstring(wsz), Win(tmp / "target"));
        EXPECT_EQ(p->DeleteMountPoint(strPlain.c_str()), E_SUCCESS);
    } else {
        EXPECT_EQ(nMade, E_SPACEEXPAND_IOCTL);
    }
    // Holds on both branches: DeleteMountPoint takes away the junction and leaves the empty folder
    // behind.
    EXPECT_TRUE(fs::is_directory(tmp / "plain") && fs::is_empty(tmp / "plain"));
}

}  // namespace

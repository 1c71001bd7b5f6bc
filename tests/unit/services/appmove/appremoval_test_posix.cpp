// The mover on temporary trees: junctions are symbolic links here. Every
// outcome is judged on the disk: `diff -r` against a copy of the item taken
// before, the link's target, and a snapshot of the whole tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "movefaults.h"
#include "platform/clock.h"
#include "platform/textconv.h"
#include "services/appmove/appremoval.h"
#include "testenv.h"
#include "toolrun.h"

namespace fs = std::filesystem;

namespace {

using zxtest::MoveFault;
using zxtest::MoveFaults;
using zxtest::MoveOp;

// Makes the missing parent folders first, so one call sets up a whole branch; an existing file is
// overwritten. Binary mode keeps "\r\n" byte for byte, which the sizes in the copy tests count on.
void WriteFile(const fs::path& path, const std::string& strContent)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << strContent;
}

std::wstring W(const fs::path& path)
{
    return PlatNarrowToWide(path.string());
}

// Turns backslashes into slashes, so a path reported by the mover can be compared with what
// fs::path::string() gives here.
std::string Slashed(const std::wstring& str)
{
    std::string s = PlatWideToNarrow(str);
    for (char& ch : s)
        if (ch == '\\')
            ch = '/';
    return s;
}

// Every entry below the root, links as links: "d path", "f path size hash",
// "l path target".
std::set<std::string> Snapshot(const fs::path& root)
{
    // A set, because the order in which a directory is walked is not fixed. The hashes are only
    // good for comparing snapshots within one run. Times and permissions are not recorded, so a
    // change in them goes unseen.
    std::set<std::string> entries;
    // The iterator does not follow directory links by default, so what lies behind "shared" or a
    // junction is listed only at its real place.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Lexically: fs::relative would resolve a link to its target's name.
        const std::string strRel = it->path().lexically_relative(root).string();
        // Must be asked before is_directory(), which follows links and would enter a link to a
        // folder as "d", losing its target.
        if (it->is_symlink()) {
            entries.insert("l " + strRel + " " + fs::read_symlink(it->path()).string());
        } else if (it->is_directory()) {
            entries.insert("d " + strRel);
        } else {
            const std::string strData = zxtest::ReadWholeFile(it->path());
            entries.insert("f " + strRel + " " + std::to_string(strData.size()) + " " +
                           std::to_string(std::hash<std::string>()(strData)));
        }
    }
    return entries;
}

// Returns an empty string only when diff exits with 0. Both a difference (1) and trouble such as a
// missing path (2) give text, so a failed comparison cannot pass for an equal one. Because links
// are not followed, two links are equal when their target texts are.
std::string Diff(const fs::path& a, const fs::path& b)
{
    const zxtest::ToolResult r =
        zxtest::RunTool("diff -r --no-dereference " + zxtest::ShellQuote(a.string()) + " " + zxtest::ShellQuote(b.string()));
    return r.nExit == 0 ? std::string() : "differ (" + std::to_string(r.nExit) + "): " + r.strOut;
}

struct Reports {
    std::vector<ProgressBlock> vecBlocks;
};

// The callback given to SetCallback, whose second argument comes back as pContext. The block is
// copied, so the collected reports do not depend on the mover's memory after the call.
int Collect(int nKind, const ProgressBlock* pBlock, int nSize, intptr_t, intptr_t, void* pContext)
{
    EXPECT_EQ(nKind, 0);
    EXPECT_EQ(nSize, 12);
    static_cast<Reports*>(pContext)->vecBlocks.push_back(*pBlock);
    return 0;
}

// A source partition "c" with the item "App" and a destination partition
// "d"; "outside" is what a link inside the item points to, and must outlive
// every delete. "ref" is the item as it was, for diff.
class MoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The mover's waits run on this manual clock, so tests can read the time slept or move the
        // time on. The previous clock is kept for TearDown.
        m_pPrevClock = PlatSetClock(&m_clock);
        WriteFile(m_tmp / "c/App/app.exe", std::string(3000, 'x'));
        // 10 bytes with both line ends; with app.exe's 3000 and more.bin's 70000 the item holds
        // 73,010 bytes.
        WriteFile(m_tmp / "c/App/data/cfg.ini", "[a]\r\nb=1\r\n");
        WriteFile(m_tmp / "c/App/data/deep/more.bin", std::string(70000, '\x5a'));
        // A folder without files, which a copy driven by files alone would miss; diff -r would
        // then report it as present on one side only.
        fs::create_directories(m_tmp / "c/App/empty");
        WriteFile(m_tmp / "outside/keep.txt", "not the item's");
        fs::create_directory_symlink(m_tmp / "outside", m_tmp / "c/App/shared");
        fs::create_directories(m_tmp / "d");
        fs::create_directories(m_tmp / "ref");
        // Taken with -a so that "shared" stays a link in the reference too; a followed link would
        // make each later diff fail.
        zxtest::RunTool("cp -a " + zxtest::ShellQuote((m_tmp / "c/App").string()) + " " +
                        zxtest::ShellQuote((m_tmp / "ref/App").string()));
        SetTaskText(m_task.brwcsAppName, L"App");
        SetTaskText(m_task.brwcsOrignPath, W(m_tmp / "c/App"));
        SetTaskText(m_task.brwcsCurrentPath, W(m_tmp / "c/App"));
        // The item's size in KiB, rounded up: 73,010 / 1024 is about 71.3.
        m_task.llFileSize = 72;
    }
    // m_clock dies with the fixture, so the global clock must be put back before that.
    void TearDown() override { PlatSetClock(m_pPrevClock); }

    // Covers the whole temporary root, "ref" and "outside" included, so a leftover temporary
    // folder on either partition shows up as a difference.
    std::set<std::string> Tree() const { return Snapshot(m_tmp.Path()); }
    fs::path Ref() const { return m_tmp / "ref/App"; }
    // The item moved to d/App, as the move page records it.
    void MoveToD()
    {
        // A failed ASSERT in here ends only this helper, not the test that called it.
        CAppRemoval mover;
        ASSERT_EQ(mover.Move(&m_task, W(m_tmp / "d/App").c_str(), 0), E_SUCCESS);
        // Move leaves the current path of the record alone, and Restore and Repair look for the
        // files there, so it has to be set by hand.
        SetTaskText(m_task.brwcsCurrentPath, W(m_tmp / "d/App"));
    }

    zxtest::TempDir m_tmp;
    CManualClock m_clock;
    IPlatClock* m_pPrevClock = nullptr;
    TaskRecord m_task;
};

TEST_F(MoverTest, MoveLeavesAJunctionToAnEqualCopy)
{
    Reports reports;
    CAppRemoval mover;
    mover.SetCallback(Collect, &reports);
    // "d/Apps" does not exist yet, so the move has to make both levels.
    const std::wstring strDest = W(m_tmp / "d/Apps/App");
    ASSERT_EQ(mover.Move(&m_task, strDest.c_str(), 0), E_SUCCESS);

    EXPECT_EQ(Diff(Ref(), m_tmp / "d/Apps/App"), "");
    ASSERT_TRUE(fs::is_symlink(m_tmp / "c/App"));
    EXPECT_EQ(fs::read_symlink(m_tmp / "c/App"), m_tmp / "d/Apps/App");
    // The trailing "/." makes diff go through the junction; without it, --no-dereference would
    // compare the link itself with a folder.
    EXPECT_EQ(Diff(Ref(), m_tmp / "c/App/."), "") << "the old path shows the item";
    // symlink_status does not follow links, so a dangling link left under this name would be found
    // as well; plain exists() would miss it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_tmp / "c/App_0")));
    // The inner link was made again as a link; what it points to is whole.
    EXPECT_TRUE(fs::is_symlink(m_tmp / "d/Apps/App/shared"));
    EXPECT_EQ(zxtest::ReadWholeFile(m_tmp / "outside/keep.txt"), "not the item's");
    EXPECT_EQ(m_task.nState, 1u);
    EXPECT_GT(m_task.llExecTime, 1700000000);
    EXPECT_EQ(Slashed(m_task.brwcsCurrentPath), (m_tmp / "c/App").string()) << "the caller sets the new path";
    EXPECT_EQ(mover.GetStatus()->nCode, 0u);

    // Reports without bytes mark fixed stages, and their exact order is checked. Reports with
    // bytes come from the copy, depend on the time passed and lie between 20 and 79, so they are
    // left out here.
    std::vector<int> vecFixed;
    for (const ProgressBlock& b : reports.vecBlocks)
        if (b.nBytes == 0)
            vecFixed.push_back(b.nPercent);
    EXPECT_EQ(vecFixed, (std::vector<int>{10, 20, 80, 85, 99, 100}));
}

TEST_F(MoverTest, MoveThenRestoreGivesTheOriginalTreeBack)
{
    // Equality with this snapshot also proves that neither c nor d keeps a numbered temporary
    // folder or an emptied destination.
    const std::set<std::string> before = Tree();
    MoveToD();
    CAppRemoval mover;
    ASSERT_EQ(mover.Restore(&m_task, 0), E_SUCCESS);
    EXPECT_EQ(Tree(), before);
    EXPECT_FALSE(fs::is_symlink(m_tmp / "c/App"));
    EXPECT_EQ(Diff(Ref(), m_tmp / "c/App"), "");
}

TEST_F(MoverTest, TemporaryNameSkipsTakenNumbers)
{
    fs::create_directories(m_tmp / "c/App_0");
    WriteFile(m_tmp / "c/App_0/own.txt", "someone's");
    std::wstring strName;
    // Starts at a value TempName would not give, so the check below shows that the number was
    // written.
    int n = -1;
    ASSERT_TRUE(CAppRemoval::TempName(W(m_tmp / "c/App"), &strName, &n));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(Slashed(strName), (m_tmp / "c/App_1").string());

    // A move through App_1 leaves App_0 alone, and so does its roll-back.
    const std::set<std::string> before = Tree();
    {
        // The junction is refused after the item was renamed aside and copied, which forces a
        // roll-back through App_1. The block ends the faults before MoveToD, so that the same move
        // can then succeed.
        MoveFaults faults({{MoveOp::SetReparse, L"/c/App", 50}});
        CAppRemoval mover;
        EXPECT_EQ(mover.Move(&m_task, W(m_tmp / "d/App").c_str(), 0), E_SPACEEXPAND_JUNCTION);
        // Rename faults and counts go by the new name: the rename back to c/App is not counted
        // here.
        EXPECT_EQ(faults.Calls(MoveOp::Rename, L"/c/App_1"), 1);
    }
    EXPECT_EQ(Tree(), before);
    MoveToD();
    EXPECT_EQ(zxtest::ReadWholeFile(m_tmp / "c/App_0/own.txt"), "someone's");
    EXPECT_EQ(Diff(Ref(), m_tmp / "d/App"), "");
}

// An error that says the folder is in use is worth another try, up to three in all; others end the
// move at the first. Two failures with access denied mean success on the third try, while a
// sharing violation that never ends gives up after three.
TEST_F(MoverTest, ARenameIsTriedAgainOnlyWhileTheFolderIsHeld)
{
    struct Case {
        DWORD dwError;
        int nTimes;
        uint32_t nResult;
        int nTries;
    };
    const Case cases[] = {
        {PLAT_ERR_ACCESS_DENIED, 2, E_SUCCESS, 3},
        {PLAT_ERR_SHARING_VIOLATION, -1, E_SPACEEXPAND_RENAME, 3},
        {PLAT_ERR_LOCK_VIOLATION, 1, E_SUCCESS, 2},
        {PLAT_ERR_PATH_NOT_FOUND, -1, E_SPACEEXPAND_RENAME, 1},
        {PLAT_ERR_NOT_SAME_DEVICE, -1, E_SPACEEXPAND_RENAME, 1},
    };
    const std::set<std::string> before = Tree();
    for (const Case& c : cases) {
        MoveFaults faults({{MoveOp::Rename, L"/c/App_0", c.dwError, c.nTimes}});
        // The slept time adds up over the cases, so only the difference belongs to this one.
        const uint64_t nSleeps = m_clock.GetSleptMilliseconds();
        CAppRemoval mover;
        EXPECT_EQ(mover.Move(&m_task, W(m_tmp / "d/App").c_str(), 0), c.nResult) << c.dwError;
        EXPECT_EQ(faults.Calls(MoveOp::Rename, L"/c/App_0"), c.nTries) << c.dwError;
        // The wait also follows a try that succeeds: three tries take at least 300 ms, not 200.
        EXPECT_GE(m_clock.GetSleptMilliseconds() - nSleeps, 100u * c.nTries) << "100 ms after every try";
        if (c.nResult == E_SUCCESS) {
            // Undoes the move so that the next case starts from the same tree. The new path goes
            // into a copy, because m_task must still name c/App as the current path.
            TaskRecord moved = m_task;
            SetTaskText(moved.brwcsCurrentPath, W(m_tmp / "d/App"));
            ASSERT_EQ(CAppRemoval().Restore(&moved, 0), E_SUCCESS);
        } else {
            // Detail 0 with the item's own path stands for the rename aside; a failed Restore
            // gives 1 when the copy cannot be renamed into place.
            EXPECT_EQ(mover.GetStatus()->nDetail, 0u);
            EXPECT_EQ(Slashed(mover.GetStatus()->wszText), (m_tmp / "c/App").string());
        }
        EXPECT_EQ(Tree(), before) << c.dwError;
    }
}

TEST_F(MoverTest, ProfileCompatibilityJunctionsAreLeftAlone)
{
    // A profile's "Application Data": a link carrying reparse point, system,
    // hidden and not-indexed. It is not copied, entered or deleted, so the
    // folder aside keeps it (and stays, for a restart to take).
    fs::create_directory_symlink(m_tmp / "outside", m_tmp / "c/App/Application Data");
    MoveFaults faults({});
    faults.Dress(L"/Application Data", PLAT_ATTR_SYSTEM | PLAT_ATTR_HIDDEN | 0x2000u);
    CAppRemoval mover;
    EXPECT_EQ(mover.Move(&m_task, W(m_tmp / "d/App").c_str(), 0), E_SPACEEXPAND_TEMP_LEFT);
    // "ref" was copied before this link was added, so an empty diff also shows that the link was
    // not carried over.
    EXPECT_EQ(Diff(Ref(), m_tmp / "d/App"), "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_tmp / "d/App/Application Data")));
    EXPECT_TRUE(fs::is_symlink(m_tmp / "c/App_0/Application Data"));
    EXPECT_EQ(fs::read_symlink(m_tmp / "c/App"), m_tmp / "d/App");
    EXPECT_EQ(zxtest::ReadWholeFile(m_tmp / "outside/keep.txt"), "not the item's");
    EXPECT_EQ(faults.Calls(MoveOp::List, L"/Application Data"), 0) << "never entered";
}

TEST_F(MoverTest, TheFolderIsReleasedBeforeEveryTry)
{
    // Writes privileges, service stops and process ends into one list, so their order relative to
    // each other can be checked.
    class CRecordingRelease : public IAppFolderRelease {
    public:
        void StopFolderServices(const std::wstring& s) override { vecCalls.push_back("stop " + Slashed(s)); }
        void TerminateFolderProcesses(const std::wstring& s) override { vecCalls.push_back("end " + Slashed(s)); }
        void EnablePriviledge(const wchar_t* psz) override { vecCalls.push_back(PlatWideToNarrow(psz)); }
        std::vector<std::string> vecCalls;
    };
    CRecordingRelease release;
    // The release object is global and this one is local to the test, so the previous one is put
    // back as soon as the move is over.
    IAppFolderRelease* pPrev = SetAppFolderRelease(&release);
    // Moved before: the item's files live apart from its junction.
    SetTaskText(m_task.brwcsOrignPath, W(m_tmp / "c/Old"));
    {
        // One failed rename means two tries, and so two stop/end pairs below. The temporary name
        // App_0 comes from the current path, not from c/Old.
        MoveFaults faults({{MoveOp::Rename, L"/c/App_0", PLAT_ERR_SHARING_VIOLATION, 1}});
        EXPECT_EQ(CAppRemoval().Move(&m_task, W(m_tmp / "d/App").c_str(), 0), E_SUCCESS);
    }
    SetAppFolderRelease(pPrev);
    const std::string strOrig = (m_tmp / "c/Old").string(), strCur = (m_tmp / "c/App").string();
    // The privileges are asked for once, ahead of the tries. Services are stopped by the original
    // path, processes ended by the current path.
    EXPECT_EQ(release.vecCalls, (std::vector<std::string>{"SeBackupPrivilege", "SeCreateSymbolicLinkPrivilege",
                                                          "stop " + strOrig, "end " + strCur, "stop " + strOrig,
                                                          "end " + strCur}));
    // The junction is made at the original path, although the files were taken from c/App.
    EXPECT_EQ(fs::read_symlink(m_tmp / "c/Old"), m_tmp / "d/App");
}

// Every way a move can fail, with the status it leaves and the tree after:
// unchanged wherever the files allow it.
TEST_F(MoverTest, FailedMovesLeaveTheTreeAsItWas)
{
    // What must be on the disk afterwards: the tree as before, the item whole but still under
    // c/App_0, or the item moved with remains of c/App_0 left over.
    enum After { Unchanged, UnderTemp, MovedTempLeft };
    struct Case {
        const char* pszWhat;
        std::vector<MoveFault> faults;
        std::string strOrig;   // empty: c/App
        std::string strDest;   // below the temporary root
        // Runs before the snapshot, so what it changes counts as part of the tree that must
        // survive.
        void (*pPrepare)(const fs::path& root);
        uint32_t nCode;
        uint32_t nDetail;
        std::string strText;  // below the temporary root; "=" the path as given; empty: no text
        After nAfter;
    };
    // The detail splits a code: 503 gives 1 for a destination holding files and 0 for one that is
    // a file; 505 gives 0 for a folder not made, 1 for a file not read or written, 2 for a folder
    // not listed. Copy failures name the source below c/App_0, even when the destination refused,
    // because the item is renamed aside before the copy starts.
    const Case cases[] = {
        {"original path a root", {}, "/ab", "d/App", nullptr, 32, 1, "=", Unchanged},
        {"current path missing", {}, "", "d/App", [](const fs::path& r) { fs::rename(r / "c/App", r / "c/Gone"); },
         502, 0, "c/App", Unchanged},
        {"destination holds files", {}, "", "d/App", [](const fs::path& r) { WriteFile(r / "d/App/x.txt", "x"); },
         503, 1, "d/App", Unchanged},
        {"destination is a file", {}, "", "d/App", [](const fs::path& r) { WriteFile(r / "d/App", "x"); }, 503, 0,
         "d/App", Unchanged},
        {"destination inside the item", {}, "", "c/App/sub", nullptr, 32, 2, "c/App/sub", Unchanged},
        {"destination not made", {{MoveOp::CreateFolder, L"/d/Apps/App", PLAT_ERR_ACCESS_DENIED}}, "", "d/Apps/App",
         nullptr, 504, 0, "d/Apps/App", Unchanged},
        {"sub-folder not made", {{MoveOp::CreateFolder, L"/d/Apps/App/data", PLAT_ERR_DISK_FULL}}, "", "d/Apps/App",
         nullptr, 505, 0, "c/App_0/data", Unchanged},
        {"file not read", {{MoveOp::OpenRead, L"/more.bin", PLAT_ERR_READ_FAULT}}, "", "d/Apps/App", nullptr, 505, 1,
         "c/App_0/data/deep/more.bin", Unchanged},
        {"file not written", {{MoveOp::OpenWrite, L"/cfg.ini", PLAT_ERR_DISK_FULL}}, "", "d/App", nullptr, 505, 1,
         "c/App_0/data/cfg.ini", Unchanged},
        {"folder not listed", {{MoveOp::List, L"/c/App_0/data", PLAT_ERR_ACCESS_DENIED}}, "", "d/App", nullptr, 505, 2,
         "c/App_0/data", Unchanged},
        {"junction refused", {{MoveOp::SetReparse, L"/c/App", 50}}, "", "d/Apps/App", nullptr, 510, 0, "c/App",
         Unchanged},
        {"junction refused into an empty destination", {{MoveOp::SetReparse, L"/c/App", 50}}, "", "d/App",
         [](const fs::path& r) { fs::create_directories(r / "d/App"); }, 510, 0, "c/App", Unchanged},
        {"junction refused, no way back",
         {{MoveOp::SetReparse, L"/c/App", 50}, {MoveOp::Rename, L"/c/App", PLAT_ERR_ACCESS_DENIED}}, "", "d/App",
         nullptr, 508, 0, "", UnderTemp},
        {"temporary folder stays", {{MoveOp::RemoveFolder, L"/c/App_0/data/deep", PLAT_ERR_ACCESS_DENIED}}, "",
         "d/App", nullptr, 507, 0, "c/App_0", MovedTempLeft},
    };
    for (const Case& c : cases) {
        // Each case gets its own copy of the fixture's tree, since some leave it changed.
        zxtest::TempDir tmp;
        fs::copy(m_tmp.Path(), tmp.Path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // The inner links point to this run's "outside".
        for (const char* pszLink : {"c/App/shared", "ref/App/shared"}) {
            // Removes only the link. The copied one still leads to the fixture's "outside", so a
            // delete that went through it would not be noticed in this run's tree.
            fs::remove(tmp / pszLink);
            fs::create_directory_symlink(tmp / "outside", tmp / pszLink);
        }
        if (c.pPrepare)
            c.pPrepare(tmp.Path());
        const std::set<std::string> before = Snapshot(tmp.Path());
        TaskRecord task = m_task;
        SetTaskText(task.brwcsOrignPath, c.strOrig.empty() ? W(tmp / "c/App") : PlatNarrowToWide(c.strOrig));
        SetTaskText(task.brwcsCurrentPath, W(tmp / "c/App"));
        uint32_t nResult = 0;
        AppRemovalStatus status;
        {
            // The faults hold only within this block; the checks and the clean-up after it work on
            // the plain file system. The status is copied out because the mover ends here too.
            MoveFaults faults(c.faults);
            CAppRemoval mover;
            nResult = mover.Move(&task, W(tmp / c.strDest).c_str(), 0);
            status = *mover.GetStatus();
        }
        EXPECT_EQ(nResult, c.nCode) << c.pszWhat;
        EXPECT_EQ(status.nCode, c.nCode) << c.pszWhat;
        EXPECT_EQ(status.nDetail, c.nDetail) << c.pszWhat;
        // "=" expects the path exactly as it was passed in, for paths that do not lie below the
        // temporary root.
        const std::string strText = c.strText.empty()   ? ""
                                    : c.strText == "="  ? c.strOrig
                                                        : (tmp / c.strText).string();
        EXPECT_EQ(Slashed(status.wszText), strText) << c.pszWhat;
        // This holds for the leftover temporary folder as well, where the item has in fact moved,
        // so nState alone does not tell where the files are.
        EXPECT_EQ(task.nState, 0u) << c.pszWhat;
        switch (c.nAfter) {
        case Unchanged:
            // This covers the destination too: a d/Apps made for the move must be gone again,
            // while an empty d/App that was there before must still be there.
            EXPECT_EQ(Snapshot(tmp.Path()), before) << c.pszWhat;
            break;
        case UnderTemp:
            // The way back is a rename to c/App, which the second fault refuses. The first rename,
            // to c/App_0, passes because faults go by the new name.
            EXPECT_EQ(Diff(tmp / "ref/App", tmp / "c/App_0"), "") << c.pszWhat;
            EXPECT_FALSE(fs::exists(tmp / "d/App")) << c.pszWhat;
            break;
        case MovedTempLeft:
            EXPECT_EQ(Diff(tmp / "ref/App", tmp / "d/App"), "") << c.pszWhat;
            EXPECT_EQ(fs::read_symlink(tmp / "c/App"), tmp / "d/App") << c.pszWhat;
            // Only the removal of this folder is refused: its file is already deleted, and the
            // folders above it stay because they are not empty.
            EXPECT_TRUE(fs::is_empty(tmp / "c/App_0/data/deep")) << c.pszWhat;
            break;
        }
        EXPECT_EQ(zxtest::ReadWholeFile(tmp / "outside/keep.txt"), "not the item's") << c.pszWhat;
    }
}

TEST_F(MoverTest, FailedRestoresLeaveTheItemMoved)
{
    MoveToD();
    // The state after the move is what each failed restore must return to. That lets the cases
    // share one tree, unlike those of the failed moves.
    const std::set<std::string> moved = Tree();
    struct Case {
        const char* pszWhat;
        std::vector<MoveFault> faults;
        void (*pPrepare)(const fs::path& root);
        std::string strCurrent;  // empty: d/App
        uint32_t nCode;
        uint32_t nDetail;
        std::string strText;  // below the root; "=" the path as given
        bool bUnchanged;
    };
    // Restore renames d/App aside to d/App_0, copies from there into c/App_1, and puts that in the
    // junction's place. Code 506 therefore has two details: 0 when the rename aside fails, naming
    // d/App, and 1 when the copy cannot take the name c/App.
    const Case cases[] = {
        {"current path a root", {}, nullptr, "/d", 32, 1, "=", true},
        {"files gone", {}, nullptr, "/nowhere/App", 502, 1, "=", true},
        {"copy fails", {{MoveOp::OpenRead, L"/app.exe", PLAT_ERR_READ_FAULT}}, nullptr, "", 505, 1,
         "d/App_0/app.exe", true},
        {"copy's folder not made", {{MoveOp::CreateFolder, L"/c/App_1", PLAT_ERR_ACCESS_DENIED}}, nullptr, "", 504,
         0, "c/App_1", true},
        {"junction not removed", {{MoveOp::DeleteReparse, L"/c/App", PLAT_ERR_ACCESS_DENIED}}, nullptr, "", 511, 0,
         "c/App", true},
        // The files go back and the junction is made again, resolving to them.
        {"copy not renamed into place", {{MoveOp::Rename, L"/c/App", PLAT_ERR_ACCESS_DENIED}}, nullptr, "", 506, 1,
         "c/App", true},
        {"folder aside not renamed", {{MoveOp::Rename, L"/d/App_0", PLAT_ERR_SHARING_VIOLATION}}, nullptr, "", 506, 0,
         "d/App", true},
    };
    for (const Case& c : cases) {
        TaskRecord task = m_task;
        // An empty strCurrent keeps d/App, the path MoveToD recorded.
        if (!c.strCurrent.empty())
            SetTaskText(task.brwcsCurrentPath, PlatNarrowToWide(c.strCurrent));
        uint32_t nResult = 0;
        AppRemovalStatus status;
        {
            MoveFaults faults(c.faults);
            CAppRemoval mover;
            nResult = mover.Restore(&task, 0);
            status = *mover.GetStatus();
        }
        EXPECT_EQ(nResult, c.nCode) << c.pszWhat;
        EXPECT_EQ(status.nCode, c.nCode) << c.pszWhat;
        EXPECT_EQ(status.nDetail, c.nDetail) << c.pszWhat;
        EXPECT_EQ(Slashed(status.wszText), c.strText == "=" ? c.strCurrent : (m_tmp / c.strText).string())
            << c.pszWhat;
        if (c.bUnchanged) {
            EXPECT_EQ(Tree(), moved) << c.pszWhat;
        }
    }

    // A junction deleted by hand: nothing to restore onto.
    fs::remove(m_tmp / "c/App");
    const std::set<std::string> lost = Tree();
    CAppRemoval mover;
    EXPECT_EQ(mover.Restore(&m_task, 0), E_SPACEEXPAND_SRC_NOT_EXIT);
    // Detail 0 with the original path means that the junction is missing; the "files gone" case
    // gives 1 with the current path.
    EXPECT_EQ(mover.GetStatus()->nDetail, 0u);
    EXPECT_EQ(Slashed(mover.GetStatus()->wszText), (m_tmp / "c/App").string());
    EXPECT_EQ(Tree(), lost);
}

TEST_F(MoverTest, RestoreNeverDeletesWhatTookTheOriginalPath)
{
    MoveToD();
    // Someone writes into the original path between the junction's removal
    // and the copy's rename into place.
    class CIntruder : public MoveFaults {
    public:
        explicit CIntruder(fs::path orig) : MoveFaults({}), m_orig(std::move(orig)) {}
        bool RenameFolder(const std::wstring& a, const std::wstring& b, bool bReplace) override
        {
            // Acts only on a rename whose new name is the original path. The junction is gone by
            // then, so WriteFile makes a real folder there and the rename meets a folder with a
            // file in it. The exists() check keeps a repeated try from writing the file again.
            if (::Slashed(b) == m_orig.string() && !fs::exists(m_orig / "user.txt"))
                WriteFile(m_orig / "user.txt", "the user's");
            return MoveFaults::RenameFolder(a, b, bReplace);
        }

    private:
        fs::path m_orig;
    };
    CIntruder intruder(m_tmp / "c/App");
    CAppRemoval mover;
    EXPECT_EQ(mover.Restore(&m_task, 0), E_SPACEEXPAND_ROLLBACK);
    EXPECT_EQ(mover.GetStatus()->nDetail, 1u);
    // Neither the failed rename nor the roll-back may clear the original path, even though that
    // leaves no junction there.
    EXPECT_EQ(zxtest::ReadWholeFile(m_tmp / "c/App/user.txt"), "the user's");
    EXPECT_EQ(Diff(Ref(), m_tmp / "d/App"), "") << "the files are back where the task says";
}

TEST_F(MoverTest, RestoreWhoseTemporaryFolderStaysCountsAsDone)
{
    MoveToD();
    MoveFaults faults({{MoveOp::RemoveFolder, L"/d/App_0", PLAT_ERR_ACCESS_DENIED}});
    CAppRemoval mover;
    EXPECT_EQ(mover.Restore(&m_task, 0), E_SPACEEXPAND_TEMP_LEFT);
    // This result is not E_SUCCESS and still counts as done, so a caller has to ask
    // AppMoveSucceeded rather than compare with E_SUCCESS.
    EXPECT_TRUE(AppMoveSucceeded(mover.GetStatus()->nCode));
    EXPECT_EQ(Diff(Ref(), m_tmp / "c/App"), "");
    EXPECT_FALSE(fs::is_symlink(m_tmp / "c/App"));
    // Only the removal of the top folder is refused; its contents are deleted, so no second copy
    // of the item stays behind.
    EXPECT_TRUE(fs::is_empty(m_tmp / "d/App_0"));
}

TEST_F(MoverTest, RepairMakesALostJunctionAgain)
{
    MoveToD();
    const fs::path orig = m_tmp / "c/App";
    struct Case {
        const char* pszWhat;
        void (*pPrepare)(const fs::path& orig, const fs::path& root);
        uint32_t nResult;
    };
    const Case cases[] = {
        {"junction deleted", [](const fs::path& o, const fs::path&) { fs::remove(o); }, E_SUCCESS},
        {"an empty folder in its place",
         [](const fs::path& o, const fs::path&) {
             fs::remove(o);
             fs::create_directory(o);
         },
         E_SUCCESS},
        {"a junction to elsewhere",
         [](const fs::path& o, const fs::path& r) {
             fs::remove(o);
             fs::create_directory_symlink(r / "outside", o);
         },
         E_SUCCESS},
        {"a folder with files in its place",
         [](const fs::path& o, const fs::path&) {
             fs::remove(o);
             WriteFile(o / "new.txt", "the user's");
         },
         E_SPACEEXPAND_OCCUPIED},
        {"a file in its place",
         [](const fs::path& o, const fs::path&) {
             // The case before leaves a folder with a file in it, which remove() would not delete.
             fs::remove_all(o);
             WriteFile(o, "the user's");
         },
         E_SPACEEXPAND_OCCUPIED},
    };
    // The cases run on one tree and their order matters: each pPrepare clears what the case before
    // it left at c/App. After a success that is a link, for which remove() is enough.
    for (const Case& c : cases) {
        c.pPrepare(orig, m_tmp.Path());
        // Taken after pPrepare, so a refused repair is shown to leave the user's folder or file
        // untouched.
        const std::set<std::string> before = Tree();
        EXPECT_EQ(CAppRemoval().Repair(&m_task), c.nResult) << c.pszWhat;
        if (c.nResult == E_SUCCESS) {
            EXPECT_EQ(fs::read_symlink(orig), m_tmp / "d/App") << c.pszWhat;
            EXPECT_EQ(Diff(Ref(), orig / "."), "") << c.pszWhat;
        } else {
            EXPECT_EQ(Tree(), before) << c.pszWhat;
        }
        EXPECT_EQ(zxtest::ReadWholeFile(m_tmp / "outside/keep.txt"), "not the item's") << c.pszWhat;
    }
    // Clears the file the last case left, so that the refused junction below starts from an empty
    // place.
    fs::remove_all(m_tmp / "c/App");
    {
        // A junction the file system refuses leaves no folder behind.
        MoveFaults faults({{MoveOp::SetReparse, L"/c/App", 50}});
        EXPECT_EQ(CAppRemoval().Repair(&m_task), E_SPACEEXPAND_JUNCTION);
        EXPECT_FALSE(fs::exists(fs::symlink_status(m_tmp / "c/App")));
    }
    // With no files at the current path, Repair must stop before it makes a junction that leads
    // nowhere.
    TaskRecord gone = m_task;
    SetTaskText(gone.brwcsCurrentPath, W(m_tmp / "d/Nothing"));
    EXPECT_EQ(CAppRemoval().Repair(&gone), E_SPACEEXPAND_SRC_NOT_EXIT);
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_tmp / "c/App")));
}

TEST_F(MoverTest, CopyReportsShareTheirSpanByBytes)
{
    // Every file read moves the clock past the 2 s a copy report waits for.
    class CTickingFiles : public MoveFaults {
    public:
        explicit CTickingFiles(CManualClock& clock) : MoveFaults({}), m_clock(clock) {}
        PlatVolFile OpenRead(const std::wstring& p) override
        {
            // Moving the clock as a file is opened makes a report due for each of the three files.
            // It stands still while a file is copied, so the 70,000 bytes do not give a second
            // one.
            m_clock.Advance(2500);
            return MoveFaults::OpenRead(p);
        }

    private:
        CManualClock& m_clock;
    };
    struct Case {
        int64_t llKib;
    };
    // 73,010 bytes in three files; a size of 0 KiB counts as 1024 bytes, so
    // its reports stop one short of the span's end.
    for (const Case& c : {Case{0}, Case{1000}}) {
        // A fresh copy for each round, as the size and the current path are changed in it.
        TaskRecord task = m_task;
        task.llFileSize = c.llKib;
        Reports reports;
        {
            CTickingFiles files(m_clock);
            CAppRemoval mover;
            mover.SetCallback(Collect, &reports);
            ASSERT_EQ(mover.Move(&task, W(m_tmp / "d/App").c_str(), 0), E_SUCCESS);
            SetTaskText(task.brwcsCurrentPath, W(m_tmp / "d/App"));
            // A separate mover without a callback puts the item back for the next round and adds
            // nothing to the reports.
            ASSERT_EQ(CAppRemoval().Restore(&task, 0), E_SUCCESS);
        }
        uint64_t nBytes = 0;
        int nReports = 0;
        for (const ProgressBlock& b : reports.vecBlocks) {
            if (b.nBytes == 0)
                continue;
            ++nReports;
            // nBytes holds the bytes since the last report, not a running total, so the sum must
            // come to the item's whole size.
            nBytes += b.nBytes;
            // Only whole seconds count: 3000 bytes in 2500 ms give a rate of 1500.
            EXPECT_EQ(b.nRate, b.nBytes / 2) << "bytes over 2500 ms count as over 2 s";
            const uint64_t nTotal = (static_cast<uint64_t>(c.llKib) + 1) * 1024;
            // With 1000 KiB the total is 1001 * 1024 = 1,025,024, so 73,010 bytes give 60 * 73,010
            // / 1,025,024 = 4 and the last report says 24. With 0 KiB the total is 1024, the
            // quotient is far above 59, and the cap holds the report at 79, below the fixed 80
            // that follows the copy.
            EXPECT_EQ(b.nPercent, static_cast<int>(20 + std::min<uint64_t>(60 * nBytes / nTotal, 59))) << c.llKib;
        }
        EXPECT_EQ(nReports, 3) << c.llKib;
        EXPECT_EQ(nBytes, 73010u) << c.llKib;
    }
}

}  // namespace

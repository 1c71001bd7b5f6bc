// The console's restart road end to end: a command whose volume stays in use
// (as the running Windows' volumes do) leaves the hand-off file, the
// boot-execute entry and the boot-state files, asks the power seam for a
// restart and changes no disk; the boot-time runner then runs the queue and
// the disks end as a direct run leaves them. Every failure on the road stops
// it with its text and leaves nothing behind.
#include "restartroadtest.h"

using namespace restartroadtest;

namespace {

TEST_F(RestartRoad, AQueueInUseIsCarriedOverAndTheRunnerCompletesIt)
{
    const DiskSet direct = MakeSet(m_dir.Path() / "direct");
    std::vector<PartRow> want;
    {
        COperation op;
        EXPECT_EQ(Command(direct, op), 0) << m_out.Text();
        zxtest::ImageDiskList list(direct.List());
        want = ReadLayout();
    }
    const DiskSet carried = MakeSet(m_dir.Path() / "carried");
    const uint64_t nMbrBefore = Digest(carried.mbr);
    const uint64_t nGptBefore = Digest(carried.gpt);
    zxtest::PowerRecorder power;
    {
        InUseOperation op;
        m_out.Clear();
        EXPECT_EQ(Command(carried, op), 0) << "carried over, restart asked for";
        EXPECT_EQ(op.m_nLockCalls, 4) << "four collections, three dismounting steps between them";
    }
    EXPECT_EQ(m_out.Text().find(kTextCannotLock), std::wstring::npos);
    EXPECT_EQ(power.m_vecAsked, (std::vector<std::string>{"privilege", "restart"}));
    EXPECT_TRUE(fs::exists(m_pWindows->File()));
    EXPECT_TRUE(EntryRegistered());
    EXPECT_FALSE(Has("bootstat.dat"));
    EXPECT_TRUE(Has("bootstat2.dat"));
    EXPECT_EQ(m_log.Count("Restart computer to complete this operations."), 1u);
    EXPECT_EQ(Digest(carried.mbr), nMbrBefore) << "nothing runs before the restart";
    EXPECT_EQ(Digest(carried.gpt), nGptBefore);

    // After the restart: the boot-time program runs the queue.
    {
        zxtest::ImageDiskList list(carried.List());
        int32_t nRun = 0;
        ASSERT_EQ(RunBootTimeQueue(-1, &nRun), BootRun_Done) << m_out.Text();
        EXPECT_EQ(nRun, 1);
        EXPECT_EQ(ReadLayout(), want);
    }
    EXPECT_FALSE(EntryRegistered());
    EXPECT_EQ(m_store.List(), (std::vector<std::wstring>{kWindowsEntry}));
}

TEST_F(RestartRoad, AnyStopOnTheRoadLeavesNothingBehind)
{
    struct Case {
        const char* pszName;
        const wchar_t* pszText;
        int nMissing;       // 1: kvzx.sys missing
        bool bFileFails;    // the hand-off file cannot be written
        bool bEntryFails;   // the boot-execute list cannot be written
        bool bRestartRefused;
        bool bKept;         // the hand-off, entry and boot status stay for a restart by hand
    };
    const Case cases[] = {
        {"boot-time files missing", L"<0110>", 1, false, false, false, false},
        {"hand-off file fails", L"<0111>", 0, true, false, false, false},
        {"registration fails", L"<0112>", 0, false, true, false, false},
        {"restart refused", L"<0113>", 0, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const DiskSet set = MakeSet(m_dir.Path() / c.pszName);
        const uint64_t nBefore = Digest(set.mbr);
        const fs::path& win = m_pWindows->Folder();
        if (c.nMissing)
            fs::remove(win / "system32" / "kvzx.sys");
        if (c.bFileFails)
            fs::create_directories(m_pWindows->File());  // a folder where the file belongs
        m_store.Set({kWindowsEntry});
        m_store.FailWrites(c.bEntryFails);
        zxtest::PowerRecorder power;
        power.m_bAccept = !c.bRestartRefused;
        InUseOperation op;
        m_out.Clear();
        EXPECT_EQ(Command(set, op), 1);
        EXPECT_NE(m_out.Text().find(std::wstring(c.pszText) + L"\n"), std::wstring::npos) << m_out.Text();
        EXPECT_EQ(power.m_vecAsked.empty(), !c.bRestartRefused);
        EXPECT_EQ(m_out.Text().find(kTextCannotLock) != std::wstring::npos, !c.bKept);
        EXPECT_EQ(fs::is_regular_file(m_pWindows->File()), c.bKept);
        EXPECT_EQ(EntryRegistered(), c.bKept);
        EXPECT_EQ(Has("bootstat.dat"), !c.bKept);
        EXPECT_EQ(Has("bootstat2.dat"), c.bKept);
        EXPECT_EQ(Digest(set.mbr), nBefore);
        // Back to a fresh Windows folder for the next case.
        fs::remove_all(m_pWindows->File());
        if (Has("bootstat2.dat"))
            fs::rename(win / "bootstat2.dat", win / "bootstat.dat");
        std::ofstream(win / "system32" / "kvzx.sys") << "stand-in";
    }
}

TEST_F(RestartRoad, InsideWinPETheQueueRunsWithoutARestart)
{
    const DiskSet direct = MakeSet(m_dir.Path() / "direct");
    std::vector<PartRow> want;
    {
        COperation op;
        EXPECT_EQ(Command(direct, op), 0);
        zxtest::ImageDiskList list(direct.List());
        want = ReadLayout();
    }
    const DiskSet set = MakeSet(m_dir.Path() / "pe");
    InsideWinPE sys;
    ISys* pPrevious = SetObjectSys(&sys);
    zxtest::PowerRecorder power;
    InUseOperation op;
    const int nExit = Command(set, op);
    SetObjectSys(pPrevious);
    EXPECT_EQ(nExit, 0) << m_out.Text();
    EXPECT_TRUE(power.m_vecAsked.empty());
    EXPECT_FALSE(fs::exists(m_pWindows->File()));
    zxtest::ImageDiskList list(set.List());
    EXPECT_EQ(ReadLayout(), want);
}

}  // namespace

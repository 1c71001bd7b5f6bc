// The console's restart road end to end: a command whose volume stays in use
// (as the running Windows' volumes do) leaves the hand-off file, the
// boot-execute entry and the boot-state files, asks the power seam for a
// restart and changes no disk; the boot-time runner then runs the queue and
// the disks end as a direct run leaves them. Every failure on the road stops
// it with its text and leaves nothing behind.
#include "restartroadtest.h"

#include "osenvpass.h"
#include "platform/osenv.h"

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

// Windows 10 to every version check; everything else as the process has it.
class Windows10 : public zxtest::PassingOsEnv {
public:
    bool GetVersionEx(PlatOsVersion* pVersion, bool) override
    {
        *pVersion = {10, 0, 19045, 2, 1};
        return true;
    }
};

// The console's queue shown as one partition copy (disk 0's first partition
// onto the GPT disk) whose source stays in use; a run only counts.
class InUseCopy : public InUseOperation {
public:
    int GetCount() override { return m_bCopy ? 1 : InUseOperation::GetCount(); }
    OperationRecord* GetRecord(int32_t nIndex) override
    {
        if (!m_bCopy)
            return InUseOperation::GetRecord(nIndex);
        return nIndex == 0 ? &m_copy : nullptr;
    }
    int Execute(IProgress* pProgress) override
    {
        ++m_nExecuted;
        pProgress->SetStepCount(1);
        pProgress->SetStep(0);
        pProgress->Update();
        return 1;
    }
    bool m_bCopy = false;
    OperationRecord m_copy {};
    int m_nExecuted = 0;
};

// When its volumes stay in use, the console asks what the window's Apply
// asks: a single copy whose source would not lock runs at once from a shadow
// copy of the source when the snapshot services allow it; anything else, or
// a copy without them, takes the restart road; inside WinPE it runs anyway
// and nothing is asked.
TEST_F(RestartRoad, ACopyInUseRunsFromAShadowCopyWhenApplyWouldLetIt)
{
    struct Case {
        const char* pszName;
        bool bCopy;
        DWORD nVolsnap;  // 4 running, 1 stopped
        bool bWinPE;
        int nExecuted;
        int nOptionFlag;
        std::vector<std::string> vecAsked;
    };
    const std::vector<Case> cases = {
        {"a copy, snapshot services running", true, 4, false, 1, 1, {"query volsnap", "query vss"}},
        {"a copy, no snapshot service", true, 1, false, 0, 0, {"query volsnap", "privilege", "restart"}},
        {"a format", false, 4, false, 0, 0, {"privilege", "restart"}},
        {"a copy inside WinPE", true, 4, true, 1, 0, {}},
    };
    PartCopyExtra plain {0, 0, 0, 0, 0};
    Windows10 windows;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const DiskSet set = MakeSet(m_dir.Path() / c.pszName);
        zxtest::ImageDiskList list(set.List());
        ManagerPtr pMgr(CreateObjectMgr());
        ASSERT_EQ(pMgr->InitManager(), 1);
        // The source as Windows would show it: NTFS with a letter.
        IPartMgr* pPm = pMgr->GetFirst()->GetDisk(0)->GetPartMgr();
        IPart* pSource = nullptr;
        for (IPart* p = pPm->GetFirstPart(); p && !pSource; p = pPm->GetNextPart())
            if (p->GetStartSector() == kPart1)
                pSource = p;
        ASSERT_NE(pSource, nullptr);
        if (c.bCopy) {
            pSource->SetFileSystem(FSys_Ntfs);
            pSource->SetDriveLetter(L'D');
        }
        pMgr->Add(pMgr->GetFirst()->Clone());
        InUseCopy op;
        op.Init(pMgr.get());
        op.m_bCopy = c.bCopy;
        op.m_copy.Type = Opt_PartCopy;
        op.m_copy.Snapshot = pMgr->GetLast();
        op.m_copy.DiskIndex = 0;
        op.m_copy.StartSector = kPart1;
        op.m_copy.DestDiskIndex = 1;
        op.m_copy.NewStartSector = 2048;
        op.m_copy.Param = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&plain));
        m_store.Set({kWindowsEntry});
        zxtest::PowerRecorder power;
        power.m_states = {{"volsnap", c.nVolsnap}, {"vss", 4}};
        InsideWinPE pe;
        ISys* pPrevious = c.bWinPE ? SetObjectSys(&pe) : nullptr;
        m_log.Clear();
        {
            CMDLINE_PARAMS p;
            InitCmdLineParams(p, kCommand);
            ASSERT_EQ(ParseCmdLine(p), 1);
            CCmdOperation cmd(pMgr.get(), &op);
            cmd.Run(p);
        }
        if (c.bWinPE)
            SetObjectSys(pPrevious);
        EXPECT_EQ(op.m_nExecuted, c.nExecuted);
        EXPECT_EQ(op.GetOptionFlag(), c.nOptionFlag);
        EXPECT_EQ(op.m_copy.ShadowCopy, c.nOptionFlag) << "the copy reads a shadow copy only when it runs now";
        EXPECT_EQ(power.m_vecAsked, c.vecAsked);
        EXPECT_EQ(m_log.Count("restart road ended with"), c.nExecuted ? 0u : 1u);
        fs::remove_all(m_pWindows->File());
        if (Has("bootstat2.dat"))
            fs::rename(m_pWindows->Folder() / "bootstat2.dat", m_pWindows->Folder() / "bootstat.dat");
    }
}

}  // namespace

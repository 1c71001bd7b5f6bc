// The restart road through a recording host: the order of its steps, the
// checks made before the first change, the undo after a failed hand-off and
// the restart that only the power seam's stand-in hears of.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "applyqueue.h"
#include "uimodel/applyroad.h"

using namespace uim;
using applyq::ApplyQueueFixture;

namespace {

constexpr int64_t kRoadStart = 2048;

class RecordingHost : public IRestartRoadHost {
public:
    void ShowDiskIdConflict(int32_t nLater, int32_t nEarlier) override
    {
        Note("conflict " + std::to_string(nLater) + " " + std::to_string(nEarlier));
    }
    int RunRestartDialog(bool bModeChoice, bool bHint, uint8_t* pMode) override
    {
        Note(std::string("dialog") + (bModeChoice ? " choice" : "") + (bHint ? " hint" : ""));
        *pMode = m_nMode;
        return m_nDialogResult;
    }
    bool AskClearDestination(int32_t nDest) override
    {
        Note("ask1090 " + std::to_string(nDest));
        return m_bClearYes;
    }
    bool BootTimeFilesPresent() override
    {
        Note("files");
        return m_bFiles;
    }
    void InitDiskSignature(int32_t nDisk) override { Note("signature " + std::to_string(nDisk)); }
    bool SetBootStatusAside() override
    {
        Note("bootstat aside");
        return true;
    }
    void RestoreBootStatus() override { Note("bootstat back"); }
    void CreateOsMarkTag() override { Note("tag"); }
    void RemoveOsMarkTag() override { Note("untag"); }
    void SaveInstallVolumeId() override { Note("volume id"); }
    void ShowText(const wchar_t* pszKey) override { Note("text " + std::string(pszKey, pszKey + 4)); }
    void AppendInfoCode(int nKind) override { Note("info " + std::to_string(nKind)); }
    void SaveUsageRecord() override { Note("usage"); }
    void DeleteStaleTags() override { Note("stale tags"); }
    bool Restart() override
    {
        Note("restart");
        return m_bRestartAccepted;
    }
    void Note(const std::string& str) { m_vecCalls.push_back(str); }

    std::vector<std::string> m_vecCalls;
    uint8_t m_nMode = kRestartModeBootTime;
    int m_nDialogResult = kRestartDialogOk;
    bool m_bClearYes = true;
    bool m_bFiles = true;
    bool m_bRestartAccepted = true;
};

using Calls = std::vector<std::string>;

class RestartRoad : public ApplyQueueFixture {
protected:
    void SetUp() override
    {
        AddMbrDisk(1048576, {{0x80, 0x07, kRoadStart, 65536}}, 0x11111111);
        AddMbrDisk(1048576, {{0, 0x07, kRoadStart, 65536}}, 0x22222222);
        Load();
        Queue(Opt_SetLabel, 0, kRoadStart);
        Queue(Opt_Format, 1, kRoadStart);
    }
    RestartRoadResult Run(const RestartRoadInput& in) { return RunRestartRoad(&m_op, m_pMgr.get(), in, &m_host); }
    RecordingHost m_host;
};

TEST_F(RestartRoad, StepsRunInOrderAndEndInTheRestart)
{
    EXPECT_EQ(Run({{0}, false, false}), RestartRoadResult::Restarting);
    EXPECT_EQ(m_host.m_vecCalls, (Calls{"dialog", "files", "bootstat aside", "tag", "volume id", "info 103",
                                        "info 101", "usage", "stale tags", "restart"}));
    EXPECT_EQ(m_op.m_vecHandOffModes, (std::vector<int32_t>{0}));
    EXPECT_EQ(m_op.m_nDumps, 1);
}

TEST_F(RestartRoad, AFailedHandOffUndoesTheBootStateAndNeverRestarts)
{
    for (int nResult : {kHandOffFileFailed, kHandOffEntryFailed}) {
        SCOPED_TRACE(nResult);
        m_host.m_vecCalls.clear();
        m_op.m_nHandOffResult = nResult;
        EXPECT_EQ(Run({{0}, false, false}), RestartRoadResult::Stopped);
        const std::string strText = nResult == kHandOffFileFailed ? "text 0111" : "text 0112";
        EXPECT_EQ(m_host.m_vecCalls, (Calls{"dialog", "files", "bootstat aside", "tag", "volume id", strText,
                                            "untag", "bootstat back"}));
    }
    EXPECT_EQ(m_op.m_nDumps, 0);
}

TEST_F(RestartRoad, MissingBootTimeFilesStopBeforeAnyChange)
{
    m_host.m_bFiles = false;
    EXPECT_EQ(Run({{0}, false, false}), RestartRoadResult::Stopped);
    EXPECT_EQ(m_host.m_vecCalls, (Calls{"dialog", "files", "text 0110"}));
    EXPECT_TRUE(m_op.m_vecHandOffModes.empty());
}

TEST_F(RestartRoad, RefusedRestartShowsItsText)
{
    m_host.m_bRestartAccepted = false;
    EXPECT_EQ(Run({{0}, false, false}), RestartRoadResult::RestartFailed);
    EXPECT_EQ(m_host.m_vecCalls.back(), "text 0113");
}

TEST_F(RestartRoad, DialogResultsAndTheModeChoice)
{
    struct Case {
        const char* pszName;
        bool bSystemTouched, bRetried;
        int bLockBlocked;
        int nDialog;
        RestartRoadResult result;
        std::string strDialog;
    };
    const Case cases[] = {
        {"try again without the choice", false, false, 0, kRestartDialogTryAgain, RestartRoadResult::TryAgain,
         "dialog"},
        {"cancelled", false, false, 0, 2, RestartRoadResult::Stopped, "dialog"},
        {"the choice never tries again", true, false, 0, kRestartDialogTryAgain, RestartRoadResult::Stopped,
         "dialog choice"},
        {"retried", false, true, 0, 2, RestartRoadResult::Stopped, "dialog choice"},
        {"lock blocked by an alignment", false, false, 1, 2, RestartRoadResult::Stopped, "dialog choice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_host.m_vecCalls.clear();
        m_host.m_nDialogResult = c.nDialog;
        m_op.m_bLockBlocked = c.bLockBlocked;
        EXPECT_EQ(Run({{0}, c.bSystemTouched, c.bRetried}), c.result);
        EXPECT_EQ(m_host.m_vecCalls, Calls{c.strDialog});
    }
    EXPECT_TRUE(m_op.m_vecHandOffModes.empty());
}

TEST_F(RestartRoad, WinPEModeIsHandedOverAndHintedForAResizeOnTheWindowsDisk)
{
    EveryLayout(0, kRoadStart, [](IPart* p) { p->SetBoot(1); });
    Queue(Opt_Movsize, 0, kRoadStart);
    m_host.m_nMode = kRestartModeWinPE;
    EXPECT_EQ(Run({{0, 2}, true, false}), RestartRoadResult::Restarting);
    EXPECT_EQ(m_host.m_vecCalls.front(), "dialog choice hint");
    EXPECT_EQ(m_op.m_vecHandOffModes, (std::vector<int32_t>{1}));
}

TEST_F(RestartRoad, MigrationQuestionAndNewSignatureComeBeforeTheBootState)
{
    OperationRecord& rec = Queue(Opt_PartCopy, 0, kRoadStart);
    rec.DestDiskIndex = 1;
    PartCopyExtra extra{0, 1, 0, 1, 0};
    rec.Param = reinterpret_cast<uintptr_t>(&extra);
    FindDisk(rec.Snapshot, 1)->SetBootSignature(0);
    m_host.m_bClearYes = false;
    EXPECT_EQ(Run({{0}, false, false}), RestartRoadResult::Stopped);
    EXPECT_EQ(m_host.m_vecCalls, (Calls{"dialog", "ask1090 1"}));

    m_host.m_vecCalls.clear();
    m_host.m_bClearYes = true;
    EXPECT_EQ(Run({{0}, false, false}), RestartRoadResult::Restarting);
    EXPECT_EQ(Calls(m_host.m_vecCalls.begin(), m_host.m_vecCalls.begin() + 5),
              (Calls{"dialog", "ask1090 1", "files", "signature 1", "bootstat aside"}));
    rec.Param = 0;
}

TEST(RestartRoadConflict, SameSignatureStopsBeforeTheDialog)
{
    zxtest::TempDir dir;
    zxtest::LogCapture log;
    std::wstring strList;
    for (int i = 0; i < 2; ++i) {
        auto path = dir.Path() / ("c" + std::to_string(i) + ".img");
        zxtest::MakeImage(path, 512, 65536);
        zxtest::WriteSector(path, 512, 0, zxtest::MakeMbrSector(512, {{0, 0x07, kRoadStart, 8192}}, true, 0x5555AAAA));
        strList += (i ? L";" : L"") + zxtest::DiskEntry(path);
    }
    zxtest::ImageDiskList list(strList);
    ManagerPtr pMgr(CreateObjectMgr());
    ASSERT_EQ(pMgr->InitManager(), 1);
    applyq::BareQueue op;
    op.Init(pMgr.get());
    RecordingHost host;
    EXPECT_EQ(RunRestartRoad(&op, pMgr.get(), {{}, false, false}, &host), RestartRoadResult::Stopped);
    EXPECT_EQ(host.m_vecCalls, Calls{"conflict 1 0"});
    EXPECT_TRUE(op.m_vecHandOffModes.empty());
}

// Which stopped runs hand the rest of the queue to the boot-time mode.
TEST(RestartRoadAfterARun, WhichStoppedRunsCarryTheRestOver)
{
    struct Case {
        const char* pszName;
        int nCode, nKind;
        bool bCarriedOver, bAllowed;
        bool bWant;
    };
    const Case cases[] = {
        {"56 on an ordinary operation", 56, 3, false, false, true},
        {"another code is reported, not carried", 55, 3, false, true, false},
        {"stopped by the user", 23, 3, false, true, false},
        {"52 on an ordinary operation is reported", 52, 3, false, true, false},
        {"kind 33: 52 the first time", 52, 33, false, false, true},
        {"kind 33: 52 not twice", 52, 33, true, false, false},
        {"kind 33: 56 is reported", 56, 33, false, true, false},
        {"kind 34: 56 where the apply step allowed it", 56, 34, false, true, true},
        {"kind 34: 56 without that", 56, 34, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(RunNeedsCarryOver(c.nCode, c.nKind, c.bCarriedOver, c.bAllowed), c.bWant);
    }
}

// What the progress dialog does when a run succeeded, and where it offers
// the shut-down box.
TEST(ProgressEnd, WhatASuccessfulRunEndsWith)
{
    struct Case {
        const char* pszName;
        bool bTicked, bResume, bFinishFlag;
        int nKind;
        SuccessEnd want;
    };
    const Case cases[] = {
        {"the box ticked in Windows", true, false, false, 3, SuccessEnd::Shutdown},
        {"the box ticked in WinPE", true, true, false, 3, SuccessEnd::WinPEShutdown},
        {"the box wins over the notice", true, false, true, 3, SuccessEnd::Shutdown},
        {"an executor asked for the notice", false, false, true, 3, SuccessEnd::PeNotice},
        {"a plain run", false, false, false, 3, SuccessEnd::Message},
        {"a quick partition shows nothing", false, false, false, 31, SuccessEnd::Quiet},
        {"a quick partition in WinPE shows nothing", false, true, false, 31, SuccessEnd::Quiet},
        {"a run in WinPE ends with the notice", false, true, false, 3, SuccessEnd::PeNotice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(ChooseSuccessEnd(c.bTicked, c.bResume, c.bFinishFlag, c.nKind), c.want);
    }
    EXPECT_TRUE(OffersShutdownBox(false, false));
    EXPECT_TRUE(OffersShutdownBox(false, true));
    EXPECT_FALSE(OffersShutdownBox(true, false));
    EXPECT_TRUE(OffersShutdownBox(true, true));
}

} // namespace

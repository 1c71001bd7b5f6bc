// Apply in the main window on image disks, by real input: the tool bar's
// Apply runs the lock pass, the summary lists the queue with its estimate,
// Proceed asks and runs it in the progress dialog, the result is reported
// and the disks are read again. Cancel at the summary writes nothing; a
// write fault stops the run with its report. A queue whose volumes stay in
// use is handed over at a restart through the restart dialog; a volume event
// discards the queue and reads the disks again. The images are left in
// ZX_GUI_IMAGES for the host's tools (tests/gui/judge-opdialogs.sh).
#include <gtest/gtest.h>

#include <windows.h>

#include <dbt.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/mainfrm.h"
#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/core/tagfile.h"
#include "engine/lang/langfmt.h"
#include "engine/ops/optimpl.h"
#include "engine/report/progress.h"
#include "guienv.h"
#include "guiharness.h"
#include "handofftest.h"
#include "inuseop.h"
#include "mainwindowtest.h"
#include "platform/image/imagedisks.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "powerfake.h"
#include "programrun.h"
#include "services/powerstate.h"
#include "services/smartprov.h"
#include "testenv.h"
#include "ui/apply/applyshowdlg.h"
#include "ui/apply/progressdlg.h"
#include "ui/apply/resultdlg.h"
#include "ui/apply/richtext.h"
#include "ui/attrdlg/flagdlgs.h"
#include "ui/disklist/disklistview.h"
#include "ui/opdlg/formatdlg.h"
#include "ui/reboot/penotice.h"
#include "ui/reboot/rebootmsgdlg.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidepanel.h"
#include "uimodel/maincmds.h"
#include "uimodel/resviewmodel.h"

namespace {

using namespace gui;

constexpr int64_t kApplyFat16Start = 2048;      // fat-disk.img: FAT16, 64 MiB
constexpr int64_t kApplyFat32Start = 133120;    // fat-disk.img: FAT32, 128 MiB

class MainsPower : public IPowerState {
public:
    PowerState Read() override { return PowerState{1, 100}; }
};

std::wstring WindowTextOf(HWND h)
{
    wchar_t sz[2048] = {};
    ::GetWindowTextW(h, sz, 2048);
    return sz;
}

// A visible dialog with the title, other than hNot.
HWND WaitDialog(const wchar_t* pszTitle, int nTimeoutMs, HWND hNot = nullptr)
{
    HWND h = nullptr;
    WaitUntil([&] {
        h = ::FindWindowW(L"#32770", pszTitle);
        return h && h != hNot && ::IsWindowVisible(h);
    }, nTimeoutMs);
    return h && h != hNot && ::IsWindowVisible(h) ? h : nullptr;
}

// The static text of a message box.
std::wstring BoxText(HWND hBox)
{
    HWND hText = ::GetDlgItem(hBox, 0xFFFF);
    return hText ? WindowTextOf(hText) : std::wstring();
}

// What the driver of one Apply saw.
struct ApplySeen {
    std::wstring strList;
    std::wstring strEstimate;
    bool bCheckShown = true;
    std::vector<std::string> vecLayout;
    bool bAsked = false;
    std::wstring strPercentAtEnd;
    std::wstring strResult;     // the success box's text or the failure report
};

class ApplyGui : public MainWindowTest {
protected:
    void SetUp() override
    {
        SetApplyChainTexts();
        m_pPrevPower = SetPowerStateSource(&m_power);
    }
    void TearDown() override
    {
        SetPowerStateSource(m_pPrevPower);
        PlatClearFaults();
        MainWindowTest::TearDown();
    }
    void Open(const std::string& strCopy, std::unique_ptr<COperation> pOp = nullptr)
    {
        MainWindowTest::Open("fat-disk.img", strCopy, 0, std::string(), std::move(pOp));
    }
    // Queues NTFS with a label on the FAT32 partition through the format dialog.
    void QueueNtfsFormat()
    {
        Select(kApplyFat32Start);
        CFormatDlg dlg(m_pFrame);
        RunModalWithDriver([&] { return m_pFrame->RunOperationDialog(&dlg, Opt_Format); },
                           [&](HWND h) {
                               HWND hFs = ::GetDlgItem(h, IDC_FORMAT_FS);
                               ::SendMessageW(hFs, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                                              reinterpret_cast<LPARAM>(L"NTFS"));
                               ::SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDC_FORMAT_FS, CBN_SELCHANGE),
                                              reinterpret_cast<LPARAM>(hFs));
                               ::SetDlgItemTextW(h, IDC_FORMAT_LABEL, L"NEWVOL");
                               ::SetFocus(::GetDlgItem(h, IDC_FORMAT_LABEL));
                               ::Sleep(100);
                               PressAndWaitGone(h, VK_RETURN);
                           },
                           8000);
    }
    void QueueSetActive(int64_t nStart)
    {
        Select(nStart);
        CSetActiveDlg dlg(m_pFrame);
        RunModalWithDriver([&] { return m_pFrame->RunOperationDialog(&dlg, Opt_SetActive); },
                           [&](HWND h) { PressAndWaitGone(h, VK_RETURN); }, 8000);
    }

    // Clicks Apply while this thread pumps; the driver works the chain from
    // the lock pass on and says when it is done.
    void ClickApply(const std::function<void()>& driver)
    {
        HWND hApply = FindChildById(m_pFrame->m_hWnd, uim::CmdApply);
        ASSERT_NE(hApply, nullptr);
        ASSERT_TRUE(::IsWindowEnabled(hApply));
        std::atomic<bool> bDone{false};
        std::thread t([&] {
            // Left of the centre and low: away from the count badge at the top right.
            RECT rc;
            ::GetWindowRect(hApply, &rc);
            Click(rc.left + (rc.right - rc.left) / 3, rc.top + (rc.bottom - rc.top) * 2 / 3);
            driver();
            bDone = true;
        });
        PumpUntil([&] { return bDone.load() && !m_pFrame->m_bApplying; }, 60000);
        // The finish message reaches the window last: the reload runs here.
        Pump(500);
        PumpUntil([&] { return !FindDialogOf(::GetCurrentThreadId()); }, 10000);
        t.join();
    }
    // Summary -> Proceed -> question -> progress -> the end's box or report.
    void DriveRun(ApplySeen& seen, bool bExpectFailure)
    {
        HWND hSummary = WaitDialog(Shipped(L"0102").c_str(), 15000);
        ASSERT_NE(hSummary, nullptr);
        ::Sleep(200);
        seen.strList = GetRichText(::GetDlgItem(hSummary, IDC_APPLY_LIST));
        seen.strEstimate = WindowTextOf(::GetDlgItem(hSummary, IDC_APPLY_ESTIMATE));
        seen.bCheckShown = ::IsWindowVisible(::GetDlgItem(hSummary, IDC_APPLY_CHECK)) != 0;
        seen.vecLayout = CheckLayout(hSummary);
        SaveWindowScreenshot(hSummary, bExpectFailure ? "apply_summary_fault" : "apply_summary");
        KeyPress(VK_RETURN);
        if (HWND hAsk = WaitDialog(Shipped(L"1609").c_str(), 5000, hSummary)) {
            seen.bAsked = BoxText(hAsk) == Shipped(L"0108");
            PressAndWaitGone(hAsk, VK_RETURN);
        }
        HWND hProgress = WaitDialog(Shipped(L"0264").c_str(), 10000);
        ASSERT_NE(hProgress, nullptr);
        // The picture is taken once the dialog has shown and painted itself.
        WaitUntil([&] { return ::IsWindowVisible(hProgress) != FALSE; }, 3000);
        ::RedrawWindow(hProgress, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        DWORD_PTR dwPainted = 0;
        ::SendMessageTimeoutW(hProgress, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &dwPainted);
        SaveWindowScreenshot(hProgress, "apply_progress");
        if (bExpectFailure) {
            HWND hNote = WaitDialog(Shipped(L"0144").c_str(), 60000);
            ASSERT_NE(hNote, nullptr);
            ::Sleep(200);
            seen.strResult = WindowTextOf(::GetDlgItem(hNote, IDC_RESULT_TEXT));
            for (const std::string& str : CheckLayout(hNote))
                seen.vecLayout.push_back(str);
            SaveWindowScreenshot(hNote, "apply_result_failed");
            PressAndWaitGone(hNote, VK_RETURN);
        } else {
            HWND hBox = WaitDialog(Shipped(L"1609").c_str(), 60000, hProgress);
            ASSERT_NE(hBox, nullptr);
            ::Sleep(200);
            seen.strPercentAtEnd = WindowTextOf(::GetDlgItem(hProgress, IDC_PRG_TOTAL_PERCENT));
            for (const std::string& str : CheckLayout(hProgress))
                seen.vecLayout.push_back(str);
            SaveWindowScreenshot(hProgress, "apply_progress_done");
            SaveWindowScreenshot(hBox, "apply_result_ok");
            seen.strResult = BoxText(hBox);
            PressAndWaitGone(hBox, VK_RETURN);
        }
        if (HWND hReload = WaitDialog(Shipped(L"0282").c_str(), 3000))
            SaveWindowScreenshot(hReload, "apply_reload");
    }

    MainsPower m_power;
    IPowerState* m_pPrevPower = nullptr;
};

TEST_F(ApplyGui, LayoutAndTheWholeChainForFormatAndSetActive)
{
    Open("apply-format-active.img");
    QueueNtfsFormat();
    QueueSetActive(kApplyFat16Start);
    ASSERT_EQ(m_pOp->GetCount(), 2);
    ASSERT_EQ(PanelItems(), 2);

    ApplySeen seen;
    ClickApply([&] { DriveRun(seen, false); });

    EXPECT_NE(seen.strList.find(FormatLangText(Shipped(L"0105"), 1, 2)), std::wstring::npos);
    EXPECT_NE(seen.strList.find(FormatLangText(Shipped(L"0105"), 2, 2)), std::wstring::npos);
    EXPECT_EQ(seen.strEstimate, FormatLangText(Shipped(L"0114"), L"00:00:30"));
    EXPECT_FALSE(seen.bCheckShown);
    EXPECT_TRUE(seen.vecLayout.empty()) << seen.vecLayout.front();
    EXPECT_TRUE(seen.bAsked);
    EXPECT_EQ(seen.strPercentAtEnd, L"100%");
    EXPECT_EQ(seen.strResult, Shipped(L"0928"));
    // The queue and the lists are empty; the views show the disks as read again.
    EXPECT_EQ(m_pOp->GetCount(), 0);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);
    EXPECT_EQ(PanelItems(), 0);
    ASSERT_NE(PartAt(kApplyFat32Start), nullptr);
    EXPECT_EQ(PartAt(kApplyFat32Start)->GetFileSystem(), FSys_Ntfs);
    EXPECT_EQ(PartAt(kApplyFat16Start)->IsActive(), 1);
    SaveWindowScreenshot(m_pFrame->m_hWnd, "apply_main_window_after");
}

TEST_F(ApplyGui, CancelAtTheSummaryWritesNothing)
{
    Open("apply-cancel.img");
    QueueNtfsFormat();
    ASSERT_EQ(m_pOp->GetCount(), 1);
    PlatClearFaults();
    bool bSummary = false;
    ClickApply([&] {
        HWND hSummary = WaitDialog(Shipped(L"0102").c_str(), 15000);
        bSummary = hSummary != nullptr;
        if (hSummary)
            PressAndWaitGone(hSummary, VK_ESCAPE);
    });
    EXPECT_TRUE(bSummary);
    EXPECT_EQ(PlatGetWriteCount(0), 0u);
    EXPECT_EQ(m_pOp->GetCount(), 1);
    EXPECT_EQ(PanelItems(), 1);
    EXPECT_EQ(FindDialogOf(::GetCurrentThreadId()), nullptr);
}

TEST_F(ApplyGui, LayoutOfTheReportWhenAWriteFaultStopsTheRun)
{
    Open("apply-fault.img");
    QueueNtfsFormat();
    // Every write into the FAT32 partition fails.
    PlatInjectFault(0, kApplyFat32Start, 262144, PlatFaultWriteError);
    ApplySeen seen;
    ClickApply([&] { DriveRun(seen, true); });
    // The report: the error's line (the shipped text up to its number), the reason, the stop.
    const std::wstring strEnded = Shipped(L"0205").substr(0, Shipped(L"0205").find(L"%d"));
    EXPECT_EQ(seen.strResult.rfind(strEnded, 0), 0u) << std::string(seen.strResult.begin(), seen.strResult.end());
    EXPECT_NE(seen.strResult.find(Shipped(L"0206")), std::wstring::npos);
    EXPECT_NE(seen.strResult.find(Shipped(L"1087")), std::wstring::npos);
    EXPECT_TRUE(seen.vecLayout.empty()) << seen.vecLayout.front();
    // The run is over: the lists are empty and the disk was read again.
    EXPECT_EQ(m_pOp->GetCount(), 0);
    EXPECT_EQ(PanelItems(), 0);
    ASSERT_NE(PartAt(kApplyFat16Start), nullptr);
}

// Cancel while a long wipe of the FAT32 partition runs: the question, then
// the wipe stops at its next block, the record after it never runs, and the
// note reports error 23 without calling it a failure that stopped the run.
TEST_F(ApplyGui, CancelDuringTheRunStopsWithCode23)
{
    TestLang().SetShipped({L"0268"});
    Open("apply-cancel-run.img");
    // Twenty passes of random data over 128 MiB: far longer than the cancel takes.
    ASSERT_EQ(m_pOp->WipeSpaceEx(2, 0, kApplyFat32Start, 20, 1), 1);
    QueueSetActive(kApplyFat16Start);
    ASSERT_EQ(m_pOp->GetCount(), 2);
    std::wstring strAsked, strResult;
    bool bProgress = false, bCancelEnabled = false;
    ClickApply([&] {
        HWND hSummary = WaitDialog(Shipped(L"0102").c_str(), 15000);
        if (!hSummary)
            return;
        PressAndWaitGone(hSummary, VK_RETURN);
        if (HWND hAsk = WaitDialog(Shipped(L"1609").c_str(), 5000, hSummary))
            PressAndWaitGone(hAsk, VK_RETURN);
        HWND hProgress = WaitDialog(Shipped(L"0264").c_str(), 10000);
        bProgress = hProgress != nullptr;
        if (!hProgress)
            return;
        ::Sleep(1000);
        SaveWindowScreenshot(hProgress, "apply_progress_mid_run");
        HWND hCancel = ::GetDlgItem(hProgress, IDCANCEL);
        bCancelEnabled = hCancel && ::IsWindowEnabled(hCancel);
        const POINT pt = CenterOf(hCancel);
        Click(pt.x, pt.y);
        if (HWND hQuestion = WaitDialog(Shipped(L"1609").c_str(), 5000, hProgress)) {
            strAsked = BoxText(hQuestion);
            PressAndWaitGone(hQuestion, VK_RETURN);
        }
        if (HWND hNote = WaitDialog(Shipped(L"0144").c_str(), 30000)) {
            ::Sleep(200);
            strResult = WindowTextOf(::GetDlgItem(hNote, IDC_RESULT_TEXT));
            SaveWindowScreenshot(hNote, "apply_result_cancelled");
            PressAndWaitGone(hNote, VK_RETURN);
        }
    });
    EXPECT_TRUE(bProgress);
    EXPECT_TRUE(bCancelEnabled);
    EXPECT_EQ(strAsked, Shipped(L"0268"));
    std::wstring strEnded23 = FormatLangText(Shipped(L"0205"), 23);
    while (!strEnded23.empty() && (strEnded23.back() == L'\n' || strEnded23.back() == L'\r'))
        strEnded23.pop_back();
    EXPECT_EQ(strResult.rfind(strEnded23, 0), 0u) << std::string(strResult.begin(), strResult.end());
    EXPECT_EQ(strResult.find(Shipped(L"1087")), std::wstring::npos);
    EXPECT_EQ(m_pOp->GetCount(), 0);
    EXPECT_EQ(PanelItems(), 0);
    ASSERT_NE(PartAt(kApplyFat16Start), nullptr);
    EXPECT_EQ(PartAt(kApplyFat16Start)->IsActive(), 0) << "the record after the cancelled one never ran";
}

// A queue resumed inside WinPE ends with the WinPE notice instead of the
// success box; its second button comes back, and the main window the
// resume had hidden is shown again and reads the disks.
TEST_F(ApplyGui, AResumedRunEndsWithTheWinPENotice)
{
    TestLang().SetShipped({L"1650", L"1337", L"1339"});
    Open("apply-resume.img");
    QueueSetActive(kApplyFat16Start);
    ASSERT_EQ(m_pOp->GetCount(), 1);
    static std::vector<bool> s_vecEnds;
    s_vecEnds.clear();
    const PeNoticeEndFn pfnOld = SetPeNoticeEnd([](bool bRestart) { s_vecEnds.push_back(bRestart); });
    m_pFrame->ShowWindow(SW_HIDE);
    CProgressDlg progress(nullptr);
    progress.SetOperation(m_pOp.get());
    progress.m_bResume = 1;
    std::wstring strTitle, strMessage;
    RunModalWithDriver([&] { return progress.DoModal(); },
                       [&](HWND hProgress) {
                           strTitle = WindowTextOf(hProgress);
                           HWND hNotice = nullptr;
                           WaitUntil([&] {
                               hNotice = ::FindWindowW(L"#32770", Shipped(L"1609").c_str());
                               return hNotice && ::IsWindowVisible(hNotice) &&
                                      ::GetDlgItem(hNotice, IDC_PE_COMPLETED_SECOND);
                           }, 30000);
                           if (!hNotice || !::GetDlgItem(hNotice, IDC_PE_COMPLETED_SECOND))
                               return;
                           ::Sleep(200);
                           strMessage = WindowTextOf(::GetDlgItem(hNotice, IDC_PE_COMPLETED_MESSAGE));
                           const POINT pt = CenterOf(::GetDlgItem(hNotice, IDC_PE_COMPLETED_SECOND));
                           Click(pt.x, pt.y);
                           WaitUntil([&] { return !::IsWindow(hProgress); }, 10000);
                       },
                       40000);
    SetPeNoticeEnd(pfnOld);
    // The finish message reaches the window: the reload runs here.
    Pump(500);
    PumpUntil([&] { return !FindDialogOf(::GetCurrentThreadId()); }, 10000);
    EXPECT_EQ(strTitle, Shipped(L"1650"));
    EXPECT_EQ(strMessage, Shipped(L"1337"));
    EXPECT_TRUE(s_vecEnds.empty()) << "the program goes on";
    EXPECT_TRUE(::IsWindowVisible(m_pFrame->m_hWnd));
    EXPECT_EQ(m_pOp->GetCount(), 0);
    ASSERT_NE(PartAt(kApplyFat16Start), nullptr);
    EXPECT_EQ(PartAt(kApplyFat16Start)->IsActive(), 1);
}

// ---- the restart road ----

using zxtest::InUseOperation;

// The restart dialog's controls as a driver reads them.
struct RebootSeen {
    bool bShown = false;
    bool bRetryShown = false;
    bool bRetryChecked = false;
    bool bPeEnabled = false;
    bool bPeChecked = false;
    bool bPreOsChecked = false;
    std::wstring strHeading;
    std::vector<std::string> vecLayout;
};

HWND WaitRebootDialog(int nTimeoutMs)
{
    HWND h = nullptr;
    WaitUntil([&] {
        h = ::FindWindowW(L"#32770", Shipped(L"1609").c_str());
        return h && ::IsWindowVisible(h) && ::GetDlgItem(h, IDC_REBOOT_PE);
    }, nTimeoutMs);
    return h && ::GetDlgItem(h, IDC_REBOOT_PE) ? h : nullptr;
}

RebootSeen ReadRebootDialog(HWND h)
{
    RebootSeen seen;
    seen.bShown = h != nullptr;
    if (!h)
        return seen;
    ::Sleep(200);
    seen.bRetryShown = ::IsWindowVisible(::GetDlgItem(h, IDC_REBOOT_RETRY)) != 0;
    seen.bRetryChecked = ::IsDlgButtonChecked(h, IDC_REBOOT_RETRY) == BST_CHECKED;
    seen.bPeEnabled = ::IsWindowEnabled(::GetDlgItem(h, IDC_REBOOT_PE)) != 0;
    seen.bPeChecked = ::IsDlgButtonChecked(h, IDC_REBOOT_PE) == BST_CHECKED;
    seen.bPreOsChecked = ::IsDlgButtonChecked(h, IDC_REBOOT_PREOS) == BST_CHECKED;
    seen.strHeading = WindowTextOf(::GetDlgItem(h, IDC_REBOOT_HEADING));
    seen.vecLayout = CheckLayout(h);
    return seen;
}

// Clicks the middle of the left end of a control: a check box's box, a
// radio button's circle.
void ClickLeftEnd(HWND hCtl)
{
    RECT rc;
    ::GetWindowRect(hCtl, &rc);
    Click(rc.left + 6, (rc.top + rc.bottom) / 2);
    ::Sleep(150);
}

// The restart road's surroundings: the running Windows' folder with the
// boot-time program's files, the boot-execute list in memory, the power seam
// recording what it is asked (nothing restarts), the program in a folder of
// the test's own (no usage record or setting lands beside the test program).
class RestartGui : public ApplyGui {
protected:
    void SetUp() override
    {
        ApplyGui::SetUp();
        TestLang().SetShipped(
            {L"1333", L"1657", L"1658", L"1661", L"1662", L"1668", L"1669", L"1670", L"0110", L"0111", L"0113"});
        PlatSetModulePathForTest(zxtest::NativePath(m_dir.Path() / "program" / "Zeltrix.exe"));
        std::filesystem::create_directories(m_dir.Path() / "program");
        m_pWindows = std::make_unique<handofftest::WindowsFolder>(m_dir.Path() / "Windows");
        const std::filesystem::path& win = m_pWindows->Folder();
        std::filesystem::create_directories(win / "system32");
        std::ofstream(win / "kvzx.exe") << "stand-in";
        std::ofstream(win / "system32" / "kvzx.sys") << "stand-in";
        std::ofstream(win / "bootstat.dat") << "status";
        m_store.Set({L"autocheck autochk *"});
    }
    void TearDown() override
    {
        ApplyGui::TearDown();
        m_pWindows.reset();
        PlatSetModulePathForTest(L"");
    }
    // On the driver's thread: Enter at the summary (its window in
    // *phSummary), then the restart dialog, or null when either did not come.
    static HWND ProceedToRestartDialog(HWND* phSummary)
    {
        *phSummary = WaitDialog(Shipped(L"0102").c_str(), 15000);
        if (!*phSummary)
            return nullptr;
        ::Sleep(200);
        KeyPress(VK_RETURN);
        return WaitRebootDialog(8000);
    }
    bool Has(const char* pszName) const { return std::filesystem::exists(m_pWindows->Folder() / pszName); }
    bool EntryRegistered() const
    {
        for (const std::wstring& str : m_store.List())
            if (str.find(L"kvzx") != std::wstring::npos)
                return true;
        return false;
    }

    zxtest::TempDir m_dir;
    std::unique_ptr<handofftest::WindowsFolder> m_pWindows;
    handofftest::MemBootExecute m_store;
    zxtest::PowerRecorder m_restart;
};

// The dialog alone: the controls of its two forms and what each way out
// ends it with.
TEST_F(RestartGui, LayoutControlsAndResultsOfTheRestartDialog)
{
    enum class Act { Enter, UntickRetryThenEnter, ChooseBootTimeThenEnter, Escape, CancelButton };
    struct Case {
        const char* pszName;
        bool bRestartOnly;  // the mode choice: WinPE offered, no retry box
        Act act;
        INT_PTR nWant;
        bool bWantPe;
    };
    const Case cases[] = {
        {"retry ticked: lock again", false, Act::Enter, 11, false},
        {"retry cleared: restart in the boot-time mode", false, Act::UntickRetryThenEnter, IDOK, false},
        {"mode choice: WinPE chosen", true, Act::Enter, IDOK, true},
        {"mode choice: boot-time mode chosen", true, Act::ChooseBootTimeThenEnter, IDOK, false},
        {"Escape", true, Act::Escape, IDCANCEL, false},
        {"the Cancel button", true, Act::CancelButton, 0, false},
    };
    COperation op;
    std::unique_ptr<IManager> pMgr(CreateObjectMgr());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CRebootMsgDlg dlg(c.bRestartOnly, nullptr);
        dlg.SetEngine(pMgr.get(), &op);
        if (c.bRestartOnly)
            dlg.SetRestartOnly();
        RebootSeen seen;
        const INT_PTR n = RunModalWithDriver([&] { return dlg.DoModal(); },
                                             [&](HWND h) {
                                                 seen = ReadRebootDialog(h);
                                                 if (&c == &cases[0])
                                                     SaveWindowScreenshot(h, "restart_dialog_retry");
                                                 if (&c == &cases[2])
                                                     SaveWindowScreenshot(h, "restart_dialog");
                                                 switch (c.act) {
                                                 case Act::UntickRetryThenEnter:
                                                     ClickLeftEnd(::GetDlgItem(h, IDC_REBOOT_RETRY));
                                                     break;
                                                 case Act::ChooseBootTimeThenEnter:
                                                     ::SendMessageW(::GetDlgItem(h, IDC_REBOOT_PREOS), BM_CLICK, 0, 0);
                                                     break;
                                                 case Act::CancelButton:
                                                     Click(CenterOf(::GetDlgItem(h, IDC_REBOOT_CANCEL)).x,
                                                           CenterOf(::GetDlgItem(h, IDC_REBOOT_CANCEL)).y);
                                                     WaitUntil([&] { return !::IsWindow(h); }, 3000);
                                                     return;
                                                 default:
                                                     break;
                                                 }
                                                 PressAndWaitGone(h, c.act == Act::Escape ? VK_ESCAPE : VK_RETURN);
                                             },
                                             8000);
        ASSERT_TRUE(seen.bShown);
        EXPECT_TRUE(seen.vecLayout.empty()) << seen.vecLayout.front();
        EXPECT_EQ(seen.bRetryShown, !c.bRestartOnly);
        EXPECT_EQ(seen.bRetryChecked, !c.bRestartOnly);
        EXPECT_EQ(seen.bPeEnabled, c.bRestartOnly);
        EXPECT_EQ(seen.bPeChecked, c.bRestartOnly);
        EXPECT_EQ(seen.bPreOsChecked, !c.bRestartOnly);
        EXPECT_EQ(seen.strHeading, Shipped(c.bRestartOnly ? L"1668" : L"1669"));
        EXPECT_EQ(n, c.nWant);
        if (n == IDOK) {
            EXPECT_EQ(dlg.IsPeMode(), c.bWantPe);
        }
    }
}

// Apply with every volume in use: the first restart dialog sends the user
// back to the lock step, the second offers the modes; the boot-time mode
// writes the hand-off and registers the boot-time program, and the restart
// goes to the power seam only. Nothing is written to the disk.
TEST_F(RestartGui, AQueueInUseIsHandedOverAtARestart)
{
    auto pOp = std::make_unique<InUseOperation>();
    InUseOperation* pInUse = pOp.get();
    Open("apply-restart.img", std::move(pOp));
    QueueSetActive(kApplyFat16Start);
    ASSERT_EQ(m_pOp->GetCount(), 1);
    PlatClearFaults();

    RebootSeen first, second;
    bool bSecondSummary = false;
    ClickApply([&] {
        HWND hSummary = nullptr;
        HWND hFirst = ProceedToRestartDialog(&hSummary);
        first = ReadRebootDialog(hFirst);
        if (!hFirst)
            return;
        PressAndWaitGone(hFirst, VK_RETURN);
        // Locked again (and refused again): the summary comes back.
        WaitUntil([&] { return !::IsWindow(hSummary); }, 5000);
        HWND hAgain = nullptr;
        HWND hSecond = ProceedToRestartDialog(&hAgain);
        bSecondSummary = hAgain != nullptr;
        second = ReadRebootDialog(hSecond);
        if (!hSecond)
            return;
        ::SendMessageW(::GetDlgItem(hSecond, IDC_REBOOT_PREOS), BM_CLICK, 0, 0);
        PressAndWaitGone(hSecond, VK_RETURN);
    });

    EXPECT_TRUE(first.bRetryShown && first.bRetryChecked);
    EXPECT_FALSE(first.bPeEnabled);
    EXPECT_TRUE(bSecondSummary);
    EXPECT_FALSE(second.bRetryShown);
    EXPECT_TRUE(second.bPeEnabled && second.bPeChecked);
    EXPECT_TRUE(second.vecLayout.empty()) << second.vecLayout.front();
    EXPECT_GE(pInUse->m_nLockCalls, 2);
    EXPECT_EQ(m_restart.m_vecAsked, (std::vector<std::string>{"privilege", "restart"}));
    EXPECT_TRUE(std::filesystem::is_regular_file(m_pWindows->File()));
    EXPECT_TRUE(EntryRegistered());
    EXPECT_FALSE(Has("bootstat.dat"));
    EXPECT_TRUE(Has("bootstat2.dat"));
    EXPECT_EQ(PlatGetWriteCount(0), 0u);
    EXPECT_EQ(m_pOp->GetCount(), 1) << "the queue stays until Windows ends the program";
    EXPECT_EQ(FindDialogOf(::GetCurrentThreadId()), nullptr);
}

// A hand-off file that cannot be written stops the road with its text: no
// restart, no entry, the boot status file back in place, the summary open.
TEST_F(RestartGui, AFailedHandOffNeverRestarts)
{
    Open("apply-restart-fails.img", std::make_unique<InUseOperation>());
    QueueSetActive(kApplyFat16Start);
    std::filesystem::create_directories(m_pWindows->File());  // a folder where the file belongs
    PlatClearFaults();
    std::wstring strBox;
    bool bSummaryStayed = false;
    ClickApply([&] {
        HWND hSummary = nullptr;
        HWND hReboot = ProceedToRestartDialog(&hSummary);
        if (!hReboot)
            return;
        ClickLeftEnd(::GetDlgItem(hReboot, IDC_REBOOT_RETRY));
        PressAndWaitGone(hReboot, VK_RETURN);
        HWND hBox = WaitDialog(Shipped(L"1609").c_str(), 8000);
        if (hBox && !::GetDlgItem(hBox, IDC_REBOOT_PE)) {
            strBox = BoxText(hBox);
            PressAndWaitGone(hBox, VK_RETURN);
        }
        ::Sleep(300);
        bSummaryStayed = ::IsWindow(hSummary) && ::IsWindowVisible(hSummary);
        PressAndWaitGone(hSummary, VK_ESCAPE);
    });
    EXPECT_EQ(strBox, Shipped(L"0111"));
    EXPECT_TRUE(bSummaryStayed);
    EXPECT_TRUE(m_restart.m_vecAsked.empty());
    EXPECT_FALSE(EntryRegistered());
    EXPECT_TRUE(Has("bootstat.dat"));
    EXPECT_FALSE(Has("bootstat2.dat"));
    EXPECT_EQ(PlatGetWriteCount(0), 0u);
    EXPECT_EQ(m_pOp->GetCount(), 1);
}

// A start inside WinPE finds the queue a Windows installation carried over
// on the volume its tag file names (here the image's first partition, given
// the letter C:, whose files are the test prefix's C: drive): the operations
// are shown and asked for, run, and the WinPE notice ends the run; the
// marker and the hand-off file leave the volume, the tag file stays.
TEST_F(RestartGui, ACarriedQueueIsShownAskedAndRunAtAWinPEStart)
{
    TestLang().SetShipped({L"5551", L"1650", L"1337", L"1339"});
    Open("apply-pe-resume.img");
    const std::filesystem::path tag = L"C:\\KVTAG.BIN", marker = L"C:\\ZxExeInPe.dat",
                                carried = L"C:\\windows\\kvzx.ini";
    struct Cleanup {
        std::vector<std::filesystem::path> vec;
        ~Cleanup()
        {
            std::error_code ec;
            for (const auto& p : vec)
                std::filesystem::remove(p, ec);
        }
    } cleanup{{tag, marker, carried}};
    // The carrying side: the queue written as its restart road writes it.
    ASSERT_EQ(m_pOp->SetActive(0, kApplyFat16Start), 1);
    ASSERT_EQ(m_pOp->WriteBootTimeConfig(1), 0);
    ASSERT_EQ(m_pOp->Undo(), 1);
    std::filesystem::copy_file(m_pWindows->File(), carried, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(m_pWindows->File());
    std::ofstream(marker) << "";
    for (IDiskMgr* p = m_pMgr->GetFirst(); p; p = m_pMgr->GetNext())
        if (IPart* pPart = FindPart(p, 0, kApplyFat16Start))
            pPart->SetDriveLetter(L'C');
    IPart* pFirst = FindPart(m_pMgr->GetFirst(), 0, kApplyFat16Start);
    ASSERT_NE(pFirst, nullptr);
    pFirst->SetBoot(1);
    uint8_t bytes[tagfile::kFileBytes];
    BuildTagFile(m_pMgr->GetFirst(), bytes, nullptr);
    pFirst->SetBoot(0);
    std::ofstream(tag, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof(bytes));
    static std::vector<bool> s_vecEnds;
    s_vecEnds.clear();
    const PeNoticeEndFn pfnOld = SetPeNoticeEnd([](bool bRestart) { s_vecEnds.push_back(bRestart); });

    std::wstring strQuestion, strNotice;
    std::atomic<bool> bDone{false};
    std::thread driver([&] {
        if (HWND hBox = WaitDialog(Shipped(L"1609").c_str(), 15000)) {
            strQuestion = BoxText(hBox);
            PressAndWaitGone(hBox, VK_RETURN);
        }
        HWND hNotice = nullptr;
        WaitUntil([&] {
            hNotice = ::FindWindowW(L"#32770", Shipped(L"1609").c_str());
            return hNotice && ::IsWindowVisible(hNotice) && ::GetDlgItem(hNotice, IDC_PE_COMPLETED_SECOND);
        }, 30000);
        if (hNotice && ::GetDlgItem(hNotice, IDC_PE_COMPLETED_SECOND)) {
            ::Sleep(200);
            strNotice = WindowTextOf(::GetDlgItem(hNotice, IDC_PE_COMPLETED_MESSAGE));
            const POINT pt = CenterOf(::GetDlgItem(hNotice, IDC_PE_COMPLETED_SECOND));
            Click(pt.x, pt.y);
            WaitUntil([&] { return !::IsWindow(hNotice); }, 10000);
        }
        bDone = true;
    });
    m_pFrame->ResumeCarriedQueue();
    PumpUntil([&] { return bDone.load(); }, 60000);
    Pump(500);
    PumpUntil([&] { return !FindDialogOf(::GetCurrentThreadId()); }, 10000);
    driver.join();
    SetPeNoticeEnd(pfnOld);

    EXPECT_EQ(strQuestion.rfind(Shipped(L"5551"), 0), 0u);
    EXPECT_NE(strQuestion.find(L"1. "), std::wstring::npos);
    EXPECT_EQ(strNotice, Shipped(L"1337"));
    EXPECT_TRUE(s_vecEnds.empty()) << "the program goes on";
    EXPECT_TRUE(std::filesystem::exists(tag));
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(std::filesystem::exists(carried));
    EXPECT_TRUE(::IsWindowVisible(m_pFrame->m_hWnd));
    EXPECT_EQ(m_pOp->GetCount(), 0);
    ASSERT_NE(PartAt(kApplyFat16Start), nullptr);
    EXPECT_EQ(PartAt(kApplyFat16Start)->IsActive(), 1);
}

// The key WinPE has in this Wine prefix's registry, for the object's life.
class MiniNtKeyInPrefix {
public:
    MiniNtKeyInPrefix()
    {
        HKEY hKey = nullptr;
        m_bMade = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey,
                                    nullptr) == ERROR_SUCCESS;
        if (hKey)
            ::RegCloseKey(hKey);
    }
    ~MiniNtKeyInPrefix() { ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey); }
    MiniNtKeyInPrefix(const MiniNtKeyInPrefix&) = delete;
    MiniNtKeyInPrefix& operator=(const MiniNtKeyInPrefix&) = delete;
    bool Made() const { return m_bMade; }

private:
    static constexpr const wchar_t* kKey = L"SYSTEM\\CurrentControlSet\\Control\\MiniNT";
    bool m_bMade = false;
};

// Text of another process's window, through its own messages.
std::wstring TextOfOther(HWND h)
{
    wchar_t sz[2048] = {};
    DWORD_PTR nResult = 0;
    ::SendMessageTimeoutW(h, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(sz), SMTO_ABORTIFHUNG, 5000, &nResult);
    return sz;
}

// A visible dialog of the process whose child nId exists (any id when 0) and,
// when pszStart is given, whose message box text starts with it.
HWND WaitDialogOfProcess(DWORD dwPid, int nId, const wchar_t* pszStart, int nTimeoutMs)
{
    struct Find {
        DWORD dwPid;
        int nId;
        const wchar_t* pszStart;
        HWND h;
    } f{dwPid, nId, pszStart, nullptr};
    WaitUntil([&] {
        f.h = nullptr;
        ::EnumWindows(
            [](HWND h, LPARAM l) -> BOOL {
                auto* p = reinterpret_cast<Find*>(l);
                DWORD dw = 0;
                ::GetWindowThreadProcessId(h, &dw);
                wchar_t szClass[16] = {};
                ::GetClassNameW(h, szClass, 16);
                if (dw != p->dwPid || !::IsWindowVisible(h) || std::wstring(szClass) != L"#32770")
                    return TRUE;
                if (p->nId && !::GetDlgItem(h, p->nId))
                    return TRUE;
                if (p->pszStart && TextOfOther(::GetDlgItem(h, 0xFFFF)).rfind(p->pszStart, 0) != 0)
                    return TRUE;
                p->h = h;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&f));
        return f.h != nullptr;
    }, nTimeoutMs);
    return f.h;
}

// The second start inside WinPE, by the real program in a process of its own:
// this prefix has WinPE's MiniNT key, the image's first partition is E:
// whose files are a host folder, and there the carrying Windows left its tag
// file (naming that partition), the WinPE marker and the hand-off file. The
// program shows the carried operations, asks, runs them, shows the
// operations-completed countdown and goes on after Cancel; its images equal
// those of the same queue applied at once (judged by sfdisk -d on the host).
TEST_F(RestartGui, ASecondStartInWinPEResumesTheCarriedQueueLikeADirectRun)
{
    const auto queue = [this] {
        ASSERT_EQ(m_pOp->SetActive(0, kApplyFat16Start), 1);
        ASSERT_EQ(m_pOp->SetHide(0, kApplyFat32Start, 1), 1);
    };
    // The direct run, on a copy of its own.
    Open("apply-pe-direct.img");
    queue();
    {
        std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
        ASSERT_EQ(m_pOp->Execute(pPrg.get()), 1);
    }
    const std::filesystem::path direct = m_path;
    MainWindowTest::TearDown();

    // The carrying side: the queue handed over as its restart road does.
    Open("apply-pe-second-start.img");
    const std::filesystem::path image = m_path;
    queue();
    ASSERT_EQ(m_pOp->WriteBootTimeConfig(1), 0);
    while (m_pOp->GetCount() > 0 && m_pOp->Undo())
        ;
    const std::filesystem::path letter = m_dir.Path() / "letter-e";
    std::filesystem::create_directories(letter / "windows");
    std::filesystem::copy_file(m_pWindows->File(), letter / "windows" / "kvzx.ini");
    std::filesystem::remove(m_pWindows->File());
    std::ofstream(letter / "ZxExeInPe.dat") << "";
    IPart* pFirst = FindPart(m_pMgr->GetFirst(), 0, kApplyFat16Start);
    ASSERT_NE(pFirst, nullptr);
    pFirst->SetBoot(1);
    uint8_t tag[tagfile::kFileBytes];
    BuildTagFile(m_pMgr->GetFirst(), tag, nullptr);
    pFirst->SetBoot(0);
    std::ofstream(letter / "KVTAG.BIN", std::ios::binary).write(reinterpret_cast<const char*>(tag), sizeof(tag));
    MainWindowTest::TearDown();
    const std::vector<uint8_t> fat32Before = zxtest::ReadAt(image, kApplyFat32Start * 512, 1 << 20);

    // The second start.
    const std::filesystem::path program = m_dir.Path() / "pe-program";
    std::filesystem::create_directories(program);
    ASSERT_TRUE(MakeProgramFolder(program));
    const std::wstring strLetters = L"E=disk:0:part:1@" + letter.wstring();
    ::SetEnvironmentVariableW(L"ZELTRIX_DISKS", zxtest::DiskEntry(image).c_str());
    ::SetEnvironmentVariableW(L"ZELTRIX_LETTERS", strLetters.c_str());
    struct Unset {
        ~Unset()
        {
            ::SetEnvironmentVariableW(L"ZELTRIX_DISKS", nullptr);
            ::SetEnvironmentVariableW(L"ZELTRIX_LETTERS", nullptr);
        }
    } unset;
    std::wstring strQuestion, strCount, strCountLater, strNotice;
    int nExit = -2;
    {
        MiniNtKeyInPrefix winpe;
        ASSERT_TRUE(winpe.Made());
        Program p;
        ASSERT_TRUE(p.Start(program));
        const DWORD dwPid = p.pi.dwProcessId;
        HWND hBox = WaitDialogOfProcess(dwPid, 0xFFFF, Shipped(L"5551").c_str(), 90000);
        ASSERT_NE(hBox, nullptr) << "no question from the second start";
        strQuestion = TextOfOther(::GetDlgItem(hBox, 0xFFFF));
        ::SetForegroundWindow(hBox);
        Pump(300);
        KeyPress(VK_RETURN);
        HWND hNotice = WaitDialogOfProcess(dwPid, IDC_PE_COMPLETED_SECOND, nullptr, 60000);
        ASSERT_NE(hNotice, nullptr) << "no operations-completed notice";
        Pump(300);
        strNotice = TextOfOther(::GetDlgItem(hNotice, IDC_PE_COMPLETED_MESSAGE));
        strCount = TextOfOther(::GetDlgItem(hNotice, IDC_PE_COMPLETED_COUNT));
        PumpUntil([&] { return TextOfOther(::GetDlgItem(hNotice, IDC_PE_COMPLETED_COUNT)) != strCount; }, 4000);
        strCountLater = TextOfOther(::GetDlgItem(hNotice, IDC_PE_COMPLETED_COUNT));
        SaveWindowScreenshot(hNotice, "pe_second_start_completed");
        const POINT pt = CenterOf(::GetDlgItem(hNotice, IDC_PE_COMPLETED_SECOND));
        ::SetForegroundWindow(hNotice);
        Click(pt.x, pt.y);
        EXPECT_TRUE(PumpUntil([&] { return !::IsWindowVisible(hNotice); }, 10000)) << "Cancel did not end the notice";
        // The program goes on; its window's close ends it.
        Pump(1000);
        EXPECT_NE(::WaitForSingleObject(p.pi.hProcess, 0), WAIT_OBJECT_0) << "the program ended at Cancel";
        ::EnumWindows(
            [](HWND h, LPARAM l) -> BOOL {
                DWORD dw = 0;
                ::GetWindowThreadProcessId(h, &dw);
                wchar_t szClass[16] = {};
                ::GetClassNameW(h, szClass, 16);
                if (dw == static_cast<DWORD>(l) && ::IsWindowVisible(h) && std::wstring(szClass) != L"#32770")
                    ::PostMessageW(h, WM_CLOSE, 0, 0);
                return TRUE;
            },
            static_cast<LPARAM>(dwPid));
        nExit = p.Wait(30000);
    }
    EXPECT_EQ(nExit, 0);
    EXPECT_NE(strQuestion.find(L"1. "), std::wstring::npos) << PlatWideToNarrow(strQuestion);
    EXPECT_NE(strQuestion.find(L"2. "), std::wstring::npos) << PlatWideToNarrow(strQuestion);
    EXPECT_EQ(strNotice, Shipped(L"1337"));
    // The count: the shipped text up to its number.
    EXPECT_EQ(strCount.rfind(Shipped(L"1344").substr(0, Shipped(L"1344").find(L"%d")), 0), 0u)
        << PlatWideToNarrow(strCount);
    EXPECT_NE(strCountLater, strCount) << "the count stands still";
    // The carried files were the folder's: the tag file stays, the marker
    // and the hand-off file are consumed; the image's sectors carry the
    // queue's effect and nothing of the files.
    EXPECT_TRUE(std::filesystem::exists(letter / "KVTAG.BIN"));
    EXPECT_FALSE(std::filesystem::exists(letter / "ZxExeInPe.dat"));
    EXPECT_FALSE(std::filesystem::exists(letter / "windows" / "kvzx.ini"));
    EXPECT_EQ(zxtest::ReadAt(image, 0, 512), zxtest::ReadAt(direct, 0, 512)) << "the tables differ";
    EXPECT_EQ(zxtest::ReadAt(image, kApplyFat32Start * 512, 1 << 20), fat32Before);
}

// ---- the rescan after a volume event ----

// Counts what a rescan asks of the SMART provider (from the rescan's worker).
class RescanSmartProvider final : public ISmartProvider {
public:
    void Release() override {}
    void Init(int a, int b, int c, int d, int e, int f) override
    {
        m_bFlags = a == 1 && b == 0 && c == 0 && d == 0 && e == 1 && f == 0;
        ++m_nInits;
    }
    void CopyRecords(std::vector<ATA_SMART_INFO>* pRecords) override { pRecords->assign(2, ATA_SMART_INFO{}); }
    void Reserved() override {}
    void RefreshData(int) override {}
    void Clear() override { ++m_nClears; }
    int GetDiskStatus(int) override { return 0; }

    std::atomic<int> m_nInits{0};
    std::atomic<int> m_nClears{0};
    std::atomic<bool> m_bFlags{false};
};

class RescanGui : public ApplyGui {
protected:
    void SetUp() override
    {
        ApplyGui::SetUp();
        TestLang().SetShipped({L"0718"});
    }
    // Sends (posts) a volume event for the drive letter.
    void PostVolumeEvent(UINT nEvent, wchar_t chLetter, WORD nFlags)
    {
        m_volume = {};
        m_volume.dbcv_size = sizeof(m_volume);
        m_volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
        m_volume.dbcv_unitmask = 1u << (chLetter - L'A');
        m_volume.dbcv_flags = nFlags;
        ::PostMessageW(m_pFrame->m_hWnd, WM_DEVICECHANGE, nEvent, reinterpret_cast<LPARAM>(&m_volume));
    }
    // Pumps while a driver answers the question (when one comes): VK_RETURN
    // for Yes, VK_TAB for No. The text it showed, empty when none came.
    std::wstring AnswerQuestion(WORD vk, const std::function<void()>& post)
    {
        std::wstring strText;
        std::atomic<bool> bDone{false};
        std::thread t([&] {
            if (HWND hBox = WaitDialog(Shipped(L"0144").c_str(), 3000)) {
                strText = BoxText(hBox);
                // A yes/no box has no Escape: No is one Tab away.
                if (vk == VK_TAB) {
                    KeyPress(VK_TAB);
                    ::Sleep(100);
                }
                PressAndWaitGone(hBox, vk == VK_TAB ? VK_RETURN : vk);
            }
            bDone = true;
        });
        post();
        PumpUntil([&] { return bDone.load(); }, 8000);
        PumpUntil([&] { return g_bRescanPending == 0; }, 15000);
        Pump(200);
        t.join();
        return strText;
    }

    DEV_BROADCAST_VOLUME m_volume{};
};

TEST_F(RescanGui, AVolumeEventAsksDiscardsTheQueueAndShowsTheNewDisks)
{
    Open("rescan.img");
    QueueSetActive(kApplyFat16Start);
    ASSERT_EQ(m_pOp->GetCount(), 1);
    // A second disk arrives (C: is a fixed drive of the test prefix).
    const std::filesystem::path second = GuiImagesDir() / "rescan-second.img";
    std::filesystem::remove(second);
    CopyImage(zxtest::FixturePath("fat-disk.img"), second);
    m_pList.reset();
    m_pList = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(m_path) + L";" + zxtest::DiskEntry(second));

    // While the queue runs the event is not even counted.
    const uint32_t nBefore = g_nRescanRequests.load();
    m_pFrame->m_bApplying = 1;
    PostVolumeEvent(DBT_DEVICEARRIVAL, L'C', 0);
    Pump(300);
    m_pFrame->m_bApplying = 0;
    EXPECT_EQ(g_nRescanRequests.load(), nBefore);
    // A network volume does not count.
    EXPECT_EQ(AnswerQuestion(VK_RETURN, [&] { PostVolumeEvent(DBT_DEVICEARRIVAL, L'C', DBTF_NET); }), L"");
    EXPECT_EQ(g_nRescanRequests.load(), nBefore);

    // No keeps the queue and the layout, and asks nothing of the SMART provider.
    RescanSmartProvider smart;
    ISmartProvider* pPrevSmart = SetSmartProvider(&smart);
    const size_t nSmartBefore = SmartRecordCount();
    const auto postRescan = [&] { ::PostMessageW(m_pFrame->m_hWnd, uim::kMsgRescanDisks, 0, 0); };
    EXPECT_EQ(AnswerQuestion(VK_TAB, postRescan), Shipped(L"0718"));
    Pump(200);
    EXPECT_EQ(smart.m_nInits.load(), 0);
    EXPECT_EQ(m_pOp->GetCount(), 1);
    EXPECT_EQ(PanelItems(), 1);
    EXPECT_EQ(m_pMgr->GetLast()->GetDiskCount(), 1u);

    // The program's own request (as after a BitLocker unlock); Yes discards
    // the queue and the views show the disks as read now.
    EXPECT_EQ(AnswerQuestion(VK_RETURN, postRescan), Shipped(L"0718"));
    // The drives' SMART data is read again once, after the disks.
    PumpUntil([&] { return smart.m_nInits.load() > 0; }, 3000);
    SetSmartProvider(pPrevSmart);
    EXPECT_EQ(smart.m_nInits.load(), 1);
    EXPECT_TRUE(smart.m_bFlags.load());
    EXPECT_EQ(smart.m_nClears.load(), nSmartBefore > 0 ? 1 : 0);
    EXPECT_EQ(SmartRecordCount(), 2u);
    EXPECT_EQ(m_pOp->GetCount(), 0);
    EXPECT_EQ(PanelItems(), 0);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);
    EXPECT_EQ(m_pMgr->GetCount(), 1u);
    ASSERT_EQ(m_pMgr->GetLast()->GetDiskCount(), 2u);
    int nDisk = -1, nPart = -1;
    m_pFrame->ListView()->GetSelection(&nDisk, &nPart);
    EXPECT_EQ(nDisk, 0);
    EXPECT_TRUE(m_pFrame->FindPartitionByStart(1, kApplyFat32Start) != nullptr);
    // The queue works on the new layout.
    QueueSetActive(kApplyFat16Start);
    EXPECT_EQ(m_pOp->GetCount(), 1);
    SaveWindowScreenshot(m_pFrame->m_hWnd, "rescan_main_window_after");
}

// A program named like the BitLocker unlock tool (a copy of a stand-in
// program) runs and ends: the window asks exactly once.
TEST_F(RescanGui, TheEndOfTheBitLockerUnlockToolAsksOnce)
{
    Open("rescan-tool.img");
    wchar_t szSelf[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
    const std::filesystem::path holder = std::filesystem::path(szSelf).parent_path() / "instance-holder.exe";
    ASSERT_TRUE(std::filesystem::exists(holder));
    zxtest::TempDir dir;
    const std::filesystem::path tool = dir.Path() / "bdeUnlock.exe";
    const std::filesystem::path stop = dir.Path() / "stop";
    std::filesystem::copy_file(holder, tool);
    std::wstring strCmd = L"\"" + tool.wstring() + L"\" Unlock \"" + stop.wstring() + L"\" --no-mutex";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(::CreateProcessW(nullptr, strCmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    // While it runs nothing is asked.
    Pump(1200);
    EXPECT_EQ(::FindWindowW(L"#32770", Shipped(L"0144").c_str()), nullptr);

    int nQuestions = 0;
    std::wstring strText;
    std::atomic<bool> bDone{false};
    std::thread t([&] {
        const DWORD dwEnd = ::GetTickCount() + 4000;
        while (static_cast<LONG>(::GetTickCount() - dwEnd) < 0) {
            HWND hBox = ::FindWindowW(L"#32770", Shipped(L"0144").c_str());
            if (hBox && ::IsWindowVisible(hBox)) {
                ++nQuestions;
                strText = BoxText(hBox);
                KeyPress(VK_TAB);
                ::Sleep(100);
                PressAndWaitGone(hBox, VK_RETURN);
            }
            ::Sleep(20);
        }
        bDone = true;
    });
    std::ofstream(stop) << "stop";
    PumpUntil([&] { return bDone.load(); }, 10000);
    t.join();
    EXPECT_EQ(::WaitForSingleObject(pi.hProcess, 5000), WAIT_OBJECT_0);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    EXPECT_EQ(nQuestions, 1);
    EXPECT_EQ(strText, Shipped(L"0718"));
}

} // namespace

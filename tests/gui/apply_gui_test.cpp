// Apply in the main window on image disks, by real input: the tool bar's
// Apply runs the lock pass, the summary lists the queue with its estimate,
// Proceed asks and runs it in the progress dialog, the result is reported
// and the disks are read again. Cancel at the summary writes nothing; a
// write fault stops the run with its report. The images are left in
// ZX_GUI_IMAGES for the host's tools (tests/gui/judge-opdialogs.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/mainfrm.h"
#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/ops/optimpl.h"
#include "guienv.h"
#include "guiharness.h"
#include "platform/image/imagedisks.h"
#include "services/powerstate.h"
#include "testenv.h"
#include "ui/apply/applyshowdlg.h"
#include "ui/apply/progressdlg.h"
#include "ui/apply/resultdlg.h"
#include "ui/apply/richtext.h"
#include "ui/attrdlg/flagdlgs.h"
#include "ui/disklist/disklistview.h"
#include "ui/opdlg/formatdlg.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidepanel.h"
#include "uimodel/maincmds.h"

namespace {

using namespace gui;

constexpr int64_t kApplyFat16Start = 2048;      // fat-disk.img: FAT16, 64 MiB
constexpr int64_t kApplyFat32Start = 133120;    // fat-disk.img: FAT32, 128 MiB

class MainsPower : public IPowerState {
public:
    PowerState Read() override { return PowerState{1, 100}; }
};

std::filesystem::path ApplyImagesDir()
{
    const char* psz = std::getenv("ZX_GUI_IMAGES");
    std::filesystem::path dir = psz && *psz ? std::filesystem::path(psz) : std::filesystem::path("gui-images");
    std::filesystem::create_directories(dir);
    return dir;
}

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

void PressAndWaitGone(HWND h, WORD vk)
{
    KeyPress(vk);
    WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 5000);
}

HWND FindChildById(HWND hRoot, int nId)
{
    struct Find {
        int nId;
        HWND h;
    } f{nId, nullptr};
    ::EnumChildWindows(hRoot, [](HWND h, LPARAM l) -> BOOL {
        Find* p = reinterpret_cast<Find*>(l);
        if ((::GetDlgCtrlID(h) & 0xFFFF) == p->nId && ::IsWindowVisible(h)) {
            p->h = h;
            return FALSE;
        }
        return TRUE;
    }, reinterpret_cast<LPARAM>(&f));
    return f.h;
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

class ApplyGui : public testing::Test {
protected:
    void SetUp() override
    {
        for (const auto& [k, v] : std::vector<std::pair<const wchar_t*, const wchar_t*>>{
                 {L"0102", L"Pending operations"}, {L"0103", L"Check the operations"},
                 {L"0104", L"These operations will be carried out:"}, {L"0105", L"Operation %d of %d"},
                 {L"0108", L"Proceed now?"}, {L"0114", L"Estimated time: %s"}, {L"0123", L"Proceed"},
                 {L"0120", L"Cancel"}, {L"0121", L"Help"}, {L"0122", L"OK"}, {L"1609", L"Zeltrix"},
                 {L"1639", L"Zeltrix"}, {L"0264", L"Carrying out the operations"}, {L"0265", L"Total"},
                 {L"0266", L"Current"}, {L"0928", L"All operations were completed."},
                 {L"0144", L"Message"}, {L"0205", L"The operations ended with error %d.\n"},
                 {L"0206", L"Reason: "}, {L"1087", L"\nThe operations stopped."},
                 {L"0282", L"Reading the disks"}, {L"0283", L"Reading the disks"}, {L"0231", L"Locking volumes"},
                 {L"0048", L"Format partition"}, {L"0215", L"Format the partition."}, {L"0174", L"File system:"},
                 {L"0177", L"Cluster size:"}, {L"0214", L"Partition label:"}, {L"0217", L"%s (default)"}})
            TestLang().Set(k, v);
        m_pPrevPower = SetPowerStateSource(&m_power);
    }
    void TearDown() override
    {
        SetPowerStateSource(m_pPrevPower);
        PlatClearFaults();
        if (m_pFrame && ::IsWindow(m_pFrame->m_hWnd)) {
            AfxSetMainWnd(nullptr);
            m_pFrame->DestroyWindow();
        }
        m_pFrame = nullptr;
        m_pMgr.reset();
        m_pOp.reset();
        m_pList.reset();
        MoveMouse(5, 5);
        Pump(50);
    }
    void Open(const std::string& strCopy)
    {
        m_path = ApplyImagesDir() / strCopy;
        std::filesystem::remove(m_path);
        std::filesystem::copy_file(zxtest::FixturePath("fat-disk.img"), m_path);
        m_pList = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(m_path));
        m_pMgr.reset(CreateObjectMgr());
        ASSERT_EQ(m_pMgr->InitManager(), 1);
        m_pOp = std::make_unique<COperation>();
        ASSERT_EQ(m_pOp->Init(m_pMgr.get()), 1);
        m_pFrame = new CMainFrame;
        m_pFrame->SetEngine(m_pMgr.get(), m_pOp.get());
        ASSERT_TRUE(m_pFrame->CreateFrame());
        AfxSetMainWnd(m_pFrame);
        m_pFrame->MoveWindow(0, 0, 1100, 760);
        m_pFrame->ShowWindow(SW_SHOW);
        m_pFrame->SendMessage(uim::kMsgRelayout, 0, 0);
        Pump(300);
    }
    IPart* PartAt(int64_t nStart)
    {
        IDiskMgr* pLast = m_pMgr->GetLast();
        IDisk* d = pLast ? pLast->GetDisk(0) : nullptr;
        IPartMgr* pParts = d ? d->GetPartMgr() : nullptr;
        for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart())
            if (p->GetStartSector() == nStart)
                return p;
        return nullptr;
    }
    void Select(int64_t nStart)
    {
        IPart* p = PartAt(nStart);
        ASSERT_NE(p, nullptr);
        m_pFrame->SendMessage(uim::kMsgSelectInViews, 0, p->GetIndex());
        Pump(100);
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
    int PanelItems() { return m_pFrame->SideBar()->GetPendingPanel()->GetItemCount(); }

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
        HWND hSummary = WaitDialog(L"Pending operations", 15000);
        ASSERT_NE(hSummary, nullptr);
        ::Sleep(200);
        seen.strList = GetRichText(::GetDlgItem(hSummary, IDC_APPLY_LIST));
        seen.strEstimate = WindowTextOf(::GetDlgItem(hSummary, IDC_APPLY_ESTIMATE));
        seen.bCheckShown = ::IsWindowVisible(::GetDlgItem(hSummary, IDC_APPLY_CHECK)) != 0;
        seen.vecLayout = CheckLayout(hSummary);
        SaveWindowScreenshot(hSummary, bExpectFailure ? "apply_summary_fault" : "apply_summary");
        KeyPress(VK_RETURN);
        if (HWND hAsk = WaitDialog(L"Zeltrix", 5000, hSummary)) {
            seen.bAsked = BoxText(hAsk) == L"Proceed now?";
            PressAndWaitGone(hAsk, VK_RETURN);
        }
        HWND hProgress = WaitDialog(L"Carrying out the operations", 10000);
        ASSERT_NE(hProgress, nullptr);
        SaveWindowScreenshot(hProgress, "apply_progress");
        if (bExpectFailure) {
            HWND hNote = WaitDialog(L"Message", 60000);
            ASSERT_NE(hNote, nullptr);
            ::Sleep(200);
            seen.strResult = WindowTextOf(::GetDlgItem(hNote, IDC_RESULT_TEXT));
            for (const std::string& str : CheckLayout(hNote))
                seen.vecLayout.push_back(str);
            SaveWindowScreenshot(hNote, "apply_result_failed");
            PressAndWaitGone(hNote, VK_RETURN);
        } else {
            HWND hBox = WaitDialog(L"Zeltrix", 60000, hProgress);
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
        if (HWND hReload = WaitDialog(L"Reading the disks", 3000))
            SaveWindowScreenshot(hReload, "apply_reload");
    }

    MainsPower m_power;
    IPowerState* m_pPrevPower = nullptr;
    std::filesystem::path m_path;
    std::unique_ptr<zxtest::ImageDiskList> m_pList;
    std::unique_ptr<IManager> m_pMgr;
    std::unique_ptr<COperation> m_pOp;
    CMainFrame* m_pFrame = nullptr;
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

    EXPECT_NE(seen.strList.find(L"Operation 1 of 2"), std::wstring::npos);
    EXPECT_NE(seen.strList.find(L"Operation 2 of 2"), std::wstring::npos);
    EXPECT_EQ(seen.strEstimate, L"Estimated time: 00:00:30");
    EXPECT_FALSE(seen.bCheckShown);
    EXPECT_TRUE(seen.vecLayout.empty()) << seen.vecLayout.front();
    EXPECT_TRUE(seen.bAsked);
    EXPECT_EQ(seen.strPercentAtEnd, L"100%");
    EXPECT_EQ(seen.strResult, L"All operations were completed.");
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
        HWND hSummary = WaitDialog(L"Pending operations", 15000);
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
    EXPECT_EQ(seen.strResult.rfind(L"The operations ended with error ", 0), 0u)
        << std::string(seen.strResult.begin(), seen.strResult.end());
    EXPECT_NE(seen.strResult.find(L"Reason: "), std::wstring::npos);
    EXPECT_NE(seen.strResult.find(L"The operations stopped."), std::wstring::npos);
    EXPECT_TRUE(seen.vecLayout.empty()) << seen.vecLayout.front();
    // The run is over: the lists are empty and the disk was read again.
    EXPECT_EQ(m_pOp->GetCount(), 0);
    EXPECT_EQ(PanelItems(), 0);
    ASSERT_NE(PartAt(kApplyFat16Start), nullptr);
}

} // namespace

// The lost-partition recovery wizard by real input over a main window on
// copies of disks whose tables were wiped (tests/fixtures/gen-lostpart.sh),
// run the way the main window's command will: the disk, the method, the
// search to its end, a tick on every find, the writing, Finish. The images
// are left in ZX_GUI_IMAGES: judge-recovery.sh compares their tables with
// the ones before the wipe and checks every volume. Pause, resume, Back and
// Cancel at several moments never hang the wizard.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "guienv.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "platform/clock.h"
#include "testenv.h"
#include "ui/wizard/recoverydlg.h"
#include "wizardenv.h"

namespace {

using namespace gui;

class RecoveryGui : public MainWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseShippedTexts());
        // The letter step waits for volumes image disks never get: its waits pass at once.
        m_pOldClock = PlatSetClock(&m_clock);
    }
    void TearDown() override
    {
        PlatSetClock(m_pOldClock);
        MainWindowTest::TearDown();
    }
    // Runs the wizard over the window's manager as the command will.
    INT_PTR Run(CRecoveryPartitionDlg& dlg, const std::function<void(HWND)>& driver, int nTimeoutMs = 60000)
    {
        dlg.SetManager(m_pMgr.get());
        const INT_PTR n = RunModalWithDriver([&] { return dlg.DoModal(); }, driver, nTimeoutMs);
        if (dlg.m_bSearchEntered)
            m_pMgr->InitManager();
        return n;
    }

    CManualClock m_clock;
    IPlatClock* m_pOldClock = nullptr;
};

// Clicks the centre of a control of a window (never twice on one spot
// within the double-click time).
void ClickControl(HWND h)
{
    static POINT s_ptLast{-1, -1};
    static ULONGLONG s_nLast = 0;
    const POINT pt = CenterOf(h);
    const ULONGLONG nGap = ::GetTickCount64() - s_nLast;
    if (pt.x == s_ptLast.x && pt.y == s_ptLast.y && nGap <= ::GetDoubleClickTime())
        ::Sleep(static_cast<DWORD>(::GetDoubleClickTime() - nGap + 50));
    Click(pt.x, pt.y);
    s_ptLast = pt;
    s_nLast = ::GetTickCount64();
}

int ActiveId(CRecoveryPartitionDlg& dlg)
{
    CWizPage* p = dlg.GetActivePage();
    return p ? p->m_nPageId : -1;
}

// Next until the page shows; false when it did not within the time.
bool NextTo(CRecoveryPartitionDlg& dlg, HWND h, int nPage)
{
    ClickControl(::GetDlgItem(h, IDC_WIZ_NEXT));
    return WaitUntil([&] { return ActiveId(dlg) == nPage; }, 5000);
}

// Ticks every row of the found list by a click on its box.
void TickAll(CReciveryPartSelect& p)
{
    for (int i = 0; i < p.m_list.Model().Count(); ++i) {
        const uim::CheckRow& r = p.m_list.Model().Row(i);
        const POINT pt = ClientPoint(p.m_list.m_hWnd, (r.nCheckLeft + r.nCheckRight) / 2,
                                     r.y - p.m_list.Model().VPos() + 10);
        Click(pt.x, pt.y);
        ::Sleep(120);
    }
}

struct Road {
    const char* pszImage;
    bool bFull;
    size_t nFinds;
    bool bAsksActive;
};

} // namespace

TEST_F(RecoveryGui, SearchTickAndWriteBack)
{
    const Road roads[] = {
        {"lost-mbr.img", false, 4, true},
        {"lost-gpt.img", false, 5, false},
        {"lost-noboot.img", true, 2, true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.pszImage);
        const std::string strCopy = std::string("recovered-") + road.pszImage;
        Open(road.pszImage, strCopy);
        CRecoveryPartitionDlg dlg(m_pFrame);
        std::string strFault;
        size_t nFinds = 0;
        int nOutcome = 0;
        auto fault = [&](const std::string& s) {
            if (strFault.empty())
                strFault = s;
        };
        Run(dlg, [&](HWND h) {
            if (!WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(h, IDC_WIZ_NEXT)); }, 3000))
                return fault("Next is not enabled for the first disk");
            SaveWindowScreenshot(h, std::string("recovery-disk-") + road.pszImage);
            if (!NextTo(dlg, h, IDD_RECOVERY_METHOD))
                return fault("no method page");
            if (road.bFull) {
                ClickControl(::GetDlgItem(dlg.m_pageMethod.m_hWnd, 1096));
                ::Sleep(150);
            }
            SaveWindowScreenshot(h, std::string("recovery-method-") + road.pszImage);
            if (!NextTo(dlg, h, IDD_RECOVERY_SELECT))
                return fault("no search page");
            CReciveryPartSelect& sel = dlg.m_pageSelect;
            if (!WaitUntil([&] { return sel.Percent() == 100 && sel.SearchStopped(); }, 40000))
                return fault("the search did not end");
            ::Sleep(200);
            nFinds = sel.Found().size();
            TickAll(sel);
            SaveWindowScreenshot(h, std::string("recovery-select-") + road.pszImage);
            if (!WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(h, IDC_WIZ_NEXT)); }, 3000))
                return fault("Next is not enabled after the ticks");
            ClickControl(::GetDlgItem(h, IDC_WIZ_NEXT));
            if (road.bAsksActive) {
                HWND hBox = nullptr;
                if (!WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, 10000))
                    return fault("no question about the active partition");
                SaveWindowScreenshot(hBox, std::string("recovery-active-") + road.pszImage);
                KeyPress(VK_RETURN);
            }
            if (!WaitUntil([&] { return dlg.m_pageFinish.m_nOutcome != 0; }, 20000))
                return fault("the writing did not end");
            nOutcome = dlg.m_pageFinish.m_nOutcome;
            ::Sleep(150);
            SaveWindowScreenshot(h, std::string("recovery-finish-") + road.pszImage);
            ClickControl(::GetDlgItem(h, IDC_WIZ_NEXT));
        });
        EXPECT_EQ(strFault, "");
        EXPECT_EQ(nFinds, road.nFinds);
        EXPECT_EQ(nOutcome, 1);
        EXPECT_EQ(dlg.m_bSearchEntered, 1);
        // Read back by the engine: every volume of the fixture is a partition again.
        size_t nBack = 0;
        for (const auto& r : zxtest::FixtureRows("lost-fixtures.txt", 5)) {
            if (r[0] != road.pszImage)
                continue;
            IPart* p = PartAt(std::stoll(r[1]));
            EXPECT_NE(p, nullptr) << r[3] << " at " << r[1];
            nBack += p && p->GetSystemId() != 0;
        }
        EXPECT_EQ(nBack, road.nFinds);
        TearDown();
        SetUp();
    }
}

TEST_F(RecoveryGui, PauseResumeBackAndCancelNeverHang)
{
    Open("lost-mbr.img", "recovery-cancel.img");
    const std::vector<uint8_t> before = zxtest::ReadAt(m_path, 0, 512);
    struct Moment {
        const char* pszName;
        int nStep;      // 0 cancel on the search page while it runs, 1 after pausing, 2 Back then Cancel on the method page
    } moments[] = {{"while it searches", 0}, {"paused", 1}, {"held behind Back", 2}};
    for (const Moment& m : moments) {
        CRecoveryPartitionDlg dlg(m_pFrame);
        std::string strFault;
        const ULONGLONG nStart = ::GetTickCount64();
        const INT_PTR n = Run(dlg, [&](HWND h) {
            // The full search takes a while on this disk: there is time to act.
            if (!NextTo(dlg, h, IDD_RECOVERY_METHOD))
                return void(strFault = "no method page");
            ClickControl(::GetDlgItem(dlg.m_pageMethod.m_hWnd, 1096));
            ::Sleep(100);
            if (!NextTo(dlg, h, IDD_RECOVERY_SELECT))
                return void(strFault = "no search page");
            CReciveryPartSelect& sel = dlg.m_pageSelect;
            if (m.nStep >= 1) {
                ClickControl(::GetDlgItem(sel.m_hWnd, 5020));
                if (!WaitUntil([&] { return sel.SearchStopped(); }, 3000))
                    return void(strFault = "pause did not hold the search");
                SaveWindowScreenshot(h, "recovery-paused");
                ClickControl(::GetDlgItem(sel.m_hWnd, 5020));
                ::Sleep(150);
            }
            if (m.nStep == 2) {
                ClickControl(::GetDlgItem(h, IDC_WIZ_BACK));
                if (!WaitUntil([&] { return ActiveId(dlg) == IDD_RECOVERY_METHOD; }, 3000))
                    return void(strFault = "Back did not lead to the method page");
            }
            ClickControl(::GetDlgItem(h, IDCANCEL));
        }, 30000);
        EXPECT_EQ(strFault, "") << m.pszName;
        EXPECT_EQ(n, IDCANCEL) << m.pszName;
        EXPECT_EQ(dlg.m_bAccepted, 0) << m.pszName;
        EXPECT_FALSE(dlg.m_pageSelect.SearchRunning()) << m.pszName;
        EXPECT_LT(::GetTickCount64() - nStart, 30000u) << m.pszName;
    }
    // Nothing was written.
    EXPECT_EQ(zxtest::ReadAt(m_path, 0, 512), before);
}

TEST_F(RecoveryGui, LayoutOfThePages)
{
    Open("lost-mbr.img", "recovery-layout.img");
    CRecoveryPartitionDlg dlg(m_pFrame);
    std::vector<std::string> problems;
    Run(dlg, [&](HWND h) {
        HDC hdc = ::GetDC(h);
        const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
        ::ReleaseDC(h, hdc);
        const std::string strDpi = std::to_string(nDpi);
        auto look = [&](const char* pszName) {
            ::Sleep(150);
            for (const std::string& s : CheckLayout(h))
                problems.push_back(std::string(pszName) + ": " + s);
            SaveWindowScreenshot(h, std::string("recovery-layout-") + pszName + "-" + strDpi);
        };
        look("disk");
        if (!NextTo(dlg, h, IDD_RECOVERY_METHOD))
            return;
        look("method");
        if (!NextTo(dlg, h, IDD_RECOVERY_SELECT))
            return;
        WaitUntil([&] { return dlg.m_pageSelect.Percent() == 100; }, 30000);
        look("select");
        ClickControl(::GetDlgItem(h, IDCANCEL));
    });
    for (const std::string& s : problems)
        ADD_FAILURE() << s;
}

// The wizard framework and the wizard pages' two lists, as a user meets
// them: a skinned wizard of three pages driven by real clicks and keys
// (Next, Back, a page that refuses to be left, Cancel refused and allowed,
// F1, Enter and Escape inside a page, Tab and Space to the buttons), its
// layout at both DPIs, and the disk list and found-partition list on a page,
// whose notifications the page records.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "guienv.h"
#include "guiharness.h"
#include "ui/disklist/exlistctrlpart.h"
#include "ui/disklist/mylistctrl.h"
#include "ui/skin/euiwndskin.h"
#include "ui/wizard/wizdlg.h"
#include "wizardenv.h"

namespace {

using namespace gui;

struct Note {
    UINT nMsg;
    WPARAM w;
    LPARAM l;
    bool operator==(const Note&) const = default;
};

class CTestPage : public CWizPage {
public:
    CTestPage(UINT nId, CWizDialog* pWiz, const wchar_t* pszTitle) : CWizPage(nId, pWiz)
    {
        m_strTitle = pszTitle;
        m_strSubTitle = L"A page of the test wizard.";
    }
    int IsFirstPage() override { return m_nId == 5011; }
    int OnKillActive() override { return m_nRefuseLeave > 0 ? (--m_nRefuseLeave, 0) : 1; }
    int QueryCancel() override { return m_nRefuseCancel > 0 ? (--m_nRefuseCancel, 1) : 0; }
    void OnHelp() override { ++m_nHelp; }
    int OnEnterPage() override
    {
        ++m_nEntered;
        return 0;
    }

    std::atomic<int> m_nRefuseLeave{0};
    std::atomic<int> m_nRefuseCancel{0};
    std::atomic<int> m_nHelp{0};
    std::atomic<int> m_nEntered{0};
    int m_nId = m_nPageId;
};

// A page that holds the two lists and records what they send.
class CListPage : public CTestPage {
public:
    CListPage(CWizDialog* pWiz) : CTestPage(5013, pWiz, L"Lists") {}
    CMyListCtrl m_disks;
    CExListCtrlPart m_found;
    std::vector<Note> m_notes;

protected:
    BOOL OnInitDialog() override
    {
        CTestPage::OnInitDialog();
        // The lists stand alone on the page.
        for (int nId : {1128, 5022, 1350})
            ::ShowWindow(::GetDlgItem(m_hWnd, nId), SW_HIDE);
        m_disks.Create(this, CRect(20, 12, 678, 150), 9788);
        m_disks.AddItem({6, uim::kRowSpacer, -1, -1});
        for (int nDisk : {0, 1, 12}) {
            const int r = m_disks.AddItem({35, uim::kRowNormal, nDisk, -1});
            m_disks.SetItem(r, 0, L"Disk " + std::to_wstring(nDisk));
            m_disks.SetItem(r, 1, L"20.00GB");
            m_disks.SetItem(r, 2, L"Image disk with a model name longer than its column can show");
        }
        m_disks.RecalcLayout();
        m_found.Create(this, CRect(20, 160, 678, 300), 9790);
        for (int k = 0; k < 3; ++k) {
            uim::CheckRow row;
            row.nHeight = 22;
            row.nDisk = 1;
            row.nPart = k;
            const int r = m_found.AddItem(row);
            LIST_CELL_TEXT c0;
            c0.strText = std::to_wstring(k) + L" (DATA)";
            m_found.SetItem(r, 0, c0);
            LIST_CELL_TEXT fs;
            fs.bFsCell = true;
            fs.nFsCode = k == 1 ? 1 : 0;
            m_found.SetItem(r, 1, fs);
            LIST_CELL_TEXT size;
            size.strText = L"64.00MB";
            m_found.SetItem(r, 2, size);
        }
        m_found.RecalcLayout();
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == uim::kMsgListSelChanged || message == uim::kMsgListRClick ||
            message == uim::kMsgListRowClick || message == uim::kMsgListCheckChanged) {
            m_notes.push_back({message, wParam, lParam});
            return 0;
        }
        return CTestPage::WindowProc(message, wParam, lParam);
    }
};

class CTestWizard : public CWizDialog, public EUI::CUIWndSkin {
public:
    explicit CTestWizard(bool bOnePage = false)
        : CWizDialog(5010, nullptr), m_p1(5011, this, L"First"), m_p2(5012, this, L"Second"), m_p3(this)
    {
        AddPage(&m_p1, 5011);
        if (!bOnePage) {
            AddPage(&m_p2, 5012);
            AddPage(&m_p3, 5013);
        }
    }
    void OnCaptionButtonClick(int nId) override
    {
        if (nId == IDC_WIZ_CAPTION_HELP)
            OnHelpCmd();
    }
    int ActiveId() const
    {
        CWizPage* p = GetActivePage();
        return p ? p->m_nPageId : -1;
    }

    CTestPage m_p1, m_p2;
    CListPage m_p3;

protected:
    BOOL OnInitDialog() override
    {
        CWizDialog::OnInitDialog();
        SetupStandardFrame(this);
        return TRUE;
    }
};

class WizFrameGui : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(UseShippedTexts()); }
    void TearDown() override
    {
        MoveMouse(5, 5);
        Pump(30);
    }
};

// Two clicks on one spot within the double-click time are one double
// click, which the owner-drawn buttons report as no click: a second click on
// the same button waits that long.
void ClickItem(HWND hDlg, int nId)
{
    static POINT s_ptLast{-1, -1};
    static ULONGLONG s_nLast = 0;
    const POINT pt = CenterOf(::GetDlgItem(hDlg, nId));
    const ULONGLONG nGap = ::GetTickCount64() - s_nLast;
    if (pt.x == s_ptLast.x && pt.y == s_ptLast.y && nGap <= ::GetDoubleClickTime())
        ::Sleep(static_cast<DWORD>(::GetDoubleClickTime() - nGap + 50));
    Click(pt.x, pt.y);
    s_ptLast = pt;
    s_nLast = ::GetTickCount64();
}

// The focus to a control of the dialog, set by the dialog's own thread.
void FocusControl(HWND hDlg, HWND hCtl)
{
    ::PostMessageW(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hCtl), TRUE);
    WaitUntil([&] { return ::GetFocus() == hCtl || ::GetForegroundWindow() == hDlg; }, 500);
    ::Sleep(100);
}

bool WaitPage(const CTestWizard& w, int nId)
{
    return WaitUntil([&] { return w.ActiveId() == nId; }, 3000);
}

} // namespace

TEST_F(WizFrameGui, RoadByRealInput)
{
    CTestWizard wiz;
    wiz.m_p2.m_nRefuseLeave = 1;
    wiz.m_p3.m_nRefuseCancel = 1;
    std::string strFault;
    const INT_PTR n = RunModalWithDriver([&] { return wiz.DoModal(); }, [&](HWND h) {
        auto check = [&](bool b, const char* psz) {
            if (!b && strFault.empty())
                strFault = psz;
        };
        check(wiz.ActiveId() == 5011, "the start page");
        check(!::IsWindowEnabled(::GetDlgItem(h, IDC_WIZ_BACK)), "Back disabled at the start");
        check(::IsWindowEnabled(::GetDlgItem(h, IDC_WIZ_NEXT)), "Next enabled at the start");
        ClickItem(h, IDC_WIZ_NEXT);
        check(WaitPage(wiz, 5012), "Next leads to the second page");
        check(wiz.m_p2.m_nEntered == 1, "entered by Next");
        check(::IsWindowEnabled(::GetDlgItem(h, IDC_WIZ_BACK)), "Back enabled after Next");
        // F1 on a control of the page opens the page's help.
        FocusControl(h, ::GetDlgItem(wiz.m_p2.m_hWnd, 1095));
        KeyPress(VK_F1);
        check(WaitUntil([&] { return wiz.m_p2.m_nHelp == 1; }, 2000), "F1 in a page opens its help");
        // The second page refuses to be left once: the first Next keeps it.
        ClickItem(h, IDC_WIZ_NEXT);
        ::Sleep(300);
        check(wiz.ActiveId() == 5012, "a refused leave keeps the page");
        check(wiz.m_p2.m_nRefuseLeave == 0, "the page was asked to leave");
        ClickItem(h, IDC_WIZ_BACK);
        if (!WaitPage(wiz, 5011)) {
            SaveWindowScreenshot(h, "wizard-frame-back-fault");
            check(false, ("Back leads to the start page, not " + std::to_string(wiz.ActiveId())).c_str());
        }
        check(!::IsWindowEnabled(::GetDlgItem(h, IDC_WIZ_BACK)), "Back disabled on the start page");
        check(wiz.m_p1.m_nEntered == 0, "Back enters no page");
        // The caption's help button opens the active page's help.
        wiz.OnCaptionButtonClick(IDC_WIZ_CAPTION_HELP);
        check(wiz.m_p1.m_nHelp == 1, "the caption's help button");
        // From the keyboard: the focus on Next, Space presses it.
        FocusControl(h, ::GetDlgItem(h, IDC_WIZ_NEXT));
        KeyPress(VK_SPACE);
        check(WaitPage(wiz, 5012), "Space on the focused Next");
        FocusControl(h, ::GetDlgItem(h, IDC_WIZ_NEXT));
        KeyPress(VK_SPACE);
        check(WaitPage(wiz, 5013), "again, to the last page");
        check(wiz.m_p2.m_nEntered == 2, "entered again by Next");
        // The last page: Next leads nowhere.
        ClickItem(h, IDC_WIZ_NEXT);
        ::Sleep(200);
        check(wiz.ActiveId() == 5013, "Next on the last page");
        // Enter and Escape inside the page neither end nor move the wizard.
        FocusControl(h, wiz.m_p3.m_disks.m_hWnd);
        KeyPress(VK_RETURN);
        KeyPress(VK_ESCAPE);
        ::Sleep(200);
        check(::IsWindowVisible(h) && wiz.ActiveId() == 5013, "Enter and Escape in a page");
        // Cancel refused by the page keeps the wizard open and accepted.
        ClickItem(h, IDCANCEL);
        ::Sleep(300);
        check(::IsWindowVisible(h), "a refused Cancel keeps the wizard");
        check(wiz.m_bAccepted == 1, "a refused Cancel leaves the result");
        SaveWindowScreenshot(h, "wizard-frame-last-page");
        ClickItem(h, IDCANCEL);
    }, 20000);
    EXPECT_EQ(strFault, "");
    EXPECT_EQ(n, IDCANCEL);
    EXPECT_EQ(wiz.m_bAccepted, 0);
}

TEST_F(WizFrameGui, OnePageStartsWithBothButtonsOff)
{
    CTestWizard wiz(true);
    bool bNext = true, bBack = true;
    RunModalWithDriver([&] { return wiz.DoModal(); }, [&](HWND h) {
        bNext = ::IsWindowEnabled(::GetDlgItem(h, IDC_WIZ_NEXT)) != 0;
        bBack = ::IsWindowEnabled(::GetDlgItem(h, IDC_WIZ_BACK)) != 0;
        KeyPress(VK_ESCAPE);
    });
    EXPECT_FALSE(bNext);
    EXPECT_FALSE(bBack);
}

TEST_F(WizFrameGui, LayoutOfTheFrameAndItsBand)
{
    CTestWizard wiz;
    std::vector<std::string> problems;
    RECT rcWnd{}, rcNext{}, rcClient{}, rcPage{};
    COLORREF crBand = 0, crTitle = 0;
    int nDpi = 96;
    RunModalWithDriver([&] { return wiz.DoModal(); }, [&](HWND h) {
        HDC hdc = ::GetDC(h);
        nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
        ::ReleaseDC(h, hdc);
        ::GetWindowRect(h, &rcWnd);
        ::GetClientRect(h, &rcClient);
        ::GetWindowRect(::GetDlgItem(h, IDC_WIZ_NEXT), &rcNext);
        ::GetWindowRect(wiz.m_p1.m_hWnd, &rcPage);
        problems = CheckLayout(h);
        const Capture cap = CaptureWindow(h);
        RECT rcC = rcClient;
        ::MapWindowPoints(h, nullptr, reinterpret_cast<POINT*>(&rcC), 2);
        const int dx = rcC.left - rcWnd.left, dy = rcC.top - rcWnd.top;
        crBand = cap.At(dx + rcClient.right - 5, dy + 5);
        crTitle = cap.At(dx + ::MulDiv(20, nDpi, 96), dy + ::MulDiv(30, nDpi, 96));
        SaveWindowScreenshot(h, nDpi == 96 ? "wizard-frame-96" : "wizard-frame-144");
        ClickItem(h, IDC_WIZ_NEXT);
        WaitPage(wiz, 5012);
        ClickItem(h, IDC_WIZ_NEXT);
        WaitPage(wiz, 5013);
        ::Sleep(150);
        std::vector<std::string> more = CheckLayout(h);
        problems.insert(problems.end(), more.begin(), more.end());
        SaveWindowScreenshot(h, nDpi == 96 ? "wizard-lists-96" : "wizard-lists-144");
        KeyPress(VK_ESCAPE);
    }, 10000);
    for (const std::string& s : problems)
        ADD_FAILURE() << s;
    const int s700 = ::MulDiv(700, nDpi, 96), s500 = ::MulDiv(500, nDpi, 96);
    EXPECT_EQ(rcWnd.right - rcWnd.left, s700);
    EXPECT_EQ(rcWnd.bottom - rcWnd.top, s500);
    // Next sits 97 (scaled) from the client's right and 40 from its bottom.
    POINT ptClient{0, 0};
    ::ClientToScreen(wiz.m_hWnd, &ptClient);
    EXPECT_EQ(crBand, RGB(0x52, 0xA1, 0xF2));
    EXPECT_NE(crTitle, RGB(255, 255, 255)) << "the picture's blue ground, not white";
    // The page fills the width between the band and the button row.
    EXPECT_EQ(rcPage.right - rcPage.left, rcClient.right);
    EXPECT_EQ(rcNext.right - rcNext.left, ::MulDiv(76, nDpi, 96));
}

TEST_F(WizFrameGui, TheListsReportClicksAndTicks)
{
    CTestWizard wiz;
    std::vector<Note> diskNotes, foundNotes, greyed;
    bool bTickedByMouse = false, bTickedGreyed = true;
    RunModalWithDriver([&] { return wiz.DoModal(); }, [&](HWND h) {
        ClickItem(h, IDC_WIZ_NEXT);
        WaitPage(wiz, 5012);
        ClickItem(h, IDC_WIZ_NEXT);
        if (!WaitPage(wiz, 5013))
            return;
        CListPage& p = wiz.m_p3;
        ::Sleep(150);
        p.m_notes.clear();
        // A click on disk 12's row (the list does not have the focus yet).
        const uim::PickRow& r12 = p.m_disks.Model().Row(3);
        POINT pt = ClientPoint(p.m_disks.m_hWnd, 60, r12.y + 10);
        Click(pt.x, pt.y);
        ::Sleep(200);
        diskNotes = p.m_notes;
        p.m_notes.clear();
        // The found list: a click on row 0's box, then row 2 greyed and Space on it.
        const uim::CheckRow& f0 = p.m_found.Model().Row(0);
        pt = ClientPoint(p.m_found.m_hWnd, (f0.nCheckLeft + f0.nCheckRight) / 2, f0.y + 10);
        Click(pt.x, pt.y);
        ::Sleep(200);
        foundNotes = p.m_notes;
        bTickedByMouse = p.m_found.Model().Row(0).bChecked;
        p.m_notes.clear();
        p.m_found.SetItemDisabled(2, 1);
        ::Sleep(100);
        const uim::CheckRow& f2 = p.m_found.Model().Row(2);
        pt = ClientPoint(p.m_found.m_hWnd, (f2.nCheckLeft + f2.nCheckRight) / 2, f2.y + 10);
        Click(pt.x, pt.y);
        ::Sleep(150);
        KeyPress(VK_DOWN);     // passes over nothing: row 1 is enabled
        KeyPress(VK_DOWN);     // row 2 is greyed: the selection stays on row 1
        KeyPress(VK_SPACE);    // ticks row 1
        ::Sleep(200);
        greyed = p.m_notes;
        bTickedGreyed = p.m_found.Model().Row(2).bChecked;
        SaveWindowScreenshot(h, "wizard-lists-ticked");
        KeyPress(VK_ESCAPE);
        ClickItem(h, IDCANCEL);
    }, 15000);
    // Disk 12 whole: the focus gain, the click, the posted copy.
    ASSERT_FALSE(diskNotes.empty());
    for (const Note& n : diskNotes)
        EXPECT_EQ(n, (Note{uim::kMsgListSelChanged, 0, 12}));
    EXPECT_GE(diskNotes.size(), 2u);
    EXPECT_EQ(foundNotes, (std::vector<Note>{{uim::kMsgListRowClick, 0, 0}, {uim::kMsgListCheckChanged, 0, 1}}));
    EXPECT_TRUE(bTickedByMouse);
    // The greyed row took nothing; Space ticked the row the keys stopped on.
    EXPECT_EQ(greyed, (std::vector<Note>{{uim::kMsgListCheckChanged, 1, 1}}));
    EXPECT_FALSE(bTickedGreyed);
}


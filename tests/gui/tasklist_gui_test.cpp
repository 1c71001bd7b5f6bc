// The task-list pop-up of the main window: opened by a real click on the
// Apply button's badge, sized by the number of pending lines, closed when
// another window takes the activation; the frame's own pop-up refilled,
// scrolled by the wheel and closed by a right click.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "afx/afxwin.h"
#include "app/mainfrm.h"
#include "app/pendingviews.h"
#include "engine/core/engine.h"
#include "engine/ops/optimpl.h"
#include "guienv.h"
#include "guiharness.h"
#include "testdisks.h"
#include "ui/sidebar/sidebar.h"
#include "ui/skin/uistyle.h"
#include "ui/tasklist/tasklistdlg.h"
#include "uimodel/drawscroll.h"
#include "uimodel/maincmds.h"
#include "uimodel/pendingrecord.h"

namespace {

using namespace gui;

struct FindVisibleChild {
    int nId;
    HWND hFound = nullptr;
};

BOOL CALLBACK FindVisibleChildProc(HWND h, LPARAM lParam)
{
    auto* p = reinterpret_cast<FindVisibleChild*>(lParam);
    if ((::GetDlgCtrlID(h) & 0xFFFF) == p->nId && ::IsWindowVisible(h)) {
        p->hFound = h;
        return FALSE;
    }
    return TRUE;
}

class TaskListGui : public testing::Test {
protected:
    void SetUp() override
    {
        TestLang().SetShipped({L"0720", L"0576", L"0102", L"0012", L"0014"});
        SetNewUiStyle(true);
        m_pMgr = TestDiskManager();
        ASSERT_EQ(m_op.Init(m_pMgr), 1);
        m_pFrame = new CMainFrame;
        m_pFrame->SetEngine(m_pMgr, &m_op);
        ASSERT_TRUE(m_pFrame->CreateFrame());
        AfxSetMainWnd(m_pFrame);
        m_pFrame->MoveWindow(0, 0, 1280, 1024);
        m_pFrame->ShowWindow(SW_SHOW);
        m_pFrame->SendMessage(uim::kMsgRelayout, 0, 0);
        ::SetForegroundWindow(m_pFrame->m_hWnd);
        Pump(300);
    }
    void TearDown() override
    {
        while (m_op.GetCount() > 0)
            m_op.Undo();
        if (m_hOther)
            ::DestroyWindow(m_hOther);
        if (m_pFrame && ::IsWindow(m_pFrame->m_hWnd)) {
            m_pFrame->m_lstPending.Clear();
            AfxSetMainWnd(nullptr);
            m_pFrame->DestroyWindow();
        }
        MoveMouse(5, 5);
        Pump(50);
    }
    CSidePanel* Panel() { return m_pFrame->SideBar()->GetPendingPanel(); }
    // n numbered lines in the pending panel, as queued requests leave them.
    void SetPanelLines(int n)
    {
        Panel()->RemoveAllItems();
        for (int i = 1; i <= n; ++i) {
            const std::wstring s = L"Set the partition type of partition " + std::to_wstring(i) +
                                   L" on disk 1 to 0x07, and then a good deal more that no row can hold";
            Panel()->AddItem(s.c_str(), 0, 0, 0, 0);
        }
    }
    // A window of another program, to take the activation.
    HWND OtherWindow()
    {
        if (!m_hOther)
            m_hOther = ::CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE | WS_BORDER, 900, 760, 200, 120,
                                         nullptr, nullptr, nullptr, nullptr);
        return m_hOther;
    }

    IManager* m_pMgr = nullptr;
    COperation m_op;
    CMainFrame* m_pFrame = nullptr;
    HWND m_hOther = nullptr;
};

TEST_F(TaskListGui, BadgeOpensAPopUpSizedByTheLinesAndDeactivationClosesIt)
{
    // One real request, so the Apply button carries its badge.
    IPartMgr* pPm = m_pMgr->GetLast()->GetDisk(0)->GetPartMgr();
    int64_t nStart = -1;
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart())
        if (p->IsPrimary() && p->GetSystemId() != 0 && p->GetSystemId() != 0x05 && p->GetSystemId() != 0x0F) {
            nStart = p->GetStartSector();
            break;
        }
    ASSERT_GE(nStart, 0);
    ASSERT_NE(m_op.SetActive(0, nStart), 0);
    m_pFrame->m_lstPending.Push(uim::MakeValueRecord(6, 0, nStart, 0));
    CFramePendingViews views(*m_pFrame);
    uim::CPendingSync(*m_pMgr, m_op, m_pFrame->m_lstPending, views).ShowQueued(0, nStart);
    Pump(200);
    ASSERT_EQ(Panel()->GetItemCount(), 1);
    OtherWindow();
    ::SetForegroundWindow(m_pFrame->m_hWnd);
    Pump(200);

    FindVisibleChild f{uim::CmdApply};
    ::EnumChildWindows(m_pFrame->m_hWnd, FindVisibleChildProc, reinterpret_cast<LPARAM>(&f));
    ASSERT_TRUE(f.hFound);
    RECT rcApply;
    ::GetClientRect(f.hFound, &rcApply);
    const POINT ptBadge = WindowPoint(f.hFound, rcApply.right - 8, 8);
    RECT rcFrame;
    ::GetWindowRect(m_pFrame->m_hWnd, &rcFrame);

    struct Case {
        int nLines;
        int cy;
    };
    const Case cases[] = {{1, 68}, {0, 42}, {4, 146}, {5, 172}, {12, 172}};
    for (const Case& c : cases) {
        if (c.nLines != 1)
            SetPanelLines(c.nLines);
        RECT rcPopup = {};
        bool bClosed = false;
        std::wstring strFirst;
        const DWORD dwUi = ::GetCurrentThreadId();
        std::thread driver([&] {
            HWND hPopup = nullptr;
            if (!WaitUntil([&] { return (hPopup = FindDialogOf(dwUi)) != nullptr; }, 5000))
                return;
            ::Sleep(150);
            ::GetWindowRect(hPopup, &rcPopup);
            if (c.nLines == 4)
                SaveWindowScreenshot(hPopup, "tasklist-4");
            if (c.nLines == 12)
                SaveWindowScreenshot(hPopup, "tasklist-12");
            // Another program's window takes the activation: the pop-up goes.
            ::SetForegroundWindow(m_hOther);
            bClosed = WaitUntil([&] { return !::IsWindow(hPopup); }, 3000);
            if (!bClosed)
                ::PostMessageW(hPopup, WM_CLOSE, 0, 0);
        });
        // The real click on the badge runs the pop-up modally inside the button's press.
        ::SetForegroundWindow(m_pFrame->m_hWnd);
        Pump(100);
        Click(ptBadge.x, ptBadge.y);
        Pump(200);
        driver.join();
        Pump(200);
        EXPECT_EQ(rcPopup.right - rcPopup.left, 227) << c.nLines;
        EXPECT_EQ(rcPopup.bottom - rcPopup.top, c.cy) << c.nLines;
        EXPECT_EQ(rcPopup.left, rcFrame.left + 12) << c.nLines;
        EXPECT_EQ(rcPopup.top, rcFrame.top + 91) << c.nLines;
        EXPECT_TRUE(bClosed) << c.nLines;
        EXPECT_TRUE(::IsWindowEnabled(m_pFrame->m_hWnd));
    }
    // Nothing was queued or dropped by looking.
    EXPECT_EQ(m_op.GetCount(), 1);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 1u);
}

TEST_F(TaskListGui, FramesOwnPopUpRefillsScrollsByTheWheelAndClosesOnRightClick)
{
    SetPanelLines(2);
    m_pFrame->SendMessage(WM_COMMAND, uim::CmdTaskListAlt, 0);
    Pump(300);
    CTaskListDlg* pList = m_pFrame->OwnTaskList();
    ASSERT_TRUE(pList && ::IsWindowVisible(pList->m_hWnd));
    EXPECT_EQ(pList->GetItemCount(), 2);
    RECT rc;
    ::GetWindowRect(pList->m_hWnd, &rc);
    EXPECT_EQ(rc.bottom - rc.top, 94);
    // Rows show white text on the blue; the header band is blue.
    const Capture cap = CaptureWindow(pList->m_hWnd);
    EXPECT_EQ(cap.At(5, 5), CTaskListDlg::kBlue) << ColorText(cap.At(5, 5));
    EXPECT_EQ(cap.At(226, 80), CTaskListDlg::kBlue);
    bool bWhite = false;
    for (int x = 20; x < 200 && !bWhite; ++x)
        for (int y = 32; y < 58 && !bWhite; ++y)
            bWhite = cap.At(x, y) == RGB(255, 255, 255);
    EXPECT_TRUE(bWhite);
    // A right click closes (hides) it.
    RightClick(rc.left + 100, rc.top + 45);
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindowVisible(pList->m_hWnd); }));

    // Refilled with twelve lines: the frame's pop-up takes the five-row height
    // and the thumb; each wheel notch scrolls one row, down and back.
    SetPanelLines(12);
    m_pFrame->SendMessage(WM_COMMAND, uim::CmdTaskListAlt, 0);
    Pump(300);
    ASSERT_TRUE(::IsWindowVisible(pList->m_hWnd));
    ::GetWindowRect(pList->m_hWnd, &rc);
    EXPECT_EQ(rc.bottom - rc.top, 172);
    EXPECT_GT(pList->Scroll().ThumbHeight(), 0);
    EXPECT_EQ(pList->FirstVisibleRow(), 0);
    MoveMouse(rc.left + 100, rc.top + 100);
    Pump(100);
    for (int nStep = 1; nStep <= 3; ++nStep) {
        Wheel(-WHEEL_DELTA);
        ASSERT_TRUE(PumpUntil([&] { return pList->FirstVisibleRow() == nStep; })) << nStep;
    }
    SaveWindowScreenshot(pList->m_hWnd, "tasklist-12-scrolled");
    Wheel(WHEEL_DELTA);
    ASSERT_TRUE(PumpUntil([&] { return pList->FirstVisibleRow() == 2; }));
    // Scrolled to the end, the last row is the last shown.
    for (int i = 0; i < 12; ++i) {
        Wheel(-WHEEL_DELTA);
        Pump(30);
    }
    Pump(100);
    EXPECT_EQ(pList->FirstVisibleRow(), 12 - 5);

    // The badge command hides the frame's own pop-up; the hide command too.
    m_pFrame->SendMessage(WM_COMMAND, uim::CmdHideTaskList, 0);
    Pump(100);
    EXPECT_FALSE(::IsWindowVisible(pList->m_hWnd));
}

} // namespace

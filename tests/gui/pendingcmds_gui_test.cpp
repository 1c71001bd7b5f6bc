// The main window's Undo, Redo and Discard buttons, clicked with the mouse,
// keep the operation object, the pending list and the side bar's numbered
// pending panel in step; the buttons follow the lists.
#include <gtest/gtest.h>

#include "afx/afxwin.h"
#include "app/mainfrm.h"
#include "app/pendingviews.h"
#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/ops/optimpl.h"
#include "guienv.h"
#include "guiharness.h"
#include "testdisks.h"
#include "ui/attrdlg/flagdlgs.h"
#include "ui/attrdlg/parttypedlg.h"
#include "ui/sidebar/sidebar.h"
#include "ui/skin/uistyle.h"
#include "uimodel/diskmapmodel.h"
#include "uimodel/listmodel.h"
#include "uimodel/maincmds.h"
#include "uimodel/pendingrecord.h"
#include "uimodel/sidemodel.h"
#include "uimodel/typeidtable.h"

namespace {

using namespace gui;

struct FindButton {
    int nId;
    HWND hFound = nullptr;
};

BOOL CALLBACK FindButtonProc(HWND h, LPARAM lParam)
{
    auto* p = reinterpret_cast<FindButton*>(lParam);
    if ((::GetDlgCtrlID(h) & 0xFFFF) == p->nId && ::IsWindowVisible(h)) {
        p->hFound = h;
        return FALSE;
    }
    return TRUE;
}

HWND ToolButton(HWND hFrame, int nId)
{
    FindButton f{nId};
    ::EnumChildWindows(hFrame, FindButtonProc, reinterpret_cast<LPARAM>(&f));
    return f.hFound;
}

class PendingCmdsGui : public testing::Test {
protected:
    void SetUp() override
    {
        TestLang().SetShipped({L"0720", L"0576", L"0586", L"0587", L"0589", L"0012", L"0014"});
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
        if (m_pFrame && ::IsWindow(m_pFrame->m_hWnd)) {
            m_pFrame->m_lstPending.Clear();
            AfxSetMainWnd(nullptr);
            m_pFrame->DestroyWindow();
        }
        MoveMouse(5, 5);
        Pump(50);
    }
    // Queues as a dialog's OK and the runner do: the add operation, the pushed copy, the panel line.
    void QueueValue(int32_t nType, int64_t nStart, int32_t nValue, const std::function<int()>& add)
    {
        m_op.ClearStatus();
        ASSERT_NE(add(), 0);
        m_pFrame->m_lstPending.Push(uim::MakeValueRecord(nType, 0, nStart, nValue));
        CFramePendingViews views(*m_pFrame);
        uim::CPendingSync(*m_pMgr, m_op, m_pFrame->m_lstPending, views).ShowQueued(0, nStart);
        Pump(100);
    }
    size_t PanelCount() { return static_cast<size_t>(m_pFrame->SideBar()->GetPendingPanel()->GetItemCount()); }
    void ExpectInStep(int n, size_t nRedo, const char* pszStep)
    {
        EXPECT_EQ(m_op.GetCount(), n) << pszStep;
        EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), static_cast<size_t>(n)) << pszStep;
        EXPECT_EQ(PanelCount(), static_cast<size_t>(n)) << pszStep;
        EXPECT_EQ(m_pFrame->m_lstPending.RedoCount(), nRedo) << pszStep;
        ExpectPanelShown(n, pszStep);
        HWND hUndo = ToolButton(m_pFrame->m_hWnd, uim::CmdUndo);
        HWND hRedo = ToolButton(m_pFrame->m_hWnd, uim::CmdRedo);
        ASSERT_TRUE(hUndo && hRedo);
        EXPECT_EQ(::IsWindowEnabled(hUndo) != FALSE, n > 0) << pszStep;
        EXPECT_EQ(::IsWindowEnabled(hRedo) != FALSE, nRedo > 0) << pszStep;
    }
    // The pending panel shows under the operations panel while it lists
    // something, one numbered 30-pixel row per queued record, each row
    // visible on the screen; empty, it is hidden.
    void ExpectPanelShown(int n, const char* pszStep)
    {
        CSidebar* pBar = m_pFrame->SideBar();
        CSidePanel* pPending = pBar->GetPendingPanel();
        EXPECT_EQ(pPending->IsWindowVisible() != FALSE, n > 0) << pszStep;
        if (n == 0)
            return;
        CRect rcOps, rcPending;
        pBar->GetOperationPanel()->GetWindowRect(&rcOps);
        pPending->GetWindowRect(&rcPending);
        EXPECT_EQ(rcPending.top, rcOps.bottom + 10) << pszStep;
        EXPECT_EQ(rcPending.left, rcOps.left) << pszStep;
        EXPECT_EQ(rcPending.Width(), rcOps.Width()) << pszStep;
        EXPECT_EQ(rcPending.Height(), uim::kSideTitleHeight + 30 * n) << pszStep;
        for (int i = 0; i < n; ++i) {
            CSideItem* pRow = pPending->Items()[static_cast<size_t>(i)];
            EXPECT_TRUE(pRow->IsWindowVisible()) << pszStep << " row " << i;
            const std::wstring strPrefix = std::to_wstring(i + 1) + L".";
            EXPECT_EQ(std::wstring(pRow->GetText()).substr(0, strPrefix.size()), strPrefix) << pszStep;
            CRect rcRow;
            pRow->GetWindowRect(&rcRow);
            EXPECT_EQ(rcRow.top, rcPending.top + uim::kSideTitleHeight + 30 * i) << pszStep;
        }
    }
    void ClickButton(int nId)
    {
        HWND h = ToolButton(m_pFrame->m_hWnd, nId);
        ASSERT_TRUE(h) << nId;
        const POINT pt = CenterOf(h);
        Click(pt.x, pt.y);
        Pump(300);
    }

    IManager* m_pMgr = nullptr;
    COperation m_op;
    CMainFrame* m_pFrame = nullptr;
};

TEST_F(PendingCmdsGui, UndoRedoAndDiscardButtonsKeepTheListsInStep)
{
    // Two primary partitions of the MBR test disk.
    std::vector<IPart*> parts;
    IPartMgr* pPm = m_pMgr->GetLast()->GetDisk(0)->GetPartMgr();
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart())
        if (p->IsPrimary() && p->GetSystemId() != 0 && p->GetSystemId() != 0x05 && p->GetSystemId() != 0x0F)
            parts.push_back(p);
    ASSERT_GE(parts.size(), 1u);
    const int64_t nFirst = parts[0]->GetStartSector();
    const int32_t bHide = parts[0]->IsHidden() ? 0 : 1;
    ExpectInStep(0, 0, "empty");

    QueueValue(5, nFirst, bHide, [&] { return m_op.SetHide(0, nFirst, bHide); });
    QueueValue(6, nFirst, 0, [&] { return m_op.SetActive(0, nFirst); });
    ExpectInStep(2, 0, "two queued");
    wchar_t szLine[256] = {};
    ASSERT_TRUE(m_pFrame->SideBar()->GetPendingPanel()->GetItemText(1, szLine));
    EXPECT_EQ(std::wstring(szLine).substr(0, 2), L"2.");
    SaveWindowScreenshot(m_pFrame->m_hWnd, "pending-two-queued");

    ClickButton(uim::CmdUndo);
    ExpectInStep(1, 1, "undo");
    ClickButton(uim::CmdUndo);
    ExpectInStep(0, 2, "undo again");
    ClickButton(uim::CmdRedo);
    ExpectInStep(1, 1, "redo");
    ClickButton(uim::CmdRedo);
    ExpectInStep(2, 0, "redo again");
    EXPECT_EQ(m_op.GetLastRecord()->Type, 6);

    ClickButton(uim::CmdDiscardAll);
    ExpectInStep(0, 0, "discarded");
    EXPECT_EQ(m_pMgr->GetCount(), 1u);
    SaveWindowScreenshot(m_pFrame->m_hWnd, "pending-discarded");
}

std::wstring DlgText(HWND h)
{
    wchar_t sz[300] = {};
    ::GetWindowTextW(h, sz, 300);
    return sz;
}

// The type-id dialog opened by the main window's command on the selected
// partition, driven by the keyboard alone: Esc queues nothing; arrows move
// to another id and Enter queues it with its pending record and panel line.
TEST_F(PendingCmdsGui, TypeIdDialogLayoutAndKeyboard)
{
    TestLang().SetShipped({L"0085", L"0130", L"0131", L"0026", L"0132", L"0120", L"0121", L"0122"});
    IPartMgr* pPm = m_pMgr->GetLast()->GetDisk(0)->GetPartMgr();
    IPart* pTarget = nullptr;
    for (IPart* p = pPm->GetFirstPart(); p && !pTarget; p = pPm->GetNextPart())
        if (p->IsPrimary() && p->GetSystemId() != 0 && p->GetSystemId() != 0x05 && p->GetSystemId() != 0x0F)
            pTarget = p;
    ASSERT_NE(pTarget, nullptr);
    const int32_t nCurrent = pTarget->GetSystemId();
    const int64_t nStart = pTarget->GetStartSector();
    m_pFrame->SendMessage(uim::kMsgListSelChanged, 0, static_cast<LPARAM>(uim::PackDiskPart(0, pTarget->GetIndex())));
    Pump(200);

    // Esc: nothing queued.
    std::wstring strCurrent;
    int nItems = 0;
    bool bOkEnabled = true;
    std::vector<std::string> problems;
    INT_PTR n = RunModalWithDriver(
        [&] {
            m_pFrame->SendMessage(WM_COMMAND, uim::CmdChangeTypeId, 0);
            return INT_PTR(0);
        },
        [&](HWND hDlg) {
            ::Sleep(300);
            strCurrent = DlgText(::GetDlgItem(hDlg, IDC_PARTTYPE_CURRENT));
            nItems = static_cast<int>(::SendMessageW(::GetDlgItem(hDlg, IDC_PARTTYPE_LIST), CB_GETCOUNT, 0, 0));
            bOkEnabled = ::IsWindowEnabled(::GetDlgItem(hDlg, IDOK)) != FALSE;
            problems = CheckLayout(hDlg);
            HDC hdc = ::GetDC(hDlg);
            const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
            ::ReleaseDC(hDlg, hdc);
            SaveWindowScreenshot(hDlg, "typeid-dialog-" + std::to_string(nDpi));
            KeyPress(VK_ESCAPE);
        });
    (void)n;
    Pump(200);
    EXPECT_EQ(nItems, 277);
    EXPECT_EQ(strCurrent, uim::PartTypeRows()[static_cast<size_t>(uim::FindPartTypeRow(nCurrent))].pszText);
    EXPECT_FALSE(bOkEnabled);
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems[0]);
    ExpectInStep(0, 0, "escaped");

    // Down until an id other than the current one, then Enter.
    int32_t nChosen = 0;
    RunModalWithDriver(
        [&] {
            m_pFrame->SendMessage(WM_COMMAND, uim::CmdChangeTypeId, 0);
            return INT_PTR(0);
        },
        [&](HWND hDlg) {
            ::Sleep(300);
            HWND hList = ::GetDlgItem(hDlg, IDC_PARTTYPE_LIST);
            for (int i = 0; i < 40; ++i) {
                KeyPress(VK_DOWN);
                ::Sleep(60);
                const LRESULT nSel = ::SendMessageW(hList, CB_GETCURSEL, 0, 0);
                const auto nId = static_cast<int32_t>(::SendMessageW(hList, CB_GETITEMDATA, nSel, 0));
                if (nId != 0 && nId != nCurrent && ::IsWindowEnabled(::GetDlgItem(hDlg, IDOK))) {
                    nChosen = nId;
                    break;
                }
            }
            KeyPress(VK_RETURN);
        });
    Pump(300);
    ASSERT_NE(nChosen, 0);
    ExpectInStep(1, 0, "queued");
    const PendingOpRecord* pRec = m_pFrame->m_lstPending.GetLast();
    ASSERT_NE(pRec, nullptr);
    EXPECT_EQ(pRec->nType, Opt_ChangePartType);
    EXPECT_EQ(pRec->nDisk, 0);
    EXPECT_EQ(pRec->nStart, nStart);
    EXPECT_EQ(uim::GetI32(*pRec, uim::pendoff::kValue), nChosen);
    EXPECT_EQ(m_op.GetLastRecord()->Type, Opt_ChangePartType);
    EXPECT_EQ(FindPart(m_pMgr->GetLast(), 0, nStart)->GetSystemId(), nChosen);
    SaveWindowScreenshot(m_pFrame->m_hWnd, "typeid-queued");
}

// Hide and set active from the main window's commands: Cancel and the close
// box queue nothing, OK (clicked) queues the record; the hide dialog of a
// partition hidden by a queued hide offers to unhide it.
TEST_F(PendingCmdsGui, HideAndActiveDialogsLayoutAndMouse)
{
    TestLang().SetShipped({L"0053", L"0054", L"0055", L"0221", L"0222", L"0223", L"0224", L"0285", L"0286", L"0120",
                           L"0121", L"0122"});
    IPartMgr* pPm = m_pMgr->GetLast()->GetDisk(0)->GetPartMgr();
    IPart* pTarget = nullptr;
    for (IPart* p = pPm->GetFirstPart(); p && !pTarget; p = pPm->GetNextPart())
        if (p->IsPrimary() && !p->IsHidden() && p->GetSystemId() != 0 && p->GetSystemId() != 0x05 &&
            p->GetSystemId() != 0x0F)
            pTarget = p;
    ASSERT_NE(pTarget, nullptr);
    const int64_t nStart = pTarget->GetStartSector();
    auto select = [&] {
        IPart* p = FindPart(m_pMgr->GetLast(), 0, nStart);
        m_pFrame->SendMessage(uim::kMsgListSelChanged, 0, static_cast<LPARAM>(uim::PackDiskPart(0, p->GetIndex())));
        Pump(200);
    };
    auto run = [&](UINT nCmd, const std::function<void(HWND)>& driver) {
        select();
        RunModalWithDriver(
            [&] {
                m_pFrame->SendMessage(WM_COMMAND, nCmd, 0);
                return INT_PTR(0);
            },
            driver);
        Pump(300);
    };
    auto clickIn = [](HWND hDlg, int nId) {
        const POINT pt = CenterOf(::GetDlgItem(hDlg, nId));
        Click(pt.x, pt.y);
    };

    // Cancel, then the close message: nothing queued.
    std::wstring strTitle, strText;
    std::vector<std::string> problems;
    run(uim::CmdHidePartition, [&](HWND hDlg) {
        ::Sleep(300);
        strTitle = DlgText(hDlg);
        strText = DlgText(::GetDlgItem(hDlg, IDC_HIDE_TEXT));
        problems = CheckLayout(hDlg);
        HDC hdc = ::GetDC(hDlg);
        const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
        ::ReleaseDC(hDlg, hdc);
        SaveWindowScreenshot(hDlg, "hide-dialog-" + std::to_string(nDpi));
        clickIn(hDlg, IDCANCEL);
    });
    EXPECT_EQ(strTitle, TestLang().GetString(L"0053"));
    EXPECT_EQ(strText, TestLang().GetString(L"0224"));
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems[0]);
    ExpectInStep(0, 0, "cancelled");
    run(uim::CmdSetActive, [&](HWND hDlg) {
        ::Sleep(300);
        ::PostMessageW(hDlg, WM_CLOSE, 0, 0);
    });
    ExpectInStep(0, 0, "closed");

    // OK: hide queued with flag 1.
    run(uim::CmdHidePartition, [&](HWND hDlg) {
        ::Sleep(300);
        clickIn(hDlg, IDOK);
    });
    ExpectInStep(1, 0, "hidden");
    ASSERT_NE(m_pFrame->m_lstPending.GetLast(), nullptr);
    EXPECT_EQ(m_pFrame->m_lstPending.GetLast()->nType, Opt_SetHide);
    EXPECT_EQ(uim::GetI32(*m_pFrame->m_lstPending.GetLast(), uim::pendoff::kValue), 1);
    EXPECT_TRUE(FindPart(m_pMgr->GetLast(), 0, nStart)->IsHidden());

    // The same partition now offers to unhide.
    run(uim::CmdHidePartition, [&](HWND hDlg) {
        ::Sleep(300);
        strTitle = DlgText(hDlg);
        strText = DlgText(::GetDlgItem(hDlg, IDC_HIDE_TEXT));
        clickIn(hDlg, IDCANCEL);
    });
    EXPECT_EQ(strTitle, TestLang().GetString(L"0054"));
    EXPECT_EQ(strText, TestLang().GetString(L"0223"));

    // Set active: one more record.
    run(uim::CmdSetActive, [&](HWND hDlg) {
        ::Sleep(300);
        SaveWindowScreenshot(hDlg, "active-dialog");
        clickIn(hDlg, IDOK);
    });
    EXPECT_EQ(m_op.GetLastRecord()->Type, Opt_SetActive);
    EXPECT_EQ(m_pFrame->m_lstPending.GetLast()->nType, Opt_SetActive);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 2u);
    EXPECT_EQ(PanelCount(), static_cast<size_t>(m_op.GetCount()));
}

}  // namespace

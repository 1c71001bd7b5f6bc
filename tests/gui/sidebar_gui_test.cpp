// The side bar with real clicks: panels stacked 10 pixels apart at the
// widths the client height allows, an available row sending its message to
// the main window and an unavailable one ignoring the click, relayout
// closing the gaps, and the numbered panel of pending operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "guienv.h"
#include "guiharness.h"
#include "ui/sidebar/sidebar.h"
#include "uimodel/sidemodel.h"

namespace {

class CSideFrame : public CWnd {
public:
    std::vector<UINT> m_msgs;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message >= 32100 && message < 33000) {
            m_msgs.push_back(message);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class SideBarGui : public testing::Test {
protected:
    void Open(int cy)
    {
        // The panels' titles and every row the bar offers, as shipped (the
        // frame gives the one row without a key its text).
        std::vector<std::wstring> keys{L"0430", L"0434", L"0102"};
        for (int nPanel : {0, 1})
            for (const uim::SideRowDef& r : uim::SideBarRows(nPanel, false, 10, 0))
                if (r.pszKey[0])
                    keys.emplace_back(r.pszKey);
        gui::TestLang().SetShippedKeys(keys);
        const wchar_t* pszClass = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW),
                                                      reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
        ASSERT_TRUE(m_frame.CreateEx(0, pszClass, L"Side bar", WS_POPUP | WS_VISIBLE, 0, 0, 240, cy, nullptr,
                                     nullptr));
        AfxSetMainWnd(&m_frame);
        ASSERT_TRUE(m_bar.CreateBar(&m_frame));
        m_bar.MoveWindow(0, 0, 240, cy);
        m_bar.OnInitialUpdate();
        m_bar.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(240, cy));
        ::SetForegroundWindow(m_frame.m_hWnd);
        gui::Pump(150);
    }
    void TearDown() override
    {
        if (m_bar.m_hWnd)
            m_bar.DestroyWindow();
        if (m_frame.m_hWnd)
            m_frame.DestroyWindow();
        AfxSetMainWnd(nullptr);
        gui::MoveMouse(5, 5);
        gui::Pump(50);
    }
    CRect PanelRect(CSidePanel* p)
    {
        CRect rc;
        p->GetWindowRect(&rc);
        m_bar.ScreenToClient(&rc);
        return rc;
    }
    CSideFrame m_frame;
    CSidebar m_bar;
};

TEST_F(SideBarGui, RowsRelayoutAndClicks)
{
    Open(1000);
    CSidePanel* pWiz = m_bar.GetWizardPanel();
    CSidePanel* pOps = m_bar.GetOperationPanel();
    EXPECT_EQ(pWiz->GetItemCount(), 5);
    EXPECT_EQ(PanelRect(pWiz).Height(), 29 + 30 * 5);
    EXPECT_EQ(PanelRect(pWiz).top, 6);

    // The frame makes every operation unavailable, then offers three.
    pOps->DisableAllItems();
    for (UINT m : {32113u, 32115u, 32117u})
        pOps->ShowItem(m, TRUE);
    pOps->Relayout();
    gui::Pump(100);
    EXPECT_EQ(pOps->VisibleCount(), 3);
    EXPECT_EQ(PanelRect(pOps).Height(), 29 + 3 * 30);
    // Stacked 10 pixels under the wizards panel, all 218 wide (everything fits).
    EXPECT_EQ(PanelRect(pOps).top, PanelRect(pWiz).bottom + 10);
    EXPECT_EQ(PanelRect(pOps).Width(), 218);
    CSideItem* pFormat = pOps->FindItem(32117);
    ASSERT_NE(pFormat, nullptr);
    CRect rcRow;
    pFormat->GetWindowRect(&rcRow);
    pOps->ScreenToClient(&rcRow);
    EXPECT_EQ(rcRow.top, 29 + 2 * 30);
    for (const std::string& s : gui::CheckLayout(m_frame.m_hWnd))
        ADD_FAILURE() << s;
    gui::SaveWindowScreenshot(m_frame.m_hWnd, "sidebar");

    // An available row sends its message on release.
    POINT pt = gui::CenterOf(pFormat->m_hWnd);
    gui::Click(pt.x, pt.y);
    gui::Pump(60);
    EXPECT_EQ(m_frame.m_msgs, (std::vector<UINT>{32117}));
    m_frame.m_msgs.clear();

    // A row made unavailable ignores the click (it stays in place until the
    // next relayout) and paints blank.
    pOps->ShowItem(32117, FALSE);
    gui::Pump(60);
    gui::Click(pt.x, pt.y);
    gui::Pump(60);
    EXPECT_TRUE(m_frame.m_msgs.empty());
    gui::Capture cap = gui::CaptureWindow(pFormat->m_hWnd);
    EXPECT_EQ(cap.At(14, 14), RGB(255, 255, 255));

    // The pending panel numbers its rows and shows, stacked under the
    // operations, only while it lists something.
    CSidePanel* pPending = m_bar.GetPendingPanel();
    EXPECT_FALSE(pPending->IsWindowVisible());
    pPending->AddItem(L"Resize C:", 0, 0, 0, 0);
    pPending->AddItem(L"Create partition", 0, 0, 0, 0);
    gui::Pump(100);
    wchar_t sz[256];
    ASSERT_TRUE(pPending->GetItemText(1, sz));
    EXPECT_STREQ(sz, L"2.Create partition");
    EXPECT_TRUE(pPending->IsWindowVisible());
    EXPECT_EQ(PanelRect(pPending), CRect(6, PanelRect(pOps).bottom + 10, 6 + 218, PanelRect(pOps).bottom + 10 + 29 + 60));
    gui::Capture band = gui::CaptureWindow(pPending->m_hWnd);
    EXPECT_EQ(band.At(2, 2), RGB(255, 255, 255));   // the title band
    for (const std::string& s : gui::CheckLayout(m_frame.m_hWnd))
        ADD_FAILURE() << s;
    gui::SaveWindowScreenshot(m_frame.m_hWnd, "sidebar-pending");
    pPending->RemoveLastItem();
    pPending->AddItem(L"Format", 0, 0, 0, 0);
    ASSERT_TRUE(pPending->GetItemText(1, sz));
    EXPECT_STREQ(sz, L"2.Format");
    EXPECT_FALSE(pPending->GetItemText(2, sz));
    pPending->RemoveAllItems();
    gui::Pump(60);
    EXPECT_FALSE(pPending->IsWindowVisible());
}

// Twelve queued lines do not fit a short bar: it narrows to leave room for
// its scroll bar, and scrolled to the end the last line is inside the bar.
TEST_F(SideBarGui, LongPendingListScrolls)
{
    Open(1000);
    CSidePanel* pPending = m_bar.GetPendingPanel();
    for (int i = 0; i < 12; ++i)
        pPending->AddItem((L"Queued " + std::to_wstring(i + 1)).c_str(), 0, 0, 0, 0);
    gui::Pump(100);
    EXPECT_EQ(m_bar.PanelWidth(), 200);
    EXPECT_EQ(PanelRect(pPending).Width(), 200);
    m_bar.SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
    gui::Pump(100);
    CRect rcBar, rcLast;
    m_bar.GetClientRect(&rcBar);
    pPending->Items().back()->GetWindowRect(&rcLast);
    m_bar.ScreenToClient(&rcLast);
    EXPECT_LE(rcLast.bottom, rcBar.bottom);
    EXPECT_GE(rcLast.top, 0);
    gui::SaveWindowScreenshot(m_frame.m_hWnd, "sidebar-pending-scrolled");
}

TEST_F(SideBarGui, NarrowWhenItScrolls)
{
    Open(400);
    EXPECT_EQ(m_bar.PanelWidth(), 200);
    CRect rc;
    m_bar.GetOperationPanel()->GetWindowRect(&rc);
    EXPECT_EQ(rc.Width(), 200);
    for (const std::string& s : gui::CheckLayout(m_frame.m_hWnd))
        ADD_FAILURE() << s;
}

} // namespace

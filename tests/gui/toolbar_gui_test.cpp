// The tool bar with real clicks: buttons placed from both edges, commands
// reaching the frame in the low 16 bits, and the Apply button's badge, which
// opens the task list and never applies.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "afx/afxwin.h"
#include "guienv.h"
#include "guiharness.h"
#include "ui/skin/uistyle.h"
#include "ui/toolbar/exdialogbar.h"
#include "uimodel/toolbarmodel.h"

namespace {

class CCommandFrame : public CWnd {
public:
    std::vector<int> m_commands;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND) {
            m_commands.push_back(LOWORD(wParam));
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

int Seven() { return 7; }
int Many() { return 150; }

class ToolBarGui : public testing::Test {
protected:
    void Open(bool bNewStyle)
    {
        SetNewUiStyle(bNewStyle);
        gui::TestLang().Set(L"0576", L"Apply");
        gui::TestLang().Set(L"0577", L"Check");
        const wchar_t* pszClass = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW),
                                                      reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
        ASSERT_TRUE(m_frame.CreateEx(0, pszClass, L"Tool bar", WS_POPUP | WS_VISIBLE, 0, 0, 800, 120, nullptr,
                                     nullptr));
        if (bNewStyle) {
            m_bar.SetThemeBackground();
            m_bar.SetThemeTextColors();
        }
        ASSERT_TRUE(m_bar.Create(&m_frame, CRect(0, 0, 800, 60), 59422));
        m_bar.AddButton(uim::kCmdWin11Check, 5581, 5584, 5582, 5583, L"0577");
        m_bar.AddSeparator();
        m_bar.AddButton(uim::kCmdApply, 5581, 5584, 5582, 5583, L"0576");
        m_bar.AddRightButton(32901, 5581, 5584, 5582, 5583, L"0577");
        m_bar.AddRightButton(32902, 5581, 5584, 5582, 5583, L"0577");
        ::SetForegroundWindow(m_frame.m_hWnd);
        gui::Pump(150);
        m_frame.m_commands.clear();
    }
    void TearDown() override
    {
        CExButton::SetPendingCountSource(nullptr);
        if (m_bar.m_hWnd)
            m_bar.DestroyWindow();
        if (m_frame.m_hWnd)
            m_frame.DestroyWindow();
        SetNewUiStyle(true);
        gui::MoveMouse(5, 5);
        gui::Pump(50);
    }
    CExButton* Left(int i)
    {
        auto it = m_bar.LeftButtons().begin();
        std::advance(it, i);
        return *it;
    }
    POINT At(CWnd* p, int x, int y)
    {
        POINT pt{x, y};
        ::ClientToScreen(p->m_hWnd, &pt);
        return pt;
    }
    CCommandFrame m_frame;
    CExDialogBar m_bar;
};

TEST_F(ToolBarGui, PlacesClicksAndBadge)
{
    CExButton::SetPendingCountSource(Seven);
    Open(true);
    std::vector<int> xs;
    for (CExButton* b : m_bar.LeftButtons()) {
        CRect rc;
        b->GetWindowRect(&rc);
        m_bar.ScreenToClient(&rc);
        xs.push_back(rc.left);
    }
    EXPECT_EQ(xs, (std::vector<int>{11, 87, 94}));
    std::vector<int> rights;
    for (CExButton* b : m_bar.RightButtons()) {
        CRect rc;
        b->GetWindowRect(&rc);
        m_bar.ScreenToClient(&rc);
        rights.push_back(rc.left);
    }
    EXPECT_EQ(rights, (std::vector<int>{730, 660}));
    EXPECT_EQ(m_bar.GetButtonsWidth(), (70 + 6) + (1 + 6) + (70 + 6) + 2 * (70 + 6));
    CExButton* pApply = Left(2);
    EXPECT_EQ(pApply->BadgeText(), CString(L"07"));
    EXPECT_EQ(Left(0)->BadgeText(), CString(L""));
    EXPECT_TRUE(gui::CheckLayout(m_frame.m_hWnd).empty());
    gui::SaveWindowScreenshot(m_frame.m_hWnd, "toolbar-new");

    // The Windows 11 check's id passes 0xFFFF: the frame gets its low 16 bits.
    POINT pt = At(Left(0), 35, 40);
    gui::Click(pt.x, pt.y);
    gui::Pump(80);
    EXPECT_EQ(m_frame.m_commands, (std::vector<int>{uim::ToolCommandId(uim::kCmdWin11Check)}));
    m_frame.m_commands.clear();

    // A click on the Apply button's body applies.
    pt = At(pApply, 20, 45);
    gui::Click(pt.x, pt.y);
    gui::Pump(80);
    EXPECT_EQ(m_frame.m_commands, (std::vector<int>{uim::kCmdApply}));
    m_frame.m_commands.clear();

    // A press on the badge opens the task list; its release, wherever it
    // lands, applies nothing.
    pt = At(pApply, 70 - 8, 8);
    gui::Click(pt.x, pt.y);
    gui::Pump(80);
    EXPECT_EQ(m_frame.m_commands, (std::vector<int>{uim::kCmdTaskList}));
    m_frame.m_commands.clear();
    gui::MoveMouse(pt.x, pt.y);
    gui::MouseDown();
    gui::Pump(50);
    POINT body = At(pApply, 20, 45);
    gui::MoveMouse(body.x, body.y);
    gui::Pump(50);
    gui::MouseUp();
    gui::Pump(80);
    EXPECT_EQ(m_frame.m_commands, (std::vector<int>{uim::kCmdTaskList}));

    // A right button's command.
    m_frame.m_commands.clear();
    pt = At(m_bar.RightButtons().front(), 35, 40);
    gui::Click(pt.x, pt.y);
    gui::Pump(80);
    EXPECT_EQ(m_frame.m_commands, (std::vector<int>{32901}));

    CExButton::SetPendingCountSource(Many);
    pApply->Invalidate();
    gui::Pump(50);
    EXPECT_EQ(pApply->BadgeText(), CString(L"99"));

    m_bar.RemoveAllButtons();
    EXPECT_EQ(m_bar.GetButtonsWidth(), 0);
    m_bar.AddButton(32903, 5581, 5584, 5582, 5583, L"0577");
    CRect rc;
    Left(0)->GetWindowRect(&rc);
    m_bar.ScreenToClient(&rc);
    EXPECT_EQ(rc.left, 11);
}

// At 96 and at 144 DPI (the second run of the GUI tests).
TEST_F(ToolBarGui, Layout)
{
    Open(true);
    for (const std::string& s : gui::CheckLayout(m_frame.m_hWnd))
        ADD_FAILURE() << s;
}

TEST_F(ToolBarGui, ClassicStyle)
{
    CExButton::SetPendingCountSource(Seven);
    Open(false);
    gui::Pump(100);
    EXPECT_TRUE(gui::CheckLayout(m_frame.m_hWnd).empty());
    gui::SaveWindowScreenshot(m_frame.m_hWnd, "toolbar-classic");
    // The background is the tiled light-blue picture, not the theme colour.
    gui::Capture cap = gui::CaptureWindow(m_bar.m_hWnd);
    EXPECT_NE(cap.At(400, 30), RGB(46, 141, 230));
}

} // namespace

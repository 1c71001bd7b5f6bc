// The tool bar with real clicks: buttons placed from both edges, commands
// reaching the frame in the low 16 bits, and the Apply button's badge, which
// opens the task list and never applies.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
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
        gui::TestLang().SetShipped({L"0576", L"0577"});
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

// Pixels of the bitmap resource's rows 0..nRows-1 that the capture shows
// otherwise.
int PictureMismatches(const gui::Capture& cap, int nId, int nRows)
{
    HBITMAP hbm = static_cast<HBITMAP>(
        ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(nId), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    if (!hbm)
        return -1;
    HDC hMem = ::CreateCompatibleDC(nullptr);
    HGDIOBJ hOld = ::SelectObject(hMem, hbm);
    BITMAP bm{};
    ::GetObjectW(hbm, sizeof bm, &bm);
    int nBad = 0;
    for (int y = 0; y < nRows && y < bm.bmHeight && y < cap.nHeight; ++y)
        for (int x = 0; x < bm.bmWidth && x < cap.nWidth; ++x)
            nBad += cap.At(x, y) != ::GetPixel(hMem, x, y) ? 1 : 0;
    ::SelectObject(hMem, hOld);
    ::DeleteDC(hMem);
    ::DeleteObject(hbm);
    return nBad;
}

// The darkest channel value of the caption's band (below the picture's glyph).
int DarkestInk(const gui::Capture& cap, int yTop, int yBottom)
{
    int nDarkest = 255;
    for (int y = yTop; y < yBottom && y < cap.nHeight; ++y)
        for (int x = 0; x < cap.nWidth; ++x) {
            const COLORREF c = cap.At(x, y);
            nDarkest = std::min({nDarkest, int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c))});
        }
    return nDarkest;
}

// The classic bar's commands as the main window makes them; the frame
// disables the queue's commands while nothing is queued. A disabled button
// shows its own grey picture and a grey caption; enabled again, it looks as
// it did.
TEST_F(ToolBarGui, ClassicStyleGreysADisabledButton)
{
    SetNewUiStyle(false);
    gui::TestLang().SetShipped({L"0576", L"0577", L"0578", L"0579"});
    const wchar_t* pszClass = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW),
                                                  reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    ASSERT_TRUE(m_frame.CreateEx(0, pszClass, L"Tool bar", WS_POPUP | WS_VISIBLE, 0, 0, 800, 120, nullptr, nullptr));
    ASSERT_TRUE(m_bar.Create(&m_frame, CRect(0, 0, 800, 60), 59422));
    struct Tool {
        int nId, nNormal, nHover, nPressed, nDisabled;
        const wchar_t* pszKey;
    };
    const Tool tools[] = {{32783, 133, 132, 143, 131, L"0576"},
                          {32784, 136, 135, 144, 134, L"0577"},
                          {32781, 142, 141, 146, 140, L"0578"},
                          {32782, 139, 138, 145, 137, L"0579"}};
    for (const Tool& t : tools)
        m_bar.AddButton(t.nId, t.nNormal, t.nHover, t.nPressed, t.nDisabled, t.pszKey);
    gui::MoveMouse(5, 300);
    gui::Pump(150);
    // The picture's glyph ends above row 30; the caption is centred below row 23.
    constexpr int kPictureRows = 23, kCaptionTop = 30, kCaptionBottom = 44;
    for (bool bEnabled : {false, true}) {
        for (int i = 0; i < 4; ++i)
            Left(i)->EnableWindow(bEnabled ? TRUE : (i % 2 == 0 ? FALSE : TRUE));
        gui::Pump(100);
        gui::SaveWindowScreenshot(m_frame.m_hWnd, bEnabled ? "toolbar-classic-enabled" : "toolbar-classic-disabled");
        for (int i = 0; i < 4; ++i) {
            const Tool& t = tools[i];
            const bool bShownEnabled = bEnabled || i % 2 == 1;
            SCOPED_TRACE(std::to_string(t.nId) + (bShownEnabled ? " enabled" : " disabled"));
            EXPECT_EQ(Left(i)->IsWindowEnabled() != FALSE, bShownEnabled);
            const gui::Capture cap = gui::CaptureWindow(Left(i)->m_hWnd);
            EXPECT_EQ(PictureMismatches(cap, bShownEnabled ? t.nNormal : t.nDisabled, kPictureRows), 0);
            // The disabled picture is not the normal one.
            EXPECT_GT(PictureMismatches(cap, bShownEnabled ? t.nDisabled : t.nNormal, kPictureRows), 0);
            const int nInk = DarkestInk(cap, kCaptionTop, kCaptionBottom);
            if (bShownEnabled)
                EXPECT_LT(nInk, 100) << "the caption is not drawn dark";
            else
                EXPECT_GE(nInk, 140) << "the caption is not greyed";
        }
    }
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

// The window skin on real dialogs: the caption band, the caption buttons its
// styles allow, hover and press, clicks, maximising into the work area, the
// help button and the title.
#include <gtest/gtest.h>

#include <vector>

#include "afx/afxwin.h"
#include "guiharness.h"
#include "guitestres.h"
#include "ui/skin/euiwndskin.h"

namespace {

const COLORREF kCaption = RGB(46, 141, 230);
const COLORREF kBorder = RGB(13, 107, 179);
const COLORREF kCloseHover = RGB(232, 17, 35);
const COLORREF kClosePressed = RGB(190, 20, 35);
constexpr int kFrame = 32;      // caption-button frames are 32 x 32

class CSkinDlg : public CDialog, public EUI::CUIWndSkin {
public:
    CSkinDlg(UINT nTemplate, bool bHelp) : CDialog(nTemplate), m_bHelp(bHelp) {}
    std::vector<int> m_clicks;
    bool m_bHelp;

    void OnCaptionButtonClick(int nId) override { m_clicks.push_back(nId); }

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        SetupDialogSkin(m_hWnd, L"Style title", m_bHelp);
        return TRUE;
    }
};

// The pixel a caption button's picture has at (x, y) of frame nFrame.
COLORREF StripPixel(int nBitmap, int nFrameIndex, int x, int y)
{
    return gui::BitmapPixel(nBitmap, nFrameIndex * kFrame + x, y);
}

// Compares a button's area of the window with a frame of its strip.
bool ShowsFrame(const gui::Capture& cap, int xButton, int nBitmap, int nFrameIndex)
{
    // Row 0 is the window's top border, which covers the buttons' first row.
    for (int y = 1; y < kFrame; y += 3) {
        for (int x = 0; x < kFrame; x += 3) {
            if (cap.At(xButton + x, y) != StripPixel(nBitmap, nFrameIndex, x, y))
                return false;
        }
    }
    return true;
}

class SkinTest : public testing::Test {
protected:
    void Open(UINT nTemplate, bool bHelp = false)
    {
        m_pDlg = std::make_unique<CSkinDlg>(nTemplate, bHelp);
        ASSERT_TRUE(m_pDlg->Create(nTemplate));
        m_hDlg = m_pDlg->m_hWnd;
        ::SetWindowPos(m_hDlg, HWND_TOP, 100, 100, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        ::SetForegroundWindow(m_hDlg);
        gui::Pump(200);
        RECT rc;
        ::GetWindowRect(m_hDlg, &rc);
        m_w = rc.right - rc.left;
        m_h = rc.bottom - rc.top;
    }
    void TearDown() override
    {
        EUI::SetTaskbarQuery(nullptr);
        if (m_pDlg && ::IsWindow(m_hDlg))
            m_pDlg->DestroyWindow();
        m_pDlg.reset();
        gui::MoveMouse(5, 5);
        gui::Pump(50);
    }
    // Left edge of caption button i (0 is rightmost), window coordinates.
    int ButtonX(int i) const { return m_w - 1 - (i + 1) * kFrame; }

    std::unique_ptr<CSkinDlg> m_pDlg;
    HWND m_hDlg = nullptr;
    int m_w = 0;
    int m_h = 0;
};

TEST_F(SkinTest, CaptionBandBorderAndOnlyTheCloseButtonOfASysMenuDialog)
{
    Open(IDD_TEST_SKIN_CLOSE);
    const uim::CCaptionButtons& b = m_pDlg->CaptionButtons();
    ASSERT_EQ(b.Count(), 1);
    EXPECT_EQ(b.At(0).nId, uim::kCaptionIdClose);

    // The client area starts below the 32-pixel band, inside a 1-pixel border.
    RECT rcClient;
    ::GetClientRect(m_hDlg, &rcClient);
    POINT pt = {0, 0};
    ::ClientToScreen(m_hDlg, &pt);
    RECT rcWindow;
    ::GetWindowRect(m_hDlg, &rcWindow);
    EXPECT_EQ(pt.x - rcWindow.left, 1);
    EXPECT_EQ(pt.y - rcWindow.top, 32);
    EXPECT_EQ(rcClient.right, m_w - 2);
    EXPECT_EQ(rcClient.bottom, m_h - 33);

    gui::Capture cap = gui::CaptureWindow(m_hDlg);
    gui::SaveScreenshot(cap, "skin_close_only");
    // Band and border colours.
    EXPECT_EQ(cap.At(m_w - 60, 20), kCaption) << gui::ColorText(cap.At(m_w - 60, 20));
    EXPECT_EQ(cap.At(m_w - 60, 2), kCaption);
    for (POINT p : {POINT{0, m_h / 2}, POINT{m_w - 1, m_h / 2}, POINT{m_w / 2, 0}, POINT{m_w / 2, m_h - 1}})
        EXPECT_EQ(cap.At(p.x, p.y), kBorder) << p.x << "," << p.y << " " << gui::ColorText(cap.At(p.x, p.y));
    // The close button sits flush with the right border, in its normal frame;
    // where a maximise button would be, the band goes on.
    EXPECT_TRUE(ShowsFrame(cap, ButtonX(0), EUI::IDB_CAPTION_CLOSE, 0));
    EXPECT_EQ(cap.At(ButtonX(1) + 16, 16), kCaption);
    // The title is drawn in white somewhere in the band's left part.
    bool bWhite = false;
    for (int x = 7; x < 120 && !bWhite; ++x) {
        for (int y = 8; y < 26 && !bWhite; ++y)
            bWhite = cap.At(x, y) == RGB(255, 255, 255);
    }
    EXPECT_TRUE(bWhite);
    EXPECT_STREQ(m_pDlg->Title(), L"Skinned dialog");
}

TEST_F(SkinTest, ButtonsFollowTheWindowStyles)
{
    Open(IDD_TEST_SKIN_ALL);
    const uim::CCaptionButtons& b = m_pDlg->CaptionButtons();
    ASSERT_EQ(b.Count(), 3);
    EXPECT_EQ(b.At(0).nId, uim::kCaptionIdClose);
    EXPECT_EQ(b.At(1).nId, uim::kCaptionIdMax);
    EXPECT_EQ(b.At(2).nId, uim::kCaptionIdMin);
    gui::Capture cap = gui::CaptureWindow(m_hDlg);
    gui::SaveScreenshot(cap, "skin_all_buttons");
    EXPECT_TRUE(ShowsFrame(cap, ButtonX(0), EUI::IDB_CAPTION_CLOSE, 0));
    EXPECT_TRUE(ShowsFrame(cap, ButtonX(1), EUI::IDB_CAPTION_MAX, 0));
    EXPECT_TRUE(ShowsFrame(cap, ButtonX(2), EUI::IDB_CAPTION_MIN, 0));
}

TEST_F(SkinTest, HoverAndPressShowTheirFramesAndAReleaseElsewhereDoesNotClose)
{
    Open(IDD_TEST_SKIN_CLOSE);
    POINT ptClose = gui::WindowPoint(m_hDlg, ButtonX(0) + 16, 16);
    gui::MoveMouse(ptClose.x, ptClose.y);
    ASSERT_TRUE(gui::PumpUntil([&] { return m_pDlg->CaptionButtons().At(0).nState == uim::kCaptionStateHover; }));
    gui::Capture hover = gui::CaptureWindow(m_hDlg);
    EXPECT_TRUE(ShowsFrame(hover, ButtonX(0), EUI::IDB_CAPTION_CLOSE, 1));
    EXPECT_EQ(hover.At(ButtonX(0) + 3, 5), kCloseHover) << gui::ColorText(hover.At(ButtonX(0) + 3, 5));

    gui::MouseDown();
    ASSERT_TRUE(gui::PumpUntil([&] { return m_pDlg->CaptionButtons().At(0).nState == uim::kCaptionStatePressed; }));
    gui::Capture pressed = gui::CaptureWindow(m_hDlg);
    gui::SaveScreenshot(pressed, "skin_close_pressed");
    EXPECT_TRUE(ShowsFrame(pressed, ButtonX(0), EUI::IDB_CAPTION_CLOSE, 2));
    EXPECT_EQ(pressed.At(ButtonX(0) + 3, 5), kClosePressed);

    // Slide onto the band and let go there: nothing closes.
    POINT ptBand = gui::WindowPoint(m_hDlg, m_w / 2, 16);
    gui::MoveMouse(ptBand.x, ptBand.y);
    gui::Pump(100);
    gui::MouseUp();
    gui::Pump(300);
    EXPECT_TRUE(::IsWindowVisible(m_hDlg));
    EXPECT_EQ(m_pDlg->CaptionButtons().At(0).nState, uim::kCaptionStateNormal);
    EXPECT_EQ(m_pDlg->m_clicks, (std::vector<int>{0}));
    EXPECT_TRUE(ShowsFrame(gui::CaptureWindow(m_hDlg), ButtonX(0), EUI::IDB_CAPTION_CLOSE, 0));
}

TEST_F(SkinTest, ARightClickOnTheFrameIsSwallowed)
{
    Open(IDD_TEST_SKIN_CLOSE);
    // Without the skin a right click on the caption would open the system menu.
    EXPECT_EQ(::SendMessageW(m_hDlg, WM_NCRBUTTONDOWN, HTCAPTION, 0), -1);
    EXPECT_EQ(::SendMessageW(m_hDlg, WM_NCHITTEST, 0, MAKELPARAM(100 + m_w / 2, 100 + 10)), HTCAPTION);
}

TEST(SkinModal, AClickOnCloseClosesAndAPressOnMinimiseReleasedOnCloseDoesNot)
{
    CSkinDlg dlg(IDD_TEST_SKIN_ALL, false);
    bool bStillOpen = false;
    INT_PTR n = gui::RunModalWithDriver([&] { return dlg.DoModal(); },
                                        [&](HWND hDlg) {
                                            RECT rc;
                                            ::GetWindowRect(hDlg, &rc);
                                            int w = rc.right - rc.left;
                                            POINT ptMin = gui::WindowPoint(hDlg, w - 1 - 3 * kFrame + 16, 16);
                                            POINT ptClose = gui::WindowPoint(hDlg, w - 1 - kFrame + 16, 16);
                                            gui::MoveMouse(ptMin.x, ptMin.y);
                                            ::Sleep(150);
                                            gui::MouseDown();
                                            ::Sleep(150);
                                            gui::MoveMouse(ptClose.x, ptClose.y);
                                            ::Sleep(150);
                                            gui::MouseUp();
                                            ::Sleep(300);
                                            bStillOpen = ::IsWindowVisible(hDlg) && !::IsIconic(hDlg);
                                            gui::Click(ptClose.x, ptClose.y);
                                        });
    EXPECT_TRUE(bStillOpen);
    EXPECT_EQ(n, IDCANCEL);     // the close button ends the dialog as Cancel does
}

bool LeftTaskbar(uim::TaskbarInfo& info)
{
    info.eEdge = uim::TaskbarEdge::Left;
    info.rc = {0, 0, 60, ::GetSystemMetrics(SM_CYSCREEN)};
    info.bAutoHide = false;
    return true;
}

TEST_F(SkinTest, MaximiseFillsTheWorkAreaShowsRestoreAndRestores)
{
    Open(IDD_TEST_SKIN_ALL);
    RECT rcWork;
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcWork, 0);
    RECT rcBefore;
    ::GetWindowRect(m_hDlg, &rcBefore);

    POINT ptMax = gui::WindowPoint(m_hDlg, ButtonX(1) + 16, 16);
    gui::Click(ptMax.x, ptMax.y);
    ASSERT_TRUE(gui::PumpUntil([&] { return ::IsZoomed(m_hDlg) != 0; }));
    gui::Pump(200);
    RECT rc;
    ::GetWindowRect(m_hDlg, &rc);
    EXPECT_EQ(rc.left, 0);
    EXPECT_EQ(rc.top, 0);
    EXPECT_EQ(rc.right - rc.left, rcWork.right - rcWork.left);
    EXPECT_EQ(rc.bottom - rc.top, rcWork.bottom - rcWork.top - 1);     // the bottom border stays on screen
    m_w = rc.right - rc.left;
    gui::Capture cap = gui::CaptureWindow(m_hDlg);
    gui::SaveScreenshot(gui::CaptureScreen({0, 0, m_w, 80}), "skin_maximised_band");
    EXPECT_TRUE(ShowsFrame(cap, ButtonX(1), EUI::IDB_CAPTION_RESTORE, 0) ||
                ShowsFrame(cap, ButtonX(1), EUI::IDB_CAPTION_RESTORE, 1));

    POINT ptRestore = gui::WindowPoint(m_hDlg, ButtonX(1) + 16, 16);
    gui::Click(ptRestore.x, ptRestore.y);
    ASSERT_TRUE(gui::PumpUntil([&] { return ::IsZoomed(m_hDlg) == 0; }));
    gui::Pump(100);
    ::GetWindowRect(m_hDlg, &rc);
    EXPECT_EQ(rc.left, rcBefore.left);
    EXPECT_EQ(rc.right - rc.left, rcBefore.right - rcBefore.left);

    // A taskbar on the left, 60 pixels wide: the window starts right of it.
    EUI::SetTaskbarQuery(&LeftTaskbar);
    ::ShowWindow(m_hDlg, SW_MAXIMIZE);
    gui::Pump(100);
    ::GetWindowRect(m_hDlg, &rc);
    EXPECT_EQ(rc.left, 60);
    EXPECT_EQ(rc.top, 0);
    EXPECT_EQ(rc.bottom - rc.top, rcWork.bottom - rcWork.top - 1);
}

TEST_F(SkinTest, HelpButtonReportsItsIdAndCanBeHidden)
{
    Open(IDD_TEST_SKIN_CLOSE, true);
    const uim::CCaptionButtons& b = m_pDlg->CaptionButtons();
    ASSERT_EQ(b.Count(), 2);
    EXPECT_EQ(b.At(1).nId, EUI::IDB_CAPTION_HELP);
    gui::Capture cap = gui::CaptureWindow(m_hDlg);
    gui::SaveScreenshot(cap, "skin_help_button");
    EXPECT_TRUE(ShowsFrame(cap, ButtonX(1), EUI::IDB_CAPTION_HELP, 0));

    POINT ptHelp = gui::WindowPoint(m_hDlg, ButtonX(1) + 16, 16);
    gui::Click(ptHelp.x, ptHelp.y);
    gui::PumpUntil([&] { return !m_pDlg->m_clicks.empty(); });
    EXPECT_EQ(m_pDlg->m_clicks, (std::vector<int>{EUI::IDB_CAPTION_HELP}));

    // Hidden: neither drawn nor hit.
    m_pDlg->SetCaptionButtonHidden(EUI::IDB_CAPTION_HELP, true);
    ::SendMessageW(m_hDlg, WM_NCPAINT, 1, 0);
    gui::Click(ptHelp.x, ptHelp.y);
    gui::PumpUntil([&] { return m_pDlg->m_clicks.size() > 1; });
    EXPECT_EQ(m_pDlg->m_clicks, (std::vector<int>{EUI::IDB_CAPTION_HELP, 0}));
    EXPECT_EQ(gui::CaptureWindow(m_hDlg).At(ButtonX(1) + 16, 16), kCaption);
}

TEST(SkinConfig, CustomButtonsAddedBeforeAttachAreLost)
{
    EUI::CUIWndSkin skin;
    UIImageInfo help;
    help.nResourceId = EUI::IDB_CAPTION_HELP;
    skin.AddCaptionButton(EUI::IDB_CAPTION_HELP, help);
    skin.EnableFrameSkin();
    CWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"Popup", WS_POPUP | WS_SYSMENU, 10, 10, 200, 100, nullptr, nullptr));
    ASSERT_TRUE(skin.Attach(wnd.m_hWnd, nullptr));
    ASSERT_EQ(skin.CaptionButtons().Count(), 1);
    EXPECT_EQ(skin.CaptionButtons().At(0).nId, uim::kCaptionIdClose);
    wnd.DestroyWindow();
}

TEST_F(SkinTest, TitleFollowsTheWindowText)
{
    Open(IDD_TEST_SKIN_CLOSE);
    gui::Capture before = gui::CaptureWindow(m_hDlg);
    ::SetWindowTextW(m_hDlg, L"A new and longer title");
    gui::Pump(100);
    EXPECT_STREQ(m_pDlg->Title(), L"A new and longer title");
    gui::Capture after = gui::CaptureWindow(m_hDlg);
    gui::SaveScreenshot(after, "skin_new_title");
    int nChanged = 0;
    for (int x = 7; x < m_w - 40; ++x) {
        for (int y = 4; y < 28; ++y)
            nChanged += before.At(x, y) != after.At(x, y);
    }
    EXPECT_GT(nChanged, 20);
    // An empty window text empties the title too.
    ::SetWindowTextW(m_hDlg, L"");
    gui::Pump(50);
    EXPECT_STREQ(m_pDlg->Title(), L"");
}

} // namespace

namespace {

// The main window's look: a frame with the caption icon and a custom button.
class CSkinFrame : public CFrameWnd, public EUI::CUIWndSkin {
public:
    static std::vector<int>* s_pClicks;
    void OnCaptionButtonClick(int nId) override { s_pClicks->push_back(nId); }
};
std::vector<int>* CSkinFrame::s_pClicks = nullptr;

TEST(SkinFrame, IconCustomButtonAndAFrameThatDeletesItselfOnClose)
{
    std::vector<int> clicks;
    CSkinFrame::s_pClicks = &clicks;
    CSkinFrame* pFrame = new CSkinFrame;
    ASSERT_TRUE(pFrame->Create(nullptr, L"Zeltrix", WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
                               CRect(150, 150, 650, 450)));
    HWND hFrame = pFrame->m_hWnd;
    pFrame->SetCaptionHeight(32);
    pFrame->SetBorderWidth(1);
    pFrame->SetBorderColor(EUI::kWindowBorderColor);
    UIImageInfo max, restore, min, close, icon;
    max.nResourceId = EUI::IDB_CAPTION_MAX;
    restore.nResourceId = EUI::IDB_CAPTION_RESTORE;
    min.nResourceId = EUI::IDB_CAPTION_MIN;
    close.nResourceId = EUI::IDB_CAPTION_CLOSE;
    icon.nResourceId = EUI::IDB_MAINWND_ICON;
    pFrame->SetMaxButtonImages(max, restore);
    pFrame->SetMinButtonImage(min);
    pFrame->SetCloseButtonImage(close);
    pFrame->SetIconImage(icon);
    pFrame->SetIconLeft(8);
    UITitleStyle title;
    title.nFontHeight = 16;
    title.crText = RGB(255, 255, 255);
    pFrame->SetTitleStyle(title);
    pFrame->EnableFrameSkin();
    ASSERT_TRUE(pFrame->EUI::CUIWndSkin::Attach(hFrame, nullptr));
    UIImageInfo custom;
    custom.nResourceId = EUI::IDB_CAPTION_HELP;
    pFrame->AddCaptionButton(5262, custom);
    ::SendMessageW(hFrame, WM_SIZE, SIZE_RESTORED, 0);
    pFrame->ShowWindow(SW_SHOW);
    ::SetForegroundWindow(hFrame);
    gui::Pump(200);

    gui::Capture cap = gui::CaptureWindow(hFrame);
    gui::SaveScreenshot(cap, "skin_main_window");
    // The 16 x 16 icon at x 8, centred in the band.
    for (POINT p : {POINT{2, 5}, POINT{10, 6}, POINT{0, 0}})
        EXPECT_EQ(cap.At(8 + p.x, 8 + p.y), gui::BitmapPixel(EUI::IDB_MAINWND_ICON, p.x, p.y));
    // Close, maximise, minimise, then the custom button to their left.
    ASSERT_EQ(pFrame->CaptionButtons().Count(), 4);
    int w = cap.nWidth;
    POINT ptCustom = gui::WindowPoint(hFrame, w - 1 - 4 * kFrame + 16, 16);
    gui::Click(ptCustom.x, ptCustom.y);
    gui::Pump(200);
    EXPECT_EQ(clicks, (std::vector<int>{5262}));

    // A click on close destroys the frame, which deletes itself and its skin
    // in the middle of the skin's own message handling.
    POINT ptClose = gui::WindowPoint(hFrame, w - 1 - kFrame + 16, 16);
    gui::Click(ptClose.x, ptClose.y);
    EXPECT_TRUE(gui::PumpUntil([&] { return !::IsWindow(hFrame); }));
    gui::MoveMouse(5, 5);
    gui::Pump(50);
}

} // namespace

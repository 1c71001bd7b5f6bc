// The push buttons in a real dialog: the bitmap button's faces (normal,
// hover, focus, pressed, disabled), its fixed height and its Enter key, and
// the skinned button's colour and picture looks.
#include <gtest/gtest.h>

#include <vector>

#include "afx/afxwin.h"
#include "guiharness.h"
#include "guitestres.h"
#include "ui/controls/buttonwin7.h"
#include "ui/skin/euibutton.h"
#include "uimodel/buttonmodel.h"

namespace {

// Drives real buttons with simulated mouse and keyboard input and compares the pixels on screen
// with bitmap resources or fixed colours. The dialog binds two buttons through data exchange and
// attaches two more by handle, and it records the commands that reach it. The fixture shows that
// dialog modeless for the face and colour tests, while the Enter test runs its own copy modally.
// Painting follows a state change, so the tests wait for the state or pump messages before they
// capture.
class CButtonsDlg : public CDialog {
public:
    CButtonsDlg() : CDialog(IDD_TEST_BUTTONS) {}
    CButtonXP m_btnGo;
    CButtonXP m_btnOther;
    EUI::CUIButton m_skinFlat;
    EUI::CUIButton m_skinPicture;
    int m_nHeightBefore = 0;
    int m_nWidthBefore = 0;
    std::vector<std::pair<WPARAM, LPARAM>> m_goCommands;
    int m_nOkCommands = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialog::DoDataExchange(pDX);
        DDX_Control(pDX, IDC_TEST_GO, m_btnGo);
        DDX_Control(pDX, IDC_TEST_OTHER, m_btnOther);
    }
    BOOL OnInitDialog() override
    {
        // Measured before the base call, because that call runs DoDataExchange, which binds the
        // button and lets it change its height.
        RECT rc;
        ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_TEST_GO), &rc);
        m_nHeightBefore = rc.bottom - rc.top;
        m_nWidthBefore = rc.right - rc.left;
        CDialog::OnInitDialog();
        m_skinFlat.SetPrimaryLook();
        m_skinFlat.Attach(::GetDlgItem(m_hWnd, IDC_TEST_FLAT), m_hWnd);
        UIImageInfo pic;
        pic.nResourceId = 5379;
        m_skinPicture.SetImage(pic);
        m_skinPicture.Attach(::GetDlgItem(m_hWnd, IDC_TEST_PICTURE), m_hWnd);
        return TRUE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        // Both parameters are kept whole, so a test can check the notification code in the high
        // word as well as the id.
        if (LOWORD(wParam) == IDC_TEST_GO)
            m_goCommands.emplace_back(wParam, lParam);
        if (LOWORD(wParam) == IDOK)
            ++m_nOkCommands;
        // The base class must still see the command: Escape arrives here as IDCANCEL and has to
        // end the modal dialog.
        return CDialog::OnCommand(wParam, lParam);
    }
};

// Does column x of the button (client coordinates) show column xSlice of the slice bitmap?
bool ColumnMatches(const gui::Capture& cap, int x, int nSlice, int xSlice)
{
    // Compares a full column of the face exactly; one differing pixel is enough to fail.
    for (int y = 0; y < uim::kW7FaceHeight; ++y) {
        if (cap.At(x, y) != gui::BitmapPixel(nSlice, xSlice, y))
            return false;
    }
    return true;
}

// Both corners are mapped to the screen, so At(0, 0) of the result is the client area's top-left
// pixel. A window lying over the button would be captured too.
gui::Capture CaptureClient(HWND hWnd)
{
    RECT rc;
    ::GetClientRect(hWnd, &rc);
    ::MapWindowPoints(hWnd, nullptr, reinterpret_cast<POINT*>(&rc), 2);
    return gui::CaptureScreen(rc);
}

// The face a button shows: left cap, first middle slice, right cap.
void ExpectFace(HWND hButton, const char* pszFace, int nLeft, int nMid, int xMid, int nRight, int nRightInset)
{
    gui::Capture cap = CaptureClient(hButton);
    // Saved before the checks, so a failed face still leaves its picture.
    gui::SaveScreenshot(cap, std::string("button_") + pszFace);
    int w = cap.nWidth;
    EXPECT_TRUE(ColumnMatches(cap, 0, nLeft, 0)) << pszFace;
    EXPECT_TRUE(ColumnMatches(cap, 1, nLeft, 1)) << pszFace;
    // xMid is the client column where the middle slice starts, 3 or 4 depending on the face.
    EXPECT_TRUE(ColumnMatches(cap, xMid, nMid, 0)) << pszFace;
    // The button's last column must show column nRightInset - 1 of the right cap: with an inset of
    // 4, that is column 3.
    EXPECT_TRUE(ColumnMatches(cap, w - 1, nRight, nRightInset - 1)) << pszFace;
}

class ButtonTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dlg.Create(IDD_TEST_BUTTONS));
        ::SetWindowPos(m_dlg.m_hWnd, HWND_TOP, 120, 120, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        ::SetForegroundWindow(m_dlg.m_hWnd);
        // The dialog stands at (120, 120), so a pointer at (5, 5) is outside it and no button
        // starts out hovered.
        gui::MoveMouse(5, 5);
        gui::Pump(200);
        // The handle exists only once Create has bound the controls.
        m_hGo = m_dlg.m_btnGo.m_hWnd;
    }
    void TearDown() override
    {
        // A failed ASSERT between MouseDown and MouseUp leaves the test early; releasing here
        // keeps the button from staying down for the next test.
        gui::MouseUp();
        gui::MoveMouse(5, 5);
        gui::Pump(50);
        m_dlg.DestroyWindow();
    }
    CButtonsDlg m_dlg;
    HWND m_hGo = nullptr;
};

TEST_F(ButtonTest, TakesTheFaceHeightAndKeepsItsWidth)
{
    RECT rc;
    ::GetWindowRect(m_hGo, &rc);
    // Guards the next check: if the template already had the face height, equality would prove
    // nothing.
    EXPECT_NE(m_dlg.m_nHeightBefore, uim::kW7FaceHeight);
    EXPECT_EQ(rc.bottom - rc.top, uim::kW7FaceHeight);
    EXPECT_EQ(rc.right - rc.left, m_dlg.m_nWidthBefore);
}

// The steps build on each other: every face starts from the mouse and focus state the previous
// step left.
TEST_F(ButtonTest, ShowsEachFace)
{
    gui::SaveWindowScreenshot(m_dlg.m_hWnd, "buttons_dialog");
    // Normal: the focus is on another control.
    m_dlg.m_btnOther.SetFocus();
    gui::Pump(100);
    ExpectFace(m_hGo, "normal", 406, 405, 3, 404, 3);

    // Hover: the mouse rests on the button.
    POINT pt = gui::CenterOf(m_hGo);
    gui::MoveMouse(pt.x, pt.y);
    ASSERT_TRUE(gui::PumpUntil([&] { return m_dlg.m_btnGo.IsHover() != 0; }));
    // The flag can change before the new face is painted, so messages are pumped once more.
    gui::Pump(100);
    ExpectFace(m_hGo, "hover", 412, 411, 3, 410, 3);

    // Pressed: held down under the mouse (which also focuses it).
    gui::MouseDown();
    ASSERT_TRUE(gui::PumpUntil([&] { return m_dlg.m_btnGo.IsPressed() != 0; }));
    gui::Pump(100);
    ExpectFace(m_hGo, "pressed", 403, 402, 3, 401, 3);
    gui::MouseUp();
    gui::Pump(100);
    // Focus and hover after the click.
    ExpectFace(m_hGo, "focus_hover", 409, 408, 3, 407, 4);

    // Focus alone: the mouse leaves.
    gui::MoveMouse(5, 5);
    ASSERT_TRUE(gui::PumpUntil([&] { return m_dlg.m_btnGo.IsHover() == 0; }));
    gui::Pump(100);
    ExpectFace(m_hGo, "focus", 400, 414, 4, 413, 4);

    // Disabled, whatever the flags say.
    m_dlg.m_btnGo.EnableWindow(FALSE);
    gui::Pump(100);
    ExpectFace(m_hGo, "disabled", 432, 431, 4, 430, 4);
    EXPECT_EQ(m_dlg.m_goCommands.size(), 1u);     // the one click above
}

TEST(ButtonModal, EnterOnAFocusedButtonSendsExactlyOneCommand)
{
    CButtonsDlg dlg;
    INT_PTR n = gui::RunModalWithDriver([&] { return dlg.DoModal(); },
                                        [](HWND hDlg) {
                                            // With TRUE as its last parameter, WM_NEXTDLGCTL takes
                                            // a window handle and the dialog moves the focus
                                            // itself.
                                            HWND hGo = ::GetDlgItem(hDlg, IDC_TEST_GO);
                                            ::PostMessageW(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hGo), TRUE);
                                            ::Sleep(150);
                                            gui::KeyPress(VK_RETURN);
                                            ::Sleep(300);
                                            // Enter must not close the dialog, so Escape does, and
                                            // DoModal returns IDCANCEL.
                                            gui::KeyPress(VK_ESCAPE);
                                        });
    EXPECT_EQ(n, IDCANCEL);
    // An ASSERT, since the lines below index the first element.
    ASSERT_EQ(dlg.m_goCommands.size(), 1u);
    EXPECT_EQ(dlg.m_goCommands[0].first, static_cast<WPARAM>(MAKEWPARAM(IDC_TEST_GO, 0)));
    EXPECT_EQ(dlg.m_goCommands[0].second, 0);
    EXPECT_EQ(dlg.m_nOkCommands, 0);    // the dialog manager never saw the Enter
}

TEST_F(ButtonTest, SkinnedButtonColoursFollowItsState)
{
    HWND hFlat = ::GetDlgItem(m_dlg.m_hWnd, IDC_TEST_FLAT);
    // Each call captures afresh; (3, 3) lies inside the fill and (0, 5) on the left edge.
    auto background = [&] { return CaptureClient(hFlat).At(3, 3); };
    auto frame = [&] { return CaptureClient(hFlat).At(0, 5); };
    EXPECT_EQ(m_dlg.m_skinFlat.GetState(), uim::kBtnNormal);
    EXPECT_EQ(background(), RGB(46, 141, 230)) << gui::ColorText(background());
    EXPECT_EQ(frame(), RGB(46, 141, 230));

    POINT pt = gui::CenterOf(hFlat);
    gui::MoveMouse(pt.x, pt.y);
    ASSERT_TRUE(gui::PumpUntil([&] { return m_dlg.m_skinFlat.GetState() == uim::kBtnHover; }));
    gui::Pump(50);
    EXPECT_EQ(background(), RGB(60, 155, 244)) << gui::ColorText(background());

    gui::MouseDown();
    ASSERT_TRUE(gui::PumpUntil([&] { return m_dlg.m_skinFlat.GetState() == uim::kBtnPressed; }));
    gui::Pump(50);
    EXPECT_EQ(background(), RGB(24, 118, 206)) << gui::ColorText(background());
    gui::SaveScreenshot(CaptureClient(hFlat), "skinned_button_pressed");
    gui::MouseUp();
    gui::Pump(50);
    // The pointer still rests on the button after the release, so it returns to hover, not to
    // normal.
    EXPECT_EQ(m_dlg.m_skinFlat.GetState(), uim::kBtnHover);

    gui::MoveMouse(5, 5);
    // Back to normal first, so that only the text differs between the two captures below.
    ASSERT_TRUE(gui::PumpUntil([&] { return m_dlg.m_skinFlat.GetState() == uim::kBtnNormal; }));

    // A new text shows at the next paint.
    gui::Capture before = CaptureClient(hFlat);
    ::SetWindowTextW(hFlat, L"Another text");
    gui::Pump(100);
    gui::Capture after = CaptureClient(hFlat);
    EXPECT_NE(before.pixels, after.pixels);

    ::EnableWindow(hFlat, FALSE);
    gui::Pump(100);
    EXPECT_EQ(m_dlg.m_skinFlat.GetState(), uim::kBtnDisabled);
    EXPECT_EQ(background(), RGB(255, 255, 255)) << gui::ColorText(background());
    EXPECT_EQ(frame(), RGB(226, 231, 238)) << gui::ColorText(frame());
    gui::SaveScreenshot(CaptureClient(hFlat), "skinned_button_disabled");
    bool bGreyText = false;
    gui::Capture cap = CaptureClient(hFlat);
    // Walks the capture row by row until the first grey pixel: at width 100, i = 205 is column 5
    // of row 2.
    for (int i = 0; i < cap.nWidth * cap.nHeight && !bGreyText; ++i)
        bGreyText = cap.At(i % cap.nWidth, i / cap.nWidth) == RGB(184, 184, 184);
    EXPECT_TRUE(bGreyText);
}

TEST_F(ButtonTest, PictureButtonTakesOneFrameOfItsStrip)
{
    HWND hPic = ::GetDlgItem(m_dlg.m_hWnd, IDC_TEST_PICTURE);
    RECT rc;
    ::GetWindowRect(hPic, &rc);
    SIZE szStrip = gui::BitmapSize(5379);
    EXPECT_EQ(szStrip.cx, 304);
    // The strip holds frames side by side: 304 / 76 = 4, and the button is one frame wide and the
    // full strip high.
    EXPECT_EQ(rc.right - rc.left, 76);
    EXPECT_EQ(rc.bottom - rc.top, szStrip.cy);
    EXPECT_EQ(CaptureClient(hPic).At(10, 10), gui::BitmapPixel(5379, 10, 10));
    POINT pt = gui::CenterOf(hPic);
    gui::MoveMouse(pt.x, pt.y);
    ASSERT_TRUE(gui::PumpUntil([&] { return m_dlg.m_skinPicture.GetState() == uim::kBtnHover; }));
    gui::Pump(50);
    // Hover shows the second frame, so button pixel (10, 10) comes from strip column 86.
    EXPECT_EQ(CaptureClient(hPic).At(10, 10), gui::BitmapPixel(5379, 76 + 10, 10));
}

} // namespace

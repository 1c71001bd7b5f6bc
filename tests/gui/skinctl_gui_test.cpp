// The small skinned controls in a real dialog, driven by the mouse and the
// keyboard: the drop-down list's colours, arrow frame and shown text; the
// check box's frames, its swallowed double click and its disabled look; the
// spin overlay's steps, reported to the dialog as the replaced control would.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "afx/afxwin.h"
#include "guiharness.h"
#include "guitestres.h"
#include "ui/skin/euictl.h"

namespace {

class CSmallCtlsDlg : public CDialog {
public:
    CSmallCtlsDlg() : CDialog(IDD_TEST_SKINCTL) {}
    EUI::CUICombo m_skinCombo;
    EUI::CUICheckBox m_skinCheck;
    EUI::CUISpin m_skinSpin;
    std::vector<int> m_deltas;      // UDN_DELTAPOS steps from the spin's id

protected:
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        m_skinCombo.SetDialogLook();
        m_skinCombo.Attach(::GetDlgItem(m_hWnd, IDC_TEST_COMBO), m_hWnd);
        for (const wchar_t* psz : {L"NTFS", L"FAT32", L"exFAT"})
            ::SendDlgItemMessageW(m_hWnd, IDC_TEST_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(psz));
        ::SendDlgItemMessageW(m_hWnd, IDC_TEST_COMBO, CB_SETCURSEL, 1, 0);
        UIImageInfo box;
        box.nResourceId = EUI::IDB_CHECK_BOX;
        m_skinCheck.SetImage(box);
        m_skinCheck.Attach(::GetDlgItem(m_hWnd, IDC_TEST_CHECK), m_hWnd);
        m_skinSpin.SetDialogLook();
        m_skinSpin.AttachOverlay(::GetDlgItem(m_hWnd, IDC_TEST_SPIN), ::GetDlgItem(m_hWnd, IDC_TEST_NUMBER));
        return TRUE;
    }
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        const auto* pNm = reinterpret_cast<const NMUPDOWN*>(lParam);
        if (wParam == IDC_TEST_SPIN && pNm->hdr.code == UDN_DELTAPOS && pNm->hdr.idFrom == IDC_TEST_SPIN &&
            pNm->hdr.hwndFrom == ::GetDlgItem(m_hWnd, IDC_TEST_SPIN))
            m_deltas.push_back(pNm->iDelta);
        return CDialog::OnNotify(wParam, lParam, pResult);
    }
};

gui::Capture ClientOf(HWND hWnd)
{
    RECT rc;
    ::GetClientRect(hWnd, &rc);
    ::MapWindowPoints(hWnd, nullptr, reinterpret_cast<POINT*>(&rc), 2);
    return gui::CaptureScreen(rc);
}

class SmallCtlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dlg.Create(IDD_TEST_SKINCTL));
        ::SetWindowPos(m_dlg.m_hWnd, HWND_TOP, 120, 120, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        ::SetForegroundWindow(m_dlg.m_hWnd);
        gui::MoveMouse(5, 5);
        gui::Pump(200);
    }
    void TearDown() override
    {
        gui::MouseUp();
        gui::MoveMouse(5, 5);
        gui::Pump(50);
        m_dlg.DestroyWindow();
    }
    HWND Item(int nId) { return ::GetDlgItem(m_dlg.m_hWnd, nId); }
    CSmallCtlsDlg m_dlg;
};

TEST_F(SmallCtlsTest, DropListPaintsItsStateAndFollowsTheSelection)
{
    HWND hCombo = Item(IDC_TEST_COMBO);
    gui::SaveWindowScreenshot(m_dlg.m_hWnd, "small_controls");
    EXPECT_STREQ(m_dlg.m_skinCombo.GetShownText(), L"FAT32");
    RECT rc;
    ::GetClientRect(hCombo, &rc);
    const SIZE szArrow = gui::BitmapSize(EUI::IDB_COMBO_ARROW);
    ASSERT_EQ(szArrow.cx, 68);
    const int xArrow = rc.right - szArrow.cx / 4 - 1;
    const int yArrow = (rc.bottom - szArrow.cy) / 2;
    struct Look {
        const char* pszName;
        COLORREF crBk, crBorder;
        int nFrame;
    };
    auto expectLook = [&](const Look& l) {
        const gui::Capture cap = ClientOf(hCombo);
        EXPECT_EQ(cap.At(2, rc.bottom / 2), l.crBk) << l.pszName << " " << gui::ColorText(cap.At(2, rc.bottom / 2));
        EXPECT_EQ(cap.At(0, rc.bottom / 2), l.crBorder) << l.pszName;
        EXPECT_EQ(cap.At(rc.right / 2, 0), l.crBorder) << l.pszName;
        // The arrow's middle column inside the frame line, as the strip's frame has it.
        for (int y = 1; y < szArrow.cy - 1 && yArrow + y < rc.bottom - 1; ++y)
            EXPECT_EQ(cap.At(xArrow + 8, yArrow + y), gui::BitmapPixel(EUI::IDB_COMBO_ARROW, 17 * l.nFrame + 8, y))
                << l.pszName << " y " << y;
    };
    expectLook({"normal", RGB(255, 255, 255), RGB(106, 148, 212), 0});

    const POINT pt = gui::CenterOf(hCombo);
    gui::MoveMouse(pt.x - 20, pt.y);
    ASSERT_TRUE(gui::PumpUntil([&] { return m_dlg.m_skinCombo.GetState() == 2; }));
    gui::Pump(50);
    expectLook({"hover", RGB(243, 248, 255), RGB(102, 206, 255), 1});

    // A click drops the list; Down and Enter choose the next item; the box shows it.
    gui::Click(pt.x - 20, pt.y);
    ASSERT_TRUE(gui::PumpUntil([&] { return ::SendMessageW(hCombo, CB_GETDROPPEDSTATE, 0, 0) != 0; }));
    EXPECT_EQ(m_dlg.m_skinCombo.GetState(), 3);
    gui::KeyPress(VK_DOWN);
    gui::KeyPress(VK_RETURN);
    ASSERT_TRUE(gui::PumpUntil([&] { return ::SendMessageW(hCombo, CB_GETDROPPEDSTATE, 0, 0) == 0; }));
    gui::MoveMouse(5, 5);
    gui::Pump(200);
    EXPECT_EQ(::SendMessageW(hCombo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_STREQ(m_dlg.m_skinCombo.GetShownText(), L"exFAT");
    // Keys on the closed, focused box: Up selects the item before.
    gui::KeyPress(VK_UP);
    gui::Pump(200);
    EXPECT_EQ(::SendMessageW(hCombo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_STREQ(m_dlg.m_skinCombo.GetShownText(), L"FAT32");

    // From the dialog: a selection by string, no selection, disabled.
    ::SendMessageW(hCombo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"NTFS"));
    EXPECT_STREQ(m_dlg.m_skinCombo.GetShownText(), L"NTFS");
    ::SendMessageW(hCombo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    EXPECT_STREQ(m_dlg.m_skinCombo.GetShownText(), L"");
    ::EnableWindow(hCombo, FALSE);
    gui::Pump(200);
    EXPECT_EQ(m_dlg.m_skinCombo.GetState(), 4);
    expectLook({"disabled", RGB(238, 238, 238), RGB(196, 196, 196), 3});
    gui::SaveWindowScreenshot(m_dlg.m_hWnd, "small_controls_disabled_list");
}

TEST_F(SmallCtlsTest, CheckBoxFramesDoubleClickAndDisabledCheck)
{
    HWND hCheck = Item(IDC_TEST_CHECK);
    EXPECT_STREQ(m_dlg.m_skinCheck.GetLabel(), L"Keep the label");
    auto expectFrame = [&](int nFrame, const char* pszStep) {
        const gui::Capture cap = ClientOf(hCheck);
        for (int x = 0; x < 13; ++x)
            for (int y = 0; y < 13; y += 3)
                ASSERT_EQ(cap.At(x, 1 + y), gui::BitmapPixel(EUI::IDB_CHECK_BOX, 13 * nFrame + x, y))
                    << pszStep << " x " << x << " y " << y;
    };
    gui::Pump(100);
    expectFrame(0, "unchecked");
    const POINT ptBox = gui::WindowPoint(hCheck, 6, 6);
    gui::MoveMouse(ptBox.x, ptBox.y);
    ASSERT_TRUE(gui::PumpUntil([&] { return m_dlg.m_skinCheck.GetState() == 1; }));
    gui::Click(ptBox.x, ptBox.y);
    ASSERT_TRUE(gui::PumpUntil([&] { return ::IsDlgButtonChecked(m_dlg.m_hWnd, IDC_TEST_CHECK) == BST_CHECKED; }));
    gui::Pump(200);
    // Pressed, released (unchecked again), then the control's own check message.
    EXPECT_EQ(m_dlg.m_skinCheck.GetState(), 4);
    expectFrame(4, "checked");

    // A double click toggles once: the second click is swallowed.
    gui::Click(ptBox.x, ptBox.y);
    gui::Click(ptBox.x, ptBox.y);
    gui::Pump(300);
    EXPECT_EQ(::IsDlgButtonChecked(m_dlg.m_hWnd, IDC_TEST_CHECK), BST_UNCHECKED);

    // Space on the focused box toggles it too, and the frame follows.
    gui::MoveMouse(5, 5);
    gui::Pump(100);
    gui::KeyPress(VK_SPACE);
    gui::Pump(200);
    EXPECT_EQ(::IsDlgButtonChecked(m_dlg.m_hWnd, IDC_TEST_CHECK), BST_CHECKED);
    expectFrame(4, "checked by key");

    // Disabled, then checked by the dialog: frame 7 and the grey label.
    ::CheckDlgButton(m_dlg.m_hWnd, IDC_TEST_CHECK, BST_UNCHECKED);
    ::EnableWindow(hCheck, FALSE);
    gui::Pump(100);
    EXPECT_EQ(m_dlg.m_skinCheck.GetState(), 3);
    ::CheckDlgButton(m_dlg.m_hWnd, IDC_TEST_CHECK, BST_CHECKED);
    gui::Pump(200);
    EXPECT_EQ(m_dlg.m_skinCheck.GetState(), 7);
    expectFrame(7, "disabled checked");
    EXPECT_EQ(m_dlg.m_skinCheck.GetCurrentTextColor(), RGB(184, 184, 184));
    gui::SaveWindowScreenshot(m_dlg.m_hWnd, "small_controls_disabled_check");
}

TEST_F(SmallCtlsTest, SpinStepsAtThePressAndRepeatsWhileHeld)
{
    HWND hSpin = Item(IDC_TEST_SPIN);
    HWND hOverlay = m_dlg.m_skinSpin.GetHwnd();
    ASSERT_TRUE(hOverlay);
    EXPECT_FALSE(::IsWindowVisible(hSpin));
    RECT rc;
    ::GetClientRect(hOverlay, &rc);
    const SIZE szUp = gui::BitmapSize(EUI::IDB_SPIN_UP);
    EXPECT_EQ(rc.right, szUp.cx / 4);
    EXPECT_EQ(rc.bottom, 2 * szUp.cy);

    // A quick click on the lower arrow steps once, +1.
    const POINT ptDown = gui::WindowPoint(hOverlay, rc.right / 2, rc.bottom - 3);
    gui::Click(ptDown.x, ptDown.y);
    gui::Pump(50);
    EXPECT_EQ(m_dlg.m_deltas, std::vector<int>{1});

    // Held on the upper arrow: one step at once, then more while held, all -1.
    m_dlg.m_deltas.clear();
    const POINT ptUp = gui::WindowPoint(hOverlay, rc.right / 2, 2);
    gui::MoveMouse(ptUp.x, ptUp.y);
    gui::Pump(100);
    EXPECT_EQ(m_dlg.m_skinSpin.GetUpState(), 2);
    gui::MouseDown();
    ASSERT_TRUE(gui::PumpUntil([&] { return m_dlg.m_deltas.size() >= 4; }));
    EXPECT_EQ(m_dlg.m_skinSpin.GetUpState(), 3);
    gui::MouseUp();
    gui::Pump(300);
    const size_t nAfterRelease = m_dlg.m_deltas.size();
    gui::Pump(300);
    EXPECT_EQ(m_dlg.m_deltas.size(), nAfterRelease);     // the release stops the repeat
    for (int d : m_dlg.m_deltas)
        EXPECT_EQ(d, -1);

    // A disabled number field: both arrows in frame 3, the overlay disabled, no steps.
    ::EnableWindow(Item(IDC_TEST_NUMBER), FALSE);
    ::InvalidateRect(hOverlay, nullptr, FALSE);
    gui::Pump(200);
    EXPECT_FALSE(::IsWindowEnabled(hOverlay));
    const gui::Capture cap = ClientOf(hOverlay);
    for (int y = 0; y < szUp.cy; ++y) {
        EXPECT_EQ(cap.At(rc.right / 2, y), gui::BitmapPixel(EUI::IDB_SPIN_UP, 3 * szUp.cx / 4 + rc.right / 2, y)) << y;
        EXPECT_EQ(cap.At(rc.right / 2, szUp.cy + y),
                  gui::BitmapPixel(EUI::IDB_SPIN_DOWN, 3 * szUp.cx / 4 + rc.right / 2, y))
            << y;
    }
    m_dlg.m_deltas.clear();
    gui::Click(ptDown.x, ptDown.y);
    gui::Pump(100);
    EXPECT_TRUE(m_dlg.m_deltas.empty());
}

} // namespace

// The group box in a real dialog, read from the screen: the thin frame from
// 6 pixels down, the caption cut into its top line on white (or the colour
// its owner chose), no gap without a caption, the caption clipped at its
// 120 pixels.
#include <gtest/gtest.h>

#include "afx/afxwin.h"
#include "guiharness.h"
#include "guitestres.h"
#include "ui/controls/staticgroup.h"

namespace {

class CGroupsDlg : public CDialog {
public:
    CGroupsDlg() : CDialog(IDD_TEST_GROUPS) {}
    CStaticGroup m_groups[4];

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialog::DoDataExchange(pDX);
        for (int i = 0; i < 4; ++i)
            DDX_Control(pDX, IDC_TEST_GROUP1 + i, m_groups[i]);
    }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        m_groups[0].SetWindowText(L"Source");
        m_groups[2].SetWindowText(L"A caption far longer than the room the group box gives it");
        m_groups[3].SetWindowText(L"Target");
        m_groups[3].m_crCaptionBack = RGB(250, 240, 200);
        return TRUE;
    }
};

gui::Capture GroupPixels(HWND hGroup)
{
    RECT rc;
    ::GetClientRect(hGroup, &rc);
    ::MapWindowPoints(hGroup, nullptr, reinterpret_cast<POINT*>(&rc), 2);
    return gui::CaptureScreen(rc);
}

// Whether rows y0..y1 hold a pixel other than the ground and the frame between x0 and x1.
bool InkBetween(const gui::Capture& cap, int y0, int y1, int x0, int x1, COLORREF crGround)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (cap.At(x, y) != crGround && cap.At(x, y) != CStaticGroup::kFrameColor)
                return true;
    return false;
}

} // namespace

TEST(StaticGroupGui, FrameCaptionGapAndClip)
{
    CGroupsDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST_GROUPS));
    ::SetWindowPos(dlg.m_hWnd, HWND_TOP, 120, 120, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    gui::Pump(300);
    gui::Capture caps[4];
    for (int i = 0; i < 4; ++i)
        caps[i] = GroupPixels(dlg.m_groups[i].m_hWnd);
    gui::SaveWindowScreenshot(dlg.m_hWnd, "static-groups");
    dlg.DestroyWindow();

    const COLORREF kWhite = RGB(255, 255, 255);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const gui::Capture& c = caps[i];
        ASSERT_GT(c.nWidth, 140);
        ASSERT_GT(c.nHeight, 20);
        // The frame: left, right and bottom lines, the top line 6 pixels down.
        EXPECT_EQ(c.At(0, c.nHeight / 2), CStaticGroup::kFrameColor);
        EXPECT_EQ(c.At(c.nWidth - 1, c.nHeight / 2), CStaticGroup::kFrameColor);
        EXPECT_EQ(c.At(c.nWidth / 2, c.nHeight - 1), CStaticGroup::kFrameColor);
        EXPECT_EQ(c.At(5, 6), CStaticGroup::kFrameColor);
        EXPECT_EQ(c.At(c.nWidth - 5, 6), CStaticGroup::kFrameColor);
        EXPECT_NE(c.At(5, 5), CStaticGroup::kFrameColor);
        // Past the caption's room the top line runs on.
        EXPECT_EQ(c.At(134, 6), CStaticGroup::kFrameColor);
    }
    // Above the line, right of the caption's room: the dialog's own ground.
    const auto ground = [](const gui::Capture& c) { return c.At(c.nWidth - 3, 2); };
    // The caption's leading blank cuts the line on its ground; text is drawn after it.
    EXPECT_EQ(caps[0].At(14, 6), kWhite);
    EXPECT_TRUE(InkBetween(caps[0], 0, 12, 16, 60, ground(caps[0])));
    EXPECT_EQ(caps[3].At(14, 6), RGB(250, 240, 200));
    // Without a caption the line has no gap.
    EXPECT_EQ(caps[1].At(14, 6), CStaticGroup::kFrameColor);
    EXPECT_FALSE(InkBetween(caps[1], 0, 12, 13, 133, ground(caps[1])));
    // A long caption fills its room up to the clip and not beyond.
    EXPECT_TRUE(InkBetween(caps[2], 0, 12, 110, 133, ground(caps[2])));
    EXPECT_FALSE(InkBetween(caps[2], 0, 12, 133, caps[2].nWidth - 1, ground(caps[2])));
}

// The legend pane: made from its template as a child of any window, a
// white ground with the one-pixel blue line at its left edge, its names
// painted by their own controls, and no scrolling.
#include <gtest/gtest.h>

#include "afx/afxwin.h"
#include "guiharness.h"
#include "testdisks.h"
#include "ui/diskmap/legendview.h"

namespace {

using namespace gui;

TEST(LegendGui, WhiteGroundBlueEdgeAndItsControls)
{
    CHostFrame frame;
    ASSERT_TRUE(frame.Make(400, 300));
    CLegendView* pView = new CLegendView;
    ASSERT_TRUE(pView->Create(&frame, 0xE905, CRect(0, 0, 300, 260)));
    pView->OnInitialUpdate();
    EXPECT_EQ(pView->GetDlgCtrlID(), 0xE905);
    EXPECT_EQ(pView->GetTotalSize().cy, 0);
    // The template's frame is gone: a child, sized as asked.
    EXPECT_TRUE(pView->GetStyle() & WS_CHILD);
    EXPECT_FALSE(pView->GetStyle() & WS_CAPTION);
    CRect rc;
    pView->GetClientRect(&rc);
    EXPECT_EQ(rc.Width(), 300);
    EXPECT_EQ(rc.Height(), 260);
    CWnd* pName = pView->GetDlgItem(2402);
    ASSERT_NE(pName, nullptr);
    CString strName;
    pName->GetWindowText(strName);
    EXPECT_EQ(strName, CString(L"NTFS"));
    pView->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pump(80);
    Capture cap = CaptureWindow(pView->m_hWnd);
    for (int y : {0, 130, 259}) {
        EXPECT_EQ(cap.At(0, y), RGB(174, 196, 237)) << y;
        EXPECT_EQ(cap.At(1, y), RGB(255, 255, 255)) << y;
        EXPECT_EQ(cap.At(290, y), RGB(255, 255, 255)) << y;
    }
    SaveWindowScreenshot(pView->m_hWnd, "legend");
    pView->DestroyWindow();
    delete pView;
    frame.DestroyWindow();
}

} // namespace

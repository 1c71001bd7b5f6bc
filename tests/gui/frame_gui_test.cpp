// The disk views together as the main window will hold them: the tool bar
// along the top, the side bar at the left, a splitter with the partition
// list over the disk map, and the status bar; at 1280 x 1024 and at
// 1024 x 768, checked by the layout check and saved as screenshots.
#include <gtest/gtest.h>

#include <memory>

#include "afx/afxwin.h"
#include "engine/core/engine.h"
#include "guienv.h"
#include "guiharness.h"
#include "testdisks.h"
#include "ui/disklist/exlistctrl.h"
#include "ui/diskmap/diskpanelview.h"
#include "ui/frame/exstatusbar.h"
#include "ui/sidebar/sidebar.h"
#include "ui/skin/uistyle.h"
#include "ui/toolbar/exdialogbar.h"
#include "uimodel/toolbarmodel.h"

namespace {

using namespace gui;

int Three() { return 3; }

struct Assembly {
    CHostFrame frame;
    CExDialogBar bar;
    CSidebar side;
    CExSplitCtrl split;
    CExListCtrl list;
    CDiskPanelView* pMap = nullptr;
    CExStatusBar status;

    void Build(int cx, int cy)
    {
        IManager* pMgr = TestDiskManager();
        ASSERT_TRUE(frame.Make(cx, cy));
        AfxSetMainWnd(&frame);
        bar.SetThemeBackground();
        bar.SetThemeTextColors();
        ASSERT_TRUE(bar.Create(&frame, CRect(0, 0, cx, 60), 59422));
        bar.AddButton(uim::kCmdWin11Check, 5581, 5584, 5582, 5583, L"0577");
        bar.AddSeparator();
        bar.AddButton(uim::kCmdApply, 5581, 5584, 5582, 5583, L"0576");
        ASSERT_TRUE(side.CreateBar(&frame));
        side.MoveWindow(0, 60, 230, cy - 60 - 26);
        side.OnInitialUpdate();
        ASSERT_TRUE(split.CreateStatic(&frame, 2));
        split.MoveWindow(230, 60, cx - 230, cy - 60 - 26);
        list.SetManager(pMgr);
        ASSERT_TRUE(list.Create(&split, 8788));
        pMap = new CDiskPanelView;
        pMap->SetManager(pMgr);
        ASSERT_TRUE(pMap->Create(&split, 0xE901));
        split.SetRowInfo(0, (cy - 86) / 2, 0);
        split.SetPane(0, &list);
        split.SetPane(1, pMap);
        pMap->OnInitialUpdate();
        FillPartitionList(list, pMgr->GetLast());
        ASSERT_TRUE(status.Create(&frame));
        ::SetForegroundWindow(frame.m_hWnd);
        Pump(200);
    }
    ~Assembly()
    {
        if (pMap) {
            pMap->DestroyWindow();
            delete pMap;
        }
        if (frame.m_hWnd)
            frame.DestroyWindow();
        AfxSetMainWnd(nullptr);
    }
};

class FrameGui : public testing::Test {
protected:
    void SetUp() override
    {
        CExButton::SetPendingCountSource(Three);
        TestLang().SetShipped({L"0576", L"0577"});
    }
    void TearDown() override
    {
        CExButton::SetPendingCountSource(nullptr);
        MoveMouse(5, 5);
        Pump(50);
    }
};

TEST_F(FrameGui, LayoutAt1280And1024)
{
    for (auto [cx, cy] : {std::pair{1280, 1024}, std::pair{1024, 768}}) {
        Assembly a;
        a.Build(cx, cy);
        for (const std::string& s : CheckLayout(a.frame.m_hWnd))
            ADD_FAILURE() << cx << " x " << cy << ": " << s;
        SaveWindowScreenshot(a.frame.m_hWnd, "frame-" + std::to_string(cx) + "x" + std::to_string(cy));
    }
}

TEST_F(FrameGui, SplitterAndStatusBar)
{
    Assembly a;
    a.Build(1280, 1024);
    // The status bar's separator line and a grip dot.
    CRect rc;
    a.status.GetClientRect(&rc);
    Capture cap = CaptureWindow(a.status.m_hWnd);
    EXPECT_EQ(cap.At(rc.right - 16, 10), RGB(187, 187, 185));
    EXPECT_EQ(cap.At(rc.right - 2, rc.top + 16), RGB(183, 187, 188));
    // The new style's bar is 6 pixels: a drag moves it with the pointer.
    int nBefore = 0, nMin = 0;
    a.split.GetRowInfo(0, nBefore, nMin);
    CRect bar = a.split.BarRect(0);
    POINT pt = ScreenPointOf(&a.split, bar.CenterPoint().x, bar.top + 3);
    Capture bars = CaptureWindow(a.split.m_hWnd);
    EXPECT_EQ(bars.At(bar.left + 10, bar.top + 2), RGB(235, 240, 247));
    MoveMouse(pt.x, pt.y);
    Pump(50);
    MouseDown();
    Pump(50);
    MoveMouse(pt.x, pt.y - 40);
    Pump(50);
    MouseUp();
    Pump(80);
    int nAfter = 0;
    a.split.GetRowInfo(0, nAfter, nMin);
    EXPECT_EQ(nAfter, nBefore - 40);
    SaveWindowScreenshot(a.frame.m_hWnd, "frame-statusbar-splitter");
}

} // namespace

// The block view of the lower pane on the test disks: headings and blocks
// that wrap with the pane, sizes as the tools report them, clicks reported
// with wParam 2 and the close button that hands the pane back to the list.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "afx/afxwin.h"
#include "engine/core/engine.h"
#include "guienv.h"
#include "guiharness.h"
#include "testdisks.h"
#include "testenv.h"
#include "services/appcfg.h"
#include "services/siblings.h"
#include "ui/disklist/diskresview.h"
#include "uimodel/diskmapmodel.h"
#include "uimodel/resviewmodel.h"

namespace {

using namespace gui;

class ResViewGui : public testing::Test {
protected:
    void Open(int cx, int cy)
    {
        m_pMgr = TestDiskManager();
        ASSERT_TRUE(m_frame.Make(cx, cy));
        AfxSetMainWnd(&m_frame);
        ASSERT_TRUE(m_view.Create(&m_frame, 6788));
        m_frame.m_pPane = &m_view;
        for (const DISK_RES_ITEM& r : BuildResItems(m_pMgr->GetLast()))
            m_view.AddItem(r);
        m_view.MoveWindow(0, 0, cx, cy);
        m_view.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(cx, cy));
        ::SetForegroundWindow(m_frame.m_hWnd);
        Pump(150);
        m_frame.Take();
    }
    void TearDown() override
    {
        if (m_view.m_hWnd)
            m_view.DestroyWindow();
        if (m_frame.m_hWnd)
            m_frame.DestroyWindow();
        AfxSetMainWnd(nullptr);
        MoveMouse(5, 5);
        Pump(50);
    }
    IManager* m_pMgr = nullptr;
    CHostFrame m_frame;
    CDiskResViewCtrl m_view;
};

TEST_F(ResViewGui, BlocksSizesAndClicks)
{
    Open(1000, 600);
    const auto& items = m_view.Items();
    ASSERT_FALSE(items.empty());
    // A 1000-pixel pane holds two blocks per row.
    int nHeadings = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].info.nKind == 0) {
            ++nHeadings;
            continue;
        }
        EXPECT_EQ(items[i].rcItem.right - items[i].rcItem.left, 360);
        EXPECT_TRUE(items[i].rcItem.left == 20 || items[i].rcItem.left == 400) << items[i].rcItem.left;
    }
    EXPECT_EQ(nHeadings, 4);
    // The GPT heading says so; the stick's heading is a removable disk's.
    for (const auto& it : items) {
        if (it.info.nKind == 0 && it.info.nDisk == 1) {
            EXPECT_TRUE(it.info.bGptDisk);
        }
        if (it.info.nKind == 0 && it.info.nDisk == 3) {
            EXPECT_TRUE(it.info.bRemovable);
        }
    }

    // Sizes against the tools, partition by partition.
    std::vector<FixtureRow> rows = ReadFixtureRows();
    const char* images[] = {"recog-mbr.img", "recog-gpt.img", "recog-4k.img"};
    int nChecked = 0;
    for (int d = 0; d < 3; ++d) {
        IDisk* pDisk = m_pMgr->GetLast()->GetDisk(d);
        IPartMgr* pParts = pDisk->GetPartMgr();
        for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart()) {
            for (const FixtureRow& f : rows) {
                if (f.strImage != images[d] || f.nStart != p->GetStartSector())
                    continue;
                for (const auto& it : items) {
                    if (it.info.nKind != 1 || it.info.nDisk != d || it.info.nPart != p->GetIndex())
                        continue;
                    EXPECT_EQ(it.info.ullTotal, static_cast<uint64_t>(f.nTotal) * f.nSectorSize) << images[d];
                    EXPECT_EQ(it.info.ullUsed, static_cast<uint64_t>(f.nUsed) * f.nSectorSize) << images[d];
                    EXPECT_EQ(it.info.ullFree, it.info.ullTotal - it.info.ullUsed);
                    EXPECT_EQ(it.info.nFileSystem, f.nFs);
                    EXPECT_EQ(std::wstring(it.info.szLabel), std::wstring(f.strLabel.begin(), f.strLabel.end()));
                    ++nChecked;
                }
            }
        }
    }
    EXPECT_GE(nChecked, 15);
    for (const std::string& s : CheckLayout(m_frame.m_hWnd))
        ADD_FAILURE() << s;
    SaveWindowScreenshot(m_frame.m_hWnd, "resultview");

    // A left click on the second block of the first disk: selection with wParam 2.
    const auto& block = items[2];
    ASSERT_EQ(block.info.nKind, 1);
    POINT pt = ScreenPointOf(&m_view, block.rcItem.left + 100, block.rcItem.top + 10);
    Click(pt.x, pt.y);
    std::vector<Posted> msgs = m_frame.Take();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].nMsg, uim::kMsgMapPartSelected);
    EXPECT_EQ(msgs[0].wParam, 2u);
    EXPECT_EQ(uim::UnpackDisk(msgs[0].lParam), block.info.nDisk);
    EXPECT_EQ(uim::UnpackPart(msgs[0].lParam), block.info.nPart);
    EXPECT_EQ(m_view.Items()[2].nState & 2, 2);

    // A right click on the first heading: the disk, then its menu.
    pt = ScreenPointOf(&m_view, 40, items[0].rcItem.top + 10);
    RightClick(pt.x, pt.y);
    msgs = m_frame.Take();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].nMsg, uim::kMsgMapDiskSelected);
    EXPECT_EQ(msgs[0].wParam, 0u);
    EXPECT_EQ(msgs[1].nMsg, uim::kMsgMapDiskMenu);
    EXPECT_EQ(msgs[1].lParam, 0);

    // Selecting the stick's heading scrolls it into view with its blocks.
    m_view.SelectItem(3, -1, FALSE);
    Pump(50);
    EXPECT_GT(m_view.GetScrollPos(), 0);
}

TEST_F(ResViewGui, CloseButtonHandsBackToTheList)
{
    zxtest::TempDir dir;
    std::filesystem::path cfg = dir / "cfg.ini";
    { std::ofstream(cfg) << "[CONFIG]\nShowListView=0\n"; }
    Open(820, 400);
    CWnd list;
    const wchar_t* pszClass = AfxRegisterWndClass(0);
    ASSERT_TRUE(list.CreateEx(0, pszClass, L"", WS_CHILD, 0, 0, 10, 10, m_frame.m_hWnd, nullptr));
    m_view.SetListWindows(list.m_hWnd, nullptr);
    m_view.SetConfigPath(CString(zxtest::NativePath(cfg)));
    CRect rc = m_view.CloseRect();
    POINT pt = ScreenPointOf(&m_view, rc.left + 10, rc.top + 10);
    Click(pt.x, pt.y);
    Pump(80);
    EXPECT_FALSE(m_view.IsWindowVisible());
    EXPECT_TRUE(list.IsWindowVisible());
    wchar_t szValue[16] = {};
    ::GetPrivateProfileStringW(L"CONFIG", L"ShowListView", L"", szValue, 16, zxtest::NativePath(cfg).c_str());
    EXPECT_STREQ(szValue, L"1");

    // Without the file the setting is not written and no file appears.
    std::filesystem::path none = dir / "none" / "cfg.ini";
    m_view.ShowWindow(SW_SHOW);
    m_view.SetConfigPath(CString(zxtest::NativePath(none)));
    Click(pt.x, pt.y);
    Pump(80);
    EXPECT_FALSE(std::filesystem::exists(none));
    list.DestroyWindow();
}

TEST_F(ResViewGui, InfoIconOpensTheFactsBox)
{
    Open(1000, 600);
    const auto& items = m_view.Items();
    const auto& block = items[2];
    ASSERT_EQ(block.info.nKind, 1);
    // The facts of the block, in order.
    const std::vector<std::wstring> lines = CDiskResViewCtrl::InfoLines(block.info);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_NE(lines[0].find(uim::ResSizeText(block.info.ullUsed)), std::wstring::npos);
    EXPECT_EQ(lines.size(), block.info.bAligned ? 5u : 4u);

    POINT pt = ScreenPointOf(&m_view, block.rcItem.left + 100, block.rcItem.top + 10);
    MoveMouse(pt.x, pt.y);
    Pump(60);
    EXPECT_FALSE(m_view.IsInfoHot());
    // Onto the info icon at the block's top right.
    pt = ScreenPointOf(&m_view, block.rcItem.right - 12, block.rcItem.top + 13);
    MoveMouse(pt.x, pt.y);
    Pump(80);
    ASSERT_TRUE(m_view.IsInfoHot());
    CClientDC dc(&m_view);
    const CRect box = m_view.InfoBoxRect(&dc, block);
    EXPECT_EQ(box.left, block.rcItem.right - 14);
    EXPECT_EQ(box.top, block.rcItem.top + 28);
    const int s = m_view.GetScrollPos();
    m_view.UpdateWindow();
    Capture cap = CaptureWindow(m_view.m_hWnd);
    EXPECT_EQ(cap.At(box.left + 3, box.top + 3 - s), RGB(218, 226, 237));
    EXPECT_EQ(cap.At(box.right - 2, box.bottom - 2 - s), RGB(218, 226, 237));
    SaveWindowScreenshot(m_view.m_hWnd, "resultview-infobox");
    // Leaving the icon closes the box.
    pt = ScreenPointOf(&m_view, block.rcItem.left + 100, block.rcItem.top + 10);
    MoveMouse(pt.x, pt.y);
    Pump(80);
    EXPECT_FALSE(m_view.IsInfoHot());
    m_view.UpdateWindow();
    cap = CaptureWindow(m_view.m_hWnd);
    EXPECT_NE(cap.At(box.left + 3, box.top + 3 - s), RGB(218, 226, 237));
}

TEST_F(ResViewGui, DynamicDiskLinkAsksForTheProductOnlyWhenItIsThere)
{
    TestLang().SetShipped({L"1617"});
    ASSERT_TRUE(m_frame.Make(900, 400));
    AfxSetMainWnd(&m_frame);
    ASSERT_TRUE(m_view.Create(&m_frame, 6788));
    DISK_RES_ITEM head{};
    head.nKind = 0;
    head.nDisk = 5;
    head.nPart = -1;
    DISK_RES_ITEM dyn{};
    dyn.nKind = 1;
    dyn.nDisk = 5;
    dyn.bDynamic = 1;
    m_view.AddItem(head);
    m_view.AddItem(dyn);
    m_view.MoveWindow(0, 0, 900, 400);
    m_view.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(900, 400));
    ::SetForegroundWindow(m_frame.m_hWnd);
    m_view.UpdateWindow();
    Pump(100);
    m_frame.Take();
    const auto& it = m_view.Items()[1];
    ASSERT_GT(it.rcLink.right, it.rcLink.left);
    EXPECT_EQ(it.rcLink.left, it.rcItem.left + 50);
    EXPECT_EQ(it.rcLink.top, it.rcItem.top + 31);
    const POINT pt = ScreenPointOf(&m_view, it.rcLink.left + 3, it.rcLink.top + 3);

    const std::filesystem::path product = std::filesystem::path(BesideProgram(L"jqm"));
    std::filesystem::remove_all(product);
    FindJQMProgram();
    ASSERT_FALSE(IsJQMFound());
    Click(pt.x, pt.y);
    for (const Posted& m : m_frame.Take())
        EXPECT_NE(m.nMsg, uim::kMsgDynamicDiskClicked);

    std::filesystem::create_directories(product);
    std::ofstream(std::filesystem::path(BesideProgram(kJqmRelativePath))) << "stand-in";
    FindJQMProgram();
    ASSERT_TRUE(IsJQMFound());
    MoveMouse(pt.x, pt.y);
    // Past the double-click time, so this press is a press of its own.
    Pump(::GetDoubleClickTime() + 100);
    EXPECT_EQ(m_view.Items()[1].nState, 3);
    Click(pt.x, pt.y);
    int nAsked = 0;
    for (const Posted& m : m_frame.Take())
        nAsked += m.nMsg == uim::kMsgDynamicDiskClicked;
    EXPECT_EQ(nAsked, 1);
    // Off the link: the link hover ends.
    const POINT off = ScreenPointOf(&m_view, it.rcItem.left + 200, it.rcItem.top + 70);
    MoveMouse(off.x, off.y);
    Pump(60);
    EXPECT_EQ(m_view.Items()[1].nState, 0);
    std::filesystem::remove_all(product);
    FindJQMProgram();
}

} // namespace

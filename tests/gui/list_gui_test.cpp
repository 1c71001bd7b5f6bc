// The partition list on the test disks with real input: rows stacked under
// the header, cells as the tools report them, the notifications of clicks
// and arrow keys, a header divider dragged, the usage ring, the view switch,
// and the compact list of a narrow screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "afx/afxwin.h"
#include "engine/core/engine.h"
#include "guienv.h"
#include "guiharness.h"
#include "services/accessor.h"
#include "testdisks.h"
#include "testenv.h"
#include "ui/disklist/exlistctrl.h"

namespace {

using namespace gui;

struct Note {
    UINT nMsg;
    uim::DiskPartKey key;
    bool operator==(const Note&) const = default;
};

class CListFrame : public CWnd {
public:
    std::vector<Note> m_notes;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message >= uim::kMsgListSelChanged && message <= uim::kMsgListRClick) {
            m_notes.push_back({message, *reinterpret_cast<const uim::DiskPartKey*>(lParam)});
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class ListGui : public testing::Test {
protected:
    void Open(int cx, int cy, bool bCompact)
    {
        m_pMgr = TestDiskManager();
        TestLang().SetShipped({L"0390", L"0391", L"1654"});
        const wchar_t* pszClass = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW),
                                                      reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
        ASSERT_TRUE(m_frame.CreateEx(0, pszClass, L"List", WS_POPUP | WS_VISIBLE, 0, 0, cx, cy, nullptr, nullptr));
        AfxSetMainWnd(&m_frame);
        m_list.SetCompact(bCompact);
        m_list.SetManager(m_pMgr);
        ASSERT_TRUE(m_list.Create(&m_frame, 8788));
        m_list.MoveWindow(0, 0, cx, cy);
        FillPartitionList(m_list, m_pMgr->GetLast());
        ::SetForegroundWindow(m_frame.m_hWnd);
        Pump(150);
        m_frame.m_notes.clear();
    }
    void TearDown() override
    {
        if (m_list.m_hWnd)
            m_list.DestroyWindow();
        if (m_frame.m_hWnd)
            m_frame.DestroyWindow();
        AfxSetMainWnd(nullptr);
        MoveMouse(5, 5);
        Pump(50);
    }
    std::vector<Note> Take()
    {
        Pump(60);
        std::vector<Note> v;
        v.swap(m_frame.m_notes);
        return v;
    }
    POINT RowPoint(int i)
    {
        const uim::ListRow& r = m_list.Model().Row(i);
        return ScreenPointOf(&m_list, 60, r.y - m_list.Model().VPos() + r.nHeight / 2);
    }
    IManager* m_pMgr = nullptr;
    CListFrame m_frame;
    CExListCtrl m_list;
};

TEST_F(ListGui, RowsCellsAndInput)
{
    Open(1280, 700, false);
    const uim::ListModel& m = m_list.Model();
    ASSERT_GT(m.Count(), 8);
    EXPECT_EQ(m.Row(0).y, 32);
    EXPECT_EQ(m.Row(1).y, 44);
    EXPECT_EQ(m.Row(2).y, 70);
    EXPECT_EQ(m.Row(3).y, 82);
    EXPECT_EQ(m_list.CellText(1, 0), L"Disk 0");

    // Every partition row of the first disk against the tools.
    std::vector<FixtureRow> rows = ReadFixtureRows();
    IDisk* pDisk = m_pMgr->GetLast()->GetDisk(0);
    IPartMgr* pParts = pDisk->GetPartMgr();
    int nRow = 3, nChecked = 0;
    for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart(), ++nRow) {
        ASSERT_EQ(m.Row(nRow).key.nPart, p->GetIndex());
        EXPECT_EQ(m_list.CellText(nRow, 2), std::wstring(FormatSize(512 * p->GetEntryTotalSector())));
        for (const FixtureRow& f : rows) {
            if (f.strImage != "recog-mbr.img" || f.nStart != p->GetStartSector())
                continue;
            // Without a letter the label names the partition, "*:" only without either.
            const std::wstring strLabel(f.strLabel.begin(), f.strLabel.end());
            EXPECT_EQ(m_list.CellText(nRow, 0), strLabel.empty() ? std::wstring(L"*:") : strLabel);
            EXPECT_EQ(m_list.CellText(nRow, 1), p->IsBitLocker() ? L"BitLocker" : TestFsName(f.nFs));
            EXPECT_EQ(m_list.CellText(nRow, 3), std::wstring(FormatSize(512 * f.nUsed)));
            EXPECT_EQ(m_list.CellText(nRow, 4), std::wstring(FormatSize(512 * (f.nTotal - f.nUsed))));
            ++nChecked;
        }
    }
    EXPECT_GE(nChecked, 8);

    // A click on the first partition row: focus gain, then the click.
    const uim::DiskPartKey k1 = m.Row(3).key, k2 = m.Row(4).key;
    POINT pt = RowPoint(3);
    Click(pt.x, pt.y);
    std::vector<Note> notes = Take();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(), (Note{uim::kMsgListSelChanged, k1}));
    // Down, then Up, with the list focused.
    KeyPress(VK_DOWN);
    EXPECT_EQ(Take(), (std::vector<Note>{{uim::kMsgListSelChanged, k2}, {uim::kMsgListSelChanged, k2}}));
    KeyPress(VK_UP);
    EXPECT_EQ(Take(), (std::vector<Note>{{uim::kMsgListSelChanged, k1}, {uim::kMsgListSelChanged, k1}}));
    // A right click asks for the menu after selecting twice.
    pt = RowPoint(4);
    RightClick(pt.x, pt.y);
    EXPECT_EQ(Take(), (std::vector<Note>{{uim::kMsgListSelChanged, k2},
                                        {uim::kMsgListSelChanged, k2},
                                        {uim::kMsgListRClick, k2}}));
    SaveWindowScreenshot(m_frame.m_hWnd, "list-ring");

    // The wheel moves ten pixels a message.
    if (m.VPage() > 0) {
        const int nBefore = m.VPos();
        MoveMouse(pt.x, pt.y);
        Wheel(-3 * WHEEL_DELTA);
        Pump(80);
        EXPECT_EQ(m.VPos(), nBefore + 10);
    }

    // Dragging the first divider 50 pixels to the right widens the column.
    const int nOld = m_list.Header().GetColumnWidth(0);
    POINT div = ScreenPointOf(&m_list.Header(), nOld, 15);
    MoveMouse(div.x, div.y);
    Pump(50);
    MouseDown();
    Pump(50);
    MoveMouse(div.x + 25, div.y);
    Pump(50);
    MoveMouse(div.x + 50, div.y);
    Pump(50);
    MouseUp();
    Pump(100);
    EXPECT_EQ(m_list.Header().GetColumnWidth(0), nOld + 50);
    EXPECT_EQ(m_list.PreferredWidths()[0], nOld + 50);
    for (const std::string& s : CheckLayout(m_frame.m_hWnd))
        ADD_FAILURE() << s;
}

TEST_F(ListGui, NarrowHeaderAndViewSwitch)
{
    Open(700, 400, false);
    // 700 wide: the columns end 310 pixels before the header's right edge.
    std::vector<int> widths;
    for (int i = 0; i < 8; ++i)
        widths.push_back(m_list.Header().GetColumnWidth(i));
    int nSum = 0;
    for (int w : widths)
        nSum += w;
    EXPECT_LE(nSum, 700 - 310);

    zxtest::TempDir dir;
    std::filesystem::path cfg = dir / "cfg.ini";
    { std::ofstream(cfg) << "[CONFIG]\nShowListView=1\n"; }
    m_list.Header().SetConfigPath(CString(zxtest::NativePath(cfg)));
    CRect rc;
    m_list.Header().GetClientRect(&rc);
    const bool bBar = m_list.Model().VPage() > 0;
    POINT pt = ScreenPointOf(&m_list.Header(), rc.right - (bBar ? 26 : 43) + 10, 15);
    Click(pt.x, pt.y);
    Pump(80);
    EXPECT_FALSE(m_list.IsWindowVisible());
    wchar_t sz[16] = {};
    ::GetPrivateProfileStringW(L"CONFIG", L"ShowListView", L"", sz, 16, zxtest::NativePath(cfg).c_str());
    EXPECT_STREQ(sz, L"0");

    // Growing again brings the columns back, each as wide as it asks.
    m_list.ShowWindow(SW_SHOW);
    m_list.MoveWindow(0, 0, 1280, 400);
    Pump(60);
    EXPECT_EQ(m_list.Header().GetColumnWidth(7), m_list.PreferredWidths()[7]);
    EXPECT_GE(m_list.Header().GetColumnWidth(7), 80);
}

// The list of a 1024 x 768 screen: no ring, no narrowing.
TEST_F(ListGui, CompactLayout)
{
    Open(1024 - 220, 500, true);
    EXPECT_TRUE(m_list.IsCompact());
    // Not narrowed: the width it asks for, at least its 80 pixels (the texts
    // keep their pixel size at any DPI).
    EXPECT_EQ(m_list.Header().GetColumnWidth(7), m_list.PreferredWidths()[7]);
    EXPECT_GE(m_list.Header().GetColumnWidth(7), 80);
    for (const std::string& s : CheckLayout(m_frame.m_hWnd))
        ADD_FAILURE() << s;
    SaveWindowScreenshot(m_frame.m_hWnd, "list-compact");
}

} // namespace

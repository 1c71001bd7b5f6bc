// The checkable list with its header, the folder tile view and the grouped
// size list in a test dialog, driven by real mouse and keys: the ticks and
// ranges, the hover button and its warning, the remove hot spot, Space and
// Tab, the header's minimum column width and state image; the tile view's
// tri-state group boxes, folding and usage bars; the size list's more row,
// folding and group ticks. Texts come from the shipped language file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afx/afxdlg.h"
#include "afx/afxwin.h"
#include "guienv.h"
#include "guiharness.h"
#include "guitestres.h"
#include "testdisks.h"
#include "ui/disklist/commonlistctrl.h"
#include "ui/disklist/commonresview.h"

namespace {

using namespace gui;

struct ClHeard {
    int nCode;
    int nRow;
    bool operator==(const ClHeard&) const = default;
};

void ClKeyWith(WORD vkHeld, bool bDown)
{
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vkHeld;
    in.ki.dwFlags = bDown ? 0 : KEYEVENTF_KEYUP;
    ::SendInput(1, &in, sizeof in);
}

void ClClickWith(WORD vkHeld, POINT pt)
{
    ClKeyWith(vkHeld, true);
    Click(pt.x, pt.y);
    ClKeyWith(vkHeld, false);
}

bool ClIsInk(COLORREF c, COLORREF want)
{
    return std::abs(GetRValue(c) - GetRValue(want)) < 24 && std::abs(GetGValue(c) - GetGValue(want)) < 24 &&
           std::abs(GetBValue(c) - GetBValue(want)) < 24;
}

// Whether a pixel near want stands in the rectangle of a capture.
bool ClAnyIn(const Capture& cap, const CRect& r, COLORREF want)
{
    for (int y = std::max(0, static_cast<int>(r.top)); y < std::min(cap.nHeight, static_cast<int>(r.bottom)); ++y)
        for (int x = std::max(0, static_cast<int>(r.left)); x < std::min(cap.nWidth, static_cast<int>(r.right)); ++x)
            if (ClIsInk(cap.At(x, y), want))
                return true;
    return false;
}

// The bitmap drawn unchanged with its top-left corner at (x, y) of the capture.
bool ClBitmapAt(const Capture& cap, int nId, int x, int y)
{
    const SIZE sz = BitmapSize(nId);
    if (sz.cx <= 0)
        return false;
    for (int dy = 0; dy < sz.cy; ++dy)
        for (int dx = 0; dx < sz.cx; ++dx)
            if (cap.At(x + dx, y + dy) != BitmapPixel(nId, dx, dy))
                return false;
    return true;
}

// Where a window's client origin lies in its capture (frame and bars aside).
POINT ClOrigin(CWnd& w)
{
    RECT rw{};
    ::GetWindowRect(w.m_hWnd, &rw);
    POINT p{0, 0};
    ::ClientToScreen(w.m_hWnd, &p);
    return {p.x - rw.left, p.y - rw.top};
}

Capture ClCapture(CWnd& w)
{
    w.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return CaptureWindow(w.m_hWnd);
}

class CClListsDialog : public CDialog {
public:
    CClListsDialog() : CDialog(IDD_TEST_LISTS) {}
};

class CommonListGui : public testing::Test {
protected:
    void SetUp() override
    {
        TestLang().SetShipped({L"1825", L"1826", L"5454", L"5407", L"5410", L"5411", L"5412"});
        ASSERT_TRUE(m_dlg.Create(IDD_TEST_LISTS));
        m_dlg.SetWindowPos(nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        m_dlg.ShowWindow(SW_SHOW);
        CRect rc;
        m_dlg.GetClientRect(&rc);
        m_rcClient = rc;
        ::SetForegroundWindow(m_dlg.m_hWnd);
    }
    void TearDown() override
    {
        if (m_dlg.m_hWnd)
            m_dlg.DestroyWindow();
        MoveMouse(5, 5);
        Pump(30);
    }
    // The list over the dialog's upper part: two columns, six rows.
    void MakeList(bool bHover)
    {
        const int w = m_rcClient.Width() - 20;
        ASSERT_TRUE(m_list.Create(&m_dlg, CRect(10, 10, 10 + w, m_rcClient.Height() - 50), 9301));
        ::SetWindowPos(m_list.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        m_list.m_pfnNotify = &CommonListGui::OnNote;
        m_list.m_notifyContext = this;
        m_list.SetHoverMode(bHover);
        m_list.Header().SetMinColumnWidth(60);
        m_list.InsertColumn(L"1825", w - 160);
        m_list.InsertColumn(L"1826", 140);
        m_list.SetViewWidth(w - 20);
        m_list.SetRemove(w - 20, false);
        const wchar_t* names[] = {L"Games", L"Music", L"Photos", L"Videos", L"Work", L"Archive"};
        for (int i = 0; i < 6; ++i) {
            uim::CommonRow row;
            row.nKey1 = i;
            row.pCheck = &m_ticks[i];
            row.bShowButton = i == 2;
            row.bWarning = i == 2;
            row.bRemovable = i == 3;
            row.bDisabled = i == 5;
            COMMON_LIST_CELL c0(names[i]), c1(L"Folder");
            m_list.AddItem(row, {c0, c1});
        }
        m_list.RecalcLayout();
        Pump(20);
    }
    static void OnNote(void* pContext, int, int nCode, int nRow)
    {
        static_cast<CommonListGui*>(pContext)->m_heard.push_back({nCode, nRow});
    }
    // A point of row i in screen coordinates: at client x (content x less the scroll).
    POINT RowPoint(int i, int x) const
    {
        const uim::CommonRow& r = m_list.Model().Row(i);
        return ScreenPointOf(const_cast<CommonListCtrl*>(&m_list), x - m_list.Model().HPos(),
                             r.y - m_list.Model().VPos() + r.nHeight / 2);
    }
    POINT BoxPoint(int i) const
    {
        const uim::Rc& c = m_list.Model().Row(i).rcCheck;
        return RowPoint(i, (c.left + c.right) / 2);
    }
    bool ClickAndHear(POINT pt, const ClHeard& h, WORD vkHeld = 0)
    {
        m_heard.clear();
        if (vkHeld)
            ClClickWith(vkHeld, pt);
        else
            Click(pt.x, pt.y);
        return PumpUntil([&] { return !m_heard.empty(); }) && m_heard.back() == h;
    }
    std::string States() const
    {
        std::string s;
        for (int i = 0; i < m_list.Model().Count(); ++i) {
            const int n = m_list.Model().Row(i).nState;
            s += n == uim::kRowSelected ? 'S' : n == uim::kCommonRowHover ? 'H' : '.';
        }
        return s;
    }

    CClListsDialog m_dlg;
    CRect m_rcClient;
    CommonListCtrl m_list;
    int m_ticks[6] = {};
    std::vector<ClHeard> m_heard;
};

TEST_F(CommonListGui, TicksRangesButtonAndRemove)
{
    MakeList(true);
    // Resting on a row's first column shows its whole text in a tip.
    m_list.m_tooltipsEnabled = true;
    const POINT pTip = RowPoint(4, 60);
    MoveMouse(pTip.x, pTip.y);
    ASSERT_TRUE(PumpUntil([&] { return m_list.TipText() == L"Work"; }));
    // The tip watches the pointer's moves once its tool is there.
    MoveMouse(pTip.x + 2, pTip.y);
    EXPECT_TRUE(PumpUntil([&] { return m_list.TipWindow() && ::IsWindowVisible(m_list.TipWindow()); }, 4000));
    m_list.m_tooltipsEnabled = false;
    // A box click ticks the owner's value and tells the owner.
    EXPECT_TRUE(ClickAndHear(BoxPoint(0), {uim::kCommonNoteCheck, 0}));
    EXPECT_EQ(m_ticks[0], 1);
    // Click row 1, Shift+click row 3: the range; Shift+box on row 2 ticks it all.
    Click(RowPoint(1, 150).x, RowPoint(1, 150).y);
    ASSERT_TRUE(PumpUntil([&] { return m_list.Model().Row(1).nState == uim::kRowSelected; }));
    ClClickWith(VK_SHIFT, RowPoint(3, 150));
    ASSERT_TRUE(PumpUntil([&] { return States().substr(0, 4) == ".SSS"; })) << States();
    EXPECT_TRUE(ClickAndHear(BoxPoint(2), {uim::kCommonNoteCheck, 2}, VK_SHIFT));
    EXPECT_EQ(m_ticks[1] + m_ticks[2] + m_ticks[3], 3);
    EXPECT_EQ(States().substr(0, 4), ".SSS");
    // A disabled row takes no tick.
    m_heard.clear();
    Click(BoxPoint(5).x, BoxPoint(5).y);
    ASSERT_TRUE(PumpUntil([&] { return States() == "......"; })) << States();
    EXPECT_EQ(m_ticks[5], 0);
    EXPECT_TRUE(m_heard.empty());

    // The hovered warning row shows its button at the view's end and text 5454 in red beside it.
    const POINT pPhotos = RowPoint(2, 150);
    MoveMouse(pPhotos.x, pPhotos.y);
    ASSERT_TRUE(PumpUntil([&] { return !m_list.Model().Row(2).rcButton.IsEmpty(); })) << States();
    const uim::Rc b = m_list.Model().Row(2).rcButton;
    Capture cap = ClCapture(m_list);
    const POINT o = ClOrigin(m_list);
    const int yTop = b.top - m_list.Model().VPos() + o.y;
    EXPECT_TRUE(ClBitmapAt(cap, kCommonBmpButton, b.left - m_list.Model().HPos() + o.x, yTop));
    EXPECT_TRUE(ClAnyIn(cap, CRect(b.right - 225 + o.x, yTop, b.right - 25 + o.x, yTop + 18), RGB(255, 0, 0)));
    SaveScreenshot(cap, "commonlist-hover");
    // Its click reaches the owner.
    EXPECT_TRUE(ClickAndHear(RowPoint(2, b.left + 7), {uim::kCommonNoteButton, 2}));

    // The remove hot spot of the removable row takes it out; the rows below move up.
    const int nY4 = m_list.Model().Row(4).y;
    CRect rcl;
    m_list.GetClientRect(&rcl);
    const int xRemove = rcl.Width() - 20 - 10 + m_list.Model().HPos();
    EXPECT_TRUE(ClickAndHear(RowPoint(3, xRemove), {uim::kCommonNoteRemoved, 3}));
    ASSERT_EQ(m_list.Model().Count(), 5);
    EXPECT_EQ(m_list.Cell(3, 0)->strText, L"Work");
    EXPECT_EQ(m_list.Model().Row(3).y, nY4 - 22);
    EXPECT_EQ(m_list.Model().Row(3).nKey1, 3);
}

TEST_F(CommonListGui, KeysHeaderWidthAndStateImage)
{
    MakeList(false);
    // A click selects; Down moves on; Space ticks the row as its box would.
    Click(RowPoint(0, 150).x, RowPoint(0, 150).y);
    ASSERT_TRUE(PumpUntil([&] { return m_list.Model().SelectedIndex() == 0 && ::GetFocus() == m_list.m_hWnd; }));
    KeyPress(VK_DOWN);
    ASSERT_TRUE(PumpUntil([&] { return m_list.Model().SelectedIndex() == 1; }));
    m_heard.clear();
    KeyPress(VK_SPACE);
    ASSERT_TRUE(PumpUntil([&] { return m_ticks[1] == 1; }));
    EXPECT_EQ(m_heard, (std::vector<ClHeard>{{uim::kCommonNoteCheck, 1}}));
    KeyPress(VK_SPACE);
    ASSERT_TRUE(PumpUntil([&] { return m_ticks[1] == 0; }));
    // Tab leaves the list for the dialog's button.
    KeyPress(VK_TAB);
    EXPECT_TRUE(PumpUntil([&] { return ::GetFocus() == m_dlg.GetDlgItem(IDOK)->m_hWnd; }));

    // A divider dragged far left stops at the minimum width; the rows follow.
    CommonHeaderCtrl& h = m_list.Header();
    const CRect rc0 = h.ItemRect(0);
    POINT from = ScreenPointOf(&h, rc0.right, rc0.Height() / 2);
    POINT to = ScreenPointOf(&h, rc0.left + 10, rc0.Height() / 2);
    MoveMouse(from.x, from.y);
    Pump(30);
    MouseDown();
    for (int k = 1; k <= 8; ++k) {
        MoveMouse(from.x + (to.x - from.x) * k / 8, from.y);
        Pump(15);
    }
    MouseUp();
    ASSERT_TRUE(PumpUntil([&] { return m_list.Model().Columns().front() != rc0.Width(); }));
    EXPECT_NEAR(h.ItemRect(0).Width(), 61, 1);
    EXPECT_EQ(m_list.Model().Columns().front(), h.ItemRect(0).Width());
    EXPECT_EQ(m_list.Model().RowWidth(), h.ItemRect(0).Width() + 140);

    // The state image beside the first caption reports its clicks.
    struct Owner {
        int nClicks = 0;
        int nKind = -1;
        static LRESULT On(void* p, int, int nKind, int)
        {
            static_cast<Owner*>(p)->nClicks++;
            static_cast<Owner*>(p)->nKind = nKind;
            return 0;
        }
    } owner;
    h.SetColumnClick(&Owner::On, &owner);
    h.SetImageState(0);
    m_list.SetColumnWidth(0, 260);
    m_list.RecalcLayout();
    ASSERT_TRUE(PumpUntil([&] { return !h.Model().ImageRect().IsEmpty(); }));
    const uim::Rc ri = h.Model().ImageRect();
    const POINT pi = ScreenPointOf(&h, (ri.left + ri.right) / 2, (ri.top + ri.bottom) / 2);
    MoveMouse(pi.x, pi.y);
    EXPECT_TRUE(PumpUntil([&] { return h.Model().ImageState() == 3; }));
    Click(pi.x, pi.y);
    ASSERT_TRUE(PumpUntil([&] { return owner.nClicks > 0; }));
    EXPECT_EQ(owner.nKind, 0);
    // A caption click away from the edges is a column click.
    owner.nClicks = 0;
    const CRect rc1 = h.ItemRect(1);
    const POINT pc = ScreenPointOf(&h, rc1.CenterPoint().x, rc1.CenterPoint().y);
    Click(pc.x, pc.y);
    ASSERT_TRUE(PumpUntil([&] { return owner.nClicks > 0; }));
    EXPECT_EQ(owner.nKind, 1);
    h.SetColumnClick(nullptr, nullptr);
}

// The tile view over two groups, and the size list, below each other.
class TileViewGui : public CommonListGui {
protected:
    void MakeTiles()
    {
        const int w = m_rcClient.Width() - 20;
        ASSERT_TRUE(m_tiles.Create(&m_dlg, CRect(10, 10, 10 + w, m_rcClient.Height() / 2), 9302));
        m_tiles.SetTileSizes(44, 90, 200);
        m_tiles.m_pfnItemEvent = &TileViewGui::OnTile;
        m_tiles.m_eventContext = this;
        const uint64_t G = 1ull << 30;
        auto add = [&](int nKind, const wchar_t* psz, uint64_t nTotal, uint64_t nUsed) {
            uim::TileItem it;
            it.nKind = nKind;
            it.strName = psz;
            it.nTotal = nTotal;
            it.nUsed = nUsed;
            m_tiles.AddItem(it);
        };
        add(uim::kTileHeader, L"C:", 0, 0);
        add(uim::kTileFolder, L"C:\\Users\\U\\Desktop", 100 * G, 95 * G);
        add(uim::kTileFolder, L"C:\\Users\\U\\Documents", 100 * G, 30 * G);
        add(uim::kTileFolder, L"C:\\Users\\U\\Downloads", 0, 0);
        add(uim::kTileDivider, L"", 0, 0);
        add(uim::kTileHeader, L"D:", 0, 0);
        add(uim::kTileFolder, L"D:\\Music", 50 * G, 10 * G);
        m_tiles.UpdateGroupChecks();
        m_tiles.Layout();
    }
    void MakeSizes()
    {
        const int w = m_rcClient.Width() - 20;
        ASSERT_TRUE(m_sizes.Create(&m_dlg, CRect(10, m_rcClient.Height() / 2 + 4, 10 + w, m_rcClient.Height() - 40), 9303));
        m_sizes.m_pfnItemEvent = &TileViewGui::OnSize;
        m_sizes.m_eventContext = this;
        uim::SizeRow g;
        g.nKind = uim::kSizeRowGroup;
        g.strPath = L"C:\\Windows\\Temp";
        g.nSize = 6000 * 1024ull;
        m_sizes.AddItem(g);
        for (int i = 0; i < 7; ++i) {
            uim::SizeRow e;
            e.nKind = i == 1 ? uim::kSizeRowMore : uim::kSizeRowEntry;
            e.strPath = L"C:\\Windows\\Temp\\f" + std::to_wstring(i) + L".tmp";
            m_sizes.AddItem(e);
        }
        uim::SizeRow g2;
        g2.nKind = uim::kSizeRowGroup;
        g2.strPath = L"C:\\Users\\U\\AppData\\Local\\Cache";
        g2.nSize = 1023;
        m_sizes.AddItem(g2);
        m_sizes.Layout();
    }
    static void OnTile(int nItem, void* p, int nValue) { static_cast<TileViewGui*>(p)->m_tileNotes.push_back({nValue, nItem}); }
    static void OnSize(int nRow, void* p, int nValue) { static_cast<TileViewGui*>(p)->m_sizeNotes.push_back({nValue, nRow}); }
    POINT TilePoint(const uim::Rc& r, int dx, int dy) const
    {
        const CRect c = m_tiles.ClientRectOf(r);
        return ScreenPointOf(const_cast<CommonResViewCtrl*>(&m_tiles), c.left + dx, c.top + dy);
    }
    POINT SizePoint(const uim::Rc& r) const
    {
        const CRect c = m_sizes.ClientRectOf(r);
        return ScreenPointOf(const_cast<CleanListInfoCtrl*>(&m_sizes), c.CenterPoint().x, c.CenterPoint().y);
    }
    std::string Checks() const
    {
        std::string s;
        for (int i = 0; i < m_tiles.Model().Count(); ++i)
            s += static_cast<char>('0' + m_tiles.Model().Item(i).nCheck);
        return s;
    }

    CommonResViewCtrl m_tiles;
    CleanListInfoCtrl m_sizes;
    std::vector<ClHeard> m_tileNotes;
    std::vector<ClHeard> m_sizeNotes;
};

TEST_F(TileViewGui, GroupBoxesFoldingAndBars)
{
    MakeTiles();
    MakeSizes();
    Pump(20);
    ASSERT_EQ(Checks(), "0000000");
    // One tile ticked: its header shows some; all three: ticked.
    Click(TilePoint(m_tiles.Model().Item(1).rcFrame, 18, 30).x, TilePoint(m_tiles.Model().Item(1).rcFrame, 18, 30).y);
    ASSERT_TRUE(PumpUntil([&] { return Checks() == "2100000"; })) << Checks();
    EXPECT_EQ(m_tileNotes, (std::vector<ClHeard>{{1, 1}}));
    Capture cap = ClCapture(m_tiles);
    const POINT o = ClOrigin(m_tiles);
    const uim::Rc rh = m_tiles.Model().Item(0).rcItem;
    EXPECT_TRUE(ClBitmapAt(cap, kTileBmpBoxSome, rh.left + 30 + o.x, rh.top + 10 + o.y));
    // The 95 % tile's bar is red, the 30 % one's blue, the empty volume's bar has no fill.
    auto barRect = [&](int i) {
        const uim::Rc& f = m_tiles.Model().Item(i).rcFrame;
        const int t = m_tiles.Model().Item(i).rcItem.top;
        return CRect(f.left + 34 + o.x, t + 38 + o.y, f.right - 21 + o.x, t + 46 + o.y);
    };
    EXPECT_TRUE(ClAnyIn(cap, barRect(1), RGB(218, 38, 38)));
    EXPECT_TRUE(ClAnyIn(cap, barRect(2), RGB(77, 152, 254)));
    CRect rcTiles;
    m_tiles.GetClientRect(&rcTiles);
    ASSERT_LT(barRect(3).bottom - o.y, rcTiles.bottom);
    EXPECT_FALSE(ClAnyIn(cap, barRect(3), RGB(77, 152, 254)));
    EXPECT_FALSE(ClAnyIn(cap, barRect(3), RGB(218, 38, 38)));
    SaveScreenshot(cap, "tileview");

    // The header's box in the middle state clears the group, then ticks it all.
    m_tiles.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    const uim::Rc hit = m_tiles.Model().Item(0).rcCheckHit;
    const POINT pBox = TilePoint(hit, 5, 5);
    Click(pBox.x, pBox.y);
    ASSERT_TRUE(PumpUntil([&] { return Checks() == "0000000"; })) << Checks();
    Click(pBox.x, pBox.y);
    ASSERT_TRUE(PumpUntil([&] { return Checks() == "1111000"; })) << Checks();
    // The divider does not hold the header back.
    EXPECT_EQ(m_tiles.Model().Item(0).nCheck, uim::kTileTicked);

    // Folding the first group hides its tiles and moves the second header up.
    const int nTop5 = m_tiles.Model().Item(5).rcItem.top;
    const uim::Rc tg = m_tiles.Model().Item(0).rcToggle;
    const POINT pToggle = TilePoint(tg, 8, 8);
    Click(pToggle.x, pToggle.y);
    ASSERT_TRUE(PumpUntil([&] { return m_tiles.Model().Item(1).rcItem.IsEmpty(); }));
    EXPECT_LT(m_tiles.Model().Item(5).rcItem.top, nTop5);
    Click(pToggle.x, pToggle.y);
    ASSERT_TRUE(PumpUntil([&] { return !m_tiles.Model().Item(1).rcItem.IsEmpty(); }));
    EXPECT_EQ(m_tiles.Model().Item(5).rcItem.top, nTop5);

    // The size list: a group's whole path shows over its name.
    m_sizes.m_linkTips = true;
    const uim::Rc rn = m_sizes.Model().Row(0).rcName;
    const POINT pName = SizePoint({rn.left, rn.top, rn.left + 40, rn.bottom});
    MoveMouse(pName.x, pName.y);
    ASSERT_TRUE(PumpUntil([&] { return m_sizes.TipText() == L"C:\\Windows\\Temp"; })) << std::string(m_sizes.TipText().begin(), m_sizes.TipText().end());
    MoveMouse(pName.x + 2, pName.y);
    EXPECT_TRUE(PumpUntil([&] { return m_sizes.TipWindow() && ::IsWindowVisible(m_sizes.TipWindow()); }, 4000));
    m_sizes.m_linkTips = false;
    // The size list: the more row gives the rest of its group (five of
    // them, fewer than six) and leaves no more row.
    EXPECT_EQ(m_sizes.Model().ShownRows(), (std::vector<int>{0, 1, 2, 8}));
    Click(SizePoint(m_sizes.Model().Row(2).rcMore).x, SizePoint(m_sizes.Model().Row(2).rcMore).y);
    ASSERT_TRUE(PumpUntil([&] { return m_sizes.Model().ShownRows().size() == 9; }));
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(m_sizes.Model().Row(i).nKind, uim::kSizeRowEntry) << i;
    // The group's box and its toggle reach the owner; folded, only the groups show.
    Click(SizePoint(m_sizes.Model().Row(0).rcCheck).x, SizePoint(m_sizes.Model().Row(0).rcCheck).y);
    ASSERT_TRUE(PumpUntil([&] { return !m_sizeNotes.empty(); }));
    EXPECT_EQ(m_sizeNotes.back(), (ClHeard{1, 0}));
    const POINT pFold = SizePoint(m_sizes.Model().Row(0).rcToggle);
    Click(pFold.x, pFold.y);
    ASSERT_TRUE(PumpUntil([&] { return m_sizes.Model().ShownRows().size() == 2; }));
    EXPECT_EQ(m_sizeNotes.back(), (ClHeard{uim::kSizeNoteToggle, 0}));
    Click(pFold.x, pFold.y);
    ASSERT_TRUE(PumpUntil([&] { return m_sizes.Model().ShownRows().size() == 9; }));
}

TEST_F(TileViewGui, ListsLayout)
{
    // The three controls in one dialog: each inside it, no text cut, as a user sees them.
    MakeTiles();
    MakeSizes();
    Pump(20);
    for (const std::string& s : CheckLayout(m_dlg.m_hWnd))
        ADD_FAILURE() << s;
    SaveWindowScreenshot(m_dlg.m_hWnd, "tileview-sizelist");
    m_tiles.DestroyWindow();
    m_sizes.DestroyWindow();
    MakeList(true);
    const POINT p = RowPoint(2, 150);
    MoveMouse(p.x, p.y);
    ASSERT_TRUE(PumpUntil([&] { return m_list.Model().Row(2).nState == uim::kCommonRowHover; }));
    for (const std::string& s : CheckLayout(m_dlg.m_hWnd))
        ADD_FAILURE() << s;
    Capture cap = ClCapture(m_dlg);
    SaveScreenshot(cap, "commonlist");
}

} // namespace

#include "uimodel/tileview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uimodel/listmodel.h"

namespace {

using namespace uim;

TEST(TileSizes, TextsAtTheSteps)
{
    struct Case {
        uint64_t n;
        const wchar_t* pszTile;
        const wchar_t* pszList;
    };
    const uint64_t G = 1ull << 30;
    const Case cases[] = {
        {0, L"0.00 B", L"0.00 B"},
        {1023, L"1023.00 B", L"1023.00 B"},
        {1024, L"1.00 KB", L"1.00 KB"},
        {1048575, L"1024.00 KB", L"1024.00 KB"},
        {6000 * 1024ull, L"5.86 MB", L"5.86 MB"},
        {G, L"1.00 GB", L"1.00 GB"},
        {1024 * G, L"1024.00 GB", L"1024.00 GB"},
        {1025 * G, L"1.00 TB", L"1025.00 GB"},
        {2048 * G, L"2.00 TB", L"2048.00 GB"},
        {~0ull, L"16777216.00 TB", L"17179869184.00 GB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatByteSize(c.n), c.pszTile) << c.n;
        EXPECT_EQ(FormatItemSize(c.n), c.pszList) << c.n;
    }
}

TEST(TileView, UsageBarAndNames)
{
    EXPECT_EQ(TileViewModel::UsedRatio(5, 0), 0.0);
    EXPECT_FALSE(TileViewModel::BarIsRed(TileViewModel::UsedRatio(90, 100)));
    EXPECT_TRUE(TileViewModel::BarIsRed(TileViewModel::UsedRatio(901, 1000)));
    const Rc f{30, 0, 235, 76};
    EXPECT_EQ(TileViewModel::BarFillRight(f, 0.0), 63);
    EXPECT_EQ(TileViewModel::BarFillRight(f, 0.5), 63 + 75);
    EXPECT_EQ(TileViewModel::BarFillRight(f, 3.0), 63 + 150);  // more used than the total
    struct Name {
        const wchar_t* psz;
        const wchar_t* pszKey;
    };
    const Name names[] = {
        {L"C:\\Users\\U\\Desktop", L"5410"},
        {L"My Documents", L"5411"},
        {L"Downloads", L"5412"},
        {L"Desktop Documents", L"5410"},
        {L"documents", nullptr},
        {L"Music", nullptr},
    };
    for (const Name& n : names) {
        const wchar_t* k = TileViewModel::NameKey(n.psz);
        EXPECT_EQ(k ? std::wstring(k) : std::wstring(), n.pszKey ? std::wstring(n.pszKey) : std::wstring()) << n.psz;
    }
}

// A view of 'H' headers, 'f' tiles and '|' dividers, laid out 800 wide:
// header 40, tiles 100 x 200.
TileViewModel MakeTiles(const std::string& s, int nWidth = 800)
{
    TileViewModel m;
    m.SetSizes(40, 100, 200);
    for (char c : s) {
        TileItem it;
        it.nKind = c == 'H' ? kTileHeader : c == '|' ? kTileDivider : kTileFolder;
        it.nTotal = 100;
        m.Add(it);
    }
    m.Layout({0, 0, nWidth, 300});
    return m;
}

std::string Checks(const TileViewModel& m)
{
    std::string s;
    for (int i = 0; i < m.Count(); ++i)
        s += static_cast<char>('0' + m.Item(i).nCheck);
    return s;
}

Pt Middle(const Rc& r)
{
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

TEST(TileView, LayoutWrapsAndCollapses)
{
    TileViewModel m = MakeTiles("HffffH|f");
    // Three tiles of 200 fit into 800 from x 20; the fourth wraps.
    EXPECT_EQ(m.Item(1).rcItem, (Rc{20, 40, 220, 140}));
    EXPECT_EQ(m.Item(3).rcItem, (Rc{420, 40, 620, 140}));
    EXPECT_EQ(m.Item(4).rcItem, (Rc{20, 140, 220, 240}));
    // The next header starts below the last row of tiles, the divider one
    // row's height below it, and the content ends below the last row.
    EXPECT_EQ(m.Item(5).rcItem.top, 240);
    EXPECT_EQ(m.Item(6).rcItem.top, 280 + 100);
    EXPECT_EQ(m.ContentHeight(), 382 + 100);
    EXPECT_EQ(m.Item(1).rcFrame, (Rc{30, 40, 215, 126}));

    // The first header's toggle hides its tiles and the rest moves up.
    bool bRelaid = false;
    m.ButtonUp(Middle(m.Item(0).rcToggle), &bRelaid);
    EXPECT_TRUE(bRelaid);
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(m.Item(i).rcItem.IsEmpty()) << i;
    EXPECT_EQ(m.Item(5).rcItem.top, 40 + 100);
    m.ButtonUp(Middle(m.Item(0).rcToggle), &bRelaid);
    EXPECT_EQ(m.Item(4).rcItem, (Rc{20, 140, 220, 240}));

    // A divider after a collapsed group loses its gap.
    TileViewModel d = MakeTiles("Hf|Hf");
    const int nGap = d.Item(2).rcItem.top - d.Item(1).rcItem.top;
    EXPECT_EQ(nGap, 100);
    d.ButtonUp(Middle(d.Item(0).rcToggle), nullptr);
    EXPECT_EQ(d.Item(2).rcItem.top, d.Item(0).rcItem.bottom);

    // Narrower than 60 pixels nothing moves.
    EXPECT_FALSE(m.Layout({0, 0, 59, 300}));
    EXPECT_EQ(m.Item(4).rcItem, (Rc{20, 140, 220, 240}));
}

TEST(TileView, GroupBoxesAreTriState)
{
    TileViewModel m = MakeTiles("Hfff|H|Hf");
    m.UpdateGroupChecks();
    // An empty group shows ticked; dividers count for nothing.
    EXPECT_EQ(Checks(m), "000001000");
    std::vector<TileNote> n = m.ButtonUp(Middle(m.Item(1).rcFrame), nullptr);
    EXPECT_EQ(n, (std::vector<TileNote>{{1, 1}}));
    EXPECT_EQ(Checks(m), "210001000");
    m.ButtonUp(Middle(m.Item(2).rcFrame), nullptr);
    m.ButtonUp(Middle(m.Item(3).rcFrame), nullptr);
    EXPECT_EQ(Checks(m), "111101000");
    // A header in the middle state clears its group; clicked again it ticks it.
    m.ButtonUp(Middle(m.Item(3).rcFrame), nullptr);
    EXPECT_EQ(Checks(m), "211001000");
    m.SetHeaderCaptionWidth(0, 50);
    const Pt pBox{m.Item(0).rcCheckHit.left + 3, m.Item(0).rcCheckHit.top + 3};
    EXPECT_TRUE(m.ButtonUp(pBox, nullptr).empty());
    EXPECT_EQ(Checks(m), "000001000");
    m.ButtonUp(pBox, nullptr);
    EXPECT_EQ(Checks(m), "111101000");
    // Elsewhere on a header nothing changes.
    m.ButtonUp({m.Item(0).rcItem.left + 400, m.Item(0).rcItem.top + 35}, nullptr);
    EXPECT_EQ(Checks(m), "111101000");
    // Off the frame (the tile's bottom margin) the tile is clicked, not ticked.
    const Rc& r = m.Item(8).rcItem;
    EXPECT_EQ(m.ButtonUp({r.left + 50, r.bottom - 5}, nullptr), (std::vector<TileNote>{{8, -1}}));
    EXPECT_EQ(Checks(m), "111101000");
}

TEST(TileView, ScrollStopsAtTheEnds)
{
    TileViewModel m = MakeTiles("Hffffffffff", 500);    // 2 a row: 5 rows
    ASSERT_GT(m.ContentHeight(), m.Page());
    EXPECT_EQ(m.Wheel(120), 0);
    EXPECT_EQ(m.Wheel(-120), 100);
    EXPECT_EQ(m.VScroll(kSbThumbTrack, 10000), m.ContentHeight() - m.Page() - 100);
    EXPECT_EQ(m.VScroll(kSbLineDown, 0), 0);
    TileViewModel s = MakeTiles("Hf");
    EXPECT_EQ(s.Wheel(-120), 0);
}

// A size list of 'G' groups, 'e' entries and 'm' more rows, 30 a row, 500 wide.
SizeGroupsModel MakeSizes(const std::string& s)
{
    SizeGroupsModel m;
    m.SetRowHeight(30);
    int k = 0;
    for (char c : s) {
        SizeRow r;
        r.nKind = c == 'G' ? kSizeRowGroup : c == 'm' ? kSizeRowMore : kSizeRowEntry;
        r.strPath = L"C:\\x\\row" + std::to_wstring(k++);
        m.Add(r);
    }
    m.Layout({0, 0, 500, 200});
    return m;
}

std::string Shown(const SizeGroupsModel& m)
{
    std::string s;
    for (int i = 0; i < m.Count(); ++i) {
        const SizeRow& r = m.Row(i);
        const char c = r.nKind == kSizeRowGroup ? 'G' : r.nKind == kSizeRowMore ? 'm' : 'e';
        s += r.rcItem.IsEmpty() ? '.' : c;
    }
    return s;
}

TEST(SizeGroups, MoreRowGivesTheNextEntries)
{
    struct Case {
        const char* pszRows;
        const char* pszBefore;
        const char* pszAfter;
    };
    const Case cases[] = {
        // Five entries and a new more row six places down.
        {"Gemeeeeeeeeee", "Gem..........", "Geeeeeeem...."},
        // Three further rows: all shown, no more row left.
        {"Geemeee", "Geem...", "Geeeeee"},
        // The more row stops at its group's end; the next group shows.
        {"GmeeG", "Gm..G", "GeeeG"},
    };
    for (const Case& c : cases) {
        SizeGroupsModel m = MakeSizes(c.pszRows);
        ASSERT_EQ(Shown(m), c.pszBefore) << c.pszRows;
        int nMore = -1;
        for (int i = 0; i < m.Count(); ++i)
            if (m.Row(i).nKind == kSizeRowMore && !m.Row(i).rcItem.IsEmpty())
                nMore = i;
        ASSERT_GE(nMore, 0);
        EXPECT_TRUE(m.ButtonUp(Middle(m.Row(nMore).rcMore)).empty());
        EXPECT_EQ(Shown(m), c.pszAfter) << c.pszRows;
        // Shown rows stack without gaps.
        int y = 0;
        for (int i : m.ShownRows()) {
            EXPECT_EQ(m.Row(i).rcItem.top, y) << c.pszRows << " row " << i;
            y = m.Row(i).rcItem.bottom;
        }
        EXPECT_EQ(m.ContentHeight(), y);
    }
}

TEST(SizeGroups, ToggleCheckAndLinks)
{
    SizeGroupsModel m = MakeSizes("GeemeeGe");
    EXPECT_EQ(Shown(m), "Geem..Ge");
    EXPECT_EQ(m.ButtonUp(Middle(m.Row(0).rcToggle)), (std::vector<SizeNote>{{0, kSizeNoteToggle}}));
    EXPECT_EQ(Shown(m), "G.....Ge");
    EXPECT_EQ(m.Row(6).rcItem.top, 30);
    // Expanded again, still held back by the more row.
    m.ButtonUp(Middle(m.Row(0).rcToggle));
    EXPECT_EQ(Shown(m), "Geem..Ge");
    EXPECT_EQ(m.ButtonUp(Middle(m.Row(0).rcCheck)), (std::vector<SizeNote>{{0, 1}}));
    EXPECT_EQ(m.ButtonUp(Middle(m.Row(0).rcCheck)), (std::vector<SizeNote>{{0, 0}}));
    EXPECT_EQ(m.ButtonUp(Middle(m.Row(1).rcLink)), (std::vector<SizeNote>{{1, kSizeNoteLink}}));
    // Tips: the group's whole path over its name, the entry's over its link.
    EXPECT_EQ(m.TipAt(Middle(m.Row(0).rcName)), L"C:\\x\\row0");
    m.RowRef(2).strLinkText = L"a;b";
    EXPECT_EQ(m.TipAt(Middle(m.Row(2).rcLink)), L"a;b");
    EXPECT_EQ(m.TipAt(Middle(m.Row(0).rcToggle)), L"");
    // Hover and hot follow the pointer; the group's name is its last part.
    m.MouseMove(Middle(m.Row(0).rcToggle));
    EXPECT_TRUE(m.Row(0).bHover && m.Row(0).bHot);
    m.MouseMove(Middle(m.Row(1).rcLink));
    EXPECT_FALSE(m.Row(0).bHover);
    EXPECT_TRUE(m.Row(1).bHover && m.Row(1).bHot);
    EXPECT_EQ(SizeGroupsModel::GroupName(L"C:\\x\\Temp"), L"Temp");
    EXPECT_EQ(SizeGroupsModel::GroupName(L"Temp"), L"Temp");
}

TEST(SizeGroups, WheelStopsAtTheEnds)
{
    SizeGroupsModel m = MakeSizes("Geeeeeeeeeee");      // 12 rows, 360 high in 200
    EXPECT_EQ(m.Wheel(120), 0);
    EXPECT_EQ(m.Wheel(-120), 10);
    EXPECT_EQ(m.VScroll(kSbThumbTrack, 1000), 160 - 10);
    EXPECT_EQ(m.Wheel(-120), 0);
    SizeGroupsModel s = MakeSizes("Ge");
    EXPECT_EQ(s.Wheel(-120), 0);
}

} // namespace

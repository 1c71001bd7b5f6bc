// The tools panel: its entries by system and package, their layout in two
// columns, its place, the tile under the pointer and the keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uimodel/maincmds.h"
#include "uimodel/toolpanel.h"

namespace {

using namespace uim;

std::vector<int> KindsOf(const std::vector<ToolRow>& rows)
{
    std::vector<int> v;
    for (const ToolRow& r : rows)
        v.push_back(r.nKind);
    return v;
}

// Headings as "#key", rules as "-", tiles as their key.
std::vector<std::wstring> Outline(const std::vector<ToolRow>& rows)
{
    std::vector<std::wstring> v;
    for (const ToolRow& r : rows)
        v.push_back(r.nKind == ToolHeading ? L"#" + std::wstring(r.pszKey) : r.nKind == ToolSeparator ? L"-" : r.pszKey);
    return v;
}

ToolPanelFacts AllTools(bool bWinPE)
{
    ToolPanelFacts f;
    f.bWinPE = bWinPE;
    f.bWinToGoTool = f.bExtendWizardTool = f.bNtfsToFat32Tool = f.bDynDiskConverterTool = f.bJqmTool = true;
    return f;
}

TEST(ToolPanel, EntriesBySystemAndPackage)
{
    ToolPanelFacts none;
    ToolPanelFacts oldWindows = AllTools(false);
    oldWindows.bWin7OrLater = false;
    ToolPanelFacts onlyJqm;
    onlyJqm.bJqmTool = true;
    struct Case {
        const char* pszName;
        ToolPanelFacts facts;
        std::vector<std::wstring> outline;
    } cases[] = {
        {"Windows, every sibling program",
         AllTools(false),
         {L"#1612", L"-", L"0742", L"0045", L"0800", L"1752", L"4031", L"#1613", L"-", L"0436", L"0437", L"0435",
          L"0438", L"2200", L"5119", L"#5456", L"-", L"5300", L"5400", L"5012", L"#1614", L"-", L"0777", L"0778",
          L"1320", L"0903", L"1622"}},
        {"Windows, no sibling program",
         none,
         {L"#1612", L"-", L"0742", L"0045", L"1752", L"4031", L"#1613", L"-", L"0436", L"0437", L"0438", L"2200",
          L"5119", L"#5456", L"-", L"5300", L"5400", L"5012", L"#1614", L"-", L"1320", L"0903"}},
        {"Windows before 6.1: no speed test",
         oldWindows,
         {L"#1612", L"-", L"0742", L"0045", L"0800", L"1752", L"4031", L"#1613", L"-", L"0436", L"0437", L"0435",
          L"0438", L"2200", L"#5456", L"-", L"5300", L"5400", L"5012", L"#1614", L"-", L"0777", L"0778", L"1320",
          L"0903", L"1622"}},
        {"Windows, only the dynamic-disk product",
         onlyJqm,
         {L"#1612", L"-", L"0742", L"0045", L"1752", L"4031", L"#1613", L"-", L"0436", L"0437", L"0438", L"2200",
          L"5119", L"#5456", L"-", L"5300", L"5400", L"5012", L"#1614", L"-", L"1320", L"0903", L"1622"}},
        // Inside WinPE six tiles in two groups, whatever lies beside the program.
        {"WinPE, every sibling program",
         AllTools(true),
         {L"#1612", L"-", L"0045", L"1752", L"#1613", L"-", L"0436", L"0437", L"0438", L"2200"}},
        {"WinPE, none", ToolPanelFacts{true}, {L"#1612", L"-", L"0045", L"1752", L"#1613", L"-", L"0436", L"0437", L"0438", L"2200"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(Outline(ToolPanelRows(c.facts)), c.outline);
    }
}

TEST(ToolPanel, TilesPostTheirMessagesWithTheirPictures)
{
    struct Want {
        const wchar_t* pszKey;
        unsigned nMessage;
        unsigned nIcon;
    } want[] = {
        {L"0742", 32146, 5296}, {L"0045", 32139, 5297}, {L"0800", 32149, 5302}, {L"1752", 32160, 5492},
        {L"4031", 32163, 5549}, {L"0436", 32111, 5292}, {L"0437", 32112, 5299}, {L"0435", 32110, 5294},
        {L"0438", 32138, 5300}, {L"2200", 32983, 5544}, {L"5119", 32989, 5658}, {L"5300", 32164, 5664},
        {L"5400", 32165, 5946}, {L"5012", 32161, 5525}, {L"0777", 32147, 5298}, {L"0778", 32148, 5293},
        {L"1320", 32154, 5301}, {L"0903", 32152, 5295}, {L"1622", 9744, 5432},
    };
    size_t k = 0;
    for (const ToolRow& r : ToolPanelRows(AllTools(false))) {
        if (r.nKind != ToolTile) {
            EXPECT_EQ(r.nMessage, 0u);
            EXPECT_EQ(r.nIcon, 0u);
            EXPECT_EQ(r.nKind == ToolSeparator, r.pszKey == nullptr);
            continue;
        }
        ASSERT_LT(k, std::size(want));
        EXPECT_EQ(std::wstring(r.pszKey), want[k].pszKey);
        EXPECT_EQ(r.nMessage, want[k].nMessage) << want[k].nMessage;
        EXPECT_EQ(r.nIcon, want[k].nIcon) << want[k].nMessage;
        ++k;
    }
    EXPECT_EQ(k, std::size(want));
}

TEST(ToolPanel, LayoutInTwoColumns)
{
    struct Case {
        const char* pszName;
        std::vector<int> kinds;
        std::vector<Rc> items;
        int nHeight;
    } cases[] = {
        {"a heading, its rule and two tiles: 12 + 20 + 11 + 40 + 1",
         {ToolHeading, ToolSeparator, ToolTile, ToolTile},
         {{10, 12, 418, 28}, {10, 32, 418, 33}, {1, 43, 210, 83}, {210, 43, 419, 83}},
         84},
        {"three tiles take two rows",
         {ToolHeading, ToolSeparator, ToolTile, ToolTile, ToolTile},
         {{10, 12, 418, 28}, {10, 32, 418, 33}, {1, 43, 210, 83}, {210, 43, 419, 83}, {1, 83, 210, 123}},
         124},
        {"a full row, then the next section 50 lower",
         {ToolHeading, ToolSeparator, ToolTile, ToolTile, ToolHeading, ToolSeparator, ToolTile},
         {{10, 12, 418, 28}, {10, 32, 418, 33}, {1, 43, 210, 83}, {210, 43, 419, 83}, {10, 93, 418, 109},
          {10, 113, 418, 114}, {1, 124, 210, 164}},
         165},
        {"a half row, then the next section 50 lower in column 0",
         {ToolHeading, ToolSeparator, ToolTile, ToolHeading, ToolSeparator, ToolTile, ToolTile},
         {{10, 12, 418, 28}, {10, 32, 418, 33}, {1, 43, 210, 83}, {10, 93, 418, 109}, {10, 113, 418, 114},
          {1, 124, 210, 164}, {210, 124, 419, 164}},
         165},
        {"ending on a heading", {ToolHeading}, {{10, 12, 418, 28}}, 29},
        {"ending on a rule", {ToolHeading, ToolSeparator}, {{10, 12, 418, 28}, {10, 32, 418, 33}}, 34},
        {"nothing", {}, {}, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const ToolLayout l = LayoutToolPanel(c.kinds, 2);
        EXPECT_EQ(l.items, c.items);
        EXPECT_EQ(l.nHeight, c.nHeight);
    }
    // One column: every tile a row of its own across the panel.
    const ToolLayout one = LayoutToolPanel({ToolHeading, ToolSeparator, ToolTile, ToolTile}, 1);
    EXPECT_EQ(one.items[2], (Rc{1, 43, 419, 83}));
    EXPECT_EQ(one.items[3], (Rc{1, 83, 419, 123}));
    EXPECT_EQ(one.nHeight, 124);
}

TEST(ToolPanel, WholePanelsFitTheirTiles)
{
    for (bool bWinPE : {false, true}) {
        SCOPED_TRACE(bWinPE ? "WinPE" : "Windows");
        const std::vector<int> kinds = KindsOf(ToolPanelRows(AllTools(bWinPE)));
        const ToolLayout l = LayoutToolPanel(kinds, 2);
        ASSERT_EQ(l.items.size(), kinds.size());
        // Tiles never overlap one another, and every entry lies inside the panel.
        for (size_t i = 0; i < l.items.size(); ++i) {
            EXPECT_GE(l.items[i].left, 1);
            EXPECT_LE(l.items[i].right, kToolPanelWidth - 1);
            EXPECT_LT(l.items[i].bottom, l.nHeight);
            for (size_t j = i + 1; j < l.items.size(); ++j) {
                const Rc& a = l.items[i];
                const Rc& b = l.items[j];
                EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) << i << " " << j;
            }
        }
        // WinPE: 12 | heading 20 | rule 11 | a row | 10 | heading 20 | rule 11 | two rows | 1.
        if (bWinPE) {
            EXPECT_EQ(l.nHeight, 205);
        }
    }
}

TEST(ToolPanel, At144DpiEveryLengthGrowsByHalf)
{
    // 630 wide: tiles 314 wide at x 1 and 315, rows 60 high.
    const ToolLayout l = LayoutToolPanel({ToolHeading, ToolSeparator, ToolTile, ToolTile, ToolTile}, 2, 144);
    const std::vector<Rc> want = {{15, 18, 628, 42}, {15, 48, 628, 49}, {1, 65, 315, 125}, {315, 65, 629, 125},
                                  {1, 125, 315, 185}};
    EXPECT_EQ(l.items, want);
    EXPECT_EQ(l.nHeight, 186);
}

TEST(ToolPanel, PlaceAtTheCornerOrBelowTheLeftPart)
{
    const Rc rcParent{100, 50, 1380, 1074};
    EXPECT_EQ(ToolPanelWindow(rcParent, false, 205), (Rc{960, 141, 1380, 346}));
    EXPECT_EQ(ToolPanelWindow(rcParent, true, 205), (Rc{330, 270, 750, 475}));
    EXPECT_EQ(ToolPanelWindow(rcParent, false, 300, 144), (Rc{750, 187, 1380, 487}));
    EXPECT_EQ(ToolPanelWindow(rcParent, true, 300, 144), (Rc{445, 380, 1075, 680}));
}

TEST(ToolPanel, StaysOnTheWorkArea)
{
    const Rc rcWork{0, 0, 1280, 984};
    struct Case {
        const char* pszName;
        Rc rcWindow;
        Rc rcPlaced;
    } cases[] = {
        {"inside", {860, 91, 1280, 700}, {860, 91, 1280, 700}},
        {"a tall panel at 144 DPI rises", {650, 137, 1280, 1049}, {650, 72, 1280, 984}},
        {"beyond the right edge", {1000, 100, 1420, 300}, {860, 100, 1280, 300}},
        {"left of the screen", {-50, 100, 370, 300}, {0, 100, 420, 300}},
        {"higher than the work area: its top shows", {0, 40, 420, 1100}, {0, 0, 420, 1060}},
        {"no work area known", {5000, 5000, 5420, 5300}, {5000, 5000, 5420, 5300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(KeepToolPanelInside(c.rcWindow, std::string(c.pszName) == "no work area known" ? Rc{} : rcWork),
                  c.rcPlaced);
    }
}

TEST(ToolPanel, OnlyTilesAreHit)
{
    const std::vector<int> kinds = {ToolHeading, ToolSeparator, ToolTile, ToolTile, ToolTile};
    const ToolLayout l = LayoutToolPanel(kinds, 2);
    struct Case {
        Pt pt;
        int nHit;
    } cases[] = {
        {{20, 20}, -1},  {{20, 32}, -1},  {{0, 50}, -1},   {{1, 43}, 2},    {{209, 82}, 2}, {{210, 43}, 3},
        {{418, 82}, 3},  {{419, 60}, -1}, {{1, 83}, 4},    {{300, 100}, -1}, {{100, 123}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolPanelHitTest(kinds, l.items, c.pt), c.nHit) << c.pt.x << "," << c.pt.y;
}

TEST(ToolPanel, TextsAreCutTo127Characters)
{
    EXPECT_EQ(ToolItemText(std::wstring(200, L'x')), std::wstring(127, L'x'));
    EXPECT_EQ(ToolItemText(std::wstring(127, L'y')), std::wstring(127, L'y'));
    EXPECT_EQ(ToolItemText(L"Disk Copy"), L"Disk Copy");
}

TEST(ToolPanel, KeysMoveAmongTiles)
{
    // Two sections: tiles 2, 3 in one row; 6, 7 and 8 in two rows below.
    const std::vector<int> kinds = {ToolHeading, ToolSeparator, ToolTile, ToolTile, ToolHeading,
                                    ToolSeparator, ToolTile, ToolTile, ToolTile};
    const ToolLayout l = LayoutToolPanel(kinds, 2);
    struct Case {
        int nFrom;
        ToolKey key;
        int nTo;
    } cases[] = {
        {-1, ToolKey::Next, 2}, {-1, ToolKey::Down, 2}, {-1, ToolKey::Previous, 8}, {2, ToolKey::Next, 3},
        {3, ToolKey::Next, 6},  {8, ToolKey::Next, 2},  {2, ToolKey::Previous, 8},  {2, ToolKey::Right, 3},
        {3, ToolKey::Right, 3}, {3, ToolKey::Left, 2},  {2, ToolKey::Left, 2},      {3, ToolKey::Down, 7},
        {2, ToolKey::Down, 6},  {7, ToolKey::Down, 8},  {8, ToolKey::Down, 8},      {8, ToolKey::Up, 6},
        {6, ToolKey::Up, 2},    {2, ToolKey::Up, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolPanelMove(kinds, l.items, c.nFrom, c.key), c.nTo) << c.nFrom << " " << static_cast<int>(c.key);
    EXPECT_EQ(ToolPanelMove({ToolHeading, ToolSeparator}, LayoutToolPanel({ToolHeading, ToolSeparator}, 2).items, -1,
                            ToolKey::Next),
              -1);
}

TEST(ToolPanel, CommandsAndMessagesOfTheTools)
{
    struct Case {
        unsigned nId;
        bool bMessage;
        ToolAction action;
    } cases[] = {
        {CmdAllTools, false, ToolAction::ShowPanelRight},
        {32158, true, ToolAction::ShowPanelLeft},
        {CmdExtendWizard, false, ToolAction::ExtendWizard},
        {32110, true, ToolAction::ExtendWizard},
        {9744, true, ToolAction::DynamicDiskProduct},
        {32148, true, ToolAction::DynamicDiskConverter},
        {32147, true, ToolAction::NtfsToFat32},
        {CmdWindowsToGo, false, ToolAction::WindowsToGo},
        {32149, true, ToolAction::WindowsToGo},
        {CmdDefrag, false, ToolAction::Defrag},
        {32983, true, ToolAction::Defrag},
        {32150, true, ToolAction::CommandPrompt},
        {CmdOpenLink32936, false, ToolAction::OpenLink},
        {CmdRecoveryEnvBuilder, false, ToolAction::RecoveryEnvBuilder},
        {32152, true, ToolAction::RecoveryEnvBuilder},
        {32163, true, ToolAction::CreatePortable},
        {32154, true, ToolAction::WinPEMedia},
        {32154, false, ToolAction::None},
        {32160, true, ToolAction::ShredFiles},
        {32160, false, ToolAction::None},
        // A command id is not its message, nor the other way round.
        {32158, false, ToolAction::None},
        {CmdAllTools, true, ToolAction::None},
        {32150, false, ToolAction::None},
        {32139, true, ToolAction::None},
        {CmdApply, false, ToolAction::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolActionFor(c.nId, c.bMessage), c.action) << c.nId << (c.bMessage ? " message" : " command");
}

} // namespace

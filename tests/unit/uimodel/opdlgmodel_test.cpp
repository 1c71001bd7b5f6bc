// Decisions of the small operation dialogs: the type-id list, labels, drive
// letters, boot code, disk styles, the drawn list's thumb, the task list's
// size and the command lines a link may start.
#include <gtest/gtest.h>

#include <set>

#include "engine/core/engine.h"
#include "uimodel/attrdlgmodel.h"
#include "uimodel/drawscroll.h"
#include "uimodel/linkcmd.h"
#include "uimodel/typeidtable.h"

using namespace uim;

TEST(TypeIdTable, RowsAndTheirTexts)
{
    auto rows = PartTypeRows();
    ASSERT_EQ(rows.size(), 277u);
    int nSeparators = 0;
    std::set<int32_t> ids;
    size_t nLongest = 0;
    for (const PartTypeRow& r : rows) {
        if (r.nId == 0) {
            ++nSeparators;
            EXPECT_STREQ(r.pszText, L"");
            continue;
        }
        ids.insert(r.nId);
        nLongest = std::max(nLongest, std::wcslen(r.pszText));
        wchar_t szHex[8];
        std::swprintf(szHex, 8, L"0x%02X", r.nId);
        if (r.nId != 0x32) {
            EXPECT_EQ(std::wstring(r.pszText).substr(0, 4), szHex) << r.pszText;
        }
    }
    EXPECT_EQ(nSeparators, 16);
    EXPECT_EQ(ids.size(), 254u);
    EXPECT_EQ(ids.count(0x00) + ids.count(0x0F), 0u);
    EXPECT_EQ(nLongest, 64u);
    // The common block, its separator, then ids in order from 0x01.
    const int32_t common[] = {0x07, 0x0B, 0x0C, 0x01, 0x04, 0x06, 0x0E};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(rows[i].nId, common[i]);
    EXPECT_EQ(rows[7].nId, 0);
    EXPECT_EQ(rows[8].nId, 0x01);
    EXPECT_EQ(rows[21].nId, 0x0E);
    EXPECT_EQ(rows[22].nId, 0);
    EXPECT_EQ(rows[23].nId, 0x10);
    EXPECT_EQ(rows[276].nId, 0xFF);
    // Texts kept exactly, blanks included.
    const std::pair<int32_t, const wchar_t*> texts[] = {
        {0x27, L"0x27PQservice"}, {0xEE, L"0xEE  EFI header MBR"}, {0x32, L"NOS"}, {0x0D, L"0x0D "},
        {0xE7, L"0xE7 "},         {0x20, L"0x20"},                 {0x07, L"0x07 NTFS"},
        {0x8C, L"0x8C Legacy Fault Tolerant FAT32 volume using BIOS extd INT 13h"},
        {0xFF, L"0xFF Xenix Bad Block Table"},
    };
    for (const auto& [nId, pszText] : texts)
        EXPECT_STREQ(rows[static_cast<size_t>(FindPartTypeRow(nId))].pszText, pszText);
}

TEST(TypeIdTable, OpeningRowAndOkRule)
{
    struct Case {
        int32_t nCurrent;
        int nRow;
    } cases[] = {{0x07, 0}, {0x0B, 1}, {0x17, 23 + 7}, {0x83, 23 + 7 * 17 + 3}, {0x0F, -1}, {0x00, -1}, {0x107, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(FindPartTypeRow(c.nCurrent), c.nRow) << c.nCurrent;
    auto rows = PartTypeRows();
    // OK only for a row naming another id; both 0x07 rows stay disabled for an NTFS partition.
    EXPECT_FALSE(PartTypeOkEnabled(rows[0].nId, 0x07));
    EXPECT_FALSE(PartTypeOkEnabled(rows[static_cast<size_t>(8 + 6)].nId, 0x07));
    EXPECT_FALSE(PartTypeOkEnabled(rows[7].nId, 0x07));
    EXPECT_TRUE(PartTypeOkEnabled(0x83, 0x07));
    // No row for the current id: the first row is shown and may be chosen.
    EXPECT_TRUE(PartTypeOkEnabled(rows[0].nId, 0x0F));
}

TEST(LabelRules, WidthsAndFilters)
{
    const std::wstring high6(6, L'\u00E9');
    const std::wstring high17(17, L'\u4E2D');
    struct Case {
        int32_t nFs;
        std::wstring strLabel;
        bool bFits;
    } cases[] = {
        {FSys_Fat32, L"ABCDEFGHIJK", true},   {FSys_Fat32, L"ABCDEFGHIJKL", false},
        {FSys_Fat32, high6, false},           {FSys_Fat16, std::wstring(5, L'\u00E9'), true},
        {FSys_Ntfs, std::wstring(32, L'A'), true}, {FSys_Ntfs, std::wstring(33, L'A'), false},
        {FSys_Ntfs, high17, false},           {FSys_Ntfs, std::wstring(16, L'\u4E2D'), true},
        {FSys_Ntfs, L"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LabelFits(c.nFs, c.strLabel), c.bFits) << c.strLabel.size();
    EXPECT_EQ(LabelCells(high6), 12);
    EXPECT_EQ(LabelLimit(FSys_Ntfs), 32);
    EXPECT_EQ(LabelLimit(FSys_ExFat), 11);
    for (wchar_t ch : std::wstring(L".\"/\\[]|=,*?<>+:;&")) {
        EXPECT_FALSE(LabelCharAllowed(11, ch)) << static_cast<int>(ch);
        EXPECT_EQ(LabelCharAllowed(32, ch), ch != L'&') << static_cast<int>(ch);
    }
    EXPECT_TRUE(LabelCharAllowed(11, L'A'));
    EXPECT_TRUE(LabelCharAllowed(11, L' '));
    // One rule for every 65-unit field: 64 characters and the terminator.
    wchar_t field[65];
    CopyLabelField(std::wstring(80, L'x'), field, 65);
    EXPECT_EQ(std::wcslen(field), 64u);
    wchar_t small[12];
    CopyLabelField(L"LONGER THAN ELEVEN", small, 12);
    EXPECT_STREQ(small, L"LONGER THAN");
}

TEST(LetterChoices, ListPreselectAndQueuedLetter)
{
    auto mask = [](std::wstring letters) {
        uint32_t n = 0;
        for (wchar_t ch : letters)
            n |= 1u << (ch - L'A');
        return n;
    };
    // E in use by the partition, C D F by others: E is offered and preselected; OK alone queues nothing.
    LetterChoices c = BuildLetterChoices(mask(L"CDEF"), L'E', L"None");
    ASSERT_GE(c.vecItems.size(), 3u);
    EXPECT_EQ(c.vecItems[0], L"None");
    EXPECT_EQ(c.vecItems[1], L"E:");
    EXPECT_EQ(c.vecItems[2], L"G:");
    EXPECT_EQ(c.vecItems.size(), 1u + 1u + 20u);  // E, then G to Z
    EXPECT_EQ(c.vecItems[static_cast<size_t>(c.nSelected)], L"E:");
    EXPECT_FALSE(LetterToQueue(c, c.nSelected, L'E'));
    EXPECT_EQ(LetterToQueue(c, 0, L'E'), L'*');
    EXPECT_EQ(LetterToQueue(c, 2, L'E'), L'G');
    // No letter, C and D in use: the first free letter is preselected.
    c = BuildLetterChoices(mask(L"CD"), L'*', L"None");
    EXPECT_EQ(c.vecItems[static_cast<size_t>(c.nSelected)], L"E:");
    EXPECT_EQ(LetterToQueue(c, c.nSelected, L'*'), L'E');
    EXPECT_FALSE(LetterToQueue(c, 0, L'*'));
    // Every letter taken: only the no-letter entry, which queues nothing. A and B are never offered.
    c = BuildLetterChoices(0xFFFFFFFFu, L'*', L"None");
    EXPECT_EQ(c.vecItems.size(), 1u);
    EXPECT_EQ(c.nSelected, 0);
    EXPECT_FALSE(LetterToQueue(c, 0, L'*'));
    c = BuildLetterChoices(0, L'*', L"None");
    EXPECT_EQ(c.vecItems[1], L"C:");
}

TEST(BootCode, DefaultByWindowsVersion)
{
    ASSERT_EQ(BootCodeItems().size(), 3u);
    EXPECT_STREQ(BootCodeItems()[2].pszName, L"Windows 7/8/10/11/2011/2012");
    const struct {
        uint32_t nMajor, nMinor;
        int nPos;
    } cases[] = {{5, 1}, {5, 2}, {6, 0}, {6, 1}, {6, 3}, {10, 0}};
    const int expected[] = {0, 0, 1, 2, 2, 2};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(DefaultBootCodePosition(cases[i].nMajor, cases[i].nMinor), expected[i]) << i;
}

TEST(InitDisk, StylesAndArgument)
{
    EXPECT_EQ(InitDiskStyles(false, true).size(), 2u);
    EXPECT_EQ(InitDiskStyles(true, true).size(), 2u);
    EXPECT_EQ(InitDiskStyles(true, false).size(), 1u);
    EXPECT_EQ(InitDiskMbrArgument(0), 1);
    EXPECT_EQ(InitDiskMbrArgument(1), 0);
}

TEST(DrawScroll, ThumbDragAndWheel)
{
    // Twenty rows of 26 in a 200-pixel track.
    CDrawScrollModel m;
    m.SetVisible({0, 32, 227, 232});
    m.SetContentHeight(20 * 26);
    m.SetThumbMargin(2);
    m.SetWheelStep(26);
    m.EnableScrollBar(7);
    EXPECT_EQ(m.Track(), (Rc{220, 32, 227, 232}));
    EXPECT_EQ(m.ThumbHeight(), 76);
    EXPECT_EQ(m.Thumb().left, 222);
    EXPECT_EQ(m.Visible().right, 220);
    EXPECT_FALSE(m.BeginDrag({100, 40}));
    ASSERT_TRUE(m.BeginDrag({223, 40}));
    m.DragTo({223, 40 + 124});
    EXPECT_EQ(m.Offset(), 320);
    EXPECT_EQ(m.Thumb().bottom, 232);
    m.DragTo({223, 300});  // past the end: stays at the end
    EXPECT_EQ(m.Offset(), 320);
    m.DragTo({223, 0});
    EXPECT_EQ(m.Offset(), 0);
    m.EndDrag();
    // One wheel notch moves the thumb by 26 * 124 / 320 pixels.
    EXPECT_TRUE(m.Wheel(true));
    EXPECT_EQ(m.Thumb().top, 32 + 10);
    EXPECT_EQ(m.Offset(), 10 * 320 / 124);
    EXPECT_TRUE(m.Wheel(false));
    EXPECT_TRUE(m.Wheel(false));
    EXPECT_EQ(m.Offset(), 0);

    // Five rows fit: no thumb, the wheel does nothing.
    CDrawScrollModel s;
    s.SetVisible({0, 0, 227, 200});
    s.SetContentHeight(5 * 26);
    s.SetWheelStep(26);
    s.EnableScrollBar(7);
    EXPECT_EQ(s.ThumbHeight(), 0);
    EXPECT_FALSE(s.Wheel(true));
    EXPECT_FALSE(s.BeginDrag({223, 0}));
}

TEST(TaskList, HeightFollowsTheRows)
{
    const std::pair<int, int> cases[] = {{0, 42}, {1, 68}, {4, 146}, {5, 172}, {12, 172}};
    for (const auto& [nRows, cy] : cases) {
        EXPECT_EQ(TaskListSizeFor(nRows).cy, cy) << nRows;
        EXPECT_EQ(TaskListSizeFor(nRows).cx, 227);
        EXPECT_EQ(TaskListSizeFor(nRows).nListHeight, cy - 10);
    }
}

TEST(LinkCommand, OnlyAQuotedFullPathThatFits)
{
    auto ok = ParseLinkCommand(L"\"C:\\Program Files\\Kavro Stovian\\Stovian.exe\" /DiskIndex:1");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->strProgram, L"C:\\Program Files\\Kavro Stovian\\Stovian.exe");
    EXPECT_EQ(ok->vecArgs, (std::vector<std::wstring>{L"/DiskIndex:1"}));
    EXPECT_TRUE(ParseLinkCommand(L"\"\\\\server\\share\\tool.exe\""));
    const wchar_t* refused[] = {
        L"C:\\Program Files\\x.exe /a",  // unquoted: "C:\Program" could be started
        L"\"x.exe\" /a",                   // not a full path
        L"\"C:\\a.exe",                    // no closing quote
        L"\"C:\\a.exe\"calc.exe",          // text glued to the program
        L"",
    };
    for (const wchar_t* psz : refused)
        EXPECT_FALSE(ParseLinkCommand(psz)) << psz;
    const std::wstring strLong = L"\"C:\\" + std::wstring(260, L'a') + L".exe\"";
    EXPECT_FALSE(ParseLinkCommand(strLong));
    EXPECT_TRUE(ParseLinkCommand(L"\"C:\\" + std::wstring(246, L'a') + L".exe\""));  // 255 units
    EXPECT_FALSE(ParseLinkCommand(L"\"C:\\" + std::wstring(247, L'a') + L".exe\""));
}

TEST(BackupCommand, InstalledShippedAndLanguage)
{
    const std::wstring strInstalled = InstalledBackupProgram(L"C:\\Program Files\\Kavro Stovian\\uninst.exe");
    EXPECT_EQ(strInstalled, L"C:\\Program Files\\Kavro Stovian\\Stovian.exe");
    EXPECT_EQ(InstalledBackupProgram(L"\"C:\\Kavro\\unins000.exe\" /S"), L"C:\\Kavro\\Stovian.exe");
    EXPECT_EQ(InstalledBackupProgram(L"uninst.exe"), L"");
    const std::wstring strShipped = ShippedBackupProgram(L"C:\\Zeltrix\\");
    EXPECT_EQ(strShipped, L"C:\\Zeltrix\\Kavro Stovian\\Stovian.exe");
    // Installed: its path alone; shipped: with the arguments; empty arguments: no trailing blank.
    EXPECT_EQ(BackupCommandLine(strInstalled, strShipped, BackupDiskArgs(1)),
              L"\"C:\\Program Files\\Kavro Stovian\\Stovian.exe\"");
    EXPECT_EQ(BackupCommandLine(L"", strShipped, BackupPartArgs(2, 2048)),
              L"\"C:\\Zeltrix\\Kavro Stovian\\Stovian.exe\" /QuickGotoPartBackupPage /DiskIndex:2 /StartSector:2048");
    EXPECT_EQ(BackupCommandLine(L"", strShipped, L""), L"\"C:\\Zeltrix\\Kavro Stovian\\Stovian.exe\"");
    EXPECT_EQ(BackupCommandLine(L"", strShipped, BackupDiskArgs(0)),
              L"\"C:\\Zeltrix\\Kavro Stovian\\Stovian.exe\" /QuickGotoDiskBackupPage /DiskIndex:0");
    // Too long for the link's field: refused, not cut.
    EXPECT_EQ(BackupCommandLine(L"", L"C:\\" + std::wstring(240, L'z') + L"\\Stovian.exe", BackupDiskArgs(0)), L"");
    // Every line it builds is one the link starts.
    EXPECT_TRUE(ParseLinkCommand(BackupCommandLine(L"", strShipped, BackupPartArgs(0, 63))));
    const std::pair<const wchar_t*, const wchar_t*> langs[] = {
        {L"lang\\EN.TXT", L"lang/en.txt"}, {L"jp.txt,932", L"lang/ja.txt"}, {L"du.txt", L"lang/nl.txt"},
        {L"tw.txt", L"lang/zh-TW.txt"},    {L"xx.txt", L""},                {L"", L""},
    };
    for (const auto& [pszOurs, pszTheirs] : langs)
        EXPECT_EQ(BackupProgramLanguage(pszOurs), pszTheirs) << pszOurs;
}

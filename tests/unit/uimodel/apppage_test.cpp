#include "uimodel/apppage.h"

#include <gtest/gtest.h>

namespace {

using namespace uim;

TEST(AppPage, SizesAndFreeSpaceTakeTheirUnitsAtTheBounds)
{
    struct {
        double dKiB;
        const wchar_t* pszText;
    } sizes[] = {
        {0, L"0.00KB"}, {1023, L"1023.00KB"}, {1024, L"1.00MB"}, {1048575, L"1024.00MB"}, {1048576, L"1.00GB"},
        {3.5 * 1048576, L"3.50GB"},
    };
    for (const auto& c : sizes)
        EXPECT_EQ(FormatAppKiB(c.dKiB), c.pszText) << c.dKiB;
    struct {
        uint64_t ullBytes;
        const wchar_t* pszFree;
        const wchar_t* pszPart;
    } bytes[] = {
        {512, L"0.50KB", L"0.50KB"},
        {(1ull << 20) - 1024, L"1023.00KB", L"1023.00KB"},
        {1ull << 20, L"1.00MB", L"1.00MB"},
        {(1ull << 30) - (1ull << 20), L"1023.00MB", L"1023.00MB"},
        {1ull << 30, L"1.00GB", L"1.00GB"},
        {1ull << 40, L"1.00TB", L"1.00TB"},
        {(1ull << 40) - (1ull << 30), L"1023.00GB", L"1023.00GB"},
    };
    for (const auto& c : bytes) {
        EXPECT_EQ(FormatDestFree(c.ullBytes), c.pszFree) << c.ullBytes;
        EXPECT_EQ(FormatPartBytes(c.ullBytes), c.pszPart) << c.ullBytes;
    }
    // The drive item: the root first, its free space right-aligned in 183.
    const std::wstring strItem = DestDriveItem(L"D:\\", L"Free: 1.00GB");
    EXPECT_EQ(strItem.size(), 3u + 183u);
    EXPECT_EQ(strItem.substr(0, 3), L"D:\\");
    EXPECT_EQ(strItem.substr(strItem.size() - 12), L"Free: 1.00GB");
    EXPECT_EQ(strItem[3], L' ');
}

TEST(AppPage, TheDefaultDestinationIsTheRoomiestOtherDrive)
{
    struct Case {
        const char* pszWhat;
        std::vector<DestDrive> drives;
        wchar_t chSource;
        int nDefault;
    } cases[] = {
        {"two share the largest space, the first is the source", {{L"C:\\", 9}, {L"D:\\", 9}, {L"E:\\", 1}}, L'C', 1},
        {"the source alone is largest: the last item", {{L"C:\\", 1}, {L"D:\\", 9}, {L"E:\\", 2}}, L'd', 2},
        {"the source is largest and last", {{L"C:\\", 1}, {L"D:\\", 9}}, L'D', 1},
        {"the largest comes first", {{L"C:\\", 7}, {L"D:\\", 3}}, L'D', 0},
        {"no drive", {}, L'C', -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultDestination(c.drives, c.chSource), c.nDefault) << c.pszWhat;

    // The selection steps off the source drive: to the item before, or to 1.
    const std::vector<std::wstring> items = {L"C:\\  x", L"D:\\  y", L"Browse"};
    EXPECT_EQ(AvoidSourceItem(items, 1, L'd'), 0);
    EXPECT_EQ(AvoidSourceItem(items, 0, L'C'), 1);
    EXPECT_EQ(AvoidSourceItem(items, 1, L'C'), 1);
    EXPECT_EQ(AvoidSourceItem(items, -1, L'C'), -1);
}

TEST(AppPage, OneTickPerApplicationName)
{
    AppTicks t;
    t.Set(0, L"Editor", 100, true);
    t.Set(1, L"Editor", 200, true);  // the same name in a second row: not counted
    t.Set(2, L"Viewer", 50, true);
    t.Set(2, L"Viewer", 50, true);   // ticked twice: once
    EXPECT_EQ(t.Count(), 2);
    EXPECT_EQ(t.TotalKiB(), 150);
    // Unticking the counted row forgets it although the second stays ticked.
    t.Set(0, L"Editor", 100, false);
    EXPECT_EQ(t.Count(), 1);
    t.Set(2, L"Viewer", 50, false);
    EXPECT_TRUE(t.Empty());
    t.Set(5, L"Viewer", 50, false);
    EXPECT_TRUE(t.Empty());
}

TEST(AppPage, NextChecksTheDestinationText)
{
    struct Case {
        const wchar_t* pszDest;
        wchar_t chSource;
        DestVerdict e;
    } cases[] = {
        {L"D:\\", L'C', DestVerdict::Ok},
        {L"E:\\Apps\\Moved", L'C', DestVerdict::Ok},
        {L"c:\\Other", L'C', DestVerdict::OnSource},
        {L"", L'C', DestVerdict::BadText},
        {L"Browse for a folder...", L'C', DestVerdict::BadText},
        {L"D:\\a*b", L'C', DestVerdict::BadText},
        {L"D:\\a?b", L'C', DestVerdict::BadText},
        {L"D:/x", L'C', DestVerdict::BadText},
        {L"D:\\a\"b", L'C', DestVerdict::BadText},
        {L"D:\\<x>", L'C', DestVerdict::BadText},
        {L"D:\\a|b", L'C', DestVerdict::BadText},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckDestination(c.pszDest, c.chSource), c.e) << testing::PrintToString(std::wstring(c.pszDest));

    const JobDestination drive = DestinationOf(DestDriveItem(L"D:\\", L"Free: 2.00GB"), 1, 3);
    EXPECT_EQ(drive.strPath, L"D:\\");
    EXPECT_TRUE(drive.bMigrationFolder);
    const JobDestination folder = DestinationOf(L"E:\\Apps", 4, 3);
    EXPECT_EQ(folder.strPath, L"E:\\Apps");
    EXPECT_FALSE(folder.bMigrationFolder);

    EXPECT_TRUE(DestHasRoom(2048, 2));
    EXPECT_FALSE(DestHasRoom(2047, 2));
    EXPECT_TRUE(DestHasRoom(0, 0));
    // A total whose bytes overflow never fits.
    EXPECT_FALSE(DestHasRoom(UINT64_MAX, UINT64_MAX / 512));
}

TEST(AppPage, WhichPartitionsTakeMovedItemsAndWhichKindTheSourceIs)
{
    struct Case {
        const char* pszWhat;
        bool bKnown, bExt, bFree, bBlank, bBitLocker, bTakes;
    } cases[] = {
        {"NTFS", true, false, false, false, false, true},
        {"ext4", true, true, false, false, false, false},
        {"unallocated", true, false, true, false, false, false},
        {"unrecognised", false, false, false, false, false, false},
        {"unformatted", true, false, false, true, false, false},
        {"unformatted but BitLocker", true, false, false, true, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CanHoldMoved(c.bKnown, c.bExt, c.bFree, c.bBlank, c.bBitLocker), c.bTakes) << c.pszWhat;

    EXPECT_EQ(SelPartKindOf(L"NTFS", L""), SelPartKind::Ntfs);
    EXPECT_EQ(SelPartKindOf(L"Other", L"ntfs"), SelPartKind::Ntfs);
    EXPECT_EQ(SelPartKindOf(L"FAT32", L""), SelPartKind::Fat);
    EXPECT_EQ(SelPartKindOf(L"", L"FAT16"), SelPartKind::Fat);
    EXPECT_EQ(SelPartKindOf(L"FAT12", L""), SelPartKind::Other);
    EXPECT_EQ(SelPartKindOf(L"exFAT", L"exFAT"), SelPartKind::Other);
}

} // namespace

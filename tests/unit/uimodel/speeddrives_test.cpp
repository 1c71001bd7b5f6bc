#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "uimodel/speeddrives.h"

using namespace uim;

namespace {

std::vector<SpeedDiskInput> SampleDisks()
{
    SpeedDiskInput d0;
    d0.nDisk = 0;
    d0.strBus = L"SATA";
    d0.parts = {
        {L'C', false, FSys_Ntfs, false, 2048, 2000000, 1000000, 2000001, 1},
        {L'*', true, FSys_Fat32, false, 100, 100, 0, 100, 0},          // hidden, no letter
        {L'F', false, FSys_Ext4, false, 3000000, 100000, 0, 100000, 3},
        {L'D', false, FSys_Unformatted, true, 4000000, 1000, 0, 1000, 4},  // a locked BitLocker volume
    };
    SpeedDiskInput d1;
    d1.nDisk = 1;
    d1.strBus = L"USB";
    d1.nBytesPerSector = 4096;
    d1.parts = {{L'E', false, FSys_ExFat, false, 256, 1000, 250, 1000, 0},
                {L'G', false, FSys_Unformatted, false, 5000, 10, 0, 10, 1}};
    SpeedDiskInput d2;
    d2.nDisk = 2;
    d2.bOffline = true;
    d2.parts = {{L'H', false, FSys_Ntfs, false, 2048, 100, 0, 100, 0}};
    return {d0, d1, d2};
}

} // namespace

TEST(SpeedDrives, Entries)
{
    const std::vector<SpeedDriveEntry> v = CollectSpeedDrives(SampleDisks());
    std::vector<std::wstring> names;
    for (const SpeedDriveEntry& e : v)
        names.push_back(e.strName);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"C:\\", L"D:\\", L"E:\\", L"F:\\", L"G:\\"}));
    struct Want {
        bool testable, usb;
        int disk, pos;
        int64_t free, total;
    };
    const Want want[] = {
        {true, false, 0, 1, 1000000LL * 512, 2000001LL * 512},
        {true, false, 0, 4, 1000LL * 512, 1000LL * 512},
        {true, true, 1, 0, 750LL * 4096, 1000LL * 4096},
        {false, false, 0, 3, 100000LL * 512, 100000LL * 512},
        {false, true, 1, 1, 10LL * 4096, 10LL * 4096},
    };
    for (size_t i = 0; i < v.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].bTestable, want[i].testable);
        EXPECT_EQ(v[i].bUsb, want[i].usb);
        EXPECT_EQ(v[i].nDisk, want[i].disk);
        EXPECT_EQ(v[i].nPosition, want[i].pos);
        EXPECT_EQ(v[i].nFreeBytes, want[i].free);
        EXPECT_EQ(v[i].nTotalBytes, want[i].total);
    }
    EXPECT_EQ(SpeedRefusalName(v[3]), L" Ext4");
    ASSERT_NE(FindSpeedDrive(v, L'e'), nullptr);
    EXPECT_TRUE(FindSpeedDrive(v, L'E')->bUsb);
    EXPECT_EQ(FindSpeedDrive(v, L'H'), nullptr);   // its disk is offline
}

TEST(SpeedDrives, TextsAndSelection)
{
    const std::vector<SpeedDriveEntry> v = CollectSpeedDrives(SampleDisks());
    const std::wstring strSimple = SpeedDriveText(v[2], true);
    const std::wstring strAdvanced = SpeedDriveText(v[2], false);
    EXPECT_EQ(strSimple.size(), 3u + 140u);
    EXPECT_EQ(strAdvanced.size(), 3u + 55u);
    EXPECT_EQ(strSimple.substr(0, 3), L"E:\\");
    EXPECT_EQ(strSimple.back(), L'B');
    EXPECT_NE(strAdvanced.find(L" / "), std::wstring::npos);
    EXPECT_EQ(strSimple.substr(3, 10), std::wstring(10, L' '));
    // A refill keeps the drive; a drive that lost its letter falls back to the first entry.
    EXPECT_EQ(SpeedSelectionAfterRefill(v, SpeedDriveText(v[3], true)), 3);
    EXPECT_EQ(SpeedSelectionAfterRefill(v, L"Q:\\   1GB / 2GB"), 0);
    EXPECT_EQ(SpeedSelectionAfterRefill(v, L""), 0);
    EXPECT_EQ(SpeedSelectionAfterRefill({}, L"C:\\"), 0);
}

/*
 * Feeds option strings to ParseImageDiskList and compares the resulting ImageDiskOptions with
 * tables of expected values. A list is split at semicolons, and each entry is a path with optional
 * name=value settings after a question mark. A bad entry still takes its place in the vector and
 * carries its reason in strError, so callers have to look there before using the other fields. The
 * last test goes through the list held in the process, set by PlatSetImageDisks and read by index
 * through PlatGetImageDiskOptions.
 */
#include <gtest/gtest.h>

#include "platform/image/imagedisks.h"

namespace {

// One list and the entry of it to check. Rows with bError set, or with no entries, leave the later
// fields null or zero, and the loop must not reach the comparisons for them.
struct ListCase {
    const wchar_t* pszList;
    size_t nEntries;
    size_t nIndex;         // entry to look at
    const wchar_t* pszPath;
    uint32_t nSectorSize;
    bool bRemovable;
    int32_t nBus;
    const char* pszProduct;
    const char* pszSerial;
    uint32_t nHeads;
    uint32_t nSpt;
    bool bError;
};

TEST(ImageDiskList, ParsesEntriesAndOptions)
{
    // Rows come in pairs around a limit or a default: 63 sectors per track pass and 64 do not, and
    // bus is -1 unless named. An empty entry between two semicolons keeps its index, so
    // a.img;;c.img gives three, while a semicolon at the end adds none.
    const ListCase cases[] = {
        {L"", 0, 0, nullptr, 0, false, 0, nullptr, nullptr, 0, 0, false},
        {L"a.img", 1, 0, L"a.img", 512, false, -1, "Image Disk", "", 255, 63, false},
        {L"a.img;b.img?sector=4096&removable=1&product=Stick", 2, 1, L"b.img", 4096, true, -1, "Stick", "", 255, 63,
         false},
        {L"a.img?bus=usb&vendor=Kin&serial=SN%2001&heads=16&spt=32", 1, 0, L"a.img", 512, false, 7, "Image Disk",
         "SN 01", 16, 32, false},
        {L"a.img?bus=RAID", 1, 0, L"a.img", 512, false, 8, "Image Disk", "", 255, 63, false},
        {L"a.img;;c.img", 3, 1, L"", 512, false, -1, "Image Disk", "", 255, 63, false},
        {L"a.img;b.img;", 2, 1, L"b.img", 512, false, -1, "Image Disk", "", 255, 63, false},
        {L"a.img?sector=1024", 1, 0, nullptr, 0, false, 0, nullptr, nullptr, 0, 0, true},
        {L"a.img?sectr=4096", 1, 0, nullptr, 0, false, 0, nullptr, nullptr, 0, 0, true},
        {L"a.img?removable=yes", 1, 0, nullptr, 0, false, 0, nullptr, nullptr, 0, 0, true},
        {L"a.img?offline=2", 1, 0, nullptr, 0, false, 0, nullptr, nullptr, 0, 0, true},
        {L"a.img?spt=64", 1, 0, nullptr, 0, false, 0, nullptr, nullptr, 0, 0, true},
        {L"a.img?heads=0", 1, 0, nullptr, 0, false, 0, nullptr, nullptr, 0, 0, true},
        {L"a.img?bus=warp", 1, 0, nullptr, 0, false, 0, nullptr, nullptr, 0, 0, true},
        {L"a.img?serial=%zz", 1, 0, nullptr, 0, false, 0, nullptr, nullptr, 0, 0, true},
        {L"?sector=512", 1, 0, nullptr, 0, false, 0, nullptr, nullptr, 0, 0, true},
        {L"/dev/sda", 1, 0, nullptr, 0, false, 0, nullptr, nullptr, 0, 0, true},
        {L"\\\\.\\PhysicalDrive0", 1, 0, nullptr, 0, false, 0, nullptr, nullptr, 0, 0, true},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "list: " << testing::PrintToString(std::wstring(c.pszList)));
        std::vector<ImageDiskOptions> vec = ParseImageDiskList(c.pszList);
        // Has to be an ASSERT: the index below would run past the vector if the count were wrong.
        ASSERT_EQ(vec.size(), c.nEntries);
        if (c.nEntries == 0)
            continue;
        const ImageDiskOptions& opts = vec[c.nIndex];
        // The error rows hold null text pointers, which the string comparisons further down could
        // not take.
        if (c.bError) {
            EXPECT_FALSE(opts.strError.empty());
            continue;
        }
        EXPECT_TRUE(opts.strError.empty()) << opts.strError;
        EXPECT_EQ(opts.strPath, c.pszPath);
        EXPECT_EQ(opts.nSectorSize, c.nSectorSize);
        EXPECT_EQ(opts.bRemovable, c.bRemovable);
        EXPECT_EQ(opts.nBusType, c.nBus);
        EXPECT_EQ(opts.strProduct, c.pszProduct);
        EXPECT_EQ(opts.strSerial, c.pszSerial);
        EXPECT_EQ(opts.nHeads, c.nHeads);
        EXPECT_EQ(opts.nSectorsPerTrack, c.nSpt);
    }
}

TEST(ImageDiskList, UnreadableRanges)
{
    // Each range is a (start, count) pair as written in the option, so 2048+8 becomes {2048, 8}.
    struct Case {
        const wchar_t* pszList;
        std::vector<std::pair<int64_t, int64_t>> ranges;
        bool bError;
    };
    // 70000+3 stays {70000, 3} with 4096-byte sectors: the numbers are not scaled. Unlike the
    // semicolon of the disk list, a comma at the end is an error.
    const Case cases[] = {
        {L"a.img", {}, false},
        {L"a.img?unreadable=2048+8", {{2048, 8}}, false},
        {L"a.img?unreadable=0+1,70000+3&sector=4096", {{0, 1}, {70000, 3}}, false},
        {L"a.img?unreadable=", {}, true},
        {L"a.img?unreadable=2048", {}, true},
        {L"a.img?unreadable=2048+0", {}, true},
        {L"a.img?unreadable=2048+8,", {}, true},
        {L"a.img?unreadable=-5+1", {}, true},
        {L"a.img?unreadable=1+x", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "list: " << testing::PrintToString(std::wstring(c.pszList)));
        std::vector<ImageDiskOptions> vec = ParseImageDiskList(c.pszList);
        ASSERT_EQ(vec.size(), 1u);
        EXPECT_EQ(!vec[0].strError.empty(), c.bError) << vec[0].strError;
        if (!c.bError) {
            EXPECT_EQ(vec[0].vecUnreadable, c.ranges);
        }
    }
}

#ifdef _WIN32
TEST(ImageDiskList, UnixPathUnderWineBecomesDriveZ)
{
    // The settings are cut off before the path is rewritten, so the question mark does not end up
    // in the file name.
    std::vector<ImageDiskOptions> vec = ParseImageDiskList(L"/tmp/x/a.img?sector=4096");
    ASSERT_EQ(vec.size(), 1u);
    EXPECT_EQ(vec[0].strPath, L"Z:\\tmp\\x\\a.img");
}
#endif

TEST(ImageDiskList, InProcessListOverridesTheEnvironment)
{
    // Indexes count from 0, so in this list of two, 1 is the last that answers and 2 is refused.
    PlatSetImageDisks(L"one.img;two.img?sector=4096");
    ImageDiskOptions opts;
    ASSERT_TRUE(PlatGetImageDiskOptions(1, &opts));
    EXPECT_EQ(opts.strPath, L"two.img");
    EXPECT_EQ(opts.nSectorSize, 4096u);
    EXPECT_FALSE(PlatGetImageDiskOptions(2, &opts));
    PlatSetImageDisks(L"");
    EXPECT_FALSE(PlatGetImageDiskOptions(0, &opts));
    // The list is process state that outlives this test, so it is reset here for whatever runs
    // next.
    PlatSetImageDisks(nullptr);
}

} // namespace

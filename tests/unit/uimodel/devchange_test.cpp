// Device events that ask for a rescan: the volume header read from its bytes,
// which events count, and the scan that repeats until no event came in.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ondisk/lebytes.h"
#include "uimodel/devchange.h"

using namespace uim;

namespace {

std::vector<uint8_t> VolumeHeader(uint32_t nUnitMask, uint16_t nFlags, uint32_t nType = kDbtDevtypVolume,
                                  uint32_t cbSize = 20)
{
    std::vector<uint8_t> v(20, 0xCC);
    PutLe32(v.data(), cbSize);
    PutLe32(v.data() + 4, nType);
    PutLe32(v.data() + 8, 0);
    PutLe32(v.data() + 12, nUnitMask);
    PutLe16(v.data() + 16, nFlags);
    return v;
}

TEST(DeviceChange, DecodesTheVolumeHeader)
{
    struct Case {
        std::vector<uint8_t> bytes;
        size_t cb;
        bool bVolume;
        wchar_t chLetter;
    };
    const Case cases[] = {
        {VolumeHeader(1u << 4, 0), 20, true, L'E'},
        {VolumeHeader((1u << 25) | (1u << 26), 1), 20, true, L'Z'},
        {VolumeHeader((1u << 3) | (1u << 7), 0), 20, true, L'D'},
        {VolumeHeader(1u << 26, 0), 20, true, 0},
        {VolumeHeader(1u << 4, 0, 5), 20, false, 0},
        {VolumeHeader(1u << 4, 0, kDbtDevtypVolume, 40), 20, false, 0},
        {VolumeHeader(1u << 4, 0, kDbtDevtypVolume, 12), 20, false, 0},
        {VolumeHeader(1u << 4, 0), 12, false, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const VolumeEvent ev = DecodeVolumeEvent(cases[i].bytes.data(), cases[i].cb);
        EXPECT_EQ(ev.bVolume, cases[i].bVolume) << i;
        EXPECT_EQ(ev.chLetter, cases[i].chLetter) << i;
    }
    EXPECT_FALSE(DecodeVolumeEvent(nullptr, 20).bVolume);
}

TEST(DeviceChange, WhichEventsCount)
{
    struct Case {
        uint32_t nEvent;
        uint16_t nFlags;
        uint32_t nDriveType;
        bool bCounts;
    };
    const Case cases[] = {
        {kDbtDeviceArrival, 0, kDriveRemovable, true},
        {kDbtDeviceArrival, 1, kDriveFixed, true},
        {kDbtDeviceArrival, 2, kDriveFixed, false},          // a network volume
        {kDbtDeviceArrival, 3, kDriveFixed, true},
        {kDbtDeviceArrival, 0, 5, false},                    // a CD-ROM
        {kDbtDeviceArrival, 0, kDriveNoRootDir, false},
        {kDbtDeviceRemoveComplete, 0, kDriveNoRootDir, true},
        {kDbtDeviceRemoveComplete, 0, kDriveFixed, true},
        {kDbtDeviceRemoveComplete, 2, kDriveNoRootDir, false},
        {0x8001, 0, kDriveFixed, false},                     // query remove
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> v = VolumeHeader(1u << 5, c.nFlags);
        wchar_t chAsked = 0;
        const bool bCounts = DeviceEventCounts(c.nEvent, DecodeVolumeEvent(v.data(), v.size()), [&](wchar_t ch) {
            chAsked = ch;
            return c.nDriveType;
        });
        EXPECT_EQ(bCounts, c.bCounts) << std::hex << c.nEvent << " " << c.nFlags << " " << c.nDriveType;
        if (bCounts) {
            EXPECT_EQ(chAsked, L'F');
        }
    }
}

TEST(DeviceChange, ScansUntilTheCounterStandsStill)
{
    for (int nEventsDuringScans : {0, 1, 3}) {
        std::atomic<uint32_t> nCounter{7};
        int nLeft = nEventsDuringScans;
        const int nScans = ScanUntilSettled(nCounter, [&] {
            if (nLeft > 0) {
                --nLeft;
                ++nCounter;
            }
        });
        EXPECT_EQ(nScans, nEventsDuringScans + 1);
    }
}

TEST(DeviceChange, ToolNamesAndTheEndOfAWatchedTool)
{
    EXPECT_TRUE(IsWatchedToolName(L"bdeUnlock.exe", L"bdeUnlock.exe"));
    EXPECT_TRUE(IsWatchedToolName(L"bDEUNLOCK.EXE", L"bdeUnlock.exe"));
    EXPECT_TRUE(IsWatchedToolName(L"BdeUnlock.exe", L"bdeUnlock.exe")) << "the name Windows' own program runs under";
    EXPECT_FALSE(IsWatchedToolName(L"bdeUnlock.exe2", L"bdeUnlock.exe"));
    EXPECT_FALSE(IsWatchedToolName(L"", L"fvenotify.exe"));

    // Each poll: the running names and whether a list could be had; the
    // polls that report an end.
    using Names = std::vector<std::wstring>;
    struct Poll {
        Names names;
        bool bListed;
        bool bEnded;
    };
    const std::vector<Poll> polls = {
        {{L"explorer.exe"}, true, false},
        {{L"explorer.exe", L"fvenotify.exe"}, true, false},
        {{L"fvenotify.exe"}, true, false},
        {{L"explorer.exe"}, true, true},
        {{L"explorer.exe"}, true, false},
        {{L"FVENOTIFY.exe"}, true, false},     // the tool again, in capitals
        {{L"fveNotify.EXE"}, true, false},
        {{}, false, true},                     // no list: the tool counts as gone
        {{}, false, false},
    };
    CToolWatch watch(L"fvenotify.exe");
    for (size_t i = 0; i < polls.size(); ++i)
        EXPECT_EQ(watch.Poll(polls[i].names, polls[i].bListed), polls[i].bEnded) << "poll " << i;
}

} // namespace

// The compressed-file pass over given runs on an image disk: only the runs'
// clusters change, and only up to the first run that is not on disk.
#include <gtest/gtest.h>

#include "diskimage.h"
#include "platform/image/imagedisks.h"
#include "testenv.h"
#include "uimodel/shredraw.h"

using namespace uim;

namespace {

constexpr uint32_t kRawBps = 512;
constexpr int64_t kRawPartStart = 2048;
constexpr uint32_t kRawCluster = 4096;
constexpr int64_t kRawClusters = 200;
constexpr uint64_t kRawDiskSectors = kRawPartStart + kRawClusters * 8 + 64;

// Clusters 10-12 and 40-41 on disk, then a compressed run, then 60 (never reached).
ShredExtents SampleExtents()
{
    return ShredExtents{0, {{3, 10}, {5, 40}, {8, -1}, {9, 60}}};
}

struct RawImage {
    zxtest::TempDir dir;
    std::filesystem::path img = dir / "raw.img";
    std::vector<uint8_t> before;
    RawImage()
    {
        zxtest::MakeImage(img, kRawBps, kRawDiskSectors);
        before.resize(kRawDiskSectors * kRawBps);
        for (size_t i = 0; i < before.size(); ++i)
            before[i] = static_cast<uint8_t>(0xE0 + i % 7);
        zxtest::WriteAt(img, 0, before.data(), before.size());
    }
    std::vector<uint8_t> Now() const { return zxtest::ReadAt(img, 0, before.size()); }
};

bool InRuns(size_t nByte, const std::vector<std::pair<int64_t, int64_t>>& runs)
{
    for (auto [lcn, count] : runs) {
        const uint64_t b = (kRawPartStart * kRawBps) + static_cast<uint64_t>(lcn) * kRawCluster;
        if (nByte >= b && nByte < b + static_cast<uint64_t>(count) * kRawCluster)
            return true;
    }
    return false;
}

} // namespace

TEST(ShredRaw, RunsOnDisk)
{
    std::vector<std::pair<int64_t, int64_t>> runs;
    ASSERT_TRUE(ShredRunsOnDisk(SampleExtents(), kRawClusters, runs));
    EXPECT_EQ(runs, (std::vector<std::pair<int64_t, int64_t>>{{10, 3}, {40, 2}}));
    ASSERT_TRUE(ShredRunsOnDisk({4, {{6, 100}}}, kRawClusters, runs));   // from a later starting cluster
    EXPECT_EQ(runs, (std::vector<std::pair<int64_t, int64_t>>{{100, 2}}));
    ASSERT_TRUE(ShredRunsOnDisk({0, {{2, -1}, {4, 5}}}, kRawClusters, runs));
    EXPECT_TRUE(runs.empty());
    // Runs that leave the volume, go backwards or are empty are refused whole.
    EXPECT_FALSE(ShredRunsOnDisk({0, {{3, 10}, {5, 199}}}, kRawClusters, runs));
    EXPECT_TRUE(runs.empty());
    EXPECT_FALSE(ShredRunsOnDisk({0, {{3, 10}, {3, 40}}}, kRawClusters, runs));
    EXPECT_FALSE(ShredRunsOnDisk({0, {{3, -5}}}, kRawClusters, runs));
    EXPECT_FALSE(ShredRunsOnDisk({-1, {{3, 10}}}, kRawClusters, runs));
    EXPECT_TRUE(ShredRunsOnDisk({0, {{2, 198}}}, kRawClusters, runs));   // up to the last cluster
}

TEST(ShredRaw, OnlyTheRunsChange)
{
    const std::vector<std::pair<int64_t, int64_t>> written = {{10, 3}, {40, 2}};
    for (int32_t nMethod : {Wipe_Zeros, Wipe_Random, Wipe_Gutmann}) {
        SCOPED_TRACE(nMethod);
        RawImage image;
        const zxtest::ImageDiskList disks(zxtest::DiskEntry(image.img));
        CShredFill fill;
        const ShredRawVolume vol{0, kRawPartStart, kRawBps, kRawCluster, kRawClusters};
        ASSERT_EQ(ShredClusterRuns(vol, SampleExtents(), nMethod, fill), ShredRes_Done);
        const std::vector<uint8_t> after = image.Now();
        size_t nChanged = 0, nZero = 0, nOutside = 0;
        for (size_t i = 0; i < after.size(); ++i) {
            if (!InRuns(i, written)) {
                nOutside += after[i] != image.before[i];
                continue;
            }
            nChanged += after[i] != image.before[i];
            nZero += after[i] == 0;
        }
        EXPECT_EQ(nOutside, 0u);
        const size_t nRunBytes = 5 * kRawCluster;
        if (nMethod == Wipe_Zeros) {
            EXPECT_EQ(nZero, nRunBytes);
        } else {
            EXPECT_GT(nChanged, nRunBytes * 9 / 10);
            EXPECT_LT(nZero, nRunBytes / 100);
        }
    }
}

TEST(ShredRaw, RefusalsWriteNothing)
{
    RawImage image;
    const zxtest::ImageDiskList disks(zxtest::DiskEntry(image.img));
    CShredFill fill;
    const ShredRawVolume vol{0, kRawPartStart, kRawBps, kRawCluster, kRawClusters};
    EXPECT_EQ(ShredClusterRuns(vol, {0, {{3, 10}, {5, 199}}}, Wipe_Zeros, fill), ShredRes_Failed);
    EXPECT_EQ(ShredClusterRuns(vol, SampleExtents(), 9, fill), ShredRes_Failed);
    ShredRawVolume odd = vol;
    odd.nClusterBytes = 1000;
    EXPECT_EQ(ShredClusterRuns(odd, SampleExtents(), Wipe_Zeros, fill), ShredRes_Failed);
    EXPECT_EQ(image.Now(), image.before);
    ShredRawVolume gone = vol;
    gone.nDisk = 3;
    EXPECT_EQ(ShredClusterRuns(gone, SampleExtents(), Wipe_Zeros, fill), ShredRes_Failed);
    // A write that fails is a failed pass.
    PlatInjectFault(0, kRawPartStart + 40 * 8, 1, PlatFaultWriteError);
    EXPECT_EQ(ShredClusterRuns(vol, SampleExtents(), Wipe_Zeros, fill), ShredRes_Failed);
}

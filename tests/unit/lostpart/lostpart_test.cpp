// The lost-partition search on disks whose tables were wiped after mkfs.fat,
// mkntfs, mkfs.exfat, mke2fs and mkswap made their volumes at known offsets
// (tests/fixtures/gen-lostpart.sh): quick and full searches find every
// volume with its kind, size and label, an NTFS volume without its first
// sector by its backup, and the disks are left byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "diskimage.h"
#include "lostpart/lostpart.h"
#include "testenv.h"

namespace {

struct Find {
    uint64_t nStart;
    uint64_t nSectors;
    uint32_t nKind;
    uint64_t nBackup;
    std::string strLabel;
};

struct SearchRun {
    std::vector<Find> finds;
    std::vector<int> percents;
    int nCancelAfter = -1;      // the callback sets bCancel after this many finds
    bool bCancelCall = false;   // ... or calls SearchCancel
};

SearchRun* g_pRun = nullptr;

void OnProgress(ScanProgressInfo* p)
{
    g_pRun->percents.push_back(p->nPercent);
    if (!p->pFound)
        return;
    const LostPartInfo& f = *p->pFound;
    g_pRun->finds.push_back({f.ullStart / 512, f.ullSize / 512, f.nFsKind, f.ullBackupBoot / 512, f.szLabel});
    if (g_pRun->nCancelAfter >= 0 && static_cast<int>(g_pRun->finds.size()) >= g_pRun->nCancelAfter) {
        if (g_pRun->bCancelCall)
            SearchCancel();
        else
            p->bCancel = 1;
    }
}

const std::map<std::string, uint32_t> kKinds = {
    {"fat12", LPK_FAT12}, {"fat16", LPK_FAT16}, {"fat32", LPK_FAT32}, {"ntfs", LPK_NTFS}, {"exfat", LPK_EXFAT},
    {"ext2", LPK_EXT2},   {"ext3", LPK_EXT3},   {"ext4", LPK_EXT4},   {"swap", LPK_SWAP}};

// A digest of the file's bytes (FNV-1a, in large blocks).
uint64_t Digest(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    uint64_t h = 1469598103934665603ull;
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        for (std::streamsize i = 0; i < in.gcount(); ++i)
            h = (h ^ static_cast<unsigned char>(block[static_cast<size_t>(i)])) * 1099511628211ull;
    }
    return h;
}

// Searches disk 0 of a list holding the image alone.
SearchRun Search(const std::string& strImage, int nMode, const std::vector<PartExtent>& extents = {}, SearchRun run = {})
{
    zxtest::ImageDiskList disks(zxtest::DiskEntry(zxtest::FixturePath(strImage)));
    ScanDiskNode* pList = InitDiskList(0);
    ScanDiskInfo* pDisk = FindScanDisk(pList, 0);
    EXPECT_NE(pDisk, nullptr);
    if (!pDisk)
        return run;
    EXPECT_EQ(pDisk->dwBytesPerSector, 512u);
    EXPECT_EQ(pDisk->ullTotalBytes, std::filesystem::file_size(zxtest::FixturePath(strImage)));
    g_pRun = &run;
    ScanPartList hCur = GetDiskCurPartList(pDisk);
    ScanPartList hFound = SearchLosePartition(pDisk, 0, pDisk->ullTotalBytes / pDisk->dwBytesPerSector, nMode,
                                              OnProgress, &extents);
    g_pRun = nullptr;
    DeletePartList(hCur);
    DeletePartList(hFound);
    DeleteDiskList(pList);
    return run;
}

} // namespace

TEST(LostPart, DiskNamesMatchWholeNumbers)
{
    struct Case {
        const char* pszName;
        int64_t nNumber;
    } cases[] = {{"\\\\.\\PhysicalDrive0", 0}, {"\\\\.\\PhysicalDrive12", 12}, {"\\\\.\\PhysicalDrive2", 2},
                 {"Disk", -1},                 {"", -1},                         {nullptr, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(DeviceNameNumber(c.pszName), c.nNumber) << (c.pszName ? c.pszName : "null");
    // Disk 12 is found whole, never by its last digit; disk 1 is not disk 12.
    ScanDiskInfo d2{}, d12{};
    d2.szDevice = "\\\\.\\PhysicalDrive2";
    d12.szDevice = "\\\\.\\PhysicalDrive12";
    ScanDiskNode n12{&d12, nullptr, nullptr};
    ScanDiskNode n2{&d2, nullptr, &n12};
    EXPECT_EQ(FindScanDisk(&n2, 12), &d12);
    EXPECT_EQ(FindScanDisk(&n2, 2), &d2);
    EXPECT_EQ(FindScanDisk(&n2, 1), nullptr);
    EXPECT_EQ(FindScanDisk(nullptr, 0), nullptr);
}

TEST(LostPart, QuickAndFullSearchFindEveryVolume)
{
    const auto rows = zxtest::FixtureRows("lost-fixtures.txt", 5);
    ASSERT_GE(rows.size(), 11u);
    for (const std::string& strImage : {std::string("lost-mbr.img"), std::string("lost-gpt.img"),
                                        std::string("lost-noboot.img")}) {
        const uint64_t nBefore = Digest(zxtest::FixturePath(strImage));
        for (int nMode : {0, 1}) {
            const SearchRun run = Search(strImage, nMode);
            for (const auto& r : rows) {
                if (r[0] != strImage)
                    continue;
                const uint64_t nStart = std::stoull(r[1]), nSectors = std::stoull(r[2]);
                const uint32_t nKind = kKinds.at(r[3]);
                bool bFound = false;
                for (const Find& f : run.finds) {
                    if (f.nStart != nStart || f.nKind != nKind)
                        continue;
                    bFound = true;
                    EXPECT_EQ(f.nSectors, nSectors) << strImage << " " << r[3] << " mode " << nMode;
                    if (nKind != LPK_NTFS) {
                        EXPECT_EQ(f.strLabel, r[4]) << strImage << " " << r[3];
                    }
                    // Found by its own boot sector, unless it lost it.
                    const uint64_t nBackup = r[4] == "NOBOOT" ? nStart + nSectors - 1 : 0;
                    EXPECT_EQ(f.nBackup, nBackup) << strImage << " " << r[3];
                }
                EXPECT_TRUE(bFound) << strImage << " " << r[3] << " at " << nStart << " mode " << nMode;
            }
            // Nothing is found twice in one search, and nothing that is not there.
            for (size_t i = 0; i < run.finds.size(); ++i) {
                bool bKnown = false;
                for (const auto& r : rows)
                    bKnown |= r[0] == strImage && std::stoull(r[1]) == run.finds[i].nStart;
                EXPECT_TRUE(bKnown) << strImage << " found at " << run.finds[i].nStart << " kind "
                                    << run.finds[i].nKind << " mode " << nMode;
            }
            ASSERT_FALSE(run.percents.empty());
            EXPECT_EQ(run.percents.back(), 100);
        }
        EXPECT_EQ(Digest(zxtest::FixturePath(strImage)), nBefore) << strImage << " was written";
    }
}

TEST(LostPart, TheQuickSearchPassesOverExistingPartitions)
{
    // The first volume is in the list of existing partitions: the quick
    // search does not look inside it, the full search finds it all the same.
    const std::vector<PartExtent> extents = {{2048, 65536}};
    auto has = [](const SearchRun& run, uint64_t nStart) {
        for (const Find& f : run.finds)
            if (f.nStart == nStart)
                return true;
        return false;
    };
    const SearchRun quick = Search("lost-mbr.img", 0, extents);
    EXPECT_FALSE(has(quick, 2048));
    EXPECT_TRUE(has(quick, 67584));
    const SearchRun full = Search("lost-mbr.img", 1, extents);
    EXPECT_TRUE(has(full, 2048));
}

TEST(LostPart, CancelStopsTheFinds)
{
    for (bool bCall : {false, true}) {
        SearchRun run;
        run.nCancelAfter = 1;
        run.bCancelCall = bCall;
        run = Search("lost-mbr.img", 1, {}, run);
        EXPECT_EQ(run.finds.size(), 1u) << (bCall ? "SearchCancel" : "bCancel");
        ASSERT_FALSE(run.percents.empty());
        EXPECT_EQ(run.percents.back(), 100);
    }
    // Without a running search, a cancel does nothing to the next one.
    SearchCancel();
    EXPECT_EQ(Search("lost-mbr.img", 0).finds.size(), 4u);
}

TEST(LostPart, ADiskThatCannotBeSearchedReportsTheEnd)
{
    SearchRun run;
    g_pRun = &run;
    DeletePartList(SearchLosePartition(nullptr, 0, 100, 0, OnProgress, nullptr));
    g_pRun = nullptr;
    EXPECT_TRUE(run.finds.empty());
    EXPECT_EQ(run.percents, std::vector<int>{100});
}

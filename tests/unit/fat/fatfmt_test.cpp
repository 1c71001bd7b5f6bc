// The FAT formatter on image disks: the bytes it lays down, its limits, the
// bad-sector probe with injected unreadable sectors, alignment, labels and
// cancelling; each volume read back by the engine's own read side.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fat/fatfmt.h"
#include "fat/fatlabel.h"
#include "fat/fattable.h"
#include "fatfmttest.h"
#include "platform/clock.h"
#include "platform/textconv.h"

using namespace fattest;
using namespace fatfmttest;

namespace {

std::vector<uint8_t> Sectors(const fs::path& img, const FormatRequest& req, uint64_t nSector, uint32_t nCount = 1)
{
    return zxtest::ReadAt(img, (req.nStartSector + nSector) * req.nBytesPerSector,
                          static_cast<size_t>(nCount) * req.nBytesPerSector);
}

std::string Text(const std::vector<uint8_t>& v, size_t nAt, size_t nLen)
{
    return std::string(v.begin() + static_cast<std::ptrdiff_t>(nAt),
                       v.begin() + static_cast<std::ptrdiff_t>(nAt + nLen));
}

uint32_t EntryBits(int32_t nFsType)
{
    return nFsType == FAT_FS_FAT32 ? 32 : (nFsType == FAT_FS_FAT16 ? 16 : 12);
}

// The FAT32 entry of a cluster in the first FAT.
uint32_t Fat32Entry(const fs::path& img, const FormatRequest& req, const FatDbrInfo& info, uint32_t nCluster)
{
    const std::vector<uint8_t> v = zxtest::ReadAt(
        img, (req.nStartSector + info.nReservedSectors) * req.nBytesPerSector + 4ull * nCluster, 4);
    return GetLe32(v.data());
}

// A progress object whose user presses Cancel at the n-th question.
class CancelAt : public CProgress {
public:
    explicit CancelAt(int nAt) : m_nAt(nAt) {}
    int IsAborted() override { return ++m_nAsked >= m_nAt ? 1 : 0; }
    int Asked() const { return m_nAsked; }

private:
    int m_nAt;
    int m_nAsked = 0;
};

struct Fixture {
    zxtest::TempDir dir;
    fs::path img = dir / "fmt.img";
};

} // namespace

// The fields of each kind of boot sector, the FATs' first entries, the
// FSInfo and backups, and what the engine's read side makes of the volume.
TEST(FatFormat, WritesTheLayoutOfEachType)
{
    struct Row {
        int32_t nFsType;
        uint32_t nBps;
        uint64_t nTotal;
        uint32_t nSpc;
        uint16_t nTotal16;  // expected small total field
        uint32_t nTotal32;  // expected large total field
    };
    const Row rows[] = {
        {FAT_FS_FAT12, 512, 20000, 8, 20000, 0},
        {FAT_FS_FAT16, 512, 65535, 2, 65535, 0},
        {FAT_FS_FAT16, 512, 65536, 2, 0, 65536},
        {FAT_FS_FAT16, 4096, 40000, 1, 40000, 0},
        {FAT_FS_FAT32, 512, 300000, 4, 0, 300000},
        {FAT_FS_FAT32, 4096, 100000, 1, 0, 100000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("type " + std::to_string(row.nFsType) + ", " + std::to_string(row.nTotal) + " sectors of " +
                     std::to_string(row.nBps));
        Fixture f;
        FormatRequest req;
        req.nFsType = row.nFsType;
        req.nBytesPerSector = row.nBps;
        req.nTotalSectors = row.nTotal;
        req.nSecPerClus = row.nSpc;
        req.nStartSector = 2048;
        req.nHeads = 240;
        req.nSectorsPerTrack = 61;
        req.strLabel = L"Data 1";
        ASSERT_EQ(FormatImage(f.img, req).nResult, 1);

        const std::vector<uint8_t> boot = Sectors(f.img, req, 0);
        const bool b32 = row.nFsType == FAT_FS_FAT32;
        EXPECT_EQ(boot[0], 0xEB);
        EXPECT_EQ(boot[1], b32 ? 0x58 : 0x3C);
        EXPECT_EQ(boot[2], 0x90);
        EXPECT_EQ(Text(boot, 3, 8), "PKWIN4.1");
        EXPECT_EQ(GetLe16(&boot[11]), row.nBps);
        EXPECT_EQ(boot[13], row.nSpc);
        EXPECT_EQ(GetLe16(&boot[14]), b32 ? 32 : 1);
        EXPECT_EQ(boot[16], 2);
        EXPECT_EQ(GetLe16(&boot[17]), b32 ? 0 : 512);
        EXPECT_EQ(GetLe16(&boot[19]), row.nTotal16);
        EXPECT_EQ(boot[21], 0xF8);
        EXPECT_EQ(GetLe16(&boot[24]), 61);
        EXPECT_EQ(GetLe16(&boot[26]), 240);
        EXPECT_EQ(GetLe32(&boot[28]), 2048u);
        EXPECT_EQ(GetLe32(&boot[32]), row.nTotal32);
        EXPECT_EQ(boot[b32 ? 64 : 36], 0x80);
        EXPECT_EQ(boot[b32 ? 65 : 37], 0);
        EXPECT_EQ(boot[b32 ? 66 : 38], 0x29);
        EXPECT_EQ(Text(boot, b32 ? 71 : 43, 11), "Data 1     ");
        EXPECT_EQ(Text(boot, b32 ? 82 : 54, 8), b32 ? "FAT32   " : (row.nFsType == FAT_FS_FAT12 ? "FAT12   " : "FAT16   "));
        EXPECT_EQ(boot[510], 0x55);
        EXPECT_EQ(boot[511], 0xAA);

        const FatDbrInfo info = ReadInfo(f.img, req);
        ASSERT_TRUE(FatLayoutIsSane(info));
        EXPECT_EQ(info.nFsType, row.nFsType);
        // The FAT holds an entry for every cluster, and not one sector more
        // than the size rule asks beyond that.
        const uint64_t nClusters = FatDataClusters(info);
        EXPECT_GE(uint64_t(info.nSectorsPerFat) * row.nBps * 8 / EntryBits(row.nFsType), nClusters + 2);
        const uint32_t nRule = FatSectorCountForSectorSize(row.nBps, row.nTotal, row.nSpc, info.nReservedSectors,
                                                           row.nFsType);
        EXPECT_LE(info.nSectorsPerFat, nRule + 1);

        // Both FATs begin with the media entry and the end-of-chain entry.
        for (uint32_t k = 0; k < 2; ++k) {
            const std::vector<uint8_t> fat =
                Sectors(f.img, req, info.nReservedSectors + uint64_t(k) * info.nSectorsPerFat);
            if (b32) {
                EXPECT_EQ(GetLe32(&fat[0]), 0x0FFFFFF8u);
                EXPECT_EQ(GetLe32(&fat[4]), 0xFFFFFFFFu);
                EXPECT_EQ(GetLe32(&fat[8]), 0x0FFFFFFFu);  // the root cluster
                EXPECT_EQ(GetLe32(&fat[12]), 0u);
            } else {
                const uint8_t abHead[4] = {0xF8, 0xFF, 0xFF, uint8_t(row.nFsType == FAT_FS_FAT12 ? 0 : 0xFF)};
                EXPECT_EQ(std::vector<uint8_t>(fat.begin(), fat.begin() + 4), std::vector<uint8_t>(abHead, abHead + 4));
            }
        }

        uint64_t nRootDir = info.nReservedSectors + 2ull * info.nSectorsPerFat;
        if (b32) {
            EXPECT_EQ(info.nRootCluster, 2u);
            const std::vector<uint8_t> area = Sectors(f.img, req, 0, 13);
            const uint8_t* pInfo = &area[row.nBps];
            EXPECT_EQ(GetLe32(pInfo), 0x41615252u);
            EXPECT_EQ(GetLe32(pInfo + 484), 0x61417272u);
            EXPECT_EQ(GetLe32(pInfo + 488), nClusters - 1);
            EXPECT_EQ(GetLe32(pInfo + 492), 3u);
            EXPECT_EQ(GetLe32(pInfo + 508), 0xAA550000u);
            EXPECT_EQ(GetLe32(&area[2 * row.nBps + 508]), 0xAA550000u);
            for (uint32_t i = 0; i < 3; ++i)
                EXPECT_TRUE(std::equal(area.begin() + i * row.nBps, area.begin() + (i + 1) * row.nBps,
                                       area.begin() + (6 + i) * row.nBps))
                    << "backup of sector " << i;
            EXPECT_EQ(area[12 * row.nBps + 510], 0x55);
            EXPECT_EQ(area[12 * row.nBps + 511], 0xAA);
        } else {
            // 512 entries of 32 bytes, whatever the sector size.
            EXPECT_EQ(FatDataClusters(info), (row.nTotal - nRootDir - 16384 / row.nBps) / row.nSpc);
        }
        const std::vector<uint8_t> root = Sectors(f.img, req, nRootDir);
        EXPECT_EQ(Text(root, 0, 11), "Data 1     ");
        EXPECT_EQ(root[11], 0x08);
        EXPECT_EQ(root[32], 0);

        // The engine's read side takes the new volume as it is.
        Disks disks({DiskEntry(f.img, row.nBps)});
        wchar_t szLabel[64] = {};
        EXPECT_EQ(GetObjectFat()->FatGetLabel(0, req.nStartSector, szLabel, 64), 1);
        EXPECT_EQ(std::wstring(szLabel), L"Data 1");
        int32_t bConsistent = 0;
        const uint64_t nMeta = nRootDir + (b32 ? row.nSpc : 16384 / row.nBps);
        EXPECT_EQ(GetObjectFat()->GetUsedSectors(0, req.nStartSector, &bConsistent, 1), nMeta);
        EXPECT_EQ(bConsistent, 1);
        EXPECT_EQ(GetObjectFat()->CheckFatTable(0, req.nStartSector, nullptr), 1);
        if (b32) {
            // The root listing walks a cluster chain, which only FAT32 roots have.
            RootDirList list;
            EXPECT_EQ(GetObjectFat()->FatGetRootDir(0, req.nStartSector, &list, nullptr), 1);
            EXPECT_TRUE(list.empty());
            ClusList chain(0, req.nStartSector);
            EXPECT_EQ(chain.GetClusterCount(2), 1u);
        }
    }
}

// Sizes at and past each type's limits, and the cluster sizes that cannot be
// stored or make a volume of another type.
TEST(FatFormat, RefusesSizesOutsideEachType)
{
    struct Row {
        int32_t nFsType;
        uint32_t nBps;
        uint64_t nTotal;
        uint32_t nSpc;
        int nResult;
        int nError;
    };
    const Row rows[] = {
        {FAT_FS_FAT12, 512, 1826, 2, 0, FATFMT_ERR_TOTAL_SECTORS},
        {FAT_FS_FAT12, 512, 1827, 2, 1, 0},
        {FAT_FS_FAT12, 512, 32130, 8, 1, 0},
        {FAT_FS_FAT12, 512, 32131, 8, 0, FATFMT_ERR_TOTAL_SECTORS},
        {FAT_FS_FAT12, 512, 32130, 4, 0, FATFMT_ERR_CLUSTERS},    // 8000 clusters
        {FAT_FS_FAT12, 4096, 32130, 1, 0, FATFMT_ERR_CLUSTERS},   // also with large sectors
        {FAT_FS_FAT16, 512, 33011, 1, 0, FATFMT_ERR_TOTAL_SECTORS},
        {FAT_FS_FAT16, 512, 33012, 1, 1, 0},
        {FAT_FS_FAT16, 512, 8385930, 128, 1, 0},
        {FAT_FS_FAT16, 512, 8385931, 128, 0, FATFMT_ERR_TOTAL_SECTORS},
        {FAT_FS_FAT16, 512, 2097409, 32, 0, FATFMT_ERR_CLUSTERS}, // 65527 clusters: numbers of end marks
        {FAT_FS_FAT16, 512, 300000, 128, 0, FATFMT_ERR_CLUSTERS}, // too few: a FAT12 volume
        {FAT_FS_FAT16, 4096, 8385930, 64, 0, FATFMT_ERR_CLUSTERS},
        {FAT_FS_FAT32, 512, 80261, 1, 0, FATFMT_ERR_TOTAL_SECTORS},
        {FAT_FS_FAT32, 512, 80262, 1, 1, 0},
        {FAT_FS_FAT32, 512, 4294967296ull, 128, 0, FATFMT_ERR_TOTAL_SECTORS},
        {FAT_FS_FAT32, 512, 600000, 16, 0, FATFMT_ERR_CLUSTERS},  // 37000 clusters
        {FAT_FS_FAT32, 4096, 100000, 2, 0, FATFMT_ERR_CLUSTERS},  // also with large sectors
        // A cluster the boot sector's byte cannot hold: no size, not a
        // power of two, 256 (0 in the byte).
        {FAT_FS_FAT32, 512, 100000, 0, 0, FATFMT_ERR_CLUSTERS},
        {FAT_FS_FAT32, 512, 100000, 3, 0, FATFMT_ERR_CLUSTERS},
        {FAT_FS_FAT16, 512, 100000, 256, 0, FATFMT_ERR_CLUSTERS},
        {1, 512, 100000, 1, 0, 0},                                // NTFS is not ours
        // The smallest sizes are bytes: on 4096-byte sectors they are an
        // eighth of the sectors.
        {FAT_FS_FAT12, 4096, 227, 1, 0, FATFMT_ERR_TOTAL_SECTORS},
        {FAT_FS_FAT12, 4096, 1000, 1, 1, 0},
        {FAT_FS_FAT16, 4096, 4125, 1, 0, FATFMT_ERR_TOTAL_SECTORS},
        {FAT_FS_FAT16, 4096, 16002, 1, 1, 0},                     // 62.5 MiB
        {FAT_FS_FAT32, 4096, 10031, 1, 0, FATFMT_ERR_TOTAL_SECTORS},
        {FAT_FS_FAT32, 4096, 80000, 1, 1, 0},                     // 312 MiB
        {FAT_FS_FAT32, 4096, 32130, 1, 0, FATFMT_ERR_CLUSTERS},   // 125 MiB: 32034 clusters of 4 KiB
        // Cylinders made a 255 MB request this large: its default cluster
        // of 8 sectors gives 66,000 clusters, 16 sectors a FAT16 volume.
        {FAT_FS_FAT16, 512, 530145, 8, 0, FATFMT_ERR_CLUSTERS},
        {FAT_FS_FAT16, 512, 530145, 16, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("type " + std::to_string(row.nFsType) + ", " + std::to_string(row.nTotal) + " sectors of " +
                     std::to_string(row.nBps) + ", " + std::to_string(row.nSpc) + " per cluster");
        Fixture f;
        FormatRequest req;
        req.nFsType = row.nFsType;
        req.nBytesPerSector = row.nBps;
        req.nTotalSectors = row.nTotal;
        req.nSecPerClus = row.nSpc;
        // A refusal by size comes before the disk is touched: a small image does.
        const uint64_t nImage = row.nResult ? row.nTotal : std::min<uint64_t>(row.nTotal, 8192);
        zxtest::MakeSparseFile(f.img, nImage * row.nBps);
        Disks disks({DiskEntry(f.img, row.nBps)});
        CaptureLog log;
        const FormatResult r = FormatDisk0(req);
        EXPECT_EQ(r.nResult, row.nResult) << log.All();
        EXPECT_EQ(r.nError, row.nError) << log.All();
        // A queue asks the plan before it takes a format: the same answer,
        // and the words the formatter logged.
        if (row.nFsType != 1) {
            const FatFormatPlan plan = FatPlanFormat(MakeParam(req, req.nSecPerClus), row.nBps);
            EXPECT_EQ(plan.nError, row.nError);
            EXPECT_EQ(plan.strWhy.empty(), row.nError == 0);
            if (!plan.strWhy.empty()) {
                EXPECT_NE(log.All().find(PlatWideToNarrow(plan.strWhy)), std::string::npos) << log.All();
            }
        }
        if (!row.nResult) {
            const std::vector<uint8_t> boot = zxtest::ReadAt(f.img, 0, 512);
            EXPECT_EQ(boot, std::vector<uint8_t>(512, 0)) << "a refused format wrote";
        }
    }
}

// Large sectors: no probe, the FAT12/16 root directory in 4 sectors.
TEST(FatFormat, LargeSectorsSkipTheProbe)
{
    for (int32_t nFsType : {FAT_FS_FAT16, FAT_FS_FAT32}) {
        SCOPED_TRACE(nFsType);
        Fixture f;
        FormatRequest req;
        req.nFsType = nFsType;
        req.nBytesPerSector = 4096;
        req.nTotalSectors = 100000;
        req.nSecPerClus = nFsType == FAT_FS_FAT32 ? 1 : 2;
        zxtest::MakeSparseFile(f.img, req.nTotalSectors * 4096);
        Disks disks({DiskEntry(f.img, 4096)});
        // An unreadable sector in the first FAT would move it on small sectors.
        PlatInjectFault(0, 40, 1, PlatFaultReadError);
        CProgress progress;
        ASSERT_EQ(FormatDisk0(req, &progress).nResult, 1);
        const FatDbrInfo info = ReadInfo(f.img, req);
        EXPECT_EQ(info.nReservedSectors, nFsType == FAT_FS_FAT32 ? 32u : 1u);
        EXPECT_EQ(progress.GetStatusText(), nullptr);
        if (nFsType == FAT_FS_FAT16) {
            EXPECT_EQ(info.nRootEntries, 512u);
            const uint64_t nRoot = info.nReservedSectors + 2ull * info.nSectorsPerFat;
            EXPECT_EQ(FatDataClusters(info), (100000 - nRoot - 4) / 2);
        }
    }
}

// The probe moves both FATs past an unreadable block, FAT by FAT.
TEST(FatFormat, ProbeMovesTheTablesPastBadSectors)
{
    struct Row {
        int32_t nFsType;
        uint64_t nTotal;
        uint32_t nSpc;
        bool bSecondFat;    // the bad block lies in the second FAT's area
        uint32_t nBlock;    // blocks of 63 sectors into that area
    };
    const Row rows[] = {
        {FAT_FS_FAT32, 300000, 1, false, 5},
        {FAT_FS_FAT32, 300000, 1, true, 2},
        {FAT_FS_FAT16, 200000, 4, false, 0},
        {FAT_FS_FAT12, 20000, 8, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("type " + std::to_string(row.nFsType) + (row.bSecondFat ? ", second FAT" : ", first FAT"));
        Fixture f;
        FormatRequest req;
        req.nFsType = row.nFsType;
        req.nTotalSectors = row.nTotal;
        req.nSecPerClus = row.nSpc;
        req.nStartSector = 63;
        req.strLabel = L"PROBED";
        zxtest::MakeSparseFile(f.img, (req.nStartSector + req.nTotalSectors) * 512);
        Disks disks({DiskEntry(f.img)});
        const uint32_t n0 = row.nFsType == FAT_FS_FAT32 ? 32 : 1;
        // The areas the probe reads: the FAT size for the first reserved count.
        FatFormatParam p = MakeParam(req, row.nSpc);
        const uint32_t e0 = FatSectorCountForSectorSize(512, row.nTotal, row.nSpc, n0, row.nFsType);
        const uint32_t e = FatFitTableSectors(row.nFsType, 512, row.nTotal, row.nSpc,
                                              n0 + (row.nFsType == FAT_FS_FAT32 ? 0 : 32), e0);
        const uint64_t nBadRel = n0 + (row.bSecondFat ? e : 0) + 63ull * row.nBlock;
        PlatInjectFault(0, static_cast<int64_t>(req.nStartSector + nBadRel + std::min(e - 1, 10u)), 1,
                        PlatFaultReadError);
        CProgress progress;
        CaptureLog log;
        ASSERT_EQ(GetObjectFat()->FatFormat(&p, &progress), 1) << log.All();
        PlatClearFaults();
        const FatDbrInfo info = ReadInfo(f.img, req);
        EXPECT_EQ(info.nReservedSectors, nBadRel + 2ull * e + 1);
        // Only the FAT32 probe reports to the progress object.
        if (row.nFsType == FAT_FS_FAT32) {
            EXPECT_STREQ(progress.GetStatusText(), L"1 bad sectors is being found while format this partition.");
            EXPECT_STREQ(progress.GetStageText(), L"Bad sectors");
        }
        EXPECT_TRUE(log.Has(row.bSecondFat ? "FATTable2 has error sector, position:" : "FATTable1 has error sector, "
                                                                                       "position:"))
            << log.All();
        EXPECT_TRUE(log.Has("position:" + std::to_string(req.nStartSector + nBadRel))) << log.All();
        wchar_t szLabel[64] = {};
        EXPECT_EQ(GetObjectFat()->FatGetLabel(0, req.nStartSector, szLabel, 64), 1);
        EXPECT_EQ(std::wstring(szLabel), L"PROBED");
        EXPECT_EQ(GetObjectFat()->CheckFatTable(0, req.nStartSector, nullptr), 1);
    }
}

// Sectors that cannot be read where the format must begin or where no
// reserved count can avoid them.
TEST(FatFormat, UnreadableAreasEndTheFormat)
{
    struct Row {
        const char* pszName;
        int32_t nFsType;
        int64_t nFirst;      // relative to the volume
        int64_t nCount;
        int nError;
        const char* pszLog;
    };
    const Row rows[] = {
        {"boot sector, FAT32", FAT_FS_FAT32, 0, 1, FATFMT_ERR_DBR_SECTOR, "Error sector in the DBR, position:"},
        {"boot sector, FAT16", FAT_FS_FAT16, 0, 1, FATFMT_ERR_DBR_SECTOR, "Error sector in the DBR."},
        {"FAT areas, FAT32", FAT_FS_FAT32, 32, 300000, FATFMT_ERR_PROBE, "Error sector in FATTable."},
        {"FAT areas, FAT12", FAT_FS_FAT12, 1, 70000, FATFMT_ERR_PROBE, "Error sector in FATTable."},
        // Bad to the volume's end: the tables would lie outside the volume.
        {"FAT areas to the volume's end, FAT12", FAT_FS_FAT12, 1, 19999, FATFMT_ERR_CLUSTERS,
         "clusters; FAT12 holds 1 to 4082."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        Fixture f;
        FormatRequest req;
        req.nFsType = row.nFsType;
        req.nTotalSectors = row.nFsType == FAT_FS_FAT12 ? 20000 : 300000;
        req.nSecPerClus = row.nFsType == FAT_FS_FAT12 ? 8 : 4;
        req.nStartSector = 2048;
        // The disk goes on after the volume, as it would with more partitions.
        zxtest::MakeSparseFile(f.img, (req.nStartSector + 80000 + req.nTotalSectors) * 512);
        Disks disks({DiskEntry(f.img)});
        PlatInjectFault(0, static_cast<int64_t>(req.nStartSector) + row.nFirst, row.nCount, PlatFaultReadError);
        CaptureLog log;
        const FormatResult r = FormatDisk0(req);
        EXPECT_EQ(r.nResult, 0);
        EXPECT_EQ(r.nError, row.nError);
        EXPECT_TRUE(log.Has(row.pszLog)) << log.All();
        PlatClearFaults();
        EXPECT_EQ(zxtest::ReadAt(f.img, req.nStartSector * 512, 512), std::vector<uint8_t>(512, 0));
    }
}

// Unreadable clusters at the start of the FAT32 data area are marked bad and
// the root directory takes the first one that reads.
TEST(FatFormat, Fat32RootSkipsUnreadableClusters)
{
    Fixture f;
    FormatRequest req;
    req.nTotalSectors = 300000;
    req.nSecPerClus = 4;
    req.strLabel = L"SKIP";
    zxtest::MakeSparseFile(f.img, req.nTotalSectors * 512);
    Disks disks({DiskEntry(f.img)});
    FatFormatParam p = MakeParam(req, 4);
    const uint32_t e = FatFitTableSectors(FAT_FS_FAT32, 512, 300000, 4, 32,
                                          FatSectorCountForSectorSize(512, 300000, 4, 32, FAT_FS_FAT32));
    const int64_t nData = 32 + 2ll * e;
    PlatInjectFault(0, nData + 2, 1, PlatFaultReadError);  // inside cluster 2
    ASSERT_EQ(GetObjectFat()->FatFormat(&p, nullptr), 1);
    PlatClearFaults();

    const FatDbrInfo info = ReadInfo(f.img, req);
    EXPECT_EQ(info.nRootCluster, 3u);
    EXPECT_EQ(Fat32Entry(f.img, req, info, 2), FAT32_BAD);
    EXPECT_EQ(Fat32Entry(f.img, req, info, 3), 0x0FFFFFFFu);
    const std::vector<uint8_t> fsinfo = Sectors(f.img, req, 1);
    EXPECT_EQ(GetLe32(&fsinfo[492]), 4u);
    // Neither the root nor the bad cluster is free.
    EXPECT_EQ(GetLe32(&fsinfo[488]), FatDataClusters(info) - 2);
    const std::vector<uint8_t> root = Sectors(f.img, req, nData + 4);
    EXPECT_EQ(Text(root, 0, 11), "SKIP       ");
    wchar_t szLabel[64] = {};
    EXPECT_EQ(GetObjectFat()->FatGetLabel(0, 0, szLabel, 64), 1);
    EXPECT_EQ(std::wstring(szLabel), L"SKIP");

    // With not one readable candidate both FATs are still written.
    PlatInjectFault(0, nData, 300000, PlatFaultReadError);
    CProgress progress;
    CaptureLog log;
    EXPECT_EQ(GetObjectFat()->FatFormat(&p, &progress), 0);
    EXPECT_EQ(progress.GetErrorCode(), FATFMT_ERR_ROOT_CLUSTER);
    EXPECT_TRUE(log.Has("Failed to format, beacuse of bad cluster.")) << log.All();
    PlatClearFaults();
    for (uint32_t k = 0; k < 2; ++k) {
        const std::vector<uint8_t> fat = Sectors(f.img, req, 32 + uint64_t(k) * e);
        EXPECT_EQ(GetLe32(&fat[0]), 0x0FFFFFF8u);
        EXPECT_EQ(GetLe32(&fat[8]), FAT32_BAD);
    }
}

TEST(FatFormat, AlignsTheFat32DataArea)
{
    struct Row {
        uint64_t nStart;
        int32_t nAlign;
        uint32_t nReserved;
        bool bAligned;
    };
    const Row rows[] = {
        {2048, 2048, 2048, true},
        {63, 2048, 2048, false},  // a count below the alignment becomes the alignment
        {63, 8, 33, true},
        {2048, 1, 32, false},     // 1: none
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("start " + std::to_string(row.nStart) + ", alignment " + std::to_string(row.nAlign));
        Fixture f;
        FormatRequest req;
        req.nTotalSectors = 300000;
        req.nSecPerClus = 4;
        req.nStartSector = row.nStart;
        req.nAlign = row.nAlign;
        ASSERT_EQ(FormatImage(f.img, req).nResult, 1);
        const FatDbrInfo info = ReadInfo(f.img, req);
        EXPECT_EQ(info.nReservedSectors, row.nReserved);
        const uint64_t nData = row.nStart + info.nReservedSectors + 2ull * info.nSectorsPerFat;
        if (row.bAligned) {
            EXPECT_EQ(nData % row.nAlign, 0u);
        }
        Disks disks({DiskEntry(f.img)});
        EXPECT_EQ(GetObjectFat()->CheckFatTable(0, row.nStart, nullptr), 1);
    }

    // A reserved area the 16-bit field cannot hold is refused, not wrapped.
    Fixture f;
    FormatRequest req;
    req.nTotalSectors = 300000;
    req.nSecPerClus = 4;
    req.nStartSector = 1;
    req.nAlign = 131072;
    const FormatResult r = FormatImage(f.img, req);
    EXPECT_EQ(r.nResult, 0);
    EXPECT_EQ(r.nError, FATFMT_ERR_PROBE);
}

TEST(FatFormat, LabelsAndSerialNumber)
{
    struct Row {
        int32_t nFsType;
        const wchar_t* pszLabel;
        const char* pszName;  // the 11 bytes; null: no label entry
    };
    const Row rows[] = {
        {FAT_FS_FAT32, L"DATA", "DATA       "},
        {FAT_FS_FAT16, L"DATA", "DATA       "},
        {FAT_FS_FAT32, L"ABCDEFGHIJKLMN", "ABCDEFGHIJK"},
        {FAT_FS_FAT12, L"ABCDEFGHIJKLMN", "ABCDEFGHIJK"},
        {FAT_FS_FAT32, L"", nullptr},
        {FAT_FS_FAT16, L"", nullptr},
        {FAT_FS_FAT32, L"   ", nullptr},
    };
    CManualClock clock;
    clock.SetLocalTime(PlatLocalTime{2025, 3, 4, 5, 6, 7, 89});
    CScopedClock scoped(&clock);
    for (const Row& row : rows) {
        SCOPED_TRACE("type " + std::to_string(row.nFsType) + ", label '" + (row.pszName ? row.pszName : "") + "'");
        Fixture f;
        FormatRequest req;
        req.nFsType = row.nFsType;
        req.nTotalSectors = row.nFsType == FAT_FS_FAT32 ? 100000 : 40000;
        req.nSecPerClus = row.nFsType == FAT_FS_FAT16 ? 2 : 1;
        if (row.nFsType == FAT_FS_FAT12) {
            req.nTotalSectors = 20000;
            req.nSecPerClus = 8;
        }
        req.strLabel = row.pszLabel;
        ASSERT_EQ(FormatImage(f.img, req).nResult, 1);
        const FatDbrInfo info = ReadInfo(f.img, req);
        const bool b32 = row.nFsType == FAT_FS_FAT32;
        const std::vector<uint8_t> boot = Sectors(f.img, req, 0);
        // 05:06 of 2025 and 7 s, March, 89 ms, the 4th.
        EXPECT_EQ(info.nSerial, (uint64_t(5 * 100 + 6 + 2025) << 16) | ((7 + 3) * 100 + 89 + 4));
        EXPECT_EQ(Text(boot, b32 ? 71 : 43, 11), row.pszName ? row.pszName : "NO NAME    ");
        const uint64_t nRoot = info.nReservedSectors + 2ull * info.nSectorsPerFat;
        const std::vector<uint8_t> root = Sectors(f.img, req, nRoot);
        if (!row.pszName) {
            EXPECT_EQ(root[0], 0) << "a blank label gets no entry";
            continue;
        }
        EXPECT_EQ(Text(root, 0, 11), row.pszName);
        EXPECT_EQ(root[11], 0x08);
        const uint16_t nTime = 5 * 2048 + 6 * 32 + 7 / 2;
        const uint16_t nDate = (2025 - 1980) * 512 + 3 * 32 + 4;
        EXPECT_EQ(GetLe16(&root[14]), nTime);
        EXPECT_EQ(GetLe16(&root[16]), nDate);
        EXPECT_EQ(GetLe16(&root[18]), nDate);
        EXPECT_EQ(GetLe16(&root[22]), nTime);
        EXPECT_EQ(GetLe16(&root[24]), nDate);
        EXPECT_EQ(GetLe32(&root[28]), 0u);
    }
}

// A cancel during the FAT32 probe ends the format before anything is written.
TEST(FatFormat, CancelInTheProbeEndsTheFormat)
{
    Fixture f;
    FormatRequest req;
    req.nTotalSectors = 300000;
    req.nSecPerClus = 1;
    zxtest::MakeSparseFile(f.img, req.nTotalSectors * 512);
    Disks disks({DiskEntry(f.img)});
    CancelAt progress(3);
    CaptureLog log;
    const FormatResult r = FormatDisk0(req, &progress);
    EXPECT_EQ(r.nResult, 0);
    EXPECT_EQ(r.nError, FATFMT_ERR_CANCELLED);
    EXPECT_TRUE(log.Has("User cancel operations.")) << log.All();
    EXPECT_EQ(zxtest::ReadAt(f.img, 0, 512), std::vector<uint8_t>(512, 0));
    // FAT12/16 probe without asking; the cancel comes before the first write.
    req.nFsType = FAT_FS_FAT16;
    req.nTotalSectors = 100000;
    req.nSecPerClus = 2;
    CancelAt later(1);
    EXPECT_EQ(FormatDisk0(req, &later).nError, FATFMT_ERR_CANCELLED);
    EXPECT_EQ(later.Asked(), 1);
    EXPECT_EQ(zxtest::ReadAt(f.img, 0, 512), std::vector<uint8_t>(512, 0));
}

// The size rule of the facade falls short of the clusters it leaves for
// some sizes; the table the formatter writes never does.
TEST(FatFormat, TableSizeAlwaysHoldsEveryCluster)
{
    int nShort = 0;
    for (int32_t nFsType : {FAT_FS_FAT12, FAT_FS_FAT16, FAT_FS_FAT32}) {
        for (uint32_t nBps : {512u, 4096u}) {
            for (uint32_t nSpc = 1; nSpc <= 128; nSpc *= 2) {
                const uint64_t nFirst = nFsType == FAT_FS_FAT12 ? 1827 : (nFsType == FAT_FS_FAT16 ? 33012 : 80262);
                const uint32_t nReserved = nFsType == FAT_FS_FAT32 ? 32 : 1;
                const uint64_t nRoot = nFsType == FAT_FS_FAT32 ? 0 : 16384 / nBps;
                for (uint64_t nTotal = nFirst; nTotal < nFirst + 3000; ++nTotal) {
                    const uint32_t e0 = FatSectorCountForSectorSize(nBps, nTotal, nSpc, nReserved, nFsType);
                    const uint32_t e = FatFitTableSectors(nFsType, nBps, nTotal, nSpc, nReserved + nRoot, e0);
                    const uint64_t nClusters = (nTotal - nReserved - nRoot - 2ull * e) / nSpc;
                    ASSERT_GE(uint64_t(e) * nBps * 8 / EntryBits(nFsType), nClusters + 2) << nTotal;
                    ASSERT_LE(e, e0 + 1);
                    nShort += e != e0;
                }
            }
        }
    }
    EXPECT_GT(nShort, 0);
}

// With ZX_FAT_KEEP naming a folder, formats a table of volumes there and
// lists them in manifest.txt ("image|label|sector size"), for
// tests/validate/fat-wine.sh to judge with dosfstools and mtools on the host
// (the Windows build runs this under Wine, where those tools cannot run).
TEST(FatFormatWine, FormatsTheTableForTheHost)
{
    const char* pszKeep = std::getenv("ZX_FAT_KEEP");
    if (!pszKeep || !*pszKeep)
        GTEST_SKIP() << "ZX_FAT_KEEP not set";
    struct Case {
        const char* pszName;
        int32_t nFsType;
        uint32_t nBps;
        uint64_t nTotal;
        uint32_t nSpc;
    };
    const Case cases[] = {
        {"w-fat12-512.img", FAT_FS_FAT12, 512, 20000, 8},     {"w-fat12-4k.img", FAT_FS_FAT12, 4096, 20000, 8},
        {"w-fat16-512.img", FAT_FS_FAT16, 512, 1048241, 32},  {"w-fat16-4k.img", FAT_FS_FAT16, 4096, 131030, 4},
        {"w-fat32-512.img", FAT_FS_FAT32, 512, 2097152, 8},   {"w-fat32-4k.img", FAT_FS_FAT32, 4096, 524288, 1},
        {"w-fat32-512-c64k.img", FAT_FS_FAT32, 512, 8388608, 128},
    };
    const fs::path dir(pszKeep);
    std::string manifest;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        FormatRequest req;
        req.nFsType = c.nFsType;
        req.nBytesPerSector = c.nBps;
        req.nTotalSectors = c.nTotal;
        req.nSecPerClus = c.nSpc;
        req.strLabel = L"WINE VOL";
        const FormatResult r = FormatImage(dir / c.pszName, req);
        ASSERT_EQ(r.nResult, 1) << r.nError;
        manifest += std::string(c.pszName) + "|WINE VOL|" + std::to_string(c.nBps) + "\n";
    }
    const fs::path list = dir / "manifest.txt";
    zxtest::MakeSparseFile(list, 0);
    zxtest::WriteAt(list, 0, manifest.data(), manifest.size());
}

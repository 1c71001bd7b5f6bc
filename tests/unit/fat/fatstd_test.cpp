#include "fat/fatstd.h"
#include "engine/report/progress.h"
#include "fattest.h"
#include "engine/Include/DiskIO.h"
#include "engine/Include/diskhandle.h"

using namespace fattest;

namespace {

std::vector<uint8_t> ReadBoot(const FixtureRow& r)
{
    return zxtest::ReadAt(zxtest::FixturePath(r.strImage), r.nStart * r.nSectorSize, 512);
}

} // namespace

// What the reference tools said about each fixture volume, read back by the
// boot-sector parser, the used-sector count and the label reader.
TEST(FatStdFixtures, AgreeWithTheTools)
{
    const std::vector<FixtureRow> rows = LoadFatFixtures();
    ASSERT_GE(rows.size(), 9u) << "fat-fixtures.txt missing or short";
    for (const FixtureRow& r : rows) {
        SCOPED_TRACE(r.strName);
        Disks disks({DiskEntry(zxtest::FixturePath(r.strImage), r.nSectorSize)});
        const std::vector<uint8_t> boot = ReadBoot(r);
        FatDbrInfo info{};
        ASSERT_EQ(FatReadDbr(boot.data(), &info), 1);
        EXPECT_EQ(info.nFsType, r.nFsType);
        EXPECT_EQ(info.nTotalSectors, r.nTotal);
        EXPECT_EQ(info.nSecPerClus, r.nSecPerClus);
        EXPECT_EQ(info.nSerial, r.nSerial);
        EXPECT_EQ(FatDataClusters(info), r.nDataClusters);

        int32_t bConsistent = -1;
        EXPECT_EQ(GetObjectFat()->GetUsedSectors(0, r.nStart, &bConsistent, 0), r.nUsed);
        EXPECT_EQ(bConsistent, 1);
        EXPECT_EQ(GetObjectFat()->GetUsedSectors(0, r.nStart, &bConsistent, 1), r.nUsed);

        wchar_t szLabel[128] = L"junk";
        const int bGot = GetObjectFat()->FatGetLabel(0, r.nStart, szLabel, 128);
        if (r.strLabel == "-") {
            EXPECT_EQ(bGot, 0);
        } else {
            EXPECT_EQ(bGot, 1);
            EXPECT_EQ(std::wstring(szLabel), Widen(r.strLabel));
        }
        EXPECT_EQ(GetObjectFat()->CheckFatTable(0, r.nStart, nullptr), 1);
    }
}

TEST(FatStd, MountedSizesAreUsedForFat32UnlessSkipped)
{
    const std::vector<FixtureRow> rows = LoadFatFixtures();
    const FixtureRow* r = FindRow(rows, "fat32-small");
    ASSERT_NE(r, nullptr);
    Disks disks({DiskEntry(zxtest::FixturePath(r->strImage))});
    static uint32_t s_nCalls;
    s_nCalls = 0;
    FatVolumeSizeQuery pfnOld = SetFatVolumeSizeQuery(
        [](uint32_t, uint64_t, uint64_t* pTotal, uint64_t* pFree) {
            ++s_nCalls;
            *pTotal = 100 * 512;
            *pFree = 40 * 512;
            return FatVolumeSizes;
        });
    int32_t bConsistent = -1;
    FatDbrInfo info{};
    ASSERT_EQ(FatReadDbr(ReadBoot(*r).data(), &info), 1);
    const uint64_t nMeta = info.nReservedSectors + 2ull * info.nSectorsPerFat;
    EXPECT_EQ(GetObjectFat()->GetUsedSectors(0, 0, &bConsistent, 0), nMeta + 60);
    EXPECT_EQ(bConsistent, 1);
    EXPECT_EQ(s_nCalls, 1u);
    // A removable disk never asks the system.
    EXPECT_EQ(GetObjectFat()->GetUsedSectors(0, 0, &bConsistent, 1), r->nUsed);
    EXPECT_EQ(s_nCalls, 1u);

    // A failed query falls back to the table.
    SetFatVolumeSizeQuery([](uint32_t, uint64_t, uint64_t*, uint64_t*) { return FatVolumeQueryFailed; });
    CaptureLog log;
    EXPECT_EQ(GetObjectFat()->GetUsedSectors(0, 0, &bConsistent, 0), r->nUsed);
    EXPECT_TRUE(log.Has("GetDiskFreeSpace2 failed")) << log.All();
    SetFatVolumeSizeQuery(pfnOld);
}

TEST(FatStd, UsedSectorsCountExactlyTheDataClusters)
{
    // Entries past cluster n+1 (slack at the end of the table) are not the
    // volume's and must not count, however many chunks the table takes.
    zxtest::TempDir dir;
    SynthVolume v;
    v.nSectorsPerFat = 2100;  // three 1024-sector chunks
    v.nTotalSectors = 32 + 2 * 2100 + 200000;
    const uint32_t n = v.DataClusters();
    MakeSynthImage(dir / "v.img", v);
    SetFatEntry(dir / "v.img", v, 0, 0x0FFFFFF8);
    SetFatEntry(dir / "v.img", v, 1, 0xFFFFFFFF);
    SetFatEntry(dir / "v.img", v, 2, 0x0FFFFFFF);
    SetFatEntry(dir / "v.img", v, n + 1, 0x0FFFFFFF);        // last data cluster: counts
    SetFatEntry(dir / "v.img", v, n + 2, 0x0FFFFFFF);        // slack: does not
    SetFatEntry(dir / "v.img", v, 2100 * 128 - 1, 0x1234);   // last entry of the table
    SetFatEntry(dir / "v.img", v, 130000, 0xF0000000);      // reserved bits only: counted as used
    Disks disks({DiskEntry(dir / "v.img")});
    int32_t bConsistent = -1;
    EXPECT_EQ(GetObjectFat()->GetUsedSectors(0, 0, &bConsistent, 1), v.DataStart() + 3);
    EXPECT_EQ(bConsistent, 1);
}

TEST(FatStd, UsedSectorsFailWhenTheTableCannotBeRead)
{
    const std::vector<FixtureRow> rows = LoadFatFixtures();
    for (const char* pszName : {"fat16-data", "fat32-small"}) {
        SCOPED_TRACE(pszName);
        const FixtureRow* r = FindRow(rows, pszName);
        ASSERT_NE(r, nullptr);
        Disks disks({DiskEntry(zxtest::FixturePath(r->strImage))});
        FatDbrInfo info{};
        ASSERT_EQ(FatReadDbr(ReadBoot(*r).data(), &info), 1);
        PlatInjectFault(0, info.nReservedSectors + 1, 1, PlatFaultReadError);
        CaptureLog log;
        int32_t bConsistent = -1;
        // Counting only what could be read would under-state the use.
        EXPECT_EQ(GetObjectFat()->GetUsedSectors(0, 0, &bConsistent, 1), 0u);
        EXPECT_TRUE(log.Has("Failed to read sector!"));
    }
}

// The count trusts a hole of the table as free entries without reading it,
// and nothing else: on a table that is part hole, part stored data (used
// entries among stored zeros, the partial last sector, slack behind it) the
// count and every failure equal those of the same table fully stored, where
// every sector is read, for faults set inside the holes as well.
TEST(FatStd, UsedSectorsSkipOnlyHolesThatReadCleanly)
{
    zxtest::TempDir dir;
    SynthVolume v;
    v.nSectorsPerFat = 600;
    v.nTotalSectors = 32 + 2 * 600 + 70000;
    const uint32_t n = v.DataClusters();
    ASSERT_EQ(n, 70000u);  // the table's last sector holds clusters up to 70015: entry 70002 on is slack
    const fs::path sparse = dir / "sparse.img";
    MakeSynthImage(sparse, v);
    for (const auto& [k, nValue] : std::initializer_list<std::pair<uint32_t, uint32_t>>{
             {0, 0x0FFFFFF8}, {1, 0xFFFFFFFF}, {2, 0x0FFFFFFF}, {3000, 0x0FFFFFFF}, {40000, 40001},
             {40001, 0x0FFFFFFF}, {55000, 0xF0000000}, {n + 1, 0x0FFFFFFF}, {n + 3, 0x0FFFFFFF}})
        SetFatEntry(sparse, v, k, nValue);
    const uint64_t nFatByte = static_cast<uint64_t>(v.nReserved) * 512;
    const std::vector<uint8_t> zeros(8192, 0);
    zxtest::WriteAt(sparse, nFatByte + 20000 * 4, zeros.data(), zeros.size());  // stored zeros
    // The same bytes with the first table stored throughout.
    const fs::path stored = dir / "stored.img";
    fs::copy_file(sparse, stored);
    const std::vector<uint8_t> table = zxtest::ReadAt(sparse, nFatByte, v.nSectorsPerFat * 512);
    zxtest::WriteAt(stored, nFatByte, table.data(), table.size());
    const uint64_t nExpected = v.DataStart() + 6;  // clusters 2, 3000, 40000, 40001, 55000, n+1

    Disks disks({DiskEntry(sparse), DiskEntry(stored)});
#ifndef _WIN32
    {
        // The sparse table's holes are seen, so the count below skips them.
        const CDiskHandle disk = CDiskHandle::Open(0);
        int64_t nZeros = 0;
        int64_t nStored = 0;
        ASSERT_TRUE(FindUnreadZeros(disk.Get(), v.nReserved + 64, 64, &nZeros, &nStored));
        EXPECT_EQ(nZeros, 64);
        ASSERT_TRUE(FindUnreadZeros(disk.Get(), v.nReserved, v.nSectorsPerFat, &nZeros, &nStored));
        EXPECT_EQ(nZeros, 0);
        EXPECT_GT(nStored, 0);
        EXPECT_LT(nStored, 64);
    }
#endif
    const int64_t nHole = v.nReserved + 10000 * 4 / 512;    // a sector inside a hole of the table
    const int64_t nZeroed = v.nReserved + 20000 * 4 / 512;  // a sector of the stored zeros
    struct Fault {
        int64_t nSector, nCount;
        PlatFaultKind kind;
    };
    struct Case {
        const char* pszWhat;
        std::vector<Fault> faults;
        bool bCounted;
    } const cases[] = {
        {"no fault", {}, true},
        {"a read error in a hole", {{nHole, 1, PlatFaultReadError}}, false},
        {"a short read in a hole", {{nHole, 3, PlatFaultReadShort}}, false},
        {"a torn read in a hole", {{nHole, 1, PlatFaultReadTorn}}, false},
        {"a read error in the hole before the last page", {{v.nReserved + 540, 1, PlatFaultReadError}}, false},
        {"a read error in stored zeros", {{nZeroed, 1, PlatFaultReadError}}, false},
        {"a write fault in a hole", {{nHole, 100, PlatFaultWriteError}}, true},
        {"a read error in the second table", {{v.nReserved + 600 + 100, 1, PlatFaultReadError}}, true},
        {"a read error past the clusters' sectors", {{v.nReserved + 560, 1, PlatFaultReadError}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        uint64_t nUsed[2] = {};
        int32_t bConsistent[2] = {-1, -1};
        bool bFailedRead[2] = {};
        for (uint32_t nDisk : {0u, 1u}) {
            PlatClearFaults();
            for (const Fault& f : c.faults)
                PlatInjectFault(nDisk, f.nSector, f.nCount, f.kind);
            CaptureLog log;
            nUsed[nDisk] = GetObjectFat()->GetUsedSectors(static_cast<int32_t>(nDisk), 0, &bConsistent[nDisk], 1);
            bFailedRead[nDisk] = log.Has("Failed to read sector!");
        }
        PlatClearFaults();
        EXPECT_EQ(nUsed[0], nUsed[1]);
        EXPECT_EQ(bConsistent[0], bConsistent[1]);
        EXPECT_EQ(bFailedRead[0], bFailedRead[1]);
        EXPECT_EQ(nUsed[1], c.bCounted ? nExpected : 0u);
        EXPECT_EQ(bFailedRead[1], !c.bCounted);
    }
}

TEST(FatStd, UsedSectorsRejectsBadVolumes)
{
    zxtest::TempDir dir;
    SynthVolume v;
    v.nSectorsPerFat = 3000;  // FATs larger than the volume
    MakeSynthImage(dir / "v.img", v);
    zxtest::MakeSparseFile(dir / "blank.img", 1 << 20);
    Disks disks({DiskEntry(dir / "v.img"), DiskEntry(dir / "blank.img")});
    CaptureLog log;
    int32_t bConsistent = -1;
    EXPECT_EQ(GetObjectFat()->GetUsedSectors(0, 0, &bConsistent, 1), 0u);
    EXPECT_TRUE(log.Has("Invalid file system."));
    EXPECT_EQ(GetObjectFat()->GetUsedSectors(1, 0, &bConsistent, 1), 0u);
    EXPECT_TRUE(log.Has("Invalid DBR"));
    EXPECT_EQ(GetObjectFat()->GetUsedSectors(7, 0, &bConsistent, 1), 0u);
    EXPECT_TRUE(log.Has("Failed to open DISK(7) to get used sectors"));

    // A FAT32 boot sector the check accepts but whose sector size is 0.
    std::vector<uint8_t> boot = MakeBootSector(SynthVolume{});
    PutLe16(&boot[11], 0);
    zxtest::WriteAt(dir / "blank.img", 0, boot.data(), boot.size());
    EXPECT_EQ(GetObjectFat()->GetUsedSectors(1, 0, &bConsistent, 1), 0u);
}

TEST(FatStd, DirtyFlag)
{
    const std::vector<FixtureRow> rows = LoadFatFixtures();
    zxtest::TempDir dir;
    struct Case {
        const char* pszName;
        uint32_t nByte;
        bool bBackup;
    };
    for (const Case& c : {Case{"fat32-small", 65, true}, Case{"fat16-data", 37, false}}) {
        SCOPED_TRACE(c.pszName);
        const FixtureRow* r = FindRow(rows, c.pszName);
        ASSERT_NE(r, nullptr);
        const fs::path img = CopyFixture(dir, r->strImage);
        Disks disks({DiskEntry(img)});
        const std::vector<uint8_t> before6 = zxtest::ReadAt(img, 6 * 512, 512);
        ASSERT_EQ(GetObjectFat()->SetDirtyFlag(0, 0, 1), 1);
        EXPECT_EQ(zxtest::ReadAt(img, c.nByte, 1)[0], 1);
        if (c.bBackup) {
            EXPECT_EQ(zxtest::ReadAt(img, 6 * 512 + c.nByte, 1)[0], 1);
        } else {
            EXPECT_EQ(zxtest::ReadAt(img, 6 * 512, 512), before6);
        }
        ASSERT_EQ(GetObjectFat()->SetDirtyFlag(0, 0, 0), 1);
        EXPECT_EQ(zxtest::ReadAt(img, c.nByte, 1)[0], 0);
        if (c.bBackup) {
            EXPECT_EQ(zxtest::ReadAt(img, 6 * 512 + c.nByte, 1)[0], 0);
        }
    }
}

TEST(FatStd, DirtyFlagNeverWritesABackupOutsideTheReservedArea)
{
    zxtest::TempDir dir;
    SynthVolume v;
    v.nBackupBoot = 40;  // inside the first FAT
    MakeSynthImage(dir / "v.img", v);
    const std::vector<uint8_t> fat = zxtest::ReadAt(dir / "v.img", 40 * 512, 512);
    Disks disks({DiskEntry(dir / "v.img")});
    CaptureLog log;
    EXPECT_EQ(GetObjectFat()->SetDirtyFlag(0, 0, 1), 1);
    EXPECT_EQ(zxtest::ReadAt(dir / "v.img", 40 * 512, 512), fat);
    EXPECT_TRUE(log.Has("outside the reserved area"));
}

TEST(FatStd, CheckFatTableUsesTheSpareBootSector)
{
    zxtest::TempDir dir;
    SynthVolume v;
    MakeSynthImage(dir / "v.img", v);
    SetFatEntry(dir / "v.img", v, 0, 0x0FFFFFF8);
    // The spare places the first FAT at sector 40, where a valid start lies.
    SynthVolume spare = v;
    spare.nReserved = 40;
    const uint8_t start[2] = {0xF8, 0xFF};
    zxtest::WriteAt(dir / "v.img", 40 * 512, start, 2);
    const uint8_t zero[512] = {};
    Disks disks({DiskEntry(dir / "v.img")});
    EXPECT_EQ(GetObjectFat()->CheckFatTable(0, 0, nullptr), 1);
    zxtest::WriteAt(dir / "v.img", 32 * 512, zero, 2);
    EXPECT_EQ(GetObjectFat()->CheckFatTable(0, 0, nullptr), 0);
    zxtest::WriteAt(dir / "v.img", 0, zero, 512);  // the boot sector is gone
    EXPECT_EQ(GetObjectFat()->CheckFatTable(0, 0, nullptr), 0);
    EXPECT_EQ(GetObjectFat()->CheckFatTable(0, 0, MakeBootSector(spare).data()), 1);
    EXPECT_EQ(GetObjectFat()->CheckFatTable(0, 0, zero), 0);
}

TEST(FatStd, LongOperationsWithoutARecordOrProgressFailCleanly)
{
    CaptureLog log;
    IFatStd* pFat = GetObjectFat();
    FatFormatParam fmt{};
    FatMoveParam mv{};
    FatResizeParam rs{};
    FatQuickMoveParam qm{};
    EXPECT_EQ(pFat->FatFormat(&fmt, nullptr), 0);
    EXPECT_EQ(pFat->FatMove(&mv, nullptr, 1), 0);
    EXPECT_EQ(pFat->FatResize(&rs, nullptr, 0), 0);
    EXPECT_EQ(pFat->FatQuickMove(&qm, nullptr, 0), 0);
    EXPECT_NE(pFat->GetMoveEngine(), nullptr);
    EXPECT_NE(pFat->GetResizeEngine(), nullptr);
    EXPECT_NE(pFat->GetQuickMoveEngine(), nullptr);
    // A resize to the size the volume has is done at once, timed like any other.
    CProgress progress;
    rs.nOldTotalSectors = rs.nNewTotalSectors = 80000;
    EXPECT_EQ(pFat->FatResize(&rs, &progress, 0), 1);
    EXPECT_TRUE(log.Has("Fat32 Resize Operation Time: "));
}

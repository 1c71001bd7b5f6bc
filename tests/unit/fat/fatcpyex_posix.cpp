// The FAT32 copy with resize judged by dosfstools and mtools: the copy must
// pass fsck.fat at its place and hold every file and folder, beyond sector
// 2^32 too; and whatever happens, the source is never written.
#include "fat/fatcpyex.h"
#include "fatmovejudge.h"

using namespace fattest;
using namespace fatmovetest;

namespace {

constexpr uint64_t kSrcStart = 2048;

std::string Hash(const fs::path& p)
{
    return zxtest::RunTool("sha256sum " + zxtest::ShellQuote(p.string()), false).strOut.substr(0, 64);
}

FatResizeParam CopyParam(const MoveFixture& fx, int32_t nDstDisk, uint64_t nDst, uint64_t nNew, uint32_t nNewSpc)
{
    FatResizeParam p{};
    p.nDiskIndex = 0;
    p.nStartSector = kSrcStart;
    p.nOldTotalSectors = fx.nTotal;
    p.nNewTotalSectors = nNew;
    p.nOldSecPerClus = static_cast<uint16_t>(fx.nSpc);
    p.nNewSecPerClus = static_cast<uint16_t>(nNewSpc);
    p.nDstDiskIndex = nDstDisk;
    p.nDstStartSector = nDst;
    p.bCopy = 1;
    return p;
}

uint64_t WriteTotal(const fs::path& disk, uint64_t nNew, uint32_t nNewSpc)
{
    FatDbrInfo info{};
    const std::vector<uint8_t> boot = BootSector(disk, kSrcStart);
    EXPECT_EQ(FatReadDbr(boot.data(), &info), 1);
    FatResizeGeometry g{info.nTotalSectors, nNew, info.nSecPerClus, nNewSpc, 512, info.nReservedSectors, 2,
                        info.nSectorsPerFat};
    FatResizeLayout l;
    int nCode = 0;
    EXPECT_TRUE(ComputeResizeLayout(g, &l, &nCode));
    return l.nWriteSectors;
}

} // namespace

TEST(FatCopyResizeTools, CopiesPassFsckKeepEveryFileAndNeverWriteTheSource)
{
    struct Case {
        const char* pszFixture;
        int32_t nDstDisk;
        uint64_t nDst;
        uint64_t nNew;
        uint32_t nNewSpc;
    };
    const Case kCases[] = {
        {"mv-fat32", 1, 200000000, 200000, 1},                      // larger, FAT grows, another disk far out
        {"rs-fat32-full", 1, (uint64_t(1) << 32) + 4096, 115000, 1}, // smaller, past sector 2^32
        {"rs-fat32-spc2", 0, kSrcStart + 327680 + 100, 600000, 4},   // same disk, larger clusters
        {"mv-fat32", 1, 63, 163840, 1},                              // same size: copied all the same
    };
    zxtest::TempDir dir;
    for (const Case& c : kCases) {
        const MoveFixture fx = GetMoveFixture(c.pszFixture);
        SCOPED_TRACE(std::string(c.pszFixture) + " to disk " + std::to_string(c.nDstDisk) + " at " +
                     std::to_string(c.nDst));
        const fs::path src = dir / "src.img";
        const fs::path dst = dir / "dst.img";
        const uint64_t nSrcDisk = c.nDstDisk == 0 ? c.nDst + c.nNew + 64 : kSrcStart + fx.nTotal + 64;
        PlaceVolume(src, fx, kSrcStart, nSrcDisk);
        zxtest::MakeSparseFile(dst, (c.nDst + c.nNew + 64) * 512);
        const std::string strSrcHash = c.nDstDisk == 0 ? "" : Hash(src);
        const uint64_t nTotal = WriteTotal(src, c.nNew, c.nNewSpc);
        {
            Disks disks({DiskEntry(src), DiskEntry(dst)});
            CaptureLog log;
            MoveProgress progress;
            FatResizeParam p = CopyParam(fx, c.nDstDisk, c.nDst, c.nNew, c.nNewSpc);
            ASSERT_EQ(GetObjectFat()->FatResize(&p, &progress, 0), 1) << log.All();
            EXPECT_FALSE(progress.bPercentWentBack);
        }
        const fs::path out = c.nDstDisk == 0 ? src : dst;
        ExpectSameVolume(out, c.nDst, nTotal, fx, dir);
        const std::vector<uint8_t> boot = BootSector(out, c.nDst);
        EXPECT_EQ(BootSector(out, c.nDst, 6), boot);
        if (c.nDstDisk == 0) {
            // The source on the same disk is the volume it was.
            ExpectSameVolume(src, kSrcStart, fx.nTotal, fx, dir);
        } else {
            EXPECT_EQ(Hash(src), strSrcHash);
        }
    }
}

TEST(FatCopyResizeTools, FailuresAndCancelsLeaveTheSourceUnwritten)
{
    const MoveFixture fx = GetMoveFixture("mv-fat32");
    zxtest::TempDir dir;
    const fs::path src = dir / "src.img";
    const fs::path dst = dir / "dst.img";
    FatDbrInfo info{};
    PlaceVolume(src, fx, kSrcStart, kSrcStart + fx.nTotal + 64);
    ASSERT_EQ(FatReadDbr(BootSector(src, kSrcStart).data(), &info), 1);
    const int64_t nDataStart = static_cast<int64_t>(kSrcStart + info.nReservedSectors + 2ull * info.nSectorsPerFat);
    const std::string strHash = Hash(src);
    const uint64_t nDst = 5000;

    struct Row {
        const char* pszName;
        std::function<void(MoveProgress&)> fnPrepare;
        int nCode;
    };
    const std::vector<Row> rows = {
        {"destination write fails", [](MoveProgress&) { PlatInjectFault(1, 0, INT64_MAX / 1024, PlatFaultWriteError); },
         FATRS_ERR_WRITE},
        {"the root folder cannot be read", [&](MoveProgress&) { PlatInjectFault(0, nDataStart, 1, PlatFaultReadError); },
         FATRS_ERR_READ},
        {"cancelled while the folders are updated",
         [](MoveProgress& p) {
             p.fnCancel = [](MoveProgress& q) { return q.SawStage(L"File Items Updating..."); };
         },
         FATRS_ERR_CANCELLED},
        {"cancelled while the FAT is written",
         [](MoveProgress& p) {
             p.fnCancel = [](MoveProgress& q) { return q.SawStage(L"FAT Table Rewriting..."); };
         },
         FATRS_ERR_CANCELLED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        zxtest::MakeSparseFile(dst, (nDst + 200000 + 64) * 512);
        Disks disks({DiskEntry(src), DiskEntry(dst)});
        CaptureLog log;
        MoveProgress progress;
        row.fnPrepare(progress);
        FatResizeParam p = CopyParam(fx, 1, nDst, 200000, 1);
        EXPECT_EQ(GetObjectFat()->FatResize(&p, &progress, 0), 0);
        EXPECT_EQ(progress.GetErrorCode(), row.nCode) << log.All();
        EXPECT_EQ(PlatGetWriteCount(0), 0u);
        // No boot sector at the destination: it is written last.
        const std::vector<uint8_t> boot = zxtest::ReadAt(dst, nDst * 512, 512);
        EXPECT_TRUE(std::all_of(boot.begin(), boot.end(), [](uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(Hash(src), strHash);
}

// FormatExtFs on image disks, in both builds: a table of volumes read back
// through libext2fs over our channel, judged by e2fsprogs' tools where the
// host has them (linux build), a file written and read back, and the bytes
// around each partition left alone.
//
// With ZX_EXT_KEEP set to a folder, the table's images are made there and
// listed in ZX_EXT_KEEP/manifest.txt, so that e2fsprogs' tools can judge the
// volumes a Windows build made (tests/validate/ext-wine.sh).
#include <cstdlib>
#include <fstream>

#include "diskimage.h"
#include "exttest.h"
#include "extfs/ext2lib.h"
#include "platform/image/imagedisks.h"
#include "testenv.h"

using namespace exttest;

namespace {

void ExpectKindFeatures(const TableRow& row, const VolumeFacts& f)
{
    const bool bJournal = row.kind != ExtKind::Ext2;
    EXPECT_EQ((f.nCompat & EXT3_FEATURE_COMPAT_HAS_JOURNAL) != 0, bJournal);
    EXPECT_NE(f.nIncompat & EXT2_FEATURE_INCOMPAT_FILETYPE, 0u);
    EXPECT_NE(f.nRoCompat & EXT2_FEATURE_RO_COMPAT_SPARSE_SUPER, 0u);
    if (row.kind == ExtKind::Ext4) {
        EXPECT_EQ(f.nCompat, uint32_t(EXT3_FEATURE_COMPAT_HAS_JOURNAL | EXT2_FEATURE_COMPAT_EXT_ATTR |
                                      EXT2_FEATURE_COMPAT_RESIZE_INODE | EXT2_FEATURE_COMPAT_DIR_INDEX));
        EXPECT_EQ(f.nIncompat, uint32_t(EXT2_FEATURE_INCOMPAT_FILETYPE | EXT3_FEATURE_INCOMPAT_EXTENTS |
                                        EXT4_FEATURE_INCOMPAT_FLEX_BG));
        EXPECT_EQ(f.nRoCompat, 0x7Bu);  // sparse_super, large_file, huge_file, gdt_csum, dir_nlink, extra_isize
        EXPECT_EQ(f.nInodeSize, 256u);
        EXPECT_EQ(f.nMaxMountCount, -1);
        EXPECT_EQ(f.nDefHashVersion, uint32_t(EXT2_HASH_HALF_MD4));
        EXPECT_FALSE(f.bHashSeedZero);
        EXPECT_EQ(f.nLogGroupsPerFlex, 4u);
        EXPECT_EQ(f.nRootMode, 040755u);
        EXPECT_EQ(f.nLostFoundSize, f.nBlockSize == 1024 ? 12288u : 16384u);
    } else {
        EXPECT_EQ(f.nCompat, bJournal ? uint32_t(EXT3_FEATURE_COMPAT_HAS_JOURNAL) : 0u);
        EXPECT_EQ(f.nIncompat, uint32_t(EXT2_FEATURE_INCOMPAT_FILETYPE));
        EXPECT_EQ(f.nRoCompat, uint32_t(EXT2_FEATURE_RO_COMPAT_SPARSE_SUPER));
        EXPECT_EQ(f.nInodeSize, 128u);
        int nSum = 0;
        for (uint8_t b : f.uuid)
            nSum += b;
        EXPECT_EQ(f.nMaxMountCount, 20 + nSum % 20);
        EXPECT_EQ(f.nDefHashVersion, 0u);
        EXPECT_TRUE(f.bHashSeedZero);
        EXPECT_EQ(f.nRootMode, 040777u);
        EXPECT_EQ(f.nLostFoundSize, 16384u);
    }
    EXPECT_EQ(f.nLostFoundMode, 040700u);
    EXPECT_EQ(f.nCreatorOs, 0u);
    if (bJournal) {
        EXPECT_EQ(f.nJournalInum, 8u);
        EXPECT_EQ(f.nJournalMagic, 0xC03B3998u);
        EXPECT_EQ(uint64_t(f.nJournalMaxLen) * f.nBlockSize, f.nJournalBytes);
    } else {
        EXPECT_EQ(f.nJournalInum, 0u);
    }
}

} // namespace

TEST(ExtFormatTable, EveryVolumeReadsBackAsAskedAndHoldsAFile)
{
    const char* pszKeep = std::getenv("ZX_EXT_KEEP");
    zxtest::TempDir tmp;
    const fs::path dir = pszKeep && *pszKeep ? fs::path(pszKeep) : tmp.Path();
    std::ofstream manifest;
    if (pszKeep && *pszKeep)
        manifest.open(dir / "manifest.txt", std::ios::trunc);

    for (const TableRow& row : FormatTable()) {
        SCOPED_TRACE(row.pszName);
        zxtest::LogCapture log;
        const fs::path img = dir / (std::string(row.pszName) + ".img");
        MakeRowImage(row, img);
        const std::vector<uint8_t> before = GuardBytes(1), after = GuardBytes(2);
        zxtest::ImageDiskList disks(zxtest::DiskEntry(img, row.nSectorSize == 4096 ? "sector=4096" : ""));
        const FormatRequest req = RowRequest(row);
        std::string strDevice;
        ExtFormatParam param = CreateParam(req, 0, &strDevice);
        RecordingProgress prg;
        ASSERT_EQ(FormatExtFs(&param, &prg), 1) << "error code " << prg.GetErrorCode();
        EXPECT_EQ(prg.GetErrorCode(), 0);
        // Neither we nor the library had anything to complain about.
        for (const std::string& strLine : log.Lines())
            ADD_FAILURE() << "logged: " << strLine;
        EXPECT_TRUE(prg.SawStatus(L"Writing superblocks and filesystem accounting information done!"));
        ASSERT_FALSE(prg.vecPercent.empty());
        EXPECT_EQ(prg.vecPercent.back(), 100);
        for (size_t i = 1; i < prg.vecPercent.size(); ++i) {
            EXPECT_LE(prg.vecPercent[i - 1], prg.vecPercent[i]) << "at report " << i;
        }

        VolumeFacts f = ReadVolume(0, req.nStartSector);
        ASSERT_TRUE(f.bOpened) << (f.vecProblems.empty() ? "" : f.vecProblems[0]);
        for (const std::string& s : f.vecProblems)
            ADD_FAILURE() << s;
        EXPECT_EQ(f.nBlockSize, 1024u << row.nBlockSizeLog);
        EXPECT_EQ(f.strLabel, std::string(row.pszLabel).substr(0, 16));
        // The library may drop a last group too small for its tables, never more.
        EXPECT_LE(f.nBlocks, row.nVolumeBytes / f.nBlockSize);
        EXPECT_GT(f.nBlocks + 8192 * (1u << row.nBlockSizeLog), row.nVolumeBytes / f.nBlockSize);
        ExpectKindFeatures(row, f);

        if (row.nStartBytes >= kGuardBytes) {
            EXPECT_EQ(zxtest::ReadAt(img, row.nStartBytes - kGuardBytes, kGuardBytes), before);
        }
        EXPECT_EQ(zxtest::ReadAt(img, row.nStartBytes + row.nVolumeBytes, kGuardBytes), after);

        if (manifest.is_open()) {
            // Judged by the host's tools before anything else writes to it.
            manifest << row.pszName << ".img|" << row.nStartBytes << "|" << KindName(row.kind) << "|" << f.nBlockSize
                     << "|" << f.strLabel << "|" << UuidText(f.uuid) << "\n";
            continue;
        }
        EXPECT_EQ(JudgeWithHostTools(img, row.nStartBytes, f, row.kind), "");
        // A file written through the library and our channel: the volume
        // stays consistent by our reading and by e2fsck's.
        EXPECT_EQ(WriteAndReadBackFile(0, req.nStartSector, "hello.bin", 200000), "");
        VolumeFacts again = ReadVolume(0, req.nStartSector);
        for (const std::string& s : again.vecProblems)
            ADD_FAILURE() << "after writing a file: " << s;
        EXPECT_EQ(HostFsck(img, row.nStartBytes), "");
        std::error_code ec;
        fs::remove(img, ec);
    }
}

// Formatting over old data: nothing of what was there may show through.
TEST(ExtFormatTable, VolumesOverOldDataAreClean)
{
    zxtest::TempDir dir;
    const fs::path img = dir / "old.img";
    const uint64_t nBytes = 24ull << 20;
    const uint64_t nStart = 2048;
    zxtest::MakeSparseFile(img, nBytes);
    std::vector<uint8_t> junk(1 << 20);
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<uint8_t>(0xA5 ^ (i * 31) ^ (i >> 9));
    for (uint64_t off = 0; off < nBytes; off += junk.size())
        zxtest::WriteAt(img, off, junk.data(), junk.size());

    struct Case {
        ExtKind kind;
        uint32_t nBlockSizeLog;
    };
    for (Case c : {Case{ExtKind::Ext2, 0}, Case{ExtKind::Ext3, 2}, Case{ExtKind::Ext4, 0}, Case{ExtKind::Ext4, 2}}) {
        SCOPED_TRACE(std::string(KindName(c.kind)) + " block size log " + std::to_string(c.nBlockSizeLog));
        zxtest::LogCapture log;
        zxtest::ImageDiskList disks(zxtest::DiskEntry(img));
        FormatRequest req;
        req.kind = c.kind;
        req.nBlockSizeLog = c.nBlockSizeLog;
        req.nStartSector = nStart;
        req.nSectorCount = nBytes / 512 - nStart;
        req.strLabel = "over-old";
        std::string strDevice;
        ExtFormatParam param = CreateParam(req, 0, &strDevice);
        RecordingProgress prg;
        ASSERT_EQ(FormatExtFs(&param, &prg), 1) << "error code " << prg.GetErrorCode();
        VolumeFacts f = ReadVolume(0, nStart);
        for (const std::string& s : f.vecProblems)
            ADD_FAILURE() << s;
        EXPECT_EQ(JudgeWithHostTools(img, nStart * 512, f, c.kind), "");
    }
}

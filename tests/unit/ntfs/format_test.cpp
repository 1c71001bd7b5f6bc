// The NTFS formatter on image disks: the layout rules, the fields and files
// it writes, the bad-sector probe with injected unreadable sectors, failed
// writes, and volumes read back through the engine's own read side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "diskimage.h"
#include "ntfs/datarun.h"
#include "ntfs/mft.h"
#include "ntfs/mftdatarun.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfsdefs.h"
#include "ntfs/ntfsfmt.h"
#include "ntfs/ntfsfmtdata.h"
#include "ntfs/ntfsstd.h"
#include "ntfstest.h"
#include "platform/clock.h"
#include "platform/image/imagedisks.h"
#include "engine/report/progress.h"
#include "testenv.h"

using namespace ntfstest;
using ntfs::Rd16;
using ntfs::Rd32;
using ntfs::Rd64;

namespace {

NtfsFormatLayout Layout(uint32_t nBps, int64_t nSectors, uint32_t nSpc)
{
    CNtfsFormat fmt;
    fmt.SetSectorSize(nBps);
    NtfsFormatLayout l;
    fmt.ComputeLayout(&l, nSectors, nSpc);
    return l;
}

int64_t UsedClusters(const NtfsFormatLayout& l)
{
    int64_t n = 0;
    for (const NtfsFormatExtent* e : {&l.Boot, &l.MftBitmap, &l.Mft, &l.MftMirr, &l.LogFile, &l.AttrDef, &l.RootSd,
                                      &l.RootIndex, &l.Bitmap, &l.Sds, &l.UpCase})
        n += e->nClusters;
    return n;
}

// One image disk (disk 0) formatted by the test; faults may be injected
// between Attach and Format. The clock is fixed so that two formats agree.
class NtfsFormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlatLocalTime t{2024, 5, 17, 10, 20, 30, 400};
        m_clock.SetLocalTime(t);
    }
    void TearDown() override { ClearMftRunList(); }

    void Attach(uint32_t nSector, int64_t nImageSectors)
    {
        m_nSector = nSector;
        m_disks.reset();
        zxtest::MakeSparseFile(m_img, static_cast<uint64_t>(nImageSectors) * nSector);
        m_disks = std::make_unique<zxtest::ImageDiskList>(
            zxtest::DiskEntry(m_img, "sector=" + std::to_string(nSector)));
        ClearMftRunList();
    }
    bool Format(int64_t nStart, int64_t nSectors, uint16_t nSpc, const wchar_t* pszLabel = L"")
    {
        FillFormatParam(m_param, nStart, nSectors, nSpc, pszLabel);
        m_prg.reset(CreateObjectPrg());
        if (m_bCancel)
            m_prg->RequestAbort();
        bool bOk = GetObjectNts()->NtfsFormat(&m_param, m_prg.get());
        ClearMftRunList();
        return bOk;
    }
    int Error() const { return m_prg->GetErrorCode(); }
    std::vector<uint8_t> Sectors(int64_t nSector, size_t nCount) const
    {
        return zxtest::ReadAt(m_img, static_cast<uint64_t>(nSector) * m_nSector, nCount * m_nSector);
    }
    std::vector<uint8_t> Clusters(int64_t nStart, int64_t nCluster, int64_t nCount) const
    {
        const int64_t spc = m_param.nSecPerClus;
        return Sectors(nStart + nCluster * spc, static_cast<size_t>(nCount * spc));
    }
    // Record n of $MFT through the read side.
    bool Record(int64_t nStart, int64_t n, MftFile& rec)
    {
        Mft mft;
        return mft.Open(0, nStart, 0, 1, INVALID_HANDLE_VALUE) && mft.ReadMetafileRecord(n, rec, 0) && rec.IsValid();
    }

    CManualClock m_clock;
    CScopedClock m_scope{&m_clock};
    zxtest::TempDir m_tmp;
    std::filesystem::path m_img = m_tmp / "disk.img";
    std::unique_ptr<zxtest::ImageDiskList> m_disks;
    uint32_t m_nSector = 512;
    NtfsFormatParam m_param{};
    std::unique_ptr<IProgress> m_prg;
    bool m_bCancel = false;
};

// ---- layout --------------------------------------------------------------

TEST(NtfsFormatLayoutTest, MillionSectorsAtEightSectorsPerCluster)
{
    NtfsFormatLayout l = Layout(512, 1000000, 8);
    EXPECT_EQ(l.Boot.nFirst, 0);
    EXPECT_EQ(l.Boot.nClusters, 2);
    EXPECT_EQ(l.MftBitmap.nFirst, 2);
    EXPECT_EQ(l.MftBitmap.nClusters, 1);
    EXPECT_EQ(l.MftBitmap.nBytes, 8);
    EXPECT_EQ(l.Mft.nFirst, 3);
    EXPECT_EQ(l.Mft.nClusters, 7);
    EXPECT_EQ(l.Mft.nBytes, 28672);
    EXPECT_EQ(l.MftMirr.nFirst, 41666);
    EXPECT_EQ(l.MftMirr.nClusters, 1);
    EXPECT_EQ(l.LogFile.nFirst, 41667);
    EXPECT_EQ(l.LogFile.nClusters, 641);
    EXPECT_EQ(l.LogFile.nBytes, 5128 * 512);
    // The second area is back to back.
    EXPECT_EQ(l.AttrDef.nFirst, l.LogFile.nFirst + 641);
    EXPECT_EQ(l.RootSd.nFirst, l.AttrDef.nFirst + 1);
    EXPECT_EQ(l.RootIndex.nFirst, l.RootSd.nFirst + 1);
    EXPECT_EQ(l.Bitmap.nFirst, l.RootIndex.nFirst + 1);
    EXPECT_EQ(l.Bitmap.nBytes, 15632);   // 124999 clusters -> 125000 bits -> 15625 bytes -> 15632
    EXPECT_EQ(l.Sds.nFirst, l.Bitmap.nFirst + 4);
    EXPECT_EQ(l.UpCase.nFirst, l.Sds.nFirst + 65);
    EXPECT_EQ(l.UpCase.nClusters, 32);
}

TEST(NtfsFormatLayoutTest, SizeRoadsAndSectorSizes)
{
    struct Case {
        uint32_t nBps;
        int64_t nSectors;
        uint32_t nSpc;
        int64_t nLogBytes, nBootClusters, nMftBitmapClusters, nMftClusters, nMirrClusters;
    };
    const Case cases[] = {
        // 2 MiB of log up to a 200 MiB volume, 1/195 above, 64 MiB above 12 GiB.
        {512, 409601, 1, 4096 * 512, 16, 1, 54, 8},
        {512, 409602, 1, 4096 * 512, 16, 1, 54, 8},
        {512, 1000001, 1, 1000000 / 195 * 512, 16, 1, 54, 8},
        {512, 25165825, 8, 25165824 / 195 * 512, 2, 1, 7, 1},
        {512, 25165826, 8, 64ll << 20, 2, 1, 7, 1},
        // 64 KiB clusters: $Boot, the MFT bitmap and $MFTMirr take one cluster each.
        {512, 1 << 20, 128, 1048575 / 195 * 512, 1, 1, 1, 1},
        // 4096-byte sectors: 4096-byte records, 27 of them in $MFT; 16 MiB of log at least.
        {4096, 65536, 1, 4096ll * 4096, 2, 1, 27, 4},
        {4096, 65536, 16, 4096ll * 4096, 1, 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nBps << " " << c.nSectors << " " << c.nSpc);
        NtfsFormatLayout l = Layout(c.nBps, c.nSectors, c.nSpc);
        const int64_t C = static_cast<int64_t>(c.nSpc) * c.nBps;
        EXPECT_EQ(l.LogFile.nBytes, (c.nLogBytes + C - 1) / C * C);
        EXPECT_EQ(l.Boot.nClusters, c.nBootClusters);
        EXPECT_EQ(l.MftBitmap.nClusters, c.nMftBitmapClusters);
        EXPECT_EQ(l.Mft.nClusters, c.nMftClusters);
        EXPECT_EQ(l.MftMirr.nClusters, c.nMirrClusters);
        EXPECT_EQ(l.MftMirr.nFirst, c.nSectors / c.nSpc / 3);
    }
}

// ---- cluster-size codes -----------------------------------------------------

TEST(NtfsFormatClusterCodeTest, EveryRuleResultFitsTheBootSector)
{
    INtfsStd* nts = GetObjectNts();
    for (uint32_t nBps : {512u, 1024u, 2048u, 4096u}) {
        for (int nShift = 10; nShift <= 50; ++nShift) {
            const uint64_t V = (1ull << nShift) / nBps;
            for (uint32_t nSpc : {nts->GetDefaultClusterSize(V, nBps), nts->GetMinClusterSize(V, nBps)}) {
                const uint8_t nCode = EncodeSecPerClus(nSpc);
                ASSERT_NE(nCode, 0) << nSpc;
                EXPECT_EQ(DecodeSecPerClus(nCode), nSpc);
            }
        }
    }
    struct Code {
        uint32_t nSpc;
        uint8_t nCode;
    };
    for (const Code& c : {Code{1, 1}, Code{128, 128}, Code{256, 0xF8}, Code{512, 0xF7}, Code{4096, 0xF4},
                          Code{32768, 0xF1}, Code{3, 0}, Code{0, 0}, Code{65536, 0}}) {
        EXPECT_EQ(EncodeSecPerClus(c.nSpc), c.nCode) << c.nSpc;
        if (c.nCode) {
            EXPECT_EQ(DecodeSecPerClus(c.nCode), c.nSpc);
        }
    }
}

// ---- fields and files of a new volume ---------------------------------------

TEST_F(NtfsFormatTest, BootSectorFieldsByClusterSize)
{
    struct Case {
        uint32_t nBps;
        uint16_t nSpc;
        uint8_t nSpcCode, nRecordCode, nIndexCode, nIndexRootCode;
    };
    const Case cases[] = {
        {512, 1, 1, 2, 8, 8},          {512, 8, 8, 0xF6, 1, 1},         {512, 128, 128, 0xF6, 0xF4, 8},
        {512, 256, 0xF8, 0xF6, 0xF4, 8}, {4096, 1, 1, 1, 1, 1},         {4096, 16, 16, 0xF4, 0xF4, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nBps << "/" << c.nSpc);
        const int64_t nSectors = (256ll << 20) / c.nBps;
        Attach(c.nBps, nSectors);
        ASSERT_TRUE(Format(0, nSectors, c.nSpc)) << Error();
        const std::vector<uint8_t> b = Sectors(0, 1);
        EXPECT_EQ(std::memcmp(b.data() + 3, "NTFS    ", 8), 0);
        EXPECT_EQ(Rd16(b.data() + 11), c.nBps);
        EXPECT_EQ(b[13], c.nSpcCode);
        EXPECT_EQ(b[21], 0xF8);
        EXPECT_EQ(Rd16(b.data() + 24), 63);
        EXPECT_EQ(Rd16(b.data() + 26), 255);
        EXPECT_EQ(Rd64(b.data() + 40), static_cast<uint64_t>(nSectors - 1));
        EXPECT_EQ(Rd32(b.data() + 64), c.nRecordCode);
        EXPECT_EQ(Rd32(b.data() + 68), c.nIndexCode);
        EXPECT_EQ(Rd32(b.data() + 72), Rd32(b.data() + 76));   // serial: the same half twice
        EXPECT_EQ(b[510], 0x55);
        EXPECT_EQ(b[511], 0xAA);
        // The backup boot sector is the partition's last sector.
        EXPECT_EQ(Sectors(nSectors - 1, 1), b);

        CNtfsDBR dbr;
        ASSERT_TRUE(dbr.IsValid(b.data()));
        NtfsDbrInfo info;
        dbr.Parse(b.data(), &info);
        const uint32_t nRecordSize = info.nFileRecordSize, nIndexSize = info.nIndexRecordSize;
        const int64_t nMftLcn = info.nMftLcn, nMirrLcn = info.nMftMirrLcn;
        EXPECT_EQ(nRecordSize, c.nBps == 512 ? 1024u : c.nBps);
        EXPECT_EQ(nIndexSize, 4096u);
        NtfsFormatLayout l = Layout(c.nBps, nSectors, c.nSpc);
        EXPECT_EQ(nMftLcn, l.Mft.nFirst);
        EXPECT_EQ(nMirrLcn, l.MftMirr.nFirst);

        // Every index root repeats the index-block code (in 512-byte units
        // when blocks are smaller than clusters).
        for (int64_t r : {5, 9, 11, 24, 25, 26}) {
            MftFile rec;
            ASSERT_TRUE(Record(0, r, rec)) << r;
            rec.SetBaseOnly();
            for (uint32_t i = 0; i < rec.CountAttributes(ntfs::kAttrIndexRoot); ++i)
                EXPECT_EQ(ntfs::AttrValue(rec.GetAttribute(ntfs::kAttrIndexRoot, i))[12], c.nIndexRootCode) << r;
        }
    }
}

TEST_F(NtfsFormatTest, MetadataFilesOfANewVolume)
{
    const int64_t nSectors = 200003;   // the last cluster is partial: the volume ends before it
    Attach(512, nSectors);
    ASSERT_TRUE(Format(0, nSectors, 4, L"Eleven Char")) << Error();
    NtfsFormatLayout l = Layout(512, nSectors, 4);
    const int64_t N = (nSectors - 1) / 4;

    // $MFT bitmap: records 0..15 and 24..26 in use, 16..23 free.
    const std::vector<uint8_t> mb = Clusters(0, l.MftBitmap.nFirst, 1);
    EXPECT_EQ(mb[0], 0xFF);
    EXPECT_EQ(mb[1], 0xFF);
    EXPECT_EQ(mb[2], 0x00);
    EXPECT_EQ(mb[3], 0x07);
    EXPECT_EQ(mb[4], 0x00);

    // $Volume: an 11-character label is a 22-byte value, and $VOLUME_INFORMATION follows it.
    MftFile vol;
    ASSERT_TRUE(Record(0, 3, vol));
    vol.SetBaseOnly();
    const uint8_t* name = vol.FindAttribute(ntfs::kAttrVolumeName);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(ntfs::AttrValueLength(name), 22u);
    EXPECT_EQ(Rd32(name + 4), 48u);
    EXPECT_EQ(Rd32(name + 48), ntfs::kAttrVolumeInfo);
    const uint8_t* vi = vol.FindAttribute(ntfs::kAttrVolumeInfo);
    EXPECT_EQ(ntfs::AttrValue(vi)[8], 3);
    EXPECT_EQ(ntfs::AttrValue(vi)[9], 1);

    // $BadClus:$Bad is one sparse run over the file system, nothing initialized.
    MftFile bad;
    ASSERT_TRUE(Record(0, 8, bad));
    bad.SetBaseOnly();
    ASSERT_EQ(bad.CountAttributes(ntfs::kAttrData), 2u);
    const uint8_t* badData = bad.GetAttribute(ntfs::kAttrData, 1);
    EXPECT_EQ(badData[8], 1);
    EXPECT_EQ(Rd64(badData + 48), static_cast<uint64_t>((nSectors - 1) * 512));
    EXPECT_EQ(Rd64(badData + 56), 0u);
    DataRun runs;
    ASSERT_TRUE(runs.Init(badData));
    ASSERT_EQ(runs.GetCount(), 1);
    EXPECT_EQ(runs.GetRun(0)->nLcn, -1);

    // Slots without a system file hold free records, never zeros.
    for (int64_t r : {16, 23}) {
        MftFile rec;
        ASSERT_TRUE(Record(0, r, rec)) << r;
        EXPECT_EQ(rec.GetFlags() & ntfs::kRecFlagInUse, 0);
    }

    // $LogFile reads back as all 0xFF.
    const std::vector<uint8_t> log = Clusters(0, l.LogFile.nFirst, l.LogFile.nClusters);
    EXPECT_TRUE(std::all_of(log.begin(), log.end(), [](uint8_t b) { return b == 0xFF; }));

    // $Bitmap: both areas used, everything else free up to the last cluster,
    // every bit past the volume set.
    const std::vector<uint8_t> bm = Clusters(0, l.Bitmap.nFirst, l.Bitmap.nClusters);
    auto bit = [&bm](int64_t i) { return (bm[static_cast<size_t>(i / 8)] >> (i % 8)) & 1; };
    const int64_t nArea1 = l.Boot.nClusters + l.MftBitmap.nClusters + l.Mft.nClusters;
    const int64_t nArea2 = l.UpCase.nFirst + l.UpCase.nClusters - l.MftMirr.nFirst;
    for (int64_t i = 0; i < static_cast<int64_t>(bm.size()) * 8; ++i) {
        const bool bUsed = i < nArea1 || (i >= l.MftMirr.nFirst && i < l.MftMirr.nFirst + nArea2) || i >= N;
        ASSERT_EQ(bit(i), bUsed ? 1 : 0) << "cluster " << i;
    }

    // $UpCase maps case pairs and leaves the rest.
    const std::vector<uint8_t> up = Clusters(0, l.UpCase.nFirst, l.UpCase.nClusters);
    auto upper = [&up](uint16_t u) { return Rd16(up.data() + 2 * u); };
    EXPECT_EQ(upper(u'a'), u'A');
    EXPECT_EQ(upper(u'A'), u'A');
    EXPECT_EQ(upper(0x00E9), 0x00C9);
    EXPECT_EQ(upper(0x00FF), 0x0178);
    EXPECT_EQ(upper(0x0101), 0x0100);
    EXPECT_EQ(upper(0x03C9), 0x03A9);
    EXPECT_EQ(upper(0x044F), 0x042F);
    EXPECT_EQ(upper(0x00DF), 0x00DF);
    EXPECT_EQ(upper(0xD800), 0xD800);
    EXPECT_EQ(upper(u'.'), u'.');
}

TEST_F(NtfsFormatTest, ReadSideReadsTheNewVolume)
{
    struct Case {
        uint32_t nBps;
        int64_t nSectors;
        uint16_t nSpc;
    };
    for (const Case& c : {Case{512, 1 << 21, 2}, Case{512, 300000, 8}, Case{4096, 65536, 1}, Case{4096, 65536, 16}}) {
        SCOPED_TRACE(testing::Message() << c.nBps << " " << c.nSectors << " " << c.nSpc);
        Attach(c.nBps, c.nSectors);
        ASSERT_TRUE(Format(0, c.nSectors, c.nSpc, L"Zeltrix")) << Error();
        INtfsStd* nts = GetObjectNts();
        wchar_t sz[64] = {};
        ASSERT_TRUE(nts->NtfsGetLabel(0, 0, sz, sizeof(sz)));
        EXPECT_EQ(std::wstring(sz), L"Zeltrix");
        uint8_t nMajor = 0, nMinor = 0;
        ASSERT_TRUE(nts->GetNtfsVolumeInfo(0, 0, &nMajor, &nMinor));
        EXPECT_EQ(nMajor, 3);
        EXPECT_EQ(nMinor, 1);
        EXPECT_TRUE(nts->CheckMftRecord(0, 0, nullptr));

        NtfsFormatLayout l = Layout(c.nBps, c.nSectors, c.nSpc);
        const int64_t T = c.nSectors - 1;
        int32_t bConsistent = -1;
        EXPECT_EQ(nts->GetUsedSectors(0, 0, &bConsistent, 1), UsedClusters(l) * c.nSpc + T % c.nSpc);
        EXPECT_EQ(bConsistent, 1);
        if (c.nBps == 512) {
            EXPECT_EQ(nts->GetFormatUsedSectors(c.nSectors, c.nSpc), UsedClusters(l) * c.nSpc);
        }

        // $MFTMirr holds the first records of $MFT.
        Mft mft;
        ASSERT_TRUE(mft.Open(0, 0, 1, 1, INVALID_HANDLE_VALUE));
        for (int64_t r = 0; r < 4; ++r) {
            MftFile a, b;
            ASSERT_TRUE(mft.ReadMetafileRecord(r, a, 0));
            ASSERT_TRUE(mft.ReadMetafileRecord(r, b, 1));
            EXPECT_EQ(std::memcmp(a.GetRecord(), b.GetRecord(), static_cast<size_t>(a.GetRecordSize())), 0) << r;
        }
        // The label writer takes the new volume as it is.
        ASSERT_TRUE(nts->NtfsSetLabel(0, 0, L"Renamed"));
        ASSERT_TRUE(nts->NtfsGetLabel(0, 0, sz, sizeof(sz)));
        EXPECT_EQ(std::wstring(sz), L"Renamed");
        ClearMftRunList();
    }
}

TEST_F(NtfsFormatTest, AVolumeInsideADiskMatchesOneAtSectorZero)
{
    const int64_t nSectors = 100000;
    Attach(512, nSectors);
    ASSERT_TRUE(Format(0, nSectors, 8, L"Same"));
    std::vector<uint8_t> whole = zxtest::ReadAt(m_img, 0, static_cast<size_t>(nSectors) * 512);

    Attach(512, nSectors + 4096);
    ASSERT_TRUE(Format(2048, nSectors, 8, L"Same"));
    std::vector<uint8_t> inner = zxtest::ReadAt(m_img, 2048 * 512, static_cast<size_t>(nSectors) * 512);
    // Only the hidden-sectors field of both boot sectors differs.
    EXPECT_EQ(Rd32(inner.data() + 28), 2048u);
    EXPECT_EQ(Rd32(inner.data() + (nSectors - 1) * 512 + 28), 2048u);
    for (size_t off : {size_t(28), static_cast<size_t>((nSectors - 1) * 512 + 28)})
        std::memset(inner.data() + off, 0, 4);
    EXPECT_TRUE(inner == whole);
    EXPECT_TRUE(zxtest::ReadAt(m_img, 0, 2048 * 512) == std::vector<uint8_t>(2048 * 512, 0));
    EXPECT_TRUE(zxtest::ReadAt(m_img, static_cast<uint64_t>(2048 + nSectors) * 512, 4096 * 512 - 2048 * 512) ==
                std::vector<uint8_t>(2048 * 512, 0));
}

TEST_F(NtfsFormatTest, BitmapWritersAgree)
{
    // The same layout through both bitmap writers: identical bytes.
    const int64_t nSectors = 300001;
    for (uint16_t nSpc : {uint16_t(1), uint16_t(8)}) {
        SCOPED_TRACE(nSpc);
        Attach(512, nSectors);
        FillFormatParam(m_param, 0, nSectors, nSpc, L"");
        CNtfsFormat fmt;
        fmt.SetSectorSize(512);
        NtfsFormatLayout l;
        fmt.ComputeLayout(&l, nSectors, nSpc);
        ASSERT_TRUE(fmt.WriteSmallBitmap(l, m_param));
        const std::vector<uint8_t> small = Clusters(0, l.Bitmap.nFirst, l.Bitmap.nClusters);
        Attach(512, nSectors);
        std::unique_ptr<IProgress> prg(CreateObjectPrg());
        ASSERT_TRUE(fmt.WriteLargeBitmap(l, m_param, prg.get()));
        EXPECT_TRUE(Clusters(0, l.Bitmap.nFirst, l.Bitmap.nClusters) == small);
    }
}

// ---- requests that cannot be made -------------------------------------------

TEST_F(NtfsFormatTest, RequestsRefused)
{
    struct Case {
        int64_t nSectors;
        uint16_t nSpc;
        int nError;
    };
    Attach(512, 1 << 16);
    for (const Case& c : {Case{1 << 16, 3, 32}, Case{1 << 16, 0, 32}, Case{1 << 16, 8192, 32}, Case{1, 1, 32},
                          Case{6000, 1, 202}}) {
        SCOPED_TRACE(testing::Message() << c.nSectors << "/" << c.nSpc);
        zxtest::LogCapture log;
        EXPECT_FALSE(Format(0, c.nSectors, c.nSpc));
        EXPECT_EQ(Error(), c.nError);
        EXPECT_FALSE(log.Lines().empty());
    }
    EXPECT_FALSE(GetObjectNts()->NtfsFormat(nullptr, m_prg.get()));
}

TEST_F(NtfsFormatTest, NoRoomForTheSecondAreaIsACheckFailure)
{
    // The check's own code (no room) is replaced by the check's failure code.
    Attach(512, 6000);
    zxtest::LogCapture log;
    EXPECT_FALSE(Format(0, 6000, 1));
    EXPECT_EQ(Error(), 202);
    EXPECT_EQ(log.Count("have not sufficient space"), 1u);
}

// The used-space count reads the $Bitmap record alone: a record of $MFT after
// it that cannot be read does not fail the count, a fault in the record does.
TEST_F(NtfsFormatTest, UsedSectorsReadTheBitmapRecordAlone)
{
    const int64_t nSectors = 131072;
    Attach(512, nSectors);
    ASSERT_TRUE(Format(0, nSectors, 8, L"Alone")) << Error();
    const NtfsFormatLayout l = Layout(512, nSectors, 8);
    const int64_t nExpected = UsedClusters(l) * 8 + 7;
    const int64_t nRecord0 = l.Mft.nFirst * 8;  // 1 KiB records: two sectors each
    struct Case {
        const char* pszWhat;
        int64_t nBadSector;
        int64_t nUsed;
    } const cases[] = {
        {"no fault", -1, nExpected},
        {"the record after $Bitmap", nRecord0 + 7 * 2, nExpected},
        {"a record far after it", nRecord0 + 40 * 2 + 1, nExpected},
        {"the $Bitmap record", nRecord0 + 6 * 2 + 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        PlatClearFaults();
        if (c.nBadSector >= 0)
            PlatInjectFault(0, c.nBadSector, 1, PlatFaultReadError);
        zxtest::LogCapture log;
        int32_t bConsistent = -1;
        EXPECT_EQ(GetObjectNts()->GetUsedSectors(0, 0, &bConsistent, 1), c.nUsed);
        EXPECT_EQ(log.Count("Failed to read $BITMAP file record."), c.nUsed == 0 ? 1u : 0u);
    }
    PlatClearFaults();
}

// ---- the bad-sector probe ----------------------------------------------------

TEST_F(NtfsFormatTest, UnreadableSectorsMoveTheSecondArea)
{
    // 64 MiB at 4 KiB clusters: the second area is 614 clusters (4912 sectors).
    const int64_t nSectors = 131072;
    const NtfsFormatLayout l = Layout(512, nSectors, 8);
    const int64_t G = l.UpCase.nFirst + l.UpCase.nClusters - l.MftMirr.nFirst;
    const int64_t A = l.MftMirr.nFirst * 8;
    ASSERT_EQ(G, 614);
    struct Case {
        std::vector<int64_t> bad;   // sectors made unreadable
        int64_t nShift;             // areas the second area moves by
    };
    for (const Case& c : {Case{{A + 100}, 1}, Case{{A}, 1}, Case{{A + G * 8 - 1}, 1}, Case{{A + 5, A + G * 8 + 7}, 2}}) {
        SCOPED_TRACE(c.bad.front());
        Attach(512, nSectors);
        for (int64_t s : c.bad)
            PlatInjectFault(0, s, 1, PlatFaultReadError);
        zxtest::LogCapture log;
        ASSERT_TRUE(Format(0, nSectors, 8, L"Moved")) << Error();
        EXPECT_EQ(log.Count("The bad sector was found"), c.bad.size());
        EXPECT_NE(std::wstring(m_prg->GetStageText()), L"");
        PlatClearFaults();
        const std::vector<uint8_t> b = Sectors(0, 1);
        EXPECT_EQ(static_cast<int64_t>(Rd64(b.data() + 56)), l.MftMirr.nFirst + c.nShift * G);
        // The moved volume is whole: its files read back through the read side.
        wchar_t sz[64] = {};
        ASSERT_TRUE(GetObjectNts()->NtfsGetLabel(0, 0, sz, sizeof(sz)));
        EXPECT_EQ(std::wstring(sz), L"Moved");
        int32_t bConsistent = 0;
        EXPECT_EQ(GetObjectNts()->GetUsedSectors(0, 0, &bConsistent, 1), UsedClusters(l) * 8 + 7);
    }
}

TEST_F(NtfsFormatTest, UnreadableSectorsThatCannotBeAvoided)
{
    struct Case {
        const char* pszWhat;
        int64_t nSectors;
        uint16_t nSpc;
        int64_t nBadOffset;   // from the second area's first sector; -1: in the first area
    };
    const Case cases[] = {
        {"first area", 131072, 8, -1},
        {"no room to move on", 8192, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        Attach(512, c.nSectors);
        const NtfsFormatLayout l = Layout(512, c.nSectors, c.nSpc);
        PlatInjectFault(0, c.nBadOffset < 0 ? 5 : l.MftMirr.nFirst * c.nSpc + c.nBadOffset, 1, PlatFaultReadError);
        zxtest::LogCapture log;
        EXPECT_FALSE(Format(0, c.nSectors, c.nSpc));
        EXPECT_EQ(Error(), 202);
        EXPECT_EQ(log.Count("A great number of bad cluster was found!"), 1u);
        // Nothing was written.
        PlatClearFaults();
        EXPECT_TRUE(Sectors(0, 1) == std::vector<uint8_t>(512, 0));
    }
}

TEST_F(NtfsFormatTest, CancelSeenDuringTheCheckStopsAfterTheBootArea)
{
    const int64_t nSectors = 131072;
    Attach(512, nSectors);
    const NtfsFormatLayout l = Layout(512, nSectors, 8);
    m_bCancel = true;
    EXPECT_FALSE(Format(0, nSectors, 8));
    EXPECT_EQ(Error(), PRG_ERROR_CANCELLED);
    EXPECT_EQ(std::memcmp(Sectors(0, 1).data() + 3, "NTFS    ", 8), 0);
    EXPECT_EQ(Clusters(0, l.MftBitmap.nFirst, 1)[0], 0xFF);
    const std::vector<uint8_t> mft = Clusters(0, l.Mft.nFirst, 1);
    EXPECT_TRUE(std::all_of(mft.begin(), mft.end(), [](uint8_t b) { return b == 0; }));
}

// ---- failed writes -------------------------------------------------------------

TEST_F(NtfsFormatTest, FailedWritesStopWithTheirStepsCode)
{
    const int64_t nSectors = 131072;
    const NtfsFormatLayout l = Layout(512, nSectors, 8);
    struct Case {
        const char* pszWhat;
        int64_t nSector;
        int nError;
    };
    const Case cases[] = {
        {"backup boot sector", nSectors - 1, 203},
        {"$Boot", 3, 203},
        {"$MFT bitmap", l.MftBitmap.nFirst * 8, 219},
        {"$MFT", l.Mft.nFirst * 8 + 20, 204},
        {"root index", l.RootIndex.nFirst * 8, 205},
        {"$Bitmap", l.Bitmap.nFirst * 8, 206},
        {"$MFTMirr", l.MftMirr.nFirst * 8, 207},
        {"$LogFile", l.LogFile.nFirst * 8 + 100, 207},
        {"$UpCase", l.UpCase.nFirst * 8 + 255, 207},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        Attach(512, nSectors);
        PlatInjectFault(0, c.nSector, 1, PlatFaultWriteError);
        zxtest::LogCapture log;
        EXPECT_FALSE(Format(0, nSectors, 8));
        EXPECT_EQ(Error(), c.nError);
        EXPECT_FALSE(log.Lines().empty());
    }
}

} // namespace

// With ZX_NTFS_KEEP naming a folder, formats a table of volumes there and
// lists them in manifest.txt ("image|label|sectors per cluster|sector size"),
// for tests/validate/ntfs-wine.sh to judge with ntfs-3g's tools on the host
// (the Windows build runs this under Wine, where those tools cannot run).
TEST(NtfsFormatWine, FormatsTheTableForTheHost)
{
    const char* pszKeep = std::getenv("ZX_NTFS_KEEP");
    if (!pszKeep || !*pszKeep)
        GTEST_SKIP() << "ZX_NTFS_KEEP not set";
    struct Case {
        const char* pszName;
        uint32_t nSector;
        uint64_t nBytes;
        uint16_t nSpc;
    };
    const Case cases[] = {
        {"w512-8m-c512.img", 512, 8ull << 20, 1},      {"w512-64m-c4k.img", 512, 64ull << 20, 8},
        {"w512-256m-c128k.img", 512, 256ull << 20, 256}, {"w512-1g-c1k.img", 512, 1ull << 30, 2},
        {"w4k-64m-c4k.img", 4096, 64ull << 20, 1},     {"w4k-256m-c64k.img", 4096, 256ull << 20, 16},
    };
    const std::filesystem::path dir(pszKeep);
    std::string manifest;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const int64_t nSectors = static_cast<int64_t>(c.nBytes / c.nSector);
        int nError = -1;
        ASSERT_TRUE(FormatImage(dir / c.pszName, c.nSector, static_cast<uint64_t>(nSectors), 0, nSectors, c.nSpc,
                                L"WineVol", &nError))
            << nError;
        manifest += std::string(c.pszName) + "|WineVol|" + std::to_string(c.nSpc) + "|" + std::to_string(c.nSector) +
                    "\n";
    }
    const std::filesystem::path list = dir / "manifest.txt";
    zxtest::MakeSparseFile(list, 0);
    zxtest::WriteAt(list, 0, manifest.data(), manifest.size());
}

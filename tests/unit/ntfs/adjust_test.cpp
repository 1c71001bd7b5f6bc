// The pieces the engines that move NTFS data share (run encoder, run merge,
// volume bitmap, the sorting of runs against a band), and the resizer's
// refusals: every one leaves the image byte for byte as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>

#include "diskimage.h"
#include "engine/report/progress.h"
#include "ntfs/bitmapwrite.h"
#include "ntfs/mft.h"
#include "ntfs/mftdatarun.h"
#include "ntfs/mftfile.h"
#include "ntfs/ntfsadjust.h"
#include "ntfs/ntfsclusmgr.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfsdefs.h"
#include "ntfs/ntfsfmt.h"
#include "ntfs/ntfsresize.h"
#include "ntfs/ntfsstd.h"
#include "ntfs/quickmoventfs.h"
#include "ntfs/recbuild.h"
#include "ntfs/runencode.h"
#include "ntfstest.h"
#include "platform/image/imagedisks.h"
#include "testenv.h"

using namespace ntfstest;

namespace {

using Runs = std::vector<ClusterExtent>;

std::string Show(const Runs& r)
{
    std::string s;
    for (const ClusterExtent& e : r)
        s += "{" + std::to_string(e.nStart) + "," + std::to_string(e.nCount) + "}";
    return s;
}

} // namespace

TEST(RunEncoderTest, SmallestFieldsAndTheirEdges)
{
    struct Case {
        const char* what;
        Runs runs;
        std::vector<uint8_t> pairs;   // without the terminator
    } cases[] = {
        {"one run", {{0x1000, 8}}, {0x21, 0x08, 0x00, 0x10}},
        {"offset whose top bit is set takes a byte more", {{0x80, 1}}, {0x21, 0x01, 0x80, 0x00}},
        {"count of 127 in one byte, 128 in two", {{1, 127}, {2, 128}}, {0x11, 127, 1, 0x12, 0x80, 0x00, 1}},
        {"count of 2^31 - 1 in four bytes", {{5, 0x7FFFFFFF}}, {0x14, 0xFF, 0xFF, 0xFF, 0x7F, 5}},
        {"count of 2^31 in five bytes", {{5, 0x80000000u}}, {0x15, 0x00, 0x00, 0x00, 0x80, 0x00, 5}},
        {"count of 2^32 - 1 in five bytes", {{5, 0xFFFFFFFFu}}, {0x15, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 5}},
        {"a run below the previous gets a negative offset", {{1000, 1}, {10, 1}},
         {0x21, 0x01, 0xE8, 0x03, 0x21, 0x01, 0x22, 0xFC}},
        {"one byte of negative offset", {{100, 1}, {90, 2}}, {0x11, 0x01, 100, 0x11, 0x02, 0xF6}},
        {"a sparse run has no offset and does not move the base", {{-1, 16}, {0x20, 4}, {-1, 2}, {0x30, 1}},
         {0x01, 0x10, 0x11, 0x04, 0x20, 0x01, 0x02, 0x11, 0x01, 0x10}},
        {"a run of no clusters is left out", {{7, 0}, {9, 1}}, {0x11, 0x01, 0x09}},
        {"eight-byte offsets", {{0x10, 1}, {0x0123456789ABCDll + 0x10, 1}},
         {0x11, 0x01, 0x10, 0x71, 0x01, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> a = NonResident(0x80, {0x11, 0x01, 0x01}, 4096, 0, u"ab");
        const uint32_t nHead = ntfs::Rd16(a.data() + ntfs::kAttrMappingPairs);
        std::vector<uint8_t> out;
        const uint32_t nLen = EncodeAttrRuns(a.data(), c.runs, out);
        std::vector<uint8_t> want(a.begin(), a.begin() + nHead);
        want.insert(want.end(), c.pairs.begin(), c.pairs.end());
        want.push_back(0);
        want.resize((want.size() + 7) & ~static_cast<size_t>(7), 0);
        ntfs::Wr32(want.data() + ntfs::kAttrLength, static_cast<uint32_t>(want.size()));
        EXPECT_EQ(nLen, want.size()) << c.what;
        EXPECT_EQ(out, want) << c.what;
        // What the decoder reads back is what went in.
        std::vector<DataRunEntry> back;
        ASSERT_TRUE(DataRun::DecodeBytes(out.data() + nHead, out.size() - nHead, back)) << c.what;
        Runs kept;
        for (const ClusterExtent& r : c.runs)
            if (r.nCount)
                kept.push_back(r);
        ASSERT_EQ(back.size(), kept.size()) << c.what;
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(back[i].nLcn, kept[i].nStart) << c.what;
            EXPECT_EQ(back[i].nLength, static_cast<int64_t>(kept[i].nCount)) << c.what;
        }
    }
}

TEST(RunEncoderTest, MergeJoinsOnlyTouchingRuns)
{
    struct Case {
        const char* what;
        Runs in, out;
    } cases[] = {
        {"touching", {{10, 5}, {15, 3}}, {{10, 8}}},
        {"three in a row", {{10, 5}, {15, 3}, {18, 2}}, {{10, 10}}},
        {"a gap", {{10, 5}, {16, 3}}, {{10, 5}, {16, 3}}},
        {"backwards", {{15, 3}, {10, 5}}, {{15, 3}, {10, 5}}},
        {"sparse runs stay apart", {{-1, 5}, {-1, 3}}, {{-1, 5}, {-1, 3}}},
        {"a sparse run breaks a chain", {{10, 5}, {-1, 3}, {15, 1}}, {{10, 5}, {-1, 3}, {15, 1}}},
        {"no join past 32 bits", {{0, 0xFFFFFFFFu}, {0xFFFFFFFFll, 1}}, {{0, 0xFFFFFFFFu}, {0xFFFFFFFFll, 1}}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        Runs r = c.in;
        MergeAdjacentExtents(r);
        EXPECT_EQ(Show(r), Show(c.out)) << c.what;
    }
}

TEST(RecordImageTest, WalkTellsTheEndFromDamage)
{
    std::vector<uint8_t> rec = MakeRecord({Resident(0x10, std::vector<uint8_t>(48, 1)),
                                           NonResident(0x80, {0x11, 0x04, 0x20}, 16384)});
    ASSERT_TRUE(UnfixupFileRecord(rec.data(), static_cast<int32_t>(rec.size())));
    {
        CAttrWalk walk(rec.data(), 1024);
        const uint8_t* a;
        int n = 0;
        CAttrWalk::Step s;
        while ((s = walk.Next(&a)) == CAttrWalk::Attribute)
            ++n;
        EXPECT_EQ(s, CAttrWalk::End);
        EXPECT_EQ(n, 2);
    }
    // An attribute length of 0 would walk in place for ever.
    std::vector<uint8_t> bad = rec;
    ntfs::Wr32(bad.data() + ntfs::Rd16(bad.data() + ntfs::kRecFirstAttr) + ntfs::kAttrLength, 0);
    CAttrWalk walk(bad.data(), 1024);
    const uint8_t* a;
    EXPECT_EQ(walk.Next(&a), CAttrWalk::Damaged);

    // A rebuilt record counts an attribute that no longer fits and refuses to
    // go to disk.
    CRecordImage image;
    ASSERT_TRUE(image.Start(rec.data(), 1024));
    std::vector<uint8_t> big(1000, 0);
    image.Append(big.data(), 1000);
    image.End();
    EXPECT_FALSE(image.Fits());
    std::vector<uint8_t> disk;
    EXPECT_FALSE(image.ToDisk(disk));
    CRecordImage small;
    ASSERT_TRUE(small.Start(rec.data(), 1024));
    small.End();
    ASSERT_TRUE(small.ToDisk(disk));
    EXPECT_TRUE(IsValidFileRecord(disk.data(), 1024));
}

namespace {

// Captures the sectors a bitmap writer writes.
std::map<int64_t, std::vector<uint8_t>> Capture(const NtfsClusMgr& map, const Runs& extents, uint32_t nSpc,
                                                 uint32_t nBps, BitmapRoad road)
{
    std::map<int64_t, std::vector<uint8_t>> out;
    BitmapWriteTarget t;
    t.pExtents = &extents;
    t.nSecPerClus = nSpc;
    t.nBytesPerSector = nBps;
    t.write = [&](int64_t nSector, const uint8_t* p, int32_t nCount) {
        for (int32_t i = 0; i < nCount; ++i)
            out[nSector + i].assign(p + static_cast<size_t>(i) * nBps, p + static_cast<size_t>(i + 1) * nBps);
        return true;
    };
    EXPECT_TRUE(WriteVolumeBitmap(map, t, road));
    return out;
}

} // namespace

TEST(VolumeBitmapTest, ChunkedAndInMemoryRoadsAgree)
{
    std::mt19937 rng(7);
    struct Case {
        const char* what;
        uint32_t nSpc, nBps;
        Runs extents;
        uint32_t nTotal;
    } cases[] = {
        {"one extent, total inside the last byte", 1, 512, {{40, 3}}, 12000},
        {"split extents, total at a byte edge", 2, 512, {{100, 1}, {7, 2}, {300, 1}}, 16384},
        {"more than one chunk per extent", 1, 512, {{50000, 20000}, {10, 3}}, 70000000},
        {"4096-byte sectors", 1, 4096, {{5, 4}}, 100000},
    };
    for (const Case& c : cases) {
        NtfsClusMgr map;
        map.SetTotalClusters(c.nTotal);
        for (int i = 0; i < 400; ++i) {
            uint32_t a = rng() % c.nTotal;
            map.AddUsed(a, 1 + rng() % (i % 7 == 0 ? 5000 : 40));
        }
        map.AddUsed(0, 3);
        map.AddUsed(c.nTotal - 1, 1);
        auto mem = Capture(map, c.extents, c.nSpc, c.nBps, BitmapRoad::Auto);
        auto chunked = Capture(map, c.extents, c.nSpc, c.nBps, BitmapRoad::Chunked);
        EXPECT_TRUE(mem == chunked) << c.what;
        // Bit X is cluster X: used clusters set, free ones clear, every bit
        // past the last cluster set.
        std::vector<uint8_t> bits;
        for (const ClusterExtent& e : c.extents)
            for (int64_t s = 0; s < static_cast<int64_t>(e.nCount) * c.nSpc; ++s) {
                const auto& sec = mem[e.nStart * c.nSpc + s];
                bits.insert(bits.end(), sec.begin(), sec.end());
            }
        const int64_t nBits = static_cast<int64_t>(bits.size()) * 8;
        for (int64_t x = 0; x < nBits; x += (x < c.nTotal ? 1 + static_cast<int64_t>(rng() % 97) : 1)) {
            const bool bSet = (bits[static_cast<size_t>(x / 8)] >> (x % 8)) & 1;
            const bool bWant = x >= c.nTotal || map.IsUsed(static_cast<uint32_t>(x), 1);
            ASSERT_EQ(bSet, bWant) << c.what << " bit " << x;
        }
    }
}

namespace {

// The frame's steps opened on a volume, for the tables below.
class ProbeAdjust : public CNtfsAdjust {
public:
    bool Open(IProgress* pProgress, int64_t nBandStart, int64_t nBandEnd, int64_t nShift, int64_t nTotal)
    {
        ResetAdjust();
        m_pProgress = pProgress;
        if (!m_Io.Open(0, 0))
            return false;
        std::vector<uint8_t> sec(4096);
        m_Io.ReadSector(sec.data(), 0, 1);
        NtfsDbrInfo info;
        CNtfsDBR().Parse(sec.data(), &info);
        m_nSecPerClus = DecodeSecPerClus(info.nSecPerClusCode);
        m_nBytesPerSector = info.nBytesPerSector;
        m_nRecordSize = info.nFileRecordSize;
        m_nOldClusters = info.nTotalSectors / m_nSecPerClus;
        ClearMftRunList();
        if (!m_Mft.Open(0, 0, 1, 0, INVALID_HANDLE_VALUE) || !CollectMftFrNumbers() ||
            !InitNewPartBadClusterInfo(0, 0, m_nOldClusters))
            return false;
        m_nBandStart = nBandStart;
        m_nBandEnd = nBandEnd;
        m_nShift = nShift;
        m_ClusMgr.SetTotalClusters(nTotal);
        return true;
    }
    bool Enum(std::vector<uint64_t>& move, std::vector<uint64_t>& mftMove, std::vector<uint64_t>* pRenumber)
    {
        return EnumFileRecord(move, mftMove, pRenumber);
    }
    bool Runs_(const std::vector<DataRunEntry>& runs, bool bRetry, Runs& out, std::vector<MoveItem>& items)
    {
        return MoveRuns(runs, bRetry, out, &items);
    }
    NtfsClusMgr& Map() { return m_ClusMgr; }
    int64_t ToMove() const { return m_nClustersToMove; }

private:
    void ProgressTexts(const wchar_t*, const wchar_t*) override {}
    const wchar_t* BitmapTextFormat() const override { return L"%d"; }
    bool MarkAndListRecord(int64_t r) const override
    {
        return r != ntfsrec::kMftMirr && r != ntfsrec::kBitmap && CNtfsAdjust::MarkAndListRecord(r);
    }
};

struct FormattedVolume {
    zxtest::TempDir tmp;
    std::filesystem::path img;
    NtfsFormatLayout layout{};
    int64_t nSectors = 0;
    uint16_t nSpc = 0;

    bool Make(uint32_t nSector, uint64_t nBytes, uint16_t nSpcWanted)
    {
        img = tmp / "vol.img";
        nSectors = static_cast<int64_t>(nBytes / nSector);
        nSpc = nSpcWanted;
        CNtfsFormat fmt;
        fmt.SetSectorSize(nSector);
        fmt.ComputeLayout(&layout, nSectors, nSpc);
        return FormatImage(img, nSector, static_cast<uint64_t>(nSectors), 0, nSectors, nSpc, L"Probe");
    }
};

bool Has(const std::vector<uint64_t>& v, uint64_t n) { return std::find(v.begin(), v.end(), n) != v.end(); }

} // namespace

TEST(RunSortingTest, RecordsAgainstTheNewEnd)
{
    FormattedVolume vol;
    ASSERT_TRUE(vol.Make(512, 64ull << 20, 8));
    const NtfsFormatLayout& l = vol.layout;
    struct Case {
        const char* what;
        int64_t N;
        bool bLogListed, bMftListed;
    } cases[] = {
        {"the new end cuts through $LogFile", l.LogFile.nFirst + 3, true, false},
        {"the new end cuts through $MFT", l.Mft.nFirst + 1, true, true},
        {"the new end lies past all metadata", vol.nSectors / vol.nSpc - 1, false, false},
    };
    for (const Case& c : cases) {
        zxtest::ImageDiskList disks(zxtest::DiskEntry(vol.img, "sector=512"));
        std::unique_ptr<IProgress> prg(CreateObjectPrg());
        ProbeAdjust probe;
        ASSERT_TRUE(probe.Open(prg.get(), c.N, INT64_MAX, 0, c.N)) << c.what;
        std::vector<uint64_t> move, mftMove;
        ASSERT_TRUE(probe.Enum(move, mftMove, nullptr)) << c.what;
        EXPECT_EQ(Has(move, ntfsrec::kLogFile), c.bLogListed) << c.what;
        EXPECT_EQ(Has(mftMove, ntfsrec::kMft), c.bMftListed) << c.what;
        // $MFT's records go to their own list only; $MFTMirr, $Bitmap and
        // $BadClus to none; no record twice.
        EXPECT_FALSE(Has(move, ntfsrec::kMft)) << c.what;
        for (uint64_t r : {ntfsrec::kMftMirr, ntfsrec::kBitmap, ntfsrec::kBadClus}) {
            EXPECT_FALSE(Has(move, static_cast<uint64_t>(r))) << c.what << " record " << r;
            EXPECT_FALSE(Has(mftMove, static_cast<uint64_t>(r))) << c.what << " record " << r;
        }
        std::vector<uint64_t> sorted = move;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << c.what;
        // A straddling run keeps its part below the end, marked used.
        if (c.bLogListed && c.N > l.LogFile.nFirst) {
            EXPECT_TRUE(probe.Map().IsUsed(static_cast<uint32_t>(l.LogFile.nFirst),
                                           static_cast<uint32_t>(c.N - l.LogFile.nFirst)))
                << c.what;
        }
        // $Bitmap's and $MFTMirr's clusters are left for the drivers.
        if (l.Bitmap.nFirst < c.N) {
            EXPECT_FALSE(probe.Map().IsUsed(static_cast<uint32_t>(l.Bitmap.nFirst), 1)) << c.what;
        }
        if (l.MftMirr.nFirst < c.N) {
            EXPECT_FALSE(probe.Map().IsUsed(static_cast<uint32_t>(l.MftMirr.nFirst), 1)) << c.what;
        }
        EXPECT_EQ(probe.ToMove() > 0, c.bLogListed || c.bMftListed) << c.what;
    }
}

TEST(RunSortingTest, RunsAgainstABand)
{
    FormattedVolume vol;
    ASSERT_TRUE(vol.Make(512, 8ull << 20, 1));
    struct Case {
        const char* what;
        int64_t nShift;
        std::vector<DataRunEntry> runs;
        Runs want;
        int nItems;
    } cases[] = {
        // Band [900, 950); the map has [500, 900) free and nothing else.
        {"inside stays", 0, {{100, 0, 10}}, {{100, 10}}, 0},
        {"ending at the band's start is outside", 0, {{890, 0, 10}}, {{890, 10}}, 0},
        {"starting at the band's end is outside", 0, {{950, 0, 10}}, {{950, 10}}, 0},
        {"straddling the start keeps its head", 0, {{895, 0, 10}}, {{895, 5}, {500, 5}}, 1},
        {"straddling the end keeps its tail", 0, {{945, 0, 10}}, {{500, 5}, {950, 5}}, 1},
        {"covering keeps head and tail", 0, {{890, 0, 70}}, {{890, 10}, {500, 50}, {950, 10}}, 1},
        {"wholly in the band", 0, {{910, 0, 20}}, {{500, 20}}, 1},
        {"sparse runs pass", 0, {{-1, 0, 20}, {920, 20, 5}}, {{-1, 20}, {500, 5}}, 1},
        {"a shift renumbers what stays", 30, {{100, 0, 10}, {960, 10, 4}}, {{130, 10}, {990, 4}}, 0},
    };
    for (const Case& c : cases) {
        zxtest::ImageDiskList disks(zxtest::DiskEntry(vol.img, "sector=512"));
        std::unique_ptr<IProgress> prg(CreateObjectPrg());
        ProbeAdjust probe;
        ASSERT_TRUE(probe.Open(prg.get(), 900, 950, c.nShift, 16000)) << c.what;
        probe.Map().Clear();
        probe.Map().AddUsed(0, 500);
        probe.Map().AddUsed(900 + static_cast<uint32_t>(c.nShift), 16000);
        Runs out;
        std::vector<MoveItem> items;
        ASSERT_TRUE(probe.Runs_(c.runs, false, out, items)) << c.what;
        MergeAdjacentExtents(out);
        EXPECT_EQ(Show(out), Show(c.want)) << c.what;
        EXPECT_EQ(static_cast<int>(items.size()), c.nItems) << c.what;
        for (const MoveItem& item : items) {
            int64_t n = 0;
            for (const ClusterExtent& d : item.dest)
                n += d.nCount;
            EXPECT_EQ(n, item.nCount) << c.what;
            EXPECT_GE(item.nSource, 900) << c.what;
            EXPECT_LE(item.nSource + item.nCount, 950) << c.what;
        }
    }
}

namespace {

// A progress object whose answers a test steers: an abort from a stage on,
// a fault injected when the real pass begins.
class SteeredProgress : public CProgress {
public:
    int nAbortFromStage = 0;   // 0: never
    bool bFaultBootAtRealPass = false;
    int nStages = 0;
    int GetStageWeight() override
    {
        ++nStages;
        return CProgress::GetStageWeight();
    }
    int IsAborted() override { return (nAbortFromStage && nStages >= nAbortFromStage) ? 1 : CProgress::IsAborted(); }
    void SetCancelable(int b) override
    {
        if (!b && bFaultBootAtRealPass)
            PlatInjectFault(0, 0, 1, PlatFaultReadError);
        CProgress::SetCancelable(b);
    }
};

std::vector<uint8_t> WholeFile(const std::filesystem::path& p)
{
    std::vector<uint8_t> v(static_cast<size_t>(std::filesystem::file_size(p)));
    std::ifstream f(p, std::ios::binary);
    f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size()));
    return v;
}

NtfsResizeParam ResizeParam(int64_t nOld, int64_t nNew, uint16_t nSpc)
{
    NtfsResizeParam p;
    std::memset(&p, 0, sizeof(p));
    p.nOldSectors = nOld;
    p.nFsSectors = nOld;
    p.nNewSectors = nNew;
    p.nSecPerClus = nSpc;
    p.hSourceVolume = INVALID_HANDLE_VALUE;
    return p;
}

// Record n of the volume on disk 0 changed by fn and written back.
void EditRecord(int64_t n, const std::function<void(CRecordImage&, const uint8_t* pRecord)>& fn)
{
    ClearMftRunList();
    Mft mft;
    ASSERT_TRUE(mft.Open(0, 0, 1, 1, INVALID_HANDLE_VALUE));
    MftFile rec;
    ASSERT_TRUE(mft.ReadFileRecord(n, rec, 0));
    CRecordImage image;
    ASSERT_TRUE(image.Start(rec.GetRecord(), static_cast<uint32_t>(rec.GetRecordSize())));
    fn(image, rec.GetRecord());
    image.End();
    std::vector<uint8_t> disk;
    ASSERT_TRUE(image.ToDisk(disk));
    ASSERT_TRUE(mft.WriteFileRecord(n, disk.data()));
}

// $Bitmap's record with an attribute list in front of its $DATA.
void GiveBitmapAnAttributeList(const FormattedVolume&)
{
    EditRecord(ntfsrec::kBitmap, [](CRecordImage& image, const uint8_t* pRecord) {
        std::vector<uint8_t> list = Resident(0x20, std::vector<uint8_t>(32, 0));
        CAttrWalk walk(pRecord, 1024);
        const uint8_t* a;
        while (walk.Next(&a) == CAttrWalk::Attribute) {
            if (ntfs::Rd32(a) > 0x20 && !list.empty()) {
                image.Append(list.data(), static_cast<uint32_t>(list.size()));
                list.clear();
            }
            image.Append(a, ntfs::Rd32(a + 4));
        }
    });
}

} // namespace

TEST(ResizeRefusalTest, NothingIsWrittenWhenTheResizeCannotRun)
{
    struct Case {
        const char* what;
        int64_t nNewPercent;   // of the volume; 0: a size past 2^32 clusters
        int nAbortFromStage;
        std::function<void(const FormattedVolume&)> prepare;
        int nError;
    } cases[] = {
        {"a shrink that cannot fit", 3, 0, nullptr, 215},
        {"cancelled in the analysis", 50, 3, nullptr, 23},
        {"cancelled in the checking pass", 20, 4, nullptr, 23},
        {"2^32 clusters or more", 0, 0, nullptr, 32},
        {"a volume marked for a check", 50, 0,
         [](const FormattedVolume&) { ASSERT_TRUE(GetObjectNts()->SetDirtyFlag(0, 0, 1)); }, 221},
        {"a journal with work left in it", 50, 0,
         [](const FormattedVolume& v) {
             std::vector<uint8_t> page(4096, 0);
             std::memcpy(page.data(), "RSTR", 4);
             ntfs::Wr16(page.data() + 4, 0x1E);
             ntfs::Wr16(page.data() + 6, 9);
             ntfs::Wr32(page.data() + 0x10, 4096);
             ntfs::Wr32(page.data() + 0x14, 4096);
             ntfs::Wr16(page.data() + 0x18, 0x40);
             ntfs::Wr16(page.data() + 0x40 + 0x0C, 0);   // a client in use
             ntfs::Wr16(page.data() + 0x40 + 0x0E, 0);   // not closed cleanly
             ASSERT_TRUE(ApplyUpdateSequence(page.data(), 4096));
             zxtest::WriteAt(v.img, static_cast<uint64_t>(v.layout.LogFile.nFirst) * v.nSpc * 512, page.data(),
                             page.size());
         },
         221},
        {"$Bitmap with an attribute list", 50, 0,
         GiveBitmapAnAttributeList,
         220},
    };
    for (const Case& c : cases) {
        FormattedVolume vol;
        ASSERT_TRUE(vol.Make(512, 32ull << 20, 8)) << c.what;
        zxtest::ImageDiskList disks(zxtest::DiskEntry(vol.img, "sector=512"));
        if (c.prepare)
            c.prepare(vol);
        const std::vector<uint8_t> before = WholeFile(vol.img);
        PlatClearFaults();
        SteeredProgress prg;
        prg.nAbortFromStage = c.nAbortFromStage;
        const int64_t nNew = c.nNewPercent ? vol.nSectors * c.nNewPercent / 100 : (int64_t{1} << 32) * vol.nSpc + 2;
        NtfsResizeParam p = ResizeParam(vol.nSectors, nNew, vol.nSpc);
        ClearMftRunList();
        EXPECT_FALSE(GetObjectNts()->NtfsResize(&p, &prg, 0, 0)) << c.what;
        EXPECT_EQ(prg.GetErrorCode(), c.nError) << c.what;
        EXPECT_EQ(PlatGetWriteCount(0), 0u) << c.what;
        EXPECT_TRUE(WholeFile(vol.img) == before) << c.what;
    }
}

TEST(QuickMoveRefusalTest, NothingIsWrittenWhenTheQuickMoveCannotRun)
{
    // The volume lies at sector 0 with clusters of 8 sectors and a boot area
    // of 2 clusters; it moves towards the end of the disk.
    struct Case {
        const char* what;
        int64_t nNewStart;
        int nAbortFromStage;
        std::function<void(const FormattedVolume&)> prepare;
        int nError;
    } cases[] = {
        {"a shift that is not a whole number of clusters", 8 * 40 + 3, 0, nullptr, 32},
        {"a shift one cluster short of the boot area", 8, 0, nullptr, 32},
        {"a new start before the disk", -16, 0, nullptr, 32},
        {"cancelled in the analysis", 8 * 40, 3, nullptr, 23},
        {"cancelled in the checking pass", 8 * 40, 4, nullptr, 23},
        {"a volume marked for a check", 8 * 40, 0,
         [](const FormattedVolume&) { ASSERT_TRUE(GetObjectNts()->SetDirtyFlag(0, 0, 1)); }, 221},
        {"$Bitmap with an attribute list", 8 * 40, 0,
         GiveBitmapAnAttributeList,
         220},
    };
    for (const Case& c : cases) {
        FormattedVolume vol;
        ASSERT_TRUE(vol.Make(512, 32ull << 20, 8)) << c.what;
        zxtest::ImageDiskList disks(zxtest::DiskEntry(vol.img, "sector=512"));
        if (c.prepare)
            c.prepare(vol);
        const std::vector<uint8_t> before = WholeFile(vol.img);
        PlatClearFaults();
        SteeredProgress prg;
        prg.nAbortFromStage = c.nAbortFromStage;
        QuickMoveParam p{0, 0, c.nNewStart, vol.nSectors - 1, vol.nSectors, vol.nSpc, 1};
        ClearMftRunList();
        EXPECT_FALSE(GetObjectNts()->NtfsQuickMove(&p, &prg, 0, 0)) << c.what;
        EXPECT_EQ(prg.GetErrorCode(), c.nError) << c.what;
        EXPECT_EQ(PlatGetWriteCount(0), 0u) << c.what;
        EXPECT_TRUE(WholeFile(vol.img) == before) << c.what;
    }
    // Equal starts: done at once, nothing written.
    FormattedVolume vol;
    ASSERT_TRUE(vol.Make(512, 32ull << 20, 8));
    zxtest::ImageDiskList disks(zxtest::DiskEntry(vol.img, "sector=512"));
    PlatClearFaults();
    std::unique_ptr<IProgress> prg(CreateObjectPrg());
    QuickMoveParam p{0, 0, 0, vol.nSectors - 1, vol.nSectors, vol.nSpc, 1};
    EXPECT_TRUE(GetObjectNts()->NtfsQuickMove(&p, prg.get(), 1, 0));
    EXPECT_EQ(PlatGetWriteCount(0), 0u);
}

TEST(ResizeRefusalTest, EqualSizesSucceedWithoutOpeningTheDisk)
{
    UseNoDisks();
    std::unique_ptr<IProgress> prg(CreateObjectPrg());
    NtfsResizeParam p = ResizeParam(1000, 1000, 8);
    EXPECT_TRUE(GetObjectNts()->NtfsResize(&p, prg.get(), 0, 0));
    EXPECT_TRUE(GetObjectNts()->NtfsResize(&p, prg.get(), 1, 0));
    EXPECT_EQ(prg->GetErrorCode(), 0);
}

TEST(ResizeRefusalTest, AnUnreadableBootSectorStopsTheShrinkBeforeTheMirror)
{
    FormattedVolume vol;
    ASSERT_TRUE(vol.Make(512, 32ull << 20, 8));
    zxtest::ImageDiskList disks(zxtest::DiskEntry(vol.img, "sector=512"));
    ClearMftRunList();
    Mft mft;
    ASSERT_TRUE(mft.Open(0, 0, 1, 1, INVALID_HANDLE_VALUE));
    MftFile rec1;
    ASSERT_TRUE(mft.ReadFileRecord(ntfsrec::kMftMirr, rec1, 0));
    const std::vector<uint8_t> record1(rec1.GetRecord(), rec1.GetRecord() + rec1.GetRecordSize());
    const std::vector<uint8_t> boot = zxtest::ReadAt(vol.img, 0, 512);
    SteeredProgress prg;
    prg.bFaultBootAtRealPass = true;
    // A third of the volume: $MFTMirr, which lies a third in, has to move.
    NtfsResizeParam p = ResizeParam(vol.nSectors, vol.nSectors * 30 / 100, vol.nSpc);
    ClearMftRunList();
    EXPECT_FALSE(GetObjectNts()->NtfsResize(&p, &prg, 0, 0));
    EXPECT_EQ(prg.GetErrorCode(), 33);
    PlatClearFaults();
    EXPECT_EQ(zxtest::ReadAt(vol.img, 0, 512), boot);
    ClearMftRunList();
    Mft after;
    ASSERT_TRUE(after.Open(0, 0, 1, 1, INVALID_HANDLE_VALUE));
    MftFile now;
    ASSERT_TRUE(after.ReadFileRecord(ntfsrec::kMftMirr, now, 0));
    EXPECT_TRUE(std::equal(record1.begin(), record1.end(), now.GetRecord())) << "record 1 was rewritten";
}

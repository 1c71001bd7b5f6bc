// The exFAT formatter on image disks: the volumes it writes read back by the
// library's own read side, its boot regions and tables checked byte by byte,
// its refusals, cancelling and failed writes.
#include <cstdlib>
#include <cstring>

#include "exfat/exfat.h"
#include "exfat/exfatboot.h"
#include "exfat/exfatdir.h"
#include "exfat/exfatfmt.h"
#include "exfat/upcase.h"
#include "ntfs/ntfsfmtdata.h"
#include "exfatfile.h"
#include "exfattest.h"
#include "ondisk/lebytes.h"
#include "fat/fatfmt.h"
#include "platform/clock.h"
#include "engine/report/progress.h"

using namespace exfattest;

namespace {

struct Request {
    uint32_t nBytesPerSector = 512;
    uint64_t nTotalSectors = 0;
    uint32_t nSecPerClus = 0;  // 0: the library's default
    std::u16string strLabel = u"EXLABEL";
    uint64_t nStartSector = 0;
};

ExFatFormatBlock MakeBlock(const Request& req)
{
    ExFatFormatBlock b{};
    b.nDiskIndex = 0;
    b.nStartSector = static_cast<int64_t>(req.nStartSector);
    b.nSectorCount = static_cast<int64_t>(req.nTotalSectors);
    b.nHiddenSectors = static_cast<int64_t>(req.nStartSector);
    for (size_t i = 0; i < req.strLabel.size() && i < 63; ++i)
        b.szLabel[i] = static_cast<uint16_t>(req.strLabel[i]);
    b.nSecPerClus = req.nSecPerClus;
    b.nHeads = 255;
    b.nSectorsPerTrack = 63;
    return b;
}

// A progress object whose user presses Cancel at the n-th question.
class CancelAt : public CProgress {
public:
    explicit CancelAt(int nAt) : m_nAt(nAt) {}
    int IsAborted() override { return ++m_nAsked >= m_nAt ? 1 : 0; }

private:
    int m_nAt;
    int m_nAsked = 0;
};

// The up-case table decompressed as a reader of the volume does: a unit
// equal to its position maps to itself, 0xFFFF and a count skip that many.
std::vector<uint16_t> Decompress(const std::vector<uint8_t>& vec, bool* pExact)
{
    std::vector<uint16_t> out;
    for (size_t i = 0; i + 1 < vec.size(); i += 2) {
        const uint16_t u = GetLe16(&vec[i]);
        if (u == 0xFFFF && out.size() != 0xFFFF && i + 3 < vec.size()) {
            const uint16_t n = GetLe16(&vec[i + 2]);
            for (uint32_t k = 0; k < n; ++k)
                out.push_back(static_cast<uint16_t>(out.size()));
            i += 2;
        } else {
            out.push_back(u);
        }
    }
    *pExact = out.size() == 0x10000;
    return out;
}

} // namespace

TEST(ExFatFormat, UpcaseTableCoversEveryUnitOnce)
{
    const std::vector<uint8_t>& vec = ExFatUpcaseTable();
    bool bExact = false;
    const std::vector<uint16_t> full = Decompress(vec, &bExact);
    ASSERT_TRUE(bExact) << full.size() << " units";
    const std::pair<uint16_t, uint16_t> cases[] = {
        {u'a', u'A'},   {u'z', u'Z'},   {u'A', u'A'},   {0x00E9, 0x00C9}, {0x00FF, 0x0178}, {0x00DF, 0x00DF},
        {0x03B1, 0x0391}, {0x0430, 0x0410}, {0x1F80, 0x1F88}, {0xD800, 0xD800}, {0xFF41, 0xFF21}, {0xFFFF, 0xFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(full[c.first], c.second) << std::hex << c.first;
        EXPECT_EQ(ExFatUpcaseUnit(c.first), c.second) << std::hex << c.first;
    }
    // Names compare alike on the exFAT and the NTFS volumes we make.
    for (uint32_t u = 0; u < 0x10000; ++u)
        ASSERT_EQ(full[u], ntfsfmt::UpCaseUnit(static_cast<uint16_t>(u))) << std::hex << u;
    // Compressed: far below the 128 KiB of the whole table.
    EXPECT_LT(vec.size(), 8192u);
}

// Each size class at both sector sizes, read back through the library.
TEST(ExFatFormat, VolumesReadBackThroughTheLibrary)
{
    struct Row {
        uint32_t nBps;
        uint64_t nTotal;
        uint32_t nSpc;
        uint64_t nStart;
    };
    const Row rows[] = {
        {512, 2048, 0, 0},          // 1 MiB, the smallest volume
        {512, 2048, 1, 2048},
        {512, 16384, 0, 63},
        {512, 614400, 0, 2048},
        {512, 614400, 256, 0},
        {4096, 256, 0, 0},
        {4096, 76800, 0, 256},
        {4096, 76800, 16, 0},
    };
    CManualClock clock;
    clock.SetLocalTime(PlatLocalTime{2024, 12, 31, 23, 59, 58, 999});
    CScopedClock scoped(&clock);
    IExFat* pEx = GetExFatObject();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.nTotal) + " sectors of " + std::to_string(row.nBps) + ", " +
                     std::to_string(row.nSpc) + " per cluster, at " + std::to_string(row.nStart));
        zxtest::TempDir dir;
        const fs::path img = dir / "ex.img";
        zxtest::MakeSparseFile(img, (row.nStart + row.nTotal) * row.nBps);
        SectorDisk disk(img, row.nBps);
        Request req;
        req.nBytesPerSector = row.nBps;
        req.nTotalSectors = row.nTotal;
        req.nSecPerClus = row.nSpc;
        req.nStartSector = row.nStart;
        req.strLabel = u"Caf\u00e9 Ok";
        const ExFatFormatBlock block = MakeBlock(req);
        CProgress progress;
        ASSERT_EQ(pEx->ExFatFormat(&block, &progress), 0);
        EXPECT_EQ(progress.GetErrorCode(), 0);

        const uint32_t nSpc = row.nSpc ? row.nSpc : pEx->ExFatGetDefaultClusterSize(row.nTotal, row.nBps);
        uint64_t nTotal = 0;
        uint32_t nGotSpc = 0;
        ASSERT_EQ(pEx->ExFatGetGeometry(0, row.nStart, &nTotal, &nGotSpc), 1);
        EXPECT_EQ(nTotal, row.nTotal);
        EXPECT_EQ(nGotSpc, nSpc);
        wchar_t szLabel[64] = {};
        ASSERT_EQ(pEx->ExFatGetLabel(0, row.nStart, szLabel, 64), 1);
        EXPECT_EQ(std::wstring(szLabel), L"Caf\u00e9 Ok");
        uint32_t nSerial = 0;
        ASSERT_EQ(pEx->ExFatGetSerial(0, row.nStart, &nSerial), 1);
        EXPECT_EQ(nSerial, FatMakeVolumeSerial(PlatLocalTime{2024, 12, 31, 23, 59, 58, 999}));
        uint64_t nUsed = 0;
        ASSERT_EQ(pEx->ExFatGetUsedSectors(0, row.nStart, &nUsed, 0), 1);
        EXPECT_EQ(nUsed, pEx->ExFatGetFormatUsedSectors(0, row.nTotal, nSpc));

        // Both boot regions alike, sealed with their checksum, naming the
        // volume's place on the disk.
        const size_t nRegion = 12 * row.nBps;
        const std::vector<uint8_t> regions = zxtest::ReadAt(img, row.nStart * row.nBps, 2 * nRegion);
        EXPECT_TRUE(std::equal(regions.begin(), regions.begin() + nRegion, regions.begin() + nRegion));
        const uint32_t nSum = ExFatBootChecksum(regions.data(), row.nBps);
        for (uint32_t i = 0; i < row.nBps; i += 4)
            ASSERT_EQ(GetLe32(&regions[11 * row.nBps + i]), nSum);
        for (uint32_t s = 1; s <= 8; ++s)
            EXPECT_EQ(GetLe32(&regions[(s + 1) * row.nBps - 4]), 0xAA550000u) << "extended sector " << s;
        EXPECT_EQ(GetLe64(&regions[64]), row.nStart);
        EXPECT_EQ(GetLe16(&regions[104]), 0x0100);
        EXPECT_EQ(regions[110], 1);
        ExFatBootInfo info{};
        ASSERT_TRUE(ExFatParseBoot(regions.data(), &info));
        // The FAT and the heap start on the alignment boundary.
        const uint32_t nAlign = row.nTotal * row.nBps >= (8u << 20) ? (1u << 20) / row.nBps : 32;
        EXPECT_EQ(info.nFatOffset % nAlign, 0u);
        EXPECT_EQ(info.nHeapOffset % nAlign, 0u);
        EXPECT_GE(uint64_t(info.nFatLength) * row.nBps, (uint64_t(info.nClusterCount) + 2) * 4);

        // The up-case table on the volume matches its entry's checksum.
        const ImageVolume v{img, row.nStart, row.nBps};
        const uint64_t nClusterBytes = uint64_t(nSpc) * row.nBps;
        const std::vector<uint8_t> root =
            zxtest::ReadAt(img, v.Byte(info.nHeapOffset + uint64_t(info.nRootCluster - 2) * nSpc), nClusterBytes);
        EXPECT_EQ(root[0], exfatdir::kTypeLabel);
        EXPECT_EQ(root[32], exfatdir::kTypeBitmap);
        EXPECT_EQ(GetLe64(&root[32 + 24]), (uint64_t(info.nClusterCount) + 7) / 8);
        EXPECT_EQ(root[64], exfatdir::kTypeUpcase);
        EXPECT_EQ(root[96], 0);
        const uint32_t nUpcase = GetLe32(&root[64 + 20]);
        const std::vector<uint8_t> upcase = zxtest::ReadAt(
            img, v.Byte(info.nHeapOffset + uint64_t(nUpcase - 2) * nSpc), GetLe64(&root[64 + 24]));
        EXPECT_EQ(upcase, ExFatUpcaseTable());
        EXPECT_EQ(GetLe32(&root[64 + 4]), ExFatTableChecksum(upcase.data(), upcase.size()));

        // A file placed the way a system would counts as used.
        PlaceFile(v, u"A.TXT", std::string(3 * nClusterBytes - 5, 'x'));
        ASSERT_EQ(pEx->ExFatGetUsedSectors(0, row.nStart, &nUsed, 0), 1);
        EXPECT_EQ(nUsed, pEx->ExFatGetFormatUsedSectors(0, row.nTotal, nSpc) + 3ull * nSpc);
    }
}

// A new format replaces an old volume entirely; an empty label is allowed.
TEST(ExFatFormat, ReformatClearsTheOldVolume)
{
    zxtest::TempDir dir;
    const fs::path img = dir / "ex.img";
    zxtest::MakeSparseFile(img, 65536 * 512ull);
    SectorDisk disk(img, 512);
    IExFat* pEx = GetExFatObject();
    Request req;
    req.nTotalSectors = 65536;
    ExFatFormatBlock block = MakeBlock(req);
    ASSERT_EQ(pEx->ExFatFormat(&block, nullptr), 0);
    PlaceFile(ImageVolume{img, 0, 512}, u"OLD.BIN", std::string(100000, 'o'));
    uint64_t nBefore = 0;
    ASSERT_EQ(pEx->ExFatGetUsedSectors(0, 0, &nBefore, 0), 1);

    req.strLabel.clear();
    req.nSecPerClus = 16;
    block = MakeBlock(req);
    ASSERT_EQ(pEx->ExFatFormat(&block, nullptr), 0);
    uint64_t nUsed = 0;
    ASSERT_EQ(pEx->ExFatGetUsedSectors(0, 0, &nUsed, 0), 1);
    EXPECT_EQ(nUsed, pEx->ExFatGetFormatUsedSectors(0, 65536, 16));
    wchar_t szLabel[64] = L"junk";
    ASSERT_EQ(pEx->ExFatGetLabel(0, 0, szLabel, 64), 1);
    EXPECT_EQ(std::wstring(szLabel), L"");
    // The label can be set on it afterwards.
    ASSERT_EQ(pEx->ExFatSetLabel(0, 0, L"LATER"), 1);
    ASSERT_EQ(pEx->ExFatGetLabel(0, 0, szLabel, 64), 1);
    EXPECT_EQ(std::wstring(szLabel), L"LATER");
}

// Requests no exFAT volume can satisfy fail before anything is written.
TEST(ExFatFormat, RefusesWhatExFatCannotHold)
{
    struct Row {
        const char* pszName;
        uint32_t nBps;
        int64_t nStart;
        int64_t nTotal;
        uint32_t nSpc;
        std::u16string strLabel;
        uint32_t nDisk;
        int nError;
    };
    const Row rows[] = {
        {"label of 12 characters", 512, 0, 65536, 0, u"Twelve chars", 0, EXFAT_ERR_PARAM},
        {"cluster of 3 sectors", 512, 0, 65536, 3, u"", 0, EXFAT_ERR_PARAM},
        {"cluster of 64 MiB", 512, 0, 65536, 131072, u"", 0, EXFAT_ERR_PARAM},
        {"cluster of 64 MiB, large sectors", 4096, 0, 8192, 16384, u"", 0, EXFAT_ERR_PARAM},
        {"below 1 MiB", 512, 0, 2047, 1, u"", 0, EXFAT_ERR_PARAM},
        {"no room for the metadata", 512, 0, 2048, 512, u"", 0, EXFAT_ERR_PARAM},
        {"negative start", 512, -1, 65536, 0, u"", 0, EXFAT_ERR_PARAM},
        {"no sectors", 512, 0, 0, 0, u"", 0, EXFAT_ERR_PARAM},
        {"no such disk", 512, 0, 65536, 0, u"", 3, EXFAT_ERR_OPEN_DISK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszName);
        zxtest::TempDir dir;
        const fs::path img = dir / "ex.img";
        zxtest::MakeSparseFile(img, 65536ull * row.nBps);
        SectorDisk disk(img, row.nBps);
        Request req;
        req.nBytesPerSector = row.nBps;
        req.nSecPerClus = row.nSpc;
        req.strLabel = row.strLabel;
        ExFatFormatBlock block = MakeBlock(req);
        block.nStartSector = row.nStart;
        block.nSectorCount = row.nTotal;
        block.nDiskIndex = row.nDisk;
        CProgress progress;
        EXPECT_EQ(GetExFatObject()->ExFatFormat(&block, &progress), row.nError);
        EXPECT_EQ(progress.GetErrorCode(), row.nError);
        EXPECT_EQ(zxtest::ReadAt(img, 0, 32 * row.nBps), std::vector<uint8_t>(32 * row.nBps, 0));
    }
    EXPECT_EQ(GetExFatObject()->ExFatFormat(nullptr, nullptr), EXFAT_ERR_PARAM);
}

TEST(ExFatFormat, CancelAndWriteFailures)
{
    zxtest::TempDir dir;
    const fs::path img = dir / "ex.img";
    zxtest::MakeSparseFile(img, 65536 * 512ull);
    SectorDisk disk(img, 512);
    IExFat* pEx = GetExFatObject();
    Request req;
    req.nTotalSectors = 65536;
    const ExFatFormatBlock block = MakeBlock(req);
    ASSERT_EQ(pEx->ExFatFormat(&block, nullptr), 0);
    const std::vector<uint8_t> boot = zxtest::ReadAt(img, 0, 512);

    // Cancelled before the first write: the old volume stays.
    CancelAt first(1);
    EXPECT_EQ(pEx->ExFatFormat(&block, &first), EXFAT_ERR_CANCELLED);
    EXPECT_EQ(first.GetErrorCode(), EXFAT_ERR_CANCELLED);
    EXPECT_EQ(zxtest::ReadAt(img, 0, 512), boot);

    // Cancelled once the tables are being rewritten: no volume is left that
    // would describe them with the old layout.
    CancelAt second(2);
    EXPECT_EQ(pEx->ExFatFormat(&block, &second), EXFAT_ERR_CANCELLED);
    EXPECT_EQ(zxtest::ReadAt(img, 0, 512), std::vector<uint8_t>(512, 0));
    uint64_t nTotal = 0;
    EXPECT_EQ(pEx->ExFatGetGeometry(0, 0, &nTotal, nullptr), 0);

    // A sector of the FAT that cannot be written.
    ASSERT_EQ(pEx->ExFatFormat(&block, nullptr), 0);
    ExFatBootInfo info{};
    ASSERT_TRUE(ExFatParseBoot(zxtest::ReadAt(img, 0, 512).data(), &info));
    PlatInjectFault(0, info.nFatOffset + 1, 1, PlatFaultWriteError);
    CProgress progress;
    EXPECT_EQ(pEx->ExFatFormat(&block, &progress), EXFAT_ERR_WRITE);
    EXPECT_EQ(progress.GetErrorCode(), EXFAT_ERR_WRITE);
    EXPECT_EQ(pEx->ExFatGetGeometry(0, 0, &nTotal, nullptr), 0);
}

// With ZX_EXFAT_KEEP naming a folder, formats a table of volumes there and
// lists them in manifest.txt ("image|label|sector size"), for
// tests/validate/fat-wine.sh to judge with exfatprogs and sleuthkit on the
// host (the Windows build runs this under Wine).
TEST(ExFatFormatWine, FormatsTheTableForTheHost)
{
    const char* pszKeep = std::getenv("ZX_EXFAT_KEEP");
    if (!pszKeep || !*pszKeep)
        GTEST_SKIP() << "ZX_EXFAT_KEEP not set";
    struct Case {
        const char* pszName;
        uint32_t nBps;
        uint64_t nTotal;
        uint32_t nSpc;
    };
    const Case cases[] = {
        {"w-exfat-512-1m.img", 512, 2048, 1},       {"w-exfat-512-1g.img", 512, 2097152, 64},
        {"w-exfat-512-4g.img", 512, 8388608, 256},  {"w-exfat-4k-64m.img", 4096, 16384, 1},
        {"w-exfat-4k-1g.img", 4096, 262144, 32},
    };
    const fs::path dir(pszKeep);
    std::string manifest;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const fs::path img = dir / c.pszName;
        zxtest::MakeSparseFile(img, c.nTotal * c.nBps);
        SectorDisk disk(img, c.nBps);
        Request req;
        req.nBytesPerSector = c.nBps;
        req.nTotalSectors = c.nTotal;
        req.nSecPerClus = c.nSpc;
        req.strLabel = u"Wine Vol";
        const ExFatFormatBlock block = MakeBlock(req);
        ASSERT_EQ(GetExFatObject()->ExFatFormat(&block, nullptr), 0);
        manifest += std::string(c.pszName) + "|Wine Vol|" + std::to_string(c.nBps) + "\n";
    }
    const fs::path list = dir / "manifest.txt";
    zxtest::MakeSparseFile(list, 0);
    zxtest::WriteAt(list, 0, manifest.data(), manifest.size());
}

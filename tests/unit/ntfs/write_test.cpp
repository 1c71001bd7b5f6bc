// Writes of the read side: label, dirty flag; and damaged volumes, which must
// give an error and a log line, never a crash.
#include <gtest/gtest.h>

#include <filesystem>

#include "ntfs/mft.h"
#include "ntfs/mftdatarun.h"
#include "ntfs/ntfsdefs.h"
#include "ntfs/ntfslabel.h"
#include "ntfs/ntfsstd.h"
#include "ntfstest.h"
#include "testenv.h"
#include "toolskip.h"

using namespace ntfstest;
using ntfs::Rd16;
using ntfs::Rd32;
using ntfs::Rd64;

namespace {

class NtfsWriteTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        for (const NtfsImage& i : LoadImages())
            if (i.strName == GetParam())
                img = i;
        if (img.path.empty())
            ZX_SKIP_WITHOUT_TOOL() << "no NTFS fixture " << GetParam();
        copy = tmp / "vol.img";
        std::filesystem::copy_file(img.path, copy);
        UseImage(copy, img.nSector);
    }
    void TearDown() override { UseNoDisks(); }

    uint16_t VolumeFlags()
    {
        Mft mft;
        MftFile rec;
        EXPECT_TRUE(mft.Open(0, 0, 0, 1, INVALID_HANDLE_VALUE));
        EXPECT_TRUE(mft.ReadMetafileRecord(3, rec, 0));
        rec.SetBaseOnly();
        const uint8_t* a = rec.FindAttribute(0x70);
        return a ? Rd16(ntfs::AttrValue(a) + 10) : 0xFFFF;
    }
    std::wstring Label()
    {
        wchar_t sz[64] = {};
        EXPECT_TRUE(GetObjectNts()->NtfsGetLabel(0, 0, sz, sizeof(sz)));
        return sz;
    }

    NtfsImage img;
    zxtest::TempDir tmp;
    std::filesystem::path copy;
};

} // namespace

TEST_P(NtfsWriteTest, LabelsRoundTrip)
{
    INtfsStd* nts = GetObjectNts();
    for (const std::wstring& s : {std::wstring(L"Zeltrix"), std::wstring(L""), std::wstring(32, L'L'),
                                  std::wstring(L"Daten \u00e4\u00f6\u00fc \u6587"), std::wstring(L"Hi")}) {
        ASSERT_TRUE(nts->NtfsSetLabel(0, 0, s.c_str()));
        EXPECT_EQ(Label(), s);
    }
    EXPECT_FALSE(nts->NtfsSetLabel(0, 0, std::wstring(33, L'x').c_str())) << "33 characters";
    EXPECT_EQ(Label(), L"Hi");
    // The caller's buffer must hold the label and its NUL.
    wchar_t sz[3];
    EXPECT_TRUE(nts->NtfsGetLabel(0, 0, sz, sizeof(sz)));
    EXPECT_FALSE(nts->NtfsGetLabel(0, 0, sz, 2 * sizeof(wchar_t)));
    // The mirror got the same record.
    Mft mft;
    MftFile a, b;
    ASSERT_TRUE(mft.Open(0, 0, 0, 1, INVALID_HANDLE_VALUE));
    ASSERT_TRUE(mft.ReadMetafileRecord(3, a, 0));
    ASSERT_TRUE(mft.ReadMetafileRecord(3, b, 1));
    EXPECT_EQ(0, std::memcmp(a.GetRecord(), b.GetRecord(), static_cast<size_t>(a.GetRecordSize())));
}

TEST_P(NtfsWriteTest, RecordWithoutVolumeNameGetsOne)
{
    // Take $VOLUME_NAME out of record 3 (as some tools leave it).
    Mft mft;
    MftFile rec;
    ASSERT_TRUE(mft.Open(0, 0, 0, 1, INVALID_HANDLE_VALUE));
    ASSERT_TRUE(mft.ReadMetafileRecord(3, rec, 0));
    rec.SetBaseOnly();
    uint8_t* a = rec.FindAttribute(0x60);
    ASSERT_NE(a, nullptr);
    uint8_t* p = rec.GetRecord();
    uint32_t nAt = static_cast<uint32_t>(a - p), nLen = Rd32(a + 4), nUsed = Rd32(p + 24);
    std::memmove(p + nAt, p + nAt + nLen, nUsed - nAt - nLen);
    ntfs::Wr32(p + 24, nUsed - nLen);
    std::vector<uint8_t> img2(static_cast<size_t>(rec.GetRecordSize()));
    ASSERT_TRUE(rec.GetProtectedImage(img2.data(), rec.GetRecordSize()));
    ASSERT_TRUE(mft.WriteMetafileRecord(3, img2.data(), static_cast<uint32_t>(img2.size()), 0));
    wchar_t sz[64];
    EXPECT_FALSE(GetObjectNts()->NtfsGetLabel(0, 0, sz, sizeof(sz)));
    uint16_t nFlags = VolumeFlags();

    ASSERT_TRUE(GetObjectNts()->NtfsSetLabel(0, 0, L"Back"));
    EXPECT_EQ(Label(), L"Back");
    EXPECT_EQ(VolumeFlags(), nFlags) << "the volume's own information stays";
    uint8_t nMajor = 0, nMinor = 0;
    ASSERT_TRUE(GetObjectNts()->GetNtfsVolumeInfo(0, 0, &nMajor, &nMinor));
    EXPECT_EQ(nMajor, 3);
}

TEST_P(NtfsWriteTest, DirtyFlagChangesOnlyItsBit)
{
    uint16_t nBefore = VolumeFlags();
    ASSERT_TRUE(GetObjectNts()->SetDirtyFlag(0, 0, 1));
    EXPECT_EQ(VolumeFlags(), nBefore | 1);
    ASSERT_TRUE(GetObjectNts()->SetDirtyFlag(0, 0, 0));
    EXPECT_EQ(VolumeFlags(), nBefore & ~1);
}

TEST_P(NtfsWriteTest, DamagedVolumesFailCleanly)
{
    INtfsStd* nts = GetObjectNts();
    const uint32_t bps = img.nSector;
    auto boot = zxtest::ReadAt(copy, 0, bps);
    const int64_t nSpc = ntfs::Rd16(boot.data() + 11) ? 0 : 0;
    (void)nSpc;
    const uint64_t nMftByte = Rd64(boot.data() + 48) * bps *
                              (boot[13] < 240 ? boot[13] : (1u << (256 - boot[13])));
    const uint32_t rs = static_cast<uint32_t>(std::stoul(img.info.at("recordsize")));

    // $Bitmap's record (6) with an attribute of length 0: no count, no loop.
    auto rec6 = zxtest::ReadAt(copy, nMftByte + 6 * rs, rs);
    auto bad6 = rec6;
    uint32_t nFirst = Rd16(bad6.data() + 20);
    ntfs::Wr32(bad6.data() + nFirst + 4, 0);
    zxtest::WriteAt(copy, nMftByte + 6 * rs, bad6.data(), bad6.size());
    ClearMftRunList();
    int32_t bConsistent = 0;
    EXPECT_EQ(nts->GetUsedSectors(0, 0, &bConsistent, 1), 0);
    zxtest::WriteAt(copy, nMftByte + 6 * rs, rec6.data(), rec6.size());

    // $MFT's record with mapping pairs whose header claims 9-byte fields.
    auto rec0 = zxtest::ReadAt(copy, nMftByte, rs);
    {
        std::vector<uint8_t> r = rec0;
        UnfixupFileRecord(r.data(), static_cast<int32_t>(rs));
        uint32_t nOff = Rd16(r.data() + 20);
        while (Rd32(r.data() + nOff) != 0x80)
            nOff += Rd32(r.data() + nOff + 4);
        r[nOff + Rd16(r.data() + nOff + 32)] = 0x99;
        ApplyFixup(r.data(), static_cast<int32_t>(rs));
        zxtest::WriteAt(copy, nMftByte, r.data(), r.size());
    }
    ClearMftRunList();
    EXPECT_EQ(nts->GetUsedSectors(0, 0, &bConsistent, 1), 0);
    RootDirEntryList list;
    EXPECT_FALSE(nts->NtfsGetRootDir(0, 0, &list, nullptr));
    EXPECT_TRUE(list.empty());
    zxtest::WriteAt(copy, nMftByte, rec0.data(), rec0.size());

    // A zeroed boot sector: nothing is NTFS any more, unless a spare is given.
    const auto size = std::filesystem::file_size(copy);
    auto spare = zxtest::ReadAt(copy, size - bps, bps);
    std::vector<uint8_t> zero(bps, 0);
    zxtest::WriteAt(copy, 0, zero.data(), zero.size());
    ClearMftRunList();
    EXPECT_EQ(nts->GetUsedSectors(0, 0, &bConsistent, 1), 0);
    EXPECT_FALSE(nts->CheckMftRecord(0, 0, nullptr));
    EXPECT_TRUE(nts->CheckMftRecord(0, 0, spare.data())) << "the backup boot sector serves";
    wchar_t sz[64];
    EXPECT_FALSE(nts->NtfsGetLabel(0, 0, sz, sizeof(sz)));
    EXPECT_FALSE(nts->SetDirtyFlag(0, 0, 1));
}

TEST_P(NtfsWriteTest, CancelledListingReturnsNothing)
{
    RootDirEntryList list;
    EXPECT_FALSE(GetObjectNts()->NtfsGetRootDir(0, 0, &list, [] { return 1; }));
    EXPECT_TRUE(list.empty());
}

TEST_P(NtfsWriteTest, EnginesRefuseMissingRequests)
{
    INtfsStd* nts = GetObjectNts();
    EXPECT_FALSE(nts->NtfsFormat(nullptr, nullptr));
    EXPECT_FALSE(nts->NtfsResize(nullptr, nullptr, 0, 0));
    EXPECT_FALSE(nts->NtfsMove(nullptr, nullptr, 0));
    EXPECT_FALSE(nts->NtfsQuickMove(nullptr, nullptr, 0, 0));
    EXPECT_NE(nts->GetResizeEngine(), nullptr);
    EXPECT_EQ(nts->GetResizeEngine(), nts->GetResizeEngine());
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsWriteTest, ::testing::Values("512-512", "4k-4k", "512-64k"));

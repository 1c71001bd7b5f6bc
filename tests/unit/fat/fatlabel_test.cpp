/*
 * These tests set volume labels through the FAT facade on disk images and read them back, and call
 * the name and directory-entry helpers directly on byte arrays. Fixture copies cover the normal
 * round trip, while synthetic volumes supply full roots, a broken root chain and a blank disk. A
 * Disks object maps images to disk numbers in list order, so the first argument of a facade call
 * picks the image. Refusals are checked by a return of 0, mostly together with the logged message
 * or the bytes left on the image.
 */
#include "fat/fatlabel.h"
#include "fat/fatstd.h"
#include "fattest.h"

using namespace fattest;

namespace {

std::wstring GetLabel(int32_t nDisk, uint64_t nStart, uint32_t nChars = 128)
{
    // The '#' fill means the text can only end where FatGetLabel wrote a terminator; a zeroed
    // buffer would hide a missing one.
    std::vector<wchar_t> buf(nChars, L'#');
    if (!GetObjectFat()->FatGetLabel(nDisk, nStart, buf.data(), nChars))
        return L"<failed>";
    return buf.data();
}

} // namespace

TEST(FatLabel, SetThenGet)
{
    const std::vector<FixtureRow> rows = LoadFatFixtures();
    struct Case {
        const wchar_t* pszSet;
        const wchar_t* pszRead;
        const char* pszName11;
    };
    // Trailing padding is dropped on reading but leading spaces stay. Twelve characters are cut to
    // the 11 that a directory name holds.
    const Case cases[] = {
        {L"TWO WORDS", L"TWO WORDS", "TWO WORDS  "},
        {L"lower case", L"lower case", "lower case "},
        {L"", L"", "           "},
        {L"TWELVE CHARS", L"TWELVE CHAR", "TWELVE CHAR"},
        {L"  LEAD", L"  LEAD", "  LEAD     "},
    };
    zxtest::TempDir dir;
    for (const char* pszFixture : {"fat12-small", "fat16-nolabel", "fat32-small", "fat-disk-p2"}) {
        const FixtureRow* r = FindRow(rows, pszFixture);
        ASSERT_NE(r, nullptr);
        const fs::path img = CopyFixture(dir, r->strImage);
        Disks disks({DiskEntry(img)});
        // The cases share one image, so from the second on each set has to replace the label left
        // by the one before.
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(pszFixture) + " <" + std::string(c.pszName11) + ">");
            ASSERT_EQ(GetObjectFat()->FatSetLabel(0, r->nStart, c.pszSet), 1);
            EXPECT_EQ(GetLabel(0, r->nStart), c.pszRead);
        }
        // The boot sector's own label field is never touched.
        const auto boot = zxtest::ReadAt(img, r->nStart * 512, 512);
        const auto orig = zxtest::ReadAt(zxtest::FixturePath(r->strImage), r->nStart * 512, 512);
        EXPECT_EQ(boot, orig);
    }
}

TEST(FatLabel, NameBytes)
{
    uint8_t name[11];
    FatLabelToName(L"AB CD", name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name), 11), "AB CD      ");
    FatLabelToName(L"ABCDEFGHIJKLMNOP", name);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name), 11), "ABCDEFGHIJK");
    // Room for three characters and the terminator: "AB CD" is cut to "AB ", and the space that
    // ends up last is kept.
    wchar_t buf[4];
    const uint8_t stored[11] = {'A', 'B', ' ', 'C', 'D', ' ', ' ', ' ', ' ', ' ', ' '};
    ASSERT_EQ(FatNameToLabel(stored, buf, 4), 1);
    EXPECT_EQ(std::wstring(buf), L"AB ");
}

TEST(FatLabel, EntryRules)
{
    std::vector<uint8_t> label = ShortEntry("OLD        ", 0x08);
    // 0x28 is the volume label bit 0x08 plus the archive bit 0x20; such an entry does not count as
    // a label.
    std::vector<uint8_t> archive = ShortEntry("OLD        ", 0x28);
    std::vector<uint8_t> deleted = ShortEntry("OLD        ", 0x08);
    deleted[0] = 0xE5;
    EXPECT_EQ(ReplaceLabelEntry(L"NEW", label.data()), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(label.data()), 11), "NEW        ");
    EXPECT_EQ(ReplaceLabelEntry(L"NEW", archive.data()), 0);
    EXPECT_EQ(ReplaceLabelEntry(L"NEW", deleted.data()), 0);
    // Creating needs a free slot, so the entry in use is refused and the deleted one (first byte
    // 0xE5) is accepted.
    EXPECT_EQ(CreateLabelEntry(L"NEW", archive.data()), 0);
    ASSERT_EQ(CreateLabelEntry(L"NEW", deleted.data()), 1);
    EXPECT_EQ(deleted[11], 0x08);
    EXPECT_EQ(GetLe32(&deleted[28]), 0u);
}

// A FAT16 root with 512 entries, all in use and none a label; and the same
// with one entry freed in the middle.
TEST(FatLabel, FullRootDirectories)
{
    zxtest::TempDir dir;
    SynthVolume v;
    v.nFsType = FAT_FS_FAT16;
    v.nReserved = 1;
    v.nRootEntries = 512;
    v.nSectorsPerFat = 16;
    v.nTotalSectors = 40000;
    MakeSynthImage(dir / "v.img", v);
    std::vector<std::vector<uint8_t>> entries;
    for (int i = 0; i < 512; ++i) {
        char name[12];
        // One letter, seven digits and three spaces make the 11 name bytes, and the terminator
        // fills name[12].
        std::snprintf(name, sizeof(name), "F%07d   ", i);
        entries.push_back(ShortEntry(name, 0x20));
    }
    entries[100] = ShortEntry("ARCHIVE    ", 0x28);  // not a label
    // The root follows the reserved sector and two FATs of 16 sectors: sector 33, byte 16896.
    const uint64_t nRoot = (1 + 2 * 16) * 512;
    WriteEntries(dir / "v.img", nRoot, entries);

    SynthVolume v32;
    v32.nSectorsPerFat = 16;
    MakeSynthImage(dir / "v32.img", v32);
    // An end-of-chain mark in entry 2 makes the root a valid chain of one cluster, so the refusal
    // below comes from the lack of room.
    SetFatEntry(dir / "v32.img", v32, 2, 0x0FFFFFFF);
    std::vector<std::vector<uint8_t>> e32(16, ShortEntry("FILE    TXT", 0x20));
    WriteEntries(dir / "v32.img", v32.DataStart() * 512, e32);

    Disks disks({DiskEntry(dir / "v.img"), DiskEntry(dir / "v32.img")});
    CaptureLog log;
    EXPECT_EQ(GetObjectFat()->FatSetLabel(0, 0, L"X"), 0);
    EXPECT_TRUE(log.Has("Failed to set label for FAT12 or FAT16."));
    EXPECT_EQ(GetLabel(0, 0), L"<failed>");
    EXPECT_EQ(GetObjectFat()->FatSetLabel(1, 0, L"X"), 0);
    EXPECT_TRUE(log.Has("Failed to set label for FAT32."));
    // No cluster was added to the root.
    EXPECT_EQ(zxtest::ReadAt(dir / "v32.img", 32 * 512 + 12, 4), std::vector<uint8_t>(4, 0));

    // The first free slot is taken, wherever it lies.
    uint8_t free = 0xE5;
    // Only the first name byte changes. The slot keeps attribute 0x20 from its file, so the 0x08
    // read at byte 11 below must come from the new label.
    zxtest::WriteAt(dir / "v.img", nRoot + 300 * 32, &free, 1);
    ASSERT_EQ(GetObjectFat()->FatSetLabel(0, 0, L"MIDDLE"), 1);
    EXPECT_EQ(zxtest::ReadAt(dir / "v.img", nRoot + 300 * 32 + 11, 1)[0], 0x08);
    EXPECT_EQ(GetLabel(0, 0), L"MIDDLE");
}

TEST(FatLabel, Fat32BufferMinimum)
{
    const std::vector<FixtureRow> rows = LoadFatFixtures();
    const FixtureRow* r32 = FindRow(rows, "fat32-small");
    const FixtureRow* r12 = FindRow(rows, "fat12-small");
    ASSERT_TRUE(r32 && r12);
    // The fixtures are opened without a copy because this test only reads.
    Disks disks({DiskEntry(zxtest::FixturePath(r32->strImage)), DiskEntry(zxtest::FixturePath(r12->strImage))});
    CaptureLog log;
    EXPECT_EQ(GetLabel(0, 0, 12), L"<failed>");
    EXPECT_TRUE(log.Has("The buffer is too small not to hold label."));
    // On FAT32 the limit is the buffer size, not the label's length: 12 fails even for the five
    // letters of VOL32. FAT12 accepts 3 and cuts the text to two characters.
    EXPECT_EQ(GetLabel(0, 0, 13), L"VOL32");
    EXPECT_EQ(GetLabel(1, 0, 3), L"SM");
}

TEST(FatLabel, BrokenVolumesAreNotTouched)
{
    zxtest::TempDir dir;
    SynthVolume v;
    v.nRootCluster = 2;
    MakeSynthImage(dir / "v.img", v);  // entry 2 free: the root chain is broken
    zxtest::MakeSparseFile(dir / "blank.img", 1 << 20);
    // The whole image is compared afterwards, so a stray write anywhere in it would show.
    const std::string before = zxtest::ReadWholeFile(dir / "v.img");
    Disks disks({DiskEntry(dir / "v.img"), DiskEntry(dir / "blank.img")});
    CaptureLog log;
    EXPECT_EQ(GetObjectFat()->FatSetLabel(0, 0, L"X"), 0);
    EXPECT_EQ(zxtest::ReadWholeFile(dir / "v.img"), before);
    EXPECT_EQ(GetObjectFat()->FatSetLabel(1, 0, L"X"), 0);
    EXPECT_TRUE(log.Has("Invalid DBR"));
    // Disk 4 is not in the list, so the call ends at the open, as the log shows, with a null
    // buffer of size 0.
    EXPECT_EQ(GetObjectFat()->FatGetLabel(4, 0, nullptr, 0), 0);
    EXPECT_TRUE(log.Has("Failed to open DISK(4)."));
}

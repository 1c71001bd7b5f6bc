/*
 * Tests how a FAT root directory becomes a RootDirList, along two paths. FatGetRootDir reads disk
 * images and is compared with stored listings, while Parse feeds hand-built 32-byte entries
 * straight to FatDirParser, so odd layouts need no image. On both paths Names turns the items into
 * strings for comparison, and FreeRootDirList releases a filled list afterwards.
 */
#include <fstream>

#include "fat/fatstd.h"
#include "fattest.h"

using namespace fattest;

namespace {

// A trailing slash marks a directory, so one string comparison checks name, kind and order
// together. The strings are copies and stay valid after the list is freed.
std::vector<std::wstring> Names(const RootDirList& list)
{
    std::vector<std::wstring> v;
    for (const RootDirItem* p : list)
        v.push_back(std::wstring(p->szName) + (p->bDirectory ? L"/" : L""));
    return v;
}

// Each element of runs is joined into one buffer and passed in a single Feed call. One parser
// serves them all, so a long name begun in one run can end in the next.
std::vector<std::wstring> Parse(const std::vector<std::vector<std::vector<uint8_t>>>& runs)
{
    RootDirList list;
    {
        // The inner block ends the parser, which holds a pointer to the list, before the list is
        // read and freed.
        FatDirParser parser(&list);
        for (const auto& run : runs) {
            std::vector<uint8_t> buf;
            for (const auto& e : run)
                buf.insert(buf.end(), e.begin(), e.end());
            parser.Feed(buf.data(), buf.size());
        }
    }
    std::vector<std::wstring> v = Names(list);
    FreeRootDirList(list);
    return v;
}

std::vector<std::vector<uint8_t>> Join(std::vector<std::vector<uint8_t>> a, const std::vector<std::vector<uint8_t>>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(FatRootDir, AgreesWithMdir)
{
    const std::vector<FixtureRow> rows = LoadFatFixtures();
    int nChecked = 0;
    for (const FixtureRow& r : rows) {
        if (r.nFsType != FAT_FS_FAT32)
            continue;
        SCOPED_TRACE(r.strName);
        std::ifstream f(zxtest::FixturePath(r.strName + ".root"));
        ASSERT_TRUE(f.good());
        std::vector<std::wstring> expected;
        std::string strLine;
        while (std::getline(f, strLine))
            if (!strLine.empty())
                expected.push_back(Widen(strLine));
        Disks disks({DiskEntry(zxtest::FixturePath(r.strImage), r.nSectorSize)});
        RootDirList list;
        ASSERT_EQ(GetObjectFat()->FatGetRootDir(0, r.nStart, &list, nullptr), 1);
        EXPECT_EQ(Names(list), expected);
        FreeRootDirList(list);
        ++nChecked;
    }
    // Keeps the test from passing with nothing compared if the fixture table loses its FAT32 rows.
    EXPECT_GE(nChecked, 4);
}

TEST(FatRootDir, Fat16AndCancel)
{
    const std::vector<FixtureRow> rows = LoadFatFixtures();
    const FixtureRow* r16 = FindRow(rows, "fat16-data");
    const FixtureRow* r32 = FindRow(rows, "fat32-small");
    ASSERT_TRUE(r16 && r32);
    Disks disks({DiskEntry(zxtest::FixturePath(r16->strImage)), DiskEntry(zxtest::FixturePath(r32->strImage))});
    CaptureLog log;
    RootDirList list;
    // A FAT16 root directory lies in a fixed area, not in a cluster chain, so the request ends
    // with an error and an empty list.
    EXPECT_EQ(GetObjectFat()->FatGetRootDir(0, 0, &list, nullptr), 0);
    EXPECT_TRUE(log.Has("Get cluster list error."));
    EXPECT_TRUE(list.empty());
    // Static because a lambda passed as a plain function pointer cannot capture; reset by hand
    // because it outlives one run of the test.
    static int s_nCalls;
    s_nCalls = 0;
    // The first call returns 1, which cancels; a count of exactly 1 shows that the callback is not
    // asked again.
    EXPECT_EQ(GetObjectFat()->FatGetRootDir(1, 0, &list, [] { return ++s_nCalls; }), 0);
    EXPECT_TRUE(log.Has("Cancel Getting root dir."));
    EXPECT_EQ(s_nCalls, 1);
    EXPECT_TRUE(list.empty());
}

TEST(FatRootDir, EntryParsing)
{
    const auto dir = ShortEntry("DOCS       ", 0x10);
    const auto file = ShortEntry("FILE    TXT", 0x20);
    struct Case {
        const char* pszName;
        std::vector<std::vector<std::vector<uint8_t>>> runs;
        std::vector<std::wstring> expected;
    };
    // In the case bits, 0x08 lowers the base name and 0x10 the extension, so 0x18 gives readme.txt
    // and 0x08 alone mixed.TXT. A long entry holds 13 characters: Thirteen_chr1 fills one with no
    // terminator, and the 32-character name takes three, split here as one entry, then two plus
    // the short entry.
    const Case cases[] = {
        {"blank extension and 8+3", {{ShortEntry("NOEXT      ", 0x20), ShortEntry("ABCDEFGHXYZ", 0x20)}},
         {L"NOEXT", L"ABCDEFGH.XYZ"}},
        {"case bits", {{ShortEntry("README  TXT", 0x20, 0x18), ShortEntry("MIXED   TXT", 0x20, 0x08)}},
         {L"readme.txt", L"mixed.TXT"}},
        {"label skipped, label with other bits listed",
         {{ShortEntry("VOLUME     ", 0x08), ShortEntry("ODD        ", 0x28)}}, {L"ODD"}},
        {"deleted skipped, zero ends the run",
         {{[] { auto e = ShortEntry("GONE    TXT", 0x20); e[0] = 0xE5; return e; }(), file,
           std::vector<uint8_t>(32, 0), dir}},
         {L"FILE.TXT"}},
        {"a later run goes on after a zero entry", {{file, std::vector<uint8_t>(32, 0)}, {dir}},
         {L"FILE.TXT", L"DOCS/"}},
        {"thirteen characters exactly", {Join(LongEntries(u"Thirteen_chr1"), {ShortEntry("THIRTE~1   ", 0x20)})},
         {L"Thirteen_chr1"}},
        {"long name across two runs",
         {{LongEntries(u"A name that needs three entries!")[0]},
          Join({LongEntries(u"A name that needs three entries!")[1], LongEntries(u"A name that needs three entries!")[2]},
               {dir})},
         {L"A name that needs three entries!/"}},
        {"short entry first in the next run", {LongEntries(u"Long directory name"), {dir, file}},
         {L"Long directory name/", L"FILE.TXT"}},
        {"long entry without its first-entry mark",
         {{[] { auto e = LongEntries(u"x")[0]; e[0] = 0x01; return e; }(), file}}, {L"", L"FILE.TXT"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.runs), c.expected) << c.pszName;
}

TEST(FatRootDir, HostileLongNameIsCutToTheItem)
{
    // 31 entries claim 403 characters; the item holds 259 and a terminator.
    std::u16string strLong(403, u'n');
    // 403 is 31 times 13, so every entry is full and no terminator ends the name early; only the
    // item's own limit can cut it.
    auto entries = LongEntries(strLong);
    ASSERT_EQ(entries.size(), 31u);
    entries.push_back(ShortEntry("LONG       ", 0x20));
    const std::vector<std::wstring> v = Parse({entries});
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0], std::wstring(259, L'n'));
}

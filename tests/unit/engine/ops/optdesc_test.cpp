#include <gtest/gtest.h>

#include "opttest.h"

using namespace opttest;

namespace {

// Disk 0: an empty MBR disk of 2 GiB; disk 1: an empty MBR disk of 8 GiB.
class OptText : public OptFixture {
protected:
    void SetUp() override
    {
        auto p0 = NewImage(4194304);
        zxtest::WriteSector(p0, 512, 0, zxtest::MakeMbrSector(512, {}, true, 0x10));
        auto p1 = NewImage(16777216);
        zxtest::WriteSector(p1, 512, 0, zxtest::MakeMbrSector(512, {}, true, 0x11));
        Load();
    }
    // A FAT32 partition K: "DATA" of 1,024,000 sectors at 2048 on disk 1.
    void CreateData()
    {
        CreatePartRequest req = CreateReq(1, 2048, 1024000, FSys_Fat32, 2048, L'K');
        req.nClusterSectors = 8;
        std::wcscpy(req.szLabel, L"DATA");
        ASSERT_EQ(m_op.Create(req, nullptr), 1);
    }
    void FormatData(int32_t nFs, uint16_t nCluster, const wchar_t* pszLabel)
    {
        FormatRequest f{};
        f.nDiskIndex = 1;
        f.nStartSector = 2048;
        f.nFileSystem = nFs;
        f.nClusterSectors = nCluster;
        std::wcscpy(f.szLabel, pszLabel);
        ASSERT_GE(m_op.Format(f), 0);
    }
    std::wstring Name(int i)
    {
        wchar_t sz[1024] = L"unchanged";
        EXPECT_EQ(m_op.GetTaskName(i, sz, 1024), 1);
        return sz;
    }
    std::wstring Detail(int i)
    {
        wchar_t sz[1024] = L"unchanged";
        EXPECT_EQ(m_op.GetDetail(i, sz, 1024), 1);
        return sz;
    }
};

std::wstring Size(int64_t nBytes)
{
    wchar_t sz[64] = {0};
    SizeToText(sz, nBytes);
    return sz;
}

TEST_F(OptText, NamesAndDetailBlocks)
{
    CreateData();
    EXPECT_EQ(Name(0), L"Create");
    EXPECT_EQ(Detail(0), L" \tDisk: 1\n \tLetter: K:\n \tFS: FAT32\n \tLabel: DATA\n \tSize: " +
                             Size(1024000LL * 512) + L"\n");
    EXPECT_EQ(std::wstring(m_op.GetLastText()), L"Create K: on 1");

    // The format's cluster text: 8 sectors of 512 bytes are 4KB, one is 0.5KB.
    FormatData(FSys_Fat32, 8, L"NEW");
    EXPECT_EQ(Name(1), L"Format");
    EXPECT_EQ(Detail(1), L" \tLetter: K:\n \tFS: FAT32\n \tLabel: NEW\n \tCluster: 4KB\n \tSize: " +
                             Size(1024000LL * 512) + L"\n");
    m_op.Undo();
    FormatData(FSys_Fat32, 1, L"NEW");
    EXPECT_NE(Detail(1).find(L"Cluster: 0.5KB\n"), std::wstring::npos);

    ASSERT_EQ(m_op.InitDisk(0, 0), 1);
    EXPECT_EQ(Name(2), L"Init disk");
    EXPECT_EQ(Detail(2), L" \tDisk: 0\n \tSize: " + Size(4194304LL * 512) + L"\n \tStyle: GPT\n");
    ASSERT_EQ(m_op.InitDisk(0, 1), 1);
    EXPECT_EQ(Detail(3), L" \tDisk: 0\n \tSize: " + Size(4194304LL * 512) + L"\n \tStyle: MBR\n");

    ASSERT_EQ(m_op.ClearDisk(1, 1), 1);
    EXPECT_EQ(Detail(4), L" \tDisk: 1\n \tErase: Yes\n \tSize: " + Size(16777216LL * 512) + L"\n");
}

TEST_F(OptText, DisplayKinds)
{
    CreateData();
    ASSERT_EQ(m_op.Convert(1, 2048, 1), 1);
    EXPECT_EQ(m_op.GetDisplayKind(m_op.GetRecord(1)), 13);
    EXPECT_EQ(Name(1), L"To NTFS");
    ASSERT_EQ(m_op.Convert(1, 2048, 0), 1);
    EXPECT_EQ(m_op.GetDisplayKind(m_op.GetRecord(2)), 12);
    EXPECT_EQ(Name(2), L"To logical");
    ASSERT_EQ(m_op.SetHide(1, 2048, 1), 1);
    EXPECT_EQ(m_op.GetDisplayKind(m_op.GetRecord(3)), 5);
    ASSERT_EQ(m_op.Wipe(1, 0, 1), 1);
    EXPECT_EQ(m_op.GetDisplayKind(m_op.GetRecord(4)), 16);
    EXPECT_EQ(m_op.GetDisplayKind(m_op.GetRecord(0)), 0);

    // A backup record has no texts: the buffers stay as they were.
    BackupRequest b{};
    b.nDiskIndex = 0;
    ASSERT_EQ(m_op.BackupPartition(b), 1);
    const int n = m_op.GetCount() - 1;
    EXPECT_EQ(Name(n), L"unchanged");
    EXPECT_EQ(Detail(n), L"unchanged");
    EXPECT_EQ(m_op.GetDisplayKind(m_op.GetRecord(n)), 35);
}

TEST_F(OptText, FileSystemNames)
{
    struct Case {
        int32_t nCode;
        const wchar_t* pszName;
    } cases[] = {{FSys_Fat32, L"FAT32"}, {FSys_Ntfs, L"NTFS"},   {FSys_ExFat, L"exFAT"}, {FSys_Unformatted, L"Raw"},
                 {FSys_Ext4, L"Ext4"},   {FSys_ReFS, L"ReFS"},   {FSys_Other, L"Other"}, {FSys_UnAlloc, L"Free"},
                 {FSys_Unknown, L"keep"}, {-1, L"keep"}};
    for (const Case& c : cases) {
        wchar_t sz[32] = L"keep";
        GetFileSystemName(c.nCode, sz);
        EXPECT_EQ(std::wstring(sz), c.pszName) << c.nCode;
    }
}

TEST_F(OptText, LanguageTextsThatDoNotFitFallBackToEnglish)
{
    // A text that would read a pointer, and one with its arguments swapped.
    m_lang.Set(L"0001", L"Create %s%n on %d");
    m_lang.Set(L"0022", L"Clear %c: %d");
    CreateData();
    EXPECT_EQ(std::wstring(m_op.GetLastText()), L"Create partition K: on disk 1");
    ASSERT_EQ(m_op.ClearDisk(0, 0), 1);
    EXPECT_EQ(std::wstring(m_op.GetLastText()), L"Delete all partitions on disk 0");
    m_lang.Set(L"0022", L"Alles weg auf %d");
    ASSERT_EQ(m_op.ClearDisk(0, 0), 1);
    EXPECT_EQ(std::wstring(m_op.GetLastText()), L"Alles weg auf 0");
}

} // namespace

namespace {

// The English file shipped beside the program fills every operation text
// with the arguments the queue passes, so none falls back.
TEST(OptShippedTexts, EnglishTextsFitTheirArguments)
{
    CTranslang lang;
    ASSERT_FALSE(lang.GetString(L"0001").empty()) << "no language file beside the test program";
    const std::pair<const wchar_t*, const char*> keys[] = {
        {L"0001", "cd"}, {L"0008", "cd"}, {L"0009", "cs"}, {L"0010", "cs"}, {L"0011", "cc"}, {L"0012", "sc"},
        {L"0013", "sc"}, {L"0014", "cd"}, {L"0016", "cd"}, {L"0017", "cd"}, {L"0018", "cd"}, {L"0019", "cd"},
        {L"0020", "c"},  {L"0021", "c"},  {L"0022", "d"},  {L"0023", "d"},  {L"0024", "d"},  {L"0025", "c"},
        {L"0026", "cd"}, {L"0027", "c"},  {L"0028", "d"},  {L"0029", "d"},  {L"0030", "d"},  {L"0031", "d"},
    };
    for (const auto& k : keys)
        EXPECT_TRUE(LangTextMatches(lang.GetString(k.first), k.second))
            << std::string(k.first, k.first + 4) << " " << k.second;
}

} // namespace

namespace {

// A split names and describes the partition it keeps and the one it makes;
// a merge the partition it keeps, the one it took in and the free space.
TEST_F(OptText, SplitAndMergeBlocks)
{
    m_lang.Set(L"0080", L"Old size: ");
    m_lang.Set(L"0081", L"New size: ");
    m_lang.Set(L"0082", L"Split and create");
    m_lang.Set(L"0083", L"Split plain");
    m_lang.Set(L"0084", L"Merge");
    CreateData();
    SplitRequest r = SplitReq(1, 2048, 512000, 512000);
    ASSERT_EQ(m_op.Split(r), 1);
    const wchar_t chNew = FindPart(Last(), 1, 2048 + 512000)->GetDirveLetter();
    EXPECT_EQ(Name(1), L"Split plain");
    EXPECT_EQ(Detail(1), L" \tDisk: 1\n \tLetter: K:\n \tFS: FAT32\n \tLabel: DATA\n \tOld size: " +
                             Size(512000LL * 512) + L"\n \tNew size: " + Size(512000LL * 512) + L"\n");

    MergeParam m{};
    m.nDiskIndex = 1;
    m.chLetter = L'K';
    m.nFirstStart = 2048;
    m.nSecondStart = 2048 + 512000;
    m.nFreeStart = 2048 + 1024000;
    m.bRight = 1;
    ASSERT_EQ(m_op.Merge(m), 1);
    EXPECT_EQ(Name(2), L"Merge");
    const std::wstring strSize = Size(FindPart(Last(), 1, 2048)->GetEntryTotalSector() * 512);
    EXPECT_EQ(Detail(2), std::wstring(L" \tDisk: 1\n \tLetter: K:\n \tFS: FAT32\n \tLabel: DATA\n \tSize: K,") + chNew +
                             L",* => K(" + strSize + L")\n");
}

} // namespace

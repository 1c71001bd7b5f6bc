// The files of FAT volumes on image disks through the file seam: what mtools
// wrote is read back, what we write is read back after a fresh attach, and a
// full volume, a failing write or a cut leave every file that was there whole.
#include "fatfilestest.h"
#include "ondisk/gptformat.h"
#include "volfilestest.h"

using namespace fattest;

namespace {

struct FilesCase {
    const char* pszFixture;
};

const FilesCase kCases[] = {{"fat12-floppy"}, {"fat16-data"}, {"fat32-small"}, {"fat-disk-p2"}};

} // namespace

TEST(FatFiles, ReadsWhatMtoolsWrote)
{
    const std::vector<FixtureRow> rows = LoadFatFixtures();
    for (const FilesCase& c : kCases) {
        SCOPED_TRACE(c.pszFixture);
        const FixtureRow* r = FindRow(rows, c.pszFixture);
        ASSERT_NE(r, nullptr);
        Disks disks({DiskEntry(zxtest::FixturePath(r->strImage), r->nSectorSize)});
        CFatVolFiles vol;
        ASSERT_TRUE(vol.Attach(0, static_cast<int64_t>(r->nStart), L"\\\\?\\Volume{X}"));
        std::vector<PlatDirEntry> vecRoot;
        ASSERT_TRUE(vol.List(L"\\\\?\\Volume{X}", &vecRoot));
        std::vector<std::wstring> vecNames;
        for (const PlatDirEntry& e : vecRoot)
            vecNames.push_back(e.strName + ((e.dwAttributes & PLAT_ATTR_DIRECTORY) ? L"/" : L""));
        for (const wchar_t* psz : {L"readme.txt", L"UPPER.TXT", L"A long file name with spaces.txt", L"Thirteen_chr1",
                                   L"Fourteen_chr12", L"big.bin", L"Docs/", L"EmptyDir/"})
            EXPECT_NE(std::find(vecNames.begin(), vecNames.end(), psz), vecNames.end()) << PlatWideToNarrow(psz);
        EXPECT_EQ(std::find(vecNames.begin(), vecNames.end(), L"deleted.txt"), vecNames.end());

        EXPECT_EQ(ReadWhole(vol, L"\\\\?\\Volume{X}\\readme.txt"), "hello\n");
        // Names compare without case; the short alias names the same file.
        EXPECT_EQ(ReadWhole(vol, L"\\\\?\\volume{x}\\README.TXT"), "hello\n");
        EXPECT_EQ(ReadWhole(vol, L"\\\\?\\Volume{X}\\ALONGF~1.TXT"), std::string(3000, 'x'));
        EXPECT_EQ(ReadWhole(vol, L"\\\\?\\Volume{X}\\big.bin"), std::string(70000, 'z'));
        EXPECT_EQ(ReadWhole(vol, L"\\\\?\\Volume{X}\\Docs\\Another long document name.txt"), "doc2\n");
        DWORD dw = 0;
        ASSERT_TRUE(vol.GetAttributes(L"\\\\?\\Volume{X}\\Docs", &dw));
        EXPECT_TRUE(dw & PLAT_ATTR_DIRECTORY);
        EXPECT_EQ(vol.OpenRead(L"\\\\?\\Volume{X}\\deleted.txt"), nullptr);
        EXPECT_EQ(PlatGetLastError(), PLAT_ERR_FILE_NOT_FOUND);
        EXPECT_EQ(vol.OpenRead(L"\\\\?\\Volume{Y}\\readme.txt"), nullptr);
        EXPECT_EQ(PlatGetLastError(), PLAT_ERR_PATH_NOT_FOUND);
        // Reading changes nothing: the table goes back untouched.
        EXPECT_TRUE(vol.Detach());
        EXPECT_EQ(PlatGetWriteCount(0), 0u);
    }
}

TEST(FatFiles, WrittenTreeReadsBackAfterAFreshAttach)
{
    const std::vector<FixtureRow> rows = LoadFatFixtures();
    zxtest::TempDir dir;
    for (const FilesCase& c : kCases) {
        SCOPED_TRACE(c.pszFixture);
        const FixtureRow* r = FindRow(rows, c.pszFixture);
        ASSERT_NE(r, nullptr);
        const fs::path img = CopyFixture(dir, r->strImage);
        Disks disks({DiskEntry(img, r->nSectorSize)});
        const std::map<std::wstring, std::string> files = WriteSampleTree(0, static_cast<int64_t>(r->nStart));
        CFatVolFiles vol;
        ASSERT_TRUE(vol.Attach(0, static_cast<int64_t>(r->nStart)));
        for (const auto& [strPath, strContent] : files)
            EXPECT_EQ(ReadWhole(vol, strPath), strContent) << PlatWideToNarrow(strPath);
        // What was deleted or replaced is gone; untouched files are whole.
        EXPECT_EQ(vol.OpenRead(L"\\big.bin"), nullptr);
        DWORD dw = 0;
        EXPECT_FALSE(vol.GetAttributes(L"\\EmptyDir", &dw));
        EXPECT_EQ(ReadWhole(vol, L"\\Docs\\note.txt"), "doc\n");
        ASSERT_TRUE(vol.GetAttributes(L"\\Locked.txt", &dw));
        EXPECT_EQ(dw, PLAT_ATTR_READONLY | PLAT_ATTR_HIDDEN | PLAT_ATTR_ARCHIVE);
        std::vector<PlatDirEntry> vecMany;
        ASSERT_TRUE(vol.List(L"\\New folder with a long name\\Many", &vecMany));
        EXPECT_EQ(vecMany.size(), 40u);
        // The free count a fresh attach finds is the count the volume keeps.
        if (r->nFsType == FAT_FS_FAT32) {
            EXPECT_EQ(vol.GetFreeClusters(), FsInfoFreeCount(img, *r));
        }
    }
}

TEST(FatFiles, Refusals)
{
    const std::vector<FixtureRow> rows = LoadFatFixtures();
    zxtest::TempDir dir;
    const FixtureRow* r = FindRow(rows, "fat16-data");
    ASSERT_NE(r, nullptr);
    const fs::path img = CopyFixture(dir, r->strImage);
    Disks disks({DiskEntry(img)});
    CFatVolFiles vol;
    ASSERT_TRUE(vol.Attach(0, 0));
    ASSERT_TRUE(vol.SetAttributes(L"\\readme.txt", PLAT_ATTR_READONLY));
    struct Refusal {
        const char* pszWhat;
        std::function<bool()> fn;
        DWORD dwError;
    };
    const std::wstring strLong(PLAT_MAX_LONG_PATH + 1, L'a');
    const Refusal kRefusals[] = {
        {"read-only target", [&] { return vol.OpenWrite(L"\\readme.txt") != nullptr; }, PLAT_ERR_ACCESS_DENIED},
        {"read-only delete", [&] { return vol.DeleteFile(L"\\readme.txt"); }, PLAT_ERR_ACCESS_DENIED},
        {"write through a read handle", [&] { return zxtest::WriteThroughReadHandle(vol, L"\\readme.txt"); },
         PLAT_ERR_ACCESS_DENIED},
        {"folder as file", [&] { return vol.OpenWrite(L"\\Docs") != nullptr; }, PLAT_ERR_ACCESS_DENIED},
        {"folder not empty", [&] { return vol.RemoveFolder(L"\\Docs"); }, PLAT_ERR_DIR_NOT_EMPTY},
        {"name taken", [&] { return vol.CreateFolder(L"\\docs"); }, PLAT_ERR_ALREADY_EXISTS},
        {"missing parent", [&] { return vol.OpenWrite(L"\\No such\\x.txt") != nullptr; }, PLAT_ERR_PATH_NOT_FOUND},
        {"missing file", [&] { return vol.DeleteFile(L"\\nothing.txt"); }, PLAT_ERR_FILE_NOT_FOUND},
        {"bad character", [&] { return vol.OpenWrite(L"\\a?b.txt") != nullptr; }, 123},
        {"trailing point", [&] { return vol.CreateFolder(L"\\folder."); }, 123},
        {"name of 256 units", [&] { return vol.OpenWrite(L"\\" + std::wstring(256, L'n')) != nullptr; }, 123},
        {"path too long", [&] { return vol.OpenWrite(strLong) != nullptr; }, PLAT_ERR_FILENAME_EXCED_RANGE},
    };
    for (const Refusal& f : kRefusals) {
        SCOPED_TRACE(f.pszWhat);
        PlatSetLastError(0);
        EXPECT_FALSE(f.fn());
        EXPECT_EQ(PlatGetLastError(), f.dwError);
    }
    EXPECT_EQ(ReadWhole(vol, L"\\readme.txt"), "hello\n");
    // A name of 255 units is a name.
    const std::wstring strMax = L"\\" + std::wstring(255, L'n');
    ASSERT_TRUE(WriteWhole(vol, strMax, "max"));
    EXPECT_EQ(ReadWhole(vol, strMax), "max");
    // Not FAT: refused at attach.
    std::vector<uint8_t> zero(512, 0);
    zxtest::WriteAt(img, 0, zero.data(), zero.size());
    CFatVolFiles other;
    EXPECT_FALSE(other.Attach(0, 0));
}

TEST(FatFiles, FullVolumeFailingWriteAndCutKeepEveryFile)
{
    const std::vector<FixtureRow> rows = LoadFatFixtures();
    zxtest::TempDir dir;
    const FixtureRow* r = FindRow(rows, "fat12-floppy");
    ASSERT_NE(r, nullptr);
    const fs::path img = CopyFixture(dir, r->strImage);
    const std::map<std::wstring, std::string> before = {
        {L"\\readme.txt", "hello\n"},
        {L"\\big.bin", std::string(70000, 'z')},
        {L"\\Docs\\Another long document name.txt", "doc2\n"}};

    // Full: the write that does not fit fails whole and takes no cluster.
    {
        Disks disks({DiskEntry(img)});
        CFatVolFiles vol;
        ASSERT_TRUE(vol.Attach(0, 0));
        const uint32_t nFree = vol.GetFreeClusters();
        PlatVolFile h = vol.OpenWrite(L"\\Too large for the volume.bin");
        ASSERT_NE(h, nullptr);
        const std::string strBig(static_cast<size_t>(nFree + 1) * vol.GetClusterBytes(), 'f');
        DWORD nDone = 1;
        EXPECT_FALSE(vol.WriteAt(h, 0, strBig.data(), static_cast<DWORD>(strBig.size()), &nDone));
        EXPECT_EQ(PlatGetLastError(), PLAT_ERR_DISK_FULL);
        EXPECT_EQ(nDone, 0u);
        EXPECT_EQ(vol.GetFreeClusters(), nFree);
        vol.Close(h);
        ASSERT_TRUE(vol.Detach());
        CheckFiles(0, 0, before);
    }
    // A write that fails in the data area: the volume takes nothing more.
    {
        Disks disks({DiskEntry(img)});
        CFatVolFiles vol;
        ASSERT_TRUE(vol.Attach(0, 0));
        PlatInjectFault(0, 40, r->nTotal - 40, PlatFaultWriteError);
        PlatVolFile h = vol.OpenWrite(L"\\Docs\\fails.bin");
        if (h) {
            const std::string strData(20000, 'e');
            DWORD nDone = 0;
            EXPECT_FALSE(vol.WriteAt(h, 0, strData.data(), static_cast<DWORD>(strData.size()), &nDone));
            vol.Close(h);
        }
        EXPECT_FALSE(vol.CreateFolder(L"\\After the failure"));
        EXPECT_EQ(PlatGetLastError(), PLAT_ERR_WRITE_FAULT);
        vol.Detach();
        PlatClearFaults();
        CheckFiles(0, 0, before);
    }
    // A cut after every number of writes of a tree copy: what was there
    // stays whole, and what the copy finished reads back whole.
    const fs::path cut = dir / "cut.img";
    for (uint64_t nWrites = 0; nWrites < 60; nWrites += 3) {
        SCOPED_TRACE(nWrites);
        // mingw's copy_file refuses to overwrite, whatever the option says.
        fs::remove(cut);
        fs::copy_file(img, cut);
        Disks disks({DiskEntry(cut)});
        std::map<std::wstring, std::string> written;
        {
            CFatVolFiles vol;
            ASSERT_TRUE(vol.Attach(0, 0));
            PlatInjectCut(nWrites);
            CopySmallTree(vol, &written);
            vol.Detach();
        }
        PlatClearFaults();
        CheckFiles(0, 0, before);
        CheckFiles(0, 0, written);
        CutJudge(cut, 0);
    }
}

// An undo log a cut left beside the image is written back by the start's
// settle when a FAT volume lies where it points, and the log goes; where no
// FAT volume lies (the partition was made anew since), it is dropped
// unwritten.
TEST(FatFiles, TheStartSettlesALeftLogOnlyOverItsVolume)
{
    const std::vector<FixtureRow> rows = LoadFatFixtures();
    zxtest::TempDir dir;
    const FixtureRow* r = FindRow(rows, "fat16-data");
    ASSERT_NE(r, nullptr);
    const fs::path img = CopyFixture(dir, r->strImage);
    constexpr uint64_t kKept = 100;
    // One record of a log: "ZXUL", u32 sectors, u64 first sector, the
    // bytes, u32 CRC-32 of all that.
    auto record = [](const std::string& strBytes) {
        std::string str = "ZXUL";
        for (uint64_t v : {uint64_t {1}, kKept})
            for (int i = 0; i < (v == 1 ? 4 : 8); ++i)
                str += static_cast<char>((v >> (8 * i)) & 0xFF);
        str += strBytes;
        const uint32_t nCrc = GptCrc32(reinterpret_cast<const uint8_t*>(str.data()), str.size());
        for (int i = 0; i < 4; ++i)
            str += static_cast<char>((nCrc >> (8 * i)) & 0xFF);
        return str;
    };
    struct Row {
        int64_t nStart;
        char chKept;
        bool bWrittenBack;
    };
    for (const Row& row : {Row {0, 'K', true}, Row {4096, 'D', false}}) {
        SCOPED_TRACE(row.nStart);
        const std::vector<uint8_t> was = zxtest::ReadAt(img, kKept * 512, 512);
        const std::string strKept(512, row.chKept);
        const fs::path log = img.string() + ".fat" + std::to_string(row.nStart) + ".undo";
        { std::ofstream(log, std::ios::binary) << record(strKept); }
        {
            Disks disks({DiskEntry(img)});
            EXPECT_TRUE(SettleFatFileLogs(0));
        }
        EXPECT_FALSE(fs::exists(log));
        const std::vector<uint8_t> now = zxtest::ReadAt(img, kKept * 512, 512);
        if (row.bWrittenBack) {
            EXPECT_EQ(std::string(now.begin(), now.end()), strKept);
        } else {
            EXPECT_EQ(now, was);
        }
    }
}

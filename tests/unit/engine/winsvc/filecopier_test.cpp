// The file and folder copier, on an in-memory volume (every attribute, a
// capacity, write faults and a cut) and on the host's own folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "diskimage.h"
#include "engine/winsvc/filecopier.h"
#include "platform/sysinfo.h"
#include "platform/volfiles_mem.h"
#include "testenv.h"

namespace fs = std::filesystem;

namespace {

// The same seed and size give the same bytes, since std::mt19937 is seeded anew on each call. A
// test can therefore call this again for the expected content, as the tree test does with
// Bytes(5000, 1), and a size of 0 gives an empty string.
std::string Bytes(size_t nSize, unsigned nSeed)
{
    std::mt19937 gen(nSeed);
    std::string str(nSize, '\0');
    for (char& ch : str)
        ch = static_cast<char>(gen());
    return str;
}

class MemCopier : public testing::Test {
protected:
    MemCopier()
    {
        m_vol.AddFolder(L"M:\\dst");
    }
    // The order of List is passed on unsorted, because the tree test checks the order in which the
    // copier created the entries. Sorting here would hide a change of that order.
    std::vector<std::wstring> Names(const std::wstring& strFolder)
    {
        std::vector<PlatDirEntry> vec;
        m_vol.List(strFolder, &vec);
        std::vector<std::wstring> names;
        for (const PlatDirEntry& e : vec)
            names.push_back(e.strName);
        return names;
    }
    // The result of GetAttributes is dropped. If it fails and writes nothing, the answer is 0,
    // which equals none of the attribute sets the tests expect.
    DWORD Attributes(const std::wstring& strPath)
    {
        DWORD dw = 0;
        m_vol.GetAttributes(strPath, &dw);
        return dw;
    }

    zxtest::LogCapture m_log;
    CMemVolFiles m_vol{L"M:"};
    // Must follow m_vol: it takes that member's address when it is built, and members are
    // destroyed in reverse order, so the volume outlives its registration.
    CScopedVolFiles m_scoped{&m_vol};
    CFileCopier m_copier;
};

} // namespace

TEST_F(MemCopier, OneFile)
{
    struct Case {
        const char* pszName;
        size_t nSize;
        DWORD dwAttributes;
        std::string strOldTarget;  // empty: no target before
        // One read for each started block plus the last one, which returns nothing. 1000 bytes
        // take 2 reads, one full block also takes 2 because its end is not known until the next
        // read, and an empty file takes 1.
        size_t nReads;
    };
    const Case cases[] = {
        {"10 MiB: blocks of 4, 4 and 2 MiB, then an empty read", 10u << 20, PLAT_ATTR_ARCHIVE, "", 4},
        {"a longer target ends as long as the source", 1000, PLAT_ATTR_ARCHIVE, std::string(5000, 'x'), 2},
        {"read-only, hidden and system are kept", 77, PLAT_ATTR_READONLY | PLAT_ATTR_HIDDEN | PLAT_ATTR_SYSTEM, "", 2},
        {"an empty file", 0, PLAT_ATTR_ARCHIVE, "old", 1},
        {"exactly one block", CFileCopier::kBlockBytes, PLAT_ATTR_ARCHIVE, "", 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::wstring strSrc = L"M:\\f" + std::to_wstring(n);
        // The increment comes after the source name was built, so both names carry the same number
        // while the seed below is one higher: the first case copies f0 with seed 1. Each case thus
        // has its own files on the shared volume.
        const std::wstring strDst = L"M:\\dst\\f" + std::to_wstring(n++);
        const std::string strData = Bytes(c.nSize, n);
        m_vol.AddFile(strSrc, strData, c.dwAttributes);
        if (!c.strOldTarget.empty())
            m_vol.AddFile(strDst, c.strOldTarget);
        // ReadSizes grows over the life of the volume, which all cases share, so only the entries
        // added from here on belong to this copy.
        const size_t nReadsBefore = m_vol.ReadSizes().size();
        EXPECT_EQ(m_copier.StartCopyFile(strSrc, strDst), 1);
        EXPECT_EQ(m_vol.Content(strDst), strData);
        EXPECT_EQ(m_vol.Content(strSrc), strData);
        EXPECT_EQ(Attributes(strDst), c.dwAttributes);
        EXPECT_EQ(m_vol.ReadSizes().size() - nReadsBefore, c.nReads);
        // These are the sizes asked for, not the sizes returned. Even the read that fetches the
        // last 2 MiB of the first case asks for a whole block.
        for (size_t i = nReadsBefore; i < m_vol.ReadSizes().size(); ++i)
            EXPECT_EQ(m_vol.ReadSizes()[i], CFileCopier::kBlockBytes);
    }
    EXPECT_EQ(m_vol.OpenFiles(), 0);
}

TEST_F(MemCopier, FailuresLeaveNoPartialTargetAndKeepTheSource)
{
    // 9 MiB need three reads, of 4, 4 and 1 MiB. The 5 MiB of room in the full-disk case are less
    // than the first two blocks need, so the copy cannot finish.
    const std::string strData = Bytes(9u << 20, 7);
    struct Case {
        const char* pszName;
        void (*arrange)(CMemVolFiles& vol);
        DWORD dwError;
    };
    const Case cases[] = {
        {"a full disk", [](CMemVolFiles& vol) { vol.SetCapacity(vol.UsedBytes() + (5u << 20)); }, PLAT_ERR_DISK_FULL},
        {"a write that keeps failing (one more attempt, then give up)",
         [](CMemVolFiles& vol) { vol.FailWritesTo(L"big.bin"); }, PLAT_ERR_WRITE_FAULT},
        {"a read that keeps failing", [](CMemVolFiles& vol) { vol.FailReadsOf(L"big.bin"); }, PLAT_ERR_READ_FAULT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Capacity and faults stay with a volume, so each case gets a new one, registered over the
        // fixture's own. m_copier was built while m_vol was current, so these checks hold only
        // because it looks up the volume when it copies.
        CMemVolFiles vol(L"M:");
        CScopedVolFiles scoped(&vol);
        vol.AddFile(L"M:\\big.bin", strData);
        vol.AddFolder(L"M:\\dst");
        vol.AddFile(L"M:\\dst\\big.bin", "an older copy that is overwritten");
        // Runs after all files are in place, since the full-disk case counts its room from the
        // bytes used at this moment.
        c.arrange(vol);
        EXPECT_EQ(m_copier.StartCopyFile(L"M:\\big.bin", L"M:\\dst\\big.bin"), 0);
        // The code is still that of the failed read or write, although the target has been removed
        // by the time StartCopyFile returns. Cleanup must not overwrite it.
        EXPECT_EQ(PlatGetLastError(), c.dwError);
        // The older copy is not brought back: after a failed overwrite the name is gone
        // altogether, so a caller cannot count on the previous content.
        EXPECT_FALSE(vol.Exists(L"M:\\dst\\big.bin"));
        EXPECT_EQ(vol.Content(L"M:\\big.bin"), strData);
        EXPECT_EQ(vol.OpenFiles(), 0);
    }
    // Bad names: a missing source creates nothing; a read-only target is not replaced.
    m_vol.AddFile(L"M:\\src.txt", "data");
    m_vol.AddFile(L"M:\\dst\\ro.txt", "kept", PLAT_ATTR_READONLY);
    EXPECT_EQ(m_copier.StartCopyFile(L"M:\\missing", L"M:\\dst\\new"), 0);
    EXPECT_FALSE(m_vol.Exists(L"M:\\dst\\new"));
    // Here the target must survive the failure. The removal of partial files may only concern a
    // target that this copy has opened for writing, not one it was refused.
    EXPECT_EQ(m_copier.StartCopyFile(L"M:\\src.txt", L"M:\\dst\\ro.txt"), 0);
    EXPECT_EQ(m_vol.Content(L"M:\\dst\\ro.txt"), "kept");
    // A path beyond the longest the system accepts.
    const std::wstring strLong = L"M:\\" + std::wstring(PLAT_MAX_LONG_PATH, L'a');
    // The drive prefix adds three characters to a name that already has PLAT_MAX_LONG_PATH of
    // them. The target is refused here and the source in the directory copy below.
    EXPECT_EQ(m_copier.StartCopyFile(L"M:\\src.txt", strLong), 0);
    EXPECT_EQ(PlatGetLastError(), PLAT_ERR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(m_copier.CopyDirectory(strLong, L"M:\\dst"), 0);
}

TEST_F(MemCopier, TreeOrderSkipsAndLinks)
{
    // Used twice to show how narrow the skip is. The folder directly in src has exactly this value
    // and is left out; the one in docs has its name in lower case and the archive bit as well, and
    // is copied with its content.
    const DWORD dwSvi = PLAT_ATTR_DIRECTORY | PLAT_ATTR_SYSTEM | PLAT_ATTR_HIDDEN;
    m_vol.AddFolder(L"M:\\src");
    m_vol.AddFile(L"M:\\src\\zeta.txt", "z");
    m_vol.AddFolder(L"M:\\src\\System Volume Information", dwSvi);
    m_vol.AddFile(L"M:\\src\\System Volume Information\\tracking.log", "t");
    m_vol.AddFolder(L"M:\\src\\empty");
    m_vol.AddFolder(L"M:\\src\\docs");
    // Read-only for two reasons: the attribute must reach the copy, and the copy then blocks the
    // second run over the same target.
    m_vol.AddFile(L"M:\\src\\docs\\a.doc", Bytes(5000, 1), PLAT_ATTR_READONLY);
    m_vol.AddFolder(L"M:\\src\\docs\\system volume information", dwSvi | PLAT_ATTR_ARCHIVE);
    m_vol.AddFile(L"M:\\src\\docs\\system volume information\\kept.txt", "k");
    m_vol.AddFolder(L"M:\\src\\junction", PLAT_ATTR_REPARSE_POINT);
    m_vol.AddFile(L"M:\\src\\junction\\outside.txt", "must not be reached");
    m_vol.AddFile(L"M:\\src\\link.txt", "a link", PLAT_ATTR_REPARSE_POINT);
    m_vol.AddFolder(L"M:\\src\\alpha");
    m_vol.AddFile(L"M:\\src\\alpha\\b.txt", "b");

    EXPECT_EQ(m_copier.CopyDirectory(L"M:\\src", L"M:\\dst"), 1);
    // The source's order; the system folder with exactly those three
    // attributes, the junction and the link left out; empty folders made.
    EXPECT_EQ(Names(L"M:\\dst"), (std::vector<std::wstring>{L"zeta.txt", L"empty", L"docs", L"alpha"}));
    EXPECT_EQ(Names(L"M:\\dst\\docs"), (std::vector<std::wstring>{L"a.doc", L"system volume information"}));
    EXPECT_EQ(m_vol.Content(L"M:\\dst\\docs\\system volume information\\kept.txt"), "k");
    EXPECT_EQ(m_vol.Content(L"M:\\dst\\docs\\a.doc"), Bytes(5000, 1));
    EXPECT_EQ(Attributes(L"M:\\dst\\docs\\a.doc"), PLAT_ATTR_READONLY);
    // One line for the junction and one for link.txt. The skipped system folder does not count as
    // a link.
    EXPECT_EQ(m_log.Count("is a link or junction and is not followed."), 2u);

    // Copying again over the first copy: existing folders are fine, but the
    // read-only file of the first copy stops the tree at that entry.
    EXPECT_EQ(m_copier.CopyDirectory(L"M:\\src", L"M:\\dst"), 0);
    // A missing source folder.
    EXPECT_EQ(m_copier.CopyDirectory(L"M:\\nothing", L"M:\\dst"), 0);
    // The log covers the whole test, so a count of 1 also shows that the folder named empty was
    // listed without this error.
    EXPECT_EQ(m_log.Count("Call FindFirstFile failed."), 1u);
}

TEST_F(MemCopier, FullDiskOrCutStopsTheTreeWithTheSourceWhole)
{
    const std::string strBig = Bytes(3u << 20, 3);
    for (int bCut = 0; bCut < 2; ++bCut) {
        SCOPED_TRACE(bCut ? "a cut after a few writes" : "a full disk");
        CMemVolFiles vol(L"M:");
        CScopedVolFiles scoped(&vol);
        vol.AddFolder(L"M:\\src");
        vol.AddFile(L"M:\\src\\first.txt", "first");
        vol.AddFolder(L"M:\\src\\sub");
        vol.AddFile(L"M:\\src\\sub\\big.bin", strBig);
        vol.AddFile(L"M:\\src\\last.txt", "last");
        vol.AddFolder(L"M:\\dst");
        // Both limits let first.txt through and stop the tree before last.txt. With 1 MiB of room
        // the 5 bytes of first.txt fit and the 3 MiB of big.bin do not.
        if (bCut)
            vol.CutAfterWrites(3);
        else
            vol.SetCapacity(vol.UsedBytes() + (1u << 20));
        EXPECT_EQ(m_copier.CopyDirectory(L"M:\\src", L"M:\\dst"), 0);
        EXPECT_EQ(vol.Content(L"M:\\src\\sub\\big.bin"), strBig);
        EXPECT_EQ(vol.Content(L"M:\\src\\first.txt"), "first");
        EXPECT_EQ(vol.Content(L"M:\\dst\\first.txt"), "first");
        // last.txt would easily fit on the full disk. Its absence shows that the copier gives up
        // at the first failure and does not go on with the next entry.
        EXPECT_FALSE(vol.Exists(L"M:\\dst\\last.txt"));
        // A full disk leaves no partial file; a cut may leave one that never
        // counted as a copy.
        if (!bCut) {
            EXPECT_FALSE(vol.Exists(L"M:\\dst\\sub\\big.bin"));
        } else if (vol.Exists(L"M:\\dst\\sub\\big.bin")) {
            EXPECT_NE(vol.Content(L"M:\\dst\\sub\\big.bin"), strBig);
        }
    }
}

TEST(HostCopier, TreeOnTheHostsFolders)
{
    zxtest::LogCapture log;
    zxtest::TempDir dir;
    const fs::path src = dir / "src";
    fs::create_directories(src / "sub" / "empty");
    // The odd 123 bytes make the last block a partial one: 4 MiB, 4 MiB, then 1 MiB and 123 bytes.
    const std::string strBig = Bytes((9u << 20) + 123, 11);
    // Each stream is a temporary that is closed at the end of its statement, so the files are
    // complete before the copy. Binary mode keeps Windows from changing line ends.
    std::ofstream(src / "big.bin", std::ios::binary) << strBig;
    std::ofstream(src / "sub" / "note.txt", std::ios::binary) << "note";
    std::ofstream(src / "sub" / "ro.txt", std::ios::binary) << "read only";
    fs::create_directories(dir / "dst");
    IPlatVolFiles* pHost = PlatGetHostVolFiles();
    ASSERT_TRUE(pHost->SetAttributes(zxtest::NativePath(src / "sub" / "ro.txt"), PLAT_ATTR_READONLY));
    // A folder chain whose paths pass the classic 260-character limit.
    std::wstring strDeep = zxtest::NativePath(src);
    // Eight names of 40 characters with their separators add 328 characters, so the limit is
    // passed however short the path of the temporary folder is.
    for (int i = 0; i < 8; ++i) {
        strDeep = PlatJoinPath(strDeep, std::wstring(40, static_cast<wchar_t>(L'a' + i)));
        ASSERT_TRUE(pHost->CreateFolder(strDeep)) << PlatGetLastError();
    }
    const std::string strDeepData = Bytes(70000, 12);
    {
        PlatVolFile h = pHost->OpenWrite(PlatJoinPath(strDeep, L"deep.bin"));
        ASSERT_NE(h, nullptr);
        DWORD n = 0;
        ASSERT_TRUE(pHost->WriteAt(h, 0, strDeepData.data(), static_cast<DWORD>(strDeepData.size()), &n));
        // Closed before the copy, which has to open the same file for reading.
        pHost->Close(h);
    }
#ifndef _WIN32
    // Only off Windows, where making a link needs no special right. If the copier followed it, the
    // host's own files would land in dst.
    fs::create_directory_symlink("/etc", src / "to-etc");
#endif

    CFileCopier copier;
    ASSERT_EQ(copier.CopyDirectory(zxtest::NativePath(src), zxtest::NativePath(dir / "dst")), 1);
    EXPECT_EQ(zxtest::ReadWholeFile(dir / "dst" / "big.bin"), strBig);
    EXPECT_EQ(zxtest::ReadWholeFile(dir / "dst" / "sub" / "note.txt"), "note");
    EXPECT_TRUE(fs::is_directory(dir / "dst" / "sub" / "empty"));
    DWORD dw = 0;
    ASSERT_TRUE(pHost->GetAttributes(zxtest::NativePath(dir / "dst" / "sub" / "ro.txt"), &dw));
    // Tests the one bit and not the whole value, because a host may report further attributes.
    EXPECT_TRUE(dw & PLAT_ATTR_READONLY);
    EXPECT_FALSE(fs::exists(dir / "dst" / "to-etc"));
    std::wstring strDeepCopy = strDeep;
    // Swaps only the leading src path for that of dst; the eight long names behind it are the same
    // in both trees.
    strDeepCopy.replace(0, zxtest::NativePath(src).size(), zxtest::NativePath(dir / "dst"));
    const std::wstring strDeepFile = PlatJoinPath(strDeepCopy, L"deep.bin");
    // Guards the test itself: with a shorter path the checks below would pass without touching the
    // limit.
    EXPECT_GT(strDeepFile.size(), 260u);
    PlatVolFile h = pHost->OpenRead(strDeepFile);
    ASSERT_NE(h, nullptr);
    // Ten bytes more than expected, so that a copy that came out too long raises nRead above 70000
    // and fails the comparison.
    std::string strBack(strDeepData.size() + 10, '\0');
    DWORD nRead = 0;
    EXPECT_TRUE(pHost->ReadAt(h, 0, strBack.data(), static_cast<DWORD>(strBack.size()), &nRead));
    pHost->Close(h);
    strBack.resize(nRead);
    EXPECT_EQ(strBack, strDeepData);
    // The read-only files must be writable again for the folder's removal.
    pHost->SetAttributes(zxtest::NativePath(src / "sub" / "ro.txt"), PLAT_ATTR_NORMAL);
    pHost->SetAttributes(zxtest::NativePath(dir / "dst" / "sub" / "ro.txt"), PLAT_ATTR_NORMAL);
    // Deep paths are removed through the seam, which is not limited to 260.
    for (const std::wstring& strRoot : {strDeep, strDeepCopy}) {
        std::wstring str = strRoot;
        // The file goes first because a folder must be empty to be removed; the loop then works
        // from the innermost folder outwards.
        pHost->DeleteFile(PlatJoinPath(str, L"deep.bin"));
        for (int i = 0; i < 8; ++i) {
            pHost->RemoveFolder(str);
            // Cuts the last name together with its backslash. After eight rounds, from the h
            // folder to the a folder, str is the path of src or dst, which is not removed here.
            str.resize(str.rfind(L'\\'));
        }
    }
}

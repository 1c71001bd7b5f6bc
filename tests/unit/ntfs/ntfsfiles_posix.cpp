// The files of an NTFS volume reached in process, over a partition at an
// offset of a disk image: mkntfs makes the volume and ntfscp puts a file on
// it; we make folders, write, overwrite, list, set attributes and delete
// through the file seam; then ntfs-3g's tools judge: ntfsfix -n finds
// nothing to mend, ntfsls lists the tree we made, ntfscat gives every file
// with its hash, and no byte outside the partition changed. A write that
// fails, or a cut, stops the volume: nothing more is written, and the file
// that was there before still reads back whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "diskimage.h"
#include "ntfs/ntfsfiles.h"
#include "platform/image/imagedisks.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "testenv.h"
#include "toolrun.h"
#include "volfilestest.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kNfStart = 2048;
constexpr int64_t kNfVolume = 120000;   // the partition's sectors
constexpr int64_t kNfTail = 2048;       // sectors after it, kept as they are
constexpr const wchar_t* kNfRoot = L"\\\\?\\GLOBALROOT\\Device\\Harddisk0\\Sector2048";

std::string NfPattern(size_t nBytes, char chSeed)
{
    std::string str(nBytes, 0);
    for (size_t i = 0; i < nBytes; ++i)
        str[i] = static_cast<char>(chSeed + (i * 13 + i / 4093) % 71);
    return str;
}

std::string NfSha(const std::string& strData, const fs::path& dir)
{
    const fs::path f = dir / "hash-input.bin";
    {
        std::ofstream out(f, std::ios::binary);
        out.write(strData.data(), static_cast<std::streamsize>(strData.size()));
    }
    return zxtest::TrimLineEnds(zxtest::RunTool("sha256sum < " + zxtest::ShellQuote(f.string()), false).strOut);
}

std::string NfShaOfRange(const fs::path& file, uint64_t nOffset, uint64_t nBytes, const fs::path& dir)
{
    const fs::path f = dir / "range.bin";
    fs::remove(f);
    EXPECT_TRUE(zxtest::CopyBytes(file.string(), nOffset, f.string(), 0, nBytes, zxtest::CopyTo::Fresh));
    return zxtest::TrimLineEnds(zxtest::RunTool("sha256sum < " + zxtest::ShellQuote(f.string()), false).strOut);
}

class NtfsVolFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (zxtest::RunTool("command -v mkntfs ntfscp ntfscat ntfsls ntfsfix", false).nExit != 0)
            FAIL() << "ntfs-3g's tools are missing (scripts/setup installs them)";
        // The volume by the reference tools, with one file that was there
        // before us.
        const fs::path vol = m_tmp.Path() / "made.img";
        zxtest::MakeSparseFile(vol, kNfVolume * 512);
        ASSERT_EQ(zxtest::RunTool("mkntfs -F -Q -q -s 512 -c 4096 -H 255 -S 63 -p " + std::to_string(kNfStart) +
                                  " -L MADE " + zxtest::ShellQuote(vol.string()))
                      .nExit,
                  0);
        const fs::path old = m_tmp.Path() / "old.bin";
        {
            std::ofstream out(old, std::ios::binary);
            out << m_strOld;
        }
        ASSERT_EQ(zxtest::RunTool("ntfscp -q " + zxtest::ShellQuote(vol.string()) + " " +
                                  zxtest::ShellQuote(old.string()) + " /old.bin")
                      .nExit,
                  0);
        m_disk = m_tmp.Path() / "disk.img";
        zxtest::MakeImage(m_disk, 512, kNfStart + kNfVolume + kNfTail);
        zxtest::WriteSector(m_disk, 512, 0,
                            zxtest::MakeMbrSector(512, {{0, 0x07, static_cast<uint32_t>(kNfStart),
                                                         static_cast<uint32_t>(kNfVolume)}}));
        ASSERT_TRUE(zxtest::CopyBytes(vol.string(), 0, m_disk.string(), kNfStart * 512, kNfVolume * 512,
                                      zxtest::CopyTo::OverSparse));
        // Bytes right after the partition that must stay as they are.
        const std::string strTail = NfPattern(kNfTail * 512, 'T');
        zxtest::WriteAt(m_disk, (kNfStart + kNfVolume) * 512, strTail.data(), strTail.size());
        m_strHead = NfShaOfRange(m_disk, 0, kNfStart * 512, m_tmp.Path());
        m_strTail = NfShaOfRange(m_disk, (kNfStart + kNfVolume) * 512, kNfTail * 512, m_tmp.Path());
    }

    // The partition cut out, for the tools.
    fs::path Extract()
    {
        const fs::path vol = m_tmp.Path() / "judged.img";
        fs::remove(vol);
        EXPECT_TRUE(zxtest::CopyBytes(m_disk.string(), kNfStart * 512, vol.string(), 0, kNfVolume * 512,
                                      zxtest::CopyTo::Fresh));
        return vol;
    }

    std::string Cat(const fs::path& vol, const std::string& strPath)
    {
        const zxtest::ToolResult r = zxtest::RunTool(
            "LC_ALL=C.UTF-8 ntfscat -f " + zxtest::ShellQuote(vol.string()) + " " + zxtest::ShellQuote(strPath), false);
        return r.nExit == 0 ? NfSha(r.strOut, m_tmp.Path()) : "<ntfscat failed>";
    }

    // The flags of $Volume as ntfsinfo shows them ("0x0001 DIRTY").
    static std::string VolumeFlags(const fs::path& vol)
    {
        const std::string strOut =
            zxtest::RunTool("ntfsinfo -f -m " + zxtest::ShellQuote(vol.string()), false).strOut;
        const size_t n = strOut.find("Volume Flags: ");
        if (n == std::string::npos)
            return "<no flags>: " + strOut;
        return zxtest::TrimLineEnds(strOut.substr(n + 14, strOut.find('\n', n) - n - 14));
    }

    void ExpectOutsideUnchanged()
    {
        EXPECT_EQ(NfShaOfRange(m_disk, 0, kNfStart * 512, m_tmp.Path()), m_strHead) << "the table area changed";
        EXPECT_EQ(NfShaOfRange(m_disk, (kNfStart + kNfVolume) * 512, kNfTail * 512, m_tmp.Path()), m_strTail)
            << "a write went past the partition";
    }

    static bool Write(CNtfsVolFiles& vol, const std::wstring& strPath, const std::string& strData)
    {
        PlatVolFile h = vol.OpenWrite(strPath);
        if (!h)
            return false;
        bool bOk = true;
        // In pieces, as the copier writes.
        constexpr size_t kPiece = 1 << 20;
        for (size_t n = 0; bOk && n < strData.size(); n += kPiece) {
            const DWORD nBytes = static_cast<DWORD>(std::min(kPiece, strData.size() - n));
            DWORD nDone = 0;
            bOk = vol.WriteAt(h, n, strData.data() + n, nBytes, &nDone) && nDone == nBytes;
        }
        bOk = vol.Flush(h) && bOk;
        vol.Close(h);
        return bOk;
    }

    static std::string Read(CNtfsVolFiles& vol, const std::wstring& strPath)
    {
        PlatVolFile h = vol.OpenRead(strPath);
        if (!h)
            return "<no file>";
        uint64_t nSize = 0;
        vol.GetSize(h, &nSize);
        std::string str(static_cast<size_t>(nSize), 0);
        DWORD nDone = 0;
        if (nSize && (!vol.ReadAt(h, 0, str.data(), static_cast<DWORD>(nSize), &nDone) || nDone != nSize))
            str = "<unreadable>";
        vol.Close(h);
        return str;
    }

    zxtest::TempDir m_tmp;
    fs::path m_disk;
    std::string m_strOld = NfPattern(300000, 'o');
    std::string m_strHead;
    std::string m_strTail;
};

TEST_F(NtfsVolFilesTest, FilesWrittenAtAnOffsetAreWhatNtfs3gReads)
{
    zxtest::ImageDiskList list(zxtest::DiskEntry(m_disk, "sector=512"));
    const std::wstring r = kNfRoot;
    // The tree we make: small (resident), large (runs of clusters), empty,
    // a name beyond ASCII, one overwritten by a shorter content.
    const std::map<std::wstring, std::string> files = {
        {L"\\small.txt", "a few bytes\n"},
        {L"\\Folder one\\large.bin", NfPattern(3u << 20, 'L')},
        {L"\\Folder one\\deeper\\empty.dat", ""},
        {L"\\Folder one\\deeper\\Gr\u00fc\u00dfe \u65e5\u672c.txt", NfPattern(5000, 'u')},
        {L"\\again.bin", NfPattern(1000, 'b')},
    };
    // Files that take new names: into another folder, and in their own.
    const std::map<std::wstring, std::string> renamed = {
        {L"\\Folder one\\deeper\\moved.bin", NfPattern(70000, 'm')},
        {L"\\Folder one\\new name.txt", "renamed in its folder\n"},
        {L"\\Folder one\\replaced.txt", NfPattern(20000, 'r')},
    };
    {
        CNtfsVolFiles vol;
        ASSERT_TRUE(vol.Attach(0, kNfStart, kNfVolume, r));
        EXPECT_EQ(Read(vol, r + L"\\old.bin"), m_strOld);
        ASSERT_TRUE(vol.CreateFolder(r + L"\\Folder one"));
        ASSERT_TRUE(vol.CreateFolder(r + L"\\Folder one\\deeper"));
        ASSERT_TRUE(vol.CreateFolder(r + L"\\gone"));
        ASSERT_TRUE(Write(vol, r + L"\\again.bin", NfPattern(900000, 'x')));
        for (const auto& [strPath, strData] : files)
            ASSERT_TRUE(Write(vol, r + strPath, strData)) << PlatWideToNarrow(strPath);
        ASSERT_TRUE(Write(vol, r + L"\\doomed.txt", "to be deleted"));
        ASSERT_TRUE(Write(vol, r + L"\\moving.bin", renamed.at(L"\\Folder one\\deeper\\moved.bin")));
        ASSERT_TRUE(Write(vol, r + L"\\Folder one\\old name.txt", renamed.at(L"\\Folder one\\new name.txt")));
        ASSERT_TRUE(vol.RenameFile(r + L"\\moving.bin", r + L"\\Folder one\\deeper\\moved.bin"));
        ASSERT_TRUE(vol.RenameFile(r + L"\\Folder one\\old name.txt", r + L"\\Folder one\\new name.txt"));
        // Renamed over a file that holds other bytes.
        ASSERT_TRUE(Write(vol, r + L"\\Folder one\\replaced.txt", "the old bytes"));
        ASSERT_TRUE(Write(vol, r + L"\\replacement.tmp", renamed.at(L"\\Folder one\\replaced.txt")));
        ASSERT_TRUE(vol.RenameOver(r + L"\\replacement.tmp", r + L"\\Folder one\\replaced.txt"));
        for (const auto& [strPath, strData] : renamed)
            EXPECT_EQ(Read(vol, r + strPath), strData) << PlatWideToNarrow(strPath);
        for (const auto& [strPath, strData] : files)
            EXPECT_EQ(Read(vol, r + strPath), strData) << PlatWideToNarrow(strPath);

        std::vector<PlatDirEntry> entries;
        ASSERT_TRUE(vol.List(r, &entries));
        std::map<std::wstring, PlatDirEntry> root;
        for (const PlatDirEntry& e : entries)
            root[e.strName] = e;
        // The volume's own files are not the seam's.
        EXPECT_EQ(root.count(L"$MFT"), 0u);
        EXPECT_EQ(root.size(), 6u);
        EXPECT_TRUE(root[L"Folder one"].dwAttributes & PLAT_ATTR_DIRECTORY);
        EXPECT_EQ(root[L"again.bin"].nSize, 1000u);
        EXPECT_FALSE(root[L"small.txt"].dwAttributes & PLAT_ATTR_DIRECTORY);

        // Attributes: a read-only file is neither rewritten nor deleted.
        ASSERT_TRUE(vol.SetAttributes(r + L"\\small.txt", PLAT_ATTR_READONLY | PLAT_ATTR_HIDDEN));
        DWORD dw = 0;
        ASSERT_TRUE(vol.GetAttributes(r + L"\\small.txt", &dw));
        EXPECT_EQ(dw & (PLAT_ATTR_READONLY | PLAT_ATTR_HIDDEN | PLAT_ATTR_DIRECTORY),
                  PLAT_ATTR_READONLY | PLAT_ATTR_HIDDEN);
        EXPECT_EQ(vol.OpenWrite(r + L"\\small.txt"), nullptr);
        EXPECT_EQ(PlatGetLastError(), PLAT_ERR_ACCESS_DENIED);
        EXPECT_FALSE(vol.DeleteFile(r + L"\\small.txt"));
        EXPECT_EQ(PlatGetLastError(), PLAT_ERR_ACCESS_DENIED);
        ASSERT_TRUE(vol.SetAttributes(r + L"\\small.txt", PLAT_ATTR_ARCHIVE));

        // What fails, and with which code.
        struct Refusal {
            const char* pszWhat;
            std::function<bool()> fn;
            DWORD dwError;
        };
        const Refusal refusals[] = {
            {"a missing file", [&] { return vol.OpenRead(r + L"\\missing.txt") != nullptr; }, PLAT_ERR_FILE_NOT_FOUND},
            {"a file in a missing folder", [&] { return vol.OpenRead(r + L"\\nowhere\\x.txt") != nullptr; },
             PLAT_ERR_PATH_NOT_FOUND},
            {"a folder read as a file", [&] { return vol.OpenRead(r + L"\\Folder one") != nullptr; },
             PLAT_ERR_ACCESS_DENIED},
            {"a system file", [&] { return vol.OpenRead(r + L"\\$MFT") != nullptr; }, PLAT_ERR_ACCESS_DENIED},
            {"a write through a read handle", [&] { return zxtest::WriteThroughReadHandle(vol, r + L"\\again.bin"); },
             PLAT_ERR_ACCESS_DENIED},
            {"a path of another volume", [&] { return vol.OpenRead(L"C:\\small.txt") != nullptr; },
             PLAT_ERR_PATH_NOT_FOUND},
            {"a folder that exists", [&] { return vol.CreateFolder(r + L"\\Folder one"); }, PLAT_ERR_ALREADY_EXISTS},
            {"a folder that is not empty", [&] { return vol.RemoveFolder(r + L"\\Folder one"); },
             PLAT_ERR_DIR_NOT_EMPTY},
            {"a folder deleted as a file", [&] { return vol.DeleteFile(r + L"\\gone"); }, PLAT_ERR_ACCESS_DENIED},
            {"a new name that is taken",
             [&] { return vol.RenameFile(r + L"\\again.bin", r + L"\\Folder one\\new name.txt"); },
             PLAT_ERR_ALREADY_EXISTS},
            {"a folder renamed as a file", [&] { return vol.RenameFile(r + L"\\gone", r + L"\\went"); },
             PLAT_ERR_ACCESS_DENIED},
            {"a folder replaced by a file", [&] { return vol.RenameOver(r + L"\\again.bin", r + L"\\gone"); },
             PLAT_ERR_ACCESS_DENIED},
            {"a missing file renamed", [&] { return vol.RenameFile(r + L"\\missing.txt", r + L"\\m.txt"); },
             PLAT_ERR_FILE_NOT_FOUND},
            {"a new name in a missing folder", [&] { return vol.RenameFile(r + L"\\again.bin", r + L"\\nowhere\\a"); },
             PLAT_ERR_PATH_NOT_FOUND},
        };
        for (const Refusal& row : refusals) {
            PlatSetLastError(0);
            EXPECT_FALSE(row.fn()) << row.pszWhat;
            EXPECT_EQ(PlatGetLastError(), row.dwError) << row.pszWhat;
        }
        ASSERT_TRUE(vol.DeleteFile(r + L"\\doomed.txt"));
        ASSERT_TRUE(vol.RemoveFolder(r + L"\\gone"));
        EXPECT_FALSE(vol.GetAttributes(r + L"\\doomed.txt", &dw));
        ASSERT_TRUE(vol.Detach());
    }
    ExpectOutsideUnchanged();

    const fs::path vol = Extract();
    // Marked for a check while attached for changes, unmarked again after.
    EXPECT_EQ(VolumeFlags(vol), "0x0000");
    const zxtest::ToolResult fix = zxtest::RunTool("ntfsfix -n " + zxtest::ShellQuote(vol.string()));
    EXPECT_EQ(fix.nExit, 0) << fix.strOut;
    EXPECT_EQ(fix.strOut.find("FAILED"), std::string::npos) << fix.strOut;
    const std::vector<std::string> vecTree = zxtest::NtfsTreePaths(vol.string());
    const std::set<std::string> tree(vecTree.begin(), vecTree.end());
    std::string strTree;
    for (const std::string& strPath : vecTree)
        strTree += strPath + "\n";
    for (const char* pszGone : {"/doomed.txt", "/gone", "/moving.bin", "/Folder one/old name.txt", "/replacement.tmp"})
        EXPECT_EQ(tree.count(pszGone), 0u) << strTree;
    // Nothing more than we made: the two folders, the files and old.bin.
    EXPECT_EQ(tree.size(), files.size() + renamed.size() + 3) << strTree;
    EXPECT_EQ(Cat(vol, "/old.bin"), NfSha(m_strOld, m_tmp.Path()));
    std::map<std::wstring, std::string> all = files;
    all.insert(renamed.begin(), renamed.end());
    for (const auto& [strPath, strData] : all) {
        std::string strUnix = PlatWideToUtf8(strPath);
        std::replace(strUnix.begin(), strUnix.end(), '\\', '/');
        EXPECT_EQ(tree.count(strUnix), 1u) << strUnix << "\n" << strTree;
        EXPECT_EQ(Cat(vol, strUnix), NfSha(strData, m_tmp.Path())) << strUnix;
    }
}

// Names are found as Windows finds them, without regard to case, even the
// POSIX-namespace names that ntfs-3g (ntfscp, and our own folders) makes;
// a name taken in another case is taken, and a delete or a rename that
// names a file in another case reaches it.
TEST_F(NtfsVolFilesTest, NamesAreFoundWithoutRegardToCase)
{
    zxtest::ImageDiskList list(zxtest::DiskEntry(m_disk, "sector=512"));
    const std::wstring r = kNfRoot;
    {
        CNtfsVolFiles vol;
        ASSERT_TRUE(vol.Attach(0, kNfStart, kNfVolume, r));
        EXPECT_EQ(Read(vol, r + L"\\OLD.BIN"), m_strOld);
        ASSERT_TRUE(vol.CreateFolder(r + L"\\System32"));
        ASSERT_TRUE(Write(vol, r + L"\\System32\\kvzx.sys", "first"));
        ASSERT_TRUE(Write(vol, r + L"\\System32\\Other.dll", "other"));
        DWORD dw = 0;
        EXPECT_TRUE(vol.GetAttributes(r + L"\\system32\\KVZX.SYS", &dw));
        EXPECT_EQ(Read(vol, r + L"\\SYSTEM32\\Kvzx.Sys"), "first");
        EXPECT_FALSE(vol.CreateFolder(r + L"\\SYSTEM32"));
        EXPECT_EQ(PlatGetLastError(), PLAT_ERR_ALREADY_EXISTS);
        // Written under another case: the same file takes the new bytes.
        ASSERT_TRUE(Write(vol, r + L"\\system32\\KVZX.sys", "second"));
        EXPECT_FALSE(vol.RenameFile(r + L"\\system32\\kvzx.sys", r + L"\\System32\\OTHER.DLL"));
        EXPECT_EQ(PlatGetLastError(), PLAT_ERR_ALREADY_EXISTS);
        // The file's own name in another case is its new spelling.
        ASSERT_TRUE(vol.RenameFile(r + L"\\system32\\kvzx.sys", r + L"\\System32\\KVZX.SYS"));
        ASSERT_TRUE(vol.DeleteFile(r + L"\\old.BIN"));
        ASSERT_TRUE(vol.DeleteFile(r + L"\\system32\\other.DLL"));
        std::vector<PlatDirEntry> entries;
        ASSERT_TRUE(vol.List(r + L"\\system32", &entries));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].strName, L"KVZX.SYS");
        ASSERT_TRUE(vol.Detach());
    }
    ExpectOutsideUnchanged();
    const fs::path vol = Extract();
    const zxtest::ToolResult fix = zxtest::RunTool("ntfsfix -n " + zxtest::ShellQuote(vol.string()));
    EXPECT_EQ(fix.nExit, 0) << fix.strOut;
    const std::vector<std::string> tree = zxtest::NtfsTreePaths(vol.string());
    EXPECT_EQ(tree, (std::vector<std::string>{"/System32", "/System32/KVZX.SYS"}));
    EXPECT_EQ(Cat(vol, "/System32/KVZX.SYS"), NfSha("second", m_tmp.Path()));
}

// A volume that is not NTFS, or larger than the partition it is said to
// lie in, is not attached.
TEST_F(NtfsVolFilesTest, AVolumeThatDoesNotFitIsNotAttached)
{
    zxtest::ImageDiskList list(zxtest::DiskEntry(m_disk, "sector=512"));
    CNtfsVolFiles vol;
    EXPECT_FALSE(vol.Attach(0, kNfStart, kNfVolume / 2));
    EXPECT_FALSE(vol.Attach(0, kNfStart + 1, kNfVolume));
    EXPECT_FALSE(vol.IsAttached());
    EXPECT_EQ(PlatGetWriteCount(0), 0u);
}

// A write that fails, or every write after the Nth (a cut), while a file
// is made: the step fails, the volume takes nothing more, and the file
// that was there before is read back whole by ntfscat. The volume stays
// marked for a check (ntfsinfo); without the log the session kept (a mark
// someone else set) it is refused for changes, without a write, and read
// only; with it the next attach gives the volume back as it was, unmarked
// (ntfsfix -n clean); once a check cleared the mark it takes changes.
TEST_F(NtfsVolFilesTest, AFailedWriteOrACutKeepsWhatWasThere)
{
    const std::string strNew = NfPattern(2u << 20, 'n');
    // The writes one whole run makes.
    uint64_t nWrites = 0;
    const fs::path pristine = m_tmp.Path() / "pristine.img";
    fs::copy_file(m_disk, pristine);
    {
        zxtest::ImageDiskList list(zxtest::DiskEntry(m_disk, "sector=512"));
        CNtfsVolFiles vol;
        ASSERT_TRUE(vol.Attach(0, kNfStart, kNfVolume));
        PlatClearFaults();
        ASSERT_TRUE(vol.CreateFolder(L"\\new"));
        ASSERT_TRUE(Write(vol, L"\\new\\file.bin", strNew));
        ASSERT_TRUE(vol.Detach());
        nWrites = PlatGetWriteCount(0);
    }
    ASSERT_GT(nWrites, 4u);
    struct Stop {
        const char* pszName;
        int64_t nCut;  // -1: a failing write over the whole volume instead
    };
    const Stop stops[] = {
        {"every write fails", -1},
        {"cut at the first write", 0},
        {"cut early", 2},
        {"cut in the middle", static_cast<int64_t>(nWrites / 2)},
        {"cut before the last write", static_cast<int64_t>(nWrites - 1)},
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.pszName);
        fs::remove(m_disk);
        fs::copy_file(pristine, m_disk);
        {
#if defined(__SANITIZE_ADDRESS__)
            // The library keeps a few records it could not write when a
            // write fails on its way out; they are its own, not ours.
            __lsan::ScopedDisabler noLeakCheck;
#endif
            zxtest::ImageDiskList list(zxtest::DiskEntry(m_disk, "sector=512"));
            CNtfsVolFiles vol;
            ASSERT_TRUE(vol.Attach(0, kNfStart, kNfVolume));
            if (stop.nCut < 0)
                PlatInjectFault(0, kNfStart, kNfVolume, PlatFaultWriteError);
            else
                PlatInjectCut(static_cast<uint64_t>(stop.nCut));
            const bool bMade = vol.CreateFolder(L"\\new") && Write(vol, L"\\new\\file.bin", strNew);
            if (!bMade) {
                // Nothing more is taken once a write failed.
                EXPECT_FALSE(vol.CreateFolder(L"\\later"));
            }
            const bool bDetached = vol.Detach();
            EXPECT_FALSE(bMade && bDetached) << "a stopped run was reported as whole";
            PlatClearFaults();
        }
        ExpectOutsideUnchanged();
        // The stopped session kept the old bytes of what it overwrote in a
        // log beside the image. Put aside first, the volume is as a mark
        // without such a log leaves it (one another system set).
        const fs::path log = m_disk.string() + ".ntfs" + std::to_string(kNfStart) + ".undo";
        const fs::path aside = m_tmp.Path() / "session.undo";
        const bool bLog = fs::exists(log);
        EXPECT_TRUE(bLog) << "the stopped session kept no log";
        if (bLog)
            fs::rename(log, aside);
        fs::path vol = Extract();
        // A stop between a record of $MFT and its mirror leaves the mirror
        // behind, and ntfs-3g opens nothing until ntfsfix (as a check does)
        // has copied $MFT's first records over it. Any other stop leaves the
        // volume marked for a check.
        const std::string strFix = zxtest::RunTool("ntfsfix -n " + zxtest::ShellQuote(vol.string())).strOut;
        const bool bMirrorBehind = strFix.find("$MFTMirr does not match $MFT") != std::string::npos;
        if (!bMirrorBehind) {
            EXPECT_EQ(VolumeFlags(vol), "0x0001 DIRTY");
        }
        {
            // Marked, it takes no change and nothing is written; it is
            // read where the library opens it.
            zxtest::ImageDiskList list(zxtest::DiskEntry(m_disk, "sector=512"));
            PlatClearFaults();
            CNtfsVolFiles again;
            EXPECT_FALSE(again.Attach(0, kNfStart, kNfVolume));
            if (!bMirrorBehind) {
                EXPECT_EQ(PlatGetLastError(), PLAT_ERR_VOLUME_DIRTY);
                ASSERT_TRUE(again.Attach(0, kNfStart, kNfVolume, std::wstring(), false));
                EXPECT_EQ(Read(again, L"\\old.bin"), m_strOld);
                EXPECT_FALSE(again.CreateFolder(L"\\later"));
                EXPECT_EQ(PlatGetLastError(), PLAT_ERR_WRITE_PROTECT);
                EXPECT_EQ(again.OpenWrite(L"\\old.bin"), nullptr);
                EXPECT_TRUE(again.Detach());
            }
            EXPECT_EQ(PlatGetWriteCount(0), 0u);
        }
        if (bMirrorBehind)
            zxtest::RunTool("ntfsfix " + zxtest::ShellQuote(vol.string()));
        EXPECT_EQ(Cat(vol, "/old.bin"), NfSha(m_strOld, m_tmp.Path()));

        // With its log back, the next attach gives the volume back as it
        // was before the session: whole, unmarked, the log gone. Every other
        // stop, the start's settle does it before any attach.
        if (bLog) {
            fs::rename(aside, log);
            {
                zxtest::ImageDiskList list(zxtest::DiskEntry(m_disk, "sector=512"));
                if ((&stop - stops) % 2 != 0) {
                    EXPECT_TRUE(SettleNtfsFileLogs(0));
                    EXPECT_FALSE(fs::exists(log));
                }
                CNtfsVolFiles again;
                ASSERT_TRUE(again.Attach(0, kNfStart, kNfVolume));
                EXPECT_EQ(Read(again, L"\\old.bin"), m_strOld);
                DWORD dwAttr = 0;
                EXPECT_FALSE(again.GetAttributes(L"\\new", &dwAttr));
                EXPECT_TRUE(again.Detach());
            }
            EXPECT_FALSE(fs::exists(log));
            const fs::path back = Extract();
            EXPECT_EQ(VolumeFlags(back), "0x0000");
            const zxtest::ToolResult fix = zxtest::RunTool("ntfsfix -n " + zxtest::ShellQuote(back.string()));
            EXPECT_EQ(fix.nExit, 0) << fix.strOut;
            EXPECT_EQ(Cat(back, "/old.bin"), NfSha(m_strOld, m_tmp.Path()));
        }

        // The check clears the mark (ntfsfix -d here): the volume takes
        // changes again and is left unmarked.
        ASSERT_EQ(zxtest::RunTool("ntfsfix -d " + zxtest::ShellQuote(vol.string())).nExit, 0);
        ASSERT_TRUE(zxtest::CopyBytes(vol.string(), 0, m_disk.string(), kNfStart * 512, kNfVolume * 512,
                                      zxtest::CopyTo::Over));
        {
            zxtest::ImageDiskList list(zxtest::DiskEntry(m_disk, "sector=512"));
            CNtfsVolFiles again;
            ASSERT_TRUE(again.Attach(0, kNfStart, kNfVolume));
            EXPECT_TRUE(Write(again, L"\\after the check.txt", "checked\n"));
            EXPECT_TRUE(again.Detach());
        }
        vol = Extract();
        EXPECT_EQ(VolumeFlags(vol), "0x0000");
        EXPECT_EQ(Cat(vol, "/old.bin"), NfSha(m_strOld, m_tmp.Path()));
        EXPECT_EQ(Cat(vol, "/after the check.txt"), NfSha("checked\n", m_tmp.Path()));
    }
}

}  // namespace

// The shredder's run on real files in a temporary folder, through the
// build's own file system seam (Linux, or Windows under Wine). A spy over
// the seam reads each file's bytes just before it is deleted: what was
// there before must be gone from them, and a hash of every file the run was
// not given must be the same afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <sys/wait.h>
#endif

#include "diskimage.h"
#include "uimodel/shredrun.h"

using namespace uim;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A secret that marks every 16 bytes of a file, so any stretch of it is found.
std::string SecretBytes(size_t n)
{
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) {
        char sz[17];
        std::snprintf(sz, sizeof sz, "SECRET%010zu", i);
        s += sz;
    }
    s.resize(n);
    return s;
}

void WriteAll(const fs::path& p, const std::string& s)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(s.data(), static_cast<std::streamsize>(s.size()));
}

uint64_t Fnv(const std::string& s)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// The build's seam, with the bytes of every regular file taken just before
// its delete, by the name it had last.
class CSpyFs : public IShredFs {
public:
    IShredFs& m_real = GetNativeShredFs();
    std::vector<std::string> m_vecLastBytes;
    // A file of this name cannot be opened for the passes (held by another
    // program), with this error; for systems where the test cannot hold a
    // file itself.
    std::string m_strRefuse;
    uint32_t m_nRefuseError = 0;
    uint32_t m_nOwnError = 0;
    ShredKind Kind(const std::wstring& p) override { return m_real.Kind(p); }
    bool GetSize(const std::wstring& p, uint64_t* n) override { return m_real.GetSize(p, n); }
    bool MakeWritable(const std::wstring& p) override { return m_real.MakeWritable(p); }
    std::unique_ptr<IShredFile> OpenForPasses(const std::wstring& p) override
    {
        const std::wstring strName = p.substr(p.find_last_of(L"\\/") + 1);
        if (!m_strRefuse.empty() && strName == std::wstring(m_strRefuse.begin(), m_strRefuse.end())) {
            m_nOwnError = m_nRefuseError;
            return nullptr;
        }
        return m_real.OpenForPasses(p);
    }
    bool ResetTimes(const std::wstring& p) override { return m_real.ResetTimes(p); }
    bool Rename(const std::wstring& a, const std::wstring& b) override { return m_real.Rename(a, b); }
    bool DeleteFile(const std::wstring& p) override
    {
        if (m_real.Kind(p) == ShredKind_File)
            m_vecLastBytes.push_back(ReadAll(fs::path(p)));
        return m_real.DeleteFile(p);
    }
    bool RemoveFolder(const std::wstring& p) override { return m_real.RemoveFolder(p); }
    bool List(const std::wstring& p, std::vector<ShredEntry>& v) override { return m_real.List(p, v); }
    uint32_t LastError() override { return m_nOwnError ? m_nOwnError : m_real.LastError(); }
    void ClearError() override
    {
        m_nOwnError = 0;
        m_real.ClearError();
    }
    std::wstring ErrorText(uint32_t n) override { return m_real.ErrorText(n); }

    // A file of this name is kept compressed, its runs and volume given; the
    // number of times it was held for the on-disk pass, and whether it was
    // still held while its clusters were written.
    std::string m_strCompressed;
    ShredExtents m_ext;
    ShredRawVolume m_vol;
    int m_nRawOpens = 0;
    bool m_bRawHeld = false;
    bool IsCompressed(const std::wstring& p) override
    {
        return !m_strCompressed.empty() && p.substr(p.find_last_of(L"\\/") + 1) ==
                                               std::wstring(m_strCompressed.begin(), m_strCompressed.end());
    }
    std::unique_ptr<IShredRawFile> OpenRaw(const std::wstring&) override
    {
        struct Held : IShredRawFile {
            CSpyFs* pFs;
            explicit Held(CSpyFs* p) : pFs(p) { pFs->m_bRawHeld = true; }
            ~Held() override { pFs->m_bRawHeld = false; }
            bool Locate(ShredExtents* pExt, ShredRawVolume* pVol) override
            {
                *pExt = pFs->m_ext;
                *pVol = pFs->m_vol;
                return true;
            }
        };
        ++m_nRawOpens;
        return std::make_unique<Held>(this);
    }
};

class ShredEngineFs : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() /
                 ("zx-shredrun-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override
    {
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(m_root, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_root, ec);
    }
    // Where a file of that name is below p now (its folders may have gone
    // through their random names); empty when there is none.
    static fs::path Find(const fs::path& p, const std::string& strName)
    {
        for (auto& e : fs::recursive_directory_iterator(p))
            if (e.path().filename() == strName)
                return e.path();
        return fs::path();
    }
    size_t EntriesIn(const fs::path& p)
    {
        size_t n = 0;
        for (auto it = fs::recursive_directory_iterator(p); it != fs::recursive_directory_iterator(); ++it)
            ++n;
        return n;
    }
    fs::path m_root;
    CSpyFs m_fs;
    std::atomic<bool> m_bCancel{false};
};

} // namespace

TEST_F(ShredEngineFs, FilesAreOverwrittenInPlaceThenGoUnderOtherNames)
{
    struct Case {
        int32_t nMethod;
        size_t nSize;
        bool bReadOnly;
    };
    const Case cases[] = {
        {1, 0, false},                 // an empty file is deleted too
        {1, 10000, true},              // read-only: the mark is taken off first
        {2, (4u << 20) + 3, false},    // above one block: two writes per pass
        {3, 5000, false},
        {4, 700, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("method " + std::to_string(c.nMethod) + " size " + std::to_string(c.nSize));
        const fs::path dir = m_root / ("m" + std::to_string(c.nMethod) + "-" + std::to_string(c.nSize));
        fs::create_directories(dir);
        const fs::path file = dir / "Quarterly report.txt";
        const std::string strSecret = SecretBytes(c.nSize);
        WriteAll(file, strSecret);
        if (c.bReadOnly)
            fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        m_fs.m_vecLastBytes.clear();

        CShredEngine engine(m_fs, c.nMethod, m_bCancel);
        ASSERT_TRUE(engine.Measure({file.wstring()}));
        EXPECT_EQ(engine.GetFileCount(), 1);
        EXPECT_EQ(engine.GetPlannedBytes(), ShredPlannedBytes(c.nSize, c.nMethod));
        const ShredOutcome out = engine.ShredItem(file.wstring());
        EXPECT_EQ(out.eResult, ShredRes_Done) << out.nError;
        EXPECT_EQ(engine.GetWrittenBytes(), uint64_t(c.nSize) * uint64_t(ShredPasses(c.nMethod)));
        // Gone, and nothing under another name is left in its folder.
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(EntriesIn(dir), 0u);
        // What the file held just before its delete: as long as it was, and
        // nothing of the secret left in it.
        ASSERT_EQ(m_fs.m_vecLastBytes.size(), 1u);
        const std::string& strLast = m_fs.m_vecLastBytes[0];
        EXPECT_EQ(strLast.size(), c.nSize);
        EXPECT_EQ(strLast.find("SECRET"), std::string::npos);
        if (c.nMethod == 1) {
            EXPECT_EQ(strLast.find_first_not_of('\0'), std::string::npos);
        }
    }
}

TEST_F(ShredEngineFs, FolderIsEmptiedDeepestFirstAndWhatItPointsAtIsKept)
{
    const fs::path dir = m_root / "Old projects";
    fs::create_directories(dir / "a" / "b");
    fs::create_directories(dir / "empty");
    WriteAll(dir / "top.bin", SecretBytes(3000));
    WriteAll(dir / "a" / "mid.bin", SecretBytes(70000));
    WriteAll(dir / "a" / "b" / "deep.bin", SecretBytes(1));
    const fs::path outside = m_root / "keep.bin";
    WriteAll(outside, SecretBytes(4096));
    const uint64_t nKeep = Fnv(ReadAll(outside));
#ifndef _WIN32
    // A link inside the folder goes as a name; its target is never written.
    fs::create_symlink(outside, dir / "a" / "link-to-keep");
    fs::create_directory_symlink(m_root, dir / "loop");
#endif
    CShredEngine engine(m_fs, 2, m_bCancel);
    ASSERT_TRUE(engine.Measure({dir.wstring()}));
    EXPECT_EQ(engine.GetFileCount(), 3);
    EXPECT_EQ(engine.GetPlannedBytes(), 3000u + 70000u + 1u);
    const ShredOutcome out = engine.ShredItem(dir.wstring());
    EXPECT_EQ(out.eResult, ShredRes_Done);
    EXPECT_TRUE(out.bFolder);
    EXPECT_EQ(engine.GetFolderFailures(), 0);
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(EntriesIn(m_root), 1u);
    EXPECT_EQ(Fnv(ReadAll(outside)), nKeep);
    ASSERT_EQ(m_fs.m_vecLastBytes.size(), 3u);
    for (const std::string& s : m_fs.m_vecLastBytes)
        EXPECT_EQ(s.find("SECRET"), std::string::npos);
}

TEST_F(ShredEngineFs, WhatCannotBeShreddedIsReportedAndNeverGone)
{
    // Gone before the run.
    {
        CShredEngine engine(m_fs, 1, m_bCancel);
        const ShredOutcome out = engine.ShredItem((m_root / "missing.txt").wstring());
        EXPECT_EQ(out.eResult, ShredRes_Failed);
        EXPECT_NE(out.nError, 0u);
        EXPECT_FALSE(m_fs.ErrorText(out.nError).empty());
    }
    // A file held where it cannot be shredded, alone and inside a folder
    // whose other files go: the folder stays with it and one failure counted.
    const fs::path dir = m_root / "held";
    fs::create_directories(dir / "inner");
    const fs::path held = dir / "inner" / "held.db";
    const std::string strHeld = SecretBytes(9000);
    WriteAll(held, strHeld);
    WriteAll(dir / "free.txt", SecretBytes(100));
#ifdef _WIN32
    // Open elsewhere without write sharing: the passes cannot open it.
    HANDLE hHold = ::CreateFileW(held.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
    ASSERT_NE(hHold, INVALID_HANDLE_VALUE);
    const uint32_t nWant = ERROR_SHARING_VIOLATION;
#else
    // Linux has no sharing modes (and the tests may run as root): the seam
    // refuses it as a program holding it would.
    m_fs.m_strRefuse = "held.db";
    m_fs.m_nRefuseError = EBUSY;
    const uint32_t nWant = EBUSY;
#endif
    CShredEngine engine(m_fs, 1, m_bCancel);
    const ShredOutcome one = engine.ShredItem(held.wstring());
    EXPECT_EQ(one.eResult, ShredRes_Failed);
    EXPECT_EQ(one.nError, nWant);
    EXPECT_TRUE(fs::exists(held));
    const ShredOutcome all = engine.ShredItem(dir.wstring());
    EXPECT_EQ(all.eResult, ShredRes_Failed);
    EXPECT_EQ(engine.GetFolderFailures(), 1);
    ASSERT_TRUE(fs::exists(dir));
    const fs::path left = Find(dir, "held.db");
    EXPECT_FALSE(left.empty());
    EXPECT_FALSE(fs::exists(dir / "free.txt"));
    // Never opened for the passes: its data is as it was.
    if (!left.empty()) {
        EXPECT_EQ(Fnv(ReadAll(left)), Fnv(strHeld));
    }
#ifdef _WIN32
    ::CloseHandle(hHold);
#endif
}

TEST_F(ShredEngineFs, CancelLeavesALargeFileUnderItsName)
{
    const fs::path file = m_root / "big.bin";
    WriteAll(file, SecretBytes((4u << 20) + 100));
    m_bCancel = true;
    CShredEngine engine(m_fs, 2, m_bCancel);
    EXPECT_FALSE(engine.Measure({file.wstring()}));
    EXPECT_EQ(engine.ShredItem(file.wstring()).eResult, ShredRes_Cancelled);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), (4u << 20) + 100u);
}

#ifndef _WIN32
// A listed file the file system keeps compressed: before its passes, the
// clusters its runs name on the disk (here an image, the runs given) are
// overwritten, and cmp finds no other byte of the disk changed; the same
// file inside a listed folder gets no such pass.
TEST_F(ShredEngineFs, CompressedFileHasItsClustersOverwrittenOnTheDisk)
{
    constexpr uint32_t kBps = 512, kCluster = 4096;
    constexpr int64_t kStart = 2048, kClusters = 64;
    const fs::path img = m_root / "disk.img", before = m_root / "before.img";
    const uint64_t nBytes = (kStart + kClusters * 8 + 16) * kBps;
    zxtest::MakeImage(img, kBps, nBytes / kBps);
    {
        std::string fill(nBytes, '\0');
        for (size_t i = 0; i < fill.size(); ++i)
            fill[i] = static_cast<char>(0xC1 + i % 5);
        WriteAll(img, fill);
    }
    fs::copy_file(img, before);
    const zxtest::ImageDiskList disks(zxtest::DiskEntry(img));
    // Clusters 5-6 and 20 on disk, then a compressed run, then 30 (never reached).
    m_fs.m_ext = ShredExtents{0, {{2, 5}, {3, 20}, {4, -1}, {5, 30}}};
    m_fs.m_vol = ShredRawVolume{0, kStart, kBps, kCluster, kClusters};
    m_fs.m_strCompressed = "packed.bin";

    const fs::path folder = m_root / "in folder";
    fs::create_directories(folder);
    WriteAll(folder / "packed.bin", SecretBytes(9000));
    CShredEngine engine(m_fs, Wipe_Zeros, m_bCancel);
    EXPECT_EQ(engine.ShredItem(folder.wstring()).eResult, ShredRes_Done);
    EXPECT_EQ(m_fs.m_nRawOpens, 0);

    const fs::path file = m_root / "packed.bin";
    WriteAll(file, SecretBytes(9000));
    EXPECT_EQ(engine.ShredItem(file.wstring()).eResult, ShredRes_Done);
    EXPECT_EQ(m_fs.m_nRawOpens, 1);
    EXPECT_FALSE(m_fs.m_bRawHeld);
    EXPECT_FALSE(fs::exists(file));

    // cmp -l: one line per changed byte, its offset from 1.
    const std::string strCmd = "cmp -l '" + before.string() + "' '" + img.string() + "'";
    FILE* p = ::popen(strCmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    size_t nChanged = 0, nOutside = 0, nNotZero = 0;
    unsigned long long nAt = 0;
    unsigned nOld = 0, nNew = 0;
    while (std::fscanf(p, "%llu %o %o", &nAt, &nOld, &nNew) == 3) {
        ++nChanged;
        const uint64_t nOff = nAt - 1, nBase = kStart * kBps;
        const bool bIn = (nOff >= nBase + 5 * kCluster && nOff < nBase + 7 * kCluster) ||
                         (nOff >= nBase + 20 * kCluster && nOff < nBase + 21 * kCluster);
        nOutside += !bIn;
        nNotZero += nNew != 0;
    }
    const int nRc = ::pclose(p);
    EXPECT_EQ(WEXITSTATUS(nRc), 1) << "cmp found no difference, or failed";
    EXPECT_EQ(nOutside, 0u);
    EXPECT_EQ(nChanged, 3u * kCluster);
    EXPECT_EQ(nNotZero, 0u);
}
#endif

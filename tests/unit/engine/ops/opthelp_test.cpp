#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "applytest.h"
#include "diskimage.h"
#include "engine/report/logfile.h"
#include "engine/ops/opthelp.h"
#include "opttest.h"
#include "pefile.h"
#include "platform/device.h"
#include "platform/ntspace_mem.h"
#include "testenv.h"

using namespace applytest;

TEST(OptHelp, CheckLineBeginsWithTheExpression)
{
    zxtest::LogCapture log;
    ZX_CHECK_FAILED("pVol!=NULL", 0);
    LogCheckFailure("GetSysVerFromPEFile(Maj, Min, tcsPath)", 0x1F, "opthelp.cpp(7)");
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("pVol!=NULL return code: 0x00000000, opthelp_test.cpp(", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "GetSysVerFromPEFile(Maj, Min, tcsPath) return code: 0x0000001F, opthelp.cpp(7).");
}

TEST(OptHelp, Fat32ClusterSectorsByTotal)
{
    const std::pair<uint64_t, uint16_t> cases[] = {
        {0, 2},           {16777215, 2},    {16777216, 16},   {33554431, 16}, {33554432, 32},
        {67108863, 32},   {67108864, 64},   {4294967294ull, 64}, {4294967295ull, 128}, {1ull << 40, 128},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fat32ClusterSectors(c.first), c.second) << c.first;
}

TEST(OptHelp, SizeTextOfALongJob)
{
    opttest::TestLang lang({{L"0032", L"%s / %s"}, {L"0033", L"pass %d: %s / %s"}});
    WatchedProgress progress;
    SetProgressSizeText(512, 4194304, 2097152, progress.get(), 0);
    EXPECT_STREQ(progress->GetStatusText(), L"1.00GB / 2.00GB");
    SetProgressSizeText(512, 4194304, 2097152, progress.get(), 3);
    EXPECT_STREQ(progress->GetStatusText(), L"pass 3: 1.00GB / 2.00GB");
    // A language text that would read other arguments is not used.
    lang.Set(L"0032", L"%d %s");
    SetProgressSizeText(512, 4194304, 2097152, progress.get(), 0);
    EXPECT_STREQ(progress->GetStatusText(), L"1.00GB of 2.00GB");
}

TEST(OptHelp, MarkerFilesInTheWindowsFolder)
{
    zxtest::TempDir dir;
    CMemNtSpace nt;
    nt.m_strWindowsFolder = dir.Path().wstring();
    CScopedNtSpace scoped(&nt);
    EXPECT_EQ(WindowsFolderHasFile(L"zxextend.txt"), 0);
    std::ofstream(dir.Path() / "zxextend.txt") << "x";
    EXPECT_EQ(WindowsFolderHasFile(L"zxextend.txt"), 1);
    nt.m_bWindowsFolder = false;
    EXPECT_EQ(WindowsFolderHasFile(L"zxextend.txt"), 0);
}

namespace {

using zxtest::MakePe;

void Save(const std::filesystem::path& path, const std::vector<uint8_t>& v)
{
    zxtest::SaveBytes(path, v);
}

} // namespace

TEST(OptHelp, SubsystemVersionOfAPeFile)
{
    zxtest::LogCapture log;
    zxtest::TempDir dir;
    struct Case {
        const char* pszName;
        std::vector<uint8_t> vecFile;
        int nResult;
        uint32_t nMajor, nMinor;
        const char* pszCheck;
    };
    std::vector<uint8_t> vecShort = MakePe(false, 10, 0);
    vecShort.resize(0x80 + 100);
    std::vector<uint8_t> vecNoMz = MakePe(true, 6, 1);
    vecNoMz[0] = 'X';
    const Case cases[] = {
        {"64-bit", MakePe(false, 10, 0), 1, 10, 0, nullptr},
        {"32-bit", MakePe(true, 6, 1), 1, 6, 1, nullptr},
        {"cut short", vecShort, 0, 0, 0, "ReadFile(hFile, &NtHd64, sizeof(NtHd64), &dwByteToRead, NULL) return code"},
        {"not a PE file", vecNoMz, 0, 0, 0, "ReadFile(hFile, &DosHd, sizeof(DosHd), &dwByteToRead, NULL) return code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        log.Clear();
        const auto path = dir.Path() / "ntdll.dll";
        Save(path, c.vecFile);
        uint32_t nMajor = 0, nMinor = 0;
        EXPECT_EQ(GetSysVerFromPEFile(&nMajor, &nMinor, path.wstring().c_str()), c.nResult);
        if (c.nResult) {
            EXPECT_EQ(nMajor, c.nMajor);
            EXPECT_EQ(nMinor, c.nMinor);
            EXPECT_TRUE(log.Lines().empty());
        } else {
            EXPECT_EQ(log.Count(c.pszCheck), 1u);
        }
    }
    uint32_t a = 0, b = 0;
    EXPECT_EQ(GetSysVerFromPEFile(&a, &b, nullptr), 0);
    EXPECT_EQ(log.Count("!(pPath == NULL) return code: 0x00000000"), 1u);
    EXPECT_EQ(GetSysVerFromPEFile(&a, &b, (dir.Path() / "none.dll").wstring().c_str()), 0);
    EXPECT_EQ(log.Count("!(hFile == INVALID_HANDLE_VALUE)"), 1u);
}

TEST(OptHelp, Mark2TagIsAskedOnce)
{
    zxtest::LogCapture log;
    zxtest::TempDir dir;
    CMemNtSpace nt;
    nt.m_strWindowsFolder = dir.Path().wstring();
    CScopedNtSpace scoped(&nt);
    ResetMark2TagForTest();
    EXPECT_EQ(IsMark2TagPresent(), 0);
    std::ofstream(dir.Path() / "kvmark2.tag") << "";
    EXPECT_EQ(IsMark2TagPresent(), 0);
    EXPECT_EQ(log.Count("GetFileAttributes(tszMark)!=INVALID_FILE_ATTRIBUTES"), 1u);
    EXPECT_EQ(HasMark2Tag(), 1);
    ResetMark2TagForTest();
    EXPECT_EQ(IsMark2TagPresent(), 1);
    ResetMark2TagForTest();
}

TEST(OptHelp, SmallProbes)
{
    EXPECT_EQ(IsWin8(nullptr, nullptr), PlatGetOsMajorVersion() > 5 ? 1 : 0);
    zxtest::LogCapture log;
    // Nothing to mark for file systems without a dirty flag of ours.
    for (int32_t nFs : {FSys_ExFat, FSys_Ext4, FSys_ReFS, FSys_Unformatted})
        EXPECT_EQ(SetVolumeDirtyFlag(0, 2048, nFs), 1);
    EXPECT_TRUE(log.Lines().empty()) << testing::PrintToString(log.Lines());
}

TEST(OptHelp, GptEntriesComeFromTheCopiedDisk)
{
    zxtest::LogCapture log;
    zxtest::TempDir dir;
    const auto path = dir.Path() / "gpt.img";
    zxtest::MakeImage(path, 512, 65536);
    zxtest::WriteGpt(path, 512, 65536,
                     {{"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 2048, 10239, "first"},
                      {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 20480, 30719, "second"}},
                     "01020304-0506-0708-090A-0B0C0D0E0F10");
    zxtest::ImageDiskList disks(zxtest::DiskEntry(path));
    std::unique_ptr<IManager> pMgr(CreateObjectMgr());
    ASSERT_EQ(pMgr->InitManager(), 1);
    IPartMgr* pPlanned = FindPartMgr(pMgr->GetFirst(), 0);
    ASSERT_NE(pPlanned, nullptr);
    IPart* pFirst = FindPartInMgr(pPlanned, 2048);
    ASSERT_NE(pFirst, nullptr);
    GptEntry blank{};
    pFirst->SetGptEntry(&blank);
    EXPECT_EQ(CopyGptEntriesFromDisk(0, pPlanned), 1);
    EXPECT_STREQ(pFirst->GetGptEntry()->szName, L"first");
    // A disk that is not there gives no entries of another disk.
    EXPECT_EQ(CopyGptEntriesFromDisk(5, pPlanned), 0);
    EXPECT_EQ(log.Count("pDisk!=NULL return code"), 1u);
}

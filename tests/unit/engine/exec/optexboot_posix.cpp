// Boot-record executors judged by sfdisk and sgdisk: a rebuilt MBR keeps the
// table the tools read, and an initialised disk is what the tools expect of
// an empty MBR or GPT disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "sectortest.h"
#include "engine/apply/optexec.h"
#include "engine/core/snaplookup.h"
#include "engine/exec/optboot.h"
#include "ondisk/bootcode.h"
#include "platform/image/imagesystem.h"
#include "platform/textconv.h"
#include "toolrun.h"

using namespace sectortest;

namespace {

class BootRecordsJudged : public ExecFixture {
protected:
    std::string Tool(const std::string& strTool, int32_t nDisk)
    {
        zxtest::ToolResult r = zxtest::RunTool(strTool + " " + zxtest::ShellQuote(PathOf(nDisk).string()));
        return r.strOut;
    }
};

TEST_F(BootRecordsJudged, RebuiltMbrReadsTheSameInSfdisk)
{
    int32_t nDisk = NewImage(512, 300000);
    WriteSectors(nDisk, 0,
                 zxtest::MakeMbrSector(512, {{0x80, 0x07, 2048, 100000}, {0, 0x0C, 102048, 100000}}, true, 0x5EED1234));
    Load();
    std::string strBefore = Tool("sfdisk -d", nDisk);
    ASSERT_NE(strBefore.find("label-id: 0x5eed1234"), std::string::npos) << strBefore;
    for (int32_t nType : {0, 1, 2}) {
        ASSERT_EQ(m_op.RebuildMBR(nDisk, nType), 1);
        ASSERT_EQ(Run(_RebuildMBR, *m_op.GetLastRecord()), 1);
        EXPECT_EQ(Tool("sfdisk -d", nDisk), strBefore);
    }
}

TEST_F(BootRecordsJudged, InitialisedDisksAreEmptyForTheTools)
{
    // The tools take an image file for a disk of 512-byte sectors; 4096-byte
    // disks are read back by our own reader in the portable tests.
    int32_t nMbr = NewImage(512, 300000);
    int32_t nGpt = NewImage(512, 300000);
    Load();
    ASSERT_EQ(m_op.InitDisk(nMbr, 1), 1);
    ASSERT_EQ(Run(_InitDisk, *m_op.GetLastRecord()), 1);
    ASSERT_EQ(m_op.InitDisk(nGpt, 0), 1);
    ASSERT_EQ(Run(_InitDisk, *m_op.GetLastRecord()), 1);

    std::string strMbr = Tool("sfdisk -d", nMbr);
    EXPECT_NE(strMbr.find("label: dos"), std::string::npos) << strMbr;
    EXPECT_EQ(strMbr.find("start="), std::string::npos) << strMbr;
    std::string strGpt = Tool("sfdisk -d", nGpt);
    EXPECT_NE(strGpt.find("label: gpt"), std::string::npos) << strGpt;
    EXPECT_EQ(strGpt.find("start="), std::string::npos) << strGpt;
    std::string strVerify = Tool("sgdisk -v", nGpt);
    EXPECT_NE(strVerify.find("No problems found"), std::string::npos) << strVerify;
}

}  // namespace

namespace {

// An NTFS volume made by mkntfs in the partition of an image disk, judged by
// ntfsfix -n after its boot code is rewritten, with a cut after each write.
class NtfsBootCodeJudged : public BootRecordsJudged {
protected:
    struct Made {
        int32_t nDisk;
        int64_t nStart;
        int64_t nSectors;
    };
    Made NtfsDisk(uint32_t nBps)
    {
        const int64_t nStart = nBps == 512 ? 2048 : 256;
        const int64_t nSectors = nBps == 512 ? 16384 : 2048;
        int32_t nDisk = NewImage(nBps, static_cast<uint64_t>(nStart + nSectors + 64));
        WriteSectors(nDisk, 0, zxtest::MakeMbrSector(nBps, {{0x80, 0x07, static_cast<uint32_t>(nStart),
                                                              static_cast<uint32_t>(nSectors)}}));
        const std::string vol = (m_dir.Path() / "vol.bin").string();
        const std::string strMake = "rm -f " + zxtest::ShellQuote(vol) + " && truncate -s " +
                                    std::to_string(nSectors * nBps) + " " + zxtest::ShellQuote(vol) +
                                    " && mkntfs -q -F -Q -s " + std::to_string(nBps) + " -p " +
                                    std::to_string(nStart) + " -H 255 -S 63 " + zxtest::ShellQuote(vol) +
                                    " && dd if=" + zxtest::ShellQuote(vol) + " of=" +
                                    zxtest::ShellQuote(PathOf(nDisk).string()) + " bs=" + std::to_string(nBps) +
                                    " seek=" + std::to_string(nStart) + " conv=notrunc,sparse status=none";
        zxtest::ToolResult r = zxtest::RunTool(strMake);
        EXPECT_EQ(r.nExit, 0) << r.strOut;
        return {nDisk, nStart, nSectors};
    }
    // ntfsfix on a copy of the partition: its exit code (bRepair: without -n,
    // and the repaired copy's first sector into *pFirst).
    int Ntfsfix(const Made& m, bool bRepair, std::string* pOut, std::vector<uint8_t>* pFirst = nullptr)
    {
        const std::string part = (m_dir.Path() / "part.bin").string();
        const uint32_t nBps = BpsOf(m.nDisk);
        zxtest::ToolResult r = zxtest::RunTool(
            "rm -f " + zxtest::ShellQuote(part) + " && dd if=" + zxtest::ShellQuote(PathOf(m.nDisk).string()) +
            " of=" + zxtest::ShellQuote(part) + " bs=" + std::to_string(nBps) + " skip=" + std::to_string(m.nStart) +
            " count=" + std::to_string(m.nSectors) + " conv=sparse status=none && ntfsfix " +
            (bRepair ? "" : "-n ") + zxtest::ShellQuote(part));
        *pOut = r.strOut;
        if (pFirst) {
            *pFirst = zxtest::ReadAt(part, 0, nBps);
            std::vector<uint8_t> backup = zxtest::ReadAt(part, static_cast<uint64_t>(m.nSectors - 1) * nBps, nBps);
            EXPECT_EQ(backup, *pFirst);
        }
        return r.nExit;
    }
};

// Cut after 0..3 writes (first sector, backup sector, rest). Every state but
// the one between the first two is taken by ntfsfix -n as it is; that one is
// repaired by ntfsfix to the new code, and a second run finishes it too.
TEST_F(NtfsBootCodeJudged, ParameterBlockKeptAndEveryCutJudged)
{
    for (uint32_t nBps : {512u, 4096u}) {
        for (uint64_t nCut = 0; nCut <= 4; ++nCut) {
            const bool bWhole = nCut == 4;  // no cut
            SCOPED_TRACE(std::to_string(nBps) + (bWhole ? " whole" : " cut after " + std::to_string(nCut)));
            m_vecDisks.clear();
            Made m = NtfsDisk(nBps);
            Load();
            std::string strOut;
            ASSERT_EQ(Ntfsfix(m, false, &strOut), 0) << strOut;
            const std::vector<uint8_t> before = ReadSectors(m.nDisk, m.nStart, 1);
            if (!bWhole)
                PlatInjectCut(nCut);
            IPart* pPart = FindPart(Last(), m.nDisk, m.nStart);
            ASSERT_NE(pPart, nullptr);
            EXPECT_EQ(RewriteNtfsBootCode(m_op, pPart), nCut >= 3 ? 1 : 0);
            PlatClearFaults();
            const std::vector<uint8_t> after = ReadSectors(m.nDisk, m.nStart, 1);
            EXPECT_TRUE(std::equal(after.begin(), after.begin() + NTFS_BOOT_CODE_OFFSET, before.begin()));
            if (nCut != 1) {
                EXPECT_EQ(Ntfsfix(m, false, &strOut), 0) << strOut;
                continue;
            }
            EXPECT_NE(Ntfsfix(m, false, &strOut), 0) << strOut;
            std::vector<uint8_t> repaired;
            EXPECT_EQ(Ntfsfix(m, true, &strOut, &repaired), 0) << strOut;
            EXPECT_EQ(repaired, after);
            EXPECT_EQ(RewriteNtfsBootCode(m_op, pPart), 1);
            EXPECT_EQ(Ntfsfix(m, false, &strOut), 0) << strOut;
        }
    }
}

}  // namespace

namespace {

// Image mode's Windows folder (ZELTRIX_WINDOWS) for the life of the object,
// with our stand-in under the conversion tool's name in its System32.
class StandInWindows {
public:
    explicit StandInWindows(const std::filesystem::path& dir) : m_system(dir / "Windows" / "System32")
    {
        std::filesystem::create_directories(m_system);
        std::filesystem::copy_file(std::filesystem::current_path() / "zx-cnvtool", m_system / "convert.exe",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(m_system / "convert.exe", std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
        ::setenv("ZELTRIX_WINDOWS", (dir / "Windows").string().c_str(), 1);
    }
    ~StandInWindows() { ::unsetenv("ZELTRIX_WINDOWS"); }
    StandInWindows(const StandInWindows&) = delete;
    StandInWindows& operator=(const StandInWindows&) = delete;
    void Script(const std::string& strText) const
    {
        std::filesystem::remove(m_system / "convert.answers");
        std::ofstream(m_system / "convert.script") << strText;
    }
    std::string Read(const char* pszName) const { return zxtest::ReadWholeFile(m_system / pszName); }

private:
    std::filesystem::path m_system;
};

} // namespace

// A queued FAT-to-NTFS conversion run on an image disk by the stand-in of
// Windows' tool (it speaks the tool's dialogue, converts nothing): the tool
// is given the volume by its GUID path and answered with the label and Y;
// whatever its exit code, the volume is still FAT32, so the step fails with
// a code and says why (never success), and the tool's code is in the log.
// The image is byte for byte as it was and fsck.fat -n passes.
TEST_F(BootRecordsJudged, ConversionByTheToolsStandInIsJudgedByTheVolume)
{
    constexpr int64_t kStart = 2048, kSectors = 140000;
    const int32_t nDisk = NewImage(512, kStart + kSectors + 2048);
    WriteSectors(nDisk, 0, zxtest::MakeMbrSector(512, {{0, 0x0C, uint32_t(kStart), uint32_t(kSectors)}}));
    ASSERT_EQ(zxtest::RunTool("mkfs.fat -F 32 -n CNVDATA --offset " + std::to_string(kStart) + " " +
                              zxtest::ShellQuote(PathOf(nDisk).string()) + " " + std::to_string(kSectors / 2))
                  .nExit,
              0);
    const StandInWindows windows(m_dir.Path() / "standin");
    PlatSetImageLetters(L"E=disk:0:part:1");
    Load();
    const std::string strHash = "sha256sum < " + zxtest::ShellQuote(PathOf(nDisk).string());
    const std::string strBefore = zxtest::RunTool(strHash).strOut;
    ASSERT_FALSE(strBefore.empty());
    struct Row {
        int nExit;
        int nCode;          // on the progress object
        const char* pszLog; // the step's own line
    } rows[] = {{0, 30, "holds no NTFS"}, {4, 28, "ended with code 4"}};
    // The tool names the volume as it was given it.
    std::string strVolume = "\\\\?\\Volume" + PlatWideToNarrow(ImageLetterVolumeGuid(L'E'));
    std::string strPromptName;
    for (char ch : strVolume)
        strPromptName += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.nExit);
        windows.Script("say The type of the file system is FAT32.\\r\\n\n"
                       "ask Enter current volume label for drive " + strPromptName + ": \n"
                       "say \\\\A.TXT\\r\\n\n"
                       "say 100 percent completed.\\r\\n\n"
                       "ask Convert lost chains to files (Y/N)? \n"
                       "exit " + std::to_string(r.nExit) + "\n");
        ASSERT_EQ(m_op.Convert(nDisk, kStart, 1), 1) << m_op.GetLastText();
        m_log.Clear();
        EXPECT_EQ(Run(_Convert, *m_op.GetLastRecord()), 0);
        EXPECT_EQ(m_progress.GetErrorCode(), r.nCode);
        EXPECT_EQ(m_log.Count(r.pszLog), 1u);
        EXPECT_EQ(m_log.Count(("ended with code " + std::to_string(r.nExit)).c_str()), 1u);
        EXPECT_EQ(windows.Read("convert.args"), strVolume + "|/V|/FS:NTFS\n");
        EXPECT_EQ(windows.Read("convert.answers"), "answer:CNVDATA\nanswer:Y\n");
        ASSERT_EQ(m_op.Undo(), 1);
    }
    PlatSetImageLetters(nullptr);
    EXPECT_EQ(zxtest::RunTool(strHash).strOut, strBefore) << "the image changed";
    const zxtest::ToolResult fsck = zxtest::RunToolOnSlice("fsck.fat -n", PathOf(nDisk).string(), kStart, kSectors);
    EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
}

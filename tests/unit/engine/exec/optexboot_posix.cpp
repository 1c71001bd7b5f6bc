// Boot-record executors judged by sfdisk and sgdisk: a rebuilt MBR keeps the
// table the tools read, and an initialised disk is what the tools expect of
// an empty MBR or GPT disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "sectortest.h"
#include "engine/apply/optexec.h"
#include "engine/core/snaplookup.h"
#include "engine/exec/optboot.h"
#include "ondisk/bootcode.h"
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

// Boot-record executors judged by sfdisk and sgdisk: a rebuilt MBR keeps the
// table the tools read, and an initialised disk is what the tools expect of
// an empty MBR or GPT disk.
#include <gtest/gtest.h>

#include <cstring>

#include "sectortest.h"
#include "engine/apply/optexec.h"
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

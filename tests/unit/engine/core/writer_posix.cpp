// The tables the writers make, judged by sgdisk and sfdisk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "layouttest.h"
#include "toolrun.h"

using namespace layouttest;
using namespace zxtest;
namespace fs = std::filesystem;

namespace {

std::string RunTool(const std::string& strCommand)
{
    return zxtest::RunTool(strCommand).strOut;
}

struct SfdiskPart {
    int nNumber;
    int64_t nStart, nSize;
    unsigned nType;
    bool bBoot;
};

std::vector<SfdiskPart> SfdiskDump(const fs::path& img)
{
    std::vector<SfdiskPart> vec;
    std::istringstream in(RunTool("sfdisk -d '" + img.string() + "'"));
    std::string strLine;
    std::regex re("img([0-9]+) : start=\\s*([0-9]+), size=\\s*([0-9]+), type=([0-9a-f]+)(, bootable)?");
    while (std::getline(in, strLine)) {
        std::smatch m;
        if (std::regex_search(strLine, m, re))
            vec.push_back({std::stoi(m[1]), std::stoll(m[2]), std::stoll(m[3]),
                           static_cast<unsigned>(std::stoul(m[4], nullptr, 16)), m[5].matched});
    }
    return vec;
}

class ToolsJudge : public testing::Test {
protected:
    IDisk* Blank(uint64_t nSectors, bool bGpt)
    {
        IDisk* pDisk = m_disk.Load(512, nSectors, nullptr);
        if (pDisk && bGpt)
            pDisk->SetGpt(1);
        return pDisk;
    }
    void Add(const NewPartParam& p)
    {
        IPart* pPart = nullptr;
        ASSERT_EQ(m_disk.Mgr()->AddPart(&p, &pPart), 1);
    }
    std::string Verify() { return RunTool("sgdisk -v '" + m_disk.Path().string() + "'"); }
    TestDisk m_disk;
    LogCapture m_log;
};

TEST_F(ToolsJudge, SgdiskFindsNoProblemInOurGpts)
{
    ASSERT_NE(Blank(2000000, true), nullptr);
    Add(Param(2048, 204800, FSys_Fat32, 1));
    Add(Param(206848, 500000, FSys_Ntfs, 1));
    ASSERT_EQ(m_disk.Mgr()->UpdatePartTable2(), 1);
    std::string strOut = Verify();
    EXPECT_NE(strOut.find("No problems found"), std::string::npos) << strOut;

    // Changed through the system's layout call, then again directly.
    m_disk.Reload();
    Add(Param(800000, 100000, FSys_Ext4, 1));
    ASSERT_EQ(m_disk.Mgr()->UpdatePartTable(), 1);
    strOut = Verify();
    EXPECT_NE(strOut.find("No problems found"), std::string::npos) << strOut;
    m_disk.Reload();
    ASSERT_EQ(m_disk.Mgr()->DeletePart(206848), 1);
    ASSERT_EQ(m_disk.Mgr()->UpdatePartTable2(), 1);
    strOut = Verify();
    EXPECT_NE(strOut.find("No problems found"), std::string::npos) << strOut;
    std::string strList = RunTool("sgdisk -p '" + m_disk.Path().string() + "'");
    EXPECT_NE(strList.find("2048          206847"), std::string::npos) << strList;
    EXPECT_NE(strList.find("800000          899999"), std::string::npos) << strList;
    EXPECT_EQ(strList.find("206848"), std::string::npos) << strList;
}

TEST_F(ToolsJudge, SgdiskFindsNoProblemAfterABackupRepair)
{
    // A damaged primary GPT: the writer builds the new table from the backup.
    ASSERT_NE(Blank(1000000, true), nullptr);
    Add(Param(2048, 100000, FSys_Fat32, 1));
    ASSERT_EQ(m_disk.Mgr()->UpdatePartTable2(), 1);
    InvertByte(m_disk.Path(), 512 + 60);
    m_disk.Reload();
    EXPECT_EQ(GetObjectGpt()->GetSource(), GptSource_Backup);
    Add(Param(200000, 100000, FSys_Fat32, 1));
    ASSERT_EQ(m_disk.Mgr()->UpdatePartTable2(), 1);
    std::string strOut = Verify();
    EXPECT_NE(strOut.find("No problems found"), std::string::npos) << strOut;
}

TEST_F(ToolsJudge, SfdiskReadsOurChainsAsMeant)
{
    for (bool bDirect : {false, true}) {
        SCOPED_TRACE(bDirect ? "direct" : "layout call");
        ASSERT_NE(Blank(4194304, false), nullptr);
        Add(Param(2048, 409600, FSys_Ntfs, 1, 1));
        Add(Param(420000, 200000, FSys_Fat32, 1));
        Add(Param(700063, 100000, FSys_Ext4, 0));
        Add(Param(900063, 100000, FSys_Fat16, 0));
        Add(Param(1100063, 50000, FSys_Unformatted, 0));
        ASSERT_EQ(bDirect ? m_disk.Mgr()->UpdatePartTable2() : m_disk.Mgr()->UpdatePartTable(), 1);
        std::vector<SfdiskPart> got = SfdiskDump(m_disk.Path());
        const std::vector<SfdiskPart> want = {
            {1, 2048, 409601, 0x07, true},   {2, 420000, 200000, 0x0B, false}, {3, 700000, 450063, 0x0F, false},
            {5, 700063, 100000, 0x83, false}, {6, 900063, 100000, 0x06, false}, {7, 1100063, 50000, 0x01, false},
        };
        ASSERT_EQ(got.size(), want.size()) << RunTool("sfdisk -d '" + m_disk.Path().string() + "'");
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].nNumber, want[i].nNumber) << i;
            EXPECT_EQ(got[i].nStart, want[i].nStart) << i;
            EXPECT_EQ(got[i].nSize, want[i].nSize) << i;
            EXPECT_EQ(got[i].nType, want[i].nType) << i;
            EXPECT_EQ(got[i].bBoot, want[i].bBoot) << i;
        }
        std::string strCheck = RunTool("sfdisk -V '" + m_disk.Path().string() + "'");
        EXPECT_NE(strCheck.find("No errors detected"), std::string::npos) << strCheck;
    }
}

} // namespace

// The carried-over queue judged by the outside tools: the tables sfdisk and
// sgdisk read after the boot-time runner are those of a direct run, and the
// volumes it formatted pass fsck.fat.
#include <regex>

#include "bootruntest.h"
#include "toolrun.h"

using namespace bootruntest;

namespace {

// sfdisk's dump without what differs between two runs by design (the random
// GUIDs of new GPT entries) or by place (the image's path).
std::string TableDump(const std::filesystem::path& image)
{
    const zxtest::ToolResult r = zxtest::RunTool("sfdisk -d " + zxtest::ShellQuote(image.string()), false);
    EXPECT_EQ(r.nExit, 0) << r.strOut;
    std::string s = std::regex_replace(r.strOut, std::regex(", uuid=[0-9A-Fa-f-]+"), "");
    return std::regex_replace(s, std::regex(image.string()), "IMG");
}

void ExpectCleanFat(const std::filesystem::path& image, uint64_t nStart, uint64_t nSectors)
{
    const zxtest::ToolResult r = zxtest::RunToolOnSlice("fsck.fat -n", image.string(), nStart, nSectors);
    EXPECT_EQ(r.nExit, 0) << r.strOut;
}

TEST_F(BootRun, OutsideToolsFindTheCarriedDisksAsTheDirectOnes)
{
    const DiskSet direct = MakeSet(m_dir.Path() / "direct");
    RunDirect(direct);
    const DiskSet carried = MakeSet(m_dir.Path() / "carried");
    CarryOver(carried);
    {
        zxtest::ImageDiskList list(carried.List());
        int32_t nRun = 0;
        ASSERT_EQ(RunBootTimeQueue(-1, &nRun), BootRun_Done) << m_out.Text();
    }
    EXPECT_EQ(TableDump(carried.mbr), TableDump(direct.mbr));
    EXPECT_EQ(TableDump(carried.gpt), TableDump(direct.gpt));
    for (const DiskSet* pSet : {&direct, &carried}) {
        const zxtest::ToolResult v = zxtest::RunTool("sgdisk -v " + zxtest::ShellQuote(pSet->gpt.string()));
        EXPECT_EQ(v.nExit, 0) << v.strOut;
        EXPECT_NE(v.strOut.find("No problems found"), std::string::npos) << v.strOut;
        ExpectCleanFat(pSet->mbr, kPart1, kPartSectors);
        ExpectCleanFat(pSet->gpt, 2048, 149999);
    }
    const zxtest::ToolResult label = zxtest::RunTool("sfdisk -d " + zxtest::ShellQuote(carried.mbr.string()));
    EXPECT_EQ(label.strOut.find(std::to_string(kPart2)), std::string::npos) << "the second partition is deleted";
}

}  // namespace

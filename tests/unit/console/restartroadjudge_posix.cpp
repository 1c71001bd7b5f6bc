// The queue the console carried over a restart, judged by the outside tools
// once the boot-time runner has run it: sfdisk reads the same table as after
// a direct run and finds it sound, and the formatted volume passes fsck.fat
// with the label the command gave.
#include "restartroadtest.h"
#include "toolrun.h"

using namespace restartroadtest;

namespace {

std::string DumpOf(const std::filesystem::path& image)
{
    const zxtest::ToolResult r = zxtest::RunTool("sfdisk -d " + zxtest::ShellQuote(image.string()), false);
    EXPECT_EQ(r.nExit, 0) << r.strOut;
    std::string s = r.strOut;
    for (size_t n = s.find(image.string()); n != std::string::npos; n = s.find(image.string()))
        s.replace(n, image.string().size(), "IMG");
    return s;
}

zxtest::ToolResult ToolOnPartition(const std::string& strTool, const std::filesystem::path& image)
{
    return zxtest::RunToolOnSlice(strTool, image.string(), kPart1, kPartSectors);
}

TEST_F(RestartRoad, OutsideToolsFindTheCarriedDiskAsTheDirectOne)
{
    const DiskSet direct = MakeSet(m_dir.Path() / "direct");
    {
        COperation op;
        ASSERT_EQ(Command(direct, op), 0) << m_out.Text();
    }
    const DiskSet carried = MakeSet(m_dir.Path() / "carried");
    zxtest::PowerRecorder power;
    {
        InUseOperation op;
        ASSERT_EQ(Command(carried, op), 0) << m_out.Text();
    }
    {
        zxtest::ImageDiskList list(carried.List());
        int32_t nRun = 0;
        ASSERT_EQ(RunBootTimeQueue(-1, &nRun), BootRun_Done) << m_out.Text();
    }
    EXPECT_EQ(DumpOf(carried.mbr), DumpOf(direct.mbr));
    const zxtest::ToolResult v = zxtest::RunTool("sfdisk -V " + zxtest::ShellQuote(carried.mbr.string()));
    EXPECT_EQ(v.nExit, 0) << v.strOut;
    for (const DiskSet* pSet : {&direct, &carried}) {
        const zxtest::ToolResult fsck = ToolOnPartition("fsck.fat -n", pSet->mbr);
        EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
        const zxtest::ToolResult label = ToolOnPartition("fatlabel", pSet->mbr);
        EXPECT_EQ(zxtest::TrimLineEnds(label.strOut), "CARRIED");
    }
}

}  // namespace

// The carried-over queue judged by the outside tools: the tables sfdisk and
// sgdisk read after the boot-time runner are those of a direct run, and the
// volumes it formatted pass fsck.fat.
#include <regex>

#include "platform/image/imagedisks.h"

#include "bootruntest.h"
#include "toolrun.h"

using namespace bootruntest;

namespace {

std::string GptProblems(const std::filesystem::path& image)
{
    const zxtest::ToolResult v = zxtest::RunTool("sgdisk -v " + zxtest::ShellQuote(image.string()));
    return v.strOut.find("No problems found") != std::string::npos ? std::string() : v.strOut;
}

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

TEST_F(BootRun, ACutInTheGptWriteOfARecordEndsWholeOrIsNotPassed)
{
    const std::vector<PartRow> direct = RunDirect(MakeSet(m_dir.Path() / "direct"));
    // The writes of the first record (a partition made on the GPT disk);
    // the last ones are its table: through the system's layout call the
    // backup array (32 sectors), the backup header, the primary array (32),
    // the primary header and the protective MBR.
    uint64_t nWrites = 0;
    {
        const DiskSet set = MakeSet(m_dir.Path() / "count");
        CarryOver(set);
        zxtest::ImageDiskList list(set.List());
        PlatClearFaults();
        int32_t nRun = 0;
        ASSERT_EQ(RunBootTimeQueue(1, &nRun), BootRun_Done);
        nWrites = PlatGetWriteCount(1);
        ASSERT_GT(nWrites, 67u);
    }
    const uint64_t nTable = nWrites - 67;
    const struct {
        const char* pszName;
        uint64_t nCut;          // writes that go through
        bool bTookEffect;       // the next run finds the record's entry there
        bool bHeaderDamaged;    // and then the primary header is damaged too
    } kCases[] = {
        {"in the backup array", nTable + 10, false, false},
        {"after the backup copy", nTable + 33, false, false},
        {"in the primary array", nTable + 50, true, false},
        {"before the primary header", nTable + 65, true, false},
        {"in the primary array, its header damaged after", nTable + 50, true, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        const DiskSet set = MakeSet(m_dir.Path() / ("cut" + std::to_string(&c - kCases)));
        CarryOver(set);
        m_out.Clear();
        zxtest::ImageDiskList list(set.List());
        PlatInjectCut(c.nCut);
        int32_t nRun = 0;
        EXPECT_EQ(RunBootTimeQueue(-1, &nRun), BootRun_RecordFailed) << m_out.Text();
        PlatClearFaults();
        EXPECT_NE(GptProblems(set.gpt), "") << "the cut left the table out of step";
        m_out.Clear();
        if (c.bHeaderDamaged)
            zxtest::InvertByte(set.gpt, 512 + 16);  // its CRC
        const BootRunResult result = RunBootTimeQueue(-1, &nRun);
        const std::wstring strOut = m_out.Text();
        EXPECT_EQ(strOut.find(L"took effect") != std::wstring::npos, c.bTookEffect) << strOut;
        if (c.bHeaderDamaged) {
            // No cut leaves that: nothing mends it, and the record is not
            // passed as done on a damaged table.
            EXPECT_EQ(result, BootRun_Refused) << strOut;
            EXPECT_NE(strOut.find(L"the partition table it left is damaged"), std::wstring::npos) << strOut;
            EXPECT_EQ(Pointer(), 1);
            continue;
        }
        EXPECT_EQ(result, BootRun_Done) << strOut;
        EXPECT_EQ(ReadLayout(), direct);
        EXPECT_EQ(GptProblems(set.gpt), "");
    }
}

}  // namespace

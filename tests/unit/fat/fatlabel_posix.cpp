// Labels judged by dosfstools' fatlabel, both ways, and the volume judged by
// fsck.fat afterwards.
#include <cstdio>
#include <cstdlib>

#include "fat/fatstd.h"
#include "fattest.h"
#include "toolrun.h"

using namespace fattest;

namespace {

std::string RunTool(const std::string& strCommand)
{
    const zxtest::ToolResult r = zxtest::RunTool(strCommand, false);
    return zxtest::TrimLineEnds(r.nExit == 0 ? r.strOut : r.strOut + "<exit " + std::to_string(r.nExit) + ">");
}

} // namespace

TEST(FatLabelTools, OursReadByFatlabelAndTheirsReadByUs)
{
    const std::vector<FixtureRow> rows = LoadFatFixtures();
    zxtest::TempDir dir;
    for (const char* pszFixture : {"fat12-floppy", "fat16-nolabel", "fat32-big"}) {
        SCOPED_TRACE(pszFixture);
        const FixtureRow* r = FindRow(rows, pszFixture);
        ASSERT_NE(r, nullptr);
        const fs::path img = CopyFixture(dir, r->strImage);
        Disks disks({DiskEntry(img)});
        ASSERT_EQ(GetObjectFat()->FatSetLabel(0, 0, L"OURS LABEL"), 1);
        EXPECT_EQ(RunTool("fatlabel '" + img.string() + "' 2>/dev/null"), "OURS LABEL");
        // The boot sector keeps its own label field, which fsck.fat would
        // copy over; anything else it found would be damage.
        EXPECT_EQ(RunTool("fsck.fat -n '" + img.string() +
                          "' 2>&1 | grep -v -e '^fsck.fat' -e 'label' -e 'Auto-copying' -e '^Leaving' -e '^$' "
                          "-e ' files, ' | cat"),
                  "");

        ASSERT_EQ(RunTool("fatlabel '" + img.string() + "' THEIRS >/dev/null 2>&1; echo $?"), "0");
        wchar_t sz[128];
        ASSERT_EQ(GetObjectFat()->FatGetLabel(0, 0, sz, 128), 1);
        EXPECT_EQ(std::wstring(sz), L"THEIRS");
    }
}

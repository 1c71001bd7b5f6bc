// What the library writes, judged by exfatprogs.
#include <cstdio>

#include "exfat/exfat.h"
#include "exfattest.h"
#include "ondisk/lebytes.h"
#include "toolrun.h"

using namespace exfattest;

namespace {

std::string RunTool(const std::string& strCommand)
{
    // For a pipeline the exit code is that of its last command, here sed, so those checks rest on
    // the text. Commands ending in "echo $?" turn the tool's own exit code into the output.
    const zxtest::ToolResult r = zxtest::RunTool(strCommand, false);
    return zxtest::TrimLineEnds(r.nExit == 0 ? r.strOut : r.strOut + "<failed>");
}

} // namespace

TEST(ExFatTools, LabelAndSerialBothWays)
{
    const std::vector<Row> rows = LoadRows();
    zxtest::TempDir dir;
    for (const char* pszName : {"exfat-small", "exfat-nolabel", "exfat-big"}) {
        SCOPED_TRACE(pszName);
        const Row* r = Find(rows, pszName);
        ASSERT_NE(r, nullptr);
        const fs::path img = Copy(dir, r->strImage);
        const std::string q = "'" + img.string() + "'";
        Disks disks({img});
        IExFat* pEx = GetExFatObject();

        ASSERT_EQ(pEx->ExFatSetLabel(0, 0, L"Ours Label"), 1);
        EXPECT_EQ(RunTool("exfatlabel " + q + " 2>/dev/null | sed -n 's/^label: //p'"), "Ours Label");
        std::vector<uint8_t> boot = zxtest::ReadAt(img, 0, 512);
        // Bytes 100 to 103 of the boot sector hold the serial number, low byte first. tune.exfat
        // prints it without the leading zero.
        PutLe32(&boot[100], 0x0BADCAFE);
        ASSERT_EQ(pEx->ExFatSetSerial(0, boot.data(), nullptr), 1);
        EXPECT_EQ(RunTool("tune.exfat -i " + q + " 2>/dev/null | sed -n 's/.*volume serial : //p'"), "0xbadcafe");
        // With -n fsck changes nothing, and exit code 0 means it found no errors.
        EXPECT_EQ(RunTool("fsck.exfat -n " + q + " >/dev/null 2>&1; echo $?"), "0");

        // Now the other direction: exfatprogs writes the label and the library reads it.
        ASSERT_EQ(RunTool("exfatlabel " + q + " Theirs >/dev/null 2>&1; echo $?"), "0");
        wchar_t sz[64];
        ASSERT_EQ(pEx->ExFatGetLabel(0, 0, sz, 64), 1);
        EXPECT_EQ(std::wstring(sz), L"Theirs");
        // An empty string removes the label, and the volume must still pass fsck afterwards.
        ASSERT_EQ(pEx->ExFatSetLabel(0, 0, L""), 1);
        EXPECT_EQ(RunTool("exfatlabel " + q + " 2>/dev/null | sed -n 's/^label: //p'"), "");
        EXPECT_EQ(RunTool("fsck.exfat -n " + q + " >/dev/null 2>&1; echo $?"), "0");
    }
}

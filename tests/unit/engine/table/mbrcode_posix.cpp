// The MBR boot programs kept as bytes are exactly what their source
// assembles to, and an outside disassembler reads them as the program we
// mean: a jump to the loaded boot sector, BIOS disk reads and no byte past
// the code area.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/table/mbrcode.h"
#include "sourcetree.h"
#include "testenv.h"
#include "toolrun.h"
#include "toolskip.h"

namespace fs = std::filesystem;

namespace {

fs::path SourceFile()
{
    return zxtest::SourcePath("src/engine/table/mbrboot.S");
}

TEST(MbrBootCode, BytesAreTheAssembledSource)
{
    if (zxtest::RunTool("as --version").nExit != 0 || !fs::exists(SourceFile()))
        ZX_SKIP_WITHOUT_TOOL() << "GNU as or the source is not available";
    zxtest::TempDir dir;
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        std::string strObj = (dir / ("m" + std::to_string(v) + ".o")).string();
        std::string strBin = (dir / ("m" + std::to_string(v) + ".bin")).string();
        zxtest::ToolResult as = zxtest::RunTool(
            "as --32 --defsym VARIANT=" + std::to_string(v) + " -o " + zxtest::ShellQuote(strObj) + " " +
            zxtest::ShellQuote(SourceFile().string()) + " && objcopy -O binary -j .text " + zxtest::ShellQuote(strObj) +
            " " + zxtest::ShellQuote(strBin));
        ASSERT_EQ(as.nExit, 0) << as.strOut;
        std::string strBytes = zxtest::ReadWholeFile(strBin);
        ASSERT_EQ(strBytes.size(), MBR_CODE_BYTES);
        EXPECT_EQ(0, std::memcmp(strBytes.data(), GetMbrBootCode(v), MBR_CODE_BYTES));

        zxtest::ToolResult dump =
            zxtest::RunTool("objdump -D -b binary -m i8086 --adjust-vma=0x600 " + zxtest::ShellQuote(strBin));
        ASSERT_EQ(dump.nExit, 0) << dump.strOut;
        const std::string& strList = dump.strOut;
        EXPECT_NE(strList.find("ljmp   $0x0,$0x7c00"), std::string::npos) << strList;
        EXPECT_NE(strList.find("int    $0x13"), std::string::npos);
        EXPECT_NE(strList.find("rep movsw"), std::string::npos);
        EXPECT_NE(strList.find("cmpw   $0xaa55,0x7dfe"), std::string::npos);
    }
}

}  // namespace

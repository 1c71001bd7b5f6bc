// The MBR boot programs kept as bytes are exactly what their source
// assembles to, and an outside disassembler reads them as the program we
// mean: a jump to the loaded boot sector, BIOS disk reads and no byte past
// the code area.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "mbrcode.h"
#include "testenv.h"

namespace fs = std::filesystem;

namespace {

// Gives back what the command prints; *pStatus gets the raw pclose status, not a decoded exit
// code. Callers only compare it with 0, and -1 also stands for a pipe that could not be opened.
std::string RunTool(const std::string& strCommand, int* pStatus)
{
    std::string strOut;
    FILE* p = ::popen((strCommand + " 2>&1").c_str(), "r");
    if (!p) {
        *pStatus = -1;
        return strOut;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
        strOut.append(buf, n);
    *pStatus = ::pclose(p);
    return strOut;
}

fs::path SourceFile()
{
    // Four steps up from this file, through engine, unit and tests, reach the root of the tree. A
    // relative __FILE__ depends on the working directory; if the source is not found from there,
    // the test is skipped.
    return fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "src" / "engine" /
           "mbrboot.S";
}

TEST(MbrBootCode, BytesAreTheAssembledSource)
{
    int nStatus = 0;
    RunTool("as --version", &nStatus);
    if (nStatus != 0 || !fs::exists(SourceFile()))
        GTEST_SKIP() << "GNU as or the source is not available";
    zxtest::TempDir dir;
    // The same number selects the variant in the source, through VARIANT, and the kept bytes,
    // through GetMbrBootCode.
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        std::string strObj = (dir / ("m" + std::to_string(v) + ".o")).string();
        std::string strBin = (dir / ("m" + std::to_string(v) + ".bin")).string();
        // objcopy leaves only the raw bytes of .text, without object file headers, so they can be
        // compared directly.
        std::string strOut = RunTool("as --32 --defsym VARIANT=" + std::to_string(v) + " -o '" + strObj + "' '" +
                                         SourceFile().string() + "' && objcopy -O binary -j .text '" + strObj +
                                         "' '" + strBin + "'",
                                     &nStatus);
        ASSERT_EQ(nStatus, 0) << strOut;
        std::string strBytes = zxtest::ReadWholeFile(strBin);
        // Must be fatal: the memcmp below reads MBR_CODE_BYTES from this string.
        ASSERT_EQ(strBytes.size(), MBR_CODE_BYTES);
        EXPECT_EQ(0, std::memcmp(strBytes.data(), GetMbrBootCode(v), MBR_CODE_BYTES));

        // A flat binary names no processor, so 16-bit code has to be asked for. The searches below
        // match objdump's AT&T text, spacing included.
        std::string strList = RunTool("objdump -D -b binary -m i8086 --adjust-vma=0x600 '" + strBin + "'", &nStatus);
        ASSERT_EQ(nStatus, 0) << strList;
        EXPECT_NE(strList.find("ljmp   $0x0,$0x7c00"), std::string::npos) << strList;
        EXPECT_NE(strList.find("int    $0x13"), std::string::npos);
        EXPECT_NE(strList.find("rep movsw"), std::string::npos);
        // A sector loaded at 0x7c00 has its last two bytes at 0x7c00 + 510 = 0x7dfe, where the
        // boot signature 0xaa55 is.
        EXPECT_NE(strList.find("cmpw   $0xaa55,0x7dfe"), std::string::npos);
    }
}

}  // namespace

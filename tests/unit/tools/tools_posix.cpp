// The programs themselves: the refusal's exit status and a real run's value.
#include <gtest/gtest.h>

#include <filesystem>

#include "testenv.h"
#include "toolrun.h"

namespace fs = std::filesystem;

TEST(SpeedTools, ProgramsRefuseAndMeasure)
{
    zxtest::TempDir dir;
    const fs::path file = dir / "f.tmp";
    zxtest::MakeSparseFile(file, 2 * 1024 * 1024);
    EXPECT_EQ(zxtest::RunTool("./DST -b1024 " + zxtest::ShellQuote(file.string())).nExit, 3);
    EXPECT_EQ(zxtest::RunTool("./DST -b1024K -d1 " + zxtest::ShellQuote((dir / "none").string())).nExit, 3);
    const zxtest::ToolResult r =
        zxtest::RunTool("./DST -b64K -o2 -t1 -W0 -S -w0 -ag -d1 -A1 -L " + zxtest::ShellQuote(file.string()), false);
    EXPECT_GT(std::stoll(r.strOut), 3) << r.strOut;
    EXPECT_EQ(zxtest::RunTool("./DTF 1 -1 " + zxtest::ShellQuote(file.string()) + " " +
                              zxtest::ShellQuote(dir.Path().string())).nExit,
              3);
    EXPECT_TRUE(fs::exists(file));
}

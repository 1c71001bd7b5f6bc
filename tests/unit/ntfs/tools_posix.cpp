// What ntfs-3g's own tools say about volumes this engine wrote.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "ntfs/ntfsstd.h"
#include "ntfstest.h"
#include "testenv.h"
#include "toolrun.h"
#include "toolskip.h"

using namespace ntfstest;

namespace {

std::string Shell(const std::string& cmd)
{
    return zxtest::RunTool(cmd, false).strOut;
}

std::string Flags(const std::filesystem::path& img)
{
    std::string s = Shell("ntfsinfo -f -m '" + img.string() + "' 2>/dev/null | grep 'Volume Flags'");
    return s;
}

} // namespace

TEST(NtfsToolsTest, LabelsAndDirtyFlagAsNtfs3gSeesThem)
{
    NtfsImage img;
    for (const NtfsImage& i : LoadImages())
        if (i.strName == "512-512")
            img = i;
    if (img.path.empty() || Shell("command -v ntfslabel").empty())
        ZX_SKIP_WITHOUT_TOOL() << "no fixture or no ntfs-3g tools";
    zxtest::TempDir tmp;
    auto copy = tmp / "vol.img";
    std::filesystem::copy_file(img.path, copy);
    UseImage(copy, img.nSector);

    ASSERT_TRUE(GetObjectNts()->NtfsSetLabel(0, 0, L"ZeltrixVol"));
    EXPECT_EQ(Shell("ntfslabel '" + copy.string() + "' 2>/dev/null"), "ZeltrixVol\n");
    Shell("ntfslabel '" + copy.string() + "' FromTool >/dev/null 2>&1");
    wchar_t sz[64];
    ASSERT_TRUE(GetObjectNts()->NtfsGetLabel(0, 0, sz, sizeof(sz)));
    EXPECT_EQ(std::wstring(sz), L"FromTool");

    std::string before = Flags(copy);
    ASSERT_NE(before.find("0x0000"), std::string::npos) << before;
    ASSERT_TRUE(GetObjectNts()->SetDirtyFlag(0, 0, 1));
    EXPECT_NE(Flags(copy).find("0x0001"), std::string::npos) << Flags(copy);
    ASSERT_TRUE(GetObjectNts()->SetDirtyFlag(0, 0, 0));
    EXPECT_EQ(Flags(copy), before);
    EXPECT_NE(Shell("ntfsfix -n '" + copy.string() + "' 2>&1; echo rc=$?").find("rc=0"), std::string::npos);
    UseNoDisks();
}

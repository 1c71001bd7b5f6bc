// Volumes made by the NTFS formatter, judged by ntfs-3g's tools and
// sleuthkit: every size road, cluster size and sector size must give a volume
// that ntfsfix and ntfsresize find consistent, that fsstat reads, and that
// takes a file written by ntfscp and gives it back unchanged through ntfscat.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "diskimage.h"
#include "ntfs/mftdatarun.h"
#include "ntfs/ntfsdefs.h"
#include "ntfs/ntfsfmt.h"
#include "ntfs/ntfsstd.h"
#include "ntfstest.h"
#include "platform/image/imagedisks.h"
#include "engine/report/progress.h"
#include "testenv.h"
#include "toolrun.h"
#include "toolskip.h"

using namespace ntfstest;

namespace {


zxtest::ToolResult Shell(const std::string& cmd)
{
    return zxtest::RunTool(cmd);
}

bool HaveTools()
{
    return Shell("command -v ntfsfix && command -v ntfsresize && command -v ntfscp && command -v ntfscat && "
                 "command -v fsstat")
               .nExit == 0;
}

std::string Q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

struct FormatCase {
    const char* pszName;
    uint32_t nSector;
    uint64_t nBytes;   // of the image and the volume
    uint16_t nSpc;
};

// The sizes run from the smallest volume the layout fits to several GiB (and
// one far larger, sparse, for the large-bitmap road of 4096-byte sectors);
// every cluster size from one sector to 2 MiB appears at least once.
const FormatCase kCases[] = {
    {"512_smallest", 512, 4 * 1024 * 1024, 1},
    {"512_8M_c512", 512, 8ull << 20, 1},
    {"512_64M_c1k", 512, 64ull << 20, 2},
    {"512_64M_c2k", 512, 64ull << 20, 4},
    {"512_64M_c4k", 512, 64ull << 20, 8},
    {"512_64M_c8k", 512, 64ull << 20, 16},
    {"512_64M_c16k", 512, 64ull << 20, 32},
    {"512_64M_c32k", 512, 64ull << 20, 64},
    {"512_64M_c64k", 512, 64ull << 20, 128},
    {"512_256M_c128k", 512, 256ull << 20, 256},
    {"512_256M_c256k", 512, 256ull << 20, 512},
    {"512_512M_c512k", 512, 512ull << 20, 1024},
    {"512_1G_c1m", 512, 1ull << 30, 2048},
    {"512_2G_c2m", 512, 2ull << 30, 4096},
    {"512_300M_c1k", 512, 300ull << 20, 2},
    {"512_1G_c1k", 512, 1ull << 30, 2},
    {"512_3G_c4k", 512, 3ull << 30, 8},
    {"512_5G_c512_large_bitmap", 512, 5ull << 30, 1},
    {"512_13G_c4k", 512, 13ull << 30, 8},
    {"4k_smallest", 4096, 28ull << 20, 1},
    {"4k_256M_c4k", 4096, 256ull << 20, 1},
    {"4k_256M_c8k", 4096, 256ull << 20, 2},
    {"4k_256M_c16k", 4096, 256ull << 20, 4},
    {"4k_256M_c32k", 4096, 256ull << 20, 8},
    {"4k_256M_c64k", 4096, 256ull << 20, 16},
    {"4k_512M_c128k", 4096, 512ull << 20, 32},
    {"4k_1G_c256k", 4096, 1ull << 30, 64},
    {"4k_1G_c512k", 4096, 1ull << 30, 128},
    {"4k_2G_c1m", 4096, 2ull << 30, 256},
    {"4k_2G_c2m", 4096, 2ull << 30, 512},
    {"4k_13G_c4k", 4096, 13ull << 30, 1},
    {"4k_130G_c4k_large_bitmap", 4096, 130ull << 30, 1},
};

class NtfsFormatToolsTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(NtfsFormatToolsTest, VolumePassesTheCheckersAndKeepsAFile)
{
    if (!HaveTools())
        ZX_SKIP_WITHOUT_TOOL() << "ntfs-3g tools or sleuthkit missing";
    const FormatCase& c = GetParam();
    zxtest::TempDir tmp;
    const auto img = tmp / "vol.img";
    const int64_t nSectors = static_cast<int64_t>(c.nBytes / c.nSector);
    int nError = -1;
    ASSERT_TRUE(FormatImage(img, c.nSector, static_cast<uint64_t>(nSectors), 0, nSectors, c.nSpc, L"Zeltrix", &nError))
        << "error " << nError;

    zxtest::ToolResult fix = Shell("ntfsfix -n " + Q(img));
    EXPECT_EQ(fix.nExit, 0) << fix.strOut;
    EXPECT_EQ(fix.strOut.find("FAILED"), std::string::npos) << fix.strOut;
    zxtest::ToolResult check = Shell("ntfsresize --check -f " + Q(img));
    EXPECT_EQ(check.nExit, 0) << check.strOut;
    // -i walks every record and compares the clusters they use with $Bitmap.
    zxtest::ToolResult account = Shell("ntfsresize -i -f " + Q(img));
    EXPECT_EQ(account.nExit, 0) << account.strOut;
    EXPECT_NE(account.strOut.find("Accounting clusters"), std::string::npos) << account.strOut;
    zxtest::ToolResult info = Shell("ntfsinfo -m " + Q(img));
    EXPECT_EQ(info.nExit, 0) << info.strOut;
    EXPECT_NE(info.strOut.find("Volume Name: Zeltrix"), std::string::npos) << info.strOut;
    EXPECT_NE(info.strOut.find("Volume Version: 3.1"), std::string::npos) << info.strOut;
    EXPECT_NE(info.strOut.find("Cluster Size: " + std::to_string(c.nSpc * c.nSector) + "\n"), std::string::npos)
        << info.strOut;
    // Sleuthkit reads no cluster of more than 128 sectors (the boot sector
    // then holds a size code); ntfs-3g's tools judge those volumes alone.
    zxtest::ToolResult st;
    if (c.nSpc <= 128) {
        st = Shell("fsstat " + Q(img));
        EXPECT_EQ(st.nExit, 0) << st.strOut;
        EXPECT_NE(st.strOut.find("Volume Name: Zeltrix"), std::string::npos) << st.strOut;
        EXPECT_NE(st.strOut.find("Version: Windows XP"), std::string::npos) << st.strOut;
    }
    for (const zxtest::ToolResult* r : {&fix, &check, &account, &info, &st})
        EXPECT_EQ(r->strOut.find("fixup"), std::string::npos) << r->strOut;

    // A file of a few clusters with a pattern that shows misplaced pieces.
    const auto src = tmp / "in.bin";
    {
        std::ofstream f(src, std::ios::binary);
        for (uint32_t i = 0; i < 300000; ++i)
            f.put(static_cast<char>((i * 7 + i / 511) & 0xFF));
    }
    zxtest::ToolResult cp = Shell("ntfscp " + Q(img) + " " + Q(src) + " copied.bin");
    ASSERT_EQ(cp.nExit, 0) << cp.strOut;
    const auto back = tmp / "out.bin";
    zxtest::ToolResult cat = Shell("ntfscat " + Q(img) + " copied.bin 2>/dev/null > " + Q(back));
    ASSERT_EQ(cat.nExit, 0) << cat.strOut;
    EXPECT_TRUE(zxtest::ReadWholeFile(back) == zxtest::ReadWholeFile(src)) << "the file read back differs";
    // The volume written to by ntfs-3g is still consistent.
    zxtest::ToolResult fix2 = Shell("ntfsfix -n " + Q(img));
    EXPECT_EQ(fix2.nExit, 0) << fix2.strOut;
    zxtest::ToolResult check2 = Shell("ntfsresize -i -f " + Q(img));
    EXPECT_EQ(check2.nExit, 0) << check2.strOut;
}

// A second area moved past unreadable sectors still makes a volume the
// checkers accept, its metadata where the boot sector says.
TEST(NtfsFormatToolsBadSectors, MovedSecondAreaIsConsistent)
{
    if (!HaveTools())
        ZX_SKIP_WITHOUT_TOOL() << "ntfs-3g tools or sleuthkit missing";
    zxtest::TempDir tmp;
    const auto img = tmp / "vol.img";
    const int64_t nSectors = 262144;
    zxtest::MakeSparseFile(img, nSectors * 512);
    bool bOk = false;
    CNtfsFormat probe;
    probe.SetSectorSize(512);
    NtfsFormatLayout l;
    probe.ComputeLayout(&l, nSectors, 8);
    {
        zxtest::ImageDiskList disks(zxtest::DiskEntry(img, "sector=512"));
        PlatInjectFault(0, l.LogFile.nFirst * 8 + 1000, 1, PlatFaultReadError);
        ClearMftRunList();
        NtfsFormatParam p;
        FillFormatParam(p, 0, nSectors, 8, L"Moved");
        std::unique_ptr<IProgress> prg(CreateObjectPrg());
        bOk = GetObjectNts()->NtfsFormat(&p, prg.get());
        ClearMftRunList();
    }
    ASSERT_TRUE(bOk);
    const std::vector<uint8_t> boot = zxtest::ReadAt(img, 0, 512);
    const int64_t G = l.UpCase.nFirst + l.UpCase.nClusters - l.MftMirr.nFirst;
    EXPECT_EQ(static_cast<int64_t>(ntfs::Rd64(boot.data() + 56)), l.MftMirr.nFirst + G);
    for (const char* pszCmd : {"ntfsfix -n ", "ntfsresize --check -f ", "ntfsresize -i -f ", "fsstat "}) {
        zxtest::ToolResult r = Shell(pszCmd + Q(img));
        EXPECT_EQ(r.nExit, 0) << pszCmd << r.strOut;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NtfsFormatToolsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.pszName); });

} // namespace

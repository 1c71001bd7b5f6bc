// The files we write on FAT volumes judged by dosfstools and mtools: fsck.fat
// finds nothing to mend, mdir lists the long names, mtype reads every file
// back byte for byte.
#include "fatfilestest.h"
#include "toolrun.h"

using namespace fattest;

namespace {

// The volume alone, for fsck.fat (it takes no offset).
fs::path VolumeOnly(const fs::path& img, uint64_t nStart, const zxtest::TempDir& dir)
{
    if (nStart == 0)
        return img;
    const fs::path vol = dir / "volume-only.img";
    zxtest::CopyBytes(img.string(), nStart * 512, vol.string(), 0, 0, zxtest::CopyTo::Fresh);
    return vol;
}

std::string MtoolsOn(const fs::path& img, uint64_t nStart, const std::string& strTool, const std::wstring& strPath)
{
    std::string strUnix = PlatWideToNarrow(strPath);
    std::replace(strUnix.begin(), strUnix.end(), '\\', '/');
    const zxtest::ToolResult r =
        zxtest::RunTool("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 " + strTool + " -i " +
                            zxtest::ShellQuote(img.string() + "@@" + std::to_string(nStart * 512)) + " " +
                            zxtest::ShellQuote("::" + strUnix),
                        false);
    return r.nExit == 0 ? r.strOut : "<exit " + std::to_string(r.nExit) + ">";
}

} // namespace

void fattest::CutJudge(const fs::path& img, uint64_t nStart)
{
    zxtest::TempDir dir;
    const zxtest::ToolResult r =
        zxtest::RunTool("fsck.fat -n " + zxtest::ShellQuote(VolumeOnly(img, nStart, dir).string()) + " 2>&1");
    std::string strBad;
    std::istringstream in(r.strOut);
    std::string strLine;
    // What a cut may leave: data clusters written but not yet owned, a
    // second FAT behind the first, the FAT32 free count behind the table.
    static const char* const kAllowed[] = {"fsck.fat ", "Checking we can access", "FATs differ but appear to be intact",
                                           "Using first FAT.", "Reclaimed ", "Free cluster summary",
                                           "Leaving filesystem unchanged.", " files, "};
    while (std::getline(in, strLine)) {
        if (strLine.empty())
            continue;
        bool bOk = false;
        for (const char* psz : kAllowed)
            bOk = bOk || strLine.find(psz) != std::string::npos;
        if (!bOk)
            strBad += strLine + "\n";
    }
    EXPECT_EQ(strBad, "") << r.strOut;
}

TEST(FatFilesTools, WrittenTreeJudgedByFsckAndMtools)
{
    const std::vector<FixtureRow> rows = LoadFatFixtures();
    zxtest::TempDir dir;
    for (const char* pszFixture : {"fat12-floppy", "fat16-data", "fat32-small", "fat-disk-p2"}) {
        SCOPED_TRACE(pszFixture);
        const FixtureRow* r = FindRow(rows, pszFixture);
        ASSERT_NE(r, nullptr);
        const fs::path img = CopyFixture(dir, r->strImage);
        std::map<std::wstring, std::string> files;
        {
            Disks disks({DiskEntry(img, r->nSectorSize)});
            files = WriteSampleTree(0, static_cast<int64_t>(r->nStart));
        }
        const zxtest::ToolResult fsck =
            zxtest::RunTool("fsck.fat -n " + zxtest::ShellQuote(VolumeOnly(img, r->nStart, dir).string()) + " 2>&1");
        EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
        EXPECT_EQ(fsck.strOut.find("differ"), std::string::npos) << fsck.strOut;
        EXPECT_EQ(fsck.strOut.find("Free cluster summary"), std::string::npos) << fsck.strOut;
        for (const auto& [strPath, strContent] : files)
            EXPECT_EQ(MtoolsOn(img, r->nStart, "mtype", strPath), strContent) << PlatWideToNarrow(strPath);
        const std::string strRoot = MtoolsOn(img, r->nStart, "mdir -b -a", L"\\");
        EXPECT_NE(strRoot.find("::/\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9 \xC3\xB1" "ame \xE2\x82\xAC.txt"),
                  std::string::npos)
            << strRoot;
        EXPECT_NE(strRoot.find("::/New folder with a long name/"), std::string::npos) << strRoot;
        EXPECT_EQ(strRoot.find("big.bin"), std::string::npos) << strRoot;
        const std::string strAttr = MtoolsOn(img, r->nStart, "mattrib", L"\\Locked.txt");
        std::string strFlags = strAttr.substr(0, strAttr.find("::/"));
        strFlags.erase(std::remove(strFlags.begin(), strFlags.end(), ' '), strFlags.end());
        EXPECT_EQ(strFlags, "AHR") << strAttr;
    }
}

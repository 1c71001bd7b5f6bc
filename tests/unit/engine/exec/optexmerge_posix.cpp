// A merge judged by outside tools: sfdisk reads one partition over both
// extents, fsck.fat finds nothing to mend in it, and mtools lists and reads
// every file of both volumes (the source's below the merge folder) with its
// hash unchanged.
#include <fstream>
#include <sstream>

#include "mergetest.h"
#include "toolrun.h"

using namespace mergetest;
namespace fs = std::filesystem;

namespace {

std::string Sha256(const std::string& strData, const zxtest::TempDir& dir)
{
    const fs::path f = dir.Path() / "hash-input.bin";
    {
        std::ofstream out(f, std::ios::binary);
        out.write(strData.data(), static_cast<std::streamsize>(strData.size()));
    }
    return zxtest::TrimLineEnds(zxtest::RunTool("sha256sum < " + zxtest::ShellQuote(f.string()), false).strOut);
}

class ExecMergeTools : public MergeFixture {};

TEST_F(ExecMergeTools, MergedVolumeJudgedBySfdiskFsckAndMtools)
{
    ASSERT_NO_FATAL_FAILURE(MakeTwo(1400000, 2400000));
    ASSERT_EQ(QueueMerge(false), 1);
    ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
    Unload();
    const std::string strImg = m_vecPaths[0].string();

    const std::string strDump = zxtest::RunTool("sfdisk -d " + zxtest::ShellQuote(strImg), false).strOut;
    std::istringstream in(strDump);
    std::string strLine;
    std::vector<std::pair<int64_t, int64_t>> vecParts;
    while (std::getline(in, strLine)) {
        const size_t nStart = strLine.find("start=");
        const size_t nSize = strLine.find("size=");
        if (nStart != std::string::npos && nSize != std::string::npos)
            vecParts.emplace_back(std::stoll(strLine.substr(nStart + 6)), std::stoll(strLine.substr(nSize + 5)));
    }
    ASSERT_EQ(vecParts.size(), 1u) << strDump;
    EXPECT_LT(vecParts[0].first, m_nFirst + 64);
    EXPECT_EQ(vecParts[0].first + vecParts[0].second, m_nEnd) << strDump;
    EXPECT_EQ(zxtest::RunTool("sfdisk -V " + zxtest::ShellQuote(strImg)).nExit, 0);

    const int64_t nStart = vecParts[0].first;
    const fs::path vol = m_dir.Path() / "merged-volume.img";
    zxtest::CopyBytes(strImg, static_cast<uint64_t>(nStart) * 512, vol.string(), 0,
                      static_cast<uint64_t>(vecParts[0].second) * 512, zxtest::CopyTo::Fresh);
    const zxtest::ToolResult fsck = zxtest::RunTool("fsck.fat -n " + zxtest::ShellQuote(vol.string()));
    EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;

    const std::string strTarget = zxtest::ShellQuote(vol.string());
    const std::string strList =
        zxtest::RunTool("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 mdir -/ -b -i " + strTarget + " ::", false).strOut;
    std::wstring strFolder;
    {
        std::istringstream lines(strList);
        while (std::getline(lines, strLine))
            if (strLine.rfind("::/copied-drive-", 0) == 0 && strFolder.empty())
                strFolder = L"\\" + PlatNarrowToWide(strLine.substr(3, strLine.find('/', 3) - 3));
    }
    ASSERT_FALSE(strFolder.empty()) << strList;
    FileMap want = SecondFiles();
    for (const auto& [strPath, strData] : FirstFiles())
        want[strFolder + strPath] = strData;
    for (const auto& [strPath, strData] : want) {
        std::string strUnix = PlatWideToNarrow(strPath);
        std::replace(strUnix.begin(), strUnix.end(), '\\', '/');
        EXPECT_NE(strList.find("::" + strUnix), std::string::npos) << strUnix << "\n" << strList;
        const zxtest::ToolResult typed = zxtest::RunTool(
            "LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 mtype -i " + strTarget + " " + zxtest::ShellQuote("::" + strUnix),
            false);
        EXPECT_EQ(Sha256(typed.strOut, m_dir), Sha256(strData, m_dir)) << strUnix;
    }
}

} // namespace

// Merges of image disks that the host made and filled with its own tools
// (mkntfs and ntfscp, mkfs.fat and mcopy), run by the Windows build under
// Wine, where ntfs-3g's tools cannot run: tests/validate/merge-wine.sh judges
// the disks afterwards with sfdisk, ntfs-3g's tools and file hashes.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "mergetest.h"

namespace {

class ExecMergeWine : public mergetest::MergeFixture {};

// With ZX_MERGE_WINE naming a folder, merges every disk its manifest.txt
// lists ("image|first start|second start|1 when the first is kept"), one
// disk at a time.
TEST_F(ExecMergeWine, MergesTheHostsDisks)
{
    const char* pszDir = std::getenv("ZX_MERGE_WINE");
    if (!pszDir || !*pszDir)
        GTEST_SKIP() << "ZX_MERGE_WINE not set";
    ASSERT_TRUE(CNtfsVolFiles::IsBuilt());
    const std::filesystem::path dir(pszDir);
    std::ifstream manifest(dir / "manifest.txt");
    ASSERT_TRUE(manifest) << (dir / "manifest.txt").string();
    std::string strLine;
    int nDisks = 0;
    while (std::getline(manifest, strLine)) {
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        if (strLine.empty())
            continue;
        std::istringstream fields(strLine);
        std::string strImage, strFirst, strSecond, strKeepFirst;
        ASSERT_TRUE(std::getline(fields, strImage, '|') && std::getline(fields, strFirst, '|') &&
                    std::getline(fields, strSecond, '|') && std::getline(fields, strKeepFirst, '|'))
            << strLine;
        SCOPED_TRACE(strImage);
        Unload();
        m_vecPaths.assign(1, dir / strImage);
        m_mapOptions.clear();
        ASSERT_NO_FATAL_FAILURE(Load());
        m_nFirst = std::stoll(strFirst);
        m_nSecond = std::stoll(strSecond);
        ASSERT_EQ(QueueMerge(strKeepFirst == "1"), 1) << PlatWideToNarrow(m_op.GetLastText());
        EXPECT_EQ(RunFrom(), 1) << "error " << ErrorCode();
        EXPECT_EQ(TableParts().size(), 1u);
        Unload();
        ++nDisks;
    }
    EXPECT_GT(nDisks, 0) << "the manifest lists no disk";
}

} // namespace

// Windows 8's recovery area as the Windows To Go image search finds it, on
// image disks made by sgdisk, sfdisk, mkfs.fat and mtools: which partitions
// are searched (the FAT16 ones of a GPT system disk), and which of their files
// are install images, listed through the FAT engine by the volume's GUID path.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "fat/fatfiles.h"
#include "platform/volfiles_route.h"
#include "testenv.h"
#include "toolrun.h"
#include "toolskip.h"
#include "uimodel/wtgrules.h"

namespace {

using zxtest::RunTool;
using zxtest::ShellQuote;

constexpr int64_t kRecoveryStart = 2048;
constexpr int64_t kRecoverySectors = 40960;   // 20 MiB: FAT16
constexpr int64_t kDataStart = 43008;
constexpr int64_t kDataSectors = 40960;
const wchar_t* const kRoot = L"\\\\?\\Volume{7ec0e7ec-0000-0000-0000-000000000008}";

class WtgRecoveryArea : public testing::Test {
protected:
    void SetUp() override
    {
        if (RunTool("command -v sgdisk && command -v sfdisk && command -v mkfs.fat && command -v mcopy").nExit != 0)
            ZX_SKIP_WITHOUT_TOOL() << "sgdisk, sfdisk, mkfs.fat and mtools are needed";
        // A GPT disk: the recovery partition (FAT16) and a data partition
        // (NTFS), both "basic data" as Windows 8 makes them.
        m_gpt = (m_dir / "gpt.img").string();
        zxtest::MakeImage(m_gpt, 512, 90112);
        Run("sgdisk -n1:" + std::to_string(kRecoveryStart) + ":+" + std::to_string(kRecoverySectors - 1) +
            " -t1:0700 -n2:" + std::to_string(kDataStart) + ":+" + std::to_string(kDataSectors - 1) + " -t2:0700 " +
            ShellQuote(m_gpt));
        Run("mkfs.fat -F 16 --offset " + std::to_string(kRecoveryStart) + " " + ShellQuote(m_gpt) + " " +
            std::to_string(kRecoverySectors / 2));
        zxtest::WriteNtfsBootSector(m_gpt, 512, kDataStart, kDataSectors);
        const std::string I = "-i " + ShellQuote(m_gpt) + "@@" + std::to_string(kRecoveryStart * 512) + " ";
        const auto file = m_dir / "file";
        std::ofstream(file) << "image";
        Run("mmd " + I + "::/RecoveryImage ::/sources ::/x ::/x/install.wim");
        for (const char* psz : {"::/RecoveryImage/Install.wim", "::/sources/install.wim", "::/sources/boot.wim",
                                "::/install.wim.txt", "::/x/install.wim/a.txt"})
            Run("mcopy " + I + ShellQuote(file.string()) + " " + psz);
        // An MBR disk with a FAT16 partition.
        m_mbr = (m_dir / "mbr.img").string();
        zxtest::MakeImage(m_mbr, 512, 45056);
        Run("printf 'label: dos\\nstart=2048, size=40960, type=6\\n' | sfdisk " + ShellQuote(m_mbr));
        Run("mkfs.fat -F 16 --offset 2048 " + ShellQuote(m_mbr) + " 20480");
    }
    void Run(const std::string& strCommand)
    {
        const auto r = RunTool(strCommand);
        ASSERT_EQ(0, r.nExit) << strCommand << "\n" << r.strOut;
    }
    std::vector<uim::WtgRecoveryPlace> PlacesOf(const std::wstring& strDisks)
    {
        zxtest::ImageDiskList disks(strDisks);
        ManagerPtr pMgr(CreateObjectMgr());
        EXPECT_EQ(pMgr->InitManager(), 1);
        return uim::WtgRecoveryPlaces(pMgr->GetLast());
    }

    zxtest::TempDir m_dir;
    zxtest::LogCapture m_log;
    std::string m_gpt, m_mbr;
};

TEST_F(WtgRecoveryArea, TheSystemDisksFat16PartitionsHoldTheImages)
{
    const std::wstring strGpt = zxtest::DiskEntry(m_gpt), strMbr = zxtest::DiskEntry(m_mbr);
    // No disk holds the running system's partition here: the first disk is
    // the system disk. Only a GPT one is searched, and only its FAT16 partition.
    struct Case {
        const char* pszName;
        std::wstring strDisks;
        size_t nPlaces;
    } cases[] = {
        {"GPT system disk, MBR after it", strGpt + L";" + strMbr, 1},
        {"MBR system disk, GPT after it", strMbr + L";" + strGpt, 0},
        {"GPT alone", strGpt, 1},
    };
    for (const Case& c : cases) {
        const std::vector<uim::WtgRecoveryPlace> places = PlacesOf(c.strDisks);
        ASSERT_EQ(places.size(), c.nPlaces) << c.pszName;
        for (const uim::WtgRecoveryPlace& p : places) {
            EXPECT_EQ(p.nDisk, 0u) << c.pszName;
            EXPECT_EQ(p.nStartSector, kRecoveryStart) << c.pszName;
        }
    }

    // Its files, through the FAT engine under the volume's GUID path.
    zxtest::ImageDiskList disks(strGpt);
    CFatVolFiles fat;
    ASSERT_TRUE(fat.Attach(0, kRecoveryStart, kRoot));
    CRoutedVolFiles router(PlatGetVolFiles());
    router.AddVolume(kRoot, &fat);
    CScopedVolFiles scoped(&router);
    std::vector<std::wstring> found = uim::WtgRecoveryImages(kRoot, nullptr);
    std::sort(found.begin(), found.end());
    const std::wstring strRoot = kRoot;
    EXPECT_EQ(found, (std::vector<std::wstring>{strRoot + L"\\RecoveryImage\\Install.wim",
                                                strRoot + L"\\sources\\install.wim"}));
    // A stop asked before the walk finds nothing more.
    const std::atomic<bool> bStop{true};
    EXPECT_TRUE(uim::WtgRecoveryImages(kRoot, &bStop).empty());
    EXPECT_TRUE(fat.Detach());
}

}  // namespace

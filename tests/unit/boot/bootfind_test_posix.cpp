// The Windows partitions a system partition boots, from fixture stores and
// boot.ini files on a folder standing for the system partition, over disks
// made by sgdisk and sfdisk.
#include "boot/bootfind.h"

#include <gtest/gtest.h>

#include <fstream>

#include "baselib/bcdcontrol.h"
#include "bootstore.h"
#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/exec/mgrhelp.h"
#include "ondisk/gptformat.h"

using namespace NQBASE_STATIC;
using namespace boottest;

namespace {

const char* const BOOT_INI =
    "[boot loader]\r\n"
    "default=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
    "[operating systems]\r\n"
    "multi(0)disk(0)rdisk(1)partition(2)\\WINDOWS=\"XP\" /fastdetect\r\n"
    "multi(0)disk(0)rdisk(0)partition(3)\\WINNT=\"Windows 2000\"\r\n"
    "C:\\CMDCONS\\BOOTSECT.DAT=\"Recovery Console\" /cmdcons\r\n";

TEST(BootFind, BootIniEntriesParsed)
{
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>> {{0, 2}}), ParseBootIniEntries(BOOT_INI));
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>> {{0, 4}, {0, 1}}),
              ParseBootIniEntries("[Operating Systems]\nMULTI(0)DISK(0)RDISK(0)PARTITION(4)\\Windows=\"a\"\n"
                                  "[other]\nmulti(0)disk(0)rdisk(0)partition(1)\\windows=\"b\"\n"
                                  "multi(0)disk(0)rdisk(0)partition()\\windows=\"empty number\"\n"
                                  "multi(0)disk(0)rdisk(0)partition(999)\\windows=\"too large\"\n"
                                  "multi(0)disk(0)rdisk(0)partition(1)\\windows no key\n"));
    EXPECT_TRUE(ParseBootIniEntries("multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"before the section\"\n").empty());
}

class BootFindDisks : public ::testing::Test {
protected:
    std::filesystem::path SystemFolder(const char* pszName)
    {
        const auto dir = m_disks.Dir() / pszName;
        std::filesystem::create_directories(dir / "EFI" / "Microsoft" / "Boot");
        std::filesystem::create_directories(dir / "Boot");
        return dir;
    }
    BootDisks m_disks;
    zxtest::LogCapture m_log;
};

TEST_F(BootFindDisks, StoresAndBootIniNameTheirPartitions)
{
    // UEFI: the three loaders of the display order (one without description) name disk 0's second partition.
    const auto uefi = SystemFolder("uefi");
    MakeFixtureStore(uefi / "EFI" / "Microsoft" / "Boot" / "BCD", true);
    const BootPartPlace gptWindows {0, 4096};  // sgdisk aligns the second partition to 2048 sectors
    EXPECT_EQ((std::vector<BootPartPlace> {gptWindows, gptWindows, gptWindows}), FindBootPartitions(uefi.wstring(), 0));

    // BIOS with boot.ini beside the store: the store's loaders first, then boot.ini's Windows entry on the system disk.
    const auto bios = SystemFolder("bios");
    MakeFixtureStore(bios / "Boot" / "BCD", false);
    std::ofstream(bios / "boot.ini", std::ios::binary) << BOOT_INI;
    const BootPartPlace mbrWindows {1, static_cast<int64_t>(MBR_SLOT_START[1])};
    EXPECT_EQ((std::vector<BootPartPlace> {mbrWindows, mbrWindows, mbrWindows, mbrWindows}),
              FindBootPartitions(bios.wstring(), 1));

    // A loader whose device is too short voids the store's answer; boot.ini is still read.
    {
        std::unique_ptr<IPlatHive> pHive;
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), PlatOpenHiveFile((bios / "Boot" / "BCD").wstring(), true, &pHive));
        const std::vector<uint8_t> shortDevice(80, 0);
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS),
                  pHive->SetValue(BcdElementKey(std::wstring(L2, L2 + 38), BCD_ELEM_DEVICE), L"Element", PLAT_REG_BINARY,
                                  shortDevice.data(), shortDevice.size()));
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->Commit());
    }
    EXPECT_EQ((std::vector<BootPartPlace> {mbrWindows}), FindBootPartitions(bios.wstring(), 1));

    // A loader naming a partition that no disk has adds nothing.
    BcdPartitionId gone = MbrId(3000);
    BootPartPlace place;
    EXPECT_FALSE(LocateStorePartition(gone, &place));
    EXPECT_TRUE(LocateStorePartition(MbrId(MBR_SLOT_START[3]), &place));
    EXPECT_EQ((BootPartPlace {1, static_cast<int64_t>(MBR_SLOT_START[3])}), place);
    EXPECT_TRUE(LocateStorePartition(GptId(GPT4K_DISK, GPT4K_PART1), &place));
    EXPECT_EQ((BootPartPlace {3, 256}), place);

    // Neither store nor boot.ini: nothing, and both misses are logged.
    m_log.Clear();
    EXPECT_TRUE(FindBootPartitions(SystemFolder("empty").wstring(), 0).empty());
    EXPECT_EQ(1u, m_log.Count("Not Vista."));
    EXPECT_EQ(1u, m_log.Count("IsLowVista"));
}

// Every candidate system partition of a layout (the EFI system partitions of
// GPT disks, the active partitions of MBR disks) paired with each Windows
// partition its store and boot.ini start, in disk order; a candidate whose
// volume cannot be named adds nothing, and every pair is logged.
TEST_F(BootFindDisks, DumpSystemBootPairsEveryCandidate)
{
    const auto uefi = SystemFolder("uefi");
    MakeFixtureStore(uefi / "EFI" / "Microsoft" / "Boot" / "BCD", true);
    const auto bios = SystemFolder("bios");
    MakeFixtureStore(bios / "Boot" / "BCD", false);
    std::ofstream(bios / "boot.ini", std::ios::binary) << BOOT_INI;

    ManagerPtr pMgr(CreateObjectMgr());
    ASSERT_EQ(1, pMgr->InitManager());
    IDiskMgr* pLayout = pMgr->GetLast();
    IPart* pEsp = FindPart(pLayout, 0, 2048);
    IPart* pActive = FindPart(pLayout, 1, static_cast<int64_t>(MBR_SLOT_START[0]));
    IPart* pNameless = FindPart(pLayout, 3, 256);
    IPart* pGptWindows = FindPart(pLayout, 0, 4096);
    IPart* pMbrWindows = FindPart(pLayout, 1, static_cast<int64_t>(MBR_SLOT_START[1]));
    for (IPart* p : {pEsp, pActive, pNameless, pGptWindows, pMbrWindows})
        ASSERT_NE(nullptr, p);
    pEsp->GetGptEntry()->nKind = GptKind_Efi;
    pNameless->GetGptEntry()->nKind = GptKind_Efi;
    pActive->SetActiveFlag(1);

    const VolumeRootOf rootOf = [&](IPart* p) {
        return p == pEsp ? uefi.wstring() : p == pActive ? bios.wstring() : std::wstring();
    };
    std::vector<SystemBootPair> pairs;
    m_log.Clear();
    ASSERT_EQ(1, CMgrHelp::DumpSystemBoot(&pairs, pMgr.get(), rootOf));
    std::vector<std::pair<IPart*, IPart*>> got;
    for (const SystemBootPair& pair : pairs) {
        got.emplace_back(pair.pSystem, pair.pBoot);
        EXPECT_EQ(0, pair.nReserved);
    }
    // UEFI: three loaders; BIOS: three loaders and boot.ini's entry.
    const std::vector<std::pair<IPart*, IPart*>> want = {
        {pEsp, pGptWindows},       {pEsp, pGptWindows},       {pEsp, pGptWindows},       {pActive, pMbrWindows},
        {pActive, pMbrWindows}, {pActive, pMbrWindows}, {pActive, pMbrWindows}};
    EXPECT_EQ(want, got);
    EXPECT_EQ(1u, m_log.Count("Dump System Boot"));
    EXPECT_EQ(7u, m_log.Count("System: "));
    EXPECT_EQ(1u, m_log.Count("DiskIndex: 3, StartSec: 256"));

    // The list appends; nothing without a list or a manager.
    ASSERT_EQ(1, CMgrHelp::DumpSystemBoot(&pairs, pMgr.get(), rootOf));
    EXPECT_EQ(14u, pairs.size());
    EXPECT_EQ(0, CMgrHelp::DumpSystemBoot(nullptr, pMgr.get(), rootOf));
    EXPECT_EQ(0, CMgrHelp::DumpSystemBoot(&pairs, nullptr, rootOf));
}

}  // namespace

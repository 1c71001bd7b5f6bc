// A Windows on a FAT partition of an image disk (made by sfdisk, mkfs.fat and
// mtools, never mounted) follows its partition's move: its SYSTEM hive and
// its boot store are edited through the FAT engine's files. Judged by
// hivexregedit --export of the hive copied out with mcopy, byte comparison
// with the store edited on the host, and fsck.fat -n.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "boot/arcnumber.h"
#include "boot/bcdfile.h"
#include "boot/reg.h"
#include "boot/targetfix.h"
#include "bootstore.h"
#include "diskimage.h"
#include "fat/fatfiles.h"
#include "hiveexport.h"
#include "ondisk/lebytes.h"
#include "platform/image/imagedisks.h"
#include "platform/volfiles_route.h"
#include "testenv.h"
#include "toolrun.h"

namespace {

using zxtest::RunTool;
using zxtest::ShellQuote;

// Names the key in the .reg text, for MakeHiveFromReg and ExportHive alike, so keys in a parsed
// export are relative to it, as in ex["MountedDevices"].
const std::string FAT_HKLM = "HKEY_LOCAL_MACHINE\\SYSTEM";
const wchar_t* const FAT_ROOT = L"\\\\?\\Volume{fa7fa7fa-0000-0000-0000-000000000001}";
constexpr uint32_t FAT_SIG_OLD = 0x12345678;  // the store fixture's old disk
// Equals the label-id SetUp gives to other.img. The hive fix-up is passed disk number 1 and the
// store patch is passed this signature, and both have to end up naming the same disk.
constexpr uint32_t FAT_SIG_NEW = 0x0BADF00D;
// Counted in 512-byte sectors: 2048 * 512 = 1048576 bytes, which is the @@1M offset in the mtools
// commands.
constexpr uint64_t FAT_PART_START = 2048;

// A file that cannot be opened gives an empty string and no failure, so comparing two missing
// files would pass; CopyOut's exit check guards the copied side.
std::string FatFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FatWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_img = m_dir / "win.img";
        m_other = m_dir / "other.img";
        zxtest::MakeSparseFile(m_img, 48ull << 20);
        zxtest::MakeSparseFile(m_other, 8ull << 20);
        // The partition covers sectors 2048 to 67583, which is 32 MiB inside a 48 MiB image.
        Run("printf 'label: dos\\nlabel-id: 0x12345678\\nstart=2048, size=65536, type=6\\n' | sfdisk " +
            ShellQuote(m_img.string()));
        // The partition here ends at sector 6143 (2048 + 4096 - 1), so 6144, the target start the
        // tests pass, is the first sector behind it.
        Run("printf 'label: dos\\nlabel-id: 0x0badf00d\\nstart=2048, size=4096, type=7\\n' | sfdisk " +
            ShellQuote(m_other.string()));
        // The offset counts sectors but the size counts 1 KiB blocks: 32768 blocks are the 65536
        // sectors of the partition. A larger size would let the file system run past its
        // partition.
        Run("mkfs.fat -F 16 --offset 2048 " + ShellQuote(m_img.string()) + " 32768");
        // The Windows tree, its SYSTEM hive and a BIOS boot store.
        const auto hive = m_dir / "SYSTEM";
        std::ostringstream reg;
        // The .reg text needs each backslash doubled and C++ doubles them again, so the value's
        // real name is \DosDevices\C:. The lookups in the parsed export use the same doubled form.
        reg << "[" << FAT_HKLM << "\\MountedDevices]\n\"" << "\\\\DosDevices\\\\C:" << "\"="
            << zxtest::RegHex(3, MakeMbrMountValue(FAT_SIG_OLD, FAT_PART_START * 512)) << "\n\n";
        reg << "[" << FAT_HKLM << "\\Select]\n\"Current\"=dword:00000001\n\n";
        ASSERT_EQ(0, zxtest::MakeHiveFromReg(hive, FAT_HKLM, reg.str()));
        boottest::MakeFixtureStore(m_dir / "BCD", false);
        std::ofstream(m_dir / "stand-in") << "stand-in";
        const std::string I = "-i " + ShellQuote(m_img.string()) + "@@1M ";
        Run("mmd " + I + "::/Windows ::/Windows/System32 ::/Windows/System32/config ::/Boot");
        for (const char* pszFile : {"ntdll.dll", "kernel32.dll", "user32.dll", "gdi32.dll", "ntoskrnl.exe"})
            Run("mcopy " + I + ShellQuote((m_dir / "stand-in").string()) + " ::/Windows/System32/" + pszFile);
        Run("mcopy " + I + ShellQuote(hive.string()) + " ::/Windows/System32/config/SYSTEM");
        Run("mcopy " + I + ShellQuote((m_dir / "BCD").string()) + " ::/Boot/BCD");
        // The order of the list sets the disk numbers: win.img is disk 0, which the tests attach,
        // and other.img is disk 1, which they name as the target.
        m_pDisks = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(m_img) + L";" +
                                                            zxtest::DiskEntry(m_other));
    }
    // Clears the fault even when a failed ASSERT leaves a test before its own PlatClearFaults, so
    // the next test does not inherit it.
    void TearDown() override { PlatClearFaults(); }
    // A failed ASSERT returns from this method only; the caller goes on with its next step,
    // although the test already counts as failed.
    void Run(const std::string& strCommand)
    {
        const auto r = RunTool(strCommand);
        ASSERT_EQ(0, r.nExit) << strCommand << "\n" << r.strOut;
    }
    // The old output is removed first because mcopy asks before it overwrites a host file, and a
    // test may copy the same file out more than once.
    std::filesystem::path CopyOut(const char* pszPath, const char* pszName)
    {
        const auto out = m_dir / pszName;
        std::filesystem::remove(out);
        Run("mcopy -i " + ShellQuote(m_img.string()) + "@@1M ::" + pszPath + " " + ShellQuote(out.string()));
        return out;
    }
    // fsck.fat expects the file system at the start of its file, so the partition's 32 MiB are cut
    // out of the image first. With -n it changes nothing and any damage shows in the exit code.
    void ExpectFatSound()
    {
        const auto part = m_dir / "part.img";
        zxtest::CopyBytes(m_img.string(), 2048ull * 512, part.string(), 0, 65536ull * 512, zxtest::CopyTo::Fresh);
        const auto r = RunTool("fsck.fat -n " + ShellQuote(part.string()));
        EXPECT_EQ(0, r.nExit) << r.strOut;
    }

    zxtest::TempDir m_dir;
    zxtest::LogCapture m_log;
    std::filesystem::path m_img, m_other;
    std::unique_ptr<zxtest::ImageDiskList> m_pDisks;
};

TEST_F(FatWindows, HiveAndStoreFollowTheMove)
{
    const std::string strStoreBefore = FatFileBytes(m_dir / "BCD");
    {
        CFatVolFiles fat;
        ASSERT_TRUE(fat.Attach(0, FAT_PART_START, FAT_ROOT));
        // The router takes the PlatGetVolFiles() of this moment, so it is built before the scope
        // installs it. Destruction runs in reverse: the scope goes first, while the router and the
        // FAT object it was given still exist.
        CRoutedVolFiles router(PlatGetVolFiles());
        router.AddVolume(FAT_ROOT, &fat);
        CScopedVolFiles scoped(&router);
        CRegHelper reg;
        EXPECT_EQ(REG_FIX_DONE, reg.SetPartitionPosAndBootExecute(FAT_ROOT, 0, FAT_PART_START, 1, 6144));
        EXPECT_EQ(1, ChangeBcdFileOnVolume(FAT_ROOT, 512, FAT_SIG_OLD, 2048, FAT_SIG_NEW, 6144));
        // The engine has to be off the volume before the block ends, because CopyOut reads the
        // image file directly.
        EXPECT_TRUE(fat.Detach());
    }
    const auto hive = CopyOut("/Windows/System32/config/SYSTEM", "SYSTEM.out");
    zxtest::HiveExport ex = zxtest::ParseHiveExport(zxtest::ExportHive(hive, FAT_HKLM), FAT_HKLM);
    // The hive keeps a byte offset, not a sector: 6144 * 512 = 3145728.
    EXPECT_EQ(MakeMbrMountValue(FAT_SIG_NEW, 6144 * 512), ex["MountedDevices"]["\\\\DosDevices\\\\C:"].bytes);
    // The store equals the one the same patch gives on the host.
    std::filesystem::copy_file(m_dir / "BCD", m_dir / "BCD.host");
    // The BCD in m_dir is still the original, since the fix-up above changed the copy inside the
    // image; the same patch on a host copy therefore gives the expected bytes.
    CBcdFile host(512);
    bool bChanged = false;
    ASSERT_TRUE(host.UpdateBcd((m_dir / "BCD.host").wstring(), FAT_SIG_OLD, 2048, FAT_SIG_NEW, 6144, &bChanged));
    EXPECT_TRUE(bChanged);
    const std::string strStoreAfter = FatFileBytes(CopyOut("/Boot/BCD", "BCD.out"));
    EXPECT_EQ(FatFileBytes(m_dir / "BCD.host"), strStoreAfter);
    // Without this check and bChanged, two patches that both did nothing would compare equal and
    // pass.
    EXPECT_NE(strStoreBefore, strStoreAfter);
    ExpectFatSound();
}

TEST_F(FatWindows, AFailedWriteBackIsReported)
{
    // Every write to the disk after the working copy was read fails: the fix-up
    // reports it, never success.
    CFatVolFiles fat;
    ASSERT_TRUE(fat.Attach(0, FAT_PART_START, FAT_ROOT));
    CRoutedVolFiles router(PlatGetVolFiles());
    router.AddVolume(FAT_ROOT, &fat);
    CScopedVolFiles scoped(&router);
    // Covers the whole partition, sectors 2048 to 67583, and is set after Attach, so mounting is
    // not what fails.
    PlatInjectFault(0, FAT_PART_START, 65536, PlatFaultWriteError);
    CRegHelper reg;
    EXPECT_EQ(REG_FIX_WRITE_FAILED, reg.SetPartitionPos(FAT_ROOT, 0, FAT_PART_START, 1, 6144));
    EXPECT_EQ(0, ChangeBcdFileOnVolume(FAT_ROOT, 512, FAT_SIG_OLD, 2048, FAT_SIG_NEW, 6144));
    // The two refused fix-ups together must log the line at least twice.
    EXPECT_GE(m_log.Count("did not reach its volume"), 2u);
    // Nothing reached the disk, so the volume holds the old files.
    PlatClearFaults();
    // The fault is already gone here, so a write still held back could reach the image during this
    // Detach; the comparisons below would then show it.
    fat.Detach();
    const auto hive = CopyOut("/Windows/System32/config/SYSTEM", "SYSTEM.out");
    zxtest::HiveExport ex = zxtest::ParseHiveExport(zxtest::ExportHive(hive, FAT_HKLM), FAT_HKLM);
    EXPECT_EQ(MakeMbrMountValue(FAT_SIG_OLD, FAT_PART_START * 512), ex["MountedDevices"]["\\\\DosDevices\\\\C:"].bytes);
    EXPECT_EQ(FatFileBytes(m_dir / "BCD"), FatFileBytes(CopyOut("/Boot/BCD", "BCD.out")));
    ExpectFatSound();
}

TEST_F(FatWindows, BootIniFollowsARenumbering)
{
    // The entries name partitions 2 and 1. The new table puts a partition at sector 100000 first,
    // so 2048 goes from number 1 to 2 and 67584 from 2 to 3. Replacing one after the other could
    // turn 1 into 2 and then into 3; the expected text rules that out.
    const std::string strIni = "[boot loader]\r\ntimeout=30\r\ndefault=multi(0)disk(0)rdisk(0)partition(2)\\WINDOWS\r\n"
                               "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(2)\\WINDOWS=\"XP\" /fastdetect\r\n"
                               "multi(0)disk(0)rdisk(0)partition(1)\\WINNT=\"2000\"\r\n";
    std::ofstream(m_dir / "boot.ini", std::ios::binary) << strIni;
    Run("mcopy -i " + ShellQuote(m_img.string()) + "@@1M " + ShellQuote((m_dir / "boot.ini").string()) + " ::/boot.ini");
    ArcPath disk;
    ASSERT_TRUE(AnalyseArcInfo("multi(0)disk(0)rdisk(0)partition(1)", &disk));
    const auto changes = ArcRenumbering(disk, FAT_SIG_OLD, {{2048, 0x06, false, 0}, {67584, 0x07, false, 1}},
                                        FAT_SIG_OLD,
                                        {{100000, 0x07, false, 0}, {2048, 0x06, false, 1}, {67584, 0x07, false, 2}});
    // A volume that refuses the write: reported, and boot.ini as it was.
    for (bool bFault : {true, false}) {
        // The refused round has to come first, because the successful one changes boot.ini and the
        // comparison with strIni would no longer hold. Each round attaches the volume afresh.
        CFatVolFiles fat;
        ASSERT_TRUE(fat.Attach(0, FAT_PART_START, FAT_ROOT));
        CRoutedVolFiles router(PlatGetVolFiles());
        router.AddVolume(FAT_ROOT, &fat);
        CScopedVolFiles scoped(&router);
        if (bFault)
            PlatInjectFault(0, FAT_PART_START, 65536, PlatFaultWriteError);
        EXPECT_EQ(bFault ? 0 : 1, UpdateBootIniOnVolume(FAT_ROOT, changes));
        PlatClearFaults();
        fat.Detach();
        if (bFault) {
            EXPECT_EQ(strIni, FatFileBytes(CopyOut("/boot.ini", "boot.ini.out")));
        }
    }
    EXPECT_EQ("[boot loader]\r\ntimeout=30\r\ndefault=multi(0)disk(0)rdisk(0)partition(3)\\WINDOWS\r\n"
              "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(3)\\WINDOWS=\"XP\" /fastdetect\r\n"
              "multi(0)disk(0)rdisk(0)partition(2)\\WINNT=\"2000\"\r\n",
              FatFileBytes(CopyOut("/boot.ini", "boot.ini.out")));
    ExpectFatSound();
}

}  // namespace

// The carry-over preparation when image mode puts the running Windows on the
// image disks: the store of its boot files and the SYSTEM hive of its Windows
// folder come from its own volumes (FAT volumes made by sgdisk and mkfs.fat,
// the store and the hive by our generators, put with mcopy), and the template
// and the hive copy land in its Windows folder there. Read back with mcopy,
// judged by hivexregedit, hivexget and fsck.fat; the host folder that stands
// in for a Windows folder otherwise stays untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bootstore.h"
#include "console/bootrun.h"
#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "diskimage.h"
#include "handofftest.h"
#include "hiveexport.h"
#include "platform/livetree.h"
#include "runningwindows.h"
#include "services/bootstate.h"
#include "testenv.h"
#include "toolrun.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kCiEspStart = 2048;
constexpr int64_t kCiEspSectors = 8192;
constexpr int64_t kCiWinStart = 10240;
constexpr int64_t kCiWinSectors = 32768;
const char* const kCiSystemRoot = "HKEY_LOCAL_MACHINE\\SYSTEM";

class CarryImageWindows : public testing::Test {
protected:
    void SetUp() override
    {
        m_img = (m_dir / "win.img").string();
        zxtest::MakeImage(m_img, 512, 45056);
        Tool("sgdisk -n1:" + std::to_string(kCiEspStart) + ":+" + std::to_string(kCiEspSectors - 1) +
             " -t1:ef00 -n2:" + std::to_string(kCiWinStart) + ":+" + std::to_string(kCiWinSectors - 1) +
             " -t2:0700 " + Q());
        Tool("mkfs.fat --offset " + std::to_string(kCiEspStart) + " " + Q() + " " + std::to_string(kCiEspSectors / 2));
        Tool("mkfs.fat -F 16 --offset " + std::to_string(kCiWinStart) + " " + Q() + " " +
             std::to_string(kCiWinSectors / 2));
        Tool("mmd " + Esp() + "::/EFI ::/EFI/Microsoft ::/EFI/Microsoft/Boot");
        Tool("mmd " + Win() + "::/EFI ::/EFI/Microsoft ::/EFI/Microsoft/Boot ::/Windows ::/Windows/System32 "
                              "::/Windows/System32/config");
        // The store on both volumes: which one is read tells the cases apart.
        const fs::path store = m_dir / "BCD";
        boottest::MakeFixtureStore(store, true);
        Tool("mcopy " + Esp() + zxtest::ShellQuote(store.string()) + " ::/EFI/Microsoft/Boot/BCD");
        Tool("mcopy " + Win() + zxtest::ShellQuote(store.string()) + " ::/EFI/Microsoft/Boot/BCD");
        const std::string P = kCiSystemRoot;
        const std::string S = P + "\\ControlSet001\\Services";
        const std::string C = P + "\\ControlSet001\\Control";
        std::string strList = "hex(7):";
        for (uint8_t b : boottest::MultiSzBytes({"kvzx", "autocheck autochk *"})) {
            char sz[4];
            std::snprintf(sz, sizeof(sz), "%02x", b);
            strList += std::string(strList.back() == ':' ? "" : ",") + sz;
        }
        const fs::path hive = m_dir / "SYSTEM";
        ASSERT_EQ(0, zxtest::MakeHiveFromReg(hive, P,
                                             "[" + P + "\\Select]\n\"Current\"=dword:00000001\n\n[" + P +
                                                 "\\ControlSet001]\n\n[" + S + "]\n\n[" + S +
                                                 "\\storahci]\n\"Start\"=dword:00000003\n\n[" + C + "]\n\n[" + C +
                                                 "\\Session Manager]\n\"BootExecute\"=" + strList + "\n\n"));
        Tool("mcopy " + Win() + zxtest::ShellQuote(hive.string()) + " ::/Windows/System32/config/SYSTEM");
        m_pDisks = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(m_img));
    }
    void Tool(const std::string& strCommand)
    {
        const zxtest::ToolResult r = zxtest::RunTool(strCommand);
        ASSERT_EQ(r.nExit, 0) << strCommand << "\n" << r.strOut;
    }
    // A file of the Windows volume copied out; an empty path when missing.
    fs::path Take(const std::string& strBelow, const char* pszAs)
    {
        const fs::path out = m_dir / pszAs;
        fs::remove(out);
        if (zxtest::RunTool("mcopy " + Win() + "::/" + strBelow + " " + zxtest::ShellQuote(out.string()) +
                            " 2>/dev/null", false).nExit != 0)
            return fs::path();
        return out;
    }
    void ExpectVolumesClean()
    {
        for (auto [nStart, nSectors] : {std::pair {kCiEspStart, kCiEspSectors}, std::pair {kCiWinStart, kCiWinSectors}}) {
            const zxtest::ToolResult fsck = zxtest::RunToolOnSlice("fsck.fat -n", m_img, static_cast<uint64_t>(nStart),
                                                                   static_cast<uint64_t>(nSectors));
            EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
        }
    }
    std::string Q() const { return zxtest::ShellQuote(m_img); }
    std::string Esp() const { return "-i " + Q() + "@@1M "; }
    std::string Win() const { return "-i " + Q() + "@@5M "; }

    std::string LogText() const
    {
        std::string str;
        for (const std::string& strLine : m_log.Lines())
            str += strLine + "\n";
        return str;
    }

    zxtest::LogCapture m_log;
    zxtest::TempDir m_dir;
    std::string m_img;
    std::unique_ptr<zxtest::ImageDiskList> m_pDisks;
};

}  // namespace

TEST_F(CarryImageWindows, TheTemplateAndTheHiveCopyComeFromAndLandOnItsOwnVolumes)
{
    handofftest::WindowsFolder host(m_dir.Path() / "HostWindows");
    struct Case {
        const char* pszName;
        const wchar_t* pszOption;
        const char* pszStoreFrom;  // the volume whose store is taken: "esp" or "win"
    } cases[] = {
        {"boot files apart", L"disk:0:part:2;boot=disk:0:part:1", "esp"},
        {"boot files beside Windows", L"disk:0:part:2", "win"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Marks the store of the volume that must not be read as unreadable.
        const bool bFromEsp = std::string(c.pszStoreFrom) == "esp";
        const std::string strOther = bFromEsp ? Win() : Esp();
        Tool("mcopy -o " + (bFromEsp ? Esp() : Win()) + zxtest::ShellQuote((m_dir / "BCD").string()) +
             " ::/EFI/Microsoft/Boot/BCD");
        const fs::path junk = m_dir / "junk";
        { std::ofstream(junk) << "not a store"; }
        Tool("mcopy -o " + strOther + zxtest::ShellQuote(junk.string()) + " ::/EFI/Microsoft/Boot/BCD");
        Tool("mcopy -o " + Win() + zxtest::ShellQuote(junk.string()) + " ::/Windows/DIZAVAZA");

        zxtest::RunningWindowsOnImages system(c.pszOption);
        ASSERT_EQ(1, BackupAndFixBcd(true, nullptr)) << LogText();
        ASSERT_EQ(1, SaveSystemHive()) << LogText();

        const fs::path tmpl = Take("Windows/DIZAVAZA", "DIZAVAZA");
        ASSERT_FALSE(tmpl.empty());
        const auto keys = zxtest::ParseHiveExport(zxtest::ExportHive(tmpl, boottest::STORE_PREFIX),
                                                  boottest::STORE_PREFIX);
        const std::string strMgr = boottest::KeyOf(boottest::BOOTMGR, "11000001");
        ASSERT_TRUE(keys.count(strMgr) && keys.at(strMgr).count("Element"));
        const std::vector<uint8_t>& mgr = keys.at(strMgr).at("Element").bytes;
        ASSERT_EQ(88u, mgr.size());
        EXPECT_EQ("kvsyspat", std::string(mgr.begin() + 32, mgr.begin() + 40));

        const fs::path copy = Take("Windows/Temp/ZX1122332211/backup", "backup");
        ASSERT_FALSE(copy.empty());
        EXPECT_EQ("0", zxtest::HiveGet(copy, "\\ControlSet001\\Services\\storahci", "Start"));
        const fs::path live = Take("Windows/System32/config/SYSTEM", "SYSTEM.live");
        EXPECT_EQ("3", zxtest::HiveGet(live, "\\ControlSet001\\Services\\storahci", "Start"));
        ExpectVolumesClean();
    }
    EXPECT_TRUE(fs::is_empty(host.Folder())) << "the host's Windows folder is not the running Windows'";
}

TEST_F(CarryImageWindows, WhatCannotBePreparedLeavesNoTemplate)
{
    zxtest::RunningWindowsOnImages system(L"disk:0:part:2;boot=disk:0:part:1");
    // The trees are read only while their volumes' files are open: outside,
    // nothing is read and no host file is made.
    const fs::path outside = m_dir / "outside";
    EXPECT_EQ(static_cast<LONG>(ERROR_PATH_NOT_FOUND),
              PlatGetLiveTrees()->SaveTree(L"SYSTEM", zxtest::NativePath(outside)));
    EXPECT_FALSE(fs::exists(outside));

    struct Case {
        const char* pszName;
        const char* pszRemove;  // what is taken off the volumes first, as mdel's argument
    } cases[] = {
        {"no store on the boot files' volume", "-i IMG@@1M ::/EFI/Microsoft/Boot/BCD"},
        {"an unreadable store", nullptr},
    };
    const fs::path junk = m_dir / "junk";
    { std::ofstream(junk) << "not a store"; }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Tool("mcopy -o " + Win() + zxtest::ShellQuote(junk.string()) + " ::/Windows/DIZAVAZA");
        if (c.pszRemove) {
            std::string strArgs = c.pszRemove;
            strArgs.replace(strArgs.find("IMG"), 3, Q());
            Tool("mdel " + strArgs);
        } else {
            Tool("mcopy -o " + Esp() + zxtest::ShellQuote(junk.string()) + " ::/EFI/Microsoft/Boot/BCD");
        }
        EXPECT_EQ(0, BackupAndFixBcd(true, nullptr));
        EXPECT_TRUE(Take("Windows/DIZAVAZA", "DIZAVAZA").empty()) << "a stale or half template is left";
        ExpectVolumesClean();
    }
}

// When nothing is left to run, the boot-time runner takes its entry out of
// the image Windows' own boot-execute list (Windows' entry stays) and
// deletes the hive copy with its folder from that Windows' volume.
TEST_F(CarryImageWindows, TheRunnerLeavesNothingOfTheCarryOverBehind)
{
    zxtest::RunningWindowsOnImages system(L"disk:0:part:2;boot=disk:0:part:1");
    ASSERT_EQ(1, SaveSystemHive()) << LogText();
    ASSERT_FALSE(Take("Windows/Temp/ZX1122332211/backup", "backup").empty());

    int32_t nRun = -1;
    EXPECT_EQ(RunBootTimeQueue(-1, &nRun), BootRun_Done);
    EXPECT_EQ(nRun, 0);
    const fs::path live = Take("Windows/System32/config/SYSTEM", "SYSTEM.live");
    EXPECT_EQ("autocheck autochk *", zxtest::HiveGet(live, "\\ControlSet001\\Control\\Session Manager", "BootExecute"));
    EXPECT_EQ("3", zxtest::HiveGet(live, "\\ControlSet001\\Services\\storahci", "Start"));
    EXPECT_TRUE(Take("Windows/Temp/ZX1122332211/backup", "backup").empty());
    EXPECT_NE(zxtest::RunTool("mdir " + Win() + "::/Windows/Temp/ZX1122332211 2>/dev/null", false).nExit, 0)
        << "the copy's folder is gone";
    ExpectVolumesClean();
}

// A migration's style check reads the boot managers of image mode's running
// Windows on its own volume, not on a volume of the host named C:.
TEST_F(CarryImageWindows, TheBootManagersAreReadFromItsOwnVolume)
{
    zxtest::RunningWindowsOnImages system(L"disk:0:part:2;boot=disk:0:part:1");
    ReleaseManager();
    IManager* pMgr = GetManager();
    ASSERT_NE(pMgr, nullptr);
    ASSERT_EQ(pMgr->InitManager(), 1);
    IPart* pWindows = FindBootPart(pMgr->GetFirst());
    ASSERT_NE(pWindows, nullptr);
    ASSERT_EQ(pWindows->GetStartSector(), kCiWinStart);
    const fs::path boot = m_dir / "bootmgr";
    { std::ofstream(boot) << "boot manager"; }
    Tool("mmd " + Win() + "::/Windows/Boot ::/Windows/Boot/EFI ::/Windows/Boot/PCAT");
    struct Case {
        const char* pszPut;  // the file put on the volume before the checks; null: none
        BOOL bUefi;
        BOOL bBios;
    } cases[] = {
        {nullptr, FALSE, FALSE},
        {"Windows/Boot/EFI/bootmgfw.efi", FALSE, FALSE},
        {"Windows/Boot/EFI/bootmgr.efi", TRUE, FALSE},
        {"Windows/Boot/PCAT/bootmgr", TRUE, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszPut ? c.pszPut : "nothing");
        if (c.pszPut)
            Tool("mcopy " + Win() + zxtest::ShellQuote(boot.string()) + " ::/" + c.pszPut);
        EXPECT_EQ(CheckWinBootFiles(pWindows, true), c.bUefi) << LogText();
        EXPECT_EQ(CheckWinBootFiles(pWindows, false), c.bBios) << LogText();
    }
    ReleaseManager();
    ExpectVolumesClean();
}

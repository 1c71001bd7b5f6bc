// The boot-execute list of the running Windows that image mode puts on the
// image disks: the SYSTEM hive inside that Windows' own FAT volume (an image
// made by sgdisk and mkfs.fat, the hive made by our generator and put with
// mcopy), read back with mcopy and judged by hivexget and fsck.fat. The host
// folder that stands in for a Windows folder without it is never touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "diskimage.h"
#include "engine/ops/handoff.h"
#include "handofftest.h"
#include "hiveexport.h"
#include "runningwindows.h"
#include "testenv.h"
#include "toolrun.h"

namespace {

constexpr int64_t kBeiWinStart = 2048;
constexpr int64_t kBeiWinSectors = 32768;
const char* const kBeiRoot = "HKEY_LOCAL_MACHINE\\SYSTEM";

// "autocheck autochk *" as a REG_MULTI_SZ of a .reg text.
std::string BeiAutocheck()
{
    std::string strHex;
    for (char ch : std::string("autocheck autochk *")) {
        char sz[8];
        std::snprintf(sz, sizeof(sz), "%02x,00,", static_cast<unsigned char>(ch));
        strHex += sz;
    }
    return "hex(7):" + strHex + "00,00,00,00";
}

// Control sets 1 and 2, set 2 current, both holding Windows' own entry;
// without bSessionManager set 2 has no Session Manager key.
std::string BeiSystemReg(bool bSessionManager)
{
    const std::string k = kBeiRoot;
    std::string str = "[" + k + "\\Select]\n\"Current\"=dword:00000002\n\n";
    for (const char* pszSet : {"ControlSet001", "ControlSet002"}) {
        const std::string strSet = k + "\\" + pszSet;
        str += "[" + strSet + "]\n\n[" + strSet + "\\Control]\n\n";
        if (bSessionManager || std::string(pszSet) == "ControlSet001")
            str += "[" + strSet + "\\Control\\Session Manager]\n\"BootExecute\"=" + BeiAutocheck() + "\n\n";
    }
    return str;
}

class ImageWindowsBootExecute : public testing::Test {
protected:
    void SetUp() override
    {
        m_img = (m_dir / "win.img").string();
        zxtest::MakeImage(m_img, 512, 40960);
        Tool("sgdisk -n1:" + std::to_string(kBeiWinStart) + ":+" + std::to_string(kBeiWinSectors - 1) +
             " -t1:0700 " + Q());
        Tool("mkfs.fat -F 16 --offset " + std::to_string(kBeiWinStart) + " " + Q() + " " +
             std::to_string(kBeiWinSectors / 2));
        Tool("mmd " + Mt() + " ::/Windows ::/Windows/System32 ::/Windows/System32/config");
        m_pDisks = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(m_img));
    }
    void Tool(const std::string& strCommand)
    {
        const zxtest::ToolResult r = zxtest::RunTool(strCommand);
        ASSERT_EQ(r.nExit, 0) << strCommand << "\n" << r.strOut;
    }
    void PutHive(bool bSessionManager)
    {
        const auto hive = m_dir / "SYSTEM";
        ASSERT_EQ(zxtest::MakeHiveFromReg(hive, kBeiRoot, BeiSystemReg(bSessionManager)), 0);
        Tool("mcopy -o " + Mt() + zxtest::ShellQuote(hive.string()) + " ::/Windows/System32/config/SYSTEM");
    }
    // The image Windows' hive as it is now, copied out; empty when missing.
    std::filesystem::path TakeHive()
    {
        const auto out = m_dir / "SYSTEM.out";
        std::filesystem::remove(out);
        zxtest::RunTool("mcopy " + Mt() + "::/Windows/System32/config/SYSTEM " + zxtest::ShellQuote(out.string()));
        return out;
    }
    std::string BootExecuteOf(const std::filesystem::path& hive, const char* pszSet)
    {
        return zxtest::HiveGet(hive, std::string("\\") + pszSet + "\\Control\\Session Manager", "BootExecute");
    }
    void ExpectVolumeClean()
    {
        const zxtest::ToolResult fsck = zxtest::RunToolOnSlice("fsck.fat -n", m_img, kBeiWinStart, kBeiWinSectors);
        EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
    }
    std::string Q() const { return zxtest::ShellQuote(m_img); }
    std::string Mt() const { return "-i " + Q() + "@@1M "; }

    zxtest::TempDir m_dir;
    std::string m_img;
    std::unique_ptr<zxtest::ImageDiskList> m_pDisks;
};

std::string BeiFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(ImageWindowsBootExecute, TheEntryComesAndGoesInTheImageWindowsHive)
{
    PutHive(true);
    // A host Windows folder with a hive of its own, which the image's
    // running Windows takes the place of.
    handofftest::WindowsFolder host(m_dir.Path() / "HostWindows");
    const auto hostHive = host.Folder() / "System32" / "config" / "SYSTEM";
    std::filesystem::create_directories(hostHive.parent_path());
    ASSERT_EQ(zxtest::MakeHiveFromReg(hostHive, kBeiRoot, BeiSystemReg(true)), 0);
    const std::string strHostBefore = BeiFileBytes(hostHive);

    zxtest::RunningWindowsOnImages system(L"disk:0:part:1");
    EXPECT_EQ(IsExistRegistry(nullptr), 0);
    EXPECT_EQ(UpdateRegistry(nullptr, 1), 1);
    EXPECT_EQ(IsExistRegistry(nullptr), 1);
    auto hive = TakeHive();
    EXPECT_EQ(BootExecuteOf(hive, "ControlSet002"), "kvzx\nautocheck autochk *");
    EXPECT_EQ(BootExecuteOf(hive, "ControlSet001"), "autocheck autochk *") << "another control set is not touched";
    ExpectVolumeClean();
    // A second add changes nothing.
    EXPECT_EQ(UpdateRegistry(nullptr, 1), 1);
    EXPECT_EQ(BootExecuteOf(TakeHive(), "ControlSet002"), "kvzx\nautocheck autochk *");

    EXPECT_EQ(UpdateRegistry(nullptr, 0), 0);
    EXPECT_EQ(IsExistRegistry(nullptr), 0);
    hive = TakeHive();
    EXPECT_EQ(BootExecuteOf(hive, "ControlSet002"), "autocheck autochk *");
    ExpectVolumeClean();
    EXPECT_EQ(BeiFileBytes(hostHive), strHostBefore) << "the host's hive is not the running Windows'";
}

TEST_F(ImageWindowsBootExecute, WhatCannotBeRegisteredChangesNothing)
{
    struct Case {
        const char* pszName;
        const wchar_t* pszOption;
        bool bHive;            // the Windows folder holds a hive
        bool bSessionManager;  // the current control set has its Session Manager key
    } cases[] = {
        {"no hive", L"disk:0:part:1", false, true},
        {"no Session Manager key", L"disk:0:part:1", true, false},
        {"no such partition", L"disk:0:part:2", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        zxtest::RunTool("mdel " + Mt() + "::/Windows/System32/config/SYSTEM 2>/dev/null", false);
        if (c.bHive)
            PutHive(c.bSessionManager);
        const std::string strBefore = BeiFileBytes(TakeHive());
        {
            zxtest::RunningWindowsOnImages system(c.pszOption);
            EXPECT_EQ(UpdateRegistry(nullptr, 1), 0);
            EXPECT_EQ(IsExistRegistry(nullptr), 0);
        }
        EXPECT_EQ(BeiFileBytes(TakeHive()), strBefore);
        ExpectVolumeClean();
    }
}

// Fix-ups of a target Windows: a Windows-shaped folder whose ntdll.dll and
// boot-time files are small programs built here by mingw-w64, a SYSTEM hive
// by hivexregedit, disks by sfdisk and sgdisk. Judged by hivexregedit
// --export and byte comparison.
#include "boot/targetfix.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "boot/reg.h"
#include "bootstore.h"
#include "diskimage.h"
#include "hiveexport.h"
#include "testenv.h"
#include "toolrun.h"

namespace {

using zxtest::RunTool;
using zxtest::ShellQuote;

const std::string HKLM_SYSTEM = "HKEY_LOCAL_MACHINE\\SYSTEM";

std::string FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A program built by mingw-w64 for the machine with that OS version, once
// per run.
std::filesystem::path BuiltPe(bool b64, int nMajor, int nMinor)
{
    static zxtest::TempDir dir;
    const std::string strName = std::string(b64 ? "pe64-" : "pe32-") + std::to_string(nMajor) + "." +
                                std::to_string(nMinor) + ".exe";
    const auto out = dir / strName;
    if (!std::filesystem::exists(out)) {
        const auto src = dir / "main.c";
        std::ofstream(src) << "int main(void) { return 0; }\n";
        const auto r = RunTool(std::string(b64 ? "x86_64" : "i686") + "-w64-mingw32-gcc -s -o " +
                               ShellQuote(out.string()) + " " + ShellQuote(src.string()) +
                               " -Wl,--major-os-version=" + std::to_string(nMajor) +
                               ",--minor-os-version=" + std::to_string(nMinor));
        EXPECT_EQ(0, r.nExit) << r.strOut;
    }
    return out;
}


TEST(PeFacts, OwnBuildsAndDamagedHeaders)
{
    struct Row {
        bool b64;
        int nMajor, nMinor;
        uint16_t nMachine;
    } rows[] = {{true, 10, 0, 0x8664}, {true, 5, 2, 0x8664}, {false, 5, 1, 0x14C}, {false, 6, 3, 0x14C}};
    for (const Row& row : rows) {
        const std::string bytes = FileBytes(BuiltPe(row.b64, row.nMajor, row.nMinor));
        bool b64 = !row.b64;
        uint16_t nMachine = 0;
        uint32_t nMajor = 0, nMinor = 0;
        ASSERT_TRUE(ReadPeFacts(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &b64, &nMachine,
                                &nMajor, &nMinor));
        EXPECT_EQ(row.b64, b64);
        EXPECT_EQ(row.nMachine, nMachine);
        EXPECT_EQ(static_cast<uint32_t>(row.nMajor), nMajor);
        EXPECT_EQ(static_cast<uint32_t>(row.nMinor), nMinor);
    }
    const std::string good = FileBytes(BuiltPe(true, 10, 0));
    const uint32_t nNt = static_cast<uint8_t>(good[0x3C]) | static_cast<uint8_t>(good[0x3D]) << 8;
    struct Bad {
        const char* pszName;
        std::function<void(std::string&)> spoil;
    } bad[] = {
        {"short", [](std::string& s) { s.resize(0x3E); }},
        {"no MZ", [](std::string& s) { s[0] = 'X'; }},
        {"NT headers beyond the file", [](std::string& s) { s[0x3F] = 0x7F; }},
        {"no PE mark", [&](std::string& s) { s[nNt + 1] = 'X'; }},
        {"cut in the optional header", [&](std::string& s) { s.resize(nNt + 24 + 41); }},
        {"width marks disagree", [&](std::string& s) { s[nNt + 4 + 18] |= 0x01, s[nNt + 4 + 19] |= 0x01; }},
    };
    for (const Bad& row : bad) {
        std::string bytes = good;
        row.spoil(bytes);
        bool b64 = false;
        uint16_t nMachine = 0;
        uint32_t nMajor = 0, nMinor = 0;
        EXPECT_FALSE(ReadPeFacts(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &b64, &nMachine,
                                 &nMajor, &nMinor))
            << row.pszName;
    }
}

// A target Windows: its folder tree, ntdll.dll of the given build, a SYSTEM
// hive whose current control set (2) lists the disk check, and our program
// folder with the boot-time files of every kind.
class TargetWindows : public ::testing::Test {
protected:
    void MakeTarget(bool b64, int nMajor, int nMinor)
    {
        std::filesystem::create_directories(Sys32() / "config");
        std::filesystem::copy_file(BuiltPe(b64, nMajor, nMinor), Sys32() / "ntdll.dll",
                                   std::filesystem::copy_options::overwrite_existing);
        std::ostringstream reg;
        reg << "[" << HKLM_SYSTEM << "\\Select]\n\"Current\"=dword:00000002\n\n";
        for (const char* pszSet : {"ControlSet001", "ControlSet002"}) {
            const std::string S = HKLM_SYSTEM + "\\" + pszSet;
            reg << "[" << S << "]\n\n[" << S << "\\Control]\n\n[" << S << "\\Control\\Session Manager]\n";
            reg << "\"BootExecute\"=" << zxtest::RegHex(7, boottest::MultiSzBytes({"autocheck autochk *"})) << "\n\n";
        }
        ASSERT_EQ(0, zxtest::MakeHiveFromReg(Hive(), HKLM_SYSTEM, reg.str()));
    }
    void MakeProgramFolder()
    {
        struct {
            const char* pszFolder;
            bool b64;
        } kinds[] = {{"native/wlh/amd64/fre", true}, {"native/wlh/x86/fre", false},
                     {"native/wnet/amd64/fre", true}, {"native/w2k/x86/fre", false}};
        for (const auto& kind : kinds) {
            const auto folder = m_dir / "program" / kind.pszFolder;
            std::filesystem::create_directories(folder);
            for (const char* pszFile : {"kvzx.exe", "kvzx.sys"})
                std::filesystem::copy_file(BuiltPe(kind.b64, 6, 0), folder / pszFile);
        }
    }
    std::filesystem::path Sys32() const { return m_dir / "vol" / "Windows" / "System32"; }
    std::filesystem::path Hive() const { return Sys32() / "config" / "SYSTEM"; }
    std::wstring Root() const { return (m_dir / "vol").wstring(); }
    std::wstring Program() const { return (m_dir / "program").wstring(); }
    zxtest::HiveExport Export() const
    {
        return zxtest::ParseHiveExport(zxtest::ExportHive(Hive(), HKLM_SYSTEM), HKLM_SYSTEM);
    }

    std::string Log() const
    {
        std::string str;
        for (const std::string& strLine : m_log.Lines())
            str += strLine + "\n";
        return str;
    }

    zxtest::TempDir m_dir;
    zxtest::LogCapture m_log;
};

TEST_F(TargetWindows, BitnessAndVersion)
{
    uint32_t nMajor = 99, nMinor = 99;
    // Neither ntdll.dll nor SysWOW64.
    EXPECT_EQ(0, IsWindows64(Root(), &nMajor, &nMinor));
    std::filesystem::create_directories(m_dir / "vol" / "Windows" / "SysWOW64");
    EXPECT_EQ(1, IsWindows64(Root(), &nMajor, &nMinor));
    EXPECT_EQ(99u, nMajor);
    MakeTarget(false, 5, 1);
    EXPECT_EQ(0, IsWindows64(Root(), &nMajor, &nMinor));
    EXPECT_EQ(5u, nMajor);
    EXPECT_EQ(1u, nMinor);
    MakeTarget(true, 10, 0);
    EXPECT_EQ(1, IsWindows64(Root(), &nMajor, &nMinor));
    EXPECT_EQ(10u, nMajor);
    EXPECT_EQ(0u, nMinor);

    EXPECT_EQ(L"native\\wlh\\amd64\\fre", BootTimeSourceFolder(true, 6));
    EXPECT_EQ(L"native\\wlh\\x86\\fre", BootTimeSourceFolder(false, 10));
    EXPECT_EQ(L"native\\wnet\\amd64\\fre", BootTimeSourceFolder(true, 5));
    EXPECT_EQ(L"native\\w2k\\x86\\fre", BootTimeSourceFolder(false, 5));
}

TEST_F(TargetWindows, BootTimeProgramInAndOut)
{
    MakeProgramFolder();
    struct Row {
        bool b64;
        int nMajor;
        const char* pszSource;
    } rows[] = {{true, 10, "native/wlh/amd64/fre"},
                {false, 6, "native/wlh/x86/fre"},
                {true, 5, "native/wnet/amd64/fre"},
                {false, 5, "native/w2k/x86/fre"}};
    const std::string SM1 = "ControlSet001\\Control\\Session Manager";
    const std::string SM2 = "ControlSet002\\Control\\Session Manager";
    for (const Row& row : rows) {
        std::filesystem::remove_all(m_dir / "vol");
        MakeTarget(row.b64, row.nMajor, 0);
        // Each kind's files differ, so the copy shows which were taken.
        const auto src = m_dir / "program" / row.pszSource;
        std::ofstream(src / "kvzx.sys", std::ios::app) << row.pszSource;
        ASSERT_EQ(1, CopyBootTimeProgramToTarget(Root(), Program())) << row.pszSource << Log();
        EXPECT_EQ(FileBytes(src / "kvzx.exe"), FileBytes(m_dir / "vol" / "Windows" / "kvzx.exe"));
        EXPECT_EQ(FileBytes(src / "kvzx.sys"), FileBytes(Sys32() / "kvzx.sys"));
        zxtest::HiveExport ex = Export();
        EXPECT_EQ(boottest::MultiSzBytes({"autocheck autochk *", "kvzx"}), ex[SM2]["BootExecute"].bytes);
        EXPECT_EQ(boottest::MultiSzBytes({"autocheck autochk *"}), ex[SM1]["BootExecute"].bytes);
        // Once more changes nothing; cleaning takes only ours out.
        ASSERT_EQ(1, CopyBootTimeProgramToTarget(Root(), Program()));
        EXPECT_EQ(boottest::MultiSzBytes({"autocheck autochk *", "kvzx"}), Export()[SM2]["BootExecute"].bytes);
        ASSERT_EQ(1, CleanTargetBootExecute(Root()));
        EXPECT_FALSE(std::filesystem::exists(m_dir / "vol" / "Windows" / "kvzx.exe"));
        ex = Export();
        EXPECT_EQ(boottest::MultiSzBytes({"autocheck autochk *"}), ex[SM2]["BootExecute"].bytes);
        EXPECT_EQ("hex(7)", ex[SM2]["BootExecute"].strType);
    }
}

TEST_F(TargetWindows, RefusalsLeaveTheTarget)
{
    MakeProgramFolder();
    MakeTarget(true, 10, 0);
    const std::string strHive = FileBytes(Hive());
    // A 32-bit program where the 64-bit one belongs is not copied.
    std::filesystem::copy_file(BuiltPe(false, 6, 0), m_dir / "program/native/wlh/amd64/fre/kvzx.sys",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(0, CopyBootTimeProgramToTarget(Root(), Program()));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "vol" / "Windows" / "kvzx.exe"));
    EXPECT_EQ(strHive, FileBytes(Hive()));
    // A missing source neither.
    std::filesystem::remove(m_dir / "program/native/wlh/amd64/fre/kvzx.sys");
    EXPECT_EQ(0, CopyBootTimeProgramToTarget(Root(), Program()));
    EXPECT_EQ(strHive, FileBytes(Hive()));
    // A hive that cannot be put in place: reported, the file as it was.
    std::filesystem::copy_file(BuiltPe(true, 6, 0), m_dir / "program/native/wlh/amd64/fre/kvzx.sys");
    std::filesystem::create_directories(Hive().string() + ".zxnew/x");
    EXPECT_EQ(0, CopyBootTimeProgramToTarget(Root(), Program()));
    EXPECT_EQ(strHive, FileBytes(Hive()));
    std::filesystem::remove_all(Hive().string() + ".zxnew");
    // A target without a hive.
    std::filesystem::remove(Hive());
    EXPECT_EQ(0, ClearOfflineBootExecute(Root()));
}

TEST_F(TargetWindows, CopyFindsItselfAsC)
{
    MakeTarget(true, 10, 0);
    const auto mbr = m_dir / "mbr.img";
    const auto gpt = m_dir / "gpt.img";
    zxtest::MakeSparseFile(mbr, 8 << 20);
    zxtest::MakeSparseFile(gpt, 8 << 20);
    const auto script = m_dir / "mbr.sfdisk";
    std::ofstream(script) << "label: dos\nlabel-id: 0xcafe0001\nstart=2048, size=4096, type=7\n";
    ASSERT_EQ(0, RunTool("sfdisk " + ShellQuote(mbr.string()) + " < " + ShellQuote(script.string())).nExit);
    const std::string strPartGuid = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
    ASSERT_EQ(0, RunTool("sgdisk -n 1:2048:+2M -u 1:" + strPartGuid + " " + ShellQuote(gpt.string())).nExit);
    zxtest::ImageDiskList disks(zxtest::DiskEntry(mbr) + L";" + zxtest::DiskEntry(gpt));

    ASSERT_EQ(1, WriteTargetMountedDevices(Root(), 0, 2048));
    EXPECT_EQ(MakeMbrMountValue(0xcafe0001, 2048 * 512), Export()["MountedDevices"]["\\\\DosDevices\\\\C:"].bytes);
    ASSERT_EQ(1, WriteTargetMountedDevices(Root(), 1, 2048));
    EXPECT_EQ(MakeGptMountValue(zxtest::GuidBytes(strPartGuid).data()),
              Export()["MountedDevices"]["\\\\DosDevices\\\\C:"].bytes);
    const std::string strHive = FileBytes(Hive());
    // No partition there, no disk, or a hive that cannot be written: 0, the file unchanged.
    EXPECT_EQ(0, WriteTargetMountedDevices(Root(), 1, 9999));
    EXPECT_EQ(0, WriteTargetMountedDevices(Root(), 7, 2048));
    std::filesystem::create_directories(Hive().string() + ".zxnew/x");
    EXPECT_EQ(0, WriteTargetMountedDevices(Root(), 0, 2048));
    EXPECT_EQ(strHive, FileBytes(Hive()));
}

}  // namespace

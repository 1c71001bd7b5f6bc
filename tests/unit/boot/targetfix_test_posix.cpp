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
#include "engine/winsvc/vol.h"
#include "hiveexport.h"
#include "ondisk/setupdata.h"
#include "platform/hive.h"
#include "platform/ntspace_mem.h"
#include "platform/volfiles.h"
#include "testenv.h"
#include "toolrun.h"

namespace {

using zxtest::RunTool;
using zxtest::ShellQuote;

const std::string HKLM_SYSTEM = "HKEY_LOCAL_MACHINE\\SYSTEM";
const std::string HKLM_SOFTWARE = "HKEY_LOCAL_MACHINE\\SOFTWARE";

// A .reg text of our uninstall key (below "Wow6432Node" for a 64-bit
// Windows) with the values given ("name"=data lines).
std::string UninstallReg(bool b64, const std::string& strValues)
{
    std::ostringstream reg;
    std::string strKey = HKLM_SOFTWARE;
    std::vector<std::string> parts = {"Microsoft", "Windows", "CurrentVersion", "Uninstall", "Kavro Zeltrix_is1"};
    if (b64)
        parts.insert(parts.begin(), "Wow6432Node");
    for (const std::string& strPart : parts) {
        strKey += "\\" + strPart;
        reg << "[" << strKey << "]\n";
        if (strPart == parts.back())
            reg << strValues;
        reg << "\n";
    }
    return reg.str();
}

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
// hive whose current control set (2) lists the disk check, a SOFTWARE hive
// that names our installation folder on it, and that folder with the
// boot-time files of every kind.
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
        MakeSoftware(b64, "\"UninstallString\"=\"\\\"C:\\\\Program Files\\\\Zeltrix\\\\unins000.exe\\\"\"\n");
    }
    void MakeSoftware(bool b64, const std::string& strValues)
    {
        std::filesystem::remove(Software());
        ASSERT_EQ(0, zxtest::MakeHiveFromReg(Software(), HKLM_SOFTWARE, UninstallReg(b64, strValues)));
    }
    void MakeProgramFolder()
    {
        struct {
            const char* pszFolder;
            bool b64;
        } kinds[] = {{"native/wlh/amd64/fre", true}, {"native/wlh/x86/fre", false},
                     {"native/wnet/amd64/fre", true}, {"native/w2k/x86/fre", false}};
        for (const auto& kind : kinds) {
            const auto folder = ProgramPath() / kind.pszFolder;
            std::filesystem::create_directories(folder);
            for (const char* pszFile : {"kvzx.exe", "kvzx.sys"})
                std::filesystem::copy_file(BuiltPe(kind.b64, 6, 0), folder / pszFile);
        }
    }
    std::filesystem::path Sys32() const { return m_dir / "vol" / "Windows" / "System32"; }
    std::filesystem::path Hive() const { return Sys32() / "config" / "SYSTEM"; }
    std::filesystem::path Software() const { return Sys32() / "config" / "SOFTWARE"; }
    std::wstring Root() const { return (m_dir / "vol").wstring(); }
    std::filesystem::path ProgramPath() const { return m_dir / "vol" / "Program Files" / "Zeltrix"; }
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
        MakeProgramFolder();
        const auto src = ProgramPath() / row.pszSource;
        std::ofstream(src / "kvzx.sys", std::ios::app) << row.pszSource;
        ASSERT_EQ(1, CopyBootTimeProgramToTarget(Root())) << row.pszSource << Log();
        EXPECT_EQ(FileBytes(src / "kvzx.exe"), FileBytes(m_dir / "vol" / "Windows" / "kvzx.exe"));
        EXPECT_EQ(FileBytes(src / "kvzx.sys"), FileBytes(Sys32() / "kvzx.sys"));
        zxtest::HiveExport ex = Export();
        EXPECT_EQ(boottest::MultiSzBytes({"autocheck autochk *", "kvzx"}), ex[SM2]["BootExecute"].bytes);
        EXPECT_EQ(boottest::MultiSzBytes({"autocheck autochk *"}), ex[SM1]["BootExecute"].bytes);
        // Once more changes nothing; cleaning takes only ours out.
        ASSERT_EQ(1, CopyBootTimeProgramToTarget(Root()));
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
    std::filesystem::copy_file(BuiltPe(false, 6, 0), ProgramPath() / "native/wlh/amd64/fre/kvzx.sys",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(0, CopyBootTimeProgramToTarget(Root()));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "vol" / "Windows" / "kvzx.exe"));
    EXPECT_EQ(strHive, FileBytes(Hive()));
    // A missing source neither.
    std::filesystem::remove(ProgramPath() / "native/wlh/amd64/fre/kvzx.sys");
    EXPECT_EQ(0, CopyBootTimeProgramToTarget(Root()));
    EXPECT_EQ(strHive, FileBytes(Hive()));
    // A hive that cannot be put in place: reported, the file as it was.
    std::filesystem::copy_file(BuiltPe(true, 6, 0), ProgramPath() / "native/wlh/amd64/fre/kvzx.sys");
    std::filesystem::create_directories(Hive().string() + ".zxnew/x");
    EXPECT_EQ(0, CopyBootTimeProgramToTarget(Root()));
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

// The volume of the installation by its place on an image disk.
class PlacedVol : public CVol {
public:
    int GetVolumePosition(const wchar_t* pszDevice, uint32_t* pDisk, int64_t* pStartSector) override
    {
        const bool bOurs = std::wstring(pszDevice) == L"\\Device\\HarddiskVolume7";
        *pDisk = bOurs ? 0 : 0xFFFFFFFFu;
        *pStartSector = bOurs ? 4096 : -1;
        return bOurs ? 1 : 0;
    }
};

TEST_F(TargetWindows, InstallFolderFromTheUninstallKey)
{
    const std::wstring strOnTarget = PlatJoinPath(Root(), L"Program Files\\Zeltrix");
    struct Row {
        const char* pszCase;
        bool bTarget64;
        bool bKey64;  // the key below Wow6432Node
        const char* pszValues;
        bool bFolder;  // the folder exists on the target
        std::wstring strExpect;  // empty: 0
    } rows[] = {
        {"a quoted path on the target", true, true,
         "\"UninstallString\"=\"\\\"C:\\\\Program Files\\\\Zeltrix\\\\unins000.exe\\\"\"\n", true, strOnTarget},
        {"a 32-bit Windows keeps the key at its place", false, false,
         "\"UninstallString\"=\"D:\\\\Program Files\\\\Zeltrix\\\\unins000.exe\"\n", true, strOnTarget},
        {"a 64-bit Windows reads below Wow6432Node only", true, false,
         "\"UninstallString\"=\"C:\\\\Program Files\\\\Zeltrix\\\\unins000.exe\"\n", true, L""},
        {"installed in a root", true, true, "\"UninstallString\"=\"C:\\\\unins000.exe\"\n", false, Root()},
        {"no folder in the path", true, true, "\"UninstallString\"=\"unins000.exe\"\n", true, L""},
        {"no uninstaller", true, true, "\"DisplayName\"=\"Zeltrix\"\n", true, L""},
        {"a folder that is gone and no SetupData", true, true,
         "\"UninstallString\"=\"C:\\\\Program Files\\\\Zeltrix\\\\unins000.exe\"\n", false, L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszCase);
        std::filesystem::remove_all(m_dir / "vol");
        MakeTarget(row.bTarget64, 10, 0);
        MakeSoftware(row.bKey64, row.pszValues);
        if (row.bFolder)
            std::filesystem::create_directories(ProgramPath());
        std::unique_ptr<IPlatHive> pHive;
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), PlatOpenHiveFile(Software().wstring(), false, &pHive));
        std::wstring strFolder = L"untouched";
        EXPECT_EQ(row.strExpect.empty() ? 0 : 1, FindInstallFolder(pHive.get(), Root(), &strFolder));
        EXPECT_EQ(row.strExpect.empty() ? L"untouched" : row.strExpect, strFolder);
    }
    EXPECT_EQ(0, FindInstallFolder(nullptr, Root(), nullptr));
}

TEST_F(TargetWindows, InstallFolderOnAnotherVolumeFromSetupData)
{
    // The installation volume: partition 2 of an MBR image disk, D: in the
    // namespace; the folder is not on the target.
    const auto mbr = m_dir / "mbr.img";
    zxtest::MakeSparseFile(mbr, 4 << 20);
    std::ofstream(m_dir / "mbr.sfdisk") << "label: dos\nlabel-id: 0x0badcafe\nstart=2048, size=1024, type=7\n"
                                           "start=4096, size=1024, type=7\n";
    ASSERT_EQ(0, RunTool("sfdisk " + ShellQuote(mbr.string()) + " < " + ShellQuote((m_dir / "mbr.sfdisk").string()))
                     .nExit);
    zxtest::ImageDiskList disks(zxtest::DiskEntry(mbr));
    PlacedVol vol;
    SetObjectVol(&vol);
    CMemNtSpace space;
    CScopedNtSpace scope(&space);
    space.m_bImageDisks = true;
    space.AddPartitionLink(0, 0, L"\\Device\\Harddisk0\\DR0");
    space.AddLink(L"\\GLOBAL??\\D:", L"\\Device\\HarddiskVolume7");
    MakeTarget(true, 10, 0);
    struct Row {
        const char* pszCase;
        uint32_t nSignature;
        uint64_t nOffset;
        bool bFound;
    } rows[] = {
        {"the volume of the recorded partition", 0x0badcafe, 4096 * 512, true},
        {"another disk", 0x0badcaff, 4096 * 512, false},
        {"another place", 0x0badcafe, 2048 * 512, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszCase);
        SetupVolumeId id;
        id.nSignature = row.nSignature;
        id.nByteOffset = row.nOffset;
        const SetupData data = EncodeSetupData(id);
        MakeSoftware(true, "\"UninstallString\"=\"C:\\\\Apps\\\\Zeltrix\\\\unins000.exe\"\n\"SetupData\"=" +
                               zxtest::RegHex(3, std::vector<uint8_t>(data.begin(), data.end())) + "\n");
        std::unique_ptr<IPlatHive> pHive;
        ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), PlatOpenHiveFile(Software().wstring(), false, &pHive));
        std::wstring strFolder;
        EXPECT_EQ(row.bFound ? 1 : 0, FindInstallFolder(pHive.get(), Root(), &strFolder));
        EXPECT_EQ(row.bFound ? std::wstring(L"D:\\Apps\\Zeltrix\\") : std::wstring(), strFolder);
    }
    SetObjectVol(nullptr);
}

TEST_F(TargetWindows, BootTimeFilesComeFromTheInstallationTheTargetNames)
{
    MakeTarget(true, 10, 0);
    MakeProgramFolder();
    // Another installation on the target, which its uninstall key names.
    const auto other = m_dir / "vol" / "Tools" / "Z" / "native" / "wlh" / "amd64" / "fre";
    std::filesystem::create_directories(other);
    std::filesystem::copy_file(BuiltPe(true, 10, 0), other / "kvzx.exe");
    std::filesystem::copy_file(BuiltPe(true, 6, 1), other / "kvzx.sys");
    MakeSoftware(true, "\"UninstallString\"=\"C:\\\\Tools\\\\Z\\\\unins000.exe\"\n");
    ASSERT_EQ(1, CopyBootTimeProgramToTarget(Root())) << Log();
    EXPECT_EQ(FileBytes(other / "kvzx.exe"), FileBytes(m_dir / "vol" / "Windows" / "kvzx.exe"));
    EXPECT_EQ(FileBytes(other / "kvzx.sys"), FileBytes(Sys32() / "kvzx.sys"));
    // No installation recorded: nothing is copied, the hive stays.
    std::filesystem::remove(m_dir / "vol" / "Windows" / "kvzx.exe");
    const std::string strHive = FileBytes(Hive());
    MakeSoftware(true, "\"DisplayName\"=\"Zeltrix\"\n");
    EXPECT_EQ(0, CopyBootTimeProgramToTarget(Root()));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "vol" / "Windows" / "kvzx.exe"));
    EXPECT_EQ(strHive, FileBytes(Hive()));
    // No SOFTWARE hive at all.
    std::filesystem::remove(Software());
    EXPECT_EQ(0, CopyBootTimeProgramToTarget(Root()));
}

}  // namespace

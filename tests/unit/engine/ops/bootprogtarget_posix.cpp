// The operation object puts our boot-time program into the Windows on a
// drive letter, and takes its entry out again: the letter is an image
// partition whose files are a host folder (ZELTRIX_LETTERS with a folder),
// the Windows there a folder tree whose ntdll.dll and our boot-time files are
// small programs built here by mingw-w64, its hives made by hivexregedit.
// Judged by hivexregedit --export and byte comparison.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "hiveexport.h"
#include "opttest.h"
#include "platform/image/imagesystem.h"
#include "platform/sysinfo.h"
#include "toolrun.h"

namespace {

const std::string kBtSystem = "HKEY_LOCAL_MACHINE\\SYSTEM";
const std::string kBtSoftware = "HKEY_LOCAL_MACHINE\\SOFTWARE";

// A program built by mingw-w64 for that machine and OS version; its text
// makes each build's bytes its own.
std::filesystem::path MingwProgram(const zxtest::TempDir& dir, bool b64, int nMajor, const std::string& strTag)
{
    const auto out = dir / (strTag + ".exe");
    const auto src = dir / (strTag + ".c");
    std::ofstream(src) << "const char* tag = \"" << strTag << "\";\nint main(void) { return tag[0] == 0; }\n";
    const auto r = zxtest::RunTool(std::string(b64 ? "x86_64" : "i686") + "-w64-mingw32-gcc -s -o " +
                                   zxtest::ShellQuote(out.string()) + " " + zxtest::ShellQuote(src.string()) +
                                   " -Wl,--major-os-version=" + std::to_string(nMajor) + ",--minor-os-version=0");
    EXPECT_EQ(0, r.nExit) << r.strOut;
    return out;
}

std::string BytesOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A multi-string as the registry keeps it: UTF-16LE entries, each ended by a
// NUL, and one more NUL.
std::vector<uint8_t> TargetMultiSz(const std::vector<std::string>& entries)
{
    std::vector<uint8_t> v;
    for (const std::string& str : entries) {
        for (char c : str)
            v.insert(v.end(), {static_cast<uint8_t>(c), 0});
        v.insert(v.end(), {0, 0});
    }
    v.insert(v.end(), {0, 0});
    return v;
}

class BootProgramOfATarget : public opttest::OptFixture {
protected:
    void SetUp() override
    {
        m_img = NewImage(65536);
        const auto r = zxtest::RunTool("printf 'label: dos\\nstart=2048, size=32768, type=7\\n' | sfdisk -q " +
                                       zxtest::ShellQuote(m_img.string()));
        ASSERT_EQ(r.nExit, 0) << r.strOut;
        // The target Windows (64-bit 10.0): its current control set (2)
        // lists the disk check.
        std::filesystem::create_directories(Sys32() / "config");
        std::filesystem::copy_file(MingwProgram(m_dir, true, 10, "ntdll"), Sys32() / "ntdll.dll");
        std::ostringstream reg;
        reg << "[" << kBtSystem << "\\Select]\n\"Current\"=dword:00000002\n\n";
        for (const char* pszSet : {"ControlSet001", "ControlSet002"}) {
            const std::string S = kBtSystem + "\\" + pszSet;
            reg << "[" << S << "]\n\n[" << S << "\\Control]\n\n[" << S << "\\Control\\Session Manager]\n";
            reg << "\"BootExecute\"=" << zxtest::RegHex(7, TargetMultiSz({"autocheck autochk *"})) << "\n\n";
        }
        ASSERT_EQ(0, zxtest::MakeHiveFromReg(Sys32() / "config" / "SYSTEM", kBtSystem, reg.str()));
        // The target names our installation folder on itself: the boot-time
        // files for that Windows come from there.
        const auto installed = Installed("");
        std::filesystem::create_directories(installed);
        std::filesystem::copy_file(MingwProgram(m_dir, true, 6, "installed-exe"), installed / "kvzx.exe");
        std::filesystem::copy_file(MingwProgram(m_dir, true, 6, "installed-sys"), installed / "kvzx.sys");
        const std::string strUninstall =
            kBtSoftware + "\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kavro Zeltrix_is1";
        std::ostringstream soft;
        std::string strKey = kBtSoftware;
        for (const char* pszPart :
             {"Wow6432Node", "Microsoft", "Windows", "CurrentVersion", "Uninstall", "Kavro Zeltrix_is1"}) {
            strKey += std::string("\\") + pszPart;
            soft << "[" << strKey << "]\n\n";
        }
        soft << "[" << strUninstall << "]\n\"UninstallString\"=\"E:\\\\Zeltrix\\\\unins000.exe\"\n\n";
        ASSERT_EQ(0, zxtest::MakeHiveFromReg(Sys32() / "config" / "SOFTWARE", kBtSoftware, soft.str()));
        // The running program's folder, whose files are for the running Windows.
        const auto ours = m_dir / "program" / "native" / "wlh" / "amd64" / "fre";
        std::filesystem::create_directories(ours);
        std::filesystem::copy_file(MingwProgram(m_dir, true, 6, "our-exe"), ours / "kvzx.exe");
        std::filesystem::copy_file(MingwProgram(m_dir, true, 6, "our-sys"), ours / "kvzx.sys");
        PlatSetModulePathForTest((m_dir / "program" / "Zeltrix.exe").wstring());
        Load();
        PlatSetImageLetters((L"E=disk:0:part:1@" + (m_dir / "target").wstring()).c_str());
    }
    void TearDown() override
    {
        PlatSetImageLetters(nullptr);
        PlatSetModulePathForTest(std::wstring());
    }
    std::filesystem::path Sys32() const { return m_dir / "target" / "Windows" / "System32"; }
    std::filesystem::path Ours(const char* pszName) const
    {
        return m_dir / "program" / "native" / "wlh" / "amd64" / "fre" / pszName;
    }
    std::filesystem::path Installed(const char* pszName) const
    {
        return m_dir / "target" / "Zeltrix" / "native" / "wlh" / "amd64" / "fre" / pszName;
    }
    std::string LogText() const
    {
        std::string str;
        for (const std::string& strLine : m_log.Lines())
            str += "\n" + strLine;
        return str;
    }
    zxtest::HiveExport Export() const
    {
        return zxtest::ParseHiveExport(zxtest::ExportHive(Sys32() / "config" / "SYSTEM", kBtSystem), kBtSystem);
    }

    std::filesystem::path m_img;
};

TEST_F(BootProgramOfATarget, OurFilesGoInAndOnlyOurEntryComesAndGoes)
{
    const std::string SM1 = "ControlSet001\\Control\\Session Manager";
    const std::string SM2 = "ControlSet002\\Control\\Session Manager";
    ASSERT_EQ(m_op.InstallBootTimeProgram(L'e'), 1) << LogText();
    // From the installation the target names, not from the running program's folder.
    EXPECT_TRUE(BytesOf(Installed("kvzx.exe")) == BytesOf(m_dir / "target" / "Windows" / "kvzx.exe"));
    EXPECT_TRUE(BytesOf(Installed("kvzx.sys")) == BytesOf(Sys32() / "kvzx.sys"));
    zxtest::HiveExport ex = Export();
    EXPECT_EQ(TargetMultiSz({"autocheck autochk *", "kvzx"}), ex[SM2]["BootExecute"].bytes);
    EXPECT_EQ(TargetMultiSz({"autocheck autochk *"}), ex[SM1]["BootExecute"].bytes);

    ASSERT_EQ(m_op.ClearOfflineBootExecute(L'E'), 1);
    ex = Export();
    EXPECT_EQ(TargetMultiSz({"autocheck autochk *"}), ex[SM2]["BootExecute"].bytes);
    EXPECT_EQ("hex(7)", ex[SM2]["BootExecute"].strType);
}

TEST_F(BootProgramOfATarget, RefusalsLeaveTheTarget)
{
    const std::string strHive = BytesOf(Sys32() / "config" / "SYSTEM");
    struct Row {
        const char* pszWhat;
        wchar_t chLetter;
        bool b32BitDriver;  // the installation holds a driver for the other machine
    } rows[] = {
        {"not a letter", L'1', false},
        {"a letter with no Windows", L'F', false},
        {"the installed driver is not for this Windows", L'E', true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszWhat);
        if (row.b32BitDriver)
            std::filesystem::copy_file(MingwProgram(m_dir, false, 6, "installed-sys32"), Installed("kvzx.sys"),
                                       std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(m_op.InstallBootTimeProgram(row.chLetter), 0);
        EXPECT_FALSE(std::filesystem::exists(m_dir / "target" / "Windows" / "kvzx.exe"));
        EXPECT_FALSE(std::filesystem::exists(Sys32() / "kvzx.sys"));
        EXPECT_EQ(strHive, BytesOf(Sys32() / "config" / "SYSTEM"));
    }
    EXPECT_EQ(m_op.ClearOfflineBootExecute(L'?'), 0);
    EXPECT_EQ(strHive, BytesOf(Sys32() / "config" / "SYSTEM"));
}

}  // namespace

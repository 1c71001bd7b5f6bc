// Boot quick configuration over drive folders of the test's own: the files
// placed, the calls made into the boot entry, the boot-sector copy as a table,
// and a whole boot.ini round (both builds).
#include "boot/bootquick.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>

#include "testenv.h"

#ifndef _WIN32
#include "hiveexport.h"
#endif

namespace fs = std::filesystem;

namespace {

// Records the calls; answers from its fields.
class CRecordingBootSet : public IBootSet {
public:
    int AddOurBootOption(const std::wstring& strImage, int nVersion, wchar_t cLetter, const std::wstring& strBootIni,
                         uint32_t nFlags) override
    {
        Log("add " + N(strImage) + " " + std::to_string(nVersion) + " " + char(cLetter) + " " + N(strBootIni) + " " +
            std::to_string(nFlags));
        return 1;
    }
    int SetLocalSystemDefault(int nVersion, const std::wstring& strBootFile, const std::wstring& strBackup) override
    {
        Log("local " + std::to_string(nVersion));
        return 1;
    }
    int SetMyISODefault(int nVersion, const std::wstring& strBootFile) override
    {
        Log("iso " + std::to_string(nVersion));
        return 1;
    }
    int FindOurBootIniEntry(int nVersion, const std::wstring& strBootIni) override
    {
        Log("find " + std::to_string(nVersion) + " " + N(strBootIni));
        return m_bExists ? 1 : 0;
    }
    int BackupCurrentBootFile(int nVersion, const std::wstring& strBootFile, const std::wstring& strBackup) override
    {
        Log("backup " + std::to_string(nVersion) + " " + N(strBackup));
        return m_bBackupOk ? 1 : 0;
    }
    int RemoveOurBootOption(int nVersion, const std::wstring& strBootIni) override
    {
        Log("remove " + std::to_string(nVersion) + " " + N(strBootIni));
        return 1;
    }
    int SetOurDefaultOnce(int nVersion) override
    {
        Log("once " + std::to_string(nVersion));
        return 1;
    }
    int RemoveOurBootOptionInWinPE(int nVersion, const std::wstring& strPath) override
    {
        Log("remove-pe " + std::to_string(nVersion) + " " + N(strPath));
        return 1;
    }

    bool m_bExists = false;
    bool m_bBackupOk = true;
    std::vector<std::string> m_calls;

private:
    static std::string N(const std::wstring& str) { return std::string(str.begin(), str.end()); }
    void Log(const std::string& str) { m_calls.push_back(str); }
};

class BootQuickTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* psz : {"prog", "C", "D", "D/Boot"})
            fs::create_directories(m_dir / psz);
        Put("prog/kvldr", "loader");
        Put("prog/kvldr.mbr", "mbr loader");
        Put("prog/kvpe.iso", "pe image");
        m_facts.nRunningVersion = 6;
        m_facts.cWindows = L'C';
        m_facts.cSystem = L'D';
        m_facts.strProgramFolder = zxtest::NativePath(m_dir / "prog");
        m_facts.strDriveRoots = zxtest::NativePath(m_dir.Path());
        m_facts.strSysPartition = zxtest::NativePath(m_dir / "D");
    }
    void Put(const std::string& strName, const std::string& strBytes)
    {
        std::ofstream(m_dir / strName, std::ios::binary) << strBytes;
    }
    std::string Native(const fs::path& path)
    {
        const std::wstring str = zxtest::NativePath(path);
        return std::string(str.begin(), str.end());
    }

    zxtest::TempDir m_dir;
    BootQuickFacts m_facts;
};

TEST(BootQuickBytes, BootSectorCopyAndVersions)
{
    const auto At = [](size_t nOffset, const char* psz) {
        std::string str(512, 'x');
        str.replace(nOffset, std::strlen(psz), psz);
        return str;
    };
    const struct {
        const char* pszCase;
        std::string strSector;
        std::string strCopy;
    } rows[] = {
        {"at the start", At(0, "NTLDR"), At(0, "KVLDR")},
        {"the last place it may start", At(506, "NTLDR"), At(506, "KVLDR")},
        {"starting too late", At(507, "NTLDR"), At(507, "NTLDR")},
        {"twice", At(3, "NTLDR").replace(400, 5, "NTLDR"), At(3, "KVLDR").replace(400, 5, "KVLDR")},
        {"lower case is another name", At(9, "ntldr"), At(9, "ntldr")},
        {"sector not read", "", std::string(512, '\0')},
        {"longer than a sector", At(0, "NTLDR") + "tail", At(0, "KVLDR")},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.strCopy, MakeDbrCopy(r.strSector)) << r.pszCase;

    const std::pair<const char*, int> versions[] = {{"6.1", 6}, {"5.1", 5}, {"10.0", 10}, {"6", 6}, {"", 0}, {"x.1", 0}};
    for (const auto& [pszText, nMajor] : versions)
        EXPECT_EQ(nMajor, ParseMajorVersion(pszText)) << pszText;
}

TEST_F(BootQuickTest, FilesPlacedOnTheDrives)
{
    Put("volume", "\xEB\x52\x90NTFS    " + std::string(100, 'b') + "NTLDR" + std::string(396, 'c'));
    m_facts.strDbrSource = zxtest::NativePath(m_dir / "volume");
    CRecordingBootSet set;
    CBootQuickCfg quick(m_facts, &set);
    // The loaders and the boot-sector copy to the system partition's drive, the image to the Windows drive.
    ASSERT_EQ(1, quick.CopyFileToSystem(BOOTQUICK_MAKE_DBR | BOOTQUICK_TO_SYSTEM_PART));
    EXPECT_EQ("loader", zxtest::ReadWholeFile(m_dir / "D" / "kvldr"));
    EXPECT_EQ("mbr loader", zxtest::ReadWholeFile(m_dir / "D" / "kvldr.mbr"));
    EXPECT_EQ(MakeDbrCopy(zxtest::ReadWholeFile(m_dir / "volume")), zxtest::ReadWholeFile(m_dir / "D" / "kvdbr"));
    EXPECT_NE(std::string::npos, zxtest::ReadWholeFile(m_dir / "D" / "kvdbr").find("KVLDR"));
    EXPECT_EQ("pe image", zxtest::ReadWholeFile(m_dir / "C" / "Kavro" / "kvboot.iso"));
    EXPECT_FALSE(fs::exists(m_dir / "C" / "kvldr"));
    // Placed again over hidden copies; kvlnx.iso when kvpe.iso is absent.
    fs::remove(m_dir / "prog" / "kvpe.iso");
    Put("prog/kvlnx.iso", "linux image");
    ASSERT_EQ(1, quick.CopyFileToSystem(0));
    EXPECT_EQ("loader", zxtest::ReadWholeFile(m_dir / "C" / "kvldr"));
    EXPECT_FALSE(fs::exists(m_dir / "C" / "kvdbr"));
    EXPECT_EQ("linux image", zxtest::ReadWholeFile(m_dir / "C" / "Kavro" / "kvboot.iso"));
    // No image beside the program: the loaders are placed, the call fails.
    fs::remove(m_dir / "prog" / "kvlnx.iso");
    fs::remove(m_dir / "C" / "kvldr");
    EXPECT_EQ(0, quick.CopyFileToSystem(0));
    EXPECT_TRUE(fs::exists(m_dir / "C" / "kvldr"));
    EXPECT_EQ(0, quick.QuickAddBootOption());
    EXPECT_TRUE(set.m_calls.empty());
}

TEST_F(BootQuickTest, CallsIntoTheBootEntry)
{
    Put("D/Boot/BCD", "store");
    Put("D/boot.ini", "[boot loader]\r\n");
    const std::string strImage = BOOTQUICK_MENU_IMAGE;
    const std::string strBcd = Native(m_dir / "D" / "Boot" / "BCD");
    const std::string strIni = Native(m_dir / "D" / "boot.ini");
    const std::string strBackup = Native(m_dir / "D" / "KavroBootBackup");
    {
        // Windows 6: added on the Windows drive.
        CRecordingBootSet set;
        CBootQuickCfg quick(m_facts, &set);
        ASSERT_EQ(1, quick.QuickAddBootOption());
        EXPECT_EQ((std::vector<std::string> {"find 6 ", "add " + strImage + " 6 C  0"}), set.m_calls);
        // There already: only the menu file.
        set.m_calls.clear();
        set.m_bExists = true;
        ASSERT_EQ(1, quick.QuickAddBootOption());
        EXPECT_EQ(std::vector<std::string> {"find 6 "}, set.m_calls);
        EXPECT_EQ(BootMenuBytes(strImage), zxtest::ReadWholeFile(m_dir / "C" / "kvcf.lst"));
        // Default: the backup first; a failed backup changes nothing.
        set.m_calls.clear();
        EXPECT_EQ(1, quick.QuickSetBootDefault(1));
        EXPECT_EQ(1, quick.QuickSetBootDefault(0));
        EXPECT_EQ(1, quick.QuickSetBootOnce());
        EXPECT_EQ(1, quick.QuickRemoveBootOption(0, L""));
        EXPECT_EQ((std::vector<std::string> {"backup 6 " + strBackup, "iso 6", "local 6", "once 6", "remove 6 "}),
                  set.m_calls);
        set.m_calls.clear();
        set.m_bBackupOk = false;
        EXPECT_EQ(0, quick.QuickSetBootDefault(1));
        EXPECT_EQ(std::vector<std::string> {"backup 6 " + strBackup}, set.m_calls);
    }
    {
        // Inside WinPE the installed system's store is named.
        BootQuickFacts facts = m_facts;
        facts.bWinPE = true;
        CRecordingBootSet set;
        CBootQuickCfg quick(facts, &set);
        EXPECT_EQ(1, quick.QuickRemoveBootOption(0, L""));
        EXPECT_EQ(std::vector<std::string> {"remove-pe 6 " + strBcd}, set.m_calls);
    }
    {
        // Windows 5, FAT, the system partition on another drive.
        BootQuickFacts facts = m_facts;
        facts.nRunningVersion = 5;
        facts.bFatWindows = true;
        facts.strDbrSource = zxtest::NativePath(m_dir / "no-volume");
        CRecordingBootSet set;
        CBootQuickCfg quick(facts, &set);
        ASSERT_EQ(1, quick.QuickAddBootOption());
        EXPECT_EQ((std::vector<std::string> {"find 5 " + strIni, "add " + strImage + " 5 D " + strIni + " 257"}),
                  set.m_calls);
        EXPECT_EQ(std::string(512, '\0'), zxtest::ReadWholeFile(m_dir / "D" / "kvdbr"));
        EXPECT_EQ(0, quick.QuickSetBootOnce());
        // No system partition letter: nothing is placed.
        facts.cSystem = 0;
        fs::remove(m_dir / "D" / "kvldr");
        CBootQuickCfg none(facts, &set);
        EXPECT_EQ(0, none.QuickAddBootOption());
        EXPECT_FALSE(fs::exists(m_dir / "D" / "kvldr"));
    }
}

TEST_F(BootQuickTest, BootIniRoundWithTheRealEntry)
{
    const std::string strIni = "[boot loader]\r\ntimeout=30\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
                               "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"XP\"\r\n";
    Put("C/boot.ini", strIni);
    BootQuickFacts facts = m_facts;
    facts.nRunningVersion = 5;
    facts.cSystem = L'C';
    facts.strSysPartition = zxtest::NativePath(m_dir / "C");
    BootSetPlaces places;
    places.strDriveRoots = facts.strDriveRoots;
    CBootSet set(places);
    CBootQuickCfg quick(facts, &set);
    EXPECT_EQ(0, quick.QuickIsBootOptionExist());
    ASSERT_EQ(1, quick.QuickAddBootOption());
    EXPECT_EQ(1, quick.QuickIsBootOptionExist());
    ASSERT_EQ(1, quick.QuickAddBootOption());  // only the menu again
    const std::string strOurs = strIni + "C:\\kvldr=\"KAVRO Stovian\"\r\n";
    EXPECT_EQ(strOurs, zxtest::ReadWholeFile(m_dir / "C" / "boot.ini"));
    ASSERT_EQ(1, quick.QuickSetBootDefault(1));
    EXPECT_NE(std::string::npos, zxtest::ReadWholeFile(m_dir / "C" / "boot.ini").find("default=C:\\kvldr\r\n"));
    ASSERT_EQ(1, quick.QuickSetBootDefault(0));
    EXPECT_EQ(strOurs, zxtest::ReadWholeFile(m_dir / "C" / "boot.ini"));
    ASSERT_EQ(1, quick.QuickRemoveBootOption(0, L""));
    EXPECT_EQ(strIni, zxtest::ReadWholeFile(m_dir / "C" / "boot.ini"));
    EXPECT_EQ(0, quick.QuickIsBootOptionExist());
}

#ifndef _WIN32
// Inside WinPE the version is the installed system's (linux build: the
// SOFTWARE hive made by hivexregedit).
TEST_F(BootQuickTest, VersionOfTheInstalledSystem)
{
    const fs::path config = m_dir / "C" / "Windows" / "System32" / "Config";
    fs::create_directories(config);
    ASSERT_EQ(0, zxtest::MakeHiveFromReg(config / "Software", "HKEY_LOCAL_MACHINE\\SOFTWARE",
                                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft]\n\n"
                                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT]\n\n"
                                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n"
                                         "\"CurrentVersion\"=\"6.1\"\n\n"));
    BootQuickFacts facts = m_facts;
    facts.nRunningVersion = 10;
    CRecordingBootSet set;
    EXPECT_EQ(10, CBootQuickCfg(facts, &set).GetLocalSystemMajorVersion());
    facts.bWinPE = true;
    EXPECT_EQ(6, CBootQuickCfg(facts, &set).GetLocalSystemMajorVersion());
    facts.cWindows = L'D';
    EXPECT_EQ(10, CBootQuickCfg(facts, &set).GetLocalSystemMajorVersion());
}
#endif

}  // namespace

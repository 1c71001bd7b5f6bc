// Our boot-menu entry: boot.ini methods and the menu file as golden bytes,
// bcdedit's identifiers parsed from canned outputs of the stand-in, run under
// its name from a folder of the test's own (both builds).
#include "boot/bootset.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testenv.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "hiveexport.h"
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
const char* const kExe = ".exe";
#else
const char* const kExe = "";
#endif

const char* const OUR_ID = "{5A8C9E10-1B2C-4D3E-8F40-A1B2C3D4E5F6}";
const char* const OTHER_ID = "{0D3E2A11-7C22-4B8E-9A61-22F0E4C5B7A9}";
const char* const SAVED_ID = "{B2721D73-1DB4-4C62-BF78-C548A880142D}";

const char* const SET_BOOT_INI =
    "[boot loader]\r\n"
    "timeout=30\r\n"
    "default=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
    "[operating systems]\r\n"
    "multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Microsoft Windows XP Professional\" /fastdetect";

const char* const MENU_BYTES =
    "timeout 0\r\nhiddenmenu\r\ndefault KAVRO Stovian\r\n\r\ntitle KAVRO Stovian\r\n"
    "find --set-root /Kavro/kvboot.iso\r\n"
    "map /Kavro/kvboot.iso (0xff) || map --mem /Kavro/kvboot.iso (0xff)\r\n"
    "map --hook\r\r\nchainloader (0xff)\r\n";

std::string Listing(const std::string& strOurPath)
{
    return std::string("Windows Boot Manager\r\n--------------------\r\nidentifier              {9dea862c-5cdd-4e70-acc1-f32b344d4795}\r\n"
                       "default                 ") +
           SAVED_ID +
           "\r\n\r\nWindows Boot Loader\r\n-------------------\r\nidentifier              " + OTHER_ID +
           "\r\npath                    \\Windows\\system32\\winload.exe\r\n\r\n"
           "Real-mode Boot Sector\r\n---------------------\r\nidentifier              " +
           OUR_ID + "\r\ndevice                  partition=C:\r\npath                    " + strOurPath +
           "\r\ndescription             KAVRO Stovian\r\n";
}

class BootSetTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_tools = m_dir / "tools";
        fs::create_directories(m_tools);
        fs::create_directories(m_dir / "C");
        fs::create_directories(m_dir / "D");
        const fs::path standin = fs::current_path() / (std::string("zx-standin") + kExe);
        ASSERT_TRUE(fs::exists(standin)) << standin;
        fs::copy_file(standin, m_tools / "bcdedit.exe");
        fs::permissions(m_tools / "bcdedit.exe", fs::perms::owner_exec, fs::perm_options::add);
        m_places.strBcdedit = zxtest::NativePath(m_tools / "bcdedit.exe");
        m_places.strDriveRoots = zxtest::NativePath(m_dir.Path());
        m_places.strStore = zxtest::NativePath(m_dir / "no-store");
    }
    // The n-th call's canned output and exit code.
    void Answer(int nCall, const std::string& strOut, int nExit = 0)
    {
        std::ofstream(m_tools / ("bcdedit.exe.out" + std::to_string(nCall)), std::ios::binary) << strOut;
        std::ofstream(m_tools / ("bcdedit.exe.exit" + std::to_string(nCall))) << nExit;
    }
    std::vector<std::string> Calls()
    {
        std::vector<std::string> vec;
        std::ifstream in(m_tools / "calls.txt");
        for (std::string strLine; std::getline(in, strLine);) {
            if (!strLine.empty() && strLine.back() == '\r')
                strLine.pop_back();
            vec.push_back(strLine);
        }
        return vec;
    }
    fs::path File(const char* pszName, const std::string& strBytes)
    {
        const fs::path path = m_dir / pszName;
        std::ofstream(path, std::ios::binary) << strBytes;
        return path;
    }
    std::wstring Native(const fs::path& path) { return zxtest::NativePath(path); }

    zxtest::TempDir m_dir;
    fs::path m_tools;
    BootSetPlaces m_places;
};

TEST(BootSetText, IdentifiersOnlyAsBracedGuids)
{
    const std::string strCreated = std::string("The entry ") + OUR_ID + " was successfully created.\r\n";
    const struct {
        const char* pszCase;
        std::string strOut;
        std::string strFirst, strOurs, strDefault;
    } rows[] = {
        {"created entry", strCreated, OUR_ID, "", ""},
        {"verbose listing", Listing("\\kvldr.mbr"), "{9dea862c-5cdd-4e70-acc1-f32b344d4795}", OUR_ID, SAVED_ID},
        {"our path absent", Listing("\\other.mbr"), "{9dea862c-5cdd-4e70-acc1-f32b344d4795}", "", SAVED_ID},
        {"well-known names are no identifiers", "default {current}\r\nidentifier {bootmgr}\r\npath \\kvldr.mbr\r\n", "",
         "", ""},
        {"text that would reach a command line", "The entry {x\" & del /q c:\\ & \"} was created. kvldr.mbr", "", "",
         ""},
        {"no closing brace", std::string("default ") + std::string(OUR_ID).substr(0, 20), "", "", ""},
        {"nothing", "", "", "", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.strFirst, BracedIdAfter(r.strOut, 0)) << r.pszCase;
        EXPECT_EQ(r.strOurs, OurIdInListing(r.strOut)) << r.pszCase;
        EXPECT_EQ(r.strDefault, DefaultIdInListing(r.strOut)) << r.pszCase;
    }
    EXPECT_EQ(MENU_BYTES, BootMenuBytes("/Kavro/kvboot.iso"));
}

TEST_F(BootSetTest, BootIniEntryAddedFoundAndRemoved)
{
    CBootSet set(m_places);
    const fs::path ini = File("boot.ini", SET_BOOT_INI);
    const std::wstring strIni = Native(ini);
    EXPECT_EQ(0, set.FindOurBootIniEntry(5, strIni));
    // The last line had no line end: one is added before our line.
    ASSERT_EQ(1, set.AddOurBootOption(L"/Kavro/kvboot.iso", 5, L'C', strIni, 0));
    const std::string strOurs = std::string(SET_BOOT_INI) + "\r\nC:\\kvldr=\"KAVRO Stovian\"\r\n";
    EXPECT_EQ(strOurs, zxtest::ReadWholeFile(ini));
    EXPECT_EQ(MENU_BYTES, zxtest::ReadWholeFile(m_dir / "C" / "kvcf.lst"));
    EXPECT_EQ(1, set.FindOurBootIniEntry(5, strIni));
    // A second add is a second line (the caller asks first); kvdbr with the flag.
    ASSERT_EQ(1, set.AddOurBootOption(L"/Kavro/kvboot.iso", 5, L'D', strIni, BOOTSET_FLAG_DBR));
    EXPECT_EQ(strOurs + "D:\\kvdbr=\"KAVRO Stovian\"\r\n", zxtest::ReadWholeFile(ini));
#ifdef _WIN32
    // Wine keeps the read-only mark at least; whatever it keeps must stay.
    SetFileAttributesW(strIni.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    const DWORD dwMarks = GetFileAttributesW(strIni.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(dwMarks & FILE_ATTRIBUTE_READONLY);
#endif
    // Removed: only our lines go, the attributes stay.
    ASSERT_EQ(1, set.RemoveOurBootOption(5, strIni));
    EXPECT_EQ(std::string(SET_BOOT_INI) + "\r\n", zxtest::ReadWholeFile(ini));
#ifdef _WIN32
    EXPECT_EQ(dwMarks, GetFileAttributesW(strIni.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    SetFileAttributesW(strIni.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
    // Absent: nothing to do, the file is not touched.
    const auto stamp = fs::last_write_time(ini);
    EXPECT_EQ(1, set.RemoveOurBootOption(5, strIni));
    EXPECT_EQ(1, set.RemoveOurBootOptionInWinPE(5, strIni));
    EXPECT_EQ(stamp, fs::last_write_time(ini));
    // Missing files.
    EXPECT_EQ(0, set.AddOurBootOption(L"/Kavro/kvboot.iso", 5, L'C', Native(m_dir / "none.ini"), 0));
    EXPECT_EQ(0, set.FindOurBootIniEntry(5, Native(m_dir / "none.ini")));
    // Without the menu file the new line goes again.
    const auto strBefore = zxtest::ReadWholeFile(ini);
    EXPECT_EQ(0, set.AddOurBootOption(L"/Kavro/kvboot.iso", 5, L'Q', strIni, 0));
    EXPECT_EQ(strBefore, zxtest::ReadWholeFile(ini));
    // Our text before [operating systems] is no entry.
    EXPECT_EQ(0, set.FindOurBootIniEntry(5, Native(File("early.ini", "[boot loader]\r\n; KAVRO Stovian\r\n"
                                                                      "[operating systems]\r\nC:\\x=\"y\"\r\n"))));
    // Windows 5: once is nothing to do.
    EXPECT_EQ(1, set.SetOurDefaultOnce(5));
    EXPECT_TRUE(Calls().empty());
}

TEST_F(BootSetTest, BootIniDefaultsSetAndGivenBack)
{
    CBootSet set(m_places);
    const std::string strIni = "[boot loader]\r\ntimeout=30\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
                               "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"XP\"\r\n"
                               "C:\\kvldr=\"KAVRO Stovian\"\r\n[other]\r\ndefault=kept\r\n";
    const fs::path ini = File("boot.ini", strIni);
    const fs::path backup = m_dir / "KavroBootBackup";
    ASSERT_EQ(1, set.BackupCurrentBootFile(5, Native(ini), Native(backup)));
    EXPECT_EQ(strIni, zxtest::ReadWholeFile(backup));
    // Only the loader section's default names our entry.
    ASSERT_EQ(1, set.SetMyISODefault(5, Native(ini)));
    std::string strOurs = strIni;
    strOurs.replace(strOurs.find("default=multi"), std::string("default=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS").size(),
                    "default=C:\\kvldr");
    EXPECT_EQ(strOurs, zxtest::ReadWholeFile(ini));
    // Given back: every default line gets the saved one.
    ASSERT_EQ(1, set.SetLocalSystemDefault(5, Native(ini), Native(backup)));
    std::string strBack = strIni;
    strBack.replace(strBack.find("default=kept"), 12, "default=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS");
    EXPECT_EQ(strBack, zxtest::ReadWholeFile(ini));
    // A backup without a loader section or without a default gives nothing back.
    for (const char* pszBackup : {"[operating systems]\r\nC:\\x=\"y\"\r\n", "[boot loader]\r\ntimeout=3\r\n"}) {
        File("bad-backup", pszBackup);
        EXPECT_EQ(0, set.SetLocalSystemDefault(5, Native(ini), Native(m_dir / "bad-backup"))) << pszBackup;
        EXPECT_EQ(strBack, zxtest::ReadWholeFile(ini)) << pszBackup;
    }
    // No entry: nothing to make default.
    const fs::path plain = File("plain.ini", SET_BOOT_INI);
    EXPECT_EQ(0, set.SetMyISODefault(5, Native(plain)));
    EXPECT_EQ(SET_BOOT_INI, zxtest::ReadWholeFile(plain));
    EXPECT_TRUE(Calls().empty());
}

TEST_F(BootSetTest, BcdEntryMadeThroughBcdedit)
{
    CBootSet set(m_places);
    Answer(1, std::string("The entry ") + OUR_ID + " was successfully created.\r\n");
    ASSERT_EQ(1, set.AddOurBootOption(L"/Kavro/kvboot.iso", 6, L'C', L"", 0));
    const std::vector<std::string> made = {
        "bcdedit.exe|/create|/d|KAVRO Stovian|/application|BOOTSECTOR",
        std::string("bcdedit.exe|/set|") + OUR_ID + "|device|partition=C:",
        std::string("bcdedit.exe|/set|") + OUR_ID + "|path|\\kvldr.mbr",
    };
    EXPECT_EQ(made, Calls());
    EXPECT_EQ(MENU_BYTES, zxtest::ReadWholeFile(m_dir / "C" / "kvcf.lst"));
}

TEST_F(BootSetTest, BcdHalfMadeEntryDeleted)
{
    const struct {
        const char* pszCase;
        int nFailingCall;  // 0: none fails
        wchar_t cLetter;
    } rows[] = {
        {"device refused", 2, L'C'},
        {"path refused", 3, L'C'},
        {"menu file cannot be written", 0, L'Q'},
    };
    for (const auto& r : rows) {
        fs::remove(m_tools / "calls.txt");
        for (int i = 1; i <= 4; ++i)
            Answer(i, i == 1 ? std::string("The entry ") + OUR_ID + " was successfully created.\r\n" : "",
                   i == r.nFailingCall ? 1 : 0);
        CBootSet set(m_places);
        EXPECT_EQ(0, set.AddOurBootOption(L"/Kavro/kvboot.iso", 6, r.cLetter, L"", 0)) << r.pszCase;
        const auto calls = Calls();
        ASSERT_FALSE(calls.empty()) << r.pszCase;
        EXPECT_EQ(std::string("bcdedit.exe|/delete|") + OUR_ID + "|/f", calls.back()) << r.pszCase;
    }
    // No identifier in the answer: nothing more is sent.
    fs::remove(m_tools / "calls.txt");
    Answer(1, "The entry {current} was created.\r\n");
    CBootSet set(m_places);
    EXPECT_EQ(0, set.AddOurBootOption(L"/Kavro/kvboot.iso", 6, L'C', L"", 0));
    EXPECT_EQ(1u, Calls().size());
}

TEST_F(BootSetTest, BcdEntryRemovedAndDefaultsThroughBcdedit)
{
    CBootSet set(m_places);
    const std::wstring strStore = Native(m_dir / "Win Store" / "BCD");
    const std::string strStorePath(strStore.begin(), strStore.end());

    // Removal: our identifier from the listing, deleted, then not found any more.
    Answer(1, Listing("\\kvldr.mbr"));
    ASSERT_EQ(1, set.RemoveOurBootOption(6, L""));
    EXPECT_EQ((std::vector<std::string> {"bcdedit.exe|/enum|/v", std::string("bcdedit.exe|/delete|") + OUR_ID + "|/f"}),
              Calls());

    // In WinPE, the installed system's store is named.
    fs::remove(m_tools / "calls.txt");
    Answer(1, Listing("\\kvldr.mbr"));
    Answer(2, "The operation completed successfully.\r\n");
    ASSERT_EQ(1, set.RemoveOurBootOptionInWinPE(6, strStore));
    EXPECT_EQ((std::vector<std::string> {"bcdedit.exe|/store|" + strStorePath + "|/enum|/v",
                                         "bcdedit.exe|/store|" + strStorePath + "|/delete|" + OUR_ID + "|/f"}),
              Calls());
    // Still listed after the delete, no entry of ours, no path: failures.
    fs::remove(m_tools / "calls.txt");
    Answer(2, Listing("\\kvldr.mbr"));
    EXPECT_EQ(0, set.RemoveOurBootOptionInWinPE(6, strStore));
    Answer(3, Listing("\\other.mbr"));
    EXPECT_EQ(0, set.RemoveOurBootOptionInWinPE(6, strStore));
    EXPECT_EQ(0, set.RemoveOurBootOptionInWinPE(6, L""));
    EXPECT_EQ(3u, Calls().size());

    // The backup is bcdedit's export; a failed export fails the call.
    fs::remove(m_tools / "calls.txt");
    const fs::path backup = m_dir / "KavroBootBackup";
    Answer(1, "The operation completed successfully.\r\n");
    File("KavroBootBackup", "store");
    ASSERT_EQ(1, set.BackupCurrentBootFile(6, L"", Native(backup)));
    Answer(2, "An error occurred.\r\n", 1);
    EXPECT_EQ(0, set.BackupCurrentBootFile(6, L"", Native(backup)));
    // The saved default given back from the backup's listing.
    Answer(3, Listing("\\kvldr.mbr"));
    ASSERT_EQ(1, set.SetLocalSystemDefault(6, L"", Native(backup)));
    const std::wstring strBackupWide = Native(backup);
    const std::string strBackupNarrow(strBackupWide.begin(), strBackupWide.end());
    EXPECT_EQ((std::vector<std::string> {"bcdedit.exe|/export|" + strBackupNarrow,
                                         "bcdedit.exe|/export|" + strBackupNarrow,
                                         "bcdedit.exe|/store|" + strBackupNarrow + "|/enum|/v",
                                         std::string("bcdedit.exe|/default|") + SAVED_ID}),
              Calls());
    // A listing without a usable default, or none at all.
    Answer(5, "default {current}\r\n");
    EXPECT_EQ(0, set.SetLocalSystemDefault(6, L"", Native(backup)));
    Answer(6, "");
    EXPECT_EQ(0, set.SetLocalSystemDefault(6, L"", Native(backup)));
    EXPECT_EQ(6u, Calls().size());

    // Without a store holding our entry there is nothing to boot once.
    EXPECT_EQ(0, set.SetOurDefaultOnce(6));
    EXPECT_EQ(0, set.SetMyISODefault(6, L""));
    EXPECT_EQ(6u, Calls().size());

    // Without bcdedit nothing runs.
    BootSetPlaces none = m_places;
    none.strBcdedit = Native(m_dir / "missing" / "bcdedit.exe");
    CBootSet missing(none);
    EXPECT_EQ(0, missing.AddOurBootOption(L"/Kavro/kvboot.iso", 6, L'C', L"", 0));
    EXPECT_EQ(0, missing.RemoveOurBootOption(6, L""));
}

#ifndef _WIN32
// Our entry found in a store file by "kvldr.mbr" in any element value,
// whatever its description (linux build: stores made by hivexregedit).
TEST_F(BootSetTest, OurEntryFoundInTheStore)
{
    const auto Object = [](const std::string& strId, const std::string& strPath) {
        const std::string strKey = std::string("[HKEY_LOCAL_MACHINE\\BCD00000000\\Objects\\") + strId;
        return strKey + "]\n\n" + strKey + "\\Elements]\n\n" + strKey + "\\Elements\\12000004]\n\"Element\"=\"Whatever\"\n\n" +
               strKey + "\\Elements\\12000002]\n\"Element\"=\"" + strPath + "\"\n\n";
    };
    const std::string strHead = "[HKEY_LOCAL_MACHINE\\BCD00000000\\Objects]\n\n";
    const struct {
        const char* pszCase;
        std::string strReg;
        std::string strId;  // empty: not ours
    } rows[] = {
        {"ours among others", strHead + Object(OTHER_ID, "\\\\Windows\\\\system32\\\\winload.exe") +
                                  Object(OUR_ID, "\\\\kvldr.mbr"), OUR_ID},
        {"none of ours", strHead + Object(OTHER_ID, "\\\\Windows\\\\system32\\\\winload.exe"), ""},
        {"a key name that is no identifier", strHead + Object("{bootmgr}", "\\\\kvldr.mbr"), ""},
    };
    for (const auto& r : rows) {
        const fs::path store = m_dir / "BCD";
        fs::remove(store);
        ASSERT_EQ(0, zxtest::MakeHiveFromReg(store, "HKEY_LOCAL_MACHINE\\BCD00000000", r.strReg)) << r.pszCase;
        BootSetPlaces places = m_places;
        places.strStore = store.wstring();
        CBootSet set(places);
        std::wstring strId;
        EXPECT_EQ(!r.strId.empty(), set.FindOurBootOptionInStore(&strId)) << r.pszCase;
        EXPECT_EQ(r.strId, std::string(strId.begin(), strId.end())) << r.pszCase;
        EXPECT_EQ(r.strId.empty() ? 0 : 1, set.FindOurBootIniEntry(6, L"")) << r.pszCase;
        // Once: the store's identifier goes to bcdedit.
        fs::remove(m_tools / "calls.txt");
        EXPECT_EQ(r.strId.empty() ? 0 : 1, set.SetOurDefaultOnce(6)) << r.pszCase;
        const auto calls = Calls();
        EXPECT_EQ(r.strId.empty() ? std::vector<std::string>() : std::vector<std::string> {"bcdedit.exe|/bootsequence|" + r.strId},
                  calls) << r.pszCase;
        // A delete that leaves our entry in the store is a failure.
        fs::remove(m_tools / "calls.txt");
        Answer(1, Listing("\\kvldr.mbr"));
        EXPECT_EQ(r.strId.empty() ? 1 : 0, set.RemoveOurBootOption(6, L"")) << r.pszCase;
    }
}
#endif

}  // namespace

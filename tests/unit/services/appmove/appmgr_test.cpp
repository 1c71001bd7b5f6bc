// The installed-application catalogue: the parsing of uninstall entries as
// tables, and whole enumerations over an in-memory registry and volume.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/appreg_mem.h"
#include "platform/volfiles_mem.h"
#include "services/appmove/appmgr.h"
#include "testenv.h"

namespace {

// Lays a text out as the registry stores it: two bytes per character, low byte first, so "A"
// becomes 41 00. Higher bits are dropped, which limits it to characters up to U+FFFF. Leaving out
// the two zero bytes at the end produces the unterminated value the reader has to refuse.
std::vector<uint8_t> Units(const std::wstring& s, bool bTerminate = true)
{
    std::vector<uint8_t> v;
    for (wchar_t c : s) {
        v.push_back(static_cast<uint8_t>(c & 0xFF));
        v.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
    }
    if (bTerminate) {
        v.push_back(0);
        v.push_back(0);
    }
    return v;
}

// Only types 1 and 2, a string and an expandable string, are read, and variables such as
// %ProgramFiles% stay as they are. The data must have an even length, end in a terminator and hold
// at most 520 characters before it. Anything else is refused as a whole instead of being repaired.
TEST(AppCatalogue, ValueTextsOnlyWhenWellFormed)
{
    struct Case {
        const char* pszWhat;
        DWORD dwType;
        std::vector<uint8_t> data;
        bool bRead;
        std::wstring strText;
    };
    // Three characters and a terminator make 8 bytes; the extra one makes 9, which cannot be split
    // into 16-bit characters.
    std::vector<uint8_t> odd = Units(L"abc");
    odd.push_back(0);
    const Case cases[] = {
        {"string", 1, Units(L"App"), true, L"App"},
        {"expandable, not expanded", 2, Units(L"%ProgramFiles%\\App"), true, L"%ProgramFiles%\\App"},
        {"empty string", 1, Units(L""), true, L""},
        {"no terminator", 1, Units(L"App", false), false, L""},
        {"odd length", 1, odd, false, L""},
        {"a number", 4, {1, 0, 0, 0}, false, L""},
        {"multi-string", 7, Units(L"a"), false, L""},
        {"520 units", 1, Units(std::wstring(520, L'x')), true, std::wstring(520, L'x')},
        {"521 units", 1, Units(std::wstring(521, L'x')), false, L""},
        {"text stops at the first terminator", 1, Units(std::wstring(L"ab\0cd", 5)), true, L"ab"},
    };
    for (const Case& c : cases) {
        std::wstring strText;
        EXPECT_EQ(ReadAppText(c.dwType, c.data, &strText), c.bRead) << c.pszWhat;
        // The output is compared only after a successful read; what it holds after a refusal is
        // not part of the contract tested here.
        if (c.bRead) {
            EXPECT_EQ(strText, c.strText) << c.pszWhat;
        }
    }
}

// The text after the last comma is the index, and the rest without its quotes is the path. In the
// quoted "C:\A,B\app.ico" the last comma lies inside the quotes, so the path is cut to C:\A, and
// the remainder, which is no number, gives index 0.
TEST(AppCatalogue, DisplayIconPathAndIndex)
{
    struct Case {
        std::wstring strValue;
        std::wstring strPath;
        int32_t nIndex;
    };
    const Case cases[] = {
        {L"\"C:\\App\\app.exe\",0", L"C:\\App\\app.exe", 0},
        {L"C:\\App\\app.exe,3", L"C:\\App\\app.exe", 3},
        {L"C:\\App\\app.exe,  12", L"C:\\App\\app.exe", 12},
        {L"C:\\App\\app.exe,-101", L"C:\\App\\app.exe", -101},
        {L"C:\\App\\app.exe", L"C:\\App\\app.exe", 7},  // no index: the record's stays
        {L"\"C:\\Program Files\\App\\app.exe\"", L"C:\\Program Files\\App\\app.exe", 7},
        {L"C:\\A,B\\app.ico,2", L"C:\\A,B\\app.ico", 2},  // only the last comma counts
        {L"\"C:\\A,B\\app.ico\"", L"C:\\A", 0},  // a comma inside quotes still cuts (the system's own reading)
        {L"", L"", 7},
    };
    for (const Case& c : cases) {
        // The index is read and written through the same variable. Starting at 7, which no row has
        // as its own index, shows that a value without a comma leaves it alone.
        int32_t nIndex = 7;
        EXPECT_EQ(ParseDisplayIcon(c.strValue, &nIndex), c.strPath) << c.strValue;
        EXPECT_EQ(nIndex, c.nIndex) << c.strValue;
    }
}

TEST(AppCatalogue, CommandLineSplitsAsWindows)
{
    EXPECT_EQ(SplitCommandLine(L"\"C:\\Program Files\\App\\u.exe\" /S"),
              (std::vector<std::wstring>{L"C:\\Program Files\\App\\u.exe", L"/S"}));
    // Backslashes before a quote halve; an odd one makes the quote literal.
    EXPECT_EQ(SplitCommandLine(L"\"C:\\x\\u.exe\" \"a b\" c\\\\\"d e\" f\\\"g C:\\p\\"),
              (std::vector<std::wstring>{L"C:\\x\\u.exe", L"a b", L"c\\d e", L"f\"g", L"C:\\p\\"}));
    EXPECT_EQ(SplitCommandLine(L"  "), std::vector<std::wstring>{});
}

TEST(AppCatalogue, InstallFolderFromUninstallString)
{
    struct Case {
        std::wstring strUninstall;
        std::wstring strFolder;
    };
    const Case cases[] = {
        {L"\"C:\\Program Files\\App\\uninst.exe\" /S", L"C:\\Program Files\\App\\"},
        {L"\"C:\\Program Files\\App\\uninst.exe\"", L"C:\\Program Files\\App\\"},
        {L"C:\\Program Files\\App\\uninst.exe", L"C:\\Program Files\\App\\"},
        {L"C:\\Games\\unins000.exe", L"C:\\Games\\"},
        // The Windows installer's forms name no folder of the application.
        {L"MsiExec.exe /X{11111111-2222-3333-4444-555555555555}", L""},
        {L"\"C:\\Windows\\System32\\msiexec.exe\" /x {1111}", L""},
        {L"\"C:\\Windows\\system32\\MsiExec\" /I{1111}", L""},
        {L"rundll32.exe app.dll,Remove", L""},
        // A later drive path is the candidate; plain words after it are parts of it.
        {L"\"C:\\Windows\\remover.exe\" \"D:\\Tools\\Tool\\remove.dat\"", L"D:\\Tools\\Tool\\"},
        {L"\"C:\\Windows\\remover.exe\" /u D:\\Tools\\Tool\\bin setup.log", L"D:\\Tools\\Tool\\bin\\"},
        {L"\"uninst\" /S", L""},
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InstallFolderFromUninstall(c.strUninstall), c.strFolder) << c.strUninstall;
}

// Letter case, a trailing separator and the kind of slash make no difference, and a folder lies
// within itself. A common beginning is not enough: C:\AppData is not within C:\App, because the
// next character is not a separator. An empty folder contains nothing.
TEST(AppCatalogue, PathsLieWithinOnlyAtASeparator)
{
    struct Case {
        const wchar_t* pszPath;
        const wchar_t* pszFolder;
        bool bWithin;
    };
    const Case cases[] = {
        {L"C:\\App", L"C:\\App", true},         {L"C:\\App\\x.dll", L"C:\\App", true},
        {L"c:\\app\\X.DLL", L"C:\\App\\", true}, {L"C:\\Apple\\x.dll", L"C:\\App", false},
        {L"C:\\AppData", L"C:\\App", false},    {L"C:\\App/sub", L"C:\\App", true},
        {L"C:\\x", L"C:\\", true},              {L"C:\\x", L"C:", true},
        {L"D:\\App", L"C:\\App", false},        {L"C:\\Ap", L"C:\\App", false},
        {L"C:\\App", L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathWithin(c.pszPath, c.pszFolder), c.bWithin) << c.pszPath << L" in " << c.pszFolder;
}

// The Windows folder protects everything below it, while the other known folders protect only
// themselves, so C:\Program Files\App is free to use. Known folders are compared without their
// drive letter, which is why D:\PROGRAM FILES is refused although only the one on C: is listed.
// Network paths and relative names are refused as well.
TEST(AppCatalogue, ProtectedFoldersOnEveryLetter)
{
    // The volume holds only E:, so the answers for C: and D: rest on the path texts. The two
    // folders on E: differ only in the system attribute, and that alone makes the second one
    // protected.
    CMemVolFiles files(L"E:");
    files.AddFolder(L"E:\\Games");
    files.AddFolder(L"E:\\Marked", PLAT_ATTR_DIRECTORY | PLAT_ATTR_SYSTEM);
    CScopedVolFiles scoped(&files);
    const std::vector<std::wstring> known = {L"C:\\Windows", L"C:\\Program Files", L"C:\\ProgramData",
                                             L"C:\\Users", L"C:\\Users\\bob"};
    struct Case {
        const wchar_t* pszFolder;
        bool bProtected;
    };
    const Case cases[] = {
        {L"C:\\", true},
        {L"D:", true},
        {L"C:\\Users", true},
        {L"C:\\Users\\bob", true},
        {L"c:\\users\\BOB\\", true},
        {L"C:\\Users\\bob\\AppData\\Local\\Tool", false},
        {L"C:\\Program Files", true},
        {L"D:\\PROGRAM FILES", true},
        {L"C:\\Program Files\\App", false},
        {L"D:\\Windows", true},
        {L"C:\\Windows\\System32", true},
        {L"D:\\Windows\\Fonts", true},
        {L"C:\\WindowsApps", false},
        {L"E:\\Games", false},
        {L"E:\\Marked", true},
        {L"\\\\server\\share\\app", true},
        {L"App", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsProtectedFolder(c.pszFolder, known), c.bProtected) << c.pszFolder;
}

// Quotes, trailing blanks and trailing separators are removed, and a path to an existing file
// becomes the folder it lies in. The result is empty unless the path exists on the volume, so
// callers can take an empty text as "no folder". A file name followed by a separator is not
// accepted as either.
TEST(AppCatalogue, NormalisedFolders)
{
    CMemVolFiles files(L"C:");
    files.AddFolder(L"C:\\App");
    files.AddFile(L"C:\\App\\app.exe", "MZ");
    CScopedVolFiles scoped(&files);
    struct Case {
        const wchar_t* pszIn;
        const wchar_t* pszOut;
    };
    const Case cases[] = {
        {L"C:\\App", L"C:\\App"},
        {L"C:\\App\\", L"C:\\App"},
        {L"\"C:\\App\\\"", L"C:\\App"},
        {L"\"C:\\App\" ", L"C:\\App"},
        {L"C:\\App\\app.exe", L"C:\\App"},
        {L"C:\\App\\app.exe\\", L""},
        {L"C:\\Missing", L""},
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizeInstallFolder(c.pszIn), c.pszOut) << c.pszIn;
}

TEST(AppCatalogue, CountSizeCountsFilesAndPassesOverLinks)
{
    CMemVolFiles files(L"C:");
    files.AddFolder(L"C:\\App");
    files.AddFile(L"C:\\App\\a.bin", std::string(100, 'a'));
    files.AddFolder(L"C:\\App\\sub");
    files.AddFile(L"C:\\App\\sub\\b.bin", std::string(2000, 'b'));
    files.AddFolder(L"C:\\App\\sub\\deeper");
    files.AddFile(L"C:\\App\\sub\\deeper\\c.bin", std::string(3000, 'c'));
    // A junction's own folder: what lies behind it is another tree.
    files.AddFolder(L"C:\\App\\link", PLAT_ATTR_DIRECTORY | PLAT_ATTR_REPARSE_POINT);
    files.AddFile(L"C:\\App\\link\\huge.bin", std::string(50000, 'h'));
    CScopedVolFiles scoped(&files);
    // Starting at true shows that the count also clears the flag when no system folder is found.
    bool bHoldsSystem = true;
    // 100 + 2000 + 3000 bytes; the 50000 behind the link are left out.
    EXPECT_EQ(CountSize(L"C:\\App", &bHoldsSystem), 5100u);
    EXPECT_FALSE(bHoldsSystem);
    // The marked folder is empty, so the size stays the same and only the flag changes.
    files.AddFolder(L"C:\\App\\sub\\marked", PLAT_ATTR_DIRECTORY | PLAT_ATTR_SYSTEM);
    EXPECT_EQ(CountSize(L"C:\\App", &bHoldsSystem), 5100u);
    EXPECT_TRUE(bHoldsSystem);
    EXPECT_EQ(CountSize(L"C:\\Missing"), 0u);
    // Sizes are rounded down to KiB but never below 1, so even an empty folder counts as 1. 5100 /
    // 1024 is 4.98, which gives 4.
    EXPECT_EQ(CountedKiB(0), 1u);
    EXPECT_EQ(CountedKiB(100), 1u);
    EXPECT_EQ(CountedKiB(1023), 1u);
    EXPECT_EQ(CountedKiB(1024), 1u);
    EXPECT_EQ(CountedKiB(5100), 4u);
}

#ifndef _WIN32
// A link back to the tree's own top would walk for ever if it were followed.
TEST(AppCatalogue, CountSizeOnHostFilesDoesNotFollowALoop)
{
    zxtest::TempDir temp;
    const std::filesystem::path dir = temp.Path();
    std::filesystem::create_directories(dir / "sub");
    // The stream is a temporary and is closed at the end of this statement, so all 300 bytes are
    // on disk before they are counted.
    std::ofstream(dir / "sub" / "f.bin") << std::string(300, 'x');
    std::filesystem::create_directory_symlink(dir, dir / "sub" / "loop");
    const uint64_t nBytes = CountSize(dir.wstring());
    EXPECT_GE(nBytes, 300u);
    EXPECT_LT(nBytes, 300u + 4096u);  // the link counts as itself at most
}
#endif

// The catalogue over an in-memory registry and volume.
class AppCatalogueEnum : public ::testing::Test {
protected:
    const std::wstring kMachine = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    const std::wstring kWow = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

    // Both uninstall keys of the machine exist but are empty until a test fills them. The keys of
    // the current user are not created, so by default the enumeration meets sources that are
    // missing.
    AppCatalogueEnum() : m_files(L"C:"), m_scopedFiles(&m_files), m_scopedReg(&m_reg)
    {
        m_files.AddRoot(L"D:");
        m_reg.SetKnownFolders({L"C:\\Windows", L"C:\\Program Files", L"C:\\ProgramData", L"C:\\Users",
                               L"C:\\Users\\bob"});
        m_reg.AddKey(PlatRegRoot::LocalMachine, true, kMachine);
        m_reg.AddKey(PlatRegRoot::LocalMachine, false, kWow);
    }
    // The flag selects the registry view and the matching path together, since the 32-bit entries
    // lie below Wow6432Node. The display name is always written, even when it is empty.
    void Entry(bool b64, const std::wstring& strKey, const std::wstring& strName,
               std::initializer_list<std::pair<std::wstring, std::wstring>> texts)
    {
        const std::wstring strPath = (b64 ? kMachine : kWow) + L"\\" + strKey;
        m_reg.SetString(PlatRegRoot::LocalMachine, b64, strPath, L"DisplayName", strName);
        for (const auto& t : texts)
            m_reg.SetString(PlatRegRoot::LocalMachine, b64, strPath, t.first, t.second);
    }
    void Dword(bool b64, const std::wstring& strKey, const std::wstring& strName, DWORD dw)
    {
        m_reg.SetDword(PlatRegRoot::LocalMachine, b64, (b64 ? kMachine : kWow) + L"\\" + strKey, strName, dw);
    }
    // A folder with every folder above it.
    void Folder(const std::wstring& strPath)
    {
        // The search starts at 3 to pass over the root, such as "C:\". For C:\Program Files\Quoted
        // the next backslash is at 16, so C:\Program Files is added first if it is missing, and
        // the full path after the loop.
        for (size_t n = strPath.find(L'\\', 3); n != std::wstring::npos; n = strPath.find(L'\\', n + 1))
            if (!m_files.Exists(strPath.substr(0, n)))
                m_files.AddFolder(strPath.substr(0, n));
        m_files.AddFolder(strPath);
    }
    // Walks the list with its own cursor, so a walk already begun with GetFirst loses its place
    // after this call.
    std::vector<std::wstring> Names(IApplicationList* pList)
    {
        std::vector<std::wstring> v;
        for (AppRecord* p = pList->GetFirst(); p; p = pList->GetNext())
            v.push_back(p->strName);
        return v;
    }

    // Each scoped object points at the member declared before it. Construction follows this order
    // and destruction reverses it, so the volume and the registry outlive the objects that refer
    // to them.
    CMemVolFiles m_files;
    CScopedVolFiles m_scopedFiles;
    CMemAppRegistry m_reg;
    CScopedAppRegistry m_scopedReg;
};

TEST_F(AppCatalogueEnum, EntriesBecomeRecordsOrAreSkipped)
{
    // The folders have to exist on the volume, because an entry whose folder is missing has no
    // install folder and would be left out for that reason alone.
    Folder(L"C:\\Program Files\\Quoted");
    m_files.AddFile(L"C:\\Program Files\\Quoted\\uninst.exe", std::string(2048, 'u'));
    Folder(L"C:\\IconApp");
    m_files.AddFile(L"C:\\IconApp\\app.exe", std::string(100, 'a'));
    Folder(L"D:\\Tools\\Kept");
    Folder(L"C:\\Users\\bob\\AppData\\Local\\Microsoft\\OneDrive\\23.1");
    Folder(L"C:\\Windows\\System32");
    Folder(L"D:\\Shared");
    Folder(L"D:\\Holder\\inner");
    // The system folder lies two levels down, so only a walk through the tree can find it. Holder
    // App stays out of the list although its entry has an estimated size, so an estimate does not
    // spare an entry that check.
    m_files.AddFolder(L"D:\\Holder\\inner\\marked", PLAT_ATTR_DIRECTORY | PLAT_ATTR_SYSTEM);

    Entry(true, L"Quoted", L"Quoted App", {{L"UninstallString", L"\"C:\\Program Files\\Quoted\\uninst.exe\" /S"},
                                           {L"DisplayVersion", L"1.2"}, {L"Publisher", L"Maker"}});
    // The command names only the Windows installer, and the entry has neither an install location
    // nor an icon, so no folder can be found and the entry is skipped.
    Entry(true, L"{MSI}", L"Installer App",
          {{L"UninstallString", L"MsiExec.exe /X{11111111-2222-3333-4444-555555555555}"}});
    // There is no location and no uninstall command here; the folder of the icon file serves as
    // the install folder.
    Entry(true, L"Icon", L"Icon App", {{L"DisplayIcon", L"\"C:\\IconApp\\app.exe\",0"}});
    Entry(true, L"Kept", L"Kept App", {{L"InstallLocation", L"D:\\Tools\\Kept\\"}});
    Dword(true, L"Kept", L"EstimatedSize", 0);
    Entry(true, L"Net", L"Network App", {{L"InstallLocation", L"\\\\server\\share\\app"}});
    Entry(true, L"Own", L"Kavro Zeltrix 11.0", {{L"InstallLocation", L"D:\\Tools\\Kept"}});
    Entry(true, L"Sys", L"System Part", {{L"InstallLocation", L"D:\\Tools\\Kept"}});
    Dword(true, L"Sys", L"SystemComponent", 1);
    Entry(true, L"Upd", L"Update for Kept", {{L"InstallLocation", L"D:\\Tools\\Kept"},
                                             {L"ParentKeyName", L"Kept"}, {L"ParentDisplayName", L"Kept App"}});
    Entry(true, L"Drive", L"Drive App", {{L"InstallLocation", L"D:\\"}});
    Entry(true, L"Win", L"Driver Pack", {{L"InstallLocation", L"C:\\Windows\\System32"}});
    Entry(true, L"OneDrive", L"microsoft onedrive",
          {{L"InstallLocation", L"C:\\Users\\bob\\AppData\\Local\\Microsoft\\OneDrive\\23.1"}});
    Entry(true, L"Holder", L"Holder App", {{L"InstallLocation", L"D:\\Holder"}});
    Dword(true, L"Holder", L"EstimatedSize", 10);
    Entry(true, L"NoName", L"", {});
    // Replaces the empty name that Entry wrote with a value of type 4, a number, so the entry has
    // no readable name at all.
    m_reg.SetValue(PlatRegRoot::LocalMachine, true, kMachine + L"\\NoName", L"DisplayName", 4, {1, 0, 0, 0});
    // The 32-bit view registers the same folder again, and one of its own.
    Entry(false, L"Kept", L"Kept App", {{L"InstallLocation", L"d:\\tools\\kept"}});
    Entry(false, L"Shared", L"Shared App", {{L"InstallLocation", L"D:\\Shared"}});

    // The list is handed over to the manager, and this test does not delete it. The pointer
    // fetched below refers to the manager's list, and the records in it are reached through that
    // pointer.
    CAppLicationsManager manager(new CApplicationList);
    EXPECT_EQ(manager.EnumApplications(), 0u);  // the user's sources do not exist: passed over
    IApplicationList* pList = manager.GetApplicationList();
    EXPECT_EQ(Names(pList), (std::vector<std::wstring>{L"Quoted App", L"Icon App", L"Kept App",
                                                       L"microsoft onedrive", L"Shared App"}));

    AppRecord* p = pList->FindByName(L"QUOTED APP");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->dwId, 0u);
    EXPECT_EQ(p->strInstallFolder, L"C:\\Program Files\\Quoted");
    EXPECT_EQ(p->strVersion, L"1.2");
    EXPECT_EQ(p->strPublisher, L"Maker");
    EXPECT_EQ(p->ullSize, 2u);  // counted: 2048 bytes

    p = pList->FindByName(L"Icon App");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->strIconPath, L"C:\\IconApp\\app.exe");
    EXPECT_EQ(p->nIconIndex, 0);
    EXPECT_EQ(p->strInstallFolder, L"C:\\IconApp");
    EXPECT_EQ(p->ullSize, 1u);  // 100 bytes

    p = pList->FindByName(L"Kept App");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->strInstallFolder, L"D:\\Tools\\Kept");
    EXPECT_EQ(p->ullSize, 0u);  // the entry's own estimate, even 0

    p = pList->FindByName(L"Microsoft OneDrive");
    ASSERT_NE(p, nullptr);
    // The entry names the version folder 23.1, but the record gets the folder above it, the one
    // that holds all of OneDrive.
    EXPECT_EQ(p->strInstallFolder, L"C:\\Users\\bob\\AppData\\Local\\Microsoft\\OneDrive");
    // Ids count the records kept, not the registry entries read: Shared App is the fifth record
    // and has id 4, although many entries before it were skipped.
    EXPECT_EQ(pList->GetAt(4)->dwId, 4u);
    // Every key opened during the enumeration must be closed again, also for the entries that were
    // skipped.
    EXPECT_EQ(m_reg.OpenKeys(), 0);
}

TEST_F(AppCatalogueEnum, AFailingSourceStopsTheEnumerationKeepingEarlierRecords)
{
    Folder(L"D:\\A");
    Entry(true, L"A", L"A", {{L"InstallLocation", L"D:\\A"}});
    // The 32-bit view comes after the 64-bit one and before the user's keys. Its error 5 is
    // returned as it is and ends the run, so A is already in the list and B is never reached. A
    // missing source would have been passed over.
    m_reg.FailOpen(PlatRegRoot::LocalMachine, false, kWow, 5);
    m_reg.AddKey(PlatRegRoot::CurrentUser, true, kMachine);
    m_reg.SetString(PlatRegRoot::CurrentUser, true, kMachine + L"\\B", L"DisplayName", L"B");
    m_reg.SetString(PlatRegRoot::CurrentUser, true, kMachine + L"\\B", L"InstallLocation", L"D:\\A");

    CAppLicationsManager manager(new CApplicationList);
    EXPECT_EQ(manager.EnumApplications(), 5u);
    EXPECT_EQ(Names(manager.GetApplicationList()), std::vector<std::wstring>{L"A"});
    // A second run appends (the list is not cleared), and the folder already listed stays once.
    m_reg.FailOpen(PlatRegRoot::LocalMachine, false, kWow, 0);
    EXPECT_EQ(manager.EnumApplications(), 0u);
    EXPECT_EQ(Names(manager.GetApplicationList()), std::vector<std::wstring>{L"A"});
    manager.FreeApplicationList();
    EXPECT_EQ(manager.GetApplicationList(), nullptr);
    // After FreeApplicationList there is no list to fill, so an enumeration reports an error
    // instead of making a new one.
    EXPECT_NE(manager.EnumApplications(), 0u);
}

// The records are created with new and not deleted here, so they belong to the list once added.
// Names are compared without regard to case. Removing a record moves the shared cursor to the end,
// so a walk that removes records has to start again from GetFirst.
TEST(AppCatalogueList, CursorIdsAndRemoval)
{
    CApplicationList list;
    EXPECT_EQ(list.GetFirst(), nullptr);
    EXPECT_EQ(list.GetNext(), nullptr);
    for (const wchar_t* psz : {L"One", L"Two", L"Three"}) {
        auto* p = new AppRecord;
        p->strName = psz;
        list.Add(p);
    }
    EXPECT_EQ(list.GetFirst()->strName, L"One");
    EXPECT_EQ(list.GetNext()->strName, L"Two");
    list.RemoveByName(L"TWO");
    EXPECT_EQ(list.GetNext(), nullptr);  // the cursor went to the end
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.GetAt(1)->strName, L"Three");
    // Removal closes the gap in the positions but does not renumber: Three moves from position 2
    // to 1 and keeps id 2. An id must therefore not be used as an index for GetAt.
    EXPECT_EQ(list.GetAt(1)->dwId, 2u);
    EXPECT_EQ(list.GetAt(2), nullptr);
    // A position beyond the end is ignored, and the count stays at 2.
    list.RemoveAt(5);
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.FindByName(L"two"), nullptr);
    list.Clear();
    auto* p = new AppRecord;
    list.Add(p);
    // Clear also restarts the numbering, so the first record added afterwards gets id 0 again.
    EXPECT_EQ(p->dwId, 0u);
}

}  // namespace

// The portable version's destination rules against a system that answers
// what each case sets, the portable folder's name, and the WinPE build bar.
#include "uimodel/portdest.h"
#include "uimodel/pebuildbar.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "keylang.h"

using namespace uim;

namespace {

// Drives the destination check, the folder name, the build bar and the device scan through tables
// of cases. The destination check asks about the system through FakeProbe, which answers from
// plain fields. Each case gets a new probe, changes it through fnSet before the call, and compares
// the refusal and the paths afterwards. Untouched, the probe needs 1000 bytes, has 5000 free and
// allows writing everywhere. The other functions take their input directly or from the language
// table.
class FakeProbe : public IPortableDestProbe {
public:
    // Looks up the first character and replaces letter and colon, so with N mapped to
    // \\server\share, N:\Tools becomes \\server\share\Tools. For a letter not in the map the
    // output is left alone.
    bool GetUniversalPath(const std::wstring& strPath, std::wstring* pUniversal) override
    {
        auto it = m_mapped.find(strPath.substr(0, 1));
        if (it == m_mapped.end())
            return false;
        *pUniversal = it->second + strPath.substr(2);
        return true;
    }
    // Compares the exact text, so a case must add a folder with the closing backslash and the
    // letter case in which it will be asked for.
    bool PathExists(const std::wstring& strPath) override
    {
        m_asked.push_back(strPath);
        return m_existing.count(strPath) != 0;
    }
    bool CanWriteToFolder(const std::wstring& strFolder) override { return !m_readOnly.count(strFolder); }
    // The size is written even when the answer is false, so the caller has to go by the return
    // value. GetFreeBytes does the same.
    bool MeasureProgram(uint64_t* pBytes) override
    {
        *pBytes = m_nNeeded;
        return m_bMeasured;
    }
    bool GetFreeBytes(const std::wstring& strRoot, uint64_t* pBytes) override
    {
        // Kept so the test can check that space was measured on the root of the chosen drive.
        m_strFreeRoot = strRoot;
        *pBytes = m_nFree;
        return m_bFreeKnown;
    }

    std::map<std::wstring, std::wstring> m_mapped;   // drive letter -> universal name of its root
    std::set<std::wstring> m_existing{L"C:\\", L"D:\\", L"E:\\", L"D:\\Tools\\", L"C:\\Program Files\\"};
    std::set<std::wstring> m_readOnly;
    bool m_bMeasured = true;
    uint64_t m_nNeeded = 1000;
    bool m_bFreeKnown = true;
    uint64_t m_nFree = 5000;
    std::vector<std::wstring> m_asked;
    std::wstring m_strFreeRoot;
};

// Written without a closing backslash, while the cases name the same folder in lower case and with
// one; both must count as the program folder.
const wchar_t* const kProgram = L"C:\\Program Files\\Zeltrix";

TEST(PortableDestination, RulesOfNext)
{
    struct Case {
        const char* pszName;
        bool bUsb;
        wchar_t chLetter;
        std::wstring strPath;
        std::function<void(FakeProbe&)> fnSet;
        std::wstring strRefusal;
        std::wstring strFolder;
    };
    auto none = [](FakeProbe&) {};
    // The order of the rules shows in the codes: a device letter of ? gives 4041, not the 4053 of
    // a forbidden character. A path of 3 + 255 = 258 characters is accepted. Free space may equal
    // the 1000 bytes needed, but 999 is refused. If the program cannot be measured, unknown free
    // space does not refuse the drive.
    const Case cases[] = {
        {"drive without backslash", false, 0, L"D:", none, L"", L"D:\\"},
        {"folder", false, 0, L"D:\\Tools", none, L"", L"D:\\Tools\\"},
        {"device with a letter", true, L'E', L"ignored", none, L"", L"E:\\"},
        {"device without a letter", true, L'*', L"", none, L"4041", L""},
        {"device entry with no letter at all", true, 0, L"", none, L"4041", L""},
        {"empty", false, 0, L"", none, L"4051", L""},
        {"UNC path", false, 0, L"\\\\server\\share", none, L"4052", L""},
        {"doubled backslash", false, 0, L"D:\\\\Tools", none, L"4052", L""},
        {"mapped network drive", false, 0, L"N:\\Tools",
         [](FakeProbe& p) { p.m_mapped[L"N"] = L"\\\\server\\share"; p.m_existing.insert(L"N:\\Tools\\"); }, L"4052", L""},
        {"question mark", false, 0, L"D:\\To?ls", none, L"4053", L""},
        {"each forbidden character", false, 0, L"D:\\a|b<c>\"d*e/f", none, L"4053", L""},
        {"stream colon", false, 0, L"D:\\Tools:x", none, L"4053", L""},
        {"device with a forbidden letter", true, L'?', L"", none, L"4041", L""},
        {"relative folder", false, 0, L"Tools", [](FakeProbe& p) { p.m_existing.insert(L"Tools\\"); }, L"4054", L""},
        {"too long", false, 0, L"D:\\" + std::wstring(256, L'a'), none, L"4054", L""},
        {"longest path", false, 0, L"D:\\" + std::wstring(255, L'a'),
         [](FakeProbe& p) { p.m_existing.insert(L"D:\\" + std::wstring(255, L'a') + L"\\"); }, L"",
         L"D:\\" + std::wstring(255, L'a') + L"\\"},
        {"missing folder", false, 0, L"D:\\Missing", none, L"4054", L""},
        {"folder not writable", false, 0, L"D:\\Tools", [](FakeProbe& p) { p.m_readOnly.insert(L"D:\\Tools\\"); },
         L"4054", L""},
        {"program folder itself", false, 0, L"c:\\program files\\zeltrix\\",
         [](FakeProbe& p) { p.m_existing.insert(L"c:\\program files\\zeltrix\\"); }, L"4054", L""},
        {"inside the program folder", false, 0, L"C:\\Program Files\\Zeltrix\\sub",
         [](FakeProbe& p) { p.m_existing.insert(L"C:\\Program Files\\Zeltrix\\sub\\"); }, L"4054", L""},
        {"beside the program folder", false, 0, L"C:\\Program Files", none, L"", L"C:\\Program Files\\"},
        {"free space equal", false, 0, L"D:\\", [](FakeProbe& p) { p.m_nFree = p.m_nNeeded; }, L"", L"D:\\"},
        {"one byte short", false, 0, L"D:\\", [](FakeProbe& p) { p.m_nFree = p.m_nNeeded - 1; }, L"4055", L""},
        {"free space unknown", false, 0, L"D:\\", [](FakeProbe& p) { p.m_bFreeKnown = false; }, L"4055", L""},
        {"program not measurable", false, 0, L"D:\\",
         [](FakeProbe& p) { p.m_bMeasured = false; p.m_bFreeKnown = false; }, L"", L"D:\\"},
    };
    KeyLang lang;
    // The name is not passed to the check, yet the resulting path must end in it, so it is read
    // from the language table.
    lang.Set(L"1625", L"Zeltrix Portable Copy");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        FakeProbe probe;
        c.fnSet(probe);
        PortableDestChoice choice;
        choice.bUsbDevice = c.bUsb;
        choice.chDeviceLetter = c.chLetter;
        choice.strCustomPath = c.strPath;
        choice.strProgramFolder = kProgram;
        const PortableDestResult result = CheckPortableDestination(choice, probe);
        EXPECT_EQ(c.strRefusal, result.strRefusal);
        EXPECT_EQ(c.strFolder, result.strFolder);
        // A refusal leaves both the folder and the full path empty.
        EXPECT_EQ(c.strFolder.empty() ? L"" : c.strFolder + L"Zeltrix Portable Copy", result.strDesPath);
        // Without a measured size the free space need not be asked for, so the recorded root is
        // compared only for accepted, measured cases.
        if (result.strRefusal.empty() && probe.m_bMeasured) {
            EXPECT_EQ(c.strFolder.substr(0, 1) + L":\\", probe.m_strFreeRoot);
        }
    }
}

TEST(PortableDestination, FolderNameIsOneSafeComponent)
{
    // Windows reserves device names such as CON and COM1 in any letter case and also with an
    // extension, so nul.txt is refused, while COM10 and CONSOLE are ordinary names. It also drops
    // a closing dot or blank, which would give a different folder. One component may have 255
    // characters.
    const struct {
        std::wstring strName;
        bool bSafe;
    } cases[] = {
        {L"Zeltrix Portable", true},  {L"Portable.v2", true},   {L"\u30dd\u30fc\u30bf\u30d6\u30eb", true},
        {L"", false},                 {L".", false},            {L"..", false},
        {L"..\\..\\Windows", false},  {L"a\\b", false},         {L"a/b", false},
        {L"C:x", false},              {L"a*b", false},          {L"a?", false},
        {L"a\"b", false},             {L"a<b>", false},         {L"a|b", false},
        {L"tab\there", false},        {L"dot.", false},         {L"blank ", false},
        {L"CON", false},              {L"nul.txt", false},      {L"Com1", false},
        {L"LPT9.folder", false},      {L"COM10", true},         {L"CONSOLE", true},
        {std::wstring(255, L'a'), true}, {std::wstring(256, L'a'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bSafe, IsSafeFolderName(c.strName)) << std::string(c.strName.begin(), c.strName.end());

    KeyLang lang;
    // A translated text that would lead out of the chosen folder is replaced by the built-in name,
    // while a plain one is used as it stands.
    lang.Set(L"1625", L"..\\..\\Windows");
    EXPECT_EQ(L"Zeltrix Portable", PortableFolderName());
    lang.Set(L"1625", L"Tragbar");
    EXPECT_EQ(L"Tragbar", PortableFolderName());
}

TEST(PeBuildBar, TenthsCutDownAndEndStates)
{
    // Tenths are cut, not rounded: 999 gives 99. More than 1000 is held at 100, as with 5000.
    // States 2, 4 and 6 fill the bar and report the end whatever the tenths say; states 3 and -1
    // still show 1 for 10 tenths and are not done.
    const struct {
        uint32_t nTenths;
        int32_t nState;
        int nPercent;
        bool bDone;
    } cases[] = {
        {0, 1, 0, false},    {9, 1, 0, false},     {999, 1, 99, false}, {1000, 1, 100, false},
        {5000, 0, 100, false}, {10, 2, 100, true}, {10, 4, 100, true},  {10, 6, 100, true},
        {10, 3, 1, false},   {10, -1, 1, false},
    };
    for (const auto& c : cases) {
        const PeBuildBar bar = PeBuildBarFromStatus(c.nTenths, c.nState);
        EXPECT_EQ(c.nPercent, bar.nPercent) << c.nTenths << " " << c.nState;
        EXPECT_EQ(c.bDone, bar.bDone) << c.nTenths << " " << c.nState;
    }
}

}  // namespace

namespace {

TEST(PortableDevices, ListAndStartingFolder)
{
    struct Case {
        const char* pszName;
        std::vector<PortableScanDisk> disks;
        std::vector<std::wstring> entries;
        std::vector<wchar_t> letters;
        std::wstring strPath;
        std::wstring strWarning;
    };
    // The region without a letter has the most used sectors, 5000, but cannot be a starting
    // folder, so D: with 1200 wins over C: with 900.
    const PortableScanDisk system{false, L"SSD", {{L'C', 900}, {L'D', 1200}, {L'*', 5000}}};
    const Case cases[] = {
        {"no removable disk", {system}, {}, {}, L"D:\\", L""},
        {"no used sectors anywhere", {{false, L"SSD", {{L'C', 0}}}}, {}, {}, L"C:\\", L""},
        {"two partitions and a free region",
         {system, {true, L"Stick", {{L'E', 10}, {L'F', 20}, {L'*', 0}}}},
         {L"Stick    ( E: )", L"Stick    ( F: )", L"Stick    ( *: )"}, {L'E', L'F', L'*'}, L"D:\\", L""},
        {"fixed disk on USB is not listed", {system, {false, L"USB HDD", {{L'G', 10}}}}, {}, {}, L"D:\\", L""},
        {"first entry without a letter warns",
         {{true, L"Card", {{0, 0}}}, {true, L"Stick", {}}}, {L"Card    ( *: )", L"Stick"}, {L'*', 0}, L"C:\\", L"4041"},
        {"bare removable disk", {{true, L"Reader", {}}}, {L"Reader"}, {0}, L"C:\\", L"4041"},
        {"most used sectors on the stick", {system, {true, L"Stick", {{L'E', 9000}}}}, {L"Stick    ( E: )"}, {L'E'},
         L"E:\\", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const PortableScanResult result = ScanPortableDevices(c.disks);
        EXPECT_EQ(c.entries, result.entries);
        EXPECT_EQ(c.letters, result.letters);
        EXPECT_EQ(c.strPath, result.strCustomPath);
        // The device choice is switched on exactly when the list has an entry.
        EXPECT_EQ(!c.entries.empty(), result.bUsbMode);
        EXPECT_EQ(c.strWarning, result.strWarning);
    }
}

}  // namespace

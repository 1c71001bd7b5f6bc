// Configuration files beside the program: the line reader and the language
// tests on UTF-16 and narrow files, the INI values, the install id, the
// sibling programs and the uninstall entry of the backup product.
#include <gtest/gtest.h>

#include <fstream>

#include "diskimage.h"
#include "ondisk/utf16le.h"
#include "platform/profile.h"
#include "platform/textconv.h"
#include "servtest.h"
#include "services/appcfg.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF and the UTF-16 bytes as given on every platform. The stream is a
// temporary, closed at the end of its statement, so the file is complete before the code under
// test opens it.
void WriteBytes(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The bytes FF FE in front are the little-endian byte order mark, which sets these files apart
// from the narrow ones.
void WriteUtf16(const fs::path& path, const std::wstring& text)
{
    std::vector<uint8_t> body = Utf16LeEncode(text);
    WriteBytes(path, std::string("\xFF\xFE") + std::string(body.begin(), body.end()));
}

// TRUE means that the file could be read, not that the key was found. A missing key or section
// gives TRUE and an empty text, while a missing file gives FALSE and leaves the output as it was.
// A caller who needs to know whether a key exists must look at the text as well.
TEST(AppCfg, ReadIniLineValueTable)
{
    servtest::ProgramFolder dir;
    struct Case {
        const char* pszName;
        bool bUtf16;
        std::wstring strFile;
        const wchar_t* pszSection;
        const wchar_t* pszValue;
    };
    // A null section means the key is looked for without regard to sections. A null value marks
    // the last row, which uses the key KEY and the non-ASCII text written out in the loop.
    const Case cases[] = {
        {"narrow, CR LF dropped", false, L"[Language]\r\nLANGUAGE=lang\\cn.txt;55\r\n", L"Language", L"lang\\cn.txt;55"},
        {"UTF-16, CR LF dropped", true, L"[Language]\r\nLANGUAGE=lang\\cn.txt;55\r\n", L"Language", L"lang\\cn.txt;55"},
        {"last line without line end", false, L"LANGUAGE=lang\\de.txt;7", nullptr, L"lang\\de.txt;7"},
        {"a longer key before it is not the key", false, L"XLANGUAGE=lang\\fr.txt;1\r\nLANGUAGE=lang\\it.txt;2\r\n",
         nullptr, L"lang\\it.txt;2"},
        {"UTF-16 longer key", true, L"XLANGUAGE=lang\\fr.txt;1\r\nLANGUAGE=lang\\it.txt;2\r\n", nullptr, L"lang\\it.txt;2"},
        {"blanks before the key", false, L"  LANGUAGE=lang\\ja.txt;3\r\n", nullptr, L"lang\\ja.txt;3"},
        {"first match wins", true, L"LANGUAGE=one\r\nLANGUAGE=two\r\n", nullptr, L"one"},
        {"only in its section", false, L"[Other]\r\nLANGUAGE=wrong\r\n[Language]\r\nLANGUAGE=right\r\n", L"Language",
         L"right"},
        {"section named in another case", true, L"[language]\r\nLANGUAGE=x\r\n", L"Language", L"x"},
        {"key missing", false, L"[Language]\r\nOTHER=1\r\n", L"Language", L""},
        {"section missing", true, L"[Other]\r\nLANGUAGE=1\r\n", L"Language", L""},
        {"empty file", false, L"", nullptr, L""},
        {"non-ASCII value survives", true, L"KEY=\u00fcber\u4e2d\r\n", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const fs::path path = dir / "t.ini";
        if (c.bUtf16)
            WriteUtf16(path, c.strFile);
        else
            WriteBytes(path, std::string(c.strFile.begin(), c.strFile.end()));
        // Starting with a stale text shows that a key not found really empties the output instead
        // of merely leaving it empty.
        std::wstring strOut = L"stale";
        const wchar_t* pszKey = c.pszValue ? L"LANGUAGE" : L"KEY";
        EXPECT_EQ(ReadIniLineValue(L"t.ini", pszKey, &strOut, c.pszSection), TRUE);
        EXPECT_EQ(strOut, c.pszValue ? c.pszValue : L"\u00fcber\u4e2d");
    }
    std::wstring strOut = L"kept";
    EXPECT_EQ(ReadIniLineValue(L"none.ini", L"LANGUAGE", &strOut), FALSE);
    EXPECT_EQ(strOut, L"kept");
    // A full path is taken as it is.
    WriteBytes(dir / "sub" / "abs.ini", "K=v\r\n");
    EXPECT_EQ(ReadIniLineValue(zxtest::NativePath(dir / "sub" / "abs.ini").c_str(), L"K", &strOut), TRUE);
    EXPECT_EQ(strOut, L"v");
}

// Without cfg.ini GetLanguageName returns TRUE but writes nothing, and every language test answers
// TRUE. With a cfg.ini that holds no usable value it returns FALSE and the language tests fail. A
// TRUE result therefore does not promise that a name was stored.
TEST(AppCfg, LanguageTestsTable)
{
    servtest::ProgramFolder dir;
    struct Case {
        const char* pszName;
        const char* pszCfg;  // null: no cfg.ini
        bool bUtf16;
        BOOL bNameResult;
        const wchar_t* pszCode;  // GetLanguageName's output ("unchanged" when left alone)
        std::vector<std::pair<const wchar_t*, BOOL>> vecIs;
        BOOL bChinese;
    };
    const Case cases[] = {
        {"Chinese, narrow", "[Language]\r\nLANGUAGE=lang\\cn.txt;55\r\n", false, TRUE, L"cn",
         {{L"cn", TRUE}, {L"en", FALSE}}, TRUE},
        {"Chinese, UTF-16", "[Language]\r\nLANGUAGE=lang\\cn.txt;55\r\n", true, TRUE, L"cn", {{L"cn", TRUE}}, TRUE},
        {"nl-be answers both codes", "[Language]\r\nLANGUAGE=lang\\nl-be.txt;55\r\n", false, TRUE, L"nl-be",
         {{L"nl", TRUE}, {L"nl-be", TRUE}, {L"de", FALSE}}, FALSE},
        {"no cfg.ini: every test holds", nullptr, false, TRUE, L"unchanged", {{L"de", TRUE}, {L"en", TRUE}}, TRUE},
        {"value without a file name", "[Language]\r\nLANGUAGE=english\r\n", false, FALSE, L"unchanged",
         {{L"en", FALSE}}, FALSE},
        {"LANGUAGE outside its section is not read", "[Other]\r\nLANGUAGE=lang\\de.txt;1\r\n", false, FALSE,
         L"unchanged", {{L"de", FALSE}}, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The file of the row before must go first, or the row without a cfg.ini would still read
        // the old language.
        fs::remove(dir / "cfg.ini");
        if (c.pszCfg && c.bUtf16) {
            const std::string s = c.pszCfg;
            WriteUtf16(dir / "cfg.ini", std::wstring(s.begin(), s.end()));
        } else if (c.pszCfg) {
            WriteBytes(dir / "cfg.ini", c.pszCfg);
        }
        std::wstring strName = L"unchanged";
        EXPECT_EQ(GetLanguageName(&strName), c.bNameResult);
        EXPECT_EQ(strName, c.pszCode);
        for (const auto& [pszCode, bAnswer] : c.vecIs)
            EXPECT_EQ(IsLanguage(pszCode), bAnswer) << PlatWideToNarrow(pszCode);
        // IsChineseLanguage remembers its answer, so without this reset a later row would get the
        // answer of an earlier one. GetLanguageName and IsLanguage follow the changed file without
        // a reset.
        ResetLanguageCacheForTest();
        EXPECT_EQ(IsChineseLanguage(), c.bChinese);
    }
    // The Chinese answer stays for the run once given.
    WriteBytes(dir / "cfg.ini", "[Language]\r\nLANGUAGE=lang\\cn.txt;55\r\n");
    ResetLanguageCacheForTest();
    EXPECT_EQ(IsChineseLanguage(), TRUE);
    // The file now names English, but the remembered answer still holds until the reset below,
    // which also keeps it from reaching later tests.
    WriteBytes(dir / "cfg.ini", "[Language]\r\nLANGUAGE=lang\\en.txt;55\r\n");
    EXPECT_EQ(IsChineseLanguage(), TRUE);
    ResetLanguageCacheForTest();
}

TEST(AppCfg, IniValuesBesideTheProgram)
{
    servtest::ProgramFolder dir;
    EXPECT_EQ(IsAqtSet(), FALSE);
    WriteBytes(dir / "cfg.ini", "[Language]\r\nLANGUAGE=lang\\en.txt;1\r\n[Other]\r\naqt=1\r\n");
    EXPECT_EQ(IsAqtSet(), TRUE);
    // The value has to be 1 as a whole; 10 merely begins with it and does not count.
    WriteBytes(dir / "cfg.ini", "[Other]\r\naqt=10\r\n");
    EXPECT_EQ(IsAqtSet(), FALSE);

    SetWin11Auto(0);
    SetWin11Manual(1);
    EXPECT_EQ(GetWin11Auto(), 0);
    // Comparing the whole file shows that the second setter adds its key to the section the first
    // one made, and that the lines end in CR LF.
    EXPECT_EQ(zxtest::ReadWholeFile(dir / "win11.ini"), "[Win11]\r\nAuto=0\r\nManual=1\r\n");

    // Codes are appended as they come, each followed by a comma: a repeated 30 is kept twice, and
    // negative numbers are allowed.
    EXPECT_EQ(AppendInfoCode(30), TRUE);
    EXPECT_EQ(AppendInfoCode(30), TRUE);
    EXPECT_EQ(AppendInfoCode(-2), TRUE);
    EXPECT_EQ(zxtest::ReadWholeFile(dir / "info.ini"), "30,30,-2,");

    // The generic access only works on files that exist.
    EXPECT_EQ(GetZxIniInt("zx.ini", "n"), 0);
    // Writing does not create the file. An empty one is enough, as the same call succeeds once
    // zx.ini exists. The failed string read reports -1, which differs from the length of any text
    // it could return.
    EXPECT_EQ(WriteZxIniString("zx.ini", "n", "5", nullptr), FALSE);
    char sz[8];
    EXPECT_EQ(GetZxIniString("zx.ini", "n", sz, sizeof(sz), nullptr), -1);
    WriteBytes(dir / "zx.ini", "");
    EXPECT_EQ(WriteZxIniString("zx.ini", "n", "42", nullptr), TRUE);
    EXPECT_EQ(WriteZxIniString("zx.ini", "s", "a long text", "Other"), TRUE);
    EXPECT_EQ(GetZxIniInt("zx.ini", "n"), 42);
    // The buffer holds 8 bytes, so 7 characters and a terminator fit. The value "a long text" is
    // cut to "a long " with its trailing blank, and the result is the number of characters copied,
    // not the full length.
    EXPECT_EQ(GetZxIniString("zx.ini", "s", sz, sizeof(sz), "Other"), 7);
    EXPECT_STREQ(sz, "a long ");

    fs::create_directories(dir / "x64");
    // Both targets start out with old content, which tells a replaced file apart from one left
    // alone. cfg.ini has a source beside the program and is overwritten; Upgrade.dat has none, so
    // its old copy must disappear.
    WriteBytes(dir / "x64" / "cfg.ini", "old");
    WriteBytes(dir / "x64" / "Upgrade.dat", "stale copy");
    CopyConfigToX64Dir();
    EXPECT_EQ(zxtest::ReadWholeFile(dir / "x64" / "cfg.ini"), zxtest::ReadWholeFile(dir / "cfg.ini"));
    // A missing source leaves no copy.
    EXPECT_FALSE(fs::exists(dir / "x64" / "Upgrade.dat"));
}

TEST(AppCfg, InstallIdMovesToTheCommonFolder)
{
    servtest::ProgramFolder dir;
    servtest::FakeOsEnv env;
    zxtest::TempDir common;
    env.m_strCommon = zxtest::NativePath(common.Path());
    const fs::path commonXid = common.Path() / "RIRUVUR" / "xid.ini";

    // The id is kept for the process once it has been found, so each test of another source needs
    // a reset first. An empty answer is not kept, which is why LOCAL1 is found below without
    // another reset.
    ResetInstallXidForTest();
    EXPECT_EQ(GetInstallXid(), L"");  // neither file: empty, asked again next time
    WriteBytes(dir / "xid.ini", "[Xid]\r\nxid=LOCAL1\r\n");
    EXPECT_EQ(GetInstallXid(), L"LOCAL1");

    // No id in the common file yet: the local file moves there.
    MoveXidIni();
    EXPECT_FALSE(fs::exists(dir / "xid.ini"));
    EXPECT_EQ(PlatProfileGetString(zxtest::NativePath(commonXid), L"Xid", L"xid", L""), L"LOCAL1");

    // An id already in the common file stays; the local copy is removed.
    WriteBytes(dir / "xid.ini", "[Xid]\r\nxid=NEWER\r\n");
    MoveXidIni();
    EXPECT_FALSE(fs::exists(dir / "xid.ini"));
    EXPECT_EQ(PlatProfileGetString(zxtest::NativePath(commonXid), L"Xid", L"xid", L""), L"LOCAL1");
    // Without this reset GetInstallXid could answer with the LOCAL1 it found earlier, and the
    // common file would not be tested at all.
    ResetInstallXidForTest();
    EXPECT_EQ(GetInstallXid(), L"LOCAL1");
    ResetInstallXidForTest();
}

TEST(AppCfg, SiblingProgramsAndInstalledProducts)
{
    servtest::ProgramFolder dir;
    servtest::FakeOsEnv env;
    wchar_t sz[MAX_PATH] = L"";
    EXPECT_EQ(HasWinToGoTool(sz), FALSE);
    EXPECT_EQ(HasJQMTool(), FALSE);
    // An empty file is enough, because only its existence is asked for.
    WriteBytes(dir / "ZxWinToGo.exe", "");
    EXPECT_EQ(HasWinToGoTool(sz), TRUE);
    EXPECT_EQ(std::wstring(sz), zxtest::NativePath(dir / "ZxWinToGo.exe"));
    // A null buffer is allowed when the caller wants the answer but not the path.
    EXPECT_EQ(HasWinToGoTool(nullptr), TRUE);

    // The dynamic-disk product: the later uninstall key with a location wins;
    // without one, the copy in "jqm" beside the program.
    FindJQMProgram();
    EXPECT_EQ(IsJQMFound(), FALSE);
    WriteBytes(dir / "jqm" / "JQM.exe", "");
    // The search result is stored, and IsJQMFound only reports it, so the search has to run again
    // after each change to the files or the registry.
    FindJQMProgram();
    EXPECT_EQ(IsJQMFound(), TRUE);
    EXPECT_EQ(HasJQMTool(), TRUE);
    const std::wstring strUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    // The fake registry is keyed by the key path, a bar and the value name. With both products
    // present the Server entry wins, also over the copy in "jqm" that still exists.
    env.m_machine[strUninstall + L"Quilbrook JQM Free|InstallLocation"] = L"C:\\A\\";
    env.m_machine[strUninstall + L"Quilbrook JQM Server|InstallLocation"] = L"C:\\B\\";
    FindJQMProgram();
    EXPECT_EQ(GetJQMPath(), L"C:\\B\\JQM.exe");

    // The backup product's uninstall string is a command line.
    const struct {
        const wchar_t* pszLine;
        const wchar_t* pszProgram;
    } lines[] = {
        {L"\"C:\\Program Files\\KAVRO\\Stovian\\unins000.exe\" /uninstall \"C:\\Temp\\x\"",
         L"C:\\Program Files\\KAVRO\\Stovian\\unins000.exe"},
        {L"C:\\Stovian\\unins000.exe /x", L"C:\\Stovian\\unins000.exe"},
        {L"  \"C:\\S\\u.exe\"", L"C:\\S\\u.exe"},
        {L"", L""},
    };
    for (const auto& l : lines)
        EXPECT_EQ(CommandLineProgram(l.pszLine), l.pszProgram);
    EXPECT_EQ(GetStovianExePath(nullptr), FALSE);
    EXPECT_EQ(GetStovianExePath(sz), FALSE);  // no uninstall key
    env.m_machine[strUninstall + L"KAVRO Stovian|UninstallString"] = L"unins000.exe";
    EXPECT_EQ(GetStovianExePath(sz), FALSE);  // no folder in it
}

// The folder comes back without a trailing separator, so callers have to add one before a file
// name. A null buffer or one too small for the path gives FALSE.
TEST(AppCfg, ModuleDir)
{
    servtest::ProgramFolder dir;
    wchar_t sz[MAX_PATH];
    EXPECT_EQ(GetModuleDir(nullptr, sz, MAX_PATH), TRUE);
    EXPECT_EQ(std::wstring(sz), zxtest::NativePath(dir.Path()));
    EXPECT_EQ(GetModuleDir(nullptr, nullptr, MAX_PATH), FALSE);
    EXPECT_EQ(GetModuleDir(nullptr, sz, 3), FALSE);
}

} // namespace

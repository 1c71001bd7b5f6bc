#include "engine/lang/translang.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/lang/langfmt.h"
#include "diskimage.h"
#include "engine/report/logfile.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "sourcetree.h"
#include "testenv.h"

namespace fs = std::filesystem;

namespace {

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteUtf16(const fs::path& path, const std::wstring& text, bool bBom = true)
{
    std::vector<uint8_t> bytes;
    if (bBom)
        bytes = {0xFF, 0xFE};
    std::vector<uint8_t> body = Utf16LeEncode(text);
    bytes.insert(bytes.end(), body.begin(), body.end());
    WriteBytes(path, bytes);
}

void WriteAnsi(const fs::path& path, const std::string& text)
{
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

class TranslangTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_program = m_dir.Path() / "prog";
        fs::create_directories(m_program / "lang");
        PlatSetModulePathForTest(zxtest::NativePath(m_program / "Zeltrix.exe"));
    }

    void TearDown() override { PlatSetModulePathForTest(L""); }

    zxtest::TempDir m_dir;
    fs::path m_program;
    zxtest::LogCapture m_log;    // the lines the code under test logs
};

struct ParseCase {
    const char* pszName;
    std::wstring file;
    bool bBom;
    std::vector<std::pair<std::wstring, std::wstring>> lookups;   // key -> expected value
};

TEST_F(TranslangTest, ParsesLanguageFiles)
{
    const std::wstring strLong(4091, L'x');
    const ParseCase cases[] = {
        {"first line after the byte-order mark is an entry", L"0001=Hello\r\n0002=World\r\n", true,
         {{L"0001", L"Hello"}, {L"0002", L"World"}}},
        {"no byte-order mark", L"0001=Hello\r\n0002=World", false, {{L"0001", L"Hello"}, {L"0002", L"World"}}},
        {"a bare LF stays in the value, the last line needs no end", L"0001=a\n0002=b", true,
         {{L"0001", L"a\n"}, {L"0002", L"b"}}},
        {"a lone CR stays", L"0001=a\r0002=b\r\n", true, {{L"0001", L"a\r0002=b"}, {L"0002", L""}}},
        {"escapes", L"0001=two\\nwords\r\n0002=a\\\\tb\r\n0003=x\\ry\\tz\r\n0004=\\q\\\r\n", true,
         {{L"0001", L"two\nwords"}, {L"0002", L"a\\\tb"}, {L"0003", L"x\ry\tz"}, {L"0004", L"\\q\\"}}},
        {"split at the first equals sign", L"0001=x=y\r\n0002==\r\n", true, {{L"0001", L"x=y"}, {L"0002", L"="}}},
        {"keys are not trimmed", L" 0001=blank\r\n0002 =after\r\n", true,
         {{L"0001", L""}, {L" 0001", L"blank"}, {L"0002", L""}, {L"0002 ", L"after"}}},
        {"the first of two equal keys wins", L"0042=first\r\n0042=second\r\n", true, {{L"0042", L"first"}}},
        {"lines without equals sign are ignored", L"; not a comment syntax\r\n\r\n0003=v\r\n", true,
         {{L"0003", L"v"}, {L"; not a comment syntax", L""}}},
        {"missing keys", L"0001=v\r\n", true, {{L"0009", L""}, {L"", L""}}},
        {"a mark at the start of any line is dropped", L"0001=a\r\n\uFEFF0002=b\r\n", true,
         {{L"0001", L"a"}, {L"0002", L"b"}}},
        {"characters beyond the basic plane", L"0001=\u00e9\u4e2d\U0001F600\r\n", true,
         {{L"0001", L"\u00e9\u4e2d\U0001F600"}}},
        {"a line over 4096 characters goes on as the next line", L"0001=" + strLong + L"0002=tail\r\n", false,
         {{L"0001", strLong}, {L"0002", L"tail"}}},
        {"empty file", L"", false, {{L"0001", L""}}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteUtf16(m_program / "lang" / "en.txt", c.file, c.bBom);
        CTranslang lang;
        for (const auto& [key, value] : c.lookups)
            EXPECT_EQ(value, lang.GetString(key.c_str())) << "key [" << PlatWideToNarrow(key) << "]";
        EXPECT_STREQ("en", lang.GetLanguageCode());
    }
}

namespace {

// The table as a loader that widens every line at load finds its texts:
// SplitLangLines' lines, the key before the first '=', escapes replaced,
// the first of equal keys kept. The table widens a text only when it is
// asked for; what it answers must not differ by a character.
std::map<std::wstring, std::wstring> WidenedTable(const std::vector<uint8_t>& bytes, size_t* pEntries)
{
    std::map<std::wstring, std::wstring> table;
    *pEntries = 0;
    auto replace = [](std::wstring& str, const wchar_t* pszFrom, wchar_t chTo) {
        for (size_t nPos = 0; (nPos = str.find(pszFrom, nPos)) != std::wstring::npos; ++nPos)
            str.replace(nPos, 2, 1, chTo);
    };
    for (const std::wstring& line : SplitLangLines(bytes)) {
        const size_t nEq = line.find(L'=');
        if (nEq == std::wstring::npos)
            continue;
        ++*pEntries;
        std::wstring strValue = line.substr(nEq + 1);
        replace(strValue, L"\\t", L'\t');
        replace(strValue, L"\\r", L'\r');
        replace(strValue, L"\\n", L'\n');
        table.emplace(line.substr(0, nEq), strValue);
    }
    return table;
}

std::string KeyForTrace(const std::wstring& key)
{
    std::string str;
    for (wchar_t ch : key) {
        char sz[16];
        std::snprintf(sz, sizeof(sz), ch >= 0x20 && ch < 0x7F ? "%c" : "\\x%X", static_cast<unsigned>(ch));
        str += sz;
    }
    return str;
}

void ExpectSameAsWidenedTable(const std::vector<uint8_t>& bytes, const fs::path& file)
{
    size_t nEntries = 0;
    const std::map<std::wstring, std::wstring> table = WidenedTable(bytes, &nEntries);
    CTranslang lang(zxtest::NativePath(file));
    EXPECT_EQ(lang.GetEntryCount(), nEntries);
    // Every key, keys one character off each of them, and keys no file holds.
    std::vector<std::wstring> probes = {L"", L"0001", L"9999", L"\uFFFD", L"=", L"\r", L"\n"};
    for (const auto& [key, value] : table) {
        probes.push_back(key);
        probes.push_back(key + L"0");
        if (!key.empty())
            probes.push_back(key.substr(0, key.size() - 1));
    }
    for (const std::wstring& strProbe : probes) {
        // Keys are asked for as C strings: a key holding a NUL is asked up to it.
        const std::wstring key(strProbe.c_str());
        auto it = table.find(key);
        const std::wstring& strGot = lang.GetString(key.c_str());
        EXPECT_EQ(strGot, it == table.end() ? std::wstring() : it->second) << "key [" << KeyForTrace(key) << "]";
        EXPECT_EQ(&strGot, &lang.GetString(key.c_str())) << "a text is made once";
    }
    // The texts stay where they are while others are made.
    if (!table.empty()) {
        const std::wstring& strLast = lang.GetString(table.rbegin()->first.c_str());
        for (const auto& [key, value] : table)
            lang.GetString(key.c_str());
        EXPECT_EQ(strLast, table.rbegin()->second);
    }
}

} // namespace

TEST_F(TranslangTest, AnswersAsAWidenedTableOnTheShippedFile)
{
    const fs::path file = zxtest::SourcePath("data/lang/en.txt");
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 1000u);
    ExpectSameAsWidenedTable(bytes, file);
}

TEST_F(TranslangTest, AnswersAsAWidenedTableOnMalformedFiles)
{
    auto utf16 = [](const std::u16string& units, bool bBom = true) {
        std::vector<uint8_t> bytes;
        if (bBom)
            bytes = {0xFF, 0xFE};
        for (char16_t c : units) {
            bytes.push_back(static_cast<uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
        return bytes;
    };
    auto ansi = [](const std::string& str) { return std::vector<uint8_t>(str.begin(), str.end()); };
    auto odd = [&](std::vector<uint8_t> bytes) {
        bytes.push_back(0x41);
        return bytes;
    };
    // Lines cut at 4096 units: a CR LF and an '=' on either side of the cut.
    const std::u16string strCut(4094, u'k');
    struct Case {
        const char* pszName;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"duplicate keys, first wins", utf16(u"0001=a\r\n0001=b\r\n0002=c\r\n0002=\r\n")},
        {"empty key and empty value", utf16(u"=lonely\r\n0003=\r\n=\r\n")},
        {"lines without '=' and blank lines", utf16(u"junk\r\n\r\n\n\r\r\n0004=x\r\n")},
        {"marks at line starts, doubled", utf16(u"\uFEFF0001=a\r\n\uFEFF\uFEFF0002=b\r\n0003=\uFEFFc\r\n")},
        {"no mark", utf16(u"0001=a\r\n0002=b", false)},
        {"only a mark", utf16(u"")},
        {"odd byte count", odd(utf16(u"0001=a\r\n0002=b"))},
        {"narrow text read as UTF-16", ansi("0001=abc\r\n0002=def\r\n")},
        {"empty file", {}},
        {"escapes", utf16(u"0001=\\n\\r\\t\\\\n\\q\\\r\n0002=\\\\\\t\r\n")},
        {"CR LF split by the cut", utf16(strCut + u"=\r\n0005=after\r\n", false)},
        {"'=' after the cut", utf16(strCut + u"k0006=v\r\n", false)},
        {"line of exactly the cut", utf16(strCut + u"=x\n0007=y\r\n", false)},
        {"pairs and lone surrogates in keys",
         utf16(u"\xD83D\xDE00=pair\r\n\xD800=high\r\n\xDC00=low\r\n\xD800x=hx\r\n0008=\xDE00\xD83D\r\n")},
        {"a NUL inside a key", utf16(std::u16string(u"00\0" u"1=nul\r\n0009=z\r\n", 16))},
        {"CR alone ends nothing", utf16(u"0001=a\r0002=b\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const fs::path file = m_dir.Path() / "cases" / "en.txt";
        WriteBytes(file, c.bytes);
        ExpectSameAsWidenedTable(c.bytes, file);
    }
}

TEST_F(TranslangTest, NullKeyAndUnknownKeyGiveTheSharedEmptyText)
{
    WriteUtf16(m_program / "lang" / "en.txt", L"0001=x\r\n");
    CTranslang lang;
    EXPECT_TRUE(lang.GetString(nullptr).empty());
    EXPECT_EQ(&lang.GetString(L"0002"), &lang.GetString(L"0003"));
}

TEST_F(TranslangTest, MissedTextKeysAreKeptInOrderAndLoggedOnce)
{
    WriteUtf16(m_program / "lang" / "en.txt", L"0001=x\r\n0002=y\r\n");
    CTranslang lang;
    lang.GetString(L"0001");
    lang.GetString(L"0420");
    lang.GetString(L"0390");
    lang.GetString(L"0420");
    // Names that are not text keys may be absent without a note.
    lang.GetString(L"FontName");
    lang.GetString(L"042");
    EXPECT_EQ(lang.GetMissedKeys(), (std::vector<std::wstring>{L"0420", L"0390"}));
    int nLines = 0;
    for (const std::string& line : m_log.Lines())
        nLines += line.find("text 0420 is missing") != std::string::npos;
    EXPECT_EQ(nLines, 1);
}

TEST_F(TranslangTest, AFileGivenByPathIsReadAndReadAgain)
{
    const fs::path file = m_dir.Path() / "elsewhere" / "fr.txt";
    WriteUtf16(file, L"0001=un\r\n");
    CTranslang lang(zxtest::NativePath(file));
    EXPECT_EQ(lang.GetString(L"0001"), L"un");
    EXPECT_STREQ(lang.GetLanguageCode(), "fr");
    WriteUtf16(file, L"0001=deux\r\n");
    EXPECT_EQ(lang.Reload(), 1);
    EXPECT_EQ(lang.GetString(L"0001"), L"deux");
}

struct ChoiceCase {
    const char* pszName;
    std::string strCfgAnsi;        // cfg.ini as ANSI text; empty: see cfgUtf16
    std::wstring cfgUtf16;         // cfg.ini as UTF-16 with mark; empty: no cfg.ini when ANSI is empty too
    std::vector<std::string> langFiles;   // files in lang, each holding 0001=<its name>
    const char* pszExpectedText;   // text of 0001, so which file was read
    const char* pszExpectedCode;
    bool bLogsRefusal;
};

TEST_F(TranslangTest, CfgIniChoosesTheLanguageFile)
{
    const ChoiceCase cases[] = {
        {"no cfg.ini", "", L"", {"en.txt", "de.txt"}, "en.txt", "en", false},
        {"ANSI cfg.ini with a code page", "[Language]\r\nLANGUAGE=lang\\fr.txt;1252\r\n", L"", {"en.txt", "fr.txt"},
         "fr.txt", "fr", false},
        {"ge.txt gives the code de", "[Language]\r\nLANGUAGE=lang\\ge.txt;1252\r\n", L"", {"en.txt", "ge.txt"},
         "ge.txt", "de", false},
        {"zh-TW", "LANGUAGE=lang\\zh-TW.txt;950\r\n", L"", {"en.txt", "zh-TW.txt"}, "zh-TW.txt", "zh-TW", false},
        {"a named file that is missing falls back to English", "LANGUAGE=lang\\it.txt;1252\r\n", L"", {"en.txt"},
         "en.txt", "en", false},
        {"an empty value falls back to English", "LANGUAGE=\r\n", L"", {"en.txt", "de.txt"}, "en.txt", "en", false},
        {"sections are not looked at", "[Other]\r\nLANGUAGE=lang\\de.txt\r\n[Language]\r\nLANGUAGE=lang\\fr.txt\r\n",
         L"", {"en.txt", "de.txt", "fr.txt"}, "de.txt", "de", false},
        {"UTF-16 cfg.ini", "", L"[Language]\r\nLANGUAGE=lang\\nl.txt;1252\r\n", {"en.txt", "nl.txt"}, "nl.txt", "nl",
         false},
        {"UTF-16: the key may be found inside a longer one", "",
         L"XLANGUAGE=lang\\de.txt\r\nLANGUAGE=lang\\fr.txt\r\n", {"en.txt", "de.txt", "fr.txt"}, "de.txt", "de",
         false},
        {"a folder outside lang is refused", "LANGUAGE=..\\secret\\x.txt\r\n", L"", {"en.txt"}, "en.txt", "en", true},
        {"climbing out of lang is refused", "LANGUAGE=lang\\..\\..\\secret\\x.txt\r\n", L"", {"en.txt"}, "en.txt",
         "en", true},
        {"a sub folder of lang is refused", "LANGUAGE=lang\\sub\\x.txt\r\n", L"", {"en.txt"}, "en.txt", "en", true},
        {"a drive path is refused", "LANGUAGE=C:\\secret\\x.txt\r\n", L"", {"en.txt"}, "en.txt", "en", true},
        {"an absolute path is refused", "LANGUAGE=/secret/x.txt\r\n", L"", {"en.txt"}, "en.txt", "en", true},
        {"a file beside the program is refused", "LANGUAGE=x.txt\r\n", L"", {"en.txt"}, "en.txt", "en", true},
    };
    // Files the refused paths would reach.
    WriteUtf16(m_dir.Path() / "secret" / "x.txt", L"0001=secret\r\n");
    WriteUtf16(m_program / "lang" / "sub" / "x.txt", L"0001=secret\r\n");
    WriteUtf16(m_program / "x.txt", L"0001=secret\r\n");

    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        for (const char* pszName : {"en.txt", "de.txt", "fr.txt", "ge.txt", "zh-TW.txt", "nl.txt", "it.txt"})
            fs::remove(m_program / "lang" / pszName);
        fs::remove(m_program / "cfg.ini");
        for (const std::string& name : c.langFiles)
            WriteUtf16(m_program / "lang" / name, L"0001=" + PlatNarrowToWide(name) + L"\r\n");
        if (!c.strCfgAnsi.empty())
            WriteAnsi(m_program / "cfg.ini", c.strCfgAnsi);
        else if (!c.cfgUtf16.empty())
            WriteUtf16(m_program / "cfg.ini", c.cfgUtf16);
        m_log.Clear();

        CTranslang lang;
        EXPECT_EQ(PlatNarrowToWide(c.pszExpectedText), lang.GetString(L"0001"));
        EXPECT_STREQ(c.pszExpectedCode, lang.GetLanguageCode());
        bool bLogged = false;
        for (const std::string& line : m_log.Lines())
            bLogged = bLogged || line.find("not a file in the lang folder") != std::string::npos;
        EXPECT_EQ(c.bLogsRefusal, bLogged);
    }
}

TEST_F(TranslangTest, MissingEnglishFileLeavesTheTableEmpty)
{
    WriteAnsi(m_program / "cfg.ini", "LANGUAGE=lang\\de.txt;1252\r\n");
    CTranslang lang;
    EXPECT_EQ(0u, lang.GetEntryCount());
    EXPECT_EQ(L"", lang.GetString(L"0001"));
    EXPECT_STREQ("en", lang.GetLanguageCode());
    EXPECT_EQ(0, lang.Reload());
}

TEST_F(TranslangTest, ReloadFollowsANewChoice)
{
    WriteUtf16(m_program / "lang" / "en.txt", L"0001=Delete\r\n");
    WriteUtf16(m_program / "lang" / "de.txt", L"0001=L\u00f6schen\r\n");
    CTranslang lang;
    EXPECT_EQ(L"Delete", lang.GetString(L"0001"));

    WriteAnsi(m_program / "cfg.ini", "[Language]\r\nLANGUAGE=lang\\de.txt;1252\r\n");
    EXPECT_EQ(1, lang.Reload());
    EXPECT_EQ(L"L\u00f6schen", lang.GetString(L"0001"));
    EXPECT_STREQ("de", lang.GetLanguageCode());
    EXPECT_EQ(1u, lang.GetEntryCount());
}

TEST_F(TranslangTest, ReadKeyValue)
{
    std::wstring out = L"unchanged";
    EXPECT_EQ(0, ReadKeyValue(L"none.ini", L"LANGUAGE", out));

    // ANSI: no line with the key empties the output.
    WriteAnsi(m_program / "a.ini", "[x]\r\nOTHER=1\r\n");
    out = L"unchanged";
    EXPECT_EQ(1, ReadKeyValue(L"a.ini", L"LANGUAGE", out));
    EXPECT_EQ(L"", out);

    // ANSI: the value starts after the key and one separator character.
    WriteAnsi(m_program / "b.ini", "LANGUAGE:lang\\x.txt;1\r\nLANGUAGE=second\r\n");
    EXPECT_EQ(1, ReadKeyValue(L"b.ini", L"LANGUAGE", out));
    EXPECT_EQ(L"lang\\x.txt;1", out);

    // ANSI: a key at the very end of the file gives an empty value.
    WriteAnsi(m_program / "c.ini", "LANGUAGE");
    out = L"unchanged";
    EXPECT_EQ(1, ReadKeyValue(L"c.ini", L"LANGUAGE", out));
    EXPECT_EQ(L"", out);

    // UTF-16: no line with the pattern leaves the output as it was.
    WriteUtf16(m_program / "d.ini", L"OTHER=1\r\n");
    out = L"unchanged";
    EXPECT_EQ(1, ReadKeyValue(L"d.ini", L"LANGUAGE", out));
    EXPECT_EQ(L"unchanged", out);

    // A path with a colon or a leading separator is used as it is.
    WriteUtf16(m_dir.Path() / "e.ini", L"KEY=\u00fcber\r\n");
    EXPECT_EQ(1, ReadKeyValue(zxtest::NativePath(m_dir.Path() / "e.ini"), L"KEY", out));
    EXPECT_EQ(L"\u00fcber", out);

    // At most 1023 characters come back.
    WriteUtf16(m_program / "f.ini", L"KEY=" + std::wstring(3000, L'v') + L"\r\n");
    EXPECT_EQ(1, ReadKeyValue(L"f.ini", L"KEY", out));
    EXPECT_EQ(std::wstring(1023, L'v'), out);
}

TEST_F(TranslangTest, ProcessTableCanBeReplaced)
{
    WriteUtf16(m_program / "lang" / "en.txt", L"0001=mine\r\n");
    CTranslang mine;
    ILang* pPrevious = SetObjectLang(&mine);
    EXPECT_EQ(L"mine", GetObjectLang()->GetString(L"0001"));
    EXPECT_EQ(L"mine!", FormatLangKey(L"0001") + L"!");
    SetObjectLang(pPrevious);
}

// The English file we ship: every text that the engine fills as a format
// takes exactly the arguments the engine passes.
TEST(ShippedLanguageFile, EnglishTextsTakeTheirArguments)
{
    PlatSetModulePathForTest(L"");
    zxtest::LogCapture log;
    CTranslang lang;
    EXPECT_STREQ("en", lang.GetLanguageCode());
    ASSERT_GT(lang.GetEntryCount(), 100u);

    const wchar_t L_ = L'E';
    const wchar_t M_ = L'F';
    struct Case {
        const wchar_t* pszKey;
        std::wstring strFilled;
    };
    auto f = [&lang](const wchar_t* pszKey, auto... args) {
        return Case{pszKey, FormatLangText(lang.GetString(pszKey), args...)};
    };
    const Case cases[] = {
        f(L"0001", L_, 1),
        f(L"0004", L_),
        f(L"0005", 2),
        f(L"0006", L_, 2),
        f(L"0007", 1, 2),
        f(L"0008", L_, 1),
        f(L"0009", L_, L"NTFS"),
        f(L"0010", L_, L"DATA"),
        f(L"0011", L_, M_),
        f(L"0012", L"DATA", L'*'),
        f(L"0013", L"DATA", M_),
        f(L"0014", L_, 1),
        f(L"0015", L_, 2048),
        f(L"0016", L_, 1),
        f(L"0017", L_, 1),
        f(L"0018", L_, 1),
        f(L"0019", L_, 1),
        f(L"0020", L_),
        f(L"0021", L_),
        f(L"0022", 1),
        f(L"0023", 1),
        f(L"0024", 1),
        f(L"0025", L_),
        f(L"0026", L_, 7),
        f(L"0027", L_),
        f(L"0028", 1),
        f(L"0029", 1),
        f(L"0030", 1),
        f(L"0031", 1),
        f(L"0032", L"1.00GB", L"2.00GB"),
        f(L"0033", 1, L"1.00GB", L"2.00GB"),
        f(L"0034", L"1.00GB", L"2.00GB"),
        f(L"0290", L_, M_, L_),
        f(L"0291", L_, M_, L_),
        f(L"0292", L_),
        f(L"0293", L_, M_),
        f(L"0294", L_, M_),
        f(L"1715", 1),
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.strFilled.empty()) << PlatWideToNarrow(c.pszKey);
        EXPECT_EQ(std::wstring::npos, c.strFilled.find(L'%')) << PlatWideToNarrow(c.pszKey);
    }
    const std::vector<std::string> lines = log.Lines();
    EXPECT_TRUE(lines.empty()) << (lines.empty() ? "" : lines[0]);
    EXPECT_EQ(L"Delete partition E: on disk 1", cases[5].strFilled);

    // Label texts end in a colon and a blank, as the description blocks expect.
    for (const wchar_t* pszKey : {L"0037", L"0038", L"0039", L"0040", L"0041", L"0047", L"0058", L"0062"}) {
        const std::wstring& str = lang.GetString(pszKey);
        ASSERT_GE(str.size(), 2u) << PlatWideToNarrow(pszKey);
        EXPECT_EQ(L": ", str.substr(str.size() - 2)) << PlatWideToNarrow(pszKey);
    }
}

} // namespace

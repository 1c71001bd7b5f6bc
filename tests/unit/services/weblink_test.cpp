// Web links: the common query with encoded values, the scheme gate before
// the shell, and the help decision between online tutorials and the viewer.
#include <gtest/gtest.h>

#include <fstream>

#include "diskimage.h"
#include "keylang.h"
#include "servtest.h"
#include "services/appcfg.h"
#include "services/progver.h"
#include "services/weblink.h"

namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(WebLink, AppendUrlParamsTable)
{
    servtest::ProgramFolder dir;
    servtest::FakeOsEnv env;  // no common folder: the id comes from beside the program
    const ProgramVersion version{9, 5, 12};
    SetProgramVersionForTest(&version);
    WriteText(dir / "cfg.ini", "[Language]\r\nLANGUAGE=lang\\pt-br.txt;55\r\n");
    struct Case {
        const char* pszName;
        const char* pszXid;  // null: no xid.ini
        std::wstring strText;
        std::wstring strResult;
    };
    const Case cases[] = {
        {"empty text starts the query", nullptr, L"", L"?lang=pt-br&ver=9.5.12"},
        {"a begun query goes on", nullptr, L"https://example.test/a?source=wintogo",
         L"https://example.test/a?source=wintogo&lang=pt-br&ver=9.5.12"},
        {"install id", "ABC-123", L"x?s=1", L"x?s=1&lang=pt-br&ver=9.5.12&xid=ABC-123"},
        {"id with characters of a query is encoded", "a&b=c d+e", L"x?s=1",
         L"x?s=1&lang=pt-br&ver=9.5.12&xid=a%26b%3Dc%20d%2Be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        fs::remove(dir / "xid.ini");
        if (c.pszXid)
            WriteText(dir / "xid.ini", std::string("[Xid]\r\nxid=") + c.pszXid + "\r\n");
        ResetInstallXidForTest();
        std::wstring strOut = L"junk";
        AppendUrlParams(c.strText, &strOut);
        EXPECT_EQ(strOut, c.strResult);
        // The output may be the text itself.
        std::wstring strSame = c.strText;
        AppendUrlParams(strSame, &strSame);
        EXPECT_EQ(strSame, c.strResult);
    }
    ResetInstallXidForTest();
    SetProgramVersionForTest(nullptr);
}

TEST(WebLink, UrlEncodingIsUtf8PercentEncoding)
{
    EXPECT_EQ(UrlEncodeComponent(L"az09-._~"), "az09-._~");
    EXPECT_EQ(UrlEncodeComponent(L"a b&c=d/e?f+g%"), "a%20b%26c%3Dd%2Fe%3Ff%2Bg%25");
    EXPECT_EQ(UrlEncodeComponent(L"\u00fc\u4e2d"), "%C3%BC%E4%B8%AD");
    EXPECT_EQ(UrlEncodeComponent(L"\U0001F600"), "%F0%9F%98%80");
    EXPECT_EQ(UrlEncodeComponent(L""), "");
}

TEST(WebLink, OnlyWebAddressesReachTheShell)
{
    zxtest::LogCapture log;
    servtest::ShellRecorder shell;
    const struct {
        const char* pszAddress;
        BOOL bResult;
        bool bOpened;
    } cases[] = {
        {"https://example.test/page?x=1", TRUE, true},
        {"HTTP://example.test/", TRUE, true},
        {"file:///C:/Windows/System32/calc.exe", FALSE, false},
        {"C:\\Windows\\System32\\cmd.exe", FALSE, false},
        {"javascript:alert(1)", FALSE, false},
        {"ms-settings:windowsupdate", FALSE, false},
        {"https://", FALSE, false},
        {"httpsx://example.test/", FALSE, false},
        {"", FALSE, false},
    };
    for (const auto& c : cases) {
        shell.m_vecOpened.clear();
        EXPECT_EQ(OpenUrl(c.pszAddress), c.bResult) << c.pszAddress;
        EXPECT_EQ(shell.m_vecOpened.size(), c.bOpened ? 1u : 0u) << c.pszAddress;
    }
    EXPECT_EQ(OpenUrl(nullptr), FALSE);
    EXPECT_EQ(log.Count("pUrl!=NULL return code"), 1u);
    EXPECT_EQ(OpenUrlFromText(L"https://example.test/\u00fc"), TRUE);
}

TEST(WebLink, HelpGoesOnlineOnlyWhereTheLanguageHasTutorials)
{
    servtest::ProgramFolder dir;
    servtest::ShellRecorder shell;
    KeyLang lang;
    lang.Set(L"0145", L"https://help.example.test/de/");
    WriteText(dir / "upgrade.ini", "[LANG]\r\nonline_help_valid_de=1\r\nonline_help_valid_en=1\r\n");
    struct Case {
        const char* pszName;
        const char* pszLanguage;
        size_t nOpened;
        size_t nMessages;  // the viewer is missing beside the program
    };
    const Case cases[] = {
        {"German with tutorials: online", "de", 1, 0},
        {"English: always the local viewer", "en", 0, 1},
        {"French without tutorials: local", "fr", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteText(dir / "cfg.ini", std::string("[Language]\r\nLANGUAGE=lang\\") + c.pszLanguage + ".txt;1\r\n");
        shell.m_vecOpened.clear();
        shell.m_vecMessages.clear();
        ShowHelpPage("resize.html");
        EXPECT_EQ(shell.m_vecOpened.size(), c.nOpened);
        if (c.nOpened) {
            EXPECT_EQ(shell.m_vecOpened[0], L"https://help.example.test/de/tutorials.html");
        }
        ASSERT_EQ(shell.m_vecMessages.size(), c.nMessages);
        if (c.nMessages) {
            EXPECT_EQ(shell.m_vecMessages[0], L"<1609>|<0315>");
        }
    }
    // A help address from the language file that is not a web address is not opened.
    lang.Set(L"0145", L"C:\\Windows\\");
    WriteText(dir / "cfg.ini", "[Language]\r\nLANGUAGE=lang\\de.txt;1\r\n");
    shell.m_vecOpened.clear();
    ShowHelpPage("resize.html");
    EXPECT_TRUE(shell.m_vecOpened.empty());
    EXPECT_EQ(IsOnlineHelpValid(L"de"), 1);
    EXPECT_EQ(IsOnlineHelpValid(L"ja"), 0);
}

} // namespace

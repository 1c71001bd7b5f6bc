// Web links: the common query with encoded values, the scheme gate before
// the shell, and the help decision between online tutorials and the viewer.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "diskimage.h"
#include "platform/process.h"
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

bool WaitFor(const std::function<bool()>& cond, int nMs)
{
    for (int i = 0; i < nMs / 20; ++i) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return cond();
}

std::vector<std::string> Lines(const fs::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string str; std::getline(in, str);)
        lines.push_back(str);
    return lines;
}

// Processes of the program at this path that have not ended.
int RunningCopiesOf(const fs::path& program)
{
    int n = 0;
#ifdef _WIN32
    for (const std::wstring& strName : PlatRunningProcessNames())
        n += _wcsicmp(strName.c_str(), program.filename().wstring().c_str()) == 0 ? 1 : 0;
#else
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        const std::string strPid = e.path().filename().string();
        if (strPid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code ec;
        if (fs::read_symlink(e.path() / "exe", ec) != program)
            continue;
        std::ifstream stat(e.path() / "stat");
        std::string strStat;
        std::getline(stat, strStat);
        const size_t nClose = strStat.rfind(')');
        n += nClose != std::string::npos && nClose + 2 < strStat.size() && strStat[nClose + 2] != 'Z' ? 1 : 0;
    }
#endif
    return n;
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

TEST(WebLink, HelpAndManualOnlineOrBesideTheProgram)
{
    servtest::ProgramFolder dir;
    KeyLang lang;
    lang.Set(L"0145", L"https://www.example.test/de/");
    struct Case {
        const char* pszName;
        const char* pszLanguage;     // the language file's base name
        const char* pszUpgrade;      // upgrade.ini [LANG], empty: no file
        bool bOnline;
    };
    const Case cases[] = {
        {"German with tutorials", "de", "online_help_valid_de=1\r\n", true},
        {"German without tutorials", "de", "online_help_valid_de=0\r\n", false},
        {"German, no upgrade.ini", "de", "", false},
        {"English with the switch on: still local", "en", "online_help_valid_en=1\r\nonline_help_valid_de=1\r\n", false},
        {"Japanese", "ja", "online_help_valid_ja=1\r\n", true},
        {"Chinese", "cn", "online_help_valid_cn=1\r\n", true},
        {"Dutch: no web help in that language", "nl", "online_help_valid_nl=1\r\n", false},
        {"Italian, the switch of another language", "it", "online_help_valid_de=1\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteText(dir / "cfg.ini", std::string("[Language]\r\nLANGUAGE=lang\\") + c.pszLanguage + ".txt;1\r\n");
        fs::remove(dir / "upgrade.ini");
        if (*c.pszUpgrade)
            WriteText(dir / "upgrade.ini", std::string("[LANG]\r\n") + c.pszUpgrade);
        EXPECT_EQ(OnlineHelpAddress(L"tutorials.html"),
                  c.bOnline ? L"https://www.example.test/de/tutorials.html" : L"");
        EXPECT_EQ(OnlineHelpAddress(L"download/UserManual.pdf"),
                  c.bOnline ? L"https://www.example.test/de/download/UserManual.pdf" : L"");
    }
}

TEST(WebLink, OneHelpViewerRunsAtATime)
{
    servtest::ProgramFolder dir;
    servtest::ShellRecorder shell;
    KeyLang lang;
    WriteText(dir / "cfg.ini", "[Language]\r\nLANGUAGE=lang\\en.txt;1\r\n");
    const fs::path standin = fs::current_path() / (std::string("zx-standin") + servtest::kExe);
    ASSERT_TRUE(fs::exists(standin)) << standin;
    fs::copy_file(standin, dir / "Help.exe");
    // The viewer stays open until it is ended.
    WriteText(dir / "Help.exe.linger", "60000");
    const fs::path viewer = fs::canonical(dir / "Help.exe");
    ASSERT_TRUE(StartHelpViewer(L"index.html"));
    ASSERT_TRUE(WaitFor([&] { return Lines(dir / "calls.txt").size() == 1; }, 10000));
    EXPECT_EQ(RunningCopiesOf(viewer), 1);
    ShowHelpPage("resize.html");
    ASSERT_TRUE(WaitFor([&] { return Lines(dir / "calls.txt").size() == 2; }, 10000));
    EXPECT_EQ(Lines(dir / "calls.txt"), (std::vector<std::string>{"Help.exe|index.html", "Help.exe|resize.html"}));
    EXPECT_TRUE(shell.m_vecMessages.empty());
    // The first viewer was ended before the second started.
    EXPECT_EQ(RunningCopiesOf(viewer), 1);
    CloseHelpViewer();
    EXPECT_EQ(RunningCopiesOf(viewer), 0);
    fs::remove(dir / "Help.exe");
    EXPECT_FALSE(StartHelpViewer(L"index.html"));
}

TEST(WebLink, ConfiguredLinksAreWebAddressesOrTheProgramsOwn)
{
    servtest::ProgramFolder dir;
    zxtest::LogCapture log;
    KeyLang lang;
    lang.Set(L"0341", L"https://www.example.test/logo");
    lang.Set(L"0338", L"<a href=\"https://www.example.test/\">www.example.test</a>");
    struct Case {
        const char* pszName;
        const char* pszValue;       // null: no zxcfg.ini
        std::wstring strLink;
        std::wstring strAbout;
    };
    const std::wstring kLogo = L"https://www.example.test/logo";
    const std::wstring kAbout = L"<a href=\"https://www.example.test/\">www.example.test</a>";
    const Case cases[] = {
        {"no zxcfg.ini", nullptr, kLogo, kAbout},
        {"empty value", "", kLogo, kAbout},
        {"https", "https://partner.example.test/z", L"https://partner.example.test/z",
         L"https://partner.example.test/z"},
        {"http", "http://partner.example.test/z", L"http://partner.example.test/z", L"http://partner.example.test/z"},
        {"a link's markup", "<a href=\"https://partner.example.test/\">Partner</a>", kLogo,
         L"<a href=\"https://partner.example.test/\">Partner</a>"},
        {"a program", "C:\\Windows\\System32\\cmd.exe", kLogo, kAbout},
        {"a script", "javascript:alert(1)", kLogo, kAbout},
        {"a file address", "file:///C:/Windows/System32/calc.exe", kLogo, kAbout},
        {"an address after other text", "see http://partner.example.test/", kLogo, L"see http://partner.example.test/"},
        {"the scheme alone", "http:", kLogo, kAbout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        fs::remove(dir / "zxcfg.ini");
        if (c.pszValue) {
            WriteText(dir / "zxcfg.ini", std::string("[ZX]\r\nLogoLink=") + c.pszValue + "\r\nAboutDlgLink=" +
                                             c.pszValue + "\r\n");
        }
        EXPECT_EQ(ConfiguredLink(L"LogoLink", L"0341"), c.strLink);
        EXPECT_EQ(AboutLinkMarkup(), c.strAbout);
    }
    // Each value that was set aside is logged.
    EXPECT_EQ(log.Count("LogoLink is not a web address"), 6u);
}

} // namespace

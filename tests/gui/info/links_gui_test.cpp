// The main window's web links, help and manual, and its information windows
// (About, the update check with its result windows and its update page, the
// news window, the privacy settings), with the shipped texts, on a main
// window over a test disk. The desktop records every address it is asked
// to open and opens none; downloads come from a table, never the network.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "guiharness.h"
#include "infotest.h"
#include "mainwindowtest.h"
#include "platform/process.h"
#include "platform/sysinfo.h"
#include "services/appcfg.h"
#include "services/checkupdate.h"
#include "services/progver.h"
#include "services/weblink.h"
#include "shippedlang.h"
#include "testenv.h"
#include "ui/consent/settinggdpr.h"
#include "ui/update/addlg.h"
#include "ui/update/checkupdatedlg.h"
#include "ui/update/checkupdateisnew.h"
#include "ui/update/checkupdatenew.h"
#include "ui/update/showhtmldlg.h"
#include "uimodel/maincmds.h"
#include "uimodel/updnotice.h"

namespace {

using namespace gui;
namespace fs = std::filesystem;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& path, const std::string& str)
{
    std::ofstream(path, std::ios::binary) << str;
}

class InfoFrameGui : public MainWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_lang.Load());
        m_pPrevLang = SetObjectLang(&m_lang);
        PlatSetModulePathForTest((m_dir.Path() / "Zeltrix.exe").wstring());
        SetLanguage("en");
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        CloseHelpViewer();
        PlatSetModulePathForTest(L"");
        SetObjectLang(m_pPrevLang);
        ResetLanguageCacheForTest();
        Pump(50);
    }
    void SetLanguage(const char* pszCode)
    {
        WriteText(m_dir / "cfg.ini", std::string("[Language]\r\nLANGUAGE=lang\\") + pszCode +
                                         ".txt;9\r\nLANGCHANGED=1\r\n[QD]\r\nurl=test\r\n");
        ResetLanguageCacheForTest();
    }
    void StandIn(const char* pszName)
    {
        wchar_t szSelf[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
        fs::copy_file(fs::path(szSelf).parent_path() / "zx-standin.exe", m_dir / pszName,
                      fs::copy_options::overwrite_existing);
    }
    // Runs the frame's command; the driver works the window it opens.
    void RunCommandWindow(unsigned nCmd, const std::function<void(HWND)>& driver)
    {
        RunModalWithDriver(
            [&] {
                m_pFrame->SendMessage(WM_COMMAND, nCmd, 0);
                return INT_PTR(0);
            },
            driver, 8000);
        Pump(100);
    }

    CShippedLang m_lang;
    ILang* m_pPrevLang = nullptr;
    CRecordShell m_shell;
    zxtest::TempDir m_dir;
};

// Every text of these windows and links is in the shipped language file.
TEST_F(InfoFrameGui, TheirTextsAreShipped)
{
    for (const wchar_t* pszKey :
         {L"0120", L"0122", L"0140", L"0141", L"0143", L"0144", L"0145", L"0147", L"0305", L"0327", L"0337", L"0338",
          L"0341", L"0342", L"0346", L"0348", L"0349", L"0366", L"0368", L"0633", L"0634", L"0638", L"0639", L"0640",
          L"0722", L"0728", L"0749", L"1083", L"1255", L"1346", L"1347", L"1348", L"1350", L"1412", L"1504", L"1609",
          L"3140", L"3141", L"3142", L"3143", L"3144", L"3145", L"3146", L"3147", L"3148", L"3149", L"3161", L"8950"})
        EXPECT_FALSE(m_lang.Shipped(pszKey).empty()) << Narrow(pszKey);
    // The addresses are web addresses, and the texts with a number name it once.
    for (const wchar_t* pszKey : {L"0145", L"0305", L"0341", L"0342", L"0346", L"0366", L"1083", L"1255", L"1350",
                                  L"1412", L"1504", L"3143", L"3147"})
        EXPECT_TRUE(IsWebAddress(m_lang.Shipped(pszKey))) << Narrow(pszKey);
    EXPECT_NE(m_lang.Shipped(L"8950").find(L"%d"), std::wstring::npos);
}

// The web links of the tool bar (clicked), the menus, the logo and the side
// bar (sent) open their addresses in the browser and nothing else; zxcfg.ini
// may replace two of them with web addresses of its own, and only with those.
TEST_F(InfoFrameGui, WebLinksOpenTheirAddressesOnly)
{
    Open("fat-disk.img", "info-links.img");
    // Clicked on the tool bar as a user does.
    for (const unsigned nCmd : {uim::CmdWebLink58011, uim::CmdWebLink58019, uim::CmdOnlineTutorials}) {
        HWND hButton = FindChildById(m_pFrame->m_hWnd, static_cast<int>(nCmd));
        ASSERT_NE(hButton, nullptr) << nCmd;
        m_shell.Clear();
        const POINT pt = CenterOf(hButton);
        Click(pt.x, pt.y);
        PumpUntil([&] { return !m_shell.Opened().empty(); }, 3000);
        const uim::WebLinkCommand* pLink = uim::FindWebLinkCommand(nCmd);
        ASSERT_NE(pLink, nullptr);
        EXPECT_EQ(m_shell.Opened(), std::vector<std::wstring>{m_lang.Shipped(pLink->pszLangKey)}) << nCmd;
        MoveMouse(5, 5);
    }
    // Every other one, as its menu, the logo or the side bar sends it.
    const struct {
        unsigned nCmd;
        const wchar_t* pszKey;
    } links[] = {
        {uim::CmdFeedback, L"0342"},     {uim::CmdFeedbackAlt, L"0342"},  {uim::CmdTellLink, L"0346"},
        {uim::CmdLogoLink, L"0341"},     {uim::CmdWebLink58012, L"1083"}, {uim::CmdWebLink58013, L"1350"},
        {uim::CmdWebLink58017, L"1412"}, {uim::CmdOnlineTutorials, L"0366"},
    };
    for (const auto& l : links) {
        m_shell.Clear();
        m_pFrame->SendMessage(WM_COMMAND, l.nCmd, 0);
        EXPECT_EQ(m_shell.Opened(), std::vector<std::wstring>{m_lang.Shipped(l.pszKey)}) << l.nCmd;
    }
    m_shell.Clear();
    m_pFrame->PostMessage(uim::kMsgOpenLink0305, 0, 0);
    PumpUntil([&] { return !m_shell.Opened().empty(); }, 2000);
    EXPECT_EQ(m_shell.Opened(), std::vector<std::wstring>{m_lang.Shipped(L"0305")});

    // zxcfg.ini: a web address of either scheme replaces the logo's and the
    // tutorials' link; anything else leaves the program's own.
    const struct {
        const char* pszValue;
        bool bUsed;
    } values[] = {
        {"https://partner.example.test/z", true},
        {"http://partner.example.test/z", true},
        {"javascript:alert(1)", false},
        {"C:\\Windows\\System32\\calc.exe", false},
        {"see https://partner.example.test/z", false},
    };
    for (const auto& v : values) {
        WriteText(m_dir / "zxcfg.ini", std::string("[ZX]\r\nLogoLink=") + v.pszValue + "\r\nOnlineTutorialsLink=" +
                                           v.pszValue + "\r\n");
        m_shell.Clear();
        m_pFrame->SendMessage(WM_COMMAND, uim::CmdLogoLink, 0);
        m_pFrame->SendMessage(WM_COMMAND, uim::CmdOnlineTutorials, 0);
        const std::wstring strValue(v.pszValue, v.pszValue + std::strlen(v.pszValue));
        EXPECT_EQ(m_shell.Opened(), (std::vector<std::wstring>{v.bUsed ? strValue : m_lang.Shipped(L"0341"),
                                                               v.bUsed ? strValue : m_lang.Shipped(L"0366")}))
            << v.pszValue;
    }
    fs::remove(m_dir / "zxcfg.ini");

    // A language file whose link is no web address opens nothing.
    m_lang.Set(L"1083", L"C:\\Windows\\System32\\cmd.exe");
    m_shell.Clear();
    m_pFrame->SendMessage(WM_COMMAND, uim::CmdWebLink58012, 0);
    EXPECT_TRUE(m_shell.Opened().empty());
    m_lang.Set(L"1083", m_lang.Shipped(L"1083"));
}

// Help and the manual: English uses the copies beside the program (the help
// program started by its path with its first page, one at a time; the
// manual handed to the desktop); German with tutorials on the web site
// opens them there.
TEST_F(InfoFrameGui, HelpAndManualOnlineOrBesideTheProgram)
{
    Open("fat-disk.img", "info-help.img");
    const DWORD dwUi = ::GetCurrentThreadId();
    (void)dwUi;
    // No help program: the user is told, over the main window.
    BoxRead box;
    std::thread answer([&] { box = AnswerMessageBox(IDOK); });
    m_pFrame->SendMessage(WM_COMMAND, uim::CmdHelp, 0);
    answer.join();
    EXPECT_TRUE(box.bFound);
    EXPECT_NE(box.strText.find(m_lang.Shipped(L"0348")), std::wstring::npos) << Narrow(box.strText);
    EXPECT_EQ(box.hOwner, m_pFrame->m_hWnd);

    // F1 twice with the help program there: each start ends the one before.
    StandIn("Help.exe");
    WriteText(m_dir / "Help.exe.linger", "60000");
    ::SetForegroundWindow(m_pFrame->m_hWnd);
    Pump(100);
    KeyPress(VK_F1);
    PumpUntil([&] { return FileLines((m_dir / "calls.txt").wstring()).size() == 1; }, 8000);
    KeyPress(VK_F1);
    PumpUntil([&] { return FileLines((m_dir / "calls.txt").wstring()).size() == 2; }, 8000);
    EXPECT_EQ(FileLines((m_dir / "calls.txt").wstring()),
              (std::vector<std::string>{"Help.exe|index.html", "Help.exe|index.html"}));
    int nRunning = 0;
    for (const std::wstring& strName : PlatRunningProcessNames())
        nRunning += _wcsicmp(strName.c_str(), L"Help.exe") == 0 ? 1 : 0;
    EXPECT_EQ(nRunning, 1);
    EXPECT_EQ(FindOwnMessageBox(), nullptr);
    CloseHelpViewer();

    // The manual beside the program goes to the desktop; when the desktop
    // cannot open it, the user is told.
    m_shell.Clear();
    m_pFrame->SendMessage(WM_COMMAND, uim::CmdUserManual, 0);
    EXPECT_EQ(m_shell.Opened(), std::vector<std::wstring>{(m_dir / "Manual.pdf").wstring()});
    m_shell.m_bAnswer = false;
    std::thread answerManual([&] { box = AnswerMessageBox(IDOK); });
    m_pFrame->SendMessage(WM_COMMAND, uim::CmdUserManual, 0);
    answerManual.join();
    m_shell.m_bAnswer = true;
    EXPECT_NE(box.strText.find(m_lang.Shipped(L"0349")), std::wstring::npos) << Narrow(box.strText);

    // German: the web site's copies when it has tutorials in German, the
    // help program when it has not.
    SetLanguage("de");
    WriteText(m_dir / "upgrade.ini", "[LANG]\r\nonline_help_valid_de=1\r\n");
    m_shell.Clear();
    m_pFrame->SendMessage(WM_COMMAND, uim::CmdHelp, 0);
    m_pFrame->SendMessage(WM_COMMAND, uim::CmdUserManual, 0);
    const std::wstring strSite = m_lang.Shipped(L"0145");
    EXPECT_EQ(m_shell.Opened(),
              (std::vector<std::wstring>{strSite + L"tutorials.html", strSite + L"download/UserManual.pdf"}));
    WriteText(m_dir / "upgrade.ini", "[LANG]\r\nonline_help_valid_de=0\r\n");
    fs::remove(m_dir / "Help.exe.linger");
    m_shell.Clear();
    m_pFrame->SendMessage(WM_COMMAND, uim::CmdHelp, 0);
    PumpUntil([&] { return FileLines((m_dir / "calls.txt").wstring()).size() == 3; }, 8000);
    EXPECT_EQ(FileLines((m_dir / "calls.txt").wstring()).size(), 3u);
    EXPECT_TRUE(m_shell.Opened().empty());
}

// About: 580 x 260 whatever its template, OK 21 pixels from the right and 16
// from the bottom, the product with its version, the maker's link; F1 opens
// nothing; Enter and Esc close it.
TEST_F(InfoFrameGui, AboutLayoutAndKeys)
{
    Open("fat-disk.img", "info-about.img");
    StandIn("Help.exe");
    for (const WORD vkClose : {VK_RETURN, VK_ESCAPE}) {
        RECT rcWnd = {}, rcOk = {}, rcClient = {};
        std::wstring strTitle, strLine, strLink;
        std::vector<std::string> layout;
        bool bClosed = false, bBoxAfterF1 = true;
        RunCommandWindow(uim::CmdAppAbout, [&](HWND hDlg) {
            ::GetWindowRect(hDlg, &rcWnd);
            ::GetClientRect(hDlg, &rcClient);
            ::GetWindowRect(::GetDlgItem(hDlg, IDOK), &rcOk);
            ::MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&rcOk), 2);
            strTitle = WindowText(hDlg);
            strLine = ItemText(hDlg, 1086);
            strLink = ItemText(hDlg, 1088);
            layout = CheckLayoutWrapped(hDlg);
            SaveWindowScreenshot(hDlg, "about-" + std::to_string(ScreenDpi()) + "dpi");
            KeyPress(VK_F1);
            ::Sleep(600);
            bBoxAfterF1 = FindOwnMessageBox() != nullptr;
            PressAndWaitGone(hDlg, vkClose);
            bClosed = Gone(hDlg);
        });
        EXPECT_EQ(rcWnd.right - rcWnd.left, ScaledPx(580));
        EXPECT_EQ(rcWnd.bottom - rcWnd.top, ScaledPx(260));
        EXPECT_EQ(rcClient.right - rcOk.right, ScaledPx(21));
        EXPECT_EQ(rcClient.bottom - rcOk.bottom, ScaledPx(16));
        EXPECT_EQ(strTitle, m_lang.Shipped(L"0722") + L" " + m_lang.Shipped(L"0327"));
        EXPECT_EQ(strLine, m_lang.Shipped(L"0720") + L" " + GetProgramVersionText());
        EXPECT_EQ(strLink, m_lang.Shipped(L"0338"));
        EXPECT_TRUE(layout.empty()) << (layout.empty() ? "" : layout[0]);
        EXPECT_FALSE(bBoxAfterF1);
        EXPECT_FALSE(fs::exists(m_dir / "calls.txt"));
        EXPECT_TRUE(bClosed) << vkClose;
    }
    // A link of zxcfg.ini's own, https included.
    WriteText(m_dir / "zxcfg.ini", "[ZX]\r\nAboutDlgLink=<a href=\"https://partner.example.test/\">Partner</a>\r\n");
    std::wstring strLink;
    RunCommandWindow(uim::CmdAppAbout, [&](HWND hDlg) {
        strLink = ItemText(hDlg, 1088);
        PressAndWaitGone(hDlg, VK_ESCAPE);
    });
    EXPECT_EQ(strLink, L"<a href=\"https://partner.example.test/\">Partner</a>");
}

// The check for updates of the menus, with downloads from a table: a newer
// release opens the update-available window without its don't-remind box,
// the same release the up-to-date window, a failed download its message;
// the file is gone afterwards. The older road (a notice with id 0) reads
// upgrade.ini and shows the downloaded update page.
TEST_F(InfoFrameGui, UpdateCheckWindowsAndTheirLayout)
{
    CTableHttp http;
    m_lang.Set(L"3147", L"https://update.example.test/ZXupgrade.ini");
    const ProgramVersion program{3, 1, 0};
    SetProgramVersionForTest(&program);
    Open("fat-disk.img", "info-update.img");
    const std::string strNewer = "[version]\r\nmaj=3\r\nmin=2\r\nthrid=0\r\n[messageen]\r\nnum=1\r\nmsg1=Faster\r\n";
    const std::string strSame = "[version]\r\nmaj=3\r\nmin=1\r\nthrid=0\r\n";
    struct Seen {
        bool bNewer = false, bBoxShown = true, bCurrent = false, bClosed = false;
        std::wstring strProduct, strMessage, strTitle;
        std::vector<std::string> layout;
        RECT rcWnd = {};
    };

    // The check's own window while it looks: the download waits for the test.
    http.Hold(L"https://update.example.test/ZXupgrade.ini");
    std::wstring strLooking;
    std::vector<std::string> lookingLayout;
    RunCommandWindow(uim::CmdCheckUpdate, [&](HWND hDlg) {
        ::Sleep(200);
        strLooking = ItemText(hDlg, IDC_CHECK_UPDATE_STATUS);
        lookingLayout = CheckLayoutWrapped(hDlg);
        SaveWindowScreenshot(hDlg, "update-check-" + std::to_string(ScreenDpi()) + "dpi");
        PressAndWaitGone(hDlg, VK_ESCAPE);
    });
    // The download ends after the window: nothing of it shows any more.
    http.Release();
    EXPECT_TRUE(PumpUntil([&] { return http.Active() == 0; }, 5000));
    Pump(300);
    EXPECT_EQ(FindOwnMessageBox(), nullptr);
    EXPECT_EQ(FindDialogOf(::GetCurrentThreadId()), nullptr);
    EXPECT_EQ(strLooking, m_lang.Shipped(L"0141"));
    EXPECT_TRUE(lookingLayout.empty()) << (lookingLayout.empty() ? "" : lookingLayout[0]);

    http.Serve(L"https://update.example.test/ZXupgrade.ini", strNewer);
    Seen newer;
    RunCommandWindow(uim::CmdCheckUpdate, [&](HWND hDlg) {
        HWND hResult = nullptr;
        WaitUntil([&] { return (hResult = FindOwnedDialog(hDlg)) != nullptr && ::GetDlgItem(hResult, IDC_UPDATE_NOTES); },
                  5000);
        if (!hResult)
            return;
        ::Sleep(200);
        newer.bNewer = true;
        newer.bBoxShown = ::IsWindowVisible(::GetDlgItem(hResult, IDC_UPDATE_NOREMIND)) != FALSE;
        PressAndWaitGone(hResult, VK_ESCAPE);
        newer.bClosed = WaitUntil([&] { return Gone(hDlg); }, 3000);
    });
    EXPECT_TRUE(newer.bNewer);
    EXPECT_FALSE(newer.bBoxShown);
    EXPECT_TRUE(newer.bClosed);
    EXPECT_FALSE(fs::exists(m_dir / "ZXupgrade.ini"));

    http.Serve(L"https://update.example.test/ZXupgrade.ini", strSame);
    Seen same;
    RunCommandWindow(uim::CmdCheckUpdate, [&](HWND hDlg) {
        HWND hResult = nullptr;
        WaitUntil([&] { return (hResult = FindOwnedDialog(hDlg)) != nullptr && ::GetDlgItem(hResult, IDC_UPTODATE_LINK); },
                  5000);
        if (!hResult)
            return;
        ::Sleep(300);
        same.bCurrent = true;
        same.strTitle = WindowText(hResult);
        same.strProduct = ItemText(hResult, IDC_UPTODATE_PRODUCT);
        same.strMessage = ItemText(hResult, IDC_UPTODATE_MESSAGE);
        same.layout = CheckLayoutWrapped(hResult);
        ::GetWindowRect(hResult, &same.rcWnd);
        SaveWindowScreenshot(hResult, "update-current-" + std::to_string(ScreenDpi()) + "dpi");
        PressAndWaitGone(hResult, VK_RETURN);
        same.bClosed = WaitUntil([&] { return Gone(hDlg); }, 3000);
    });
    EXPECT_TRUE(same.bCurrent);
    EXPECT_EQ(same.strTitle, m_lang.Shipped(L"3145"));
    EXPECT_EQ(same.strProduct, m_lang.Shipped(L"0720") + L" 3.1.0");
    EXPECT_EQ(same.strMessage, m_lang.Shipped(L"3146"));
    EXPECT_TRUE(same.layout.empty()) << (same.layout.empty() ? "" : same.layout[0]);
    EXPECT_EQ(same.rcWnd.right - same.rcWnd.left, ScaledPx(580));
    EXPECT_EQ(same.rcWnd.bottom - same.rcWnd.top, ScaledPx(227));
    EXPECT_TRUE(same.bClosed);
    EXPECT_FALSE(fs::exists(m_dir / "ZXupgrade.ini"));

    // Nothing to download: the message, no result window, the window ends.
    http.Clear();
    BoxRead box;
    bool bResult = true, bEnded = false;
    RunCommandWindow(uim::CmdCheckUpdate, [&](HWND hDlg) {
        box = AnswerMessageBox(IDOK);
        bEnded = WaitUntil([&] { return Gone(hDlg); }, 3000);
        bResult = FindDialogOf(::GetWindowThreadProcessId(m_pFrame->m_hWnd, nullptr)) != nullptr;
    });
    EXPECT_NE(box.strText.find(m_lang.Shipped(L"0143")), std::wstring::npos) << Narrow(box.strText);
    EXPECT_TRUE(bEnded);
    EXPECT_FALSE(bResult);
    EXPECT_EQ(http.Asked(), std::vector<std::wstring>{L"https://update.example.test/ZXupgrade.ini"});

    // The older road: upgrade.ini names a newer release and its page, which
    // is downloaded in the user's language and shown.
    SetLanguage("de");
    WriteText(m_dir / "upgrade.ini",
              "[ZX]\r\nMAJORVER=3\r\nMINORVER=5\r\nTHRIDVER=0\r\nUPGRADEURL2=https://update.example.test/upgrade.html\r\n");
    http.Serve(L"https://update.example.test/de/upgrade.html", "<h1>Version 3.5</h1><p>Faster.</p>");
    // The update information never comes; the notice with id 0 does.
    http.Hold(L"https://update.example.test/ZXupgrade.ini");
    std::wstring strPage;
    RunCommandWindow(uim::CmdCheckUpdate, [&](HWND hDlg) {
        ::PostMessageW(hDlg, kMsgDownloadProgress, CCheckUpdateDlg::kTimerUpgradeIni, 0);
        HWND hPage = nullptr;
        WaitUntil([&] { return (hPage = FindOwnedDialog(hDlg)) != nullptr && ::GetDlgItem(hPage, IDC_SHOW_HTML_AUTO); },
                  5000);
        if (!hPage)
            return;
        ::Sleep(300);
        strPage = ItemText(hPage, IDC_HTML_PLACEHOLDER);
        PressAndWaitGone(hPage, VK_ESCAPE);
    });
    http.Release();
    EXPECT_EQ(strPage, L"Version 3.5\r\n\r\nFaster.");
    const std::vector<std::wstring> asked = http.Asked();
    EXPECT_NE(std::find(asked.begin(), asked.end(), L"https://update.example.test/de/upgrade.html"), asked.end());
    SetProgramVersionForTest(nullptr);
}

// The update page: its box follows cfg.ini [ZX] CHECKUPDATE and writes it;
// Esc closes the window.
TEST_F(InfoFrameGui, UpdatePageBoxKeysAndLayout)
{
    WriteText(m_dir / "upgrade.html", "<h1>Kavro Zeltrix 3.5</h1><p>What is new.</p>");
    Open("fat-disk.img", "info-page.img");
    const struct {
        const char* pszValue;
        bool bTicked;
    } cases[] = {{"", true}, {"0", false}, {"1", true}, {"no", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszValue);
        WriteText(m_dir / "cfg.ini", *c.pszValue ? std::string("[ZX]\r\nCHECKUPDATE=") + c.pszValue + "\r\n" : "");
        bool bTicked = !c.bTicked, bClosed = false;
        std::string strAfter;
        std::wstring strPage;
        std::vector<std::string> layout;
        RunModalWithDriver(
            [&] {
                CShowHtmlDlg dlg(m_pFrame);
                return dlg.DoModal();
            },
            [&](HWND hDlg) {
                ::Sleep(200);
                HWND hBox = ::GetDlgItem(hDlg, IDC_SHOW_HTML_AUTO);
                bTicked = ::SendMessageW(hBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
                strPage = ItemText(hDlg, IDC_HTML_PLACEHOLDER);
                layout = CheckLayoutWrapped(hDlg);
                SaveWindowScreenshot(hDlg, "update-page-" + std::to_string(ScreenDpi()) + "dpi");
                RECT rcBox;
                ::GetWindowRect(hBox, &rcBox);
                Click(rcBox.left + ScaledPx(6), (rcBox.top + rcBox.bottom) / 2);
                ::Sleep(300);
                strAfter = ReadText(m_dir / "cfg.ini");
                PressAndWaitGone(hDlg, VK_ESCAPE);
                bClosed = Gone(hDlg);
            });
        EXPECT_EQ(bTicked, c.bTicked);
        EXPECT_EQ(strPage, L"Kavro Zeltrix 3.5\r\n\r\nWhat is new.");
        EXPECT_NE(strAfter.find(c.bTicked ? "CHECKUPDATE=0" : "CHECKUPDATE=1"), std::string::npos) << strAfter;
        EXPECT_TRUE(layout.empty()) << (layout.empty() ? "" : layout[0]);
        EXPECT_TRUE(bClosed);
    }
}

// The news window: placed at the screen's lower right once shown, its box
// sharing POPUPMESSAGE with the update notice and hidden by
// FORCEPOPUPMESSAGE; a web link goes to the browser; Esc closes it and the
// window is freed.
TEST_F(InfoFrameGui, NewsWindowPlaceBoxCloseAndLayout)
{
    WriteText(m_dir / "news.html", "<h2>News</h2><p><a href=\"https://www.example.test/news\">Read more</a></p>");
    Open("fat-disk.img", "info-news.img");
    const struct {
        const char* pszCfg;
        const char* pszUpgrade;
        bool bBoxShown, bTicked;
        const char* pszAfterClick;
    } cases[] = {
        {"", "", true, false, "POPUPMESSAGE=0"},
        {"[ZX]\r\nPOPUPMESSAGE=0\r\n", "", true, true, "POPUPMESSAGE=1"},
        {"", "[ZX]\r\nFORCEPOPUPMESSAGE=1\r\n", false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCfg);
        WriteText(m_dir / "cfg.ini", c.pszCfg);
        WriteText(m_dir / "upgrade.ini", c.pszUpgrade);
        m_shell.Clear();
        CAdDlg* pNews = CAdDlg::Open();
        ASSERT_NE(pNews, nullptr);
        const HWND hNews = pNews->m_hWnd;
        EXPECT_FALSE(::IsWindowVisible(hNews));
        ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(hNews) != FALSE; }, 3000));
        Pump(200);
        RECT rc, rcClient;
        ::GetWindowRect(hNews, &rc);
        ::GetClientRect(hNews, &rcClient);
        const uim::Pt pt = uim::KeepLowerEdgeOnScreen(
            uim::NewsWindowPlace(::GetSystemMetrics(SM_CXFULLSCREEN), ::GetSystemMetrics(SM_CYFULLSCREEN),
                                 rcClient.right, rc.bottom - rc.top),
            rc.bottom - rc.top, ::GetSystemMetrics(SM_CYSCREEN));
        EXPECT_EQ(rc.left, pt.x);
        EXPECT_EQ(rc.top, pt.y);
        HWND hBox = ::GetDlgItem(hNews, IDC_NEWS_DONT_SHOW);
        EXPECT_EQ(::IsWindowVisible(hBox) != FALSE, c.bBoxShown);
        EXPECT_EQ(::SendMessageW(hBox, BM_GETCHECK, 0, 0) == BST_CHECKED, c.bTicked);
        if (c.pszAfterClick) {
            const POINT ptBox = CenterOf(hBox);
            Click(ptBox.x, ptBox.y);
            Pump(300);
            EXPECT_NE(ReadText(m_dir / "cfg.ini").find(c.pszAfterClick), std::string::npos);
        }
        HWND hView = ::GetDlgItem(hNews, IDC_HTML_PLACEHOLDER);
        EXPECT_EQ(WindowText(hView), L"News\r\n\r\nRead more");
        const std::vector<std::string> layout = CheckLayoutWrapped(hNews);
        EXPECT_TRUE(layout.empty()) << (layout.empty() ? "" : layout[0]);
        if (c.bBoxShown && !c.bTicked)
            SaveWindowScreenshot(hNews, "news-" + std::to_string(ScreenDpi()) + "dpi");
        ::SetForegroundWindow(hNews);
        ::SetFocus(hView);
        Pump(100);
        KeyPress(VK_ESCAPE);
        EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(hNews); }, 3000));
        EXPECT_EQ(CAdDlg::Alive(), 0);
    }
}

// The privacy settings: the box shows the consent; OK stores the box,
// Cancel stores nothing.
TEST_F(InfoFrameGui, PrivacySettingsConsentOnOkOnlyAndLayout)
{
    Open("fat-disk.img", "info-privacy.img");
    const struct {
        const char* pszBefore;
        bool bTicked;
        WORD vkClose;
        const char* pszAfter;
    } cases[] = {
        {"1", true, VK_RETURN, "ExperienceValue=0"},
        {"0", false, VK_RETURN, "ExperienceValue=1"},
        {"1", true, VK_ESCAPE, "ExperienceValue=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pszBefore) + (c.vkClose == VK_RETURN ? " OK" : " Cancel"));
        WriteText(m_dir / "Other.ini", std::string("[UserExperience]\r\nExperienceValue=") + c.pszBefore + "\r\n");
        bool bTicked = !c.bTicked;
        std::vector<std::string> layout;
        std::wstring strTitle;
        RunCommandWindow(uim::CmdPrivacySettings, [&](HWND hDlg) {
            ::Sleep(200);
            HWND hBox = ::GetDlgItem(hDlg, IDC_GDPR_CONSENT);
            bTicked = ::SendMessageW(hBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
            strTitle = WindowText(hDlg);
            layout = CheckLayoutWrapped(hDlg);
            SaveWindowScreenshot(hDlg, "privacy-" + std::to_string(ScreenDpi()) + "dpi");
            const POINT pt = CenterOf(hBox);
            Click(pt.x, pt.y);
            ::Sleep(300);
            ::SetFocus(::GetDlgItem(hDlg, IDOK));
            PressAndWaitGone(hDlg, c.vkClose);
        });
        EXPECT_EQ(bTicked, c.bTicked);
        EXPECT_EQ(strTitle, m_lang.Shipped(L"1346"));
        EXPECT_TRUE(layout.empty()) << (layout.empty() ? "" : layout[0]);
        EXPECT_NE(ReadText(m_dir / "Other.ini").find(c.pszAfter), std::string::npos) << ReadText(m_dir / "Other.ini");
    }
}

} // namespace

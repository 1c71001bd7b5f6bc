// The real program, started once from a program folder of its own, driven by
// real input: the start-up notice of a newer release and its don't-remind
// box, About from the program menu, the check for updates against a
// loopback server that answers a newer release, the same release and
// nothing, F1 with a stand-in help program, and the privacy settings
// switching the usage events on and off. The loopback server stands in for
// the update server and the usage-data collector; nothing reaches the
// network.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "diskimage.h"
#include "engine/lang/translang.h"
#include "guiharness.h"
#include "infotest.h"
#include "mainwindowtest.h"
#include "platform/http.h"
#include "platform/process.h"
#include "programrun.h"
#include "services/progver.h"
#include "shippedlang.h"
#include "testenv.h"
#include "uimodel/maincmds.h"

namespace {

namespace fs = std::filesystem;
using namespace gui;

std::wstring Env(const wchar_t* pszName)
{
    wchar_t sz[1024] = {};
    const DWORD n = ::GetEnvironmentVariableW(pszName, sz, 1024);
    return n && n < 1024 ? std::wstring(sz) : std::wstring();
}

// A path of the host as the test program reaches it (drive Z: is the host's root).
fs::path HostPath(const std::wstring& str)
{
    return fs::path(!str.empty() && str[0] == L'/' ? L"Z:" + str : str);
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t CountOf(const std::string& strAll, const std::string& strPart)
{
    size_t n = 0;
    for (size_t i = strAll.find(strPart); i != std::string::npos; i = strAll.find(strPart, i + 1))
        ++n;
    return n;
}

// The language file with some of its texts replaced, kept in UTF-16LE.
void ReplaceTexts(const fs::path& file, const std::vector<std::pair<std::wstring, std::wstring>>& texts)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::wstring strOut = L"\uFEFF";
    for (std::wstring strLine : SplitLangLines(bytes)) {
        for (const auto& [strKey, strValue] : texts)
            if (strLine.rfind(strKey + L"=", 0) == 0)
                strLine = strKey + L"=" + strValue;
        strOut += strLine + L"\r\n";
    }
    std::ofstream out(file, std::ios::binary);
    for (wchar_t ch : strOut) {
        out.put(static_cast<char>(ch & 0xFF));
        out.put(static_cast<char>(ch >> 8));
    }
}

struct TopFind {
    DWORD dwPid;
    int nItem;
    HWND hFound = nullptr;
};

// A visible dialog of the program that has the control, or null.
HWND ProgramDialog(DWORD dwPid, int nItem)
{
    TopFind f{dwPid, nItem};
    ::EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
            auto* p = reinterpret_cast<TopFind*>(l);
            DWORD dwPid = 0;
            ::GetWindowThreadProcessId(h, &dwPid);
            wchar_t szClass[16] = {};
            ::GetClassNameW(h, szClass, 16);
            if (dwPid == p->dwPid && ::IsWindowVisible(h) && wcscmp(szClass, L"#32770") == 0 &&
                (p->nItem == 0 || ::GetDlgItem(h, p->nItem))) {
                p->hFound = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.hFound;
}

HWND ProgramMainWindow(DWORD dwPid)
{
    TopFind f{dwPid, 0};
    ::EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
            auto* p = reinterpret_cast<TopFind*>(l);
            DWORD dwPid = 0;
            ::GetWindowThreadProcessId(h, &dwPid);
            if (dwPid == p->dwPid && ::IsWindowVisible(h) && ::GetDlgItem(h, 0xE900)) {
                p->hFound = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.hFound;
}

int RunningCopies(const wchar_t* pszName)
{
    int n = 0;
    for (const std::wstring& strName : PlatRunningProcessNames())
        n += _wcsicmp(strName.c_str(), pszName) == 0 ? 1 : 0;
    return n;
}

class ProgramInfoGui : public testing::Test {
protected:
    void SetUp() override
    {
        m_strServer = Env(L"ZX_LOOPBACK_URL");
        if (m_strServer.empty()) {
            const char* pszCi = std::getenv("CI");
            if (pszCi && std::string(pszCi) == "true")
                FAIL() << "ZX_LOOPBACK_URL is not set: run through run-gui-loopback.sh";
            GTEST_SKIP() << "run by run-gui-loopback.sh, which starts the loopback server";
        }
        m_log = HostPath(Env(L"ZX_LOOPBACK_LOG"));
        // A folder with blanks in its path, as "Program Files" is: the help
        // program must still start as itself, its path quoted.
        m_dir = m_tmp.Path() / "Zeltrix Program Files";
        fs::create_directories(m_dir);
        ASSERT_TRUE(MakeProgramFolder(m_dir));
        // The update information comes from the loopback server; no
        // distribution channel stops the start's check.
        std::ofstream(m_dir / "cfg.ini") << "[Language]\r\nLANGUAGE=lang\\en.txt;9\r\nLANGCHANGED=1\r\n";
        std::ofstream(m_dir / "Other.ini") << "[UserExperience]\r\nExperienceValue=0\r\n";
        std::ofstream(m_dir / "wnd.ini") << "[MainWidow]\r\nX=0\r\nY=0\r\nWidth=1280\r\nHeight=900\r\nMAX=0\r\n";
        ReplaceTexts(m_dir / "lang" / "en.txt", {{L"3147", m_strServer + L"/staged/ZXupgrade.ini"},
                                                {L"3143", m_strServer + L"/download"}});
        wchar_t szSelf[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
        fs::copy_file(fs::path(szSelf).parent_path() / "zx-standin.exe", m_dir / "Help.exe");
        std::ofstream(m_dir / "Help.exe.linger") << 60000;
        std::ofstream(m_dir / "Help.exe.cmdline");
        CopyImage(zxtest::FixturePath("recog-mbr.img"), m_dir / "mbr.img");
        ::SetEnvironmentVariableW(L"ZELTRIX_DISKS", zxtest::DiskEntry(m_dir / "mbr.img").c_str());
        ::SetEnvironmentVariableW(L"ZELTRIX_COLLECTOR", (m_strServer + L"/collect").c_str());
        ASSERT_TRUE(m_texts.Load());
    }
    void TearDown() override
    {
        ::SetEnvironmentVariableW(L"ZELTRIX_DISKS", nullptr);
        ::SetEnvironmentVariableW(L"ZELTRIX_COLLECTOR", nullptr);
        Stage("");
        MoveMouse(5, 5);
        Pump(50);
    }
    // What the update server answers next: the file, or nothing (404).
    void Stage(const std::string& strBody)
    {
        if (m_strServer.empty())
            return;
        const PlatHttpResult r =
            PlatGetHttp()->Post(m_strServer + L"/stage/ZXupgrade.ini", strBody, L"text/plain", 5000);
        EXPECT_TRUE(r.bSent && r.nStatus == 200) << "the loopback server took no file";
    }
    // Clicks the program menu's entry of the command, as a user does.
    void ChooseFromProgramMenu(HWND hMain, unsigned nCmd)
    {
        RECT rc;
        ::GetWindowRect(hMain, &rc);
        int x = rc.right - rc.left - 1;
        for (int nId : {5258, 5260, 5263, 5262})
            x -= BitmapSize(nId).cx / 3;
        const POINT pt = WindowPoint(hMain, x + BitmapSize(5262).cx / 6, 16);
        Click(pt.x, pt.y);
        HWND hMenu = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (hMenu = ProgramDialog(m_program.pi.dwProcessId, 0)) != nullptr; }, 8000));
        ::Sleep(300);
        const std::vector<uim::CaptionMenuEntry> entries = uim::CaptionMenuEntries(false, false);
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].nCmd != nCmd)
                continue;
            const POINT ptRow = WindowPoint(hMenu, 100, 8 + 24 * static_cast<int>(i) + 12);
            MoveMouse(ptRow.x, ptRow.y);
            ::Sleep(200);
            Click(ptRow.x, ptRow.y);
            return;
        }
        ADD_FAILURE() << "no program menu entry for " << nCmd;
    }
    HWND WaitForDialog(int nItem, int nMs = 10000)
    {
        HWND h = nullptr;
        WaitUntil([&] { return (h = ProgramDialog(m_program.pi.dwProcessId, nItem)) != nullptr; }, nMs);
        return h;
    }

    std::wstring m_strServer;
    fs::path m_log;
    zxtest::TempDir m_tmp;
    fs::path m_dir;  // the program's folder
    Program m_program;
    CShippedLang m_texts;
};

constexpr const char* kNewer = "[version]\r\nmaj=9\r\nmin=0\r\nthrid=0\r\n[messageen]\r\nnum=1\r\nmsg1=Faster\r\n";
constexpr int kIdNotes = 1469, kIdNoRemind = 1451, kIdUpToDateLink = 1466, kIdAboutLink = 1088;

TEST_F(ProgramInfoGui, UpdatesAboutHelpAndConsentByRealInput)
{
    // The start: the newer release is noticed, with its don't-remind box.
    Stage(kNewer);
    ASSERT_TRUE(m_program.Start(m_dir));
    HWND hMain = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (hMain = ProgramMainWindow(m_program.pi.dwProcessId)) != nullptr; }, 60000));
    HWND hNotice = WaitForDialog(kIdNotes, 20000);
    ASSERT_NE(hNotice, nullptr) << "no notice of the newer release at the start";
    ::Sleep(300);
    HWND hBox = ::GetDlgItem(hNotice, kIdNoRemind);
    EXPECT_TRUE(::IsWindowVisible(hBox));
    POINT pt = CenterOf(hBox);
    Click(pt.x, pt.y);
    // The box's answer and the release it was given for are written one key
    // after the other: the file is read once all of them are in.
    auto allIn = [&] {
        const std::string str = ReadAll(m_dir / "cfg.ini");
        for (const char* psz : {"POPUPMESSAGE=0", "maj=9", "min=0", "thrid=0"})
            if (str.find(psz) == std::string::npos)
                return false;
        return true;
    };
    EXPECT_TRUE(WaitUntil(allIn, 10000));
    const std::string strCfg = ReadAll(m_dir / "cfg.ini");
    for (const char* psz : {"maj=9", "min=0", "thrid=0"})
        EXPECT_NE(strCfg.find(psz), std::string::npos) << psz << " in " << strCfg;
    PressAndWaitGone(hNotice, VK_ESCAPE);
    EXPECT_TRUE(Gone(hNotice));

    // About from the program menu: its size and OK's place; F1 opens
    // nothing there; Enter closes it.
    ::SetForegroundWindow(hMain);
    ChooseFromProgramMenu(hMain, uim::CmdAppAbout);
    HWND hAbout = WaitForDialog(kIdAboutLink);
    ASSERT_NE(hAbout, nullptr);
    ::Sleep(300);
    RECT rcWnd, rcClient, rcOk;
    ::GetWindowRect(hAbout, &rcWnd);
    ::GetClientRect(hAbout, &rcClient);
    ::GetWindowRect(::GetDlgItem(hAbout, IDOK), &rcOk);
    ::MapWindowPoints(nullptr, hAbout, reinterpret_cast<POINT*>(&rcOk), 2);
    EXPECT_EQ(rcWnd.right - rcWnd.left, ScaledPx(580));
    EXPECT_EQ(rcWnd.bottom - rcWnd.top, ScaledPx(260));
    EXPECT_EQ(rcClient.right - rcOk.right, ScaledPx(21));
    EXPECT_EQ(rcClient.bottom - rcOk.bottom, ScaledPx(16));
    SaveWindowScreenshot(hAbout, "program-about");
    KeyPress(VK_F1);
    ::Sleep(800);
    EXPECT_EQ(ProgramDialog(m_program.pi.dwProcessId, 0xFFFF), nullptr) << "F1 showed a message";
    EXPECT_FALSE(fs::exists(m_dir / "calls.txt")) << "F1 in About started help";
    PressAndWaitGone(hAbout, VK_RETURN);
    EXPECT_TRUE(Gone(hAbout));

    // The check for updates from the program menu: a newer release (no
    // don't-remind box when asked for), the same release, nothing at all.
    ::SetForegroundWindow(hMain);
    ChooseFromProgramMenu(hMain, uim::CmdAppCheckUpdate);
    HWND hNewer = WaitForDialog(kIdNotes);
    ASSERT_NE(hNewer, nullptr);
    ::Sleep(300);
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(hNewer, kIdNoRemind)));
    SaveWindowScreenshot(hNewer, "program-update-newer");
    PressAndWaitGone(hNewer, VK_ESCAPE);
    EXPECT_TRUE(WaitUntil([&] { return ProgramDialog(m_program.pi.dwProcessId, 1030) == nullptr; }));

    char szSame[128];
    const ProgramVersion v = GetProgramVersion();
    std::snprintf(szSame, sizeof(szSame), "[version]\r\nmaj=%d\r\nmin=%d\r\nthrid=%d\r\n", v.nMajor, v.nMinor, v.nThird);
    Stage(szSame);
    ::SetForegroundWindow(hMain);
    ChooseFromProgramMenu(hMain, uim::CmdAppCheckUpdate);
    HWND hSame = WaitForDialog(kIdUpToDateLink);
    ASSERT_NE(hSame, nullptr);
    ::Sleep(300);
    SaveWindowScreenshot(hSame, "program-update-current");
    PressAndWaitGone(hSame, VK_RETURN);
    EXPECT_TRUE(WaitUntil([&] { return ProgramDialog(m_program.pi.dwProcessId, 1030) == nullptr; }));

    Stage("");
    ::SetForegroundWindow(hMain);
    ChooseFromProgramMenu(hMain, uim::CmdAppCheckUpdate);
    HWND hMessage = WaitForDialog(0xFFFF);
    ASSERT_NE(hMessage, nullptr);
    ::Sleep(300);
    EXPECT_NE(WindowText(::GetDlgItem(hMessage, 0xFFFF)).find(m_texts.Shipped(L"0143")), std::wstring::npos);
    EXPECT_EQ(ProgramDialog(m_program.pi.dwProcessId, kIdNotes), nullptr);
    EXPECT_EQ(ProgramDialog(m_program.pi.dwProcessId, kIdUpToDateLink), nullptr);
    PressAndWaitGone(hMessage, VK_RETURN);
    EXPECT_TRUE(WaitUntil([&] { return ProgramDialog(m_program.pi.dwProcessId, 1030) == nullptr; }));
    EXPECT_EQ(ProgramDialog(m_program.pi.dwProcessId, kIdNotes), nullptr);
    EXPECT_EQ(ProgramDialog(m_program.pi.dwProcessId, kIdUpToDateLink), nullptr);

    // F1 starts the help program on its first page; a second F1 ends the
    // first before it starts the next.
    ::SetForegroundWindow(hMain);
    ::Sleep(200);
    KeyPress(VK_F1);
    ASSERT_TRUE(WaitUntil([&] { return FileLines((m_dir / "calls.txt").wstring()).size() == 1; }, 10000));
    KeyPress(VK_F1);
    ASSERT_TRUE(WaitUntil([&] { return FileLines((m_dir / "calls.txt").wstring()).size() == 2; }, 10000));
    EXPECT_EQ(FileLines((m_dir / "calls.txt").wstring()),
              (std::vector<std::string>{"Help.exe|index.html", "Help.exe|index.html"}));
    // Started by its full path, quoted: the blanks in the folder split nothing.
    const std::string strQuoted = "\"" + (m_dir / "Help.exe").string() + "\" index.html";
    EXPECT_EQ(FileLines((m_dir / "Help.exe.cmdline").wstring()), (std::vector<std::string>{strQuoted, strQuoted}));
    EXPECT_TRUE(WaitUntil([] { return RunningCopies(L"Help.exe") == 1; }));
    // The viewer that stays open is let go: nothing of this test outlives it.
    fs::remove(m_dir / "Help.exe.linger");
    EXPECT_TRUE(WaitUntil([] { return RunningCopies(L"Help.exe") == 0; }));

    // Consent given in the privacy settings: the next usage event (About's)
    // reaches the collector; consent taken back: the next one does not.
    for (const bool bConsent : {true, false}) {
        SCOPED_TRACE(bConsent ? "consent given" : "consent taken back");
        ::PostMessageW(hMain, WM_COMMAND, uim::CmdPrivacySettings, 0);
        HWND hPrivacy = WaitForDialog(1328);
        ASSERT_NE(hPrivacy, nullptr);
        ::Sleep(300);
        HWND hConsent = ::GetDlgItem(hPrivacy, 1328);
        EXPECT_EQ(::SendMessageW(hConsent, BM_GETCHECK, 0, 0) == BST_CHECKED, !bConsent);
        pt = CenterOf(hConsent);
        Click(pt.x, pt.y);
        ::Sleep(300);
        EXPECT_EQ(::SendMessageW(hConsent, BM_GETCHECK, 0, 0) == BST_CHECKED, bConsent);
        ::SetFocus(::GetDlgItem(hPrivacy, IDOK));
        PressAndWaitGone(hPrivacy, VK_RETURN);
        EXPECT_NE(ReadAll(m_dir / "Other.ini").find(bConsent ? "ExperienceValue=1" : "ExperienceValue=0"),
                  std::string::npos);
        const size_t nBefore = CountOf(ReadAll(m_log), "about");
        ::PostMessageW(hMain, WM_COMMAND, uim::CmdAppAbout, 0);
        hAbout = WaitForDialog(kIdAboutLink);
        ASSERT_NE(hAbout, nullptr);
        ::Sleep(200);
        PressAndWaitGone(hAbout, VK_ESCAPE);
        if (bConsent) {
            EXPECT_TRUE(WaitUntil([&] { return CountOf(ReadAll(m_log), "about") == nBefore + 1; }, 15000))
                << ReadAll(m_log);
        } else {
            ::Sleep(3000);
            EXPECT_EQ(CountOf(ReadAll(m_log), "about"), nBefore);
        }
    }

    ::PostMessageW(hMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(m_program.Wait(30000), 0);
}

} // namespace

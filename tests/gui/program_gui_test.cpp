// The real program started without arguments from a program folder made for
// the test, on copies of the test images: the start screen, the main window,
// a second start, the close that keeps the window's place, a start without
// disks, the set-up every start does, and the language offer of a first
// start.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>
#include <string>

#include "afx/afxwin.h"
#include "diskimage.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "programrun.h"
#include "testenv.h"
#include "uimodel/langchoice.h"

namespace {

namespace fs = std::filesystem;
using namespace gui;

struct Found {
    DWORD dwPid;
    HWND hMain = nullptr;
    HWND hSplash = nullptr;
};

BOOL CALLBACK FindTop(HWND h, LPARAM l)
{
    auto* f = reinterpret_cast<Found*>(l);
    DWORD dwPid = 0;
    ::GetWindowThreadProcessId(h, &dwPid);
    if (dwPid != f->dwPid || !::IsWindowVisible(h))
        return TRUE;
    if (::GetDlgItem(h, 1219))
        f->hSplash = h;
    else if (::GetDlgItem(h, 0xE900) || ::GetWindowTextLengthW(h) > 0)
        f->hMain = h;
    return TRUE;
}

std::wstring ReadIni(const fs::path& file, const wchar_t* pszSection, const wchar_t* pszKey)
{
    wchar_t sz[100] = {};
    ::GetPrivateProfileStringW(pszSection, pszKey, L"<none>", sz, 100, file.wstring().c_str());
    return sz;
}

class ProgramGui : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MakeProgramFolder(m_dir.Path()));
        CopyImage(zxtest::FixturePath("recog-mbr.img"), m_dir / "mbr.img");
        CopyImage(zxtest::FixturePath("recog-gpt.img"), m_dir / "gpt.img");
        const std::wstring strList =
            zxtest::DiskEntry(m_dir / "mbr.img") + L";" + zxtest::DiskEntry(m_dir / "gpt.img");
        ::SetEnvironmentVariableW(L"ZELTRIX_DISKS", strList.c_str());
    }
    void TearDown() override
    {
        ::SetEnvironmentVariableW(L"ZELTRIX_DISKS", nullptr);
        MoveMouse(5, 5);
        Pump(50);
    }
    zxtest::TempDir m_dir;
};

TEST_F(ProgramGui, StartSecondStartAndClose)
{
    std::ofstream(m_dir / "wnd.ini") << "[MainWidow]\r\nX=20\r\nY=10\r\nWidth=1280\r\nHeight=900\r\nMAX=0\r\n";
    Program first;
    ASSERT_TRUE(first.Start(m_dir.Path()));
    Found f{first.pi.dwProcessId};
    std::wstring strStatus;
    ASSERT_TRUE(PumpUntil(
        [&] {
            f.hMain = f.hSplash = nullptr;
            ::EnumWindows(FindTop, reinterpret_cast<LPARAM>(&f));
            if (f.hSplash) {
                wchar_t sz[200] = {};
                ::GetDlgItemTextW(f.hSplash, 1219, sz, 200);
                if (sz[0])
                    strStatus = sz;
            }
            return f.hMain != nullptr;
        },
        60000));
    Pump(1500);
    RECT rc;
    ::GetWindowRect(f.hMain, &rc);
    EXPECT_EQ(rc.left, 20);
    EXPECT_EQ(rc.top, 10);
    EXPECT_EQ(rc.right - rc.left, 1280);
    SaveWindowScreenshot(f.hMain, "program-main-window");
    if (!strStatus.empty()) {
        EXPECT_EQ(strStatus.rfind(L"Reading", 0), 0u) << std::string(strStatus.begin(), strStatus.end());
    }

    // A second start ends at once with code 0; the first stays and comes
    // forward, restored from the task bar.
    ::ShowWindow(f.hMain, SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([&] { return ::IsIconic(f.hMain) != FALSE; }, 5000));
    Program second;
    ASSERT_TRUE(second.Start(m_dir.Path()));
    EXPECT_EQ(second.Wait(20000), 0);
    EXPECT_TRUE(::IsWindow(f.hMain));
    EXPECT_TRUE(PumpUntil([&] { return !::IsIconic(f.hMain); }, 5000));
    EXPECT_TRUE(PumpUntil([&] { return ::GetForegroundWindow() == f.hMain; }, 5000));

    // The close keeps the place and ends the program through its exit.
    ::PostMessageW(f.hMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.Wait(20000), 0);
    const fs::path ini = m_dir / "wnd.ini";
    EXPECT_EQ(ReadIni(ini, L"MainWidow", L"X"), L"20");
    EXPECT_EQ(ReadIni(ini, L"MainWidow", L"Width"), L"1280");
    EXPECT_EQ(ReadIni(ini, L"MainWidow", L"MAX"), L"0");
    EXPECT_NE(ReadIni(ini, L"SplitCtrl", L"Value"), L"<none>");
}

TEST_F(ProgramGui, NoDisksSaysSoAndEnds)
{
    ::SetEnvironmentVariableW(L"ZELTRIX_DISKS", (m_dir / "none.img").wstring().c_str());
    Program p;
    ASSERT_TRUE(p.Start(m_dir.Path()));
    HWND hBox = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            hBox = ::FindWindowW(L"#32770", nullptr);
            DWORD dwPid = 0;
            if (hBox)
                ::GetWindowThreadProcessId(hBox, &dwPid);
            return hBox && dwPid == p.pi.dwProcessId && ::IsWindowVisible(hBox);
        },
        60000));
    // The box's texts, read through the window messages (the box is another
    // process's) once it has its controls.
    Pump(1000);
    std::vector<std::wstring> texts;
    ::EnumChildWindows(
        hBox,
        [](HWND h, LPARAM l) -> BOOL {
            wchar_t sz[300] = {};
            ::SendMessageW(h, WM_GETTEXT, 300, reinterpret_cast<LPARAM>(sz));
            reinterpret_cast<std::vector<std::wstring>*>(l)->push_back(sz);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    std::string strSeen;
    for (const std::wstring& t : texts)
        strSeen += std::string(t.begin(), t.end()) + "|";
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"No disk could be read. The program ends."), texts.end())
        << strSeen;
    ::PostMessageW(hBox, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(p.Wait(20000), 0);
}

// ---- the set-up every start does ----

const wchar_t* const kSessionManager = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// BootExecute of this Wine prefix (the program under test runs in the same one).
bool ReadBootExecute(std::vector<std::wstring>* pList)
{
    HKEY hKey = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
        return false;
    std::vector<wchar_t> data(4096, L'\0');
    DWORD cb = static_cast<DWORD>(data.size() * sizeof(wchar_t)), dwType = 0;
    const LONG n = ::RegQueryValueExW(hKey, L"BootExecute", nullptr, &dwType, reinterpret_cast<BYTE*>(data.data()), &cb);
    ::RegCloseKey(hKey);
    if (n != ERROR_SUCCESS || dwType != REG_MULTI_SZ)
        return false;
    pList->clear();
    for (const wchar_t* p = data.data(); p < data.data() + cb / sizeof(wchar_t) && *p; p += wcslen(p) + 1)
        pList->push_back(p);
    return true;
}

bool WriteBootExecute(const std::vector<std::wstring>& list)
{
    std::vector<wchar_t> data;
    for (const std::wstring& s : list) {
        data.insert(data.end(), s.begin(), s.end());
        data.push_back(L'\0');
    }
    data.push_back(L'\0');
    HKEY hKey = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &hKey) != ERROR_SUCCESS)
        return false;
    const LONG n = ::RegSetValueExW(hKey, L"BootExecute", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                                    static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    ::RegCloseKey(hKey);
    return n == ERROR_SUCCESS;
}

std::string FileText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ProgramGui, StartSetsUpTheBootTimeFilesBootExecuteAndTheLoginDay)
{
    const fs::path native = m_dir / "native" / "wlh" / "amd64" / "fre";
    fs::create_directories(native);
    std::ofstream(native / "kvzx.exe") << "boot-time program of the test";
    std::ofstream(native / "kvzx.sys") << "driver of the test";
    wchar_t szWindows[MAX_PATH] = {};
    ASSERT_GT(::GetSystemWindowsDirectoryW(szWindows, MAX_PATH), 0u);
    const fs::path windows(szWindows);
    std::ofstream(windows / "kvmark.tag") << "x";
    std::vector<std::wstring> before;
    const bool bHadList = ReadBootExecute(&before);
    // Our entry without a restart to wait for goes; another program's stays.
    ASSERT_TRUE(WriteBootExecute({L"autocheck autochk *", L"kvzx", L"KVZX other"}));

    Program p;
    ASSERT_TRUE(p.Start(m_dir.Path()));
    Found f{p.pi.dwProcessId};
    ASSERT_TRUE(PumpUntil(
        [&] {
            f.hMain = nullptr;
            ::EnumWindows(FindTop, reinterpret_cast<LPARAM>(&f));
            return f.hMain != nullptr;
        },
        60000));
    Pump(1000);
    ::PostMessageW(f.hMain, WM_CLOSE, 0, 0);
    EXPECT_EQ(p.Wait(20000), 0);

    EXPECT_EQ(FileText(windows / "kvzx.exe"), "boot-time program of the test");
    EXPECT_EQ(FileText(windows / "system32" / "kvzx.sys"), "driver of the test");
    EXPECT_FALSE(fs::exists(windows / "kvmark.tag"));
    std::vector<std::wstring> after;
    ASSERT_TRUE(ReadBootExecute(&after));
    EXPECT_EQ(after, (std::vector<std::wstring>{L"autocheck autochk *", L"KVZX other"}));
    // The first day of use: both dates are today (nothing is sent: consent 0).
    SYSTEMTIME st = {};
    ::GetLocalTime(&st);
    wchar_t szToday[16] = {};
    swprintf(szToday, 16, L"%04d%02d%02d", st.wYear, st.wMonth, st.wDay);
    EXPECT_EQ(ReadIni(m_dir / "cfg.ini", L"Other", L"fdate"), szToday);
    EXPECT_EQ(ReadIni(m_dir / "cfg.ini", L"Other", L"ldate"), szToday);

    std::error_code ec;
    fs::remove(windows / "kvzx.exe", ec);
    fs::remove(windows / "system32" / "kvzx.sys", ec);
    if (bHadList)
        WriteBootExecute(before);
}

// ---- the language offer of a first start ----

struct OfferWindows {
    DWORD dwPid;
    HWND hDialog = nullptr;     // the language dialog (its list is control 1116)
    HWND hBox = nullptr;        // a message box
    HWND hMain = nullptr;
};

BOOL CALLBACK FindOfferWindows(HWND h, LPARAM l)
{
    auto* f = reinterpret_cast<OfferWindows*>(l);
    DWORD dwPid = 0;
    ::GetWindowThreadProcessId(h, &dwPid);
    if (dwPid != f->dwPid || !::IsWindowVisible(h))
        return TRUE;
    wchar_t szClass[64] = {};
    ::GetClassNameW(h, szClass, 64);
    if (::GetDlgItem(h, 1116))
        f->hDialog = h;
    else if (std::wstring(szClass) == L"#32770" && ::GetDlgItem(h, 0xFFFF))
        f->hBox = h;
    else if (::GetDlgItem(h, 0xE900))
        f->hMain = h;
    return TRUE;
}

OfferWindows WaitForOffer(const Program& p, const std::function<bool(const OfferWindows&)>& cond)
{
    OfferWindows f{p.pi.dwProcessId};
    PumpUntil(
        [&] {
            f = OfferWindows{p.pi.dwProcessId};
            ::EnumWindows(FindOfferWindows, reinterpret_cast<LPARAM>(&f));
            return cond(f);
        },
        60000);
    return f;
}

std::wstring OfferText(HWND h)
{
    wchar_t sz[300] = {};
    ::SendMessageW(h, WM_GETTEXT, 300, reinterpret_cast<LPARAM>(sz));
    return sz;
}

// A program folder whose configured language is not the system's, with the
// system language's file and a record for it in language.ini, and the offer
// not yet answered.
class LanguageOfferGui : public ProgramGui {
protected:
    void SetUp() override
    {
        ProgramGui::SetUp();
        m_nSystemId = uim::SystemLanguageId(::GetSystemDefaultLangID());
        m_nConfiguredId = m_nSystemId == 7 ? 12 : 7;
        const fs::path lang = m_dir / "lang";
        fs::copy_file(lang / "en.txt", lang / "sys.txt");
        fs::copy_file(lang / "en.txt", lang / "de.txt");
        m_strConfigured = L"lang\\de.txt;" + std::to_wstring(m_nConfiguredId);
        std::ofstream(m_dir / "cfg.ini") << "[Language]\r\nLANGUAGE=lang\\de.txt;" << m_nConfiguredId << "\r\n"
                                         << "[QD]\r\nurl=test\r\n";
        std::ofstream(m_dir / "language.ini")
            << "[LANG]\r\n0=" << m_nConfiguredId << ";Deutsch;lang/de;Deutsch?;x;\r\n"
            << "1=" << m_nSystemId << ";System language;lang/sys;Use it?;x;\r\n"
            << "2=3;Missing file;lang/none;?;x;\r\n";
        std::ofstream(m_dir / "wnd.ini") << "[MainWidow]\r\nX=0\r\nY=0\r\nWidth=1280\r\nHeight=900\r\nMAX=0\r\n";
    }
    // The dialog of the offer, with the system's language selected and the
    // record without a file left out.
    HWND ExpectOffer(const Program& p)
    {
        const OfferWindows f = WaitForOffer(p, [](const OfferWindows& w) { return w.hDialog != nullptr; });
        EXPECT_TRUE(f.hDialog != nullptr);
        if (!f.hDialog)
            return nullptr;
        Pump(800);
        HWND hList = ::GetDlgItem(f.hDialog, 1116);
        EXPECT_EQ(OfferText(hList), L"System language");
        EXPECT_EQ(::SendMessageW(hList, CB_GETCOUNT, 0, 0), 2);
        EXPECT_EQ(OfferText(f.hDialog), L"Language");
        return f.hDialog;
    }
    void CloseMain(Program& p)
    {
        const OfferWindows f = WaitForOffer(p, [](const OfferWindows& w) { return w.hMain != nullptr; });
        ASSERT_TRUE(f.hMain != nullptr);
        ::PostMessageW(f.hMain, WM_CLOSE, 0, 0);
        EXPECT_EQ(p.Wait(20000), 0);
    }
    int m_nSystemId = 9;
    int m_nConfiguredId = 7;
    std::wstring m_strConfigured;
};

TEST_F(LanguageOfferGui, OkStoresTheSystemLanguage)
{
    Program p;
    ASSERT_TRUE(p.Start(m_dir.Path()));
    HWND hDlg = ExpectOffer(p);
    ASSERT_TRUE(hDlg != nullptr);
    SaveWindowScreenshot(hDlg, "language-offer");
    const POINT pt = CenterOf(::GetDlgItem(hDlg, IDOK));
    Click(pt.x, pt.y);
    CloseMain(p);
    const fs::path cfg = m_dir / "cfg.ini";
    EXPECT_EQ(ReadIni(cfg, L"Language", L"LANGUAGE"), L"lang\\sys.txt;" + std::to_wstring(m_nSystemId));
    EXPECT_EQ(ReadIni(cfg, L"Language", L"LANGCHANGED"), L"1");

    // Answered once: the next start makes no offer.
    Program again;
    ASSERT_TRUE(again.Start(m_dir.Path()));
    const OfferWindows f =
        WaitForOffer(again, [](const OfferWindows& w) { return w.hMain != nullptr || w.hDialog != nullptr; });
    EXPECT_TRUE(f.hDialog == nullptr);
    CloseMain(again);
}

TEST_F(LanguageOfferGui, CancelKeepsTheLanguageAndSaysSo)
{
    Program p;
    ASSERT_TRUE(p.Start(m_dir.Path()));
    HWND hDlg = ExpectOffer(p);
    ASSERT_TRUE(hDlg != nullptr);
    const POINT pt = CenterOf(::GetDlgItem(hDlg, IDCANCEL));
    Click(pt.x, pt.y);
    const OfferWindows f = WaitForOffer(p, [](const OfferWindows& w) { return w.hBox != nullptr; });
    ASSERT_TRUE(f.hBox != nullptr);
    Pump(500);
    EXPECT_EQ(OfferText(::GetDlgItem(f.hBox, 0xFFFF)), L"The language stays as it is. You can change it later from the menu.");
    ::PostMessageW(f.hBox, WM_COMMAND, IDOK, 0);
    CloseMain(p);
    const fs::path cfg = m_dir / "cfg.ini";
    EXPECT_EQ(ReadIni(cfg, L"Language", L"LANGUAGE"), m_strConfigured);
    EXPECT_EQ(ReadIni(cfg, L"Language", L"LANGCHANGED"), L"1");
}

TEST_F(LanguageOfferGui, NoOfferWhenTheSystemLanguageIsConfigured)
{
    std::ofstream(m_dir / "cfg.ini") << "[Language]\r\nLANGUAGE=lang\\sys.txt;" << m_nSystemId << "\r\n"
                                     << "[QD]\r\nurl=test\r\n";
    Program p;
    ASSERT_TRUE(p.Start(m_dir.Path()));
    const OfferWindows f =
        WaitForOffer(p, [](const OfferWindows& w) { return w.hMain != nullptr || w.hDialog != nullptr; });
    EXPECT_TRUE(f.hDialog == nullptr);
    CloseMain(p);
    EXPECT_EQ(ReadIni(m_dir / "cfg.ini", L"Language", L"LANGCHANGED"), L"<none>");
}

} // namespace

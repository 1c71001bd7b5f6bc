// The backup product's window by real input: without the product its main
// button offers the download and opens the download page through the shell
// (recorded by a stand-in shell); with the product's uninstall entry in the
// test prefix and a stand-in under its name beside it, the button starts it
// by its full path (the stand-in writes down its start); a product that
// cannot be started is said in a message box. The second button closes; the
// window stays open after the main button. The usage events (recorded by a
// stand-in transport, with the user's consent) follow what happened: a
// start is counted only when the product started. Both looks at both DPIs.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "guienv.h"
#include "guiharness.h"
#include "platform/http.h"
#include "platform/shell.h"
#include "platform/sysinfo.h"
#include "services/gadata.h"
#include "services/gasend.h"
#include "ui/backup/launchbackupdlg.h"
#include "wizardenv.h"

namespace {

using namespace gui;

class CRecordingShell : public IPlatShell {
public:
    bool Open(const std::wstring& strTarget) override
    {
        m_opened.push_back(strTarget);
        return true;
    }
    void ShowMessage(const std::wstring&, const std::wstring&) override {}
    std::vector<std::wstring> m_opened;
};

// The collector: every form posted, answered as sent.
class CRecordingHttp : public IPlatHttp {
public:
    PlatHttpResult Post(const std::wstring&, const std::string& strBody, const std::wstring&, DWORD) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecPosts.push_back(strBody);
        return PlatHttpResult{true, 200, 0};
    }
    PlatHttpResult Download(const std::wstring&, const std::wstring&, DWORD) override { return PlatHttpResult{}; }
    // The event labels posted ("el=" of each event).
    std::vector<std::string> Labels()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> v;
        for (const std::string& s : m_vecPosts) {
            const size_t n = s.find("&el=");
            if (n != std::string::npos)
                v.push_back(s.substr(n + 4, s.find('&', n + 4) - n - 4));
        }
        return v;
    }
    std::mutex m_mutex;
    std::vector<std::string> m_vecPosts;
};

const wchar_t* const kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KAVRO Stovian";

std::filesystem::path ExeFolder()
{
    wchar_t sz[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, sz, MAX_PATH);
    return std::filesystem::path(sz).parent_path();
}

class LaunchBackupGui : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseShippedTexts());
        m_pOld = PlatSetShell(&m_shell);
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey);
        // The consent lives beside the program: a folder of this test's own
        // (the log goes there too while it stands in for the program's).
        m_consent = ExeFolder() / "launch-consent";
        std::filesystem::create_directories(m_consent);
        std::error_code ec;
        std::filesystem::remove(m_consent / "Other.ini", ec);
        PlatSetModulePathForTest((m_consent / "Zeltrix.exe").wstring());
        ASSERT_TRUE(SetSubmitStatus(TRUE));
        SetCollectorUrlForTest(L"https://collect.example.test/collect");
        m_pOldHttp = PlatSetHttp(&m_http);
    }
    void TearDown() override
    {
        WaitForGASendThread(5000);
        PlatSetHttp(m_pOldHttp);
        SetCollectorUrlForTest(nullptr);
        PlatSetModulePathForTest(L"");
        std::error_code ec;
        std::filesystem::remove(m_consent / "Other.ini", ec);
        PlatSetShell(m_pOld);
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey);
        MoveMouse(5, 5);
    }
    // The product's folder with its uninstall entry; Stovian.exe is a copy
    // of the stand-in, or with bBroken a file no system can start.
    std::filesystem::path InstallProduct(bool bBroken)
    {
        const std::filesystem::path dir = ExeFolder() / "Stovian product";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        if (bBroken)
            std::ofstream(dir / "Stovian.exe", std::ios::binary) << "not a program";
        else
            std::filesystem::copy_file(ExeFolder() / "zx-standin.exe", dir / "Stovian.exe");
        const std::wstring strUninstall = L"\"" + (dir / "uninst.exe").wstring() + L"\" /S";
        HKEY hKey = nullptr;
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0, KEY_WRITE, nullptr, &hKey, nullptr) ==
            ERROR_SUCCESS) {
            ::RegSetValueExW(hKey, L"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(strUninstall.c_str()),
                             static_cast<DWORD>((strUninstall.size() + 1) * sizeof(wchar_t)));
            ::RegCloseKey(hKey);
        }
        return dir;
    }
    // Sorted: each event is sent on a thread of its own.
    std::vector<std::string> SentLabels()
    {
        WaitForGASendThread(5000);
        std::vector<std::string> v = m_http.Labels();
        std::sort(v.begin(), v.end());
        return v;
    }
    CRecordingShell m_shell;
    IPlatShell* m_pOld = nullptr;
    CRecordingHttp m_http;
    IPlatHttp* m_pOldHttp = nullptr;
    std::filesystem::path m_consent;
};

} // namespace

TEST_F(LaunchBackupGui, WithoutTheProductTheDownloadPageOpens)
{
    CLaunchBackupDlg dlg;
    std::wstring strMain;
    bool bOpenAfterClick = false;
    const INT_PTR n = RunModalWithDriver([&] { return dlg.DoModal(); }, [&](HWND h) {
        wchar_t sz[128] = {};
        ::GetDlgItemTextW(h, IDC_LAUNCH_MAIN, sz, 128);
        strMain = sz;
        SaveWindowScreenshot(h, "launch-backup-download");
        // The text control lays its markup out in lines of its own width.
        for (const std::string& s : CheckLayout(h))
            if (s.find("id 1354:") == std::string::npos)
                ADD_FAILURE() << s;
        const POINT pt = CenterOf(::GetDlgItem(h, IDC_LAUNCH_MAIN));
        Click(pt.x, pt.y);
        WaitUntil([&] { return !m_shell.m_opened.empty(); }, 3000);
        bOpenAfterClick = ::IsWindowVisible(h) != 0;
        const POINT pt2 = CenterOf(::GetDlgItem(h, IDC_LAUNCH_SECOND));
        Click(pt2.x, pt2.y);
    });
    EXPECT_EQ(strMain, ShippedText(L"1469"));
    EXPECT_EQ(dlg.m_bFound, 0);
    EXPECT_EQ(m_shell.m_opened, std::vector<std::wstring>{ShippedText(L"1463")});
    EXPECT_TRUE(bOpenAfterClick);
    EXPECT_EQ(n, IDCANCEL);
    EXPECT_EQ(SentLabels(), (std::vector<std::string>{"cancel", "download"}));
}

TEST_F(LaunchBackupGui, TheInstalledProductStartsByItsFullPath)
{
    // The product's folder, with a stand-in under its name that writes down its start.
    const std::filesystem::path dir = InstallProduct(false);
    CLaunchBackupDlg dlg;
    std::wstring strMain;
    RunModalWithDriver([&] { return dlg.DoModal(); }, [&](HWND h) {
        wchar_t sz[128] = {};
        ::GetDlgItemTextW(h, IDC_LAUNCH_MAIN, sz, 128);
        strMain = sz;
        SaveWindowScreenshot(h, "launch-backup-start");
        const POINT pt = CenterOf(::GetDlgItem(h, IDC_LAUNCH_MAIN));
        Click(pt.x, pt.y);
        WaitUntil([&] { return std::filesystem::exists(dir / "calls.txt"); }, 5000);
        KeyPress(VK_ESCAPE);
    });
    EXPECT_EQ(dlg.m_bFound, 1);
    EXPECT_EQ(strMain, ShippedText(L"1468"));
    std::ifstream calls(dir / "calls.txt");
    std::string strLine;
    std::getline(calls, strLine);
    EXPECT_EQ(strLine.substr(0, 11), "Stovian.exe");
    EXPECT_TRUE(m_shell.m_opened.empty());
    // Escape closes without the second button: the start alone is counted.
    EXPECT_EQ(SentLabels(), std::vector<std::string>{"launch"});
}

TEST_F(LaunchBackupGui, AStartThatFailsIsSaidAndNotCounted)
{
    InstallProduct(true);
    CLaunchBackupDlg dlg;
    std::wstring strBox;
    bool bOpenAfterBox = false;
    RunModalWithDriver([&] { return dlg.DoModal(); }, [&](HWND h) {
        const POINT pt = CenterOf(::GetDlgItem(h, IDC_LAUNCH_MAIN));
        Click(pt.x, pt.y);
        HWND hBox = nullptr;
        if (!WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, 5000))
            return;
        strBox = MessageText(hBox);
        PaintNow(hBox);
        SaveWindowScreenshot(hBox, "launch-backup-failed");
        KeyPress(VK_RETURN);
        WaitUntil([&] { return !::IsWindow(hBox); }, 3000);
        bOpenAfterBox = ::IsWindowVisible(h) != 0;
        KeyPress(VK_ESCAPE);
    });
    EXPECT_EQ(dlg.m_bFound, 1);
    EXPECT_EQ(strBox, ShippedText(L"1462"));
    EXPECT_TRUE(bOpenAfterBox);
    EXPECT_TRUE(SentLabels().empty());
}

TEST_F(LaunchBackupGui, LayoutOfBothLooks)
{
    for (const bool bProduct : {false, true}) {
        SCOPED_TRACE(bProduct ? "start" : "download");
        if (bProduct)
            InstallProduct(false);
        CLaunchBackupDlg dlg;
        RunModalWithDriver([&] { return dlg.DoModal(); }, [&](HWND h) {
            HDC hdc = ::GetDC(h);
            const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
            ::ReleaseDC(h, hdc);
            // The text control lays its markup out in lines of its own width.
            for (const std::string& s : CheckLayout(h))
                if (s.find("id 1354:") == std::string::npos)
                    ADD_FAILURE() << s;
            PaintNow(h);
            SaveWindowScreenshot(h, std::string("launch-backup-layout-") + (bProduct ? "start-" : "download-") +
                                        std::to_string(nDpi));
            KeyPress(VK_ESCAPE);
        });
        EXPECT_EQ(dlg.m_bFound, bProduct ? 1 : 0);
    }
}

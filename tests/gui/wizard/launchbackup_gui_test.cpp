// The backup product's window by real input: without the product its main
// button offers the download and opens the download page through the shell
// (recorded by a stand-in shell); with the product's uninstall entry in the
// test prefix and a stand-in under its name beside it, the button starts it
// by its full path (the stand-in writes down its start). The second button
// closes; the window stays open after the main button.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "guienv.h"
#include "guiharness.h"
#include "platform/shell.h"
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
    }
    void TearDown() override
    {
        PlatSetShell(m_pOld);
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey);
        MoveMouse(5, 5);
    }
    CRecordingShell m_shell;
    IPlatShell* m_pOld = nullptr;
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
}

TEST_F(LaunchBackupGui, TheInstalledProductStartsByItsFullPath)
{
    // The product's folder, with a stand-in under its name that writes down its start.
    const std::filesystem::path dir = ExeFolder() / "Stovian product";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(ExeFolder() / "zx-standin.exe", dir / "Stovian.exe");
    const std::wstring strUninstall = L"\"" + (dir / "uninst.exe").wstring() + L"\" /S";
    HKEY hKey = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0, KEY_WRITE, nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(hKey, L"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(strUninstall.c_str()),
                     static_cast<DWORD>((strUninstall.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(hKey);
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
}

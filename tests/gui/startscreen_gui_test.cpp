// The start screen over a real scan of two image disks, as the program's
// start runs it: the scan on a worker, its notices sent to the screen. Every
// text the status line takes is recorded (the status control is subclassed),
// so the order is seen however fast the scan is.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "app/startscreen.h"
#include "diskimage.h"
#include "engine/core/engine.h"
#include "guienv.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "services/accessor.h"
#include "testenv.h"

namespace {

using namespace gui;
namespace fs = std::filesystem;

std::vector<std::wstring> s_startTexts;

LRESULT CALLBACK StartStatusRecorder(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (message == WM_SETTEXT && lParam)
        s_startTexts.emplace_back(reinterpret_cast<const wchar_t*>(lParam));
    return ::DefSubclassProc(hWnd, message, wParam, lParam);
}

// The status line without its moving dots.
std::wstring WithoutDots(std::wstring s)
{
    while (!s.empty() && (s.back() == L'.' || s.back() == L' '))
        s.pop_back();
    return s;
}

// "Reading partition X: (N) of disk D" read back: true with N and D when it has that form.
bool ReadPartitionLine(const std::wstring& s, int* pPart, int* pDisk)
{
    const std::wstring strHead = L"Reading partition ";
    const size_t nOpen = s.find(L": (");
    if (s.rfind(strHead, 0) != 0 || nOpen == std::wstring::npos || nOpen > strHead.size() + 1)
        return false;
    return std::swscanf(s.c_str() + nOpen + 2, L"(%d) of disk %d", pPart, pDisk) == 2;
}

TEST(StartScreenGui, LayoutAndStatusThroughARealScan)
{
    TestLang().SetShipped({L"0283", L"0719", L"0720"});
    const fs::path a = GuiImagesDir() / "start-a.img", b = GuiImagesDir() / "start-b.img";
    fs::remove(a);
    fs::remove(b);
    CopyImage(zxtest::FixturePath("fat-disk.img"), a);
    CopyImage(zxtest::FixturePath("fat-disk.img"), b);
    zxtest::ImageDiskList list(zxtest::DiskEntry(a) + L";" + zxtest::DiskEntry(b));

    auto* pScreen = new CStartScreen;
    ASSERT_TRUE(pScreen->Make("9.9.9"));
    pScreen->ShowWindow(SW_SHOW);
    pScreen->UpdateWindow();
    HWND hStatus = ::GetDlgItem(pScreen->m_hWnd, kStartStatusId);
    ASSERT_NE(hStatus, nullptr);
    wchar_t szFirst[200] = {};
    ::GetWindowTextW(hStatus, szFirst, 200);
    s_startTexts.clear();
    ASSERT_TRUE(::SetWindowSubclass(hStatus, StartStatusRecorder, 1, 0));

    // The scan as the program's start runs it.
    std::unique_ptr<IManager> pMgr(CreateObjectMgr());
    pMgr->SetCallback(ManagerScanNotify, pScreen->m_hWnd);
    std::atomic<bool> bDone{false};
    int nInit = 0;
    std::thread scan([&] {
        nInit = pMgr->InitManager();
        bDone = true;
    });
    PumpUntil([&] { return bDone.load(); }, 30000);
    scan.join();
    pMgr->SetCallback(nullptr, nullptr);
    EXPECT_EQ(nInit, 1);

    const std::vector<std::string> problems = CheckLayout(pScreen->m_hWnd);
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems[0]);
    HDC hdc = ::GetDC(nullptr);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(nullptr, hdc);
    SaveWindowScreenshot(pScreen->m_hWnd, "start-screen-" + std::to_string(nDpi) + "dpi");
    // The dots move on while the screen stays.
    const std::wstring strBefore = s_startTexts.empty() ? std::wstring() : s_startTexts.back();
    PumpUntil([&] { return !s_startTexts.empty() && s_startTexts.back() != strBefore; }, 3000);
    const std::wstring strAfter = s_startTexts.empty() ? std::wstring() : s_startTexts.back();
    ::RemoveWindowSubclass(hStatus, StartStatusRecorder, 1);
    pScreen->DestroyWindow();
    delete pScreen;

    // Text 0283 first, then 0719 for partitions of both disks, disk by disk.
    EXPECT_EQ(WithoutDots(szFirst), L"Reading the disks");
    std::vector<std::pair<int, int>> seen;
    for (const std::wstring& s : s_startTexts) {
        int nPart = 0, nDisk = 0;
        if (ReadPartitionLine(WithoutDots(s), &nPart, &nDisk))
            seen.emplace_back(nDisk, nPart);
        else
            EXPECT_EQ(WithoutDots(s), L"Reading the disks") << "a status line of neither form";
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().first, 0);
    EXPECT_EQ(seen.back().first, 1);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LE(seen[i - 1].first, seen[i].first);
    for (const auto& [nDisk, nPart] : seen)
        EXPECT_GE(nPart, 1) << "disk " << nDisk;
    EXPECT_NE(strAfter, strBefore);
    EXPECT_EQ(WithoutDots(strAfter), WithoutDots(strBefore));
}

} // namespace

// The shredder from the main window over road-mbr.img, whose FAT32 volume
// is E: (in this prefix the test's own folder), with the shipped texts: the
// tools panel's message opens it; the system drive's root is refused by
// name; the name column's header box ticks and clears every row and follows
// the rows' own boxes, by mouse and by keyboard; E:'s root is offered for a
// wipe, listed as a folder on No, and on Yes the dialog ends and the main
// window opens its wipe dialog for that very partition.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/mainfrm.h"
#include "engine/core/engine.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "platform/image/imagesystem.h"
#include "testenv.h"
#include "ui/controls/filteredit.h"
#include "ui/disktools/shreddlg.h"
#include "uimodel/toolpanel.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;
namespace fs = std::filesystem;

constexpr int64_t kShredRoadFat32 = 165888;

// Starts a host program from inside Wine; judged by its effect.
bool ShredRoadHost(const std::wstring& strProgram, const std::wstring& strArgs)
{
    std::wstring strLine = strProgram + L" " + strArgs;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!::CreateProcessW(strProgram.c_str(), strLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    ::WaitForSingleObject(pi.hProcess, 10000);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
    return true;
}

std::string ShredRoadUnixPath(const fs::path& p)
{
    using Fn = char*(__cdecl*)(const wchar_t*);
    auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* psz = fn ? fn(p.c_str()) : nullptr;
    if (!psz)
        return std::string();
    std::string str(psz);
    ::HeapFree(::GetProcessHeap(), 0, psz);
    return str;
}

// What Explorer hands a window the user drops files on, sent so that the
// drop has been taken when it returns (a question it asks is left open).
void ShredRoadDrop(HWND hDlg, const std::vector<std::wstring>& vecPaths, bool bSend)
{
    std::wstring strList;
    for (const std::wstring& s : vecPaths)
        strList += s + L'\0';
    strList += L'\0';
    HGLOBAL hMem = ::GlobalAlloc(GHND, sizeof(DROPFILES) + strList.size() * sizeof(wchar_t));
    auto* p = static_cast<DROPFILES*>(::GlobalLock(hMem));
    p->pFiles = sizeof(DROPFILES);
    p->fWide = TRUE;
    std::memcpy(reinterpret_cast<uint8_t*>(p) + sizeof(DROPFILES), strList.data(), strList.size() * sizeof(wchar_t));
    ::GlobalUnlock(hMem);
    DWORD_PTR nResult = 0;
    if (bSend)
        ::SendMessageTimeoutW(hDlg, WM_DROPFILES, reinterpret_cast<WPARAM>(hMem), 0, SMTO_NORMAL, 5000, &nResult);
    else
        ::PostMessageW(hDlg, WM_DROPFILES, reinterpret_cast<WPARAM>(hMem), 0);
}

// The window with the keyboard focus in the thread of hWnd.
HWND ShredRoadFocusOf(HWND hWnd)
{
    GUITHREADINFO gti = {};
    gti.cbSize = sizeof(gti);
    return ::GetGUIThreadInfo(::GetWindowThreadProcessId(hWnd, nullptr), &gti) ? gti.hwndFocus : nullptr;
}

class ShredRoadGui : public MainWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseShippedTexts());
        // E: of this prefix is the test's folder.
        const std::string strHost = ShredRoadUnixPath(m_dir.Path());
        char szPrefix[1024] = {};
        ASSERT_FALSE(strHost.empty());
        ASSERT_GT(::GetEnvironmentVariableA("WINEPREFIX", szPrefix, sizeof(szPrefix)), 0u);
        const std::string strLink = std::string(szPrefix) + "/dosdevices/e:";
        std::ofstream(m_dir.Path() / "marker") << "x";
        ASSERT_TRUE(ShredRoadHost(L"/bin/ln", L"-sfn \"" + fs::path(strHost).wstring() + L"\" \"" +
                                                  fs::path(strLink).wstring() + L"\""));
        ASSERT_TRUE(WaitUntil([] { return ::GetFileAttributesW(L"E:\\marker") != INVALID_FILE_ATTRIBUTES; }, 10000))
            << "E: is not the test's folder";
        fs::remove(m_dir.Path() / "marker");
        PlatSetImageLetters(L"E=disk:0:part:3");
        Open("road-mbr.img", "shredroad.img");
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        PlatSetImageLetters(nullptr);
    }
    static int HeaderImage(HWND hList)
    {
        HDITEMW item{};
        item.mask = HDI_IMAGE | HDI_FORMAT;
        Header_GetItem(ListView_GetHeader(hList), 0, &item);
        return (item.fmt & HDF_IMAGE) ? item.iImage : -1;
    }
    static std::vector<bool> Ticks(HWND hList)
    {
        std::vector<bool> v;
        for (int i = 0, n = ListView_GetItemCount(hList); i < n; ++i)
            v.push_back(ListView_GetCheckState(hList, i) != 0);
        return v;
    }
    static void ClickHeaderName(HWND hList)
    {
        HWND hHeader = ListView_GetHeader(hList);
        RECT rc{};
        Header_GetItemRect(hHeader, 0, &rc);
        POINT pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        ::ClientToScreen(hHeader, &pt);
        Click(pt.x, pt.y);
    }
    // The message box the drop or click asks, its text, answered with the key.
    static std::wstring Answer(int nKey)
    {
        HWND hBox = nullptr;
        if (!WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, 10000))
            return L"(no question)";
        const std::wstring str = MessageText(hBox);
        PressAndWaitGone(hBox, nKey);
        return str;
    }
    zxtest::TempDir m_dir;
};

} // namespace

TEST_F(ShredRoadGui, LayoutFromTheToolsMessageHeaderBoxAndDriveRoots)
{
    std::ofstream(m_dir.Path() / "a.txt") << "first";
    std::ofstream(m_dir.Path() / "b.txt") << "second";
    const std::wstring strA = L"E:\\a.txt", strB = L"E:\\b.txt";

    std::wstring strTitle, strSystemRoot, strRootAsked, strRootAskedAgain, strWipeTitle;
    std::vector<bool> vecDropped, vecCleared, vecTicked, vecOneOff, vecBack;
    int nHeaderDropped = -2, nHeaderCleared = -2, nHeaderTicked = -2, nHeaderOneOff = -2, nHeaderBack = -2;
    int nRowsSystemRoot = -1, nRowsAfterNo = -1, nRowsAfterRemove = -1, nHeaderAfterRemove = -2;
    std::wstring strRootRow;
    bool bShredderGone = false;
    std::vector<std::string> vecLayout;
    IPart* pSelected = nullptr;
    RunModalWithDriver(
        [&] {
            m_pFrame->SendMessage(uim::kMsgShredFiles, 0, 0);
            return INT_PTR(0);
        },
        [&](HWND h) {
            auto drive = [&] {
                HWND hList = ::GetDlgItem(h, IDC_SHRED_LIST);
                strTitle = GetWindowTextOf(h);
                // The system drive's root holds the Windows folder: refused by name.
                ShredRoadDrop(h, {L"C:\\"}, false);
                strSystemRoot = Answer(VK_RETURN);
                nRowsSystemRoot = ListView_GetItemCount(hList);

                ShredRoadDrop(h, {strA, strB}, true);
                vecDropped = Ticks(hList);
                nHeaderDropped = HeaderImage(hList);
                PaintNow(h);
                vecLayout = CheckLayout(h);
                SaveWindowScreenshot(h, "shred-header-ticked");

                ClickHeaderName(hList);
                WaitUntil([&] { return Ticks(hList) == std::vector<bool>{false, false}; }, 5000);
                vecCleared = Ticks(hList);
                nHeaderCleared = HeaderImage(hList);
                PaintNow(h);
                SaveWindowScreenshot(h, "shred-header-clear");
                ClickHeaderName(hList);
                WaitUntil([&] { return Ticks(hList) == std::vector<bool>{true, true}; }, 5000);
                vecTicked = Ticks(hList);
                nHeaderTicked = HeaderImage(hList);

                // The keyboard: the first row's box by Space, off and on again.
                // Focus moves as Tab would move it, on the dialog's own thread.
                ::SetForegroundWindow(h);
                ::SendMessageW(h, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hList), TRUE);
                ListView_SetItemState(hList, 0, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
                if (!WaitUntil([&] { return ::GetFocus() == hList || ShredRoadFocusOf(h) == hList; }, 3000))
                    return;
                KeyPress(VK_SPACE);
                WaitUntil([&] { return Ticks(hList) == std::vector<bool>{false, true}; }, 5000);
                vecOneOff = Ticks(hList);
                nHeaderOneOff = HeaderImage(hList);
                KeyPress(VK_SPACE);
                WaitUntil([&] { return Ticks(hList) == std::vector<bool>{true, true}; }, 5000);
                vecBack = Ticks(hList);
                nHeaderBack = HeaderImage(hList);

                // E:'s root: No lists it as a folder.
                ShredRoadDrop(h, {L"E:\\"}, false);
                strRootAsked = Answer('N');
                WaitUntil([&] { return ListView_GetItemCount(hList) == 3; }, 5000);
                nRowsAfterNo = ListView_GetItemCount(hList);
                wchar_t sz[64] = {};
                ListView_GetItemText(hList, 2, 1, sz, 64);
                strRootRow = sz;
                // Every row is ticked: Remove takes them all.
                ClickOn(::GetDlgItem(h, IDC_SHRED_REMOVE));
                WaitUntil([&] { return ListView_GetItemCount(hList) == 0; }, 5000);
                nRowsAfterRemove = ListView_GetItemCount(hList);
                nHeaderAfterRemove = HeaderImage(hList);

                // Yes: the shredder ends and the wipe dialog opens.
                ShredRoadDrop(h, {L"E:\\"}, false);
                strRootAskedAgain = Answer('Y');
                bShredderGone = WaitUntil([&] { return !::IsWindow(h); }, 10000);
                HWND hWipe = nullptr;
                WaitUntil(
                    [&] {
                        hWipe = FindDialogOf(::GetWindowThreadProcessId(m_pFrame->m_hWnd, nullptr));
                        return hWipe && hWipe != h && ::IsWindowVisible(hWipe);
                    },
                    15000);
                if (hWipe) {
                    strWipeTitle = GetWindowTextOf(hWipe);
                    pSelected = m_pFrame->SelectedPartition();
                    SaveWindowScreenshot(hWipe, "shred-root-wipe");
                    ::PostMessageW(hWipe, WM_COMMAND, IDCANCEL, 0);
                    WaitUntil([&] { return !::IsWindow(hWipe); }, 5000);
                }
            };
            drive();
            for (int i = 0; i < 3; ++i)
                if (HWND hLeft = FindOwnMessageBox())
                    PressAndWaitGone(hLeft, 'N');
            if (::IsWindow(h))
                ::PostMessageW(h, WM_CLOSE, 0, 0);
            WaitUntil([&] { return !::IsWindow(h); }, 5000);
        },
        60000);

    EXPECT_EQ(strTitle, ShippedText(L"1752"));
    std::wstring strRefused = ShippedText(L"1770");
    strRefused.replace(strRefused.find(L"%s"), 2, L"C:\\");
    EXPECT_EQ(strSystemRoot, strRefused);
    EXPECT_EQ(nRowsSystemRoot, 0);
    EXPECT_EQ(vecDropped, (std::vector<bool>{true, true}));
    EXPECT_EQ(nHeaderDropped, 1);
    EXPECT_TRUE(vecLayout.empty()) << testing::PrintToString(vecLayout);
    EXPECT_EQ(vecCleared, (std::vector<bool>{false, false}));
    EXPECT_EQ(nHeaderCleared, 0);
    EXPECT_EQ(vecTicked, (std::vector<bool>{true, true}));
    EXPECT_EQ(nHeaderTicked, 1);
    EXPECT_EQ(vecOneOff, (std::vector<bool>{false, true}));
    EXPECT_EQ(nHeaderOneOff, 0);
    EXPECT_EQ(vecBack, (std::vector<bool>{true, true}));
    EXPECT_EQ(nHeaderBack, 1);
    EXPECT_EQ(strRootAsked, ShippedText(L"1777"));
    EXPECT_EQ(nRowsAfterNo, 3);
    EXPECT_EQ(strRootRow, L"E:\\");
    EXPECT_EQ(nRowsAfterRemove, 0);
    EXPECT_EQ(nHeaderAfterRemove, 0);
    EXPECT_EQ(strRootAskedAgain, ShippedText(L"1777"));
    EXPECT_TRUE(bShredderGone);
    EXPECT_EQ(strWipeTitle, ShippedText(L"0071"));
    EXPECT_EQ(pSelected, PartAt(kShredRoadFat32));
    // Nothing was shredded on the way.
    EXPECT_TRUE(fs::exists(m_dir.Path() / "a.txt"));
    EXPECT_TRUE(fs::exists(m_dir.Path() / "b.txt"));
}

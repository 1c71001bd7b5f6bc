// The app mover wizard's application road: the source-partition page lists
// the lettered partitions, its scan counts the applications registered in
// the test prefix per drive, and only an NTFS partition holding some goes on;
// the application page lists them, ticks decide Next, Back and Next refill
// it, and Next checks the destination and hands the ticked items to the
// moving page through the wizard's job. All by real input over one image.
#include <gtest/gtest.h>

#include <windows.h>

#include <cwctype>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "diskimage.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "testenv.h"
#include "ui/appmove/apppagedlg.h"
#include "ui/appmove/selpartdlg.h"
#include "ui/appmove/slimmdlg.h"
#include "ui/appmove/slimminfodlg.h"
#include "uimodel/maincmds.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;

constexpr int64_t kStartC = 2048, kStartZ = 67584, kStartX = 100352, kStartY = 133120;

std::wstring PgText(HWND h)
{
    wchar_t sz[1024] = {};
    if (h)
        ::GetWindowTextW(h, sz, 1024);
    return sz;
}

std::wstring PgFolded(std::wstring s)
{
    for (wchar_t& c : s)
        c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

bool PgEnabled(HWND hFrame, int nId)
{
    HWND h = ::GetDlgItem(hFrame, nId);
    return h && ::IsWindowEnabled(h);
}

// The page of the frame that is shown and holds a control with the id.
HWND VisiblePageWith(HWND hFrame, int nId)
{
    HWND hFound = nullptr;
    WaitUntil(
        [&] {
            for (HWND h = ::GetWindow(hFrame, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT))
                if (::IsWindowVisible(h) && ::GetDlgItem(h, nId)) {
                    hFound = h;
                    return true;
                }
            return false;
        },
        10000);
    return hFound;
}

// A top-level window of the process other than hNot holding the control.
HWND PgTopLevel(HWND hNot, int nId)
{
    struct Find {
        HWND hNot;
        int nId;
        HWND hFound;
    } f{hNot, nId, nullptr};
    ::EnumWindows(
        [](HWND h, LPARAM l) {
            auto* p = reinterpret_cast<Find*>(l);
            DWORD dwPid = 0;
            ::GetWindowThreadProcessId(h, &dwPid);
            if (h != p->hNot && dwPid == ::GetCurrentProcessId() && ::IsWindowVisible(h) && ::GetDlgItem(h, p->nId)) {
                p->hFound = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.hFound;
}

// A dialog of the process other than the wizard and the main window.
HWND OtherDialog(HWND hFrame)
{
    struct Find {
        HWND hNot;
        HWND hMain;
        HWND hFound;
    } f{hFrame, ::GetParent(hFrame) ? ::GetParent(hFrame) : ::GetWindow(hFrame, GW_OWNER), nullptr};
    ::EnumWindows(
        [](HWND h, LPARAM l) {
            auto* p = reinterpret_cast<Find*>(l);
            DWORD dwPid = 0;
            ::GetWindowThreadProcessId(h, &dwPid);
            wchar_t szClass[32] = {};
            ::GetClassNameW(h, szClass, 32);
            if (h != p->hNot && h != p->hMain && dwPid == ::GetCurrentProcessId() && ::IsWindowVisible(h) &&
                std::wstring(szClass) == L"#32770") {
                p->hFound = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.hFound;
}

HWND PgAwaitTopLevel(HWND hNot, int nId)
{
    HWND h = nullptr;
    WaitUntil([&] { return (h = PgTopLevel(hNot, nId)) != nullptr; }, 5000);
    return h;
}

// The window objects of the UI thread, gathered there by a thread timer
// while the wizard's modal loop runs (the object map is the thread's own).
std::mutex g_mtxObjects;
std::map<HWND, CWnd*> g_mapObjects;

void CALLBACK GatherObjects(HWND, UINT, UINT_PTR, DWORD)
{
    std::map<HWND, CWnd*> map;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND h, LPARAM l) {
            auto* pMap = reinterpret_cast<std::map<HWND, CWnd*>*>(l);
            if (CWnd* p = CWnd::FromHandlePermanent(h))
                (*pMap)[h] = p;
            ::EnumChildWindows(
                h,
                [](HWND hChild, LPARAM l2) {
                    if (CWnd* p = CWnd::FromHandlePermanent(hChild))
                        (*reinterpret_cast<std::map<HWND, CWnd*>*>(l2))[hChild] = p;
                    return TRUE;
                },
                l);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&map));
    std::lock_guard<std::mutex> lock(g_mtxObjects);
    g_mapObjects.swap(map);
}

template <typename T>
T* Object(HWND h)
{
    CWnd* p = nullptr;
    WaitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(g_mtxObjects);
            const auto it = g_mapObjects.find(h);
            p = it == g_mapObjects.end() ? nullptr : it->second;
            return p != nullptr;
        },
        3000);
    return static_cast<T*>(p);
}

// The source page's row whose first cell starts with the letter.
int PartRow(CExListCtrl& list, wchar_t chLetter)
{
    for (int i = 0; i < list.Model().Count(); ++i) {
        const std::wstring s = list.CellText(i, 0);
        if (!s.empty() && s[0] == chLetter && s.size() > 1 && s[1] == L':')
            return i;
    }
    return -1;
}

void ClickPartRow(CExListCtrl& list, int r)
{
    const uim::ListRow& row = list.Model().Row(r);
    POINT pt{60, row.y - list.Model().VPos() + row.nHeight / 2};
    ::ClientToScreen(list.m_hWnd, &pt);
    Click(pt.x, pt.y);
}

int AppRowOf(APPsListCtrl& list, const std::wstring& strName)
{
    for (int i = 0; i < list.GetItemCount(); ++i)
        if (list.CellText(i, 0) == strName)
            return i;
    return -1;
}

// A row's tick box (bBox) or its text, clicked.
void ClickAppRow(APPsListCtrl& list, int r, bool bBox)
{
    const uim::AppRow& row = list.Model().Row(r);
    const int x = bBox ? (row.nCheckLeft + row.nCheckRight) / 2 : 150;
    POINT pt{x, row.y - list.Model().VPos() + row.nHeight / 2};
    ::ClientToScreen(list.m_hWnd, &pt);
    Click(pt.x, pt.y);
}

struct RegisteredApp {
    const wchar_t* pszKey;
    const wchar_t* pszName;
    const wchar_t* pszFolder;  // as registered
};

// Three uninstall entries of the current user: two name one folder (in
// another letter case), so the drive counts it once with the first's size.
const RegisteredApp kApps[] = {
    {L"ZxWizAlpha", L"Zx Alpha", L"C:\\ZxApps\\Alpha"},
    {L"ZxWizAlphaAgain", L"Zx Alpha Again", L"c:\\zxapps\\ALPHA"},
    {L"ZxWizBeta", L"Zx Beta", L"C:\\ZxApps\\Beta"},
};

class AppPagesGui : public MainWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseShippedTexts());
        std::error_code ec;
        std::filesystem::create_directories(L"C:\\ZxApps\\Alpha", ec);
        std::filesystem::create_directories(L"C:\\ZxApps\\Beta", ec);
        // 1 MiB and 2 MiB: 1024 and 2048 KiB.
        WriteFile(L"C:\\ZxApps\\Alpha\\alpha.exe", 1u << 20);
        WriteFile(L"C:\\ZxApps\\Beta\\beta.exe", 2u << 20);
        for (const RegisteredApp& a : kApps)
            Register(a);

        const std::filesystem::path path = GuiImagesDir() / "apppages.img";
        CopyImage(zxtest::FixturePath("lost-mbr.img"), path);
        std::filesystem::resize_file(path, 96ull << 20);
        zxtest::WriteSector(path, 512, 0,
                            zxtest::MakeMbrSector(512, {{0, 0x07, kStartC, 65536},
                                                        {0, 0x07, kStartZ, 32768},
                                                        {0, 0x0C, kStartX, 32768},
                                                        {0, 0x07, kStartY, 32768}}));
        Open("", "apppages.img");
        // The letters and kinds of a machine: C: the system's NTFS drive (the
        // applications' drive under Wine), Z: an NTFS drive without
        // applications (Wine's root, so its free space reads), X: a FAT32 and
        // Y: an exFAT drive, neither with a volume behind its letter.
        struct Part {
            int64_t nStart;
            wchar_t chLetter;
            int32_t nFs;
            const wchar_t* pszLabel;
        } parts[] = {{kStartC, L'C', FSys_Ntfs, L"SYSTEM"}, {kStartZ, L'Z', FSys_Ntfs, L"ROOT"},
                     {kStartX, L'X', FSys_Fat32, L"FAT"},
                     {kStartY, L'Y', FSys_ExFat, L"EX"}};
        for (const Part& p : parts) {
            IPart* pPart = PartAt(p.nStart);
            ASSERT_NE(pPart, nullptr);
            pPart->SetDriveLetter(p.chLetter);
            pPart->SetFileSystem(p.nFs);
            pPart->SetLabel(p.pszLabel);
        }
        Select(kStartC);
    }
    void TearDown() override
    {
        for (const RegisteredApp& a : kApps)
            ::RegDeleteKeyW(HKEY_CURRENT_USER, (std::wstring(kUninstall) + a.pszKey).c_str());
        std::error_code ec;
        std::filesystem::remove_all(L"C:\\ZxApps", ec);
        MainWindowTest::TearDown();
    }
    static constexpr const wchar_t* kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    static void WriteFile(const std::filesystem::path& p, uintmax_t n)
    {
        { std::FILE* f = _wfopen(p.c_str(), L"wb"); if (f) std::fclose(f); }
        std::error_code ec;
        std::filesystem::resize_file(p, n, ec);
    }
    static void Register(const RegisteredApp& a)
    {
        HKEY h = nullptr;
        const std::wstring strKey = std::wstring(kUninstall) + a.pszKey;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, strKey.c_str(), 0, nullptr, 0,
                                                   KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &h, nullptr));
        const std::wstring strUninstall = L"\"" + std::wstring(a.pszFolder) + L"\\uninst.exe\" /S";
        const std::wstring strName = a.pszName;
        ::RegSetValueExW(h, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(strName.c_str()),
                         static_cast<DWORD>((strName.size() + 1) * sizeof(wchar_t)));
        ::RegSetValueExW(h, L"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(strUninstall.c_str()),
                         static_cast<DWORD>((strUninstall.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(h);
    }
    // Runs the wizard from the main window's command; the driver starts on
    // the first page and goes on to the source page by the applications
    // button, waiting for the scan to end.
    void RunToSourcePage(const std::function<void(HWND, HWND, CPartSlimmingSelPartDlg*)>& driver)
    {
        RunModalWithDriver(
            [&] {
                const UINT_PTR nTimer = ::SetTimer(nullptr, 0, 50, &GatherObjects);
                m_pFrame->SendMessage(WM_COMMAND, WPARAM(uim::CmdAppMover), 0);
                ::KillTimer(nullptr, nTimer);
                std::lock_guard<std::mutex> lock(g_mtxObjects);
                g_mapObjects.clear();
                return INT_PTR(0);
            },
            [&](HWND hFrame) {
                HWND hApps = FindChildById(hFrame, IDC_SLIMMING_APPS);
                if (!hApps)
                    return;
                ClickOn(hApps);
                HWND hPage = VisiblePageWith(hFrame, IDC_SLIMMING_STATUS);
                auto* pPage = hPage ? Object<CPartSlimmingSelPartDlg>(hPage) : nullptr;
                if (!pPage || !WaitUntil([&] { return pPage->ScanDone(); }, 30000))
                    return;
                Pump(50);
                driver(hFrame, hPage, pPage);
                if (::IsWindow(hFrame)) {
                    ::PostMessageW(hFrame, WM_CLOSE, 0, 0);
                    WaitUntil([&] { return !::IsWindow(hFrame); }, 5000);
                }
            },
            90000);
        Pump(100);
    }
};

} // namespace

TEST_F(AppPagesGui, TheSourcePageCountsTheApplicationsPerDriveAndTakesOnlyNtfs)
{
    struct Row {
        std::wstring strCount, strSize;
    };
    struct Seen {
        bool bReached = false;
        std::wstring strTitle;
        Row c, z, x, cAgain;
        std::wstring strStatusAgain;
        bool bNextOnC = false;
        // Next and the status line for Z: (NTFS without applications),
        // X: (FAT32) and Y: (exFAT).
        std::wstring strStatusC, strStatusZ, strStatusX, strStatusY;
        bool bNextOnZ = true, bNextOnX = true, bNextOnY = true, bNextBackOnC = false;
        bool bLinkOnX = false, bLinkOnY = true;
        bool bMovedHidden = false, bBackShown = false;
        int nPartitions = 0;
    } seen;
    RunToSourcePage([&](HWND hFrame, HWND hPage, CPartSlimmingSelPartDlg*) {
        seen.bReached = true;
        auto* pList = Object<CExListCtrl>(::GetDlgItem(hPage, IDC_SLIMMING_LIST));
        HWND hStatus = ::GetDlgItem(hPage, IDC_SLIMMING_STATUS);
        auto* pStatus = Object<CXHTMLStatic>(hStatus);
        if (!pList || !pStatus)
            return;
        seen.strTitle = PgText(hFrame);
        seen.bMovedHidden = !::IsWindowVisible(::GetDlgItem(hFrame, IDC_SLIMMING_MOVED));
        seen.bBackShown = ::IsWindowVisible(::GetDlgItem(hFrame, IDC_WIZ_BACK)) != FALSE && PgEnabled(hFrame, IDC_WIZ_BACK);
        if (auto* pWizard = Object<CPartSlimmingDlg>(hFrame))
            seen.nPartitions = pWizard->m_job.nPartitionCount;
        auto row = [&](wchar_t ch) {
            const int r = PartRow(*pList, ch);
            return r < 0 ? Row{L"?", L"?"} : Row{pList->CellText(r, 3), pList->CellText(r, 4)};
        };
        seen.c = row(L'C');
        seen.z = row(L'Z');
        seen.x = row(L'X');
        // The main window's selection (C:) is evaluated again when the scan ends.
        seen.bNextOnC = WaitUntil([&] { return PgEnabled(hFrame, IDC_WIZ_NEXT); }, 3000);
        seen.strStatusC = PgText(hStatus);
        struct Pick {
            wchar_t ch;
            std::wstring* pStatus;
            bool* pNext;
            bool* pLink;
        } picks[] = {{L'Z', &seen.strStatusZ, &seen.bNextOnZ, nullptr},
                     {L'X', &seen.strStatusX, &seen.bNextOnX, &seen.bLinkOnX},
                     {L'Y', &seen.strStatusY, &seen.bNextOnY, &seen.bLinkOnY}};
        std::wstring strBefore = seen.strStatusC;
        for (const Pick& p : picks) {
            ClickPartRow(*pList, PartRow(*pList, p.ch));
            WaitUntil([&] { return PgText(hStatus) != strBefore; }, 3000);
            Pump(50);
            *p.pStatus = strBefore = PgText(hStatus);
            *p.pNext = PgEnabled(hFrame, IDC_WIZ_NEXT);
            if (p.pLink) {
                PaintNow(hFrame);
                *p.pLink = !pStatus->Layout().linkRects.empty();
            }
        }
        ClickPartRow(*pList, PartRow(*pList, L'C'));
        seen.bNextBackOnC = WaitUntil([&] { return PgEnabled(hFrame, IDC_WIZ_NEXT); }, 3000);
        // Back to the first page and forward again: the same counts, no new
        // scan (its animation would show in the status line).
        ClickOn(::GetDlgItem(hFrame, IDC_WIZ_BACK));
        HWND hApps = FindChildById(hFrame, IDC_SLIMMING_APPS);
        if (!WaitUntil([&] { return ::IsWindowVisible(hApps) != FALSE; }, 3000))
            return;
        ClickOn(hApps);
        WaitUntil([&] { return ::IsWindowVisible(hPage) != FALSE; }, 3000);
        Pump(100);
        seen.cAgain = row(L'C');
        seen.strStatusAgain = PgText(hStatus);
    });
    ASSERT_TRUE(seen.bReached);
    EXPECT_EQ(seen.strTitle, ShippedText(L"5012"));
    EXPECT_TRUE(seen.bMovedHidden);
    EXPECT_TRUE(seen.bBackShown);
    EXPECT_EQ(seen.nPartitions, 4);
    // Alpha's folder is registered twice (in two letter cases): it counts once
    // with its 1 MiB, Beta adds 2 MiB.
    EXPECT_EQ(seen.c.strCount, L"2");
    EXPECT_EQ(seen.c.strSize, L"3.00MB");
    EXPECT_EQ(seen.z.strCount, L"0");
    EXPECT_EQ(seen.z.strSize, L"0MB");
    EXPECT_EQ(seen.x.strCount, L"0");
    EXPECT_TRUE(seen.bNextOnC);
    EXPECT_EQ(seen.strStatusC, L"3.00MB of applications on C: click Next to choose which to move.");
    EXPECT_FALSE(seen.bNextOnZ);
    EXPECT_EQ(seen.strStatusZ, L"0MB of applications on Z: click Next to choose which to move.");
    EXPECT_FALSE(seen.bNextOnX);
    EXPECT_EQ(seen.strStatusX, ShippedText(L"3220"));
    EXPECT_TRUE(seen.bLinkOnX);
    EXPECT_FALSE(seen.bNextOnY);
    EXPECT_EQ(seen.strStatusY, ShippedText(L"3221"));
    EXPECT_FALSE(seen.bLinkOnY);
    EXPECT_TRUE(seen.bNextBackOnC);
    EXPECT_EQ(seen.cAgain.strCount, L"2");
    EXPECT_EQ(seen.cAgain.strSize, L"3.00MB");
    EXPECT_EQ(seen.strStatusAgain, seen.strStatusC);
}

TEST_F(AppPagesGui, TicksDecideNextAndNextHandsTheTickedItemsToTheJob)
{
    struct Seen {
        bool bReached = false;
        std::vector<std::wstring> vecNames;
        std::wstring strLocation, strBetaSize, strType;
        bool bNextAtStart = true, bNextOneTick = false, bNextOtherStill = false, bNextNone = true;
        bool bNextAfterSort = true;
        std::wstring strFirstBySize, strFirstBySizeAgain, strNextText;
        std::wstring strDefaultDest, strDesc;
        bool bBackOnSource = false, bNextAfterBack = true;
        int nTicksAfterBack = -1;
        std::wstring strOnSource;
        bool bBrowserShown = false;
        std::wstring strAfterBrowse;
        bool bPageStayed = false;
        std::wstring strMoveAsk;
        size_t nItems = 0;
        std::wstring strItemName, strItemOrig, strItemCurrent, strDest;
        int bToMigration = 0;
        long long llTotal = 0;
        int bChanged = 0;
    } seen;
    RunToSourcePage([&](HWND hFrame, HWND hSource, CPartSlimmingSelPartDlg*) {
        (void)hSource;
        if (!WaitUntil([&] { return PgEnabled(hFrame, IDC_WIZ_NEXT); }, 3000))
            return;
        ClickOn(::GetDlgItem(hFrame, IDC_WIZ_NEXT));
        HWND hPage = VisiblePageWith(hFrame, IDC_SLIMMING_DEST);
        if (!hPage)
            return;
        seen.bReached = true;
        auto* pList = Object<APPsListCtrl>(::GetDlgItem(hPage, IDC_SLIMMING_LIST));
        HWND hCombo = ::GetDlgItem(hPage, IDC_SLIMMING_DEST);
        auto* pWizard = Object<CPartSlimmingDlg>(hFrame);
        Pump(50);
        for (int i = 0; i < pList->GetItemCount(); ++i)
            seen.vecNames.push_back(pList->CellText(i, 0));
        const int rBeta = AppRowOf(*pList, L"Zx Beta");
        const int rAlpha = AppRowOf(*pList, L"Zx Alpha");
        if (rBeta < 0 || rAlpha < 0)
            return;
        seen.strLocation = pList->CellText(rBeta, 1);
        seen.strBetaSize = pList->CellText(rBeta, 2);
        seen.strType = pList->CellText(rBeta, 3);
        seen.strNextText = PgText(::GetDlgItem(hFrame, IDC_WIZ_NEXT));
        seen.strDesc = PgText(::GetDlgItem(hPage, IDC_SLIMMING_DESC));
        seen.strDefaultDest = PgText(hCombo);
        seen.bNextAtStart = PgEnabled(hFrame, IDC_WIZ_NEXT);
        // Ticks by the mouse: one ticked row enables Next, the last unticked disables it.
        ClickAppRow(*pList, rBeta, true);
        seen.bNextOneTick = WaitUntil([&] { return PgEnabled(hFrame, IDC_WIZ_NEXT); }, 3000);
        ClickAppRow(*pList, rAlpha, true);
        ClickAppRow(*pList, rBeta, true);
        Pump(100);
        seen.bNextOtherStill = PgEnabled(hFrame, IDC_WIZ_NEXT);
        ClickAppRow(*pList, rAlpha, true);
        WaitUntil([&] { return !PgEnabled(hFrame, IDC_WIZ_NEXT); }, 3000);
        seen.bNextNone = PgEnabled(hFrame, IDC_WIZ_NEXT);
        // A sort by size forgets the ticks and puts the largest first.
        ClickAppRow(*pList, rBeta, true);
        WaitUntil([&] { return PgEnabled(hFrame, IDC_WIZ_NEXT); }, 3000);
        auto ClickSizeCaption = [&] {
            // The size caption: after the name (246) and location (120) columns.
            HWND hHeader = pList->Header().m_hWnd;
            RECT rc{};
            ::GetClientRect(hHeader, &rc);
            POINT pt{246 + 120 + 40, (rc.top + rc.bottom) / 2};
            ::ClientToScreen(hHeader, &pt);
            Click(pt.x, pt.y);
        };
        ClickSizeCaption();
        WaitUntil([&] { return !PgEnabled(hFrame, IDC_WIZ_NEXT); }, 3000);
        Pump(100);
        seen.bNextAfterSort = PgEnabled(hFrame, IDC_WIZ_NEXT);
        // The first click sorts smallest first, the second largest first.
        seen.strFirstBySize = pList->CellText(0, 0);
        ClickSizeCaption();
        Pump(200);
        seen.strFirstBySizeAgain = pList->CellText(0, 0);

        // Back and forward: the list is filled again without ticks.
        ClickAppRow(*pList, AppRowOf(*pList, L"Zx Beta"), true);
        Pump(50);
        ClickOn(::GetDlgItem(hFrame, IDC_WIZ_BACK));
        seen.bBackOnSource = VisiblePageWith(hFrame, IDC_SLIMMING_STATUS) != nullptr &&
                             !::IsWindowVisible(hPage);
        WaitUntil([&] { return PgEnabled(hFrame, IDC_WIZ_NEXT); }, 3000);
        ClickOn(::GetDlgItem(hFrame, IDC_WIZ_NEXT));
        WaitUntil([&] { return ::IsWindowVisible(hPage) != FALSE; }, 3000);
        Pump(50);
        seen.bNextAfterBack = PgEnabled(hFrame, IDC_WIZ_NEXT);
        seen.nTicksAfterBack = pList->CountChecked();

        // The source drive as destination is refused with its message.
        ClickAppRow(*pList, AppRowOf(*pList, L"Zx Beta"), true);
        WaitUntil([&] { return PgEnabled(hFrame, IDC_WIZ_NEXT); }, 3000);
        TabTo(hCombo);
        KeyPress(VK_HOME);  // C:\, the first drive item
        Pump(50);
        ClickOn(::GetDlgItem(hFrame, IDC_WIZ_NEXT));
        if (HWND hBox = PgAwaitTopLevel(hFrame, IDC_APPMOVE_INFO_TEXT1)) {
            seen.strOnSource = PgText(::GetDlgItem(hBox, IDC_APPMOVE_INFO_TEXT1));
            PressAndWaitGone(hBox, VK_RETURN);
        }
        seen.bPageStayed = ::IsWindowVisible(hPage) != FALSE;
        // The browse item opens the folder browser; cancelling it selects
        // the default destination again.
        TabTo(hCombo);
        KeyPress(VK_END);
        HWND hBrowser = nullptr;
        WaitUntil([&] { return (hBrowser = OtherDialog(hFrame)) != nullptr; }, 5000);
        seen.bBrowserShown = hBrowser != nullptr;
        if (hBrowser)
            PressAndWaitGone(hBrowser, VK_ESCAPE);
        Pump(100);
        seen.strAfterBrowse = PgText(hCombo);
        // Z:\ goes on: the moving page asks to confirm (or says it is not in this build).
        ClickOn(::GetDlgItem(hFrame, IDC_WIZ_NEXT));
        HWND hAsk = nullptr;
        WaitUntil([&] {
            return (hAsk = PgTopLevel(hFrame, IDC_APPMOVE_INFO_TEXT1)) != nullptr ||
                   (hAsk = PgTopLevel(hFrame, 0xFFFF)) != nullptr;
        }, 5000);
        if (hAsk) {
            seen.strMoveAsk = ::GetDlgItem(hAsk, IDC_APPMOVE_INFO_TEXT1) ? PgText(::GetDlgItem(hAsk, IDC_APPMOVE_INFO_TEXT1))
                                                                          : MessageText(hAsk);
            PressAndWaitGone(hAsk, ::GetDlgItem(hAsk, IDC_APPMOVE_INFO_TEXT1) ? VK_ESCAPE : VK_RETURN);
        }
        const WizardJob& job = pWizard->m_job;
        seen.nItems = job.vecItems.size();
        if (!job.vecItems.empty()) {
            seen.strItemName = job.vecItems[0].brwcsAppName;
            seen.strItemOrig = job.vecItems[0].brwcsOrignPath;
            seen.strItemCurrent = job.vecItems[0].brwcsCurrentPath;
        }
        seen.strDest = job.wszDestination;
        seen.bToMigration = job.bToMigrationFolder;
        seen.llTotal = job.llTotalKiB;
        seen.bChanged = job.bChanged;
    });
    ASSERT_TRUE(seen.bReached);
    // The catalogue lists a folder registered twice once.
    EXPECT_EQ(seen.vecNames, (std::vector<std::wstring>{L"Zx Alpha", L"Zx Beta"}));
    EXPECT_EQ(seen.strLocation, L"C: SYSTEM");
    EXPECT_EQ(seen.strBetaSize, L"2.00MB");
    EXPECT_EQ(seen.strType, ShippedText(L"1870"));
    EXPECT_EQ(seen.strNextText, ShippedText(L"1870"));
    EXPECT_EQ(seen.strDesc, L"Move the ticked applications of C: to:");
    // Z:\ is the only other drive whose free space reads.
    EXPECT_EQ(seen.strDefaultDest.substr(0, 3), L"Z:\\");
    EXPECT_FALSE(seen.bNextAtStart);
    EXPECT_TRUE(seen.bNextOneTick);
    EXPECT_TRUE(seen.bNextOtherStill);
    EXPECT_FALSE(seen.bNextNone);
    EXPECT_FALSE(seen.bNextAfterSort);
    EXPECT_EQ(seen.strFirstBySize, L"Zx Alpha");
    EXPECT_EQ(seen.strFirstBySizeAgain, L"Zx Beta");
    EXPECT_TRUE(seen.bBackOnSource);
    EXPECT_FALSE(seen.bNextAfterBack);
    EXPECT_EQ(seen.nTicksAfterBack, 0);
    EXPECT_EQ(seen.strOnSource, ShippedText(L"1887"));
    EXPECT_TRUE(seen.bPageStayed);
    EXPECT_TRUE(seen.bBrowserShown);
    EXPECT_EQ(seen.strAfterBrowse.substr(0, 3), L"Z:\\");
    // The moving page is asked for (its confirmation, or its absence).
    EXPECT_TRUE(seen.strMoveAsk == ShippedText(L"1881") || seen.strMoveAsk.find(L"not available") != std::wstring::npos)
        << testing::PrintToString(seen.strMoveAsk);
    EXPECT_EQ(seen.nItems, 1u);
    EXPECT_EQ(seen.strItemName, L"Zx Beta");
    EXPECT_EQ(PgFolded(seen.strItemOrig), L"c:\\zxapps\\beta");
    EXPECT_EQ(PgFolded(seen.strItemCurrent), L"c:\\zxapps\\beta");
    EXPECT_EQ(seen.strDest, L"Z:\\");
    EXPECT_EQ(seen.bToMigration, 1);
    EXPECT_EQ(seen.llTotal, 2048);
    EXPECT_EQ(seen.bChanged, 0);  // nothing moved: declined or not available
}

TEST_F(AppPagesGui, SourceAndApplicationPagesLayout)
{
    std::vector<std::string> vecSource, vecApps;
    bool bApps = false;
    RunToSourcePage([&](HWND hFrame, HWND, CPartSlimmingSelPartDlg*) {
        WaitUntil([&] { return PgEnabled(hFrame, IDC_WIZ_NEXT); }, 3000);
        PaintNow(hFrame);
        SaveWindowScreenshot(hFrame, "appwizard-selpart");
        vecSource = CheckLayout(hFrame);
        ClickOn(::GetDlgItem(hFrame, IDC_WIZ_NEXT));
        HWND hPage = VisiblePageWith(hFrame, IDC_SLIMMING_DEST);
        if (!hPage)
            return;
        bApps = true;
        auto* pList = Object<APPsListCtrl>(::GetDlgItem(hPage, IDC_SLIMMING_LIST));
        Pump(50);
        const int r = AppRowOf(*pList, L"Zx Beta");
        if (r >= 0)
            ClickAppRow(*pList, r, true);
        Pump(100);
        PaintNow(hFrame);
        SaveWindowScreenshot(hFrame, "appwizard-apps");
        vecApps = CheckLayout(hFrame);
    });
    EXPECT_TRUE(bApps);
    EXPECT_TRUE(vecSource.empty()) << vecSource.front();
    EXPECT_TRUE(vecApps.empty()) << vecApps.front();
}

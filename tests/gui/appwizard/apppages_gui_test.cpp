// The app mover wizard's application road: the source-partition page lists
// the lettered partitions, its scan counts the applications registered in
// the test prefix per drive, and only an NTFS partition holding some goes on;
// the application page lists them, ticks decide Next, Back and Next refill
// it, and Next checks the destination and hands the ticked items to the
// moving page through the wizard's job. All by real input over one image.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "diskimage.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "testenv.h"
#include "platform/holders.h"
#include "services/appmove/appdb.h"
#include "ui/appmove/apppagedlg.h"
#include "ui/appmove/movingdlg.h"
#include "ui/appmove/selfolderdlg.h"
#include "ui/appmove/selpartdlg.h"
#include "ui/appmove/slimmdlg.h"
#include "ui/appmove/slimminfodlg.h"
#include "uimodel/maincmds.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;

// Start sectors of the four partitions written into the image, laid end to end: C: runs 65536
// sectors from 2048 to 67584, where Z: begins; Z:, X: and Y: take 32768 sectors each, so Y: ends
// at 165888. A change to one length in SetUp shifts the constants after it.
constexpr int64_t kStartC = 2048, kStartZ = 67584, kStartX = 100352, kStartY = 133120;

// A null handle gives an empty string, so callers pass the result of GetDlgItem without checking
// it. Text beyond 1023 characters is cut off.
std::wstring PgText(HWND h)
{
    wchar_t sz[1024] = {};
    if (h)
        ::GetWindowTextW(h, sz, 1024);
    return sz;
}

// Used on paths before they are compared, because one folder may be registered, listed and stored
// in different letter cases.
std::wstring PgFolded(std::wstring s)
{
    for (wchar_t& c : s)
        c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

// A missing control reads as disabled. Code that waits for Next to become enabled therefore also
// covers the moment before the button exists.
bool PgEnabled(HWND hFrame, int nId)
{
    HWND h = ::GetDlgItem(hFrame, nId);
    return h && ::IsWindowEnabled(h);
}

// The page of the frame that is shown and holds a control with the id.
HWND VisiblePageWith(HWND hFrame, int nId)
{
    HWND hFound = nullptr;
    // Polls for up to ten seconds, since a page is created and shown some time after the click
    // that asks for it. The page must be a direct child of the frame and the control a direct
    // child of the page. On a timeout the caller gets null.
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
    // A window enumeration callback is a plain function and cannot capture, so the search terms
    // and the result travel through this struct by way of the LPARAM.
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
                // FALSE ends the enumeration, so the topmost match in the window order is taken.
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
        // The main window is the wizard's parent or, where GetParent gives nothing, its owner. It
        // is left out of the search so that, should it use the dialog class too, it is not taken
        // for a newly opened dialog.
        HWND hFound;
    } f{hFrame, ::GetParent(hFrame) ? ::GetParent(hFrame) : ::GetWindow(hFrame, GW_OWNER), nullptr};
    ::EnumWindows(
        [](HWND h, LPARAM l) {
            auto* p = reinterpret_cast<Find*>(l);
            DWORD dwPid = 0;
            ::GetWindowThreadProcessId(h, &dwPid);
            wchar_t szClass[32] = {};
            ::GetClassNameW(h, szClass, 32);
            // Matches by window class rather than by a control, because the folder browser belongs
            // to the system and has none of the program's ids. #32770 is the class Windows gives
            // its standard dialogs.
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
    // The handle is assigned inside the condition, so h holds the result of the last poll: the
    // window when one appeared within five seconds, otherwise null.
    WaitUntil([&] { return (h = PgTopLevel(hNot, nId)) != nullptr; }, 5000);
    return h;
}

// The window objects of the UI thread, gathered there by a thread timer
// while the wizard's modal loop runs (the object map is the thread's own).
std::mutex g_mtxObjects;
// Guarded by g_mtxObjects. The pointers are not owned, and each one is good only while its window
// lives. The map is replaced at each timer tick and emptied when the wizard has closed.
std::map<HWND, CWnd*> g_mapObjects;

// Must run on the UI thread, because FromHandlePermanent looks only in the calling thread's map.
// The new map is built without the lock and swapped in under it, so readers wait only for the
// swap, and windows destroyed since the last tick drop out along with the old map.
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

// Finds the MFC object behind a window in the map that GatherObjects fills. A window just created
// is missing until the next 50 ms tick, hence the wait of up to three seconds; after that the
// result is null. The cast is unchecked, so T has to be the window's real class.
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
        // The colon is required as the second character, so a cell that merely begins with the
        // same letter does not match.
        if (!s.empty() && s[0] == chLetter && s.size() > 1 && s[1] == L':')
            return i;
    }
    return -1;
}

// Clicks the middle of a row with real mouse input. A row's y counts from the top of the whole
// list, so the scroll position is taken off first: with y 80, a scroll of 20 and a height of 40
// the click lands at 80 in the window. The index must be valid and the row scrolled into view.
void ClickPartRow(CExListCtrl& list, int r)
{
    const uim::ListRow& row = list.Model().Row(r);
    POINT pt{60, row.y - list.Model().VPos() + row.nHeight / 2};
    ::ClientToScreen(list.m_hWnd, &pt);
    Click(pt.x, pt.y);
}

// The whole name is compared, so "Zx Alpha" does not find "Zx Alpha Again". The index holds only
// until the list is sorted or filled again. The result is -1 when no row has the name.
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
    // The centre of the tick box comes from the row's own edges in the model, so the click follows
    // the box when the layout is scaled.
    const int x = bBox ? (row.nCheckLeft + row.nCheckRight) / 2 : 150;
    POINT pt{x, row.y - list.Model().VPos() + row.nHeight / 2};
    ::ClientToScreen(list.m_hWnd, &pt);
    Click(pt.x, pt.y);
}

// Holds borrowed pointers: a folder name built at run time has to outlive the call that receives
// the struct.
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

// Gives each test a main window over an image with four lettered partitions, and a set of
// registered applications whose sizes are known. RunToSourcePage then opens the wizard and hands
// it to the test's driver once the scan is over.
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
        // The entries exist before the wizard is opened, because its scan reads them when the
        // source page is reached.
        for (const RegisteredApp& a : kApps)
            Register(a);

        const std::filesystem::path path = GuiImagesDir() / "apppages.img";
        // The work is done on a copy, so the fixture image stays as it is for other tests.
        CopyImage(zxtest::FixturePath("lost-mbr.img"), path);
        // 96 MiB is 196608 sectors of 512 bytes, which leaves room behind the last partition's end
        // at sector 165888.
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
        // Type 0x07 in the partition table stands for NTFS and exFAT alike, so the table cannot
        // tell Z: from Y:. The file system, the letter and the label are therefore set on the
        // partition objects themselves.
        for (const Part& p : parts) {
            IPart* pPart = PartAt(p.nStart);
            ASSERT_NE(pPart, nullptr);
            pPart->SetDriveLetter(p.chLetter);
            pPart->SetFileSystem(p.nFs);
            pPart->SetLabel(p.pszLabel);
        }
        // The source page starts from the main window's selection, so with C: selected Next
        // becomes enabled there without a click on a row.
        Select(kStartC);
    }
    // Errors are ignored, so the cleanup also works after a SetUp that stopped halfway.
    // RegDeleteKeyW removes a key only when it has no subkeys, which holds for entries that carry
    // nothing but values. The base class comes last.
    void TearDown() override
    {
        for (const RegisteredApp& a : kApps)
            ::RegDeleteKeyW(HKEY_CURRENT_USER, (std::wstring(kUninstall) + a.pszKey).c_str());
        std::error_code ec;
        std::filesystem::remove_all(L"C:\\ZxApps", ec);
        MainWindowTest::TearDown();
    }
    // Ends with a backslash, so a key name can be appended directly.
    static constexpr const wchar_t* kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    // Only the length of the file matters to the scan's sizes: it is created empty and then
    // extended to n bytes, without writing any content.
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
        // The flag asks for the 64-bit view of the registry, whatever the bitness of the test
        // program.
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, strKey.c_str(), 0, nullptr, 0,
                                                   KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &h, nullptr));
        const std::wstring strUninstall = L"\"" + std::wstring(a.pszFolder) + L"\\uninst.exe\" /S";
        // The value sizes below count bytes and include the terminating zero: "Zx Beta" has 7
        // characters, so (7 + 1) * 2 = 16 bytes are written.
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
                // A timer without a window gets its id from the system, and that id is needed to
                // stop it. It has to be started before the command, because SendMessage returns
                // only when the wizard has closed; until then the wizard's own message loop fires
                // the timer.
                const UINT_PTR nTimer = ::SetTimer(nullptr, 0, 50, &GatherObjects);
                m_pFrame->SendMessage(WM_COMMAND, WPARAM(uim::CmdAppMover), 0);
                ::KillTimer(nullptr, nTimer);
                std::lock_guard<std::mutex> lock(g_mtxObjects);
                // The wizard's windows are gone by now, so their object pointers must not be found
                // by a later run.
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
                // Without the page or a finished scan the driver is not called. The flags the test
                // sets in it then keep their starting values, and its first assertion reports the
                // failure.
                if (!pPage || !WaitUntil([&] { return pPage->ScanDone(); }, 30000))
                    return;
                Pump(50);
                driver(hFrame, hPage, pPage);
                // A driver may already have ended the wizard through its finish button, so the
                // frame is closed only if it still exists.
                if (::IsWindow(hFrame)) {
                    ::PostMessageW(hFrame, WM_CLOSE, 0, 0);
                    WaitUntil([&] { return !::IsWindow(hFrame); }, 5000);
                }
                // A run that ended opens a fresh wizard: it is closed too.
                for (int i = 0; i < 3; ++i) {
                    HWND hAgain = nullptr;
                    // Waits half a second for a fresh wizard. When none appears the loop ends at
                    // once, so a run that was simply closed pays for a single wait.
                    if (!WaitUntil([&] { return (hAgain = PgTopLevel(hFrame, IDC_WIZ_NEXT)) != nullptr; }, 500))
                        break;
                    ::PostMessageW(hAgain, WM_CLOSE, 0, 0);
                    WaitUntil([&] { return !::IsWindow(hAgain); }, 5000);
                }
            },
            90000);
        Pump(100);
    }
};

} // namespace

// The driver only records what it sees in a struct, and the expectations are checked after the
// wizard has closed. A failed assertion inside the driver would leave just the lambda, not the
// test.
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
        // The flags start at the value the expectations reject, so a step that was never reached
        // fails its check instead of passing by accident.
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
            // A row that is not found yields question marks, which no expectation accepts. Column
            // 3 holds the number of applications, column 4 their size.
            const int r = PartRow(*pList, ch);
            return r < 0 ? Row{L"?", L"?"} : Row{pList->CellText(r, 3), pList->CellText(r, 4)};
        };
        seen.c = row(L'C');
        seen.z = row(L'Z');
        seen.x = row(L'X');
        // The main window's selection (C:) is evaluated again when the scan ends.
        seen.bNextOnC = WaitUntil([&] { return PgEnabled(hFrame, IDC_WIZ_NEXT); }, 3000);
        seen.strStatusC = PgText(hStatus);
        // Names the fields in which one clicked drive's results are stored. A null pLink means the
        // status line is not examined for a link, as for Z:.
        struct Pick {
            wchar_t ch;
            std::wstring* pStatus;
            bool* pNext;
            bool* pLink;
        } picks[] = {{L'Z', &seen.strStatusZ, &seen.bNextOnZ, nullptr},
                     {L'X', &seen.strStatusX, &seen.bNextOnX, &seen.bLinkOnX},
                     {L'Y', &seen.strStatusY, &seen.bNextOnY, &seen.bLinkOnY}};
        // Each round waits for the status text to differ from the one before it. The order C:, Z:,
        // X:, Y: works because neighbouring drives have different texts; two drives with the same
        // text in a row would use up the full three seconds.
        std::wstring strBefore = seen.strStatusC;
        for (const Pick& p : picks) {
            ClickPartRow(*pList, PartRow(*pList, p.ch));
            // The changed status line is the sign that the click was handled. Next is read only
            // after it, otherwise its state could still belong to the previous drive.
            WaitUntil([&] { return PgText(hStatus) != strBefore; }, 3000);
            Pump(50);
            *p.pStatus = strBefore = PgText(hStatus);
            *p.pNext = PgEnabled(hFrame, IDC_WIZ_NEXT);
            if (p.pLink) {
                // The paint comes before the link rectangles are read, so that they belong to the
                // text now shown and not to that of the drive before.
                PaintNow(hFrame);
                *p.pLink = !pStatus->Layout().linkRects.empty();
            }
        }
        ClickPartRow(*pList, PartRow(*pList, L'C'));
        seen.bNextBackOnC = WaitUntil([&] { return PgEnabled(hFrame, IDC_WIZ_NEXT); }, 3000);
        // Back to the first page and forward again: the same counts, no new
        // scan (its animation would show in the status line).
        ClickOn(::GetDlgItem(hFrame, IDC_WIZ_BACK));
        // The applications button exists all the time but is visible only on the first page, so
        // waiting for it to show proves that Back has finished.
        HWND hApps = FindChildById(hFrame, IDC_SLIMMING_APPS);
        if (!WaitUntil([&] { return ::IsWindowVisible(hApps) != FALSE; }, 3000))
            return;
        ClickOn(hApps);
        // The same page window is expected to come back: a page created anew would have another
        // handle, and this one would not become visible.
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
    // Alpha's 1 MiB and Beta's 2 MiB make 3.00MB. Had the second Alpha entry been counted as well,
    // the row would show 3 applications and 4.00MB.
    EXPECT_EQ(seen.c.strSize, L"3.00MB");
    EXPECT_EQ(seen.z.strCount, L"0");
    // A size of zero is written without decimals, unlike the others.
    EXPECT_EQ(seen.z.strSize, L"0MB");
    EXPECT_EQ(seen.x.strCount, L"0");
    EXPECT_TRUE(seen.bNextOnC);
    EXPECT_EQ(seen.strStatusC, L"3.00MB of applications on C: click Next to choose which to move.");
    EXPECT_FALSE(seen.bNextOnZ);
    // Z: gets the same sentence as C: with a size of zero. What tells the two apart is Next, which
    // stays disabled.
    EXPECT_EQ(seen.strStatusZ, L"0MB of applications on Z: click Next to choose which to move.");
    EXPECT_FALSE(seen.bNextOnX);
    EXPECT_EQ(seen.strStatusX, ShippedText(L"3220"));
    EXPECT_TRUE(seen.bLinkOnX);
    EXPECT_FALSE(seen.bNextOnY);
    EXPECT_EQ(seen.strStatusY, ShippedText(L"3221"));
    // The two refusals differ: the text for FAT32 carries a link, the one for exFAT does not.
    EXPECT_FALSE(seen.bLinkOnY);
    EXPECT_TRUE(seen.bNextBackOnC);
    EXPECT_EQ(seen.cAgain.strCount, L"2");
    EXPECT_EQ(seen.cAgain.strSize, L"3.00MB");
    EXPECT_EQ(seen.strStatusAgain, seen.strStatusC);
}

// Walks the application page in one run, and the steps build on each other: the ticks, the sort,
// the way back, the refused destination and the cancelled browser all lead up to the final Next,
// whose job is examined last. A step added in between must leave Beta ticked and the destination
// on Z:.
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
        // Starts at -1 so that a count never taken is not mistaken for a list without ticks.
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
        // These two indexes serve only until the first sort. After it the row is looked up by name
        // again, because sorting and refilling can move it.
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
        // Next is expected to stay enabled here, so there is no change to wait for. The pause
        // gives a wrong change time to show.
        Pump(100);
        seen.bNextOtherStill = PgEnabled(hFrame, IDC_WIZ_NEXT);
        ClickAppRow(*pList, rAlpha, true);
        // The result of the wait is not used; the next line reads the state anew, so a button that
        // stays enabled is recorded as a failure.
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
            // The third column begins at 246 + 120 = 366, so x = 406 lies 40 pixels inside it. A
            // change to the width of the name or location column moves this point.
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
        // Both halves are needed: the source page has to be shown and the application page hidden,
        // or Back would have left two pages on top of each other.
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
        // The refusal is the program's own information dialog, recognised by its text control, and
        // not a system message box.
        if (HWND hBox = PgAwaitTopLevel(hFrame, IDC_APPMOVE_INFO_TEXT1)) {
            seen.strOnSource = PgText(::GetDlgItem(hBox, IDC_APPMOVE_INFO_TEXT1));
            PressAndWaitGone(hBox, VK_RETURN);
        }
        // A refused destination must leave the wizard where it is, so that another one can be
        // chosen.
        seen.bPageStayed = ::IsWindowVisible(hPage) != FALSE;
        // The browse item opens the folder browser; cancelling it selects
        // the default destination again.
        TabTo(hCombo);
        // End jumps to the last item of the list, the one that opens the folder browser.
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
            // Two boxes are possible here: the program's confirmation with its own text control,
            // or a plain message box, whose text has the id 0xFFFF. Both are polled for, so the
            // test works with either answer.
            return (hAsk = PgTopLevel(hFrame, IDC_APPMOVE_INFO_TEXT1)) != nullptr ||
                   (hAsk = PgTopLevel(hFrame, 0xFFFF)) != nullptr;
        }, 5000);
        if (hAsk) {
            seen.strMoveAsk = ::GetDlgItem(hAsk, IDC_APPMOVE_INFO_TEXT1) ? PgText(::GetDlgItem(hAsk, IDC_APPMOVE_INFO_TEXT1))
                                                                          : MessageText(hAsk);
            // Escape declines the confirmation, so nothing is moved and the job can be read as the
            // application page filled it. A plain message box is merely acknowledged with Return.
            PressAndWaitGone(hAsk, ::GetDlgItem(hAsk, IDC_APPMOVE_INFO_TEXT1) ? VK_ESCAPE : VK_RETURN);
        }
        // The job belongs to the wizard object, so its values are copied out here while the wizard
        // is still open.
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
    // Alpha has 1 MiB and Beta 2 MiB, so the ascending sort puts Alpha first and the descending
    // one Beta.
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
    // Before a move the original and the current path are the same folder. They are compared in
    // lower case, since the letter case is not what is being tested.
    EXPECT_EQ(PgFolded(seen.strItemCurrent), L"c:\\zxapps\\beta");
    EXPECT_EQ(seen.strDest, L"Z:\\");
    EXPECT_EQ(seen.bToMigration, 1);
    // Beta's 2 MiB in KiB. Alpha was ticked and unticked earlier, and its 1024 must not be
    // included.
    EXPECT_EQ(seen.llTotal, 2048);
    EXPECT_EQ(seen.bChanged, 0);  // nothing moved: declined or not available
}

// Checks the arrangement of both pages and saves a picture of each. One application is ticked
// first, so that the second page is judged with a mark in its list and Next enabled.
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
    // The macro evaluates what follows the << only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(vecSource.empty()) << vecSource.front();
    EXPECT_TRUE(vecApps.empty()) << vecApps.front();
}

namespace {

// The host as the release sees it for the whole road: nothing holds the
// application's folder, no service runs from it.
class NoHolders : public IPlatFolderHolders {
public:
    // Reports success with an empty list, which says that no handles are open. A failure would say
    // that the query could not be made, which is a different case for the caller.
    bool QueryHandles(std::vector<PlatHandleEntry>* pEntries, uint16_t* pFileType) override
    {
        pEntries->clear();
        *pFileType = 37;
        return true;
    }
    // With no handles listed there is none whose name could be asked for.
    bool QueryHandleName(DWORD, uint64_t, DWORD, std::wstring*) override { return false; }
    bool ListProcesses(std::vector<PlatProcessEntry>* pProcesses) override
    {
        pProcesses->clear();
        return true;
    }
    bool QueryDosDevices(std::vector<std::pair<std::wstring, std::wstring>>* pDevices) override
    {
        pDevices->clear();
        return true;
    }
    // There are no processes to end. Should one be asked for all the same, it is refused and a
    // real process of the host stays alone.
    DWORD TerminateProcess(DWORD) override { return ERROR_ACCESS_DENIED; }
    DWORD CurrentProcessId() override { return ::GetCurrentProcessId(); }
    // This answer and the process id are real, so that the mover can still recognise the program
    // it runs in.
    std::wstring OwnModulePath() override { return PlatGetHostFolderHolders()->OwnModulePath(); }
    PlatPrivilegeResult EnablePrivilege(const wchar_t*, DWORD*) override { return PlatPrivilegeResult::Enabled; }
    // The result is a Windows error code, so 0 together with an empty list means success and no
    // services.
    DWORD ListServices(std::vector<PlatServiceEntry>* pServices) override
    {
        pServices->clear();
        return 0;
    }
    DWORD StopNamedService(const std::wstring&) override { return 0; }
    DWORD StartNamedService(const std::wstring&) override { return 0; }
    DWORD WaitServiceState(const std::wstring&, DWORD, DWORD) override { return 0; }
};

// Every entry below a folder with its bytes ("<dir>" for a folder).
std::map<std::wstring, std::string> RoadTree(const std::filesystem::path& root)
{
    std::map<std::wstring, std::string> m;
    std::error_code ec;
    // A folder that does not exist gives an empty map, so a target that was never created counts
    // as nothing left.
    if (!std::filesystem::exists(root, ec))
        return m;
    // The error code variants are used so that an unreadable folder does not throw: on an error
    // the iterator becomes the end iterator and the walk stops with what it has gathered.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Paths relative to the root are the keys, so trees at different places can be compared
        // directly.
        const std::wstring strRel = it->path().lexically_relative(root).wstring();
        if (it->is_directory()) {
            m[strRel] = "<dir>";
            continue;
        }
        std::ifstream f(it->path(), std::ios::binary);
        m[strRel] = std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    return m;
}

// Creates the missing folders on the way to the file. Binary mode keeps line ends as given, and
// the temporary stream closes the file at the end of the statement, before the content is read or
// copied.
void RoadWrite(const std::filesystem::path& p, const std::string& s)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

} // namespace

// The whole application road as the user walks it: the main frame's command,
// the applications choice, the source partition, one ticked application, a
// destination from the list, Next, the confirmation, the moving page to its
// end. Wine cannot make the junction, so the mover rolls back: the folder
// must be as it was, nothing left at the target, the failure shown, and the
// databases (copied beside the tree for the host's sqlite3) must say so.
TEST_F(AppPagesGui, TheApplicationRoadEndsInARollBackWhenTheJunctionFails)
{
    // A lettered folder of the host, beside the images, as the installer's.
    wchar_t szFull[MAX_PATH] = {};
    // The suffix gives runs at different screen scalings their own folders, so one does not remove
    // what another left for the host.
    const std::filesystem::path host = GuiImagesDir() / ("appwizard-road" + DpiSuffix());
    ASSERT_GT(::GetFullPathNameW(host.wstring().c_str(), MAX_PATH, szFull, nullptr), 0u);
    const std::filesystem::path root(szFull);
    // The application has to lie on Z:, because the road later picks the Z: row and expects this
    // application in its list.
    ASSERT_EQ(std::towupper(root.wstring()[0]), L'Z') << "the road's folder is on Wine's root drive";
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    const std::filesystem::path app = root / L"src" / L"ZxRoad";
    RoadWrite(app / "road.exe", std::string(70000, 'R'));
    std::string data(200000, '\0');
    // The step of 13 repeats after 256 bytes, but i / 509 shifts the pattern by one every 509
    // bytes: byte 0 is 0 and byte 509 is (6617 + 1) mod 256 = 218. Lost or swapped blocks would
    // thus show in the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 13 + i / 509);
    RoadWrite(app / "data" / "road.dat", data);
    RoadWrite(app / "data" / "cfg" / "road.ini", "[road]\r\nlevel=2\r\n");
    std::filesystem::create_directories(root / "dst");
    // An untouched copy taken before the move, beside the tree the mover works on.
    std::filesystem::copy(root / "src", root / "ref", std::filesystem::copy_options::recursive);
    const auto before = RoadTree(app);
    // The folder is known only at run time and is therefore left null here. Key and name are kept
    // because this entry is not in kApps: TearDown does not know it, and the test deletes it
    // itself.
    const RegisteredApp road{L"ZxWizRoad", L"Zx Road", nullptr};
    const std::wstring strFolder = app.wstring();
    Register({road.pszKey, road.pszName, strFolder.c_str()});
    // Where the move to the C: drive's migration folder would put it.
    const std::filesystem::path target(L"C" + strFolder.substr(1));
    // What an earlier run left at the target is removed, so whatever is counted there afterwards
    // comes from this run.
    std::filesystem::remove_all(target, ec);

    NoHolders holders;
    // The double lives on this function's stack, so the previous object has to be put back before
    // the function ends. No assertion that returns may stand between this line and the restoring
    // call after the wizard has closed.
    IPlatFolderHolders* pPrevHolders = PlatSetFolderHolders(&holders);
    struct Seen {
        bool bApps = false, bMoving = false, bFinished = false, bFinalShown = false;
        bool bClosed = false, bReopened = false;
        std::vector<std::wstring> vecNames;
        std::wstring strAsk, strAsk2, strAskTitle, strStatus, strFinal, strNext, strSubTitle;
        std::wstring strDest;
        int bToMigration = -1, bChanged = -1, nRunAgain = -1;
        size_t nItems = 0;
    } seen;
    RunToSourcePage([&](HWND hFrame, HWND hSource, CPartSlimmingSelPartDlg*) {
        auto* pParts = Object<CExListCtrl>(::GetDlgItem(hSource, IDC_SLIMMING_LIST));
        auto* pWizard = Object<CPartSlimmingDlg>(hFrame);
        if (!pParts || !pWizard)
            return;
        const int rZ = PartRow(*pParts, L'Z');
        if (rZ < 0)
            return;
        ClickPartRow(*pParts, rZ);
        // Next alone would prove nothing: it may still be enabled from C:, which was selected at
        // the start. The source letter in the job shows that the click on Z: was taken.
        WaitUntil([&] { return pWizard->m_job.wszSourceLetter == L"Z" && PgEnabled(hFrame, IDC_WIZ_NEXT); }, 3000);
        ClickOn(::GetDlgItem(hFrame, IDC_WIZ_NEXT));
        HWND hPage = VisiblePageWith(hFrame, IDC_SLIMMING_DEST);
        if (!hPage)
            return;
        seen.bApps = true;
        auto* pList = Object<APPsListCtrl>(::GetDlgItem(hPage, IDC_SLIMMING_LIST));
        Pump(50);
        for (int i = 0; i < pList->GetItemCount(); ++i)
            seen.vecNames.push_back(pList->CellText(i, 0));
        const int r = AppRowOf(*pList, L"Zx Road");
        if (r < 0)
            return;
        ClickAppRow(*pList, r, true);
        if (!WaitUntil([&] { return PgEnabled(hFrame, IDC_WIZ_NEXT); }, 3000))
            return;
        // C:\, the first drive of the list.
        HWND hCombo = ::GetDlgItem(hPage, IDC_SLIMMING_DEST);
        TabTo(hCombo);
        KeyPress(VK_HOME);
        Pump(50);
        seen.strDest = PgText(hCombo);
        ClickOn(::GetDlgItem(hFrame, IDC_WIZ_NEXT));
        HWND hAsk = PgAwaitTopLevel(hFrame, IDC_APPMOVE_INFO_TEXT1);
        if (!hAsk)
            return;
        seen.strAskTitle = PgText(::GetDlgItem(hAsk, IDC_APPMOVE_INFO_TITLE));
        seen.strAsk = PgText(::GetDlgItem(hAsk, IDC_APPMOVE_INFO_TEXT1));
        seen.strAsk2 = PgText(::GetDlgItem(hAsk, IDC_APPMOVE_INFO_TEXT2));
        // Return accepts the confirmation and the move begins, unlike in the test that declines
        // it.
        PressAndWaitGone(hAsk, VK_RETURN);
        HWND hMoving = VisiblePageWith(hFrame, IDC_MOVING_PROGRESS);
        auto* pMoving = hMoving ? Object<CPartSlimmingMovingDlg>(hMoving) : nullptr;
        if (!pMoving)
            return;
        seen.bMoving = true;
        // A reference into the wizard object, read again after the move for bChanged. It must not
        // be used once the finish button has closed the wizard.
        const WizardJob& job = pWizard->m_job;
        seen.nItems = job.vecItems.size();
        seen.bToMigration = job.bToMigrationFolder;
        seen.bFinished = WaitUntil([&] { return pMoving->Finished(); }, 30000);
        if (!seen.bFinished)
            return;
        // The closing text can appear a little after the mover reports its end, so it is awaited
        // separately.
        WaitUntil([&] { return ::IsWindowVisible(::GetDlgItem(hMoving, IDC_MOVING_FINAL)) != FALSE; }, 5000);
        Pump(50);
        seen.bFinalShown = ::IsWindowVisible(::GetDlgItem(hMoving, IDC_MOVING_FINAL)) != FALSE;
        seen.strFinal = PgText(::GetDlgItem(hMoving, IDC_MOVING_FINAL));
        seen.strStatus = pMoving->StatusOf(0);
        seen.strNext = PgText(::GetDlgItem(hFrame, IDC_WIZ_NEXT));
        seen.strSubTitle = std::wstring(pMoving->GetSubTitle());
        seen.bChanged = job.bChanged;
        PaintNow(hFrame);
        SaveWindowScreenshot(hFrame, "appwizard-road-failed");
        // Next is the finish; a run that was not stopped opens a fresh wizard.
        ClickOn(::GetDlgItem(hFrame, IDC_WIZ_NEXT));
        seen.bClosed = WaitUntil([&] { return !::IsWindow(hFrame); }, 10000);
        HWND hAgain = nullptr;
        // The fresh wizard is awaited and closed here, because its appearance is part of what the
        // test checks. The runner's own loop afterwards finds none left.
        seen.bReopened = WaitUntil([&] { return (hAgain = PgTopLevel(hFrame, IDC_WIZ_NEXT)) != nullptr; }, 10000);
        if (hAgain) {
            ::PostMessageW(hAgain, WM_CLOSE, 0, 0);
            WaitUntil([&] { return !::IsWindow(hAgain); }, 5000);
        }
    });
    // Done before the first assertion, since a failing ASSERT returns at once and would leave the
    // pointer to a destroyed object.
    PlatSetFolderHolders(pPrevHolders);
    ::RegDeleteKeyW(HKEY_CURRENT_USER, (std::wstring(kUninstall) + road.pszKey).c_str());

    ASSERT_TRUE(seen.bApps);
    EXPECT_EQ(seen.vecNames, (std::vector<std::wstring>{L"Zx Road"})) << "Z: lists only its own application";
    EXPECT_EQ(seen.strDest.substr(0, 3), L"C:\\");
    EXPECT_EQ(seen.strAskTitle, ShippedText(L"1883"));
    EXPECT_EQ(seen.strAsk, ShippedText(L"1881"));
    EXPECT_EQ(seen.strAsk2, ShippedText(L"1885"));
    ASSERT_TRUE(seen.bMoving) << "the confirmation leads to the moving page";
    EXPECT_EQ(seen.nItems, 1u);
    EXPECT_EQ(seen.bToMigration, 1);
    ASSERT_TRUE(seen.bFinished);
    // The text holds a %s where the cause goes, so only the part before it can be compared.
    const std::wstring strFailed = ShippedText(L"1882");
    // rfind with position 0 looks at the start alone and so tests a prefix. With a text like
    // "Failed: %s" the status would have to begin with "Failed: ", and the next check asks for
    // more than those 8 characters.
    EXPECT_EQ(seen.strStatus.rfind(strFailed.substr(0, strFailed.find(L"%s")), 0), 0u)
        << testing::PrintToString(seen.strStatus);
    EXPECT_GT(seen.strStatus.size(), strFailed.find(L"%s")) << "the failure names its cause";
    EXPECT_TRUE(seen.bFinalShown);
    EXPECT_FALSE(seen.strFinal.empty());
    EXPECT_EQ(seen.strSubTitle, ShippedText(L"1852")) << "every item failed";
    EXPECT_EQ(seen.strNext, ShippedText(L"1900"));
    EXPECT_EQ(seen.bChanged, 0) << "nothing moved: the disks need no reload";
    EXPECT_TRUE(seen.bClosed);
    EXPECT_TRUE(seen.bReopened);

    EXPECT_EQ(RoadTree(app), before) << "the application's folder is byte for byte as it was";
    size_t nLeft = 0;
    // Only files are counted; empty folders at the target are not held against the roll back.
    for (const auto& [strRel, strBytes] : RoadTree(target))
        nLeft += strBytes == "<dir>" ? 0 : 1;
    EXPECT_EQ(nLeft, 0u) << "nothing is left at the target";
    // What the target holds, beside the tree for the host's judge.
    if (std::filesystem::exists(target, ec))
        std::filesystem::copy(target, root / "dst", std::filesystem::copy_options::recursive, ec);
    // Removed only after its content was copied beside the tree, so that C: is clean for the next
    // run and the evidence is kept.
    std::filesystem::remove_all(target, ec);
    for (const wchar_t* pszName : {L"ExpandLog", L"ExpandTasks"}) {
        const std::wstring strFile = AppDbFile(pszName);
        ASSERT_FALSE(strFile.empty());
        std::filesystem::copy_file(strFile, root / (std::wstring(pszName) + L".meta"),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        EXPECT_FALSE(ec) << ec.message();
    }
}

namespace {

// Characters as the keyboard sends them (paths hold ':' and '\', which
// have no virtual key of their own).
void FpType(const std::wstring& s)
{
    // Each character is sent as a key down and a key up with no virtual key, the character itself
    // standing in the scan code field. The window with the focus receives them, so the caller has
    // to set the focus first.
    for (wchar_t ch : s) {
        INPUT in[2] = {};
        in[0].type = INPUT_KEYBOARD;
        in[0].ki.wScan = ch;
        in[0].ki.dwFlags = KEYEVENTF_UNICODE;
        in[1] = in[0];
        in[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
        ::SendInput(2, in, sizeof(INPUT));
    }
}

// Shift+Home then Delete: the focused edit is empty.
void FpClearLine()
{
    // End first, so that Shift+Home selects the whole line wherever the caret stood.
    KeyPress(VK_END);
    INPUT in[4] = {};
    // The four events go out in one call: Shift down, Home down, Home up, Shift up. Other input
    // cannot slip in between them, and Shift is released before Delete is pressed, so Delete is
    // not taken as a Shift combination.
    for (INPUT& i : in)
        i.type = INPUT_KEYBOARD;
    in[0].ki.wVk = VK_SHIFT;
    in[1].ki.wVk = VK_HOME;
    in[2].ki.wVk = VK_HOME;
    in[2].ki.dwFlags = KEYEVENTF_KEYUP;
    in[3].ki.wVk = VK_SHIFT;
    in[3].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(4, in, sizeof(INPUT));
    KeyPress(VK_DELETE);
}

// The file dialog the folder page opens: a dialog of the process with the
// name box (1148), other than the wizard.
HWND FpPicker(HWND hFrame)
{
    HWND h = nullptr;
    WaitUntil([&] { return (h = PgTopLevel(hFrame, 1148)) != nullptr; }, 8000);
    return h;
}

// A plain message box of the process: its text static, no name box, not
// the wizard.
HWND FpMessageBox(HWND hFrame, int nTimeoutMs = 5000)
{
    struct Find {
        HWND hNot;
        HWND hFound;
    } f{hFrame, nullptr};
    WaitUntil(
        [&] {
            // Cleared before each round, so the handle of a box that has meanwhile closed is not
            // returned.
            f.hFound = nullptr;
            ::EnumWindows(
                [](HWND h, LPARAM l) {
                    auto* p = reinterpret_cast<Find*>(l);
                    DWORD dwPid = 0;
                    ::GetWindowThreadProcessId(h, &dwPid);
                    // The exclusions matter because the picker can be open behind the message, and
                    // it is itself a dialog of this process. The name box marks the picker, the
                    // Next button a wizard.
                    if (h != p->hNot && dwPid == ::GetCurrentProcessId() && ::IsWindowVisible(h) &&
                        ::GetDlgItem(h, 0xFFFF) && !::GetDlgItem(h, 1148) && !::GetDlgItem(h, IDC_WIZ_NEXT)) {
                        p->hFound = h;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&f));
            return f.hFound != nullptr;
        },
        nTimeoutMs);
    return f.hFound;
}

// The path typed into the picker's name box and its OK clicked.
void FpOffer(HWND hPicker, const std::wstring& strPath)
{
    HWND hBox = ::GetDlgItem(hPicker, 1148);
    ClickOn(hBox);
    FpClearLine();
    FpType(strPath);
    // Typed characters arrive with a delay, so OK waits until the whole path is there. The name
    // box may be a combo box that holds the text in a child window, hence the second reading.
    WaitUntil([&] { return PgText(hBox) == strPath || PgText(::GetWindow(hBox, GW_CHILD)) == strPath; }, 3000);
    ClickOn(::GetDlgItem(hPicker, IDOK));
}

// Every refused path's message (and the picker still open after it),
// then the folder that is taken: the picker closes and the page measures it.
struct FpOffered {
    std::vector<std::wstring> vecMessages;
    // Runs parallel to vecMessages: entry i tells whether the picker was still open after the
    // message for refused path i.
    std::vector<bool> vecStayed;
    bool bClosed = false;
};

// Opens the picker once and offers all the paths in that one dialog. An empty list of refusals
// simply picks the folder. If the picker does not open, the result is empty and bClosed stays
// false.
FpOffered FpPick(HWND hFrame, HWND hAdd, const std::vector<std::wstring>& vecRefused, const std::wstring& strTaken)
{
    FpOffered o;
    ClickOn(hAdd);
    HWND hPicker = FpPicker(hFrame);
    if (!hPicker)
        return o;
    for (const std::wstring& s : vecRefused) {
        FpOffer(hPicker, s);
        HWND hBox = FpMessageBox(hFrame);
        // The placeholder keeps the list in step with the offered paths, so a missing message
        // shows up at its own place in the comparison.
        o.vecMessages.push_back(hBox ? MessageText(hBox) : L"(no message)");
        if (hBox)
            PressAndWaitGone(hBox, VK_RETURN);
        Pump(100);
        o.vecStayed.push_back(::IsWindow(hPicker) && ::IsWindowVisible(hPicker));
    }
    FpOffer(hPicker, strTaken);
    o.bClosed = WaitUntil([&] { return !::IsWindow(hPicker); }, 5000);
    return o;
}

// Turns a path relative to the current directory into a full one with its drive letter. The path
// need not exist, but has to fit into MAX_PATH characters.
std::wstring FpFull(const std::filesystem::path& p)
{
    wchar_t sz[MAX_PATH] = {};
    ::GetFullPathNameW(p.wstring().c_str(), MAX_PATH, sz, nullptr);
    return sz;
}

} // namespace

// Inherits the image, the letters and the registered applications unchanged. Only the way into the
// wizard differs: the first page's other button is used, and no scan has to be awaited before the
// page can be operated.
class FolderPageGui : public AppPagesGui {
protected:
    // Runs the wizard and goes to the folder page by the first page's folder button.
    void RunToFolderPage(const std::function<void(HWND, HWND, CPartSlimmingSelFolderDlg*)>& driver)
    {
        RunModalWithDriver(
            [&] {
                // As in RunToSourcePage, the timer has to run for as long as the command does,
                // since Object finds the page and its controls only through it.
                const UINT_PTR nTimer = ::SetTimer(nullptr, 0, 50, &GatherObjects);
                m_pFrame->SendMessage(WM_COMMAND, WPARAM(uim::CmdAppMover), 0);
                ::KillTimer(nullptr, nTimer);
                std::lock_guard<std::mutex> lock(g_mtxObjects);
                g_mapObjects.clear();
                return INT_PTR(0);
            },
            [&](HWND hFrame) {
                HWND hFolders = FindChildById(hFrame, IDC_SLIMMING_FOLDERS);
                if (!hFolders)
                    return;
                ClickOn(hFolders);
                HWND hPage = VisiblePageWith(hFrame, IDC_SELFOLDER_ADD);
                auto* pPage = hPage ? Object<CPartSlimmingSelFolderDlg>(hPage) : nullptr;
                if (!pPage)
                    return;
                Pump(50);
                driver(hFrame, hPage, pPage);
                if (::IsWindow(hFrame)) {
                    ::PostMessageW(hFrame, WM_CLOSE, 0, 0);
                    WaitUntil([&] { return !::IsWindow(hFrame); }, 5000);
                }
                for (int i = 0; i < 3; ++i) {
                    HWND hAgain = nullptr;
                    if (!WaitUntil([&] { return (hAgain = PgTopLevel(hFrame, IDC_WIZ_NEXT)) != nullptr; }, 500))
                        break;
                    ::PostMessageW(hAgain, WM_CLOSE, 0, 0);
                    WaitUntil([&] { return !::IsWindow(hAgain); }, 5000);
                }
            },
            120000);
        Pump(100);
    }
    // True once the list has the expected number of rows, no scan is running and no row still
    // shows text 0715 in its size column. Until then the sizes in the cells are not final and must
    // not be compared.
    static bool Measured(APPsListCtrl& list, int nRows, CPartSlimmingSelFolderDlg* pPage)
    {
        if (list.GetItemCount() != nRows || pPage->Scanning())
            return false;
        for (int r = 0; r < nRows; ++r)
            if (list.CellText(r, 2) == ShippedText(L"0715"))
                return false;
        return true;
    }
};

// The folder road as the user walks it: refused folders in the picker
// (the Windows folder, the profile root, the shared documents, a drive root),
// a folder inside a listed one ignored, an outer one taking its place, a
// row removed by its button, the destination on the folder's own drive
// refused at Next, then C:'s migration folder, the confirmation and the
// moving page to its end. Wine cannot make the junction: the folder must
// be as it was, nothing left at the target, and the databases (copied
// beside the tree for the host's sqlite3) must say so.
TEST_F(FolderPageGui, TheFolderRoadRefusesProtectedFoldersAndRollsBackWhenTheJunctionFails)
{
    const std::filesystem::path root(FpFull(GuiImagesDir() / ("appwizard-folders" + DpiSuffix())));
    ASSERT_EQ(std::towupper(root.wstring()[0]), L'Z') << "the road's folder is on Wine's root drive";
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    const std::filesystem::path folder = root / L"src" / L"ZxFolder";
    // One MiB here and two in b.bin give the sizes the test expects: 2.00MB for the inner folder
    // alone, 3.00MB for the outer one.
    std::string data(1u << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 4093);
    RoadWrite(folder / "a.bin", data);
    RoadWrite(folder / "sub" / "b.bin", std::string(2u << 20, 'B'));
    RoadWrite(root / L"src" / L"Other" / "c.txt", std::string(4096, 'C'));
    std::filesystem::create_directories(root / "dst");
    std::filesystem::copy(root / "src", root / "ref", std::filesystem::copy_options::recursive);
    const auto before = RoadTree(folder);
    // The source letter becomes a folder name below the migration folder: Z:\a\ZxFolder goes to
    // C:\kvzx_migra\Z\a\ZxFolder. substr(2) drops the letter and the colon and keeps the
    // backslash.
    const std::filesystem::path target(L"C:\\kvzx_migra\\Z" + folder.wstring().substr(2));
    std::filesystem::remove_all(L"C:\\kvzx_migra", ec);

    wchar_t szProfile[MAX_PATH] = {}, szDocuments[MAX_PATH] = {}, szWindows[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, szProfile)));
    // The shared documents: a known folder no built-in rule names (the
    // user's own Documents is a link to the host's folder under Wine).
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr, 0, szDocuments)));
    ASSERT_GT(::GetWindowsDirectoryW(szWindows, MAX_PATH), 0u);
    // The folder has to exist, so that it is refused for being protected and not for being absent.
    std::filesystem::create_directories(szDocuments, ec);

    NoHolders holders;
    // As in the application road, this must be undone before the first assertion that can return.
    IPlatFolderHolders* pPrevHolders = PlatSetFolderHolders(&holders);
    struct Seen {
        bool bPage = false, bNextAtStart = true, bMoving = false, bFinished = false;
        std::wstring strTitle, strSubTitle, strAddText, strDesc;
        FpOffered refusals;
        std::vector<std::wstring> vecAfterFirst, vecAfterOuter, vecAfterInner, vecAfterRemove;
        std::wstring strSizeFirst, strSizeOuter, strSizeKept;
        bool bNextWithRows = false, bRemoveHovered = false;
        bool bOwnDriveMarked = false, bOtherDriveMarked = true;
        std::wstring strOnDestination, strConfirm, strConfirmCaption, strDest, strStatus;
        size_t nItems = 0;
        std::wstring strItemName, strItemOrig, strJobDest;
        int bToMigration = -1, bFolders = -1, bChanged = -1;
        long long llTotal = -1;
    } seen;
    RunToFolderPage([&](HWND hFrame, HWND hPage, CPartSlimmingSelFolderDlg* pPage) {
        auto* pList = Object<APPsListCtrl>(::GetDlgItem(hPage, IDC_SELFOLDER_LIST));
        auto* pWizard = Object<CPartSlimmingDlg>(hFrame);
        HWND hAdd = ::GetDlgItem(hPage, IDC_SELFOLDER_ADD);
        HWND hCombo = ::GetDlgItem(hPage, IDC_SELFOLDER_DEST);
        if (!pList || !pWizard || !hAdd || !hCombo)
            return;
        seen.bPage = true;
        seen.strTitle = std::wstring(pPage->GetTitle());
        seen.strSubTitle = std::wstring(pPage->GetSubTitle());
        seen.strAddText = PgText(hAdd);
        seen.strDesc = PgText(::GetDlgItem(hPage, IDC_SELFOLDER_DESC));
        seen.bNextAtStart = PgEnabled(hFrame, IDC_WIZ_NEXT);
        auto names = [&] {
            std::vector<std::wstring> v;
            for (int i = 0; i < pList->GetItemCount(); ++i)
                v.push_back(pList->CellText(i, 0));
            return v;
        };
        // The refusals, then the inner folder.
        seen.refusals = FpPick(hFrame, hAdd, {szWindows, szProfile, szDocuments, L"Z:\\"}, (folder / L"sub").wstring());
        WaitUntil([&] { return Measured(*pList, 1, pPage); }, 10000);
        seen.vecAfterFirst = names();
        seen.strSizeFirst = pList->CellText(0, 2);
        seen.bNextWithRows = WaitUntil([&] { return PgEnabled(hFrame, IDC_WIZ_NEXT); }, 3000);
        // The outer folder takes its place, measured anew.
        FpPick(hFrame, hAdd, {}, folder.wstring());
        // The outer folder replaces the inner one, so the row count is 1 before and after. The
        // name has to be checked too, or the wait could end on the old row.
        WaitUntil([&] { return Measured(*pList, 1, pPage) && pList->CellText(0, 0) == L"ZxFolder"; }, 10000);
        seen.vecAfterOuter = names();
        seen.strSizeOuter = pList->CellText(0, 2);
        // Inside a listed folder (in another letter case): nothing is added.
        std::wstring strInner = (folder / L"sub").wstring();
        for (wchar_t& c : strInner)
            c = static_cast<wchar_t>(std::towupper(c));
        FpPick(hFrame, hAdd, {}, strInner);
        // Nothing is expected to change, so there is no state to wait for. The pause gives a
        // wrongly added row time to appear.
        Pump(300);
        seen.vecAfterInner = names();
        // Another folder, then removed by its row's button.
        FpPick(hFrame, hAdd, {}, (root / L"src" / L"Other").wstring());
        WaitUntil([&] { return Measured(*pList, 2, pPage); }, 10000);
        {
            const uim::AppRow& row = pList->Model().Row(1);
            POINT pt{150, row.y - pList->Model().VPos() + row.nHeight / 2};
            ::ClientToScreen(pList->m_hWnd, &pt);
            // The remove button belongs to the row under the mouse, so the pointer is moved there
            // first and its rectangle is read only after the hover has arrived.
            MoveMouse(pt.x, pt.y);
            seen.bRemoveHovered = WaitUntil([&] { return pList->Model().HoverIndex() == 1; }, 3000);
            const uim::Rc rc = pList->Model().RemoveRect();
            // The rectangle is given in list coordinates like the rows, so the scroll position is
            // taken off before the click.
            POINT ptRemove{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2 - pList->Model().VPos()};
            ::ClientToScreen(pList->m_hWnd, &ptRemove);
            Click(ptRemove.x, ptRemove.y);
            WaitUntil([&] { return pList->GetItemCount() == 1; }, 3000);
        }
        seen.vecAfterRemove = names();
        seen.strSizeKept = pList->CellText(0, 2);
        // The Z: drive item (the folder's own drive): its row stands out and Next refuses.
        TabTo(hCombo);
        KeyPress(VK_HOME);
        // Down to Z:, never onto the browse item (the last).
        const int nItems = static_cast<int>(::SendMessageW(hCombo, CB_GETCOUNT, 0, 0));
        // Stops when Z: is reached or when one more step would land on the browse item. With C:,
        // Z: and the browse item the count is 3: index 0 is below 1, so one Down leads to index 1
        // and no further. The 26 steps bound the loop if the selection does not move.
        for (int i = 0; i < 26 && PgText(hCombo).rfind(L"Z:", 0) != 0 &&
                        ::SendMessageW(hCombo, CB_GETCURSEL, 0, 0) < nItems - 2;
             ++i) {
            KeyPress(VK_DOWN);
            Pump(30);
        }
        APP_LIST_CELL cell;
        // The location cell of the folder's row is coloured while the chosen destination is the
        // folder's own drive, and plain otherwise; the same cell is read again after switching to
        // C:.
        if (pList->GetCell(0, 1, &cell))
            seen.bOwnDriveMarked = cell.bHasColour;
        ClickOn(::GetDlgItem(hFrame, IDC_WIZ_NEXT));
        if (HWND hBox = FpMessageBox(hFrame)) {
            seen.strOnDestination = MessageText(hBox);
            PressAndWaitGone(hBox, VK_RETURN);
        }
        // C:, the first drive: the mark goes, Next asks to confirm.
        TabTo(hCombo);
        KeyPress(VK_HOME);
        Pump(100);
        seen.strDest = PgText(hCombo);
        if (pList->GetCell(0, 1, &cell))
            seen.bOtherDriveMarked = cell.bHasColour;
        ClickOn(::GetDlgItem(hFrame, IDC_WIZ_NEXT));
        // On this page the confirmation is a plain message box, so it is found by FpMessageBox and
        // its caption is read from the window title.
        HWND hAsk = FpMessageBox(hFrame);
        if (!hAsk)
            return;
        seen.strConfirm = MessageText(hAsk);
        seen.strConfirmCaption = PgText(hAsk);
        PressAndWaitGone(hAsk, VK_RETURN);
        HWND hMoving = VisiblePageWith(hFrame, IDC_MOVING_PROGRESS);
        auto* pMoving = hMoving ? Object<CPartSlimmingMovingDlg>(hMoving) : nullptr;
        if (!pMoving)
            return;
        seen.bMoving = true;
        const WizardJob& job = pWizard->m_job;
        seen.nItems = job.vecItems.size();
        if (!job.vecItems.empty()) {
            seen.strItemName = job.vecItems[0].brwcsAppName;
            seen.strItemOrig = job.vecItems[0].brwcsOrignPath;
        }
        seen.strJobDest = job.wszDestination;
        seen.bToMigration = job.bToMigrationFolder;
        seen.bFolders = job.bFolders;
        seen.llTotal = job.llTotalKiB;
        seen.bFinished = WaitUntil([&] { return pMoving->Finished(); }, 30000);
        if (!seen.bFinished)
            return;
        Pump(100);
        seen.strStatus = pMoving->StatusOf(0);
        seen.bChanged = job.bChanged;
        PaintNow(hFrame);
        SaveWindowScreenshot(hFrame, "appwizard-folders-failed");
        ClickOn(::GetDlgItem(hFrame, IDC_WIZ_NEXT));
        // The fresh wizard that may open after the finish is left to RunToFolderPage, which closes
        // it.
        WaitUntil([&] { return !::IsWindow(hFrame); }, 10000);
    });
    PlatSetFolderHolders(pPrevHolders);

    ASSERT_TRUE(seen.bPage) << "the first page's folder button leads to the folder page";
    EXPECT_EQ(seen.strTitle, ShippedText(L"5001"));
    EXPECT_EQ(seen.strSubTitle, ShippedText(L"5015"));
    EXPECT_EQ(seen.strAddText, ShippedText(L"5019"));
    EXPECT_EQ(seen.strDesc, ShippedText(L"5016"));
    EXPECT_FALSE(seen.bNextAtStart);
    // In the order the paths were offered: the Windows folder, the profile and the shared
    // documents share one text, while the drive root has its own, with the path in it.
    const std::vector<std::wstring> vecRefusals = {ShippedText(L"5005"), ShippedText(L"5005"), ShippedText(L"5005"),
                                                   L"Z:\\ is a whole drive; choose a folder on it."};
    EXPECT_EQ(seen.refusals.vecMessages, vecRefusals);
    EXPECT_EQ(seen.refusals.vecStayed, (std::vector<bool>{true, true, true, true})) << "the picker stays after a refusal";
    EXPECT_TRUE(seen.refusals.bClosed) << "a folder that passes closes the picker at once";
    EXPECT_EQ(seen.vecAfterFirst, (std::vector<std::wstring>{L"sub"}));
    EXPECT_EQ(seen.strSizeFirst, L"2.00MB");
    EXPECT_TRUE(seen.bNextWithRows);
    EXPECT_EQ(seen.vecAfterOuter, (std::vector<std::wstring>{L"ZxFolder"}));
    EXPECT_EQ(seen.strSizeOuter, L"3.00MB");
    EXPECT_EQ(seen.vecAfterInner, (std::vector<std::wstring>{L"ZxFolder"}));
    EXPECT_TRUE(seen.bRemoveHovered);
    EXPECT_EQ(seen.vecAfterRemove, (std::vector<std::wstring>{L"ZxFolder"}));
    EXPECT_EQ(seen.strSizeKept, L"3.00MB") << "the remaining row keeps its size";
    EXPECT_TRUE(seen.bOwnDriveMarked);
    EXPECT_EQ(seen.strOnDestination, ShippedText(L"5007"));
    EXPECT_EQ(seen.strDest.substr(0, 3), L"C:\\");
    EXPECT_FALSE(seen.bOtherDriveMarked);
    EXPECT_EQ(seen.strConfirm, ShippedText(L"5009"));
    EXPECT_EQ(seen.strConfirmCaption, ShippedText(L"1883"));
    ASSERT_TRUE(seen.bMoving) << "the confirmation leads to the moving page";
    EXPECT_EQ(seen.nItems, 1u);
    EXPECT_EQ(seen.strItemName, L"ZxFolder");
    EXPECT_EQ(PgFolded(seen.strItemOrig), PgFolded(folder.wstring()));
    // The job holds the migration folder itself as the destination, with a trailing backslash; the
    // folder's own path below it is not part of it.
    EXPECT_EQ(seen.strJobDest, L"C:\\kvzx_migra\\");
    EXPECT_EQ(seen.bToMigration, 1);
    EXPECT_EQ(seen.bFolders, 1);
    // 1 MiB and 2 MiB in KiB: 1024 + 2048. The removed folder's 4 KiB must not be included.
    EXPECT_EQ(seen.llTotal, 3072);
    ASSERT_TRUE(seen.bFinished);
    const std::wstring strFailed = ShippedText(L"1882");
    EXPECT_EQ(seen.strStatus.rfind(strFailed.substr(0, strFailed.find(L"%s")), 0), 0u)
        << testing::PrintToString(seen.strStatus);
    EXPECT_EQ(seen.bChanged, 0) << "nothing moved: the disks need no reload";

    EXPECT_EQ(RoadTree(folder), before) << "the folder is byte for byte as it was";
    size_t nLeft = 0;
    for (const auto& [strRel, strBytes] : RoadTree(target))
        nLeft += strBytes == "<dir>" ? 0 : 1;
    EXPECT_EQ(nLeft, 0u) << "nothing is left at the target";
    if (std::filesystem::exists(target, ec))
        std::filesystem::copy(target, root / "dst", std::filesystem::copy_options::recursive, ec);
    // The whole migration folder goes, not just the target inside it, so the next run starts
    // without one.
    std::filesystem::remove_all(L"C:\\kvzx_migra", ec);
    for (const wchar_t* pszName : {L"ExpandLog", L"ExpandTasks"}) {
        const std::wstring strFile = AppDbFile(pszName);
        ASSERT_FALSE(strFile.empty());
        std::filesystem::copy_file(strFile, root / (std::wstring(pszName) + L".meta"),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        EXPECT_FALSE(ec) << ec.message();
    }
}

TEST_F(FolderPageGui, FolderPageLayout)
{
    // A long name with spaces puts the name column to the test when the layout is checked.
    const std::filesystem::path folder(FpFull(GuiImagesDir() / ("appwizard-folderlayout" + DpiSuffix()) / L"Pictures of a long trip"));
    std::error_code ec;
    std::filesystem::remove_all(folder.parent_path(), ec);
    RoadWrite(folder / "p.jpg", std::string(300000, 'P'));
    std::vector<std::string> vecLayout;
    bool bRow = false;
    RunToFolderPage([&](HWND hFrame, HWND hPage, CPartSlimmingSelFolderDlg* pPage) {
        auto* pList = Object<APPsListCtrl>(::GetDlgItem(hPage, IDC_SELFOLDER_LIST));
        if (!pList)
            return;
        FpPick(hFrame, ::GetDlgItem(hPage, IDC_SELFOLDER_ADD), {}, folder.wstring());
        bRow = WaitUntil([&] { return Measured(*pList, 1, pPage); }, 10000);
        PaintNow(hFrame);
        SaveWindowScreenshot(hFrame, "appwizard-folders");
        vecLayout = CheckLayout(hFrame);
    });
    // Runs before the expectations and removes the parent, so the folder made for this test goes
    // as well, whatever the outcome.
    std::filesystem::remove_all(folder.parent_path(), ec);
    EXPECT_TRUE(bRow);
    EXPECT_TRUE(vecLayout.empty()) << vecLayout.front();
}

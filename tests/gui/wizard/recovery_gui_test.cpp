// The lost-partition recovery wizard by real input over a main window on
// copies of disks whose tables were wiped (tests/fixtures/gen-lostpart.sh),
// run the way the main window's command will: the disk, the method, the
// search to its end, a tick on every find, the writing, Finish. The images
// are left in ZX_GUI_IMAGES: judge-recovery.sh compares their tables with
// the ones before the wipe and checks every volume. Pause, resume, Back and
// Cancel at several moments never hang the wizard. The same road by keys
// alone (Tab, arrows, Space). The root browser of a found NTFS and FAT32
// volume lists what ntfsls and mdir list for it (the fixture's names
// files), and neither a stop nor a close while it reads hangs.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "guienv.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "platform/clock.h"
#include "platform/image/imagedisks.h"
#include "testenv.h"
#include "ui/controls/drowerfile.h"
#include "ui/wizard/recoverydlg.h"
#include "wizardenv.h"

namespace {

using namespace gui;

class RecoveryGui : public MainWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseShippedTexts());
        // The letter step waits for volumes image disks never get: its waits pass at once.
        m_pOldClock = PlatSetClock(&m_clock);
    }
    void TearDown() override
    {
        // A held read that a failed check left behind would hold its worker for ever.
        PlatClearFaults();
        PlatSetClock(m_pOldClock);
        MainWindowTest::TearDown();
    }
    // Runs the wizard over the window's manager as the command will.
    INT_PTR Run(CRecoveryPartitionDlg& dlg, const std::function<void(HWND)>& driver, int nTimeoutMs = 60000)
    {
        dlg.SetManager(m_pMgr.get());
        const INT_PTR n = RunModalWithDriver([&] { return dlg.DoModal(); }, driver, nTimeoutMs);
        if (dlg.m_bSearchEntered)
            m_pMgr->InitManager();
        return n;
    }

    CManualClock m_clock;
    IPlatClock* m_pOldClock = nullptr;
};

// Clicks the centre of a control of a window (never twice on one spot
// within the double-click time).
void ClickControl(HWND h)
{
    static POINT s_ptLast{-1, -1};
    static ULONGLONG s_nLast = 0;
    const POINT pt = CenterOf(h);
    const ULONGLONG nGap = ::GetTickCount64() - s_nLast;
    if (pt.x == s_ptLast.x && pt.y == s_ptLast.y && nGap <= ::GetDoubleClickTime())
        ::Sleep(static_cast<DWORD>(::GetDoubleClickTime() - nGap + 50));
    Click(pt.x, pt.y);
    s_ptLast = pt;
    s_nLast = ::GetTickCount64();
}

int ActiveId(CRecoveryPartitionDlg& dlg)
{
    CWizPage* p = dlg.GetActivePage();
    return p ? p->m_nPageId : -1;
}

// Next until the page shows; false when it did not within the time.
bool NextTo(CRecoveryPartitionDlg& dlg, HWND h, int nPage)
{
    ClickControl(::GetDlgItem(h, IDC_WIZ_NEXT));
    return WaitUntil([&] { return ActiveId(dlg) == nPage; }, 5000);
}

// Ticks every row of the found list by a click on its box.
void TickAll(CReciveryPartSelect& p)
{
    for (int i = 0; i < p.m_list.Model().Count(); ++i) {
        const uim::CheckRow& r = p.m_list.Model().Row(i);
        const POINT pt = ClientPoint(p.m_list.m_hWnd, (r.nCheckLeft + r.nCheckRight) / 2,
                                     r.y - p.m_list.Model().VPos() + 10);
        Click(pt.x, pt.y);
        ::Sleep(120);
    }
}

// Two clicks within the double-click time.
void DoubleClick(POINT pt)
{
    MoveMouse(pt.x, pt.y);
    ::Sleep(60);
    for (int i = 0; i < 2; ++i) {
        MouseDown();
        MouseUp();
        ::Sleep(30);
    }
}

// The row of the found list that shows the find starting at the sector; -1 for none.
int FoundRow(CReciveryPartSelect& sel, int64_t nStart)
{
    for (const uim::FoundCopy& f : sel.Found()) {
        if (static_cast<int64_t>(f.info.ullStart / 512) != nStart)
            continue;
        for (int i = 0; i < sel.m_list.Model().Count(); ++i)
            if (sel.m_list.Model().Row(i).nPart == f.nKey)
                return i;
    }
    return -1;
}

// A point on the name of a row of the found list (away from its box).
POINT RowPoint(CReciveryPartSelect& sel, int nRow)
{
    const uim::CheckRow& r = sel.m_list.Model().Row(nRow);
    return ClientPoint(sel.m_list.m_hWnd, 60, r.y - sel.m_list.Model().VPos() + r.nHeight / 2);
}

std::wstring ItemText(HWND hDlg, int nId)
{
    wchar_t sz[256] = {};
    ::GetDlgItemTextW(hDlg, nId, sz, 256);
    return sz;
}

// The names of the browser's tree, a folder's with "/" after it, sorted.
std::vector<std::wstring> TreeNames(HWND hTree)
{
    std::vector<std::wstring> names;
    auto h = reinterpret_cast<HTREEITEM>(::SendMessageW(hTree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    for (; h; h = reinterpret_cast<HTREEITEM>(::SendMessageW(hTree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(h)))) {
        wchar_t sz[300] = {};
        TVITEMW item{};
        item.mask = TVIF_TEXT | TVIF_IMAGE;
        item.hItem = h;
        item.pszText = sz;
        item.cchTextMax = 300;
        ::SendMessageW(hTree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        names.push_back(std::wstring(sz) + (item.iImage == 1 ? L"/" : L""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What the host's tool listed for the volume (UTF-8 lines), sorted.
std::vector<std::wstring> HostNames(int64_t nStart)
{
    const std::string strAll = zxtest::ReadWholeFile(zxtest::FixturePath("lost-mbr.img." + std::to_string(nStart) + ".names"));
    std::vector<std::wstring> names;
    size_t nAt = 0;
    while (nAt < strAll.size()) {
        size_t nEnd = strAll.find('\n', nAt);
        if (nEnd == std::string::npos)
            nEnd = strAll.size();
        const std::string strLine = strAll.substr(nAt, nEnd - nAt);
        nAt = nEnd + 1;
        if (strLine.empty())
            continue;
        std::wstring w(strLine.size(), L'\0');
        w.resize(static_cast<size_t>(::MultiByteToWideChar(CP_UTF8, 0, strLine.data(), static_cast<int>(strLine.size()),
                                                           w.data(), static_cast<int>(w.size()))));
        names.push_back(w);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Narrow(const std::vector<std::wstring>& v)
{
    std::string s;
    for (const std::wstring& w : v) {
        char sz[600] = {};
        ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, sz, sizeof sz, nullptr, nullptr);
        s += std::string(sz) + "|";
    }
    return s;
}

// The browser that opened over the wizard, once it shows.
HWND AwaitBrowser(HWND hWizard)
{
    // Long enough for a loaded machine: the wait ends as soon as it shows.
    return AwaitDialog(ShippedText(L"0200").c_str(), 15000, hWizard);
}

// Until the browser has read the root (its status no longer says it reads).
bool BrowserListed(HWND hBrowse)
{
    return WaitUntil([&] { return ItemText(hBrowse, IDC_DROWER_STATUS) != ShippedText(L"0202"); }, 30000);
}

// The volumes of lost-mbr.img whose root the browser can show.
constexpr int64_t kLostNtfs = 67584;
constexpr int64_t kLostFat32 = 198656;

struct Road {
    const char* pszImage;
    bool bFull;
    size_t nFinds;
    bool bAsksActive;
};

} // namespace

TEST_F(RecoveryGui, SearchTickAndWriteBack)
{
    const Road roads[] = {
        {"lost-mbr.img", false, 4, true},
        {"lost-gpt.img", false, 5, false},
        {"lost-noboot.img", true, 2, true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.pszImage);
        const std::string strCopy = std::string("recovered-") + road.pszImage;
        Open(road.pszImage, strCopy);
        CRecoveryPartitionDlg dlg(m_pFrame);
        std::string strFault;
        size_t nFinds = 0;
        int nOutcome = 0;
        auto fault = [&](const std::string& s) {
            if (strFault.empty())
                strFault = s;
        };
        Run(dlg, [&](HWND h) {
            if (!WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(h, IDC_WIZ_NEXT)); }, 3000))
                return fault("Next is not enabled for the first disk");
            SaveWindowScreenshot(h, std::string("recovery-disk-") + road.pszImage);
            if (!NextTo(dlg, h, IDD_RECOVERY_METHOD))
                return fault("no method page");
            if (road.bFull) {
                ClickControl(::GetDlgItem(dlg.m_pageMethod.m_hWnd, 1096));
                ::Sleep(150);
            }
            SaveWindowScreenshot(h, std::string("recovery-method-") + road.pszImage);
            if (!NextTo(dlg, h, IDD_RECOVERY_SELECT))
                return fault("no search page");
            CReciveryPartSelect& sel = dlg.m_pageSelect;
            if (!WaitUntil([&] { return sel.Percent() == 100 && sel.SearchStopped(); }, 40000))
                return fault("the search did not end");
            ::Sleep(200);
            nFinds = sel.Found().size();
            TickAll(sel);
            SaveWindowScreenshot(h, std::string("recovery-select-") + road.pszImage);
            if (!WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(h, IDC_WIZ_NEXT)); }, 3000))
                return fault("Next is not enabled after the ticks");
            ClickControl(::GetDlgItem(h, IDC_WIZ_NEXT));
            if (road.bAsksActive) {
                HWND hBox = nullptr;
                if (!WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, 10000))
                    return fault("no question about the active partition");
                SaveWindowScreenshot(hBox, std::string("recovery-active-") + road.pszImage);
                KeyPress(VK_RETURN);
            }
            if (!WaitUntil([&] { return dlg.m_pageFinish.m_nOutcome != 0; }, 20000))
                return fault("the writing did not end");
            nOutcome = dlg.m_pageFinish.m_nOutcome;
            ::Sleep(150);
            SaveWindowScreenshot(h, std::string("recovery-finish-") + road.pszImage);
            ClickControl(::GetDlgItem(h, IDC_WIZ_NEXT));
        });
        EXPECT_EQ(strFault, "");
        EXPECT_EQ(nFinds, road.nFinds);
        EXPECT_EQ(nOutcome, 1);
        EXPECT_EQ(dlg.m_bSearchEntered, 1);
        // Read back by the engine: every volume of the fixture is a partition again.
        size_t nBack = 0;
        for (const auto& r : zxtest::FixtureRows("lost-fixtures.txt", 5)) {
            if (r[0] != road.pszImage)
                continue;
            IPart* p = PartAt(std::stoll(r[1]));
            EXPECT_NE(p, nullptr) << r[3] << " at " << r[1];
            nBack += p && p->GetSystemId() != 0;
        }
        EXPECT_EQ(nBack, road.nFinds);
        TearDown();
        SetUp();
    }
}

TEST_F(RecoveryGui, PauseResumeBackAndCancelNeverHang)
{
    Open("lost-mbr.img", "recovery-cancel.img");
    const std::vector<uint8_t> before = zxtest::ReadAt(m_path, 0, 512);
    struct Moment {
        const char* pszName;
        int nStep;      // 0 cancel on the search page while it runs, 1 after pausing, 2 Back then Cancel on the method page
    } moments[] = {{"while it searches", 0}, {"paused", 1}, {"held behind Back", 2}};
    for (const Moment& m : moments) {
        CRecoveryPartitionDlg dlg(m_pFrame);
        std::string strFault;
        const ULONGLONG nStart = ::GetTickCount64();
        const INT_PTR n = Run(dlg, [&](HWND h) {
            // The full search takes a while on this disk: there is time to act.
            if (!NextTo(dlg, h, IDD_RECOVERY_METHOD))
                return void(strFault = "no method page");
            ClickControl(::GetDlgItem(dlg.m_pageMethod.m_hWnd, 1096));
            ::Sleep(100);
            if (!NextTo(dlg, h, IDD_RECOVERY_SELECT))
                return void(strFault = "no search page");
            CReciveryPartSelect& sel = dlg.m_pageSelect;
            if (m.nStep >= 1) {
                ClickControl(::GetDlgItem(sel.m_hWnd, 5020));
                if (!WaitUntil([&] { return sel.SearchStopped(); }, 3000))
                    return void(strFault = "pause did not hold the search");
                SaveWindowScreenshot(h, "recovery-paused");
                ClickControl(::GetDlgItem(sel.m_hWnd, 5020));
                ::Sleep(150);
            }
            if (m.nStep == 2) {
                ClickControl(::GetDlgItem(h, IDC_WIZ_BACK));
                if (!WaitUntil([&] { return ActiveId(dlg) == IDD_RECOVERY_METHOD; }, 3000))
                    return void(strFault = "Back did not lead to the method page");
            }
            ClickControl(::GetDlgItem(h, IDCANCEL));
        }, 30000);
        EXPECT_EQ(strFault, "") << m.pszName;
        EXPECT_EQ(n, IDCANCEL) << m.pszName;
        EXPECT_EQ(dlg.m_bAccepted, 0) << m.pszName;
        EXPECT_FALSE(dlg.m_pageSelect.SearchRunning()) << m.pszName;
        EXPECT_LT(::GetTickCount64() - nStart, 30000u) << m.pszName;
    }
    // Nothing was written.
    EXPECT_EQ(zxtest::ReadAt(m_path, 0, 512), before);
}

TEST_F(RecoveryGui, LayoutOfThePages)
{
    Open("lost-mbr.img", "recovery-layout.img");
    CRecoveryPartitionDlg dlg(m_pFrame);
    std::vector<std::string> problems;
    Run(dlg, [&](HWND h) {
        HDC hdc = ::GetDC(h);
        const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
        ::ReleaseDC(h, hdc);
        const std::string strDpi = std::to_string(nDpi);
        auto look = [&](const char* pszName) {
            ::Sleep(150);
            for (const std::string& s : CheckLayout(h))
                problems.push_back(std::string(pszName) + ": " + s);
            SaveWindowScreenshot(h, std::string("recovery-layout-") + pszName + "-" + strDpi);
        };
        look("disk");
        if (!NextTo(dlg, h, IDD_RECOVERY_METHOD))
            return;
        look("method");
        if (!NextTo(dlg, h, IDD_RECOVERY_SELECT))
            return;
        WaitUntil([&] { return dlg.m_pageSelect.Percent() == 100 && dlg.m_pageSelect.SearchStopped(); }, 30000);
        look("select");
        // The root browser of the found NTFS volume.
        const int nRow = FoundRow(dlg.m_pageSelect, kLostNtfs);
        if (nRow < 0)
            return void(problems.push_back("the NTFS volume was not found"));
        DoubleClick(RowPoint(dlg.m_pageSelect, nRow));
        const HWND hBrowse = AwaitBrowser(h);
        if (!hBrowse || !BrowserListed(hBrowse))
            return void(problems.push_back("no browser"));
        for (const std::string& s : CheckLayout(hBrowse))
            problems.push_back("browser: " + s);
        PaintNow(hBrowse);
        SaveWindowScreenshot(hBrowse, "recovery-layout-browse-" + strDpi);
        KeyPress(VK_ESCAPE);
        WaitUntil([&] { return !::IsWindow(hBrowse); }, 5000);
        ClickControl(::GetDlgItem(h, IDCANCEL));
    });
    for (const std::string& s : problems)
        ADD_FAILURE() << s;
}

TEST_F(RecoveryGui, KeysAloneLeadThroughEveryPage)
{
    Open("lost-mbr.img", "recovered-keys-lost-mbr.img");
    CRecoveryPartitionDlg dlg(m_pFrame);
    std::string strFault;
    std::vector<bool> ticks;
    size_t nBrowsed = 0;
    auto fault = [&](const std::string& str) {
        if (strFault.empty())
            strFault = str;
    };
    // Tab to the wizard's Next and Space on it.
    auto next = [&](HWND h, int nPage) {
        if (!TabTo(::GetDlgItem(h, IDC_WIZ_NEXT)))
            return false;
        KeyPress(VK_SPACE);
        return nPage == 0 || WaitUntil([&] { return ActiveId(dlg) == nPage; }, 5000);
    };
    Run(dlg, [&](HWND h) {
        // The disk: the list takes the arrows.
        if (!TabTo(dlg.m_pageDest.m_list.m_hWnd))
            return fault("Tab never reaches the disk list");
        KeyPress(VK_DOWN);
        if (!WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(h, IDC_WIZ_NEXT)) != 0; }, 3000))
            return fault("no disk chosen");
        if (!next(h, IDD_RECOVERY_METHOD))
            return fault("no method page by keys");
        // The method: the arrows move between the two searches.
        const HWND hPage = dlg.m_pageMethod.m_hWnd;
        if (!TabTo(::GetDlgItem(hPage, 1095)))
            return fault("Tab never reaches the quick search");
        KeyPress(VK_DOWN);
        if (!WaitUntil([&] { return ::IsDlgButtonChecked(hPage, 1096) == BST_CHECKED; }, 2000))
            return fault("Down does not choose the full search");
        KeyPress(VK_UP);
        if (!WaitUntil([&] { return ::IsDlgButtonChecked(hPage, 1095) == BST_CHECKED; }, 2000))
            return fault("Up does not choose the quick search again");
        if (!next(h, IDD_RECOVERY_SELECT))
            return fault("no search page by keys");
        CReciveryPartSelect& sel = dlg.m_pageSelect;
        if (!WaitUntil([&] { return sel.Percent() == 100 && sel.SearchStopped(); }, 40000))
            return fault("the search did not end");
        // Every find ticked by Down and Space.
        if (!TabTo(sel.m_list.m_hWnd))
            return fault("Tab never reaches the found list");
        const int nRows = sel.m_list.Model().Count();
        for (int i = 0; i < nRows; ++i) {
            // A key the loaded machine's input lost is pressed again; one
            // that went too far is a fault.
            for (int nTry = 0; nTry < 3 && sel.m_list.GetSelectedIndex() < i; ++nTry) {
                // (and one pressed while the list had lost the focus, which
                // a loaded machine's late activation can take, finds it again)
                if (nTry > 0 && FocusOf(sel.m_list.m_hWnd) != sel.m_list.m_hWnd) {
                    ::SetForegroundWindow(h);
                    TabTo(sel.m_list.m_hWnd);
                }
                KeyPress(VK_DOWN);
                WaitUntil([&] { return sel.m_list.GetSelectedIndex() >= i; }, 5000);
            }
            if (sel.m_list.GetSelectedIndex() != i)
                return fault("Down does not reach row " + std::to_string(i) + " (the selection is at " +
                             std::to_string(sel.m_list.GetSelectedIndex()) + ", the focus " +
                             (FocusOf(sel.m_list.m_hWnd) == sel.m_list.m_hWnd ? "on" : "not on") + " the list)");
            KeyPress(VK_SPACE);
            WaitUntil([&] { return sel.m_list.Model().Row(i).bChecked; }, 2000);
            ticks.push_back(sel.m_list.Model().Row(i).bChecked);
        }
        // The FAT32 find's files, by Up, Tab and Space; Escape closes them.
        const int nFat = FoundRow(sel, kLostFat32);
        while (nFat >= 0 && sel.m_list.GetSelectedIndex() > nFat) {
            const int nWas = sel.m_list.GetSelectedIndex();
            KeyPress(VK_UP);
            if (!WaitUntil([&] { return sel.m_list.GetSelectedIndex() != nWas; }, 2000))
                return fault("Up does not move the selection");
        }
        if (!TabTo(::GetDlgItem(sel.m_hWnd, 1162)))
            return fault("Tab never reaches View files");
        KeyPress(VK_SPACE);
        const HWND hBrowse = AwaitBrowser(h);
        if (!hBrowse)
            return fault("Space on View files opens no browser");
        if (!BrowserListed(hBrowse))
            return fault("the browser never listed");
        nBrowsed = TreeNames(::GetDlgItem(hBrowse, IDC_DROWER_TREE)).size();
        KeyPress(VK_ESCAPE);
        if (!WaitUntil([&] { return !::IsWindow(hBrowse); }, 5000))
            return fault("Escape does not close the browser");
        if (!next(h, 0))
            return fault("Tab never reaches Proceed");
        HWND hBox = nullptr;
        if (!WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, 10000))
            return fault("no question about the active partition");
        KeyPress(VK_RETURN);
        if (!WaitUntil([&] { return dlg.m_pageFinish.m_nOutcome != 0; }, 20000))
            return fault("the writing did not end");
        if (!next(h, 0))
            return fault("Tab never reaches Finish");
        if (!WaitUntil([&] { return !::IsWindow(h); }, 5000))
            return fault("Space on Finish does not end the wizard");
    });
    EXPECT_EQ(strFault, "");
    EXPECT_EQ(ticks, std::vector<bool>(4, true));
    EXPECT_EQ(nBrowsed, HostNames(kLostFat32).size());
    EXPECT_EQ(dlg.m_pageFinish.m_nOutcome, 1);
    EXPECT_EQ(dlg.m_bAccepted, 1);
    // judge-recovery.sh compares the table with the one before the wipe.
    for (const int64_t n : {2048, 67584, 198656, 280576}) {
        IPart* p = PartAt(n);
        EXPECT_TRUE(p && p->GetSystemId() != 0) << n;
    }
}

TEST_F(RecoveryGui, TheBrowserListsWhatTheHostToolsList)
{
    Open("lost-mbr.img", "recovery-browse.img");
    CRecoveryPartitionDlg dlg(m_pFrame);
    std::string strFault;
    std::vector<std::wstring> ntfs, fat, held;
    std::wstring strStopped, strStatusStopping, strStatusStopped;
    bool bClosedBeforeWorker = false, bAnsweredWhileClosing = false, bStillBusyAfterStop = true;
    auto fault = [&](const std::string& str) {
        if (strFault.empty())
            strFault = str;
    };
    Run(dlg, [&](HWND h) {
        if (!NextTo(dlg, h, IDD_RECOVERY_METHOD) || !NextTo(dlg, h, IDD_RECOVERY_SELECT))
            return fault("no search page");
        CReciveryPartSelect& sel = dlg.m_pageSelect;
        if (!WaitUntil([&] { return sel.Percent() == 100 && sel.SearchStopped(); }, 40000))
            return fault("the search did not end");
        const int nNtfs = FoundRow(sel, kLostNtfs), nFat = FoundRow(sel, kLostFat32);
        if (nNtfs < 0 || nFat < 0)
            return fault("the NTFS or the FAT32 volume was not found");
        const uint32_t nDisk = static_cast<uint32_t>(sel.m_nDiskIndex);
        // NTFS by a double click on its row.
        DoubleClick(RowPoint(sel, nNtfs));
        HWND hBrowse = AwaitBrowser(h);
        if (!hBrowse || !BrowserListed(hBrowse))
            return fault("a double click on the NTFS row shows no listing");
        ntfs = TreeNames(::GetDlgItem(hBrowse, IDC_DROWER_TREE));
        PaintNow(hBrowse);
        SaveWindowScreenshot(hBrowse, "recovery-browse-ntfs");
        ClickControl(::GetDlgItem(hBrowse, IDOK));
        if (!WaitUntil([&] { return !::IsWindow(hBrowse); }, 15000))
            return fault("the browser's button does not close it");
        // FAT32 by its row and View files.
        Click(RowPoint(sel, nFat).x, RowPoint(sel, nFat).y);
        ClickControl(::GetDlgItem(sel.m_hWnd, 1162));
        hBrowse = AwaitBrowser(h);
        if (!hBrowse || !BrowserListed(hBrowse))
            return fault("View files on the FAT32 row shows no listing");
        fat = TreeNames(::GetDlgItem(hBrowse, IDC_DROWER_TREE));
        PaintNow(hBrowse);
        SaveWindowScreenshot(hBrowse, "recovery-browse-fat32");
        ClickControl(::GetDlgItem(hBrowse, IDOK));
        if (!WaitUntil([&] { return !::IsWindow(hBrowse); }, 15000))
            return fault("the browser's button does not close it");

        // Closed while the disk holds the worker inside a read: the close
        // waits for the worker, answering messages meanwhile, and ends once
        // the read returns.
        PlatInjectFault(nDisk, kLostNtfs, 131072, PlatFaultReadHeld);
        DoubleClick(RowPoint(sel, nNtfs));
        hBrowse = AwaitBrowser(h);
        if (!hBrowse || !WaitUntil([] { return PlatGetHeldReadCount() > 0; }, 15000)) {
            PlatClearFaults();
            return fault("the browser did not start to read");
        }
        KeyPress(VK_ESCAPE);
        WaitUntil([] { return IsListingCancelled() != 0; }, 10000);
        DWORD_PTR dwAnswer = 0;
        bAnsweredWhileClosing = ::SendMessageTimeoutW(hBrowse, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &dwAnswer) != 0;
        bClosedBeforeWorker = !::IsWindow(hBrowse);
        PlatClearFaults();
        if (!WaitUntil([&] { return !::IsWindow(hBrowse); }, 15000))
            return fault("a close while the browser reads hangs");

        // Stopped by its button while it reads: the button turns to OK and
        // waits for the worker; what was read is shown, the next press closes.
        PlatInjectFault(nDisk, kLostFat32, 81920, PlatFaultReadHeld);
        Click(RowPoint(sel, nFat).x, RowPoint(sel, nFat).y);
        ClickControl(::GetDlgItem(sel.m_hWnd, 1162));
        hBrowse = AwaitBrowser(h);
        if (!hBrowse || !WaitUntil([] { return PlatGetHeldReadCount() > 0; }, 15000)) {
            PlatClearFaults();
            return fault("the browser did not start to read");
        }
        const HWND hOk = ::GetDlgItem(hBrowse, IDOK);
        ClickControl(hOk);
        WaitUntil([&] { return !::IsWindowEnabled(hOk); }, 10000);
        strStopped = ItemText(hBrowse, IDOK);
        strStatusStopping = ItemText(hBrowse, IDC_DROWER_STATUS);
        PaintNow(hBrowse);
        SaveWindowScreenshot(hBrowse, "recovery-browse-stopping");
        PlatClearFaults();
        if (!WaitUntil([&] { return ::IsWindowEnabled(hOk) != 0; }, 15000))
            return fault("the stopped browser never takes its button back");
        strStatusStopped = ItemText(hBrowse, IDC_DROWER_STATUS);
        held = TreeNames(::GetDlgItem(hBrowse, IDC_DROWER_TREE));
        ClickControl(hOk);
        bStillBusyAfterStop = !WaitUntil([&] { return !::IsWindow(hBrowse); }, 15000);
        ClickControl(::GetDlgItem(h, IDCANCEL));
    }, 180000);
    EXPECT_EQ(strFault, "");
    EXPECT_EQ(Narrow(ntfs), Narrow(HostNames(kLostNtfs)));
    EXPECT_EQ(Narrow(fat), Narrow(HostNames(kLostFat32)));
    EXPECT_TRUE(bAnsweredWhileClosing);
    EXPECT_FALSE(bClosedBeforeWorker);
    EXPECT_EQ(strStopped, ShippedText(L"0122"));
    EXPECT_EQ(strStatusStopping, ShippedText(L"0203"));
    // Stopped before it read a name: nothing shown, and the root not called empty.
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(strStatusStopped, L"");
    EXPECT_FALSE(bStillBusyAfterStop);
}

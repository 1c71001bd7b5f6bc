// The app mover after a move, as a user meets it in the shipped texts: the
// moved-items list over tasks the real task manager recorded in this
// prefix (a task no longer moved dropped, missing paths red, ticks by mouse
// and the selection line, the size sort), a restore started and refused
// (this Wine makes no junctions, so no original path is the item's link)
// with the tree left as it was and the attempt in the log, the relocate
// dialog in both modes with the refusal shown, and records removed; the
// log viewer's filters and day range chosen from its menu and pickers.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "guiharness.h"
#include "services/appmove/logmgr.h"
#include "services/appmove/taskmgr.h"
#include "ui/appmove/logsdlg.h"
#include "ui/appmove/moveddlg.h"
#include "ui/appmove/slimmdlg.h"
#include "ui/appmove/slimminfodlg.h"
#include "uimodel/applist.h"
#include "../wizard/wizardenv.h"

namespace {

using namespace gui;
namespace fs = std::filesystem;

const wchar_t* const kRoot = L"C:\\zxmoved";

std::wstring TextOf(HWND h)
{
    wchar_t sz[1024] = {};
    if (h)
        ::GetWindowTextW(h, sz, 1024);
    return sz;
}

bool Shown(HWND hDlg, int nId)
{
    HWND h = ::GetDlgItem(hDlg, nId);
    return h && ::IsWindowVisible(h);
}

bool Enabled(HWND hDlg, int nId)
{
    HWND h = ::GetDlgItem(hDlg, nId);
    return h && ::IsWindowEnabled(h);
}

int ScreenDpi()
{
    HDC hdc = ::GetDC(nullptr);
    const int n = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(nullptr, hdc);
    return n;
}

int Px(int n)
{
    return ::MulDiv(n, ScreenDpi(), 96);
}

// A visible top-level window of this process other than hNot holding a
// control with the id.
HWND AwaitTopLevelWith(HWND hNot, int nId, int nTimeoutMs = 8000)
{
    struct Find {
        HWND hNot;
        int nId;
        HWND hFound;
    } f{hNot, nId, nullptr};
    WaitUntil(
        [&] {
            f.hFound = nullptr;
            ::EnumWindows(
                [](HWND h, LPARAM l) {
                    auto* p = reinterpret_cast<Find*>(l);
                    DWORD dwPid = 0;
                    ::GetWindowThreadProcessId(h, &dwPid);
                    if (h != p->hNot && dwPid == ::GetCurrentProcessId() && ::IsWindowVisible(h) &&
                        ::GetDlgItem(h, p->nId)) {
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

// A message box (not one of our dialogs), waited for.
HWND AwaitMessageBox(int nTimeoutMs = 8000)
{
    HWND h = nullptr;
    WaitUntil([&] { return (h = FindOwnMessageBox()) != nullptr; }, nTimeoutMs);
    return h;
}

// FNV-1a of every file's relative name and bytes below a folder.
std::map<std::wstring, uint64_t> TreeHashes(const fs::path& root)
{
    std::map<std::wstring, uint64_t> m;
    std::error_code ec;
    if (!fs::exists(root, ec))
        return m;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), root, ec);
        uint64_t h = 1469598103934665603ull;
        if (it->is_regular_file(ec)) {
            std::ifstream in(it->path(), std::ios::binary);
            char c;
            while (in.get(c)) {
                h ^= static_cast<unsigned char>(c);
                h *= 1099511628211ull;
            }
        }
        m[rel.wstring()] = h;
    }
    return m;
}

void WriteFile(const fs::path& p, const std::string& s)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

// The driver reads a list on the dialog's own thread (sent to its
// window), so it never meets rows the dialog is rebuilding.
constexpr UINT kMsgUiCall = WM_APP + 0x377;

template <class Base>
class CUiCall : public Base {
protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override
    {
        if (message == kMsgUiCall) {
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
            if (pResult)
                *pResult = 0;
            return TRUE;
        }
        return Base::OnWndMsg(message, wParam, lParam, pResult);
    }
};

template <class T>
T OnUi(const APPsListCtrl& list, const std::function<T()>& fn)
{
    T value{};
    const std::function<void()> call = [&] { value = fn(); };
    ::SendMessageW(::GetParent(list.m_hWnd), kMsgUiCall, 0, reinterpret_cast<LPARAM>(&call));
    return value;
}

int Rows(const APPsListCtrl& list)
{
    return OnUi<int>(list, [&] { return list.GetItemCount(); });
}

class CTestLogsDlg : public CUiCall<PartSlimmingLogsDlg> {
public:
    APPsListCtrl& List() { return m_list; }
};

// The dialog with its list reachable from the test.
class CTestMovedDlg : public CUiCall<CPartSlimmingRestoreDlg> {
public:
    APPsListCtrl& List() { return m_list; }
};

class AppMovedGui : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::error_code ec;
        fs::remove_all(kRoot, ec);
        // Alpha: both folders there (the original a plain folder: no link).
        WriteFile(fs::path(kRoot) / L"apps/Alpha/alpha.exe", std::string(3000, 'a'));
        WriteFile(fs::path(kRoot) / L"apps/Alpha/data/cfg.ini", "[alpha]\r\n");
        WriteFile(fs::path(kRoot) / L"dest/Alpha/alpha.exe", std::string(2000, 'A'));
        // Beta: its original path gone, its files at the destination.
        WriteFile(fs::path(kRoot) / L"dest/Beta/beta.exe", std::string(1500, 'b'));
        // Gamma: its files gone from the destination.
        WriteFile(fs::path(kRoot) / L"apps/Gamma/gamma.exe", std::string(700, 'g'));
    }
    void SetUp() override
    {
        ASSERT_TRUE(UseShippedTexts());
        IPartSpaceExTaskMgr* pTasks = GetObjectTaskMgr();
        ASSERT_GE(pTasks->Open(), 0);
        ClearTasks();
        const std::wstring r = kRoot;
        ASSERT_EQ(pTasks->AddTask(L"Alpha", (r + L"\\apps\\Alpha").c_str(), (r + L"\\dest\\Alpha").c_str(), 1000, L"", 0), kTaskOk);
        ASSERT_EQ(pTasks->AddTask(L"Beta", (r + L"\\apps\\Beta").c_str(), (r + L"\\dest\\Beta").c_str(), 3000, L"", 0), kTaskOk);
        ASSERT_EQ(pTasks->AddTask(L"Gamma", (r + L"\\apps\\Gamma").c_str(), (r + L"\\dest\\Gamma").c_str(), 2000, L"", 0), kTaskOk);
        // Back where it was: no longer moved (the case of the letters aside).
        ASSERT_EQ(pTasks->AddTask(L"Delta", (r + L"\\apps\\Delta").c_str(), (r + L"\\APPS\\delta").c_str(), 10, L"", 0), kTaskOk);
        IExpandLogMgr* pLogs = GetObjectLogMgr();
        ASSERT_GE(pLogs->Open(), 0);
        pLogs->DeleteAllLogs();
    }
    static void ClearTasks()
    {
        IPartSpaceExTaskMgr* pTasks = GetObjectTaskMgr();
        std::vector<std::wstring> vec;
        if (pTasks->QueryAllTasks() == 0) {
            TaskRecord t;
            while (pTasks->NextTask(&t))
                vec.push_back(t.brwcsOrignPath);
        }
        for (const std::wstring& s : vec)
            pTasks->DeleteTaskOfPath(s.c_str());
    }
    static std::vector<std::wstring> TaskNames()
    {
        IPartSpaceExTaskMgr* pTasks = GetObjectTaskMgr();
        std::vector<std::wstring> vec;
        if (pTasks->QueryAllTasks() == 0) {
            TaskRecord t;
            while (pTasks->NextTask(&t))
                vec.push_back(t.brwcsAppName);
        }
        return vec;
    }
    // A row's box (or its name) on the screen.
    static uim::AppRow RowInfo(APPsListCtrl& list, int r)
    {
        return OnUi<uim::AppRow>(list, [&] {
            uim::AppRow row = r < list.GetItemCount() ? list.Model().Row(r) : uim::AppRow{};
            row.y -= list.Model().VPos();
            return row;
        });
    }
    static void ClickRowBox(APPsListCtrl& list, int r)
    {
        WaitUntil([&] { return RowInfo(list, r).nCheckRight > 0; });
        const uim::AppRow row = RowInfo(list, r);
        POINT pt{(row.nCheckLeft + row.nCheckRight) / 2, row.y + row.nHeight / 2};
        ::ClientToScreen(list.m_hWnd, &pt);
        Click(pt.x, pt.y);
        WaitUntil([&] { return RowInfo(list, r).bChecked != row.bChecked; });
    }
    static std::wstring Cell(APPsListCtrl& list, int r, int c)
    {
        return OnUi<std::wstring>(list, [&] { return r < list.GetItemCount() ? list.CellText(r, c) : std::wstring(); });
    }
    static bool CellRed(APPsListCtrl& list, int r, int c)
    {
        return OnUi<bool>(list, [&] {
            APP_LIST_CELL cell;
            return list.GetCell(r, c, &cell) && cell.bHasColour && cell.crColour == RGB(236, 28, 36);
        });
    }
    static int RowOf(APPsListCtrl& list, const wchar_t* pszName)
    {
        return OnUi<int>(list, [&] {
            for (int i = 0; i < list.GetItemCount(); ++i)
                if (list.CellText(i, 0) == pszName)
                    return i;
            return -1;
        });
    }
};

} // namespace

TEST_F(AppMovedGui, ListChecksSummarySortAndLayout)
{
    CTestMovedDlg dlg;
    struct Seen {
        int nRows = 0;
        std::vector<std::wstring> names, sizes;
        bool bBetaOrigRed = false, bBetaCurRed = false, bGammaCurRed = false, bAlphaRed = true;
        std::wstring strStart, strThree, strOne;
        bool bRestoreAtStart = true, bRepairAtStart = true;
        bool bRestoreThree = true, bRepairThree = false, bRestoreOne = false, bRepairOne = true;
        std::vector<std::wstring> sortedBySize, sortedBack;
        std::wstring strAfterSort;
        bool bRestoreAfterSort = true;
        std::vector<std::string> layout;
    } seen;
    RunModalWithDriver([&] { return dlg.DoModal(); },
                       [&](HWND hDlg) {
                           APPsListCtrl& list = dlg.List();
                           WaitUntil([&] { return Rows(list) == 3; });
                           seen.nRows = Rows(list);
                           for (int i = 0; i < seen.nRows; ++i) {
                               seen.names.push_back(Cell(list, i, 0));
                               seen.sizes.push_back(Cell(list, i, 1));
                           }
                           const int nAlpha = RowOf(list, L"Alpha"), nBeta = RowOf(list, L"Beta"),
                                     nGamma = RowOf(list, L"Gamma");
                           seen.bAlphaRed = CellRed(list, nAlpha, 2) || CellRed(list, nAlpha, 3);
                           seen.bBetaOrigRed = CellRed(list, nBeta, 2);
                           seen.bBetaCurRed = CellRed(list, nBeta, 3);
                           seen.bGammaCurRed = CellRed(list, nGamma, 3);
                           seen.strStart = TextOf(::GetDlgItem(hDlg, IDC_MOVED_SUMMARY));
                           seen.bRestoreAtStart = Enabled(hDlg, IDC_MOVED_RESTORE);
                           seen.bRepairAtStart = Shown(hDlg, IDC_MOVED_RELOCATE) || Shown(hDlg, IDC_MOVED_REMOVE);
                           for (int r : {nAlpha, nBeta, nGamma})
                               ClickRowBox(list, r);
                           WaitUntil([&] { return Shown(hDlg, IDC_MOVED_RELOCATE); });
                           seen.strThree = TextOf(::GetDlgItem(hDlg, IDC_MOVED_SUMMARY));
                           seen.bRestoreThree = Enabled(hDlg, IDC_MOVED_RESTORE);
                           seen.bRepairThree = Shown(hDlg, IDC_MOVED_RELOCATE) && Shown(hDlg, IDC_MOVED_REMOVE) &&
                                               Enabled(hDlg, IDC_MOVED_RELOCATE);
                           PaintNow(hDlg);
                           seen.layout = CheckLayout(hDlg);
                           SaveWindowScreenshot(hDlg, "appmoved-list-three");
                           // The two broken rows unticked: Alpha alone can go back.
                           ClickRowBox(list, nBeta);
                           ClickRowBox(list, nGamma);
                           WaitUntil([&] { return !Shown(hDlg, IDC_MOVED_RELOCATE); });
                           seen.strOne = TextOf(::GetDlgItem(hDlg, IDC_MOVED_SUMMARY));
                           seen.bRestoreOne = Enabled(hDlg, IDC_MOVED_RESTORE);
                           seen.bRepairOne = Shown(hDlg, IDC_MOVED_RELOCATE) || Shown(hDlg, IDC_MOVED_REMOVE);
                           // The size caption, twice: one order, then the other.
                           POINT pt{Px(173) + Px(45), Px(10)};
                           ::ClientToScreen(list.Header().m_hWnd, &pt);
                           auto names = [&] {
                               std::vector<std::wstring> v;
                               for (int i = 0; i < Rows(list); ++i)
                                   v.push_back(Cell(list, i, 0));
                               return v;
                           };
                           const std::vector<std::wstring> shown = names();
                           Click(pt.x, pt.y);
                           WaitUntil([&] { return names() != shown; });
                           seen.sortedBySize = names();
                           seen.strAfterSort = TextOf(::GetDlgItem(hDlg, IDC_MOVED_SUMMARY));
                           seen.bRestoreAfterSort = Enabled(hDlg, IDC_MOVED_RESTORE);
                           Pump(600);  // a second press soon after would be a double click
                           Click(pt.x, pt.y);
                           WaitUntil([&] { return names() != seen.sortedBySize; });
                           seen.sortedBack = names();
                           PaintNow(hDlg);
                           SaveWindowScreenshot(hDlg, "appmoved-list-sorted");
                           KeyPress(VK_ESCAPE);
                       },
                       20000);
    EXPECT_EQ(seen.nRows, 3);
    EXPECT_EQ(seen.names, (std::vector<std::wstring>{L"Alpha", L"Beta", L"Gamma"}));
    EXPECT_EQ(seen.sizes, (std::vector<std::wstring>{L"1000.00KB", L"2.93MB", L"2000.00KB"}));
    EXPECT_FALSE(seen.bAlphaRed);
    EXPECT_TRUE(seen.bBetaOrigRed);
    EXPECT_FALSE(seen.bBetaCurRed);
    EXPECT_TRUE(seen.bGammaCurRed);
    EXPECT_EQ(seen.strStart, ShippedText(L"1855"));
    EXPECT_FALSE(seen.bRestoreAtStart);
    EXPECT_FALSE(seen.bRepairAtStart);
    EXPECT_EQ(seen.strThree, L"3 items checked, 5.86MB");
    EXPECT_FALSE(seen.bRestoreThree);
    EXPECT_TRUE(seen.bRepairThree);
    EXPECT_EQ(seen.strOne, L"1 items checked, 1000.00KB");
    EXPECT_TRUE(seen.bRestoreOne);
    EXPECT_FALSE(seen.bRepairOne);
    // By size: the largest first and the smallest first, one click each.
    const std::vector<std::wstring> largest{L"Beta", L"Gamma", L"Alpha"}, smallest{L"Alpha", L"Gamma", L"Beta"};
    EXPECT_TRUE((seen.sortedBySize == largest && seen.sortedBack == smallest) ||
                (seen.sortedBySize == smallest && seen.sortedBack == largest))
        << testing::PrintToString(seen.sortedBySize) << " " << testing::PrintToString(seen.sortedBack);
    EXPECT_EQ(seen.strAfterSort, ShippedText(L"1855"));
    EXPECT_FALSE(seen.bRestoreAfterSort);
    EXPECT_TRUE(seen.layout.empty()) << (seen.layout.empty() ? "" : seen.layout[0]);
    // The task no longer moved went from the table when the list was filled.
    EXPECT_EQ(TaskNames(), (std::vector<std::wstring>{L"Alpha", L"Beta", L"Gamma"}));
}

TEST_F(AppMovedGui, RestoreRefusedShowsWhyLeavesTheTreeAndLogsAndLayout)
{
    const auto before = TreeHashes(kRoot);
    ASSERT_FALSE(before.empty());
    CTestMovedDlg dlg;
    struct Seen {
        std::wstring strQuestion;
        bool bRestoring = false;
        std::wstring strHead1, strHead2, strSummary, strButton, strPercent;
        bool bSummaryShown = false, bCurrentShown = true;
        std::vector<std::string> layout;
        int nRowsAfter = -1;
        bool bRestoreAfter = true;
    } seen;
    const INT_PTR nResult = RunModalWithDriver(
        [&] { return dlg.DoModal(); },
        [&](HWND hDlg) {
            APPsListCtrl& list = dlg.List();
            WaitUntil([&] { return Rows(list) == 3; });
            ClickRowBox(list, RowOf(list, L"Alpha"));
            WaitUntil([&] { return Enabled(hDlg, IDC_MOVED_RESTORE); });
            ClickOn(::GetDlgItem(hDlg, IDC_MOVED_RESTORE));
            HWND hBox = AwaitMessageBox();
            seen.strQuestion = hBox ? MessageText(hBox) : L"";
            if (!hBox)
                return;
            KeyPress(VK_RETURN);
            HWND hRun = AwaitTopLevelWith(hDlg, IDC_RESTORING_STOP);
            seen.bRestoring = hRun != nullptr;
            if (!hRun)
                return;
            WaitUntil([&] { return Shown(hRun, IDC_RESTORING_SUMMARY); }, 20000);
            seen.bSummaryShown = Shown(hRun, IDC_RESTORING_SUMMARY);
            seen.bCurrentShown = Shown(hRun, IDC_RESTORING_CURRENT);
            seen.strHead1 = TextOf(::GetDlgItem(hRun, IDC_RESTORING_HEAD1));
            seen.strHead2 = TextOf(::GetDlgItem(hRun, IDC_RESTORING_HEAD2));
            seen.strSummary = TextOf(::GetDlgItem(hRun, IDC_RESTORING_SUMMARY));
            seen.strButton = TextOf(::GetDlgItem(hRun, IDC_RESTORING_STOP));
            seen.strPercent = TextOf(::GetDlgItem(hRun, IDC_RESTORING_PERCENT));
            PaintNow(hRun);
            seen.layout = CheckLayout(hRun);
            SaveWindowScreenshot(hRun, "appmoved-restoring-end");
            ClickOn(::GetDlgItem(hRun, IDC_RESTORING_STOP));
            WaitUntil([&] { return !::IsWindow(hRun); });
            WaitUntil([&] { return Rows(list) == 3 && !Enabled(hDlg, IDC_MOVED_RESTORE); });
            seen.nRowsAfter = Rows(list);
            seen.bRestoreAfter = Enabled(hDlg, IDC_MOVED_RESTORE);
            KeyPress(VK_ESCAPE);
        },
        30000);
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_EQ(seen.strQuestion, ShippedText(L"5009"));
    ASSERT_TRUE(seen.bRestoring);
    EXPECT_TRUE(seen.bSummaryShown);
    EXPECT_FALSE(seen.bCurrentShown);
    // Every item failed: the heading and both lines say so.
    EXPECT_EQ(seen.strHead1, ShippedText(L"1845"));
    EXPECT_EQ(seen.strHead2, ShippedText(L"1884"));
    EXPECT_EQ(seen.strSummary, ShippedText(L"1884"));
    EXPECT_EQ(seen.strButton, ShippedText(L"1900"));
    EXPECT_EQ(seen.strPercent, L"100%");
    EXPECT_TRUE(seen.layout.empty()) << (seen.layout.empty() ? "" : seen.layout[0]);
    EXPECT_EQ(seen.nRowsAfter, 3);
    EXPECT_FALSE(seen.bRestoreAfter);
    EXPECT_EQ(dlg.m_bRestored, 1);
    // Nothing on disk moved, the task stays, one failed restore is logged.
    EXPECT_EQ(TreeHashes(kRoot), before);
    EXPECT_EQ(TaskNames(), (std::vector<std::wstring>{L"Alpha", L"Beta", L"Gamma"}));
    IExpandLogMgr* pLogs = GetObjectLogMgr();
    std::vector<LogRecord> logs;
    pLogs->QueryLogsByTime(&logs, FALSE, 0);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].nResult, 0);
    EXPECT_EQ(logs[0].nOperateType, 1);
    EXPECT_EQ(logs[0].wstrAppName, L"Alpha");
    EXPECT_EQ(logs[0].wstrDestPath, std::wstring(kRoot) + L"\\apps\\Alpha");
    // The failure names the original path that is not the item's link.
    EXPECT_NE(logs[0].wstrResultInfo.find(L"apps\\Alpha"), std::wstring::npos) << logs[0].wstrResultInfo;
}

TEST_F(AppMovedGui, RelocateBothModesRefusedThenRecordsRemovedAndLayout)
{
    const auto before = TreeHashes(kRoot);
    CTestMovedDlg dlg;
    struct Fix {
        bool bShown = false, bBrowse = false;
        std::wstring strPath, strText, strError;
        std::vector<std::string> layout;
    } fixOrig, fixCur;
    struct Seen {
        bool bBetaRedAfter = false, bRestoreAfter = true, bRepairAfter = false;
        int nRowsAfterRemove = -1;
        std::wstring strAfterRemove;
        bool bRepairAfterRemove = true;
    } seen;
    auto runFix = [&](HWND hDlg, Fix& f, const char* pszShot) {
        HWND hFix = AwaitTopLevelWith(hDlg, IDC_FIX_PATH);
        f.bShown = hFix != nullptr;
        if (!hFix)
            return false;
        f.bBrowse = Shown(hFix, IDC_FIX_BROWSE);
        f.strPath = TextOf(::GetDlgItem(hFix, IDC_FIX_PATH));
        f.strText = TextOf(::GetDlgItem(hFix, IDC_FIX_TEXT));
        PaintNow(hFix);
        f.layout = CheckLayout(hFix);
        SaveWindowScreenshot(hFix, pszShot);
        KeyPress(VK_RETURN);
        HWND hBox = AwaitMessageBox();
        if (!hBox)
            return false;
        f.strError = MessageText(hBox);
        KeyPress(VK_RETURN);
        WaitUntil([&] { return !::IsWindow(hBox); });
        return true;
    };
    RunModalWithDriver(
        [&] { return dlg.DoModal(); },
        [&](HWND hDlg) {
            APPsListCtrl& list = dlg.List();
            WaitUntil([&] { return Rows(list) == 3; });
            // The original path is gone: the link is to be made again.
            ClickRowBox(list, RowOf(list, L"Beta"));
            WaitUntil([&] { return Shown(hDlg, IDC_MOVED_RELOCATE); });
            ClickOn(::GetDlgItem(hDlg, IDC_MOVED_RELOCATE));
            if (!runFix(hDlg, fixOrig, "appmoved-fix-link"))
                return;
            seen.bBetaRedAfter = CellRed(list, RowOf(list, L"Beta"), 2);
            seen.bRestoreAfter = Enabled(hDlg, IDC_MOVED_RESTORE);
            seen.bRepairAfter = Shown(hDlg, IDC_MOVED_RELOCATE);
            // The files are gone: the folder that holds them is asked for.
            ClickRowBox(list, RowOf(list, L"Beta"));
            ClickRowBox(list, RowOf(list, L"Gamma"));
            WaitUntil([&] { return Shown(hDlg, IDC_MOVED_RELOCATE); });
            ClickOn(::GetDlgItem(hDlg, IDC_MOVED_RELOCATE));
            if (!runFix(hDlg, fixCur, "appmoved-fix-folder"))
                return;
            // Forgotten: the record goes, the files stay.
            ClickOn(::GetDlgItem(hDlg, IDC_MOVED_REMOVE));
            WaitUntil([&] { return Rows(list) == 2; });
            seen.nRowsAfterRemove = Rows(list);
            seen.strAfterRemove = TextOf(::GetDlgItem(hDlg, IDC_MOVED_SUMMARY));
            seen.bRepairAfterRemove = Shown(hDlg, IDC_MOVED_RELOCATE) || Shown(hDlg, IDC_MOVED_REMOVE);
            KeyPress(VK_ESCAPE);
        },
        30000);
    const std::wstring r = kRoot;
    ASSERT_TRUE(fixOrig.bShown);
    EXPECT_FALSE(fixOrig.bBrowse);
    EXPECT_EQ(fixOrig.strPath, r + L"\\apps\\Beta");
    EXPECT_NE(fixOrig.strText.find(L"Beta"), std::wstring::npos);
    // This Wine makes no junction: the repair is refused and says which item.
    EXPECT_EQ(fixOrig.strError.rfind(L"The link could not be made again (error ", 0), 0u) << fixOrig.strError;
    EXPECT_NE(fixOrig.strError.find(L"Beta"), std::wstring::npos);
    EXPECT_TRUE(fixOrig.layout.empty()) << (fixOrig.layout.empty() ? "" : fixOrig.layout[0]);
    EXPECT_TRUE(seen.bBetaRedAfter);
    EXPECT_FALSE(seen.bRestoreAfter);
    EXPECT_TRUE(seen.bRepairAfter);
    ASSERT_TRUE(fixCur.bShown);
    EXPECT_TRUE(fixCur.bBrowse);
    EXPECT_EQ(fixCur.strPath, r + L"\\dest\\Gamma");
    // OK without a folder hands back the old one; its original path is a
    // plain folder, not the item's link, so nothing is touched.
    EXPECT_EQ(fixCur.strError.rfind(L"The item could not be pointed at its folder (error ", 0), 0u) << fixCur.strError;
    EXPECT_NE(fixCur.strError.find(L"Gamma"), std::wstring::npos);
    EXPECT_TRUE(fixCur.layout.empty()) << (fixCur.layout.empty() ? "" : fixCur.layout[0]);
    EXPECT_EQ(seen.nRowsAfterRemove, 2);
    EXPECT_EQ(seen.strAfterRemove, ShippedText(L"1855"));
    EXPECT_FALSE(seen.bRepairAfterRemove);
    EXPECT_EQ(TaskNames(), (std::vector<std::wstring>{L"Alpha", L"Beta"}));
    EXPECT_EQ(TreeHashes(kRoot), before);
}

TEST_F(AppMovedGui, LogFiltersDayRangeSortClearAndLayout)
{
    IExpandLogMgr* pLogs = GetObjectLogMgr();
    const int64_t llNow = static_cast<int64_t>(::time(nullptr));
    const int64_t kDay = 86400;
    struct Entry {
        const wchar_t* pszName;
        int64_t llAgo;
        int nType, nResult;
        const wchar_t* pszInfo;
    } entries[] = {
        {L"Today move", 0, 0, 1, L""},
        {L"Recent restore", 3 * kDay, 1, 0, L"The folder is in use."},
        {L"Older move", 20 * kDay, 0, 0, L"No space."},
        {L"Old restore", 100 * kDay, 1, 1, L"A copy is left."},
    };
    for (const Entry& e : entries) {
        LogRecord log;
        log.wstrAppName = e.pszName;
        log.llLogTime = llNow - e.llAgo;
        log.nOperateType = e.nType;
        log.nResult = e.nResult;
        log.wstrOrigPath = L"C:\\Apps\\" + std::wstring(e.pszName);
        log.wstrDestPath = L"D:\\Apps\\" + std::wstring(e.pszName);
        log.wstrResultInfo = e.pszInfo;
        ASSERT_EQ(pLogs->AddLog(log), 1);
    }
    CTestLogsDlg dlg;
    struct Seen {
        std::vector<std::wstring> all, week, restores, failed, failedSorted, failedSortedBack, range;
        std::wstring strKind, strResultOk, strResultFailed;
        std::wstring strRefused;
        bool bStillOpen = false;
        bool bRangeDialog = false;
        int nAfterClear = -1;
        std::vector<std::string> layout, layoutRange;
    } seen;
    RunModalWithDriver(
        [&] { return dlg.DoModal(); },
        [&](HWND hDlg) {
            APPsListCtrl& list = dlg.List();
            auto names = [&] {
                std::vector<std::wstring> v;
                for (int i = 0; i < Rows(list); ++i)
                    v.push_back(Cell(list, i, 1));
                return v;
            };
            auto filter = [&](UINT nId, size_t nRows) {
                ClickOn(::GetDlgItem(hDlg, IDC_LOGS_FILTER));
                if (!ChooseMenuItem(nId))
                    return std::vector<std::wstring>{L"no menu item"};
                WaitUntil([&] { return static_cast<size_t>(Rows(list)) == nRows; });
                return names();
            };
            WaitUntil([&] { return Rows(list) == 4; });
            seen.all = names();
            seen.strKind = Cell(list, 1, 2);
            seen.strResultOk = Cell(list, 3, 5);
            seen.strResultFailed = Cell(list, 1, 5);
            PaintNow(hDlg);
            seen.layout = CheckLayout(hDlg);
            SaveWindowScreenshot(hDlg, "appmoved-logs-all");
            seen.week = filter(ID_LOGS_WEEK, 2);
            seen.restores = filter(ID_LOGS_RESTORES, 2);
            seen.failed = filter(ID_LOGS_FAILED, 2);
            // The time caption, twice: both orders of the same entries.
            POINT pt{Px(60), Px(10)};
            ::ClientToScreen(list.Header().m_hWnd, &pt);
            Click(pt.x, pt.y);
            Pump(700);  // a second press soon after would be a double click
            seen.failedSorted = names();
            Click(pt.x, pt.y);
            WaitUntil([&] { return names() != seen.failedSorted; });
            seen.failedSortedBack = names();
            // The day range: a start a year on is refused, a year back lists them all.
            ClickOn(::GetDlgItem(hDlg, IDC_LOGS_FILTER));
            if (!ChooseMenuItem(ID_LOGS_RANGE))
                return;
            HWND hRange = AwaitTopLevelWith(hDlg, IDC_TIMEOPT_FROM);
            seen.bRangeDialog = hRange != nullptr;
            if (!hRange)
                return;
            PaintNow(hRange);
            seen.layoutRange = CheckLayout(hRange);
            SaveWindowScreenshot(hRange, "appmoved-logs-range");
            // The start picker's year (its third field, after a click on its
            // first): one up.
            HWND hFrom = ::GetDlgItem(hRange, IDC_TIMEOPT_FROM);
            auto yearField = [&] {
                RECT rc{};
                ::GetClientRect(hFrom, &rc);
                const POINT p = ClientPoint(hFrom, Px(6), rc.bottom / 2);
                Click(p.x, p.y);
                Pump(100);
                KeyPress(VK_RIGHT);
                KeyPress(VK_RIGHT);
            };
            yearField();
            KeyPress(VK_UP);
            Pump(100);
            ClickOn(::GetDlgItem(hRange, IDC_TIMEOPT_OK));
            HWND hInfo = AwaitTopLevelWith(hRange, IDC_APPMOVE_INFO_TEXT1);
            seen.strRefused = hInfo ? TextOf(::GetDlgItem(hInfo, IDC_APPMOVE_INFO_TEXT1)) : L"";
            if (hInfo) {
                KeyPress(VK_RETURN);
                WaitUntil([&] { return !::IsWindow(hInfo); });
            }
            seen.bStillOpen = ::IsWindowVisible(hRange) != FALSE;
            yearField();
            KeyPress(VK_DOWN);
            KeyPress(VK_DOWN);
            Pump(100);
            ClickOn(::GetDlgItem(hRange, IDC_TIMEOPT_OK));
            WaitUntil([&] { return !::IsWindow(hRange); });
            WaitUntil([&] { return Rows(list) == 4; });
            seen.range = names();
            // Clearing asks first; Yes empties the list.
            ClickOn(::GetDlgItem(hDlg, IDC_LOGS_CLEAR));
            if (HWND hBox = AwaitMessageBox()) {
                KeyPress(VK_RETURN);
                WaitUntil([&] { return !::IsWindow(hBox); });
            }
            WaitUntil([&] { return Rows(list) == 0; });
            seen.nAfterClear = Rows(list);
            KeyPress(VK_ESCAPE);
        },
        40000);
    const std::vector<std::wstring> all{L"Today move", L"Recent restore", L"Older move", L"Old restore"};
    EXPECT_EQ(seen.all, all);
    EXPECT_EQ(seen.strKind, ShippedText(L"1857"));
    EXPECT_EQ(seen.strResultOk, ShippedText(L"1871") + L": A copy is left.");
    EXPECT_EQ(seen.strResultFailed, L"Failed: The folder is in use.");
    EXPECT_TRUE(seen.layout.empty()) << (seen.layout.empty() ? "" : seen.layout[0]);
    EXPECT_EQ(seen.week, (std::vector<std::wstring>{L"Today move", L"Recent restore"}));
    // Filters do not combine: every restore, then every failure.
    EXPECT_EQ(seen.restores, (std::vector<std::wstring>{L"Recent restore", L"Old restore"}));
    EXPECT_EQ(seen.failed, (std::vector<std::wstring>{L"Recent restore", L"Older move"}));
    const std::vector<std::wstring> newest{L"Recent restore", L"Older move"}, oldest{L"Older move", L"Recent restore"};
    EXPECT_TRUE((seen.failedSorted == newest && seen.failedSortedBack == oldest) ||
                (seen.failedSorted == oldest && seen.failedSortedBack == newest))
        << testing::PrintToString(seen.failedSorted) << " " << testing::PrintToString(seen.failedSortedBack);
    ASSERT_TRUE(seen.bRangeDialog);
    EXPECT_TRUE(seen.layoutRange.empty()) << (seen.layoutRange.empty() ? "" : seen.layoutRange[0]);
    EXPECT_EQ(seen.strRefused, ShippedText(L"1891"));
    EXPECT_TRUE(seen.bStillOpen);
    EXPECT_EQ(seen.range, all);
    EXPECT_EQ(seen.nAfterClear, 0);
    std::vector<LogRecord> left;
    pLogs->QueryLogsByTime(&left, TRUE, 0);
    EXPECT_TRUE(left.empty());
}

TEST_F(AppMovedGui, WizardButtonOpensTheListWhoseLinkOpensTheLog)
{
    CPartSlimmingDlg wizard(nullptr);
    PartSlimmingFirstDlg first(&wizard);
    wizard.AddPage(&first, IDD_SLIMMING_FIRST);
    struct Seen {
        bool bList = false, bLog = false, bWizardAfter = false;
        int nRows = -1;
    } seen;
    RunModalWithDriver(
        [&] { return wizard.DoModal(); },
        [&](HWND hWizard) {
            ClickOn(::GetDlgItem(hWizard, IDC_SLIMMING_MOVED));
            HWND hList = AwaitTopLevelWith(hWizard, IDC_MOVED_RESTORE);
            seen.bList = hList != nullptr;
            if (!hList)
                return;
            ClickOn(::GetDlgItem(hList, IDC_MOVED_LOGLINK));
            HWND hLog = AwaitTopLevelWith(hList, IDC_LOGS_FILTER);
            seen.bLog = hLog != nullptr;
            if (hLog)
                PressAndWaitGone(hLog, VK_ESCAPE);
            PressAndWaitGone(hList, VK_ESCAPE);
            seen.bWizardAfter = ::IsWindowVisible(hWizard) != FALSE;
            ::PostMessageW(hWizard, WM_CLOSE, 0, 0);
            WaitUntil([&] { return !::IsWindow(hWizard); });
        },
        20000);
    EXPECT_TRUE(seen.bList);
    EXPECT_TRUE(seen.bLog);
    EXPECT_TRUE(seen.bWizardAfter);
    // Nothing came back: the wizard does not ask for the disks to be read again.
    EXPECT_EQ(wizard.m_job.bChanged, 0);
}

TEST_F(AppMovedGui, RestoreLargerThanTheDriveNamesItAndStartsNothing)
{
    IPartSpaceExTaskMgr* pTasks = GetObjectTaskMgr();
    TaskRecord alpha;
    ASSERT_TRUE(pTasks->GetTaskOfPath((std::wstring(kRoot) + L"\\apps\\Alpha").c_str(), &alpha));
    alpha.llFileSize = int64_t(1) << 40;  // a pebibyte in KiB: more than any drive here
    ASSERT_EQ(pTasks->UpdateTask(alpha), kTaskOk);
    CTestMovedDlg dlg;
    std::wstring strText1;
    bool bOtherWindow = true;
    RunModalWithDriver(
        [&] { return dlg.DoModal(); },
        [&](HWND hDlg) {
            APPsListCtrl& list = dlg.List();
            WaitUntil([&] { return Rows(list) == 3; });
            ClickRowBox(list, RowOf(list, L"Alpha"));
            WaitUntil([&] { return Enabled(hDlg, IDC_MOVED_RESTORE); });
            ClickOn(::GetDlgItem(hDlg, IDC_MOVED_RESTORE));
            HWND hInfo = AwaitTopLevelWith(hDlg, IDC_APPMOVE_INFO_TEXT1);
            if (!hInfo)
                return;
            strText1 = TextOf(::GetDlgItem(hInfo, IDC_APPMOVE_INFO_TEXT1));
            PressAndWaitGone(hInfo, VK_RETURN);
            // Neither the question nor the restoring dialog follows.
            Pump(300);
            bOtherWindow = FindOwnMessageBox() != nullptr || AwaitTopLevelWith(hDlg, IDC_RESTORING_STOP, 300) != nullptr;
            KeyPress(VK_ESCAPE);
        },
        20000);
    EXPECT_NE(strText1.find(L"C:\\"), std::wstring::npos) << strText1;
    EXPECT_FALSE(bOtherWindow);
    EXPECT_EQ(dlg.m_bRestored, 0);
    std::vector<LogRecord> logs;
    GetObjectLogMgr()->QueryLogsByTime(&logs, TRUE, 0);
    EXPECT_TRUE(logs.empty());
}

namespace {

// A log that holds each entry until the test lets it through, so the test
// can act while an item is under way.
class CHeldLog : public CExpandLogMgr {
public:
    CHeldLog() : m_hGo(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~CHeldLog() override { ::CloseHandle(m_hGo); }
    int AddLog(LogRecord) override
    {
        ++m_nEntries;
        ::WaitForSingleObject(m_hGo, 20000);
        return 1;
    }
    void Go() { ::SetEvent(m_hGo); }
    std::atomic<int> m_nEntries{0};

private:
    HANDLE m_hGo;
};

class CHeldRestoringDlg : public PartSlimmingRestoringDlg {
public:
    CHeldLog m_log;

protected:
    IExpandLogMgr* LogManager() override { return &m_log; }
};

std::vector<TaskRecord> ThreeItems()
{
    std::vector<TaskRecord> vec;
    IPartSpaceExTaskMgr* pTasks = GetObjectTaskMgr();
    for (const wchar_t* psz : {L"Alpha", L"Beta", L"Gamma"}) {
        TaskRecord t;
        pTasks->GetTask(psz, &t);
        vec.push_back(t);
    }
    return vec;
}

} // namespace

TEST_F(AppMovedGui, RestoringStopAndCloseAskFirstAndEndAfterTheItem)
{
    for (const bool bClose : {false, true}) {
        SCOPED_TRACE(bClose ? "close" : "stop");
        CHeldRestoringDlg dlg;
        dlg.SetItems(ThreeItems(), 6000);
        struct Seen {
            std::wstring strQuestion, strButton, strHead1, strSummary;
            bool bButtonEnabled = true, bEnded = false, bSummary = false, bFinishEnabled = false;
            std::wstring strFinish;
            std::vector<std::wstring> statuses;
        } seen;
        const INT_PTR nResult = RunModalWithDriver(
            [&] { return dlg.DoModal(); },
            [&](HWND hDlg) {
                WaitUntil([&] { return dlg.m_log.m_nEntries.load() == 1; }, 8000);
                if (bClose)
                    KeyPress(VK_ESCAPE);
                else
                    ClickOn(::GetDlgItem(hDlg, IDC_RESTORING_STOP));
                HWND hAsk = AwaitTopLevelWith(hDlg, IDC_APPMOVE_INFO_TEXT1);
                seen.strQuestion = hAsk ? TextOf(::GetDlgItem(hAsk, IDC_APPMOVE_INFO_TEXT1)) : L"";
                if (hAsk)
                    PressAndWaitGone(hAsk, VK_RETURN);
                WaitUntil([&] { return !Enabled(hDlg, IDC_RESTORING_STOP); });
                seen.strButton = TextOf(::GetDlgItem(hDlg, IDC_RESTORING_STOP));
                seen.bButtonEnabled = Enabled(hDlg, IDC_RESTORING_STOP);
                dlg.m_log.Go();
                if (bClose) {
                    seen.bEnded = WaitUntil([&] { return !::IsWindow(hDlg); }, 8000);
                    return;
                }
                WaitUntil([&] { return Shown(hDlg, IDC_RESTORING_SUMMARY); }, 8000);
                seen.bSummary = Shown(hDlg, IDC_RESTORING_SUMMARY);
                seen.strHead1 = TextOf(::GetDlgItem(hDlg, IDC_RESTORING_HEAD1));
                seen.strSummary = TextOf(::GetDlgItem(hDlg, IDC_RESTORING_SUMMARY));
                PaintNow(hDlg);
                SaveWindowScreenshot(hDlg, "appmoved-restoring-stopped");
                WaitUntil([&] { return Enabled(hDlg, IDC_RESTORING_STOP); });
                seen.bFinishEnabled = Enabled(hDlg, IDC_RESTORING_STOP);
                seen.strFinish = TextOf(::GetDlgItem(hDlg, IDC_RESTORING_STOP));
                MoveMouse(5, 5);
                Pump(100);
                ClickOn(::GetDlgItem(hDlg, IDC_RESTORING_STOP));
                seen.bEnded = WaitUntil([&] { return !::IsWindow(hDlg); }, 4000);
                // A loaded machine can lose a click between the pointer's
                // move and the press; the finished dialog's button does
                // nothing but end it, so a second click asks the same.
                if (!seen.bEnded && ::IsWindow(hDlg)) {
                    ClickOn(::GetDlgItem(hDlg, IDC_RESTORING_STOP));
                    seen.bEnded = WaitUntil([&] { return !::IsWindow(hDlg); }, 8000);
                }
            },
            30000);
        EXPECT_EQ(seen.strQuestion, ShippedText(L"1895"));
        EXPECT_EQ(seen.strButton, ShippedText(L"1899"));
        EXPECT_FALSE(seen.bButtonEnabled);
        EXPECT_TRUE(seen.bEnded);
        // Only the item under way was tried.
        EXPECT_EQ(dlg.m_log.m_nEntries.load(), 1);
        if (bClose) {
            EXPECT_EQ(nResult, IDCANCEL);
            EXPECT_FALSE(dlg.Finished());
        } else {
            EXPECT_EQ(nResult, IDOK);
            EXPECT_TRUE(dlg.Finished());
            EXPECT_TRUE(seen.bSummary);
            // One of three failed, two were never tried: "some".
            EXPECT_EQ(seen.strHead1, ShippedText(L"1850"));
            EXPECT_EQ(seen.strSummary, ShippedText(L"1863"));
            EXPECT_TRUE(seen.bFinishEnabled);
            EXPECT_EQ(seen.strFinish, ShippedText(L"1900"));
        }
    }
    // Nothing moved: every task stays.
    EXPECT_EQ(TaskNames(), (std::vector<std::wstring>{L"Alpha", L"Beta", L"Gamma", L"Delta"}));
}

// The tools panel in the main window over the test disks, opened from the
// tool bar and the side bar, with the shipped texts: its place and tiles at
// the screen's DPI, the lit tile under the pointer and the keys, and the
// outside programs behind its tiles (our stand-in under their names, beside
// the program), which run while the window is hidden.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "afx/afxwin.h"
#include "app/mainfrm.h"
#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/winsvc/sys.h"
#include "guienv.h"
#include "guiharness.h"
#include "mainwindowtest.h"
#include "platform/image/imagesystem.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/sysinfo.h"
#include "platform/volfiles.h"
#include "services/siblings.h"
#include "testdisks.h"
#include "testenv.h"
#include "ui/diskmap/diskpanelview.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidepanel.h"
#include "ui/skin/drawhelp.h"
#include "ui/skin/uistyle.h"
#include "ui/toolbar/exbutton.h"
#include "ui/toolbar/exdialogbar.h"
#include "ui/tools/portabledlg.h"
#include "ui/tools/tooldlg.h"
#include "uimodel/maincmds.h"
#include "uimodel/sidemodel.h"
#include "uimodel/toolpanel.h"

namespace {

using namespace gui;

class ToolsSys : public CSys {
public:
    int IsWinPE() override { return m_bWinPE; }
    int m_bWinPE = 0;
};

int ScreenDpi()
{
    HDC h = ::GetDC(nullptr);
    const int n = ::GetDeviceCaps(h, LOGPIXELSY);
    ::ReleaseDC(nullptr, h);
    return n;
}

std::string FirstLine(const std::filesystem::path& path)
{
    std::string s;
    std::getline(std::ifstream(path), s);
    if (!s.empty() && s.back() == '\r')
        s.pop_back();
    return s;
}

std::string Narrow(const std::wstring& s)
{
    int n = ::WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        ::WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

class ToolsPanelGui : public testing::Test {
protected:
    void SetUp() override
    {
        TestLang().SetShipped({L"0720", L"0767", L"0768", L"0576", L"0604", L"0595", L"0615", L"0643", L"1609",
                               L"0347", L"1611", L"1610"});
        // Every text the panel shows, from the shipped file.
        std::vector<std::wstring> keys;
        uim::ToolPanelFacts all;
        all.bWinToGoTool = all.bExtendWizardTool = all.bNtfsToFat32Tool = all.bDynDiskConverterTool =
            all.bJqmTool = true;
        for (const uim::ToolRow& r : uim::ToolPanelRows(all))
            if (r.pszKey)
                keys.emplace_back(r.pszKey);
        TestLang().SetShippedKeys(keys);
        std::ofstream(m_dir / "cfg.ini") << "[QD]\r\nurl=test\r\n";
        PlatSetModulePathForTest((m_dir.Path() / "Zeltrix.exe").wstring());
        m_pPrevSys = SetObjectSys(&m_sys);
        SetNewUiStyle(true);
        m_pFrame = new CMainFrame;
        m_pFrame->SetEngine(TestDiskManager(), nullptr);
        ASSERT_TRUE(m_pFrame->CreateFrame());
        AfxSetMainWnd(m_pFrame);
        m_pFrame->MoveWindow(0, 0, 1280, 1024);
        m_pFrame->ShowWindow(SW_SHOW);
        m_pFrame->SendMessage(uim::kMsgRelayout, 0, 0);
        ::SetForegroundWindow(m_pFrame->m_hWnd);
        Pump(300);
    }
    void TearDown() override
    {
        if (m_pFrame && ::IsWindow(m_pFrame->m_hWnd)) {
            AfxSetMainWnd(nullptr);
            m_pFrame->DestroyWindow();
        }
        SetObjectSys(m_pPrevSys);
        PlatSetModulePathForTest(L"");
        MoveMouse(5, 5);
        Pump(50);
    }
    // Our stand-in under a sibling program's name beside the program.
    std::filesystem::path PlaceStandIn(const std::wstring& strRelative)
    {
        wchar_t szSelf[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
        const std::filesystem::path to = m_dir.Path() / strRelative;
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(std::filesystem::path(szSelf).parent_path() / "zx-standin.exe", to);
        return to;
    }
    void PlaceAllSiblings()
    {
        for (const wchar_t* p : {kWinToGoCreatorFile, kExtendWizardFile, kDynDiskConverterFile, kNtfsToFat32File,
                                 kJqmRelativePath})
            PlaceStandIn(p);
    }
    // Runs the trigger on this thread, and the driver on another once the
    // panel shows; the driver gets the panel's window.
    bool DuringPanel(const std::function<void()>& trigger, const std::function<void(HWND)>& driver)
    {
        const DWORD dwUi = ::GetCurrentThreadId();
        std::atomic<bool> bDone{false};
        bool bShown = false;
        std::thread t([&] {
            HWND hPanel = nullptr;
            bShown = WaitUntil([&] { return m_pFrame->m_pToolPanel && (hPanel = FindDialogOf(dwUi)) != nullptr; }, 8000);
            if (bShown) {
                ::Sleep(200);
                driver(hPanel);
            }
            bDone = true;
        });
        trigger();
        PumpUntil([&] { return bDone.load(); }, 20000);
        t.join();
        Pump(200);
        return bShown;
    }
    // The frame was hidden at some moment while the action's program ran.
    struct HiddenWatch {
        explicit HiddenWatch(HWND h)
            : t([this, h] {
                  while (bWatching) {
                      if (!::IsWindowVisible(h))
                          bSawHidden = true;
                      ::Sleep(15);
                  }
              })
        {
        }
        ~HiddenWatch() { Stop(); }
        void Stop()
        {
            bWatching = false;
            if (t.joinable())
                t.join();
        }
        std::atomic<bool> bWatching{true};
        std::atomic<bool> bSawHidden{false};
        std::thread t;
    };

    zxtest::TempDir m_dir;
    ToolsSys m_sys;
    ISys* m_pPrevSys = nullptr;
    CMainFrame* m_pFrame = nullptr;
};

// What the panel showed: its window, its entries' rectangles, and what a
// check of its look found wrong.
struct PanelRead {
    RECT rcWindow = {};
    std::vector<int> kinds;
    std::vector<RECT> rects;
    std::vector<std::string> problems;
};

PanelRead ReadPanel(CCommonToolDlg* pDlg, HWND hPanel, int nDpi, const std::string& strShot)
{
    PanelRead r;
    ::GetWindowRect(hPanel, &r.rcWindow);
    HDC hdc = ::GetDC(hPanel);
    CDC* pDC = CDC::FromHandle(hdc);
    for (int i = 0; i < pDlg->GetItemCount(); ++i) {
        const CCommonToolItem* p = pDlg->GetItem(i);
        r.kinds.push_back(p->GetInfo().nKind);
        r.rects.push_back(p->GetRect());
        const std::wstring strText = p->GetInfo().szText;
        if (p->GetInfo().nKind == uim::ToolSeparator)
            continue;
        // Every heading and tile says something, and says it in full.
        const RECT rc = p->GetRect();
        int nRoom = rc.right - rc.left;
        if (p->GetInfo().nKind == uim::ToolTile) {
            if (!p->GetImage())
                r.problems.push_back("tile " + Narrow(strText) + ": no icon");
            else
                nRoom -= uim::ToolPanelScaled(p->GetImage()->GetWidth() / 2, nDpi);
        }
        const SIZE sz = MeasureLangText(pDC, CString(strText.c_str()), LangTextHeightAt(nDpi), FALSE);
        if (strText.empty() || sz.cx > nRoom)
            r.problems.push_back("entry " + std::to_string(i) + " \"" + Narrow(strText) + "\": " +
                                 std::to_string(sz.cx) + " wide in " + std::to_string(nRoom));
    }
    ::ReleaseDC(hPanel, hdc);
    SaveScreenshot(CaptureWindow(hPanel), strShot);
    return r;
}

void ExpectLayout(const PanelRead& r, const RECT& rcFrame, bool bAtLeft, int nDpi)
{
    const uim::ToolLayout l = uim::LayoutToolPanel(r.kinds, 2, nDpi);
    ASSERT_EQ(r.rects.size(), l.items.size());
    for (size_t i = 0; i < l.items.size(); ++i) {
        EXPECT_EQ(r.rects[i].left, l.items[i].left) << i;
        EXPECT_EQ(r.rects[i].top, l.items[i].top) << i;
        EXPECT_EQ(r.rects[i].right, l.items[i].right) << i;
        EXPECT_EQ(r.rects[i].bottom, l.items[i].bottom) << i;
    }
    RECT rcWork = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcWork, 0);
    const uim::Rc rcWant = uim::KeepToolPanelInside(
        uim::ToolPanelWindow({rcFrame.left, rcFrame.top, rcFrame.right, rcFrame.bottom}, bAtLeft, l.nHeight, nDpi),
        {rcWork.left, rcWork.top, rcWork.right, rcWork.bottom});
    // Wholly on the screen.
    EXPECT_GE(r.rcWindow.top, rcWork.top);
    EXPECT_LE(r.rcWindow.bottom, rcWork.bottom);
    EXPECT_EQ(r.rcWindow.left, rcWant.left);
    EXPECT_EQ(r.rcWindow.top, rcWant.top);
    EXPECT_EQ(r.rcWindow.right, rcWant.right);
    EXPECT_EQ(r.rcWindow.bottom, rcWant.bottom);
    for (const std::string& s : r.problems)
        ADD_FAILURE() << s;
}

TEST_F(ToolsPanelGui, PanelLayoutFromToolBarAndSideBar)
{
    PlaceAllSiblings();
    const int nDpi = ScreenDpi();
    RECT rcFrame;
    ::GetWindowRect(m_pFrame->m_hWnd, &rcFrame);

    // The tool bar's tools button: the panel hangs from the window's right edge.
    HWND hButton = FindChildById(m_pFrame->m_hWnd, static_cast<int>(uim::ToolbarCommand(123554)));
    ASSERT_NE(hButton, nullptr);
    const POINT ptButton = CenterOf(hButton);
    PanelRead right;
    COLORREF crLit = CLR_INVALID, crCold = CLR_INVALID, crAfterHeading = CLR_INVALID;
    int nHotOnTile = -2, nHotOnHeading = -2, nIconWrong = -1, nOutlineWrong = 0;
    bool bClosedByEscape = false;
    ASSERT_TRUE(DuringPanel([&] { Click(ptButton.x, ptButton.y); },
                            [&](HWND hPanel) {
                                CCommonToolDlg* pDlg = m_pFrame->m_pToolPanel;
                                right = ReadPanel(pDlg, hPanel, nDpi, "toolspanel-right");
                                // The pointer over the first tile lights it, and only it.
                                const RECT rcTile = pDlg->GetItem(2)->GetRect();
                                const RECT rcNext = pDlg->GetItem(3)->GetRect();
                                POINT pt = {rcTile.left + 5, rcTile.top + 5};
                                ::ClientToScreen(hPanel, &pt);
                                MoveMouse(pt.x, pt.y);
                                WaitUntil([&] { return pDlg->HotItem() == 2; }, 2000);
                                ::Sleep(150);
                                nHotOnTile = pDlg->HotItem();
                                Capture cap = CaptureWindow(hPanel);
                                SaveScreenshot(cap, "toolspanel-lit");
                                crLit = cap.At(rcTile.right - 3, rcTile.top + 2);
                                crCold = cap.At(rcNext.right - 3, rcNext.top + 2);
                                // The lit frame of the tile's icon at its corner.
                                const int nIcon = pDlg->GetItem(2)->GetInfo().nIconId;
                                if (nDpi == 96) {
                                    nIconWrong = 0;
                                    for (int y = 0; y < 40; ++y)
                                        for (int x = 0; x < 40; ++x)
                                            nIconWrong += cap.At(rcTile.left + x, rcTile.top + y) ==
                                                                  BitmapPixel(nIcon, 40 + x, y)
                                                              ? 0
                                                              : 1;
                                }
                                // Over the heading nothing is lit.
                                const RECT rcHead = pDlg->GetItem(0)->GetRect();
                                pt = {rcHead.left + 20, rcHead.top + 4};
                                ::ClientToScreen(hPanel, &pt);
                                MoveMouse(pt.x, pt.y);
                                WaitUntil([&] { return pDlg->HotItem() == -1; }, 2000);
                                ::Sleep(150);
                                nHotOnHeading = pDlg->HotItem();
                                crAfterHeading = CaptureWindow(hPanel).At(rcTile.right - 3, rcTile.top + 2);
                                // The outline runs along the panel's edges, over no tile.
                                RECT rcClient;
                                ::GetClientRect(hPanel, &rcClient);
                                const COLORREF crOutline = RGB(185, 198, 216);
                                for (int y = 0; y < rcClient.bottom; y += 7)
                                    if (cap.At(0, y) != crOutline || cap.At(rcClient.right - 1, y) != crOutline ||
                                        (y > 0 && y < rcClient.bottom - 1 && cap.At(1, y) == crOutline))
                                        ++nOutlineWrong;
                                for (int x = 0; x < rcClient.right; x += 7)
                                    if (cap.At(x, 0) != crOutline || cap.At(x, rcClient.bottom - 1) != crOutline)
                                        ++nOutlineWrong;
                                KeyPress(VK_ESCAPE);
                                bClosedByEscape = WaitUntil([&] { return !::IsWindow(hPanel); }, 3000);
                            }));
    ExpectLayout(right, rcFrame, false, nDpi);
    EXPECT_EQ(nHotOnTile, 2);
    EXPECT_EQ(crLit, RGB(223, 231, 242)) << ColorText(crLit);
    EXPECT_EQ(crCold, RGB(235, 243, 253)) << ColorText(crCold);
    if (nDpi == 96) {
        EXPECT_EQ(nIconWrong, 0);
    }
    EXPECT_EQ(nHotOnHeading, -1);
    EXPECT_EQ(nOutlineWrong, 0);
    EXPECT_EQ(crAfterHeading, RGB(235, 243, 253)) << ColorText(crAfterHeading);
    EXPECT_TRUE(bClosedByEscape);
    // Every row of the table is there: the sibling programs lie beside us.
    EXPECT_EQ(right.kinds.size(), 27u);

    // The side bar's row: below the window's left part; a right click closes it.
    CSideItem* pRow = m_pFrame->SideBar()->GetWizardPanel()->FindItem(uim::kMsgAllTools);
    ASSERT_NE(pRow, nullptr);
    const POINT ptRow = CenterOf(pRow->m_hWnd);
    Pump(::GetDoubleClickTime() + 100);
    PanelRead left;
    bool bClosedByRightClick = false;
    ASSERT_TRUE(DuringPanel([&] { Click(ptRow.x, ptRow.y); },
                            [&](HWND hPanel) {
                                left = ReadPanel(m_pFrame->m_pToolPanel, hPanel, nDpi, "toolspanel-left");
                                const POINT pt = CenterOf(hPanel);
                                RightClick(pt.x, pt.y);
                                bClosedByRightClick = WaitUntil([&] { return !::IsWindow(hPanel); }, 3000);
                            }));
    ExpectLayout(left, rcFrame, true, nDpi);
    EXPECT_TRUE(bClosedByRightClick);
    EXPECT_EQ(m_pFrame->m_pToolPanel, nullptr);
    EXPECT_EQ(FindOwnMessageBox(), nullptr);
}

TEST_F(ToolsPanelGui, InWinPESixTilesAndTheKeysStartTheDefragmenter)
{
    // Whatever lies beside the program, WinPE shows six tiles.
    PlaceAllSiblings();
    const std::filesystem::path defrag = PlaceStandIn(kDefragmenterFile);
    std::ofstream(m_dir / "ZxDefrag.exe.sleep") << 600;
    std::ofstream(m_dir / "ZxDefrag.exe.cmdline");
    m_sys.m_bWinPE = 1;
    const HWND hFrame = m_pFrame->m_hWnd;
    std::vector<std::wstring> tiles;
    std::vector<int> lit;
    HiddenWatch watch(hFrame);
    ASSERT_TRUE(DuringPanel([&] { m_pFrame->PostMessage(uim::kMsgAllTools, 0, 0); },
                            [&](HWND) {
                                CCommonToolDlg* pDlg = m_pFrame->m_pToolPanel;
                                for (int i = 0; i < pDlg->GetItemCount(); ++i)
                                    if (pDlg->GetItem(i)->GetInfo().nKind == uim::ToolTile)
                                        tiles.emplace_back(pDlg->GetItem(i)->GetInfo().szText);
                                // Tab lights the first tile; Right, Down and Tab walk the grid.
                                for (WORD vk : {WORD(VK_TAB), WORD(VK_RIGHT), WORD(VK_DOWN), WORD(VK_DOWN), WORD(VK_TAB)}) {
                                    const int nBefore = pDlg->HotItem();
                                    KeyPress(vk);
                                    WaitUntil([&] { return pDlg->HotItem() != nBefore; }, 1000);
                                    lit.push_back(pDlg->HotItem());
                                }
                                // Shift+Tab back to the defragmenter's tile, Enter starts it.
                                BackTab();
                                WaitUntil([&] { return pDlg->HotItem() == 9; }, 1000);
                                lit.push_back(pDlg->HotItem());
                                KeyPress(VK_RETURN);
                            }));
    // The defragmenter ran with the window hidden, and the window came back.
    EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(m_dir / "calls.txt") && ::IsWindowVisible(hFrame); },
                          15000));
    watch.Stop();
    const std::vector<std::wstring> want = {
        TestLang().GetString(L"0045"), TestLang().GetString(L"1752"), TestLang().GetString(L"0436"),
        TestLang().GetString(L"0437"), TestLang().GetString(L"0438"), TestLang().GetString(L"2200")};
    EXPECT_EQ(tiles, want);
    // Entries: 0 heading, 1 rule, 2-3 tiles, 4 heading, 5 rule, 6-9 tiles in two rows.
    EXPECT_EQ(lit, (std::vector<int>{2, 3, 7, 9, 2, 9}));
    EXPECT_TRUE(watch.bSawHidden);
    EXPECT_EQ(FirstLine(m_dir / "calls.txt"), "ZxDefrag.exe");
    EXPECT_EQ(FirstLine(m_dir / "ZxDefrag.exe.cmdline"), "\"" + Narrow(PlatGetModuleFolderW()) + "\\ZxDefrag.exe\"");
    // None ran before it: nothing was asked of a running one.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "scheduleTask.ini"));
    EXPECT_EQ(FindOwnMessageBox(), nullptr);
    (void)defrag;
}

TEST_F(ToolsPanelGui, TileStartsTheConverterHiddenThenTheQueueGoesAndTheDisksAreReadAgain)
{
    PlaceAllSiblings();
    std::ofstream(m_dir / "ZxDynConv.exe.sleep") << 600;
    std::ofstream(m_dir / "ZxDynConv.exe.cmdline");
    PendingOpRecord rec;
    rec.nType = 1;
    m_pFrame->m_lstPending.Push(rec);
    const HWND hFrame = m_pFrame->m_hWnd;
    HiddenWatch watch(hFrame);
    bool bClosedFirst = false;
    ASSERT_TRUE(DuringPanel([&] { m_pFrame->PostMessage(uim::kMsgAllTools, 0, 0); },
                            [&](HWND hPanel) {
                                CCommonToolDlg* pDlg = m_pFrame->m_pToolPanel;
                                int nTile = -1;
                                for (int i = 0; i < pDlg->GetItemCount(); ++i)
                                    if (pDlg->GetItem(i)->GetInfo().nMessage == uim::kMsgDynamicDiskConverter)
                                        nTile = i;
                                if (nTile < 0)
                                    return;
                                const RECT rc = pDlg->GetItem(nTile)->GetRect();
                                POINT pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
                                ::ClientToScreen(hPanel, &pt);
                                Click(pt.x, pt.y);
                                // The panel is gone before the program starts.
                                bClosedFirst = WaitUntil([&] { return !::IsWindow(hPanel); }, 3000) &&
                                               !std::filesystem::exists(m_dir / "calls.txt");
                            }));
    EXPECT_TRUE(PumpUntil(
        [&] { return std::filesystem::exists(m_dir / "calls.txt") && ::IsWindowVisible(hFrame) &&
                     m_pFrame->m_lstPending.DoneCount() == 0; },
        15000));
    watch.Stop();
    EXPECT_TRUE(bClosedFirst);
    EXPECT_TRUE(watch.bSawHidden);
    EXPECT_EQ(FirstLine(m_dir / "calls.txt"), "ZxDynConv.exe|runfrom=ZX");
    // By its full path, quoted, as the application's own name.
    EXPECT_EQ(FirstLine(m_dir / "ZxDynConv.exe.cmdline"),
              "\"" + Narrow(PlatGetModuleFolderW()) + "\\ZxDynConv.exe\" runfrom=ZX");
    // The disks were read again: the views show them.
    EXPECT_NE(m_pFrame->MapView()->FindPanel(0), nullptr);
    EXPECT_EQ(FindOwnMessageBox(), nullptr);
}

TEST_F(ToolsPanelGui, RunningDefragmenterIsAskedToShowAndWaitedFor)
{
    // A defragmenter already runs (ours, started here): it is not started
    // again; it is asked to show itself and the window waits, hidden, until it ends.
    const std::filesystem::path defrag = PlaceStandIn(kDefragmenterFile);
    std::ofstream(m_dir / "ZxDefrag.exe.linger") << 20000;
    PlatProcess running;
    ASSERT_TRUE(PlatStartProcess(defrag.wstring(), {L"first"}, &running));
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(m_dir / "calls.txt"); }, 8000));
    const HWND hFrame = m_pFrame->m_hWnd;
    std::atomic<bool> bHiddenWithAsk{false};
    std::thread ender([&] {
        // Once the window is hidden and the request is written, the running one ends.
        bHiddenWithAsk = WaitUntil(
            [&] { return !::IsWindowVisible(hFrame) && std::filesystem::exists(m_dir / "scheduleTask.ini"); }, 8000);
        std::filesystem::remove(m_dir / "ZxDefrag.exe.linger");
    });
    m_pFrame->PostMessage(uim::CmdDefrag, 0, 0);
    const bool bBack = PumpUntil([&] { return PlatWaitProcess(running, 0) && ::IsWindowVisible(hFrame); }, 15000);
    ender.join();
    PlatCloseProcess(&running);
    EXPECT_TRUE(bBack);
    EXPECT_TRUE(bHiddenWithAsk);
    wchar_t sz[8] = {};
    ::GetPrivateProfileStringW(L"task", L"isshowdlg", L"", sz, 8, (m_dir.Path() / "scheduleTask.ini").wstring().c_str());
    EXPECT_STREQ(sz, L"1");
    // Only our own start is in the stand-in's record.
    std::ifstream calls(m_dir / "calls.txt");
    std::string strLine;
    int nLines = 0;
    while (std::getline(calls, strLine))
        ++nLines;
    EXPECT_EQ(nLines, 1);
}

// A start inside WinPE finds a Windows To Go restore job on a volume (the
// first partition of the first disk, given the letter C:, whose files are the
// test prefix's C: drive): the window hides at once and the Windows To Go
// program runs; the window comes back after it, with the disks read again.
TEST_F(ToolsPanelGui, WinPERestoreJobHidesTheWindowAndRunsTheWindowsToGoProgram)
{
    PlaceStandIn(kWinToGoCreatorFile);
    std::ofstream(m_dir / "ZxWinToGo.exe.sleep") << 600;
    IDiskMgr* pFirst = m_pFrame->Manager()->GetFirst();
    ASSERT_NE(pFirst, nullptr);
    IPart* pPart = pFirst->GetDisk(0)->GetPartMgr()->GetFirstPart();
    ASSERT_NE(pPart, nullptr);
    struct Cleanup {
        std::filesystem::path job;
        ~Cleanup()
        {
            std::error_code ec;
            std::filesystem::remove(job, ec);
        }
    } cleanup{L"C:\\Windows\\TEMP\\KvWtgRsConfig.dat"};
    std::filesystem::create_directories(cleanup.job.parent_path());
    std::ofstream(cleanup.job) << "job";
    // The letter only for the pick-up's walk: the reload after the program
    // replaces this layout.
    const wchar_t chOld = pPart->GetDirveLetter();
    pPart->SetDriveLetter(L'C');
    m_sys.m_bWinPE = 1;
    const HWND hFrame = m_pFrame->m_hWnd;
    m_pFrame->PickUpWtgRestore();
    pPart->SetDriveLetter(chOld);
    EXPECT_FALSE(::IsWindowVisible(hFrame));
    EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(m_dir / "calls.txt") && ::IsWindowVisible(hFrame); },
                          15000));
    EXPECT_EQ(FirstLine(m_dir / "calls.txt"), "ZxWinToGo.exe");
    EXPECT_NE(m_pFrame->MapView()->FindPanel(0), nullptr);
    EXPECT_EQ(FindOwnMessageBox(), nullptr);
}

// The shell as the tests see it: what it was asked to open.
class OpenedShell : public IPlatShell {
public:
    bool Open(const std::wstring& strTarget) override
    {
        m_opened.push_back(strTarget);
        return true;
    }
    void ShowMessage(const std::wstring&, const std::wstring&) override {}
    std::vector<std::wstring> m_opened;
};

TEST_F(ToolsPanelGui, TheToolsPageOpensOnlyAsAWebAddress)
{
    OpenedShell shell;
    IPlatShell* pOld = PlatSetShell(&shell);
    TestLang().SetShipped({L"0145", L"1652"});
    m_pFrame->SendMessage(WM_COMMAND, uim::CmdOpenLink32936, 0);
    // A language file whose site is no web address: nothing is handed on.
    TestLang().Set(L"0145", L"C:\\Windows\\System32\\");
    TestLang().Set(L"1652", L"cmd.exe");
    m_pFrame->SendMessage(WM_COMMAND, uim::CmdOpenLink32936, 0);
    PlatSetShell(pOld);
    TestLang().SetShipped({L"0145", L"1652"});
    ASSERT_EQ(shell.m_opened.size(), 1u);
    EXPECT_EQ(shell.m_opened[0], TestLang().GetString(L"0145") + TestLang().GetString(L"1652"));
    EXPECT_EQ(shell.m_opened[0].rfind(L"https://", 0), 0u);
    EXPECT_EQ(FindOwnMessageBox(), nullptr);
}

TEST_F(ToolsPanelGui, MissingProgramsTellOrDoNothingAndTheQueueStays)
{
    PendingOpRecord rec;
    rec.nType = 1;
    m_pFrame->m_lstPending.Push(rec);
    const HWND hFrame = m_pFrame->m_hWnd;
    // Without its program, the extend-partition wizard says so.
    std::atomic<bool> bDone{false};
    std::wstring strText;
    std::thread answerer([&] {
        HWND hBox = nullptr;
        WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, 8000);
        if (hBox) {
            ::Sleep(150);
            strText = MessageText(hBox);
            ::PostMessageW(hBox, WM_COMMAND, IDOK, 0);
        }
        bDone = true;
    });
    m_pFrame->PostMessage(32110, 0, 0);
    PumpUntil([&] { return bDone.load(); }, 10000);
    answerer.join();
    Pump(200);
    EXPECT_EQ(strText, TestLang().GetString(L"0347"));
    // The converters and the Windows To Go program: nothing happens, and the
    // window stays (also when the WinPE pick-up had hidden it).
    m_pFrame->PostMessage(uim::kMsgNtfsToFat32, 0, 0);
    m_pFrame->PostMessage(uim::kMsgDynamicDiskConverter, 0, 0);
    m_pFrame->ShowWindow(SW_HIDE);
    m_pFrame->PostMessage(uim::kMsgWindowsToGo, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return ::IsWindowVisible(hFrame) != FALSE; }, 3000));
    Pump(200);
    EXPECT_EQ(FindOwnMessageBox(), nullptr);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 1u);
}

// The host's files, except that writing one file (named by its ending) waits
// once until the test lets it go: a copy caught in the middle, whatever the
// machine's speed.
class GatedVolFiles : public IPlatVolFiles {
public:
    explicit GatedVolFiles(std::wstring strGate, std::wstring strFull = std::wstring())
        : m_strGate(std::move(strGate)), m_strFull(std::move(strFull))
    {
    }
    PlatVolFile OpenRead(const std::wstring& s) override { return Host()->OpenRead(s); }
    PlatVolFile OpenWrite(const std::wstring& s) override
    {
        // A medium that is full when this file comes.
        if (!m_strFull.empty() && s.find(m_strFull) != std::wstring::npos) {
            PlatSetLastError(PLAT_ERR_DISK_FULL);
            return nullptr;
        }
        if (s.find(m_strGate) != std::wstring::npos) {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_bPassed) {
                m_bPassed = true;
                m_bReached = true;
                m_cv.wait_for(lock, std::chrono::seconds(30), [this] { return m_bReleased; });
            }
        }
        return Host()->OpenWrite(s);
    }
    bool GetSize(PlatVolFile h, uint64_t* p) override { return Host()->GetSize(h, p); }
    bool ReadAt(PlatVolFile h, uint64_t o, void* p, DWORD n, DWORD* d) override { return Host()->ReadAt(h, o, p, n, d); }
    bool WriteAt(PlatVolFile h, uint64_t o, const void* p, DWORD n, DWORD* d) override
    {
        return Host()->WriteAt(h, o, p, n, d);
    }
    bool Flush(PlatVolFile h) override { return Host()->Flush(h); }
    void Close(PlatVolFile h) override { Host()->Close(h); }
    bool GetAttributes(const std::wstring& s, DWORD* p) override { return Host()->GetAttributes(s, p); }
    bool SetAttributes(const std::wstring& s, DWORD d) override { return Host()->SetAttributes(s, d); }
    bool List(const std::wstring& s, std::vector<PlatDirEntry>* p) override { return Host()->List(s, p); }
    bool CreateFolder(const std::wstring& s) override { return Host()->CreateFolder(s); }
    bool DeleteFile(const std::wstring& s) override { return Host()->DeleteFile(s); }
    bool RemoveFolder(const std::wstring& s) override { return Host()->RemoveFolder(s); }
    bool RenameFile(const std::wstring& a, const std::wstring& b) override { return Host()->RenameFile(a, b); }
    bool RenameOver(const std::wstring& a, const std::wstring& b) override { return Host()->RenameOver(a, b); }

    bool Reached()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bReached;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bReleased = true;
        }
        m_cv.notify_all();
    }

private:
    static IPlatVolFiles* Host() { return PlatGetHostVolFiles(); }
    std::wstring m_strGate, m_strFull;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bPassed = false, m_bReached = false, m_bReleased = false;
};

// Characters typed on the keyboard, with Shift where the layout needs it.
void TypeChars(const std::wstring& str)
{
    for (wchar_t ch : str) {
        const SHORT nScan = ::VkKeyScanW(ch);
        const WORD vk = static_cast<WORD>(nScan & 0xFF);
        const bool bShift = (nScan & 0x100) != 0;
        INPUT in[4] = {};
        int n = 0;
        auto key = [&](WORD v, DWORD dwFlags) {
            in[n].type = INPUT_KEYBOARD;
            in[n].ki.wVk = v;
            in[n].ki.dwFlags = dwFlags;
            ++n;
        };
        if (bShift)
            key(VK_SHIFT, 0);
        key(vk, 0);
        key(vk, KEYEVENTF_KEYUP);
        if (bShift)
            key(VK_SHIFT, KEYEVENTF_KEYUP);
        ::SendInput(static_cast<UINT>(n), in, sizeof(INPUT));
    }
}

std::wstring TextOf(HWND h)
{
    wchar_t sz[1024] = {};
    if (h)
        ::GetWindowTextW(h, sz, 1024);
    return sz;
}

// The files and folders below a folder, as relative paths.
std::set<std::string> TreeOf(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        names.insert(std::filesystem::relative(e.path(), dir).generic_string() + (e.is_directory() ? "/" : ""));
    return names;
}

void WriteBytes(const std::filesystem::path& path, size_t nBytes, char chSeed)
{
    std::filesystem::create_directories(path.parent_path());
    std::string s(nBytes, '\0');
    for (size_t i = 0; i < nBytes; ++i)
        s[i] = static_cast<char>(chSeed + static_cast<char>(i * 7 % 251));
    std::ofstream(path, std::ios::binary) << s;
}

// The portable version from its tile, by the user's keys and clicks, with the
// shipped texts: a folder name no file may hold is refused; Cancel during
// the copy asks and No lets it go on; Next and Yes stop it and take the user
// back to the destination with nothing of this run left (what the folder
// held before stays); the next run copies the program's folder, log folders
// left out, over a stale file of an earlier copy. The copy and the program
// folder as it was are left in ZX_GUI_IMAGES for the host's diff
// (judge-portable.sh). Layout and
// screenshots of every page at the screen's DPI.
TEST_F(ToolsPanelGui, PortableVersionLayoutCopyStopAndCopyAgain)
{
    TestLang().SetShipped({L"1961", L"4031", L"4032", L"4033", L"4034", L"4035", L"4036", L"4037", L"4038", L"4039",
                           L"4041", L"4042", L"4043", L"4044", L"4045", L"4046", L"4047", L"4048", L"4049", L"4051",
                           L"4052", L"4053", L"4054", L"4055", L"4056", L"4057", L"4058", L"1625", L"1423", L"1015",
                           L"1900", L"0481", L"0497", L"0120", L"0121"});
    const std::filesystem::path root = GuiImagesDir() / ("portable" + DpiSuffix());
    std::filesystem::remove_all(root);
    const std::filesystem::path program = root / "program", usb = root / "usb";
    WriteBytes(program / "Zeltrix.exe", 70000, 'Z');
    WriteBytes(program / "lang" / "en.txt", 3000, 'e');
    WriteBytes(program / "gate.bin", 5000, 'g');
    WriteBytes(program / "data" / "sub" / "deep.bin", 130000, 'd');
    WriteBytes(program / "readme.txt", 10, 'r');
    std::filesystem::create_directories(program / "empty");
    WriteBytes(program / "log" / "run.log", 400, 'l');
    WriteBytes(program / "data" / "Log" / "old.log", 400, 'L');
    // The destination holds a file of its own and a stale copy of one file.
    WriteBytes(usb / "keep.txt", 20, 'k');
    WriteBytes(usb / "Zeltrix" / "lang" / "en.txt", 100, 's');
    const std::set<std::string> usbBefore = TreeOf(usb);
    // The program folder as the copy finds it, for the host's diff: the
    // finish's usage event may leave files of its own beside the program.
    std::filesystem::copy(program, root / "reference", std::filesystem::copy_options::recursive);
    PlatSetModulePathForTest((program / "Zeltrix.exe").wstring());
    const std::wstring strLetters = L"E=disk:0:part:3@" + usb.wstring();
    PlatSetImageLetters(strLetters.c_str());
    GatedVolFiles files(L"gate.bin");
    CScopedVolFiles scope(&files);

    std::vector<std::string> faults, layout;
    std::wstring strRefusal, strStopQuestion, strAfterStopNext, strDoneStatus, strDoneResult, strDoneNext;
    std::set<std::string> usbAfterStop;
    bool bNoKeptCopying = false, bWizardGone = false;
    auto fault = [&](const std::string& s) { faults.push_back(s); };
    auto answerBox = [&](int nButton, std::wstring* pText) {
        HWND hBox = nullptr;
        if (!WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, 8000))
            return false;
        if (pText)
            *pText = MessageText(hBox);
        ClickOn(::GetDlgItem(hBox, nButton));
        return WaitUntil([&] { return !::IsWindow(hBox); }, 5000);
    };
    const std::wstring strTitle = TestLang().GetString(L"4031");
    DuringPanel([&] { m_pFrame->PostMessage(uim::kMsgAllTools, 0, 0); },
                [&](HWND hPanel) {
                    CCommonToolDlg* pDlg = m_pFrame->m_pToolPanel;
                    int nTile = -1;
                    for (int i = 0; i < pDlg->GetItemCount(); ++i)
                        if (pDlg->GetItem(i)->GetInfo().nMessage == static_cast<int32_t>(uim::kMsgCreatePortable))
                            nTile = i;
                    if (nTile < 0)
                        return fault("no portable-version tile");
                    const RECT rc = pDlg->GetItem(nTile)->GetRect();
                    POINT pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
                    ::ClientToScreen(hPanel, &pt);
                    Click(pt.x, pt.y);
                    HWND hWiz = AwaitDialog(strTitle.c_str(), 8000, hPanel);
                    if (!hWiz)
                        return fault("the wizard did not open");
                    // A driver that stops early lets the copy go and ends the
                    // wizard, so the test fails instead of waiting for ever.
                    struct EndWizard {
                        HWND h;
                        GatedVolFiles& gate;
                        ~EndWizard()
                        {
                            gate.Release();
                            for (int i = 0; i < 3; ++i)
                                if (HWND hBox = FindOwnMessageBox())
                                    ::PostMessageW(hBox, WM_COMMAND, i == 0 ? IDNO : IDOK, 0);
                            if (::IsWindow(h))
                                ::PostMessageW(h, MsgWizardEnd, 0, 0);
                        }
                    } endWizard{hWiz, files};
                    HWND hNext = ::GetDlgItem(hWiz, IDC_WIZ_NEXT);
                    auto page = [&](int nId) { return FindChildById(hWiz, nId); };
                    auto shot = [&](const char* pszName) {
                        ::RedrawWindow(hWiz, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                        for (const std::string& s : CheckLayout(hWiz))
                            layout.push_back(std::string(pszName) + ": " + s);
                        SaveWindowScreenshot(hWiz, pszName);
                    };
                    if (!WaitUntil([&] { return TextOf(page(IDC_PORTABLE_TEXT)) == TestLang().GetString(L"4033"); }))
                        return fault("no introduction");
                    shot("portable-intro");
                    // Escape does nothing: the next click still finds the wizard.
                    KeyPress(VK_ESCAPE);
                    ClickOn(hNext);
                    if (!WaitUntil([&] { return page(IDC_PORTABLE_FOLDER) != nullptr; }))
                        return fault("no destination page");
                    ClickOn(page(IDC_PORTABLE_TO_FOLDER));
                    if (!WaitUntil([&] { return ::IsWindowEnabled(page(IDC_PORTABLE_FOLDER)); }))
                        return fault("the folder box stays disabled");
                    shot("portable-destination");
                    ClickOn(page(IDC_PORTABLE_FOLDER));
                    KeyPress(VK_END);
                    for (int i = 0; i < 40; ++i)
                        KeyPress(VK_BACK);
                    TypeChars(L"E:\\what?");
                    if (!WaitUntil([&] { return TextOf(page(IDC_PORTABLE_FOLDER)) == L"E:\\what?"; }))
                        return fault("typing did not reach the folder box");
                    ClickOn(hNext);
                    if (!answerBox(IDOK, &strRefusal))
                        return fault("no refusal");
                    ClickOn(page(IDC_PORTABLE_FOLDER));
                    KeyPress(VK_END);
                    for (int i = 0; i < 40; ++i)
                        KeyPress(VK_BACK);
                    TypeChars(L"E:\\");
                    if (!WaitUntil([&] { return TextOf(page(IDC_PORTABLE_FOLDER)) == L"E:\\"; }))
                        return fault("the folder box does not read E:\\");
                    ClickOn(hNext);
                    if (!WaitUntil([&] { return files.Reached(); }, 10000))
                        return fault("the copy did not start");
                    shot("portable-copying");
                    // Cancel asks first; No lets the copy go on.
                    ClickOn(::GetDlgItem(hWiz, IDCANCEL));
                    if (!answerBox(IDNO, nullptr))
                        return fault("Cancel did not ask");
                    bNoKeptCopying = ::IsWindow(hWiz) && TextOf(hNext) == TestLang().GetString(L"1961") &&
                                     ::IsWindowEnabled(hNext);
                    ClickOn(hNext);
                    if (!answerBox(IDYES, &strStopQuestion))
                        return fault("the stop did not ask");
                    // Stopping: Next waits for the copy to end.
                    if (!WaitUntil([&] { return !::IsWindowEnabled(hNext); }))
                        fault("Next stays enabled while stopping");
                    files.Release();
                    if (!WaitUntil([&] { return page(IDC_PORTABLE_FOLDER) != nullptr && ::IsWindowEnabled(hNext); },
                                   15000))
                        return fault("the stop did not lead back to the destination");
                    strAfterStopNext = TextOf(hNext);
                    usbAfterStop = TreeOf(usb);
                    ClickOn(hNext);
                    if (!WaitUntil([&] { return TextOf(hNext) == TestLang().GetString(L"1900"); }, 20000))
                        return fault("the second copy did not end");
                    strDoneStatus = TextOf(page(IDC_PORTABLE_TEXT));
                    strDoneResult = TextOf(page(IDC_PORTABLE_NOTE));
                    strDoneNext = TextOf(hNext);
                    shot("portable-done");
                    ClickOn(hNext);
                    bWizardGone = WaitUntil([&] { return !::IsWindow(hWiz); }, 5000);
                });
    files.Release();
    PlatSetImageLetters(nullptr);
    for (const std::string& s : faults)
        ADD_FAILURE() << s;
    for (const std::string& s : layout)
        ADD_FAILURE() << s;
    EXPECT_EQ(strRefusal, TestLang().GetString(L"4053"));
    EXPECT_TRUE(bNoKeptCopying);
    EXPECT_EQ(strStopQuestion, TestLang().GetString(L"4056"));
    EXPECT_EQ(strAfterStopNext, TestLang().GetString(L"4039"));
    // A stop leaves the destination as it was: nothing of the run remains.
    EXPECT_EQ(usbAfterStop, usbBefore);
    EXPECT_EQ(strDoneStatus, TestLang().GetString(L"4046"));
    EXPECT_EQ(strDoneResult, FormatLangText(TestLang().GetString(L"4048"), std::wstring(L"E:\\Zeltrix\\Zeltrix.exe")));
    EXPECT_EQ(strDoneNext, TestLang().GetString(L"1900"));
    EXPECT_TRUE(bWizardGone);
    EXPECT_TRUE(std::filesystem::exists(usb / "keep.txt"));
    EXPECT_FALSE(std::filesystem::exists(usb / "Zeltrix" / "log"));
    EXPECT_EQ(FindOwnMessageBox(), nullptr);
}

void AltF4()
{
    INPUT in[4] = {};
    for (INPUT& i : in)
        i.type = INPUT_KEYBOARD;
    in[0].ki.wVk = VK_MENU;
    in[1].ki.wVk = VK_F4;
    in[2].ki.wVk = VK_F4;
    in[2].ki.dwFlags = KEYEVENTF_KEYUP;
    in[3].ki.wVk = VK_MENU;
    in[3].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(4, in, sizeof(INPUT));
}

// A stop asked by Next, then a close of the wizard while that stop waits for
// the copy: the close asks again, and Yes makes the one running stop end the
// wizard once the copy has ended (a second stop would wait for a copy that
// is already waited for). The wizard never ends while its workers run, and
// the destination keeps only its own file.
TEST_F(ToolsPanelGui, PortableCloseWhileStoppingEndsTheWizardAfterTheCopy)
{
    TestLang().SetShipped({L"1961", L"4031", L"4039", L"4043", L"4044", L"4056", L"1625", L"1423", L"1015", L"1900",
                           L"0481", L"0497", L"0120", L"0121"});
    zxtest::TempDir dir;
    const std::filesystem::path program = dir / "program", usb = dir / "usb";
    WriteBytes(program / "Zeltrix.exe", 20000, 'Z');
    WriteBytes(program / "gate.bin", 3000, 'g');
    WriteBytes(program / "lang" / "en.txt", 2000, 'e');
    WriteBytes(usb / "keep.txt", 20, 'k');
    PlatSetModulePathForTest((program / "Zeltrix.exe").wstring());
    const std::wstring strLetters = L"E=disk:0:part:3@" + usb.wstring();
    PlatSetImageLetters(strLetters.c_str());
    GatedVolFiles files(L"gate.bin");
    CScopedVolFiles scope(&files);
    std::vector<std::string> faults;
    std::wstring strSecondQuestion;
    bool bOpenWhileStopping = false, bGoneAfterRelease = false;
    auto fault = [&](const std::string& s) { faults.push_back(s); };
    RunModalWithDriver(
        [&] { return m_pFrame->SendMessage(uim::kMsgCreatePortable, 0, 0); },
        [&](HWND hWiz) {
            struct EndWizard {
                HWND h;
                GatedVolFiles& gate;
                ~EndWizard()
                {
                    gate.Release();
                    for (int i = 0; i < 3; ++i)
                        if (HWND hBox = FindOwnMessageBox())
                            ::PostMessageW(hBox, WM_COMMAND, i == 0 ? IDNO : IDOK, 0);
                    if (::IsWindow(h))
                        ::PostMessageW(h, MsgWizardEnd, 0, 0);
                }
            } endWizard{hWiz, files};
            HWND hNext = ::GetDlgItem(hWiz, IDC_WIZ_NEXT);
            auto page = [&](int nId) { return FindChildById(hWiz, nId); };
            auto answer = [&](int nButton, std::wstring* pText) {
                HWND hBox = nullptr;
                if (!WaitUntil([&] { return (hBox = FindOwnMessageBox()) != nullptr; }, 8000))
                    return false;
                if (pText)
                    *pText = MessageText(hBox);
                ClickOn(::GetDlgItem(hBox, nButton));
                return WaitUntil([&] { return !::IsWindow(hBox); }, 5000);
            };
            ClickOn(hNext);
            if (!WaitUntil([&] { return page(IDC_PORTABLE_FOLDER) != nullptr; }))
                return fault("no destination page");
            ClickOn(page(IDC_PORTABLE_TO_FOLDER));
            ClickOn(page(IDC_PORTABLE_FOLDER));
            KeyPress(VK_END);
            for (int i = 0; i < 40; ++i)
                KeyPress(VK_BACK);
            TypeChars(L"E:\\");
            if (!WaitUntil([&] { return TextOf(page(IDC_PORTABLE_FOLDER)) == L"E:\\"; }))
                return fault("the folder box does not read E:\\");
            ClickOn(hNext);
            if (!WaitUntil([&] { return files.Reached(); }, 10000))
                return fault("the copy did not start");
            ClickOn(hNext);
            if (!answer(IDYES, nullptr))
                return fault("the stop did not ask");
            if (!WaitUntil([&] { return !::IsWindowEnabled(hNext); }))
                return fault("not stopping");
            ::SetForegroundWindow(hWiz);
            AltF4();
            if (!answer(IDYES, &strSecondQuestion))
                return fault("the close while stopping did not ask");
            // The copy still waits at the gate: the wizard stays.
            bOpenWhileStopping = ::IsWindow(hWiz) != FALSE;
            files.Release();
            bGoneAfterRelease = WaitUntil([&] { return !::IsWindow(hWiz); }, 15000);
        },
        8000);
    files.Release();
    PlatSetImageLetters(nullptr);
    for (const std::string& s : faults)
        ADD_FAILURE() << s;
    EXPECT_EQ(strSecondQuestion, TestLang().GetString(L"4056"));
    EXPECT_TRUE(bOpenWhileStopping);
    EXPECT_TRUE(bGoneAfterRelease);
    EXPECT_EQ(TreeOf(usb), (std::set<std::string>{"keep.txt"}));
    EXPECT_EQ(FindOwnMessageBox(), nullptr);
    EXPECT_TRUE(::IsWindow(m_pFrame->m_hWnd));
}

// A copy that fails (the medium is full at one file) takes back what it made
// and names the failure; the finish button ends the wizard, and the
// destination holds only what it held before.
TEST_F(ToolsPanelGui, PortableCopyOnAFullMediumFailsAndLeavesNothing)
{
    TestLang().SetShipped({L"1961", L"4031", L"4039", L"4043", L"4044", L"4046", L"4047", L"4049", L"1625", L"1423",
                           L"1015", L"1900", L"0481", L"0497", L"0120", L"0121"});
    zxtest::TempDir dir;
    const std::filesystem::path program = dir / "program", usb = dir / "usb";
    WriteBytes(program / "Zeltrix.exe", 20000, 'Z');
    WriteBytes(program / "a" / "b" / "c.bin", 3000, 'c');
    WriteBytes(program / "a" / "full.bin", 3000, 'f');
    WriteBytes(program / "gate.bin", 3000, 'g');
    WriteBytes(usb / "keep.txt", 20, 'k');
    PlatSetModulePathForTest((program / "Zeltrix.exe").wstring());
    const std::wstring strLetters = L"E=disk:0:part:3@" + usb.wstring();
    PlatSetImageLetters(strLetters.c_str());
    // No file is held here; one fails.
    GatedVolFiles files(L"no such file", L"full.bin");
    CScopedVolFiles scope(&files);
    std::vector<std::string> faults;
    std::wstring strStatus, strResult, strNext;
    bool bGone = false;
    auto fault = [&](const std::string& s) { faults.push_back(s); };
    RunModalWithDriver(
        [&] { return m_pFrame->SendMessage(uim::kMsgCreatePortable, 0, 0); },
        [&](HWND hWiz) {
            struct EndWizard {
                HWND h;
                ~EndWizard()
                {
                    for (int i = 0; i < 3; ++i)
                        if (HWND hBox = FindOwnMessageBox())
                            ::PostMessageW(hBox, WM_COMMAND, IDOK, 0);
                    if (::IsWindow(h))
                        ::PostMessageW(h, MsgWizardEnd, 0, 0);
                }
            } endWizard{hWiz};
            HWND hNext = ::GetDlgItem(hWiz, IDC_WIZ_NEXT);
            auto page = [&](int nId) { return FindChildById(hWiz, nId); };
            ClickOn(hNext);
            if (!WaitUntil([&] { return page(IDC_PORTABLE_FOLDER) != nullptr; }))
                return fault("no destination page");
            ClickOn(page(IDC_PORTABLE_TO_FOLDER));
            ClickOn(page(IDC_PORTABLE_FOLDER));
            KeyPress(VK_END);
            for (int i = 0; i < 40; ++i)
                KeyPress(VK_BACK);
            TypeChars(L"E:\\");
            if (!WaitUntil([&] { return TextOf(page(IDC_PORTABLE_FOLDER)) == L"E:\\"; }))
                return fault("the folder box does not read E:\\");
            ClickOn(hNext);
            if (!WaitUntil([&] { return TextOf(hNext) == TestLang().GetString(L"1900"); }, 15000))
                return fault("the copy did not end");
            strStatus = TextOf(page(IDC_PORTABLE_TEXT));
            strResult = TextOf(page(IDC_PORTABLE_NOTE));
            strNext = TextOf(hNext);
            ClickOn(hNext);
            bGone = WaitUntil([&] { return !::IsWindow(hWiz); }, 5000);
        },
        8000);
    PlatSetImageLetters(nullptr);
    for (const std::string& s : faults)
        ADD_FAILURE() << s;
    EXPECT_EQ(strStatus, TestLang().GetString(L"4047"));
    EXPECT_EQ(strResult, TestLang().GetString(L"4049"));
    EXPECT_EQ(strNext, TestLang().GetString(L"1900"));
    EXPECT_TRUE(bGone);
    EXPECT_EQ(TreeOf(usb), (std::set<std::string>{"keep.txt"}));
    EXPECT_EQ(FindOwnMessageBox(), nullptr);
}

} // namespace

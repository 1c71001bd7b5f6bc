// The main window on the test disks: its panes in both styles, one selection
// kept across the map, the list and the result view, the side bar's rows and
// the tool bar's states that follow it, the context menus read back
// through their handles, the keyboard, the caption menu, and the close with
// pending operations.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "afx/afxwin.h"
#include "app/mainfrm.h"
#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "engine/ops/operation.h"
#include "guienv.h"
#include "guiharness.h"
#include "platform/sysinfo.h"
#include "services/appcfg.h"
#include "testenv.h"
#include "testdisks.h"
#include "ui/disklist/disklistview.h"
#include "ui/diskmap/diskpanel.h"
#include "ui/diskmap/diskpanelview.h"
#include "ui/diskmap/partitem.h"
#include "ui/sidebar/sidebar.h"
#include "ui/skin/uistyle.h"
#include "uimodel/diskmapmodel.h"
#include "uimodel/listmodel.h"
#include "uimodel/maincmds.h"
#include "uimodel/mainrules.h"
#include "uimodel/sidemodel.h"

namespace {

using namespace gui;

struct Frame {
    CMainFrame* p = nullptr;

    void Make(bool bNewStyle, int cx, int cy)
    {
        SetNewUiStyle(bNewStyle);
        p = new CMainFrame;
        p->SetEngine(TestDiskManager(), nullptr);
        ASSERT_TRUE(p->CreateFrame());
        AfxSetMainWnd(p);
        p->MoveWindow(0, 0, cx, cy);
        p->ShowWindow(SW_SHOW);
        p->SendMessage(uim::kMsgRelayout, 0, 0);
        ::SetForegroundWindow(p->m_hWnd);
        Pump(300);
    }
    ~Frame()
    {
        if (p && ::IsWindow(p->m_hWnd)) {
            AfxSetMainWnd(nullptr);
            p->DestroyWindow();   // the frame deletes itself
        }
        SetNewUiStyle(true);
        Pump(50);
    }
};

// The popup menu being tracked: its items' ids and whether each is greyed.
struct MenuRead {
    std::vector<std::pair<UINT, bool>> items;   // id, enabled
    bool bFound = false;
};

void ReadMenu(HMENU h, MenuRead& r)
{
    for (int i = 0; i < ::GetMenuItemCount(h); ++i) {
        MENUITEMINFOW mi = {sizeof(mi)};
        mi.fMask = MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_FTYPE;
        ::GetMenuItemInfoW(h, static_cast<UINT>(i), TRUE, &mi);
        if (mi.hSubMenu)
            ReadMenu(mi.hSubMenu, r);
        else if (!(mi.fType & MFT_SEPARATOR))
            r.items.push_back({mi.wID, !(mi.fState & MFS_GRAYED)});
    }
}

// Runs the trigger and, while the frame tracks the menu it opens (a modal
// loop of the user-interface thread), reads the menu from a second thread,
// saves a screenshot of it and closes it with Escape.
MenuRead ReadMenuDuring(const std::function<void()>& trigger, const std::string& strShot)
{
    MenuRead r;
    std::atomic<bool> bDone{false};
    std::thread reader([&] {
        HWND hPopup = nullptr;
        for (int i = 0; i < 100 && !hPopup; ++i) {
            HWND h = ::FindWindowW(L"#32768", nullptr);
            if (h && ::IsWindowVisible(h))
                hPopup = h;
            else
                ::Sleep(50);
        }
        if (hPopup) {
            ::Sleep(200);
            r.bFound = true;
            if (HMENU h = reinterpret_cast<HMENU>(::SendMessageW(hPopup, MN_GETHMENU, 0, 0)))
                ReadMenu(h, r);
            RECT rc;
            ::GetWindowRect(hPopup, &rc);
            SaveScreenshot(CaptureScreen(rc), strShot);
            KeyPress(VK_ESCAPE);
        }
        bDone = true;
    });
    trigger();
    PumpUntil([&] { return bDone.load(); }, 10000);
    reader.join();
    Pump(200);
    return r;
}

void ExpectMenuMatches(const MenuRead& r, const uim::MenuState& m)
{
    std::set<UINT> seen;
    for (auto [id, bEnabled] : r.items) {
        seen.insert(id);
        EXPECT_TRUE(m.Has(id)) << id;
        EXPECT_EQ(bEnabled, m.Enabled(id)) << id;
    }
    for (auto [id, b] : m.enabled)
        EXPECT_TRUE(seen.count(id)) << id;
}

CPartItem* Block(CMainFrame* f, int nDisk, int nPart)
{
    CDiskPanel* pRow = f->MapView()->FindPanel(nDisk);
    if (!pRow)
        return nullptr;
    for (CPartItem* p : pRow->Parts())
        if (p->GetInfo()->nPartIndex == nPart)
            return p;
    return nullptr;
}

class MainFrameGui : public testing::Test {
protected:
    void SetUp() override
    {
        TestLang().SetShipped({L"0720", L"0767", L"0768", L"0576", L"0604", L"0595", L"0615", L"0643"});
    }
    void TearDown() override
    {
        MoveMouse(5, 5);
        Pump(50);
    }
};

TEST_F(MainFrameGui, LayoutOfPanesInBothStylesAndSizes)
{
    for (bool bNew : {true, false})
        for (auto [cx, cy] : {std::pair{1280, 1024}, std::pair{1024, 768}}) {
            Frame f;
            f.Make(bNew, cx, cy);
            ASSERT_NE(f.p->ListView(), nullptr);
            for (const std::string& s : CheckLayout(f.p->m_hWnd))
                ADD_FAILURE() << (bNew ? "new " : "classic ") << cx << " x " << cy << ": " << s;
            SaveWindowScreenshot(f.p->m_hWnd, std::string("mainframe-") + (bNew ? "new-" : "classic-") +
                                                  std::to_string(cx) + "x" + std::to_string(cy));
        }
}

TEST_F(MainFrameGui, OneSelectionAcrossTheViews)
{
    Frame f;
    f.Make(true, 1280, 1024);
    // A click on the GPT disk's third block selects it in the list as well.
    CPartItem* pBlock = Block(f.p, 1, 2);
    ASSERT_NE(pBlock, nullptr);
    POINT pt = CenterOf(pBlock->m_hWnd);
    Click(pt.x, pt.y);
    Pump(300);
    int nDisk = -1, nPart = -1;
    f.p->ListView()->GetSelection(&nDisk, &nPart);
    EXPECT_EQ(nDisk, 1);
    EXPECT_EQ(nPart, 2);
    // The side bar shows exactly the rows the rules give for it.
    const uim::MainScene s = f.p->Scene();
    std::vector<unsigned> rows;
    for (const uim::SideRowDef& r : uim::SideBarRows(1, s.bWinPE, s.nMajor, s.nMinor))
        rows.push_back(r.nMsg);
    const uim::SideBarState st =
        uim::SideBarFor(s, rows, uim::FindDiskFacts(s, 1), uim::FindRegionFacts(s, 1, 2));
    CSidePanel* pPanel = f.p->SideBar()->GetOperationPanel();
    for (const auto& [nMsg, bShown] : st.shown) {
        CSideItem* pItem = pPanel->FindItem(nMsg);
        ASSERT_NE(pItem, nullptr) << nMsg;
        EXPECT_EQ(pItem->IsAvailable() != FALSE, bShown) << nMsg;
    }
    SaveWindowScreenshot(f.p->m_hWnd, "mainframe-partition-selected");
    // And the reverse: selecting the MBR disk's first row in the list moves the map.
    f.p->SendMessage(uim::kMsgListSelChanged, 0, static_cast<LPARAM>(uim::PackDiskPart(0, 0)));
    Pump(200);
    CPartItem* pFirst = Block(f.p, 0, 0);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_TRUE(pFirst->IsSelected());
    EXPECT_FALSE(pBlock->IsSelected());
    f.p->ListView()->GetSelection(&nDisk, &nPart);
    EXPECT_EQ(nDisk, 0);
    EXPECT_EQ(nPart, 0);
    // A whole disk: the tool bar's wipe stays on, the list shows the disk row.
    f.p->SendMessage(uim::kMsgMapDiskSelected, 0, 3);
    Pump(200);
    f.p->ListView()->GetSelection(&nDisk, &nPart);
    EXPECT_EQ(nDisk, 3);
    EXPECT_EQ(nPart, -1);
    EXPECT_TRUE(f.p->m_flags.bWipe);
    EXPECT_FALSE(f.p->m_flags.bPartSelected);
    EXPECT_FALSE(f.p->m_flags.bAllocate);
}

TEST_F(MainFrameGui, ContextMenusFollowTheRules)
{
    Frame f;
    f.Make(true, 1280, 1024);
    CPartItem* pBlock = Block(f.p, 0, 0);
    ASSERT_NE(pBlock, nullptr);
    POINT pt = CenterOf(pBlock->m_hWnd);
    MenuRead r = ReadMenuDuring([&] { RightClick(pt.x, pt.y); }, "mainframe-menu-partition");
    ASSERT_TRUE(r.bFound);
    ExpectMenuMatches(r, uim::ContextMenuFor(f.p->Scene(), 0, 0, uim::MenuRoad::Map, {}));
    Pump(::GetDoubleClickTime() + 100);
    // A free region of the stick.
    CPartItem* pFree = f.p->MapView()->FindPanel(3)->Parts()[0];
    const int nFreeIndex = pFree->GetInfo()->nPartIndex;
    pt = CenterOf(pFree->m_hWnd);
    r = ReadMenuDuring([&] { RightClick(pt.x, pt.y); }, "mainframe-menu-free");
    ASSERT_TRUE(r.bFound);
    ExpectMenuMatches(r, uim::ContextMenuFor(f.p->Scene(), 3, nFreeIndex, uim::MenuRoad::Map, {}));
    Pump(::GetDoubleClickTime() + 100);
    // The disk menu, from the disk map's notice.
    r = ReadMenuDuring([&] { f.p->PostMessage(uim::kMsgMapDiskMenu, 0, 1); }, "mainframe-menu-disk");
    ASSERT_TRUE(r.bFound);
    ExpectMenuMatches(r, uim::ContextMenuFor(f.p->Scene(), 1, -1, uim::MenuRoad::Map, {}));
    bool bHasCopyDisk = false;
    for (auto [id, b] : r.items)
        bHasCopyDisk |= id == uim::CmdCopyDiskSelected;
    EXPECT_TRUE(bHasCopyDisk);
}

// ---- message boxes, keys, the caption menu ----

// The texts of a message box of this process, once one shows.
struct BoxRead {
    bool bFound = false;
    std::wstring strText;     // every child's text, joined by "|"
};

HWND FindOwnBox()
{
    return FindOwnMessageBox();
}

BoxRead ReadBox(HWND hBox)
{
    BoxRead r;
    r.bFound = true;
    ::EnumChildWindows(
        hBox,
        [](HWND h, LPARAM l) -> BOOL {
            wchar_t sz[300] = {};
            ::GetWindowTextW(h, sz, 300);
            reinterpret_cast<std::wstring*>(l)->append(sz).append(L"|");
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&r.strText));
    return r;
}

// Runs the trigger on this thread; a second thread answers the first message
// box that shows with nAnswer.
BoxRead AnswerBoxDuring(const std::function<void()>& trigger, int nAnswer)
{
    BoxRead r;
    std::atomic<bool> bDone{false};
    std::thread answerer([&] {
        HWND hBox = nullptr;
        WaitUntil([&] { return (hBox = FindOwnBox()) != nullptr; }, 8000);
        if (hBox) {
            ::Sleep(200);
            r = ReadBox(hBox);
            ::PostMessageW(hBox, WM_COMMAND, static_cast<WPARAM>(nAnswer), 0);
        }
        bDone = true;
    });
    trigger();
    PumpUntil([&] { return bDone.load(); }, 10000);
    answerer.join();
    Pump(200);
    return r;
}

bool Contains(const std::wstring& strAll, const wchar_t* pszPart) { return strAll.find(pszPart) != std::wstring::npos; }

// A key pressed while a modifier is held.
void KeyChord(WORD vkModifier, WORD vk)
{
    INPUT in[4] = {};
    for (INPUT& i : in)
        i.type = INPUT_KEYBOARD;
    in[0].ki.wVk = vkModifier;
    in[1].ki.wVk = vk;
    in[2].ki.wVk = vk;
    in[2].ki.dwFlags = KEYEVENTF_KEYUP;
    in[3].ki.wVk = vkModifier;
    in[3].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(4, in, sizeof(INPUT));
}

// The frame's settings files (wnd.ini, cfg.ini) in a folder of the test's own.
class MainFrameFilesGui : public MainFrameGui {
protected:
    void SetUp() override
    {
        MainFrameGui::SetUp();
        std::ofstream(m_dir / "cfg.ini") << "[QD]\r\nurl=test\r\n";
        PlatSetModulePathForTest((m_dir.Path() / "Zeltrix.exe").wstring());
        TestLang().SetShipped({L"0365", L"0633", L"0729"});
    }
    void TearDown() override
    {
        PlatSetModulePathForTest(L"");
        MainFrameGui::TearDown();
    }
    zxtest::TempDir m_dir;
};

TEST_F(MainFrameGui, KeyboardMovesTheSelectionOpensTheMenuAndHelp)
{
    Frame f;
    f.Make(true, 1280, 1024);
    f.p->SendMessage(uim::kMsgListSelChanged, 0, static_cast<LPARAM>(uim::PackDiskPart(0, 0)));
    Pump(200);
    HWND hList = f.p->ListView()->GetListCtrl()->m_hWnd;
    ::SetForegroundWindow(f.p->m_hWnd);
    ::SetFocus(hList);
    Pump(100);

    // Down moves to the next row, and the map follows; Up comes back.
    KeyPress(VK_DOWN);
    Pump(300);
    int nDisk = -1, nPart = -1;
    f.p->ListView()->GetSelection(&nDisk, &nPart);
    EXPECT_FALSE(nDisk == 0 && nPart == 0) << nDisk << "," << nPart;
    if (nPart >= 0) {
        CPartItem* pNext = Block(f.p, nDisk, nPart);
        ASSERT_NE(pNext, nullptr);
        EXPECT_TRUE(pNext->IsSelected());
    }
    EXPECT_FALSE(Block(f.p, 0, 0)->IsSelected());
    KeyPress(VK_UP);
    Pump(300);
    f.p->ListView()->GetSelection(&nDisk, &nPart);
    EXPECT_EQ(nDisk, 0);
    EXPECT_EQ(nPart, 0);
    EXPECT_TRUE(Block(f.p, 0, 0)->IsSelected());

    // Shift+F10 and the context-menu key open the selected row's menu.
    const uim::MenuState want = uim::ContextMenuFor(f.p->Scene(), 0, 0, uim::MenuRoad::List, {});
    MenuRead r = ReadMenuDuring([] { KeyChord(VK_SHIFT, VK_F10); }, "mainframe-menu-shift-f10");
    ASSERT_TRUE(r.bFound);
    ExpectMenuMatches(r, want);
    ::SetFocus(hList);
    r = ReadMenuDuring([] { KeyPress(VK_APPS); }, "mainframe-menu-apps-key");
    ASSERT_TRUE(r.bFound);
    ExpectMenuMatches(r, want);

    // F1 reaches help: English help is the help program beside the program,
    // which the test program's folder lacks.
    TestLang().SetShipped({L"0348"});
    ::SetFocus(hList);
    const BoxRead box = AnswerBoxDuring([] { KeyPress(VK_F1); }, IDOK);
    ASSERT_TRUE(box.bFound);
    EXPECT_TRUE(Contains(box.strText, TestLang().GetString(L"0348").c_str()))
        << std::string(box.strText.begin(), box.strText.end());
}

TEST_F(MainFrameFilesGui, CaptionMenuLayoutClickRunsItsCommandAndDeactivationClosesIt)
{
    Frame f;
    f.Make(true, 1280, 1024);
    const int nIndex = f.p->CaptionButtons().IndexOfId(5262);
    ASSERT_GE(nIndex, 0);
    CRect rcWnd;
    f.p->GetWindowRect(&rcWnd);
    const uim::Rc rcButton = f.p->CaptionButtons().EntryRect(nIndex, rcWnd.Width(), f.p->BorderWidth());
    const POINT ptButton = WindowPoint(f.p->m_hWnd, (rcButton.left + rcButton.right) / 2,
                                       (rcButton.top + rcButton.bottom) / 2);
    const std::vector<uim::CaptionMenuEntry> entries = uim::CaptionMenuEntries(false, true);
    ASSERT_EQ(entries[1].nCmd, static_cast<unsigned>(uim::CmdHelp));
    const DWORD dwUi = ::GetCurrentThreadId();
    // The program's shipped texts of the entries, so their widths are judged.
    std::vector<std::wstring> keys;
    for (const uim::CaptionMenuEntry& e : entries)
        keys.emplace_back(e.pszKey);
    TestLang().SetShippedKeys(keys);

    // The help program beside the program: the stand-in, which notes how it was started.
    wchar_t szSelf[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
    std::filesystem::copy_file(std::filesystem::path(szSelf).parent_path() / "zx-standin.exe", m_dir / "Help.exe");

    // The menu dialog under the caption's right end: its band with the
    // notch, a row lit under the pointer; a click on the help row sends the
    // help command once the menu has closed, which starts the help program.
    RECT rcMenu = {};
    COLORREF crHot = CLR_INVALID, crCold = CLR_INVALID;
    int nBandWrong = -1;
    std::vector<std::string> problems;
    std::atomic<bool> bDone{false};
    std::thread driver([&] {
        HWND hMenu = nullptr;
        WaitUntil([&] { return (hMenu = FindDialogOf(dwUi)) != nullptr; }, 8000);
        if (hMenu) {
            ::Sleep(300);
            ::GetWindowRect(hMenu, &rcMenu);
            problems = CheckLayout(hMenu);
            // The rows are painted, not child windows: each entry's text, in
            // the menu's 13-pixel Tahoma, fits beside its icon in the row.
            HDC hdc = ::GetDC(hMenu);
            HFONT hFont = ::CreateFontW(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma");
            HGDIOBJ hOld = ::SelectObject(hdc, hFont);
            for (const uim::CaptionMenuEntry& e : entries) {
                const std::wstring& strText = GetObjectLang()->GetString(e.pszKey);
                SIZE sz{};
                ::GetTextExtentPoint32W(hdc, strText.c_str(), static_cast<int>(strText.size()), &sz);
                const int nRoom = 198 - BitmapSize(static_cast<int>(e.nIcon)).cx / 2 - 7;
                if (strText.empty() || sz.cx > nRoom)
                    problems.push_back("entry " + std::string(e.pszKey, e.pszKey + 4) + ": text " +
                                       std::to_string(sz.cx) + " wide in " + std::to_string(nRoom));
            }
            ::SelectObject(hdc, hOld);
            ::DeleteObject(hFont);
            ::ReleaseDC(hMenu, hdc);
            const POINT ptHelp = WindowPoint(hMenu, 100, 8 + 24 + 12);
            MoveMouse(ptHelp.x, ptHelp.y);
            ::Sleep(300);
            const Capture cap = CaptureWindow(hMenu);
            crHot = cap.At(190, 8 + 24 + 3);
            crCold = cap.At(190, 8 + 3);
            nBandWrong = 0;
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 200; ++x)
                    nBandWrong += cap.At(x, y) == BitmapPixel(5283, x, y) ? 0 : 1;
            HDC hScreen = ::GetDC(nullptr);
            const int nDpi = ::GetDeviceCaps(hScreen, LOGPIXELSY);
            ::ReleaseDC(nullptr, hScreen);
            SaveScreenshot(cap, "mainframe-caption-menu-" + std::to_string(nDpi) + "dpi");
            Click(ptHelp.x, ptHelp.y);
            WaitUntil([&] { return std::filesystem::exists(m_dir / "calls.txt"); }, 8000);
        }
        bDone = true;
    });
    Click(ptButton.x, ptButton.y);
    PumpUntil([&] { return bDone.load(); }, 20000);
    driver.join();
    Pump(300);
    const int n = static_cast<int>(entries.size());
    EXPECT_EQ(rcMenu.left, rcWnd.right - 205);
    EXPECT_EQ(rcMenu.top, rcWnd.top + 30);
    EXPECT_EQ(rcMenu.right - rcMenu.left, 200);
    EXPECT_EQ(rcMenu.bottom - rcMenu.top, 24 * n + 9);
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems[0]);
    EXPECT_EQ(nBandWrong, 0);
    EXPECT_EQ(crHot, RGB(0xE2, 0xE8, 0xEE)) << ColorText(crHot);
    EXPECT_EQ(crCold, RGB(255, 255, 255)) << ColorText(crCold);
    // The help program was started on its first page, and no message came.
    std::ifstream calls(m_dir / "calls.txt");
    std::string strCall;
    std::getline(calls, strCall);
    EXPECT_EQ(strCall, "Help.exe|index.html");
    EXPECT_EQ(FindOwnBox(), nullptr);

    // Opened again, it closes without a command when another window takes
    // the activation.
    HWND hOther = ::CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE | WS_BORDER, 900, 760, 200, 120,
                                    nullptr, nullptr, nullptr, nullptr);
    Pump(::GetDoubleClickTime() + 100);
    bool bOpened = false, bClosed = false;
    bDone = false;
    std::thread closer([&] {
        HWND hMenu = nullptr;
        bOpened = WaitUntil([&] { return (hMenu = FindDialogOf(dwUi)) != nullptr; }, 8000);
        if (hMenu) {
            ::Sleep(300);
            ::SetForegroundWindow(hOther);
            bClosed = WaitUntil([&] { return !::IsWindow(hMenu); }, 5000);
            if (!bClosed)
                ::PostMessageW(hMenu, WM_CLOSE, 0, 0);
        }
        bDone = true;
    });
    ::SetForegroundWindow(f.p->m_hWnd);
    Pump(100);
    Click(ptButton.x, ptButton.y);
    PumpUntil([&] { return bDone.load(); }, 20000);
    closer.join();
    Pump(300);
    ::DestroyWindow(hOther);
    EXPECT_TRUE(bOpened);
    EXPECT_TRUE(bClosed);
    EXPECT_EQ(FindOwnBox(), nullptr);
}

TEST_F(MainFrameFilesGui, CloseWithPendingOperationsAsks)
{
    Frame f;
    f.Make(true, 1280, 1024);
    PendingOpRecord rec;
    rec.nType = 1;
    f.p->m_lstPending.Push(rec);
    const HWND hFrame = f.p->m_hWnd;

    // Cancel: the window stays.
    BoxRead box = AnswerBoxDuring([&] { f.p->PostMessage(WM_CLOSE); }, IDCANCEL);
    ASSERT_TRUE(box.bFound);
    EXPECT_TRUE(Contains(box.strText, TestLang().GetString(L"0365").c_str()));
    EXPECT_TRUE(::IsWindow(hFrame));
    EXPECT_TRUE(::IsWindowVisible(hFrame));

    // No: the window goes, the queue unapplied, its place kept in wnd.ini.
    AfxSetMainWnd(nullptr);     // the test's own message loop goes on afterwards
    box = AnswerBoxDuring([&] { f.p->PostMessage(WM_CLOSE); }, IDNO);
    ASSERT_TRUE(box.bFound);
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(hFrame); }, 5000));
    f.p = nullptr;      // the frame deleted itself with its window
    EXPECT_EQ(FindOwnBox(), nullptr);
    wchar_t sz[32] = {};
    ::GetPrivateProfileStringW(L"MainWidow", L"Width", L"", sz, 32, (m_dir.Path() / "wnd.ini").wstring().c_str());
    EXPECT_STREQ(sz, L"1280");
}

TEST_F(MainFrameFilesGui, DynamicDiskProductRunsWithTheWindowHiddenThenTheDisksAreReadAgain)
{
    Frame f;
    f.Make(true, 1280, 1024);
    const HWND hFrame = f.p->m_hWnd;
    PendingOpRecord rec;
    rec.nType = 1;

    // Not installed: a message box says so, and the queue stays.
    FindJQMProgram();
    ASSERT_FALSE(IsJQMFound());
    f.p->m_lstPending.Push(rec);
    BoxRead box = AnswerBoxDuring([&] { f.p->PostMessage(uim::kMsgDynamicDiskClicked, 0, 0); }, IDOK);
    ASSERT_TRUE(box.bFound);
    EXPECT_TRUE(Contains(box.strText, L"Failed to run Kavro Brisvane, you could need to first install it."));
    EXPECT_EQ(f.p->m_lstPending.DoneCount(), 1u);

    // Our stand-in as the product in our "jqm" folder; it stays a moment, so
    // that the hidden window can be seen from another thread while this one
    // waits for it.
    wchar_t szSelf[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
    const std::filesystem::path jqm = m_dir.Path() / "jqm";
    std::filesystem::create_directories(jqm);
    std::filesystem::copy_file(std::filesystem::path(szSelf).parent_path() / "zx-standin.exe", jqm / "JQM.exe");
    std::ofstream(jqm / "JQM.exe.sleep") << 800;
    FindJQMProgram();
    ASSERT_TRUE(IsJQMFound());
    std::atomic<bool> bWatching{true};
    std::atomic<bool> bSawHidden{false};
    std::thread watcher([&] {
        while (bWatching) {
            if (!::IsWindowVisible(hFrame))
                bSawHidden = true;
            ::Sleep(20);
        }
    });
    f.p->PostMessage(uim::kMsgDynamicDiskClicked, 0, 0);
    const bool bDone = PumpUntil(
        [&] { return std::filesystem::exists(jqm / "calls.txt") && ::IsWindowVisible(hFrame) && FindOwnBox() == nullptr &&
                     f.p->m_lstPending.DoneCount() == 0; },
        20000);
    bWatching = false;
    watcher.join();
    EXPECT_TRUE(bDone);
    EXPECT_TRUE(bSawHidden);
    std::string strCall;
    std::getline(std::ifstream(jqm / "calls.txt"), strCall);
    if (!strCall.empty() && strCall.back() == '\r')
        strCall.pop_back();
    EXPECT_EQ(strCall, "JQM.exe|1|2|3|4");
    // The disks were read again: the views show them.
    EXPECT_NE(f.p->MapView()->FindPanel(0), nullptr);
    std::filesystem::remove_all(jqm);
    FindJQMProgram();
}

} // namespace

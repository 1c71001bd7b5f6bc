// The operation dialogs run through the main window's runner on image
// disks, driven by real input: Cancel, Escape and the close box end with -1
// and queue nothing; OK queues exactly one record and one pending entry and
// the views show the queued layout. The queue is then run through the
// operation object's Execute; the images are left in ZX_GUI_IMAGES for the
// host's tools to judge (tests/gui/judge-opdialogs.sh).
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "afx/afxwin.h"
#include "app/mainfrm.h"
#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/ops/optimpl.h"
#include "engine/report/progress.h"
#include "engine/table/mbrcode.h"
#include "guienv.h"
#include "guiharness.h"
#include "guitestres.h"
#include "mainwindowtest.h"
#include "testenv.h"
#include "ui/attrdlg/cleardiskdlg.h"
#include "ui/attrdlg/initdiskdlg.h"
#include "ui/attrdlg/labeldlg.h"
#include "ui/attrdlg/letterdlg.h"
#include "ui/attrdlg/rebuildmbrdlg.h"
#include "ui/disklist/disklistview.h"
#include "ui/opdlg/createdlg.h"
#include "ui/opdlg/formatdlg.h"
#include "ui/opdlg/plaindlgs.h"
#include "ui/opdlg/wipedlg.h"
#include "ui/sidebar/sidebar.h"
#include "ui/sidebar/sidepanel.h"
#include "ui/skin/euiprogress.h"
#include "uimodel/maincmds.h"
#include "uimodel/oprunner.h"
#include "uimodel/pendingrecord.h"

namespace {

using namespace gui;

// A main window over a manager and queue of its own, on copies of fixtures.
class OpDialogGui : public MainWindowTest {
protected:
    void SetUp() override
    {
        TestLang().SetShipped({L"0048", L"0215", L"0174", L"0177", L"0214", L"0217", L"0185", L"0120", L"0121",
                               L"0122", L"1609", L"1735"});
    }
    // Runs a format through the runner while the driver works the dialog.
    INT_PTR RunFormat(CFormatDlg& dlg, const std::function<void(HWND)>& driver)
    {
        return RunModalWithDriver([&] { return m_pFrame->RunOperationDialog(&dlg, Opt_Format); }, driver, 8000);
    }
};

constexpr int64_t kFat32Start = 133120;     // fat-disk.img's second partition (FAT32, 128 MiB)
constexpr uint64_t kGrownFatDisk = 256ull << 20;   // fat-disk.img with 56 MiB free at its end

// Waits for the program's message box over a dialog; when one comes, saves
// its picture (when a name is given), answers it with the key and waits for
// it to go. Says whether a box came.
bool AnswerMessageBox(HWND hDlg, WORD vk, const char* pszShot = nullptr)
{
    HWND hBox = nullptr;
    WaitUntil([&] {
        hBox = ::FindWindowW(L"#32770", Shipped(L"1609").c_str());
        return hBox && hBox != hDlg && ::IsWindowVisible(hBox);
    }, 3000);
    if (!hBox || hBox == hDlg)
        return false;
    if (pszShot)
        SaveWindowScreenshot(hBox, pszShot);
    KeyPress(vk);
    WaitUntil([&] { return !::IsWindow(hBox) || !::IsWindowVisible(hBox); }, 3000);
    return true;
}

} // namespace

TEST_F(OpDialogGui, CancelEscapeAndCloseBoxQueueNothing)
{
    Open("fat-disk.img", "format-cancel.img");
    Select(kFat32Start);
    const uint32_t nSnapshots = m_pMgr->GetCount();
    struct Road {
        const char* pszName;
        std::function<void(HWND)> drive;
    };
    const Road roads[] = {
        {"Cancel button", [](HWND h) { Click(CenterOf(::GetDlgItem(h, IDCANCEL)).x, CenterOf(::GetDlgItem(h, IDCANCEL)).y); }},
        {"Escape", [](HWND) { KeyPress(VK_ESCAPE); }},
        {"close box", [](HWND h) {
             RECT rc;
             ::GetWindowRect(h, &rc);
             Click(rc.right - 16, rc.top + 16);
         }},
    };
    for (const Road& r : roads) {
        CFormatDlg dlg(m_pFrame);
        // The file system is changed before leaving: only the dialog's copy sees it.
        const INT_PTR n = RunFormat(dlg, [&](HWND h) {
            HWND hFs = ::GetDlgItem(h, IDC_FORMAT_FS);
            ::SetFocus(hFs);
            ::Sleep(100);
            KeyPress(VK_HOME);
            ::Sleep(200);
            r.drive(h);
        });
        EXPECT_EQ(n, -1) << r.pszName;
        EXPECT_EQ(dlg.m_bQueued, 0) << r.pszName;
        EXPECT_EQ(m_pOp->GetCount(), 0) << r.pszName;
        EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u) << r.pszName;
        EXPECT_EQ(m_pMgr->GetCount(), nSnapshots) << r.pszName;
        EXPECT_EQ(PartAt(kFat32Start)->GetFileSystem(), FSys_Fat32) << r.pszName;
        EXPECT_EQ(PanelItems(), 0) << r.pszName;
    }
}

TEST_F(OpDialogGui, WebButtonOpensOnlyWebAddresses)
{
    // A help address of the test's own that is no web address (the shipped
    // ones all are).
    TestLang().Set(L"1735", L"file:///C:/windows/notepad.exe");
    Open("fat-disk.img", "format-web.img");
    Select(kFat32Start);
    zxtest::LogCapture log;
    CFormatDlg dlg(m_pFrame);
    RunFormat(dlg, [&](HWND h) {
        // Any other id does nothing; the web id with a text that is no web
        // address (a file: address here) opens nothing and says so.
        dlg.OnCaptionButtonClick(1234);
        dlg.OnCaptionButtonClick(IDC_OPDLG_WEB);
        KeyPress(VK_ESCAPE);
        (void)h;
    });
    EXPECT_EQ(log.Count("is not a web address"), 1u);
    TestLang().SetShipped({L"1735"});
}

TEST_F(OpDialogGui, LayoutFormatDialog)
{
    Open("fat-disk.img", "format-layout.img");
    Select(kFat32Start);
    CFormatDlg dlg(m_pFrame);
    std::vector<std::string> problems;
    int nOkRight = 0, nOkBottom = 0, nBand = 0;
    COLORREF crBand = 0;
    std::vector<COLORREF> comboFrames;
    RunFormat(dlg, [&](HWND h) {
        problems = CheckLayout(h);
        // Both lists carry the skin: its frame in the resting colour.
        for (int nId : {IDC_FORMAT_FS, IDC_FORMAT_CLUSTER}) {
            RECT rcCombo;
            ::GetWindowRect(::GetDlgItem(h, nId), &rcCombo);
            RECT rcEdge = {rcCombo.left, (rcCombo.top + rcCombo.bottom) / 2, rcCombo.left + 1,
                           (rcCombo.top + rcCombo.bottom) / 2 + 1};
            comboFrames.push_back(CaptureScreen(rcEdge).At(0, 0));
        }
        RECT rcClient, rcOk;
        ::GetClientRect(h, &rcClient);
        ::GetWindowRect(::GetDlgItem(h, IDOK), &rcOk);
        ::MapWindowPoints(nullptr, h, reinterpret_cast<POINT*>(&rcOk), 2);
        nOkRight = rcClient.right - rcOk.left;
        nOkBottom = rcClient.bottom - rcOk.top;
        const HDC hdc = ::GetDC(h);
        const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
        ::ReleaseDC(h, hdc);
        nBand = ::MulDiv(61, nDpi, 96);
        POINT pt = {rcClient.right - 5, nBand / 2};
        ::ClientToScreen(h, &pt);
        RECT rcPix = {pt.x, pt.y, pt.x + 1, pt.y + 1};
        crBand = CaptureScreen(rcPix).At(0, 0);
        SaveWindowScreenshot(h, "format-dialog-" + std::to_string(nDpi) + "dpi");
        KeyPress(VK_ESCAPE);
    });
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
    const HDC hdc = ::GetDC(nullptr);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(nullptr, hdc);
    EXPECT_EQ(nOkRight, ::MulDiv(97, nDpi, 96));
    EXPECT_EQ(nOkBottom, ::MulDiv(40, nDpi, 96));
    EXPECT_EQ(crBand, RGB(0x52, 0xA1, 0xF2));
    EXPECT_EQ(comboFrames, (std::vector<COLORREF>{RGB(106, 148, 212), RGB(106, 148, 212)}));
}

TEST_F(OpDialogGui, FormatByKeyboardQueuesNtfsAndExecutes)
{
    Open("fat-disk.img", "format-fat32-ntfs.img");
    Select(kFat32Start);
    CFormatDlg dlg(m_pFrame);
    std::wstring strFsAtStart;
    const INT_PTR n = RunFormat(dlg, [&](HWND h) {
        wchar_t sz[32] = {};
        ::GetDlgItemTextW(h, IDC_FORMAT_FS, sz, 32);
        strFsAtStart = sz;
        // The label edit has the focus: the first file system is NTFS; the
        // label typed, Enter.
        FormatFirstFsWithLabel("NEWVOL");
        SaveWindowScreenshot(h, "format-dialog-filled");
        KeyPress(VK_RETURN);
    });
    EXPECT_EQ(strFsAtStart, L"FAT32");
    ASSERT_EQ(n, IDOK);
    EXPECT_EQ(dlg.m_bQueued, 1);
    // Exactly one record and one pending entry, both the request sent.
    ASSERT_EQ(m_pOp->GetCount(), 1);
    const OperationRecord* pRec = m_pOp->GetLastRecord();
    EXPECT_EQ(pRec->Type, Opt_Format);
    EXPECT_EQ(pRec->StartSector, kFat32Start);
    ASSERT_EQ(m_pFrame->m_lstPending.DoneCount(), 1u);
    const PendingOpRecord* pPending = m_pFrame->m_lstPending.GetLast();
    EXPECT_EQ(pPending->nType, Opt_Format);
    EXPECT_EQ(pPending->nStart, kFat32Start);
    const FormatRequest req = uim::GetPayload<FormatRequest>(*pPending);
    EXPECT_EQ(req.nFileSystem, FSys_Ntfs);
    EXPECT_EQ(std::wstring(req.szLabel), L"newvol");
    EXPECT_EQ(req.nClusterSectors, 1);     // the default for 128 MiB
    // The views show the queued layout; the panel has the numbered line.
    EXPECT_EQ(PartAt(kFat32Start)->GetFileSystem(), FSys_Ntfs);
    EXPECT_EQ(PanelItems(), 1);
    SaveWindowScreenshot(m_pFrame->m_hWnd, "format-queued-main-window");

    std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
    EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
}

TEST_F(OpDialogGui, FormatByMouseKeepsFatTwelveSmallAndLabelRules)
{
    Open("fat-disk.img", "format-fat16-mouse.img");
    Select(2048);           // FAT16, 64 MiB
    CFormatDlg dlg(m_pFrame);
    std::wstring strLabel;
    int nMessages = 0;
    const INT_PTR n = RunFormat(dlg, [&](HWND h) {
        HWND hLabel = ::GetDlgItem(h, IDC_FORMAT_LABEL);
        // A label too wide for FAT is refused with a message; the dialog stays.
        ::SetWindowTextW(hLabel, L"ABCDEFGHIJKL");
        const POINT ptOk = CenterOf(::GetDlgItem(h, IDOK));
        Click(ptOk.x, ptOk.y);
        if (AnswerMessageBox(h, VK_RETURN, "format-label-refused"))
            ++nMessages;
        WaitUntil([&] { return ::GetForegroundWindow() == h; }, 3000);
        // Typed into the FAT label: the period is dropped by the edit.
        ::SetWindowTextW(hLabel, L"");
        const POINT ptLabel = CenterOf(hLabel);
        Click(ptLabel.x, ptLabel.y);
        TypeText("DA");
        KeyPress(VK_OEM_PERIOD);
        TypeText("TA");
        ::Sleep(100);
        wchar_t sz[32] = {};
        ::GetWindowTextW(hLabel, sz, 32);
        strLabel = sz;
        auto closed = [&] { return !::IsWindow(h) || !::IsWindowVisible(h); };
        Click(ptOk.x, ptOk.y);
        if (!WaitUntil(closed, 2000))
            Click(ptOk.x, ptOk.y);      // a click that reached a window still being activated
        WaitUntil(closed, 3000);
    });
    EXPECT_EQ(nMessages, 1);
    ASSERT_EQ(n, IDOK);
    ASSERT_EQ(m_pOp->GetCount(), 1);
    const FormatRequest req = uim::GetPayload<FormatRequest>(*m_pFrame->m_lstPending.GetLast());
    EXPECT_EQ(req.nFileSystem, FSys_Fat16);
    EXPECT_EQ(strLabel, L"data");
    EXPECT_EQ(std::wstring(req.szLabel), L"data");
    std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
    EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
}

TEST(SkinnedProgressGui, FillReadsTheRangeAndClamps)
{
    HWND hBar = ::CreateWindowExW(WS_EX_TOOLWINDOW, PROGRESS_CLASSW, L"", WS_POPUP | WS_VISIBLE, 100, 100, 202, 20,
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(hBar, nullptr);
    EUI::CUIProgress skin;
    ASSERT_TRUE(skin.Attach(hBar, hBar));
    struct Row {
        int nLow, nHigh, nPos;
        int nFilled;    // pixels of green from x = 1
    };
    const Row rows[] = {{0, 100, 50, 100}, {0, 100, 0, 0}, {0, 200, 50, 50}, {0, 200, 500, 200}, {0, 100, 100, 200}};
    for (const Row& r : rows) {
        ::SendMessageW(hBar, PBM_SETRANGE32, r.nLow, r.nHigh);
        ::SendMessageW(hBar, PBM_SETPOS, r.nPos, 0);
        ::InvalidateRect(hBar, nullptr, TRUE);
        ::UpdateWindow(hBar);
        Pump(100);
        const Capture cap = CaptureWindow(hBar);
        ASSERT_GE(cap.nWidth, 202);
        const int nPos = static_cast<int>(::SendMessageW(hBar, PBM_GETPOS, 0, 0));
        int nGreen = 0;
        for (int x = 1; x < 201; ++x)
            nGreen += cap.At(x, 10) == EUI::CUIProgress::kFill ? 1 : 0;
        EXPECT_EQ(nGreen, r.nFilled) << r.nHigh << "/" << r.nPos;
        if (r.nFilled > 0 && r.nFilled < 200) {
            EXPECT_EQ(cap.At(r.nFilled + 1, 10), EUI::CUIProgress::kBack);
        }
        EXPECT_EQ(cap.At(100, 0), nPos > 0 ? EUI::CUIProgress::kFrameMoved : EUI::CUIProgress::kFrameIdle);
    }
    SaveWindowScreenshot(hBar, "skinned-progress");
    ::DestroyWindow(hBar);
}

namespace {

void LabelDialogTexts()
{
    TestLang().SetShipped({L"0051", L"0287", L"0288", L"1736"});
}

std::wstring WndText(HWND h)
{
    wchar_t sz[200] = {};
    ::GetWindowTextW(h, sz, 200);
    return sz;
}

std::wstring LabelBox(HWND hDlg) { return WndText(::GetDlgItem(hDlg, IDC_LABEL_EDIT)); }

} // namespace

// The label dialog's layout at the display's DPI; Escape, Cancel and the
// close box end it with -1 and leave nothing queued.
TEST_F(OpDialogGui, LayoutLabelDialogAndCancelRoads)
{
    LabelDialogTexts();
    Open("fat-disk.img", "label-layout.img");
    Select(2048);
    std::vector<std::string> problems;
    std::wstring strShown, strCaption;
    int nOkRight = 0;
    const auto shot = [&](HWND h) {
        problems = CheckLayout(h);
        strShown = LabelBox(h);
        strCaption = WndText(::GetDlgItem(h, IDC_LABEL_TEXT));
        RECT rcClient, rcOk;
        ::GetClientRect(h, &rcClient);
        ::GetWindowRect(::GetDlgItem(h, IDOK), &rcOk);
        ::MapWindowPoints(nullptr, h, reinterpret_cast<POINT*>(&rcOk), 2);
        nOkRight = rcClient.right - rcOk.left;
        const HDC hdc = ::GetDC(h);
        const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
        ::ReleaseDC(h, hdc);
        SaveWindowScreenshot(h, "label-dialog-" + std::to_string(nDpi) + "dpi");
    };
    const std::function<void(HWND)> roads[] = {
        [&](HWND h) {
            shot(h);
            KeyPress(VK_ESCAPE);
        },
        [](HWND h) { Click(CenterOf(::GetDlgItem(h, IDCANCEL)).x, CenterOf(::GetDlgItem(h, IDCANCEL)).y); },
        [](HWND h) { ::PostMessageW(h, WM_CLOSE, 0, 0); },
    };
    int nRoad = 0;
    for (const auto& drive : roads) {
        CSetLabelDlg dlg(m_pFrame);
        const INT_PTR n = RunModalWithDriver([&] { return m_pFrame->RunOperationDialog(&dlg, Opt_SetLabel); },
                                             [&](HWND h) {
                                                 // A changed label is left behind unqueued.
                                                 TypeText("GONE");
                                                 ::Sleep(100);
                                                 drive(h);
                                             },
                                             8000);
        EXPECT_EQ(n, -1) << nRoad;
        EXPECT_EQ(dlg.m_bQueued, 0) << nRoad;
        EXPECT_EQ(m_pOp->GetCount(), 0) << nRoad;
        EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u) << nRoad;
        EXPECT_EQ(PanelItems(), 0) << nRoad;
        EXPECT_EQ(std::wstring(PartAt(2048)->GetLabel()), L"INSIDE16") << nRoad;
        ++nRoad;
    }
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
    EXPECT_EQ(strCaption, Shipped(L"0287"));
    EXPECT_EQ(strShown, L"gone");      // the old label was selected: typing replaced it
    const HDC hdc = ::GetDC(nullptr);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(nullptr, hdc);
    EXPECT_EQ(nOkRight, ::MulDiv(97, nDpi, 96));
}

// Keyboard alone, from the main window's command: the FAT box takes eleven
// characters, Enter queues the label; the queue is then executed.
TEST_F(OpDialogGui, LabelByKeyboardQueuesAndExecutes)
{
    LabelDialogTexts();
    Open("fat-disk.img", "label-fat32-keyboard.img");
    Select(kFat32Start);
    std::wstring strBox;
    RunModalWithDriver(
        [&] {
            m_pFrame->SendMessage(WM_COMMAND, uim::CmdChangeLabel, 0);
            return INT_PTR(0);
        },
        [&](HWND h) {
            TypeText("BACKUPDISK12");
            // Under load the keys arrive late: the box is read once it is full.
            WaitUntil([&] { return LabelBox(h).size() >= 11; });
            strBox = LabelBox(h);
            KeyPress(VK_RETURN);
        },
        8000);
    Pump(200);
    EXPECT_EQ(strBox, L"backupdisk1");
    ASSERT_EQ(m_pOp->GetCount(), 1);
    EXPECT_EQ(m_pOp->GetLastRecord()->Type, Opt_SetLabel);
    ASSERT_EQ(m_pFrame->m_lstPending.DoneCount(), 1u);
    const PendingOpRecord* pRec = m_pFrame->m_lstPending.GetLast();
    EXPECT_EQ(pRec->nType, Opt_SetLabel);
    EXPECT_EQ(pRec->nDisk, 0);
    EXPECT_EQ(pRec->nStart, kFat32Start);
    EXPECT_EQ(uim::GetLabel(*pRec, uim::pendoff::kLabel), L"backupdisk1");
    EXPECT_EQ(std::wstring(PartAt(kFat32Start)->GetLabel()), L"backupdisk1");
    EXPECT_EQ(PanelItems(), 1);
    std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
    EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
}

// By mouse: OK on the unchanged label closes with nothing queued; a label
// of six characters above 127 (twelve cells) is refused with the message;
// a typed one is queued and executed.
TEST_F(OpDialogGui, LabelByMouseRefusesWideAndKeepsUnchanged)
{
    LabelDialogTexts();
    Open("fat-disk.img", "label-fat16-mouse.img");
    Select(2048);
    auto clickOk = [](HWND h) {
        const POINT pt = CenterOf(::GetDlgItem(h, IDOK));
        auto closed = [&] { return !::IsWindow(h) || !::IsWindowVisible(h); };
        Click(pt.x, pt.y);
        if (!WaitUntil(closed, 2000))
            Click(pt.x, pt.y);      // a click that reached a window still being activated
        WaitUntil(closed, 3000);
    };
    {
        CSetLabelDlg dlg(m_pFrame);
        const INT_PTR n = RunModalWithDriver([&] { return m_pFrame->RunOperationDialog(&dlg, Opt_SetLabel); },
                                             clickOk, 8000);
        EXPECT_EQ(n, IDOK);
        EXPECT_EQ(dlg.m_bQueued, 0);
        EXPECT_EQ(m_pOp->GetCount(), 0);
        EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);
        EXPECT_EQ(PanelItems(), 0);
    }
    int nMessages = 0;
    std::wstring strTyped;
    CSetLabelDlg dlg(m_pFrame);
    const INT_PTR n = RunModalWithDriver(
        [&] { return m_pFrame->RunOperationDialog(&dlg, Opt_SetLabel); },
        [&](HWND h) {
            HWND hEdit = ::GetDlgItem(h, IDC_LABEL_EDIT);
            ::SetWindowTextW(hEdit, L"\u00C4\u00D6\u00DC\u00E4\u00F6\u00FC");
            const POINT ptOk = CenterOf(::GetDlgItem(h, IDOK));
            Click(ptOk.x, ptOk.y);
            if (AnswerMessageBox(h, VK_RETURN, "label-refused"))
                ++nMessages;
            WaitUntil([&] { return ::GetForegroundWindow() == h; }, 3000);
            ::SetWindowTextW(hEdit, L"");
            const POINT ptEdit = CenterOf(hEdit);
            Click(ptEdit.x, ptEdit.y);
            TypeText("LOGS");
            ::Sleep(100);
            strTyped = LabelBox(h);
            clickOk(h);
        },
        8000);
    EXPECT_EQ(nMessages, 1);
    EXPECT_EQ(n, IDOK);
    EXPECT_EQ(dlg.m_bQueued, 1);
    EXPECT_EQ(strTyped, L"logs");
    ASSERT_EQ(m_pOp->GetCount(), 1);
    ASSERT_EQ(m_pFrame->m_lstPending.DoneCount(), 1u);
    EXPECT_EQ(uim::GetLabel(*m_pFrame->m_lstPending.GetLast(), uim::pendoff::kLabel), L"logs");
    EXPECT_EQ(m_pFrame->m_lstPending.GetLast()->nStart, 2048);
    EXPECT_EQ(PanelItems(), 1);
    std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
    EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
}

namespace {

void LetterAndMbrTexts()
{
    TestLang().SetShipped({L"0124", L"0126", L"0127", L"0129", L"1738", L"0089", L"0280", L"0281", L"1727", L"3191"});
}

int ScreenDpi()
{
    const HDC hdc = ::GetDC(nullptr);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(nullptr, hdc);
    return nDpi;
}

} // namespace

// Drive letter and rebuild MBR at the display's DPI: the layout holds and
// Escape queues nothing.
TEST_F(OpDialogGui, LayoutLetterAndRebuildMbrDialogs)
{
    LetterAndMbrTexts();
    Open("fat-disk.img", "letter-layout.img");
    Select(kFat32Start);
    const std::string strDpi = std::to_string(ScreenDpi()) + "dpi";
    std::vector<std::string> letterProblems, mbrProblems;
    std::wstring strCurrent;
    int nItems = 0, nKinds = 0;
    {
        CChangeLetterDlg dlg(m_pFrame);
        const INT_PTR n = RunModalWithDriver([&] { return m_pFrame->RunOperationDialog(&dlg, Opt_ChangeLetter); },
                                             [&](HWND h) {
                                                 letterProblems = CheckLayout(h);
                                                 strCurrent = WndText(::GetDlgItem(h, IDC_LETTER_CURRENT));
                                                 nItems = static_cast<int>(::SendDlgItemMessageW(h, IDC_LETTER_LIST, CB_GETCOUNT, 0, 0));
                                                 SaveWindowScreenshot(h, "letter-dialog-" + strDpi);
                                                 KeyPress(VK_ESCAPE);
                                             },
                                             8000);
        EXPECT_EQ(n, -1);
    }
    {
        CRebuildMbrDlg dlg(m_pFrame);
        const INT_PTR n = RunModalWithDriver([&] { return m_pFrame->RunOperationDialog(&dlg, Opt_RebuildMBR); },
                                             [&](HWND h) {
                                                 mbrProblems = CheckLayout(h);
                                                 nKinds = static_cast<int>(::SendDlgItemMessageW(h, IDC_REBUILDMBR_LIST, CB_GETCOUNT, 0, 0));
                                                 SaveWindowScreenshot(h, "rebuildmbr-dialog-" + strDpi);
                                                 KeyPress(VK_ESCAPE);
                                             },
                                             8000);
        EXPECT_EQ(n, -1);
    }
    EXPECT_TRUE(letterProblems.empty()) << (letterProblems.empty() ? "" : letterProblems.front());
    EXPECT_TRUE(mbrProblems.empty()) << (mbrProblems.empty() ? "" : mbrProblems.front());
    EXPECT_EQ(strCurrent, L"*:");       // image disks have no letters
    EXPECT_GE(nItems, 2);
    EXPECT_EQ(nKinds, 3);
    EXPECT_EQ(m_pOp->GetCount(), 0);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);
    EXPECT_EQ(PanelItems(), 0);
}

// Keyboard alone from the main window's command: the partition without a
// letter opens on the first free letter; Escape queues nothing, the
// no-letter entry queues nothing, Down and Enter queue the next letter.
TEST_F(OpDialogGui, LetterByKeyboardQueuesTheChosenLetter)
{
    LetterAndMbrTexts();
    Open("fat-disk.img", "letter-keyboard.img");
    Select(kFat32Start);
    const auto run = [&](const std::function<void(HWND)>& drive) {
        RunModalWithDriver(
            [&] {
                m_pFrame->SendMessage(WM_COMMAND, uim::CmdChangeLetter, 0);
                return INT_PTR(0);
            },
            drive, 8000);
        Pump(200);
    };
    int nOpenSel = -1;
    run([&](HWND h) {
        nOpenSel = static_cast<int>(::SendDlgItemMessageW(h, IDC_LETTER_LIST, CB_GETCURSEL, 0, 0));
        KeyPress(VK_ESCAPE);
    });
    EXPECT_EQ(nOpenSel, 1);
    EXPECT_EQ(m_pOp->GetCount(), 0);
    run([&](HWND) {
        KeyPress(VK_HOME);
        ::Sleep(100);
        KeyPress(VK_RETURN);
    });
    EXPECT_EQ(m_pOp->GetCount(), 0);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);
    std::wstring strChosen;
    run([&](HWND h) {
        KeyPress(VK_DOWN);
        ::Sleep(100);
        HWND hList = ::GetDlgItem(h, IDC_LETTER_LIST);
        const LRESULT nSel = ::SendMessageW(hList, CB_GETCURSEL, 0, 0);
        wchar_t sz[16] = {};
        ::SendMessageW(hList, CB_GETLBTEXT, static_cast<WPARAM>(nSel), reinterpret_cast<LPARAM>(sz));
        strChosen = sz;
        KeyPress(VK_RETURN);
    });
    ASSERT_EQ(strChosen.size(), 2u);
    ASSERT_EQ(m_pOp->GetCount(), 1);
    EXPECT_EQ(m_pOp->GetLastRecord()->Type, Opt_ChangeLetter);
    ASSERT_EQ(m_pFrame->m_lstPending.DoneCount(), 1u);
    const PendingOpRecord* pRec = m_pFrame->m_lstPending.GetLast();
    EXPECT_EQ(pRec->nType, Opt_ChangeLetter);
    EXPECT_EQ(pRec->nStart, kFat32Start);
    EXPECT_EQ(uim::GetU16(*pRec, uim::pendoff::kLetter), strChosen[0]);
    EXPECT_EQ(PartAt(kFat32Start)->GetDirveLetter(), strChosen[0]);
    EXPECT_EQ(PanelItems(), 1);
}

// Rebuild MBR by keyboard: the second generation chosen, Enter queues the
// kind; executed, the image keeps its table (judged on the host).
TEST_F(OpDialogGui, RebuildMbrByKeyboardQueuesTheKindAndExecutes)
{
    LetterAndMbrTexts();
    Open("fat-disk.img", "rebuildmbr-mbr.img");
    Select(kFat32Start);
    int32_t nKind = -1;
    RunModalWithDriver(
        [&] {
            m_pFrame->SendMessage(WM_COMMAND, uim::CmdRebuildMbr, 0);
            return INT_PTR(0);
        },
        [&](HWND h) {
            KeyPress(VK_HOME);
            KeyPress(VK_DOWN);
            // Home, then Down: the second entry, once the list has taken both keys.
            HWND hList = ::GetDlgItem(h, IDC_REBUILDMBR_LIST);
            WaitUntil([&] { return ::SendMessageW(hList, CB_GETCURSEL, 0, 0) == 1; }, 5000);
            nKind = static_cast<int32_t>(
                ::SendMessageW(hList, CB_GETITEMDATA, ::SendMessageW(hList, CB_GETCURSEL, 0, 0), 0));
            KeyPress(VK_RETURN);
        },
        8000);
    Pump(200);
    ASSERT_EQ(nKind, 1);
    ASSERT_EQ(m_pOp->GetCount(), 1);
    EXPECT_EQ(m_pOp->GetLastRecord()->Type, Opt_RebuildMBR);
    ASSERT_EQ(m_pFrame->m_lstPending.DoneCount(), 1u);
    const PendingOpRecord* pRec = m_pFrame->m_lstPending.GetLast();
    EXPECT_EQ(pRec->nType, Opt_RebuildMBR);
    EXPECT_EQ(pRec->nDisk, 0);
    EXPECT_EQ(pRec->nStart, 0);
    EXPECT_EQ(uim::GetI32(*pRec, uim::pendoff::kValue), 1);
    EXPECT_EQ(PanelItems(), 1);
    std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
    EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
    // What the boot code should now be, for the host's comparison.
    const uint8_t* pCode = GetMbrBootCode(1);
    ASSERT_NE(pCode, nullptr);
    std::ofstream(GuiImagesDir() / "rebuildmbr-mbr.code", std::ios::binary)
        .write(reinterpret_cast<const char*>(pCode), 440);
}

// On a GPT disk OK first warns: No keeps the dialog open with nothing queued.
TEST_F(OpDialogGui, RebuildMbrOnGptWarnsAndNoKeepsItOpen)
{
    LetterAndMbrTexts();
    Open("gpt-named.img", "rebuildmbr-gpt.img");
    Select(2048);
    int nQuestions = 0;
    bool bStillOpen = false;
    CRebuildMbrDlg dlg(m_pFrame);
    const INT_PTR n = RunModalWithDriver(
        [&] { return m_pFrame->RunOperationDialog(&dlg, Opt_RebuildMBR); },
        [&](HWND h) {
            const POINT ptOk = CenterOf(::GetDlgItem(h, IDOK));
            Click(ptOk.x, ptOk.y);
            if (AnswerMessageBox(h, 'N', "rebuildmbr-gpt-question"))
                ++nQuestions;
            ::Sleep(200);
            bStillOpen = ::IsWindow(h) && ::IsWindowVisible(h);
            KeyPress(VK_ESCAPE);
        },
        8000);
    EXPECT_EQ(nQuestions, 1);
    EXPECT_TRUE(bStillOpen);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(m_pOp->GetCount(), 0);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);
}

// Initialise at the display's DPI: Escape queues nothing; on a disk with
// partitions OK asks first, No keeps the dialog open, Yes queues the style
// chosen by keyboard (GPT: argument 0).
TEST_F(OpDialogGui, LayoutInitDiskAsksOnPartitionsThenQueues)
{
    TestLang().SetShipped({L"0091", L"0225", L"0226", L"1750", L"3192"});
    Open("fat-disk.img", "initdisk-layout.img");
    Select(kFat32Start);
    std::vector<std::string> problems;
    int nStyles = 0;
    const auto run = [&](CInitDisk& dlg, const std::function<void(HWND)>& drive) {
        return RunModalWithDriver([&] { return m_pFrame->RunOperationDialog(&dlg, Opt_InitDisk); }, drive, 8000);
    };
    {
        CInitDisk dlg(m_pFrame);
        const INT_PTR n = run(dlg, [&](HWND h) {
            problems = CheckLayout(h);
            nStyles = static_cast<int>(::SendDlgItemMessageW(h, IDC_INITDISK_STYLE, CB_GETCOUNT, 0, 0));
            SaveWindowScreenshot(h, "initdisk-dialog-" + std::to_string(ScreenDpi()) + "dpi");
            KeyPress(VK_ESCAPE);
        });
        EXPECT_EQ(n, -1);
        EXPECT_EQ(m_pOp->GetCount(), 0);
    }
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
    EXPECT_EQ(nStyles, 2);

    int nQuestions = 0;
    bool bOpenAfterNo = false;
    const auto answer = [&](HWND h, WORD vk) {
        KeyPress(VK_RETURN);
        if (AnswerMessageBox(h, vk))
            ++nQuestions;
        ::Sleep(200);
    };
    CInitDisk dlg(m_pFrame);
    const INT_PTR n = run(dlg, [&](HWND h) {
        KeyPress(VK_DOWN);      // GPT
        ::Sleep(100);
        answer(h, 'N');
        bOpenAfterNo = ::IsWindow(h) && ::IsWindowVisible(h);
        WaitUntil([&] { return ::GetForegroundWindow() == h; }, 3000);
        answer(h, 'Y');
        WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 3000);
    });
    EXPECT_EQ(nQuestions, 2);
    EXPECT_TRUE(bOpenAfterNo);
    EXPECT_EQ(n, IDOK);
    ASSERT_EQ(m_pOp->GetCount(), 1);
    EXPECT_EQ(m_pOp->GetLastRecord()->Type, Opt_InitDisk);
    ASSERT_EQ(m_pFrame->m_lstPending.DoneCount(), 1u);
    const PendingOpRecord* pRec = m_pFrame->m_lstPending.GetLast();
    EXPECT_EQ(pRec->nType, Opt_InitDisk);
    EXPECT_EQ(pRec->nStart, 0);
    EXPECT_EQ(uim::GetI32(*pRec, uim::pendoff::kValue), 0);
    EXPECT_EQ(PanelItems(), 1);
}

// The clear-disk dialog, opened by no command: run through the frame's
// runner on the selected disk, driven by keys alone.
TEST_F(OpDialogGui, LayoutClearDiskAsksThenQueuesTheEraseChoice)
{
    TestLang().SetShipped({L"0067", L"0367", L"0148", L"0149", L"3194"});
    Open("fat-disk.img", "cleardisk-layout.img");
    Select(kFat32Start);
    const auto run = [&](CClearDiskDlg& dlg, const std::function<void(HWND)>& drive) {
        return RunModalWithDriver([&] { return m_pFrame->RunOperationDialog(&dlg, Opt_ClearDisk); }, drive, 8000);
    };
    std::vector<std::string> problems;
    bool bKeepChecked = false, bEraseEnabled = false;
    {
        CClearDiskDlg dlg(m_pFrame);
        const INT_PTR n = run(dlg, [&](HWND h) {
            problems = CheckLayout(h);
            bKeepChecked = ::IsDlgButtonChecked(h, IDC_CLEARDISK_KEEP) == BST_CHECKED;
            bEraseEnabled = ::IsWindowEnabled(::GetDlgItem(h, IDC_CLEARDISK_ERASE)) != FALSE;
            SaveWindowScreenshot(h, "cleardisk-dialog-" + std::to_string(ScreenDpi()) + "dpi");
            KeyPress(VK_ESCAPE);
        });
        EXPECT_EQ(n, -1);
        EXPECT_EQ(m_pOp->GetCount(), 0);
    }
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
    EXPECT_TRUE(bKeepChecked);
    EXPECT_TRUE(bEraseEnabled);

    // Down moves to the erase option; Enter asks; No keeps it open, Yes queues.
    int nQuestions = 0;
    bool bOpenAfterNo = false;
    const auto answer = [&](HWND h, WORD vk) {
        KeyPress(VK_RETURN);
        if (AnswerMessageBox(h, vk))
            ++nQuestions;
        ::Sleep(200);
    };
    CClearDiskDlg dlg(m_pFrame);
    const INT_PTR n = run(dlg, [&](HWND h) {
        KeyPress(VK_DOWN);
        ::Sleep(100);
        answer(h, 'N');
        bOpenAfterNo = ::IsWindow(h) && ::IsWindowVisible(h);
        WaitUntil([&] { return ::GetForegroundWindow() == h; }, 3000);
        answer(h, 'Y');
        WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 3000);
    });
    EXPECT_EQ(nQuestions, 2);
    EXPECT_TRUE(bOpenAfterNo);
    EXPECT_EQ(n, IDOK);
    ASSERT_EQ(m_pOp->GetCount(), 1);
    EXPECT_EQ(m_pOp->GetLastRecord()->Type, Opt_ClearDisk);
    ASSERT_EQ(m_pFrame->m_lstPending.DoneCount(), 1u);
    const PendingOpRecord* pRec = m_pFrame->m_lstPending.GetLast();
    EXPECT_EQ(pRec->nType, Opt_ClearDisk);
    EXPECT_EQ(pRec->nStart, 0);
    EXPECT_EQ(uim::GetI32(*pRec, uim::pendoff::kValue), 1);
    EXPECT_EQ(PanelItems(), 1);
}

namespace {

void CreateDialogTexts()
{
    TestLang().SetShipped({L"0042", L"0184", L"0174", L"0175", L"0176", L"0178", L"0179", L"0180", L"0181",
                           L"0182", L"0183", L"0187", L"0188", L"0189", L"0191", L"0214", L"0129", L"0755", L"1733"});
}

int ScaledAtScreen(int n)
{
    const HDC hdc = ::GetDC(nullptr);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    ::ReleaseDC(nullptr, hdc);
    return ::MulDiv(n, nDpi, 96);
}

int WindowHeight(HWND h)
{
    RECT rc;
    ::GetWindowRect(h, &rc);
    return rc.bottom - rc.top;
}

void ClickItem(HWND hDlg, int nId)
{
    const POINT pt = CenterOf(::GetDlgItem(hDlg, nId));
    Click(pt.x, pt.y);
    ::Sleep(150);
}

// Opens the create dialog's advanced half with a click, and waits until it
// has grown and painted.
void ExpandAdvanced(HWND hDlg)
{
    const int cy = WindowHeight(hDlg);
    ClickItem(hDlg, IDC_CREATE_ADVANCED);
    WaitUntil([&] { return WindowHeight(hDlg) != cy; });
    Settle(hDlg);
}

} // namespace

// The largest unallocated region of the open image's disk.
static IPart* LargestFreeRegion(IManager* pMgr)
{
    IDiskMgr* pLast = pMgr->GetLast();
    IDisk* d = pLast ? pLast->GetDisk(0) : nullptr;
    IPartMgr* pParts = d ? d->GetPartMgr() : nullptr;
    IPart* pBest = nullptr;
    for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart())
        if (p->GetFileSystem() == FSys_UnAlloc && (!pBest || p->GetTotalSector() > pBest->GetTotalSector()))
            pBest = p;
    return pBest;
}

// The create dialog opens collapsed (160 pixels less), Advanced unfolds it;
// both forms pass the layout check and the size bar lies where it should.
// Cancel, Escape and the close box queue nothing; the image stays as it was.
TEST_F(OpDialogGui, LayoutCreateDialogAndCancelRoads)
{
    CreateDialogTexts();
    Open("fat-disk.img", "create-layout.img", kGrownFatDisk);
    IPart* pFree = LargestFreeRegion(m_pMgr.get());
    ASSERT_NE(pFree, nullptr);
    Select(pFree->GetStartSector());
    const int nDpi = ScaledAtScreen(96);
    std::vector<std::string> collapsed, expanded;
    int cyCollapsed = 0, cyExpanded = 0;
    RECT rcBar{};
    // The spins are drawn by overlays; the spin controls stay hidden under them.
    const auto spinShown = [](CCreatePartitionDlg& dlg, HWND h, int nSpin) {
        HWND hOverlay = dlg.SpinOverlay(nSpin);
        return hOverlay && ::IsWindowVisible(hOverlay) && !::IsWindowVisible(::GetDlgItem(h, nSpin));
    };
    bool bSizeSpinShown = false, bBeforeSpinCollapsed = true, bBeforeSpinExpanded = false;
    bool bAfterSpinExpanded = false;
    SIZE szOverlay{};
    std::wstring strSize, strSizeSpun;
    COLORREF crGroupLine = 0;
    {
        CCreatePartitionDlg dlg(m_pFrame);
        const INT_PTR n = RunModalWithDriver(
            [&] { return m_pFrame->RunOperationDialog(&dlg, Opt_CreatePart); },
            [&](HWND h) {
                collapsed = CheckLayout(h);
                cyCollapsed = WindowHeight(h);
                SaveWindowScreenshot(h, "create-dialog-collapsed-" + std::to_string(nDpi) + "dpi");
                RECT rcGroup;
                ::GetWindowRect(::GetDlgItem(h, IDC_CREATE_GROUP), &rcGroup);
                const RECT rcGroupEdge = {rcGroup.left, (rcGroup.top + rcGroup.bottom) / 2, rcGroup.left + 1,
                                          (rcGroup.top + rcGroup.bottom) / 2 + 1};
                crGroupLine = CaptureScreen(rcGroupEdge).At(0, 0);
                bSizeSpinShown = spinShown(dlg, h, IDC_CREATE_SIZE_SPIN);
                bBeforeSpinCollapsed = ::IsWindowVisible(dlg.SpinOverlay(IDC_CREATE_BEFORE_SPIN)) != FALSE;
                // One real click on the lower arrow takes a cylinder off the size (in the copy only).
                RECT rcSpin;
                ::GetWindowRect(dlg.SpinOverlay(IDC_CREATE_SIZE_SPIN), &rcSpin);
                szOverlay = {rcSpin.right - rcSpin.left, rcSpin.bottom - rcSpin.top};
                strSize = GetWindowTextOf(::GetDlgItem(h, IDC_CREATE_SIZE));
                Click((rcSpin.left + rcSpin.right) / 2, rcSpin.bottom - szOverlay.cy / 4);
                WaitUntil([&] { return GetWindowTextOf(::GetDlgItem(h, IDC_CREATE_SIZE)) != strSize; }, 1000);
                strSizeSpun = GetWindowTextOf(::GetDlgItem(h, IDC_CREATE_SIZE));
                ExpandAdvanced(h);
                bBeforeSpinExpanded = spinShown(dlg, h, IDC_CREATE_BEFORE_SPIN);
                bAfterSpinExpanded = spinShown(dlg, h, IDC_CREATE_AFTER_SPIN);
                expanded = CheckLayout(h);
                cyExpanded = WindowHeight(h);
                ::GetWindowRect(::GetDlgItem(h, IDC_CREATE_BAR), &rcBar);
                ::MapWindowPoints(nullptr, h, reinterpret_cast<POINT*>(&rcBar), 2);
                SaveWindowScreenshot(h, "create-dialog-expanded-" + std::to_string(nDpi) + "dpi");
                KeyPress(VK_ESCAPE);
            },
            8000);
        EXPECT_EQ(n, -1);
    }
    EXPECT_TRUE(collapsed.empty()) << (collapsed.empty() ? "" : collapsed.front());
    EXPECT_TRUE(expanded.empty()) << (expanded.empty() ? "" : expanded.front());
    EXPECT_EQ(cyExpanded, ScaledAtScreen(500));
    EXPECT_EQ(cyExpanded - cyCollapsed, ScaledAtScreen(160));
    EXPECT_EQ(rcBar.top, ScaledAtScreen(135));
    EXPECT_EQ(rcBar.bottom, ScaledAtScreen(215));
    EXPECT_EQ(crGroupLine, RGB(0xF1, 0xF4, 0xF8));     // the group box's thin frame
    EXPECT_TRUE(bSizeSpinShown);
    EXPECT_FALSE(bBeforeSpinCollapsed);
    EXPECT_TRUE(bBeforeSpinExpanded);
    EXPECT_TRUE(bAfterSpinExpanded);
    EXPECT_EQ(szOverlay.cx, 16);    // a frame of the 5277 strip wide, two frames high
    EXPECT_EQ(szOverlay.cy, 20);
    EXPECT_FALSE(strSize.empty());
    EXPECT_NE(strSizeSpun, strSize);

    const std::pair<const char*, std::function<void(HWND)>> roads[] = {
        {"Cancel button", [](HWND h) { ClickItem(h, IDCANCEL); }},
        {"close box", [](HWND h) {
             RECT rc;
             ::GetWindowRect(h, &rc);
             Click(rc.right - 16, rc.top + 16);
         }},
    };
    for (const auto& [pszName, drive] : roads) {
        CCreatePartitionDlg dlg(m_pFrame);
        const INT_PTR n = RunModalWithDriver([&] { return m_pFrame->RunOperationDialog(&dlg, Opt_CreatePart); },
                                             [&](HWND h) {
                                                 BackTab();
                                                 KeyPress(VK_END);    // another file system, in the copy only
                                                 ::Sleep(150);
                                                 drive(h);
                                             },
                                             8000);
        EXPECT_EQ(n, -1) << pszName;
        EXPECT_EQ(dlg.m_bQueued, 0) << pszName;
    }
    EXPECT_EQ(m_pOp->GetCount(), 0);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);
    EXPECT_EQ(PanelItems(), 0);
    EXPECT_EQ(LargestFreeRegion(m_pMgr.get())->GetStartSector(), pFree->GetStartSector());
}

namespace {

// What a create scenario expects of the one record it queued.
struct CreateCase {
    const char* pszFixture;     // empty: a disk of 4096-byte sectors made here
    const char* pszImage;
    bool bByCommand;            // opened by the main window's command (keyboard alone)
    bool bLogical;              // switch to a logical partition (mouse)
    int nDowns;                 // file-system entries below the first
    int nSentFs;                // the code the request carries
    bool bAlignVisible;
    bool bGpt;
};


// A 256 MiB GPT disk of 4096-byte sectors with one 16 MiB partition full of
// a pattern, and a copy of it to compare with.
void MakeDisk4k(const std::filesystem::path& path)
{
    std::filesystem::remove(path);
    zxtest::MakeImage(path, 4096, 65536);
    zxtest::WriteGpt(path, 4096, 65536, {{"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 256, 4351, "data"}},
                     "6A1D0C55-0C3B-4E0B-9C1A-0D2B4E6F8091");
    std::vector<uint8_t> sec(4096);
    for (uint64_t n = 256; n <= 4351; n += 97) {
        for (size_t i = 0; i < sec.size(); ++i)
            sec[i] = static_cast<uint8_t>(n * 31 + i);
        zxtest::WriteSector(path, 4096, n, sec);
    }
    const std::filesystem::path orig = path.string() + ".orig";
    std::filesystem::remove(orig);
    std::filesystem::copy_file(path, orig);
}

} // namespace

// Create on MBR (primary by keyboard from the command; logical by mouse), on
// GPT and on a disk of 4096-byte sectors: exactly one create record and one
// pending entry holding the request as sent, the views show the new
// partition, and the queue runs through Execute. The host judges the images.
TEST_F(OpDialogGui, CreateQueuesOneRequestAndExecutes)
{
    CreateDialogTexts();
    const CreateCase cases[] = {
        {"fat-disk.img", "create-mbr-primary.img", true, false, 0, FSys_Ntfs, true, false},
        {"fat-disk.img", "create-mbr-logical.img", false, true, 1, FSys_Fat32, true, false},
        // 53 MiB behind six GPT partitions.
        {"gpt-named.img", "create-gpt-ntfs.img", true, false, 0, FSys_Ntfs, true, true},
        // 4096-byte sectors: no alignment controls, the default unit is sent.
        {"", "create-4k.img", false, false, 0, FSys_Ntfs, false, true},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.pszImage);
        TearDown();
        zxtest::LogCapture log;
        const bool b4k = !*c.pszFixture;
        if (b4k)
            MakeDisk4k(GuiImagesDir() / c.pszImage);
        Open(c.pszFixture, c.pszImage, c.bGpt ? 0 : kGrownFatDisk, b4k ? "sector=4096" : "");
        IPart* pFree = LargestFreeRegion(m_pMgr.get());
        ASSERT_NE(pFree, nullptr);
        const int64_t nFreeStart = pFree->GetStartSector();
        const int64_t nFreeEnd = nFreeStart + pFree->GetTotalSector();
        Select(nFreeStart);
        int nKinds = 0;
        bool bKindEnabled = true, bAlignShown = true;
        CCreatePartitionDlg dlg(m_pFrame);
        const auto chooseFs = [&] {
            KeyPress(VK_HOME);
            for (int i = 0; i < c.nDowns; ++i)
                KeyPress(VK_DOWN);
            ::Sleep(150);
        };
        const auto drive = [&](HWND h) {
            nKinds = static_cast<int>(::SendDlgItemMessageW(h, IDC_CREATE_KIND, CB_GETCOUNT, 0, 0));
            bKindEnabled = ::IsWindowEnabled(::GetDlgItem(h, IDC_CREATE_KIND)) != FALSE;
            if (c.bByCommand) {
                // The size has the focus: back to the file systems, choose, Enter.
                BackTab();
                chooseFs();
                KeyPress(VK_RETURN);
                return;
            }
            ExpandAdvanced(h);
            bAlignShown = ::IsWindowVisible(::GetDlgItem(h, IDC_CREATE_ALIGN)) != FALSE;
            if (c.bLogical) {
                ClickItem(h, IDC_CREATE_KIND);       // the list drops down
                KeyPress(VK_HOME);
                KeyPress(VK_RETURN);
                ::Sleep(150);
            }
            ClickItem(h, IDC_CREATE_FS);
            chooseFs();
            KeyPress(VK_RETURN);
            ::Sleep(300);
            ClickItem(h, IDC_CREATE_LABEL);
            ::Sleep(200);
            TypeText("LOGS");
            ::Sleep(200);
            SaveWindowScreenshot(h, std::string("create-filled-") + c.pszImage);
            ClickItem(h, IDOK);
            WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 3000);
        };
        if (c.bByCommand)
            RunModalWithDriver(
                [&] {
                    m_pFrame->SendMessage(WM_COMMAND, uim::CmdCreatePartition, 0);
                    return INT_PTR(0);
                },
                drive, 8000);
        else
            EXPECT_EQ(RunModalWithDriver([&] { return m_pFrame->RunOperationDialog(&dlg, Opt_CreatePart); }, drive,
                                         8000),
                      IDOK);
        Pump(200);
        EXPECT_EQ(nKinds, c.bGpt ? 1 : 2);
        EXPECT_EQ(bKindEnabled, !c.bGpt);
        if (!c.bByCommand) {
            EXPECT_EQ(bAlignShown, c.bAlignVisible);
        }
        if (m_pOp->GetCount() != 1)
            for (const std::string& strLine : log.Lines())
                ADD_FAILURE() << strLine;
        ASSERT_EQ(m_pOp->GetCount(), 1);
        const OperationRecord* pOpRec = m_pOp->GetLastRecord();
        EXPECT_EQ(pOpRec->Type, Opt_CreatePart);
        ASSERT_EQ(m_pFrame->m_lstPending.DoneCount(), 1u);
        const PendingOpRecord* pRec = m_pFrame->m_lstPending.GetLast();
        EXPECT_EQ(pRec->nType, Opt_CreatePart);
        EXPECT_EQ(pRec->nStart, pOpRec->StartSector);
        const CreatePartRequest req = uim::GetPayload<CreatePartRequest>(*pRec);
        EXPECT_EQ(req.nFileSystem, c.nSentFs);
        EXPECT_EQ(req.bPrimary, c.bLogical ? 0 : 1);
        EXPECT_EQ(req.nSsdAlign, 2048);
        EXPECT_GE(req.nStartSector, nFreeStart);
        EXPECT_LE(req.nStartSector + req.nSectors, nFreeEnd);
        EXPECT_EQ(std::wstring(req.szLabel), c.bByCommand ? L"" : L"logs");
        // The views show the new partition; the panel has its line.
        IPart* pNew = PartAt(pRec->nStart);
        ASSERT_NE(pNew, nullptr);
        EXPECT_NE(pNew->GetSystemId(), 0);
        EXPECT_EQ(PanelItems(), 1);
        std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
        EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
        // The judge finds the new partition at this start.
        std::ofstream(GuiImagesDir() / (std::string(c.pszImage) + ".start")) << pRec->nStart << "\n";
    }
}

namespace {

void WipeDialogTexts()
{
    TestLang().SetShipped({L"0049", L"0067", L"0070", L"0148", L"0149", L"0390", L"0398", L"1381", L"1382",
                           L"1383", L"1384", L"1386", L"1387", L"1388", L"1389", L"1390", L"1393", L"1395",
                           L"1396", L"1397", L"1398", L"1726", L"1728", L"1734", L"1737", L"3193", L"3194", L"3195"});
}

// Answers every question the dialog asks with Yes until it closes; the
// number of questions.
int AnswerUntilClosed(HWND h)
{
    int n = 0;
    for (int i = 0; i < 4 && ::IsWindow(h) && ::IsWindowVisible(h); ++i)
        if (AnswerMessageBox(h, 'Y'))
            ++n;
    WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 3000);
    return n;
}

struct WipeCase {
    const char* pszImage;
    bool bDeleteDialog;     // the delete dialog, else the wipe dialog
    bool bWholeDisk;
    int64_t nSelect;        // the partition or region selected (-1: the free region at the disk's end)
    int nOption;            // delete dialog: 0 delete only, 1 wipe then delete
    int nMethodId;          // the method radio clicked (0: the preset)
    bool bKeyboard;         // Enter alone, else the mouse
    std::vector<int> wantTypes;   // the operation records, in order
};

} // namespace

// The delete and wipe dialogs pass the layout check at both DPIs with the
// pass list shown; Escape and Cancel queue nothing.
TEST_F(OpDialogGui, LayoutDeleteAndWipeDialogsAndCancel)
{
    WipeDialogTexts();
    {
        Open("fat-disk.img", "wipe-layout.img");
        Select(kFat32Start);
        const int nDpi = ScaledAtScreen(96);
        for (int i = 0; i < 2; ++i) {
            std::vector<std::string> problems;
            std::unique_ptr<CWipeDlgBase> pDlg;
            if (i == 0)
                pDlg = std::make_unique<CNewWipePartitionDlg>(false, m_pFrame);
            else
                pDlg = std::make_unique<CNewWipeDiskDlg>(false, m_pFrame);
            const INT_PTR n = RunModalWithDriver(
                [&] { return m_pFrame->RunOperationDialog(pDlg.get(), i == 0 ? Opt_DeletePart : Opt_WipeSpace); },
                [&](HWND h) {
                    ClickItem(h, IDC_WIPE_DOD);     // the pass list shows
                    if (i == 0) {
                        ClickItem(h, IDC_WIPE_THEN_DELETE);
                        ClickItem(h, IDC_WIPE_DOD);
                    }
                    problems = CheckLayout(h);
                    SaveWindowScreenshot(h, std::string(i == 0 ? "delete" : "wipe") + "-dialog-" +
                                                std::to_string(nDpi) + "dpi");
                    if (i == 0)
                        KeyPress(VK_ESCAPE);
                    else
                        ClickItem(h, IDCANCEL);
                },
                8000);
            EXPECT_EQ(n, -1) << i;
            EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
        }
        EXPECT_EQ(m_pOp->GetCount(), 0);
        EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);
    }
}

// OK asks, then queues exactly the plan's calls with their pending records;
// the queue runs through Execute and the host reads the wiped and deleted
// ranges back (judge-opdialogs.sh).
TEST_F(OpDialogGui, DeleteAndWipeDialogsQueueTheirPlan)
{
    WipeDialogTexts();
    const WipeCase cases[] = {
        {"delete-only.img", true, false, 2048, 0, 0, true, {Opt_DeletePart}},
        {"delete-zeros.img", true, false, 2048, 1, IDC_WIPE_ZEROS, false, {Opt_WipeSpace, Opt_DeletePart}},
        {"delete-all.img", true, true, kFat32Start, 0, 0, false, {Opt_ClearDisk}},
        {"wipe-part-zeros.img", false, false, kFat32Start, 0, 0, true, {Opt_WipeSpace, Opt_DeletePart}},
        {"wipe-free-random.img", false, false, -1, 0, IDC_WIPE_RANDOM, false, {Opt_WipeSpace}},
        {"wipe-disk-zeros.img", false, true, 2048, 0, 0, false, {Opt_WipeDisk}},
    };
    for (const WipeCase& c : cases) {
        SCOPED_TRACE(c.pszImage);
        TearDown();
        Open("fat-disk.img", c.pszImage, c.nSelect < 0 ? kGrownFatDisk : 0);
        Select(c.nSelect >= 0 ? c.nSelect : LargestFreeRegion(m_pMgr.get())->GetStartSector());
        std::unique_ptr<CWipeDlgBase> pDlg;
        if (c.bDeleteDialog)
            pDlg = std::make_unique<CNewWipePartitionDlg>(c.bWholeDisk, m_pFrame);
        else
            pDlg = std::make_unique<CNewWipeDiskDlg>(c.bWholeDisk, m_pFrame);
        const int nKind = c.bDeleteDialog ? (c.bWholeDisk ? Opt_ClearDisk : Opt_DeletePart)
                                          : (c.bWholeDisk ? Opt_WipeDisk : Opt_WipeSpace);
        int nQuestions = 0;
        const INT_PTR n = RunModalWithDriver([&] { return m_pFrame->RunOperationDialog(pDlg.get(), nKind); },
                                             [&](HWND h) {
                                                 if (c.bKeyboard) {
                                                     KeyPress(VK_RETURN);
                                                 } else {
                                                     if (c.nOption == 1)
                                                         ClickItem(h, IDC_WIPE_THEN_DELETE);
                                                     if (c.nMethodId)
                                                         ClickItem(h, c.nMethodId);
                                                     ClickItem(h, IDOK);
                                                 }
                                                 nQuestions = AnswerUntilClosed(h);
                                             },
                                             8000);
        EXPECT_EQ(n, IDOK);
        EXPECT_GE(nQuestions, 1);
        EXPECT_EQ(pDlg->m_bQueued, 1);
        ASSERT_EQ(m_pOp->GetCount(), static_cast<int>(c.wantTypes.size()));
        ASSERT_EQ(m_pFrame->m_lstPending.DoneCount(), c.wantTypes.size());
        EXPECT_EQ(m_pOp->GetLastRecord()->Type, c.wantTypes.back());
        EXPECT_EQ(m_pFrame->m_lstPending.GetLast()->nType, c.wantTypes.back());
        std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
        EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
    }
}

namespace {

void PlainDialogTexts()
{
    TestLang().SetShipped({L"0049", L"0069", L"0070", L"0071", L"0197", L"0198", L"0199", L"0307", L"0308",
                           L"0309", L"0310", L"0311", L"0312", L"0314", L"3193", L"3195"});
}

// One of the older dialogs, made fresh for each run.
std::unique_ptr<CWipePlanDlg> MakePlainDialog(int nWhich, CWnd* pParent)
{
    switch (nWhich) {
    case 0:
        return std::make_unique<CDeletePartitionDlg>(pParent);
    case 1:
        return std::make_unique<CWipeDiskDlg>(true, pParent);
    case 2:
        return std::make_unique<CWipeDiskDlg>(false, pParent);
    default:
        return std::make_unique<CWipeDataDlg>(pParent);
    }
}

int PlainDialogKind(int nWhich)
{
    return nWhich == 0 ? Opt_DeletePart : nWhich == 3 ? Opt_WipeSpace : Opt_WipeDisk;
}

COLORREF ClientPixel(HWND h, int x, int y)
{
    POINT pt = {x, y};
    ::ClientToScreen(h, &pt);
    const RECT rc = {pt.x, pt.y, pt.x + 1, pt.y + 1};
    return CaptureScreen(rc).At(0, 0);
}

// The middle of the system caption's close box, found by asking the window.
POINT SystemCloseBox(HWND h)
{
    RECT rc;
    ::GetWindowRect(h, &rc);
    POINT ptClient = {0, 0};
    ::ClientToScreen(h, &ptClient);
    const int y = (rc.top + ptClient.y) / 2;
    int xRight = -1, xLeft = -1;
    for (int x = rc.right - 1; x > rc.right - 100; --x) {
        const bool bClose =
            ::SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE;
        if (bClose && xRight < 0)
            xRight = x;
        if (!bClose && xRight >= 0) {
            xLeft = x + 1;
            break;
        }
    }
    return {xRight < 0 ? rc.right - 12 : (xLeft + xRight) / 2, y};
}

} // namespace

// The older dialogs (opened by no command) in the plain frame: the layout
// check at both DPIs, the white header with its grey line (and the delete
// dialog's fade to blue); Escape, Cancel and the system close box end with
// -1 and queue nothing.
TEST_F(OpDialogGui, LayoutPlainDeleteAndOldWipeDialogsAndCancel)
{
    PlainDialogTexts();
    Open("fat-disk.img", "plain-layout.img");
    Select(kFat32Start);
    const int nDpi = ScaledAtScreen(96);
    const char* pszNames[] = {"plain-delete", "old-wipe-disk", "old-wipe-partition", "old-wipe-data"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(pszNames[i]);
        std::unique_ptr<CWipePlanDlg> pDlg = MakePlainDialog(i, m_pFrame);
        std::vector<std::string> problems;
        COLORREF crHeader = 0, crLine = 0, crFadeEnd = 0;
        const INT_PTR n = RunModalWithDriver(
            [&] { return m_pFrame->RunOperationDialog(pDlg.get(), PlainDialogKind(i)); },
            [&](HWND h) {
                ::Sleep(200);
                problems = CheckLayout(h);
                RECT rc;
                ::GetClientRect(h, &rc);
                crHeader = ClientPixel(h, 4, 3);
                crLine = ClientPixel(h, 4, ScaledAtScreen(48));
                crFadeEnd = ClientPixel(h, rc.right - 1, ScaledAtScreen(10));
                SaveWindowScreenshot(h, std::string(pszNames[i]) + "-dialog-" + std::to_string(nDpi) + "dpi");
                if (i == 0) {
                    KeyPress(VK_ESCAPE);
                } else if (i == 1) {
                    ClickItem(h, IDCANCEL);
                } else {
                    const POINT pt = SystemCloseBox(h);
                    Click(pt.x, pt.y);
                }
            },
            8000);
        EXPECT_EQ(n, -1);
        EXPECT_EQ(pDlg->m_bQueued, 0);
        EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
        EXPECT_EQ(crHeader, RGB(255, 255, 255));
        EXPECT_EQ(crLine, RGB(0xA0, 0xA0, 0xA0));
        EXPECT_EQ(crFadeEnd, i == 0 ? RGB(187, 208, 250) : RGB(255, 255, 255));
    }
    EXPECT_EQ(m_pOp->GetCount(), 0);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);
    EXPECT_EQ(PanelItems(), 0);
}

// OK asks, then queues the one record of the dialog's plan with its pending
// entry and panel line. A pass count outside 1 to 100 is refused with the
// dialog left open. The plain deletes run through Execute and the host
// judges them (judge-opdialogs.sh); the older wipes queue a record without
// a method, which the executor refuses, so they are not run.
TEST_F(OpDialogGui, PlainDeleteAndOldWipeDialogsQueueTheirRecords)
{
    PlainDialogTexts();
    struct PlainCase {
        const char* pszImage;
        int nWhich;             // as MakePlainDialog
        int64_t nSelect;
        std::function<void(HWND)> drive;
        int nType;
        int64_t nStart;
        int32_t nValue;         // the fill flag, or the passes
        bool bExecute;
        int nRecords = 1;       // a partition's wipe is queued as a region wipe, then a deletion
    };
    std::wstring strRefusal;
    bool bOpenAfterRefusal = false;
    CWipePlanDlg* pShown = nullptr;
    const auto typePasses = [](const char* psz) { ReplaceTyped(psz, 3); };
    const PlainCase cases[] = {
        // Keyboard alone: Enter on the preset quick delete.
        {"plain-delete-quick.img", 0, 2048, [](HWND) { KeyPress(VK_RETURN); }, Opt_DeletePart, 2048, 0, true},
        {"plain-delete-fill.img", 0, 2048, [](HWND) {
             KeyPress(VK_DOWN);
             ::Sleep(100);
             KeyPress(VK_RETURN);
         }, Opt_DeletePart, 2048, 1, true},
        // 150 passes are refused and the dialog stays; 4 are queued.
        {"old-wipe-disk.img", 1, kFat32Start, [&](HWND h) {
             typePasses("150");
             KeyPress(VK_RETURN);
             AnswerMessageBox(h, VK_RETURN, "old-wipe-refusal");
             ::Sleep(200);
             bOpenAfterRefusal = ::IsWindow(h) && ::IsWindowVisible(h);
             strRefusal = pShown->Refusal();
             WaitUntil([&] { return ::GetForegroundWindow() == h; }, 3000);
             typePasses("4");
             KeyPress(VK_RETURN);
         }, Opt_WipeDisk, 0, 4, false},
        // Two clicks on the spin's upper arrow: 3 passes, on the region wipe
        // before the deletion.
        {"old-wipe-part.img", 2, kFat32Start, [](HWND h) {
             RECT rc;
             ::GetWindowRect(::GetDlgItem(h, IDC_OLD_WIPE_PASS_SPIN), &rc);
             for (int k = 0; k < 2; ++k) {
                 Click((rc.left + rc.right) / 2, rc.top + (rc.bottom - rc.top) / 4);
                 ::Sleep(150);
             }
             ClickItem(h, IDOK);
         }, Opt_DeletePart, kFat32Start, 0, false, 2},
        // The Up key in the pass field steps it: 2 passes.
        {"old-wipe-data.img", 3, 2048, [](HWND) {
             KeyPress(VK_UP);
             ::Sleep(100);
             KeyPress(VK_RETURN);
         }, Opt_WipeSpace, 2048, 2, false},
    };
    for (const PlainCase& c : cases) {
        SCOPED_TRACE(c.pszImage);
        TearDown();
        Open("fat-disk.img", c.pszImage);
        Select(c.nSelect);
        std::unique_ptr<CWipePlanDlg> pDlg = MakePlainDialog(c.nWhich, m_pFrame);
        pShown = pDlg.get();
        int nQuestions = 0;
        const INT_PTR n = RunModalWithDriver(
            [&] { return m_pFrame->RunOperationDialog(pDlg.get(), PlainDialogKind(c.nWhich)); },
            [&](HWND h) {
                ::Sleep(200);
                c.drive(h);
                nQuestions = AnswerUntilClosed(h);
            },
            10000);
        EXPECT_EQ(n, IDOK);
        EXPECT_EQ(nQuestions, 1);
        EXPECT_EQ(pDlg->m_bQueued, 1);
        ASSERT_EQ(m_pOp->GetCount(), c.nRecords);
        const OperationRecord* pOpRec = m_pOp->GetLastRecord();
        EXPECT_EQ(pOpRec->Type, c.nType);
        EXPECT_EQ(pOpRec->StartSector, c.nStart);
        // Every wipe carries zeros as its method: the executors refuse none.
        for (int k = 0; k < c.nRecords; ++k) {
            const OperationRecord* pWipe = m_pOp->GetRecord(k);
            if (pWipe->Type == Opt_WipeDisk || pWipe->Type == Opt_WipeSpace) {
                EXPECT_EQ(pWipe->Param, 1u);
            }
        }
        ASSERT_EQ(m_pFrame->m_lstPending.DoneCount(), static_cast<size_t>(c.nRecords));
        const PendingOpRecord* pRec = m_pFrame->m_lstPending.GetLast();
        EXPECT_EQ(pRec->nType, c.nType);
        EXPECT_EQ(pRec->nStart, c.nStart);
        EXPECT_EQ(uim::GetI32(*pRec, uim::pendoff::kValue), c.nValue);
        // One request, one line of the task list.
        EXPECT_EQ(PanelItems(), 1);
        // The views show the layout the queue leaves.
        EXPECT_EQ(PartAt(c.nSelect) != nullptr && PartAt(c.nSelect)->GetSystemId() != 0, c.nType == Opt_WipeSpace);
        if (c.bExecute) {
            std::unique_ptr<IProgress> pPrg(CreateObjectPrg());
            EXPECT_EQ(m_pOp->Execute(pPrg.get()), 1);
        }
    }
    EXPECT_EQ(strRefusal, L"0309");
    EXPECT_TRUE(bOpenAfterRefusal);
}

namespace {

// An operation dialog whose request is a move or resize of its partition to
// a place and size of the test's: no window of the program asks for one
// yet, and the frame's OK road is the one every dialog takes.
class CMoveRequestDlg : public COpDialog {
public:
    CMoveRequestDlg(CWnd* pParent, int64_t nNewStart, int64_t nNewTotal)
        : COpDialog(Look(), pParent), m_nNewStart(nNewStart), m_nNewTotal(nNewTotal)
    {
    }

protected:
    static OpDialogLook Look()
    {
        OpDialogLook look;
        look.nTemplate = IDD_TEST_OPDLG;
        look.cx = 440;
        look.cy = 210;
        look.pszCaptionKey = L"0605";
        look.bPlainFrame = true;
        return look;
    }
    int SendRequest(IOperation* pOperation, PendingOpRecord& rec) override
    {
        (void)rec;
        if (!m_pPart || !m_pDisk)
            return 0;
        return pOperation->MoveResize(static_cast<int32_t>(m_pDisk->GetDiskIndex()), m_pPart->GetStartSector(),
                                      m_nNewStart, m_nNewTotal, nullptr, 0, 1, 0, 0, 1);
    }

private:
    int64_t m_nNewStart, m_nNewTotal;
};

} // namespace

// A move or resize the queue refuses: OK shows the reason's text from the
// shipped language file in the program's message box (caption 1609), the
// dialog ends, and nothing is queued or written (judge-opdialogs.sh compares
// the disk with its fixture). The boxes at both DPIs are kept as pictures.
TEST_F(OpDialogGui, LayoutRefusedMoveAndResizeShowTheirReason)
{
    struct Row {
        const char* pszName;
        int64_t nStart, nNewStart, nNewTotal;  // fat-disk.img: 409600 sectors
        QueueRefusal eWhy;
        const wchar_t* pszKey;
    };
    const Row rows[] = {
        {"nothing-changes", kFat32Start, kFat32Start, 262144, Refusal_NothingChanges, L"2602"},
        {"too-small", kFat32Start, kFat32Start, 9000, Refusal_TooSmallForFs, L"2604"},
        {"onto-the-neighbour", kFat32Start, 100000, 262144, Refusal_Overlap, L"2607"},
        // Cut back to the disk's end, the partition would be smaller than its data.
        {"past-the-end", kFat32Start, 409000, 262144, Refusal_OutsideDisk, L"2606"},
    };
    for (const Row& r : rows)
        TestLang().SetShipped({r.pszKey});
    TestLang().SetShipped({L"0605"});
    Open("fat-disk.img", "move-refused.img");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszName);
        Select(r.nStart);
        CMoveRequestDlg dlg(m_pFrame, r.nNewStart, r.nNewTotal);
        std::wstring strShown;
        bool bBox = false;
        const INT_PTR n = RunModalWithDriver(
            [&] { return m_pFrame->RunOperationDialog(&dlg, Opt_Movsize); },
            [&](HWND h) {
                KeyPress(VK_RETURN);
                HWND hBox = nullptr;
                bBox = WaitUntil([&] {
                    hBox = ::FindWindowW(L"#32770", Shipped(L"1609").c_str());
                    return hBox && hBox != h && ::IsWindowVisible(hBox);
                }, 3000);
                if (!bBox)
                    return;
                strShown = MessageText(hBox);
                // Painted through before the picture: the box belongs to
                // the pumping thread, which paints it when asked.
                ::RedrawWindow(hBox, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
                SaveWindowScreenshot(hBox, std::string("move-refused-") + r.pszName);
                KeyPress(VK_RETURN);
                WaitUntil([&] { return !::IsWindow(h) || !::IsWindowVisible(h); }, 3000);
            },
            8000);
        EXPECT_TRUE(bBox) << "no message box";
        EXPECT_EQ(m_pOp->GetLastRefusal(), r.eWhy);
        EXPECT_EQ(strShown, Shipped(r.pszKey));
        EXPECT_EQ(n, IDOK);
        EXPECT_EQ(dlg.m_bQueued, 0);
    }
    EXPECT_EQ(m_pOp->GetCount(), 0);
    EXPECT_EQ(m_pFrame->m_lstPending.DoneCount(), 0u);
    EXPECT_EQ(PanelItems(), 0);
}

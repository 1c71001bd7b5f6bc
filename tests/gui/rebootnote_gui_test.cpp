// The lock prompt, the older restart note and the success note that counts
// down, each alone: the prompt's band at the screen's DPI and its three
// answers; the note opened behind the prompt, naming the volumes, its WinPE
// box and mode line, Escape swallowed, and what Enter ends it with; the
// countdown's restart asked of the power seam only, and stopped by its button.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "engine/lang/langfmt.h"
#include "guienv.h"
#include "guiharness.h"
#include "powerfake.h"
#include "ui/apply/finishmsgdlg.h"
#include "ui/apply/lockmsgdlg.h"
#include "ui/reboot/rebootnotedlg.h"

namespace {

using namespace gui;

std::wstring NoteItemText(HWND h, int nId)
{
    wchar_t sz[512] = {};
    ::GetDlgItemTextW(h, nId, sz, 512);
    return sz;
}

// The shipped texts these dialogs read.
void SetNoteTexts()
{
    TestLang().SetShipped({L"0327", L"1345", L"0094", L"0095", L"0096", L"0276", L"0277", L"0275", L"0278", L"0279",
                           L"1336", L"1335", L"1657", L"1609"});
}

// Rows of grey counted up from the bottom of the client area at x = 4.
int BandRows(HWND h)
{
    const Capture cap = CaptureWindow(h);
    RECT rcWindow;
    ::GetWindowRect(h, &rcWindow);
    POINT ptClient = {0, 0};
    ::ClientToScreen(h, &ptClient);
    RECT rcClient;
    ::GetClientRect(h, &rcClient);
    const int x = ptClient.x - rcWindow.left + 4;
    const int yBottom = ptClient.y - rcWindow.top + rcClient.bottom - 1;
    int n = 0;
    while (yBottom - n >= 0 && cap.At(x, yBottom - n) == CLockVolumeMsgDlg::kBandColour)
        ++n;
    return n;
}

TEST(LockMsgGui, LayoutBandAndEachAnswer)
{
    SetNoteTexts();
    HDC hdc = ::GetDC(nullptr);
    const int nDpi = ::GetDeviceCaps(hdc, LOGPIXELSX);
    ::ReleaseDC(nullptr, hdc);
    struct Case {
        const char* pszName;
        int nButton;    // 0: Escape
        INT_PTR nWant;
    };
    const Case cases[] = {
        {"retry", IDC_LOCK_MSG_RETRY, CLockVolumeMsgDlg::kRetry},
        {"the other button", IDC_LOCK_MSG_OTHER, CLockVolumeMsgDlg::kOther},
        {"Escape closes", 0, CLockVolumeMsgDlg::kClosed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CLockVolumeMsgDlg dlg;
        std::vector<std::string> vecLayout;
        int nBand = -1;
        std::wstring strText;
        const INT_PTR n = RunModalWithDriver([&] { return dlg.DoModal(); },
                                             [&](HWND h) {
                                                 ::Sleep(200);
                                                 vecLayout = CheckLayout(h);
                                                 nBand = BandRows(h);
                                                 strText = NoteItemText(h, IDC_LOCK_MSG_TEXT);
                                                 if (&c == &cases[0])
                                                     SaveWindowScreenshot(h, "lock_message");
                                                 if (c.nButton) {
                                                     const POINT pt = CenterOf(::GetDlgItem(h, c.nButton));
                                                     Click(pt.x, pt.y);
                                                 } else {
                                                     KeyPress(VK_ESCAPE);
                                                 }
                                                 WaitUntil([&] { return !::IsWindow(h); }, 3000);
                                             },
                                             8000);
        EXPECT_EQ(n, c.nWant);
        EXPECT_TRUE(vecLayout.empty()) << vecLayout.front();
        EXPECT_EQ(nBand, ::MulDiv(50, nDpi, 96));
        EXPECT_EQ(strText, Shipped(L"1345"));
    }
}

TEST(RebootNoteGui, LayoutPromptFirstThenTheWinPEBox)
{
    SetNoteTexts();
    // The prompt's answer decides whether the note shows at all.
    struct PromptCase {
        const char* pszName;
        int nButton;
        INT_PTR nWant;
    };
    for (const PromptCase& c : {PromptCase{"retry at the prompt: lock again", IDC_LOCK_MSG_RETRY, 11},
                                PromptCase{"the prompt closed: nothing", 0, 0}}) {
        SCOPED_TRACE(c.pszName);
        CRebootNoteDlg dlg(L"E: F:", true, nullptr);
        const INT_PTR n = RunModalWithDriver([&] { return dlg.DoModal(); },
                                             [&](HWND h) {
                                                 if (c.nButton) {
                                                     const POINT pt = CenterOf(::GetDlgItem(h, c.nButton));
                                                     Click(pt.x, pt.y);
                                                 } else {
                                                     KeyPress(VK_ESCAPE);
                                                 }
                                                 WaitUntil([&] { return !::IsWindow(h); }, 3000);
                                             },
                                             8000);
        EXPECT_EQ(n, c.nWant);
    }

    // Go on at the prompt: the note names the volumes, offers WinPE ticked
    // (the test prefix is Windows 10), and follows the box with its line.
    CRebootNoteDlg dlg(L"  E: F: ", true, nullptr);
    std::wstring strVolumes, strModeTicked, strModeClear, strBox;
    bool bBoxShown = false, bOpenAfterEscape = false;
    std::vector<std::string> vecLayout;
    const INT_PTR n = RunModalWithDriver(
        [&] { return dlg.DoModal(); },
        [&](HWND hPrompt) {
            const POINT pt = CenterOf(::GetDlgItem(hPrompt, IDC_LOCK_MSG_OTHER));
            Click(pt.x, pt.y);
            HWND hNote = nullptr;
            WaitUntil([&] {
                hNote = FindDialogOf(::GetWindowThreadProcessId(hPrompt, nullptr));
                return hNote && hNote != hPrompt && ::IsWindowVisible(hNote);
            }, 5000);
            if (!hNote || hNote == hPrompt)
                return;
            ::Sleep(200);
            vecLayout = CheckLayout(hNote);
            SaveWindowScreenshot(hNote, "reboot_note");
            strVolumes = NoteItemText(hNote, IDC_REBOOT_NOTE_VOLUMES);
            strModeTicked = NoteItemText(hNote, IDC_REBOOT_NOTE_MODE);
            strBox = NoteItemText(hNote, IDC_REBOOT_NOTE_PE_BOX);
            bBoxShown = ::IsWindowVisible(::GetDlgItem(hNote, IDC_REBOOT_NOTE_PE_BOX)) &&
                        ::IsDlgButtonChecked(hNote, IDC_REBOOT_NOTE_PE_BOX) == BST_CHECKED;
            const POINT ptBox = CenterOf(::GetDlgItem(hNote, IDC_REBOOT_NOTE_PE_BOX));
            Click(ptBox.x, ptBox.y);
            WaitUntil([&] { return NoteItemText(hNote, IDC_REBOOT_NOTE_MODE) != strModeTicked; }, 2000);
            strModeClear = NoteItemText(hNote, IDC_REBOOT_NOTE_MODE);
            KeyPress(VK_ESCAPE);
            ::Sleep(300);
            bOpenAfterEscape = ::IsWindow(hNote) != 0;
            ::SetForegroundWindow(hNote);
            KeyPress(VK_RETURN);
            WaitUntil([&] { return !::IsWindow(hNote); }, 3000);
        },
        10000);
    EXPECT_TRUE(vecLayout.empty()) << vecLayout.front();
    EXPECT_EQ(strVolumes, FormatLangText(Shipped(L"0279"), L"E: F:"));
    EXPECT_EQ(strBox, Shipped(L"1657"));
    EXPECT_TRUE(bBoxShown);
    EXPECT_EQ(strModeTicked, Shipped(L"1336"));
    EXPECT_EQ(strModeClear, Shipped(L"0278"));
    EXPECT_TRUE(bOpenAfterEscape) << "Escape is swallowed";
    EXPECT_EQ(n, IDOK);
    EXPECT_FALSE(dlg.m_bPeMode) << "the box was cleared";
}

TEST(FinishSuccessGui, LayoutCountdownRestartAndStop)
{
    TestLang().SetShipped({L"0269"});
    struct Case {
        const char* pszName;
        bool bCountDown;
        int nSeconds;
        bool bStop;          // the stop button, else OK once the wait is over
        int nWaitMs;
        bool bRestart;
        bool bCountShown;
    };
    const Case cases[] = {
        {"no countdown: the count and its button hidden", false, 5, false, 300, false, false},
        {"the countdown runs out: a restart is asked for", true, 0, false, 1800, true, true},
        {"stopped before it runs out", true, 30, true, 300, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        zxtest::PowerRecorder power;
        CFinishSuccessMessageDlg dlg(c.bCountDown, c.nSeconds, nullptr);
        std::vector<std::string> vecLayout;
        std::wstring strCount;
        bool bCountShown = false;
        const INT_PTR n = RunModalWithDriver([&] { return dlg.DoModal(); },
                                             [&](HWND h) {
                                                 ::Sleep(200);
                                                 vecLayout = CheckLayout(h);
                                                 HWND hCount = ::GetDlgItem(h, IDC_FINISH_SUCCESS_COUNT);
                                                 bCountShown = ::IsWindowVisible(hCount) != 0;
                                                 strCount = NoteItemText(h, IDC_FINISH_SUCCESS_COUNT);
                                                 if (&c == &cases[1])
                                                     SaveWindowScreenshot(h, "finish_success_countdown");
                                                 ::Sleep(c.nWaitMs);
                                                 const POINT pt = CenterOf(
                                                     ::GetDlgItem(h, c.bStop ? IDC_FINISH_SUCCESS_STOP : IDOK));
                                                 Click(pt.x, pt.y);
                                                 WaitUntil([&] { return !::IsWindow(h); }, 3000);
                                             },
                                             10000);
        EXPECT_EQ(n, IDOK);
        EXPECT_TRUE(vecLayout.empty()) << vecLayout.front();
        EXPECT_EQ(bCountShown, c.bCountShown);
        if (c.bCountDown) {
            EXPECT_EQ(strCount, L"After " + std::to_wstring(c.nSeconds) + L" second ,will restart computer");
        }
        EXPECT_EQ(dlg.m_bRestartAsked, c.bRestart);
        const std::vector<std::string> vecWant =
            c.bRestart ? std::vector<std::string>{"privilege", "restart"} : std::vector<std::string>{};
        EXPECT_EQ(power.m_vecAsked, vecWant);
    }
}

} // namespace

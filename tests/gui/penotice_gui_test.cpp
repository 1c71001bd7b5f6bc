// The WinPE notice that carried work is done, alone: its countdown, its two
// forms' buttons and how it ends the program (through a recorder: nothing
// restarts and the test program goes on); the busy panel over its owner.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "engine/lang/langfmt.h"
#include "guienv.h"
#include "guiharness.h"
#include "ui/reboot/penotice.h"

namespace {

using namespace gui;

// How the notice ended the program: one entry per end, true for a restart.
std::vector<bool> g_vecPeEnds;
void RecordPeEnd(bool bRestart) { g_vecPeEnds.push_back(bRestart); }

// Every text the count line is given, as the notice's own thread sets it
// (a hook on that thread: no tick can pass unseen, however short).
std::vector<std::wstring> g_vecCountTexts;
LRESULT CALLBACK RecordCountText(int nCode, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT* p = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (nCode == HC_ACTION && p->message == WM_SETTEXT && ::GetDlgCtrlID(p->hwnd) == IDC_PE_COMPLETED_COUNT &&
        p->lParam)
        g_vecCountTexts.emplace_back(reinterpret_cast<const wchar_t*>(p->lParam));
    return ::CallNextHookEx(nullptr, nCode, wParam, lParam);
}

std::wstring PeNoticeItemText(HWND h, int nId)
{
    wchar_t sz[256] = {};
    ::GetDlgItemTextW(h, nId, sz, 256);
    return sz;
}

TEST(PeNoticeGui, LayoutCountdownButtonsAndHowTheProgramEnds)
{
    TestLang().SetShipped({L"1339", L"5212", L"0120", L"1344"});
    const auto count = [](int n) { return FormatLangText(TestLang().GetString(L"1344"), n); };
    enum class Act { Wait, Action, Second, Escape };
    struct Case {
        const char* pszName;
        bool bLong, bNoReboot;
        Act act;
        UINT nTickMs;
        INT_PTR nWant;
        std::vector<bool> vecEnds;
        const wchar_t* pszActionKey;    // the first button's text
    };
    const Case cases[] = {
        {"the short countdown restarts and ends", false, false, Act::Wait, 60, IDABORT, {true}, L"1339"},
        {"the long no-reboot countdown only ends", true, true, Act::Wait, 15, IDABORT, {false}, L"5212"},
        {"restart now", false, false, Act::Action, 1000, IDABORT, {true}, L"1339"},
        {"the second button stays in the program", false, false, Act::Second, 1000, 0, {}, L"1339"},
        {"no-reboot: back to the program", true, true, Act::Action, 1000, 0, {}, L"5212"},
        {"no-reboot: the second button ends without a restart", true, true, Act::Second, 1000, IDABORT, {false},
         L"5212"},
        {"Escape", false, false, Act::Escape, 1000, IDCANCEL, {}, L"1339"},
    };
    const PeNoticeEndFn pfnOld = SetPeNoticeEnd(RecordPeEnd);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        g_vecPeEnds.clear();
        CPeOperationsCompletedDlg dlg(L"Zeltrix", L"The operations were carried out.", c.bLong);
        if (c.bNoReboot)
            dlg.SetNoReboot();
        dlg.m_nTickMs = c.nTickMs;
        g_vecCountTexts.clear();
        HHOOK hHook = ::SetWindowsHookExW(WH_CALLWNDPROC, RecordCountText, nullptr, ::GetCurrentThreadId());
        std::wstring strAction, strMessage;
        std::vector<std::string> vecLayout;
        const INT_PTR n = RunModalWithDriver(
            [&] { return dlg.DoModal(); },
            [&](HWND h) {
                strAction = PeNoticeItemText(h, IDC_PE_COMPLETED_ACTION);
                strMessage = PeNoticeItemText(h, IDC_PE_COMPLETED_MESSAGE);
                if (&c == &cases[0]) {
                    vecLayout = CheckLayout(h);
                    SaveWindowScreenshot(h, "pe_operations_completed");
                }
                HWND hButton = nullptr;
                switch (c.act) {
                case Act::Wait:
                    WaitUntil([&] { return !::IsWindow(h); }, 14000);
                    return;
                case Act::Action:
                    hButton = ::GetDlgItem(h, IDC_PE_COMPLETED_ACTION);
                    break;
                case Act::Second:
                    hButton = ::GetDlgItem(h, IDC_PE_COMPLETED_SECOND);
                    break;
                case Act::Escape:
                    KeyPress(VK_ESCAPE);
                    WaitUntil([&] { return !::IsWindow(h); }, 3000);
                    return;
                }
                const POINT pt = CenterOf(hButton);
                Click(pt.x, pt.y);
                WaitUntil([&] { return !::IsWindow(h); }, 3000);
            },
            c.act == Act::Wait ? 15000 : 5000);
        EXPECT_EQ(n, c.nWant);
        EXPECT_EQ(g_vecPeEnds, c.vecEnds);
        EXPECT_EQ(strAction, TestLang().GetString(c.pszActionKey));
        EXPECT_EQ(strMessage, L"The operations were carried out.");
        EXPECT_TRUE(vecLayout.empty()) << vecLayout.front();
        ::UnhookWindowsHookEx(hHook);
        // The count is shown from the start, and a notice left to its count
        // shows every second down to 0, never below.
        const int nFirst = c.bLong ? 60 : 30;
        ASSERT_FALSE(g_vecCountTexts.empty());
        EXPECT_EQ(g_vecCountTexts.front(), count(nFirst));
        if (c.act == Act::Wait) {
            std::vector<std::wstring> vecWant;
            for (int i = nFirst; i >= 0; --i)
                vecWant.push_back(count(i));
            EXPECT_EQ(g_vecCountTexts, vecWant);
        }
    }
    SetPeNoticeEnd(pfnOld);
}

TEST(PeNoticeGui, TheBusyPanelCoversItsOwnerBelowItsTop)
{
    TestLang().SetShipped({L"1016"});
    for (const SIZE size : {SIZE{800, 600}, SIZE{1000, 700}}) {
        HWND hOwner = ::CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 60, 40, size.cx, size.cy,
                                        nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hOwner, nullptr);
        CWinPELoadDevice panel(CWnd::FromHandle(hOwner));
        RECT rcPanel = {};
        std::wstring strText;
        std::vector<std::string> vecLayout;
        RunModalWithDriver([&] { return panel.DoModal(); },
                           [&](HWND h) {
                               ::GetWindowRect(h, &rcPanel);
                               strText = PeNoticeItemText(h, IDC_PE_LOAD_TEXT);
                               vecLayout = CheckLayout(h);
                           });
        ::DestroyWindow(hOwner);
        EXPECT_EQ(rcPanel.left, 61);
        EXPECT_EQ(rcPanel.top, 130);
        EXPECT_EQ(rcPanel.right - rcPanel.left, size.cx - 2);
        EXPECT_EQ(rcPanel.bottom - rcPanel.top, 353);
        EXPECT_EQ(strText, TestLang().GetString(L"1016"));
        EXPECT_TRUE(vecLayout.empty()) << vecLayout.front();
    }
}

// The busy panel pictured and checked at each DPI the layout tests run at.
TEST(PeNoticeGui, LayoutOfTheBusyPanel)
{
    TestLang().SetShipped({L"1016"});
    HWND hOwner = ::CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 40, 30, 900, 640, nullptr,
                                    nullptr, nullptr, nullptr);
    ASSERT_NE(hOwner, nullptr);
    CWinPELoadDevice panel(CWnd::FromHandle(hOwner));
    std::vector<std::string> vecLayout;
    RunModalWithDriver([&] { return panel.DoModal(); },
                       [&](HWND h) {
                           ::Sleep(200);
                           vecLayout = CheckLayout(h);
                           SaveWindowScreenshot(h, "pe_wait_panel");
                       });
    ::DestroyWindow(hOwner);
    EXPECT_TRUE(vecLayout.empty()) << vecLayout.front();
}

} // namespace

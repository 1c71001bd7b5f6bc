// The restart-mode progress window alone: a worker thread reports into its
// fields, the window shows the percentage and ends with the work's result;
// its close button only asks and is answered with a note.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "guienv.h"
#include "guiharness.h"
#include "ui/reboot/restartmoddlg.h"

namespace {

using namespace gui;

std::wstring RestartModText(HWND h, int nId)
{
    wchar_t sz[64] = {};
    ::GetDlgItemTextW(h, nId, sz, 64);
    return sz;
}

TEST(RestartModGui, LayoutPercentAndEachEnding)
{
    TestLang().SetShipped({L"1639", L"1609", L"0120"});
    struct Case {
        const char* pszName;
        bool bError;
        int nCloseClicks;
        INT_PTR nWant;
    };
    const Case cases[] = {
        {"finished", false, 0, 1},
        {"failed", true, 0, 0},
        {"asked to close, then failed", true, 1, 1222},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CRestartModDlg dlg;
        std::wstring strPercent, strZeroTotal;
        std::vector<std::string> vecLayout;
        int nNotes = 0;
        bool bOpenAfterClose = false;
        const INT_PTR n = RunModalWithDriver([&] { return dlg.DoModal(); },
                                             [&](HWND h) {
                                                 dlg.m_nTotal = 0;
                                                 dlg.m_nState = 1;
                                                 ::Sleep(400);
                                                 strZeroTotal = RestartModText(h, IDC_RESTART_MOD_PERCENT);
                                                 dlg.m_nTotal = 200;
                                                 dlg.m_nDone = 37;
                                                 dlg.m_nState = 2;
                                                 WaitUntil([&] {
                                                     return RestartModText(h, IDC_RESTART_MOD_PERCENT) == L"18%";
                                                 }, 3000);
                                                 strPercent = RestartModText(h, IDC_RESTART_MOD_PERCENT);
                                                 vecLayout = CheckLayout(h);
                                                 if (&c == &cases[0])
                                                     SaveWindowScreenshot(h, "restart_mode_progress");
                                                 for (int i = 0; i < c.nCloseClicks; ++i) {
                                                     const POINT pt = CenterOf(::GetDlgItem(h, IDC_RESTART_MOD_CLOSE));
                                                     Click(pt.x, pt.y);
                                                     HWND hNote = nullptr;
                                                     WaitUntil([&] {
                                                         hNote = ::FindWindowW(L"#32770", L"Zeltrix");
                                                         return hNote && hNote != h && ::IsWindowVisible(hNote);
                                                     }, 3000);
                                                     if (hNote && hNote != h) {
                                                         ++nNotes;
                                                         KeyPress(VK_RETURN);
                                                         WaitUntil([&] { return !::IsWindow(hNote); }, 3000);
                                                     }
                                                 }
                                                 bOpenAfterClose = ::IsWindow(h) != 0;
                                                 dlg.m_bError = c.bError ? 1 : 0;
                                                 dlg.m_nState = 3;
                                                 WaitUntil([&] { return !::IsWindow(h); }, 3000);
                                             },
                                             10000);
        EXPECT_EQ(strZeroTotal, L"0%");
        EXPECT_EQ(strPercent, L"18%");
        EXPECT_TRUE(vecLayout.empty()) << vecLayout.front();
        EXPECT_EQ(nNotes, c.nCloseClicks);
        EXPECT_TRUE(bOpenAfterClose) << "closing waits for the work";
        EXPECT_EQ(n, c.nWant);
    }
}

} // namespace

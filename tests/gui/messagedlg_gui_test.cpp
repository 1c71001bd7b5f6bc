// The generic message dialog: its title rules, its texts from the language
// table, bold markup, and the result of each way it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "guienv.h"
#include "guiharness.h"
#include "ui/controls/messagedlg.h"

namespace {

// Gives the test a look at the message control.
class CMessageProbeDlg : public CMessageDlg {
public:
    const CXHTMLStatic& MessageControl() const { return m_ctlMessage; }
};

std::wstring TextOf(HWND hWnd)
{
    wchar_t sz[256] = {};
    ::GetWindowTextW(hWnd, sz, 256);
    return sz;
}

TEST(MessageDialog, OkGivesIdokAndBoldMarkupIsShownBold)
{
    CMessageProbeDlg dlg;
    dlg.m_strTitle = L" ";
    dlg.m_strMessage = L"The operation needs a <b>restart</b> of the computer.";
    std::wstring strTitle, strOk;
    gui::Capture shot;
    INT_PTR n = gui::RunModalWithDriver([&] { return dlg.DoModal(); },
                                        [&](HWND hDlg) {
                                            strTitle = TextOf(hDlg);
                                            HWND hOk = ::GetDlgItem(hDlg, IDOK);
                                            strOk = TextOf(hOk);
                                            ::Sleep(200);
                                            gui::SaveWindowScreenshot(hDlg, "message_dialog");
                                            HWND hText = ::GetDlgItem(hDlg, IDC_MESSAGE_TEXT);
                                            RECT rc;
                                            ::GetClientRect(hText, &rc);
                                            ::MapWindowPoints(hText, nullptr, reinterpret_cast<POINT*>(&rc), 2);
                                            shot = gui::CaptureScreen(rc);
                                            POINT pt = gui::CenterOf(hOk);
                                            gui::Click(pt.x, pt.y);
                                        });
    EXPECT_EQ(n, IDOK);
    EXPECT_EQ(strTitle, L"Message");    // text 0144
    EXPECT_EQ(strOk, L"OK");            // text 0122
    const uim::HtmlText& text = dlg.MessageControl().Text();
    ASSERT_EQ(text.runs.size(), 3u);
    EXPECT_FALSE(text.runs[0].style.bBold);
    EXPECT_EQ(text.runs[1].strText, L"restart");
    EXPECT_TRUE(text.runs[1].style.bBold);

    // On screen the bold word carries more ink per pixel of width than the plain words.
    const uim::HtmlLayout& layout = dlg.MessageControl().Layout();
    ASSERT_EQ(layout.pieces.size(), 3u);
    auto inkPerColumn = [&](const uim::Rc& rc) {
        int nDark = 0;
        for (int y = rc.top; y < rc.bottom; ++y) {
            for (int x = rc.left; x < rc.right; ++x) {
                COLORREF c = shot.At(x, y);
                nDark += c != CLR_INVALID && GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 128;
            }
        }
        return static_cast<double>(nDark) / std::max(1, rc.Width());
    };
    EXPECT_GT(inkPerColumn(layout.pieces[1].rc), 1.3 * inkPerColumn(layout.pieces[0].rc));
}

TEST(MessageDialog, ClosedOtherwiseGivesIdcancel)
{
    CMessageProbeDlg dlg;
    dlg.m_strTitle = L" ";
    dlg.m_strMessage = L"Plain text stays as it is.";
    INT_PTR n = gui::RunModalWithDriver([&] { return dlg.DoModal(); },
                                        [](HWND) {
                                            ::Sleep(100);
                                            gui::KeyPress(VK_ESCAPE);
                                        });
    EXPECT_EQ(n, IDCANCEL);
    ASSERT_EQ(dlg.MessageControl().Text().runs.size(), 1u);
    EXPECT_EQ(dlg.MessageControl().Text().runs[0].strText, L"Plain text stays as it is.");

    CMessageProbeDlg dlg2;
    dlg2.m_strTitle = L" ";
    INT_PTR n2 = gui::RunModalWithDriver([&] { return dlg2.DoModal(); },
                                         [](HWND hDlg) { ::PostMessageW(hDlg, WM_SYSCOMMAND, SC_CLOSE, 0); });
    EXPECT_EQ(n2, IDCANCEL);
}

TEST(MessageDialog, TitleRules)
{
    struct Case {
        const wchar_t* pszTitle;
        std::wstring strShown;
    };
    const Case cases[] = {
        {L" ", L"Message"},
        {L"", L""},
        {L"Disk 0", L"Disk 0"},
    };
    for (const Case& c : cases) {
        CMessageProbeDlg dlg;
        dlg.m_strTitle = c.pszTitle;
        dlg.m_strMessage = L"x";
        std::wstring strShown = L"(not shown)";
        gui::RunModalWithDriver([&] { return dlg.DoModal(); },
                                [&](HWND hDlg) {
                                    strShown = TextOf(hDlg);
                                    ::PostMessageW(hDlg, WM_COMMAND, IDOK, 0);
                                });
        EXPECT_EQ(strShown, c.strShown) << "title field \"" << std::string(c.pszTitle, c.pszTitle + wcslen(c.pszTitle))
                                        << "\"";
    }
}

} // namespace

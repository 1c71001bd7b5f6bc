// The pages' side of the program: the bridge through its own dispatch
// interface (the nine names, the property reads, CB_OpenURL's words and
// addresses), the browser control's site answers, and the page controls of
// dialogs (an "app:" link, the page dialog's buttons and its way out when
// its page is missing).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "guiharness.h"
#include "infotest.h"
#include "platform/sysinfo.h"
#include "testenv.h"
#include "ui/bridge/pagebridge.h"
#include "ui/controls/htmlctrl.h"
#include "ui/controls/htmldlg.h"
#include "uimodel/maincmds.h"
#include "uimodel/pagecalls.h"

namespace {

using namespace gui;
namespace fs = std::filesystem;

// A call through IDispatch as a page's script makes it: the name looked up,
// then invoked with the text arguments (first to last).
struct CallResult {
    HRESULT hrNames = E_FAIL;
    DISPID id = 0;
    HRESULT hrInvoke = E_FAIL;
    VARIANT result = {};
};

CallResult CallPage(IDispatch* p, const wchar_t* pszName, WORD wFlags, const std::vector<VARIANT>& argsFirstToLast)
{
    CallResult r;
    ::VariantInit(&r.result);
    LPOLESTR psz = const_cast<LPOLESTR>(pszName);
    r.hrNames = p->GetIDsOfNames(IID_NULL, &psz, 1, LOCALE_USER_DEFAULT, &r.id);
    std::vector<VARIANT> args(argsFirstToLast.rbegin(), argsFirstToLast.rend());
    DISPPARAMS params = {args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    r.hrInvoke = p->Invoke(r.id, IID_NULL, LOCALE_USER_DEFAULT, wFlags, &params, &r.result, nullptr, nullptr);
    return r;
}

VARIANT Text(const wchar_t* psz)
{
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = ::SysAllocString(psz);
    return v;
}

VARIANT Number(long n)
{
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

// A window standing in for the readiness window: counts the check's starts.
std::atomic<int> s_nBeginChecks{0};
LRESULT CALLBACK CountingProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == MsgBeginWin11Check) {
        s_nBeginChecks++;
        return 0;
    }
    return ::DefWindowProcW(h, m, w, l);
}

HWND MakeCountingWindow()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = CountingProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZxBridgeTestCheck";
    ::RegisterClassW(&wc);
    return ::CreateWindowExW(0, L"ZxBridgeTestCheck", L"check", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             wc.hInstance, nullptr);
}

TEST(PageBridge, NamesAreFoundExactly)
{
    IDispatch* p = GetPageBridge();
    for (long nId = 1; nId <= uim::kPageCallCount; ++nId) {
        LPOLESTR psz = const_cast<LPOLESTR>(uim::PageCallName(nId));
        DISPID id = 0;
        EXPECT_EQ(p->GetIDsOfNames(IID_NULL, &psz, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        EXPECT_EQ(id, nId);
    }
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"CB_OpenURL"), const_cast<LPOLESTR>(L"cb_openurl"),
                        const_cast<LPOLESTR>(L"CB_Close")};
    DISPID ids[3] = {};
    EXPECT_EQ(p->GetIDsOfNames(IID_NULL, names, 3, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 8);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    EXPECT_EQ(ids[2], 2);

    // IUnknown and IDispatch only; Release never frees the one bridge.
    IUnknown* pUnknown = nullptr;
    const long nRefs = GetPageBridge()->RefCount();
    EXPECT_EQ(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pUnknown)), S_OK);
    EXPECT_EQ(pUnknown, static_cast<IUnknown*>(p));
    EXPECT_EQ(GetPageBridge()->RefCount(), nRefs + 1);
    pUnknown->Release();
    void* pOther = reinterpret_cast<void*>(1);
    EXPECT_EQ(p->QueryInterface(IID_IOleClientSite, &pOther), E_NOINTERFACE);
    EXPECT_EQ(pOther, nullptr);
    UINT n = 0;
    EXPECT_EQ(p->GetTypeInfoCount(&n), E_NOTIMPL);
}

TEST(PageBridge, CallsAndPropertyReads)
{
    CRecordShell shell;
    IDispatch* p = GetPageBridge();
    // Every name read as a property is true; so is the custom-browser call.
    for (long nId = 1; nId <= uim::kPageCallCount; ++nId) {
        const CallResult r = CallPage(p, uim::PageCallName(nId), DISPATCH_PROPERTYGET, {});
        EXPECT_EQ(r.hrInvoke, S_OK);
        EXPECT_EQ(r.result.vt, VT_BOOL) << nId;
        EXPECT_NE(r.result.boolVal, 0) << nId;
    }
    CallResult r = CallPage(p, L"CB_IsOurCustomBrowser", DISPATCH_METHOD, {});
    EXPECT_EQ(r.result.vt, VT_BOOL);
    EXPECT_NE(r.result.boolVal, 0);
    // A number outside the table answers S_OK and does nothing.
    DISPPARAMS none = {};
    VARIANT out;
    ::VariantInit(&out);
    EXPECT_EQ(p->Invoke(10, IID_NULL, 0, DISPATCH_METHOD, &none, &out, nullptr, nullptr), S_OK);
    EXPECT_EQ(out.vt, VT_EMPTY);

    // CB_OpenURL: web addresses to the browser; a program, a file, a script
    // nowhere; too few arguments or a number instead of a text: nothing.
    struct Case {
        std::vector<VARIANT> args;
        std::vector<std::wstring> opened;
    };
    const std::vector<Case> cases = {
        {{Text(L"https://www.example.test/a?b=1")}, {L"https://www.example.test/a?b=1"}},
        {{Text(L"HTTP://www.example.test/")}, {L"HTTP://www.example.test/"}},
        {{Text(L"C:\\Windows\\System32\\cmd.exe")}, {}},
        {{Text(L"file:///C:/Windows/System32/calc.exe")}, {}},
        {{Text(L"javascript:alert(1)")}, {}},
        {{Text(L"inspect-complete.html?os=1")}, {}},
        {{}, {}},
        {{Number(8)}, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        shell.Clear();
        std::vector<VARIANT> args = cases[i].args;
        r = CallPage(p, L"CB_OpenURL", DISPATCH_METHOD, args);
        EXPECT_EQ(r.hrInvoke, S_OK);
        EXPECT_EQ(shell.Opened(), cases[i].opened) << i;
        for (VARIANT& v : args)
            ::VariantClear(&v);
    }
    // The pages' own functions and dialogs are answered and do nothing.
    for (const wchar_t* pszName : {L"CB_Close", L"CB_CustomFunction", L"CB_CustomFunctionAdd", L"CB_MBRToGPT"}) {
        std::vector<VARIANT> args = {Text(L"https://www.example.test/")};
        shell.Clear();
        EXPECT_EQ(CallPage(p, pszName, DISPATCH_METHOD, args).hrInvoke, S_OK);
        EXPECT_TRUE(shell.Opened().empty()) << Narrow(pszName);
        ::VariantClear(&args[0]);
    }
}

// "begincheck" starts the check only while the readiness window and the
// main window are known; the conversion page hands the conversion over only
// when the check asked for it and the user agrees.
TEST(PageBridge, CheckAndConversionRequests)
{
    CRecordShell shell;
    HWND hCheck = MakeCountingWindow();
    HWND hMain = MakeCountingWindow();
    s_nBeginChecks = 0;
    CImpIDispatch* p = GetPageBridge();
    p->OpenURL(L"begincheck");
    EXPECT_EQ(s_nBeginChecks.load(), 0);
    SetWin11BridgeWindows(hCheck, hMain);
    p->OpenURL(L"begincheck");
    EXPECT_EQ(s_nBeginChecks.load(), 1);

    // Without the check's finding the conversion page is only a page.
    SetWin11ConversionAsked(false);
    p->OpenURL(L"zx:convert-mbr-to-gpt-for-windows-11-update.html");
    MSG msg;
    EXPECT_FALSE(::PeekMessageW(&msg, hMain, uim::kMsgConvertMbrGptForWin11, uim::kMsgConvertMbrGptForWin11, PM_REMOVE));
    EXPECT_FALSE(FindOwnMessageBox());

    SetWin11ConversionAsked(true);
    for (const int nAnswer : {IDNO, IDYES}) {
        BoxRead box;
        std::thread answer([&] { box = AnswerMessageBox(nAnswer); });
        p->OpenURL(L"zx:convert-mbr-to-gpt-for-windows-11-update.html");
        answer.join();
        EXPECT_TRUE(box.bFound);
        EXPECT_EQ(box.hOwner, hCheck);
        const bool bPosted =
            ::PeekMessageW(&msg, hMain, uim::kMsgConvertMbrGptForWin11, uim::kMsgConvertMbrGptForWin11, PM_REMOVE);
        EXPECT_EQ(bPosted, nAnswer == IDYES);
        if (bPosted) {
            EXPECT_EQ(msg.wParam, 1u);
        }
    }
    EXPECT_TRUE(shell.Opened().empty());
    SetWin11BridgeWindows(nullptr, nullptr);
    SetWin11ConversionAsked(false);
    ::DestroyWindow(hCheck);
    ::DestroyWindow(hMain);
}

// The site of a browser control answers for the program: no context menu,
// no border, no message boxes or help, F5 and Ctrl+O/P/N kept from the
// browser; window.external only for the program's own pages (a site whose
// page is not one of them hands out nothing).
TEST(PageBridge, ControlSiteAnswers)
{
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, L"STATIC", L"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
    CCustomOccManager manager(true);
    std::unique_ptr<COleControlSite> pSite(manager.CreateSite(&host));
    IDocHostUIHandler* pHandler = nullptr;
    ASSERT_EQ(pSite->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(&pHandler)), S_OK);
    IDocHostShowUI* pShowUI = nullptr;
    // The show-UI interface by its number (the import libraries here lack its name).
    const IID iidShowUI = {0xC4D244B0, 0xD43E, 0x11CF, {0x89, 0x3B, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x1A}};
    ASSERT_EQ(pHandler->QueryInterface(iidShowUI, reinterpret_cast<void**>(&pShowUI)), S_OK);
    IOleClientSite* pClient = nullptr;
    EXPECT_EQ(pShowUI->QueryInterface(IID_IOleClientSite, reinterpret_cast<void**>(&pClient)), S_OK);
    EXPECT_EQ(pClient, static_cast<IOleClientSite*>(pSite.get()));

    POINT pt = {};
    EXPECT_EQ(pHandler->ShowContextMenu(0, &pt, nullptr, nullptr), S_OK);
    DOCHOSTUIINFO info = {sizeof(info)};
    EXPECT_EQ(pHandler->GetHostInfo(&info), S_OK);
    EXPECT_EQ(info.dwFlags, static_cast<DWORD>(DOCHOSTUIFLAG_NO3DBORDER));
    EXPECT_EQ(info.dwDoubleClick, static_cast<DWORD>(DOCHOSTUIDBLCLK_DEFAULT));
    LRESULT lr = 0;
    EXPECT_EQ(pShowUI->ShowMessage(host.m_hWnd, const_cast<LPOLESTR>(L"alert"), nullptr, 0, nullptr, 0, &lr), S_OK);
    EXPECT_EQ(pHandler->EnableModeless(TRUE), E_NOTIMPL);
    IDispatch* pExternal = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(pHandler->GetExternal(&pExternal), E_NOTIMPL);
    EXPECT_EQ(pExternal, nullptr);

    // Keys: the browser may have F5 and Ctrl+O/P/N only while they are not
    // down; any other key goes to it.
    auto keyDown = [](WORD vk) { return MSG{nullptr, WM_KEYDOWN, vk, 0, 0, {}}; };
    auto press = [](WORD vk, bool bDown) {
        INPUT in = {};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = bDown ? 0 : KEYEVENTF_KEYUP;
        ::SendInput(1, &in, sizeof(in));
        WaitUntil([&] { return ((::GetAsyncKeyState(vk) & 0x8000) != 0) == bDown; }, 1000);
    };
    MSG m = keyDown(VK_F5);
    ::SetForegroundWindow(host.m_hWnd);
    press(VK_F5, true);
    EXPECT_EQ(pHandler->TranslateAccelerator(&m, nullptr, 0), S_OK);
    press(VK_F5, false);
    press(VK_CONTROL, true);
    for (const WORD vk : {WORD('O'), WORD('P'), WORD('N'), WORD('A')}) {
        press(vk, true);
        m = keyDown(vk);
        EXPECT_EQ(pHandler->TranslateAccelerator(&m, nullptr, 0), vk == 'A' ? S_FALSE : S_OK) << char(vk);
        press(vk, false);
    }
    press(VK_CONTROL, false);
    m = keyDown('O');
    EXPECT_EQ(pHandler->TranslateAccelerator(&m, nullptr, 0), S_FALSE);

    pClient->Release();
    pShowUI->Release();
    pHandler->Release();
    pSite.reset();
    host.DestroyWindow();
}

// Clicks a link of a page view as a user does (the view's object is read
// from the driver's thread once the page is laid out).
bool ClickLink(const CHtmlPageCtrl* pView, int nLink)
{
    RECT rcLink = {};
    if (!pView || !pView->LinkRect(nLink, &rcLink))
        return false;
    POINT pt = {rcLink.left + 3, (rcLink.top + rcLink.bottom) / 2};
    ::ClientToScreen(pView->m_hWnd, &pt);
    Click(pt.x, pt.y);
    return true;
}

class HtmlControlsGui : public testing::Test {
protected:
    void SetUp() override
    {
        PlatSetModulePathForTest((m_dir.Path() / "Zeltrix.exe").wstring());
        std::ofstream(m_dir / "page.html", std::ios::binary)
            << "<h1>Page</h1><p><a href=\"APP:ButtonOK\">Done</a></p>"
               "<p><a href=\"https://www.example.test/more\">More</a></p>";
    }
    void TearDown() override
    {
        PlatSetModulePathForTest(L"");
        Pump(50);
    }
    CRecordShell m_shell;
    zxtest::TempDir m_dir;
};

// The page dialog: without a page of its own it shows its resource page; a
// page it was given replaces it; its OK element ends it with IDOK; Esc and
// the close box leave a shown page open, and close a window whose page is
// missing.
TEST_F(HtmlControlsGui, PageDialogButtonsWayOutAndLayout)
{
    // The resource page, closed by its own OK.
    std::wstring strText;
    std::vector<std::string> layout;
    bool bClosedByLink = false;
    bool bLink = false;
    CHtmlDlg dlgResource;
    dlgResource.SetRect(RECT{100, 100, 500, 400});
    INT_PTR nResult = RunModalWithDriver([&] { return dlgResource.DoModal(); },
        [&](HWND hDlg) {
            HWND hView = ::GetDlgItem(hDlg, IDC_HTML_PLACEHOLDER);
            strText = WindowText(hView);
            ::Sleep(300);
            SaveWindowScreenshot(hDlg, "html-dialog-" + std::to_string(ScreenDpi()) + "dpi");
            layout = CheckLayoutWrapped(hDlg);
            RECT rc;
            ::GetWindowRect(hDlg, &rc);
            EXPECT_EQ(rc.left, 100);
            EXPECT_EQ(rc.right - rc.left, 400);
            KeyPress(VK_ESCAPE);
            ::Sleep(400);
            EXPECT_TRUE(::IsWindowVisible(hDlg)) << "Esc closed a window whose page has its own way out";
            ::PostMessageW(hDlg, WM_CLOSE, 0, 0);
            ::Sleep(400);
            EXPECT_TRUE(::IsWindowVisible(hDlg));
            bLink = ClickLink(dlgResource.Host().PageView(), 0);
            bClosedByLink = WaitUntil([&] { return Gone(hDlg); }, 3000);
            // A window left open would hold the test: OK ends it.
            if (!bClosedByLink)
                ::PostMessageW(hDlg, WM_COMMAND, IDOK, 0);
        });
    EXPECT_TRUE(bLink);
    EXPECT_TRUE(bClosedByLink) << Narrow(strText);
    EXPECT_EQ(strText, L"OK\r\n\r\nCancel");
    EXPECT_TRUE(layout.empty()) << (layout.empty() ? "" : layout[0]);
    EXPECT_EQ(nResult, IDOK);

    // A page of the owner's: its "APP:ButtonOK" link is the OK element.
    CHtmlDlg dlgPage;
    dlgPage.SetPage((m_dir.Path() / "page.html").wstring());
    nResult = RunModalWithDriver([&] { return dlgPage.DoModal(); },
        [&](HWND hDlg) {
            HWND hView = ::GetDlgItem(hDlg, IDC_HTML_PLACEHOLDER);
            strText = WindowText(hView);
            bLink = ClickLink(dlgPage.Host().PageView(), 0);
            bClosedByLink = WaitUntil([&] { return Gone(hDlg); }, 3000);
            if (!bClosedByLink)
                ::PostMessageW(hDlg, WM_COMMAND, IDOK, 0);
        });
    EXPECT_TRUE(bLink);
    EXPECT_TRUE(bClosedByLink) << Narrow(strText);
    EXPECT_EQ(strText, L"Page\r\n\r\nDone\r\n\r\nMore");
    EXPECT_EQ(nResult, IDOK);

    // A page that is not there: Esc closes the window.
    bool bClosed = false;
    RunModalWithDriver(
        [&] {
            CHtmlDlg dlg;
            dlg.SetPage((m_dir.Path() / "missing.html").wstring());
            return dlg.DoModal();
        },
        [&](HWND hDlg) {
            PressAndWaitGone(hDlg, VK_ESCAPE);
            bClosed = Gone(hDlg);
            if (!bClosed)
                ::PostMessageW(hDlg, WM_COMMAND, IDOK, 0);
        });
    EXPECT_TRUE(bClosed);
}

// A page control made from a dialog's static 1178: an "app:" link (any
// letter case) reaches OnAppCmd and the page stays; a web link goes to the
// browser; a dialog without static 1178 gets no control.
class CAppCmdCtrl : public CHtmlCtrl {
public:
    void OnAppCmd(const std::wstring& strCmd) override { m_cmds.push_back(strCmd); }
    std::vector<std::wstring> m_cmds;
};

TEST_F(HtmlControlsGui, PageControlInPlaceOfItsStatic)
{
    CAppCmdCtrl html;
    std::wstring strAfter;
    RunModalWithDriver(
        [&] {
            class CPageDlg : public CDialog {
            public:
                CPageDlg(CAppCmdCtrl* p) : CDialog(5082, nullptr), m_p(p) {}
                BOOL OnInitDialog() override
                {
                    CDialog::OnInitDialog();
                    m_bMade = m_p->CreateFromStatic(this);
                    m_p->Navigate(PlatGetModuleFolderW() + L"\\page.html");
                    return TRUE;
                }
                CAppCmdCtrl* m_p;
                BOOL m_bMade = FALSE;
            } page(&html);
            return page.DoModal();
        },
        [&](HWND hDlg) {
            HWND hView = ::GetDlgItem(hDlg, IDC_HTML_PLACEHOLDER);
            for (int nLink : {0, 1}) {
                ClickLink(html.PageView(), nLink);
                ::Sleep(300);
            }
            strAfter = WindowText(hView);
            ::PostMessageW(hDlg, WM_COMMAND, IDCANCEL, 0);
        });
    EXPECT_EQ(html.m_cmds, std::vector<std::wstring>{L"ButtonOK"});
    EXPECT_EQ(strAfter, L"Page\r\n\r\nDone\r\n\r\nMore");
    EXPECT_EQ(m_shell.Opened(), std::vector<std::wstring>{L"https://www.example.test/more"});

    // No static 1178: nothing is made.
    CAppCmdCtrl none;
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, L"STATIC", L"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
    EXPECT_FALSE(none.CreateFromStatic(&parent));
    EXPECT_EQ(none.GetSafeHwnd(), nullptr);
    parent.DestroyWindow();
}

} // namespace

// One page shown in a window: by the system's web browser control where it
// and its HTML engine exist (webbrowser.h), otherwise by our own page view
// (htmlpagectrl.h), which shows the page's text and links and runs no
// script. The owner speaks to either through this object: it makes the
// shown window (with the id it gives, so the window is the dialog's control
// of that id), sends it to pages, and hears of every navigation a page
// starts before it happens.
//
// On the page view a clicked link the owner's hook does not take follows the
// browser's rules as far as the view can: a page of the shown page's folder
// is shown, a web address opens in the user's browser, anything else is
// refused (and logged).
//
//     m_host.SetNavigateHook([this](const std::wstring& strUrl) { return OnLink(strUrl); });
//     m_host.Create(WS_CHILD | WS_VISIBLE, rc, this, IDC_VIEW);
//     m_host.Navigate(strFolder + L"\\news.html");
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "afx/htmlpagectrl.h"
#include "afx/webbrowser.h"

class CHtmlViewHost {
public:
    // The address a page asked for (a link's target as written on the page
    // view, the whole URL on the browser); true when the hook took it.
    typedef std::function<bool(const std::wstring& strUrl)> NavigateHook;

    CHtmlViewHost();
    virtual ~CHtmlViewHost();
    CHtmlViewHost(const CHtmlViewHost&) = delete;
    CHtmlViewHost& operator=(const CHtmlViewHost&) = delete;

    // Makes the shown window; bBrowser false asks for the page view even
    // where the browser exists. False when no window could be made.
    bool CreateView(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID, bool bBrowser = true);
    bool Navigate(const std::wstring& strAddress);
    // The program's own HTML resource of that id.
    bool NavigateResource(UINT nResourceId);
    bool Refresh();
    void SetNavigateHook(NavigateHook fn) { m_fnHook = std::move(fn); }
    // No border and no scroll bars on the browser (the page view keeps its bar).
    void SetPlainFrame(bool bPlain);

    // The shown window (null before CreateView).
    CWnd* View() const;
    HWND GetSafeHwnd() const { return View() ? View()->m_hWnd : nullptr; }
    CHtmlPageCtrl* PageView() const { return m_pPage.get(); }
    CWebBrowserCtrl* BrowserView() const { return m_pBrowser.get(); }
    // The last page was read and shown.
    bool PageShown() const;
    const std::wstring& Address() const { return m_strAddress; }
    void MoveView(const RECT& rc);
    void DestroyView();

protected:
    // A link of the page view that the hook left.
    void FollowLink(const std::wstring& strHref);
    bool OnNavigate(const std::wstring& strUrl);

    std::unique_ptr<CHtmlPageCtrl> m_pPage;
    std::unique_ptr<CWebBrowserCtrl> m_pBrowser;
    NavigateHook m_fnHook;
    std::wstring m_strAddress;
    bool m_bPlainFrame = false;
    bool m_bShown = false;
};

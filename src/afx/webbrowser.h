// The system's web browser control in a child window of its own: the road
// for showing a page where the control and its HTML engine exist. Its site
// comes from the control-container manager enabled when it is created
// (afxocc.h), so the window that hosts it decides how the browser's host
// questions are answered. Every navigation the page starts (a link, a
// script) first goes to the owner's hook, which may take it instead.
//
//     if (CWebBrowserCtrl::Available()) {
//         m_browser.Create(WS_CHILD | WS_VISIBLE, rc, this, IDC_VIEW);
//         m_browser.SetNavigateHook([this](const std::wstring& strUrl) { return OnLink(strUrl); });
//         m_browser.Navigate(L"C:\\Zeltrix\\html\\page.html");
//     }
#pragma once

#include <exdisp.h>

#include <functional>
#include <memory>
#include <string>

#include "afx/afxocc.h"

class CWebBrowserCtrl : public CWnd {
    DECLARE_DYNAMIC(CWebBrowserCtrl)
public:
    // The address the page asked for; true when the hook took it (the
    // browser then does not go there).
    typedef std::function<bool(const std::wstring& strUrl)> NavigateHook;

    CWebBrowserCtrl();
    ~CWebBrowserCtrl() override;

    // Whether this system can show pages in the browser control: its HTML
    // engine and the control itself can be created (asked once).
    static bool Available();

    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    // A local path (optionally with a query) or a web address.
    bool Navigate(const std::wstring& strAddress);
    bool Refresh();
    void SetNavigateHook(NavigateHook fn) { m_fnHook = std::move(fn); }
    // The host flags a site gives the browser besides its own (the plain
    // frame: no border, no scroll bars).
    void SetExtraHostFlags(DWORD dwFlags) { m_dwExtraHostFlags = dwFlags; }
    DWORD ExtraHostFlags() const { return m_dwExtraHostFlags; }
    // The browser's current address, empty when there is none.
    std::wstring LocationUrl() const;
    // The last navigation failed (a missing page, no engine).
    bool Failed() const { return m_bFailed; }
    IWebBrowser2* Browser() const { return m_pBrowser; }

    // What the control's events report (called by its event sink).
    bool OnBeforeNavigate(const std::wstring& strUrl);
    void OnNavigateError() { m_bFailed = true; }

    // A local path as the file address the browser opens ("file:///C:/..."),
    // its query kept; other addresses unchanged.
    static std::wstring FileUrlOf(const std::wstring& strAddress);
    // The local path of a file address ("file:///C:/x/y.html?q" gives
    // "C:\x\y.html?q"); other addresses unchanged.
    static std::wstring PathOfFileUrl(const std::wstring& strUrl);

protected:
    BOOL PreTranslateMessage(MSG* pMsg) override;
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnDestroy();

    void Disconnect();

    class CEvents;
    std::unique_ptr<COleControlSite> m_pSite;
    std::unique_ptr<CEvents> m_pEvents;
    IWebBrowser2* m_pBrowser = nullptr;
    IConnectionPoint* m_pPoint = nullptr;
    DWORD m_dwCookie = 0;
    DWORD m_dwExtraHostFlags = 0;
    NavigateHook m_fnHook;
    bool m_bOwnNavigation = false;
    bool m_bFailed = false;

    DECLARE_MESSAGE_MAP()
};

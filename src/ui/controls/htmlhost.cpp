#include "ui/controls/htmlhost.h"

#include <mshtmhst.h>

#include "engine/report/logfile.h"
#include "platform/textconv.h"
#include "services/weblink.h"
#include "uimodel/htmlpage.h"

CHtmlViewHost::CHtmlViewHost() = default;

CHtmlViewHost::~CHtmlViewHost()
{
    DestroyView();
}

bool CHtmlViewHost::CreateView(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID, bool bBrowser)
{
    DestroyView();
    if (bBrowser && CWebBrowserCtrl::Available()) {
        auto pBrowser = std::make_unique<CWebBrowserCtrl>();
        pBrowser->SetExtraHostFlags(m_bPlainFrame ? DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO : 0);
        pBrowser->SetNavigateHook([this](const std::wstring& strUrl) { return OnNavigate(strUrl); });
        if (pBrowser->Create(dwStyle, rect, pParentWnd, nID) && pBrowser->Browser()) {
            m_pBrowser = std::move(pBrowser);
            return true;
        }
        // The control did not come up after all: the page view shows the page.
        if (pBrowser->m_hWnd)
            pBrowser->DestroyWindow();
        GetObjectLog()->Write("%s: the browser control did not start; the page view shows the page.", ZX_LOC);
    }
    auto pPage = std::make_unique<CHtmlPageCtrl>();
    if (!pPage->Create(dwStyle, rect, pParentWnd, nID))
        return false;
    pPage->SetLinkHandler([this](const std::wstring& strHref) {
        if (!OnNavigate(strHref))
            FollowLink(strHref);
    });
    m_pPage = std::move(pPage);
    return true;
}

CWnd* CHtmlViewHost::View() const
{
    if (m_pBrowser)
        return m_pBrowser.get();
    return m_pPage.get();
}

void CHtmlViewHost::SetPlainFrame(bool bPlain)
{
    m_bPlainFrame = bPlain;
    if (m_pBrowser)
        m_pBrowser->SetExtraHostFlags(bPlain ? DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO : 0);
}

bool CHtmlViewHost::Navigate(const std::wstring& strAddress)
{
    m_strAddress = strAddress;
    if (m_pBrowser)
        m_bShown = m_pBrowser->Navigate(strAddress);
    else
        m_bShown = m_pPage && m_pPage->Navigate(strAddress);
    if (!m_bShown)
        GetObjectLog()->Write("%s: page not shown: %s", ZX_LOC, PlatWideToNarrow(strAddress).c_str());
    return m_bShown;
}

bool CHtmlViewHost::NavigateResource(UINT nResourceId)
{
    if (m_pBrowser) {
        wchar_t szModule[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, szModule, MAX_PATH);
        return Navigate(std::wstring(L"res://") + szModule + L"/#23/#" + std::to_wstring(nResourceId));
    }
    m_strAddress = L"res:" + std::to_wstring(nResourceId);
    HRSRC hRes = ::FindResourceW(nullptr, MAKEINTRESOURCEW(nResourceId), MAKEINTRESOURCEW(23));
    HGLOBAL hData = hRes ? ::LoadResource(nullptr, hRes) : nullptr;
    const char* pData = hData ? static_cast<const char*>(::LockResource(hData)) : nullptr;
    m_bShown = pData && m_pPage;
    if (m_bShown)
        m_pPage->ShowMarkup(std::string(pData, ::SizeofResource(nullptr, hRes)), m_strAddress);
    else
        GetObjectLog()->Write("%s: page resource %u not found.", ZX_LOC, nResourceId);
    return m_bShown;
}

bool CHtmlViewHost::Refresh()
{
    if (m_pBrowser)
        return m_pBrowser->Refresh();
    return m_pPage && (m_bShown = m_pPage->Refresh());
}

bool CHtmlViewHost::PageShown() const
{
    if (m_pBrowser)
        return m_bShown && !m_pBrowser->Failed();
    return m_bShown;
}

void CHtmlViewHost::MoveView(const RECT& rc)
{
    if (CWnd* p = View(); p && p->m_hWnd)
        p->SetWindowPos(nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                        SWP_NOZORDER | SWP_NOACTIVATE);
}

void CHtmlViewHost::DestroyView()
{
    if (m_pBrowser && m_pBrowser->m_hWnd)
        m_pBrowser->DestroyWindow();
    if (m_pPage && m_pPage->m_hWnd)
        m_pPage->DestroyWindow();
    m_pBrowser.reset();
    m_pPage.reset();
    m_bShown = false;
}

bool CHtmlViewHost::OnNavigate(const std::wstring& strUrl)
{
    return m_fnHook && m_fnHook(strUrl);
}

void CHtmlViewHost::FollowLink(const std::wstring& strHref)
{
    // A page of the shown page's folder, as a browser would open it.
    const std::wstring strPage = uim::UrlWithoutQuery(m_strAddress);
    const size_t nSlash = strPage.find_last_of(L"\\/");
    if (nSlash != std::wstring::npos) {
        const std::wstring strNext = uim::ResolveLocalPage(strHref, strPage.substr(0, nSlash));
        if (!strNext.empty()) {
            Navigate(strNext);
            return;
        }
    }
    // The page view cannot show a web page: the user's browser does.
    if (IsWebAddress(strHref)) {
        OpenWebAddress(strHref);
        return;
    }
    GetObjectLog()->Write("%s: link not followed: %s", ZX_LOC, PlatWideToNarrow(strHref).c_str());
}

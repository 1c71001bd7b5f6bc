#include "afx/webbrowser.h"

#include <exdispid.h>
#include <mshtml.h>

#include <cwctype>

namespace {

// The HTML engine's document class (mshtml), which the import libraries here lack.
const CLSID kClsidHtmlDocument = {0x25336920, 0x03F9, 0x11CF, {0x8F, 0xD0, 0x00, 0xAA, 0x00, 0x68, 0x6F, 0x13}};

} // namespace

IMPLEMENT_DYNAMIC(CWebBrowserCtrl, CWnd)

BEGIN_MESSAGE_MAP(CWebBrowserCtrl, CWnd)
    ON_WM_SIZE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

// The sink of the control's DWebBrowserEvents2: it hands the navigations and
// their failures to the window. Owned by the window; its count only counts.
class CWebBrowserCtrl::CEvents : public IDispatch {
public:
    explicit CEvents(CWebBrowserCtrl* pOwner) : m_pOwner(pOwner) {}
    virtual ~CEvents() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
            IsEqualIID(riid, DIID_DWebBrowserEvents2)) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_nRefs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--m_nRefs); }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pn) override
    {
        if (pn)
            *pn = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* pParams, VARIANT*, EXCEPINFO*,
                                     UINT*) override
    {
        if (!pParams || !m_pOwner)
            return S_OK;
        if (dispid == DISPID_BEFORENAVIGATE2 && pParams->cArgs == 7) {
            // Arguments arrive last first: the URL is the second, the cancel flag the last.
            const std::wstring strUrl = TextOf(pParams->rgvarg[5]);
            VARIANT& cancel = pParams->rgvarg[0];
            if (m_pOwner->OnBeforeNavigate(strUrl) && cancel.vt == (VT_BOOL | VT_BYREF) && cancel.pboolVal)
                *cancel.pboolVal = VARIANT_TRUE;
        } else if (dispid == DISPID_NAVIGATEERROR) {
            m_pOwner->OnNavigateError();
        }
        return S_OK;
    }

private:
    static std::wstring TextOf(const VARIANT& v)
    {
        const VARIANT* p = &v;
        if (p->vt == (VT_VARIANT | VT_BYREF) && p->pvarVal)
            p = p->pvarVal;
        if (p->vt == VT_BSTR && p->bstrVal)
            return std::wstring(p->bstrVal, ::SysStringLen(p->bstrVal));
        if (p->vt == (VT_BSTR | VT_BYREF) && p->pbstrVal && *p->pbstrVal)
            return std::wstring(*p->pbstrVal, ::SysStringLen(*p->pbstrVal));
        return std::wstring();
    }

    CWebBrowserCtrl* m_pOwner;
    long m_nRefs = 0;
};

CWebBrowserCtrl::CWebBrowserCtrl() = default;

CWebBrowserCtrl::~CWebBrowserCtrl()
{
    Disconnect();
}

bool CWebBrowserCtrl::Available()
{
    static const bool s_bAvailable = [] {
        if (!AfxOleInitOnce())
            return false;
        // The HTML engine first: without it the control would show nothing.
        IUnknown* pDocument = nullptr;
        if (FAILED(::CoCreateInstance(kClsidHtmlDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      reinterpret_cast<void**>(&pDocument))) ||
            !pDocument)
            return false;
        pDocument->Release();
        IUnknown* pBrowser = nullptr;
        if (FAILED(::CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      reinterpret_cast<void**>(&pBrowser))) ||
            !pBrowser)
            return false;
        pBrowser->Release();
        return true;
    }();
    return s_bAvailable;
}

BOOL CWebBrowserCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    const wchar_t* pszClass = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW));
    if (!CWnd::CreateEx(0, pszClass, L"", dwStyle | WS_CLIPCHILDREN, rect, pParentWnd, nID))
        return FALSE;
    COccManager* pManager = AfxGetControlContainer();
    COccManager plain;
    m_pSite.reset((pManager ? pManager : &plain)->CreateSite(this));
    if (FAILED(m_pSite->CreateControl(CLSID_WebBrowser))) {
        m_bFailed = true;
        return TRUE;
    }
    IUnknown* pUnknown = m_pSite->GetControlUnknown();
    if (FAILED(pUnknown->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&m_pBrowser))))
        m_pBrowser = nullptr;
    IConnectionPointContainer* pContainer = nullptr;
    if (SUCCEEDED(pUnknown->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&pContainer)))) {
        if (SUCCEEDED(pContainer->FindConnectionPoint(DIID_DWebBrowserEvents2, &m_pPoint))) {
            m_pEvents = std::make_unique<CEvents>(this);
            if (FAILED(m_pPoint->Advise(m_pEvents.get(), &m_dwCookie)))
                m_dwCookie = 0;
        }
        pContainer->Release();
    }
    return TRUE;
}

std::wstring CWebBrowserCtrl::FileUrlOf(const std::wstring& strAddress)
{
    const bool bDrive = strAddress.size() >= 3 && std::iswalpha(strAddress[0]) && strAddress[1] == L':' &&
                        (strAddress[2] == L'\\' || strAddress[2] == L'/');
    if (!bDrive)
        return strAddress;
    std::wstring str = L"file:///";
    for (wchar_t ch : strAddress)
        str += ch == L'\\' ? L'/' : ch;
    return str;
}

std::wstring CWebBrowserCtrl::PathOfFileUrl(const std::wstring& strUrl)
{
    std::wstring strLower;
    for (size_t i = 0; i < strUrl.size() && i < 8; ++i)
        strLower += static_cast<wchar_t>(std::towlower(strUrl[i]));
    if (strLower != L"file:///")
        return strUrl;
    std::wstring str;
    for (size_t i = 8; i < strUrl.size(); ++i)
        str += strUrl[i] == L'/' ? L'\\' : strUrl[i];
    return str;
}

bool CWebBrowserCtrl::Navigate(const std::wstring& strAddress)
{
    if (!m_pBrowser)
        return false;
    m_bFailed = false;
    BSTR bstr = ::SysAllocString(FileUrlOf(strAddress).c_str());
    VARIANT empty;
    ::VariantInit(&empty);
    m_bOwnNavigation = true;
    const HRESULT hr = m_pBrowser->Navigate(bstr, &empty, &empty, &empty, &empty);
    m_bOwnNavigation = false;
    ::SysFreeString(bstr);
    return SUCCEEDED(hr) && !m_bFailed;
}

bool CWebBrowserCtrl::Refresh()
{
    return m_pBrowser && SUCCEEDED(m_pBrowser->Refresh());
}

std::wstring CWebBrowserCtrl::LocationUrl() const
{
    if (!m_pBrowser)
        return std::wstring();
    BSTR bstr = nullptr;
    std::wstring str;
    if (SUCCEEDED(m_pBrowser->get_LocationURL(&bstr)) && bstr)
        str.assign(bstr, ::SysStringLen(bstr));
    ::SysFreeString(bstr);
    return str;
}

bool CWebBrowserCtrl::OnBeforeNavigate(const std::wstring& strUrl)
{
    // The program's own navigations go where they were sent.
    if (m_bOwnNavigation)
        return false;
    return m_fnHook && m_fnHook(strUrl);
}

BOOL CWebBrowserCtrl::PreTranslateMessage(MSG* pMsg)
{
    // Keys for the page (Tab, Enter, the arrows) go to the browser first.
    if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST && m_pBrowser &&
        (pMsg->hwnd == m_hWnd || ::IsChild(m_hWnd, pMsg->hwnd))) {
        IOleInPlaceActiveObject* pActive = nullptr;
        if (SUCCEEDED(m_pBrowser->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&pActive)))) {
            const HRESULT hr = pActive->TranslateAccelerator(pMsg);
            pActive->Release();
            if (hr == S_OK)
                return TRUE;
        }
    }
    return CWnd::PreTranslateMessage(pMsg);
}

void CWebBrowserCtrl::OnSize(UINT, int cx, int cy)
{
    if (m_pSite)
        m_pSite->MoveControl(RECT{0, 0, cx, cy});
}

void CWebBrowserCtrl::Disconnect()
{
    if (m_pPoint) {
        if (m_dwCookie)
            m_pPoint->Unadvise(m_dwCookie);
        m_pPoint->Release();
        m_pPoint = nullptr;
        m_dwCookie = 0;
    }
    if (m_pBrowser) {
        m_pBrowser->Release();
        m_pBrowser = nullptr;
    }
    if (m_pSite)
        m_pSite->DestroyControl();
    m_pSite.reset();
    m_pEvents.reset();
}

void CWebBrowserCtrl::OnDestroy()
{
    // The control lets go of its site and its sink while the window still exists.
    Disconnect();
    CWnd::OnDestroy();
}

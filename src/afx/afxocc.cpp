#include "afx/afxocc.h"

namespace {

COccManager* g_pOccManager = nullptr;

} // namespace

void AfxEnableControlContainer(COccManager* pManager)
{
    g_pOccManager = pManager;
}

COccManager* AfxGetControlContainer()
{
    return g_pOccManager;
}

bool AfxOleInitOnce()
{
    // Per thread: the user-interface thread initialises OLE once and keeps it.
    static thread_local int s_nState = 0;
    if (s_nState == 0) {
        const HRESULT hr = ::OleInitialize(nullptr);
        s_nState = SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE ? 1 : -1;
    }
    return s_nState > 0;
}

COleControlSite::COleControlSite(CWnd* pCtrlCont) : m_pCtrlCont(pCtrlCont) {}

COleControlSite::~COleControlSite()
{
    DestroyControl();
}

HRESULT COleControlSite::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
        *ppv = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceSite))
        *ppv = static_cast<IOleInPlaceSite*>(this);
    else if (IsEqualIID(riid, IID_IOleInPlaceUIWindow) || IsEqualIID(riid, IID_IOleInPlaceFrame))
        *ppv = static_cast<IOleInPlaceFrame*>(this);
    else
        return QueryExtraInterface(riid, ppv);
    AddRef();
    return S_OK;
}

HRESULT COleControlSite::QueryExtraInterface(REFIID, void** ppv)
{
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT COleControlSite::GetContainer(IOleContainer** pp)
{
    if (pp)
        *pp = nullptr;
    return E_NOINTERFACE;
}

HRESULT COleControlSite::GetWindow(HWND* phwnd)
{
    if (!phwnd)
        return E_POINTER;
    *phwnd = m_pCtrlCont ? m_pCtrlCont->m_hWnd : nullptr;
    return *phwnd ? S_OK : E_FAIL;
}

HRESULT COleControlSite::GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, LPRECT prcPos,
                                          LPRECT prcClip, LPOLEINPLACEFRAMEINFO pFrameInfo)
{
    if (!ppFrame || !ppDoc || !prcPos || !prcClip || !pFrameInfo)
        return E_POINTER;
    *ppFrame = static_cast<IOleInPlaceFrame*>(this);
    AddRef();
    *ppDoc = nullptr;
    ::GetClientRect(m_pCtrlCont->m_hWnd, prcPos);
    *prcClip = *prcPos;
    pFrameInfo->cb = sizeof(OLEINPLACEFRAMEINFO);
    pFrameInfo->fMDIApp = FALSE;
    pFrameInfo->hwndFrame = ::GetAncestor(m_pCtrlCont->m_hWnd, GA_ROOT);
    pFrameInfo->haccel = nullptr;
    pFrameInfo->cAccelEntries = 0;
    return S_OK;
}

HRESULT COleControlSite::OnPosRectChange(LPCRECT prc)
{
    if (m_pInPlace && prc)
        m_pInPlace->SetObjectRects(prc, prc);
    return S_OK;
}

HRESULT COleControlSite::CreateControl(REFCLSID clsid)
{
    if (m_pObject)
        return E_UNEXPECTED;
    if (!AfxOleInitOnce())
        return CO_E_NOTINITIALIZED;
    HRESULT hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                    reinterpret_cast<void**>(&m_pObject));
    if (FAILED(hr)) {
        m_pObject = nullptr;
        return hr;
    }
    hr = m_pObject->SetClientSite(this);
    RECT rc;
    ::GetClientRect(m_pCtrlCont->m_hWnd, &rc);
    if (SUCCEEDED(hr))
        hr = m_pObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, m_pCtrlCont->m_hWnd, &rc);
    if (SUCCEEDED(hr))
        hr = m_pObject->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&m_pInPlace));
    if (FAILED(hr)) {
        m_pInPlace = nullptr;
        DestroyControl();
    }
    return hr;
}

void COleControlSite::MoveControl(const RECT& rc)
{
    if (m_pInPlace)
        m_pInPlace->SetObjectRects(&rc, &rc);
}

void COleControlSite::DestroyControl()
{
    if (m_pInPlace) {
        m_pInPlace->InPlaceDeactivate();
        m_pInPlace->Release();
        m_pInPlace = nullptr;
    }
    if (m_pObject) {
        m_pObject->Close(OLECLOSE_NOSAVE);
        m_pObject->SetClientSite(nullptr);
        m_pObject->Release();
        m_pObject = nullptr;
    }
}

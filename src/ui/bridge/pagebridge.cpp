#include "ui/bridge/pagebridge.h"

#include <atomic>
#include <cwctype>

#include "afx/webbrowser.h"
#include "engine/core/engine.h"
#include "engine/lang/langfmt.h"
#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "services/weblink.h"
#include "uimodel/maincmds.h"
#include "uimodel/pagecalls.h"

namespace {

// The browser's show-UI interface, which the import libraries here lack.
const IID kIidDocHostShowUI = {0xC4D244B0, 0xD43E, 0x11CF, {0x89, 0x3B, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x1A}};

std::atomic<HWND> g_hWin11Check{nullptr};
std::atomic<HWND> g_hWin11Main{nullptr};
std::atomic<bool> g_bWin11Conversion{false};

// Argument i of a call, counted from the first, as text; false when the
// call brought fewer arguments or that one is not a text.
bool ArgText(const DISPPARAMS* pParams, UINT i, std::wstring* pOut)
{
    if (!pParams || !pParams->rgvarg || i >= pParams->cArgs)
        return false;
    const VARIANT* p = &pParams->rgvarg[pParams->cArgs - 1 - i];
    if (p->vt == (VT_VARIANT | VT_BYREF) && p->pvarVal)
        p = p->pvarVal;
    const BSTR* pb = p->vt == VT_BSTR ? &p->bstrVal : p->vt == (VT_BSTR | VT_BYREF) ? p->pbstrVal : nullptr;
    if (!pb)
        return false;
    pOut->assign(*pb ? *pb : L"", *pb ? ::SysStringLen(*pb) : 0);
    return true;
}

void AnswerTrue(VARIANT* pResult)
{
    if (!pResult)
        return;
    ::VariantInit(pResult);
    pResult->vt = VT_BOOL;
    pResult->boolVal = 1;
}

// The number of the disk that holds the running Windows in the current
// layout; 0 when no layout names one.
int SystemDiskNumber()
{
    IManager* pMgr = GetManager();
    IDiskMgr* pLast = pMgr ? pMgr->GetLast() : nullptr;
    for (IDisk* d = pLast ? pLast->GetFirstDisk() : nullptr; d; d = pLast->GetNextDisk())
        if (d->IsSystemDisk())
            return d->GetDiskIndex();
    return 0;
}

// Converting the system disk changes the disks: the user says yes first.
bool ConfirmConversion(HWND hOwner)
{
    const std::wstring strText = FormatCheckedKey(
        L"8950", "d", L"Windows 11 needs the system disk, disk %d, in GPT style. Convert it from MBR to GPT?",
        SystemDiskNumber());
    const std::wstring strCaption = GetObjectLang()->GetString(L"1609");
    return ::MessageBoxW(hOwner, strText.c_str(), strCaption.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

} // namespace

CImpIDispatch* GetPageBridge()
{
    static CImpIDispatch s_bridge;
    return &s_bridge;
}

void SetWin11BridgeWindows(HWND hCheck, HWND hMain)
{
    g_hWin11Check = hCheck;
    g_hWin11Main = hMain;
}

HWND GetWin11CheckWindow()
{
    return g_hWin11Check;
}

HWND GetWin11MainWindow()
{
    return g_hWin11Main;
}

void SetWin11ConversionAsked(bool bAsked)
{
    g_bWin11Conversion = bAsked;
}

bool GetWin11ConversionAsked()
{
    return g_bWin11Conversion;
}

BOOL OpenUrlText(const std::wstring& strUrl)
{
    return OpenWebAddress(strUrl.size() > 259 ? strUrl.substr(0, 259) : strUrl);
}

HRESULT CImpIDispatch::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IUnknown)) {
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT CImpIDispatch::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId)
{
    if (!rgszNames || !rgDispId)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < cNames; ++i) {
        rgDispId[i] = rgszNames[i] ? uim::PageCallId(rgszNames[i]) : uim::PageCallUnknown;
        if (rgDispId[i] == uim::PageCallUnknown) {
            rgDispId[i] = DISPID_UNKNOWN;
            hr = DISP_E_UNKNOWNNAME;
        }
    }
    return hr;
}

HRESULT CImpIDispatch::Invoke(DISPID dispid, REFIID, LCID, WORD wFlags, DISPPARAMS* pParams, VARIANT* pResult,
                              EXCEPINFO*, UINT*)
{
    if (dispid < 1 || dispid > uim::kPageCallCount)
        return S_OK;
    if (!(wFlags & DISPATCH_METHOD)) {
        if (wFlags & DISPATCH_PROPERTYGET)
            AnswerTrue(pResult);
        return S_OK;
    }
    std::wstring strArg;
    switch (dispid) {
    case uim::PageCallIsOurCustomBrowser:
        AnswerTrue(pResult);
        break;
    case uim::PageCallClose:
        break;
    case uim::PageCallCustomFunctionWithParams:
        ArgText(pParams, 0, &strArg);
        break;
    case uim::PageCallOpenURL:
        if (ArgText(pParams, 0, &strArg))
            OpenURL(strArg);
        break;
    default:
        // The pages' own functions, dialogs and the direct conversion request
        // are accepted and do nothing: no action of the program hangs on them.
        ArgText(pParams, 0, &strArg);
        GetObjectLog()->Write("%s: page call %s not served.", ZX_LOC,
                              PlatWideToNarrow(uim::PageCallName(dispid)).c_str());
        break;
    }
    return S_OK;
}

void CImpIDispatch::OpenURL(const std::wstring& strUrl)
{
    const HWND hCheck = g_hWin11Check;
    const HWND hMain = g_hWin11Main;
    switch (uim::DecidePageUrl(strUrl, g_bWin11Conversion)) {
    case uim::PageUrlAction::BeginCheck:
        if (hCheck && hMain && ::IsWindow(hCheck))
            ::SendMessageW(hCheck, MsgBeginWin11Check, 0, 0);
        break;
    case uim::PageUrlAction::Nothing:
        break;
    case uim::PageUrlAction::ConvertDisk:
        if (!hCheck || !hMain || !::IsWindow(hMain))
            break;
        if (!ConfirmConversion(hCheck)) {
            GetObjectLog()->Write("%s: the conversion for Windows 11 was declined.", ZX_LOC);
            break;
        }
        ::SendMessageW(hCheck, WM_CLOSE, 0, 0);
        ::PostMessageW(hMain, uim::kMsgConvertMbrGptForWin11, 1, 0);
        break;
    case uim::PageUrlAction::OpenWeb:
        OpenUrlText(strUrl);
        break;
    case uim::PageUrlAction::Refuse:
        GetObjectLog()->Write("%s: page asked for %s: not opened.", ZX_LOC, PlatWideToNarrow(strUrl).c_str());
        break;
    }
}

// ---- the control site ----

CCustomControlSite::CCustomControlSite(CWnd* pCtrlCont, bool bBridge)
    : COleControlSite(pCtrlCont), m_xDocHostUIHandler(this), m_xDocHostShowUI(this), m_bBridge(bBridge)
{
}

HRESULT CCustomControlSite::QueryExtraInterface(REFIID riid, void** ppv)
{
    if (IsEqualIID(riid, IID_IDocHostUIHandler)) {
        *ppv = static_cast<IDocHostUIHandler*>(&m_xDocHostUIHandler);
    } else if (IsEqualIID(riid, kIidDocHostShowUI)) {
        *ppv = static_cast<IDocHostShowUI*>(&m_xDocHostShowUI);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

bool CCustomControlSite::MayReachBridge() const
{
    if (!m_bBridge)
        return false;
    const auto* pBrowser = dynamic_cast<const CWebBrowserCtrl*>(m_pCtrlCont);
    if (!pBrowser)
        return false;
    // Downloaded pages and web pages never reach it: only the program's own.
    const std::wstring strPath = CWebBrowserCtrl::PathOfFileUrl(pBrowser->LocationUrl());
    const std::wstring strFolder = PlatGetModuleFolderW() + L"\\html\\";
    if (strFolder.size() <= 6 || strPath.size() <= strFolder.size() || strPath.find(L"..") != std::wstring::npos)
        return false;
    for (size_t i = 0; i < strFolder.size(); ++i)
        if (std::towlower(strPath[i]) != std::towlower(strFolder[i]))
            return false;
    return true;
}

HRESULT CCustomControlSite::XDocHostUIHandler::QueryInterface(REFIID riid, void** ppv)
{
    return m_pSite->QueryInterface(riid, ppv);
}

ULONG CCustomControlSite::XDocHostUIHandler::AddRef()
{
    return m_pSite->AddRef();
}

ULONG CCustomControlSite::XDocHostUIHandler::Release()
{
    return m_pSite->Release();
}

HRESULT CCustomControlSite::XDocHostUIHandler::GetHostInfo(DOCHOSTUIINFO* pInfo)
{
    if (!pInfo)
        return E_POINTER;
    DWORD dwFlags = DOCHOSTUIFLAG_NO3DBORDER;
    if (const auto* pBrowser = dynamic_cast<const CWebBrowserCtrl*>(m_pSite->GetContainer()))
        dwFlags |= pBrowser->ExtraHostFlags();
    pInfo->dwFlags = dwFlags;
    pInfo->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
}

HRESULT CCustomControlSite::XDocHostUIHandler::TranslateAccelerator(LPMSG pMsg, const GUID*, DWORD)
{
    return pMsg && IsBrowserBlockedKey(*pMsg) ? S_OK : S_FALSE;
}

HRESULT CCustomControlSite::XDocHostUIHandler::GetExternal(IDispatch** ppDispatch)
{
    if (!ppDispatch)
        return E_POINTER;
    if (!m_pSite->MayReachBridge()) {
        *ppDispatch = nullptr;
        return E_NOTIMPL;
    }
    CImpIDispatch* pBridge = GetPageBridge();
    pBridge->AddRef();
    *ppDispatch = pBridge;
    return S_OK;
}

HRESULT CCustomControlSite::XDocHostShowUI::QueryInterface(REFIID riid, void** ppv)
{
    return m_pSite->QueryInterface(riid, ppv);
}

ULONG CCustomControlSite::XDocHostShowUI::AddRef()
{
    return m_pSite->AddRef();
}

ULONG CCustomControlSite::XDocHostShowUI::Release()
{
    return m_pSite->Release();
}

bool IsBrowserBlockedKey(const MSG& msg)
{
    if (msg.message != WM_KEYDOWN)
        return false;
    if (msg.wParam == VK_F5 && (::GetAsyncKeyState(VK_F5) & 0x8000))
        return true;
    const bool bCtrl = (::GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
    return bCtrl && (msg.wParam == 'O' || msg.wParam == 'P' || msg.wParam == 'N') &&
           (::GetAsyncKeyState(static_cast<int>(msg.wParam)) & 0x8000);
}

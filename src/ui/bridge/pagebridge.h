// The program's side of the pages it shows. A page reaches the program as
// window.external: one object of the process with nine calls by name
// (uimodel/pagecalls.h), through which the readiness pages start the check,
// open links and ask for the MBR-to-GPT conversion. The browser control's
// site answers the browser's host questions (no context menu, no message
// boxes, no refresh or open/print/new-window keys) and hands a page that
// object only when the page is one shipped beside the program. Our page
// view runs no script: the readiness window sends its links to the same
// object, so one road serves both.
//
// What a page asks for that acts on the disks is asked of the user first.
#pragma once

#include <mshtmhst.h>

#include <string>

#include "afx/afxocc.h"

// Sent to the readiness window to start the check; answered 0.
constexpr UINT MsgBeginWin11Check = 6003;

// window.external. Made once for the process (GetPageBridge); its reference
// count only counts, Release never deletes it.
class CImpIDispatch : public IDispatch {
public:
    CImpIDispatch() = default;
    virtual ~CImpIDispatch() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_nRefs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--m_nRefs); }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Each name gets its call's number; an unknown name gets DISPID_UNKNOWN
    // and the call answers DISP_E_UNKNOWNNAME.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                            DISPID* rgDispId) override;
    // Always S_OK; a call with too few arguments or a non-text where a text
    // is named does nothing.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pParams,
                                     VARIANT* pResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    long RefCount() const { return m_nRefs; }

    // CB_OpenURL: what the address asks for (see uim::DecidePageUrl).
    void OpenURL(const std::wstring& strUrl);

private:
    long m_nRefs = 0;
};

// The one bridge of the process.
CImpIDispatch* GetPageBridge();

// The readiness window while it is open, and the main window it hands the
// conversion to; both null otherwise (the window clears them as it goes).
void SetWin11BridgeWindows(HWND hCheck, HWND hMain);
HWND GetWin11CheckWindow();
HWND GetWin11MainWindow();
// The last check found the system disk to need GPT (the results page offers
// the conversion).
void SetWin11ConversionAsked(bool bAsked);
bool GetWin11ConversionAsked();

// A link given as text, opened in the user's browser when it is an http(s)
// address (at most 259 characters); refused and logged otherwise.
BOOL OpenUrlText(const std::wstring& strUrl);

// The site of every browser control the program embeds.
class CCustomControlSite : public COleControlSite {
public:
    // bBridge: pages shipped beside the program may reach window.external.
    CCustomControlSite(CWnd* pCtrlCont, bool bBridge);

    class XDocHostUIHandler : public IDocHostUIHandler {
    public:
        explicit XDocHostUIHandler(CCustomControlSite* pSite) : m_pSite(pSite) {}
        virtual ~XDocHostUIHandler() = default;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;
        HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override { return S_OK; }
        HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* pInfo) override;
        HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                                         IOleInPlaceUIWindow*) override
        {
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE HideUI() override { return S_OK; }
        HRESULT STDMETHODCALLTYPE UpdateUI() override { return S_OK; }
        HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG pMsg, const GUID*, DWORD) override;
        HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR*, DWORD) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget*, IDropTarget**) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** ppDispatch) override;
        HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject*, IDataObject**) override { return E_NOTIMPL; }

    private:
        CCustomControlSite* m_pSite;
    };

    class XDocHostShowUI : public IDocHostShowUI {
    public:
        explicit XDocHostShowUI(CCustomControlSite* pSite) : m_pSite(pSite) {}
        virtual ~XDocHostShowUI() = default;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;
        // A page's alerts and help show nothing.
        HRESULT STDMETHODCALLTYPE ShowMessage(HWND, LPOLESTR, LPOLESTR, DWORD, LPOLESTR, DWORD, LRESULT*) override
        {
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE ShowHelp(HWND, LPOLESTR, UINT, DWORD, POINT, IDispatch*) override { return S_OK; }

    private:
        CCustomControlSite* m_pSite;
    };

    XDocHostUIHandler m_xDocHostUIHandler;
    XDocHostShowUI m_xDocHostShowUI;

    // Whether the page now shown may reach window.external: the site allows
    // it and the page is a file of the program's "html" folder.
    bool MayReachBridge() const;

protected:
    HRESULT QueryExtraInterface(REFIID riid, void** ppv) override;

    bool m_bBridge;
};

// Makes every site a CCustomControlSite.
class CCustomOccManager : public COccManager {
public:
    explicit CCustomOccManager(bool bBridge = true) : m_bBridge(bBridge) {}
    ~CCustomOccManager() override = default;
    COleControlSite* CreateSite(CWnd* pCtrlCont) override { return new CCustomControlSite(pCtrlCont, m_bBridge); }

private:
    bool m_bBridge;
};

// A key the browser is not to act on: F5 (refresh) and Ctrl with O, P or N
// (open, print, new window), tested by their key state.
bool IsBrowserBlockedKey(const MSG& msg);

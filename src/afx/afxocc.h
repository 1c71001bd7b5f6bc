// Embedded OLE controls: a control site for each control (the container's
// side of in-place activation), made by the control-container manager that
// is enabled when the control is created. The one control the program
// embeds is the system's web browser (webbrowser.h); a window that hosts it
// enables a manager of its own, whose sites answer the browser's host
// questions.
//
//     AfxEnableControlContainer(&manager);    // sites from manager.CreateSite
//     ... create the control ...
//     AfxEnableControlContainer(nullptr);     // back to the plain sites
#pragma once

#include <ole2.h>

#include "afx/afxwnd.h"

// The container's side of one embedded control, in the window that holds
// it. The site is owned by that window's object: its reference count only
// counts, Release never deletes it. Derived sites add interfaces of their
// own through QueryExtraInterface.
class COleControlSite : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame {
public:
    explicit COleControlSite(CWnd* pCtrlCont);
    virtual ~COleControlSite();
    COleControlSite(const COleControlSite&) = delete;
    COleControlSite& operator=(const COleControlSite&) = delete;

    // Creates the control of the class and activates it in place over the
    // container window's client area; the HRESULT of the first step that failed.
    HRESULT CreateControl(REFCLSID clsid);
    // Deactivates and closes the control and lets it go.
    void DestroyControl();
    // Follows the container window's size.
    void MoveControl(const RECT& rc);
    // The control's IUnknown (no reference added), null before CreateControl.
    IUnknown* GetControlUnknown() const { return m_pObject; }
    CWnd* GetContainer() const { return m_pCtrlCont; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_nRefs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--m_nRefs); }
    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** pp) override;
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }
    // IOleWindow (of the in-place site and of the frame)
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* phwnd) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc,
                                               LPRECT prcPos, LPRECT prcClip,
                                               LPOLEINPLACEFRAMEINFO pFrameInfo) override;
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT prc) override;
    // IOleInPlaceUIWindow
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    // IOleInPlaceFrame
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

protected:
    // Further interfaces of a derived site; E_NOINTERFACE by default.
    virtual HRESULT QueryExtraInterface(REFIID riid, void** ppv);

    CWnd* m_pCtrlCont;
    IOleObject* m_pObject = nullptr;
    IOleInPlaceObject* m_pInPlace = nullptr;
    long m_nRefs = 0;
};

// Makes the sites of the controls created while it is enabled.
class COccManager {
public:
    virtual ~COccManager() = default;
    virtual COleControlSite* CreateSite(CWnd* pCtrlCont) { return new COleControlSite(pCtrlCont); }
};

// Enables the manager for the controls created from now on (null: plain sites).
void AfxEnableControlContainer(COccManager* pManager);
COccManager* AfxGetControlContainer();
// OLE is ready on this thread (initialised once, for the program's life).
bool AfxOleInitOnce();

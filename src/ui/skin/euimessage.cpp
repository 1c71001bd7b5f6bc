#include "ui/skin/euimessage.h"

#include <cwchar>

#include "uimodel/euidispatch.h"

namespace EUI {

namespace {

const wchar_t kObjectProp[] = L"EUI_MESSAGE";
// The previous procedure of a window whose skin went away while some later
// subclass still calls MessageWndProc: messages keep reaching the window.
const wchar_t kPreviousProp[] = L"EUI_PREVIOUS";

} // namespace

LRESULT CALLBACK MessageWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hWnd)
        return 0;
    CUIMessage* pObj = static_cast<CUIMessage*>(::GetPropW(hWnd, kObjectProp));
    if (!pObj || !pObj->GetHwnd()) {
        WNDPROC pfnPrevious = reinterpret_cast<WNDPROC>(::GetPropW(hWnd, kPreviousProp));
        if (pfnPrevious)
            return ::CallWindowProcW(pfnPrevious, hWnd, message, wParam, lParam);
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    }
    // Qualified: the windows that carry a skin are also layer windows, whose
    // own WindowProc has the same signature; overriding that one must not
    // take the skin's dispatch away.
    return pObj->CUIMessage::WindowProc(message, wParam, lParam);
}

CUIMessage::CUIMessage() : m_spAlive(std::make_shared<int>(0)) {}

CUIMessage::~CUIMessage()
{
    *m_spAlive = 1;
    if (m_hSkinWnd && ::IsWindow(m_hSkinWnd)) {
        ::RemovePropW(m_hSkinWnd, kObjectProp);
        if (m_pfnPrevious) {
            if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(m_hSkinWnd, GWLP_WNDPROC)) == &MessageWndProc) {
                ::SetWindowLongPtrW(m_hSkinWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnPrevious));
                ::RemovePropW(m_hSkinWnd, kPreviousProp);
            }
        }
    }
    m_pfnPrevious = nullptr;
    m_hSkinWnd = nullptr;
    m_hOwner = nullptr;
}

HWND CUIMessage::GetHwnd()
{
    return m_hSkinWnd;
}

bool CUIMessage::Attach(HWND hWnd, HWND hOwner)
{
    WNDPROC pfnPrevious = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hWnd, GWLP_WNDPROC));
    if (!::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MessageWndProc)))
        return false;
    m_pfnPrevious = pfnPrevious;
    ::SetPropW(hWnd, kObjectProp, this);
    ::SetPropW(hWnd, kPreviousProp, reinterpret_cast<HANDLE>(pfnPrevious));
    m_hSkinWnd = hWnd;
    m_hOwner = hOwner;
    ::SendMessageW(hWnd, WM_EUI_SKININIT, 0, 0);
    return true;
}

bool CUIMessage::AttachOverlay(HWND hControl, HWND hAnchor)
{
    HINSTANCE hInst = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(hControl, GWLP_HINSTANCE));
    wchar_t szClass[128];
    swprintf(szClass, 128, L"EuiDlg:%d", static_cast<int>(::GetTickCount()));
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &MessageWndProc;
    wc.hInstance = hInst;
    wc.lpszClassName = szClass;
    ::RegisterClassW(&wc);

    RECT rcClient, rcWindow;
    ::GetClientRect(hControl, &rcClient);
    ::GetWindowRect(hControl, &rcWindow);
    HWND hParent = ::GetParent(hAnchor);
    POINT pt = {rcWindow.left, rcWindow.top};
    ::ScreenToClient(hParent, &pt);

    HWND hOverlay = ::CreateWindowExW(0, szClass, L"", WS_CHILD | WS_VISIBLE, pt.x, pt.y, rcClient.right,
                                      rcClient.bottom, hParent, nullptr, hInst, nullptr);
    if (!hOverlay)
        return false;
    m_hSkinWnd = hOverlay;
    ::SetPropW(hOverlay, kObjectProp, this);
    m_hControl = hControl;
    m_hOwner = hAnchor;
    ::ShowWindow(hOverlay, SW_SHOW);
    ::ShowWindow(hControl, SW_HIDE);
    OnSkinInit(reinterpret_cast<WPARAM>(hParent), 0);
    return true;
}

bool CUIMessage::SetParentWnd(HWND hNewParent)
{
    ::SetLastError(0);
    HWND hOld = ::SetParent(m_hSkinWnd, hNewParent);
    if (!hOld && ::GetLastError() != 0)
        return false;
    m_hOwner = hNewParent;
    return true;
}

LRESULT CUIMessage::CallOperation(int nOp, WPARAM w, LPARAM l)
{
    using uim::EuiOp;
    switch (static_cast<EuiOp>(nOp)) {
    case EuiOp::NcPaint: return OnNcPaint(w, l);
    case EuiOp::NcHitTest: return OnNcHitTest(w, l);
    case EuiOp::NcCalcSize: return OnNcCalcSize(w, l);
    case EuiOp::NcActivate: return OnNcActivate(w, l);
    case EuiOp::NcMouseMove: return OnNcMouseMove(w, l);
    case EuiOp::NcMouseLeave: return OnNcMouseLeave(w, l);
    case EuiOp::NcMouseHover: return OnNcMouseHover(w, l);
    case EuiOp::NcLButtonDown: return OnNcLButtonDown(w, l);
    case EuiOp::NcLButtonUp: return OnNcLButtonUp(w, l);
    case EuiOp::NcRButtonDown: return OnNcRButtonDown(w, l);
    case EuiOp::NcLButtonDblClk: return OnNcLButtonDblClk(w, l);
    case EuiOp::Paint: return OnPaint(w, l);
    case EuiOp::Size: return OnSize(w, l);
    case EuiOp::Activate: return OnActivate(w, l);
    case EuiOp::SysCommand: return OnSysCommand(w, l);
    case EuiOp::Command: return OnCommand(w, l);
    case EuiOp::HScroll: return OnHScroll(w, l);
    case EuiOp::VScroll: return OnVScroll(w, l);
    case EuiOp::MouseMove: return OnMouseMove(w, l);
    case EuiOp::MouseWheel: return OnMouseWheel(w, l);
    case EuiOp::MouseLeave: return OnMouseLeave(w, l);
    case EuiOp::LButtonUp: return OnLButtonUp(w, l);
    case EuiOp::LButtonDown: return OnLButtonDown(w, l);
    case EuiOp::LButtonDblClk: return OnLButtonDblClk(w, l);
    case EuiOp::RButtonUp: return OnRButtonUp(w, l);
    case EuiOp::RButtonDown: return OnRButtonDown(w, l);
    case EuiOp::EraseBkgnd: return OnEraseBkgnd(w, l);
    case EuiOp::SetCursor: return OnSetCursor(w, l);
    case EuiOp::SetCheck: return OnSetCheck(w, l);
    case EuiOp::Enable: return OnEnable(w, l);
    case EuiOp::ShowWindow: return OnShowWindow(w, l);
    case EuiOp::KillFocus: return OnKillFocus(w, l);
    case EuiOp::DrawItem: return OnDrawItem(w, l);
    case EuiOp::SetCurSel: return OnSetCurSel(w, l);
    case EuiOp::SelectString: return OnSelectString(w, l);
    case EuiOp::SetText: return OnSetText(w, l);
    case EuiOp::InitMenu: return OnInitMenu(w, l);
    case EuiOp::WindowPosChanging: return OnWindowPosChanging(w, l);
    case EuiOp::CtlColorDlg: return OnCtlColorDlg(w, l);
    case EuiOp::CtlColorStatic: return OnCtlColorStatic(w, l);
    case EuiOp::Close: return OnClose(w, l);
    case EuiOp::Destroy: return OnDestroy(w, l);
    case EuiOp::Notify: return OnNotify(w, l);
    case EuiOp::DropFiles: return OnDropFiles(w, l);
    case EuiOp::SkinInit: return OnSkinInit(w, l);
    case EuiOp::None: break;
    }
    return 0;
}

LRESULT CUIMessage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Everything needed after the operation is copied first: the operation
    // may end this object's life (a window that deletes itself, say).
    HWND hWnd = m_hSkinWnd;
    WNDPROC pfnPrevious = m_pfnPrevious;
    std::shared_ptr<int> spAlive = m_spAlive;

    uim::EuiOp eOp = uim::EuiOpForMessage(message);
    bool bMapped = eOp != uim::EuiOp::None;
    LRESULT lResult = bMapped ? CallOperation(static_cast<int>(eOp), wParam, lParam) : 0;
    uim::EuiDecision d = uim::DecideEuiRoute(bMapped, lResult, pfnPrevious != nullptr, *spAlive == 0);
    switch (d.eRoute) {
    case uim::EuiRoute::DefaultProc:
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    case uim::EuiRoute::PreviousProc:
        lResult = ::CallWindowProcW(pfnPrevious, hWnd, message, wParam, lParam);
        if (message == WM_NCDESTROY && *spAlive == 0) {
            // The window is gone; the handle may soon name another window.
            ::RemovePropW(hWnd, kObjectProp);
            ::RemovePropW(hWnd, kPreviousProp);
            m_hSkinWnd = nullptr;
            m_pfnPrevious = nullptr;
        }
        return lResult;
    case uim::EuiRoute::Return:
        break;
    }
    return d.llResult;
}

LRESULT CUIMessage::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (uim::IsCommandCode1(wParam))
        OnCommandCode1(wParam, lParam);
    return 0;
}

LRESULT CUIMessage::OnNcPaint(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnNcHitTest(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnNcCalcSize(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnNcActivate(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnNcMouseMove(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnNcMouseLeave(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnNcMouseHover(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnNcLButtonDown(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnNcLButtonUp(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnNcRButtonDown(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnNcLButtonDblClk(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnPaint(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnSize(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnActivate(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnSysCommand(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnHScroll(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnVScroll(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnMouseMove(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnMouseWheel(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnMouseLeave(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnLButtonUp(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnLButtonDown(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnLButtonDblClk(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnRButtonUp(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnRButtonDown(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnEraseBkgnd(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnSetCursor(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnSetCheck(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnEnable(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnShowWindow(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnKillFocus(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnDrawItem(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnSetCurSel(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnSelectString(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnSetText(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnInitMenu(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnWindowPosChanging(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnReserved39(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnCtlColorDlg(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnCtlColorStatic(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnClose(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnDestroy(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnNotify(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnDropFiles(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnCommandCode1(WPARAM, LPARAM) { return NotHandled(); }
LRESULT CUIMessage::OnSkinInit(WPARAM, LPARAM) { return NotHandled(); }

} // namespace EUI

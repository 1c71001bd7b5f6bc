// The base of every skin object: it takes over the procedure of an existing
// window (Attach), or lays a window of its own over a control
// (AttachOverlay), and hands each window message of interest to one
// overridable operation. The operation's result decides the rest:
//   0   the window's previous procedure runs after the operation,
//   -2  the default window procedure ends the message,
//   any other value finishes the message with that value.
// (An overlay has no previous procedure: 0 is then its result too.)
//
// Skins are plain members or second bases of the windows that use them; a
// window configures its skins, then attaches them in its initialisation.
// Attach sends WM_EUI_SKININIT, so each skin initialises before Attach returns.
#pragma once

#include <memory>

#include "afx/afxbase.h"

namespace EUI {

constexpr UINT WM_EUI_SKININIT = 0x1401;

// The framework's one window procedure.
LRESULT CALLBACK MessageWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

class CUIMessage {
public:
    CUIMessage();
    virtual ~CUIMessage();
    CUIMessage(const CUIMessage&) = delete;
    CUIMessage& operator=(const CUIMessage&) = delete;

    // The dispatcher (the result rule above).
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    virtual LRESULT OnNcPaint(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnNcHitTest(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnNcCalcSize(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnNcActivate(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnNcMouseMove(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnNcMouseLeave(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnNcMouseHover(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnNcLButtonDown(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnNcLButtonUp(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnNcRButtonDown(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnNcLButtonDblClk(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnSize(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnActivate(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnSysCommand(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnHScroll(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnVScroll(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnMouseWheel(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnLButtonDblClk(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnRButtonUp(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnRButtonDown(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnSetCursor(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnSetCheck(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnEnable(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnShowWindow(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnKillFocus(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnDrawItem(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnSetCurSel(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnSelectString(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnInitMenu(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnWindowPosChanging(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnReserved39(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnCtlColorDlg(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnCtlColorStatic(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnClose(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnNotify(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnDropFiles(WPARAM wParam, LPARAM lParam);
    // A WM_COMMAND whose notification code is 1 (called from OnCommand).
    virtual LRESULT OnCommandCode1(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnSkinInit(WPARAM wParam, LPARAM lParam);
    virtual HWND GetHwnd();

    // Subclasses hWnd; hOwner is recorded as its owner (dialogs pass the
    // parent of their window, skinned controls the dialog).
    bool Attach(HWND hWnd, HWND hOwner);
    // Lays a window of this skin's own over hControl and hides the control.
    // The overlay's parent is hAnchor's parent; hAnchor is recorded as owner.
    bool AttachOverlay(HWND hControl, HWND hAnchor);
    bool SetParentWnd(HWND hNewParent);
    HWND GetOwnerHwnd() const { return m_hOwner; }
    HWND GetControlHwnd() const { return m_hControl; }

protected:
    // No operation of its own: the message goes on as the result rule says.
    static LRESULT NotHandled() { return 0; }

    WNDPROC m_pfnPrevious = nullptr;
    HWND m_hSkinWnd = nullptr;      // the subclassed window or the overlay
    HWND m_hOwner = nullptr;
    HWND m_hControl = nullptr;      // the control an overlay stands in for

private:
    LRESULT CallOperation(int nOp, WPARAM wParam, LPARAM lParam);

    // Cleared when the object goes; the dispatcher keeps a reference across
    // an operation, so it can tell when the operation ended the object's life.
    std::shared_ptr<int> m_spAlive;
};

} // namespace EUI

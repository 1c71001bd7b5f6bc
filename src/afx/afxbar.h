// Control bars: child windows of a frame that hold controls of their own
// and hand their controls' commands to the frame, as a tool bar does; the
// status bar along the bottom; and the system's tool-tip control.
#pragma once

#include "afx/afxctl.h"

#include <commctrl.h>

class CToolTipCtrl : public CWnd {
    DECLARE_DYNAMIC(CToolTipCtrl)
public:
    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = 0);
    BOOL AddTool(CWnd* pWnd, const wchar_t* pszText);
    void DelTool(CWnd* pWnd);
    void Activate(BOOL bActivate) { SendMessage(TTM_ACTIVATE, bActivate); }
    void RelayEvent(MSG* pMsg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg)); }
    int SetMaxTipWidth(int nWidth) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, nWidth)); }
    int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
};

class CControlBar : public CWnd {
    DECLARE_DYNAMIC(CControlBar)
public:
    BOOL EnableToolTips(BOOL bEnable = TRUE) { m_bToolTips = bEnable != FALSE; return TRUE; }

protected:
    // Commands of the bar's own controls go on to the frame that owns it.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    bool m_bToolTips = false;
};

// A control bar made as an empty child window (the program places its
// controls itself rather than from a dialog template).
class CDialogBar : public CControlBar {
    DECLARE_DYNAMIC(CDialogBar)
public:
    BOOL Create(CWnd* pParentWnd, const RECT& rect, UINT nID);
};

class CStatusBar : public CControlBar {
    DECLARE_DYNAMIC(CStatusBar)
public:
    BOOL Create(CWnd* pParentWnd, UINT nID = 0xE801, int nHeight = 26);
    BOOL SetIndicators(const UINT* lpIDArray, int nIDCount);
    int GetCount() const { return m_nCount; }

protected:
    int m_nCount = 0;
};

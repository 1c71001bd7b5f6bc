// The frame window basics: a top-level window made on the heap, which
// deletes itself when its window goes, lays its one pane child over the
// client area, and ends the program's message loop when it is the main window.
#pragma once

#include "afx/afxwnd.h"

// Id of the frame's pane (its view).
#define AFX_IDW_PANE_FIRST 0xE900

class CFrameWnd : public CWnd {
    DECLARE_DYNAMIC(CFrameWnd)
public:
    static const RECT rectDefault;

    BOOL Create(const wchar_t* pszClassName, const wchar_t* pszWindowName, DWORD dwStyle = WS_OVERLAPPEDWINDOW,
                const RECT& rect = rectDefault, CWnd* pParentWnd = nullptr, const wchar_t* pszMenuName = nullptr,
                DWORD dwExStyle = 0);

    // Makes the frame's window when a document template made the object:
    // a plain overlapped window unless the frame makes its own.
    virtual BOOL LoadFrame();
    // Places the pane child (id AFX_IDW_PANE_FIRST) over the whole client area.
    virtual void RecalcLayout(BOOL bNotify = TRUE);
    void SetTitle(const wchar_t* pszTitle) { m_strTitle = pszTitle; }
    CString GetTitle() const { return m_strTitle; }

protected:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    void PostNcDestroy() override;

    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnClose();
    afx_msg void OnDestroy();

    CString m_strTitle;

    DECLARE_MESSAGE_MAP()
};

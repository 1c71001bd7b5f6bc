// The balloon tip: a pop-up that shows a registered window's text under the
// cursor after the cursor rested on that window, and goes as soon as the
// cursor moves or a button goes down. Owners relay their messages to it.
#pragma once

#include <map>

#include "afx/afxwin.h"

class CWindowTip : public CWnd {
public:
    CWindowTip();
    ~CWindowTip() override;

    BOOL Create(CWnd* pParent);
    void AddTool(CWnd* pWnd, const wchar_t* pszText);
    void SetFont(CFont* pFont);
    void ShowTip(const CString& strText, const POINT* pt);
    void RelayEvent(MSG* pMsg);
    // The balloon's region (caller owns it) and, when wanted, its size.
    BOOL CalcTipRegion(CDC* pDC, HRGN* phRgn, SIZE* pSize);
    const CString& GetText() const { return m_strText; }
    // The text a registered window shows; empty for any other window.
    CString ToolText(HWND hTool) const
    {
        auto it = m_tools.find(hTool);
        return it == m_tools.end() ? CString() : it->second;
    }

protected:
    afx_msg int OnCreate(LPCREATESTRUCTW lpCreateStruct);
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnPaint();
    void Hide();

    const wchar_t* m_pszClass = nullptr;
    int m_nDelay = 800;
    POINT m_ptAnchor{0, 0};
    CString m_strText;
    UINT_PTR m_nTimer = 0;
    CFont* m_pFont = nullptr;
    CWnd* m_pToolWnd = nullptr;
    std::map<HWND, CString> m_tools;

    DECLARE_MESSAGE_MAP()
};

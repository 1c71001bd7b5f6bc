// A static text that behaves as a link: the hand cursor over it, and after
// the cursor has rested on it for 100 ms its text in the hover colour until
// the cursor leaves. What a click does is the owning dialog's business (the
// static's template carries SS_NOTIFY).
#pragma once

#include "afx/afxwin.h"

class CMyStatic : public CStatic {
    DECLARE_DYNAMIC(CMyStatic)
public:
    CMyStatic() = default;
    ~CMyStatic() override = default;

    void SetNormalColor(COLORREF cr) { m_crNormal = cr; }
    void SetHoverColor(COLORREF cr) { m_crHover = cr; }
    bool IsHovered() const { return m_bHover != 0; }

    BOOL m_bHover = 0;
    BOOL m_bTracking = 0;
    COLORREF m_crHover = RGB(0, 255, 0);
    COLORREF m_crNormal = RGB(0, 0, 0);
    BOOL m_bNoHandCursor = 0;
    BOOL m_bUnderlineFont = 0;
    int m_nFormat = -1;  // DrawText flags; -1 stands for DT_BOTTOM

protected:
    void PreSubclassWindow() override;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnMouseHover(UINT nFlags, CPoint point);
    afx_msg void OnMouseLeave();

    DECLARE_MESSAGE_MAP()
};

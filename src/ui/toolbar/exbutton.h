// The owner-drawn image button of the tool bar: four bitmaps by state, a
// caption translated at every paint, an optional wrapped description, and on
// the Apply button a counter badge of the pending operations that opens the
// task list.
#pragma once

#include "afx/afxwin.h"

class CExButton : public CButton {
public:
    CExButton();
    ~CExButton() override;

    void LoadBitmaps(UINT nNormal, UINT nHover, UINT nPressed, UINT nDisabled);
    void SetAllBitmaps(UINT nId);
    void SetCaption(const wchar_t* pszKey);
    void SetSize(int cx, int cy) { m_nPrefWidth = cx; m_nPrefHeight = cy; }
    void SetID(int nId) { m_nCommand = nId; }
    int GetID() const { return m_nCommand; }
    void SetTextColors(COLORREF crNormal, COLORREF crDisabled);
    void SetTileCaption() { m_nCaptionOffset = 55; m_nCaptionHeight = 15; }
    void SetDescription(const wchar_t* pszKey, int nLineLength, BOOL bWordWrap);
    bool IsHover() const { return m_bHover != 0; }
    bool IsBadgeHover() const { return m_bBadgeHover != 0; }
    CString BadgeText() const;
    // The Apply button's badge is painted again when the pending count
    // differs from the count it shows.
    void RefreshBadge();
    // The count the badge showed at its last paint (-1 before the first).
    int ShownBadgeCount() const { return m_nBadgeShown; }

    // Where the Apply button reads the pending count (the operation queue
    // unless a test installs its own count).
    static void SetPendingCountSource(int (*pfn)());

    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

protected:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    void PreSubclassWindow() override;
    int PendingCount() const;

    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnMouseHover(UINT nFlags, CPoint point);

    int m_nPrefWidth = 0;
    int m_nPrefHeight = 0;
    int m_nCommand = 0;
    bool m_bCustomColors = false;
    COLORREF m_crText = 0;
    COLORREF m_crDisabled = 0;
    int m_nCaptionOffset = 0;
    int m_nCaptionHeight = 0;
    int m_nDescOffset = 0;
    int m_nDescLineHeight = 0;
    COLORREF m_crDesc = RGB(182, 182, 182);
    int m_nDescLineLength = 0;
    int m_bDescWordWrap = 0;
    UINT m_nLastState = 0;
    int m_bHover = 0;
    int m_bBadgeHover = 0;
    int m_bTracking = 0;
    int m_bBadgePressed = 0;
    int m_bBadgeDown = 0;
    int m_nBadgeShown = -1;
    CString m_strCaption;
    CBitmap m_bmNormal, m_bmHover, m_bmPressed, m_bmDisabled;
    CString m_strDescription;

    DECLARE_MESSAGE_MAP()
};

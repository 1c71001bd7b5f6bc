// The push button of nearly every dialog: it paints itself completely, a
// 19-pixel-high face built from three bitmap slices (left cap, a middle slice
// repeated across, right cap) chosen by its state, with the caption centred
// on it. Two other looks: a fixed 140 x 32 picture, and three pictures with
// text colours chosen by the owner. Dialogs declare CButtonXP members and bind
// them with DDX_Control; the buttons carry BS_OWNERDRAW in the templates.
// Enter on a focused button sends the parent exactly one WM_COMMAND with its id.
#pragma once

#include "afx/afxwin.h"

// A bitmap that remembers its size.
class CMyBitmap : public CBitmap {
public:
    int GetWidth();
    int GetHeight();
    void UpdateSize();
    // The whole bitmap at (x, 0), stretched to cy rows when cy is given.
    void Draw(CDC* pDC, int x, int cy = 0);

private:
    int m_nWidth = 0;
    int m_nHeight = 0;
};

class CButtonWin7 : public CBitmapButton {
    DECLARE_DYNAMIC(CButtonWin7)
public:
    CButtonWin7();
    ~CButtonWin7() override;

    // The 140 x 32 picture look; the owner sizes the button.
    void SetFixedImageMode() { m_bFixedImage = TRUE; }
    // Three pictures (pressed, hover, normal) and their text colours, same order.
    void SetCustomImages(const WORD anIds[3], const COLORREF acrText[3]);

    // What the button shows, for its owner and for tests.
    BOOL IsHover() const { return m_bHover; }
    BOOL IsPressed() const { return m_bPressed; }
    BOOL HasFocusFlag() const { return m_bFocus; }

    BOOL PreTranslateMessage(MSG* pMsg) override;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    BOOL m_bFixedImage = FALSE;

protected:
    void PreSubclassWindow() override;

    afx_msg void OnPaint();
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnMouseHover(UINT nFlags, CPoint point);
    afx_msg void OnSetFocus(CWnd* pOldWnd);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);

    CMyBitmap* SliceById(int nId);
    void PaintSlices(CDC* pDC, int nWidth, int nHeight);
    void PaintCaption(CDC* pDC, const CRect& rcClient, COLORREF crText, bool bUseColor);

    // [state][slice]: states hover, focus, pressed, focus-and-hover, normal;
    // slices left cap, middle, right cap.
    CMyBitmap m_slices[5][3];
    CMyBitmap m_disabled[3];
    BOOL m_bHover = FALSE;
    BOOL m_bTracking = FALSE;
    BOOL m_bPressed = FALSE;
    BOOL m_bFocus = FALSE;
    BOOL m_bCustomImages = FALSE;
    WORD m_anCustomIds[3] = {};
    COLORREF m_acrCustomText[3] = {};

    DECLARE_MESSAGE_MAP()
};

// The name dialogs declare their buttons with.
class CButtonXP : public CButtonWin7 {};

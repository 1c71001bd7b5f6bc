// The main window's tool bar: a left group of image buttons laid out from the
// left edge and a right group from the right edge, one tool-tip control for
// all of them, a painted background, and a drag of the main window by the
// bar's empty area. Button clicks reach the frame as WM_COMMAND.
#pragma once

#include <list>

#include "afx/afxwin.h"
#include "ui/toolbar/exbutton.h"

class CExDialogBar : public CDialogBar {
    DECLARE_DYNAMIC(CExDialogBar)
public:
    CExDialogBar();
    ~CExDialogBar() override;

    void AddButton(int nId, UINT nNormal, UINT nHover, UINT nPressed, UINT nDisabled, const wchar_t* pszCaption);
    void AddRightButton(int nId, UINT nNormal, UINT nHover, UINT nPressed, UINT nDisabled, const wchar_t* pszCaption);
    void AddSeparator();
    void SetButtonTip(int nId, const wchar_t* pszText);
    void SetRightButtonTip(int nId, const wchar_t* pszText);
    int GetButtonsWidth();
    void RedrawButtons();
    void RemoveAllButtons();
    void SetVersionCheckButtonText(const wchar_t* pszKey);
    void SetStyleButtonBitmap(UINT nId);
    void SetThemeBackground();
    void SetThemeTextColors();
    const std::list<CExButton*>& LeftButtons() const { return m_left; }
    const std::list<CExButton*>& RightButtons() const { return m_right; }
    CToolTipCtrl& ToolTips() { return m_tips; }

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    CExButton* MakeButton(int nId, UINT nNormal, UINT nHover, UINT nPressed, UINT nDisabled, const wchar_t* pszCaption,
                          int x);
    void LayoutRight();

    afx_msg int OnCreate(LPCREATESTRUCTW lpCreateStruct);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);

    std::list<CExButton*> m_left;
    std::list<CExButton*> m_right;
    CToolTipCtrl m_tips;
    COLORREF m_crBack = 0;
    bool m_bSolid = false;
    COLORREF m_crButtonText = 0;
    COLORREF m_crButtonDisabled = 0;
    bool m_bButtonColors = false;

    DECLARE_MESSAGE_MAP()
};

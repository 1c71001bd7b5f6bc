// The small white windows of the program's information (About, up to date,
// the update check, the update page): the dialogs' caption skin, a white
// ground for the dialog and its texts, places given in pixels at 96 DPI and
// scaled to the screen's, the flat blue push button and the grey separator
// line above the buttons.
#pragma once

#include <string>

#include "afx/afxwin.h"
#include "ui/skin/euibutton.h"
#include "ui/skin/euiwndskin.h"

class CInfoDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CInfoDlg)
public:
    CInfoDlg(UINT nIDTemplate, CWnd* pParent);
    ~CInfoDlg() override;

    // The separator's colour, 0xF2EBE6 as a colour value.
    static constexpr COLORREF kSeparator = RGB(0xE6, 0xEB, 0xF2);
    static constexpr COLORREF kGreyInk = RGB(0x8C, 0x8C, 0x8C);

protected:
    // After the dialog's own initialisation: reads the DPI, skins the frame
    // with the title and sets the window text.
    void InitLook(const std::wstring& strTitle);
    int Scaled(int n) const { return ::MulDiv(n, m_nDpi, 96); }
    // The window's size (96-DPI pixels), keeping its corner or centred.
    void SizeWindow(int cx, int cy, bool bCenter);
    void PlaceItem(int nId, int x, int y, int cx, int cy);
    // A button with the flat blue look and its text.
    void SkinButton(EUI::CUIButton& skin, int nId, const std::wstring& strText);
    // A one-pixel line across the client area, y in 96-DPI pixels (from the
    // top, or from the bottom when negative).
    void PaintSeparator(CDC& dc, int y);
    HFONT MakeFont(int nHeight, bool bBold);

    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);

    CBrush m_brWhite;
    int m_nDpi = 96;
    HFONT m_hFonts[4] = {};

    DECLARE_MESSAGE_MAP()
};

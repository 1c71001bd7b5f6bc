// Drawing helpers shared by the whole user interface: the text painter that
// draws in the font the language file prescribes ("FontName", "FontSize"),
// bitmap painters (plain, through a white or blue colour key), a two-colour
// gradient, lines and rectangles, and the usage pie.
#pragma once

#include "afx/afxwin.h"
#include "afx/bufpaint.h"

// Draws text in the language font: height given, else "FontSize", else 13;
// face "FontName", else "Tahoma". The background mode is left transparent;
// the text colour stays set when the face came from the language file.
void DrawLangText(CDC* pDC, RECT* prc, COLORREF crText, CString strText, int nHeight, BOOL bBold, UINT nFormat);
// The language's text height ("FontSize", else 13) at the DPI, for the
// painted texts that grow with the display as the dialog fonts do.
int LangTextHeightAt(int nDpi);
// The extent of a text in the font DrawLangText draws it with.
SIZE MeasureLangText(CDC* pDC, const CString& strText, int nHeight, BOOL bBold);
// DrawLangText with the DC's current text colour and the language height.
void DrawLangTextEx(CDC* pDC, RECT* prc, CString strText, UINT nFormat, BOOL bBold);

// The whole bitmap at (x, y).
void DrawBitmapAt(CBitmap* pBitmap, CDC* pDC, int x, int y);
// The bitmap at (x, y) with its white pixels left unpainted.
void DrawTransparentBitmap(CBitmap* pBitmap, CDC* pDC, int x, int y = 7);
// The 15 x 15 picture held by hSrcDC into width x height at (x, y), its pure
// blue pixels left unpainted.
void DrawMaskedGlyph(HDC hDC, int x, int y, int nWidth, int nHeight, HDC hSrcDC);
void DrawGradientRect(CDC* pDC, RECT* prc, COLORREF crFrom, COLORREF crTo, BOOL bVertical);
void DrawColorLine(CDC* pDC, POINT ptFrom, POINT ptTo, COLORREF cr);
void DrawColorRect(CDC* pDC, RECT* prc, COLORREF crFill, COLORREF crOutline);
void FillColorRect(CDC* pDC, RECT* prc, COLORREF cr);
// The stock GUI font for a window (no redraw).
void SetGuiFont(HWND hWnd);
// The colour answer of a dialog drawn on one plain brush: the dialog and its
// statics get transparent text on hBrush; null for any other control (the
// dialog then answers as the framework does).
HBRUSH PlainDialogBrush(CDC* pDC, UINT nCtlColor, HBRUSH hBrush);

// The filled sector of a circle for a percentage, clockwise from 12 o'clock.
class PercentPie {
public:
    void SetRect(int x, int y, int nHeight, int nWidth);
    void SetPercent(int nPercent) { m_nPercent = nPercent; }
    void SetBrush(HBRUSH hBrush) { m_hBrush = hBrush; }
    void Draw(HDC hDC);

private:
    int m_nLeft = 0;
    int m_nTop = 0;
    int m_nRight = 0;
    int m_nBottom = 0;
    int m_nPercent = 0;
    HBRUSH m_hBrush = nullptr;
};

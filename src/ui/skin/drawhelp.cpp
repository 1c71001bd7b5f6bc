#include "ui/skin/drawhelp.h"

#include <vector>

#include "engine/lang/translang.h"
#include "uimodel/paintmodel.h"

namespace {

// The language's font for a text of that height and weight (the caller deletes it).
HFONT CreateLangFont(int nHeight, BOOL bBold, bool* pFaceFromLanguage)
{
    ILang* pLang = GetObjectLang();
    uim::LangFontChoice f = uim::ChooseLangFont(pLang->GetString(L"FontName"), pLang->GetString(L"FontSize"), nHeight,
                                                bBold != 0);
    if (pFaceFromLanguage)
        *pFaceFromLanguage = f.bFaceFromLanguage;
    return ::CreateFontW(f.nHeight, 0, 0, 0, f.nWeight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                         CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, 0, f.strFace.c_str());
}

} // namespace

void DrawLangText(CDC* pDC, RECT* prc, COLORREF crText, CString strText, int nHeight, BOOL bBold, UINT nFormat)
{
    bool bFaceFromLanguage = false;
    HFONT hFont = CreateLangFont(nHeight, bBold, &bFaceFromLanguage);
    if (!hFont)
        return;
    HDC hDC = pDC->m_hDC;
    HGDIOBJ hOld = ::SelectObject(hDC, hFont);
    ::SetBkMode(hDC, TRANSPARENT);
    COLORREF crOld = ::SetTextColor(hDC, crText);
    ::DrawTextW(hDC, strText, strText.GetLength(), prc, nFormat);
    ::SelectObject(hDC, hOld);
    ::DeleteObject(hFont);
    if (!bFaceFromLanguage)
        ::SetTextColor(hDC, crOld);
}

int LangTextHeightAt(int nDpi)
{
    ILang* pLang = GetObjectLang();
    const uim::LangFontChoice f =
        uim::ChooseLangFont(pLang->GetString(L"FontName"), pLang->GetString(L"FontSize"), 0, false);
    return ::MulDiv(f.nHeight, nDpi > 0 ? nDpi : 96, 96);
}

SIZE MeasureLangText(CDC* pDC, const CString& strText, int nHeight, BOOL bBold)
{
    SIZE sz{};
    HFONT hFont = CreateLangFont(nHeight, bBold, nullptr);
    if (!hFont)
        return sz;
    HGDIOBJ hOld = ::SelectObject(pDC->m_hDC, hFont);
    ::GetTextExtentPoint32W(pDC->m_hDC, strText, strText.GetLength(), &sz);
    ::SelectObject(pDC->m_hDC, hOld);
    ::DeleteObject(hFont);
    return sz;
}

void DrawLangTextEx(CDC* pDC, RECT* prc, CString strText, UINT nFormat, BOOL bBold)
{
    DrawLangText(pDC, prc, pDC->GetTextColor(), strText, 0, bBold, nFormat);
}

void DrawBitmapAt(CBitmap* pBitmap, CDC* pDC, int x, int y)
{
    BITMAP bm = {};
    if (!pBitmap || !pBitmap->GetBitmap(&bm))
        return;
    HDC hMem = ::CreateCompatibleDC(pDC->m_hDC);
    if (!hMem)
        return;
    HGDIOBJ hOld = ::SelectObject(hMem, pBitmap->m_hObject);
    ::BitBlt(pDC->m_hDC, x, y, bm.bmWidth, bm.bmHeight, hMem, 0, 0, SRCCOPY);
    ::SelectObject(hMem, hOld);
    ::DeleteDC(hMem);
}

void DrawTransparentBitmap(CBitmap* pBitmap, CDC* pDC, int x, int y)
{
    BITMAP bm = {};
    if (!pBitmap || !pBitmap->GetBitmap(&bm))
        return;
    HDC hDC = pDC->m_hDC;
    HDC hImage = ::CreateCompatibleDC(hDC);
    HDC hMask = ::CreateCompatibleDC(hDC);
    HDC hCopy = ::CreateCompatibleDC(hDC);
    HDC hBack = ::CreateCompatibleDC(hDC);
    if (!hImage || !hMask || !hCopy || !hBack) {
        for (HDC h : {hImage, hMask, hCopy, hBack}) {
            if (h)
                ::DeleteDC(h);
        }
        return;
    }
    ::SetMapMode(hImage, ::GetMapMode(hDC));
    POINT size = {bm.bmWidth, bm.bmHeight};
    ::DPtoLP(hDC, &size, 1);
    int cx = size.x, cy = size.y;

    HGDIOBJ hOldImage = ::SelectObject(hImage, pBitmap->m_hObject);
    HBITMAP hbmMask = ::CreateBitmap(cx, cy, 1, 1, nullptr);
    HBITMAP hbmCopy = ::CreateCompatibleBitmap(hDC, cx, cy);
    HBITMAP hbmBack = ::CreateCompatibleBitmap(hDC, cx, cy);
    HGDIOBJ hOldMask = ::SelectObject(hMask, hbmMask);
    HGDIOBJ hOldCopy = ::SelectObject(hCopy, hbmCopy);
    HGDIOBJ hOldBack = ::SelectObject(hBack, hbmBack);

    // Mask: white (the key) becomes 1, everything else 0.
    COLORREF crOldBk = ::SetBkColor(hImage, RGB(255, 255, 255));
    ::BitBlt(hMask, 0, 0, cx, cy, hImage, 0, 0, SRCCOPY);
    ::SetBkColor(hImage, crOldBk);
    // The picture with its key pixels made black.
    ::BitBlt(hCopy, 0, 0, cx, cy, hImage, 0, 0, SRCCOPY);
    ::BitBlt(hCopy, 0, 0, cx, cy, hMask, 0, 0, 0x220326);     // destination AND NOT source
    // The target's pixels where the picture goes, kept only under the key, then the picture.
    ::BitBlt(hBack, 0, 0, cx, cy, hDC, x, y, SRCCOPY);
    ::BitBlt(hBack, 0, 0, cx, cy, hMask, 0, 0, SRCAND);
    ::BitBlt(hBack, 0, 0, cx, cy, hCopy, 0, 0, SRCINVERT);
    ::BitBlt(hDC, x, y, cx, cy, hBack, 0, 0, SRCCOPY);

    ::SelectObject(hImage, hOldImage);
    ::SelectObject(hMask, hOldMask);
    ::SelectObject(hCopy, hOldCopy);
    ::SelectObject(hBack, hOldBack);
    ::DeleteObject(hbmMask);
    ::DeleteObject(hbmCopy);
    ::DeleteObject(hbmBack);
    ::DeleteDC(hImage);
    ::DeleteDC(hMask);
    ::DeleteDC(hCopy);
    ::DeleteDC(hBack);
}

void DrawMaskedGlyph(HDC hDC, int x, int y, int nWidth, int nHeight, HDC hSrcDC)
{
    HDC hColor = ::CreateCompatibleDC(hDC);
    HDC hMask = ::CreateCompatibleDC(hDC);
    if (!hColor || !hMask) {
        if (hColor)
            ::DeleteDC(hColor);
        if (hMask)
            ::DeleteDC(hMask);
        return;
    }
    HBITMAP hbmColor = ::CreateCompatibleBitmap(hDC, nWidth, nHeight);
    HBITMAP hbmMask = ::CreateBitmap(nWidth, nHeight, 1, 1, nullptr);
    HGDIOBJ hOldColor = ::SelectObject(hColor, hbmColor);
    HGDIOBJ hOldMask = ::SelectObject(hMask, hbmMask);

    if (nWidth == 15 && nHeight == 15)
        ::BitBlt(hColor, 0, 0, 15, 15, hSrcDC, 0, 0, SRCCOPY);
    else
        ::StretchBlt(hColor, 0, 0, nWidth, nHeight, hSrcDC, 0, 0, 15, 15, SRCCOPY);

    // Mask: the blue key becomes 1.
    ::SetBkColor(hColor, RGB(0, 0, 255));
    ::BitBlt(hMask, 0, 0, nWidth, nHeight, hColor, 0, 0, SRCCOPY);
    // Key pixels of the colour picture become black.
    ::SetBkColor(hColor, RGB(0, 0, 0));
    ::SetTextColor(hColor, RGB(255, 255, 255));
    ::BitBlt(hColor, 0, 0, nWidth, nHeight, hMask, 0, 0, SRCAND);
    // Target: cleared where the picture is opaque, then the picture ORed in.
    COLORREF crOldBk = ::SetBkColor(hDC, RGB(255, 255, 255));
    COLORREF crOldText = ::SetTextColor(hDC, RGB(0, 0, 0));
    ::BitBlt(hDC, x, y, nWidth, nHeight, hMask, 0, 0, SRCAND);
    ::BitBlt(hDC, x, y, nWidth, nHeight, hColor, 0, 0, SRCPAINT);
    ::SetBkColor(hDC, crOldBk);
    ::SetTextColor(hDC, crOldText);

    ::SelectObject(hColor, hOldColor);
    ::SelectObject(hMask, hOldMask);
    ::DeleteObject(hbmColor);
    ::DeleteObject(hbmMask);
    ::DeleteDC(hColor);
    ::DeleteDC(hMask);
}

void DrawGradientRect(CDC* pDC, RECT* prc, COLORREF crFrom, COLORREF crTo, BOOL bVertical)
{
    std::vector<uim::GradientBand> bands =
        uim::GradientBands({prc->left, prc->top, prc->right, prc->bottom}, crFrom, crTo, bVertical != 0);
    for (const uim::GradientBand& b : bands) {
        HBRUSH hBrush = ::CreateSolidBrush(b.color);
        if (!hBrush)
            continue;
        RECT rc = {b.rc.left, b.rc.top, b.rc.right, b.rc.bottom};
        ::FillRect(pDC->m_hDC, &rc, hBrush);
        ::DeleteObject(hBrush);
    }
}

void DrawColorLine(CDC* pDC, POINT ptFrom, POINT ptTo, COLORREF cr)
{
    HPEN hPen = ::CreatePen(PS_SOLID, 1, cr);
    if (!hPen)
        return;
    HGDIOBJ hOld = ::SelectObject(pDC->m_hDC, hPen);
    ::MoveToEx(pDC->m_hDC, ptFrom.x, ptFrom.y, nullptr);
    ::LineTo(pDC->m_hDC, ptTo.x, ptTo.y);
    ::SelectObject(pDC->m_hDC, hOld);
    ::DeleteObject(hPen);
}

void DrawColorRect(CDC* pDC, RECT* prc, COLORREF crFill, COLORREF crOutline)
{
    HBRUSH hBrush = ::CreateSolidBrush(crFill);
    HPEN hPen = ::CreatePen(PS_SOLID, 1, crOutline);
    if (hBrush && hPen) {
        HGDIOBJ hOldBrush = ::SelectObject(pDC->m_hDC, hBrush);
        HGDIOBJ hOldPen = ::SelectObject(pDC->m_hDC, hPen);
        ::Rectangle(pDC->m_hDC, prc->left, prc->top, prc->right, prc->bottom);
        ::SelectObject(pDC->m_hDC, hOldBrush);
        ::SelectObject(pDC->m_hDC, hOldPen);
    }
    if (hBrush)
        ::DeleteObject(hBrush);
    if (hPen)
        ::DeleteObject(hPen);
}

void FillColorRect(CDC* pDC, RECT* prc, COLORREF cr)
{
    HBRUSH hBrush = ::CreateSolidBrush(cr);
    if (!hBrush)
        return;
    ::FillRect(pDC->m_hDC, prc, hBrush);
    ::DeleteObject(hBrush);
}

void SetGuiFont(HWND hWnd)
{
    HGDIOBJ hFont = ::GetStockObject(DEFAULT_GUI_FONT);
    if (!hFont)
        hFont = ::GetStockObject(ANSI_VAR_FONT);
    ::SendMessageW(hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(hFont), FALSE);
}

void PercentPie::SetRect(int x, int y, int nHeight, int nWidth)
{
    m_nLeft = x;
    m_nTop = y;
    m_nBottom = y + nHeight;
    m_nRight = x + nWidth;
}

void PercentPie::Draw(HDC hDC)
{
    std::vector<uim::Pt> pts = uim::PercentPiePolygon({m_nLeft, m_nTop, m_nRight, m_nBottom}, m_nPercent);
    if (pts.empty() || !m_hBrush)
        return;
    std::vector<POINT> poly;
    for (const uim::Pt& p : pts)
        poly.push_back({p.x, p.y});
    HRGN hRgn = ::CreatePolygonRgn(poly.data(), static_cast<int>(poly.size()), ALTERNATE);
    if (!hRgn)
        return;
    ::FillRgn(hDC, hRgn, m_hBrush);
    ::DeleteObject(hRgn);
}

HBRUSH PlainDialogBrush(CDC* pDC, UINT nCtlColor, HBRUSH hBrush)
{
    if (nCtlColor != CTLCOLOR_DLG && nCtlColor != CTLCOLOR_STATIC)
        return nullptr;
    pDC->SetBkMode(TRANSPARENT);
    return hBrush;
}

#include "ui/skin/euipaint.h"

#include <string>

#include "afx/bufpaint.h"
#include "uimodel/paintmodel.h"

COLORREF UIStateColors::ForState(int nState) const
{
    switch (nState) {
    case 2:
        return crHover;
    case 3:
        return crPressed;
    case 4:
        return crDisabled;
    default:
        return crNormal;
    }
}

namespace EUI {

bool CUIImage::Finish(HANDLE h, int nValue, int nType)
{
    m_hHandle = h;
    if (!h)
        return false;
    m_nType = nType;
    m_nWidth = m_nHeight = 0;
    if (nType == 0) {
        BITMAP bm = {};
        if (::GetObjectW(h, sizeof(bm), &bm)) {
            m_nWidth = bm.bmWidth;
            m_nHeight = bm.bmHeight;
        }
    } else if (nType == 1) {
        ICONINFO ii = {};
        if (::GetIconInfo(static_cast<HICON>(h), &ii)) {
            BITMAP bm = {};
            if (ii.hbmColor && ::GetObjectW(ii.hbmColor, sizeof(bm), &bm)) {
                m_nWidth = bm.bmWidth;
                m_nHeight = bm.bmHeight;
            } else if (ii.hbmMask && ::GetObjectW(ii.hbmMask, sizeof(bm), &bm)) {
                m_nWidth = bm.bmWidth;
                m_nHeight = bm.bmHeight / 2;    // a monochrome icon stacks its two masks
            }
            if (ii.hbmColor)
                ::DeleteObject(ii.hbmColor);
            if (ii.hbmMask)
                ::DeleteObject(ii.hbmMask);
        }
    }
    m_nValue = nValue;
    return true;
}

bool CUIImage::LoadFromResource(int nResourceId, int nValue, int nType)
{
    Release();
    HANDLE h = ::LoadImageW(m_hModule, MAKEINTRESOURCEW(nResourceId & 0xFFFF), nType == 1 ? IMAGE_ICON : IMAGE_BITMAP,
                            0, 0, LR_DEFAULTCOLOR);
    return Finish(h, nValue, nType);
}

bool CUIImage::LoadFromFile(const wchar_t* pszPath, int nValue, int nType)
{
    Release();
    HANDLE h = ::LoadImageW(nullptr, pszPath, nType == 1 ? IMAGE_ICON : IMAGE_BITMAP, 0, 0,
                            LR_DEFAULTCOLOR | LR_LOADFROMFILE);
    return Finish(h, nValue, nType);
}

bool CUIImage::Load(const UIImageInfo& info, int nValue)
{
    if (info.bFromFile)
        return LoadFromFile(info.szPath, nValue, info.nType);
    return LoadFromResource(info.nResourceId, nValue, info.nType);
}

void CUIImage::GetInfo(int& nType, int& nWidth, int& nHeight) const
{
    nType = m_nType;
    nWidth = m_nWidth;
    nHeight = m_nHeight;
}

void CUIImage::Release()
{
    if (m_hHandle) {
        if (m_nType == 1)
            ::DestroyIcon(static_cast<HICON>(m_hHandle));
        else
            ::DeleteObject(m_hHandle);
    }
    m_hHandle = nullptr;
}

void CUIImage::Delete(CUIImage* pImage)
{
    delete pImage;      // the destructor lets the picture go
}

HDC CUIMemDC::Create(HDC hDC, int cx, int cy)
{
    HDC hMem = ::CreateCompatibleDC(hDC);
    if (!hMem)
        return nullptr;
    m_hBitmap = ::CreateCompatibleBitmap(hDC, cx > 0 ? cx : 1, cy > 0 ? cy : 1);
    m_hOldBitmap = static_cast<HBITMAP>(::SelectObject(hMem, m_hBitmap));
    return hMem;
}

void PaintBuffered(CWnd* pWnd, const std::function<void(HDC)>& fnPaint)
{
    CBufferedPaint paint(pWnd);
    if (paint.Ready())
        fnPaint(paint.DC().m_hDC);
}

void PaintOverWindow(HWND hWnd, const std::function<void(HDC hMem, const RECT& rc)>& fnPaint)
{
    RECT rc;
    ::GetClientRect(hWnd, &rc);
    HDC hDC = ::GetWindowDC(hWnd);
    if (!hDC)
        return;
    CUIMemDC mem;
    HDC hMem = mem.Create(hDC, rc.right, rc.bottom);
    if (hMem) {
        fnPaint(hMem, rc);
        ::BitBlt(hDC, 0, 0, rc.right, rc.bottom, hMem, 0, 0, SRCCOPY);
        mem.Release(hMem);
    }
    ::ReleaseDC(hWnd, hDC);
}

void CUIMemDC::Release(HDC hMemDC)
{
    if (hMemDC) {
        ::SelectObject(hMemDC, m_hOldBitmap);
        ::DeleteDC(hMemDC);
    }
    if (m_hBitmap)
        ::DeleteObject(m_hBitmap);
    m_hBitmap = nullptr;
    m_hOldBitmap = nullptr;
}

void CUIPaint::FillSolidRect(HDC hDC, const RECT* prc, COLORREF cr)
{
    ::SetBkColor(hDC, cr);
    ::ExtTextOutW(hDC, 0, 0, ETO_OPAQUE, prc, nullptr, 0, nullptr);
}

void CUIPaint::DrawText(HDC hDC, const RECT* prc, const UITextInfo* pText, bool bOpaque, bool bNoPrefix)
{
    if (!pText || !pText->pszText)
        return;
    UINT nFormat = uim::TextRecordFormat(pText->bSingleLine, pText->bRight, pText->bVCenter, pText->bCenter, bNoPrefix);
    COLORREF crOld = ::SetTextColor(hDC, pText->crText);
    HGDIOBJ hFont = pText->hFont ? static_cast<HGDIOBJ>(pText->hFont) : ::GetStockObject(DEVICE_DEFAULT_FONT);
    HGDIOBJ hOldFont = ::SelectObject(hDC, hFont);
    ::SetBkMode(hDC, bOpaque ? OPAQUE : TRANSPARENT);
    RECT rc = *prc;
    ::DrawTextW(hDC, pText->pszText, -1, &rc, nFormat);
    ::SetTextColor(hDC, crOld);
    ::SelectObject(hDC, hOldFont);
}

bool CUIPaint::DrawLine(HDC hDC, POINT ptFrom, POINT ptTo, COLORREF cr, int nWidth, int nPenStyle)
{
    HPEN hPen = ::CreatePen(nPenStyle, nWidth, cr);
    if (!hPen)
        return false;
    HGDIOBJ hOld = ::SelectObject(hDC, hPen);
    ::MoveToEx(hDC, ptFrom.x, ptFrom.y, nullptr);
    ::LineTo(hDC, ptTo.x, ptTo.y);
    ::SelectObject(hDC, hOld);
    ::DeleteObject(hPen);
    return true;
}

bool CUIPaint::DrawRect(HDC hDC, const RECT* prc, COLORREF cr, int nWidth)
{
    HPEN hPen = ::CreatePen(PS_SOLID, nWidth, cr);
    if (!hPen)
        return false;
    HGDIOBJ hOld = ::SelectObject(hDC, hPen);
    ::MoveToEx(hDC, prc->left + 1, prc->top + 1, nullptr);
    ::LineTo(hDC, prc->right - 1, prc->top + 1);
    ::LineTo(hDC, prc->right - 1, prc->bottom - 1);
    ::LineTo(hDC, prc->left + 1, prc->bottom - 1);
    ::LineTo(hDC, prc->left + 1, prc->top + 1);
    ::SelectObject(hDC, hOld);
    ::DeleteObject(hPen);
    return true;
}

bool CUIPaint::DrawImage(HDC hDC, const CUIImage* pImage, int x, int y)
{
    if (!pImage)
        return false;
    if (pImage->GetType() == 1) {
        return ::DrawIconEx(hDC, x, y, static_cast<HICON>(pImage->GetHandle()), pImage->GetWidth(),
                            pImage->GetHeight(), 0, nullptr, DI_NORMAL) != 0;
    }
    if (pImage->GetType() != 0)
        return true;
    return DrawImageFrameEx(hDC, pImage, x, y, pImage->GetWidth(), pImage->GetHeight(), 0);
}

bool CUIPaint::DrawImageFrame(HDC hDC, const CUIImage* pImage, int x, int y, int nFrameWidth, int nFrame)
{
    if (!pImage)
        return false;
    return DrawImageFrameEx(hDC, pImage, x, y, nFrameWidth, pImage->GetHeight(), nFrame);
}

bool CUIPaint::DrawImageFrameEx(HDC hDC, const CUIImage* pImage, int x, int y, int nFrameWidth, int nHeight,
                                int nFrame)
{
    if (!pImage || !pImage->GetHandle())
        return false;
    HDC hMem = ::CreateCompatibleDC(hDC);
    if (!hMem)
        return false;
    HGDIOBJ hOld = ::SelectObject(hMem, pImage->GetHandle());
    if (!hOld) {
        ::DeleteDC(hMem);
        return false;
    }
    ::BitBlt(hDC, x, y, nFrameWidth, nHeight, hMem, uim::StripFrameX(nFrameWidth, nFrame), 0, SRCCOPY);
    ::SelectObject(hMem, hOld);
    ::DeleteDC(hMem);
    return true;
}

HFONT CUIPaint::CreateFont(const UIFontInfo& info)
{
    uim::FontChoice f = uim::SkinFontChoice(info.nHeight, info.bBold, info.szFace);
    return ::CreateFontW(f.nHeight, 0, 0, 0, f.nWeight, info.bItalic, info.bUnderline, info.bStrikeOut,
                         DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0,
                         f.strFace.c_str());
}

UIStateColors StateColors(COLORREF crNormal, COLORREF crHover, COLORREF crPressed, COLORREF crDisabled)
{
    UIStateColors s;
    s.crNormal = crNormal;
    s.crHover = crHover;
    s.crPressed = crPressed;
    s.crDisabled = crDisabled;
    return s;
}

HFONT CreateSkinFont(int nDpi)
{
    return ::CreateFontW(::MulDiv(13, nDpi > 0 ? nDpi : 96, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
}

} // namespace EUI

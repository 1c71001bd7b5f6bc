#include "ui/controls/pngbtn.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cstring>

IMPLEMENT_DYNAMIC(PngBtn, CButton)
IMPLEMENT_DYNAMIC(PictureTip, CDialog)

BEGIN_MESSAGE_MAP(PngBtn, CButton)
    ON_WM_ERASEBKGND()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSEHOVER()
    ON_WM_MOUSELEAVE()
    ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
END_MESSAGE_MAP()

namespace {

// A picture of the program's resources of type "PNG"; null when any step fails.
Gdiplus::Image* LoadPng(UINT nId)
{
    HMODULE hModule = ::GetModuleHandleW(nullptr);
    HRSRC hRes = ::FindResourceW(hModule, MAKEINTRESOURCEW(nId), L"PNG");
    if (!hRes)
        return nullptr;
    const DWORD cb = ::SizeofResource(hModule, hRes);
    HGLOBAL hData = ::LoadResource(hModule, hRes);
    const void* p = hData ? ::LockResource(hData) : nullptr;
    if (!p || cb == 0)
        return nullptr;
    HGLOBAL hCopy = ::GlobalAlloc(GMEM_MOVEABLE, cb);
    if (!hCopy)
        return nullptr;
    void* pCopy = ::GlobalLock(hCopy);
    if (!pCopy) {
        ::GlobalFree(hCopy);
        return nullptr;
    }
    std::memcpy(pCopy, p, cb);
    ::GlobalUnlock(hCopy);
    IStream* pStream = nullptr;
    // The stream frees the block when it is released.
    if (FAILED(::CreateStreamOnHGlobal(hCopy, TRUE, &pStream))) {
        ::GlobalFree(hCopy);
        return nullptr;
    }
    Gdiplus::Image* pImage = new Gdiplus::Image(pStream, TRUE);
    pStream->Release();
    if (pImage->GetLastStatus() != Gdiplus::Ok) {
        delete pImage;
        return nullptr;
    }
    return pImage;
}

} // namespace

PngBtn::PngBtn()
{
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&m_token, &input, nullptr) != Gdiplus::Ok)
        m_token = 0;
}

PngBtn::~PngBtn()
{
    if (m_hWnd)
        DestroyWindow();
    // The pictures go before the library that made them.
    delete m_pNormal;
    delete m_pHover;
    if (m_token)
        Gdiplus::GdiplusShutdown(m_token);
}

void PngBtn::SetOwnerDraw()
{
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
    // A button takes a new type only through its own message.
    SendMessage(BM_SETSTYLE, (GetStyle() & ~BS_TYPEMASK) | BS_OWNERDRAW, TRUE);
}

BOOL PngBtn::LoadPngImages(UINT nHoverId, UINT nNormalId)
{
    SetOwnerDraw();
    delete m_pNormal;
    delete m_pHover;
    m_pNormal = m_pHover = nullptr;
    m_bHasImage = false;
    if (!m_token)
        return FALSE;
    m_pHover = LoadPng(nHoverId);
    m_pNormal = LoadPng(nNormalId);
    m_bHasImage = m_pNormal != nullptr;
    if (m_bHasImage)
        SetWindowPos(nullptr, 0, 0, static_cast<int>(m_pNormal->GetWidth()), static_cast<int>(m_pNormal->GetHeight()),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Invalidate();
    return m_bHasImage ? TRUE : FALSE;
}

void PngBtn::RefreshParentArea()
{
    HWND hParent = ::GetParent(m_hWnd);
    if (!hParent)
        return;
    RECT rc;
    ::GetWindowRect(m_hWnd, &rc);
    ::MapWindowPoints(nullptr, hParent, reinterpret_cast<POINT*>(&rc), 2);
    ::InvalidateRect(hParent, &rc, TRUE);
    Invalidate(TRUE);
}

void PngBtn::DrawItem(LPDRAWITEMSTRUCT pDis)
{
    if (!pDis)
        return;
    const RECT& rc = pDis->rcItem;
    const int cx = rc.right - rc.left;
    const int cy = rc.bottom - rc.top;
    if (cx <= 0 || cy <= 0)
        return;
    // The pictures have alpha: they go over the parent's own ground, asked of
    // the parent, so that a hover picture never stays under the normal one and
    // a parent that clips its children still shows through.
    HDC hMem = ::CreateCompatibleDC(pDis->hDC);
    HBITMAP hBmp = ::CreateCompatibleBitmap(pDis->hDC, cx, cy);
    HGDIOBJ hOld = ::SelectObject(hMem, hBmp);
    HWND hParent = ::GetParent(m_hWnd);
    POINT ptOrg{0, 0};
    if (hParent)
        ::MapWindowPoints(m_hWnd, hParent, &ptOrg, 1);
    ::SetViewportOrgEx(hMem, -ptOrg.x, -ptOrg.y, nullptr);
    if (!hParent || !::SendMessageW(hParent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hMem), 0)) {
        RECT rcAll{ptOrg.x, ptOrg.y, ptOrg.x + cx, ptOrg.y + cy};
        ::FillRect(hMem, &rcAll, ::GetSysColorBrush(COLOR_BTNFACE));
    }
    if (hParent)
        ::SendMessageW(hParent, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(hMem), PRF_CLIENT);
    ::SetViewportOrgEx(hMem, 0, 0, nullptr);
    {
        Gdiplus::Graphics g(hMem);
        const Gdiplus::Rect rcDest(0, 0, cx, cy);
        if (m_bHasImage)
            g.DrawImage(m_pNormal, rcDest, 0, 0, cx, cy, Gdiplus::UnitPixel);
        if (m_bHover && m_pHover)
            g.DrawImage(m_pHover, rcDest, 0, 0, cx, cy, Gdiplus::UnitPixel);
    }
    ::BitBlt(pDis->hDC, rc.left, rc.top, cx, cy, hMem, 0, 0, SRCCOPY);
    ::SelectObject(hMem, hOld);
    ::DeleteObject(hBmp);
    ::DeleteDC(hMem);
}

BOOL PngBtn::OnEraseBkgnd(CDC*)
{
    return TRUE;
}

void PngBtn::OnMouseMove(UINT, CPoint)
{
    if (!m_bTracking) {
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE | TME_HOVER, m_hWnd, 10};
        m_bTracking = ::TrackMouseEvent(&tme);
    }
    Default();
}

void PngBtn::OnMouseHover(UINT, CPoint)
{
    m_bHover = TRUE;
    Invalidate(TRUE);
}

void PngBtn::OnMouseLeave()
{
    m_bHover = FALSE;
    m_bTracking = FALSE;
    Invalidate(FALSE);
}

BOOL PngBtn::OnClicked()
{
    RefreshParentArea();
    return FALSE;
}

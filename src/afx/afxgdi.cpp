#include "afx/afxgdi.h"

#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "afx/afximpl.h"
#include "afx/afxwnd.h"

namespace {

// Temporary wrappers belong to the thread that asked for them, as the
// windows and DCs they stand for do; they own nothing, so none deletes its
// object, not even when the thread ends with them still kept.
struct TempMaps {
    std::unordered_map<HGDIOBJ, std::unique_ptr<CGdiObject>> gdi;
    std::unordered_map<HDC, std::unique_ptr<CDC>> dc;

    void Clear()
    {
        for (auto& kv : gdi)
            kv.second->m_hObject = nullptr;
        gdi.clear();
        for (auto& kv : dc)
            kv.second->m_hDC = nullptr;
        dc.clear();
    }
    ~TempMaps() { Clear(); }
};

std::unordered_map<HGDIOBJ, std::unique_ptr<CGdiObject>>& TempGdiMap()
{
    return AfxPerThread<TempMaps>().gdi;
}

std::unordered_map<HDC, std::unique_ptr<CDC>>& TempDcMap()
{
    return AfxPerThread<TempMaps>().dc;
}

template <class T>
T* TempGdi(HGDIOBJ h)
{
    if (!h)
        return nullptr;
    auto& m = TempGdiMap();
    auto it = m.find(h);
    if (it != m.end()) {
        if (T* p = dynamic_cast<T*>(it->second.get()))
            return p;
        it->second->m_hObject = nullptr;    // wrapped as another kind before: replace it
        m.erase(it);
    }
    auto p = std::make_unique<T>();
    p->m_hObject = h;
    T* pRaw = p.get();
    m[h] = std::move(p);
    return pRaw;
}

} // namespace

void AfxDeleteTempGdiMaps()
{
    AfxPerThread<TempMaps>().Clear();
}

// ---- CGdiObject and kinds ----

CGdiObject::~CGdiObject()
{
    DeleteObject();
}

BOOL CGdiObject::Attach(HGDIOBJ h)
{
    if (!h)
        return FALSE;
    DeleteObject();
    m_hObject = h;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    BOOL b = ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return b;
}

BOOL CGdiObject::CreateStockObject(int nIndex)
{
    // Deleting a stock object later is harmless: GDI ignores it.
    return Attach(::GetStockObject(nIndex));
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ h) { return TempGdi<CGdiObject>(h); }
CPen* CPen::FromHandle(HPEN h) { return TempGdi<CPen>(h); }
CBrush* CBrush::FromHandle(HBRUSH h) { return TempGdi<CBrush>(h); }
CFont* CFont::FromHandle(HFONT h) { return TempGdi<CFont>(h); }
CBitmap* CBitmap::FromHandle(HBITMAP h) { return TempGdi<CBitmap>(h); }
CRgn* CRgn::FromHandle(HRGN h) { return TempGdi<CRgn>(h); }

BOOL CBrush::CreatePatternBrush(CBitmap* pBitmap)
{
    return pBitmap ? Attach(::CreatePatternBrush(static_cast<HBITMAP>(pBitmap->m_hObject))) : FALSE;
}

BOOL CFont::CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                       BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision, BYTE nClipPrecision,
                       BYTE nQuality, BYTE nPitchAndFamily, const wchar_t* pszFacename)
{
    return Attach(::CreateFontW(nHeight, nWidth, nEscapement, nOrientation, nWeight, bItalic, bUnderline, cStrikeOut,
                                nCharSet, nOutPrecision, nClipPrecision, nQuality, nPitchAndFamily, pszFacename));
}

BOOL CFont::CreatePointFont(int nPointSize, const wchar_t* pszFaceName, CDC* pDC)
{
    HDC hDC = pDC ? pDC->m_hDC : ::GetDC(nullptr);
    LOGFONTW lf = {};
    lf.lfCharSet = DEFAULT_CHARSET;
    if (pszFaceName)
        lstrcpynW(lf.lfFaceName, pszFaceName, LF_FACESIZE);
    POINT pt = {0, ::MulDiv(::GetDeviceCaps(hDC, LOGPIXELSY), nPointSize, 720)};
    ::DPtoLP(hDC, &pt, 1);
    lf.lfHeight = -std::abs(static_cast<int>(pt.y));
    if (!pDC)
        ::ReleaseDC(nullptr, hDC);
    return CreateFontIndirect(&lf);
}

BOOL CBitmap::LoadBitmap(UINT nIDResource)
{
    return Attach(::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource)));
}

BOOL CBitmap::LoadBitmap(const wchar_t* pszResourceName)
{
    return Attach(::LoadBitmapW(AfxGetResourceHandle(), pszResourceName));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight)
{
    return Attach(::CreateCompatibleBitmap(pDC ? pDC->m_hDC : nullptr, nWidth, nHeight));
}

CSize CBitmap::GetBitmapDimension() const
{
    BITMAP bm = {};
    if (!GetBitmap(&bm))
        return CSize();
    return CSize(bm.bmWidth, bm.bmHeight);
}

// ---- CDC ----

CDC::~CDC()
{
    DeleteDC();
}

BOOL CDC::Attach(HDC hDC)
{
    if (!hDC)
        return FALSE;
    m_hDC = hDC;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC h = m_hDC;
    m_hDC = nullptr;
    return h;
}

BOOL CDC::DeleteDC()
{
    if (!m_hDC)
        return FALSE;
    BOOL b = ::DeleteDC(m_hDC);
    m_hDC = nullptr;
    return b;
}

CDC* CDC::FromHandle(HDC hDC)
{
    if (!hDC)
        return nullptr;
    auto& m = TempDcMap();
    auto it = m.find(hDC);
    if (it != m.end())
        return it->second.get();
    auto p = std::make_unique<CDC>();
    p->m_hDC = hDC;
    CDC* pRaw = p.get();
    m[hDC] = std::move(p);
    return pRaw;
}

CPen* CDC::SelectObject(CPen* pPen)
{
    return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, pPen ? pPen->m_hObject : nullptr)));
}

CBrush* CDC::SelectObject(CBrush* pBrush)
{
    return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, pBrush ? pBrush->m_hObject : nullptr)));
}

CFont* CDC::SelectObject(CFont* pFont)
{
    return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, pFont ? pFont->m_hObject : nullptr)));
}

CBitmap* CDC::SelectObject(CBitmap* pBitmap)
{
    return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, pBitmap ? pBitmap->m_hObject : nullptr)));
}

CGdiObject* CDC::SelectStockObject(int nIndex)
{
    return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(nIndex)));
}

CPoint CDC::SetViewportOrg(int x, int y)
{
    POINT pt = {};
    ::SetViewportOrgEx(m_hDC, x, y, &pt);
    return pt;
}

CPoint CDC::SetWindowOrg(int x, int y)
{
    POINT pt = {};
    ::SetWindowOrgEx(m_hDC, x, y, &pt);
    return pt;
}

BOOL CDC::DPtoLP(LPSIZE psz) const
{
    POINT pts[2] = {{0, 0}, {psz->cx, psz->cy}};
    if (!::DPtoLP(m_hDC, pts, 2))
        return FALSE;
    psz->cx = pts[1].x - pts[0].x;
    psz->cy = pts[1].y - pts[0].y;
    return TRUE;
}

void CDC::FillSolidRect(LPCRECT prc, COLORREF c)
{
    ::SetBkColor(m_hDC, c);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, prc, nullptr, 0, nullptr);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF c)
{
    RECT rc = {x, y, x + cx, y + cy};
    FillSolidRect(&rc, c);
}

CPoint CDC::MoveTo(int x, int y)
{
    POINT pt = {};
    ::MoveToEx(m_hDC, x, y, &pt);
    return pt;
}

CSize CDC::GetTextExtent(const wchar_t* psz, int nCount) const
{
    SIZE sz = {};
    ::GetTextExtentPoint32W(m_hDC, psz, nCount, &sz);
    return sz;
}

BOOL CDC::DrawState(CPoint pt, CSize size, const wchar_t* psz, UINT nFlags, BOOL bPrefixText, int nTextLen,
                    CBrush* pBrush)
{
    UINT nType = bPrefixText ? DST_PREFIXTEXT : DST_TEXT;
    return ::DrawStateW(m_hDC, pBrush ? static_cast<HBRUSH>(pBrush->m_hObject) : nullptr, nullptr,
                        reinterpret_cast<LPARAM>(psz), static_cast<WPARAM>(nTextLen), pt.x, pt.y, size.cx, size.cy,
                        nType | nFlags);
}

// ---- DCs tied to a window ----

CPaintDC::CPaintDC(CWnd* pWnd) : m_ps{}, m_hWnd(pWnd->m_hWnd)
{
    Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
    Detach();
}

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr)
{
    Attach(::GetDC(m_hWnd));
}

CClientDC::~CClientDC()
{
    ::ReleaseDC(m_hWnd, Detach());
}

CWindowDC::CWindowDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr)
{
    Attach(::GetWindowDC(m_hWnd));
}

CWindowDC::~CWindowDC()
{
    ::ReleaseDC(m_hWnd, Detach());
}

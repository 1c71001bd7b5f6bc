#include "ui/menu/menudlg.h"

#include <windowsx.h>

#include <algorithm>

#include "ui/skin/euipaint.h"

IMPLEMENT_DYNAMIC(CMenuDlg, CDialog)

BEGIN_MESSAGE_MAP(CMenuDlg, CDialog)
    ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kMenuRowRule = RGB(226, 232, 238);
constexpr COLORREF kMenuLargeInk = RGB(46, 141, 230);

COLORREF MenuColor(uim::Color c) { return static_cast<COLORREF>(c); }

HBITMAP LoadMenuPicture(int nId, int* pWidth, int* pHeight)
{
    HBITMAP h = static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(nId), IMAGE_BITMAP,
                                                  0, 0, LR_DEFAULTCOLOR));
    BITMAP bm = {};
    if (h && ::GetObjectW(h, sizeof(bm), &bm)) {
        *pWidth = bm.bmWidth;
        *pHeight = bm.bmHeight;
    }
    return h;
}

void DrawMenuPicture(HDC hDC, HBITMAP h, int x, int y, int xSrc, int cx, int cy)
{
    HDC hMem = ::CreateCompatibleDC(hDC);
    HGDIOBJ hOld = ::SelectObject(hMem, h);
    ::BitBlt(hDC, x, y, cx, cy, hMem, xSrc, 0, SRCCOPY);
    ::SelectObject(hMem, hOld);
    ::DeleteDC(hMem);
}

void MenuLine(HDC hDC, int x0, int y0, int x1, int y1)
{
    ::MoveToEx(hDC, x0, y0, nullptr);
    ::LineTo(hDC, x1, y1);
}

} // namespace

CMenuDlg::CMenuDlg(CWnd* pParent) : CDialog(IDD_MENU_DLG, pParent)
{
    int w = 0, h = 0;
    m_hTop = LoadMenuPicture(5283, &w, &h);
    m_hFont = ::CreateFontW(13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma");
}

CMenuDlg::~CMenuDlg()
{
    for (Entry& e : m_items)
        if (e.hIcon)
            ::DeleteObject(e.hIcon);
    if (m_hTop)
        ::DeleteObject(m_hTop);
    if (m_hFont)
        ::DeleteObject(m_hFont);
}

void CMenuDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

void CMenuDlg::AddItem(const MENU_DLG_ITEM& item)
{
    Entry e;
    e.info = item;
    e.info.szText[127] = 0;
    int w = 0, h = 0;
    // A picture that cannot be loaded leaves the entry without one.
    e.hIcon = LoadMenuPicture(item.nIconId, &w, &h);
    e.nFrameWidth = w / 2;
    e.nIconHeight = h;
    e.bLarge = m_bLargeItems != FALSE;
    m_items.push_back(e);
}

uim::MenuDlgStyle CMenuDlg::Style() const
{
    if (m_bUseRect)
        return uim::MenuDlgStyle::AtRect;
    return m_bFlat ? uim::MenuDlgStyle::Flat : uim::MenuDlgStyle::Anchored;
}

BOOL CMenuDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    EUI::CUIMessage::Attach(m_hWnd, m_pParentWnd ? m_pParentWnd->m_hWnd : ::GetParent(m_hWnd));
    RECT rcParent = {0, 0, 0, 0};
    if (HWND hParent = GetOwnerHwnd())
        ::GetWindowRect(hParent, &rcParent);
    const uim::Rc rc = uim::MenuDlgWindow(Style(), {rcParent.left, rcParent.top, rcParent.right, rcParent.bottom},
                                          {m_ptFlat.x, m_ptFlat.y},
                                          {m_rcWindow.left, m_rcWindow.top, m_rcWindow.right, m_rcWindow.bottom},
                                          GetItemCount());
    ::SetWindowPos(m_hWnd, HWND_TOP, rc.left, rc.top, rc.Width(), rc.Height(), SWP_SHOWWINDOW);
    RECT rcClient;
    ::GetClientRect(m_hWnd, &rcClient);
    const std::vector<uim::Rc> rows = uim::MenuDlgRows(Style(), rcClient.right, GetItemCount());
    for (size_t i = 0; i < rows.size(); ++i)
        m_items[i].rc = {rows[i].left, rows[i].top, rows[i].right, rows[i].bottom};
    return TRUE;
}

void CMenuDlg::PaintEntry(HDC hDC, const Entry& e, bool bHot)
{
    const RECT& r = e.rc;
    ::SetBkColor(hDC, bHot ? e.info.crHot : e.info.crNormal);
    ::ExtTextOutW(hDC, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
    const int w = e.nFrameWidth;
    HGDIOBJ hOldFont = ::SelectObject(hDC, m_hFont);
    ::SetBkMode(hDC, TRANSPARENT);
    if (!e.bLarge) {
        if (e.hIcon)
            DrawMenuPicture(hDC, e.hIcon, r.left, r.top, bHot ? w : 0, w, std::min<int>(e.nIconHeight, r.bottom - r.top));
        if (!bHot) {
            HPEN hPen = ::CreatePen(PS_SOLID, 1, kMenuRowRule);
            HGDIOBJ hOld = ::SelectObject(hDC, hPen);
            MenuLine(hDC, w + 1, r.top, w + 1, r.bottom);
            ::SelectObject(hDC, hOld);
            ::DeleteObject(hPen);
        }
        ::SetTextColor(hDC, RGB(0, 0, 0));
        RECT rcText = {r.left + w + 7, r.top, r.right, r.bottom};
        ::DrawTextW(hDC, e.info.szText, -1, &rcText, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    } else {
        if (e.hIcon)
            DrawMenuPicture(hDC, e.hIcon, r.left + 5, r.top + 4, bHot ? w : 0, w, e.nIconHeight);
        ::SetTextColor(hDC, kMenuLargeInk);
        RECT rcText = {r.left + w + 6, r.top, r.right, r.bottom};
        ::DrawTextW(hDC, e.info.szText, -1, &rcText, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    ::SelectObject(hDC, hOldFont);
}

void CMenuDlg::PaintAll(HDC hDC)
{
    RECT rc;
    ::GetClientRect(m_hWnd, &rc);
    ::SetBkColor(hDC, RGB(255, 255, 255));
    ::ExtTextOutW(hDC, 0, 0, ETO_OPAQUE, &rc, nullptr, 0, nullptr);
    for (size_t i = 0; i < m_items.size(); ++i)
        PaintEntry(hDC, m_items[i], static_cast<int>(i) == m_nHot);
    // The outline: a plain frame, or the band with its notch and the lines
    // that leave the notch's gap open.
    HPEN hPen = ::CreatePen(PS_SOLID, 1, MenuColor(uim::kMenuOutline));
    HGDIOBJ hOld = ::SelectObject(hDC, hPen);
    const int r = rc.right - 1, b = rc.bottom - 1;
    if (Style() == uim::MenuDlgStyle::Anchored) {
        if (m_hTop)
            DrawMenuPicture(hDC, m_hTop, 0, 0, 0, 200, uim::kMenuBandHeight);
        const int t = uim::kMenuBandHeight - 1;
        MenuLine(hDC, 0, t, 0, b);
        MenuLine(hDC, 0, b, r, b);
        MenuLine(hDC, r, b, r, t - 1);
        MenuLine(hDC, 0, t, uim::kMenuNotchLeft, t);
        MenuLine(hDC, uim::kMenuNotchRight, t, rc.right, t);
    } else {
        MenuLine(hDC, 0, 0, r, 0);
        MenuLine(hDC, r, 0, r, b);
        MenuLine(hDC, r, b, 0, b);
        MenuLine(hDC, 0, b, 0, 0);
    }
    ::SelectObject(hDC, hOld);
    ::DeleteObject(hPen);
}

void CMenuDlg::OnPaint()
{
    EUI::PaintBuffered(this, [this](HDC hDC) { PaintAll(hDC); });
}

LRESULT CMenuDlg::OnEraseBkgnd(WPARAM, LPARAM)
{
    return 1;   // the paint covers everything
}

void CMenuDlg::SetHot(int nHot)
{
    if (nHot == m_nHot)
        return;
    m_nHot = nHot;
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

LRESULT CMenuDlg::OnMouseMove(WPARAM, LPARAM lParam)
{
    std::vector<uim::Rc> rows;
    for (const Entry& e : m_items)
        rows.push_back({e.rc.left, e.rc.top, e.rc.right, e.rc.bottom});
    const int nHit = uim::MenuDlgHitTest(rows, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    // Between rows the last entry stays lit.
    if (nHit >= 0)
        SetHot(nHit);
    return 0;
}

LRESULT CMenuDlg::OnNcMouseMove(WPARAM, LPARAM)
{
    SetHot(-1);
    return 0;
}

LRESULT CMenuDlg::OnLButtonUp(WPARAM, LPARAM lParam)
{
    std::vector<uim::Rc> rows;
    for (const Entry& e : m_items)
        rows.push_back({e.rc.left, e.rc.top, e.rc.right, e.rc.bottom});
    const int nHit = uim::MenuDlgHitTest(rows, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    EndDialog(IDOK);
    // The command comes after the dialog has closed.
    if (nHit >= 0 && m_pParentWnd && m_pParentWnd->m_hWnd)
        ::PostMessageW(m_pParentWnd->m_hWnd, WM_COMMAND, static_cast<WPARAM>(m_items[static_cast<size_t>(nHit)].info.nCommand), 0);
    return 0;
}

LRESULT CMenuDlg::OnRButtonDown(WPARAM, LPARAM)
{
    EndDialog(0);
    return 0;
}

LRESULT CMenuDlg::OnNcHitTest(WPARAM, LPARAM)
{
    return HTCLIENT;
}

LRESULT CMenuDlg::OnNcActivate(WPARAM wParam, LPARAM)
{
    // Another window took the activation: the menu closes without a command.
    if (!wParam)
        ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    return 0;
}

void CMenuDlg::OnCancel()
{
    EndDialog(0);
}

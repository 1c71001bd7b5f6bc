#include "ui/tools/tooldlg.h"

#include <algorithm>

#include "ui/skin/drawhelp.h"
#include "ui/skin/euipaint.h"

IMPLEMENT_DYNAMIC(CCommonToolDlg, CDialog)

BEGIN_MESSAGE_MAP(CCommonToolDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

namespace {

COLORREF Ref(uim::Color c) { return static_cast<COLORREF>(c); }

RECT ToRect(const uim::Rc& rc) { return {rc.left, rc.top, rc.right, rc.bottom}; }

uim::Rc ToRc(const RECT& rc) { return {rc.left, rc.top, rc.right, rc.bottom}; }

} // namespace

CCommonToolItem::CCommonToolItem(const TOOL_ITEM& item) : info(item)
{
    info.szText[127] = 0;
    if (info.nKind == uim::ToolTile && info.nIconId) {
        pImage = std::make_unique<EUI::CUIImage>(::GetModuleHandleW(nullptr));
        // A picture that cannot be loaded leaves the tile without one.
        if (!pImage->LoadFromResource(info.nIconId, 0, 0))
            pImage.reset();
    }
}

CCommonToolDlg::CCommonToolDlg(CWnd* pParent) : CDialog(IDD_COMMON_TOOL_DLG, pParent) {}

CCommonToolDlg::~CCommonToolDlg()
{
    m_pHot = nullptr;
    m_vecItems.clear();
}

void CCommonToolDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

void CCommonToolDlg::AddItem(const TOOL_ITEM& item)
{
    m_vecItems.push_back(std::make_unique<CCommonToolItem>(item));
}

int CCommonToolDlg::HotItem() const
{
    for (size_t i = 0; i < m_vecItems.size(); ++i)
        if (m_vecItems[i].get() == m_pHot)
            return static_cast<int>(i);
    return -1;
}

std::vector<int> CCommonToolDlg::Kinds() const
{
    std::vector<int> v;
    for (const auto& p : m_vecItems)
        v.push_back(p->GetInfo().nKind);
    return v;
}

std::vector<uim::Rc> CCommonToolDlg::Rects() const
{
    std::vector<uim::Rc> v;
    for (const auto& p : m_vecItems)
        v.push_back(ToRc(p->GetRect()));
    return v;
}

BOOL CCommonToolDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    HWND hOwner = m_pParentWnd ? m_pParentWnd->m_hWnd : ::GetParent(m_hWnd);
    EUI::CUIMessage::Attach(m_hWnd, hOwner);
    HDC hScreen = ::GetDC(nullptr);
    m_nDpi = hScreen ? ::GetDeviceCaps(hScreen, LOGPIXELSY) : 96;
    if (hScreen)
        ::ReleaseDC(nullptr, hScreen);
    m_nWidth = uim::ToolPanelScaled(uim::kToolPanelWidth, m_nDpi);
    const uim::ToolLayout layout = uim::LayoutToolPanel(Kinds(), m_nColumns, m_nDpi);
    for (size_t i = 0; i < m_vecItems.size(); ++i)
        m_vecItems[i]->SetRect(ToRect(layout.items[i]));
    m_nHeight = layout.nHeight;
    RECT rcParent = {0, 0, 0, 0};
    if (hOwner)
        ::GetWindowRect(hOwner, &rcParent);
    uim::Rc rc = uim::ToolPanelWindow(ToRc(rcParent), m_bAtLeft != 0, m_nHeight, m_nDpi);
    // A tall panel at a high DPI would run off the screen below the window.
    MONITORINFO mi = {};
    mi.cbSize = sizeof(mi);
    const RECT rcWanted = ToRect(rc);
    if (::GetMonitorInfoW(::MonitorFromRect(&rcWanted, MONITOR_DEFAULTTONEAREST), &mi))
        rc = uim::KeepToolPanelInside(rc, ToRc(mi.rcWork));
    ::SetWindowPos(m_hWnd, HWND_TOP, rc.left, rc.top, rc.Width(), rc.Height(), SWP_SHOWWINDOW);
    ::SetFocus(m_hWnd);
    return FALSE;
}

void CCommonToolDlg::PaintAll(HDC hDC)
{
    RECT rc;
    ::GetClientRect(m_hWnd, &rc);
    FillSolidRect(hDC, &rc, Ref(uim::kToolBack));
    CDC* pDC = CDC::FromHandle(hDC);
    ::SetTextColor(hDC, RGB(0, 0, 0));
    const int nTextHeight = LangTextHeightAt(m_nDpi);
    for (const auto& p : m_vecItems) {
        RECT r = p->GetRect();
        const TOOL_ITEM& info = p->GetInfo();
        if (info.nKind == uim::ToolHeading) {
            DrawLangText(pDC, &r, RGB(0, 0, 0), CString(info.szText), nTextHeight, FALSE,
                         DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        } else if (info.nKind == uim::ToolSeparator) {
            DrawGradientRect(pDC, &r, Ref(uim::kToolRuleFrom), RGB(255, 255, 255), FALSE);
        } else {
            FillSolidRect(hDC, &r, Ref(p->GetState() ? uim::kToolHot : uim::kToolBack));
            int nFrame = 0;
            if (const EUI::CUIImage* pImage = p->GetImage()) {
                // The icon frame of the state at the tile's corner, grown with the DPI.
                const int w = pImage->GetWidth() / 2, h = pImage->GetHeight();
                nFrame = uim::ToolPanelScaled(w, m_nDpi);
                HDC hMem = ::CreateCompatibleDC(hDC);
                HGDIOBJ hOld = ::SelectObject(hMem, pImage->GetHandle());
                const int xSrc = p->GetState() ? w : 0;
                if (nFrame == w) {
                    ::BitBlt(hDC, r.left, r.top, w, h, hMem, xSrc, 0, SRCCOPY);
                } else {
                    ::SetStretchBltMode(hDC, HALFTONE);
                    ::StretchBlt(hDC, r.left, r.top, nFrame, uim::ToolPanelScaled(h, m_nDpi), hMem, xSrc, 0, w, h,
                                 SRCCOPY);
                }
                ::SelectObject(hMem, hOld);
                ::DeleteDC(hMem);
            }
            RECT rcText = {r.left + nFrame, r.top, r.right, r.bottom};
            DrawLangText(pDC, &rcText, RGB(0, 0, 0), CString(info.szText), nTextHeight, FALSE,
                         DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        }
    }
    // DrawRect draws one pixel inside its rectangle's left and top: the
    // outline lies on the client's first and last columns and rows.
    const RECT rcOutline = {rc.left - 1, rc.top - 1, rc.right, rc.bottom};
    DrawRect(hDC, &rcOutline, Ref(uim::kToolOutline), 1);
}

void CCommonToolDlg::OnPaint()
{
    EUI::PaintBuffered(this, [this](HDC hDC) { PaintAll(hDC); });
}

LRESULT CCommonToolDlg::OnEraseBkgnd(WPARAM, LPARAM)
{
    return 1;   // the paint covers everything
}

void CCommonToolDlg::SetHot(CCommonToolItem* pItem)
{
    if (pItem == m_pHot)
        return;
    if (m_pHot) {
        m_pHot->SetState(0);
        const RECT r = m_pHot->GetRect();
        ::InvalidateRect(m_hWnd, &r, FALSE);
    }
    m_pHot = pItem;
    if (m_pHot) {
        m_pHot->SetState(1);
        const RECT r = m_pHot->GetRect();
        ::InvalidateRect(m_hWnd, &r, FALSE);
    }
}

void CCommonToolDlg::OnMouseMove(UINT, CPoint point)
{
    const int n = uim::ToolPanelHitTest(Kinds(), Rects(), {point.x, point.y});
    SetHot(n >= 0 ? m_vecItems[static_cast<size_t>(n)].get() : nullptr);
}

void CCommonToolDlg::Choose(CCommonToolItem* pItem)
{
    const UINT nMessage = static_cast<UINT>(pItem->GetInfo().nMessage);
    HWND hParent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    // The panel is gone before the tool starts.
    SendMessage(WM_CLOSE);
    if (hParent && nMessage)
        ::PostMessageW(hParent, nMessage, 0, 0);
}

void CCommonToolDlg::OnLButtonUp(UINT, CPoint point)
{
    const int n = uim::ToolPanelHitTest(Kinds(), Rects(), {point.x, point.y});
    if (n >= 0)
        Choose(m_vecItems[static_cast<size_t>(n)].get());
}

BOOL CCommonToolDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && (pMsg->hwnd == m_hWnd || ::IsChild(m_hWnd, pMsg->hwnd))) {
        const bool bShift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
        uim::ToolKey key;
        switch (pMsg->wParam) {
        case VK_TAB:
            key = bShift ? uim::ToolKey::Previous : uim::ToolKey::Next;
            break;
        case VK_LEFT:
            key = uim::ToolKey::Left;
            break;
        case VK_RIGHT:
            key = uim::ToolKey::Right;
            break;
        case VK_UP:
            key = uim::ToolKey::Up;
            break;
        case VK_DOWN:
            key = uim::ToolKey::Down;
            break;
        case VK_RETURN:
        case VK_SPACE:
            if (m_pHot)
                Choose(m_pHot);
            return TRUE;
        case VK_ESCAPE:
            EndDialog(0);
            return TRUE;
        default:
            return CDialog::PreTranslateMessage(pMsg);
        }
        const int n = uim::ToolPanelMove(Kinds(), Rects(), HotItem(), key);
        if (n >= 0)
            SetHot(m_vecItems[static_cast<size_t>(n)].get());
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

LRESULT CCommonToolDlg::OnNcHitTest(WPARAM, LPARAM)
{
    // No band drags the panel as a caption would.
    return HTCLIENT;
}

LRESULT CCommonToolDlg::OnNcActivate(WPARAM wParam, LPARAM)
{
    // Another window took the activation: the panel closes without a choice.
    if (!wParam)
        ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    return 0;
}

LRESULT CCommonToolDlg::OnRButtonUp(WPARAM, LPARAM)
{
    ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    return 0;
}

void CCommonToolDlg::OnCancel()
{
    EndDialog(0);
}

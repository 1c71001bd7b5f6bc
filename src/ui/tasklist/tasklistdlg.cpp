#include "ui/tasklist/tasklistdlg.h"

#include <windowsx.h>

#include "engine/lang/translang.h"
#include "ui/skin/euipaint.h"

IMPLEMENT_DYNAMIC(CTaskListDlg, CDialog)

BEGIN_MESSAGE_MAP(CTaskListDlg, CDialog)
    ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {

constexpr COLORREF kTitleInk = RGB(183, 219, 254);
constexpr COLORREF kRowInk = RGB(255, 255, 255);
constexpr COLORREF kThumb = RGB(160, 201, 254);
constexpr COLORREF kThumbHot = RGB(199, 228, 255);
constexpr int kTextIndent = 20;
constexpr int kBarWidth = 7;
constexpr int kThumbInset = 2;
constexpr int kListWidth = 227;

HFONT TaskListFont(int nHeight)
{
    return ::CreateFontW(nHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma");
}

void FillBlock(HDC hDC, const RECT& rc, COLORREF cr)
{
    ::SetBkColor(hDC, cr);
    ::ExtTextOutW(hDC, 0, 0, ETO_OPAQUE, &rc, nullptr, 0, nullptr);
}

void DrawTaskLine(HDC hDC, const std::wstring& str, RECT rc, HFONT hFont, COLORREF cr)
{
    HGDIOBJ hOld = ::SelectObject(hDC, hFont);
    ::SetTextColor(hDC, cr);
    ::SetBkMode(hDC, TRANSPARENT);
    ::DrawTextW(hDC, str.c_str(), -1, &rc, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    ::SelectObject(hDC, hOld);
}

} // namespace

CTaskListDlg::CTaskListDlg(CWnd* pParent) : CDialog(IDD_TASK_LIST, pParent)
{
    m_hTitleFont = TaskListFont(17);
    m_hItemFont = TaskListFont(14);
}

CTaskListDlg::~CTaskListDlg()
{
    if (m_hTitleFont)
        ::DeleteObject(m_hTitleFont);
    if (m_hItemFont)
        ::DeleteObject(m_hItemFont);
}

void CTaskListDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

void CTaskListDlg::AddItem(const std::wstring& strText) { m_rows.push_back(strText.substr(0, 127)); }

void CTaskListDlg::DeleteAllItems() { m_rows.clear(); }

void CTaskListDlg::Refill(const std::vector<std::wstring>& rows)
{
    DeleteAllItems();
    for (const std::wstring& s : rows)
        AddItem(s);
    if (m_hWnd)
        Layout();
}

BOOL CTaskListDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    EUI::CUIMessage::Attach(m_hWnd, m_pParentWnd ? m_pParentWnd->m_hWnd : ::GetParent(m_hWnd));
    m_strTitle = GetObjectLang()->GetString(L"0102").substr(0, 127);
    Layout();
    return TRUE;
}

// Place and size from the parent's window and the row count; the scroll
// range follows the rows.
void CTaskListDlg::Layout()
{
    const uim::TaskListSize size = uim::TaskListSizeFor(static_cast<int>(m_rows.size()));
    RECT rcParent = {0, 0, 0, 0};
    HWND hParent = GetOwnerHwnd();
    if (hParent)
        ::GetWindowRect(hParent, &rcParent);
    ::SetWindowPos(m_hWnd, nullptr, rcParent.left + 12, rcParent.top + 91, size.cx, size.cy,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    m_rcList = {0, 0, kListWidth, size.nListHeight};
    m_scroll = uim::CDrawScrollModel();
    m_scroll.SetVisible({0, kHeaderHeight, kListWidth, size.nListHeight});
    m_scroll.SetContentHeight(kRowHeight * static_cast<int>(m_rows.size()));
    m_scroll.SetThumbMargin(kThumbInset);
    m_scroll.SetWheelStep(kRowHeight);
    m_scroll.EnableScrollBar(kBarWidth);
    m_bThumbHot = false;
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CTaskListDlg::PaintList(HDC hDC)
{
    RECT rcClient;
    ::GetClientRect(m_hWnd, &rcClient);
    FillBlock(hDC, rcClient, kBlue);
    RECT rcHeader = {kTextIndent, 0, m_rcList.right - kBarWidth, kHeaderHeight};
    DrawTaskLine(hDC, m_strTitle, rcHeader, m_hTitleFont, kTitleInk);

    const uim::Rc& rcRows = m_scroll.Visible();
    HRGN hClip = ::CreateRectRgn(rcRows.left, rcRows.top, rcRows.right, rcRows.bottom);
    ::SelectClipRgn(hDC, hClip);
    const int nOffset = m_scroll.Offset();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const int y = rcRows.top + static_cast<int>(i) * kRowHeight - nOffset;
        if (y + kRowHeight <= rcRows.top || y >= rcRows.bottom)
            continue;
        RECT rcRow = {rcRows.left, y, rcRows.right, y + kRowHeight};
        FillBlock(hDC, rcRow, kBlue);
        RECT rcText = {rcRows.left + kTextIndent, y, rcRows.right, y + kRowHeight};
        DrawTaskLine(hDC, m_rows[i], rcText, m_hItemFont, kRowInk);
    }
    ::SelectClipRgn(hDC, nullptr);
    ::DeleteObject(hClip);

    const uim::Rc& t = m_scroll.Thumb();
    if (t.bottom > t.top) {
        const uim::Rc& tr = m_scroll.Track();
        FillBlock(hDC, RECT{tr.left, tr.top, tr.right, tr.bottom}, kBlue);
        FillBlock(hDC, RECT{t.left, t.top, t.right, t.bottom}, m_bThumbHot ? kThumbHot : kThumb);
    }
}

void CTaskListDlg::OnPaint()
{
    EUI::PaintBuffered(this, [this](HDC hDC) { PaintList(hDC); });
}

bool CTaskListDlg::InList(POINT pt) const { return ::PtInRect(&m_rcList, pt) != FALSE; }

LRESULT CTaskListDlg::OnNcActivate(WPARAM wParam, LPARAM)
{
    // Another window took the activation: the pop-up closes.
    if (!wParam)
        ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    return 0;
}

LRESULT CTaskListDlg::OnLButtonDown(WPARAM, LPARAM lParam)
{
    const POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (InList(pt) && m_scroll.Thumb().bottom > m_scroll.Thumb().top) {
        uim::CDrawScrollModel& s = m_scroll;
        if (s.BeginDrag({pt.x, pt.y}))
            ::SetCapture(m_hWnd);
    }
    return 0;
}

LRESULT CTaskListDlg::OnLButtonUp(WPARAM, LPARAM lParam)
{
    const POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (::GetCapture() == m_hWnd || InList(pt)) {
        m_scroll.EndDrag();
        if (::GetCapture() == m_hWnd)
            ::ReleaseCapture();
    }
    return 0;
}

LRESULT CTaskListDlg::OnMouseMove(WPARAM, LPARAM lParam)
{
    const POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const uim::Rc& t = m_scroll.Thumb();
    if (::GetCapture() == m_hWnd || InList(pt)) {
        bool bRedraw = m_scroll.DragTo({pt.x, pt.y});
        const bool bHot = m_scroll.IsDragging() ||
                          (pt.x >= t.left && pt.x <= t.right && pt.y >= t.top && pt.y <= t.bottom);
        bRedraw = bRedraw || bHot != m_bThumbHot;
        m_bThumbHot = bHot;
        if (bRedraw)
            ::InvalidateRect(m_hWnd, nullptr, FALSE);
    } else if (m_bThumbHot) {
        m_bThumbHot = false;
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    return 0;
}

LRESULT CTaskListDlg::OnMouseWheel(WPARAM wParam, LPARAM)
{
    const int nNotches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
    if (nNotches == 0)
        return 0;
    // One step per message, whatever the delta.
    if (m_scroll.Wheel(nNotches < 0))
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    return 0;
}

LRESULT CTaskListDlg::OnRButtonUp(WPARAM, LPARAM)
{
    ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    return 0;
}

void CTaskListDlg::OnCancel()
{
    // The frame's own pop-up lives as long as the main window: it hides.
    if (m_bModal)
        EndDialog(IDCANCEL);
    else
        ::ShowWindow(m_hWnd, SW_HIDE);
}

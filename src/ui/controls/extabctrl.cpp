#include "ui/controls/extabctrl.h"

#include <cstring>

#include "ui/skin/drawhelp.h"

IMPLEMENT_DYNAMIC(CExTabCtrl, CTabCtrl)

BEGIN_MESSAGE_MAP(CExTabCtrl, CTabCtrl)
    ON_NOTIFY_REFLECT(TCN_SELCHANGE, OnSelChange)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
END_MESSAGE_MAP()

CExTabCtrl::CExTabCtrl() : m_pRecord(std::make_unique<SmartTabStatus>()) {}

int CExTabCtrl::AddPage(CWnd* pPage)
{
    m_pages.push_back(pPage);
    RECT rc;
    GetClientRect(&rc);
    // The margins grow with the display as the tab row does, so that a page
    // never covers the lower part of the tabs.
    HDC hdc = ::GetDC(m_hWnd);
    const int nDpi = hdc ? ::GetDeviceCaps(hdc, LOGPIXELSY) : 96;
    if (hdc)
        ::ReleaseDC(m_hWnd, hdc);
    auto s = [nDpi](int n) { return ::MulDiv(n, nDpi, 96); };
    ::SetWindowPos(pPage->m_hWnd, nullptr, rc.left + s(8), rc.top + s(30), rc.right - rc.left - s(16),
                   rc.bottom - rc.top - s(38), SWP_NOZORDER | SWP_NOACTIVATE);
    pPage->Invalidate();
    return static_cast<int>(m_pages.size()) - 1;
}

void CExTabCtrl::ShowSelectedPage()
{
    for (CWnd* p : m_pages)
        p->ShowWindow(SW_HIDE);
    const int nSel = GetCurSel();
    if (nSel < 0 || static_cast<size_t>(nSel) >= m_pages.size())
        return;
    CWnd* pPage = m_pages[static_cast<size_t>(nSel)];
    pPage->ShowWindow(SW_SHOW);
    if (std::strcmp(pPage->GetRuntimeClass()->m_lpszClassName, "TabSmartDlg") == 0) {
        if (auto* pStatus = dynamic_cast<ITabStatusPage*>(pPage)) {
            m_pRecord->nStatus = pStatus->TabStatus();
            pStatus->SetStatusRecord(m_pRecord.get());
        }
    }
}

void CExTabCtrl::OnSelChange(NMHDR*, LRESULT* pResult)
{
    ShowSelectedPage();
    *pResult = 0;
}

BOOL CExTabCtrl::OnEraseBkgnd(CDC* pDC)
{
    RECT rc, rcTab = {};
    GetClientRect(&rc);
    GetItemRect(0, &rcTab);
    const HDC hdc = pDC->GetSafeHdc();
    HBRUSH hWhite = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    ::FillRect(hdc, &rc, hWhite);
    RECT rcBody = rc;
    rcBody.top = rcTab.bottom + 1;
    RECT rcFrame = {rcBody.left + 2, rcBody.top - 1, rcBody.right - 2, rcBody.bottom - 2};
    HBRUSH hFrame = ::CreateSolidBrush(RGB(241, 244, 248));
    ::FrameRect(hdc, &rcFrame, hFrame);
    ::DeleteObject(hFrame);
    return TRUE;
}

void CExTabCtrl::PaintTab(HDC hdc, int nItem, bool bSelected)
{
    RECT rc;
    if (!GetItemRect(nItem, &rc))
        return;
    rc.right -= 3;
    HBRUSH hFill = ::CreateSolidBrush(bSelected ? RGB(46, 141, 230) : RGB(147, 195, 240));
    ::FillRect(hdc, &rc, hFill);
    ::DeleteObject(hFill);
    CString str = GetItemText(nItem);
    str.Trim();
    DrawLangText(CDC::FromHandle(hdc), &rc, RGB(255, 255, 255), str, LangTextHeightAt(::GetDeviceCaps(hdc, LOGPIXELSY)),
                 FALSE, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void CExTabCtrl::OnPaint()
{
    PAINTSTRUCT ps;
    HDC hdc = ::BeginPaint(m_hWnd, &ps);
    const int nSel = GetCurSel();
    for (int i = 0; i < GetItemCount(); ++i)
        if (i != nSel)
            PaintTab(hdc, i, false);
    if (nSel >= 0)
        PaintTab(hdc, nSel, true);
    ::EndPaint(m_hWnd, &ps);
}

#include "app/startscreen.h"

#include "engine/core/engine.h"
#include "engine/lang/translang.h"
#include "services/accessor.h"
#include "ui/skin/drawhelp.h"

int CStartScreen::s_nDots = 0;

BOOL CStartScreen::Make(const std::string& strVersion)
{
    m_strVersion = strVersion;
    const int cx = 560, cy = 380;
    const int x = (::GetSystemMetrics(SM_CXSCREEN) - cx) / 2;
    const int y = (::GetSystemMetrics(SM_CYSCREEN) - cy) / 2;
    const std::wstring strTitle = GetObjectLang()->GetString(L"0327");
    if (!CreateEx(WS_EX_TOOLWINDOW, AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_WAIT)), strTitle.c_str(),
                  WS_POPUP, x, y, cx, cy, nullptr, nullptr))
        return FALSE;
    m_hPicture = static_cast<HBITMAP>(
        ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(169), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    // The status line also stands in a hidden text control, where it can be read.
    m_hStatus = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, m_hWnd,
                                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kStartStatusId)), nullptr, nullptr);
    UpdateStatus();
    SetTimer(kStartScreenTimer, 1000);
    return TRUE;
}

CStartScreen::~CStartScreen()
{
    if (m_hPicture)
        ::DeleteObject(m_hPicture);
}

LRESULT CStartScreen::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kMsgLoadNotice:
        if (const auto* p = reinterpret_cast<const LoadNotice*>(wParam)) {
            m_notice.bProgress = true;
            m_notice.chLetter = p->chLetter;
            m_notice.nPartNumber = p->nPartNumber;
            m_notice.nDiskIndex = p->nDiskIndex;
            m_bAdvance = false;
            UpdateStatus();
            Invalidate();
        }
        return 0;
    case WM_TIMER:
        if (wParam == kStartScreenTimer) {
            m_bAdvance = true;
            Invalidate();
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        Paint();
        return 0;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CStartScreen::UpdateStatus()
{
    m_strStatus = uim::SplashStatusText(m_notice);
    ::SetWindowTextW(m_hStatus, (m_strStatus + uim::SplashDots(s_nDots)).c_str());
}

void CStartScreen::Paint()
{
    PAINTSTRUCT ps;
    HDC hdc = ::BeginPaint(m_hWnd, &ps);
    CRect rc;
    GetClientRect(&rc);
    HDC hMem = ::CreateCompatibleDC(hdc);
    HBITMAP hBmp = ::CreateCompatibleBitmap(hdc, rc.Width(), rc.Height());
    HGDIOBJ hOld = ::SelectObject(hMem, hBmp);
    HBRUSH hGround = ::CreateSolidBrush(0xCB8426);
    ::FillRect(hMem, &rc, hGround);
    ::DeleteObject(hGround);
    if (m_hPicture) {
        HDC hPic = ::CreateCompatibleDC(hdc);
        HGDIOBJ hOldPic = ::SelectObject(hPic, m_hPicture);
        ::BitBlt(hMem, 0, 0, 560, 380, hPic, 0, 0, SRCCOPY);
        ::SelectObject(hPic, hOldPic);
        ::DeleteDC(hPic);
    }
    CDC* pDC = CDC::FromHandle(hMem);
    ::SetBkMode(hMem, TRANSPARENT);
    ::SetTextColor(hMem, RGB(255, 255, 255));
    std::wstring strTitle = GetObjectLang()->GetString(L"0720");
    strTitle += L' ';
    strTitle += std::wstring(m_strVersion.begin(), m_strVersion.end());
    RECT rcTitle = {0, 210, rc.Width(), 252};
    DrawLangText(pDC, &rcTitle, RGB(255, 255, 255), CString(strTitle.c_str()), 30, TRUE, 0x8025);
    const std::wstring strDots = uim::SplashDots(s_nDots);
    if (m_bAdvance)
        s_nDots = uim::NextSplashDots(s_nDots);
    const std::wstring strLine = m_strStatus + strDots;
    ::SetWindowTextW(m_hStatus, strLine.c_str());
    RECT rcStatus = {0, 265, rc.Width(), 287};
    DrawLangText(pDC, &rcStatus, RGB(255, 255, 255), CString(strLine.c_str()), 0, TRUE, 0x8025);
    ::BitBlt(hdc, 0, 0, rc.Width(), rc.Height(), hMem, 0, 0, SRCCOPY);
    ::SelectObject(hMem, hOld);
    ::DeleteObject(hBmp);
    ::DeleteDC(hMem);
    ::EndPaint(m_hWnd, &ps);
}

#include "ui/controls/staticgroup.h"

#include <string>

#include "engine/winsvc/sys.h"
#include "services/appcfg.h"
#include "ui/controls/filteredit.h"

IMPLEMENT_DYNAMIC(CStaticGroup, CStatic)

BEGIN_MESSAGE_MAP(CStaticGroup, CStatic)
    ON_WM_PAINT()
END_MESSAGE_MAP()

void CStaticGroup::OnPaint()
{
    CPaintDC dc(this);
    HDC hDC = dc.m_hDC;
    RECT r;
    ::GetClientRect(m_hWnd, &r);
    // The frame starts 6 pixels down, where the caption's middle lies.
    const RECT rcFrame = {r.left, r.top + 6, r.right, r.bottom};
    HBRUSH hFrame = ::CreateSolidBrush(kFrameColor);
    ::FrameRect(hDC, &rcFrame, hFrame);
    ::DeleteObject(hFrame);

    const std::wstring strText = GetWindowTextOf(m_hWnd);
    if (strText.empty())
        return;     // no caption, no gap in the line
    const std::wstring strCaption = L" " + strText + L" ";
    // Inside WinPE a Chinese language file gets the system's GUI font (Tahoma lacks its glyphs there).
    const bool bStockFont = GetObjectSys()->IsWinPE() && IsChineseLanguage();
    HFONT hOwn = bStockFont ? nullptr
                            : ::CreateFontW(13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                            OUT_CHARACTER_PRECIS, CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, 0, L"Tahoma");
    HGDIOBJ hOld = ::SelectObject(hDC, hOwn ? static_cast<HGDIOBJ>(hOwn) : ::GetStockObject(DEFAULT_GUI_FONT));
    // Drawn opaque, so the caption cuts the frame's top line; clipped at 120 pixels.
    ::SetBkMode(hDC, OPAQUE);
    ::SetBkColor(hDC, m_crCaptionBack ? m_crCaptionBack : RGB(255, 255, 255));
    ::SetTextColor(hDC, kTextColor);
    RECT rcCaption = {r.left + 13, r.top, r.left + 133, r.top + 12};
    ::DrawTextW(hDC, strCaption.c_str(), -1, &rcCaption, DT_SINGLELINE | DT_LEFT | DT_TOP);
    ::SelectObject(hDC, hOld);
    if (hOwn)
        ::DeleteObject(hOwn);
}

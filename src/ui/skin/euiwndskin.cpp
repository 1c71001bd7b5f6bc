#include "ui/skin/euiwndskin.h"

#include <shellapi.h>

#include <cwchar>
#include <string>

namespace EUI {

namespace {

// The caption-button entry that was hot at the last non-client mouse move
// over any skinned window.
const void* s_pLastHot = nullptr;

bool ShellTaskbarQuery(uim::TaskbarInfo& info)
{
    APPBARDATA abd = {};
    abd.cbSize = sizeof(abd);
    if (!::SHAppBarMessage(ABM_GETTASKBARPOS, &abd))
        return false;
    info.eEdge = static_cast<uim::TaskbarEdge>(abd.uEdge);
    info.rc = {abd.rc.left, abd.rc.top, abd.rc.right, abd.rc.bottom};
    APPBARDATA st = {};
    st.cbSize = sizeof(st);
    st.hWnd = ::FindWindowW(L"Shell_TrayWnd", nullptr);
    info.bAutoHide = ::SHAppBarMessage(ABM_GETSTATE, &st) == ABS_AUTOHIDE;
    return true;
}

TaskbarQuery s_pfnTaskbarQuery = &ShellTaskbarQuery;

} // namespace

TaskbarQuery SetTaskbarQuery(TaskbarQuery pfnQuery)
{
    TaskbarQuery pfnOld = s_pfnTaskbarQuery;
    s_pfnTaskbarQuery = pfnQuery ? pfnQuery : &ShellTaskbarQuery;
    return pfnOld;
}

CUIWndSkin::CUIWndSkin()
{
    m_buttons.Clear();
    const int ids[4] = {IDB_SCROLL_UP, IDB_SCROLL_DOWN, IDB_SCROLL_THUMB, IDB_SCROLL_TRACK};
    for (int i = 0; i < 4; ++i)
        m_scrollImages[0][i].nResourceId = ids[i];
}

CUIWndSkin::~CUIWndSkin()
{
    if (m_buttons.OwnsEntry(s_pLastHot))
        s_pLastHot = nullptr;
    for (ButtonImages& b : m_images) {
        b.pImage.reset();
        b.pSecond.reset();
    }
    m_icon.Release();
    if (m_hTitleFont)
        ::DeleteObject(m_hTitleFont);
    for (CUIScrollBar& bar : m_scrollBars)
        bar.Destroy();
}

void CUIWndSkin::SetScrollSkinImages(const UIImageInfo (&images)[4])
{
    for (int i = 0; i < 4; ++i)
        m_scrollImages[0][i] = images[i];
}

void CUIWndSkin::ApplyScrollSkin(const SCROLLINFO& si, void* pData)
{
    // The window scrolls through its own WM_VSCROLL handling.
    HWND hWnd = static_cast<HWND>(pData);
    SCROLLINFO copy = si;
    copy.fMask = SIF_ALL;
    ::SetScrollInfo(hWnd, SB_VERT, &copy, TRUE);
    ::PostMessageW(hWnd, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, si.nTrackPos), 0);
}

void CUIWndSkin::CreateScrollSkin()
{
    HWND hWnd = GetHwnd();
    const LONG_PTR nStyle = ::GetWindowLongPtrW(hWnd, GWL_STYLE);
    const LONG_PTR nExStyle = ::GetWindowLongPtrW(hWnd, GWL_EXSTYLE);
    if (!(nStyle & WS_VSCROLL) && nExStyle != 0)
        return;
    HWND hOwner = m_hOwner ? m_hOwner : ::GetParent(hWnd);
    HINSTANCE hInst = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(hWnd, GWLP_HINSTANCE));
    wchar_t szClass[48];
    swprintf(szClass, 48, L"EuiScrollSkin:%lu", static_cast<unsigned long>(::GetTickCount()));
    WNDCLASSW wc{};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = hInst;
    wc.lpszClassName = szClass;
    wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    ::RegisterClassW(&wc);
    RECT rc;
    ::GetWindowRect(hWnd, &rc);
    ::MapWindowPoints(nullptr, hOwner, reinterpret_cast<POINT*>(&rc), 2);
    const int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
    const int nId = ::GetDlgCtrlID(hWnd);
    const DWORD dwFrame = WS_CHILD | static_cast<DWORD>(nStyle & (WS_VISIBLE | WS_BORDER));
    m_hScrollFrame = ::CreateWindowExW(0, szClass, L"ScrollBarFrame", dwFrame, rc.left, rc.top, cx, cy, hOwner,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(nId)), hInst, nullptr);
    if (!m_hScrollFrame)
        return;
    m_hOldDlg = ::CreateWindowExW(0, szClass, L"OldDlg", WS_CHILD | WS_VISIBLE, 0, 0, cx - 20, cy, m_hScrollFrame,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(nId)), hInst, nullptr);
    // The window's own bar, its rightmost 20 pixels, falls outside "OldDlg".
    SetParentWnd(m_hOldDlg);
    ::MoveWindow(hWnd, 0, 0, cx, cy, TRUE);
    SCROLLINFO si{sizeof si, SIF_ALL};
    ::GetScrollInfo(hWnd, SB_VERT, &si);
    m_scrollBars[0].Create(m_hScrollFrame, m_scrollImages[0], si, &CUIWndSkin::ApplyScrollSkin, hWnd);
    LayoutScrollSkin();
}

void CUIWndSkin::LayoutScrollSkin()
{
    if (!m_hScrollFrame)
        return;
    HWND hWnd = GetHwnd();
    RECT rcFrame;
    ::GetClientRect(m_hScrollFrame, &rcFrame);
    SCROLLINFO si{sizeof si, SIF_ALL};
    ::GetScrollInfo(hWnd, SB_VERT, &si);
    // Shown while there is something to scroll; "OldDlg" leaves it room.
    const bool bShow = si.nMax != 0 && si.nPage != 0;
    HWND hBar = m_scrollBars[0].GetControl();
    if (hBar) {
        ::ShowWindow(hBar, bShow ? SW_SHOW : SW_HIDE);
        m_scrollBars[0].SetScrollState(si);
        ::SendMessageW(hBar, WM_SIZE, 0, 0);
    }
    ::MoveWindow(m_hOldDlg, 0, 0, rcFrame.right - (bShow ? 20 : 0), rcFrame.bottom, TRUE);
}

HINSTANCE CUIWndSkin::Module()
{
    return reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(GetHwnd(), GWLP_HINSTANCE));
}

int CUIWndSkin::WindowWidth()
{
    RECT rc;
    ::GetWindowRect(GetHwnd(), &rc);
    return rc.right - rc.left;
}

bool CUIWndSkin::AppendButton(int nId, int nState, std::unique_ptr<CUIImage> pImage, std::unique_ptr<CUIImage> pSecond)
{
    int nIndex = m_buttons.Count();
    if (!m_buttons.Add(nId, nState, pImage ? pImage->GetWidth() : 0, pImage ? pImage->GetHeight() : 0))
        return false;
    m_images[nIndex].pImage = std::move(pImage);
    m_images[nIndex].pSecond = std::move(pSecond);
    return true;
}

void CUIWndSkin::LoadCaptionButtons()
{
    if (m_buttons.OwnsEntry(s_pLastHot))
        s_pLastHot = nullptr;
    m_buttons.Clear();
    for (ButtonImages& b : m_images) {
        b.pImage.reset();
        b.pSecond.reset();
    }
    DWORD dwStyle = static_cast<DWORD>(::GetWindowLongPtrW(GetHwnd(), GWL_STYLE));
    auto load = [this](const UIImageInfo& info, int nValue) {
        auto p = std::make_unique<CUIImage>(Module());
        p->Load(info, nValue);
        return p;
    };
    if (dwStyle & WS_SYSMENU)
        AppendButton(uim::kCaptionIdClose, uim::kCaptionStateNormal, load(m_closeInfo, uim::kCaptionIdClose), nullptr);
    if (dwStyle & WS_MAXIMIZEBOX)
        AppendButton(uim::kCaptionIdMax, uim::kCaptionStateNormal, load(m_maxInfo, uim::kCaptionIdMax),
                     load(m_restoreInfo, uim::kCaptionIdRestore));
    if (dwStyle & WS_MINIMIZEBOX)
        AppendButton(uim::kCaptionIdMin, uim::kCaptionStateNormal, load(m_minInfo, uim::kCaptionIdMin), nullptr);
}

void CUIWndSkin::AddCaptionButton(int nId, const UIImageInfo& info)
{
    if (m_buttons.Count() >= uim::kCaptionMaxButtons)
        return;
    auto p = std::make_unique<CUIImage>(Module());
    p->LoadFromResource(info.nResourceId, nId, info.nType);     // always from the resources
    AppendButton(nId, uim::kCaptionStateNone, std::move(p), nullptr);
}

void CUIWndSkin::SetCaptionButtonHidden(int nId, bool bHidden)
{
    m_buttons.SetHidden(nId, bHidden);
}

bool CUIWndSkin::SetupDialogSkin(HWND hDlg, const wchar_t* pszTitle, bool bHelpButton)
{
    SetCaptionHeight(32);
    SetBorderWidth(1);
    SetBorderColor(kWindowBorderColor);
    UIImageInfo max, restore, min, close;
    max.nResourceId = IDB_CAPTION_MAX;
    restore.nResourceId = IDB_CAPTION_RESTORE;
    min.nResourceId = IDB_CAPTION_MIN;
    close.nResourceId = IDB_CAPTION_CLOSE;
    SetMaxButtonImages(max, restore);
    SetMinButtonImage(min);
    SetCloseButtonImage(close);
    UITitleStyle title;
    if (pszTitle)
        wcsncpy(title.szTitle, pszTitle, 127);
    title.nFontHeight = 14;
    title.crText = RGB(255, 255, 255);
    SetTitleStyle(title);
    EnableFrameSkin();
    if (!CUIMessage::Attach(hDlg, ::GetParent(hDlg)))
        return false;
    if (bHelpButton) {
        UIImageInfo help;
        help.nResourceId = IDB_CAPTION_HELP;
        AddCaptionButton(IDB_CAPTION_HELP, help);
    }
    ::SendMessageW(hDlg, WM_SIZE, SIZE_RESTORED, 0);
    return true;
}

void CUIWndSkin::OnCaptionButtonClick(int) {}

int CUIWndSkin::CaptionButtonAt(POINT ptScreen)
{
    RECT rc;
    ::GetWindowRect(GetHwnd(), &rc);
    return m_buttons.HitIndex({ptScreen.x - rc.left, ptScreen.y - rc.top}, rc.right - rc.left, m_nBorderWidth);
}

int CUIWndSkin::CaptionButtonIdAt(POINT ptScreen)
{
    int i = CaptionButtonAt(ptScreen);
    return i < 0 ? 0 : m_buttons.At(i).nId;
}

void CUIWndSkin::PaintCaption(HDC hDC)
{
    int w = WindowWidth();
    uim::Sz szIcon = {m_icon.GetHandle() ? m_icon.GetWidth() : 0, m_icon.GetHandle() ? m_icon.GetHeight() : 0};
    uim::CaptionLayout l = uim::LayoutCaption(w, m_nCaptionHeight, m_nBorderWidth, m_nIconLeft, szIcon);
    RECT rcFill = {l.rcFill.left, l.rcFill.top, l.rcFill.right, l.rcFill.bottom};
    FillSolidRect(hDC, &rcFill, m_crCaption);

    bool bZoomed = ::IsZoomed(GetHwnd()) != 0;
    for (int i = 0; i < m_buttons.Count(); ++i) {
        const uim::CaptionButtonModel& e = m_buttons.At(i);
        if (e.bHidden)
            continue;
        uim::Rc rc = m_buttons.EntryRect(i, w, m_nBorderWidth);
        const CUIImage* pImage = m_images[i].pImage.get();
        if (e.nId == uim::kCaptionIdMax && bZoomed && m_images[i].pSecond)
            pImage = m_images[i].pSecond.get();
        DrawImageFrame(hDC, pImage, rc.left, 0, e.FrameWidth(), uim::CaptionFrameIndex(e.nState));
    }

    if (m_icon.GetHandle())
        DrawImage(hDC, &m_icon, l.ptIcon.x, l.ptIcon.y);

    UITextInfo ti;
    ti.pszText = m_titleStyle.szTitle;
    ti.crText = m_titleStyle.crText;
    ti.bCenter = m_titleStyle.bCentered;
    ti.bVCenter = true;
    ti.bSingleLine = true;
    ti.hFont = m_hTitleFont;
    RECT rcTitle = {l.rcTitle.left, l.rcTitle.top, l.rcTitle.right, l.rcTitle.bottom};
    DrawText(hDC, &rcTitle, &ti, true, false);
}

void CUIWndSkin::PaintBorder(HDC hDC)
{
    HWND hWnd = GetHwnd();
    RECT rcWindow, rcClient;
    ::GetWindowRect(hWnd, &rcWindow);
    ::GetClientRect(hWnd, &rcClient);
    ::OffsetRect(&rcClient, m_nBorderWidth, m_nCaptionHeight);
    ::ExcludeClipRect(hDC, rcClient.left, rcClient.top, rcClient.right, rcClient.bottom);
    uim::BorderStrips s = uim::CaptionBorderStrips(rcWindow.right - rcWindow.left, rcWindow.bottom - rcWindow.top,
                                                   m_nBorderWidth);
    for (const uim::Rc& r : s.rc) {
        RECT rc = {r.left, r.top, r.right, r.bottom};
        FillSolidRect(hDC, &rc, m_crBorder);
    }
}

LRESULT CUIWndSkin::OnNcPaint(WPARAM, LPARAM)
{
    if (!m_bFrameSkin)
        return 0;
    HWND hWnd = GetHwnd();
    if (!hWnd)
        return -1;
    if (!m_bTitleFromSetText) {
        wchar_t szText[512] = {};
        ::GetWindowTextW(hWnd, szText, 512);
        if (szText[0]) {
            std::wstring strTitle = uim::CaptionTitle(szText, L"");
            wcsncpy(m_titleStyle.szTitle, strTitle.c_str(), 127);
            m_titleStyle.szTitle[127] = 0;
        }
    }
    m_bTitleFromSetText = false;

    int w = WindowWidth();
    HDC hDC = ::GetWindowDC(hWnd);
    if (!hDC)
        return -1;
    CUIMemDC mem;
    HDC hMem = mem.Create(hDC, w, m_nCaptionHeight);
    if (hMem) {
        PaintCaption(hMem);
        ::BitBlt(hDC, 0, 0, w, m_nCaptionHeight, hMem, 0, 0, SRCCOPY);
        mem.Release(hMem);
    }
    PaintBorder(hDC);
    ::ReleaseDC(hWnd, hDC);
    return -1;
}

LRESULT CUIWndSkin::OnNcHitTest(WPARAM, LPARAM lParam)
{
    if (!m_pfnPrevious)
        return 0;
    RECT rc;
    ::GetWindowRect(GetHwnd(), &rc);
    return uim::CaptionHitTestResult(GET_Y_LPARAM(lParam) - rc.top);
}

LRESULT CUIWndSkin::OnNcCalcSize(WPARAM wParam, LPARAM lParam)
{
    if (!m_bFrameSkin || !wParam)
        return 0;
    NCCALCSIZE_PARAMS* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
    RECT& r = p->rgrc[0];
    uim::Rc rc = uim::CaptionClientRect({r.left, r.top, r.right, r.bottom}, m_nCaptionHeight, m_nBorderWidth);
    r = {rc.left, rc.top, rc.right, rc.bottom};
    return -1;
}

LRESULT CUIWndSkin::OnNcActivate(WPARAM, LPARAM)
{
    RepaintFrame();
    return 1;
}

LRESULT CUIWndSkin::OnNcMouseMove(WPARAM, LPARAM lParam)
{
    if (!m_bFrameSkin)
        return 0;
    POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    m_ptLastNc = pt;
    int nHit = CaptionButtonAt(pt);
    if (nHit >= 0) {
        TRACKMOUSEEVENT tme = {};
        tme.cbSize = sizeof(tme);
        tme.dwFlags = TME_NONCLIENT | TME_LEAVE;
        tme.hwndTrack = GetHwnd();
        tme.dwHoverTime = HOVER_DEFAULT;
        ::TrackMouseEvent(&tme);
    }
    m_buttons.MouseMove(nHit, s_pLastHot);
    RepaintFrame();
    return 0;
}

LRESULT CUIWndSkin::OnNcMouseLeave(WPARAM, LPARAM)
{
    m_buttons.MouseLeave();
    m_ptLastNc = {0, 0};
    RepaintFrame();
    return 0;
}

LRESULT CUIWndSkin::OnNcMouseHover(WPARAM, LPARAM)
{
    return 1;
}

LRESULT CUIWndSkin::OnNcLButtonDown(WPARAM wParam, LPARAM lParam)
{
    int nHit = -1;
    if (m_bFrameSkin) {
        nHit = CaptionButtonAt({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        m_buttons.LButtonDown(nHit);
        RepaintFrame();
    }
    return uim::CaptionPressResult(nHit >= 0, static_cast<int>(wParam));
}

LRESULT CUIWndSkin::OnNcLButtonUp(WPARAM, LPARAM lParam)
{
    if (!m_bFrameSkin)
        return 0;
    HWND hWnd = GetHwnd();
    int nHit = CaptionButtonAt({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    uim::CaptionClick click = m_buttons.LButtonUp(nHit, ::IsZoomed(hWnd) != 0);
    if (click.nSysCommand) {
        // The command may close the window and end this object: nothing after it.
        ::SendMessageW(hWnd, WM_SYSCOMMAND, static_cast<WPARAM>(click.nSysCommand), 0);
        return 0;
    }
    if (nHit >= 0)
        RepaintFrame();
    OnCaptionButtonClick(click.nClickId);
    return 0;
}

LRESULT CUIWndSkin::OnNcRButtonDown(WPARAM, LPARAM)
{
    return -1;
}

LRESULT CUIWndSkin::OnNcLButtonDblClk(WPARAM wParam, LPARAM lParam)
{
    bool bOnEntry = m_bFrameSkin && CaptionButtonAt({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) >= 0;
    LRESULT r = uim::CaptionDblClkResult(bOnEntry, static_cast<int>(wParam));
    if (r == 0)
        RepaintFrame();
    return r;
}

LRESULT CUIWndSkin::OnSize(WPARAM wParam, LPARAM)
{
    HWND hWnd = GetHwnd();
    LayoutScrollSkin();
    RECT rc;
    ::GetWindowRect(hWnd, &rc);
    if (m_bFrameSkin) {
        m_buttons.SetAllNormal();
        RepaintFrame();
        ::SetWindowRgn(hWnd, ::CreateRectRgn(0, 0, rc.right - rc.left, rc.bottom - rc.top), TRUE);
    }
    if (wParam == SIZE_MAXIMIZED) {
        RECT rcWork = {};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcWork, 0);
        uim::TaskbarInfo tb;
        if (!s_pfnTaskbarQuery(tb))
            tb = uim::TaskbarInfo();    // no taskbar known: as one at the bottom
        uim::Placement p = uim::MaximizedPlacement({rcWork.left, rcWork.top, rcWork.right, rcWork.bottom}, tb,
                                                   m_nBorderWidth);
        ::MoveWindow(hWnd, p.x, p.y, p.cx, p.cy, TRUE);
    }
    RepaintFrame();
    return 0;
}

LRESULT CUIWndSkin::OnActivate(WPARAM, LPARAM)
{
    RepaintFrame();
    return 1;
}

LRESULT CUIWndSkin::OnSysCommand(WPARAM, LPARAM)
{
    RepaintFrame();
    return 0;
}

LRESULT CUIWndSkin::OnSetCursor(WPARAM wParam, LPARAM)
{
    if (reinterpret_cast<HWND>(wParam) != GetHwnd())
        m_buttons.CursorOverOtherWindow();
    return 0;
}

LRESULT CUIWndSkin::OnSetText(WPARAM, LPARAM lParam)
{
    const wchar_t* psz = reinterpret_cast<const wchar_t*>(lParam);
    wcsncpy(m_titleStyle.szTitle, psz ? psz : L"", 127);
    m_titleStyle.szTitle[127] = 0;
    // The window still holds its old text while this paint runs.
    m_bTitleFromSetText = true;
    RepaintFrame();
    return 0;
}

LRESULT CUIWndSkin::OnInitMenu(WPARAM, LPARAM)
{
    RepaintFrame();
    return -1;
}

LRESULT CUIWndSkin::OnSkinInit(WPARAM, LPARAM)
{
    if (m_bScrollSkin && !m_hScrollFrame)
        CreateScrollSkin();
    if (!m_bFrameSkin)
        return 0;
    LoadCaptionButtons();
    m_icon.SetModule(Module());
    m_icon.Release();
    if (m_iconInfo.bFromFile ? m_iconInfo.szPath[0] != 0 : m_iconInfo.nResourceId != 0)
        m_icon.Load(m_iconInfo, 0);
    UIFontInfo font;
    font.nHeight = uim::CaptionTitleFontHeight(m_titleStyle.nFontHeight, m_nCaptionHeight);
    wcsncpy(font.szFace, m_titleStyle.szFace, 63);
    if (m_hTitleFont)
        ::DeleteObject(m_hTitleFont);
    m_hTitleFont = CreateFont(font);
    return 0;
}

} // namespace EUI

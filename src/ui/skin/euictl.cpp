#include "ui/skin/euictl.h"

#include <commctrl.h>

#include <string>

#include "uimodel/paintmodel.h"
#include "uimodel/skinctl.h"

namespace EUI {

namespace {

const wchar_t kSpinProp[] = L"EUI_SPIN";

void LoadStrip(CUIImage& image, HWND hWnd, const UIImageInfo& info)
{
    image.SetModule(reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(hWnd, GWLP_HINSTANCE)));
    image.LoadFromResource(info.nResourceId, info.nResourceId, 0);
}

void TrackLeave(HWND hWnd, DWORD dwFlags)
{
    TRACKMOUSEEVENT tme = {};
    tme.cbSize = sizeof(tme);
    tme.dwFlags = dwFlags;
    tme.hwndTrack = hWnd;
    tme.dwHoverTime = HOVER_DEFAULT;
    ::TrackMouseEvent(&tme);
}

std::wstring ComboItemText(HWND hCombo, WPARAM nIndex)
{
    const LRESULT nLen = ::SendMessageW(hCombo, CB_GETLBTEXTLEN, nIndex, 0);
    if (nLen == CB_ERR || nLen < 0)
        return std::wstring();
    std::wstring str(static_cast<size_t>(nLen) + 1, L'\0');
    ::SendMessageW(hCombo, CB_GETLBTEXT, nIndex, reinterpret_cast<LPARAM>(str.data()));
    str.resize(static_cast<size_t>(nLen));
    return str;
}

} // namespace

// ---- CUICombo ----

CUICombo::CUICombo()
{
    m_bkColors = StateColors(CLR_INVALID, CLR_INVALID, CLR_INVALID, CLR_INVALID);
    m_hFont = CreateSkinFont();
}

CUICombo::~CUICombo()
{
    m_image.Release();
    if (m_hFont)
        ::DeleteObject(m_hFont);
}

void CUICombo::SetFontDpi(int nDpi)
{
    if (m_hFont)
        ::DeleteObject(m_hFont);
    m_hFont = CreateSkinFont(nDpi);
}

void CUICombo::SetBorderColors(const UIStateColors& colors)
{
    m_borderColors = colors;
    m_bBorder = true;
}

void CUICombo::SetBkColors(const UIStateColors& colors)
{
    m_bkColors = colors;
    m_bBk = true;
}

void CUICombo::SetDialogLook()
{
    UIImageInfo info;
    info.nResourceId = IDB_COMBO_ARROW;
    SetImage(info);
    SetBorderColors(StateColors(RGB(106, 148, 212), RGB(102, 206, 255), RGB(102, 206, 255), RGB(196, 196, 196)));
    SetBkColors(StateColors(RGB(255, 255, 255), RGB(243, 248, 255), RGB(222, 235, 255), RGB(238, 238, 238)));
    SetTextColor(RGB(0, 0, 0));
}

bool CUICombo::Dropped() { return ::SendMessageW(GetHwnd(), CB_GETDROPPEDSTATE, 0, 0) != 0; }

void CUICombo::SetShown(const std::wstring& strText)
{
    const std::wstring str = uim::ComboShownText(strText);
    wcsncpy(m_szText, str.c_str(), 255);
    m_szText[str.size() < 255 ? str.size() : 255] = 0;
}

void CUICombo::ShowSelection()
{
    const LRESULT n = ::SendMessageW(GetHwnd(), CB_GETCURSEL, 0, 0);
    SetShown(n < 0 ? std::wstring() : ComboItemText(GetHwnd(), static_cast<WPARAM>(n)));
}

void CUICombo::Paint()
{
    HWND hWnd = GetHwnd();
    // Keys change the selection inside the control without a message we
    // see, so the closed box shows the control's own selection.
    if (::SendMessageW(hWnd, CB_GETCURSEL, 0, 0) >= 0)
        ShowSelection();
    PaintOverWindow(hWnd, [this, hWnd](HDC hMem, const RECT& rc) {
        // White under everything, so a box without a background colour is not black.
        FillSolidRect(hMem, &rc, RGB(255, 255, 255));
        if (m_bBk) {
            RECT rcBk = {rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
            FillSolidRect(hMem, &rcBk, m_bkColors.ForState(m_nState));
        }
        const int nFrameWidth = uim::StripFrameWidth(m_image.GetWidth(), 4);
        if (m_image.GetHandle())
            DrawImageFrame(hMem, &m_image, rc.right - nFrameWidth - 1, (rc.bottom - m_image.GetHeight()) / 2,
                           nFrameWidth, uim::ComboArrowFrame(m_nState));
        RECT rcText = {rc.left + 6, rc.top + 4, rc.right - 20, rc.bottom - 4};
        UITextInfo ti;
        ti.pszText = m_szText;
        ti.crText = m_nState == 4 ? m_crDisabledText : m_crText;
        ti.bVCenter = true;
        ti.bSingleLine = true;
        ti.hFont = m_hFont;
        DrawText(hMem, &rcText, &ti, false, true);
        // The keyboard user sees where the focus is.
        if (::GetFocus() == hWnd && !Dropped()) {
            RECT rcFocus = {rc.left + 3, rc.top + 3, rc.right - nFrameWidth - 2, rc.bottom - 3};
            ::DrawFocusRect(hMem, &rcFocus);
        }
        if (m_bBorder) {
            RECT rcFrame = {rc.left - 1, rc.top - 1, rc.right, rc.bottom};
            DrawRect(hMem, &rcFrame, m_borderColors.ForState(m_nState), 1);
        }
    });
}

LRESULT CUICombo::OnPaint(WPARAM, LPARAM)
{
    Paint();
    return -2;
}

LRESULT CUICombo::OnMouseMove(WPARAM, LPARAM)
{
    if (Dropped()) {
        m_nState = uim::ComboMouseMoveState(true);
    } else {
        TrackLeave(GetHwnd(), TME_LEAVE);
        m_nState = uim::ComboMouseMoveState(false);
    }
    Paint();
    return 0;
}

LRESULT CUICombo::OnMouseLeave(WPARAM, LPARAM)
{
    m_nState = uim::ComboMouseLeaveState(Dropped());
    Paint();
    return 0;
}

LRESULT CUICombo::OnLButtonDown(WPARAM, LPARAM)
{
    m_nState = uim::ComboLButtonDownState(Dropped());
    Paint();
    return 0;
}

LRESULT CUICombo::OnEraseBkgnd(WPARAM, LPARAM)
{
    ::PostMessageW(GetHwnd(), WM_PAINT, 0, 0);
    return 0;
}

LRESULT CUICombo::OnEnable(WPARAM wParam, LPARAM)
{
    m_nState = uim::ComboEnabledState(wParam != 0);
    ::PostMessageW(GetHwnd(), WM_PAINT, 0, 0);
    return 0;
}

LRESULT CUICombo::OnKillFocus(WPARAM, LPARAM)
{
    // The list closes with the focus: back to the resting look.
    if (::IsWindowEnabled(GetHwnd()))
        m_nState = 1;
    ::InvalidateRect(GetHwnd(), nullptr, FALSE);
    return 0;
}

LRESULT CUICombo::OnDrawItem(WPARAM, LPARAM lParam)
{
    auto* pDis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    if (!pDis)
        return 0;
    pDis->rcItem.bottom += 10;
    wchar_t szItem[256] = {};
    const std::wstring str = ComboItemText(GetHwnd(), pDis->itemID);
    wcsncpy(szItem, str.c_str(), 255);
    FillSolidRect(pDis->hDC, &pDis->rcItem, (pDis->itemState & ODS_SELECTED) ? m_crSelectedItem : m_crItem);
    RECT rcText = {pDis->rcItem.left + 4, pDis->rcItem.top + 3, pDis->rcItem.right, pDis->rcItem.bottom};
    UITextInfo ti;
    ti.pszText = szItem;
    ti.crText = RGB(0, 0, 0);
    ti.hFont = m_hFont;
    DrawText(pDis->hDC, &rcText, &ti, false, false);
    return 0;
}

LRESULT CUICombo::OnSetCurSel(WPARAM wParam, LPARAM)
{
    m_nState = 1;
    const int n = static_cast<int>(wParam);
    SetShown(n < 0 ? std::wstring() : ComboItemText(GetHwnd(), wParam));
    ::PostMessageW(GetHwnd(), WM_PAINT, 0, 0);
    return 0;
}

LRESULT CUICombo::OnSelectString(WPARAM, LPARAM lParam)
{
    m_nState = 1;
    const wchar_t* psz = reinterpret_cast<const wchar_t*>(lParam);
    SetShown(psz ? std::wstring(psz) : std::wstring());
    ::PostMessageW(GetHwnd(), WM_PAINT, 0, 0);
    return 0;
}

LRESULT CUICombo::OnWindowPosChanging(WPARAM, LPARAM)
{
    if (::IsWindowEnabled(GetHwnd()))
        m_nState = 1;
    ::PostMessageW(GetHwnd(), WM_PAINT, 0, 0);
    return 0;
}

LRESULT CUICombo::OnCommandCode1(WPARAM, LPARAM)
{
    m_nState = 1;
    ShowSelection();
    ::PostMessageW(GetHwnd(), WM_PAINT, 0, 0);
    return 0;
}

LRESULT CUICombo::OnSkinInit(WPARAM, LPARAM)
{
    HWND hWnd = GetHwnd();
    LoadStrip(m_image, hWnd, m_imageInfo);
    m_nState = uim::ComboEnabledState(::IsWindowEnabled(hWnd) != 0);
    return 0;
}

namespace {

struct DropListSearch {
    HWND hDialog;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectDropList(HWND hWnd, LPARAM lParam)
{
    auto* p = reinterpret_cast<DropListSearch*>(lParam);
    wchar_t szClass[32] = {};
    ::GetClassNameW(hWnd, szClass, 32);
    const LONG nStyle = ::GetWindowLongW(hWnd, GWL_STYLE);
    if (::GetParent(hWnd) == p->hDialog && _wcsicmp(szClass, L"ComboBox") == 0 && (nStyle & 3) == CBS_DROPDOWNLIST)
        p->found.push_back(hWnd);
    return TRUE;
}

} // namespace

void SkinDialogDropLists(HWND hDialog, std::vector<std::unique_ptr<CUICombo>>& skins, int nDpi)
{
    DropListSearch search{hDialog, {}};
    ::EnumChildWindows(hDialog, CollectDropList, reinterpret_cast<LPARAM>(&search));
    for (HWND h : search.found) {
        auto skin = std::make_unique<CUICombo>();
        skin->SetDialogLook();
        skin->SetFontDpi(nDpi);
        if (skin->Attach(h, hDialog))
            skins.push_back(std::move(skin));
    }
}

// ---- CUICheckBox ----

CUICheckBox::CUICheckBox() { m_hFont = CreateSkinFont(); }

CUICheckBox::~CUICheckBox()
{
    m_image.Release();
    if (m_hFont)
        ::DeleteObject(m_hFont);
}

void CUICheckBox::SetFontDpi(int nDpi)
{
    if (m_hFont)
        ::DeleteObject(m_hFont);
    m_hFont = CreateSkinFont(nDpi);
    m_nDpi = nDpi > 0 ? nDpi : 96;
}

bool CUICheckBox::IsOnBox(int x) const { return x <= uim::StripFrameWidth(m_image.GetWidth(), 8); }

bool CUICheckBox::Checked()
{
    HWND hWnd = GetHwnd();
    return ::IsDlgButtonChecked(GetOwnerHwnd(), ::GetDlgCtrlID(hWnd)) == BST_CHECKED;
}

void CUICheckBox::Paint()
{
    HWND hWnd = GetHwnd();
    if (!::IsWindowVisible(hWnd))
        return;
    PaintOverWindow(hWnd, [this, hWnd](HDC hMem, const RECT& rc) {
        FillSolidRect(hMem, &rc, m_crBk);
        if (m_image.GetHandle())
            DrawImageFrame(hMem, &m_image, 0, 1, uim::StripFrameWidth(m_image.GetWidth(), 8),
                           uim::CheckFrame(m_nState));
        RECT rcText = {rc.left + ::MulDiv(16, m_nDpi, 96), rc.top, rc.right, rc.bottom};
        m_crCurrentText = uim::CheckStateDisabled(m_nState) ? RGB(184, 184, 184) : m_crText;
        UITextInfo ti;
        ti.pszText = m_szLabel;
        ti.crText = m_crCurrentText;
        ti.hFont = m_hFont;
        ::SetBkColor(hMem, m_crBk);
        DrawText(hMem, &rcText, &ti, true, false);
        // The keyboard user sees where the focus is.
        if (::GetFocus() == hWnd && m_szLabel[0]) {
            RECT rcFocus = rcText;
            HGDIOBJ hOld = ::SelectObject(hMem, m_hFont);
            ::DrawTextW(hMem, m_szLabel, -1, &rcFocus, DT_CALCRECT | DT_WORDBREAK);
            ::SelectObject(hMem, hOld);
            rcFocus.left -= 1;
            rcFocus.right += 1;
            ::DrawFocusRect(hMem, &rcFocus);
        }
    });
}

// The control paints its own look straight away on some messages (press,
// focus); a posted paint puts ours back after them.
void CUICheckBox::PaintSoon() { ::PostMessageW(GetHwnd(), WM_PAINT, 0, 0); }

LRESULT CUICheckBox::OnPaint(WPARAM, LPARAM)
{
    Paint();
    return -2;
}

LRESULT CUICheckBox::OnMouseMove(WPARAM, LPARAM)
{
    TrackLeave(GetHwnd(), TME_LEAVE);
    const uim::CheckStep s = uim::CheckMouseMove(m_nState);
    m_nState = s.nState;
    if (s.bPaintNow)
        Paint();
    return 0;
}

// A leave, press or release: the state by its rule, painted at once and
// again after the control's own drawing.
LRESULT CUICheckBox::Follow(uim::CheckStep (*pfnRule)(int))
{
    m_nState = pfnRule(m_nState).nState;
    Paint();
    PaintSoon();
    return 0;
}

LRESULT CUICheckBox::OnMouseLeave(WPARAM, LPARAM) { return Follow(uim::CheckMouseLeave); }

LRESULT CUICheckBox::OnLButtonUp(WPARAM, LPARAM) { return Follow(uim::CheckLButtonUp); }

LRESULT CUICheckBox::OnLButtonDown(WPARAM, LPARAM) { return Follow(uim::CheckLButtonDown); }

LRESULT CUICheckBox::OnLButtonDblClk(WPARAM, LPARAM) { return -1; }

LRESULT CUICheckBox::OnEraseBkgnd(WPARAM, LPARAM)
{
    PaintSoon();
    return 0;
}

LRESULT CUICheckBox::OnShowWindow(WPARAM, LPARAM)
{
    PaintSoon();
    return 0;
}

LRESULT CUICheckBox::OnKillFocus(WPARAM, LPARAM)
{
    PaintSoon();
    return 0;
}

LRESULT CUICheckBox::OnSetCheck(WPARAM wParam, LPARAM)
{
    const bool bDisabled = (::GetWindowLongW(GetHwnd(), GWL_STYLE) & WS_DISABLED) != 0;
    m_nState = uim::CheckSetCheckState(m_nState, static_cast<uintptr_t>(wParam), bDisabled);
    PaintSoon();
    return 0;
}

LRESULT CUICheckBox::OnEnable(WPARAM wParam, LPARAM)
{
    m_nState = uim::CheckEnabledState(Checked(), wParam != 0);
    PaintSoon();
    return 0;
}

LRESULT CUICheckBox::OnSetText(WPARAM, LPARAM lParam)
{
    const wchar_t* psz = reinterpret_cast<const wchar_t*>(lParam);
    const std::wstring str = uim::CheckLabelText(psz ? psz : L"");
    wcsncpy(m_szLabel, str.c_str(), 255);
    m_szLabel[str.size()] = 0;
    PaintSoon();
    return 0;
}

LRESULT CUICheckBox::OnSkinInit(WPARAM, LPARAM)
{
    HWND hWnd = GetHwnd();
    LoadStrip(m_image, hWnd, m_imageInfo);
    m_nState = uim::CheckEnabledState(Checked(), ::IsWindowEnabled(hWnd) != 0);
    wchar_t szText[1024] = {};
    ::GetWindowTextW(hWnd, szText, 1024);
    const std::wstring str = uim::CheckLabelText(szText);
    wcsncpy(m_szLabel, str.c_str(), 255);
    m_szLabel[str.size()] = 0;
    PaintSoon();
    return 0;
}

// ---- CUISpin ----

CUISpin::CUISpin() = default;

CUISpin::~CUISpin()
{
    if (m_hControl && ::IsWindow(m_hControl)) {
        ::KillTimer(m_hControl, uim::kSpinTimerId);
        ::RemovePropW(m_hControl, kSpinProp);
    }
    m_upImage.Release();
    m_downImage.Release();
}

void CUISpin::SetDialogLook()
{
    UIImageInfo up;
    up.nResourceId = IDB_SPIN_UP;
    UIImageInfo down;
    down.nResourceId = IDB_SPIN_DOWN;
    SetImage(up);
    SetDownImage(down);
}

bool CUISpin::IsUpperHalf(POINT pt)
{
    RECT rc;
    ::GetClientRect(GetHwnd(), &rc);
    return uim::SpinIsUpperHalf(pt.y, rc.bottom);
}

void CUISpin::Paint()
{
    HWND hWnd = GetHwnd();
    const bool bPartner = m_hOwner && ::IsWindowEnabled(m_hOwner);
    if (!bPartner)
        m_nUpState = m_nDownState = 4;
    const uim::SpinFrames f = uim::SpinFramesFor(m_nUpState, m_nDownState, bPartner);
    RECT rc;
    ::GetClientRect(hWnd, &rc);
    HDC hDC = ::GetWindowDC(hWnd);
    if (hDC) {
        DrawImageFrameEx(hDC, &m_upImage, 0, 0, rc.right, m_upImage.GetHeight(), f.nUp);
        DrawImageFrameEx(hDC, &m_downImage, 0, rc.bottom / 2, rc.right, m_downImage.GetHeight(), f.nDown);
        ::ReleaseDC(hWnd, hDC);
    }
    ::EnableWindow(hWnd, bPartner);
}

LRESULT CUISpin::OnNcHitTest(WPARAM, LPARAM lParam)
{
    POINT pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ::ScreenToClient(GetHwnd(), &pt);
    m_ptLast = pt;
    // The overlay answers as a client area, so the mouse messages reach it
    // directly (the result is returned as it stands).
    return HTCLIENT;
}

LRESULT CUISpin::OnNcMouseLeave(WPARAM, LPARAM)
{
    if (m_bHeld)
        return 0;
    m_nUpState = m_nDownState = 1;
    Paint();
    return 0;
}

LRESULT CUISpin::OnMouseLeave(WPARAM wParam, LPARAM lParam) { return OnNcMouseLeave(wParam, lParam); }

LRESULT CUISpin::OnPaint(WPARAM, LPARAM)
{
    Paint();
    return -2;
}

LRESULT CUISpin::OnMouseMove(WPARAM, LPARAM lParam)
{
    if (lParam)
        m_ptLast = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    if (m_bHeld)
        return 0;
    TrackLeave(GetHwnd(), TME_LEAVE);
    const uim::SpinStates s = uim::SpinHover(IsUpperHalf(m_ptLast));
    m_nUpState = s.nUp;
    m_nDownState = s.nDown;
    Paint();
    return 0;
}

LRESULT CUISpin::OnLButtonUp(WPARAM, LPARAM)
{
    m_bHeld = false;
    ::ReleaseCapture();
    if (m_hControl)
        ::KillTimer(m_hControl, uim::kSpinTimerId);
    const uim::SpinStates s = uim::SpinHover(IsUpperHalf(m_ptLast));
    m_nUpState = s.nUp;
    m_nDownState = s.nDown;
    Paint();
    return 0;
}

void CUISpin::Step()
{
    if (!m_hControl)
        return;
    NMUPDOWN nm = {};
    nm.hdr.hwndFrom = m_hControl;
    nm.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(m_hControl));
    nm.hdr.code = UDN_DELTAPOS;
    nm.iPos = 0;
    nm.iDelta = m_nDelta;
    ::SendMessageW(::GetParent(m_hControl), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

void CALLBACK CUISpin::RepeatTick(HWND hWnd, UINT, UINT_PTR, DWORD)
{
    auto* pSpin = static_cast<CUISpin*>(::GetPropW(hWnd, kSpinProp));
    if (!pSpin || !pSpin->m_bHeld) {
        ::KillTimer(hWnd, uim::kSpinTimerId);
        return;
    }
    pSpin->Step();
}

LRESULT CUISpin::OnLButtonDown(WPARAM, LPARAM lParam)
{
    if (lParam)
        m_ptLast = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    if (!m_hOwner || !::IsWindowEnabled(m_hOwner))
        return 0;
    ::SetCapture(GetHwnd());
    const uim::SpinStates s = uim::SpinPress(IsUpperHalf(m_ptLast));
    m_nUpState = s.nUp;
    m_nDownState = s.nDown;
    m_nDelta = s.nDelta;
    m_bHeld = true;
    Paint();
    // One step at the press, then one every 100 ms while the arrow is held.
    Step();
    if (m_hControl && m_bHeld) {
        ::SetPropW(m_hControl, kSpinProp, this);
        ::SetTimer(m_hControl, uim::kSpinTimerId, uim::kSpinRepeatMs, &CUISpin::RepeatTick);
    }
    return 0;
}

LRESULT CUISpin::OnSetCursor(WPARAM wParam, LPARAM lParam)
{
    // Mouse messages arrive directly (the overlay is a client area); the
    // arrow cursor is set here.
    (void)wParam;
    (void)lParam;
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
}

LRESULT CUISpin::OnSkinInit(WPARAM wParam, LPARAM)
{
    HWND hWnd = GetHwnd();
    HWND hDialog = reinterpret_cast<HWND>(wParam);
    LoadStrip(m_upImage, hWnd, m_upInfo);
    LoadStrip(m_downImage, hWnd, m_downInfo);
    RECT rc;
    ::GetWindowRect(hWnd, &rc);
    POINT pt = {rc.left, rc.top};
    if (hDialog)
        ::ScreenToClient(hDialog, &pt);
    ::SetWindowPos(hWnd, nullptr, pt.x, pt.y, uim::StripFrameWidth(m_upImage.GetWidth(), 4), 2 * m_upImage.GetHeight(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    const int n = m_hOwner && ::IsWindowEnabled(m_hOwner) ? 1 : 4;
    m_nUpState = m_nDownState = n;
    Paint();
    return 0;
}

} // namespace EUI

#include "ui/skin/menuskin.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "uimodel/menuicons.h"

namespace EUI {

namespace {

// Item data of an item that shows an icon: a mark and the icon's strip
// position, so items of other owners are told apart.
constexpr ULONG_PTR kIconMark = 0x5A1C0000u;
constexpr ULONG_PTR kIconMarkMask = 0xFFFF0000u;

// The strip's pixels, read once: 0x00BBGGRR per pixel, rows top down.
const std::vector<COLORREF>& StripPixels(int* pWidth)
{
    static std::mutex s_mutex;
    static std::vector<COLORREF> s_px;
    static int s_nWidth = 0;
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_px.empty()) {
        HBITMAP hStrip = static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr),
                                                           MAKEINTRESOURCEW(uim::kMenuIconStrip), IMAGE_BITMAP, 0, 0,
                                                           LR_CREATEDIBSECTION));
        if (hStrip) {
            BITMAP bm = {};
            ::GetObjectW(hStrip, sizeof(bm), &bm);
            HDC hdc = ::CreateCompatibleDC(nullptr);
            HGDIOBJ hOld = ::SelectObject(hdc, hStrip);
            s_nWidth = bm.bmWidth;
            s_px.resize(static_cast<size_t>(bm.bmWidth) * uim::kMenuIconSize);
            for (int y = 0; y < uim::kMenuIconSize; ++y)
                for (int x = 0; x < bm.bmWidth; ++x)
                    s_px[static_cast<size_t>(y) * bm.bmWidth + x] = ::GetPixel(hdc, x, y);
            ::SelectObject(hdc, hOld);
            ::DeleteDC(hdc);
            ::DeleteObject(hStrip);
        }
    }
    *pWidth = s_nWidth;
    return s_px;
}

} // namespace

void PaintMenuIcon(HDC hDC, int x0, int y0, int nIndex, bool bGreyed)
{
    int nWidth = 0;
    const std::vector<COLORREF>& px = StripPixels(&nWidth);
    const int n = uim::kMenuIconSize;
    if (px.empty() || nIndex < 0 || (nIndex + 1) * n > nWidth)
        return;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            COLORREF c = px[static_cast<size_t>(y) * nWidth + nIndex * n + x];
            if (c == RGB(255, 255, 255) || c == CLR_INVALID)
                continue;
            if (bGreyed) {
                const int g = (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100;
                const int v = (g + 2 * 200) / 3;
                c = RGB(v, v, v);
            }
            ::SetPixelV(hDC, x0 + x, y0 + y, c);
        }
}

void SetMenuIcons(HMENU hMenu)
{
    const int nCount = ::GetMenuItemCount(hMenu);
    for (int i = 0; i < nCount; ++i) {
        MENUITEMINFOW mi = {sizeof(mi)};
        mi.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE;
        if (!::GetMenuItemInfoW(hMenu, static_cast<UINT>(i), TRUE, &mi))
            continue;
        if (mi.hSubMenu) {
            SetMenuIcons(mi.hSubMenu);
            continue;
        }
        if (mi.fType & MFT_SEPARATOR)
            continue;
        const int nIndex = uim::MenuIconIndex(mi.wID);
        if (nIndex < 0)
            continue;
        MENUITEMINFOW set = {sizeof(set)};
        set.fMask = MIIM_BITMAP | MIIM_DATA;
        set.hbmpItem = HBMMENU_CALLBACK;
        set.dwItemData = kIconMark | static_cast<ULONG_PTR>(nIndex);
        ::SetMenuItemInfoW(hMenu, static_cast<UINT>(i), TRUE, &set);
    }
}

bool MeasureMenuIcon(MEASUREITEMSTRUCT* pMeasure)
{
    if (!pMeasure || pMeasure->CtlType != ODT_MENU || (pMeasure->itemData & kIconMarkMask) != kIconMark)
        return false;
    pMeasure->itemWidth = uim::kMenuIconSize;
    pMeasure->itemHeight = uim::kMenuIconSize;
    return true;
}

bool DrawMenuIcon(const DRAWITEMSTRUCT* pDraw)
{
    if (!pDraw || pDraw->CtlType != ODT_MENU || (pDraw->itemData & kIconMarkMask) != kIconMark)
        return false;
    const int nIndex = static_cast<int>(pDraw->itemData & ~kIconMarkMask);
    const RECT& rc = pDraw->rcItem;
    const int x = rc.left + (rc.right - rc.left - uim::kMenuIconSize) / 2;
    const int y = rc.top + (rc.bottom - rc.top - uim::kMenuIconSize) / 2;
    PaintMenuIcon(pDraw->hDC, x, y, nIndex, (pDraw->itemState & (ODS_GRAYED | ODS_DISABLED)) != 0);
    return true;
}

} // namespace EUI

#include "ui/skin/menuskin.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "uimodel/menuicons.h"

namespace EUI {

namespace {

// One icon as a 32-bit bitmap with alpha: white pixels transparent, the
// others opaque (so the premultiplied colour is the colour itself).
HBITMAP MakeMenuIcon(HDC hdcStrip, int nIndex)
{
    const int n = uim::kMenuIconSize;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = n;
    bi.bmiHeader.biHeight = -n;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* pBits = nullptr;
    HBITMAP hIcon = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    if (!hIcon || !pBits)
        return hIcon;
    auto* px = static_cast<uint32_t*>(pBits);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const COLORREF c = ::GetPixel(hdcStrip, nIndex * n + x, y);
            const uint32_t rgb = (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
            px[y * n + x] = c == RGB(255, 255, 255) || c == CLR_INVALID ? 0u : 0xFF000000u | rgb;
        }
    ::GdiFlush();
    return hIcon;
}

HBITMAP MenuIconFor(int nIndex)
{
    static std::mutex s_mutex;
    static std::map<int, HBITMAP> s_icons;
    std::lock_guard<std::mutex> lock(s_mutex);
    const auto it = s_icons.find(nIndex);
    if (it != s_icons.end())
        return it->second;
    HBITMAP hIcon = nullptr;
    HBITMAP hStrip = static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr),
                                                       MAKEINTRESOURCEW(uim::kMenuIconStrip), IMAGE_BITMAP, 0, 0,
                                                       LR_CREATEDIBSECTION));
    if (hStrip) {
        HDC hdc = ::CreateCompatibleDC(nullptr);
        HGDIOBJ hOld = ::SelectObject(hdc, hStrip);
        hIcon = MakeMenuIcon(hdc, nIndex);
        ::SelectObject(hdc, hOld);
        ::DeleteDC(hdc);
        ::DeleteObject(hStrip);
    }
    s_icons[nIndex] = hIcon;
    return hIcon;
}

} // namespace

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
        if (HBITMAP hIcon = MenuIconFor(nIndex)) {
            MENUITEMINFOW set = {sizeof(set)};
            set.fMask = MIIM_BITMAP;
            set.hbmpItem = hIcon;
            ::SetMenuItemInfoW(hMenu, static_cast<UINT>(i), TRUE, &set);
        }
    }
}

} // namespace EUI

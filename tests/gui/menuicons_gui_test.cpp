// The icons of the main window's pop-up menus: a disk's context menu, opened
// as a right click on the map opens it, carries the icon of strip 274 on
// exactly the items whose commands have one, pixel for pixel (white left
// transparent); the anchored menu's band has its size.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "afx/afxwin.h"
#include "app/mainfrm.h"
#include "guienv.h"
#include "guiharness.h"
#include "testdisks.h"
#include "ui/skin/uistyle.h"
#include "uimodel/maincmds.h"
#include "uimodel/menuicons.h"
#include "uimodel/diskmapmodel.h"

namespace {

using namespace gui;

struct MenuIconRead {
    UINT nId = 0;
    int nIndex = -1;
    bool bIcon = false;
    int nWrongPixels = 0;   // opaque pixels that differ from the strip
    int nOpaque = 0;
};

// The 16 x 16 pixels of an item's bitmap as 0xAARRGGBB, rows top down,
// read from the section's own bits (the alpha the menu draws with).
std::vector<uint32_t> MenuIconPixels(HBITMAP hbm)
{
    const int n = uim::kMenuIconSize;
    std::vector<uint32_t> px(static_cast<size_t>(n * n));
    DIBSECTION ds = {};
    if (::GetObjectW(hbm, sizeof(ds), &ds) != sizeof(ds) || !ds.dsBm.bmBits || ds.dsBm.bmBitsPixel != 32 ||
        ds.dsBm.bmWidth != n || ds.dsBm.bmHeight != n)
        return {};
    const bool bTopDown = ds.dsBmih.biHeight < 0;
    for (int y = 0; y < n; ++y) {
        const auto* pRow = static_cast<const uint8_t*>(ds.dsBm.bmBits) +
                           static_cast<size_t>(bTopDown ? y : n - 1 - y) * static_cast<size_t>(ds.dsBm.bmWidthBytes);
        std::memcpy(&px[static_cast<size_t>(y * n)], pRow, static_cast<size_t>(n) * 4);
    }
    return px;
}

void ReadMenuIcons(HMENU h, std::vector<MenuIconRead>& out)
{
    for (int i = 0; i < ::GetMenuItemCount(h); ++i) {
        MENUITEMINFOW mi = {sizeof(mi)};
        mi.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE | MIIM_BITMAP;
        ::GetMenuItemInfoW(h, static_cast<UINT>(i), TRUE, &mi);
        if (mi.hSubMenu) {
            ReadMenuIcons(mi.hSubMenu, out);
            continue;
        }
        if (mi.fType & MFT_SEPARATOR)
            continue;
        MenuIconRead r;
        r.nId = mi.wID;
        r.nIndex = uim::MenuIconIndex(mi.wID);
        r.bIcon = mi.hbmpItem != nullptr;
        if (r.bIcon && r.nIndex >= 0) {
            const std::vector<uint32_t> px = MenuIconPixels(mi.hbmpItem);
            if (px.empty())
                r.nWrongPixels = -1;   // not a 16 x 16 section of 32 bits
            for (int y = 0; !px.empty() && y < uim::kMenuIconSize; ++y)
                for (int x = 0; x < uim::kMenuIconSize; ++x) {
                    const uint32_t p = px[static_cast<size_t>(y * uim::kMenuIconSize + x)];
                    const COLORREF want = BitmapPixel(uim::kMenuIconStrip, r.nIndex * uim::kMenuIconSize + x, y);
                    const bool bWhite = want == RGB(255, 255, 255);
                    if ((p >> 24) == 0) {
                        r.nWrongPixels += bWhite ? 0 : 1;
                        continue;
                    }
                    ++r.nOpaque;
                    const COLORREF got = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
                    r.nWrongPixels += got == want && !bWhite ? 0 : 1;
                }
        }
        out.push_back(r);
    }
}

TEST(MenuIconsGui, DiskMenuItemsCarryTheirStripIcons)
{
    EXPECT_EQ(BitmapSize(uim::kMenuIconStrip).cx, 16 * 61);
    EXPECT_EQ(BitmapSize(uim::kMenuIconStrip).cy, 16);
    EXPECT_EQ(BitmapSize(5283).cx, 200);
    EXPECT_EQ(BitmapSize(5283).cy, 8);

    SetNewUiStyle(true);
    CMainFrame* pFrame = new CMainFrame;
    pFrame->SetEngine(TestDiskManager(), nullptr);
    ASSERT_TRUE(pFrame->CreateFrame());
    AfxSetMainWnd(pFrame);
    pFrame->MoveWindow(0, 0, 1024, 768);
    pFrame->ShowWindow(SW_SHOW);
    pFrame->SendMessage(uim::kMsgRelayout, 0, 0);
    ::SetForegroundWindow(pFrame->m_hWnd);
    Pump(300);
    const POINT pt = CenterOf(pFrame->m_hWnd);
    MoveMouse(pt.x, pt.y);

    std::vector<MenuIconRead> items;
    std::atomic<bool> bDone{false};
    std::thread reader([&] {
        HWND hPopup = nullptr;
        WaitUntil([&] { return (hPopup = ::FindWindowW(L"#32768", nullptr)) && ::IsWindowVisible(hPopup); }, 5000);
        if (hPopup) {
            ::Sleep(300);
            if (HMENU h = reinterpret_cast<HMENU>(::SendMessageW(hPopup, MN_GETHMENU, 0, 0)))
                ReadMenuIcons(h, items);
            RECT rc;
            ::GetWindowRect(hPopup, &rc);
            SaveScreenshot(CaptureScreen(rc), "menu-icons-disk");
            KeyPress(VK_ESCAPE);
        }
        bDone = true;
    });
    pFrame->SendMessage(uim::kMsgMapDiskMenu, 0, 0);
    PumpUntil([&] { return bDone.load(); }, 8000);
    reader.join();
    Pump(100);

    ASSERT_FALSE(items.empty());
    int nWithIcon = 0;
    for (const MenuIconRead& r : items) {
        EXPECT_EQ(r.bIcon, r.nIndex >= 0) << r.nId;
        if (r.bIcon) {
            ++nWithIcon;
            EXPECT_EQ(r.nWrongPixels, 0) << r.nId;
            EXPECT_GT(r.nOpaque, 0) << r.nId;
        }
    }
    EXPECT_GT(nWithIcon, 0);

    AfxSetMainWnd(nullptr);
    pFrame->DestroyWindow();
    Pump(50);
}

} // namespace

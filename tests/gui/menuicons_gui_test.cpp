// The icons of the main window's pop-up menus: a disk's context menu, opened
// as a right click on the map opens it, carries the icon of strip 274 on
// exactly the items whose commands have one, pixel for pixel (white leaves
// the row's ground), and no black square shows around them on the screen;
// the anchored menu's band has its size.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "afx/afxwin.h"
#include "app/mainfrm.h"
#include "guienv.h"
#include "guiharness.h"
#include "testdisks.h"
#include "ui/skin/menuskin.h"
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
    int nWrongPixels = 0;   // pixels that differ from the strip (white there: clear here)
    int nOpaque = 0;
    std::string strFirstWrong;   // where the first wrong pixel is, and what it holds
};

// The 16 x 16 pixels an item's icon paints over a ground of one colour,
// rows top down.
constexpr COLORREF kIconGround = RGB(1, 2, 3);
std::vector<COLORREF> MenuIconPixels(int nIndex)
{
    const int n = uim::kMenuIconSize;
    HDC hScreen = ::GetDC(nullptr);
    HDC hdc = ::CreateCompatibleDC(hScreen);
    HBITMAP hbm = ::CreateCompatibleBitmap(hScreen, n, n);
    ::ReleaseDC(nullptr, hScreen);
    HGDIOBJ hOld = ::SelectObject(hdc, hbm);
    HBRUSH hGround = ::CreateSolidBrush(kIconGround);
    const RECT rc = {0, 0, n, n};
    ::FillRect(hdc, &rc, hGround);
    ::DeleteObject(hGround);
    EUI::PaintMenuIcon(hdc, 0, 0, nIndex, false);
    std::vector<COLORREF> px(static_cast<size_t>(n * n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            px[static_cast<size_t>(y * n + x)] = ::GetPixel(hdc, x, y);
    ::SelectObject(hdc, hOld);
    ::DeleteObject(hbm);
    ::DeleteDC(hdc);
    return px;
}

void ReadMenuIcons(HMENU h, std::vector<MenuIconRead>& out)
{
    for (int i = 0; i < ::GetMenuItemCount(h); ++i) {
        MENUITEMINFOW mi = {sizeof(mi)};
        mi.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE | MIIM_BITMAP | MIIM_DATA;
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
        // The menu asks its owner to draw the icon over the row's own ground.
        r.bIcon = mi.hbmpItem == HBMMENU_CALLBACK;
        if (r.bIcon && r.nIndex >= 0) {
            if (static_cast<int>(mi.dwItemData & 0xFFFF) != r.nIndex)
                r.nWrongPixels = -1;
            const std::vector<COLORREF> px = MenuIconPixels(r.nIndex);
            for (int y = 0; y < uim::kMenuIconSize; ++y)
                for (int x = 0; x < uim::kMenuIconSize; ++x) {
                    const COLORREF got = px[static_cast<size_t>(y * uim::kMenuIconSize + x)];
                    const COLORREF want = BitmapPixel(uim::kMenuIconStrip, r.nIndex * uim::kMenuIconSize + x, y);
                    // White in the strip leaves the ground as it was.
                    const bool bWhite = want == RGB(255, 255, 255);
                    const bool bRight = bWhite ? got == kIconGround : got == want;
                    r.nOpaque += bWhite ? 0 : 1;
                    if (!bRight && r.strFirstWrong.empty())
                        r.strFirstWrong = std::to_string(x) + "," + std::to_string(y) + " icon " + ColorText(got) +
                                          ", strip " + ColorText(want);
                    r.nWrongPixels += bRight ? 0 : 1;
                }
        }
        out.push_back(r);
    }
}

// Black pixels in the icon column of each item that shows an icon, as the
// open menu shows it on the screen (the icons hold no black; a square of
// black is what a transparent picture drawn without its alpha leaves).
int BlackInIconColumns(HMENU h)
{
    int nBlack = 0;
    for (int i = 0; i < ::GetMenuItemCount(h); ++i) {
        MENUITEMINFOW mi = {sizeof(mi)};
        mi.fMask = MIIM_BITMAP;
        ::GetMenuItemInfoW(h, static_cast<UINT>(i), TRUE, &mi);
        RECT rcItem;
        if (mi.hbmpItem != HBMMENU_CALLBACK || !::GetMenuItemRect(nullptr, h, static_cast<UINT>(i), &rcItem))
            continue;
        const RECT rcIcon = {rcItem.left, rcItem.top, rcItem.left + 24, rcItem.bottom};
        const Capture cap = CaptureScreen(rcIcon);
        for (int y = 0; y < cap.nHeight; ++y)
            for (int x = 0; x < cap.nWidth; ++x)
                nBlack += cap.At(x, y) == RGB(0, 0, 0) ? 1 : 0;
    }
    return nBlack;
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
    int nBlackShown = -1;
    std::atomic<bool> bDone{false};
    std::thread reader([&] {
        HWND hPopup = nullptr;
        WaitUntil([&] { return (hPopup = ::FindWindowW(L"#32768", nullptr)) && ::IsWindowVisible(hPopup); }, 5000);
        if (hPopup) {
            ::Sleep(300);
            if (HMENU h = reinterpret_cast<HMENU>(::SendMessageW(hPopup, MN_GETHMENU, 0, 0))) {
                ReadMenuIcons(h, items);
                nBlackShown = BlackInIconColumns(h);
            }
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
            EXPECT_EQ(r.nWrongPixels, 0) << r.nId << ": " << r.strFirstWrong;
            EXPECT_GT(r.nOpaque, 0) << r.nId;
        }
    }
    EXPECT_GT(nWithIcon, 0);
    EXPECT_EQ(nBlackShown, 0);

    AfxSetMainWnd(nullptr);
    pFrame->DestroyWindow();
    Pump(50);
}

} // namespace

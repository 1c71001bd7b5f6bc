// The cascading pop-up menu window over a window of the test that counts
// the commands it receives: its size, where entries go when inserted under a
// parent command, greyed entries, and real pointer moves and clicks through
// a submenu of a submenu.
#include <gtest/gtest.h>

#include <vector>

#include "afx/afxwin.h"
#include "guiharness.h"
#include "ui/menu/menuex.h"
#include "uimodel/menuexmodel.h"

namespace {

using namespace gui;

// Counts the commands that reach it.
class MenuExOwner : public CWnd {
public:
    BOOL OnCommand(WPARAM wParam, LPARAM) override
    {
        m_commands.push_back(static_cast<int>(LOWORD(wParam)));
        return TRUE;
    }
    std::vector<int> m_commands;
};

enum : int { kOpen = 100, kTools = 101, kGreyed = 102, kRecentA = 200, kRecentB = 201, kMore = 202, kDeepA = 300,
             kDeepB = 301 };

RECT WindowRectOf(const CWnd* p)
{
    RECT rc = {};
    ::GetWindowRect(p->m_hWnd, &rc);
    return rc;
}

// The screen point in the middle of entry i of a menu.
POINT EntryCentre(const CMenuEx* pMenu, int i)
{
    const uim::Rc rc = uim::MenuExEntryRect(i);
    POINT pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ::ClientToScreen(pMenu->m_hWnd, &pt);
    return pt;
}

void PointAt(POINT pt)
{
    MoveMouse(pt.x, pt.y);
    Pump(150);
}

bool Visible(const CWnd* p)
{
    return p && p->m_hWnd && ::IsWindowVisible(p->m_hWnd);
}

TEST(MenuExGui, SubmenusCommandsAndGreyedEntries)
{
    MenuExOwner owner;
    ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0, nullptr, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)),
                               L"menu owner", WS_POPUP | WS_VISIBLE, 0, 0, 600, 400, nullptr, nullptr));
    {
        CMenuEx menu;
        EXPECT_EQ(CMenuEx::Root(), &menu);
        ASSERT_TRUE(menu.Create(&owner, 7, 2, 4, RGB(0, 0, 0), RGB(160, 160, 160), RGB(255, 255, 255),
                                RGB(185, 198, 216), RGB(0xE2, 0xE8, 0xEE), FALSE));
        menu.InsertItem(_MENU_NODE{L"Open", kOpen, 1, nullptr}, -1);
        menu.InsertItem(_MENU_NODE{L"Greyed", kGreyed, 1, nullptr}, 5);   // past the end: appended
        menu.InsertItem(_MENU_NODE{L"Tools", kTools, 1, nullptr}, 1);
        ASSERT_EQ(menu.GetCount(), 3);
        EXPECT_EQ(menu.Node(1).nID, kTools);
        EXPECT_EQ(menu.Node(2).nID, kGreyed);
        // Three entries and margin 2: a window of 220 x 74.
        const RECT rcMenu = WindowRectOf(&menu);
        EXPECT_EQ(rcMenu.right - rcMenu.left, 220);
        EXPECT_EQ(rcMenu.bottom - rcMenu.top, 74);

        // Two entries under the same parent land in one submenu; a third
        // level under a submenu's entry; an unknown parent takes nothing.
        EXPECT_TRUE(menu.InsertSubItem(_MENU_NODE{L"Recent A", kRecentA, 1, nullptr}, -1, kOpen));
        EXPECT_TRUE(menu.InsertSubItem(_MENU_NODE{L"More", kMore, 1, nullptr}, -1, kOpen));
        EXPECT_TRUE(menu.InsertSubItem(_MENU_NODE{L"Recent B", kRecentB, 1, nullptr}, 1, kOpen));
        EXPECT_TRUE(menu.InsertSubItem(_MENU_NODE{L"Deep A", kDeepA, 1, nullptr}, -1, kMore));
        EXPECT_TRUE(menu.InsertSubItem(_MENU_NODE{L"Deep B", kDeepB, 1, nullptr}, -1, kMore));
        EXPECT_FALSE(menu.InsertSubItem(_MENU_NODE{L"Lost", 999, 1, nullptr}, -1, 12345));
        CMenuEx* pSub = menu.Node(0).pSubMenu;
        ASSERT_NE(pSub, nullptr);
        EXPECT_EQ(menu.Node(1).pSubMenu, nullptr);
        ASSERT_EQ(pSub->GetCount(), 3);
        EXPECT_EQ(pSub->Node(1).nID, kRecentB);
        CMenuEx* pDeep = pSub->Node(2).pSubMenu;
        ASSERT_NE(pDeep, nullptr);
        EXPECT_EQ(pDeep->GetCount(), 2);
        for (int id : {kOpen, kRecentB, kDeepB})
            EXPECT_TRUE(menu.HasCommand(id)) << id;
        EXPECT_FALSE(menu.HasCommand(999));
        EXPECT_FALSE(pSub->HasCommand(kOpen));
        EXPECT_EQ(CMenuEx::Root(), &menu);

        // Greyed here and two levels down, through the root.
        menu.SetItemState(_MENU_NODE{L"", kGreyed, 0, nullptr});
        menu.SetItemState(_MENU_NODE{L"", kDeepA, 0, nullptr});
        EXPECT_EQ(menu.Node(2).bEnabled, 0);
        EXPECT_EQ(pDeep->Node(0).bEnabled, 0);
        EXPECT_EQ(pDeep->Node(1).bEnabled, 1);

        for (int nRound = 0; nRound < 2; ++nRound) {
            SCOPED_TRACE(nRound == 0 ? "first showing" : "shown again");
            owner.m_commands.clear();
            menu.Show(CPoint(100, 100), TRUE);
            menu.SetFocus();
            Pump(150);
            ASSERT_TRUE(Visible(&menu));
            // A click on a greyed entry sends nothing and the menu stays.
            const POINT ptGreyed = EntryCentre(&menu, 2);
            Click(ptGreyed.x, ptGreyed.y);
            Pump(150);
            EXPECT_TRUE(owner.m_commands.empty());
            EXPECT_TRUE(Visible(&menu));

            // Resting on Open shows its submenu beside it, its first entry level with Open.
            PointAt(EntryCentre(&menu, 0));
            EXPECT_EQ(menu.HotItem(), 0);
            ASSERT_TRUE(Visible(pSub));
            EXPECT_EQ(menu.OpenSubMenu(), pSub);
            const RECT rcRoot = WindowRectOf(&menu), rcSub = WindowRectOf(pSub);
            EXPECT_EQ(rcSub.left, rcRoot.left + 219);
            EXPECT_EQ(rcSub.top, rcRoot.top + 1 - 2);
            // Into the submenu, onto More: the third level opens.
            PointAt(EntryCentre(pSub, 0));
            PointAt(EntryCentre(pSub, 2));
            EXPECT_TRUE(Visible(&menu));
            ASSERT_TRUE(Visible(pDeep));
            if (nRound == 0)
                SaveScreenshot(CaptureScreen(RECT{90, 90, 760, 260}), "menuex-three-levels");
            // The greyed entry down there does nothing; the other sends its command once.
            const POINT ptDeepA = EntryCentre(pDeep, 0);
            Click(ptDeepA.x, ptDeepA.y);
            Pump(150);
            EXPECT_TRUE(owner.m_commands.empty());
            const POINT ptDeepB = EntryCentre(pDeep, 1);
            Click(ptDeepB.x, ptDeepB.y);
            PumpUntil([&] { return !Visible(&menu); }, 2000);
            Pump(100);
            EXPECT_EQ(owner.m_commands, std::vector<int>{kDeepB});
            EXPECT_FALSE(Visible(&menu));
            EXPECT_FALSE(Visible(pSub));
            EXPECT_FALSE(Visible(pDeep));
        }

        // A command from the root menu's own entry.
        owner.m_commands.clear();
        menu.Show(CPoint(100, 100), TRUE);
        menu.SetFocus();
        Pump(150);
        const POINT ptTools = EntryCentre(&menu, 1);
        Click(ptTools.x, ptTools.y);
        PumpUntil([&] { return !Visible(&menu); }, 2000);
        EXPECT_EQ(owner.m_commands, std::vector<int>{kTools});

        // A click elsewhere while a submenu is open closes the whole chain
        // with no command: the submenu holding the focus closes, and each
        // menu not under the pointer follows.
        owner.m_commands.clear();
        menu.Show(CPoint(100, 100), TRUE);
        menu.SetFocus();
        Pump(150);
        PointAt(EntryCentre(&menu, 0));
        ASSERT_TRUE(Visible(pSub));
        Click(400, 350);
        PumpUntil([&] { return !Visible(&menu); }, 2000);
        EXPECT_FALSE(Visible(&menu));
        EXPECT_FALSE(Visible(pSub));
        EXPECT_TRUE(owner.m_commands.empty());
    }
    EXPECT_EQ(CMenuEx::Root(), nullptr);
    owner.DestroyWindow();
    MoveMouse(5, 5);
    Pump(50);
}

} // namespace

// The cascading pop-up menu window: entries of text with a command each,
// enabled or greyed, and submenus that open beside their entry when the
// pointer rests on it. A click on an enabled entry sends its command to the
// menu's owner (from a submenu it climbs menu by menu to the root's owner)
// and every menu of the chain closes; losing the focus closes a menu with no
// submenu open, and the closing climbs to the menu under the pointer. A menu
// is made once and shown and hidden as often as its owner likes.
//
//     CMenuEx menu;
//     menu.Create(this, IDC_MENU, 2, 4, crText, crGrey, crBack, crFrame, crHot, FALSE);
//     menu.InsertItem(_MENU_NODE{L"Open", ID_OPEN, 1, nullptr}, -1);
//     menu.InsertSubItem(_MENU_NODE{L"Recent", ID_RECENT_1, 1, nullptr}, -1, ID_OPEN);
//     menu.Show(ptScreen, TRUE);
#pragma once

#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "ui/skin/euipaint.h"

// Sent by a submenu to its owner menu when it was hidden.
constexpr UINT WM_MENUEX_SUBMENU_CLOSED = 3037;

class CMenuEx;

// One entry; a submenu belongs to the menu that holds the entry.
struct _MENU_NODE {
    std::wstring strText;
    int nID = 0;
    int bEnabled = 1;
    CMenuEx* pSubMenu = nullptr;
};

class CMenuEx : public CWnd, public EUI::CUIPaint {
    DECLARE_DYNAMIC(CMenuEx)
public:
    CMenuEx();
    ~CMenuEx() override;

    // The first menu made in the process while none exists, or null.
    static CMenuEx* Root();

    virtual BOOL Create(CWnd* pOwner, UINT nID, int nMargin, int nInset, COLORREF crText, COLORREF crDisabled,
                        COLORREF crItemBack, COLORREF crFrame, COLORREF crHotBack, BOOL bInvertHotText);
    // At nPos (a negative position or one past the end appends); the node's
    // submenu is not taken.
    virtual BOOL InsertItem(_MENU_NODE node, int nPos);
    // Into the submenu of the entry with command nParentID, found in this
    // menu or any submenu (the first such entry); -1 inserts here. The
    // entry's submenu is made when it has none. FALSE when no entry has
    // that command.
    virtual BOOL InsertSubItem(_MENU_NODE node, int nPos, int nParentID);
    virtual void RecalcLayout();
    virtual int HitTest(CPoint pt) const;
    // Showing moves the window's top-left corner to the screen point;
    // hiding hides an open submenu first and tells the owner menu.
    virtual void Show(CPoint ptScreen, BOOL bShow);
    virtual BOOL HasCommand(int nID) const;
    virtual int GetCount() const;
    // The font handed on to submenus; the entries keep their own.
    virtual void SetFont(const LOGFONTW& lf, BOOL bRedraw);
    // Sets the enabled flag of the entry with the node's command, here or in
    // the submenu that holds it.
    virtual void SetItemState(const _MENU_NODE& node);

    const _MENU_NODE& Node(int i) const { return m_nodes[static_cast<size_t>(i)]; }
    int HotItem() const { return m_nHot; }
    CMenuEx* OpenSubMenu() const { return m_pOpenSub; }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    afx_msg LRESULT OnSubMenuClosed(WPARAM wParam, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnClose();

    void PaintEntry(HDC hdc, int i, bool bHot);
    void HideOpenSubMenu();

    std::vector<_MENU_NODE> m_nodes;
    HFONT m_hFont = nullptr;
    LOGFONTW m_font = {};
    bool m_bHasFont = false;
    UINT m_nID = 0;
    CWnd* m_pOwner = nullptr;
    COLORREF m_crFrame = 0, m_crText = 0, m_crDisabled = 0, m_crItemBack = 0, m_crHotBack = 0;
    HBRUSH m_hbrFrame = nullptr;
    HBRUSH m_hbrHot = nullptr;
    BOOL m_bInvertHotText = FALSE;
    int m_nMargin = 0;
    int m_nInset = 0;
    int m_nHot = -1;
    CMenuEx* m_pOpenSub = nullptr;

    DECLARE_MESSAGE_MAP()
};

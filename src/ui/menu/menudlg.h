// The menu dialog: a modal, borderless list of commands, each a row with an
// icon and a text, that closes at the first click. A click on a row posts
// its command to the parent as WM_COMMAND once the dialog has closed; a
// click elsewhere, a right click or the loss of activation closes it with no
// command. By default it hangs under the parent's top-right corner with a
// notch (the top band, picture 5283) pointing at the caption button that
// opened it.
#pragma once

#include <cstdint>
#include <vector>

#include "afx/afxwin.h"
#include "ui/skin/euiwndskin.h"
#include "uimodel/menudlgmodel.h"

#define IDD_MENU_DLG 5284

// One entry as the caller gives it (zero-filled first).
struct MENU_DLG_ITEM {
    wchar_t szText[128];
    int32_t nIconId;     // a strip of two frames: normal, under the pointer
    int32_t nCommand;
    COLORREF crNormal;
    COLORREF crHot;
};

class CMenuDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CMenuDlg)
public:
    explicit CMenuDlg(CWnd* pParent);
    ~CMenuDlg() override;

    // Entries are added before the dialog runs.
    void AddItem(const MENU_DLG_ITEM& item);
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    // The entry under the pointer; -1 for none.
    int HotItem() const { return m_nHot; }

    // Placement, set before it runs: flat at a screen point, or over a
    // screen rectangle; anchored otherwise. Large entries: the style of
    // entries added afterwards.
    BOOL m_bFlat = FALSE;
    POINT m_ptFlat = {0, 0};
    BOOL m_bUseRect = FALSE;
    RECT m_rcWindow = {0, 0, 0, 0};
    BOOL m_bLargeItems = FALSE;

    LRESULT OnNcActivate(WPARAM wParam, LPARAM lParam) override;
    // The whole window is rows: no band of it drags it as a caption would
    // (the skin's caption band would swallow the first row's clicks).
    LRESULT OnNcHitTest(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnNcMouseMove(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnLButtonUp(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnRButtonDown(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override {}

    afx_msg void OnPaint();

private:
    struct Entry {
        MENU_DLG_ITEM info;
        HBITMAP hIcon = nullptr;
        int nFrameWidth = 0;
        int nIconHeight = 0;
        bool bLarge = false;
        RECT rc = {0, 0, 0, 0};
    };
    uim::MenuDlgStyle Style() const;
    void PaintAll(HDC hDC);
    void PaintEntry(HDC hDC, const Entry& e, bool bHot);
    void SetHot(int nHot);

    std::vector<Entry> m_items;
    HBITMAP m_hTop = nullptr;
    HFONT m_hFont = nullptr;
    int m_nHot = -1;

    DECLARE_MESSAGE_MAP()
};

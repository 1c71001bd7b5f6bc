// The tools panel: a modal, borderless pop-up showing the program's tools as
// tiles (an icon and a text each) under section headings. A tile lights up
// under the pointer or the keyboard's choice; a click on it (or Enter)
// closes the panel and then posts the tile's message to the parent. Losing
// activation, a right click or Escape closes it without a choice.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "afx/afxwin.h"
#include "ui/skin/euiwndskin.h"
#include "uimodel/toolpanel.h"

#define IDD_COMMON_TOOL_DLG 5403

// One entry as the caller gives it (zero-filled first).
struct TOOL_ITEM {
    int32_t nKind;          // uim::ToolHeading, uim::ToolSeparator or uim::ToolTile
    wchar_t szText[128];
    int32_t nIconId;        // tile: a strip of two frames (normal, under the pointer)
    int32_t nMessage;       // tile: posted to the parent, wParam and lParam 0
};

// One entry of the panel, owned by it.
class CCommonToolItem {
public:
    explicit CCommonToolItem(const TOOL_ITEM& info);
    const TOOL_ITEM& GetInfo() const { return info; }
    RECT GetRect() const { return rcItem; }
    void SetRect(const RECT& rc) { rcItem = rc; }
    int GetState() const { return nState; }
    void SetState(int n) { nState = n; }
    const EUI::CUIImage* GetImage() const { return pImage.get(); }

private:
    RECT rcItem = {0, 0, 0, 0};
    int nState = 0;          // 0 normal, 1 lit
    TOOL_ITEM info;
    std::unique_ptr<EUI::CUIImage> pImage;
};

class CCommonToolDlg : public CDialog, public EUI::CUIWndSkin {
    DECLARE_DYNAMIC(CCommonToolDlg)
public:
    explicit CCommonToolDlg(CWnd* pParent);
    ~CCommonToolDlg() override;

    // Entries are added before the panel runs.
    void AddItem(const TOOL_ITEM& item);
    void SetColumns() { m_nColumns = 2; }
    void SetAtLeft() { m_bAtLeft = 1; }

    int GetItemCount() const { return static_cast<int>(m_vecItems.size()); }
    const CCommonToolItem* GetItem(int n) const { return m_vecItems[static_cast<size_t>(n)].get(); }
    // The lit tile's index; -1 for none.
    int HotItem() const;
    int GetPanelHeight() const { return m_nHeight; }

    LRESULT OnNcHitTest(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnNcActivate(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnRButtonUp(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnEraseBkgnd(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override;

    afx_msg void OnPaint();
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);

private:
    std::vector<int> Kinds() const;
    std::vector<uim::Rc> Rects() const;
    void SetHot(CCommonToolItem* pItem);
    // Closes the panel, then posts the tile's message to the parent.
    void Choose(CCommonToolItem* pItem);
    void PaintAll(HDC hDC);

    std::vector<std::unique_ptr<CCommonToolItem>> m_vecItems;
    CCommonToolItem* m_pHot = nullptr;
    int m_nColumns = 1;
    int m_bAtLeft = 0;
    int m_nWidth = uim::kToolPanelWidth;
    int m_nHeight = 0;
    int m_nColumn = 0;
    int m_nDpi = 96;

    DECLARE_MESSAGE_MAP()
};

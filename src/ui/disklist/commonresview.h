// Two owner-drawn views of sized things with collapsible groups.
//
// CommonResViewCtrl: folder tiles under group headers. A tile shows its box,
// a folder, its name (Desktop, Documents and Downloads under texts 5410-5412),
// its volume's use as a bar (red above 90 %) and text 5407 with the free and
// total sizes. A header's box shows its tiles none, some or all ticked and
// ticks or clears them all; its toggle folds the group. The owner hears of a
// tile's new tick (0 / 1) and of a click on a tile off its box (-1):
//
//     m_view.Create(this, CRect(10, 10, 700, 400), 7002);
//     m_view.m_pfnItemEvent = &Page::OnTile; m_view.m_eventContext = this;
//     uim::TileItem it; it.nKind = uim::kTileHeader; it.strName = L"C:";
//     m_view.AddItem(it); ...
//     m_view.Layout();
//
// CleanListInfoCtrl: groups of entries with their sizes. A group row shows
// its box, the last part of its path, its size and a toggle; a more row holds
// back the rest of its group and gives five more entries a click. Entry rows
// are painted by the owner's painter (the path when it has none). The owner
// hears of a toggle (-2), a group's new tick (0 / 1) and a link click (-1).
#pragma once

#include <vector>

#include "afx/afxbar.h"
#include "afx/afxwin.h"
#include "uimodel/tileview.h"

constexpr int kTileBmpFolder = 5705;
constexpr int kTileBmpFolderHot = 5706;
constexpr int kTileBmpBoxClear = 437;
constexpr int kTileBmpBoxTicked = 438;
constexpr int kTileBmpBoxSome = 5530;
// Toggles: open (pointing up) and folded (pointing down), each plain,
// on a hovered row and under the pointer.
constexpr int kTileBmpToggleOpen = 5710;
constexpr int kTileBmpToggleFolded = 5713;

class CommonResViewCtrl : public CWnd {
public:
    typedef void (*PFN_EVENT)(int nItem, void* pContext, int nValue);

    CommonResViewCtrl() { m_model.SetSizes(44, 90, 230); }
    BOOL Create(CWnd* pParent, const RECT& rc, UINT nID);
    // A group header's height and a tile's height and width (44, 90, 230 at first).
    void SetTileSizes(int nHeader, int nTileHeight, int nTileWidth) { m_model.SetSizes(nHeader, nTileHeight, nTileWidth); }
    int AddItem(const uim::TileItem& item) { return m_model.Add(item); }
    void DeleteAllItems() { m_model.Clear(); }
    void Layout();
    void UpdateGroupChecks() { m_model.UpdateGroupChecks(); }
    const uim::TileViewModel& Model() const { return m_model; }
    // Where an item lies in client coordinates now.
    CRect ClientRectOf(const uim::Rc& rc) const { return CRect(rc.left, rc.top - m_model.VPos(), rc.right, rc.bottom - m_model.VPos()); }

    PFN_EVENT m_pfnItemEvent = nullptr;
    void* m_eventContext = nullptr;

protected:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    void DrawItem(CDC& dc, int i);
    void ScrollBy(int nDelta);

    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg void OnVScroll(UINT nSBCode, int nPos, HWND hScrollBar);

    uim::TileViewModel m_model;
    bool m_bTracking = false;

    DECLARE_MESSAGE_MAP()
};

class CleanListInfoCtrl : public CWnd {
public:
    typedef void (*PFN_EVENT)(int nRow, void* pContext, int nValue);
    // Paints an entry or more row into rc (content coordinates) over its hover ground.
    typedef void (*PFN_PAINT)(CDC* pDC, const uim::SizeRow& row, const RECT& rc, void* pContext);

    CleanListInfoCtrl() { m_model.SetRowHeight(30); }
    BOOL Create(CWnd* pParent, const RECT& rc, UINT nID);
    int AddItem(const uim::SizeRow& row) { return m_model.Add(row); }
    void DeleteAllItems() { m_model.Clear(); }
    void Layout();
    const uim::SizeGroupsModel& Model() const { return m_model; }
    CRect ClientRectOf(const uim::Rc& rc) const { return CRect(rc.left, rc.top - m_model.VPos(), rc.right, rc.bottom - m_model.VPos()); }

    PFN_EVENT m_pfnItemEvent = nullptr;
    void* m_eventContext = nullptr;
    PFN_PAINT m_pfnPaint = nullptr;
    void* m_paintContext = nullptr;
    // Tips: a group's whole path over its name, an entry's link text over its link.
    bool m_linkTips = false;
    const std::wstring& TipText() const { return m_strTip; }
    HWND TipWindow() const { return m_tooltip.m_hWnd; }
    ~CleanListInfoCtrl() override;

protected:
    void UpdateTip(CPoint ptContent);
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    void DrawRow(CDC& dc, int i);
    void ScrollBy(int nDelta);

    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg void OnVScroll(UINT nSBCode, int nPos, HWND hScrollBar);

    uim::SizeGroupsModel m_model;
    CToolTipCtrl m_tooltip;
    std::wstring m_strTip;

    DECLARE_MESSAGE_MAP()
};

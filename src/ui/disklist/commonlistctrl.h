// The checkable list with hover buttons and its header. Rows show a box bound
// to an int the owner keeps, an icon, the first column's text (or a second
// text), a hover look with an action button at the visible right end and,
// for a warning row, text 5454 beside it; a remove hot spot takes a row out.
// Shift+click selects a range, Ctrl+click adds to the selection, a box
// clicked with either on a selected row ticks the whole selection. Up and
// Down move the selection, Space ticks its row, Tab goes on to the next
// control. The decisions are uim::CommonListModel's; the owner hears of
// ticks, button clicks and removed rows through one callback:
//
//     m_list.Create(this, CRect(10, 10, 500, 300), 7001);
//     m_list.m_pfnNotify = &Page::OnListNote; m_list.m_notifyContext = this;
//     m_list.SetHoverMode(true);                       // or click-to-select
//     m_list.InsertColumn(L"1825", 260);
//     uim::CommonRow row; row.pCheck = &m_ticks[i];
//     m_list.AddItem(row, {COMMON_LIST_CELL(L"C:\\Games")});
//     m_list.RecalcLayout();
//
// The header (CommonHeaderCtrl) shows an optional state image beside the
// first caption, reports clicks on it and on captions, and keeps every
// column at least its minimum width while a divider is dragged.
#pragma once

#include <string>
#include <vector>

#include "afx/afxbar.h"
#include "afx/afxwin.h"
#include "ui/disklist/appslistctrl.h"
#include "ui/disklist/listwnd.h"
#include "uimodel/commonlist.h"

// A cell: the app list's cell with a second text the first column can show.
struct COMMON_LIST_CELL : APP_LIST_CELL {
    COMMON_LIST_CELL() = default;
    explicit COMMON_LIST_CELL(const std::wstring& s) { strText = s; }
    std::wstring strAltText;
    bool bUseAltText = false;
};

// Pictures of the list and its header.
constexpr int kCommonBmpBoxGrey = 436;
constexpr int kCommonBmpBoxClear = 437;
constexpr int kCommonBmpBoxTicked = 438;
constexpr int kCommonBmpBoxSome = 5530;
constexpr int kCommonBmpBoxClearHot = 5700;
constexpr int kCommonBmpBoxTickedHot = 5701;
constexpr int kCommonBmpBoxSomeHot = 5702;
constexpr int kCommonBmpButton = 5703;
constexpr int kCommonBmpButtonHot = 5704;
constexpr int kCommonBmpRemove = 5651;
constexpr int kCommonIconRow = 5512;

class CommonHeaderCtrl : public CStackedHeaderCtrl {
public:
    // (context, column, kind 0 image / 1 caption, 0) and (context, 0, 0, 0).
    typedef LRESULT (*PFN_CLICK)(void* pContext, int nColumn, int nKind, int nReserved);

    void SetColumnClick(PFN_CLICK pfn, void* pContext) { m_pfnColumnClick = pfn; m_columnContext = pContext; }
    void SetAfterClick(PFN_CLICK pfn, void* pContext) { m_pfnAfterClick = pfn; m_afterContext = pContext; }
    // After every click the list scrolls one line to the left.
    void SetScrollTarget(void* pList);
    void SetMinColumnWidth(int n) { m_model.SetMinColumnWidth(n); }
    // -1 no image; 0 clear, 1 ticked, 2 some.
    void SetImageState(int n);
    void SetFirstIndent(int n) { m_nFirstIndent = n; }
    // A divider drag is under way (the list hears its start and end).
    void SetTracking(bool b) { m_bTracking = b; }
    const uim::CommonHeaderModel& Model() const { return m_model; }
    CRect ItemRect(int i) const;

protected:
    void Sync();
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseLeave();

    uim::CommonHeaderModel m_model;
    PFN_CLICK m_pfnColumnClick = nullptr;
    void* m_columnContext = nullptr;
    PFN_CLICK m_pfnAfterClick = nullptr;
    void* m_afterContext = nullptr;
    int m_nFirstIndent = 0;
    bool m_bTrackPending = true;
    bool m_bTracking = false;

    DECLARE_MESSAGE_MAP()
};

class CommonListCtrl : public CWnd {
public:
    // (context, 0, code, row index): uim::kCommonNoteCheck, kCommonNoteButton, kCommonNoteRemoved.
    typedef void (*PFN_NOTIFY)(void* pContext, int nReserved, int nCode, int nRow);

    CommonListCtrl() = default;
    ~CommonListCtrl() override;

    BOOL Create(CWnd* pParent, const RECT& rc, UINT nID);
    // A column at the end, captioned with the language text of the key.
    int InsertColumn(const wchar_t* pszKey, int nWidth, bool bRight = false);
    // A row with one cell per column (missing cells are empty); hIcon, when
    // given, is drawn instead of the row icon (not owned).
    int AddItem(const uim::CommonRow& row, const std::vector<COMMON_LIST_CELL>& cells, HICON hIcon = nullptr);
    void DeleteAllItems();
    void SetColumnWidth(int nColumn, int nWidth);
    int GetSelectedIndex() const { return m_model.SelectedIndex(); }
    void SelectItemByKey(int nKey1, int nKey2);
    void EnsureSelectedVisible();
    void LayoutHeader(BOOL bRepaint);
    void RecalcLayout();
    int GetContentHeight() const { return m_model.ContentHeight(); }
    void SetHoverMode(bool b) { m_model.SetHoverMode(b); }
    // The remove hot spot ends at x (client); removing is off until it is set.
    void SetRemove(int nEdgeX, bool bDisabled) { m_model.SetRemove(nEdgeX, bDisabled); }
    void SetViewWidth(int n) { m_model.SetViewWidth(n); }
    const uim::CommonListModel& Model() const { return m_model; }
    const COMMON_LIST_CELL* Cell(int nRow, int nCol) const;
    CommonHeaderCtrl& Header() { return m_header; }

    // The tip over the first column's text: the text shown now, its window.
    const std::wstring& TipText() const { return m_strTip; }
    HWND TipWindow() const { return m_tooltip.m_hWnd; }

    PFN_NOTIFY m_pfnNotify = nullptr;
    void* m_notifyContext = nullptr;
    // Hover mode: a tip shows the first column's whole text under the pointer.
    bool m_tooltipsEnabled = false;

protected:
    void UpdateTip(CPoint ptContent);
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void PostNcDestroy() override;
    void SyncColumns();
    void Tell(const std::vector<uim::CommonNote>& notes);
    void ScrollH(int nDelta);
    void ScrollV(int nDelta);
    void DrawRow(CDC& dc, int i, bool bFocused);
    CPoint Content(CPoint pt) const { return CPoint(pt.x + m_model.HPos(), pt.y + m_model.VPos()); }

    afx_msg int OnCreate(LPCREATESTRUCTW lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnHScroll(UINT nSBCode, int nPos, HWND hScrollBar);
    afx_msg void OnVScroll(UINT nSBCode, int nPos, HWND hScrollBar);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg void OnSetFocus(CWnd* pOldWnd);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg UINT OnGetDlgCode();

    CommonHeaderCtrl m_header;
    uim::CommonListModel m_model;
    std::vector<std::vector<COMMON_LIST_CELL>> m_cells;
    std::vector<HICON> m_icons;
    HICON m_hRowIcon = nullptr;
    bool m_bTracking = false;
    CToolTipCtrl m_tooltip;
    std::wstring m_strTip;

    DECLARE_MESSAGE_MAP()
};

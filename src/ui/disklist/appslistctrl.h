// The app mover's list: its pages list the applications, the folders to
// move, the moves going on, the moved tasks and the logs in it. Rows show a
// check box or an icon before the first column's text; heading rows are bold
// and have no box; rows the tick rules grey (uim::AppListModel) take neither
// clicks nor ticks. The header (CAppHeaderCtrl) ticks or clears every row
// from its box and shows none, some or all ticked; its sortable captions ask
// the owner to sort. Everything is told to the parent window:
//   0xC40 (-1, const int[4] {row, ticked, 0, 0})  a row's tick changed (copy the record)
//   0xC40 (column position, direction)          a sortable caption was clicked
//   0xC40 (1106, row)                           hover mode: a row was removed
//   0x44E (1 for a row that is no heading, 0)   after a box click or Space
// Up and Down move the selection, Space ticks the selected row.
//
//     m_list.Create(this, CRect(20, 12, 678, 300), 9788);       // in OnInitDialog
//     m_list.InsertColumn(L"1825", 246, uim::kAppColumnBox | uim::kAppColumnSortable);
//     int r = m_list.AddItem(row);                               // uim::AppRow
//     m_list.SetItem(r, 0, cell); ...
//     m_list.RecalcLayout();
//     std::vector<int> ticked; m_list.GetCheckedRows(ticked);
#pragma once

#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "ui/disklist/exlistctrl.h"
#include "ui/disklist/listwnd.h"
#include "uimodel/applist.h"

// A cell of the app list: the partition list's cell, and a colour of its own
// or the secondary look (only the third column's text shows).
struct APP_LIST_CELL : LIST_CELL_TEXT {
    APP_LIST_CELL() { nInset = 20; }
    bool bSecondary = false;
    bool bHasColour = false;
    COLORREF crColour = RGB(0, 0, 0);
    UINT nFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
};

class APPsListCtrl;

class CAppHeaderCtrl : public CStackedHeaderCtrl {
public:
    void SetList(const APPsListCtrl* pList) { m_pList = pList; }
    // A column at the end: the language text of the key, its width and its
    // flags (uim::kAppColumnBox, uim::kAppColumnSortable).
    int InsertAppColumn(const wchar_t* pszKey, int nWidth, unsigned nFlags);
    unsigned ColumnFlags(int i) const;
    const uim::AppHeaderModel& Model() const { return m_model; }
    // The box's place in client coordinates (empty without a box column).
    CRect BoxRect() const;

protected:
    // The list the header belongs to has rows.
    bool ListHasRows() const;
    CRect ItemRect(int i) const;

    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    // A second click soon after the first is a click as well.
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point) { OnLButtonDown(nFlags, point); }
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg LRESULT OnListBox(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnClear(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnReset(WPARAM wParam, LPARAM lParam);

    uim::AppHeaderModel m_model;
    const APPsListCtrl* m_pList = nullptr;
    int m_nResizeColumn = -1;       // the column under the last press; -1 none

    DECLARE_MESSAGE_MAP()
};

class APPsListCtrl : public CStackedListCtrl {
public:
    APPsListCtrl() : CStackedListCtrl(m_model, m_header) { m_header.SetList(this); }
    ~APPsListCtrl() override;

    BOOL Create(CWnd* pParent, const RECT& rc, UINT nID);
    int InsertColumn(const wchar_t* pszKey, int nWidth, unsigned nFlags);
    // A row gets one cell per column that exists when it is added; hIcon,
    // when given, is drawn in place of the default row icon (not owned).
    int InsertItem(int nIndex, const uim::AppRow& row, HICON hIcon = nullptr);
    int AddItem(const uim::AppRow& row, HICON hIcon = nullptr) { return InsertItem(m_model.Count(), row, hIcon); }
    BOOL SetItem(int nRow, int nCol, const APP_LIST_CELL& cell);
    void DeleteAllItems();
    void SelectItem(int i) override;
    void SelectItemByKey(int nKey1, int nKey2);
    int GetSelectedIndex() const override { return m_model.SelectedIndex(); }
    // Appends the indexes of the ticked rows (no headings), in row order.
    void GetCheckedRows(std::vector<int>& vec) const;
    int CountChecked() const { return m_model.CountChecked(); }
    int GetItemCount() const { return m_model.Count(); }
    // Any cell of any row carries a colour of its own.
    BOOL HasCheckedCell() const;
    BOOL GetRowInfo(int i, uim::AppRow* pRow) const;
    void SetRowInfo(int i, const uim::AppRow& row);
    BOOL GetCell(int nRow, int nCol, APP_LIST_CELL* pCell) const;
    std::wstring CellText(int nRow, int nCol) const;
    void SetHoverMode() { m_model.SetHoverMode(true); }
    void EnableRemove() { m_model.EnableRemove(true); }
    void SetViewWidth(int n) { m_model.SetViewWidth(n); }
    const uim::AppListModel& Model() const { return m_model; }
    CAppHeaderCtrl& Header() { return m_header; }

protected:
    void AddColumns() override {}
    void DrawRows(CDC& mem, const CRect& rc) override;
    void PostNcDestroy() override;
    void DrawRow(CDC& dc, int i, int y, bool bFocused);
    void Send(const std::vector<uim::AppNote>& notes);
    void Repaint();
    int RowWidth() const;

    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg UINT OnGetDlgCode();
    afx_msg LRESULT OnHeaderCommand(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPassToHeader(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPassResetToHeader(WPARAM wParam, LPARAM lParam);
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    CAppHeaderCtrl m_header;
    uim::AppListModel m_model;
    std::vector<std::vector<APP_LIST_CELL>> m_cells;
    std::vector<HICON> m_icons;     // each row's own icon, or null
    HICON m_hRowIcon = nullptr;     // the default row icon, shared by the rows
    bool m_bTracking = false;

    DECLARE_MESSAGE_MAP()
};

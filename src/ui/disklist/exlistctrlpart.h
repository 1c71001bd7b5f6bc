// The found-partition check list: one row per partition a search found, a
// check box in the first column, greyed rows that take neither clicks nor
// ticks. A click sends 0x259E (partition value, 0) to the parent, a double
// click 0x259E (value, 1); a click on the box or Space also toggles it and
// sends 0x192C (value, new state). Nothing is posted. The decisions are
// uim::FoundListModel's; this window paints and routes input.
//
//     m_list.Create(this, CRect(20, 12, 678, 182), 9788);     // in WM_CREATE
//     int r = m_list.AddItem(row);                            // height 22, partition = key
//     m_list.SetItem(r, 0, cell); ...
//     m_list.RecalcLayout();
#pragma once

#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "ui/disklist/exlistctrl.h"
#include "ui/disklist/listwnd.h"
#include "uimodel/wizlists.h"

class CExHeaderCtrlPart : public CStackedHeaderCtrl {
protected:
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()
};

class CExListCtrlPart : public CStackedListCtrl {
public:
    CExListCtrlPart() : CStackedListCtrl(m_model, m_header) {}
    ~CExListCtrlPart() override;

    BOOL Create(CWnd* pParent, const RECT& rc, UINT nID);
    int InsertItem(int nIndex, const uim::CheckRow& row);
    int AddItem(const uim::CheckRow& row) { return InsertItem(m_model.Count(), row); }
    BOOL SetItem(int nRow, int nCol, const LIST_CELL_TEXT& cell);
    void DeleteAllItems();
    void SelectItem(int i) override;
    int GetSelectedIndex() const override { return m_model.SelectedIndex(); }
    // Appends the partition values of the ticked rows, in row order.
    void GetCheckedItems(std::vector<int>& vec) const;
    BOOL IsPartitionChecked(int nPart) const { return m_model.IsPartitionChecked(nPart) ? TRUE : FALSE; }
    void SetItemDisabled(int i, int bDisabled);
    void ClearItemCheck(int i);
    std::wstring CellText(int nRow, int nCol) const;
    const uim::FoundListModel& Model() const { return m_model; }
    CExHeaderCtrlPart& Header() { return m_header; }

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    // The columns the list opens with (the found-partition list's own).
    void AddColumns() override;
    void DrawRows(CDC& mem, const CRect& rc) override;
    void PostNcDestroy() override;
    void Send(const std::vector<uim::CheckNote>& notes);
    void Repaint();
    void DrawRow(CDC& dc, int i, int y);

    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg UINT OnGetDlgCode();

    CExHeaderCtrlPart m_header;
    uim::FoundListModel m_model;
    std::vector<std::vector<LIST_CELL_TEXT>> m_cells;

    DECLARE_MESSAGE_MAP()
};

// Bitmaps of the check box (12 x 12): greyed, empty, ticked.
constexpr int IDB_FOUND_BOX_GREYED = 436;
constexpr int IDB_FOUND_BOX_EMPTY = 437;
constexpr int IDB_FOUND_BOX_TICKED = 438;

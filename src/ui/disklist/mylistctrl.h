// The disk list of the wizard pages: a header of its own and one row per
// disk (a spacer on top), each with a drive picture. Selections go to the
// parent window as 0xC40 with the disk's number itself in lParam (the
// partition's in partition mode); a click also posts one more, and a right
// button's release sends 0xC40 and then 0xC42. The decisions are
// uim::DiskPickModel's; this window paints and routes input.
//
//     m_list.Create(this, CRect(20, 12, 678, 182), 9788);     // in WM_CREATE
//     m_list.DeleteAllItems();
//     int r = m_list.AddItem(rowInfo);
//     m_list.SetItem(r, 0, L"Disk 0"); ...
//     m_list.RecalcLayout();
//     m_list.SelectItem(0);
#pragma once

#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "ui/disklist/listwnd.h"
#include "uimodel/wizlists.h"

class CMyHeaderCtrl : public CStackedHeaderCtrl {
    DECLARE_DYNAMIC(CMyHeaderCtrl)
protected:
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()
};

class CMyListCtrl : public CStackedListCtrl {
public:
    CMyListCtrl() : CStackedListCtrl(m_model, m_header) {}
    ~CMyListCtrl() override;

    // Set before the window exists.
    int m_partitionMode = 0;

    BOOL Create(CWnd* pParent, const RECT& rc, UINT nID);
    int InsertItem(int nIndex, const uim::PickRow& row);
    int AddItem(const uim::PickRow& row) { return InsertItem(m_model.Count(), row); }
    BOOL SetItem(int nRow, int nCol, const std::wstring& strText);
    void DeleteAllItems();
    void SelectItem(int i) override;
    int GetSelectedIndex() const override { return m_model.SelectedIndex(); }
    void GetSelectedDisk(int* pDisk) const;
    void GetSelectedPartition(int* pPart) const;
    std::wstring CellText(int nRow, int nCol) const;
    const uim::DiskPickModel& Model() const { return m_model; }
    CMyHeaderCtrl& Header() { return m_header; }

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    // The disk columns, or the partition columns in partition mode.
    void AddColumns() override;
    void DrawRows(CDC& mem, const CRect& rc) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void PostNcDestroy() override;
    void Notify(UINT nMsg, int nValue);
    int RowWidth() const;
    void PickAt(CPoint point);

    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnRButtonUp(UINT nFlags, CPoint point);
    afx_msg UINT OnGetDlgCode();

    CMyHeaderCtrl m_header;
    uim::DiskPickModel m_model;
    std::vector<std::vector<std::wstring>> m_cells;

    DECLARE_MESSAGE_MAP()
};

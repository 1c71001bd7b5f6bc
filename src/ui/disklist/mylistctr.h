// A system list view that colours the text of single cells from a table of
// colours by cell (key: row × column count + column), and draws a thin grey
// frame in place of its own border. Everything else is the list view's.
#pragma once

#include <cstdint>
#include <map>

#include "afx/afxlistctrl.h"

class CMyListCtr : public CListCtrl {
public:
    CMyListCtr() = default;
    ~CMyListCtr() override;

    int m_columnCount = 0;
    std::map<uint32_t, COLORREF> m_cellColors;

    // The stored colour of a cell, as the custom draw finds it; false when none.
    bool CellColor(int nRow, int nColumn, COLORREF* pColor) const;

protected:
    afx_msg void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnNcPaint();

    DECLARE_MESSAGE_MAP()
};

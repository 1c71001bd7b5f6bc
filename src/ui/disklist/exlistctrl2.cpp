#include "ui/disklist/exlistctrl2.h"

#include "ui/skin/drawhelp.h"

IMPLEMENT_DYNAMIC(CMyExListCtrl2, CExListCtrl)
IMPLEMENT_DYNAMIC(CMyExListCtrl, CExListCtrl)

void CMyExListCtrl2::PlaceCellText(CDC& dc, const uim::ListRow& row, int, bool bFocused, CRect& rcCell)
{
    // A cell that starts near the row's left edge carries the drive picture,
    // whether or not it has a text.
    if (rcCell.left > 20)
        return;
    CBitmap b;
    if (b.LoadBitmap(uim::DriveIconBitmap(row.nState == uim::kRowSelected, bFocused)))
        DrawBitmapAt(&b, &dc, rcCell.left, rcCell.top + 4);
    rcCell.left += 26;
}

int CExListCtrl2::AddMergeRow(const uim::CheckRow& row, bool bBlocked)
{
    uim::MergeRow m;
    m.nPartition = row.nPart;
    m.bUnallocated = row.bUnalloc;
    m.nState = row.nState == uim::kRowSeparator ? uim::kMergeRowSeparator
               : row.nState == uim::kRowSpacer  ? uim::kMergeRowSpacer
               : bBlocked                       ? uim::kMergeRowBlocked
                                                : uim::kMergeRowNormal;
    m.bDisabled = bBlocked;
    m_ticks.rows.push_back(m);
    uim::CheckRow r = row;
    r.bDisabled = bBlocked;
    return AddItem(r);
}

void CExListCtrl2::DeleteAllItems()
{
    m_ticks.rows.clear();
    CExListCtrlPart::DeleteAllItems();
}

void CExListCtrl2::PushToList()
{
    for (size_t i = 0; i < m_ticks.rows.size() && static_cast<int>(i) < m_model.Count(); ++i) {
        m_model.SetItemCheck(static_cast<int>(i), m_ticks.rows[i].bChecked);
        m_model.SetItemDisabled(static_cast<int>(i), m_ticks.rows[i].bDisabled);
    }
    Invalidate();
}

void CExListCtrl2::CheckItem(int nPart, BOOL bTick)
{
    m_ticks.CheckItem(nPart, bTick != FALSE);
    PushToList();
}

bool CExListCtrl2::Toggled(int nPart)
{
    const int i = m_model.FindPartition(nPart);
    if (i < 0 || static_cast<size_t>(i) >= m_ticks.rows.size())
        return false;
    uim::MergeRow& r = m_ticks.rows[static_cast<size_t>(i)];
    const bool bNow = m_model.Row(i).bChecked;
    // The list toggles free rows it cannot grey: the rules undo what they forbid.
    if (r.bDisabled || r.nState == uim::kMergeRowBlocked) {
        m_model.SetItemCheck(i, r.bChecked);
        Invalidate();
        return false;
    }
    r.bChecked = bNow;
    m_ticks.ApplyCheckRules(static_cast<size_t>(i));
    PushToList();
    return true;
}

void CExListCtrl2::AddColumns()
{
    m_header.InsertColumn(L"0390", 200, false);
    m_header.InsertColumn(L"0391", 100, false);
    m_header.InsertColumn(L"0392", 110, true);
    m_header.InsertColumn(L"0395", 110, true);
    m_header.InsertColumn(L"0393", 110, true);
}

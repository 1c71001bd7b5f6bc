#include "ui/disklist/exlistctrl2.h"

#include "ui/skin/drawhelp.h"

IMPLEMENT_DYNAMIC(CMyExListCtrl2, CExListCtrl)

void CMyExListCtrl2::DrawRow(CDC& dc, int i, int y, int nRowWidth, bool bFocused, int nCols)
{
    const uim::ListRow& row = m_model.Row(i);
    dc.FillSolidRect(CRect(5, y, nRowWidth, y + row.nHeight - 2), uim::ListRowGround(row.nState, row.bHover, bFocused));
    const bool bDiskRow = row.key.nPart == -1;
    const std::vector<LIST_CELL_TEXT>& cells = m_cells[static_cast<size_t>(i)];
    int x = 0;
    for (int c = 0; c < nCols && c < static_cast<int>(cells.size()); ++c) {
        const int w = m_header.GetColumnWidth(c);
        CRect rcCell(x, y, x + w, y + row.nHeight);
        x += w;
        if (w <= 0)
            continue;
        const LIST_CELL_TEXT& cell = cells[static_cast<size_t>(c)];
        if (!cell.bFsCell) {
            rcCell.DeflateRect(cell.nInset, 0);
            // A cell that starts near the row's left edge carries the drive
            // picture, whether or not it has a text.
            if (rcCell.left <= 20) {
                CBitmap b;
                if (b.LoadBitmap(uim::DriveIconBitmap(row.nState == uim::kRowSelected, bFocused)))
                    DrawBitmapAt(&b, &dc, rcCell.left, rcCell.top + 4);
                rcCell.left += 26;
            }
        }
        DrawCell(dc, i, c, rcCell, bDiskRow);
    }
}

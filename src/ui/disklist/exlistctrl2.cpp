#include "ui/disklist/exlistctrl2.h"

#include "ui/skin/drawhelp.h"

IMPLEMENT_DYNAMIC(CMyExListCtrl2, CExListCtrl)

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

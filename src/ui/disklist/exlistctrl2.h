// A variant of the partition list for owners that choose their own columns:
// it starts without columns, draws a drive picture at the start of the first
// column of every row (disk and partition rows alike) and no usage line.
// Everything else (rows, selection, input, notifications, the ring) is the
// partition list's.
#pragma once

#include "ui/disklist/exlistctrl.h"

class CMyExListCtrl2 : public CExListCtrl {
    DECLARE_DYNAMIC(CMyExListCtrl2)

protected:
    void AddDefaultColumns() override {}
    bool ShowsUsageLine() const override { return false; }
    void PlaceCellText(CDC& dc, const uim::ListRow& row, int c, bool bFocused, CRect& rcCell) override;
};

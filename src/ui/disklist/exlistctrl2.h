// A variant of the partition list for owners that choose their own columns:
// it starts without columns, draws a drive picture at the start of the first
// column of every row (disk and partition rows alike) and no usage line.
// Everything else (rows, selection, input, notifications, the ring) is the
// partition list's.
#pragma once

#include <vector>

#include "ui/disklist/exlistctrl.h"
#include "ui/disklist/exlistctrlpart.h"
#include "uimodel/mergeticks.h"

class CMyExListCtrl2 : public CExListCtrl {
    DECLARE_DYNAMIC(CMyExListCtrl2)

protected:
    void AddDefaultColumns() override {}
    bool ShowsUsageLine() const override { return false; }
    void PlaceCellText(CDC& dc, const uim::ListRow& row, int c, bool bFocused, CRect& rcCell) override;
};

// The app mover's partition list: the partition list in every way but two:
// it starts without columns (its owner inserts them before it adds rows)
// and the arrow keys do not move its selection (they go on as keys).
class CMyExListCtrl : public CExListCtrl {
    DECLARE_DYNAMIC(CMyExListCtrl)
public:
    BOOL PreTranslateMessage(MSG* pMsg) override { return CWnd::PreTranslateMessage(pMsg); }

protected:
    void AddDefaultColumns() override {}
};

// The merge dialog's check list: the found-partition check list whose ticks
// follow the merge rules (uim::MergeTicks): besides the partition the dialog
// opened for only its neighbours (across one unallocated region) and free
// space can be ticked, two partitions at most, blocked rows never. The list
// sends its check note (kMsgListCheckChanged) to the parent as the found
// list does; the parent hands it to Toggled, which applies the rules.
class CExListCtrl2 : public CExListCtrlPart {
public:
    // A row with its merge state (blocked rows take no tick).
    int AddMergeRow(const uim::CheckRow& row, bool bBlocked);
    void DeleteAllItems();
    // Ticks the partition's row and enables only what may join it.
    void CheckItem(int nPart, BOOL bTick);
    // The list toggled the row of nPart: the rules decide what stays ticked
    // and enabled. False when the toggle was not allowed (and was undone).
    bool Toggled(int nPart);
    const uim::MergeTicks& Ticks() const { return m_ticks; }

protected:
    // Partition, file system, capacity, used and free.
    void AddColumns() override;

private:
    void PushToList();

    uim::MergeTicks m_ticks;
};

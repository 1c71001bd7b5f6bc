// The two lists of the wizard pages as decisions: the disk list (one row per
// disk, a spacer on top; a selection tells the page the disk's number) and
// the found-partition check list (one row per partition a search found, each
// with a check box; rows can be greyed so that they can be neither clicked
// nor ticked). The windows (CMyListCtrl, CExListCtrlPart) keep one model each,
// paint what it holds and send what it answers to their parent page.
#pragma once

#include <cstdint>
#include <vector>

#include "uimodel/listmodel.h"
#include "uimodel/uigeom.h"

namespace uim {

// Notifications of the found-partition list (wParam the row's partition value).
constexpr unsigned kMsgListRowClick = 0x259E;       // lParam 0 click, 1 double click
constexpr unsigned kMsgListCheckChanged = 0x192C;   // lParam the new state

// Rows stacked from the header down: each row's y is the content height when
// it was added. Vertical scrolling in line steps (10 pixels unless a list
// sets its own) and pages.
class StackedRows {
public:
    // Rows added from now on start at least this far down.
    void SetHeaderHeight(int n) { m_nHeader = n; }
    int HeaderHeight() const { return m_nHeader; }
    void SetLineStep(int n) { m_nLineStep = n; }
    int ContentHeight() const { return m_vecTops.empty() ? m_nHeader : m_nContent; }
    int ItemTop(int i) const;

    void LayoutV(int nClientHeight);
    int VPos() const { return m_nVPos; }
    int VPage() const { return m_nVPage; }
    // The pixels scrolled for a scroll-bar code (kSb*) or a wheel turn.
    int VScroll(int nCode, int nTrackPos);
    int Wheel(int nDelta) { return m_nVPage > 0 ? VScroll(nDelta <= 0 ? kSbLineDown : kSbLineUp, 0) : 0; }
    // Brings row i (at y, nHeight high) between the header and the client bottom.
    int EnsureVisible(int y, int nHeight, int nClientBottom);

protected:
    int Stack(int nHeight);
    void Reset() { m_nContent = m_nHeader; m_vecTops.clear(); m_nVPos = 0; }

    int m_nHeader = 20;
    int m_nContent = 20;
    int m_nVPos = 0;
    int m_nVPage = 0;
    int m_nLineStep = 10;
    std::vector<int> m_vecTops;
};

// ---- The disk list ----
struct PickRow {
    int nHeight = 0;
    int nState = kRowNormal;      // kRowSpacer rows are never painted, hit or selected
    int nDisk = -1;
    int nPart = -1;
    int y = 0;
};

class DiskPickModel : public StackedRows {
public:
    // Partition mode: a selection reports the row's partition instead of its disk.
    void SetPartitionMode(bool b) { m_bPartMode = b; }
    bool PartitionMode() const { return m_bPartMode; }

    int AddItem(const PickRow& row);
    void DeleteAllItems();
    int Count() const { return static_cast<int>(m_rows.size()); }
    const PickRow& Row(int i) const { return m_rows[static_cast<size_t>(i)]; }

    int SelectedIndex() const;
    // Selects row i or, when it is a spacer, the next row away from the
    // previous selection. False when nothing changed (i outside the list, or
    // the walk left it); the window then neither repaints nor notifies.
    bool SelectItem(int i);
    // What a selection reports (the disk, or in partition mode the partition).
    int SelectionValue() const;
    // The first (or last) row under a content point that is not a spacer; -1 for none.
    int HitTest(Pt ptContent, int nRowWidth, bool bLast) const;
    // Marks row i selected without the selection rules (the right button's release).
    void MarkSelected(int i);
    int EnsureSelectedVisible(int nClientBottom);

private:
    std::vector<PickRow> m_rows;
    bool m_bPartMode = false;
};

// ---- The found-partition check list ----
struct CheckRow {
    int nHeight = 0;
    int nState = kRowNormal;
    int nDisk = -1;
    int nPart = -1;
    bool bUnalloc = false;
    int y = 0;
    bool bChecked = false;
    bool bDisabled = false;       // never on an unallocated row
    int nCheckLeft = 0;           // where the box was last painted (content x); both 0 until then
    int nCheckRight = 0;
};

struct CheckNote {
    unsigned nMsg = 0;
    int wParam = 0;
    int lParam = 0;
    bool operator==(const CheckNote&) const = default;
};

class FoundListModel : public StackedRows {
public:
    int AddItem(const CheckRow& row);
    void DeleteAllItems();
    // The width of every row (the sum of the columns): clicks right of it hit nothing.
    void SetRowWidth(int n) { m_nRowWidth = n; }
    int Count() const { return static_cast<int>(m_rows.size()); }
    const CheckRow& Row(int i) const { return m_rows[static_cast<size_t>(i)]; }

    int SelectedIndex() const;
    // Passes over greyed rows (upwards row 0 is taken even when greyed) and
    // over separators and spacers. False when nothing changed.
    bool SelectItem(int i);
    // The first row with the key that is no separator or spacer (greyed or not).
    bool SelectItemByKey(int nDisk, int nPart);

    // Input in content coordinates; what goes to the parent, in order.
    std::vector<CheckNote> ButtonDown(Pt ptContent);
    std::vector<CheckNote> DoubleClick(Pt ptContent);
    // Space: the selected row's box, unless the row is greyed.
    std::vector<CheckNote> Space();
    // Up / Down: false when the selection stayed.
    bool KeyUp();
    bool KeyDown();

    // The partition values of the ticked rows, in row order (no spacers, no disk rows).
    std::vector<int> GetCheckedItems() const;
    bool IsPartitionChecked(int nPart) const;
    void SetItemDisabled(int i, bool bDisabled);
    void ClearItemCheck(int i);
    // Ticks or clears a row's box as the owner's rules say.
    void SetItemCheck(int i, bool bChecked);
    // The row of the first row with that partition value; -1 for none.
    int FindPartition(int nPart) const;
    void SetCheckRect(int i, int nLeft, int nRight);
    int EnsureSelectedVisible(int nClientBottom);

private:
    // The first row under the point that is no separator or spacer.
    int Hit(Pt ptContent, bool bTakeDisabled) const;
    bool Skippable(int i) const;

    std::vector<CheckRow> m_rows;
    int m_nRowWidth = 0x7FFFFFFF;
};

} // namespace uim

// The app mover's list and its header as decisions. The list (APPsListCtrl)
// shows one row per application, folder, task or log line: a check box or an
// icon in the first column, heading rows (bold, no box), separators and
// spacers, rows greyed by the tick rules. At most 100 rows are ticked; while
// exactly one is, only its group (rows of the same key2), its neighbours and
// the always-enabled rows stay available. The header (CAppHeaderCtrl) holds a
// box that ticks or clears every row and shows none, some or all ticked, and
// sortable captions whose clicks the owner sorts by. The windows keep one
// model each, paint what it holds and send what it answers.
#pragma once

#include <vector>

#include "uimodel/listmodel.h"
#include "uimodel/uigeom.h"
#include "uimodel/wizlists.h"

namespace uim {

// Between the list and its header.
constexpr unsigned kMsgAppHeaderCommand = 0xB76;  // header -> list: wParam -1 box (lParam 1 tick, 0 clear), else sort
constexpr unsigned kMsgAppHeaderBox = 0xB77;      // list -> header: wParam an AppBox
constexpr unsigned kMsgAppHeaderClear = 0xB78;    // owner -> list -> header: arrows off, box clear
constexpr unsigned kMsgAppHeaderReset = 0xB79;    // owner -> list -> header: wParam 0, or 9 (arrow on column 0)
// From the list to its owner (always its parent).
constexpr unsigned kMsgAppListNote = 0xC40;       // wParam kAppNoteTick, a column position (sort), kAppNoteRemoved
constexpr unsigned kMsgAppListClicked = 0x44E;    // after a box click: wParam 1 for a row that is no heading
constexpr int kAppNoteTick = -1;                  // lParam points to {row, ticked, 0, 0}
constexpr int kAppNoteRemoved = 1106;             // lParam the removed row's index
constexpr int kAppResetArrowFirst = 9;            // kMsgAppHeaderReset: the arrow on column 0

constexpr int kAppTickLimit = 100;
constexpr int kAppLineStep = 22;
constexpr int kAppHeadingKey = -1;                // key2 of a heading row

// Header flags in a column's lParam.
constexpr unsigned kAppColumnBox = 0x1;
constexpr unsigned kAppColumnSortMask = 0xF0000000u;
constexpr unsigned kAppColumnSortable = 0x80000000u;

// The header box, as the list reports it (kMsgAppHeaderBox's wParam).
enum AppBox { kAppBoxNone = 0, kAppBoxAll = 1, kAppBoxSome = 2 };

// A row under the pointer in hover mode.
constexpr int kAppRowHover = 6;

// Bitmaps: the row and header boxes, the sort arrows, the remove button, the row icon.
constexpr int kAppBmpGreyed = 436;
constexpr int kAppBmpEmpty = 437;
constexpr int kAppBmpTicked = 438;
constexpr int kAppBmpSome = 5530;
constexpr int kAppBmpArrowUp = 5538;
constexpr int kAppBmpArrowDown = 5539;
constexpr int kAppBmpArrowBlank = 5541;
constexpr int kAppBmpRemoveSelected = 5650;
constexpr int kAppBmpRemoveHovered = 5651;
constexpr int kAppIconRow = 5512;

// What the first column shows before its text.
constexpr int kAppFirstIcon = 0;
constexpr int kAppFirstBox = 1;

struct AppRow {
    int nHeight = 22;
    int nState = kRowNormal;          // kRowNoClick rows are shown but never selected nor ticked
    int nKey1 = 0;                    // the owner's key, usually the row's index
    int nKey2 = 0;                    // the row's group; kAppHeadingKey marks a heading
    bool bAlwaysEnabled = false;      // never greyed, and no part of the single-tick rule
    bool bNoCheck = false;            // no box
    int nFirstColumnMode = kAppFirstBox;
    bool bNoIcon = false;
    bool bRemovable = false;          // the remove button applies (hover mode)
    // Kept by the list.
    int y = 0;
    bool bChecked = false;
    bool bDisabled = false;
    int nCheckLeft = 0;               // where the box was last painted (content x); both 0 until then
    int nCheckRight = 0;

    bool IsHeading() const { return nKey2 == kAppHeadingKey; }
    bool IsLine() const { return nState == kRowSeparator || nState == kRowSpacer; }
};

struct AppNote {
    unsigned nMsg = 0;
    int wParam = 0;
    int lParam = 0;                   // for kAppNoteTick the window sends a record of nRow, nTicked
    int nRow = -1;
    int nTicked = 0;
    bool operator==(const AppNote&) const = default;
};

class AppListModel : public StackedRows {
public:
    AppListModel() { SetLineStep(kAppLineStep); }

    int InsertItem(int nIndex, const AppRow& row);
    int AddItem(const AppRow& row) { return InsertItem(Count(), row); }
    void DeleteAllItems();
    int Count() const { return static_cast<int>(m_rows.size()); }
    const AppRow& Row(int i) const { return m_rows[static_cast<size_t>(i)]; }
    // The owner's record in place of a row's (its tick and grey stay the list's).
    bool SetRowInfo(int i, const AppRow& row);
    // The width rows take at least (hover mode: the remove button's right edge).
    void SetViewWidth(int n) { m_nViewWidth = n; }
    int ViewWidth() const { return m_nViewWidth; }
    void SetRowWidth(int n) { m_nRowWidth = n; }
    void SetHoverMode(bool b) { m_bHoverMode = b; }
    bool HoverMode() const { return m_bHoverMode; }
    void EnableRemove(bool b) { m_bRemove = b; }
    bool RemoveEnabled() const { return m_bRemove; }

    // A row that can carry a tick at all: a box row that is no heading,
    // separator, spacer or blocked (kRowNoClick) row.
    bool CanTick(int i) const;
    // The rows as ticks stand: indexes of the ticked rows (no headings).
    std::vector<int> GetCheckedRows() const;
    int CountChecked() const;
    AppBox HeaderBox() const;

    int SelectedIndex() const;
    // Selects without telling the owner; passes over greyed, blocked rows,
    // separators and spacers. False when nothing changed (or in hover mode).
    bool SelectItem(int i);
    bool SelectItemByKey(int nKey1, int nKey2);
    int EnsureSelectedVisible(int nClientBottom);

    // Input in content coordinates; what goes out, in order (kMsgAppHeaderBox
    // to the header, the rest to the owner).
    std::vector<AppNote> ButtonDown(Pt ptContent);
    // Selects the row (greyed ones too, never blocked ones); nothing is told.
    bool DoubleClick(Pt ptContent);
    // Space ticks or clears the selected row; Up and Down move the selection.
    std::vector<AppNote> Space();
    bool KeyUp();
    bool KeyDown();
    // The header's box: every row that may take a tick now (not greyed) up to
    // the limit, or every row cleared; the list is at its top afterwards.
    std::vector<AppNote> TickAll(bool bTick);

    // Hover mode: the row under the point shows hovered and its remove button.
    bool Hover(Pt ptContent);
    bool Leave();
    int HoverIndex() const;
    // The remove button of the hovered row in content coordinates (empty when none).
    Rc RemoveRect() const;
    // A release on the hovered row's remove button removes the row.
    std::vector<AppNote> ButtonUp(Pt ptContent);

    void SetCheckRect(int i, int nLeft, int nRight);

private:
    int Hit(Pt ptContent, bool bTakeDisabled) const;
    bool Skippable(int i) const;
    bool Step(int nDir);
    // After a tick of row r changed: what the rules grey and what is reported.
    std::vector<AppNote> Toggle(int r);
    void ApplyRules(int r);
    void SingleTickRule(int nKey);
    void GreyBlocked();
    void Restack();

    std::vector<AppRow> m_rows;
    int m_nHover = -1;
    int m_nViewWidth = 0;
    int m_nRowWidth = 0x7FFFFFFF;
    bool m_bHoverMode = false;
    bool m_bRemove = false;
};

// ---- The header ----
class AppHeaderModel {
public:
    int CheckState() const { return m_nState; }       // an AppBox
    bool BoxClear() const { return m_bBoxClear; }
    bool SortDirection() const { return m_bSortDirection; }
    // The column position whose arrow is shown; -1 for none.
    int SortedPosition() const { return m_nSorted; }

    // A click on the box: what the list is told to do (1 tick all, 0 clear all).
    int BoxClick();
    // A click on the caption of the sortable column at display position nPos:
    // the new direction (the first click asks for 1); the box shows clear.
    int SortClick(int nPos);
    // The list's count of ticks.
    void FromList(int nBox);
    // Arrows off, box clear.
    void Clear();
    // Sort and box back to the start; kAppResetArrowFirst shows an arrow on column 0.
    void Reset(int nWhat);

    // The box's hot area in the caption of the column with index 0.
    static Rc BoxRect(const Rc& rcColumn) { return {rcColumn.left + 8, rcColumn.top + 7, rcColumn.left + 20, rcColumn.top + 19}; }
    // A divider drag from the column that starts at nLeft goes on only right of its 90 pixels.
    static bool ResizeMoveAllowed(int x, int nLeft) { return x > nLeft + 90; }
    // The bitmap of the box and of the shown arrow.
    int BoxBitmap() const;
    int ArrowBitmap() const { return m_nArrow; }

private:
    int m_nState = kAppBoxNone;
    bool m_bBoxClear = true;
    bool m_bSortDirection = false;
    int m_nSorted = -1;
    int m_nArrow = kAppBmpArrowUp;
};

// ---- The pages' Next buttons ----
// The application page: Next while any row (no heading) is ticked.
bool AppPageNextEnabled(const AppListModel& list);
// The source page: Next for a partition, never for a disk row (or nothing).
bool SourcePageNextEnabled(const DiskPartKey& key);

} // namespace uim

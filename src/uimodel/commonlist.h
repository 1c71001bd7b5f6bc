// The checkable list with hover buttons (CommonListCtrl) and its header
// (CommonHeaderCtrl) as decisions. Rows carry a box bound to an int of the
// owner's, an icon, a hover look with an action button at the visible right
// end, a remove hot spot, and take multi-selection: Shift selects the rows
// between the anchor and the clicked row (by the rows themselves, never by a
// text two rows may share), Ctrl keeps the other rows' selection. A box
// clicked with Shift or Ctrl on a selected row gives every selected row its
// new value. The header keeps a column from being dragged narrower than its
// minimum and tells a click on a caption from one on a divider's grip.
#pragma once

#include <functional>
#include <vector>

#include "uimodel/listmodel.h"
#include "uimodel/uigeom.h"

namespace uim {

constexpr int kCommonRowHover = 6;
constexpr int kCommonHeadingKey = -1;   // key2 of a heading row: bold, no box
constexpr int kCommonLineStep = 22;     // vertical line of the bar and the wheel
constexpr int kCommonHLineStep = 10;
constexpr int kCommonFirstBox = 1;      // first column: box, icon, text
constexpr int kCommonFirstIcon = 0;     // first column: icon, text

// What the owner is told (its callback's code).
constexpr int kCommonNoteCheck = 2;     // a row's box changed; the owner's int is already inverted
constexpr int kCommonNoteButton = 3;    // a row's action button was clicked
constexpr int kCommonNoteRemoved = 4;   // a row left the list by its remove hot spot (nRow its old index)

struct CommonRow {
    int nHeight = 22;
    int nState = kRowNormal;
    int nKey1 = 0;                 // renumbered to the row's index when an earlier row is removed
    int nKey2 = 0;
    bool bAlwaysEnabled = false;   // never disabled
    bool bNoCheck = false;
    int nFirstColumnMode = kCommonFirstBox;
    bool bNoIcon = false;
    int* pCheck = nullptr;         // the owner's value the box shows and inverts; may be null
    bool bShowButton = false;
    bool bRemovable = false;
    bool bWarning = false;
    bool bDisabled = false;
    bool bHasText = true;          // the first cell has a text (no text: no box, no icon)
    int nIndent = 0;               // first column: the text moves by nIndent - 20 when non-zero
    int nInset = 20;               // the first cell's inset on both sides
    // Kept by the list.
    int nId = 0;                   // the row's identity while it lives
    int y = 0;
    Rc rcCheck;                    // content coordinates, empty without a box
    Rc rcButton;                   // content coordinates, empty unless hovered with a button
    bool bButtonHot = false;

    bool IsHeading() const { return nKey2 == kCommonHeadingKey; }
    bool IsLine() const { return nState == kRowSeparator || nState == kRowSpacer; }
    bool IsDisabled() const { return bDisabled && !bAlwaysEnabled; }
    bool HasBox() const { return nFirstColumnMode == kCommonFirstBox && !IsHeading() && !IsLine() && !bNoCheck && bHasText; }
};

struct CommonNote {
    int nCode = 0;
    int nRow = -1;                 // index of the row at the time of the note
    bool operator==(const CommonNote&) const = default;
};

// A click's keys.
struct CommonKeys {
    bool bShift = false;
    bool bCtrl = false;
};

class CommonListModel {
public:
    // The box picture's size, for the boxes' hit areas.
    void SetBoxSize(int cx, int cy) { m_szBox = {cx, cy}; }
    void SetHeaderHeight(int n) { m_nHeader = n; Restack(); }
    int HeaderHeight() const { return m_nHeader; }
    // Column widths in header index order; the first one places the box.
    void SetColumns(const std::vector<int>& widths);
    const std::vector<int>& Columns() const { return m_widths; }
    int RowWidth() const;
    // The width every row takes at least; the action button sits at its right end.
    void SetViewWidth(int n) { m_nViewWidth = n; }
    int ViewWidth() const { return m_nViewWidth; }
    void SetHoverMode(bool b) { m_bHoverMode = b; }
    bool HoverMode() const { return m_bHoverMode; }
    // The remove hot spot lies left of x (client), 16 pixels wide; off when disabled.
    void SetRemove(int nEdgeX, bool bDisabled) { m_nRemoveEdgeX = nEdgeX; m_bRemoveDisabled = bDisabled; }

    int AddItem(const CommonRow& row);
    void DeleteAllItems();
    int Count() const { return static_cast<int>(m_rows.size()); }
    const CommonRow& Row(int i) const { return m_rows[static_cast<size_t>(i)]; }
    CommonRow& RowRef(int i) { return m_rows[static_cast<size_t>(i)]; }
    int IndexOfId(int nId) const;
    int ContentHeight() const;
    bool Selectable(int i) const;
    int SelectedIndex() const;
    std::vector<int> SelectedRows() const;
    int HoverIndex() const;

    // Scrolling: what a bar code moves (clamped), and the new position.
    void SetClient(int cx, int cy) { m_szClient = {cx, cy}; Pages(); }
    int HPos() const { return m_nHPos; }
    int VPos() const { return m_nVPos; }
    int HPage() const { return m_nHPage; }
    int VPage() const { return m_nVPage; }
    int HScroll(int nCode, int nTrack);
    int VScroll(int nCode, int nTrack);
    int Wheel(int nDelta);
    // Keeps the positions inside the content after a change of size.
    void Recalc();
    int EnsureSelectedVisible();

    // The hovered row's button place (content) and the remove hot spot (client).
    Rc ButtonRect(int i) const;
    Rc RemoveRect() const { return m_rcRemove; }

    // Hover mode: the row under the point (content) shows hovered. True when a row changed.
    bool Hover(Pt ptContent);
    bool Leave();
    // A release of the left button (hover mode): ptClient for the remove hot spot.
    std::vector<CommonNote> ButtonUp(Pt ptContent, Pt ptClient, CommonKeys keys);
    // A press (click-to-select mode): the row under it selected, its box or button.
    std::vector<CommonNote> ButtonDown(Pt ptContent);
    bool SelectItemByKey(int nKey1, int nKey2);
    // Keys: Up / Down move the focus row (and, in click-to-select mode, the
    // selection); Space inverts the focus row's box as a click on it would.
    bool KeyStep(int nDir);
    std::vector<CommonNote> Space(CommonKeys keys);
    int FocusIndex() const { return IndexOfId(m_nFocusId); }
    int AnchorIndex() const { return IndexOfId(m_nAnchorId); }

private:
    int Hit(Pt ptContent) const;
    void Restack();
    void Pages();
    void PlaceBoxes();
    void RefreshButtons();
    std::vector<CommonNote> CheckClicked(int r, CommonKeys keys);
    bool ApplyRange();

    std::vector<CommonRow> m_rows;
    std::vector<int> m_widths;
    Sz m_szBox{13, 13};
    Sz m_szClient;
    int m_nHeader = 20;
    int m_nViewWidth = 0;
    bool m_bHoverMode = false;
    int m_nRemoveEdgeX = 0;
    bool m_bRemoveDisabled = true;
    Rc m_rcRemove;
    int m_nAnchorId = -1;
    int m_nFocusId = -1;
    int m_nHoverId = -1;           // the row the remove hot spot belongs to
    int m_nNextId = 1;
    int m_nHPos = 0, m_nVPos = 0, m_nHPage = 0, m_nVPage = 0;
};

// ---- The header ----
// Image states: -1 none, 0 clear, 1 all, 2 some; 3-5 the same under the pointer.
constexpr int kCommonImageNone = -1;

struct CommonHeaderClick {
    int nColumn = -1;              // -1: nothing reported
    int nKind = 0;                 // 0 the state image, 1 a caption
    bool operator==(const CommonHeaderClick&) const = default;
};

class CommonHeaderModel {
public:
    // Column rectangles by display position (left to right) and the column index at each.
    void SetColumns(const std::vector<Rc>& rects, const std::vector<int>& order);
    void SetMinColumnWidth(int n) { m_nMinWidth = n; }
    int MinColumnWidth() const { return m_nMinWidth; }
    void SetImageState(int n) { m_nImageState = n; }
    int ImageState() const { return m_nImageState; }
    int HotColumn() const { return m_nHot; }
    int PressedColumn() const { return m_nPressed; }
    // Where the state image goes beside the first caption (nCaptionLeft its
    // left edge, nCaptionWidth its width); kept for the hover and click tests.
    Rc PlaceImage(int nCaptionLeft, int nCaptionWidth, int nTop, int nBottom);
    Rc ImageRect() const { return m_rcImage; }

    // A press: the column whose rectangle, 10 pixels wider on the right, holds the point.
    void ButtonDown(Pt pt);
    // A move: hot column and image. True when a drag may go on to the
    // header's own handling (a column index outside the columns enforces nothing).
    bool MouseMove(Pt pt, bool bButtonDown);
    // The x a released drag ends at, never left of the minimum.
    int ReleaseX(int x) const;
    CommonHeaderClick ButtonUp(Pt pt) const;
    void Leave() { m_nHot = -1; if (m_nImageState >= 3) m_nImageState -= 3; }

private:
    std::vector<Rc> m_rects;       // by display position
    std::vector<int> m_order;      // column index at each position
    int m_nMinWidth = 40;
    int m_nImageState = kCommonImageNone;
    Rc m_rcImage;
    int m_nPressed = -1;
    int m_nHot = -1;
};

} // namespace uim

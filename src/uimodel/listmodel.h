// The owner-drawn partition list as decisions: where its rows lie, which row
// is selected after each click or key and which notifications go out in
// which order, how it scrolls, how its header fits the columns left of the
// usage ring, and what the ring says. The list window keeps one ListModel and
// only paints and routes input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uimodel/uigeom.h"

namespace uim {

constexpr unsigned kMsgListSelChanged = 0xC40;
constexpr unsigned kMsgListDblClk = 0xC41;
constexpr unsigned kMsgListRClick = 0xC42;

// Row states.
constexpr int kRowNormal = 0;
constexpr int kRowNoClick = 1;
constexpr int kRowSelected = 2;
constexpr int kRowSeparator = 3;
constexpr int kRowSpacer = 4;

struct DiskPartKey {
    int nDisk = -1;
    int nPart = -1;
    bool operator==(const DiskPartKey&) const = default;
};

struct ListNote {
    unsigned nMsg = 0;
    DiskPartKey key;
    bool operator==(const ListNote&) const = default;
};

struct ListRow {
    int nHeight = 0;
    int nState = kRowNormal;
    DiskPartKey key;
    bool bShowUsage = false;
    float fUsedRatio = 0.0f;
    int y = 0;
    bool bHover = false;
};

class ListModel {
public:
    // The header's client height (32 once laid out, 20 while it has no window).
    void SetHeaderHeight(int n) { m_nHeaderHeight = n; }
    int HeaderHeight() const { return m_nHeaderHeight; }

    int AddItem(const ListRow& row);
    void DeleteAllItems() { m_rows.clear(); }
    int Count() const { return static_cast<int>(m_rows.size()); }
    const ListRow& Row(int i) const { return m_rows[i]; }
    int ContentHeight() const;
    int ItemTop(int i) const;

    // Focus. The list takes it on clicks and selections; gaining it while a
    // row is selected re-selects that row (which notifies).
    bool HasFocus() const { return m_bFocus; }
    std::vector<ListNote> SetFocus();
    void KillFocus() { m_bFocus = false; }

    int SelectedIndex() const;
    DiskPartKey SelectedKey() const;
    std::vector<ListNote> SelectItem(int i);
    std::vector<ListNote> SelectItemByKey(DiskPartKey key);

    // Input in content coordinates (client point + scroll positions).
    int HitTest(Pt ptContent, int nRowWidth) const;
    std::vector<ListNote> LButtonDown(Pt ptContent, int nRowWidth);
    std::vector<ListNote> RButtonDown(Pt ptContent, int nRowWidth) { return LButtonDown(ptContent, nRowWidth); }
    std::vector<ListNote> RButtonUp(Pt ptContent, int nRowWidth);
    std::vector<ListNote> LButtonDblClk(Pt ptContent, int nRowWidth);
    std::vector<ListNote> KeyUp();
    std::vector<ListNote> KeyDown();
    // Hover: true when a flag changed (the list repaints).
    bool MouseMove(Pt ptContent, int nRowWidth);
    bool MouseLeave();

    // Scrolling (vertical). Layout from the client height; the page is the
    // client height while the content is taller, else 0.
    void LayoutV(int nClientHeight);
    int VPos() const { return m_nVPos; }
    int VPage() const { return m_nVPage; }
    // A scroll-bar code (SB_*) and thumb position: the pixels scrolled
    // (0 when nothing moves).
    int VScroll(int nCode, int nTrackPos);
    // Scrolling (horizontal, the same rules): from the client width and the
    // columns' total width; the page is the client width while the columns
    // are wider, else 0 (no bar).
    void LayoutH(int nClientWidth, int nContentWidth);
    int HPos() const { return m_nHPos; }
    int HPage() const { return m_nHPage; }
    int ContentWidth() const { return m_nContentWidth; }
    int HScroll(int nCode, int nTrackPos);
    int Wheel(int nDelta);
    // Brings the selected row below the header and above the client bottom;
    // the pixels scrolled.
    int EnsureSelectedVisible(int nClientBottom);

private:
    std::vector<ListNote> Notify(unsigned nMsg, DiskPartKey key);
    std::vector<ListNote> TakeFocus();
    int FirstHitSelectable(Pt pt, int nRowWidth, bool bLast) const;

    std::vector<ListRow> m_rows;
    int m_nHeaderHeight = 32;
    bool m_bFocus = false;
    int m_nVPos = 0;
    int m_nVPage = 0;
    int m_nClientHeight = 0;
    int m_nHPos = 0;
    int m_nHPage = 0;
    int m_nContentWidth = 0;
};

// The name a partition is shown by: its drive letter and label ("C:" and
// the label after strGap); one without a letter by its label alone, and
// only one with neither by "*:".
std::wstring PartitionDisplayName(wchar_t chLetter, const std::wstring& strLabel, const std::wstring& strGap);

// The width a column asks for: its width at 96 DPI, and at least what its
// caption and its widest cell need. The list draws its texts in fonts of
// fixed pixel heights, which a higher DPI does not enlarge: a width scaled
// to the screen would only take room from the columns at the right (the
// wide list squeezes those to nothing at 144 DPI).
int ColumnPreferredWidth(int nWidth96, int nCaptionWidth, int nWidestCell);

// The scroll-bar codes the list reads (the SB_* values).
constexpr int kSbLineUp = 0, kSbLineDown = 1, kSbPageUp = 2, kSbPageDown = 3, kSbThumbTrack = 5;

// ---- The header ----
// Display widths of the columns for a header of the given client width:
// the columns keep their preferred widths as far as they fit left of the
// usage ring (client width - 310); the column that crosses that limit is
// cut to it and those after it get 0. Nothing narrows when noToggle or
// fixed widths is set or when the limit is not positive. The preferred
// widths are never changed, so narrowed columns come back when the header
// grows. anOrder gives the display order (empty: index order).
std::vector<int> FitColumns(const std::vector<int>& anPreferred, const std::vector<int>& anOrder,
                            int nHeaderWidth, bool bNoToggle, bool bFixedWidths);
// The view-switch button's x and the column toggle's x (header client).
int ViewSwitchX(int nHeaderRight, bool bVScrollShown, int nHScroll);
int ColumnToggleX(int nVisibleWidth);

// ---- The usage ring ----
struct RingFacts {
    int nPercent = 0;
    double dUsedGb = 0;
    double dTotalGb = 0;
};
RingFacts UsageRing(int64_t nUsedSectors, int64_t nTotalSectors, int nBytesPerSector);
// "%s: %0.2fGB/%0.2fGB" with the caption text.
std::wstring UsageRingText(const std::wstring& strCaption, const RingFacts& f);
// Where the ring and its text go for the list's client width and scroll.
Rc UsageRingRect(int nClientRight, int nVPos);
Rc UsageRingTextRect(int nClientRight, int nClientTop, int nVPos);

// ---- A row's look ----
Color ListRowGround(int nState, bool bHover, bool bListFocused);
// The x where the usage line's blue part ends (from x 5; the rest grey).
int UsageLineEnd(int nRowWidth, float fUsedRatio);

// The drive picture at the start of a row of the list variant with drive
// icons: by the row's selection and whether its list has the focus.
int DriveIconBitmap(bool bSelected, bool bListFocused);

} // namespace uim

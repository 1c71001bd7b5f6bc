// The folder tile view (CommonResViewCtrl) and the grouped size list
// (CleanListInfoCtrl) as decisions.
//
// Tiles stand under group headers; a header's box shows its group's tiles
// none, some or all ticked (dividers in the group count for nothing) and
// sets them all; its toggle area collapses and expands the group. A tile
// shows its volume's use as a bar, red above 90 %, and a total of 0 as an
// empty bar.
//
// The size list's groups show the name of their path, their size and a
// toggle; a more row holds back the rest of a group and gives five more
// entries a click.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uimodel/uigeom.h"

namespace uim {

// ---- The tile view ----
constexpr int kTileDivider = 0;
constexpr int kTileHeader = 1;
constexpr int kTileFolder = 2;

constexpr int kTileClear = 0;
constexpr int kTileTicked = 1;
constexpr int kTileSome = 2;

struct TileItem {
    int nKind = kTileFolder;
    bool bExpanded = true;        // header: its group is open; tile: shown; divider: a gap before it
    int nCheck = kTileClear;
    bool bHot = false;
    bool bCheckHot = false;
    std::wstring strName;
    uint64_t nTotal = 0;
    uint64_t nUsed = 0;
    int nCaptionWidth = 0;        // header: its caption's width as last painted
    // Kept by the view, content coordinates.
    Rc rcItem;                    // empty when hidden
    Rc rcFrame;                   // tile: its frame (also its box's hit area)
    Rc rcToggle;                  // header: the collapse / expand area
    Rc rcCheckHit;                // header: box and caption, set when painted
};

// What the owner is told: 0 or 1 a tile's new tick, -1 a click on a tile off its box.
struct TileNote {
    int nItem = -1;
    int nValue = 0;
    bool operator==(const TileNote&) const = default;
};

class TileViewModel {
public:
    void SetSizes(int nHeaderHeight, int nTileHeight, int nTileWidth)
    {
        m_nHeaderHeight = nHeaderHeight;
        m_nTileHeight = nTileHeight;
        m_nTileWidth = nTileWidth;
    }
    int TileHeight() const { return m_nTileHeight; }
    int Add(const TileItem& item);
    void Clear() { m_items.clear(); m_nVPos = 0; }
    int Count() const { return static_cast<int>(m_items.size()); }
    const TileItem& Item(int i) const { return m_items[static_cast<size_t>(i)]; }
    TileItem& ItemRef(int i) { return m_items[static_cast<size_t>(i)]; }

    // Places the items in a client rectangle; false (nothing changed) below 60 pixels wide.
    bool Layout(const Rc& rcClient);
    int ContentHeight() const { return m_nContentHeight; }
    int Page() const { return m_nPage; }
    int VPos() const { return m_nVPos; }
    int VScroll(int nCode, int nTrack);
    int Wheel(int nDelta);

    // Each header's tick from the tiles of its group.
    void UpdateGroupChecks();
    // A header's box place once its caption is measured.
    void SetHeaderCaptionWidth(int i, int nWidth);
    // Input in content coordinates.
    bool MouseMove(Pt p);
    void Leave();
    // A release: the notes, and whether the layout changed (a group toggled).
    std::vector<TileNote> ButtonUp(Pt p, bool* pRelaid);

    // The bar's share, 0 for a total of 0; red above nine tenths.
    static double UsedRatio(uint64_t nUsed, uint64_t nTotal);
    static bool BarIsRed(double r) { return r > 0.9; }
    // Where the bar's fill ends for a frame [left, right).
    static int BarFillRight(const Rc& rcFrame, double r);
    // The language key a folder's shown name comes from (Desktop, Documents,
    // Downloads anywhere in the name, in that order), or null for the name itself.
    static const wchar_t* NameKey(const std::wstring& strName);

private:
    std::vector<TileItem> m_items;
    int m_nHeaderHeight = 44;
    int m_nTileHeight = 90;
    int m_nTileWidth = 230;
    int m_nContentHeight = 0;
    int m_nPage = 0;
    int m_nVPos = 0;
    Rc m_rcClient;
};

// "%.2f B" .. "%.2f TB" (the tile view; 1024 GiB stays GB).
std::wstring FormatByteSize(uint64_t nBytes);
// "%.2f B" .. "%.2f GB" (the size list; no TB step).
std::wstring FormatItemSize(uint64_t nBytes);

// ---- The grouped size list ----
constexpr int kSizeRowGroup = 0;
constexpr int kSizeRowEntry = 1;
constexpr int kSizeRowMore = 2;
constexpr int kSizeMoreStep = 6;          // a more row moves this many rows on a click

constexpr int kSizeNoteToggle = -2;
constexpr int kSizeNoteLink = -1;

struct SizeRow {
    int nKind = kSizeRowEntry;
    bool bCollapsed = false;      // group: closed; other rows: hidden with their group
    uint64_t nSize = 0;
    bool bHover = false;
    int nCheck = 0;
    bool bHot = false;
    std::wstring strPath;
    std::wstring strLinkText;     // the link's tip when not the path
    // Kept by the list, content coordinates.
    Rc rcItem;
    Rc rcName;
    Rc rcMore;
    Rc rcCheck;
    Rc rcToggle;
    Rc rcLink;
};

struct SizeNote {
    int nRow = -1;
    int nValue = 0;
    bool operator==(const SizeNote&) const = default;
};

class SizeGroupsModel {
public:
    void SetRowHeight(int n) { m_nRowHeight = n; }
    int RowHeight() const { return m_nRowHeight; }
    int Add(const SizeRow& row);
    void Clear() { m_rows.clear(); m_nVPos = 0; }
    int Count() const { return static_cast<int>(m_rows.size()); }
    const SizeRow& Row(int i) const { return m_rows[static_cast<size_t>(i)]; }
    SizeRow& RowRef(int i) { return m_rows[static_cast<size_t>(i)]; }

    bool Layout(const Rc& rcClient);
    int ContentHeight() const { return m_nContentHeight; }
    int Page() const { return m_nPage; }
    int VPos() const { return m_nVPos; }
    int VScroll(int nCode, int nTrack);
    int Wheel(int nDelta);
    // The rows shown (a non-empty rectangle), in order.
    std::vector<int> ShownRows() const;

    // A group row's name: its path after the last backslash.
    static std::wstring GroupName(const std::wstring& strPath);
    // The tip over a row's link or name, empty for none.
    std::wstring TipAt(Pt p) const;

    bool MouseMove(Pt p);
    std::vector<SizeNote> ButtonUp(Pt p);

private:
    std::vector<SizeRow> m_rows;
    int m_nRowHeight = 30;
    int m_nContentHeight = 0;
    int m_nPage = 0;
    int m_nVPos = 0;
    Rc m_rcClient;
};

} // namespace uim

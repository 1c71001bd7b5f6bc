// The block view of the lower pane as decisions: where disk headings and
// partition blocks go for a pane width, how tall the content is, how a
// block's usage bar looks, where the info box stands, how a selection is
// scrolled into view and what a click reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uimodel/uigeom.h"

namespace uim {

// The main window re-reads the disks (after the unlock tool ran).
constexpr unsigned kMsgRescanDisks = 7813;

constexpr int kResBlockWidth = 360;
constexpr int kResBlockHeight = 80;
constexpr int kResStrip = 25;        // right strip with the close button
constexpr int kResBarLength = 282;

// Places of the items (true = disk heading, false = block) for a client
// width; bScrollBar tells whether the last size change left a scroll bar.
// Returns false (nothing placed) when the pane is narrower than 440 pixels.
struct ResLayout {
    std::vector<Rc> rects;
    int nContentHeight = 0;
};
bool LayoutResItems(const std::vector<bool>& abHeading, int nClientWidth, bool bScrollBar, ResLayout& out);

// The size texts of the blocks: MB below a gibibyte (also below a
// mebibyte), then GB, then TB.
std::wstring ResSizeText(uint64_t nBytes);

enum class ResBarColors { Normal, NearlyFull, Unallocated };
struct ResBar {
    ResBarColors colors = ResBarColors::Normal;
    Color crOutline = 0;
    Color crFill = 0;
    Rc rcOutline;
    Rc rcFill;
};
struct ResBlockFacts {
    uint64_t nUsed = 0;
    uint64_t nTotal = 0;
    bool bUnallocated = false;
    bool bSystem = false;
    bool bBoot = false;
    std::wstring strGptType;
};
ResBar ResBlockBar(Rc rcItem, const ResBlockFacts& f);

// Where the info box of a hovered block stands (content coordinates).
Rc ResInfoBox(Rc rcItem, Rc rcClient, int nScrollPos, int nWidth, int nHeight, int nLines);

// The scroll position after selecting an item, from the current one.
int ResScrollToItem(Rc rcItem, bool bHeading, Rc rcClient, int nScrollPos);

// A scroll step: the new position for a scroll-bar code (the SB_* values),
// kept within 0 and content height - page; the same when nothing moves.
int ResScroll(int nPos, int nCode, int nTrackPos, int nPage, int nContentHeight);

// What a click reports to the main window.
struct ResNote {
    unsigned nMsg = 0;
    int wParam = 0;
    bool bPosted = true;
    bool bPair = false;  // lParam is the {disk, partition} pair, else the disk
    bool operator==(const ResNote&) const = default;
};
enum class ResItemKind { Heading, StateBlock, Block };
std::vector<ResNote> ResLeftUpNotes(ResItemKind kind);
std::vector<ResNote> ResRightDownNotes(ResItemKind kind);

} // namespace uim

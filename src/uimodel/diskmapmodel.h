// The disk map as decisions: where the rows of the map and the blocks of a
// row go, how a partition block and a disk head look for their state, and
// which messages a press on a block sends to whom. The windows only paint
// what these say and route the input.
#pragma once

#include <cstdint>
#include <vector>

#include "uimodel/buttonmodel.h"
#include "uimodel/uigeom.h"

namespace uim {

// ---- Messages of the disk map ----
constexpr unsigned kMsgMapDiskSelected = 2138;
constexpr unsigned kMsgMapDiskMenu = 2139;
constexpr unsigned kMsgMapPartSelected = 2140;
constexpr unsigned kMsgMapPartMenu = 2141;
constexpr unsigned kMsgMapDiskHover = 2142;
constexpr unsigned kMsgMapPartHover = 2143;
constexpr unsigned kMsgMapSelect = 5346;
constexpr unsigned kMsgDynamicDiskClicked = 9744;

// Ground and frame colours of the map's selected and hovered looks.
constexpr Color kMapSelectedGround = Rgb(193, 247, 200);
constexpr Color kMapHoverGround = Rgb(234, 253, 237);
constexpr Color kMapSelectedFrame = Rgb(161, 222, 176);
constexpr Color kMapHoverFrame = Rgb(145, 218, 163);
constexpr Color kMapRowGround = Rgb(230, 240, 255);
constexpr Color kMapRowFrame = Rgb(220, 231, 246);

// ---- The map view (one row per disk) ----
constexpr int kMapRowHeight = 85;
constexpr int kMapRowPitch = 95;
constexpr int kMapRowTop = 10;
constexpr int kMapRowFirstId = 9501;

// Row i (from 0) of the list-mode map for a client width.
Rc MapRowRect(int nRow, int nClientWidth);
// The scrollable height of n rows.
int MapScrollHeight(int nRows);
// The scroll position that brings row i to the top, kept inside the range.
int MapScrollToRow(int nRow, int nRows, int nClientHeight);
// The position after a wheel message of the given delta (half the delta,
// truncated toward zero, toward the top for a positive delta), kept inside
// the range.
int MapWheelPos(int nPos, int nWheelDelta, int nRows, int nClientHeight);

// ---- The blocks of one disk row ----
// The places of the blocks of a row whose layout rectangle is rc, the blocks
// weighted by their table-entry sectors. Empty when the weights sum to 0
// (the blocks keep their places). No block is narrower than one pixel.
std::vector<Rc> LayoutBlocks(Rc rcLayout, const std::vector<int64_t>& anEntrySectors);

// ---- The face of a partition block ----
enum class BarSet { Normal, NearlyFull, Unallocated };

// Bitmap ids of the usage-bar pieces (4 x 14).
struct BarPieces {
    int nLeftCap = 0;
    int nRightCap = 0;
    int nFreeBody = 0;
    int nUsedBody = 0;   // 0: none (unallocated)
};
BarPieces BarPiecesOf(BarSet set);

constexpr int kMarkerPlain = 5051;
constexpr int kMarkerSelected = 5052;

struct BlockState {
    bool bSelected = false;
    bool bHover = false;
    bool bMarked = false;
    bool bUnallocated = false;
    bool bBoot = false;
    bool bSystem = false;
    int64_t nTotalSectors = 0;
    int64_t nUsedSectors = 0;
};

struct BlockFace {
    Color crGround = 0;
    bool bFrame = false;
    Color crFrame = 0;
    int nMarkerId = 0;       // 0: no marker
    Pt ptMarker;
    BarSet set = BarSet::Normal;
    int nUsedWidth = 0;      // pixels of the used part of the bar
    std::vector<SliceDraw> bar; // pieces in drawing order, at y = top + 6
};

// The used share above which a bar turns red (a system partition that does
// not hold the running Windows keeps its green bar).
BarSet ChooseBarSet(const BlockState& s);
BlockFace PartBlockFace(Rc rcClient, const BlockState& s);

// ---- Presses on a block ----
enum class NoteTarget { Owner, Parent };
struct PostedNote {
    NoteTarget target = NoteTarget::Owner;
    unsigned nMsg = 0;
    int wParam = 0;
    bool operator==(const PostedNote&) const = default;
};
struct BlockPressRules {
    bool bNotifyParent = false; // presses go to the disk row instead of the main window
    bool bNoLeftClick = false;
    bool bNoRightClick = false;
    bool bHasParent = true;
};
// The messages a left (bRight false) or right press posts, in order. Owner is
// the disk row when bNotifyParent is set, otherwise the main window.
std::vector<PostedNote> BlockPressNotes(const BlockPressRules& r, bool bRight);

// A press carries {disk, partition} in the message itself, so that a later
// press cannot change what an earlier, still queued one says.
constexpr int64_t PackDiskPart(int nDisk, int nPart)
{
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(nDisk)) << 32) |
                                static_cast<uint32_t>(nPart));
}
constexpr int UnpackDisk(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v) >> 32); }
constexpr int UnpackPart(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// ---- The disk head of a row ----
enum class HeadLook { Normal, Selected, Hover };
struct HeadDisk {
    bool bFound = true;       // the disk is in the last snapshot
    bool bUsb = false;        // its bus name is exactly "USB"
    bool bRemovable = false;
    bool bDynamic = false;
    bool bOffline = false;
};
int HeadPictureId(const HeadDisk& d, int nHealth, HeadLook look);
// The row's ground and frame for its state.
Color RowGround(bool bSelected, bool bHover);
Color RowFrame(bool bSelected, bool bHover);

} // namespace uim

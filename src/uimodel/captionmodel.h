// The caption band that the window skin paints over a window's frame: where
// its caption buttons sit, which one a point hits, how their states follow
// the mouse, and what a click on them does. All coordinates are window
// coordinates (origin at the window's top-left corner, frame included).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uimodel/uigeom.h"

namespace uim {

// Ids of the built-in caption buttons. The restore picture of the maximise
// button carries kCaptionIdRestore as its value; the button keeps the
// maximise id.
constexpr int kCaptionIdMax = 0x120001;
constexpr int kCaptionIdMin = 0x120002;
constexpr int kCaptionIdClose = 0x120003;
constexpr int kCaptionIdRestore = 0x120004;

constexpr int kCaptionMaxButtons = 20;
constexpr int kCaptionStripFrames = 3;      // normal, hover, pressed

// Button states: 0 (a custom button never touched) and 1 normal, 2 hover,
// 3 pressed.
constexpr int kCaptionStateNone = 0;
constexpr int kCaptionStateNormal = 1;
constexpr int kCaptionStateHover = 2;
constexpr int kCaptionStatePressed = 3;

// System commands and hit codes the caption speaks in (Win32 values).
constexpr int kScMinimize = 0xF020;
constexpr int kScMaximize = 0xF030;
constexpr int kScClose = 0xF060;
constexpr int kScRestore = 0xF120;
constexpr int kHtCaption = 2;
constexpr int kHtSysMenu = 3;
constexpr int kHtMinButton = 8;
constexpr int kHtMaxButton = 9;
constexpr int kHtClose = 20;

struct CaptionButtonModel {
    int nId = 0;
    int nState = kCaptionStateNone;
    bool bHidden = false;
    int nStripWidth = 0;    // width of the whole three-frame picture; 0 when it failed to load
    int nHeight = 0;        // height of the picture
    int FrameWidth() const { return nStripWidth / kCaptionStripFrames; }
};

// What releasing the mouse button over the caption asks for.
struct CaptionClick {
    int nSysCommand = 0;    // a system command to send to the window, or 0
    int nClickId = 0;       // otherwise: the id reported as a caption-button click (0: none)
    bool operator==(const CaptionClick&) const = default;
};

// The caption-button table of one window, in order of adding; entry 0 is
// drawn rightmost.
class CCaptionButtons {
public:
    void Clear();
    // Appends a button; false (and nothing added) when the table is full.
    bool Add(int nId, int nState, int nStripWidth, int nHeight);
    int Count() const { return static_cast<int>(m_entries.size()); }
    const CaptionButtonModel& At(int i) const { return m_entries[static_cast<size_t>(i)]; }
    // Sets the hidden flag of the first entry with that id; false when none has it.
    bool SetHidden(int nId, bool bHidden);

    // The rectangle an entry is painted in: buttons are placed from the
    // right border leftwards, hidden ones skipped, each as high as its picture
    // from the window's top edge. Empty for a hidden entry.
    Rc EntryRect(int i, int nWindowWidth, int nBorderWidth) const;
    // The first entry (in table order) whose rectangle holds the point, or -1.
    int HitIndex(Pt ptWindow, int nWindowWidth, int nBorderWidth) const;
    int IndexOfId(int nId) const;
    int PressedIndex() const;

    // Every entry back to normal; true when one of them changed.
    bool SetAllNormal();

    // The mouse moved over the non-client area; nHit is the entry under it
    // or -1. rpLastHot is the one process-wide "last hot entry" shared by all
    // skinned windows (an entry's address, null at start).
    void MouseMove(int nHit, const void*& rpLastHot);
    // The mouse left the non-client area.
    void MouseLeave();
    // The left button went down over the non-client area.
    void LButtonDown(int nHit);
    // The left button came up over the non-client area. A button acts only
    // when the release is on the entry the press made pressed, so that a
    // press elsewhere dragged onto a button (close, say) does nothing.
    CaptionClick LButtonUp(int nHit, bool bZoomed);
    // The cursor is over another window.
    void CursorOverOtherWindow();

    bool Hot() const { return m_bHot; }
    // True when p is the address of one of this table's entries (a window
    // forgets the process-wide last hot entry when it goes away).
    bool OwnsEntry(const void* p) const;

private:
    std::vector<CaptionButtonModel> m_entries;
    bool m_bHot = false;
};

// The frame of the state shown for a caption button: 1 hover, 2 pressed, 0 otherwise.
int CaptionFrameIndex(int nState);

// Non-client hit test of a skinned window: HTCAPTION for the rows 3 to 32
// below the window's top edge (so the window can be dragged there), else 0
// (the window's own procedure decides).
int64_t CaptionHitTestResult(int nYFromTop);

// Result of a press in the non-client area: -1 on a caption button (no
// caption drag); 1 for Windows' own button hit codes, so those never act;
// 0 otherwise (a press on the band drags the window).
int64_t CaptionPressResult(bool bOnEntry, int nHitCode);
// Result of a double click: -1 on a caption button, 1 on the system menu,
// 0 otherwise (the window maximises or restores).
int64_t CaptionDblClkResult(bool bOnEntry, int nHitCode);

// Client rectangle of a skinned window from its window rectangle.
Rc CaptionClientRect(Rc rcWindow, int nCaptionHeight, int nBorderWidth);

// The title the caption shows: the window text when it has one (at most 127
// characters), else the title of the skin's title style.
std::wstring CaptionTitle(const std::wstring& strWindowText, const std::wstring& strStyleTitle);
constexpr size_t kCaptionTitleMax = 127;

// Layout of the band's contents for a window nWindowWidth wide.
struct CaptionLayout {
    Rc rcFill;      // caption colour
    Pt ptIcon;      // top-left of the icon
    Rc rcTitle;     // title text, vertically centred in it
};
CaptionLayout LayoutCaption(int nWindowWidth, int nCaptionHeight, int nBorderWidth,
                            int nIconLeft, Sz szIcon);
// Height of the title font: the title style's, or caption height - 12.
int CaptionTitleFontHeight(int nStyleHeight, int nCaptionHeight);

// The four border strips of a window of the given size: left, right, top, bottom.
struct BorderStrips {
    Rc rc[4];
};
BorderStrips CaptionBorderStrips(int nWindowWidth, int nWindowHeight, int nBorderWidth);

} // namespace uim

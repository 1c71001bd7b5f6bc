// The partition size bar as decisions: the free range around a partition,
// the pixels of its extent on the track, every step of a drag of the whole
// extent or of one edge, the cylinder alignment of the result and the record
// that goes to the owner. The bar window keeps one SizeBarModel, feeds it
// mouse input and sends what it answers.
#pragma once

#include <cstdint>
#include <string>

#include "engine/fs/fstable.h"
#include "uimodel/uigeom.h"

namespace uim {

constexpr unsigned kMsgResizeBarBeginDrag = 0x1027;
constexpr unsigned kMsgResizeBarEndDrag = 0x1028;
constexpr unsigned kMsgResizeBarChanging = 0x1029;

constexpr int64_t kMbrLastSector = 4294967295LL;

// A region of the disk next to the partition.
struct SizeBarNeighbour {
    bool bPresent = false;
    bool bUnallocated = false;
    bool bLogical = false;
    int64_t nStart = 0;
    int64_t nTotal = 0;
    int64_t nRelative = 0;
};

// What the bar reads of the partition it is bound to and of its disk.
struct SizeBarPart {
    int nDisk = 0;
    int nPart = 0;
    wchar_t chLetter = L'*';
    std::wstring strLabel;
    int nFsCode = FSys_Ntfs;
    bool bPrimary = true;
    bool bBoot = false;
    int64_t nMbrStart = 0;       // first sector of the table entry (the EBR sector of a logical)
    int64_t nEntrySectors = 0;   // sectors of the table entry
    int64_t nTotalSectors = 0;   // sectors of the file system
    int64_t nUsedSectors = 0;
    int64_t nRelative = 0;       // a logical's gap between its EBR and its first sector
    int nHeads = 255;            // tracks per cylinder
    int nSectorsPerTrack = 63;
    int nBytesPerSector = 512;
    bool bGpt = false;
    int64_t nEngineMaxSectors = 0; // the file system's engine's largest volume for the partition's clusters
    SizeBarNeighbour prev;
    SizeBarNeighbour next;
};

// The payload of 0x1028 and 0x1029.
struct ResizeBarInfo {
    int nDiskIndex = 0;
    int nPartIndex = 0;
    int64_t nStart = 0;
    int64_t nFsSectors = 0;
    int64_t nEntrySectors = 0;
    int64_t nFreeBefore = 0;
    int64_t nFreeAfter = 0;
    int nFsCode = 0;
    bool operator==(const ResizeBarInfo&) const = default;
};

// What the window does after a mouse message.
struct SizeBarStep {
    bool bBeginDrag = false;     // capture the mouse and send 0x1027 first
    bool bNotify = false;        // send 0x1029 (0x1028 after a release) with info
    ResizeBarInfo info;
};

class SizeBarModel {
public:
    // Owner flags.
    bool m_bFat16Limit = false;
    bool m_bPanelMode = false;
    bool m_bFatRetype = false;
    bool m_bFixedEdges = false;

    void SetPart(const SizeBarPart& part);
    bool IsBound() const { return m_bBound; }
    // Re-reads the partition's start, size and names (the free range and
    // used stay); the record to send with 0x1029.
    ResizeBarInfo UpdateFromPart(const SizeBarPart& part);
    void SetMovable(bool b) { m_bMovable = b; }
    bool IsMovable() const { return m_bMovable; }

    // Layout for a client rectangle.
    void Size(Rc rcClient);
    void Relayout();

    SizeBarStep LButtonDown(Pt pt);
    SizeBarStep MouseMove(Pt pt);
    SizeBarStep LButtonUp(Pt pt);
    // The button went up where the bar did not see it (capture taken away).
    void CaptureLost();

    // Cylinder alignment of a start and size: {start, size}.
    std::pair<int64_t, int64_t> AlignExtent(int64_t S, int64_t N) const;
    ResizeBarInfo BuildInfo();

    // State for painting and tests.
    int64_t MinStart() const { return m_nMinStart; }
    int64_t MaxEnd() const { return m_nMaxEnd; }
    int64_t Start() const { return m_nStart; }
    int64_t SizeSectors() const { return m_nSize; }
    int64_t Used() const { return m_nUsed; }
    int64_t Cylinder() const { return m_nCyl; }
    int64_t ReportedSize() const { return m_nReported; }
    // The owner's exact size of the extent, for the bar to show instead of
    // its own cylinder-rounded one (until the next drag step).
    void SetReportedSize(int64_t nSectors) { m_nReported = nSectors; }
    double SectorsPerPixel() const { return m_dSpp; }
    // The edges moved since the last clear: 1 the start, 2 the end (3 both).
    int DragKind() const { return m_nDragKind; }
    void ClearDragKind() { m_nDragKind = 0; }
    int ShownFsCode() const { return m_nShownCode; }
    bool IsButtonDown() const { return m_bButtonDown; }
    bool IsDragging() const { return m_bDragging; }
    bool IsPressed() const { return m_bPressed; }
    Rc CaptionRect() const { return m_rcCaption; }
    Rc FrameRect() const { return m_rcFrame; }
    Rc TrackRect() const { return m_rcTrack; }
    Rc ExtentRect() const { return m_rcExtent; }
    Rc LeftHandle() const { return m_rcLeft; }
    Rc RightHandle() const { return m_rcRight; }
    Rc LeftGrip() const;
    Rc RightGrip() const;
    // The strip of the extent and the pixels of its used part.
    Rc StripRect() const;
    int UsedWidth();
    int MinimumWidth() const { return m_nMinWidth; }
    // The size the bar shows in sectors.
    int64_t ShownSizeSectors() const;
    bool IsPrimary() const { return m_part.bPrimary; }
    const SizeBarPart& Part() const { return m_part; }

private:
    enum Mode { None, Move, StartEdge, EndEdge };
    void HitTest(Pt pt);
    void EdgeDrag(bool bLeft, int dx);
    void MoveEdge(bool bLeft, int nOutward);
    void UpdateFromPixels(int dx);
    void Retype();
    static int64_t Trunc(double d) { return static_cast<int64_t>(d); }

    SizeBarPart m_part;
    bool m_bBound = false;
    bool m_bMovable = true;
    int64_t m_nMinStart = 0, m_nMaxEnd = 0;
    int64_t m_nStart = 0, m_nSize = 0, m_nUsed = 0, m_nCyl = 1;
    int64_t m_nReported = 0;
    int m_nShownCode = 0;
    bool m_bRetyped = false;
    Rc m_rcClient, m_rcCaption, m_rcFrame, m_rcTrack, m_rcExtent, m_rcLeft, m_rcRight;
    double m_dSpp = 0;
    bool m_bButtonDown = false, m_bDragging = false, m_bPressed = false;
    Pt m_ptLast;
    Mode m_mode = None;
    int m_nMinWidth = 0;
    bool m_bLayoutChanged = true;
    int m_nUsedWidth = 0;
    int m_nDragKind = 0;
};

} // namespace uim

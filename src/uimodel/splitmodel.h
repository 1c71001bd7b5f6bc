// The split-position bar as decisions: where the handle stands for a split
// point, every step of its drag and the first part's size that goes to the
// owner. One partition is divided in two (the first part keeps the data and
// cannot shrink below used + the minimum part, the second may not fall below
// the minimum part); in the two-part mode the boundary between two
// neighbours moves, and the second side gives up free space to the first.
// The window (CSplit) keeps one SplitModel, feeds it mouse input and sends
// what it answers; this file builds and is tested on Linux.
#pragma once

#include <cstdint>
#include <string>

#include "uimodel/uigeom.h"

namespace uim {

// Sent to the parent at every drag step: wParam points at the first part's
// size in sectors (an int64_t valid during the send).
constexpr unsigned kMsgSplitPosChanged = 1002;

// 256 MiB: the smallest part either side of a split point.
constexpr int64_t kSplitMinPartBytes = 268435456;
// The default form's smallest part, in sectors.
constexpr int64_t kSplitDefaultMinPart = 524288;

// The partition a split divides. Zero-filled unless the owner fills it.
struct SplitPartInfo {
    wchar_t chFirstLetter = 0;
    int64_t nTotal = 0;          // sectors of the table entry
    int64_t nUsed = 0;           // used sectors
    std::wstring strFirstName;   // file-system name of the first part
    std::wstring strFirstLabel;
    bool bSystem = false;
    bool bFirstPrimary = false;  // primary or logical tiles
    wchar_t chSecondLetter = 0;
    std::wstring strSecondName;
    std::wstring strSecondLabel;
    bool bSecondPrimary = false;
    int nBytesPerSector = 0;
};

// One side of the two-part mode.
struct SplitSideInfo {
    wchar_t chLetter = 0;
    int64_t nSize = 0;
    int64_t nUsed = 0;
    std::wstring strName;
    std::wstring strLabel;
    bool bPrimary = true;        // which tiles the side is painted with
    int nBytesPerSector = 512;
};

// What the window does after a mouse message.
struct SplitStep {
    bool bNotify = false;        // send kMsgSplitPosChanged with nValue
    int64_t nValue = 0;
};

// What one box of the bar shows.
struct SplitBox {
    Rc rc;                       // the box as painted
    wchar_t chLetter = 0;
    std::wstring strLabel;
    std::wstring strName;
    int64_t nBytes = 0;          // the size shown
    bool bPrimary = false;
    int nUsedTiles = 0;          // used tiles run while strip left + j < strip left + this
};

class SplitModel {
public:
    // The default form: no record, minimum part 524,288 sectors.
    SplitModel();
    explicit SplitModel(const SplitPartInfo& rec);

    // Switches to the two-part mode.
    void SetParts(const SplitSideInfo& first, const SplitSideInfo& second);
    bool IsTwoPart() const { return m_bTwoPart; }

    // Lays the bar out for a client width (WM_SIZE).
    void Size(int nWidth, int nHeight);

    // Places the handle for a first part of a sectors; the stored position stays.
    void SetSplitPos(int64_t a);
    // The owner's edit: the position follows, then the handle.
    void SetPosition(int64_t a);
    int64_t GetPosition() const;
    int64_t GetFirstSize() const { return m_first.nSize; }
    int64_t GetFirstMax() const { return m_first.nSize + m_second.nSize - m_second.nUsed; }
    int64_t GetSecondFree() const { return m_second.nSize - m_second.nUsed; }
    int64_t MinPart() const { return m_nMinPart; }

    // One partition: whether used + two minimum parts fit (the owner keeps
    // OK disabled otherwise), and the range a first part may take.
    bool CanSplit() const;
    int64_t FirstLow() const { return m_rec.nUsed + m_nMinPart; }
    int64_t FirstHigh() const { return m_rec.nTotal - m_nMinPart; }
    // A first part's size held within that range.
    int64_t ClampFirst(int64_t a) const;

    void SetSecondLetter(wchar_t ch) { m_rec.chSecondLetter = ch; }
    void SetSecondName(const std::wstring& s) { m_rec.strSecondName = s; }
    void SetSecondLabel(const std::wstring& s) { m_rec.strSecondLabel = s; }
    void SetSecondPrimary(bool b) { m_rec.bSecondPrimary = b; }
    const SplitPartInfo& Record() const { return m_rec; }

    SplitStep LButtonDown(Pt pt);
    SplitStep LButtonDblClk();
    SplitStep LButtonUp();
    SplitStep MouseMove(Pt pt);
    void MouseLeave() { m_bHover = false; }

    // State for painting and tests.
    bool IsButtonDown() const { return m_bButtonDown; }
    bool IsHover() const { return m_bHover; }
    int HandleX() const { return m_rcLeft.right; }
    int MinX() const { return m_nMinX; }
    int BoundaryX() const { return m_nBoundaryX; }
    int RightMargin() const { return m_nRightMargin; }
    double Position() const { return m_dPosition; }
    Rc LeftRect() const { return m_rcLeft; }
    Rc RightRect() const { return m_rcRight; }
    Rc HandleRect() const { return m_rcHandle; }
    // 0 the first part, 1 the second.
    SplitBox Box(int i) const;
    static Rc StripOf(Rc box) { return {box.left + 12, box.top + 10, box.right - 12, box.top + 25}; }

private:
    void PlaceHandle(int x, int nLeftOff, int nRightOff);
    int64_t ValueForDrag(int d);

    SplitPartInfo m_rec;
    bool m_bButtonDown = false;
    bool m_bHover = false;
    int m_nAnchorX = 0;
    int m_nDragBaseX = 0;
    int m_nMinX = 5;
    int m_nBoundaryX = 5;
    int m_nRightMargin = 5;
    double m_dPosition = 0;
    Rc m_rcLeft, m_rcRight, m_rcHandle;
    int m_nWidth = 0, m_nHeight = 0;
    int64_t m_nMinPart = kSplitDefaultMinPart;
    bool m_bTwoPart = false;
    SplitSideInfo m_first, m_second;
};

} // namespace uim

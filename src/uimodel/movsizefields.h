// The size and position fields of the resize and move dialog: the fields of
// the create dialog (CSizeFields) over an existing partition, so that its
// used sectors bound the size, a file system this program does not resize is
// only moved, every change the fields make is remembered in a change mask
// (kChangeStart, kChangeSize) for the OK road, and a FAT12 or FAT16 volume
// shows the FAT kind its new size calls for. File-system limits come in from
// the file system's row; nothing here tells file systems apart by code.
#pragma once

#include <cstdint>
#include <string>

#include "uimodel/sizefields.h"

namespace uim {

// What the fields need of the partition and its file system.
struct MovsizePart {
    int64_t nUsed = 0;          // used sectors of the file system
    int64_t nOrigSize = 0;      // file-system sectors when the dialog opened
    bool bResizes = true;       // the program resizes it (else it is only moved)
    bool bSmallFat = false;     // FAT12 or FAT16 when the dialog opened: the kind follows the size
    int64_t nFsMinimum = 0;     // the file system's smallest volume (0: none of its own)
    int64_t nSizeCap = 0;       // its largest volume (0: none)
    // The kind a small FAT volume of this many sectors is; null: it keeps its code.
    int32_t (*pfnKindForSize)(int64_t nSectors) = nullptr;
};

// The row's view of a file system for the fields.
MovsizePart MovsizePartOf(int32_t nFileSystem, int64_t nUsed, int64_t nOrigSize, bool bSmallFat);
// A FAT12 or FAT16 volume: its kind follows its size in the dialog.
bool IsSmallFat(int32_t nFileSystem);

class CMovsizeFields : public CSizeFields {
public:
    CMovsizeFields(uint32_t nBytesPerSector, int64_t nCylinder, int32_t nTrack, const MovsizePart& part);

    // The bar's record: a free space after of less than a cylinder is taken
    // into a partition the program resizes (the bar never leaves such a
    // sliver between it and the next partition); the size shows the size
    // the partition had when the bar would offer less than its data.
    void TakeFromBar(const SizeExtent& ext, int64_t nFreeBefore, int64_t nFreeAfter);

    void FreeBeforeTyped(const std::wstring& strText, const std::wstring& strSizeText);
    void FreeAfterTyped(const std::wstring& strText, const std::wstring& strSizeText);
    // A typed size: grows into the free space after, or shrinks down to the
    // data plus one cylinder and the file system's smallest volume. False
    // when the field keeps the typed text (a growth with no free space after).
    bool SizeTyped(const std::wstring& strText);
    void SpinFreeBefore(int nDelta);
    void SpinFreeAfter(int nDelta);
    void SpinSize(int nDelta);

    unsigned Changes() const { return m_nChanges; }
    // The smallest size a typed size may leave.
    int64_t TypedMinimum() const;

private:
    void Grow(int64_t nBy);
    void Shrink(int64_t nBy);
    void FollowFatKind(bool bGrowing);
    void SpinMove(bool bTowardsEnd);
    int64_t CapForGrowth() const;

    MovsizePart m_part;
    unsigned m_nChanges = 0;
};

} // namespace uim

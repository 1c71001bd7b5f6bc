// The sector-by-sector mover: copies a run of sectors from a source to a
// target without knowing the file system inside. Source and target may lie
// on the same disk and overlap; the copy direction is chosen so that no
// sector is overwritten before it has been read.
#pragma once

#include <cstdint>

#include "platform/win.h"

class IProgress;

struct SectorCopyParam {
    HANDLE hSourceVolume;   // an open source device, or INVALID_HANDLE_VALUE: open nSourceDisk
    uint32_t nSourceDisk;
    int64_t nSectorCount;
    uint32_t nTargetDisk;   // the target is always opened by number
    int64_t nTargetStart;
    int32_t bBitLocker;     // carried for the callers; the mover does not read it
    int64_t nSourceStart;   // first source sector when the disk is opened by number; decides the direction
};

class CSectorMover {
public:
    explicit CSectorMover(const SectorCopyParam& param);
    CSectorMover(const CSectorMover&) = delete;
    CSectorMover& operator=(const CSectorMover&) = delete;

    // Runs the copy. True only when every sector was read and written.
    // False with an error code on the progress object otherwise: 22 a disk
    // cannot be opened, 32 a bad request (negative count, a range past the
    // end of a disk, different sector sizes), 33 sectors could not be read
    // (the copy still runs to the end and writes zeros in their place),
    // 34 a write failed (the copy stops there), 23 cancelled. A move inside
    // one disk that stops copies what it moved back to the source first, so
    // that the old sectors are whole again (a power cut leaves every piece
    // whole at exactly one of its two places).
    bool Move(IProgress* pProgress);

    // Bytes moved per read and write.
    static constexpr uint32_t kBlockBytes = 0x800000;

private:
    void UpdateProgress();
    bool CopyPiece(HANDLE hSource, HANDLE hTarget, uint8_t* pBuf, int64_t nOffset, int32_t nSectors);
    bool PutBack(HANDLE h, const uint8_t* pBuf, int64_t nSector, int32_t nSectors);
    bool MoveBack(HANDLE hDisk, uint8_t* pBuf, int64_t nStopOffset, int32_t nStopSectors, int64_t nDoneLo,
                  int64_t nDoneHi, bool bBackwards);

    SectorCopyParam m_param;
    IProgress* m_pProgress = nullptr;
    int32_t m_bCancel = 0;
    uint64_t m_nDone = 0;
    uint32_t m_nPercentOffset = 0;
    uint64_t m_nStartTime = 0;
    uint32_t m_nBytesPerSector = 512;
    int64_t m_nSourceBase = 0;
    uint64_t m_nUnreadable = 0;
    int32_t m_bWriteFailed = 0;
};

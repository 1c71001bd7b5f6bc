// The sector-by-sector mover: copies a run of sectors from a source to a
// target without knowing the file system inside. Source and target may lie
// on the same disk and overlap; the copy direction is chosen so that no
// sector is overwritten before it has been read.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win.h"

class CMoveJournal;
class IProgress;

struct SectorCopyParam {
    HANDLE hSourceVolume;   // an open source device, or INVALID_HANDLE_VALUE: open nSourceDisk
    uint32_t nSourceDisk;
    int64_t nSectorCount;
    uint32_t nTargetDisk;   // the target is always opened by number
    int64_t nTargetStart;
    int32_t bBitLocker;     // carried for the callers; the mover does not read it
    int64_t nSourceStart;   // first source sector when the disk is opened by number; decides the direction
    const wchar_t* pszJournal;   // journal file for an overlapping move inside one disk, or null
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
    // whole at exactly one of its two places). With a journal (pszJournal)
    // an overlapping move inside one disk keeps to the rules of
    // engine/io/movejnl.h instead: it cannot be cancelled once begun, moves
    // nothing back, and a stop anywhere is carried to its end by
    // ResumeSectorMove on the next start.
    bool Move(IProgress* pProgress);
    // Carries a journaled move that stopped to its end, as Move reports.
    bool Resume(const wchar_t* pszJournal, IProgress* pProgress);

    // Bytes of a block: the buffer, and the step of the percent and of cancelling.
    static constexpr uint32_t kBlockBytes = 0x800000;
    // Bytes per read and write inside a block: each part is written while
    // the bytes just read are still in the processor's cache (a whole block
    // read and then written costs a tenth more time on a large move).
    static constexpr uint32_t kTransferBytes = 0x400000;

private:
    void UpdateProgress();
    bool MoveJournaled(HANDLE hSource, HANDLE hTarget, uint8_t* pBuf, int64_t nDistance, bool bBackwards);
    bool CopyJournaled(CMoveJournal& journal, HANDLE hSource, HANDLE hTarget, uint8_t* pBuf);
    void PutBackJournaled(HANDLE hDisk, uint8_t* pBuf, bool bBackwards);
    // The end of a run: the status text and the result with its code.
    bool Report();
    // Forgets the last run's counters and takes the progress object.
    void StartRun(IProgress* pProgress);
    // The code on the progress object; false.
    bool Fail(int nCode);
    // Copies one block in parts of kTransferBytes, in the move's direction,
    // widening the moved range (m_nDoneLo, m_nDoneHi) by each part copied.
    // False when the copy must stop: a failed write leaves that part's bytes,
    // as read, at the start of pBuf and names it in m_nStopOffset and
    // m_nStopSectors; after a cancel nothing is left to put back.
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
    bool m_bJournaled = false;
    bool m_bBackwards = false;     // the target lies after the source: the last sectors go first
    std::wstring m_strJournal;     // the journal of this move, once written
    int64_t m_nDoneLo = 0, m_nDoneHi = 0;   // offsets the copy has moved
    int64_t m_nStopOffset = 0;     // the part it stopped at
    int32_t m_nStopSectors = 0;
    uint64_t m_nPutBackWrites = 0;   // writes of the move back that went through
};

// The next start's step for a sector move a cut stopped (the journal's kind
// is the sector mover's): true when the move is complete.
bool ResumeSectorMove(const wchar_t* pszJournal, IProgress* pProgress);

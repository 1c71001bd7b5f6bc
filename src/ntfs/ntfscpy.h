// The NTFS used-cluster mover: writes a volume at a new start sector by
// copying every cluster that $Bitmap marks used, sector for sector. Cluster
// numbers stay the same, so no file record changes; free and bad clusters are
// not copied. Source and target may lie on the same disk and overlap: the copy
// runs from the last cluster back to the first when the volume moves towards
// the end of the disk, from the first to the last otherwise, so every source
// sector is read before a write can reach it. The partition table is the
// caller's, and only after a move that succeeded.
//
// What a stop leaves (a failed write, power lost; the table still points at
// the old place): a target that does not overlap the old volume leaves the
// old volume untouched. An overlapping move leaves every used cluster whole at
// its old place or at its new place, split at one cluster in copy order: the
// clusters already copied are whole at the new place, the others at the old.
// With a journal (pszJournal) such a move is carried to its end after a cut:
// it copies in pieces no longer than its distance and records before each
// piece where it is (engine/io/movejnl.h), and ResumeNtfsMove finishes it
// from the journal on the next start. The journal stays after a move that
// succeeded; the caller removes it once the table names the new place.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "engine/io/movejnl.h"
#include "ntfs/ntfsclusmgr.h"
#include "ondisk/extentlist.h"
#include "platform/win.h"

class IProgress;

// Filled by the caller (zeroed first); only read by the mover.
struct NtfsMoveParam {
    uint32_t nDiskIndex;          // disk that holds the volume now
    int64_t nOldStart;            // absolute first sector of the volume now
    int64_t nSectorsToCopy;       // progress denominator: the partition's used sectors
    uint32_t nTargetDiskIndex;    // disk that receives the volume (the same one for a move)
    int64_t nNewStart;            // absolute first sector at the new place
    uint64_t nTotalClusters;      // the volume's cluster count
    int32_t nSecPerClus;
    uint32_t bSetHiddenSectors;   // nonzero: the boot sectors at the new place get the new start
    int64_t nReserved1;           // not read
    int64_t nReserved2;           // not read
    uint32_t bCancelable;
    HANDLE hSourceVolume;         // an open source volume, or INVALID_HANDLE_VALUE / null
    const wchar_t* pszJournal;    // journal file for an overlapping move inside one disk, or null
};

class CNtfsMove {
public:
    CNtfsMove();
    ~CNtfsMove();
    CNtfsMove(const CNtfsMove&) = delete;
    CNtfsMove& operator=(const CNtfsMove&) = delete;

    // Nonzero when every used cluster and both boot sectors are at the new
    // place. On failure the code is on the progress object: 22 a disk cannot
    // be opened, 32 a request that does not fit the volume, 33 source sectors
    // that stayed unreadable (the copy still runs to the end and writes zeros
    // in their place), 34 a failed write (the copy stops there), 23 cancelled,
    // 208 the cluster map cannot be loaded.
    int MoveNtfsVolume(const NtfsMoveParam* pParam, IProgress* pProgress);

    // Finishes the move a journal names, from the piece it records; the same
    // results and codes as a move, and 32 for a journal this engine did not
    // write or a disk that is not the one it names (nothing is written then).
    int ResumeNtfsMove(const wchar_t* pszJournal, IProgress* pProgress);

    // Source sectors the last move could not read.
    uint64_t GetUnreadableSectors() const { return m_nUnreadable; }

private:
    // False when the copy must stop (a failed write or a cancel).
    bool CopyExtent(const ClusterExtent& extent);
    bool CopyPiece(int64_t nSector, int64_t nCount);
    bool CopyJournaled(CMoveJournal& journal);
    // Forgets the last run and takes the progress object; false (logged as
    // pszMissing) when the request or the progress object is missing.
    bool BeginRun(bool bComplete, IProgress* pProgress, const char* pszMissing);
    // The copy buffer; false (34, closed) without memory.
    bool AllocateBuffer();
    bool Finish(std::vector<uint8_t>& boot);
    void UpdateProgress(int nPercent);
    int64_t GetBootTotalSectors(std::vector<uint8_t>& boot);
    bool WriteBootSectors(const std::vector<uint8_t>& boot);
    // Flushes the target disk; false (34) when it cannot be.
    bool FlushTarget();
    void Fail(int nCode);
    void Close();

    NtfsMoveParam m_Param{};
    NtfsClusMgr m_ClusMgr;
    HANDLE m_hTarget = INVALID_HANDLE_VALUE;
    int64_t m_nVolumeSectors = 0;
    IProgress* m_pProgress = nullptr;
    int64_t m_nSectorsWritten = 0;
    double m_dStageFraction = 1.0;
    int m_nStageBase = 0;
    uint64_t m_nStartTick = 0;
    PartitionIo m_Source;
    uint32_t m_nBytesPerSector = 512;
    HANDLE m_hLent = INVALID_HANDLE_VALUE;
    uint64_t m_nUnreadable = 0;
    bool m_bJournaled = false;
    std::unique_ptr<uint8_t[]> m_pBuf;
};

int MoveNtfsVolume(CNtfsMove* pEngine, const NtfsMoveParam* pParam, IProgress* pProgress);
int ResumeNtfsMove(CNtfsMove* pEngine, const wchar_t* pszJournal, IProgress* pProgress);

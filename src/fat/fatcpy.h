// The FAT sector mover: copies a FAT12, FAT16 or FAT32 volume to another
// start sector, on the same disk or another one, without changing its size or
// layout. Only the sectors that carry something are copied: the reserved
// area, the FATs, the FAT12/16 root directory and the clusters the first FAT
// marks in use. When source and target overlap on one disk the copy runs from
// the end of the volume back to its start if the volume moves towards the end
// of the disk, otherwise from start to end, so that no source sector is
// overwritten before it has been read.
//
// Such an overlapping move overwrites the old volume as it goes. With a
// journal (FatMoveParam::pszJournal) it keeps to the rules of
// engine/io/movejnl.h, cannot be cancelled once begun, and a cut anywhere in
// it is carried to its end by Resume on the next start. Without one, a stop
// leaves every sector whole at its old or its new place.
#pragma once

#include <cstdint>
#include <vector>

#include "fat/fatboot.h"
#include "engine/report/errcode.h"
#include "fat/fatstd.h"
#include "platform/win.h"

class CMoveJournal;
class IProgress;

// Error codes the mover puts on the progress object.
enum : int {
    FATCPY_ERR_OPEN_DISK = ErrCode_Open,
    FATCPY_ERR_CANCELLED = ErrCode_Cancelled,
    FATCPY_ERR_PARAM = ErrCode_Param,  // source and target disks of different sector sizes
    FATCPY_ERR_READ = ErrCode_Read,  // sectors that stayed unreadable, or an unreadable FAT
    FATCPY_ERR_WRITE = ErrCode_Write,
    FATCPY_ERR_INVALID_DBR = 110,
};

// A run of used clusters: first cluster and number of clusters.
struct ClusterRun {
    uint32_t nFirst;
    uint32_t nCount;
};

class CFatCpy {
public:
    CFatCpy();
    ~CFatCpy();
    CFatCpy(const CFatCpy&) = delete;
    CFatCpy& operator=(const CFatCpy&) = delete;

    // 1 when every sector in use was copied; 0 otherwise, with the code on
    // the progress object. A move that met unreadable source sectors copies
    // everything it can and then fails with FATCPY_ERR_READ.
    int Move(const FatMoveParam& param, IProgress* pProgress);
    // Carries a journaled move that a cut stopped to its end: the pieces from
    // the one the journal names on, then the hidden sectors. 0 with 32 on the
    // progress object, nothing written, when the journal is not a FAT move's
    // or names another disk or sector size, or a piece outside the volume.
    int Resume(const wchar_t* pszJournal, IProgress* pProgress);

    int InitData();
    int CopyForward(int64_t nOffset, int64_t nCount);
    int CopyBackward(int64_t nOffset, int64_t nCount);
    int CopyUsedClusters();
    void ReportProgress(double dPercent);
    void CloseSource();

    // The used clusters of the source as runs (after CopyUsedClusters read them).
    const std::vector<ClusterRun>& GetRuns() const { return m_vecRuns; }
    // Whether the last move ran from the volume's start to its end (1) or
    // from its end back to its start (0).
    int32_t IsForward() const { return m_bForward; }
    // Source sectors that could not be read in the last move.
    uint64_t GetUnreadableSectors() const { return m_nUnreadable; }

private:
    int Copy(int64_t nOffset, int64_t nCount, bool bForward);
    // The overlapping move with its journal: pieces in copy order, then the copy.
    int MoveJournaled(int64_t nDistance);
    int CopyJournaled(CMoveJournal& journal);
    // After the data: the hidden sectors and the unreadable count; closes the disks.
    int Finish();
    // Closes both disks after a failure; 0.
    int Abandon();
    int CopyChunk(int64_t nOffset, uint32_t nCount, uint8_t* pBuf);
    int ReadUsedClusterRuns();
    int PatchHiddenSectors();
    int PatchHiddenSector(uint64_t nSector, const char* pszWhat);
    int64_t ClusterOffset(uint32_t nCluster) const;
    void Fail(int nCode);

    FatMoveParam m_param{};
    IProgress* m_pProgress = nullptr;
    FatDbrInfo m_dbr{};
    int64_t m_nSectorsDone = 0;
    double m_dPercentScale = 1.0;
    int32_t m_nPercentBase = 0;
    uint32_t m_nStartTick = 0;
    uint64_t m_nSourceBase = 0;
    int32_t m_bForward = 1;
    HANDLE m_hSource = INVALID_HANDLE_VALUE;
    bool m_bOwnSource = false;
    HANDLE m_hTarget = INVALID_HANDLE_VALUE;
    uint32_t m_nSectorSize = 512;
    uint64_t m_nVolumeSectors = 0;      // the volume's total sectors: no transfer passes them
    uint64_t m_nSourceDiskSectors = UINT64_MAX;
    uint64_t m_nUnreadable = 0;
    std::vector<ClusterRun> m_vecRuns;
    bool m_bJournaled = false;          // a journaled copy runs: no cancel
};

// The file-system drivers of a move or resize: from the old and the new
// extent of one partition they choose the engine steps (resize, move, or
// both in the safe order), fill the engines' records, hold the volume and
// weigh the progress stages. The move/resize and align-all executors call them.
#pragma once

#include <cstdint>

#include "engine/core/engine.h"

struct ExecTarget;

class COperation;
class IProgress;
struct OperationRecord;

// The change a driver makes, from the entry sizes and the starts.
enum MoveCase {
    Move_None,
    Move_GrowInPlace,
    Move_GrowAndMove,
    Move_ShrinkAndMove,
    Move_ShrinkInPlace,
    Move_MoveOnly,
};
MoveCase MoveCaseOf(int64_t nNewSize, int64_t nOldSize, int64_t nOldStart, int64_t nNewStart);

// The engine steps of one case: which runs first, and the stage weights of
// both steps (the second 0 when there is none). The fraction is the first
// step's share of the caller's stage under the align-all operation (0: none).
enum MoveStep { Step_None, Step_Move, Step_ResizeOld, Step_ResizeNew, Step_GrowOnline };
struct MoveStepRow {
    MoveCase eCase;
    MoveStep eFirst;
    int nFirstWeight;
    MoveStep eSecond;
    int nSecondWeight;
    double fFraction;
};
// The rows of the NTFS and FAT drivers (null for Move_None).
const MoveStepRow* NtfsMoveSteps(MoveCase eCase);
const MoveStepRow* FatMoveSteps(MoveCase eCase);

// Whether a cluster-aligned FAT32 move of nDist sectors goes faster by
// renumbering the clusters in place (the quick mover) than by the journaled
// copy. The copy reads and writes every one of the nUsed used sectors; the
// quick mover reads one FAT and writes both, and reads, writes and journals
// at most nDist sectors of clusters it relocates. It is taken only for
// distances up to kQuickFatMoveMaxBytes, whose relocated runs its journal
// holds. nVolume and nSpc: the volume's sectors and sectors per cluster.
constexpr int64_t kQuickFatMoveMaxBytes = 64ll << 20;
bool QuickFatMoveIsFaster(int64_t nDist, int64_t nUsed, int64_t nVolume, int64_t nSpc, uint32_t nBytesPerSector);

// The drivers. Each returns the final result (nonzero on success); bMoved is
// set when a move step ran. bBoot: the partition is the boot partition.
// MoveResizeNtfs grows a volume in place through Windows while it stays
// mounted where it can (bOnline then set: the disk's layout already holds
// the new size, pNew and the queue's later layouts take it).
int MoveResizeNtfs(COperation& op, OperationRecord& rec, IProgress& progress, int32_t bBoot, int64_t nNewSize,
                   int64_t nOldSize, int64_t nOldStart, int64_t nNewStart, IPart* pNew, IPart* pOld,
                   wchar_t chLetter, int32_t& bMoved, int32_t& nResult, int32_t& bOnline);
int MoveResizeFat(COperation& op, OperationRecord& rec, IProgress& progress, int32_t bBoot, int64_t nNewSize,
                  int64_t nOldSize, int64_t nOldStart, int64_t nNewStart, IPart* pNew, IPart* pOld, wchar_t chLetter,
                  int32_t& bMoved, int32_t& nResult);
int MoveExFat(COperation& op, OperationRecord& rec, IProgress& progress, int32_t bBoot, int64_t nNewSize,
              int64_t nOldSize, int64_t nOldStart, int64_t nNewStart, IPart* pNew, IPart* pOld, wchar_t chLetter,
              int32_t& bMoved, int32_t& nResult);
// The sector copy of a file system without an engine: the smaller of the
// old and new entry sizes goes from the old to the new start. With pNew (the
// partition after the move) an overlapping copy keeps its journal and plan.
int MoveSectors(OperationRecord& rec, IProgress& progress, int64_t nNewSize, int64_t nOldSize, int64_t nOldStart,
                int64_t nNewStart, int32_t& bMoved, IPart* pNew = nullptr);
// After a grow by Windows: every later layout of the queue, except those of a
// move/resize of the same partition, gives the partition that starts where
// pPart starts pPart's sizes when its entry differs by less than 32 MiB.
int SyncLaterLayoutSizes(COperation& op, const OperationRecord& rec, IPart* pPart);
// After a record's new table is written: boot.ini and the drive letters of
// the disk's other volumes follow it, and Windows re-reads the volume.
int FinishAfterTable(COperation& op, OperationRecord& rec, IProgress& progress, const ExecTarget& t,
                     const char* pszExecutor);

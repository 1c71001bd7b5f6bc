// One row per operation type: what the queue, the runner, the locks, the
// descriptions, the "User Operations" log, the usage events and the hand-off
// file do differently per type. Behaviour that differs per type is a field of
// its row (or a builder the row names, beside the row in its row file,
// row*.cpp), never another case in a switch. A type without a row has no
// executor, no lock of its own, no text, no log block, no event and no
// hand-off line, and takes every default below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/apply/apply.h"
#include "engine/apply/optexec.h"
#include "engine/ops/optimpl.h"

class CHandoffLine;
struct ConfigOperation;
struct DescBlock;
struct DumpBlock;

// A record and the parts it names, as every per-type builder reads them.
struct OptView {
    COperation* pOpt = nullptr;
    const OperationRecord* pRec = nullptr;
    IPart* pOld = nullptr;    // the record's start in the snapshot before it
    IPart* pNew = nullptr;    // the record's start in its own snapshot
    IPart* pMoved = nullptr;  // the record's new start in its own snapshot
    IDisk* pDisk = nullptr;   // the record's disk in the last snapshot
    uint32_t nBytes = 512;    // that disk's sector size (512 when it cannot tell)
};
OptView MakeOptView(COperation* pOpt, const OperationRecord* pRec);

// How a record is locked before a run under Windows.
enum OptLockKind {
    Lock_Partition,   // the record's own volume into its LockId
    Lock_WholeDisk,   // every lettered volume of the disk, held until the record starts
    Lock_AlignAll,    // every moving lettered volume, held for the align executor
};

// The destination volumes a copy locks besides its own (optlock.cpp).
enum OptCopyTargets {
    CopyTargets_None,
    CopyTargets_DestDisk,   // every lettered volume of its destination disk
    CopyTargets_DestRange,  // the lettered volumes of its destination disk that its new partition covers
};

// What a record's Param holds.
enum OptParamKind {
    Param_Value,     // a value (GA, wipe method, align-all) or nothing
    Param_Words,     // an array of 32-bit words (move/resize: alignment first; disk copy)
    Param_PartCopy,  // a PartCopyExtra
    Param_Split,     // a SplitBlock
    Param_Merge,     // a MergeParam
    Param_Backup,    // a BackupRequest (the last: optcore.cpp frees by these numbers)
};

// Whether the check before a run looks at a record's volume.
enum OptCheckKind {
    Check_None,       // not checked
    Check_Always,     // its file system is rewritten in place
    Check_Rewritten,  // when its file system's engine rewrites the volume (FsMoveRewrites)
};

// A new record N and the one before it, P, on the same partition
// (optcoalesce.cpp): the parts the fold reads, and what it leaves.
struct FoldView {
    const OperationRecord& N;
    OperationRecord& P;
    IManager* pMgr;
    IPart* pResN;     // N's partition in N's snapshot
    IPart* pResP;     // P's partition in P's snapshot
    IPart* pInitial;  // the partition before P
    IPart** ppPart;   // the caller's out reference (null when none); set to pResP before the fold
    std::optional<std::wstring> strText;  // the new last text, when the fold sets one
};
enum OptFold {
    Fold_DropNew,   // N goes (Undo), P stays as the fold left it; result 1
    Fold_DropBoth,  // the pair cancelled (Undo twice); result 0
    Fold_KeepBoth,  // nothing folded after all; status 0, result 1
};

// What the hand-off line's writer reads of its record (handoffwrite.cpp).
struct HandoffView {
    IManager* pMgr;
    const OperationRecord& rec;
    IPart* pPart;  // the partition at the record's start in its own snapshot
    IDisk* pDisk;  // the record's disk in its own snapshot
    // The partition; when it is missing the line is refused with the reason.
    bool NeedPart(CHandoffLine* pLine) const;
};

// The most keys an operation line must hold, with room for the end mark.
constexpr size_t kLineKeySlots = 14;

struct OptTypeRow {
    int32_t nType;
    ExecutorFn pfnExecutor;  // null: none in this build ("not available")
    OptLockKind eLock;
    OptLockKind (*pfnLock)(const OperationRecord& rec);  // when the record decides; else eLock
    int nDisplayKind;                                   // the progress view's picture
    int (*pfnDisplayKind)(const OptView& v);            // when the record decides; else nDisplayKind
    const wchar_t* pszNameKey;                          // language key of the one-line name
    const wchar_t* (*pfnNameKey)(const OptView& v);     // when the record decides; else pszNameKey
    const DescBlock* pDetail;                         // the block of detail lines (optdesc.cpp); null: none
    const DescBlock* (*pfnDetail)(const OptView& v);  // when the record picks it (null: none); else pDetail
    const DumpBlock* pDump;                        // the "User Operations" block (optdump.cpp); null: none
    const DumpBlock* (*pfnDump)(const OptView& v);  // when the record picks it (null: an empty entry); else pDump
    const char* pszEventGroup;                          // usage-event group; null: left as it is
    const char* pszEventFeature;
    void (*pfnEvent)(const OptView& v, ExecuteEvent* pEvent);  // labels and what the record decides

    // ---- the queue (optcore.cpp, optcoalesce.cpp) ----
    // Whether N folds into P, the record before it; null: when both are of
    // one type on one partition.
    bool (*pfnFolds)(const OperationRecord& N, const OperationRecord& P);
    OptFold (*pfnFold)(FoldView& v);                // how N folds; null: N is dropped
    OptParamKind eParam;      // what its Param holds
    bool bPartInOwnSnapshot;  // the record's partition exists only in the snapshot it made
    bool bSizesOwnPart;       // it sets its partition's size: sizes carried onto other snapshots pass the one it made

    // ---- locks and the run (apply/) ----
    bool bNoLockTask;        // the lock pass takes no lock for it
    bool bWinPESystemFree;   // inside WinPE the lock pass leaves the system's own letter to it unlocked
    OptCopyTargets eCopyTargets;  // the destination volumes it locks before its own
    bool bWinPENoDiskLock;   // inside WinPE its whole-disk lock takes nothing past its copy targets
    bool bMountedWithValue;  // with a nonzero Value it runs on the mounted volume, whose letter stays unlocked
    bool bEndsLockPass;      // the lock pass releases its lock and stops after it
    bool bNoStep;            // nothing runs for it, in the run or at boot time (the runner passes its line)
    bool bLockIdNoLock;      // its LockId holds no volume lock (UnlockAllTasks leaves it)
    bool bPartitionStep;     // writes only inside its partition and its disk's tables (the write fence)
    bool bFrozenRun;         // the progress shows its second stage, full and frozen, while it runs
    bool bStageAfterRun;     // the progress shows its second stage, full, after it ran
    bool bMovesInOwnStage;   // the move drivers it runs split its own stage by their steps' fractions, opening none
    bool bLocksKeptAfterRun; // once it ran, Execute unlocks no record's volume
    bool bSyncsWithSystem;   // Windows is made to re-read its volume after it (optletter.cpp)
    OptCheckKind eCheck;     // the check before a run
    bool bCheckUnlocked;     // checked with its locks released, and not locked again

    // ---- the hand-off line (handoffwrite.cpp writes, optresume.cpp queues again) ----
    // Writes the fields after "Operation" (and "DiskIndex"); null: the type
    // cannot be carried over a restart.
    void (*pfnLineWrite)(const HandoffView& v, CHandoffLine* pLine);
    bool bLineNamesDisk;  // the writer places "DiskIndex" itself
    const wchar_t* arrLineKeys[kLineKeySlots];  // the keys its line must hold; none: no line is checked
    // Hands a line to its add-operation (ppPlaced, pRequested: where the new
    // partition landed and where it was asked for); null: the line is not
    // queued again (it counts with the one before).
    int (*pfnLineQueue)(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
    bool bLineItems;     // partition items follow on its line (SS=..;NSS=..;...)
    bool bLineDestDisk;  // its line names a destination disk the disk check must find
    // Whether the line acts on the partition at (nDisk, nStart); null: when
    // its disk and start are those.
    bool (*pfnLineTouches)(const ConfigOperation& line, int32_t nDisk, int64_t nStart);
};

// The row of a type; null for a type that has none.
const OptTypeRow* FindOptType(int32_t nType);
// The row of a type, or the row of defaults for a type that has none.
const OptTypeRow& OptTypeOf(int32_t nType);

OptLockKind OptLockOf(const OperationRecord& rec);

// One row per operation type for the window's side: how a pending copy of
// its request is read and handed to the operation object again, what undo
// and redo show, whether its dialog targets a disk, what the apply plan
// counts for it, and what a queued record of it holds in the main window's
// rules. Behaviour that differs per type on this side is a field of its row
// (or a builder the row names, above the rows in optfront.cpp), never another
// case in a switch; scripts/check-tables holds it. The engine's side of a
// type is its row in engine/ops/opttype.
#pragma once

#include <cstdint>

#include "uimodel/pendinglist.h"

class IDiskMgr;
class IOperation;
struct OperationRecord;

namespace uim {

struct QueuedFacts;

// How the payload of a pending copy is laid out.
enum FrontPayload {
    Payload_Fields,    // the few arguments of its add-operation (pendingrecord.h)
    Payload_Request,   // its dialog's request structure, whole (oprunner.h)
    Payload_PartCopy,  // the partition copy's fields (copyrules.h)
    Payload_DiskCopy,  // the disk copy's fields and items (diskcopyrules.h)
};

// Where a request handed over again (redo, a fold mended) is shown.
enum FrontShown {
    Shown_Start,         // its partition
    Shown_Disk,          // its disk alone
    Shown_MoveNewStart,  // the partition at the new start of its payload
};

// What Undo shows when a request is the last of the pending list again.
enum FrontUndo {
    Undo_ShowStart,   // its partition
    Undo_Reissue,     // its partition; handed over again first unless the operation object's last record agrees
    Undo_MoveResize,  // the resize, handed over again at its partition's present start
    Undo_ShowDisk,    // its disk alone
    Undo_ShowSecond,  // the partition at the second start of its payload (byte 8)
    Undo_PostUndo,    // it is undone as well (the frame posts another undo)
    Undo_Nothing,     // nothing
};

// What the main frame selects after a dialog queued the request.
enum FrontSelect {
    Select_Start,    // the partition at the dialog's start
    Select_NewPart,  // the new partition at the pushed request's start, or the free space behind it
    Select_Disk,     // the disk alone
    Select_MovedStart,  // the partition where a pushed move puts it (its request's new start)
};

// The main window's lists of disks that queued records name.
enum FrontDiskList {
    DiskList_None,
    DiskList_DiskCopyDest,   // the destination of a disk copy, once per system or boot part of its source
    DiskList_MigrationDest,  // the destination of a partition copy that migrates the system
    DiskList_StyleConvert,   // a disk converted between MBR and GPT
    DiskList_AlignAll,       // a disk whose partitions are all aligned
};

// The partitions a queued record holds, so that nothing else is queued on
// them: its own start on its disk, and besides it:
enum FrontHolds {
    Holds_Start,         // nothing else
    Holds_NewStart,      // its new start on its disk
    Holds_DestNewStart,  // only the new start on its destination disk (a copy only reads its source)
    Holds_DestDisk,      // every partition of its destination disk
    Holds_Split,         // its new start, and the start of the split's new part, on its disk
    Holds_Everything,    // every partition of every disk
};

struct OptFrontRow {
    int32_t nType;

    // ---- the pending list (undoredo.cpp) ----
    FrontPayload ePayload;
    // Hands a pending copy to its add-operation again (nonzero: queued);
    // bForRedo picks the redo road's flags. Null: not handed over (-1).
    int (*pfnReissue)(IOperation& op, const PendingOpRecord& rec, bool bForRedo);
    FrontShown eShown;
    FrontUndo eUndo;
    bool bUndoneShowsDisk;     // undone as the last request of the list, it is shown on its disk alone
    bool bAgreesByTableIndex;  // the operation object's record agrees with it by the table index of its new start
    bool bRedoPostsRedo;       // redone, the request after it is redone as well (the frame posts another redo)

    // ---- dialogs (oprunner.cpp, the main frame) ----
    bool bDiskDialog;  // its dialog targets a whole disk (the others a partition)
    FrontSelect eSelect;

    // ---- the apply plan (applyplan.cpp, applyroad.cpp) ----
    // The sectors the run of its record processes (pBefore: the layout
    // before it; nBytes: the disk's sector size); null: none.
    int64_t (*pfnPlanSectors)(IDiskMgr* pBefore, const OperationRecord& rec, uint32_t nBytes);
    bool bWholeDiskRestart;  // a restart for it touches the running system when its disk holds the boot partition
    bool bBitlockerOff;      // switches BitLocker off: the run starts with it and carries the rest over
    bool bDestDisk;          // its record names a destination disk (DestDiskIndex)
    bool bWinPEHint;         // on the running system's disk, a restart for it is pointed at WinPE

    // ---- the main window's rules (mainscene.cpp, mainrules.cpp, propmodel.cpp) ----
    void (*pfnFacts)(const OperationRecord& rec, QueuedFacts* pFacts);  // what its record adds; null: nothing
    FrontDiskList eDiskList;
    FrontHolds eHolds;
    bool bApplyFirstWithValue;  // with a nonzero value the queue must be applied before more is queued
};

// The row of a type; a type without one takes the defaults above (and,
// past the last code, shows nothing on undo).
const OptFrontRow& OptFrontOf(int32_t nType);

}  // namespace uim

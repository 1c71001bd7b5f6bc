// Inside the operation engine: the per-type builders that the rows of
// opttype.cpp name. Descriptions live in optdesc.cpp, log blocks in
// optdump.cpp, usage events in apply/optexecute.cpp, folds in
// optcoalesce.cpp, hand-off lines in handoffwrite.cpp (written) and
// optresume.cpp (queued again). Nothing outside the upper engine includes
// this.
#pragma once

#include <string>

#include "engine/ops/opttype.h"

// What a split record's block names: the split partition as it is kept and
// the new partition; bExtended when the new one has a file system of its own.
struct SplitParts {
    IPart* pOld = nullptr;
    IPart* pNew = nullptr;
    bool bExtended = false;
};
// False when the record has no block.
bool GetSplitParts(const OptView& v, SplitParts* pOut);
// What a merge record's block names: the merged partition, the letter of the
// other partition it took in, and the free region it took in (null for none).
struct MergeParts {
    IPart* pResult = nullptr;
    wchar_t chSecond = L' ';
    IPart* pFree = nullptr;
};
// False when the record has no block or the merged partition is missing.
bool GetMergeParts(const OptView& v, MergeParts* pOut);

// The partitions the lines of a record's blocks name (optdesc.cpp).
enum OptRole {
    Role_Old,        // the record's start in the snapshot before it
    Role_New,        // the record's start in its own snapshot
    Role_Moved,      // the record's new start in its own snapshot
    Role_Copy,       // a partition copy's new partition
    Role_SplitKept,  // a split's partition as it is kept
    Role_SplitNew,   // a split's new partition
    Role_Merged,     // a merge's partition
    Role_Backup,     // a backup's partition in the first snapshot
};
IPart* RolePart(const OptView& v, OptRole eRole);

// The progress view's picture, when the record decides it.
int KindSetHide(const OptView& v);
int KindMovsize(const OptView& v);
int KindConvert(const OptView& v);
int KindWipeDisk(const OptView& v);
int KindConvertMbrGpt(const OptView& v);

// The language key of the one-line name, when the record decides it.
const wchar_t* NameSetHide(const OptView& v);
const wchar_t* NameMovsize(const OptView& v);
const wchar_t* NameSplit(const OptView& v);
const wchar_t* NameConvert(const OptView& v);
const wchar_t* NameWipeDisk(const OptView& v);
const wchar_t* NameConvertPrilog(const OptView& v);
const wchar_t* NameConvertMbrGpt(const OptView& v);

// The blocks of detail lines, and the choice among them where the record
// decides (null: none to show).
extern const DescBlock kDescCreate, kDescFormat, kDescDelete, kDescSetLabel, kDescChangeLetter, kDescSetHide,
    kDescSetActive, kDescClearDisk, kDescWipeSpace, kDescChangePartType, kDescChangeSerial, kDescDiskSize,
    kDescInitDisk, kDescQuickPart, kDescAlignDisk, kDescTurnOffBitlocker;
using DescPickFn = const DescBlock*(const OptView& v);
DescPickFn DescMovsize, DescSplit, DescMerge, DescConvert, DescWipeDisk, DescDiskCopy, DescPartCopy,
    DescConvertPrilog;

// The "User Operations" blocks, and the choice among them where the record
// decides (null: an empty entry).
extern const DumpBlock kDumpCreate, kDumpFormat, kDumpDelete, kDumpSetLabel, kDumpChangeLetter, kDumpSetActive,
    kDumpConvert, kDumpClearDisk, kDumpWipeSpace, kDumpPartCopy, kDumpChangePartType, kDumpChangeSerial,
    kDumpRebuildMbr, kDumpInitDisk, kDumpAlignDisk, kDumpTurnOffBitlocker;
using DumpPickFn = const DumpBlock*(const OptView& v);
DumpPickFn DumpSetHide, DumpMovsize, DumpSplit, DumpMerge, DumpWipeDisk, DumpDiskCopy, DumpConvertPrilog,
    DumpConvertMbrGpt, DumpBackup;

// The usage event's labels, and what the record decides of the event.
void EventCreate(const OptView& v, ExecuteEvent* pEvent);
void EventFormat(const OptView& v, ExecuteEvent* pEvent);
void EventDelete(const OptView& v, ExecuteEvent* pEvent);
void EventSetHide(const OptView& v, ExecuteEvent* pEvent);
void EventMovsize(const OptView& v, ExecuteEvent* pEvent);
void EventClearDisk(const OptView& v, ExecuteEvent* pEvent);
void EventWipeSpace(const OptView& v, ExecuteEvent* pEvent);
void EventWipeDisk(const OptView& v, ExecuteEvent* pEvent);
void EventPartCopy(const OptView& v, ExecuteEvent* pEvent);
void EventDiskCopy(const OptView& v, ExecuteEvent* pEvent);
void EventSplit(const OptView& v, ExecuteEvent* pEvent);
void EventConvertPrilog(const OptView& v, ExecuteEvent* pEvent);
void EventRebuildMbr(const OptView& v, ExecuteEvent* pEvent);
void EventConvertMbrGpt(const OptView& v, ExecuteEvent* pEvent);
void EventInitDisk(const OptView& v, ExecuteEvent* pEvent);
void EventQuickPart(const OptView& v, ExecuteEvent* pEvent);
void EventTurnOffBitlocker(const OptView& v, ExecuteEvent* pEvent);

// Locks decided by the record.
OptLockKind LockWipeDisk(const OperationRecord& rec);

// Whether a new record folds into the one before it (opttype.cpp), and how
// (optcoalesce.cpp).
using FoldsFn = bool(const OperationRecord& N, const OperationRecord& P);
using FoldFn = OptFold(FoldView& v);
FoldsFn FoldsDelete, FoldsMovsize, FoldsConvert;
FoldFn FoldFormat, FoldDelete, FoldSetLabel, FoldChangeLetter, FoldSetHide, FoldMovsize, FoldConvert;

// The fields of a record's hand-off line (handoffwrite.cpp).
using LineWriteFn = void(const HandoffView& v, CHandoffLine* pLine);
LineWriteFn LineCreate, LineFormat, LineDelete, LineSetLabel, LineChangeLetter, LineSetHide, LineStart,
    LineMovsize, LineConvert, LineClearDisk, LineWipeSpace, LineWipeDisk, LinePartCopy, LineDiskCopy, LineSplit,
    LineMerge, LineConvertPrilog, LineChangePartType, LineChangeSerial, LineRebuildMBR, LineConvertMbrGpt,
    LineInitDisk, LineAlignDisk, LineTurnOffBitlocker;

// A hand-off line handed to its add-operation again (optresume.cpp).
using LineQueueFn = int(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
LineQueueFn QueueCreate, QueueFormat, QueueDelete, QueueSetLabel, QueueChangeLetter, QueueSetHide, QueueSetActive,
    QueueMovsize, QueueConvert, QueueClearDisk, QueueWipeSpace, QueueWipeDisk, QueuePartCopy, QueueDiskCopy,
    QueueSplit, QueueMerge, QueueConvertPrilog, QueueChangePartType, QueueChangeSerial, QueueRebuildMBR,
    QueueConvertMbrGpt, QueueInitDisk, QueueAlignDisk;

// Whether a hand-off line acts on the partition at (nDisk, nStart)
// (handoffread.cpp).
using LineTouchesFn = bool(const ConfigOperation& line, int32_t nDisk, int64_t nStart);
LineTouchesFn LineTouchesPartCopy, LineTouchesDiskCopy;

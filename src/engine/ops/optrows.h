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
extern const DescBlock kDescCreate;
extern const DescBlock kDescFormat;
extern const DescBlock kDescDelete;
extern const DescBlock kDescSetLabel;
extern const DescBlock kDescChangeLetter;
extern const DescBlock kDescSetHide;
extern const DescBlock kDescSetActive;
const DescBlock* DescMovsize(const OptView& v);
const DescBlock* DescSplit(const OptView& v);
const DescBlock* DescMerge(const OptView& v);
const DescBlock* DescConvert(const OptView& v);
extern const DescBlock kDescClearDisk;
extern const DescBlock kDescWipeSpace;
const DescBlock* DescWipeDisk(const OptView& v);
const DescBlock* DescDiskCopy(const OptView& v);
const DescBlock* DescPartCopy(const OptView& v);
const DescBlock* DescConvertPrilog(const OptView& v);
extern const DescBlock kDescChangePartType;
extern const DescBlock kDescChangeSerial;
extern const DescBlock kDescDiskSize;
extern const DescBlock kDescInitDisk;
extern const DescBlock kDescQuickPart;
extern const DescBlock kDescAlignDisk;
extern const DescBlock kDescTurnOffBitlocker;

// The "User Operations" blocks, and the choice among them where the record
// decides (null: an empty entry).
extern const DumpBlock kDumpCreate;
extern const DumpBlock kDumpFormat;
extern const DumpBlock kDumpDelete;
extern const DumpBlock kDumpSetLabel;
extern const DumpBlock kDumpChangeLetter;
const DumpBlock* DumpSetHide(const OptView& v);
extern const DumpBlock kDumpSetActive;
const DumpBlock* DumpMovsize(const OptView& v);
const DumpBlock* DumpSplit(const OptView& v);
const DumpBlock* DumpMerge(const OptView& v);
extern const DumpBlock kDumpConvert;
extern const DumpBlock kDumpClearDisk;
extern const DumpBlock kDumpWipeSpace;
const DumpBlock* DumpWipeDisk(const OptView& v);
extern const DumpBlock kDumpPartCopy;
const DumpBlock* DumpDiskCopy(const OptView& v);
const DumpBlock* DumpConvertPrilog(const OptView& v);
extern const DumpBlock kDumpChangePartType;
extern const DumpBlock kDumpChangeSerial;
extern const DumpBlock kDumpRebuildMbr;
const DumpBlock* DumpConvertMbrGpt(const OptView& v);
extern const DumpBlock kDumpInitDisk;
extern const DumpBlock kDumpAlignDisk;
const DumpBlock* DumpBackup(const OptView& v);
extern const DumpBlock kDumpTurnOffBitlocker;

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
bool FoldsDelete(const OperationRecord& N, const OperationRecord& P);
bool FoldsMovsize(const OperationRecord& N, const OperationRecord& P);
bool FoldsConvert(const OperationRecord& N, const OperationRecord& P);
OptFold FoldFormat(FoldView& v);
OptFold FoldDelete(FoldView& v);
OptFold FoldSetLabel(FoldView& v);
OptFold FoldChangeLetter(FoldView& v);
OptFold FoldSetHide(FoldView& v);
OptFold FoldMovsize(FoldView& v);
OptFold FoldConvert(FoldView& v);

// The fields of a record's hand-off line (handoffwrite.cpp).
void LineCreate(const HandoffView& v, CHandoffLine* pLine);
void LineFormat(const HandoffView& v, CHandoffLine* pLine);
void LineDelete(const HandoffView& v, CHandoffLine* pLine);
void LineSetLabel(const HandoffView& v, CHandoffLine* pLine);
void LineChangeLetter(const HandoffView& v, CHandoffLine* pLine);
void LineSetHide(const HandoffView& v, CHandoffLine* pLine);
void LineStart(const HandoffView& v, CHandoffLine* pLine);
void LineMovsize(const HandoffView& v, CHandoffLine* pLine);
void LineConvert(const HandoffView& v, CHandoffLine* pLine);
void LineClearDisk(const HandoffView& v, CHandoffLine* pLine);
void LineWipeSpace(const HandoffView& v, CHandoffLine* pLine);
void LineWipeDisk(const HandoffView& v, CHandoffLine* pLine);
void LinePartCopy(const HandoffView& v, CHandoffLine* pLine);
void LineDiskCopy(const HandoffView& v, CHandoffLine* pLine);
void LineSplit(const HandoffView& v, CHandoffLine* pLine);
void LineMerge(const HandoffView& v, CHandoffLine* pLine);
void LineConvertPrilog(const HandoffView& v, CHandoffLine* pLine);
void LineChangePartType(const HandoffView& v, CHandoffLine* pLine);
void LineChangeSerial(const HandoffView& v, CHandoffLine* pLine);
void LineRebuildMBR(const HandoffView& v, CHandoffLine* pLine);
void LineConvertMbrGpt(const HandoffView& v, CHandoffLine* pLine);
void LineInitDisk(const HandoffView& v, CHandoffLine* pLine);
void LineAlignDisk(const HandoffView& v, CHandoffLine* pLine);
void LineTurnOffBitlocker(const HandoffView& v, CHandoffLine* pLine);

// A hand-off line handed to its add-operation again (optresume.cpp).
int QueueCreate(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueFormat(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueDelete(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueSetLabel(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueChangeLetter(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueSetHide(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueSetActive(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueMovsize(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueConvert(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueClearDisk(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueWipeSpace(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueWipeDisk(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueuePartCopy(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueDiskCopy(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueSplit(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueMerge(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueConvertPrilog(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueChangePartType(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueChangeSerial(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueRebuildMBR(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueConvertMbrGpt(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueInitDisk(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);
int QueueAlignDisk(COperation& op, ConfigOperation& line, IPart** ppPlaced, int64_t* pRequested);

// Whether a hand-off line acts on the partition at (nDisk, nStart)
// (handoffread.cpp).
bool LineTouchesPartCopy(const ConfigOperation& line, int32_t nDisk, int64_t nStart);
bool LineTouchesDiskCopy(const ConfigOperation& line, int32_t nDisk, int64_t nStart);

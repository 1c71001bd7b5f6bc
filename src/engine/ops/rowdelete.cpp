// What takes a partition's data away: delete, clear a disk, wipe free space
// and wipe, with the builders their rows name.
#include "engine/core/snaplookup.h"
#include "engine/fs/fstable.h"
#include "engine/ops/handoff.h"
#include "engine/ops/optrows.h"

namespace {

const DescBlock kDescDelete = {
    {{kWordDisk, T_Disk, Role_Old}, {kWordLetter, T_Letter, Role_Old}, {kWordFs, T_FsText, Role_Old}, {kWordLabel, T_Label, Role_Old}, {kWordSize, T_Size, Role_Old}}};

// A partition as it was, before it goes.
const std::vector<DumpLine> kGoneLines = {
    {kHD, S_Disk, Role_Old},  {kDL, S_Letter, Role_Old}, {kFS, S_FsText, Role_Old},  {kPL, S_Label, Role_Old},
    {kSZ, S_Size, Role_Old},  {kSS, S_Start, Role_Old},  {kPS, S_PtStart, Role_Old}, {kTS, S_Total, Role_Old}};

// Then adds a line to kGoneLines, which is a vector built at startup. It must therefore stay above
// this block and kDumpWipePart in the file, since objects in one file are initialised in the order
// they are defined.
const DumpBlock kDumpDelete = {"Deleting Partition", kFirst, kRest, Then(kGoneLines, {kWD, S_WipeData})};

void LineDelete(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"StartSector", v.rec.StartSector);
    pLine->Int(L"IsErase", v.rec.Value);
    // Only the low 32 bits of Param go out, so 0x100000001 is written as 1. QueueDelete widens the
    // number again for Delete.
    pLine->Int(L"GA", static_cast<int32_t>(static_cast<uint32_t>(v.rec.Param)));
}

int QueueDelete(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.Delete(op.DiskIndex, op.StartSector, op.IsErase, static_cast<uint64_t>(op.GA), 1);
}

// P is the earlier record. A create at sector 2048 of disk 0 followed by a delete of the same
// place meets here, and FoldDelete then removes both, as if the partition had never been planned.
bool FoldsDelete(const OperationRecord& N, const OperationRecord& P)
{
    // Also the delete of the partition the create before it made.
    const bool bSamePart = N.DiskIndex == P.DiskIndex && N.StartSector == P.StartSector;
    return bSamePart && (N.Type == P.Type || P.Type == Opt_CreatePart);
}

OptFold FoldDelete(FoldView&)
{
    // Only a delete of the partition the create before it made.
    return Fold_DropBoth;
}

void EventDelete(const OptView& v, ExecuteEvent* pEvent)
{
    // This is the same low half of Param that LineDelete writes as GA. When it is 0 the event is
    // not to be sent and its group is cleared as well, though the label below is still added.
    pEvent->bSend = static_cast<int32_t>(v.pRec->Param) != 0;
    if (!pEvent->bSend)
        pEvent->pszGroup = nullptr;
    AddEventLabel(pEvent, "quickdel");
}

}  // namespace

extern const OptTypeRow kRowDeletePart = {
    .nType = Opt_DeletePart, .pfnExecutor = _DeletePart, .nDisplayKind = 2, .pszNameKey = L"0049",
    .pDetail = &kDescDelete, .pDump = &kDumpDelete, .pszEventGroup = "part", .pszEventFeature = "del-part",
    .pfnEvent = EventDelete, .pfnFolds = FoldsDelete, .pfnFold = FoldDelete, .bPartitionStep = true,
    .pfnLineWrite = LineDelete, .arrLineKeys = {L"DiskIndex", L"StartSector", L"IsErase", L"GA"},
    .pfnLineQueue = QueueDelete};

namespace {

const DescBlock kDescClearDisk = {{{kWordDisk, T_RecordDisk}, {L"0066", T_Erase}, {kWordSize, T_DiskSize}}};

const DumpBlock kDumpClearDisk = {
    "Clearing Disk", kFirst, kRest, {{kHD, S_RecordDisk}, {kWD, S_WipeData}, {kDZ, S_DiskSize}}};

// The record's fields are put to other uses here: NewStartSector holds the number of passes and
// Param the wipe method, while Value says whether to erase. No start sector is written, since the
// whole disk is meant.
void LineClearDisk(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"IsErase", v.rec.Value);
    pLine->Int(L"Passes", static_cast<int32_t>(v.rec.NewStartSector));
    pLine->Int(L"WipeMethod", static_cast<int32_t>(static_cast<uint32_t>(v.rec.Param)));
}

// The method comes first in the call, not last as in the row's keys. Take care with the order, as
// these are plain numbers that the compiler may well accept when swapped.
int QueueClearDisk(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.ClearDiskEx(op.WipeMethod, op.DiskIndex, op.IsErase, op.Passes);
}

// An erase reports two labels, "del-wipe" and the method. Without one, the method has no meaning
// and "quickdel" stands alone.
void EventClearDisk(const OptView& v, ExecuteEvent* pEvent)
{
    if (v.pRec->Value) {
        AddEventLabel(pEvent, "del-wipe");
        AddEventLabel(pEvent, WipeMethodLabel(v.pRec->Param));
    } else {
        AddEventLabel(pEvent, "quickdel");
    }
}

}  // namespace

extern const OptTypeRow kRowClearDisk = {
    .nType = Opt_ClearDisk, .pfnExecutor = _ClearDisk, .eLock = Lock_WholeDisk, .nDisplayKind = 14,
    .pszNameKey = L"0067", .pDetail = &kDescClearDisk, .pDump = &kDumpClearDisk, .pszEventGroup = "disk",
    .pszEventFeature = "delall", .pfnEvent = EventClearDisk, .pfnLineWrite = LineClearDisk,
    .arrLineKeys = {L"DiskIndex", L"IsErase", L"Passes", L"WipeMethod"}, .pfnLineQueue = QueueClearDisk};

namespace {

const DescBlock kDescWipeSpace = {{{kWordDisk, T_Disk}, {L"0068", T_Passes}, {kWordSize, T_Size}}};

const DumpBlock kDumpWipeSpace = {
    "Wiping Unallocated Space", kFirst, kRest,
    {{kHD, S_RecordDisk}, {kSZ, S_TotalSize}, {kSS, S_Start, Role_Old}, {kES, S_EndSector, Role_Old},
     {kTS, S_Total, Role_Old}, {kWP, S_Passes}}};

// Value is the number of passes here, not a flag as in LineClearDisk. SubKind goes out as
// WipePart, which EventWipeSpace also reads to name the feature.
void LineWipeSpace(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"StartSector", v.rec.StartSector);
    pLine->Int(L"Passes", v.rec.Value);
    pLine->Int(L"WipeMethod", static_cast<int32_t>(static_cast<uint32_t>(v.rec.Param)));
    pLine->Int(L"WipePart", v.rec.SubKind);
}

int QueueWipeSpace(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.WipeSpaceEx(op.WipeMethod, op.DiskIndex, op.StartSector, op.Passes, op.WipePart);
}

void EventWipeSpace(const OptView& v, ExecuteEvent* pEvent)
{
    // The feature depends on the record, so the row names none and this line has to set it.
    pEvent->pszFeature = v.pRec->SubKind ? "wipe-part" : "del-part";
    AddEventLabel(pEvent, "del-wipe");
    AddEventLabel(pEvent, WipeMethodLabel(v.pRec->Param));
}

}  // namespace

extern const OptTypeRow kRowWipeSpace = {
    .nType = Opt_WipeSpace, .pfnExecutor = _WipeSpace, .nDisplayKind = 15, .pszNameKey = L"0069",
    .pDetail = &kDescWipeSpace, .pDump = &kDumpWipeSpace, .pszEventGroup = "part", .pfnEvent = EventWipeSpace,
    .bNoLockTask = true, .pfnLineWrite = LineWipeSpace,
    .arrLineKeys = {L"DiskIndex", L"StartSector", L"Passes", L"WipeMethod", L"WipePart"},
    .pfnLineQueue = QueueWipeSpace};

namespace {

// Start sector 0 means the whole disk. No partition can begin there, since that sector holds the
// disk's MBR. The name, detail, dump and lock of this row make the same test, so all five
// functions must agree.
int KindWipeDisk(const OptView& v)
{
    return v.pRec->StartSector != 0 ? 17 : 16;
}

const wchar_t* NameWipeDisk(const OptView& v)
{
    return v.pRec->StartSector != 0 ? L"0071" : L"0070";
}

const DescBlock kDescWipePart = {{{kWordDisk, T_Disk, Role_Old},
                                  {kWordLetter, T_Letter, Role_Old},
                                  {kWordFs, T_FsText, Role_Old},
                                  {kWordLabel, T_Label, Role_Old},
                                  {kWordSize, T_Size, Role_Old},
                                  {L"0068", T_Passes}}};

// These lines carry no role, unlike those of kDescWipePart, because a wipe of the whole disk has
// no single old partition to describe.
const DescBlock kDescWipeWhole = {{{kWordDisk, T_RecordDisk}, {L"0068", T_Passes}, {kWordSize, T_DiskSize}}};

const DescBlock* DescWipeDisk(const OptView& v)
{
    return v.pRec->StartSector != 0 ? &kDescWipePart : &kDescWipeWhole;
}

// The partition is described from its old state, as for a delete, with the passes after it in
// place of the erase line.
const DumpBlock kDumpWipePart = {"Deleting Partition", kFirst, kRest, Then(kGoneLines, {kWP, S_Passes})};

const DumpBlock kDumpWipeWhole = {
    "Wiping Hard Drive", kFirst, kRest, {{kHD, S_RecordDisk}, {kWP, S_Passes}, {kDZ, S_DiskSize}}};

const DumpBlock* DumpWipeDisk(const OptView& v)
{
    return v.pRec->StartSector != 0 ? &kDumpWipePart : &kDumpWipeWhole;
}

// StartSector is written even when it is 0, because QueueWipeDisk passes it on to WipeEx and 0 is
// what tells a whole disk from one partition.
void LineWipeDisk(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"StartSector", v.rec.StartSector);
    pLine->Int(L"Passes", v.rec.Value);
    pLine->Int(L"WipeMethod", static_cast<int32_t>(static_cast<uint32_t>(v.rec.Param)));
}

int QueueWipeDisk(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.WipeEx(op.WipeMethod, op.DiskIndex, op.StartSector, op.Passes);
}

// With StartSector 0 the whole disk is locked; with 2048, say, only the partition. The row uses
// this function and not a fixed eLock because one type covers both.
OptLockKind LockWipeDisk(const OperationRecord& rec)
{
    // A wipe of one partition is locked like any single-partition record.
    return rec.StartSector == 0 ? Lock_WholeDisk : Lock_Partition;
}

void EventWipeDisk(const OptView& v, ExecuteEvent* pEvent)
{
    AddEventLabel(pEvent, WipeMethodLabel(v.pRec->Param));
}

}  // namespace

extern const OptTypeRow kRowWipeDisk = {
    .nType = Opt_WipeDisk, .pfnExecutor = _WipeDisk, .pfnLock = LockWipeDisk, .pfnDisplayKind = KindWipeDisk,
    .pfnNameKey = NameWipeDisk, .pfnDetail = DescWipeDisk, .pfnDump = DumpWipeDisk, .pszEventGroup = "disk",
    .pszEventFeature = "wipe", .pfnEvent = EventWipeDisk, .pfnLineWrite = LineWipeDisk,
    .arrLineKeys = {L"DiskIndex", L"StartSector", L"Passes", L"WipeMethod"}, .pfnLineQueue = QueueWipeDisk};

// Whole-disk operations: rebuild the MBR, convert between MBR and GPT,
// initialise, quick partitioning and align all, with the builders their rows
// name.
#include "engine/core/snaplookup.h"
#include "engine/fs/fstable.h"
#include "engine/ops/handoff.h"
#include "engine/ops/optrows.h"

// The executors of these rows that nothing else calls (engine/exec).
int _QuickPart(COperation& op, OperationRecord& rec, IProgress& progress);

namespace {

// Shared by the rebuild row and the MBR/GPT row, so a line added here shows up in the details of
// both.
const DescBlock kDescDiskSize = {{{kWordDisk, T_RecordDisk}, {kWordSize, T_DiskSize}}};

const DumpBlock kDumpRebuildMbr = {"Rebuild MBR", kFirst, kRest, {{kHD, S_RecordDisk}, {kDZ, S_DiskSize}}};

// The name written must match the key in arrLineKeys and the field QueueRebuildMBR reads, or the
// value would not come through.
void LineRebuildMBR(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"MbrType", v.rec.Value);
}

int QueueRebuildMBR(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.RebuildMBR(op.DiskIndex, op.MbrType);
}

void EventRebuildMbr(const OptView& v, ExecuteEvent* pEvent)
{
    const int32_t n = v.pRec->Value;
    // Values 0, 1 and 2 give "winxp", "winv" and "win7"; any other number passes a null label to
    // AddEventLabel.
    AddEventLabel(pEvent, n == 0 ? "winxp" : n == 1 ? "winv" : n == 2 ? "win7" : nullptr);
}

}  // namespace

extern const OptTypeRow kRowRebuildMBR = {
    .nType = Opt_RebuildMBR, .pfnExecutor = _RebuildMBR, .nDisplayKind = 24, .pszNameKey = L"0089",
    .pDetail = &kDescDiskSize, .pDump = &kDumpRebuildMbr, .pszEventGroup = "disk", .pszEventFeature = "rebd",
    .pfnEvent = EventRebuildMbr, .bNoLockTask = true, .pfnLineWrite = LineRebuildMBR,
    .arrLineKeys = {L"DiskIndex", L"MbrType"}, .pfnLineQueue = QueueRebuildMBR};

namespace {

// Value holds the direction: nonzero is to GPT and gives 26, 0 is to MBR and gives 25. The name
// and the dump follow the same rule.
int KindConvertMbrGpt(const OptView& v)
{
    return v.pRec->Value ? 26 : 25;
}

const wchar_t* NameConvertMbrGpt(const OptView& v)
{
    return v.pRec->Value ? L"0092" : L"0093";
}

const DumpBlock kDumpToGpt = {"Convert to GPT", kFirst, kRest, {{kHD, S_RecordDisk}, {kDZ, S_DiskSize}}};

const DumpBlock kDumpToMbr = {"Convert to MBR", kFirst, kRest, {{kHD, S_RecordDisk}, {kDZ, S_DiskSize}}};

// The two blocks list the same lines and differ only in their title, so a line added to one
// belongs in the other too.
const DumpBlock* DumpConvertMbrGpt(const OptView& v)
{
    return v.pRec->Value ? &kDumpToGpt : &kDumpToMbr;
}

void LineConvertMbrGpt(const HandoffView& v, CHandoffLine* pLine)
{
    // The sense is turned round here: the record has nonzero for GPT, the line has 1 for MBR. A
    // conversion to GPT with Value 1 is thus written as IsMBR 0. QueueConvertMbrGpt passes IsMBR
    // on as it is, so it must not be turned round a second time.
    pLine->Int(L"IsMBR", v.rec.Value == 0 ? 1 : 0);
    pLine->Int(L"StartSector", v.rec.StartSector);
}

int QueueConvertMbrGpt(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.ConvertMbrGpt(op.DiskIndex, op.IsMBR, op.StartSector);
}

void EventConvertMbrGpt(const OptView& v, ExecuteEvent* pEvent)
{
    // One type covers both directions, so the feature is set here and the row leaves its own field
    // out.
    pEvent->pszFeature = v.pRec->Value == 1 ? "2gpt" : "2mbr";
}

}  // namespace

extern const OptTypeRow kRowConvertMbrGpt = {
    .nType = Opt_ConvertMbrGpt, .pfnExecutor = _ConvertMbrGpt, .eLock = Lock_WholeDisk,
    .pfnDisplayKind = KindConvertMbrGpt, .pfnNameKey = NameConvertMbrGpt, .pDetail = &kDescDiskSize,
    .pfnDump = DumpConvertMbrGpt, .pszEventGroup = "disk", .pfnEvent = EventConvertMbrGpt,
    .bWinPENoDiskLock = true, .pfnLineWrite = LineConvertMbrGpt, .arrLineKeys = {L"DiskIndex", L"IsMBR", L"StartSector"},
    .pfnLineQueue = QueueConvertMbrGpt};

namespace {

const DescBlock kDescInitDisk = {{{kWordDisk, T_RecordDisk}, {kWordSize, T_DiskSize}, {L"0090", T_DiskStyle}}};

const DumpBlock kDumpInitDisk = {
    "Init Disk", kFirst, kRest, {{kHD, S_RecordDisk}, {kDZ, S_DiskSize}, {"Disk Style\t\t", S_DiskStyle}}};

void LineInitDisk(const HandoffView& v, CHandoffLine* pLine)
{
    // As for the MBR/GPT conversion, Value 0 becomes IsMBR 1 and anything else becomes 0.
    // QueueInitDisk gives the number to InitDisk unchanged.
    pLine->Int(L"IsMBR", v.rec.Value == 0 ? 1 : 0);
}

int QueueInitDisk(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.InitDisk(op.DiskIndex, op.IsMBR);
}

// The style is read from the disk in the record's own snapshot, and not from Value as LineInitDisk
// does. If the record has no snapshot, or the snapshot does not hold the disk, the label is "mbr".
void EventInitDisk(const OptView& v, ExecuteEvent* pEvent)
{
    const OperationRecord& rec = *v.pRec;
    IDisk* pDisk = rec.Snapshot ? rec.Snapshot->GetDisk(rec.DiskIndex) : nullptr;
    AddEventLabel(pEvent, pDisk && pDisk->IsGpt() ? "gpt" : "mbr");
}

}  // namespace

extern const OptTypeRow kRowInitDisk = {
    .nType = Opt_InitDisk, .pfnExecutor = _InitDisk, .eLock = Lock_WholeDisk, .nDisplayKind = 29,
    .pszNameKey = L"0091", .pDetail = &kDescInitDisk, .pDump = &kDumpInitDisk, .pszEventGroup = "disk",
    .pszEventFeature = "ini", .pfnEvent = EventInitDisk, .pfnLineWrite = LineInitDisk,
    .arrLineKeys = {L"DiskIndex", L"IsMBR"}, .pfnLineQueue = QueueInitDisk};

namespace {

const DescBlock kDescQuickPart = {{{L"1153", T_QuickDisk}, {L"1152", T_DiskSize}, {L"1151", T_QuickCount}}};

void EventQuickPart(const OptView& v, ExecuteEvent* pEvent)
{
    // NewStartSector serves as a flag in this type, not as a place on the disk: nonzero means MBR
    // and 0 means GPT. The cast keeps only its low 32 bits, so the flag must lie there.
    AddEventLabel(pEvent, static_cast<int32_t>(v.pRec->NewStartSector) ? "mbr" : "gpt");
}

}  // namespace

// Its LockId counts the new partitions.
extern const OptTypeRow kRowQuickPart = {
    .nType = Opt_QuickPart, .pfnExecutor = _QuickPart, .eLock = Lock_WholeDisk, .nDisplayKind = 31,
    .pszNameKey = L"1129", .pDetail = &kDescQuickPart, .pszEventGroup = "disk", .pszEventFeature = "quickp",
    .pfnEvent = EventQuickPart, .bLockIdNoLock = true, .bLocksKeptAfterRun = true};

namespace {

// The alignment line appears only in this detail; kDumpAlignDisk shows just the disk and its size.
const DescBlock kDescAlignDisk = {{{kWordDisk, T_RecordDisk}, {kWordSize, T_DiskSize}, {L"0056", T_AlignValue}}};

const DumpBlock kDumpAlignDisk = {
    "Align All Partitions", kFirst, kRest, {{kHD, S_RecordDisk}, {kDZ, S_DiskSize}}};

// Value is the alignment in sectors, and the low 32 bits of Param go out as AllAlign.
// QueueAlignDisk passes both to AlignDisk in the same order, after the disk index.
void LineAlignDisk(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"AlignSector", v.rec.Value);
    pLine->Int(L"AllAlign", static_cast<int32_t>(static_cast<uint32_t>(v.rec.Param)));
}

int QueueAlignDisk(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.AlignDisk(op.DiskIndex, op.AlignSector, op.AllAlign);
}

}  // namespace

// Its locks are in the align-all lock list.
extern const OptTypeRow kRowAlignDisk = {
    .nType = Opt_AlignDisk, .pfnExecutor = _AlignDisk, .eLock = Lock_AlignAll, .nDisplayKind = 32,
    .pszNameKey = L"1710", .pDetail = &kDescAlignDisk, .pDump = &kDumpAlignDisk, .pszEventGroup = "disk",
    .pszEventFeature = "align-all-part", .bLockIdNoLock = true, .bMovesInOwnStage = true,
    .pfnLineWrite = LineAlignDisk,
    .arrLineKeys = {L"DiskIndex", L"AlignSector", L"AllAlign"}, .pfnLineQueue = QueueAlignDisk};

// Split and merge (and the carve a split queues), with the builders their
// rows name.
#include "engine/core/snaplookup.h"
#include "engine/fs/fstable.h"
#include "engine/ops/handoff.h"
#include "engine/ops/optrows.h"

// The executors of these rows that nothing else calls (engine/exec).
int _Split(COperation& op, OperationRecord& rec, IProgress& progress);
int _Merge(COperation& op, OperationRecord& rec, IProgress& progress);

namespace {

const wchar_t* NameSplit(const OptView& v)
{
    SplitParts x;
    return GetSplitParts(v, &x) && x.bExtended ? L"0082" : L"0083";
}

const DescBlock kDescSplitCreate = {{{kWordDisk, T_Disk, Role_SplitKept},
                                     {kWordLetter, T_Letter, Role_SplitNew},
                                     {kWordFs, T_Fs, Role_SplitNew},
                                     {kWordLabel, T_Label, Role_SplitNew},
                                     {kWordSize, T_Size, Role_SplitNew}}};

const DescBlock kDescSplitPlain = {{{kWordDisk, T_Disk, Role_SplitKept},
                                    {kWordLetter, T_Letter, Role_SplitKept},
                                    {kWordFs, T_Fs, Role_SplitKept},
                                    {kWordLabel, T_Label, Role_SplitKept},
                                    {L"0080", T_Size, Role_SplitKept},
                                    {L"0081", T_Size, Role_SplitNew}}};

const DescBlock* DescSplit(const OptView& v)
{
    SplitParts x;
    if (!GetSplitParts(v, &x))
        return nullptr;
    return x.bExtended ? &kDescSplitCreate : &kDescSplitPlain;
}

const DumpBlock kDumpSplitCreate = {
    "Split and Create", kRest, kRest,
    {{kHD, S_Disk, Role_SplitKept}, {kDL, S_Letter, Role_SplitNew}, {kFS, S_Fs, Role_SplitNew}, {kSZ, S_Size, Role_SplitNew}}};

const DumpBlock kDumpSplitPlain = {
    "Split Partition", kRest, kRest,
    {{kHD, S_Disk, Role_SplitKept}, {kDL, S_Letter, Role_SplitKept}, {kFS, S_Fs, Role_SplitKept},
     {"Old partition size:\t", S_Size, Role_SplitKept}, {"New partition size:\t", S_Size, Role_SplitNew}}};

const DumpBlock* DumpSplit(const OptView& v)
{
    SplitParts x;
    if (!GetSplitParts(v, &x))
        return nullptr;
    return x.bExtended ? &kDumpSplitCreate : &kDumpSplitPlain;
}

void LineSplit(const HandoffView& v, CHandoffLine* pLine)
{
    const SplitBlock* pBlock = reinterpret_cast<const SplitBlock*>(static_cast<uintptr_t>(v.rec.Param));
    if (!pBlock) {
        pLine->Refuse(L"the split record has no request");
        return;
    }
    const SplitRequest& r = pBlock->req;
    pLine->Int(L"StartSector", r.StartSector);
    pLine->Int(L"TotalSector", r.TotalSector);
    pLine->Int(L"NewStartSector", r.NewStartSector);
    pLine->Int(L"NewTotalSector", r.NewTotalSector);
    if (r.ExtendedSize > 0) {
        pLine->Int(L"IsPrimary", r.IsPrimary);
        pLine->Char(L"DriveLetter", r.DriveLetter);
        pLine->Int(L"FileSysType", r.FileSysType);
        size_t n = 0;
        while (n < kHandoffLabelChars && r.Label[n])
            ++n;
        pLine->Text(L"Label", std::wstring(r.Label, n));
        pLine->Int(L"IsSbys", 1);
    }
    pLine->Int(L"SSD", v.rec.Value);
}

int QueueSplit(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    SplitRequest req = ZeroedRequest<SplitRequest>();
    req.nDiskIndex = op.DiskIndex;
    req.StartSector = op.StartSector;
    req.TotalSector = op.TotalSector;
    req.NewStartSector = op.NewStartSector;
    req.NewTotalSector = op.NewTotalSector;
    req.SSD = op.SSD;
    if (op.IsSbys) {
        req.ExtendedSize = op.NewTotalSector;
        req.IsPrimary = op.IsPrimary;
        req.DriveLetter = op.DriveLetter;
        CopyLabel(req.Label, op.Label);
        req.FileSysType = op.FileSysType;
    }
    return o.Split(req);
}

void EventSplit(const OptView& v, ExecuteEvent* pEvent)
{
    // The record keeps the split request's SSD flag in Value.
    AddEventLabel(pEvent, SsdLabel(v.pRec->Value));
}

}  // namespace

extern const OptTypeRow kRowSplit = {
    .nType = Opt_Split, .pfnExecutor = _Split, .nDisplayKind = 20, .pfnNameKey = NameSplit, .pfnDetail = DescSplit,
    .pfnDump = DumpSplit, .pszEventGroup = "part", .pszEventFeature = "split-part", .pfnEvent = EventSplit,
    .eParam = Param_Split, .eCheck = Check_Always, .pfnLineWrite = LineSplit,
    .arrLineKeys = {L"DiskIndex", L"StartSector", L"TotalSector", L"NewStartSector", L"NewTotalSector", L"SSD"},
    .pfnLineQueue = QueueSplit};

namespace {

const DescBlock kDescMergeBlock = {{{kWordDisk, T_Disk, Role_Merged},
                                    {kWordLetter, T_Letter, Role_Merged},
                                    {kWordFs, T_FsText, Role_Merged},
                                    {kWordLabel, T_Label, Role_Merged},
                                    {kWordSize, T_MergeSize}}};

const DescBlock* DescMerge(const OptView& v)
{
    MergeParts x;
    return GetMergeParts(v, &x) ? &kDescMergeBlock : nullptr;
}

const DumpBlock kDumpMergeBlock = {
    "Merge Partitions", kRest, kRest,
    {{kHD, S_Disk}, {kDL, S_Letter, Role_Merged}, {kFS, S_FsText, Role_Merged}, {kSZ, S_MergeSize}}};

const DumpBlock* DumpMerge(const OptView& v)
{
    MergeParts x;
    return GetMergeParts(v, &x) && v.pNew ? &kDumpMergeBlock : nullptr;
}

void LineMerge(const HandoffView& v, CHandoffLine* pLine)
{
    const MergeParam* pParam = reinterpret_cast<const MergeParam*>(static_cast<uintptr_t>(v.rec.Param));
    if (!pParam) {
        pLine->Refuse(L"the merge record has no request");
        return;
    }
    pLine->Char(L"DriveLetter", pParam->chLetter);
    pLine->Int(L"StartSector", pParam->nFirstStart);
    pLine->Int(L"NewStartSector", pParam->nSecondStart);
    pLine->Int(L"NewTotalSector", pParam->nFreeStart);
    pLine->Int(L"bRight", v.rec.Value);
}

int QueueMerge(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    // The merged partition and its letter, the one it takes in, the free
    // region it takes in.
    MergeParam param{.nDiskIndex = op.DiskIndex, .chLetter = op.DriveLetter, .nFirstStart = op.StartSector,
                     .nSecondStart = op.NewStartSector, .nFreeStart = op.NewTotalSector, .bRight = op.bRight};
    return o.Merge(param);
}

}  // namespace

extern const OptTypeRow kRowMerge = {
    .nType = Opt_Merge, .pfnExecutor = _Merge, .nDisplayKind = 21, .pszNameKey = L"0084", .pfnDetail = DescMerge,
    .pfnDump = DumpMerge, .pszEventGroup = "part", .pszEventFeature = "merge-part",
    .eParam = Param_Merge, .bFrozenRun = true, .eCheck = Check_Always, .bCheckUnlocked = true,
    .pfnLineWrite = LineMerge,
    .arrLineKeys = {L"DiskIndex", L"DriveLetter", L"StartSector", L"NewStartSector", L"NewTotalSector",
                    L"bRight"},
    .pfnLineQueue = QueueMerge};

// Queued as a split; a record of its own kind would be checked like one.
extern const OptTypeRow kRowCarveCreate = {
    .nType = Opt_CarveCreate, .nDisplayKind = 35, .eCheck = Check_Always};

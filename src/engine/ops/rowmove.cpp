// Move and resize: the row and the builders it names.
#include "engine/core/snaplookup.h"
#include "engine/fs/fstable.h"
#include "engine/ops/handoff.h"
#include "engine/ops/optrows.h"

namespace {

// The move record's comparison of the moved partition with the old one.
bool StartChanged(const OptView& v)
{
    return v.pMoved && v.pOld && v.pMoved->GetStartSector() != v.pOld->GetStartSector();
}

bool SizeChanged(const OptView& v)
{
    return v.pMoved && v.pOld && v.pMoved->GetTotalSector() != v.pOld->GetTotalSector();
}

int KindMovsize(const OptView& v)
{
    if (FirstParamWord(v.pRec) != 0)
        return 27;
    if (v.pRec->NewStartSector == v.pRec->StartSector)
        return 9;
    if (v.pMoved && v.pOld && v.pMoved->GetTotalSector() != v.pOld->GetTotalSector())
        return 10;
    return 8;
}

const wchar_t* NameMovsize(const OptView& v)
{
    const int32_t nAlign = FirstParamWord(v.pRec);
    if (nAlign != 0 && nAlign != 1)
        return L"0057";
    const bool bSizeChanged = SizeChanged(v), bStartChanged = StartChanged(v);
    if (bSizeChanged && !bStartChanged)
        return L"0059";
    if (bStartChanged && !bSizeChanged)
        return L"0060";
    return L"0061";
}

// A move shows the moved partition against the old one.
const DescBlock kDescAlignMove = {{{kWordLetter, T_Letter, Role_Moved}, {L"0056", T_AlignWord}}};

const DescBlock kDescResize = {{{kWordDisk, T_Disk, Role_Moved},
                                {kWordLetter, T_Letter, Role_Moved},
                                {kWordFs, T_MoveFs, Role_Old, Role_Moved},
                                {kWordLabel, T_Label, Role_Moved},
                                {kWordSize, T_SizeChange, Role_Old, Role_Moved},
                                {kWordCluster, T_MoveCluster, Role_Old, Role_Moved}}};

const DescBlock kDescMove = {{{kWordDisk, T_Disk, Role_Moved},
                              {kWordLetter, T_Letter, Role_Moved},
                              {kWordFs, T_MoveFs, Role_Old, Role_Moved},
                              {kWordLabel, T_Label, Role_Moved},
                              {kWordSize, T_Size, Role_Moved},
                              {kWordStart, T_StartChange, Role_Old, Role_Moved}}};

const DescBlock kDescMoveResize = {{{kWordDisk, T_Disk, Role_Moved},
                                    {kWordLetter, T_Letter, Role_Moved},
                                    {kWordFs, T_MoveFs, Role_Old, Role_Moved},
                                    {kWordLabel, T_Label, Role_Moved},
                                    {kWordSize, T_SizeChange, Role_Old, Role_Moved},
                                    {kWordStart, T_StartChange, Role_Old, Role_Moved},
                                    {kWordCluster, T_MoveCluster, Role_Old, Role_Moved}}};

const DescBlock* DescMovsize(const OptView& v)
{
    const int32_t nAlign = FirstParamWord(v.pRec);
    if (nAlign != 0 && nAlign != 1)
        return &kDescAlignMove;
    const bool bSizeChanged = SizeChanged(v), bStartChanged = StartChanged(v);
    if (bSizeChanged && !bStartChanged)
        return &kDescResize;
    if (bStartChanged && !bSizeChanged)
        return &kDescMove;
    return &kDescMoveResize;
}

// A move, a resize and both show the moved partition against the old one.
const DumpBlock kDumpMove = {
    "Moving Partition", kFirst, kRest,
    {{kHD, S_Disk, Role_Moved}, {kDL, S_Letter, Role_Moved}, {kFS, S_FsText, Role_Moved}, {kPL, S_Label, Role_Moved},
     {kSZ, S_Size, Role_Moved}, {kSS, S_StartMove, Role_Old, Role_Moved}, {kTS, S_Total, Role_Moved},
     {kCS, S_Cluster, Role_Moved}}};

const DumpBlock kDumpResize = {
    "Resizing Partition", kFirst, kRest,
    {{kHD, S_Disk, Role_Moved}, {kDL, S_Letter, Role_Moved}, {kFS, S_FsText, Role_Moved}, {kPL, S_Label, Role_Moved},
     {kSZ, S_SizeChange, Role_Old, Role_Moved}, {kSS, S_Start, Role_Moved}, {kTS, S_TotalChange, Role_Old, Role_Moved},
     {kCS, S_ClusterChange, Role_Old, Role_Moved}}};

const DumpBlock kDumpMoveResize = {
    "Moving and Resizing Partition", kFirst, kRest,
    {{kHD, S_Disk, Role_Moved}, {kDL, S_Letter, Role_Moved}, {kFS, S_FsText, Role_Moved}, {kPL, S_Label, Role_Moved},
     {kSZ, S_SizeChange, Role_Old, Role_Moved}, {kSS, S_StartMove, Role_Old, Role_Moved},
     {kTS, S_TotalChange, Role_Old, Role_Moved}, {kCS, S_ClusterChange, Role_Old, Role_Moved}}};

const DumpBlock* DumpMovsize(const OptView& v)
{
    const auto start = [](IPart* p) { return p ? p->GetStartSector() : 0; };
    const auto total = [](IPart* p) { return p ? p->GetTotalSector() : 0; };
    const bool bStart = start(v.pOld) != start(v.pMoved);
    const bool bTotal = total(v.pOld) != total(v.pMoved);
    if (bStart && !bTotal)
        return &kDumpMove;
    if (bTotal && !bStart)
        return &kDumpResize;
    return &kDumpMoveResize;
}

void LineMovsize(const HandoffView& v, CHandoffLine* pLine)
{
    const OperationRecord& rec = v.rec;
    pLine->Int(L"StartSector", rec.StartSector);
    IPart* pNew = FindPart(rec.Snapshot, rec.DiskIndex, rec.NewStartSector);
    if (!pNew) {
        pLine->Refuse(L"the moved partition is not in its layout");
        return;
    }
    pLine->Int(L"NewStartSector", rec.NewStartSector);
    pLine->Int(L"NewTotalSector", pNew->GetTotalSector());
    pLine->Int(L"SSD", ParamWord32(rec, 0));
    pLine->Int(L"ResizeType", rec.SubKind);
    pLine->Int(L"GA", static_cast<int32_t>(rec.GA));
}

int QueueMovsize(COperation& o, ConfigOperation& op, IPart** ppPlaced, int64_t* pRequested)
{
    *pRequested = op.NewStartSector;
    return o.MoveResize(op.DiskIndex, op.StartSector, op.NewStartSector, op.NewTotalSector, ppPlaced, 0, op.SSD, 0,
                        op.ResizeType, static_cast<uint64_t>(op.GA));
}

bool FoldsMovsize(const OperationRecord& N, const OperationRecord& P)
{
    // A move that asked for no alignment folds into the move before it on
    // its disk, whichever partition that one moved.
    if (N.Type != P.Type || N.DiskIndex != P.DiskIndex)
        return false;
    return N.StartSector == P.StartSector ||
           (P.Param && *reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(P.Param)) == 0);
}

OptFold FoldMovsize(FoldView& v)
{
    const OperationRecord& N = v.N;
    OperationRecord& P = v.P;
    IPart* pInitial = v.pInitial;
    IPart* Q = FindPart(N.Snapshot, N.DiskIndex, N.NewStartSector);
    if (Q && pInitial && Q->GetStartSector() == pInitial->GetStartSector() &&
        Q->GetTotalSector() == pInitial->GetTotalSector()) {
        P.GA = N.GA;
        return Fold_DropBoth;
    }
    IPart* R = FindPart(P.Snapshot, P.DiskIndex, P.NewStartSector);
    if (!Q || !R || Q->GetTableIndex() != R->GetTableIndex())
        return Fold_KeepBoth;
    R->SetStartSector(Q->GetStartSector());
    R->SetTotalSector(Q->GetTotalSector());
    R->SetEntryTotalSector(Q->GetEntryTotalSector());
    R->SetFileSystem(Q->GetFileSystem());
    R->SetClusterSectors(Q->GetClusterSectors());
    if (R->GetPartManager())
        R->GetPartManager()->RefreshUnallocated(0);
    P.NewStartSector = Q->GetStartSector();
    P.GA = N.GA;
    const wchar_t* pszKey = L"0018";
    const wchar_t* pszEnglish = L"Move and resize partition %c: on disk %d";
    if (pInitial && R->GetStartSector() == pInitial->GetStartSector()) {
        pszKey = L"0016";
        pszEnglish = L"Resize partition %c: on disk %d";
    } else if (pInitial && R->GetTotalSector() == pInitial->GetTotalSector()) {
        pszKey = L"0017";
        pszEnglish = L"Move partition %c: on disk %d";
    }
    IDisk* pDisk = R->GetDisk();
    v.strText =
        FormatCheckedKey(pszKey, "cd", pszEnglish, R->GetDirveLetter(), (pDisk ? pDisk->GetDiskIndex() : P.DiskIndex) + 1);
    if (v.ppPart)
        *v.ppPart = R;
    return Fold_DropNew;
}

// How a move compares the partition before and after, for the event.
const char* MoveLabel(IPart* pOld, IPart* pNew)
{
    if (!pOld || !pOld->IsBoot())
        return "move-";
    if (pNew && pNew->GetStartSector() == pOld->GetStartSector())
        return "move0";
    return "move1";
}

void EventMovsize(const OptView& v, ExecuteEvent* pEvent)
{
    const OperationRecord& rec = *v.pRec;
    pEvent->bSend = rec.GA != 0;
    if (!pEvent->bSend)
        pEvent->pszGroup = nullptr;
    switch (rec.SubKind) {
    case 2:
        pEvent->pszFeature = "allo-space";
        break;
    case 3:
        pEvent->pszFeature = "align-part";
        break;
    case 4:
        pEvent->pszFeature = "merge-part";
        break;
    case 5:
        pEvent->pszFeature = "resize-allo-space";
        AddEventLabel(pEvent, "optssd0");
        AddEventLabel(pEvent, "move-");
        AddEventLabel(pEvent, "assign1");
        break;
    default:
        pEvent->pszFeature = rec.SubKind == 1 ? "move-part" : "resize-part";
        AddEventLabel(pEvent, SsdLabel(ParamWord32(rec, 0)));
        AddEventLabel(pEvent, MoveLabel(v.pOld, v.pMoved));
        AddEventLabel(pEvent, "assign0");
        break;
    }
}

}  // namespace

extern const OptTypeRow kRowMovsize = {
    .nType = Opt_Movsize, .pfnExecutor = _Movsize, .pfnDisplayKind = KindMovsize, .pfnNameKey = NameMovsize,
    .pfnDetail = DescMovsize, .pfnDump = DumpMovsize, .pszEventGroup = "part", .pfnEvent = EventMovsize,
    .pfnFolds = FoldsMovsize, .pfnFold = FoldMovsize, .eParam = Param_Words, .bSizesOwnPart = true,
    .bWinPESystemFree = true, .bStageAfterRun = true, .bSyncsWithSystem = true, .eCheck = Check_Rewritten,
    .pfnLineWrite = LineMovsize,
    .arrLineKeys = {L"DiskIndex", L"StartSector", L"NewStartSector", L"NewTotalSector", L"SSD", L"ResizeType",
                    L"GA"},
    .pfnLineQueue = QueueMovsize};

// Conversions of a partition: to NTFS or between primary and logical (one
// type by its value), and primary/logical by its own type.
#include "engine/core/snaplookup.h"
#include "engine/fs/fstable.h"
#include "engine/ops/handoff.h"
#include "engine/ops/optrows.h"

// The executors of these rows that nothing else calls (engine/exec).
int _ConvertPrilog(COperation& op, OperationRecord& rec, IProgress& progress);

namespace {

// A nonzero Value gives 13 before any partition is looked at, so a conversion to NTFS needs no
// pMoved. With Value 0 a primary moved partition gives 11, while a logical one, or none at all,
// gives 12.
int KindConvert(const OptView& v)
{
    if (v.pRec->Value)
        return 13;
    return (v.pMoved && v.pMoved->IsPrimary()) ? 11 : 12;
}

// Value is tested first here too, but the type is then read from pNew, not pMoved. Without a pNew
// the result is L"0065", the key for a change to logical. NameConvertPrilog uses the same two
// keys, so both rows share their wording.
const wchar_t* NameConvert(const OptView& v)
{
    return v.pRec->Value ? L"0063" : ((v.pNew && v.pNew->IsPrimary()) ? L"0064" : L"0065");
}

const DescBlock kDescToPrilog = {{{kWordDisk, T_Disk}, {kWordLetter, T_Letter}, {kWordLabel, T_Label}, {kWordType, T_Primary}}};

const DescBlock kDescToNtfs = {
    {{kWordDisk, T_Disk}, {kWordLetter, T_Letter}, {kWordLabel, T_Label}, {kWordFs, T_FsChange, Role_Old, Role_New}, {kWordSize, T_Size}}};

// This split by Value has to agree with NameConvert, or the name would speak of one conversion and
// the detail of the other. Only the block for NTFS has a file system line with an old and a new
// role.
const DescBlock* DescConvert(const OptView& v)
{
    return v.pRec->Value == 0 ? &kDescToPrilog : &kDescToNtfs;
}

const DumpBlock kDumpConvert = {
    "Converting Primary/Logical", kFirst, kRest,
    {{kHD, S_Disk, Role_Moved}, {kDL, S_Letter, Role_Moved}, {kFS, S_Fs, Role_Moved}, {kPL, S_Label, Role_Moved},
     {kSZ, S_SizeChange, Role_Old, Role_Moved}, {kSS, S_StartMove, Role_Old, Role_Moved},
     {kTS, S_TotalChange, Role_Old, Role_Moved}, {kCS, S_ClusterChange, Role_Old, Role_Moved},
     {kLP, S_PrimaryChange, Role_Moved}}};

// Value goes out as ToNtfs, and QueueConvert hands ToNtfs back as the third argument of Convert,
// so 0 keeps its meaning of a primary/logical change on both sides.
void LineConvert(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"StartSector", v.rec.StartSector);
    pLine->Int(L"ToNtfs", v.rec.Value);
}

int QueueConvert(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.Convert(op.DiskIndex, op.StartSector, op.ToNtfs);
}

// N is the later record and P the earlier. Both must name the same disk and start sector: two
// changes at sector 2048 of disk 1 meet, but not if either one has Value 1.
bool FoldsConvert(const OperationRecord& N, const OperationRecord& P)
{
    // A conversion to NTFS and a primary/logical change share a type but
    // not a meaning; only two primary/logical changes meet.
    return N.Type == P.Type && N.DiskIndex == P.DiskIndex && N.StartSector == P.StartSector && N.Value == 0 &&
           P.Value == 0;
}

// The type after N is compared with the type at the very start. A primary partition made logical
// by P and primary again by N is back where it began, so both records go. If the types differ, or
// either partition is absent, only N goes. The tests against 0 make any two nonzero results count
// as the same type.
OptFold FoldConvert(FoldView& v)
{
    if (v.pResN && v.pInitial && (v.pResN->IsPrimary() != 0) == (v.pInitial->IsPrimary() != 0))
        return Fold_DropBoth;
    return Fold_DropNew;
}

}  // namespace

extern const OptTypeRow kRowConvert = {
    .nType = Opt_Convert, .pfnExecutor = _Convert, .pfnDisplayKind = KindConvert, .pfnNameKey = NameConvert,
    .pfnDetail = DescConvert, .pDump = &kDumpConvert, .pszEventGroup = "part", .pszEventFeature = "n2f",
    .pfnFolds = FoldsConvert, .pfnFold = FoldConvert, .bMountedWithValue = true, .pfnLineWrite = LineConvert,
    .arrLineKeys = {L"DiskIndex", L"StartSector", L"ToNtfs"}, .pfnLineQueue = QueueConvert};

namespace {

// Value holds the target here: nonzero means logical, as LineConvertPrilog writes it under
// IsLogical. In the row above, a nonzero Value means NTFS instead.
const wchar_t* NameConvertPrilog(const OptView& v)
{
    return v.pRec->Value ? L"0065" : L"0064";
}

const DescBlock kDescConvertPrilogBlock = {{{kWordDisk, T_Disk, Role_Moved},
                                            {kWordLetter, T_LetterBare, Role_Moved},
                                            {L"0079", T_PrilogFrom},
                                            {kWordFs, T_Fs, Role_Old},
                                            {kWordLabel, T_Label, Role_Moved},
                                            {kWordSize, T_Size, Role_Moved}}};

// Most lines of the block read the moved partition, so without one there is no detail at all.
// DumpConvertPrilog keeps the same rule.
const DescBlock* DescConvertPrilog(const OptView& v)
{
    return v.pMoved ? &kDescConvertPrilogBlock : nullptr;
}

const DumpBlock kDumpConvertPrilogBlock = {
    "Convert PriLog", kRest, kRest,
    {{kHD, S_Disk, Role_Moved}, {kDL, S_LetterBare, Role_Moved}, {"Convert from:\t\t", S_PrilogFrom},
     {kFS, S_Fs, Role_Old}, {kSZ, S_Size, Role_Moved}}};

const DumpBlock* DumpConvertPrilog(const OptView& v)
{
    return v.pMoved ? &kDumpConvertPrilogBlock : nullptr;
}

void LineConvertPrilog(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"StartSector", v.rec.StartSector);
    pLine->Int(L"IsLogical", v.rec.Value);
    pLine->Int(L"IsEqualSrc", v.rec.IsEqualSrc);
}

int QueueConvertPrilog(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    // ConvertPrilog takes an address for this value, but nothing here reads it afterwards; the
    // caller gets only the return code.
    int64_t nNewStart = 0;
    return o.ConvertPrilog(op.DiskIndex, op.StartSector, op.IsLogical, &nNewStart, op.IsEqualSrc);
}

void EventConvertPrilog(const OptView& v, ExecuteEvent* pEvent)
{
    // The feature is named from the type before the change: an old primary partition reports
    // "cvt2logic". A logical one, or no old partition, reports "cvt2prim". The row sets no fixed
    // feature because this line supplies it.
    pEvent->pszFeature = v.pOld && v.pOld->IsPrimary() ? "cvt2logic" : "cvt2prim";
}

}  // namespace

extern const OptTypeRow kRowConvertPrilog = {
    .nType = Opt_ConvertPrilog, .pfnExecutor = _ConvertPrilog, .nDisplayKind = 35, .pfnNameKey = NameConvertPrilog,
    .pfnDetail = DescConvertPrilog, .pfnDump = DumpConvertPrilog, .pszEventGroup = "part",
    .pfnEvent = EventConvertPrilog, .pfnLineWrite = LineConvertPrilog,
    .arrLineKeys = {L"DiskIndex", L"StartSector", L"IsLogical", L"IsEqualSrc"}, .pfnLineQueue = QueueConvertPrilog};

// A partition's attributes: label, letter, hidden, active, type, serial number,
// and BitLocker switched off, with the builders their rows name.
#include <cwchar>

#include "engine/core/snaplookup.h"
#include "engine/fs/fstable.h"
#include "engine/ops/handoff.h"
#include "engine/ops/optrows.h"

// The executors of these rows that nothing else calls (engine/exec).
int _SetLabel(COperation& op, OperationRecord& rec, IProgress& progress);
int _ChangeLetter(COperation& op, OperationRecord& rec, IProgress& progress);
int _SetHide(COperation& op, OperationRecord& rec, IProgress& progress);
int _SetActive(COperation& op, OperationRecord& rec, IProgress& progress);
int _ChangePartType(COperation& op, OperationRecord& rec, IProgress& progress);
int _ChangeSerial(COperation& op, OperationRecord& rec, IProgress& progress);

namespace {

const DescBlock kDescSetLabel = {{{kWordLetter, T_Letter}, {kWordLabel, T_Label, Role_Old}, {L"0050", T_Label}}};

const DumpBlock kDumpSetLabel = {
    "Setting Partition Label", kFirst, kRest,
    {{kHD, S_Disk}, {kDL, S_Letter}, {kFS, S_Fs}, {kPL, S_LabelChange, Role_Old, Role_New}, {kSZ, S_Size},
     {kSS, S_Start}}};

// Writes the label found in the record's own snapshot, that is, the one after the change, so
// queuing the line again asks for the same result. Nothing is written when StartAndPart fails.
void LineSetLabel(const HandoffView& v, CHandoffLine* pLine)
{
    if (StartAndPart(v, pLine))
        pLine->Text(L"Label", PartLabel(v.pPart));
}

// The two unnamed outputs report where a new partition landed; a label change places none, so they
// stay untouched.
int QueueSetLabel(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.SetLabel(op.DiskIndex, op.StartSector, op.Label);
}

// Folds two label changes into one. With "A" before P and "B" set by P, a new "A" cancels both, a
// new "C" makes P set "C", and a new "B" is dropped with P unchanged.
OptFold FoldSetLabel(FoldView& v)
{
    if (!v.pResN || !v.pResP)
        return Fold_DropNew;
    // Compared with the label before P first, since returning to it leaves nothing to do. Without
    // pInitial the pair cannot be recognised as cancelled.
    if (v.pInitial && std::wcscmp(v.pResN->GetLabel(), v.pInitial->GetLabel()) == 0)
        return Fold_DropBoth;
    if (std::wcscmp(v.pResN->GetLabel(), v.pResP->GetLabel()) != 0) {
        // The label has to be copied into P's snapshot because N is about to be undone. The text
        // is rebuilt from it so that the list shows the final label.
        v.pResP->SetLabel(v.pResN->GetLabel());
        v.strText = FormatCheckedKey(L"0010", "cs", L"Set the label of partition %c: to \"%s\"",
                                     v.pResP->GetDirveLetter(), v.pResP->GetLabel());
    }
    return Fold_DropNew;
}

}  // namespace

// No pfnFolds is given, so FoldSetLabel is reached only for two label records on the same
// partition.
extern const OptTypeRow kRowSetLabel = {
    .nType = Opt_SetLabel, .pfnExecutor = _SetLabel, .nDisplayKind = 3, .pszNameKey = L"0051",
    .pDetail = &kDescSetLabel, .pDump = &kDumpSetLabel, .pszEventGroup = "part", .pszEventFeature = "chg-label",
    .pfnFold = FoldSetLabel, .bPartitionStep = true, .bSyncsWithSystem = true, .pfnLineWrite = LineSetLabel,
    .arrLineKeys = {L"DiskIndex", L"StartSector", L"Label"}, .pfnLineQueue = QueueSetLabel};

namespace {

const DescBlock kDescChangeLetter = {
    {{kWordLetter, T_LetterChange, Role_Old, Role_New}, {kWordLabel, T_Label, Role_Old}, {kWordFs, T_FsText}}};

const DumpBlock kDumpChangeLetter = {
    "Changing Drive Letter", kFirst, kRest,
    {{kHD, S_Disk}, {kDL, S_LetterChange, Role_Old, Role_New}, {kFS, S_FsText}, {kPL, S_Label}, {kSZ, S_Size}}};

// Carries the letter after the change; the old one is not on the line.
void LineChangeLetter(const HandoffView& v, CHandoffLine* pLine)
{
    if (StartAndPart(v, pLine))
        pLine->Char(L"DriveLetter", v.pPart->GetDirveLetter());
}

int QueueChangeLetter(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.ChangeLetter(op.DiskIndex, op.StartSector, op.DriveLetter);
}

// Folds two letter changes. D: to E: and back to D: cancels both; D: to E: and then E: to F:
// leaves P as one change from D: to F:.
OptFold FoldChangeLetter(FoldView& v)
{
    if (!v.pResN || !v.pResP)
        return Fold_DropNew;
    const wchar_t chNew = v.pResN->GetDirveLetter();
    if (v.pInitial && chNew == v.pInitial->GetDirveLetter())
        return Fold_DropBoth;
    if (chNew != v.pResP->GetDirveLetter()) {
        // Keeps the free-letter list of P's snapshot in step with its partitions: the new letter
        // is taken and P's former one released. Both calls must precede SetDriveLetter, after
        // which pResP no longer knows the former letter.
        v.P.Snapshot->SetLetterFree(chNew, 0);
        v.P.Snapshot->SetLetterFree(v.pResP->GetDirveLetter(), 1);
        v.pResP->SetDriveLetter(chNew);
        // Names the letter before P, not P's own, because the folded record now spans both
        // changes. '*' stands in when there was no partition before P.
        v.strText = FormatCheckedKey(L"0011", "cc", L"Change drive letter %c: to %c:",
                                     v.pInitial ? v.pInitial->GetDirveLetter() : L'*', chNew);
    }
    return Fold_DropNew;
}

}  // namespace

// bPartitionStep stays false here, unlike in the label row, so the write fence does not treat this
// type as confined to its partition and tables.
extern const OptTypeRow kRowChangeLetter = {
    .nType = Opt_ChangeLetter, .pfnExecutor = _ChangeLetter, .nDisplayKind = 4, .pszNameKey = L"0052",
    .pDetail = &kDescChangeLetter, .pDump = &kDumpChangeLetter, .pszEventGroup = "part",
    .pszEventFeature = "chg-letter", .pfnFold = FoldChangeLetter, .bSyncsWithSystem = true,
    .pfnLineWrite = LineChangeLetter, .arrLineKeys = {L"DiskIndex", L"StartSector", L"DriveLetter"},
    .pfnLineQueue = QueueChangeLetter};

namespace {

// Judged by the state after the operation: 5 when the partition ends up hidden, 6 when it ends up
// visible or cannot be found.
int KindSetHide(const OptView& v)
{
    return (v.pNew && v.pNew->IsHidden()) ? 5 : 6;
}

// Uses the same test as KindSetHide and DumpSetHide, so picture, name and log title agree. Change
// the three together.
const wchar_t* NameSetHide(const OptView& v)
{
    return (v.pNew && v.pNew->IsHidden()) ? L"0053" : L"0054";
}

const DescBlock kDescSetHide = {{{kWordLetter, T_LetterChange, Role_Old, Role_New}, {kWordLabel, T_Label}, {kWordFs, T_FsText}}};

// Shared by both blocks below, which differ only in their title. It must stay above them, because
// objects in one source file are initialised in order of definition and the blocks read it while
// being built.
const std::vector<DumpLine> kHideLines = {{kHD, S_Disk}, {kDL, S_LetterChange, Role_Old, Role_New}, {kFS, S_FsText},
                                          {kPL, S_Label},  {kSZ, S_Size}, {kPS, S_PtStart, Role_Old}};

const DumpBlock kDumpHide = {"Hiding Partition", kFirst, kRest, kHideLines};

const DumpBlock kDumpUnhide = {"Unhiding Partition", kFirst, kRest, kHideLines};

const DumpBlock* DumpSetHide(const OptView& v)
{
    return (v.pNew && v.pNew->IsHidden()) ? &kDumpHide : &kDumpUnhide;
}

// Writes the state to reach, not a toggle, reduced to 1 or 0.
void LineSetHide(const HandoffView& v, CHandoffLine* pLine)
{
    if (StartAndPart(v, pLine))
        pLine->Int(L"IsHide", v.pPart->IsHidden() ? 1 : 0);
}

int QueueSetHide(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.SetHide(op.DiskIndex, op.StartSector, op.IsHide);
}

// Copies nothing into P, unlike the label and letter folds. There are only two states, so once P
// has switched the partition, N either switches it back or repeats P. From visible, hide then
// unhide drops both; hide then hide drops only the second.
OptFold FoldSetHide(FoldView& v)
{
    // Hide then unhide restores; hide then hide changes nothing more.
    if (v.pResN && v.pInitial && (v.pResN->IsHidden() != 0) == (v.pInitial->IsHidden() != 0))
        return Fold_DropBoth;
    return Fold_DropNew;
}

void EventSetHide(const OptView& v, ExecuteEvent* pEvent)
{
    // Works from the state before the operation, the reverse of the other builders: a partition
    // that was hidden is being unhidden. A missing old partition is reported as "hide".
    pEvent->pszFeature = v.pOld && v.pOld->IsHidden() ? "unhide" : "hide";
}

}  // namespace

// pszEventFeature is left out because EventSetHide sets it for each record.
extern const OptTypeRow kRowSetHide = {
    .nType = Opt_SetHide, .pfnExecutor = _SetHide, .pfnDisplayKind = KindSetHide, .pfnNameKey = NameSetHide,
    .pDetail = &kDescSetHide, .pfnDump = DumpSetHide, .pszEventGroup = "part", .pfnEvent = EventSetHide,
    .pfnFold = FoldSetHide, .bPartitionStep = true, .pfnLineWrite = LineSetHide,
    .arrLineKeys = {L"DiskIndex", L"StartSector", L"IsHide"}, .pfnLineQueue = QueueSetHide};

namespace {

const DescBlock kDescSetActive = {{{kWordDisk, T_Disk}, {kWordLetter, T_Letter}, {kWordLabel, T_Label}, {kWordFs, T_FsText}}};

const DumpBlock kDumpSetActive = {
    "Setting Active Partition", kFirst, kRest,
    {{kHD, S_Disk}, {kDL, S_Letter}, {kFS, S_FsText}, {kPL, S_Label}, {kSZ, S_Size}, {kPS, S_PtStart},
     {kPT, S_PtTotal}}};

// Needs only the record itself, so unlike its neighbours it does not refuse the line when the
// partition is missing.
void LineStart(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"StartSector", v.rec.StartSector);
}

int QueueSetActive(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.SetActive(op.DiskIndex, op.StartSector);
}

}  // namespace

// Without a pfnFold, a second record for the same partition is simply dropped, which loses nothing
// because the first already makes it active.
extern const OptTypeRow kRowSetActive = {
    .nType = Opt_SetActive, .pfnExecutor = _SetActive, .nDisplayKind = 7, .pszNameKey = L"0055",
    .pDetail = &kDescSetActive, .pDump = &kDumpSetActive, .pszEventGroup = "part", .pszEventFeature = "set-act",
    .bPartitionStep = true, .bSyncsWithSystem = true, .pfnLineWrite = LineStart,
    .arrLineKeys = {L"DiskIndex", L"StartSector"}, .pfnLineQueue = QueueSetActive};

namespace {

const DescBlock kDescChangePartType = {{{kWordLetter, T_Letter}, {kWordType, T_TypeChange, Role_Old, Role_New}}};

// A partition whose type byte or serial number changes.
const std::vector<DumpLine> kIdLines = {{kHD, S_Disk},  {kDL, S_Letter}, {kFS, S_FsText},
                                        {kPL, S_Label}, {kSZ, S_Size},   {kPS, S_PtStart, Role_Old}};

// Extends the shared kIdLines with the one line that differs, so kIdLines must be defined first.
const DumpBlock kDumpChangePartType = {"Change Partition Type", kFirst, kRest,
                                       Then(kIdLines, {"Partition Type:\t\t", S_TypeChange, Role_Old, Role_New})};

void LineChangePartType(const HandoffView& v, CHandoffLine* pLine)
{
    if (StartAndPart(v, pLine))
        pLine->Int(L"PartType", v.pPart->GetSystemId());
}

int QueueChangePartType(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    // Only the low byte is kept: a PartType of 263 (0x107) on the line would be queued as 7.
    return o.ChangePartType(op.DiskIndex, op.StartSector, static_cast<uint8_t>(op.PartType));
}

}  // namespace

// bNoLockTask keeps the lock pass from locking the volume, although the change is still fenced to
// the partition and its disk's tables.
extern const OptTypeRow kRowChangePartType = {
    .nType = Opt_ChangePartType, .pfnExecutor = _ChangePartType, .nDisplayKind = 22, .pszNameKey = L"0085",
    .pDetail = &kDescChangePartType, .pDump = &kDumpChangePartType, .pszEventGroup = "part",
    .pszEventFeature = "chg-partid", .bNoLockTask = true, .bPartitionStep = true,
    .pfnLineWrite = LineChangePartType, .arrLineKeys = {L"DiskIndex", L"StartSector", L"PartType"},
    .pfnLineQueue = QueueChangePartType};

namespace {

const DescBlock kDescChangeSerial = {{{kWordLetter, T_Letter}, {L"0086", T_Serial, Role_Old}, {L"0087", T_Serial}}};

const DumpBlock kDumpChangeSerial = {"Change Serial Number", kFirst, kRest,
                                     Then(kIdLines, {"Serial Number:\t\t", S_SerialChange, Role_Old, Role_New})};

void LineChangeSerial(const HandoffView& v, CHandoffLine* pLine)
{
    // Written as unsigned because a serial above 0x7FFFFFFF would come out negative as a signed
    // 32-bit number.
    if (StartAndPart(v, pLine))
        pLine->UInt(L"Serial", v.pPart->GetSerialNumber());
}

int QueueChangeSerial(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    return o.ChangeSerial(op.DiskIndex, op.StartSector, op.Serial);
}

}  // namespace

extern const OptTypeRow kRowChangeSerial = {
    .nType = Opt_ChangeSerial, .pfnExecutor = _ChangeSerial, .nDisplayKind = 23, .pszNameKey = L"0088",
    .pDetail = &kDescChangeSerial, .pDump = &kDumpChangeSerial, .pszEventGroup = "part",
    .pszEventFeature = "chg-serial", .bNoLockTask = true, .bPartitionStep = true,
    .pfnLineWrite = LineChangeSerial, .arrLineKeys = {L"DiskIndex", L"StartSector", L"Serial"},
    .pfnLineQueue = QueueChangeSerial};

namespace {

const DescBlock kDescTurnOffBitlocker = {{{kWordLetter, T_Letter, Role_Old}, {kWordLabel, T_Label, Role_Old}, {kWordFs, T_Bitlocker}}};

const DumpBlock kDumpTurnOffBitlocker = {
    "Turn off Bitlocker", kFirst, kRest,
    {{kHD, S_Disk}, {kDL, S_Letter, Role_Old}, {kFS, S_Bitlocker}, {kPL, S_Label}, {kSZ, S_Size}}};

// The row names no queue builder, so this line is not queued again after a restart and counts with
// the one before it.
void LineTurnOffBitlocker(const HandoffView& v, CHandoffLine* pLine)
{
    if (StartAndPart(v, pLine))
        pLine->Char(L"DriveLetter", v.pPart->GetDirveLetter());
}

// Decides only whether the event is sent: a zero GA suppresses it. The row names neither group nor
// feature.
void EventTurnOffBitlocker(const OptView& v, ExecuteEvent* pEvent)
{
    pEvent->bSend = v.pRec->GA != 0;
}

}  // namespace

// Switched off before anything else runs; the records after it are
// carried over a restart, and its line is read by the boot-time runner.
extern const OptTypeRow kRowTurnOffBitlocker = {
    .nType = Opt_TurnOffBitlocker, .nDisplayKind = 35, .pszNameKey = L"5500", .pDetail = &kDescTurnOffBitlocker,
    .pDump = &kDumpTurnOffBitlocker, .pfnEvent = EventTurnOffBitlocker, .bEndsLockPass = true, .bNoStep = true,
    .pfnLineWrite = LineTurnOffBitlocker, .arrLineKeys = {L"DiskIndex", L"StartSector", L"DriveLetter"}};

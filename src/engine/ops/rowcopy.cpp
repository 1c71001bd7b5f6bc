// Copies: a partition, a disk, and a partition's backup, with the builders
// their rows name.
#include "engine/core/snaplookup.h"
#include "engine/fs/fstable.h"
#include "engine/ops/handoff.h"
#include "engine/ops/optrows.h"

namespace {

// The second line stands one space further in.
const DescBlock kDescPartCopyBlock = {{{L"0043", T_Disk, Role_Old},
                                       {L"0044", T_DestDisk, Role_New, Role_New, L"  \t"},
                                       {kWordLetter, T_LetterChange, Role_Old, Role_Copy},
                                       {kWordLabel, T_Label, Role_Copy},
                                       {kWordSize, T_CopySize, Role_Old, Role_Copy}}};

// The copy is searched for in the record's own snapshot, by destination disk and new start sector.
// The block compares the source (Role_Old) with the copy (Role_Copy), so it is returned only when
// both exist.
const DescBlock* DescPartCopy(const OptView& v)
{
    const OperationRecord* pRec = v.pRec;
    IPart* pCopy = FindPart(pRec->Snapshot, pRec->DestDiskIndex, pRec->NewStartSector);
    return v.pOld && pCopy ? &kDescPartCopyBlock : nullptr;
}

const DumpBlock kDumpPartCopy = {"Copying Partition", kFirst, kFirst,
                                 {{"Source Disk Number:\t", S_Disk, Role_Old},
                                  {"Destination Disk Number:", S_DestDisk},
                                  {kDL, S_LetterChange, Role_Old, Role_Copy},
                                  {kSZ, S_CopySize, Role_Old, Role_Copy}}};

// Size, type and letter are read from the copy as it stands in the snapshot; the other values come
// from the record. QueuePartCopy reads the same keys back, so a key changed here must change there
// and in the row's arrLineKeys.
void LinePartCopy(const HandoffView& v, CHandoffLine* pLine)
{
    const OperationRecord& rec = v.rec;
    IPart* D = FindPart(rec.Snapshot, rec.DestDiskIndex, rec.NewStartSector);
    pLine->Int(L"DestDiskIndex", rec.DestDiskIndex);
    pLine->Int(L"StartSector", rec.StartSector);
    if (!D) {
        // The return has to follow the refusal, since the lines below read D. Two keys have
        // already been written by then, so a refused line is incomplete.
        pLine->Refuse(L"the copy is not in its layout");
        return;
    }
    pLine->Int(L"NewStartSector", rec.NewStartSector);
    pLine->Int(L"NewTotalSector", D->GetTotalSector());
    pLine->Int(L"IsPrimary", D->IsPrimary() ? 1 : 0);
    pLine->Char(L"DriveLetter", D->GetDirveLetter());
    pLine->Int(L"IsSbys", rec.Value);
    pLine->Int(L"IsEqualSrc", rec.IsEqualSrc);
    // Parameter words 0 to 3 go out in this order as SSD, MOS, LIKE and CLR. QueuePartCopy puts
    // them into b4KAlign, bMigrate, bDestToGpt and bClearDest, and EventPartCopy reads words 0 and
    // 1 by position, so the order is fixed.
    pLine->Int(L"SSD", ParamWord32(rec, 0));
    pLine->Int(L"MOS", ParamWord32(rec, 1));
    pLine->Int(L"LIKE", ParamWord32(rec, 2));
    pLine->Int(L"CLR", ParamWord32(rec, 3));
}

int QueuePartCopy(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    // The item starts as zeros, TakeCopyItem fills in the common fields, and the four flags are
    // set last so that the helper cannot overwrite them.
    DiskCopyPartItem item = ZeroedRequest<DiskCopyPartItem>();
    TakeCopyItem(item, op, op.StartSector, op.NewStartSector, op.NewTotalSector, op.IsPrimary, op.DriveLetter,
                 op.IsEqualSrc);
    item.b4KAlign = op.SSD;
    item.bMigrate = op.MOS;
    item.bDestToGpt = op.LIKE;
    item.bClearDest = op.CLR;
    return o.CopyPartition(&item);
}

// A plain copy from disk 0, sector 2048, gives false for that very place; with MOS set it gives
// true. The destination is not tested here.
bool LineTouchesPartCopy(const ConfigOperation& line, int32_t nDisk, int64_t nStart)
{
    // A copy reads its source; only a migration of it touches it.
    return line.DiskIndex == nDisk && line.StartSector == nStart && line.MOS != 0;
}

// Word 1 is the value written as MOS. When it is set the feature is "migos" and no copy method is
// reported; otherwise Value chooses between "sbscp" and "quickcp". The alignment label from word 0
// is added last in both cases.
void EventPartCopy(const OptView& v, ExecuteEvent* pEvent)
{
    const OperationRecord& rec = *v.pRec;
    if (ParamWord32(rec, 1)) {
        pEvent->pszFeature = "migos";
    } else {
        pEvent->pszFeature = "partcp";
        AddEventLabel(pEvent, rec.Value ? "sbscp" : "quickcp");
    }
    AddEventLabel(pEvent, SsdLabel(ParamWord32(rec, 0)));
}

}  // namespace

extern const OptTypeRow kRowPartCopy = {
    .nType = Opt_PartCopy, .pfnExecutor = _CopyPart, .nDisplayKind = 18, .pszNameKey = L"0046",
    .pfnDetail = DescPartCopy, .pDump = &kDumpPartCopy, .pszEventGroup = "part", .pfnEvent = EventPartCopy,
    .eParam = Param_PartCopy, .eCopyTargets = CopyTargets_DestRange, .pfnLineWrite = LinePartCopy,
    .arrLineKeys = {L"DiskIndex", L"DestDiskIndex", L"StartSector", L"NewStartSector", L"NewTotalSector",
                    L"IsPrimary", L"DriveLetter", L"IsSbys", L"IsEqualSrc", L"SSD", L"MOS", L"LIKE", L"CLR"},
    .pfnLineQueue = QueuePartCopy, .bLineDestDisk = true, .pfnLineTouches = LineTouchesPartCopy};

namespace {

const DescBlock kDescDiskCopyBySector = {
    {{L"0043", T_RecordDisk}, {L"0044", T_DestDisk}, {L"0074", T_CopyDisks}, {L"0075", T_SectorBySector}}};

const DescBlock kDescDiskCopyUsed = {{{L"0043", T_RecordDisk}, {L"0044", T_DestDisk}, {L"0074", T_CopyDisks}}};

// A nonzero Value means sector by sector, which adds one line to the detail. DumpDiskCopy and
// EventDiskCopy make the same test, so the three must change together.
const DescBlock* DescDiskCopy(const OptView& v)
{
    return v.pRec->Value ? &kDescDiskCopyBySector : &kDescDiskCopyUsed;
}

const DumpBlock kDumpDiskCopyBySector = {"Copying Disk", kFirst, kFirst,
                                         {{"Source Disk Number:\t\t", S_RecordDisk},
                                          {"Destination Disk Number:\t", S_DestDisk},
                                          {"Copy Disk:\t\t", S_CopyDisks},
                                          {"Copy Method:\t\t\t", S_SectorBySector}}};

const DumpBlock kDumpDiskCopyUsed = {"Copying Disk", kFirst, kFirst,
                                     {{"Source Disk Number:\t\t", S_RecordDisk},
                                      {"Destination Disk Number:\t", S_DestDisk},
                                      {"Copy Disk:\t\t\t", S_CopyDisks}}};

const DumpBlock* DumpDiskCopy(const OptView& v)
{
    return v.pRec->Value ? &kDumpDiskCopyBySector : &kDumpDiskCopyUsed;
}

// The partitions of a disk in a layout, in disk order.
std::vector<IPart*> HoDiskParts(IDiskMgr* pLayout, int32_t nDisk)
{
    std::vector<IPart*> parts;
    IDisk* pDisk = FindDisk(pLayout, nDisk);
    // A disk that is not in the layout, or has no partition manager, gives an empty list and not a
    // failure.
    IPartMgr* pPm = pDisk ? pDisk->GetPartMgr() : nullptr;
    // GetNextPart takes no argument, so the manager itself keeps the position of the walk.
    // Gathering the partitions first lets callers work on them without disturbing it. With a null
    // pPm, p is null too and the loop ends before pPm is used.
    for (IPart* p = pPm ? pPm->GetFirstPart() : nullptr; p; p = pPm->GetNextPart())
        parts.push_back(p);
    return parts;
}

// A disk copy's fields and one item per partition the copy makes, each
// naming the source partition it comes from (pBefore: the layout before
// the record). The items follow the source in disk order, except that a
// GPT system disk copied onto an MBR disk is matched by role when its
// system partition lies among others: the copy's system and boot
// partitions come from the source's, the rest in order.
void DiskCopyFields(IDiskMgr* pBefore, const OperationRecord& rec, CHandoffLine* pLine)
{
    IDisk* pSourceDisk = FindDisk(pBefore, rec.DiskIndex);
    IDisk* pDestDisk = FindDisk(rec.Snapshot, rec.DestDiskIndex);
    // The two disks come from different layouts: the source from the one before the record, the
    // destination from the record's own snapshot, where the copy has already been made.
    if (!pSourceDisk || !pDestDisk) {
        pLine->Refuse(L"the disk copy's disks are not in their layouts");
        return;
    }
    std::vector<IPart*> vecSource;
    IPart* pSystem = nullptr;
    IPart* pBoot = nullptr;
    size_t nSystemAt = 0;
    for (IPart* p : HoDiskParts(pBefore, rec.DiskIndex)) {
        // Free space is left out, so nSystemAt below counts only places among partitions that hold
        // something.
        if (FsIsFree(p->GetFileSystem()))
            continue;
        if (p->IsSystem()) {
            pSystem = p;
            // Taken before the push, this is the zero-based place the system partition is about to
            // get in vecSource. If several partitions are marked as system, the last one wins.
            nSystemAt = vecSource.size();
        }
        if (p->IsBoot())
            pBoot = p;
        vecSource.push_back(p);
    }
    std::vector<IPart*> vecDest;
    // The copy's partitions are chosen by a nonzero system id, not by file system. Source
    // partitions with id 0 stay in vecSource and count towards nSystemAt, but the search below
    // passes over them.
    for (IPart* p : HoDiskParts(rec.Snapshot, rec.DestDiskIndex))
        if (p->GetSystemId() != 0)
            vecDest.push_back(p);
    // At least three partitions must lie before the system partition and three after it. With
    // nSystemAt 3, seven entries qualify because 3 + 3 < 7, while six do not and are matched in
    // plain order. A system or boot partition missing from the source also leaves plain order.
    const bool bByRole = !pDestDisk->IsGpt() && pSourceDisk->IsGpt() && pSystem && pBoot && nSystemAt > 2 &&
                         nSystemAt + 3 < vecSource.size();
    // The count is written before the items. Each pass of the loop below writes one item or
    // refuses the line, so an accepted line has exactly this many.
    pLine->Int(L"PartCount", static_cast<int32_t>(vecDest.size()));
    pLine->Int(L"DiskIndex", rec.DiskIndex);
    pLine->Int(L"DestDiskIndex", rec.DestDiskIndex);
    pLine->Int(L"IsSbys", rec.Value);
    pLine->Int(L"SSD", ParamWord32(rec, 0));
    // This place is kept across the whole loop, so a source partition passed once is not offered
    // again. Matches by role do not move it.
    size_t nNext = 0;
    for (IPart* D : vecDest) {
        IPart* S = nullptr;
        // System is tested before boot, so a partition that is both takes the source's system
        // partition.
        if (bByRole && (D->IsSystem() || D->IsSystemEx())) {
            S = pSystem;
        } else if (bByRole && (D->IsBoot() || D->IsBootEx())) {
            S = pBoot;
        } else {
            // With source ids 7, 0 and 7, the first copy takes entry 0 and the second skips entry
            // 1 and takes entry 2. A third finds nothing and leaves S null, which refuses the
            // line.
            while (nNext < vecSource.size() && !S) {
                IPart* p = vecSource[nNext++];
                // When matching by role, the system and boot partitions are passed over here, or
                // they would be the source of two copies.
                if (p->GetSystemId() != 0 && (!bByRole || (p != pSystem && p != pBoot)))
                    S = p;
            }
        }
        if (!S) {
            pLine->Refuse(L"a partition of the disk copy has no source partition");
            return;
        }
        pLine->Int(L"SS", S->GetStartSector());
        pLine->Int(L"NSS", D->GetStartSector());
        pLine->Int(L"NTS", D->GetTotalSector());
        pLine->Int(L"IP", D->IsPrimary() ? 1 : 0);
        pLine->Int(L"ESP", rec.IsEqualSrc);
        // A match by role takes the three flags from the copy's own Ex values. A match in order
        // takes them from the source partition, so the copy keeps its source's roles.
        pLine->Int(L"ACTEX", bByRole ? D->IsActiveEx() : S->IsActive());
        pLine->Int(L"SYSEX", bByRole ? D->IsSystemEx() : S->IsSystem());
        pLine->Int(L"BOOTEX", bByRole ? D->IsBootEx() : S->IsBoot());
        pLine->Char(L"DL", D->GetDirveLetter());
    }
}

void LineDiskCopy(const HandoffView& v, CHandoffLine* pLine)
{
    // The layout before the record is needed because it shows the source as the copy found it.
    // Without a manager there is none to ask for, and null is passed on.
    DiskCopyFields(v.pMgr ? v.pMgr->GetPrevious(v.rec.Snapshot) : nullptr, v.rec, pLine);
}

int QueueDiskCopy(COperation& o, ConfigOperation& op, IPart**, int64_t*)
{
    auto pReq = std::make_unique<DiskCopyRequest>();
    // Everything not set below stays zero, including the items past the last one filled.
    std::memset(pReq.get(), 0, sizeof(DiskCopyRequest));
    // A line without items counts as zero, so nothing is read through a null pointer.
    const size_t nItems = op.Items ? op.Items->size() : 0;
    pReq->nCount = static_cast<int32_t>(nItems);
    pReq->nSrcDiskIndex = op.DiskIndex;
    pReq->nDestDiskIndex = op.DestDiskIndex;
    pReq->bSectorBySector = op.IsSbys;
    for (size_t i = 0; i < nItems && i < kHandoffMaxItems; ++i) {
        const ConfigPartItem& s = (*op.Items)[i];
        DiskCopyPartItem& d = pReq->items[i];
        TakeCopyItem(d, op, s.SS, s.NSS, s.NTS, s.IP, s.DL, s.ESP);
        // These three take back the ACTEX, SYSEX and BOOTEX that DiskCopyFields wrote, and follow
        // TakeCopyItem so that they have the last word.
        d.bActiveAfter = s.ACTEX;
        d.bSystemAfter = s.SYSEX;
        d.bBootAfter = s.BOOTEX;
    }
    return o.CopyDisk(pReq.get());
}

// The whole source disk counts as touched, whatever the start sector. A partition copy needs its
// MOS flag for that; here no flag is asked for.
bool LineTouchesDiskCopy(const ConfigOperation& line, int32_t nDisk, int64_t)
{
    return line.DiskIndex == nDisk;
}

void EventDiskCopy(const OptView& v, ExecuteEvent* pEvent)
{
    AddEventLabel(pEvent, v.pRec->Value ? "sbscp" : "quickcp");
    AddEventLabel(pEvent, SsdLabel(ParamWord32(*v.pRec, 0)));
}

}  // namespace

// bLineNamesDisk goes with a builder that writes DiskIndex itself, as DiskCopyFields does.
// arrLineKeys lists only the head of the line; the keys repeated for each item, SS to DL, are not
// in it.
extern const OptTypeRow kRowDiskCopy = {
    .nType = Opt_DiskCopy, .pfnExecutor = _CopyDisk, .eLock = Lock_WholeDisk, .nDisplayKind = 19,
    .pszNameKey = L"0076", .pfnDetail = DescDiskCopy, .pfnDump = DumpDiskCopy, .pszEventGroup = "disk",
    .pszEventFeature = "diskcp", .pfnEvent = EventDiskCopy, .eParam = Param_Words,
    .eCopyTargets = CopyTargets_DestDisk, .pfnLineWrite = LineDiskCopy, .bLineNamesDisk = true,
    .arrLineKeys = {L"PartCount", L"DiskIndex", L"DestDiskIndex", L"IsSbys", L"SSD"},
    .pfnLineQueue = QueueDiskCopy, .bLineItems = true, .bLineDestDisk = true,
    .pfnLineTouches = LineTouchesDiskCopy};

namespace {

const DumpBlock kDumpBackupBlock = {
    "Backup Partition", "\t\t", kRest,
    {{kDL, S_Letter, Role_Backup}, {kFS, S_Fs, Role_Backup}, {kPL, S_Label, Role_Backup}, {kSZ, S_Size, Role_Backup},
     {"Image Path:\t\t", S_ImagePath}, {"Compression\t\t:", S_Compression}}};

// There is no dump when the record has no backup request, or when the request's nOption is 0. The
// null test must stay first, as the second test reads the request.
const DumpBlock* DumpBackup(const OptView& v)
{
    const BackupRequest* pReq = BackupOf(v);
    return pReq && pReq->nOption != 0 ? &kDumpBackupBlock : nullptr;
}

}  // namespace

extern const OptTypeRow kRowBackupPart = {
    .nType = Opt_BackupPart, .pfnExecutor = _BackupPart, .nDisplayKind = 35, .pfnDump = DumpBackup,
    .eParam = Param_Backup};

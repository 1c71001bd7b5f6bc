// The MBR/GPT conversion executor for data disks, and the in-place shrink it
// uses. The queue has planned the new layout: every partition keeps its
// start; FAT32 and NTFS partitions that give up sectors at their end for the
// other style's structures are shrunk here first, by their engines, while the
// old table still describes the disk. Each of them is held and looked at by
// its engine before anything at all is written: a damaged or dirty volume
// refuses the conversion with the disk as it was.
//
// What a cut leaves:
// - towards GPT: the backup GPT, the primary entry array and header are
//   written into sectors no partition or extended boot record uses, and the
//   protective MBR goes last. Before that write the disk is the old MBR disk;
//   after it, the new GPT disk.
// - towards MBR: the header of the GPT is checked before anything is written;
//   the extended boot records are written into free gaps, then the MBR over
//   the protective MBR. Before that write the disk is the old GPT disk (with
//   any shrunk volume smaller than its entry); after it, the new MBR disk,
//   whose readers ignore the GPT sectors that are cleared last.
// A disk that holds the running Windows' system and boot partitions (on
// image disks, where their files are reached) is converted the same way;
// then its system partition is made the kind the new style starts from and
// gets the Windows' boot files and store (the boot repair of a copied
// system disk), and the Windows' hive names its partition in the new form.
// Before anything is written, the recovery environment of the partition that
// is formatted (towards MBR: of the disk's recovery partition when it has
// one) is carried into the Windows partition; a carry that fails stops the
// conversion. When Windows shares its partition with its boot files, the
// record may name another partition of the disk (by its start) to become
// the EFI system partition towards GPT; it is formatted.
// A cut during that repair leaves the converted table with a system
// partition that does not start Windows yet; the repair's failures end in
// "completed with boot-repair errors", never in plain success.
#include <cstring>
#include <utility>
#include <vector>

#include "engine/apply/optexec.h"
#include "engine/exec/bootrepair.h"
#include "engine/exec/migboot.h"
#include "engine/exec/optboot.h"
#include "engine/exec/optexstep.h"
#include "engine/exec/optsvc.h"
#include "engine/fs/fstable.h"
#include "engine/exec/storefix.h"
#include "engine/ops/optmove.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "engine/table/tables.h"
#include "fat/fatstd.h"
#include "ntfs/ntfsresize.h"
#include "ntfs/ntfsstd.h"
#include "ondisk/gptformat.h"

int ResizePartition(IPart* pPart, int64_t nMod, IProgress& progress)
{
    if (!pPart) {
        LogCheckFailure("pPart!=NULL", 0, ZX_LOC);
        return 0;
    }
    const FsRow* pFs = FindFs(pPart->GetFileSystem());
    if (!pFs || !pFs->bResizes || !pFs->pfnShrinkEnd) {
        LogCheckFailure("pPart->GetFileSystem()==FSys_Ntfs||pPart->GetFileSystem()==FSys_Fat32", 0, ZX_LOC);
        return 0;
    }
    if (nMod <= 0) {
        LogCheckFailure("Mod>0", 0, ZX_LOC);
        return 0;
    }
    IDisk* pDisk = pPart->GetDisk();
    const int32_t nDisk = pDisk ? pDisk->GetDiskIndex() : -1;
    // A volume that cannot be held is never shrunk under Windows' feet.
    HANDLE hLock = LockPartVolume(nDisk, pPart->GetStartSector());
    if (hLock == INVALID_HANDLE_VALUE) {
        LogCheckFailure("hHandle!=INVALID_HANDLE_VALUE", 0, ZX_LOC);
        return 0;
    }
    const int nResult = pFs->pfnShrinkEnd(pPart, nDisk, pDisk, nMod, progress);
    ReleaseLockRetry(hLock);
    return nResult;
}

namespace {

int FailConvert(IProgress& progress, int nCode, const char* pszLine)
{
    EnsureErrorCode(progress, nCode);
    GetObjectLog()->Write("%s: %s", ZX_LOC, pszLine);
    return 0;
}

// The sector runs of the GPT to clear after the MBR is written: the primary
// header, its entry array, the backup header and its array.
struct ClearRun {
    int64_t nFirst;
    int64_t nCount;
};

// Reads and checks the disk's GPT (signature, CRCs, bounds: the reader's
// checks) and gives the runs it takes. False when it is not sound.
bool GptRunsToClear(IDisk* pDisk, std::vector<ClearRun>* pRuns)
{
    std::unique_lock<std::recursive_mutex> lock = LockObjectGpt();
    IGptPartTable* pGpt = GetObjectGpt();
    if (!pGpt || !pGpt->Init(pDisk->GetDiskIndex()) || pGpt->GetSource() != GptSource_Primary)
        return false;
    const GptHeaderInfo h = GptDecodeHeader(pGpt->GetHeader());
    const int64_t nBytes = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
    const int64_t nTotal = pDisk->GetTotalSector();
    const int64_t nArray = (static_cast<int64_t>(h.nEntryCount) * h.nEntrySize + nBytes - 1) / nBytes;
    const int64_t nAlt = static_cast<int64_t>(h.nAlternateLba);
    if (h.nMyLba != 1 || nArray <= 0 || nAlt <= nArray || nAlt >= nTotal ||
        static_cast<int64_t>(h.nEntryLba) + nArray > static_cast<int64_t>(h.nFirstUsable))
        return false;
    *pRuns = {{1, 1}, {static_cast<int64_t>(h.nEntryLba), nArray}, {nAlt, 1}, {nAlt - nArray, nArray}};
    return true;
}

bool RunTouchesLayout(const ClearRun& r, IPartMgr* pPm)
{
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart())
        if (p->GetSystemId() != 0 && r.nFirst < p->GetStartSector() + p->GetEntryTotalSector() &&
            p->GetMbrStartSector() < r.nFirst + r.nCount)
            return true;
    return false;
}

bool ZeroRun(IDisk* pDisk, const ClearRun& r)
{
    const int64_t nBytes = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
    std::vector<uint8_t> zeros(static_cast<size_t>(r.nCount * nBytes), 0);
    return pDisk->WriteSector(zeros.data(), r.nFirst, static_cast<int32_t>(r.nCount)) != 0;
}

// Gives the protective MBR the disk signature the MBR disk will carry.
bool PutDiskSignature(IDisk* pDisk)
{
    std::vector<uint8_t> sec(pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512);
    if (!pDisk->ReadSector(sec.data(), 0, 1))
        return false;
    uint32_t nSignature = 0;
    std::memcpy(&nSignature, sec.data() + 440, 4);
    if (nSignature == 0) {
        nSignature = NewDiskSignature();
        std::memcpy(sec.data() + 440, &nSignature, 4);
        if (!pDisk->WriteSector(sec.data(), 0, 1))
            return false;
    }
    pDisk->SetDiskSignature(nSignature);
    return true;
}

// The recovery environment of the system partition (towards MBR: of the
// disk's recovery partition when it has one) carried into the Windows
// partition, which keeps its files through the conversion. Nothing there to
// carry goes on; one that is there (or may be: files this build does not
// reach) and was not carried stops the conversion, with nothing else written.
bool CarryRecoveryEnv(IPartMgr* pOldPm, IPart* pSystem, IPart* pWindows, bool bToGpt, IProgress& progress)
{
    IPart* pSource = pSystem;
    if (!bToGpt) {
        for (IPart* p = pOldPm->GetFirstPart(); p; p = pOldPm->GetNextPart())
            if (p->GetSystemId() != 0 && p->GetGptEntry() && p->GetGptEntry()->nKind == GptKind_Recovery)
                pSource = p;
    } else if (pSystem == pWindows) {
        return true;
    }
    const RecoveryCarry carry = BackupRecoveryEnv(pSource, pWindows, bToGpt ? 1 : 0);
    if (carry == RecoveryCarry::Done || carry == RecoveryCarry::NoneThere)
        return true;
    EnsureErrorCode(progress, ErrCode_Write);
    GetObjectLog()->Write("%s: BackupRecoveryEnv failed.", ZX_LOC);
    GetObjectLog()->Write("%s: The recovery environment of the partition at sector %lld was not carried into the "
                          "Windows partition; the disk is not converted.",
                          ZX_LOC, static_cast<long long>(pSource->GetStartSector()));
    progress.AppendLog(L"The recovery environment could not be carried into the Windows partition; the disk was not "
                       L"converted.");
    return false;
}

// The converted disk holds the running Windows: its system partition becomes
// the kind the new style starts from with the Windows' boot files and store,
// the Windows names its partition in the new form, and the store names both
// partitions as the disk holds them now. A failure is the repair's: the
// conversion stands and says it completed with boot-repair errors.
void RepairConvertedSystemDisk(COperation& op, OperationRecord& rec, IDisk* pDisk, IPart* pSystem, IPart* pWindows,
                               bool bFreshSystem, IProgress& progress)
{
    const int64_t nSystemStart = pSystem->GetStartSector();
    const int64_t nWindowsStart = pWindows->GetStartSector();
    CBootRepair repair(op);
    repair.SetFreshSystemPartition(bFreshSystem);
    bool bFixed = repair.RepairBootConfig(pDisk, pWindows, progress) != 0;
    if (!bFixed)
        ZX_CHECK_FAILED("RepairBootConfig(pDisk, pBoot, prog)", 0);
    bFixed = RefreshTargetBootConfig(rec.Snapshot, rec.DiskIndex, nSystemStart, nWindowsStart) != 0 && bFixed;
    progress.SetFinishFlag();
    if (!bFixed) {
        GetObjectLog()->Write("%s: The conversion completed with boot-repair errors.", ZX_LOC);
        progress.AppendLog(L"The conversion completed with boot-repair errors: the Windows' boot files, boot store or "
                           L"drive assignments were not updated.");
    }
}

} // namespace

int _ConvertMbrGpt(COperation& op, OperationRecord& rec, IProgress& progress)
{
    progress.StartStage(10);
    progress.SetPercent(100);
    progress.StartStage(40);
    progress.SetCancelable(0);
    IManager* pMgr = op.GetManagerRef();
    IDiskMgr* pOldSnap = pMgr ? pMgr->GetPrevious(rec.Snapshot) : nullptr;
    IPartMgr* pOldPm = FindPartMgr(pOldSnap, rec.DiskIndex);
    IPartMgr* pNewPm = FindPartMgr(rec.Snapshot, rec.DiskIndex);
    IDisk* pOldDisk = pOldPm ? pOldPm->GetDisk() : nullptr;
    IDisk* pNewDisk = pNewPm ? pNewPm->GetDisk() : nullptr;
    if (!pOldDisk || !pNewDisk || (pNewDisk->IsGpt() != 0) != (rec.Value == 1) || pOldDisk->IsGpt() == pNewDisk->IsGpt())
        return FailConvert(progress, ErrCode_Param, "The layout of the record is missing in _ConvertMbrGpt.");
    bool bSystemDisk = false;
    for (IPart* p = pOldPm->GetFirstPart(); p; p = pOldPm->GetNextPart())
        bSystemDisk = bSystemDisk || (p->GetSystemId() != 0 && IsRunningWindowsPart(p));
    IPart* pSystem = nullptr;
    IPart* pWindows = nullptr;
    if (bSystemDisk && (!VolumesAreImages() || !FindSystemAndBootParts(pNewPm, &pSystem, &pWindows)))
        return FailConvert(progress, ErrCode_Param,
                           "The disk holds Windows' system or boot partition and its boot cannot follow here; it is "
                           "not converted.");
    // Windows sharing its partition with its boot files: towards GPT the
    // record may name another partition of this disk to become the EFI
    // system partition (formatted: its contents go, as the user chose).
    IPart* pNamed = nullptr;
    if (bSystemDisk && pSystem == pWindows) {
        if (rec.Value != 1 || rec.StartSector == 0)
            return FailConvert(progress, ErrCode_Param,
                               "The disk holds Windows' system or boot partition and its boot cannot follow here; it "
                               "is not converted.");
        std::wstring strWhy;
        pNamed = FindPartInMgr(pNewPm, rec.StartSector);
        if (!pNamed || pNamed->GetSystemId() == 0 || pNamed == pWindows || !EspFitsPartition(pNamed, &strWhy)) {
            GetObjectLog()->Write("%s: The partition named at sector %lld cannot become the EFI system partition "
                                  "(%s). %ls",
                                  ZX_LOC, static_cast<long long>(rec.StartSector),
                                  !pNamed || pNamed->GetSystemId() == 0 ? "no partition of the disk starts there"
                                  : pNamed == pWindows                  ? "it is the Windows partition"
                                                                        : "too small for FAT32",
                                  strWhy.c_str());
            return FailConvert(progress, ErrCode_Param, "The disk is not converted.");
        }
    }
    if (bSystemDisk) {
        // The system partition is formatted for the new style's boot once the
        // table is written; a volume Windows holds (the running system, before
        // the queue is carried past a restart) cannot be, so nothing is
        // written then. A named partition is held as well.
        for (IPart* pHeld : {pSystem, pNamed}) {
            if (!pHeld)
                continue;
            HANDLE hLock = LockPartVolume(rec.DiskIndex, pHeld->GetStartSector());
            if (hLock == INVALID_HANDLE_VALUE)
                return FailConvert(progress, ErrCode_Lock,
                                   "The system partition is in use and cannot be locked; the disk is not converted.");
            ReleaseLockRetry(hLock);
        }
    }
    if (!CheckTableOverlap(pNewPm, progress, "Partition Overlap in _ConvertMbrGpt."))
        return 0;

    // Towards MBR the GPT must be sound before anything is written: its
    // header tells what is cleared at the end.
    std::vector<ClearRun> vecRuns;
    if (!pNewDisk->IsGpt()) {
        if (!GptRunsToClear(pOldDisk, &vecRuns))
            return FailConvert(progress, ErrCode_Read, "The GPT of the disk is not sound; it is not converted.");
        for (const ClearRun& r : vecRuns)
            if (RunTouchesLayout(r, pNewPm))
                return FailConvert(progress, ErrCode_Overlap, "A partition lies over the GPT; it is not converted.");
    }

    // Every volume the plan shrinks is held and looked at before the first
    // write: a second volume refused after the first was shrunk (or after
    // the recovery environment was carried) would leave a disk that is
    // neither the old one nor the new.
    std::vector<std::pair<IPart*, int64_t>> vecShrinks;
    for (IPart* q = pNewPm->GetFirstPart(); q; q = pNewPm->GetNextPart()) {
        if (q->GetSystemId() == 0)
            continue;
        IPart* pOld = FindPartInMgr(pOldPm, q->GetStartSector());
        if (!pOld)
            return FailConvert(progress, ErrCode_Param, "A partition of the plan is missing in _ConvertMbrGpt.");
        const int64_t nMod = pOld->GetEntryTotalSector() - q->GetEntryTotalSector();
        if (nMod == 0)
            continue;
        if (nMod < 0)
            return FailConvert(progress, ErrCode_Param, "The plan grows a partition in _ConvertMbrGpt.");
        HANDLE hLock = LockPartVolume(rec.DiskIndex, pOld->GetStartSector());
        if (hLock == INVALID_HANDLE_VALUE)
            return FailConvert(progress, ErrCode_Lock,
                               "A partition to shrink is in use and cannot be locked; the disk is not converted.");
        ReleaseLockRetry(hLock);
        if (!CheckVolumeBeforeChange(pOld, true, q->GetTotalSector(), static_cast<uint32_t>(q->GetClusterSectors()),
                                     progress))
            return FailConvert(progress, progress.GetErrorCode(),
                               "A partition to shrink has errors; the disk is not converted.");
        vecShrinks.emplace_back(pOld, nMod);
    }

    // The recovery environment on the partition that is formatted goes into
    // the Windows partition first, before anything else is written: a carry
    // that fails stops the conversion rather than format it away.
    if (bSystemDisk) {
        if (!CarryRecoveryEnv(pOldPm, pNamed ? pNamed : pSystem, pWindows, pNewDisk->IsGpt() != 0, progress))
            return 0;
        if (pNamed) {
            GetObjectLog()->Write("%s: The partition at sector %lld becomes the EFI system partition; its contents "
                                  "are formatted away.",
                                  ZX_LOC, static_cast<long long>(pNamed->GetStartSector()));
            pWindows->SetSystem(0);
            pWindows->SetSystemEx(0);
            pNamed->SetSystem(1);
            pNamed->SetTotalSector(pNamed->GetEntryTotalSector());
            pSystem = pNamed;
        }
    }

    // Room at the partitions' ends, while the old table still stands.
    for (const auto& [pOld, nMod] : vecShrinks)
        if (!ResizePartition(pOld, nMod, progress))
            return FailConvert(progress, ErrCode_Write, "ResizePartition(pBefor, Mod, prog)");
    progress.SetPercent(40);

    if (pNewDisk->IsGpt()) {
        if (!pNewPm->UpdatePartTable2())
            return FailConvert(progress, ErrCode_UpdateTable, "Failed to UpdatePartTable in _ConvertMbrGpt.");
    } else {
        if (!PutDiskSignature(pNewDisk))
            return FailConvert(progress, ErrCode_Write, "Failed to write the disk signature in _ConvertMbrGpt.");
        if (!pNewPm->UpdatePartTable2())
            return FailConvert(progress, ErrCode_UpdateTable, "Failed to UpdatePartTable in _ConvertMbrGpt.");
        // The MBR stands: the old GPT is cleared, header first.
        for (const ClearRun& r : vecRuns)
            if (!ZeroRun(pNewDisk, r))
                return FailConvert(progress, ErrCode_Write, "Failed to clear the old GPT in _ConvertMbrGpt.");
    }
    progress.SetPercent(50);
    WaitAfterTableWrite();
    if (bSystemDisk)
        RepairConvertedSystemDisk(op, rec, pNewDisk, pSystem, pWindows, pNamed != nullptr, progress);
    if (!UpdateBootIni(&op, pOldPm, pNewPm, &progress, 0)) {
        EnsureErrorCode(progress, ErrCode_Unspecified);
        GetObjectLog()->Write("%s: Failed to UpdateBootIni in _ConvertMbrGpt.", ZX_LOC);
        return 0;
    }
    progress.SetPercent(70);
    if (!UpdateMountPoint(pNewPm, 0))
        GetObjectLog()->Write("%s: Failed to Update mount point for PartMgr in _ConvertMbrGpt.", ZX_LOC);
    progress.SetPercent(96);
    SyncWithSystem(rec);
    FlushAllDisksAndVolumes();
    progress.SetPercent(100);
    return 1;
}

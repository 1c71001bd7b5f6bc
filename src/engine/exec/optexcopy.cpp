// The partition-copy executor: copies one partition into its planned place on
// the same or another disk with the engine of its file system, and only then
// writes the target disk's table. The source is only read. A copy that fails
// leaves the target's table as it was, so no entry ever points at
// half-copied data.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/apply/optexec.h"
#include "engine/exec/optboot.h"
#include "engine/exec/optexstep.h"
#include "boot/targetfix.h"
#include "engine/exec/bootrepair.h"
#include "engine/exec/migboot.h"
#include "boot/reg.h"
#include "boot/targetfix.h"
#include "engine/core/snaplookup.h"
#include "ondisk/gptformat.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "engine/exec/optsvc.h"
#include "engine/exec/partfiles.h"
#include "engine/exec/storefix.h"
#include "platform/volfiles.h"
#include "engine/io/cpysector.h"
#include "engine/ops/optmove.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "engine/winsvc/vol.h"
#include "engine/Include/diskview.h"
#include "platform/shadowcopy.h"
#include "engine/fs/fstable.h"

namespace {

bool CopySectors(const FsCopyJob& j)
{
    if (j.M->GetEntryTotalSector() < j.L->GetEntryTotalSector()) {
        GetObjectLog()->Write("%s: Error Parameters.", ZX_LOC);
        j.progress.SetErrorCode(kCopyErrTargetTooSmall);
        return false;
    }
    SectorCopyParam p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.hSourceVolume = INVALID_HANDLE_VALUE;
    p.nSourceDisk = static_cast<uint32_t>(j.rec.DiskIndex);
    p.nSectorCount = j.L->GetEntryTotalSector();
    p.nTargetDisk = static_cast<uint32_t>(j.rec.DestDiskIndex);
    p.nTargetStart = j.rec.NewStartSector;
    p.bBitLocker = j.L->IsBitLocker();
    p.nSourceStart = j.rec.StartSector;
    CSectorMover mover(p);
    return mover.Move(&j.progress) != 0;
}

// Every sector is copied when asked for, and where no engine reads the file
// system; a file system whose engine always copies it (exFAT) goes through it.
bool IsSectorCopy(const OperationRecord& rec, IPart* L, IPart* M)
{
    const int32_t nFs = M->GetFileSystem();
    const FsRow* pFs = FindFs(nFs);
    return !(pFs && pFs->bCopyAlwaysByEngine) && (rec.Value || FsBySectors(nFs) || L->IsBitLocker());
}

// The engine of the copy's file system; a sector copy where none applies.
bool RunCopyEngine(const FsCopyJob& j)
{
    const int32_t nFs = j.M->GetFileSystem();
    const FsRow* pFs = FindFs(nFs);
    if (pFs && pFs->bCopyAlwaysByEngine)
        return pFs->pfnCopy(j);
    if (IsSectorCopy(j.rec, j.L, j.M))
        return CopySectors(j);
    if (pFs && pFs->pfnCopy)
        return pFs->pfnCopy(j);
    GetObjectLog()->Write("%s: No copy engine for file system %d.", ZX_LOC, nFs);
    j.progress.SetErrorCode(ErrCode_Param);
    return false;
}

// A target MBR disk without a signature gets one; its table stays.
void GiveDiskSignature(COperation& op, IDisk* pDest)
{
    if (pDest->IsGpt() || pDest->GetDiskSignature() != 0)
        return;
    std::vector<uint8_t> sec(pDest->GetBytesPerSector() ? pDest->GetBytesPerSector() : 512);
    if (!pDest->ReadSector(sec.data(), 0, 1))
        return;
    uint32_t nSignature = 0;
    if (sec[510] == 0x55 && sec[511] == 0xAA) {
        nSignature = NewDiskSignature();
        std::memcpy(sec.data() + 440, &nSignature, 4);
        if (!pDest->WriteSector(sec.data(), 0, 1))
            return;
    } else {
        nSignature = CreateMbrDisk(op, pDest->GetDiskIndex());
    }
    if (nSignature)
        pDest->SetDiskSignature(nSignature);
}

// The source read from frozen views (shadow copies) while the copy runs, when
// the record asks for them: the volume cannot be locked, Windows keeps
// writing to it, and the copy must be the volume as it was at one moment.
// Every view is taken before the copy writes anything; a view that cannot be
// taken stops the copy there.
class CShadowSource {
public:
    CShadowSource() = default;
    CShadowSource(const CShadowSource&) = delete;
    CShadowSource& operator=(const CShadowSource&) = delete;
    ~CShadowSource() { Release(); }

    bool Freeze(int32_t nDisk, IPart* S, IProgress& progress)
    {
        PlatShadowSource source;
        source.nDisk = static_cast<uint32_t>(nDisk);
        source.nStartSector = S->GetStartSector();
        source.nSectors = S->GetEntryTotalSector();
        wchar_t szGuid[64] = {};
        if (!VolumesAreImages() &&
            GetObjectVol()->GetVolumeGuid(szGuid, 64, static_cast<uint32_t>(nDisk), S->GetStartSector()) && szGuid[0])
            source.strVolumeName = std::wstring(L"\\\\?\\Volume") + szGuid + L"\\";
        DWORD dwError = 0;
        HANDLE h = PlatGetShadowCopies()->Open(source, &dwError);
        if (h == INVALID_HANDLE_VALUE || h == nullptr) {
            GetObjectLog()->Write("%s: The shadow copy of the source at %lld on disk %d cannot be taken (error %lu); "
                                  "nothing was copied.",
                                  ZX_LOC, static_cast<long long>(S->GetStartSector()), static_cast<int>(nDisk),
                                  static_cast<unsigned long>(dwError));
            progress.SetErrorCode(ErrCode_Open);
            return false;
        }
        m_vecViews.push_back(h);
        OpenReadView(source.nDisk, source.nStartSector, source.nSectors, h);
        return true;
    }
    void Release()
    {
        for (HANDLE h : m_vecViews) {
            CloseReadView(h);
            PlatGetShadowCopies()->Close(h);
        }
        m_vecViews.clear();
    }

private:
    std::vector<HANDLE> m_vecViews;
};

// The source partitions of a disk copy that Windows may write while the copy
// runs: those with a drive letter (mounted). In image mode every one stands
// for such a volume.
bool NeedsShadow(IPart* S)
{
    return S->GetDirveLetter() != L'*' || VolumesAreImages();
}

// Holds the source volume for the copy: the record's lock is taken anew so
// that nothing Windows cached before the queue ran is written under us.
void HoldSource(OperationRecord& rec, IPart* L)
{
    if (VolumesAreImages() || rec.LockId == -1)
        return;
    IVol* pVol = GetObjectVol();
    pVol->ReleaseLock(RecordLock(rec));
    rec.LockId = -1;
    HANDLE h = INVALID_HANDLE_VALUE;
    const uint32_t nDisk = static_cast<uint32_t>(rec.DiskIndex);
    if (!pVol->LockVolume(&h, nDisk, rec.StartSector) || h == INVALID_HANDLE_VALUE) {
        pVol->DismountPartition(nDisk, rec.StartSector);
        if (!pVol->LockVolume(&h, nDisk, rec.StartSector) || h == INVALID_HANDLE_VALUE) {
            GetObjectLog()->Write("%s: Lock volume failed. (%c:)", ZX_LOC, static_cast<char>(L->GetDirveLetter()));
            return;
        }
    }
    rec.LockId = static_cast<int64_t>(reinterpret_cast<intptr_t>(h));
}

} // namespace

namespace {

// Whether a copied partition holds a Windows: its SYSTEM hive is where
// Windows keeps it. A volume whose files are not reachable here holds none
// that could be fixed.
bool CopyHoldsWindows(IPart* T)
{
    bool bThere = false;
    RunOnPartitionFiles(T, [&](const std::wstring& strRoot) {
        DWORD dwAttributes = 0;
        bThere = PlatGetVolFiles()->GetAttributes(strRoot + L"\\Windows\\System32\\config\\SYSTEM", &dwAttributes) &&
                 !(dwAttributes & PLAT_ATTR_DIRECTORY);
        return true;
    });
    return bThere;
}

// A copy whose data and table are in place but whose copied Windows could
// not be given its new place: the step completes, and says so.
void ReportBootRepairErrors(IProgress& progress)
{
    GetObjectLog()->Write("%s: The copy completed with boot-repair errors.", ZX_LOC);
    progress.AppendLog(L"The copy completed with boot-repair errors: the copied Windows' boot store or drive "
                       L"assignments were not updated.");
}

// A copied MBR disk that carried the recovery product's boot hook gets our
// MBR program; false (shown) when it should have and could not.
bool ReplaceRecoveryBootHook(IDisk* pDest, IProgress& progress)
{
    if (pDest->IsGpt() || RebuildMbrForQuilbrook(pDest))
        return true;
    progress.AppendLog(L"Our boot program was not written into the master boot record of the copy, which carried the "
                       L"recovery product's boot menu.");
    return false;
}

// The source's tag file names the source's partitions; it leaves every copy
// it travelled with. False (shown) when it stays on one of them.
bool DropCarriedTagFiles(const OperationRecord& rec, const std::vector<IPart*>& vecCopies, IProgress& progress)
{
    bool bGone = true;
    for (IPart* T : vecCopies)
        if (T && !DeleteTargetTagFile(rec.Snapshot, rec.DestDiskIndex, T->GetStartSector()))
            bGone = false;
    if (!bGone)
        progress.AppendLog(L"The source's tag file \"KVTAG.BIN\" could not be deleted from the copy.");
    return bGone;
}

}  // namespace

namespace {

// One pass of the copy: L's data into M with the engine of its file system
// (none when bCopyData is clear: the volume is made afterwards), then the
// target's table written from pTable, so that an entry only ever points at
// complete data. False with the error code set when the copy or the table
// write failed; the table is then as it was.
bool CopyPassAndTable(COperation& op, OperationRecord& rec, IProgress& progress, IPart* L, IPart* M, IDisk* pSrc,
                      IDisk* pDest, IPartMgr* pTable, bool bCopyData)
{
    bool bOk = true;
    progress.StartStage(96);
    if (bCopyData) {
        // A source read from a shadow copy stays in use by Windows: it is
        // neither locked nor dismounted.
        CShadowSource shadow;
        if (rec.ShadowCopy) {
            if (!shadow.Freeze(rec.DiskIndex, L, progress))
                return false;
        } else {
            HoldSource(rec, L);
        }
        const FsCopyJob job{rec, progress, L, M, pDest};
        bOk = RunCopyEngine(job);
        shadow.Release();
        if (bOk)
            SetVolumeDirtyFlag(static_cast<uint32_t>(rec.DestDiskIndex), static_cast<uint64_t>(rec.NewStartSector),
                               M->GetFileSystem());
        op.ReleaseVolumeLock(rec.DiskIndex, rec.StartSector, &rec.LockId);
    }
    progress.SetPercent(100);
    progress.StartStage(4);
    if (!bOk) {
        EnsureErrorCode(progress, ErrCode_Write);
        GetObjectLog()->Write("%s: The copy failed; the target's table stays as it was.", ZX_LOC);
        return false;
    }
    progress.SetStatusText(GetObjectLang()->GetString(L"0036").c_str());
    progress.SetPercent(0);

    const int32_t nFs = M->GetFileSystem();
    const int32_t nDest = rec.DestDiskIndex;
    if (bCopyData && M->IsPrimary())
        SetBootSectorHiddenSectors(op, nDest, rec.NewStartSector, nFs);
    if (bCopyData && rec.DiskIndex != nDest)
        SetBootSectorGeometry(op, nDest, rec.NewStartSector, static_cast<uint16_t>(pDest->GetTracksPerCylinder()),
                              static_cast<uint16_t>(pDest->GetSectorsPerTrack()), nFs);
    if (M->IsActive() && !pDest->IsGpt() && !pSrc->IsGpt())
        CopyMbrBootCode(op, rec.DiskIndex, nDest);
    if (!pTable->UpdatePartTable(0, nullptr)) {
        progress.SetErrorCode(ErrCode_UpdateTable);
        GetObjectLog()->Write("%s: Failed to UpdatePartTable.", ZX_LOC);
        return false;
    }
    WaitAfterTableWrite();
    if (!AttachDriveLetter(&op, M->GetDirveLetter(), nDest, rec.NewStartSector, &progress)) {
        GetObjectLog()->Write("%s: Failed to AttachDriveLetter.", ZX_LOC);
        progress.SetErrorCode(0);
    }
    progress.SetPercent(50);
    return true;
}

void FinishCopy(OperationRecord& rec, IProgress& progress, IDisk* pDest)
{
    if (pDest->IsRemovable())
        GetObjectVol()->DismountPartition(static_cast<uint32_t>(rec.DestDiskIndex), rec.NewStartSector);
    SyncWithSystem(rec);
    progress.SetStatusText(L" ");
    progress.SetPercent(100);
}

// The size of the system partition made in front of a migrated Windows, and
// the used size below which a separate system partition is made anew.
constexpr int64_t kMigSystemBytes = 0x25800000;
// The wait after the target disk was emptied for a migration.
constexpr DWORD kMigEmptiedWait = 1000;

// What a migration works with: the running system's partitions (layout
// before), the system partition made for the copy (new layout, none when
// the copy starts by itself), and whether the old system partition is too
// large to be made anew (its boot files then travel into the copy).
struct MigrationPlan {
    IPart* pBoot = nullptr;
    IPart* pSystem = nullptr;
    IPart* pNewSystem = nullptr;
    bool bLargeSystem = false;
};

int RefuseMigration(IProgress& progress, const char* pszLoc, const char* pszWhy)
{
    GetObjectLog()->Write("%s: %s", pszLoc, pszWhy);
    progress.SetErrorCode(ErrCode_Param);
    return 0;
}

// Plans the migration in the new layout, before anything is written: the
// target's partitions lose their active flags; the copy M makes room in
// front of it for a system partition of its own when the system needs one
// there (always on GPT, where it is the EFI system partition; on MBR when
// the old one is apart and small); else M starts the system by itself.
bool PlanMigration(OperationRecord& rec, IProgress& progress, IDiskMgr* pOldSnap, IPart* L, IPart* M,
                   IPartMgr* pNewMgr, IDisk* pDest, MigrationPlan* pPlan)
{
    GetSysBootParts(pOldSnap, &pPlan->pBoot, &pPlan->pSystem);
    if (!pPlan->pBoot || pPlan->pBoot != L)
        return RefuseMigration(progress, ZX_LOC, "The migrated partition is not the running Windows' partition.");
    if (!pPlan->pSystem)
        pPlan->pSystem = pPlan->pBoot;
    IPart* pSys = pPlan->pSystem;
    IDisk* pSysDisk = pSys->GetDisk();
    // From GPT to MBR the system partition is made (an active NTFS one with
    // the BIOS boot files), not copied: the EFI system partition boots
    // another way.
    const bool bToMbr = pSysDisk && pSysDisk->IsGpt() && !pDest->IsGpt();
    for (IPart* p = pNewMgr->GetFirstPart(); p; p = pNewMgr->GetNextPart())
        if (p->GetSystemId() != 0 && p->IsActive())
            p->SetActiveFlag(0);
    const int64_t nBps = pSysDisk && pSysDisk->GetBytesPerSector() ? pSysDisk->GetBytesPerSector() : 512;
    const int64_t S = kMigSystemBytes / nBps;
    const bool bApart = pSys != pPlan->pBoot;
    const bool bBeforeVista = PlatGetOsMajorVersion() < 6;
    pPlan->bLargeSystem = bApart && !bBeforeVista && pSys->GetUsedSector() >= S;
    M->SetBootEx(1);
    const bool bNewSystem = (bApart && !bBeforeVista && pSys->GetUsedSector() < S) || pDest->IsGpt();
    if (!bNewSystem) {
        M->SetSystemEx(1);
        if (!pDest->IsGpt())
            M->SetActiveFlag(1);
        return true;
    }
    const int64_t X = M->GetStartSector();
    if (M->GetTotalSector() <= S || M->GetEntryTotalSector() <= S)
        return RefuseMigration(progress, ZX_LOC, "The copy has no room for a system partition in front of it.");
    M->SetStartSector(X + S);
    if (M->IsPrimary())
        M->SetRelativeSector(X + S);
    M->SetTotalSector(M->GetTotalSector() - S);
    M->SetEntryTotalSector(M->GetEntryTotalSector() - S);
    pNewMgr->RefreshUnallocated(0);
    rec.NewStartSector = X + S;

    const bool bEfi = pDest->IsGpt() && !(pSysDisk && pSysDisk->IsGpt());
    NewPartParam param{};
    param.nStartSector = X;
    param.nSectors = S - 1;
    param.chLetter = L'*';
    param.bPrimary = 1;
    param.bHidden = pSys->IsHidden();
    param.bActive = pDest->IsGpt() ? 0 : 1;
    if (pSys->GetLabel())
        std::wcsncpy(param.szLabel, pSys->GetLabel(), 63);
    param.nFileSystem = bEfi || bToMbr ? FSys_Fat32 : pSys->GetFileSystem();
    param.nClusterSectors = bEfi || bToMbr ? 0 : pSys->GetClusterSectors();
    param.nClusterSectors32 = pSys->GetClusterSectors32();
    param.nSystemId = bEfi ? 0x0B : bToMbr ? 0x0C : pSys->GetSystemId();
    IPart* pNew = nullptr;
    if (!pNewMgr->AddPart(&param, &pNew) || !pNew)
        return RefuseMigration(progress, ZX_LOC, "Add system partition failed.");
    pNew->SetUsedSector(pSys->GetUsedSector());
    pNew->SetSystemEx(1);
    pNew->SetActiveEx(pDest->IsGpt() ? 0 : 1);
    if (pDest->IsGpt()) {
        GptEntry entry = *pNew->GetGptEntry();
        if (pSysDisk && pSysDisk->IsGpt()) {
            entry.nKind = pSys->GetGptEntry()->nKind;
            std::memcpy(entry.typeGuid, pSys->GetGptEntry()->typeGuid, sizeof(entry.typeGuid));
        } else {
            entry.nKind = GptKind_Efi;
            std::memcpy(entry.typeGuid, GptTypeOfKind(GptKind_Efi), sizeof(entry.typeGuid));
        }
        pNew->SetGptEntry(&entry);
        pNew->SetFileSystem(FSys_Fat32);
    }
    pNewMgr->RefreshUnallocated(0);
    // The old system partition is copied into the new one by the file
    // system's engine, which needs room for its data.
    if (!bEfi && !bToMbr && pSys->GetUsedSector() >= pNew->GetTotalSector())
        return RefuseMigration(progress, ZX_LOC, "The system partition's data does not fit into the new one.");
    pPlan->pNewSystem = pNew;
    return true;
}

// The target disk emptied for the migration when asked: made an empty GPT
// disk, or its partitions deleted from its table, before anything is copied
// onto it; a target without a signature gets one.
bool EmptyMigrationTarget(COperation& op, OperationRecord& rec, IProgress& progress, const PartCopyExtra& extra,
                          IPartMgr* pOldDestMgr, IDisk* pDest)
{
    if (extra.LIKE) {
        if (!CreateGptDisk(op, rec.DestDiskIndex)) {
            EnsureErrorCode(progress, ErrCode_UpdateTable);
            GetObjectLog()->Write("%s: The target disk could not be made an empty GPT disk.", ZX_LOC);
            return false;
        }
        PlatSleep(kMigEmptiedWait);
        return true;
    }
    if (extra.CLR && !RealParts(pOldDestMgr).empty()) {
        PartMgrPtr pEmpty(pOldDestMgr->Clone(pOldDestMgr->GetDisk()));
        pEmpty->DeleteAllParts();
        pEmpty->RefreshUnallocated(0);
        if (!pEmpty->UpdatePartTable(0, nullptr)) {
            progress.SetErrorCode(ErrCode_UpdateTable);
            GetObjectLog()->Write("%s: The target disk's partitions could not be deleted.", ZX_LOC);
            return false;
        }
        PlatSleep(kMigEmptiedWait);
    }
    GiveDiskSignature(op, pDest);
    return true;
}

// The copied Windows' drive assignments follow it from the old MBR disk to
// the new one: every value that named its old partition names the copy.
bool MoveMountedDevices(const OperationRecord& rec, IPart* M)
{
    unsigned nFix = REG_FIX_DONE;
    const PartFilesResult r = RunOnPartitionFiles(M, [&](const std::wstring& strRoot) {
        CRegHelper reg;
        nFix = reg.SetPartitionPos(strRoot, rec.DiskIndex, static_cast<uint64_t>(rec.StartSector), rec.DestDiskIndex,
                                   static_cast<uint64_t>(rec.NewStartSector));
        return nFix == REG_FIX_DONE || nFix == REG_FIX_NO_WINDOWS;
    });
    if (r != PartFilesResult::Done) {
        GetObjectLog()->Write("%s: Change registry failed on MountedDevices. (%u)", ZX_LOC, nFix);
        return false;
    }
    return true;
}

// The recovery environment the migrated system had: on a GPT disk its
// recovery partition's, else its system partition's.
IPart* RecoverySourceOf(IPart* L, IPart* pSystem)
{
    IPartMgr* pMgr = L->GetPartManager();
    if (L->GetDisk() && L->GetDisk()->IsGpt() && pMgr)
        for (IPart* p = pMgr->GetFirstPart(); p; p = pMgr->GetNextPart())
            if (p->GetSystemId() != 0 && p->GetGptEntry() && p->GetGptEntry()->nKind == GptKind_Recovery)
                return p;
    return pSystem;
}

bool CleanCopiedBootExecute(IPart* M)
{
    const PartFilesResult r = RunOnPartitionFiles(
        M, [](const std::wstring& strRoot) { return CleanTargetBootExecute(strRoot) != 0; });
    if (r != PartFilesResult::Done) {
        GetObjectLog()->Write("%s: Our boot-time entry was not removed from the copied Windows.", ZX_LOC);
        return false;
    }
    return true;
}

// The migration of the running Windows, planned: the Windows partition is
// copied first (its entry written without the new system partition, whose
// sectors hold nothing yet), then the system partition is copied into the
// new one (or, in front of a copy on a GPT disk from an MBR disk, made as
// an EFI system partition); then the copy is made to start from the target
// disk. A failed copy or table write ends with 0 and the disks as that step
// left them; the old disk is only read. A fix-up that fails leaves the copy
// in place and is reported as boot-repair errors.
int RunMigration(COperation& op, OperationRecord& rec, IProgress& progress, const PartCopyExtra& extra,
                 const MigrationPlan& plan, IPart* L, IPart* M, IPartMgr* pNewMgr, IPartMgr* pOldDestMgr,
                 IPartMgr* pSrcMgr, IDisk* pSrc, IDisk* pDest)
{
    if (!EmptyMigrationTarget(op, rec, progress, extra, pOldDestMgr, pDest))
        return 0;
    bool bBootFixed = true;
    {
        PartMgrPtr pFirst(pNewMgr->Clone(pDest));
        if (plan.pNewSystem) {
            pFirst->DeletePart(plan.pNewSystem->GetStartSector());
            pFirst->RefreshUnallocated(0);
        }
        if (!CopyPassAndTable(op, rec, progress, L, M, pSrc, pDest, pFirst.get(), true))
            return 0;
    }
    if (!plan.pNewSystem && plan.pSystem != plan.pBoot)
        bBootFixed = CopyBootFiles(plan.pSystem, M, plan.bLargeSystem) && bBootFixed;
    if (!pSrc->IsGpt() && !pDest->IsGpt())
        bBootFixed = MoveMountedDevices(rec, M) && bBootFixed;
    if (pDest->IsGpt() && BackupRecoveryEnv(RecoverySourceOf(L, plan.pSystem), M, 1) == RecoveryCarry::Failed)
        bBootFixed = false;

    if (plan.pNewSystem) {
        IPart* pNew = plan.pNewSystem;
        OperationRecord second = rec;
        second.DiskIndex = plan.pSystem->GetDisk()->GetDiskIndex();
        second.StartSector = plan.pSystem->GetStartSector();
        second.NewStartSector = pNew->GetStartSector();
        second.LockId = -1;
        // Across styles the new system partition is made, not copied: the
        // old one boots another way.
        const bool bMakeEfi = pDest->IsGpt() && !pSrc->IsGpt();
        const bool bCopySystem = pDest->IsGpt() == pSrc->IsGpt();
        if (!CopyPassAndTable(op, second, progress, plan.pSystem, pNew, pSrc, pDest, pNewMgr, bCopySystem))
            return 0;
        if (bMakeEfi) {
            const EfiBuild built = BuildEfiSystemPartition(pNew, M, progress);
            if (built == EfiBuild::FormatFailed) {
                GetObjectLog()->Write("%s: The EFI system partition of the migrated system was not made.", ZX_LOC);
                return 0;
            }
            bBootFixed = built == EfiBuild::Done && bBootFixed;
        } else if (pDest->IsGpt()) {
            bBootFixed = EnsureEfiFallbackLoader(pNew) && bBootFixed;
        }
    }

    // From GPT to MBR the system partition (the copy itself when none was
    // made) becomes the active NTFS one with the BIOS boot files, the store
    // filled for this disk and our MBR boot program.
    if (pSrc->IsGpt() && !pDest->IsGpt()) {
        CBootRepair repair(op);
        const int nErrorBefore = progress.GetErrorCode();
        if (!repair.RepairBootConfig(pDest, L, progress)) {
            GetObjectLog()->Write("%s: The BIOS boot of the migrated system was not put in place.", ZX_LOC);
            progress.SetErrorCode(nErrorBefore);
            bBootFixed = false;
        }
    }
    // boot.ini on the system partition, now that it holds its files.
    if (!UpdateBootIni(&op, pSrcMgr, pNewMgr, &progress, 1)) {
        GetObjectLog()->Write("%s: Failed to UpdateBootIni.", ZX_LOC);
        progress.SetErrorCode(0);
    }
    // A target that carried the recovery product's boot hook starts through
    // our MBR program.
    if (!ReplaceRecoveryBootHook(pDest, progress))
        bBootFixed = false;
    // The copied Windows names its new partition, the store on the system
    // partition names the new system and Windows partitions, the storage
    // drivers start as a new disk needs them, and our boot-time entry goes.
    const int64_t nSystemStart = plan.pNewSystem ? plan.pNewSystem->GetStartSector() : M->GetStartSector();
    bBootFixed = RefreshTargetBootConfig(rec.Snapshot, rec.DestDiskIndex, nSystemStart, M->GetStartSector()) != 0 &&
                 bBootFixed;
    bBootFixed = ResetBootService(op, M) && bBootFixed;
    bBootFixed = CleanCopiedBootExecute(M) && bBootFixed;
    bBootFixed = DropCarriedTagFiles(rec, {M, plan.pNewSystem}, progress) && bBootFixed;
    if (!bBootFixed)
        ReportBootRepairErrors(progress);
    FinishCopy(rec, progress, pDest);
    return 1;
}

}  // namespace

int _CopyPart(COperation& op, OperationRecord& rec, IProgress& progress)
{
    progress.SetCancelable(1);
    IManager* pMgr = op.GetManagerRef();
    IDiskMgr* pOldSnap = pMgr ? pMgr->GetPrevious(rec.Snapshot) : nullptr;
    IPart* L = FindPart(pOldSnap, rec.DiskIndex, rec.StartSector);
    IPart* M = FindPart(rec.Snapshot, rec.DestDiskIndex, rec.NewStartSector);
    IPartMgr* pNewMgr = FindPartMgr(rec.Snapshot, rec.DestDiskIndex);
    IPartMgr* pOldDestMgr = FindPartMgr(pOldSnap, rec.DestDiskIndex);
    IPartMgr* pSrcMgr = FindPartMgr(pOldSnap, rec.DiskIndex);
    IDisk* pDest = pNewMgr ? pNewMgr->GetDisk() : nullptr;
    IDisk* pSrc = L ? L->GetDisk() : nullptr;
    const auto* pExtra = reinterpret_cast<const PartCopyExtra*>(static_cast<uintptr_t>(rec.Param));
    if (!L || !M || !pNewMgr || !pOldDestMgr || !pDest || !pSrc || !pSrcMgr) {
        GetObjectLog()->Write("%s: The layout of the record is missing in _CopyPart.", ZX_LOC);
        progress.SetErrorCode(ErrCode_Param);
        return 0;
    }
    const bool bMigrate = pExtra && pExtra->MOS;
    // The running system's volumes are reached for the repair only on image
    // disks; a queue carried over from elsewhere may hold such a copy.
    if ((bMigrate || IsRunningWindowsPart(L)) && !VolumesAreImages()) {
        GetObjectLog()->Write("%s: A copy of the running system is not made by this version.", ZX_LOC);
        progress.SetErrorCode(ErrCode_Param);
        return 0;
    }
    MigrationPlan plan;
    if (bMigrate && !PlanMigration(rec, progress, pOldSnap, L, M, pNewMgr, pDest, &plan))
        return 0;
    if (!CheckTableOverlap(pNewMgr, progress, "Partition Overlap in _CopyPart."))
        return 0;
    if (pSrc->GetBytesPerSector() != pDest->GetBytesPerSector()) {
        GetObjectLog()->Write("%s: The source and the target disk differ in sector size.", ZX_LOC);
        progress.SetErrorCode(ErrCode_Param);
        return 0;
    }
    // A sector copy needs room for the whole entry, which it checks itself;
    // the engines need room for the used data.
    if (!IsSectorCopy(rec, L, M) && L->GetUsedSector() >= M->GetTotalSector()) {
        GetObjectLog()->Write("%s: Error Parameters.", ZX_LOC);
        progress.SetErrorCode(kCopyErrTargetTooSmall);
        return 0;
    }
    if (M->GetStartSector() == 0) {
        GetObjectLog()->Write("%s: Invalid Params.", ZX_LOC);
        progress.SetErrorCode(ErrCode_Param);
        return 0;
    }
    // An engine copies what the volume's own map marks used: the map must
    // agree with the files before anything is written to the target.
    if (!IsSectorCopy(rec, L, M) && !CheckVolumeBeforeChange(L, false, 0, 0, progress))
        return 0;
    if (bMigrate)
        return RunMigration(op, rec, progress, *pExtra, plan, L, M, pNewMgr, pOldDestMgr, pSrcMgr, pSrc, pDest);

    GiveDiskSignature(op, pDest);
    if (!CopyPassAndTable(op, rec, progress, L, M, pSrc, pDest, pNewMgr, true))
        return 0;
    if (!UpdateBootIni(&op, pOldDestMgr, pNewMgr, &progress, 0)) {
        GetObjectLog()->Write("%s: Failed to UpdateBootIni.", ZX_LOC);
        progress.SetErrorCode(0);
    }
    const int32_t nDest = rec.DestDiskIndex;
    bool bBootFixed = true;
    if (!pSrc->IsGpt() && !pDest->IsGpt())
        bBootFixed = FixCopiedSystemBoot(op, rec, pSrc->GetDiskSignature(), ReadMbrDiskSignature(op, nDest), M,
                                         rec.StartSector, rec.NewStartSector) != 0;
    // A copied Windows names its new partition as C:, and a store of its own
    // on the copy names the copy; a store elsewhere on the target disk is not
    // this copy's to take over.
    if (CopyHoldsWindows(M))
        bBootFixed = RefreshTargetBootConfig(rec.Snapshot, nDest, rec.NewStartSector, rec.NewStartSector) != 0 &&
                     bBootFixed;
    bBootFixed = DropCarriedTagFiles(rec, {M}, progress) && bBootFixed;
    if (!bBootFixed)
        ReportBootRepairErrors(progress);
    FinishCopy(rec, progress, pDest);
    return 1;
}

namespace {

IBootRepair* g_pBootRepair = nullptr;

// Holds the first nKeep real partitions of the new layout in the target's
// table. A GPT target that refuses the write (not yet GPT on disk) is made
// GPT and written once more; an MBR layout over a GPT disk first makes the
// disk MBR, so no stale GPT is left behind it.
bool WriteCopyTable(COperation& op, IPartMgr* pNewMgr, IDisk* pDest, size_t nKeep, IProgress& progress)
{
    PartMgrPtr pCopy(pNewMgr->Clone(pDest));
    std::vector<int64_t> vecDrop;
    size_t nSeen = 0;
    for (IPart* p = pCopy->GetFirstPart(); p; p = pCopy->GetNextPart())
        if (p->GetSystemId() != 0 && ++nSeen > nKeep)
            vecDrop.push_back(p->GetStartSector());
    for (int64_t nStart : vecDrop)
        pCopy->DeletePart(nStart);
    pCopy->RefreshUnallocated(0);
    int nOk = pCopy->UpdatePartTable(0, nullptr);
    if (!nOk && pDest->IsGpt() && InitDiskStyle(op, pDest, &progress, 0, 1))
        nOk = pCopy->UpdatePartTable(0, nullptr);
    if (!nOk) {
        progress.SetErrorCode(ErrCode_UpdateTable);
        GetObjectLog()->Write("%s: Failed to UpdatePartTable on DestDisk.", ZX_LOC);
        return false;
    }
    return true;
}

// The target is emptied before anything is copied, in the style of the new
// layout: until a partition's data is complete no entry points at it.
bool EmptyCopyTarget(COperation& op, IPartMgr* pNewMgr, IDisk* pDest, bool bWasGpt, IProgress& progress)
{
    if (bWasGpt && !pDest->IsGpt() && !InitDiskStyle(op, pDest, &progress, 1, 1)) {
        EnsureErrorCode(progress, ErrCode_UpdateTable);
        GetObjectLog()->Write("%s: Failed to make the target disk MBR.", ZX_LOC);
        return false;
    }
    return WriteCopyTable(op, pNewMgr, pDest, 0, progress);
}

void FixCopiedBootSector(COperation& op, OperationRecord& rec, IDisk* pDest, IPart* T)
{
    const int32_t nDest = rec.DestDiskIndex;
    if (T->IsPrimary())
        SetBootSectorHiddenSectors(op, nDest, T->GetStartSector(), T->GetFileSystem());
    SetBootSectorGeometry(op, nDest, T->GetStartSector(), static_cast<uint16_t>(pDest->GetTracksPerCylinder()),
                          static_cast<uint16_t>(pDest->GetSectorsPerTrack()), T->GetFileSystem());
}

// Every sector from the end of the source's table area to the end of its
// last partition; the table is written from the new layout afterwards, so
// the target gets its own signature or GUIDs and its backup GPT at its end.
bool CopyWholeDisk(OperationRecord& rec, IDisk* pSrc, const std::vector<IPart*>& vecSources, IProgress& progress)
{
    const int64_t nBytes = pSrc->GetBytesPerSector() ? pSrc->GetBytesPerSector() : 512;
    const int64_t nFirst = pSrc->IsGpt() ? 2 + (128 * 128 + nBytes - 1) / nBytes : 1;
    int64_t nEnd = nFirst;
    for (IPart* p : vecSources)
        nEnd = std::max(nEnd, p->GetStartSector() + p->GetEntryTotalSector());
    SectorCopyParam p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.hSourceVolume = INVALID_HANDLE_VALUE;
    p.nSourceDisk = static_cast<uint32_t>(rec.DiskIndex);
    p.nSectorCount = nEnd - nFirst;
    p.nTargetDisk = static_cast<uint32_t>(rec.DestDiskIndex);
    p.nTargetStart = nFirst;
    p.bBitLocker = 0;
    p.nSourceStart = nFirst;
    CSectorMover mover(p);
    return mover.Move(&progress) != 0;
}

int FailDiskCopy(IProgress& progress, int nCode, const char* pszLoc, const char* pszWhy)
{
    GetObjectLog()->Write("%s: %s", pszLoc, pszWhy);
    progress.SetErrorCode(nCode);
    return 0;
}

} // namespace

void SetBootRepair(IBootRepair* pRepair)
{
    g_pBootRepair = pRepair;
}

IBootRepair* GetBootRepair()
{
    return g_pBootRepair;
}

int UpdateBootConfig(COperation& op, IDisk* pSrc, IDisk* pDest, IProgress& progress)
{
    CBootRepair ours(op);
    IBootRepair* pRepair = GetBootRepair() ? GetBootRepair() : &ours;
    if (!pSrc || !pDest) {
        ZX_CHECK_FAILED("pDisk!=NULL", 0);
        return 0;
    }
    if ((pSrc->IsGpt() != 0) == (pDest->IsGpt() != 0)) {
        const int nOk = pRepair->RepairBootConfig1(pSrc, pDest, progress);
        if (!nOk)
            ZX_CHECK_FAILED("RepairBootConfig1(pSrcDisk, pDesDisk, prog)", 0);
        return nOk;
    }
    IPartMgr* pPartMgr = pSrc->GetPartMgr();
    if (!pPartMgr) {
        ZX_CHECK_FAILED("pPartMgr!=NULL", 0);
        return 0;
    }
    IPart* pBoot = nullptr;
    for (IPart* p = pPartMgr->GetFirstPart(); p && !pBoot; p = pPartMgr->GetNextPart())
        if (p->IsBoot())
            pBoot = p;
    if (!pBoot) {
        ZX_CHECK_FAILED("pBoot!=NULL", 0);
        return 0;
    }
    const int nOk = pRepair->RepairBootConfig(pDest, pBoot, progress);
    if (!nOk)
        ZX_CHECK_FAILED("RepairBootConfig(pDesDisk, pBoot, prog)", 0);
    return nOk;
}

int _CopyDisk(COperation& op, OperationRecord& rec, IProgress& progress)
{
    progress.SetCancelable(1);
    IManager* pMgr = op.GetManagerRef();
    IDiskMgr* pOldSnap = pMgr ? pMgr->GetPrevious(rec.Snapshot) : nullptr;
    IPartMgr* pSrcMgr = FindPartMgr(pOldSnap, rec.DiskIndex);
    IPartMgr* pNewMgr = FindPartMgr(rec.Snapshot, rec.DestDiskIndex);
    IPartMgr* pOldDestMgr = FindPartMgr(pOldSnap, rec.DestDiskIndex);
    IDisk* pSrc = pSrcMgr ? pSrcMgr->GetDisk() : nullptr;
    IDisk* pDest = pNewMgr ? pNewMgr->GetDisk() : nullptr;
    if (!pSrc || !pDest || !pOldDestMgr || !pOldDestMgr->GetDisk() || rec.DiskIndex == rec.DestDiskIndex)
        return FailDiskCopy(progress, ErrCode_Param, ZX_LOC, "The layout of the record is missing in _CopyDisk.");
    const bool bWhole = rec.Value != 0;
    const std::vector<IPart*> vecTargets = RealParts(pNewMgr);
    const std::vector<IPart*> vecSources = DiskCopySourceParts(pSrcMgr, pDest);
    // No partition: nothing to copy and nothing to divide the progress by.
    if (vecTargets.empty() || vecSources.empty() || (!bWhole && vecTargets.size() != vecSources.size()))
        return FailDiskCopy(progress, ErrCode_Param, ZX_LOC, "The disk copy has no partitions to copy.");
    bool bBootParts = false;
    for (IPart* S : vecSources)
        bBootParts = bBootParts || IsRunningWindowsPart(S);
    if (bBootParts && !VolumesAreImages())
        return FailDiskCopy(progress, ErrCode_Param, ZX_LOC, "A copy of the running system is not made by this version.");
    if (pSrc->GetBytesPerSector() != pDest->GetBytesPerSector())
        return FailDiskCopy(progress, ErrCode_Param, ZX_LOC, "The source and the target disk differ in sector size.");
    if (!CheckTableOverlap(pNewMgr, progress, "Partition Overlap in _CopyDisk."))
        return 0;
    if (bWhole && pDest->GetTotalSector() < pSrc->GetTotalSector())
        return FailDiskCopy(progress, kCopyErrTargetTooSmall, ZX_LOC, "Error Parameters.");
    if (!bWhole) {
        for (size_t k = 0; k < vecSources.size() && k < vecTargets.size(); ++k) {
            OperationRecord part = rec;
            part.Value = 0;
            if (!IsSectorCopy(part, vecSources[k], vecTargets[k]) &&
                !CheckVolumeBeforeChange(vecSources[k], false, 0, 0, progress))
                return 0;
        }
    }
    CShadowSource shadow;
    if (rec.ShadowCopy)
        for (IPart* S : vecSources)
            if (NeedsShadow(S) && !shadow.Freeze(rec.DiskIndex, S, progress))
                return 0;

    if (!EmptyCopyTarget(op, pNewMgr, pDest, pOldDestMgr->GetDisk()->IsGpt() != 0, progress))
        return 0;
    GiveDiskSignature(op, pDest);
    const bool bMbrToMbr = !pSrc->IsGpt() && !pDest->IsGpt();

    if (bWhole) {
        progress.StartStage(96);
        if (!CopyWholeDisk(rec, pSrc, vecSources, progress)) {
            EnsureErrorCode(progress, ErrCode_Write);
            GetObjectLog()->Write("%s: The disk copy failed; the target's table stays empty.", ZX_LOC);
            return 0;
        }
        shadow.Release();
        progress.StartStage(4);
        progress.SetStatusText(GetObjectLang()->GetString(L"0036").c_str());
        progress.SetPercent(0);
        if (!WriteCopyTable(op, pNewMgr, pDest, vecTargets.size(), progress))
            return 0;
        WaitAfterTableWrite();
        if (bMbrToMbr)
            CopyMbrBootCode(op, rec.DiskIndex, rec.DestDiskIndex);
        for (IPart* T : vecTargets)
            FixCopiedBootSector(op, rec, pDest, T);
        progress.SetPercent(50);
    } else {
        const int32_t n = static_cast<int32_t>(vecTargets.size());
        const int32_t w = std::max(100 / n, 2);
        for (size_t k = 0; k < vecTargets.size(); ++k) {
            IPart* T = vecTargets[k];
            IPart* S = vecSources[k];
            progress.StartStage(w - 2);
            OperationRecord part = rec;
            part.StartSector = S->GetStartSector();
            part.NewStartSector = T->GetStartSector();
            part.Value = 0;
            const FsCopyJob job{part, progress, S, T, pDest};
            if (!RunCopyEngine(job)) {
                EnsureErrorCode(progress, ErrCode_Write);
                GetObjectLog()->Write("%s: The copy of the partition at %lld failed; the target's table holds the "
                                      "partitions copied before it.", ZX_LOC,
                                      static_cast<long long>(S->GetStartSector()));
                return 0;
            }
            SetVolumeDirtyFlag(static_cast<uint32_t>(rec.DestDiskIndex), static_cast<uint64_t>(T->GetStartSector()),
                               T->GetFileSystem());
            progress.SetPercent(100);
            progress.StartStage(2);
            progress.SetStatusText(GetObjectLang()->GetString(L"0036").c_str());
            progress.SetPercent(0);
            if (T->IsActive() && bMbrToMbr)
                CopyMbrBootCode(op, rec.DiskIndex, rec.DestDiskIndex);
            FixCopiedBootSector(op, rec, pDest, T);
            if (!WriteCopyTable(op, pNewMgr, pDest, k + 1, progress))
                return 0;
            WaitAfterTableWrite();
            if (!AttachDriveLetter(&op, T->GetDirveLetter(), rec.DestDiskIndex, T->GetStartSector(), &progress)) {
                GetObjectLog()->Write("%s: Failed to AttachDriveLetter.", ZX_LOC);
                progress.SetErrorCode(0);
            }
            progress.SetPercent(50);
        }
        if (100 % n && 100 / n >= 2)
            progress.StartStage(100 % n);
        shadow.Release();
    }

    bool bBootFixed = true;
    if (bMbrToMbr && vecSources.size() == vecTargets.size()) {
        const uint32_t nNewSignature = ReadMbrDiskSignature(op, rec.DestDiskIndex);
        for (size_t k = 0; k < vecTargets.size(); ++k)
            bBootFixed = FixCopiedSystemBoot(op, rec, pSrc->GetDiskSignature(), nNewSignature, vecTargets[k],
                                             vecSources[k]->GetStartSector(), vecTargets[k]->GetStartSector()) &&
                         bBootFixed;
    }
    if (bMbrToMbr && !UpdateBootIni(&op, pSrcMgr, pNewMgr, &progress, 1)) {
        GetObjectLog()->Write("%s: Failed to UpdateBootIni.", ZX_LOC);
        progress.SetErrorCode(0);
    }
    // Across styles the system partition is made the kind the target starts
    // from and gets its boot files; within one style it is a copy already.
    // Then the copied Windows and the store on its system partition name
    // the target's partitions.
    if (bBootParts && pSrc->IsGpt() != pDest->IsGpt() && !UpdateBootConfig(op, pSrc, pDest, progress)) {
        GetObjectLog()->Write("%s: UpdateBootConfig failed.", ZX_LOC);
        bBootFixed = false;
    }
    // A copied disk that carried the recovery product's boot hook starts
    // through our MBR program: the product's code no longer fits the copy.
    if (!ReplaceRecoveryBootHook(pDest, progress))
        bBootFixed = false;
    if (!DropCarriedTagFiles(rec, vecTargets, progress))
        bBootFixed = false;
    IPart* pBoot = nullptr;
    IPart* pSystem = nullptr;
    for (IPart* T : vecTargets) {
        if (T->IsBootEx())
            pBoot = T;
        if (T->IsSystemEx())
            pSystem = T;
    }
    if (pBoot && !RefreshTargetBootConfig(rec.Snapshot, rec.DestDiskIndex,
                                          (pSystem ? pSystem : pBoot)->GetStartSector(), pBoot->GetStartSector()))
        bBootFixed = false;
    // The copy is a Windows of its own: the boot-time work the source had
    // queued is not the copy's (our program and our boot-execute entry go,
    // Windows' own entries stay), and its storage drivers start as a new
    // disk needs them.
    if (pBoot) {
        const PartFilesResult cleaned = RunOnPartitionFiles(pBoot, [](const std::wstring& strRoot) {
            return CleanTargetBootExecute(strRoot) != 0;
        });
        if (cleaned != PartFilesResult::Done) {
            GetObjectLog()->Write("%s: The copied Windows at sector %lld keeps the boot-time work of its source.",
                                  ZX_LOC, static_cast<long long>(pBoot->GetStartSector()));
            bBootFixed = false;
        }
        if (!ResetBootService(op, pBoot))
            bBootFixed = false;
    }
    if (!bBootFixed)
        ReportBootRepairErrors(progress);
    if (pDest->IsRemovable())
        for (IPart* T : vecTargets)
            GetObjectVol()->DismountPartition(static_cast<uint32_t>(rec.DestDiskIndex), T->GetStartSector());
    SyncWithSystem(rec);
    progress.SetStatusText(L" ");
    progress.SetPercent(100);
    return 1;
}

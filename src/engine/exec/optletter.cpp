// Drive letters, volume locks and flushing after a layout change.
//
// After an executor rewrites a table Windows still holds the old volumes and
// letters may have wandered; these functions put things back. Every wait goes
// through the platform clock so tests run at full speed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "boot/arcnumber.h"
#include "boot/hostedit.h"
#include "boot/reg.h"
#include "engine/Include/DiskIO.h"
#include "engine/exec/mgrhelp.h"
#include "engine/exec/partfiles.h"
#include "engine/report/logfile.h"
#include "engine/ops/optimpl.h"
#include "engine/ops/opthelp.h"
#include "engine/ops/opttype.h"
#include "engine/exec/optsvc.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/hive.h"
#include "platform/image/imagesystem.h"
#include "platform/ntspace.h"
#include "engine/report/progress.h"
#include "engine/winsvc/sys.h"
#include "engine/winsvc/vol.h"
#ifdef _WIN32
#include "baselib/regkeyctl.h"
#include "engine/fs/fstable.h"
#endif


namespace {

// Progress error codes of a boot.ini that could not be examined or rewritten.
constexpr int32_t kBootIniExamineError = 16;
constexpr int32_t kBootIniWriteError = 17;

void BootIniFailed(IProgress* pProgress, int32_t nCode, const char* pszLine)
{
    if (pProgress)
        pProgress->SetErrorCode(nCode);
    GetObjectLog()->Write(pszLine, ZX_LOC);
}

// No partition of an image disk is mounted: boot.ini is reached on the
// disk's active partition through its files. A volume of a file system
// without such files is left alone with a log line.
int UpdateBootIniOnImage(IPartMgr* pNewMgr, const std::vector<BootIniChange>& changes, IProgress* pProgress)
{
    IPart* pSystem = nullptr;
    for (IPart* pPart = pNewMgr->GetFirstPart(); pPart; pPart = pNewMgr->GetNextPart())
        if (pPart->IsPrimary() && pPart->IsActive() && !FsIsFree(pPart->GetFileSystem()))
            pSystem = pPart;
    if (!pSystem)
        return 1;
    switch (RunOnPartitionFiles(pSystem, [&](const std::wstring& strRoot) {
        return UpdateBootIniOnVolume(strRoot, changes) != 0;
    })) {
    case PartFilesResult::Done:
        return 1;
    case PartFilesResult::Unreachable:
        GetObjectLog()->Write("%s: The active partition's boot.ini is not examined.", ZX_LOC);
        return 1;
    case PartFilesResult::OpenFailed:
        BootIniFailed(pProgress, kBootIniExamineError, "%s: Failed to open the system partition for boot.ini.");
        return 0;
    case PartFilesResult::WorkFailed:
        break;
    }
    BootIniFailed(pProgress, kBootIniWriteError, "%s: Failed to UpdateBootIni.");
    return 0;
}

constexpr DWORD kProbeWaitMs = 300;
constexpr int kProbes = 101;
constexpr int kNudgeProbe = 50;
constexpr int kProbesWinPE = 9;
constexpr int kNudgeProbeWinPE = 5;
constexpr int kRemovableProbe = 3;
constexpr int kLockAttempts = 10;
constexpr int kLetterRemoveAttempts = 50;
constexpr DWORD kLetterRemoveWaitMs = 100;

constexpr const wchar_t* kVolumeSnapshotKey = L"SYSTEM\\CurrentControlSet\\Enum\\STORAGE\\VolumeSnapshot";

// The volume-snapshot records below the current control set of the running
// Windows' SYSTEM hive, when image mode put that Windows on the image disks;
// the host's registry is never touched in image mode.
int CleanVolumeSnapshotOfImageWindows()
{
    ImageSystemOption option;
    std::wstring strWindows;
    if (!PlatGetImageSystem(&option) || !PlatGetNtSpace()->GetWindowsFolder(&strWindows)) {
        GetObjectLog()->Write("%s: No running Windows on the image disks; volume snapshot key left alone.", ZX_LOC);
        return 0;
    }
    HostEditResult edit = HostEditResult::Missing;
    const PartFilesResult result = RunOnRunningWindowsFiles(RunningWindowsVolume::Windows, [&](const std::wstring&) {
        edit = EditSeamFileOnHost(strWindows + L"\\System32\\config\\SYSTEM", [](const std::wstring& strHost) {
            std::unique_ptr<IPlatHive> pHive;
            if (PlatOpenHiveFile(HiveHostPath(strHost), true, &pHive) != ERROR_SUCCESS)
                return false;
            const std::wstring strKey = CurrentControlSet(pHive.get()) + L"\\Enum\\STORAGE\\VolumeSnapshot";
            if (pHive->KeyExists(strKey) != ERROR_SUCCESS)
                return true;
            return pHive->DeleteTree(strKey) == ERROR_SUCCESS && pHive->Commit() == ERROR_SUCCESS;
        });
        return edit == HostEditResult::Done;
    });
    if (result != PartFilesResult::Done) {
        LogCheckFailure("DeleteKeyTree(HKEY_LOCAL_MACHINE, wcsPath)", static_cast<uint32_t>(edit), ZX_LOC);
        return 0;
    }
    return 1;
}

bool IsWinPE()
{
    ISys* pSys = GetObjectSys();
    return pSys && pSys->IsWinPE();
}

int ErrorCode(IProgress* pProgress)
{
    return pProgress ? pProgress->GetErrorCode() : 0;
}

void SetError(IProgress* pProgress, int nCode)
{
    if (pProgress)
        pProgress->SetErrorCode(nCode);
}

std::wstring WindowsFolder()
{
    std::wstring strFolder;
    if (!PlatGetNtSpace()->GetWindowsFolder(&strFolder))
        strFolder.clear();
    return strFolder;
}

// One probe loop of the attach step: true when the volume appeared. *pRemovable
// is set when the disk is removable (its volume may never appear: success).
bool ProbeForVolume(COperation* pOpt, int32_t nDisk, int64_t nStart, IProgress* pProgress, bool bWinPE,
                    bool* pRemovable)
{
    IVol* pVol = GetObjectVol();
    const int nProbes = bWinPE ? kProbesWinPE : kProbes;
    const int nNudge = bWinPE ? kNudgeProbeWinPE : kNudgeProbe;
    bool bNudgeFailed = false;
    std::vector<wchar_t> guid(512, 0);
    for (int i = 0; i < nProbes; ++i) {
        PlatSleep(kProbeWaitMs);
        if (pProgress)
            pProgress->SetPercent(i);
        if (pVol->GetVolumeGuid(guid.data(), 512, static_cast<uint32_t>(nDisk), nStart))
            return true;
        if (i == kRemovableProbe || bNudgeFailed) {
            IDisk* pDisk = pOpt ? pOpt->GetDiskOfLastSnapshot(nDisk) : nullptr;
            if (pDisk && pDisk->IsRemovable()) {
                *pRemovable = true;
                return false;
            }
        }
        if (i == nNudge || bNudgeFailed)
            bNudgeFailed = !pVol->AllocVolumeGuid(static_cast<uint32_t>(nDisk), nStart);
    }
    return false;
}

}  // namespace

bool VolumesAreImages()
{
    return PlatGetNtSpace()->VolumesAreImageDisks();
}

int AttachDriveLetter(COperation* pOpt, wchar_t chLetter, int32_t nDisk, int64_t nStartSector, IProgress* pProgress)
{
    // An image disk's volume never appears; waiting for it would only cost
    // two rounds of thirty seconds.
    if (VolumesAreImages()) {
        GetObjectLog()->Write("%s: Volumes of image disks are not mounted; no drive letter attached (disk %d).",
                              ZX_LOC, nDisk);
        return ErrorCode(pProgress) == 0 ? 1 : 0;
    }
    if (chLetter == L'*')
        return 1;
    // The machine's policy may forbid new devices, and a new volume is one.
    // That is the administrator's choice: it is reported, never changed.
    const std::wstring strWindows = WindowsFolder();
    if (!strWindows.empty() && LiftDeviceInstallPolicy(strWindows))
        GetObjectLog()->Write("%s: Machine policy restricts installing new devices (DenyUnspecified); the new volume "
                              "may not come up until an administrator allows it.",
                              ZX_LOC);

    const bool bWinPE = IsWinPE();
    bool bRemovable = false;
    bool bAppeared = ProbeForVolume(pOpt, nDisk, nStartSector, pProgress, bWinPE, &bRemovable);
    if (bRemovable)
        return 1;
    if (!bAppeared && !bWinPE) {
        if (!CleanDriveLatterInfo())
            GetObjectLog()->Write("%s: CleanDriveLatterInfo Failed.", ZX_LOC);
        ProbeForVolume(pOpt, nDisk, nStartSector, pProgress, bWinPE, &bRemovable);
        if (bRemovable)
            return 1;
    }

    IVol* pVol = GetObjectVol();
    wchar_t chCurrent = L'*';
    if (!pVol->GetDriveLetter(&chCurrent, static_cast<uint32_t>(nDisk), nStartSector))
        chCurrent = L'*';
    if (chCurrent != chLetter) {
        if (chCurrent != L'*' && !pVol->RemoveLetter(chCurrent))
            SetError(pProgress, 1);
        if (ErrorCode(pProgress) == 0 && !pVol->MountAtLetter(chLetter, static_cast<uint32_t>(nDisk), nStartSector))
            SetError(pProgress, 2);
    }
    if (bWinPE && ErrorCode(pProgress) != 0) {
        GetObjectLog()->Write("%s: Drive letter %c: not attached inside WinPE (error %d); going on.", ZX_LOC,
                              static_cast<char>(chLetter), ErrorCode(pProgress));
        SetError(pProgress, 0);
    }
    return ErrorCode(pProgress) == 0 ? 1 : 0;
}

int UpdateMountPoint(IPartMgr* pPartMgr, wchar_t chSkip)
{
    if (!pPartMgr)
        return 0;
    IDisk* pDisk = pPartMgr->GetDisk();
    if (IsWinPE() || (pDisk && pDisk->IsRemovable()))
        return 1;
    // Nothing of an image disk is mounted: no letter can have wandered.
    if (VolumesAreImages())
        return 1;
    if (!pDisk)
        return 0;
    IVol* pVol = GetObjectVol();
    const uint32_t nDisk = static_cast<uint32_t>(pDisk->GetDiskIndex());
    std::vector<IPart*> vecParts;
    for (IPart* pPart = pPartMgr->GetFirstPart(); pPart; pPart = pPartMgr->GetNextPart())
        if (pPart->GetSystemId() != 0)
            vecParts.push_back(pPart);
    int bResult = 1;
    for (IPart* pPart : vecParts) {
        const int64_t nStart = pPart->GetStartSector();
        const wchar_t chRecorded = pPart->GetDirveLetter();
        wchar_t chCurrent = L'*';
        if (!pVol->GetDriveLetter(&chCurrent, nDisk, nStart))
            chCurrent = L'*';
        if (chCurrent == chRecorded || chRecorded == chSkip)
            continue;
        if (chCurrent != L'*')
            pVol->RemoveLetter(chCurrent);
        if (chRecorded == L'*')
            continue;
        // The recorded letter is taken back only from a mount point whose
        // volume is gone; a live volume keeps its letter.
        RemoveStaleLetter(chRecorded);
        if (pVol->MountAtLetter(chRecorded, nDisk, nStart))
            continue;
        if (!pVol->GetDriveLetter(&chCurrent, nDisk, nStart) || chCurrent == L'*')
            continue;
        for (int i = 0; i < kLetterRemoveAttempts; ++i) {
            if (pVol->RemoveLetter(chCurrent))
                break;
            PlatSleep(kLetterRemoveWaitMs);
        }
        if (!pVol->MountAtLetter(chRecorded, nDisk, nStart)) {
            GetObjectLog()->Write("%s: Failed to mount back to drive letter.", ZX_LOC);
            bResult = 0;
        }
    }
    return bResult;
}

int CleanDriveLatterInfo()
{
    // Windows keeps a volume-snapshot record per volume it has seen; a stale
    // one can hold a new volume back from its letter. The key is deleted
    // with ordinary registry rights: no driver is needed for it.
    if (PlatIsImageMode())
        return CleanVolumeSnapshotOfImageWindows();
#ifdef _WIN32
    NQBASE_STATIC::RegKeyControl key;
    if (!key.DeleteKeyTree(HKEY_LOCAL_MACHINE, kVolumeSnapshotKey) && PlatGetLastError() != ERROR_FILE_NOT_FOUND) {
        LogCheckFailure("DeleteKeyTree(HKEY_LOCAL_MACHINE, wcsPath)", PlatGetLastError(), ZX_LOC);
        return 0;
    }
    return 1;
#else
    return 0;
#endif
}

int SyncWithSystem(const OperationRecord& rec)
{
    if (IsWinPE())
        return 1;
    if (!OptTypeOf(rec.Type).bSyncsWithSystem)
        return 0;
    // An image disk has no volume for Windows to re-read.
    if (VolumesAreImages())
        return 0;
    IVol* pVol = GetObjectVol();
    const uint32_t nDisk = static_cast<uint32_t>(rec.DiskIndex);
    HANDLE h = pVol->OpenDevVolume(nDisk, rec.StartSector, GENERIC_READ);
    if (h == INVALID_HANDLE_VALUE)
        h = pVol->OpenDevVolume(nDisk, rec.NewStartSector, GENERIC_READ);
    if (h == INVALID_HANDLE_VALUE)
        GetObjectLog()->Write("%s: SyncWithSystem to fail.", ZX_LOC);
    else
        PlatGetNtSpace()->Close(h);
    return 0;
}

HANDLE LockPartVolume(int32_t nDisk, int64_t nStartSector)
{
    IVol* pVol = GetObjectVol();
    if (!pVol) {
        LogCheckFailure("pVol!=NULL", 0, ZX_LOC);
        return INVALID_HANDLE_VALUE;
    }
    for (int i = 0; i < kLockAttempts; ++i) {
        pVol->DismountPartition(static_cast<uint32_t>(nDisk), nStartSector);
        HANDLE h = INVALID_HANDLE_VALUE;
        if (pVol->LockVolume(&h, static_cast<uint32_t>(nDisk), nStartSector) && h != INVALID_HANDLE_VALUE)
            return h;
    }
    return INVALID_HANDLE_VALUE;
}

int ReleaseLockRetry(HANDLE hLock)
{
    if (hLock == INVALID_HANDLE_VALUE) {
        LogCheckFailure("h!=INVALID_HANDLE_VALUE", 0, ZX_LOC);
        return 0;
    }
    IVol* pVol = GetObjectVol();
    for (int i = 0; i < kLockAttempts; ++i)
        if (pVol->ReleaseLock(hLock))
            break;
    return 1;
}

int ClearDiskPartitions(IDisk* pDisk)
{
    if (!pDisk) {
        LogCheckFailure("pDisk!=NULL", 0, ZX_LOC);
        return 0;
    }
    IDisk* pClone = pDisk->Clone();
    if (!pClone) {
        LogCheckFailure("pDisk->Clone()", 0, ZX_LOC);
        return 0;
    }
    auto freeClone = [pClone]() {
        delete pClone->GetPartMgr();
        pClone->SetPartMgr(nullptr);
        delete pClone;
    };
    IPartMgr* pPartMgr = pClone->GetPartMgr();
    if (!pPartMgr) {
        LogCheckFailure("pPartMgr!=NULL", 0, ZX_LOC);
        freeClone();
        return 0;
    }
    const bool bWinPE = IsWinPE();
    const DWORD dwLocalDrv = PlatGetLogicalDrives();
    if (dwLocalDrv == 0) {
        LogCheckFailure("dwLocalDrv!=0", 0, ZX_LOC);
        freeClone();
        return 0;
    }
    std::vector<HANDLE> vecLocks;
    auto releaseAll = [&vecLocks]() {
        for (HANDLE h : vecLocks)
            ReleaseLockRetry(h);
        vecLocks.clear();
    };
    std::vector<IPart*> vecParts;
    for (IPart* pPart = pPartMgr->GetFirstPart(); pPart; pPart = pPartMgr->GetNextPart())
        vecParts.push_back(pPart);
    for (IPart* pPart : vecParts) {
        const wchar_t chLetter = pPart->GetDirveLetter();
        if (pPart->GetSystemId() == 0 || chLetter < L'A' || chLetter > L'Z')
            continue;
        if (!(dwLocalDrv & (1u << (chLetter - L'A'))))
            continue;
        if (!bWinPE && pPart->IsBoot())
            continue;
        HANDLE hLock = LockPartVolume(pClone->GetDiskIndex(), pPart->GetStartSector());
        if (hLock == INVALID_HANDLE_VALUE) {
            LogCheckFailure("hLock!=INVALID_HANDLE_VALUE", 0, ZX_LOC);
            releaseAll();
            freeClone();
            return 0;
        }
        vecLocks.push_back(hLock);
    }
    pPartMgr->DeleteAllParts();
    pPartMgr->RefreshUnallocated(0);
    if (!pPartMgr->UpdatePartTable(1, nullptr) && !pPartMgr->UpdatePartTable2()) {
        LogCheckFailure("pPartMgr->UpdatePartTable2()", 0, ZX_LOC);
        releaseAll();
        freeClone();
        return 0;
    }
    // The volumes of the deleted partitions are dismounted while still
    // locked, so that nothing of them is written back, then released.
    for (HANDLE h : vecLocks)
        GetObjectVol()->DismountVolume(h, L'*');
    releaseAll();
    freeClone();
    return 1;
}

void FlushAllDisksAndVolumes()
{
    auto flushAll = [](const wchar_t* pszTemplate) {
        wchar_t szName[48];
        for (int n = 0; n < 256; ++n) {
            std::swprintf(szName, 48, pszTemplate, n);
            HANDLE h = PlatCreateFile(szName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      OPEN_EXISTING);
            if (h == INVALID_HANDLE_VALUE)
                continue;
            PlatFlushFileBuffers(h);
            PlatCloseHandle(h);
        }
    };
    flushAll(L"\\\\.\\PhysicalDrive%d");
    // In image mode only the image disks exist; no volume of theirs is mounted.
    if (!VolumesAreImages())
        flushAll(L"\\\\.\\HarddiskVolume%d");
}

int UpdateBootIni(COperation* pOpt, IPartMgr* pOldMgr, IPartMgr* pNewMgr, IProgress* pProgress, int bHint)
{
    (void)pOpt;
    (void)bHint;
    IDisk* pDisk = pNewMgr ? pNewMgr->GetDisk() : nullptr;
    if (!pDisk || pDisk->IsRemovable() || pDisk->IsGpt())
        return 1;
    std::vector<BootIniChange> changes;
    if (!CMgrHelp::UpdatePartArc(pOldMgr, pNewMgr, &changes)) {
        BootIniFailed(pProgress, kBootIniExamineError, "%s: Failed to UpdatePartArc.");
        return 0;
    }
    if (changes.empty())
        return 1;
    // boot.ini names partitions by their position; only Windows XP and
    // Server 2003 boot from it, out of the root of the system partition.
    if (VolumesAreImages())
        return UpdateBootIniOnImage(pNewMgr, changes, pProgress);
    const wchar_t chSystem = GetObjectVol()->GetSystemPartitionLetter();
    if (chSystem < L'A' || chSystem > L'Z')
        return 1;
    std::wstring strRoot;
    strRoot += chSystem;
    strRoot += L":";
    if (!UpdateBootIniOnVolume(strRoot, changes)) {
        BootIniFailed(pProgress, kBootIniWriteError, "%s: Failed to UpdateBootIni.");
        return 0;
    }
    return 1;
}

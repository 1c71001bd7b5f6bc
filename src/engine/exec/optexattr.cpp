// The partition attribute executors: label, drive letter, hidden state,
// active flag, type id and serial number. The wanted value is always the new
// layout's; what is on disk is the old state.
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "exfat/exfat.h"
#include "ondisk/bootsig.h"
#include "fat/fatstd.h"
#include "engine/fs/fstable.h"
#include "engine/report/logfile.h"
#include "ondisk/lebytes.h"
#include "ntfs/ntfsstd.h"
#include "engine/apply/optexec.h"
#include "engine/exec/optexstep.h"
#include "engine/exec/optsvc.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "engine/report/progress.h"
#include "engine/winsvc/settle.h"
#include "engine/winsvc/vol.h"

#ifdef _WIN32
#include "platform/win.h"
#endif

namespace {

void LogLine(const char* pszText)
{
    GetObjectLog()->Write("%s: %s", ZX_LOC, pszText);
}

bool IsLetter(wchar_t ch)
{
    return ch >= L'A' && ch <= L'Z';
}

// Asks Windows to label the mounted volume of the letter.
bool SetLabelThroughWindows(wchar_t chLetter, const wchar_t* pszLabel)
{
#ifdef _WIN32
    // In image mode a letter names a volume of the host, never ours.
    if (PlatIsImageMode() || VolumesAreImages() || !IsLetter(chLetter))
        return false;
    wchar_t szRoot[4] = {chLetter, L':', L'\\', 0};
    return ::SetVolumeLabelW(szRoot, pszLabel) != 0;
#else
    (void)chLetter;
    (void)pszLabel;
    return false;
#endif
}

// Writes the label with the engine of the file system. True when written, or
// when the file system has no label this program writes.
bool SetLabelThroughEngine(IPart* pPart, int32_t nDisk)
{
    const FsRow* pFs = FindFs(pPart->GetFileSystem());
    if (!pFs || !pFs->pfnSetLabel)
        return true;
    const wchar_t* pszLabel = pPart->GetLabel() ? pPart->GetLabel() : L"";
    return pFs->pfnSetLabel(static_cast<uint32_t>(nDisk), pPart->GetStartSector(), pszLabel);
}

// The restart notice when Windows cannot name the volume yet.
void AddRestartNotice(IProgress& progress, const wchar_t* pszFormat, wchar_t chLetter)
{
    wchar_t szText[512];
    std::swprintf(szText, 512, pszFormat, static_cast<wint_t>(chLetter));
    progress.AppendLog(szText);
}

bool VolumeHasGuid(int32_t nDisk, int64_t nStart)
{
    wchar_t szGuid[2048] = {};
    return GetObjectVol()->GetVolumeGuid(szGuid, 2048, static_cast<uint32_t>(nDisk), nStart) != 0;
}

// Where the serial number lies in a boot sector of the file system, and
// whether the sector is really one of that file system.
bool FindSerialPlace(int32_t nFs, const std::vector<uint8_t>& sec, FsSerialPlace* pPlace)
{
    if (sec.size() < 512 || !HasBootSignature(sec.data()))
        return false;
    const FsRow* pFs = FindFs(nFs);
    if (!pFs || pFs->serial.nWidth == 0 || !pFs->pfnIsBootSector(sec.data()))
        return false;
    *pPlace = pFs->serial;
    return true;
}

// _SetActive and _ChangePartType: the new value is in the new layout already;
// writing the table carries it to disk.
int WriteTableOfAttribute(COperation& op, OperationRecord& rec, IProgress& progress, const char* pszName)
{
    progress.SetCancelable(0);
    ExecTarget t = LookupTarget(op, rec);
    char szLine[128];
    if (!t.pNew || !t.pNewMgr) {
        progress.SetErrorCode(ExecErr_Param);
        GetObjectLog()->Write("%s: Failed to find the partition in %s.", ZX_LOC, pszName);
        return 0;
    }
    std::snprintf(szLine, sizeof(szLine), "Partition Overlap in %s.", pszName);
    if (!CheckTableOverlap(t.pNewMgr, progress, szLine))
        return 0;
    progress.StartStage(100);
    if (!t.pNewMgr->UpdatePartTable(0, t.pNew)) {
        progress.SetErrorCode(ExecErr_UpdateTable);
        GetObjectLog()->Write("%s: Failed to UpdatePartTable in %s.", ZX_LOC, pszName);
        return 0;
    }
    progress.SetPercent(50);
    if (!UpdateBootIni(&op, t.pOldMgr, t.pNewMgr, &progress, 0)) {
        GetObjectLog()->Write("%s: Failed to UpdateBootIni in %s.", ZX_LOC, pszName);
        return 0;
    }
    progress.SetPercent(70);
    if (!UpdateMountPoint(t.pNewMgr, 0)) {
        progress.SetErrorCode(ExecErr_MountPoints);
        GetObjectLog()->Write("%s: Failed to Update mount point for PartMgr in %s.", ZX_LOC, pszName);
        return 0;
    }
    progress.SetPercent(96);
    SyncWithSystem(rec);
    progress.SetPercent(100);
    return 1;
}

}  // namespace

int _SetLabel(COperation& op, OperationRecord& rec, IProgress& progress)
{
    progress.SetCancelable(0);
    ExecTarget t = LookupTarget(op, rec);
    if (!t.pNew) {
        progress.SetErrorCode(ExecErr_Param);
        LogLine("Failed to find the partition in _SetLabel.");
        return 0;
    }
    IPart* pPart = t.pNew;
    progress.StartStage(100);
    if (!op.UnlockVolume(rec, &progress))
        LogLine("Failed to UnlockVolume in _SetLabel.");
    const wchar_t chLetter = t.pOld ? t.pOld->GetDirveLetter() : pPart->GetDirveLetter();
    const wchar_t* pszLabel = pPart->GetLabel() ? pPart->GetLabel() : L"";
    if (!SetLabelThroughWindows(chLetter, pszLabel)) {
        progress.SetPercent(20);
        IVol* pVol = GetObjectVol();
        HANDLE hLock = INVALID_HANDLE_VALUE;
        if (!pVol->LockVolume(&hLock, static_cast<uint32_t>(rec.DiskIndex), pPart->GetStartSector()) ||
            hLock == INVALID_HANDLE_VALUE) {
            hLock = INVALID_HANDLE_VALUE;
            LogLine("Failed to lock volume for set NTFS label.");
            // A volume Windows has mounted is never written behind its back.
            if (IsLetter(chLetter) && !VolumesAreImages()) {
                progress.SetErrorCode(ExecErr_Lock);
                return 0;
            }
        } else {
            pVol->DismountVolume(hLock, chLetter);
        }
        progress.SetPercent(50);
        const bool bOk = SetLabelThroughEngine(pPart, rec.DiskIndex);
        if (hLock != INVALID_HANDLE_VALUE)
            pVol->ReleaseLock(hLock);
        if (!bOk) {
            LogLine("Set label failed.");
            progress.SetErrorCode(ExecErr_Label);
            return 0;
        }
        progress.SetPercent(80);
    }
    progress.SetPercent(96);
    SyncWithSystem(rec);
    progress.SetPercent(100);
    return 1;
}

int _ChangeLetter(COperation& op, OperationRecord& rec, IProgress& progress)
{
    progress.SetCancelable(0);
    progress.StartStage(100);
    ExecTarget t = LookupTarget(op, rec);
    if (!t.pNew || !t.pOld) {
        progress.SetErrorCode(ExecErr_Param);
        LogLine("Failed to find the partition in _ChangeLetter.");
        return 0;
    }
    const wchar_t chOld = t.pOld->GetDirveLetter();
    const wchar_t chNew = t.pNew->GetDirveLetter();
    if (chOld == chNew)
        return 1;
    IVol* pVol = GetObjectVol();
    if (rec.LockId != -1)
        pVol->DismountVolume(RecordLock(rec), chOld);
    if (!op.UnlockVolume(rec, &progress)) {
        LogLine("Failed to UnlockVolume in _ChangeLetter.");
        return 0;
    }
    if (VolumesAreImages()) {
        GetObjectLog()->Write("%s: Volumes of image disks are not mounted; letter %c: kept in the layout only.",
                              ZX_LOC, static_cast<char>(chNew));
        progress.SetPercent(100);
        return 1;
    }
    if (chOld != L'*' && !pVol->RemoveLetter(chOld))
        progress.SetErrorCode(ExecErr_RemoveLetter);
    progress.SetPercent(50);
    if (progress.GetErrorCode() == 0 && chNew != L'*') {
        if (!pVol->MountAtLetter(chNew, static_cast<uint32_t>(rec.DiskIndex), rec.StartSector)) {
            progress.SetErrorCode(ExecErr_MountLetter);
            IDisk* pDisk = t.pNew->GetDisk();
            if (pDisk && pDisk->IsRemovable()) {
                progress.SetErrorCode(0);
                progress.SetPercent(100);
                return 1;
            }
        }
        if (!VolumeHasGuid(rec.DiskIndex, rec.StartSector))
            AddRestartNotice(progress,
                             L"Successed in change drive letter to (%lc:), but this requires you restart your "
                             L"computer,\r\nif you intend to access it by EXPLORE of Windows now.",
                             chNew);
    }
    if (progress.GetErrorCode() == 0) {
        progress.SetPercent(90);
        SyncWithSystem(rec);
        progress.SetPercent(100);
    }
    return progress.GetErrorCode() == 0 ? 1 : 0;
}

int _SetHide(COperation& op, OperationRecord& rec, IProgress& progress)
{
    progress.SetCancelable(0);
    ExecTarget t = LookupTarget(op, rec);
    if (!t.pNew || !t.pNewMgr) {
        progress.SetErrorCode(ExecErr_Param);
        LogLine("Failed to find the partition in _SetHide.");
        return 0;
    }
    const bool bHide = t.pNew->IsHidden() != 0;
    const wchar_t chOld = t.pOld ? t.pOld->GetDirveLetter() : L'*';
    IVol* pVol = GetObjectVol();
    if (bHide) {
        if (rec.LockId != -1)
            pVol->DismountVolume(RecordLock(rec), chOld);
        if (!op.UnlockVolume(rec, &progress)) {
            LogLine("Failed to UnlockVolume in _SetHide.");
            return 0;
        }
    }
    if (!CheckTableOverlap(t.pNewMgr, progress, "Partition Overlap in _SetHide."))
        return 0;
    progress.StartStage(40);
    if (bHide && IsLetter(chOld) && !VolumesAreImages())
        pVol->RemoveLetter(chOld);
    if (!t.pNewMgr->UpdatePartTable(0, t.pNew)) {
        progress.SetErrorCode(ExecErr_UpdateTable);
        LogLine("Failed to UpdatePartTable in _SetHide.");
        return 0;
    }
    // Windows needs the time to see the changed entry, also inside WinPE.
    SettleWait(2500, "the table write");
    progress.SetPercent(50);
    if (!UpdateBootIni(&op, t.pOldMgr, t.pNewMgr, &progress, 0)) {
        LogLine("Failed to UpdateBootIni in _SetHide.");
        return 0;
    }
    progress.SetPercent(70);
    if (!UpdateMountPoint(t.pNewMgr, 0)) {
        progress.SetErrorCode(ExecErr_MountPoints);
        LogLine("Failed to Update mount point for PartMgr in _SetHide.");
        return 0;
    }
    progress.SetPercent(100);
    progress.StartStage(60);
    if (!bHide) {
        const wchar_t chNew = t.pNew->GetDirveLetter();
        if (chNew == L'*') {
            progress.SetErrorCode(ExecErr_NoLetter);
            LogLine("Failed to get NewDriveLetter in _SetHide.");
            return 0;
        }
        if (!AttachDriveLetter(&op, chNew, rec.DiskIndex, rec.StartSector, &progress)) {
            LogLine("Failed to AttachDriveLetter in _SetHide.");
            return 0;
        }
        if (!VolumesAreImages() && !VolumeHasGuid(rec.DiskIndex, rec.StartSector))
            AddRestartNotice(progress,
                             L"Successed in unhide partition to (%lc:), but this requires you restart your "
                             L"computer,\r\nif you intend to access it by EXPLORE of Windows now.",
                             chNew);
    }
    progress.SetPercent(100);
    return progress.GetErrorCode() == 0 ? 1 : 0;
}

int _SetActive(COperation& op, OperationRecord& rec, IProgress& progress)
{
    if (!op.UnlockVolume(rec, &progress)) {
        LogLine("Failed to UnlockVolume in _SetActive.");
        return 0;
    }
    return WriteTableOfAttribute(op, rec, progress, "_SetActive");
}

int _ChangePartType(COperation& op, OperationRecord& rec, IProgress& progress)
{
    return WriteTableOfAttribute(op, rec, progress, "_ChangePartType");
}

int _ChangeSerial(COperation& op, OperationRecord& rec, IProgress& progress)
{
    progress.StartStage(100);
    ExecTarget t = LookupTarget(op, rec);
    IDisk* pDisk = t.pNew ? t.pNew->GetDisk() : nullptr;
    if (!t.pNew || !pDisk) {
        progress.SetErrorCode(ExecErr_Param);
        LogLine("Failed to find the partition in _ChangeSerial.");
        return 0;
    }
    IPart* pPart = t.pNew;
    const int32_t nFs = pPart->GetFileSystem();
    const FsRow* pFs = FindFs(nFs);
    if (!pFs || pFs->serial.nWidth == 0) {
        progress.SetPercent(100);
        return 1;
    }
    const uint32_t nBytes = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
    const int64_t nStart = pPart->GetStartSector();
    // A boot sector that cannot be read, or is not one of the file system,
    // is never written back: that would destroy the volume.
    std::vector<uint8_t> sec(nBytes < 512 ? 512 : nBytes, 0);
    if (!pDisk->ReadSector(sec.data(), nStart, 1)) {
        progress.SetErrorCode(ExecErr_Read);
        LogLine("Failed to read the boot sector in _ChangeSerial.");
        return 0;
    }
    FsSerialPlace place;
    if (!FindSerialPlace(nFs, sec, &place)) {
        progress.SetErrorCode(ExecErr_Param);
        LogLine("The boot sector does not match the file system in _ChangeSerial.");
        return 0;
    }
    const uint64_t nSerial = pPart->GetSerialNumber();
    if (pFs->pfnWriteSerial) {
        PutLeN(&sec[place.nOffset], nSerial, place.nWidth);
        const int nResult = pFs->pfnWriteSerial(static_cast<uint32_t>(rec.DiskIndex), sec.data(), &progress);
        if (!nResult && progress.GetErrorCode() == 0)
            progress.SetErrorCode(ExecErr_Write);
        progress.SetPercent(100);
        return nResult;
    }
    const std::vector<uint8_t> old = sec;
    PutLeN(&sec[place.nOffset], nSerial, place.nWidth);
    if (!pDisk->WriteSector(sec.data(), nStart, 1)) {
        progress.SetErrorCode(ExecErr_Write);
        LogLine("Failed to write the boot sector in _ChangeSerial.");
        return 0;
    }
    // The backup boot sector carries the same serial, or a repair tool
    // would bring the old one back.
    const int64_t nBackup = pFs->pfnBackupBoot ? pFs->pfnBackupBoot(old.data(), pPart->GetEntryTotalSector()) : -1;
    if (nBackup > 0) {
        std::vector<uint8_t> backup(sec.size(), 0);
        if (pDisk->ReadSector(backup.data(), nStart + nBackup, 1) &&
            std::memcmp(backup.data(), old.data(), 512) == 0) {
            PutLeN(&backup[place.nOffset], nSerial, place.nWidth);
            if (!pDisk->WriteSector(backup.data(), nStart + nBackup, 1)) {
                progress.SetErrorCode(ExecErr_Write);
                LogLine("Failed to write the backup boot sector in _ChangeSerial.");
                return 0;
            }
        }
    }
    progress.SetPercent(100);
    return 1;
}

/*
 * Locates a partition by drive letter on a USB disk, rebuilds it as the disk's active NTFS volume
 * and writes boot code to the volume and to sector 0. FindTargetPartition fills a WtgTarget with
 * pointers taken from the disk manager's snapshot, and PrepareTargetPartition works on that
 * result. It formats first, then updates the partition table, and calls WriteVolumeBootCode last,
 * because that step reads and patches the boot sectors the formatter has just written. ReBulidMbr
 * stands apart: it needs only a disk index.
 */
#include "services/wtg/wtgtarget.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "engine/Include/diskhandle.h"
#include "engine/exec/optformat.h"
#include "engine/exec/optsvc.h"
#include "engine/fs/fstable.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "engine/table/mbrcode.h"
#include "engine/winsvc/vol.h"
#include "ntfs/ntfsfmt.h"
#include "ntfs/ntfsstd.h"
#include "ondisk/bootcode.h"
#include "ondisk/mbrformat.h"
#include "platform/sysinfo.h"

namespace {

// The MBR type byte of an NTFS partition.
constexpr uint8_t kNtfsSystemId = 0x07;

// Text beyond 1023 characters is cut, and vsnprintf still ends it with a null. Without a pLog the
// line goes to the object log, so callers may pass null.
void TargetLog(IWtgReport* pLog, const char* pszLoc, const char* pszFormat, ...)
{
    char szText[1024];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(szText, sizeof(szText), pszFormat, args);
    va_end(args);
    if (pLog)
        pLog->Log(std::string(pszLoc) + ":" + szText);
    else
        GetObjectLog()->Write("%s:%s", pszLoc, szText);
}

// Folds a to z only and returns other characters unchanged, so the result does not depend on a
// locale.
wchar_t Upper(wchar_t ch)
{
    return ch >= L'a' && ch <= L'z' ? static_cast<wchar_t>(ch - L'a' + L'A') : ch;
}

bool Aborted(const std::atomic<bool>* pAbort)
{
    return pAbort && pAbort->load();
}

} // namespace

bool FindTargetPartition(IManager* pMgr, wchar_t chTargetLetter, WtgTarget* pOut, IWtgReport* pLog)
{
    *pOut = WtgTarget{};
    if (!pMgr) {
        TargetLog(pLog, ZX_LOC, "GetManager faild");
        return false;
    }
    // Stored before the search starts, so the snapshot is in pOut even when no partition matches.
    IDiskMgr* pSnapshot = pMgr->GetLast();
    pOut->pSnapshot = pSnapshot;
    if (!pSnapshot) {
        TargetLog(pLog, ZX_LOC, "GetCurDiskMgr faild");
        return false;
    }
    const wchar_t chWanted = Upper(chTargetLetter);
    std::wstring strSeen;
    for (IDisk* pDisk = pSnapshot->GetFirstDisk(); pDisk; pDisk = pSnapshot->GetNextDisk()) {
        if (pDisk->IsDynamic() || pDisk->IsOffline())
            continue;
        wchar_t szBus[32] = {};
        if (!pDisk->GetBusTypeName(szBus))
            continue;
        // Ends the name inside the array even if all 32 characters were filled, since the string
        // built next reads up to a null.
        szBus[31] = 0;
        if (std::wstring(szBus) != L"USB")
            continue;
        // Overwritten for each USB disk reached, so on success it describes the disk that holds
        // the match.
        pOut->bRemovable = pDisk->IsRemovable() != 0;
        IPartMgr* pPartMgr = pDisk->GetPartMgr();
        if (!pPartMgr) {
            TargetLog(pLog, ZX_LOC, "GetPartMgr faild");
            return false;
        }
        IPart* pFirst = pPartMgr->GetFirstPart();
        if (!pFirst) {
            TargetLog(pLog, ZX_LOC, "EnumFirstPart faild");
            return false;
        }
        if (!pFirst->GetPartInfo()) {
            TargetLog(pLog, ZX_LOC, "GetPartInfo faild");
            return false;
        }
        for (IPart* pPart = pFirst; pPart; pPart = pPartMgr->GetNextPart()) {
            PartInfo* pInfo = pPart->GetPartInfo();
            if (!pInfo)
                continue;
            const wchar_t chLetter = pInfo->chLetter;
            // Entries with the letter 0 or '*' are neither compared nor listed in the log, so
            // asking for '*' finds nothing.
            if (chLetter != 0 && chLetter != L'*') {
                strSeen += chLetter;
                // A letter of a partition is the same volume in either case.
                if (Upper(chLetter) == chWanted) {
                    pOut->pPart = pPart;
                    pOut->pInfo = pInfo;
                    return true;
                }
            }
        }
    }
    // The log takes narrow text, so a letter outside ASCII is shown as '?'.
    const char szWanted[2] = {static_cast<char>(chWanted < 0x80 ? chWanted : L'?'), 0};
    TargetLog(pLog, ZX_LOC, "FindPart:%s", szWanted);
    for (wchar_t ch : strSeen) {
        const char szSeen[2] = {static_cast<char>(ch < 0x80 ? ch : L'?'), 0};
        TargetLog(pLog, ZX_LOC, "EnumPart:%s", szSeen);
    }
    return false;
}

void WtgVolumeBootCode(uint8_t* pArea)
{
    // Cleared first, so the bytes WriteNtfsBootAreaCode leaves alone are zero. The caller's area
    // must hold all kWtgBootCodeBytes.
    std::memset(pArea, 0, kWtgBootCodeBytes);
    WriteNtfsBootAreaCode(pArea);
}

bool WriteVolumeBootCode(int32_t nDiskIndex, int64_t nStartSector, int64_t nPartSectors, IWtgReport* pLog)
{
    CDiskHandle disk = CDiskHandle::Open(static_cast<uint32_t>(nDiskIndex));
    if (!disk.IsOpen()) {
        TargetLog(pLog, ZX_LOC, "OpenVolume faild! ErrorCode:%lu", static_cast<unsigned long>(PlatGetLastError()));
        return false;
    }
    const uint32_t nBps = GetBytesPerSector(disk.Get());
    // The boot area must be a whole number of sectors: 512-byte sectors give 16 and 4096-byte
    // sectors give 2. Testing for less than 512 first also keeps a size of 0 away from the modulo.
    if (nBps < 512 || kWtgBootCodeBytes % nBps != 0) {
        TargetLog(pLog, ZX_LOC, "OpenVolume faild! %u bytes per sector", nBps);
        return false;
    }
    const int32_t nSectors = static_cast<int32_t>(kWtgBootCodeBytes / nBps);
    std::vector<uint8_t> area(kWtgBootCodeBytes);
    if (!ReadSectorFull(disk.Get(), area.data(), nStartSector, nSectors)) {
        TargetLog(pLog, ZX_LOC, "ReadVolume faild! ErrorCode:%lu", static_cast<unsigned long>(PlatGetLastError()));
        return false;
    }
    // The code lands where an NTFS $Boot is; anything else there is not ours to overwrite.
    const FsRow* pFs = FindFs(FSys_Ntfs);
    if (!pFs || !pFs->pfnIsBootSector || !pFs->pfnIsBootSector(area.data())) {
        TargetLog(pLog, ZX_LOC, "ReadVolume faild! The volume at sector %lld is not NTFS",
                  static_cast<long long>(nStartSector));
        return false;
    }
    // The backup boot sector (after the volume) takes the same code, or the
    // checkers find the two apart. Everything is read before anything is written.
    const int64_t nBackup = pFs->pfnBackupBoot ? pFs->pfnBackupBoot(area.data(), nPartSectors) : -1;
    std::vector<uint8_t> backup(nBps);
    // The backup's position counts from the start of the volume, so nStartSector is added to reach
    // it on the disk. Here -1 means it could not be worked out, and 0 would be the first boot
    // sector itself.
    if (nBackup <= 0 || !ReadSectorFull(disk.Get(), backup.data(), nStartSector + nBackup, 1) ||
        !pFs->pfnIsBootSector(backup.data())) {
        TargetLog(pLog, ZX_LOC, "ReadVolume faild! No backup boot sector in the partition");
        return false;
    }
    // The first sector as it was on the disk, kept for the rollback below, so it must be copied
    // before the new code goes into area.
    const std::vector<uint8_t> old(area.begin(), area.begin() + nBps);
    std::vector<uint8_t> code(kWtgBootCodeBytes);
    WtgVolumeBootCode(code.data());
    std::memcpy(area.data() + NTFS_BOOT_CODE_OFFSET, code.data() + NTFS_BOOT_CODE_OFFSET,
                kWtgBootCodeBytes - NTFS_BOOT_CODE_OFFSET);
    // The backup is a single sector and takes only the code that fits in it: with 512-byte sectors
    // and the code starting at byte 84, that is 428 bytes.
    std::memcpy(backup.data() + NTFS_BOOT_CODE_OFFSET, code.data() + NTFS_BOOT_CODE_OFFSET, nBps - NTFS_BOOT_CODE_OFFSET);
    // The first sector, then its backup (a failure puts the first back, so the
    // two stay equal), then the rest of $Boot, which no checker compares.
    if (!WriteSector(disk.Get(), area.data(), nStartSector, 1)) {
        TargetLog(pLog, ZX_LOC, "WriteVolume faild! ErrorCode:%lu", static_cast<unsigned long>(PlatGetLastError()));
        return false;
    }
    if (!WriteSector(disk.Get(), backup.data(), nStartSector + nBackup, 1)) {
        TargetLog(pLog, ZX_LOC, "WriteVolume faild! ErrorCode:%lu", static_cast<unsigned long>(PlatGetLastError()));
        // The call returns false whether or not this restore succeeds.
        WriteSector(disk.Get(), old.data(), nStartSector, 1);
        return false;
    }
    // With 512-byte sectors this writes the 15 that remain, from nStartSector + 1. With 8192-byte
    // sectors nSectors is 1 and the first write has already covered the whole area.
    if (nSectors > 1 && !WriteSector(disk.Get(), area.data() + nBps, nStartSector + 1, nSectors - 1)) {
        TargetLog(pLog, ZX_LOC, "WriteVolume faild! ErrorCode:%lu", static_cast<unsigned long>(PlatGetLastError()));
        return false;
    }
    return true;
}

// Stops at the first failing step and does not undo the earlier ones, so -1 after the format has
// begun can leave a partly prepared partition. Of the target only pPart is used.
int PrepareTargetPartition(const WtgTarget& target, IProgress* pProgress, const std::atomic<bool>* pAbort,
                           IWtgReport* pLog)
{
    if (!target.pPart || Aborted(pAbort))
        return -1;
    IPart* pPart = target.pPart;
    IPartMgr* pPartMgr = pPart->GetPartManager();
    IDisk* pDisk = pPart->GetDisk();
    if (!pPartMgr || !pDisk)
        return -1;
    // The active flag and the type byte are an MBR table's; a GPT disk is not prepared.
    if (pDisk->IsGpt()) {
        TargetLog(pLog, ZX_LOC, "The target disk %d is GPT", pDisk->GetDiskIndex());
        return -1;
    }
    if (!pProgress) {
        TargetLog(pLog, ZX_LOC, "CreateObjectPrg faild");
        return -1;
    }
    const int32_t nDisk = pDisk->GetDiskIndex();
    const Geometry g = ReadGeometry(pDisk);
    NtfsFormatParam p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.nDiskIndex = nDisk;
    p.nStartSector = pPart->GetStartSector();
    // The formatter is given the full length of the table entry, including the sector that will
    // hold the backup boot sector.
    p.nTotalSectors = pPart->GetEntryTotalSector();
    p.nHiddenSectors = static_cast<uint32_t>(pPart->GetRelativeSector());
    if (const wchar_t* pszLabel = pPart->GetLabel()) {
        // The old label is carried over to the new volume, cut to 63 characters. wcsncpy adds no
        // null when it cuts, so the last slot is set by hand.
        std::wcsncpy(p.szLabel, pszLabel, 63);
        p.szLabel[63] = 0;
    }
    p.nSecPerClus = kWtgTargetClusterSectors;
    p.nHeads = static_cast<uint16_t>(g.nHeads);
    p.nSecPerTrack = static_cast<uint16_t>(g.nSectorsPerTrack);

    pProgress->StartStage(100);
    pProgress->SetPercent(0);
    if (Aborted(pAbort))
        return -1;

    // The volume is held while its sectors are rewritten, so that Windows
    // neither writes to it nor caches what it held.
    HANDLE hLock = LockPartVolume(nDisk, p.nStartSector);
    if (hLock == INVALID_HANDLE_VALUE) {
        TargetLog(pLog, ZX_LOC, "LockVolume faild");
        return -1;
    }
    pProgress->SetCancelable(1);
    const bool bFormatted = GetObjectNts()->NtfsFormat(&p, pProgress);
    // Dismounting while the lock is still held makes Windows drop its view of the old file system
    // before others can use the volume. Both calls come before the result is tested, so a failed
    // format does not keep the lock.
    GetObjectVol()->DismountVolume(hLock, pPart->GetDirveLetter());
    ReleaseLockRetry(hLock);
    if (!bFormatted) {
        TargetLog(pLog, ZX_LOC, "NtfsFormat faild");
        return -1;
    }

    // One active entry: our MBR program refuses a table with two. The entry
    // keeps its sectors; the volume ends one sector before, where the
    // formatter put the backup boot sector.
    for (IPart* q = pPartMgr->GetFirstPart(); q; q = pPartMgr->GetNextPart()) {
        if (q != pPart && q->IsActive())
            q->SetActiveFlag(0);
    }
    pPart->SetActiveFlag(1);
    pPart->SetFileSystem(FSys_Ntfs);
    pPart->SetSystemId(kNtfsSystemId);
    pPart->SetClusterSectors(kWtgTargetClusterSectors);
    // An entry of 1,000,000 sectors gets a volume of 999,999, and the sector left over is the
    // backup boot sector.
    pPart->SetTotalSector(pPart->GetEntryTotalSector() - 1);
    if (!pPartMgr->UpdatePartTable()) {
        TargetLog(pLog, ZX_LOC, "UpdatePartTable faild");
        return -1;
    }
    if (Aborted(pAbort))
        return -1;
    // Gets the entry's full length, not the volume's shortened one, because the backup sector lies
    // just past the volume.
    if (!WriteVolumeBootCode(nDisk, p.nStartSector, p.nTotalSectors, pLog) || Aborted(pAbort))
        return -1;
    pProgress->SetPercent(100);
    return 0;
}

bool ReBulidMbr(int32_t nDiskIndex, IWtgReport* pLog)
{
    CDiskHandle disk = CDiskHandle::Open(static_cast<uint32_t>(nDiskIndex));
    if (!disk.IsOpen()) {
        TargetLog(pLog, ZX_LOC, "%s: Failed to open the disk %d.", "ReBulidMbr", nDiskIndex);
        return false;
    }
    const uint32_t nBps = GetBytesPerSector(disk.Get());
    // At least 512 bytes, so the boot program fits even if a smaller sector size, or 0, is
    // reported.
    std::vector<uint8_t> sec(nBps < 512 ? 512 : nBps, 0);
    if (!ReadSectorFull(disk.Get(), sec.data(), 0, 1)) {
        TargetLog(pLog, ZX_LOC, "%s: Failed to SetSectorPos in ReadSector.", "ReBulidMbr");
        return false;
    }
    // Fetched before anything is written, so an unknown variant leaves sector 0 as it was.
    const uint8_t* pCode = GetMbrBootCode(kWtgMbrVariant);
    if (!pCode)
        return false;
    std::memcpy(sec.data(), pCode, MBR_CODE_BYTES);
    if (!WriteSector(disk.Get(), sec.data(), 0, 1)) {
        TargetLog(pLog, ZX_LOC, "%s: Failed to SetSectorPos in WriteSector.", "ReBulidMbr");
        return false;
    }
    return true;
}

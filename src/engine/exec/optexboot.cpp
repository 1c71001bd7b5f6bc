// Boot-record executors and the boot-sector services other executors use.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/winsvc/vol.h"
#include "engine/Include/DiskIO.h"
#include "engine/Include/diskhandle.h"
#include "engine/ops/opthelp.h"
#include "ondisk/gptformat.h"
#include "platform/guidgen.h"
#include "engine/fs/fstable.h"
#include "engine/report/logfile.h"
#include "engine/table/mbrcode.h"
#include "ondisk/bootcode.h"
#include "ondisk/bootsig.h"
#include "ondisk/lebytes.h"
#include "ondisk/mbrformat.h"
#include "engine/exec/optboot.h"
#include "engine/apply/optexec.h"
#include "platform/device.h"
#include "platform/image/imagesystem.h"
#include "ondisk/guidbytes.h"
#include "platform/textconv.h"
#include "engine/report/progress.h"
#include "engine/winsvc/sys.h"

namespace {

// An open raw disk and its sector size, closed with the object.
class RawDisk {
public:
    explicit RawDisk(int32_t nDisk)
    {
        if (nDisk >= 0)
            m_disk = CDiskHandle::Open(static_cast<uint32_t>(nDisk));
        if (Ok())
            m_nBps = GetBytesPerSector(m_disk.Get());
    }
    bool Ok() const { return m_disk.IsOpen(); }
    HANDLE Handle() const { return m_disk.Get(); }
    uint32_t Bps() const { return m_nBps; }
    // One sector into a zeroed buffer of at least 512 bytes.
    bool Read(int64_t nSector, std::vector<uint8_t>& sec) const
    {
        sec.assign(m_nBps < 512 ? 512 : m_nBps, 0);
        return ReadSector(m_disk.Get(), sec.data(), nSector, 1);
    }
    bool Write(int64_t nSector, const std::vector<uint8_t>& sec) const
    {
        return WriteSector(m_disk.Get(), sec.data(), nSector, 1);
    }

private:
    CDiskHandle m_disk;
    uint32_t m_nBps = 512;
};

// In image mode the system's create-disk call is answered by writing the
// layout: an empty table of the asked style through the layout call, which
// the image backend writes like Windows would.
DWORD CreateDiskOnImage(HANDLE h, bool bMbr, uint32_t nSignature, const uint8_t* pGuid, int32_t nDisk)
{
    const size_t nHead = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
    const DWORD nEntries = bMbr ? 4 : 0;
    std::vector<uint8_t> buf(nHead + 4 * sizeof(PARTITION_INFORMATION_EX), 0);
    DRIVE_LAYOUT_INFORMATION_EX head;
    std::memset(static_cast<void*>(&head), 0, sizeof(head));
    head.PartitionStyle = bMbr ? PARTITION_STYLE_MBR : PARTITION_STYLE_GPT;
    head.PartitionCount = nEntries;
    if (bMbr) {
        head.Mbr.Signature = nSignature;
    } else {
        head.Gpt.DiskId = GuidFromBytes<GUID>(pGuid);
        head.Gpt.MaxPartitionCount = GPT_ENTRY_COUNT;
    }
    std::memcpy(buf.data(), &head, nHead);
    for (DWORD i = 0; i < nEntries; ++i) {
        PARTITION_INFORMATION_EX e;
        std::memset(static_cast<void*>(&e), 0, sizeof(e));
        e.PartitionStyle = PARTITION_STYLE_MBR;
        e.RewritePartition = 1;
        std::memcpy(&buf[nHead + i * sizeof(e)], &e, sizeof(e));
    }
    DWORD dwReturned = 0;
    const BOOL bSet = PlatDeviceIoControl(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, buf.data(),
                                          static_cast<DWORD>(buf.size()), nullptr, 0, &dwReturned);
    InvalidateVolLayouts();
    if (!bSet)
        return PlatGetLastError() ? PlatGetLastError() : ERROR_INVALID_FUNCTION;
    if (!bMbr)
        return ERROR_SUCCESS;
    // An MBR disk that was GPT must not keep GPT headers that tools would
    // take for the real table.
    RawDisk disk(nDisk);
    if (!disk.Ok())
        return ERROR_INVALID_HANDLE;
    GET_LENGTH_INFORMATION len;
    std::memset(&len, 0, sizeof(len));
    int64_t nLast = -1;
    if (PlatDeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &len, sizeof(len), &dwReturned))
        nLast = len.Length.QuadPart / disk.Bps() - 1;
    for (int64_t nLba : {int64_t(1), nLast}) {
        std::vector<uint8_t> sec;
        if (nLba <= 0 || !disk.Read(nLba, sec) || !GptHasSignature(sec.data()))
            continue;
        std::fill(sec.begin(), sec.end(), 0);
        if (!disk.Write(nLba, sec))
            return ERROR_WRITE_FAULT;
    }
    return ERROR_SUCCESS;
}

// Sends the create-disk call for the disk behind h; the system error code.
DWORD CreateDisk(HANDLE h, bool bMbr, uint32_t nSignature, const uint8_t* pGuid, int32_t nDisk)
{
    if (PlatIsImageMode())
        return CreateDiskOnImage(h, bMbr, nSignature, pGuid, nDisk);
#ifdef _WIN32
    CREATE_DISK cd;
    std::memset(&cd, 0, sizeof(cd));
    if (bMbr) {
        cd.PartitionStyle = PARTITION_STYLE_MBR;
        cd.Mbr.Signature = nSignature;
    } else {
        cd.PartitionStyle = PARTITION_STYLE_GPT;
        cd.Gpt.DiskId = GuidFromBytes<GUID>(pGuid);
        cd.Gpt.MaxPartitionCount = GPT_ENTRY_COUNT;
    }
    DWORD dwReturned = 0;
    if (!PlatDeviceIoControl(h, IOCTL_DISK_CREATE_DISK, &cd, sizeof(cd), nullptr, 0, &dwReturned))
        return PlatGetLastError() ? PlatGetLastError() : ERROR_INVALID_FUNCTION;
    PlatDeviceIoControl(h, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &dwReturned);
    return ERROR_SUCCESS;
#else
    (void)nDisk;
    return ERROR_INVALID_FUNCTION;
#endif
}

bool PatchBootSector(int32_t nDisk, int64_t nStart, int32_t nFileSystem, size_t nOffset, const uint8_t* pValue,
                     size_t nLen)
{
    ILogFile* pLog = GetObjectLog();
    RawDisk disk(nDisk);
    if (!disk.Ok()) {
        pLog->Write("%s: Open disk failed.", ZX_LOC);
        return false;
    }
    std::vector<uint8_t> sec;
    if (!disk.Read(nStart, sec)) {
        pLog->Write("%s: Read disk failed.", ZX_LOC);
        return false;
    }
    const FsRow* pFs = FindFs(nFileSystem);
    if (!pFs || !pFs->bBootGeometry)
        return false;
    // The backup boot sector says the same, or the checkers find the two apart.
    const int64_t nBackup = pFs->pfnBackupBoot ? pFs->pfnBackupBoot(sec.data(), INT64_MAX) : -1;
    std::vector<uint8_t> backup;
    if (nBackup > 0 && disk.Read(nStart + nBackup, backup) && pFs->pfnIsBootSector &&
        pFs->pfnIsBootSector(backup.data())) {
        std::memcpy(&backup[nOffset], pValue, nLen);
        if (!disk.Write(nStart + nBackup, backup)) {
            pLog->Write("%s: Write disk DBR failed.", ZX_LOC);
            return false;
        }
    }
    std::memcpy(&sec[nOffset], pValue, nLen);
    if (!disk.Write(nStart, sec)) {
        pLog->Write("%s: Write disk DBR failed.", ZX_LOC);
        return false;
    }
    return true;
}

}  // namespace

uint32_t NewDiskSignature()
{
    std::random_device rd;
    uint32_t n = 0;
    while (n == 0)
        n = static_cast<uint32_t>(rd());
    return n;
}

int RebuildMbr(COperation&, OperationRecord& rec, IProgress& progress, int bSilent)
{
    ILogFile* pLog = GetObjectLog();
    if (!bSilent)
        progress.StartStage(100);
    RawDisk disk(rec.DiskIndex);
    if (!disk.Ok()) {
        pLog->Write("%s: Open disk failed in _RebuildMBR.", ZX_LOC);
        progress.SetErrorCode(ErrCode_Read);
        return 0;
    }
    // A sector 0 that cannot be read is left alone: writing the buffer back
    // would wipe the signature and the table.
    std::vector<uint8_t> sec;
    if (!disk.Read(0, sec)) {
        pLog->Write("%s: Error in reading MBR in _RebuildMBR.", ZX_LOC);
        progress.SetErrorCode(ErrCode_Read);
        return 0;
    }
    if (const uint8_t* pCode = GetMbrBootCode(rec.Value))
        std::memcpy(sec.data(), pCode, MBR_CODE_BYTES);
    SetBootSignature(sec.data());
    if (!disk.Write(0, sec)) {
        pLog->Write("%s: Failed to write MBR in _RebuildMBR.", ZX_LOC);
        progress.SetErrorCode(ErrCode_Write);
        return 0;
    }
    if (!bSilent)
        progress.SetPercent(100);
    return 1;
}

int _RebuildMBR(COperation& op, OperationRecord& rec, IProgress& progress)
{
    return RebuildMbr(op, rec, progress, 0);
}

bool InitDiskStyle(COperation&, IDisk* pDisk, IProgress* pProgress, int bAsMbr, int bSilent)
{
    ILogFile* pLog = GetObjectLog();
    const uint32_t nSignature = NewDiskSignature();
    uint8_t guid[16] = {};
    if (!bAsMbr && !GenerateGuid(guid)) {
        pLog->Write("%s: Init disk style fail.(Error Code:%d)", ZX_LOC, static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
        if (pProgress)
            pProgress->SetErrorCode(INIT_DISK_ERROR);
        return false;
    }
    if (!bSilent && pProgress)
        pProgress->SetPercent(50);
    DWORD dwError = ERROR_INVALID_HANDLE;
    if (pDisk) {
        // A handle of our own: the snapshot's disk may hold a stale one.
        RawDisk disk(pDisk->GetDiskIndex());
        if (disk.Ok())
            dwError = CreateDisk(disk.Handle(), bAsMbr != 0, nSignature, guid, pDisk->GetDiskIndex());
    }
    if (dwError == ERROR_SUCCESS)
        return true;
    if (pProgress)
        pProgress->SetErrorCode(INIT_DISK_ERROR);
    pLog->Write("%s: Init disk style fail.(Error Code:%d)", ZX_LOC, static_cast<int>(dwError));
    return false;
}

int _InitDisk(COperation& op, OperationRecord& rec, IProgress& progress)
{
    progress.StartStage(100);
    IPartMgr* pPm = FindPartMgr(rec.Snapshot, rec.DiskIndex);
    IDisk* pDisk = pPm ? pPm->GetDisk() : nullptr;
    if (!pDisk) {
        GetObjectLog()->Write("%s: No disk %d in _InitDisk.", ZX_LOC, rec.DiskIndex);
        progress.SetErrorCode(INIT_DISK_ERROR);
        return 0;
    }
    if (!InitDiskStyle(op, pDisk, &progress, rec.Value == 1 ? 0 : 1, 0))
        return 0;
    progress.SetPercent(100);
    return 1;
}

int _BackupPart(COperation&, OperationRecord&, IProgress& progress)
{
    progress.StartStage(100);
    progress.SetPercent(100);
    return 1;
}

int ConvertToNtfsCallback(void* pRecord, void* pData)
{
    if (!pRecord || !pData)
        return 0;
    auto* pStatus = static_cast<ConvertStatus*>(pRecord);
    auto* pCtx = static_cast<ConvertContext*>(pData);
    IProgress* pProgress = pCtx->pProgress;
    if (!pProgress)
        return 0;
    std::string strStatus(pStatus->szStatus, strnlen(pStatus->szStatus, sizeof(pStatus->szStatus)));
    std::wstring strText = PlatNarrowToWide(strStatus);
    if (pStatus->bNoCancel)
        pProgress->SetCancelable(0);
    pProgress->SetStatusText(strText.empty() ? L" " : strText.c_str());
    pProgress->SetPercent(pStatus->nPercent);
    if (pProgress->IsAborted()) {
        pProgress->SetErrorCode(PRG_ERROR_CANCELLED);
        GetObjectLog()->Write("%s: User cancel operations.", ZX_LOC);
        if (pCtx->pSys)
            pCtx->pSys->StopConvert();
        pProgress->SetCancelable(0);
        return 0;
    }
    if (pStatus->bFinished) {
        GetObjectLog()->Write("%s: The conversion tool ended with code %d: %s", ZX_LOC, pStatus->nResult,
                              strStatus.c_str());
        int nCode = 0;
        if (pStatus->nResult >= 1 && pStatus->nResult <= 5)
            nCode = 24 + pStatus->nResult;
        else if (pStatus->nResult != 0)
            nCode = 30;
        pProgress->SetErrorCode(nCode);
    }
    if (pStatus->nResult != 0) {
        std::string strMessage(pStatus->szMessage, strnlen(pStatus->szMessage, sizeof(pStatus->szMessage)));
        std::wstring strMsg = PlatNarrowToWide(strMessage);
        if (!strMsg.empty())
            pProgress->AppendLog(strMsg.c_str());
    }
    return 0;
}

namespace {

// Whether the partition's first sector is an NTFS boot sector now.
bool HoldsNtfsNow(int32_t nDisk, int64_t nStart)
{
    RawDisk disk(nDisk);
    const FsRow* pFs = FindFs(FSys_Ntfs);
    if (!disk.Ok() || !pFs || !pFs->pfnIsBootSector)
        return false;
    std::vector<uint8_t> sector(static_cast<size_t>(disk.Bps()), 0);
    return ReadSectorFull(disk.Handle(), sector.data(), nStart, 1) && pFs->pfnIsBootSector(sector.data());
}

} // namespace

int _Convert(COperation& op, OperationRecord& rec, IProgress& progress)
{
    ILogFile* pLog = GetObjectLog();
    progress.SetCancelable(1);
    IPart* pPart = FindPart(rec.Snapshot, rec.DiskIndex, rec.StartSector);
    progress.StartStage(100);
    if (rec.Value == 0) {
        progress.SetPercent(100);
        return 1;
    }
    // The conversion is the Windows tool working on a mounted volume; an
    // image disk has none (only a stand-in of the tool speaks to it).
    if (PlatIsImageMode() && !PlatImageWindowsStandsIn()) {
        pLog->Write("%s: FAT to NTFS conversion needs the Windows conversion tool and a mounted volume; "
                    "it is not available for image disks.",
                    ZX_LOC);
        progress.AppendLog(L"Converting FAT to NTFS needs Windows' own conversion tool; it cannot run on an image disk.");
        progress.SetErrorCode(ErrCode_BootSector);
        return 0;
    }
    if (!op.UnlockVolume(rec, &progress)) {
        pLog->Write("%s: Failed to UnlockVolume in _Convert.", ZX_LOC);
        return 0;
    }
    ISys* pSys = GetObjectSys();
    ConvertContext ctx{&progress, pSys};
    int nResult = pSys->ConvertToNtfs(static_cast<uint32_t>(rec.DiskIndex), rec.StartSector,
                                      pPart ? pPart->GetLabel() : L"", ConvertToNtfsCallback, &ctx);
    // A runner that gave up without a code must not count as done.
    if (!nResult && progress.GetErrorCode() == 0)
        progress.SetErrorCode(ErrCode_BootSector);
    if (!nResult || progress.GetErrorCode() != 0)
        return 0;
    // The tool's word is not the volume's: a tool that ended well but left
    // a volume that is no NTFS has converted nothing, and that is no success.
    if (!HoldsNtfsNow(rec.DiskIndex, rec.StartSector)) {
        pLog->Write("%s: The conversion tool reported success, but the volume at sector %lld of disk %d holds no "
                    "NTFS; the conversion did not happen.",
                    ZX_LOC, static_cast<long long>(rec.StartSector), rec.DiskIndex);
        progress.AppendLog(L"The conversion tool reported success, but the partition is still not NTFS.");
        progress.SetErrorCode(ErrCode_BootSector);
        return 0;
    }
    return 1;
}

bool SetBootSectorHiddenSectors(COperation&, int32_t nDisk, int64_t nStart, int32_t nFileSystem)
{
    uint8_t v[4];
    PutLe32(v, static_cast<uint32_t>(nStart));
    return PatchBootSector(nDisk, nStart, nFileSystem, 28, v, 4);
}

bool SetBootSectorGeometry(COperation&, int32_t nDisk, int64_t nStart, uint16_t nHeads, uint16_t nSectorsPerTrack,
                           int32_t nFileSystem)
{
    uint8_t v[4];
    PutLe16(v, nSectorsPerTrack);
    PutLe16(v + 2, nHeads);
    return PatchBootSector(nDisk, nStart, nFileSystem, 24, v, 4);
}

bool CopyMbrBootCode(COperation&, int32_t nSourceDisk, int32_t nTargetDisk)
{
    ILogFile* pLog = GetObjectLog();
    RawDisk source(nSourceDisk);
    RawDisk target(nTargetDisk);
    if (!source.Ok() || !target.Ok()) {
        pLog->Write("%s: Open disk failed.", ZX_LOC);
        return false;
    }
    std::vector<uint8_t> src, dst;
    if (!source.Read(0, src) || !target.Read(0, dst)) {
        pLog->Write("%s: Error in reading MBR", ZX_LOC);
        return false;
    }
    // The whole code area: a boot program may use every byte before the
    // signature, so half a copy would mix two programs.
    std::memcpy(dst.data(), src.data(), MBR_CODE_BYTES);
    if (!target.Write(0, dst)) {
        pLog->Write("%s: Error in reading MBR", ZX_LOC);
        return false;
    }
    return true;
}

int RewriteNtfsBootCode(COperation&, IPart* pPart)
{
    ILogFile* pLog = GetObjectLog();
    IDisk* pDisk = pPart ? pPart->GetDisk() : nullptr;
    if (!pDisk) {
        ZX_CHECK_FAILED("pPart!=NULL&&pPart->GetDisk()!=NULL", 0);
        return 0;
    }
    RawDisk disk(pDisk->GetDiskIndex());
    if (!disk.Ok()) {
        pLog->Write("%s: Open disk %d failed; the NTFS boot code is not rewritten.", ZX_LOC, pDisk->GetDiskIndex());
        return 0;
    }
    // Whole sectors around the 4,608-byte area: at 4096-byte sectors the
    // second sector's bytes beyond the area are written back as they were.
    const int64_t nBps = disk.Bps();
    const int64_t nStart = pPart->GetStartSector();
    const int64_t nCount = (NTFS_BOOT_AREA_BYTES + nBps - 1) / nBps;
    std::vector<uint8_t> area(static_cast<size_t>(nCount * nBps), 0);
    if (!ReadSectorFull(disk.Handle(), area.data(), nStart, static_cast<int32_t>(nCount))) {
        pLog->Write("%s: Read the NTFS boot area at sector %lld failed.", ZX_LOC, static_cast<long long>(nStart));
        return 0;
    }
    const FsRow* pFs = FindFs(FSys_Ntfs);
    if (!pFs || !pFs->pfnIsBootSector(area.data())) {
        pLog->Write("%s: The partition at sector %lld holds no NTFS boot sector; nothing is written.", ZX_LOC,
                    static_cast<long long>(nStart));
        return 0;
    }
    // The backup boot sector (the sector after the volume) gets the same
    // code over its own first bytes. Everything is read before anything is
    // written, so a read failure leaves both as they were.
    const int64_t nBackup = pFs->pfnBackupBoot(area.data(), pPart->GetEntryTotalSector());
    std::vector<uint8_t> backup;
    if (nBackup <= 0) {
        pLog->Write("%s: The NTFS backup boot sector lies outside the partition; only the first is rewritten.", ZX_LOC);
    } else if (!disk.Read(nStart + nBackup, backup)) {
        pLog->Write("%s: Read the NTFS backup boot sector failed; nothing is written.", ZX_LOC);
        return 0;
    } else if (!pFs->pfnIsBootSector(backup.data())) {
        pLog->Write("%s: No NTFS backup boot sector at its place; only the first is rewritten.", ZX_LOC);
        backup.clear();
    }
    const std::vector<uint8_t> old(area.begin(), area.begin() + nBps);
    std::vector<uint8_t> code(NTFS_BOOT_AREA_BYTES, 0);
    WriteNtfsBootAreaCode(code.data());
    std::memcpy(&area[NTFS_BOOT_CODE_OFFSET], &code[NTFS_BOOT_CODE_OFFSET],
                NTFS_BOOT_AREA_BYTES - NTFS_BOOT_CODE_OFFSET);
    if (!backup.empty()) {
        const size_t nEnd = std::min<size_t>(backup.size(), NTFS_BOOT_AREA_BYTES);
        std::memcpy(&backup[NTFS_BOOT_CODE_OFFSET], &code[NTFS_BOOT_CODE_OFFSET], nEnd - NTFS_BOOT_CODE_OFFSET);
    }
    // Order of the writes, for a cut (power lost) between two of them:
    //  1. the first sector: our program runs from it alone;
    //  2. the backup boot sector: from here on the two are equal again;
    //  3. the rest of the area, which no checker compares.
    // A cut between 1 and 2 leaves the one unequal pair; the checkers' repair
    // (chkdsk, ntfsfix) copies the first sector over the backup, which is the
    // new code, and running this again finishes it too. Every other cut
    // leaves a volume the checkers take as it is.
    std::vector<uint8_t> first(area.begin(), area.begin() + nBps);
    if (!disk.Write(nStart, first)) {
        pLog->Write("%s: Write the NTFS boot sector at sector %lld failed.", ZX_LOC, static_cast<long long>(nStart));
        return 0;
    }
    if (!backup.empty() && !disk.Write(nStart + nBackup, backup)) {
        // The first sector goes back to the old code, so the two stay equal.
        pLog->Write("%s: Write the NTFS backup boot sector failed.", ZX_LOC);
        if (!disk.Write(nStart, old))
            pLog->Write("%s: The NTFS boot sector could not be put back; its backup holds the old code.", ZX_LOC);
        return 0;
    }
    if (nCount > 1 &&
        !WriteSector(disk.Handle(), &area[static_cast<size_t>(nBps)], nStart + 1, static_cast<int32_t>(nCount - 1))) {
        pLog->Write("%s: Write the NTFS boot code after the first sector failed.", ZX_LOC);
        return 0;
    }
    return 1;
}

uint32_t ReadMbrDiskSignature(COperation&, int32_t nDisk)
{
    RawDisk disk(nDisk);
    if (!disk.Ok()) {
        GetObjectLog()->Write("%s: Open disk failed.", ZX_LOC);
        return 0;
    }
    std::vector<uint8_t> sec;
    if (!disk.Read(0, sec))
        return 0;
    return GetLe32(&sec[MBR_DISK_SIGNATURE]);
}

uint32_t CreateMbrDisk(COperation&, int32_t nDisk)
{
    ILogFile* pLog = GetObjectLog();
    RawDisk disk(nDisk);
    if (!disk.Ok()) {
        pLog->Write("%s: Open disk failed.", ZX_LOC);
        return 0;
    }
    const uint32_t nSignature = NewDiskSignature();
    pLog->Write("%s: DestDiskSign = %d", ZX_LOC, static_cast<int>(nSignature));
    if (CreateDisk(disk.Handle(), true, nSignature, nullptr, nDisk) == ERROR_SUCCESS)
        return nSignature;
    std::vector<uint8_t> sec;
    if (!disk.Read(0, sec)) {
        pLog->Write("%s: Read disk failed.", ZX_LOC);
        return 0;
    }
    PutLe32(&sec[MBR_DISK_SIGNATURE], nSignature);
    SetBootSignature(sec.data());
    if (!disk.Write(0, sec)) {
        pLog->Write("%s: Error in reading MBR", ZX_LOC);
        return 0;
    }
    return nSignature;
}

uint32_t CreateGptDisk(COperation&, int32_t nDisk)
{
    ILogFile* pLog = GetObjectLog();
    RawDisk disk(nDisk);
    if (!disk.Ok()) {
        pLog->Write("%s: Open disk failed.", ZX_LOC);
        return 0;
    }
    uint8_t guid[16] = {};
    if (!GenerateGuid(guid) || CreateDisk(disk.Handle(), false, 0, guid, nDisk) != ERROR_SUCCESS) {
        pLog->Write("%s: Init disk style fail.", ZX_LOC);
        return 0;
    }
    uint32_t n = GetLe32(guid);
    return n ? n : 1;
}

// Moving an exFAT volume to another start on its disk: the volume's sectors
// are copied in the direction that never overwrites a sector before it was
// read, then both boot regions at the new place get the new partition offset
// and their checksums, the backup region first.
#include <vector>

#include "engine/Include/DiskIO.h"
#include "engine/Include/diskhandle.h"
#include "engine/io/cpysector.h"
#include "engine/report/errcode.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "exfat/exfat.h"
#include "exfat/exfatboot.h"
#include "ondisk/lebytes.h"
#include "platform/device.h"

namespace {

bool ReadRegions(HANDLE h, int64_t nStart, uint32_t nBps, std::vector<uint8_t>* pOut)
{
    pOut->assign(static_cast<size_t>(nBps) * 2 * exfatboot::kRegionSectors, 0);
    return ReadSector(h, pOut->data(), nStart, 2 * exfatboot::kRegionSectors) != 0;
}

int Fail(IProgress* pProgress, int nCode, const char* pszWhy)
{
    GetObjectLog()->Write("%s: exFAT move: %s", ZX_LOC, pszWhy);
    if (pProgress && pProgress->GetErrorCode() == 0)
        pProgress->SetErrorCode(nCode);
    return 0;
}

} // namespace

int ExFatMoveVolume(const ExFatMoveRecord& r, IProgress* pProgress)
{
    return ExFatMoveVolumeJournaled(r, pProgress, nullptr);
}

int ExFatRelocateBootRegions(uint32_t nDisk, int64_t nStart, IProgress* pProgress)
{
    const CDiskHandle disk = CDiskHandle::Open(nDisk);
    if (!disk.IsOpen())
        return Fail(pProgress, ErrCode_Open, "the disk cannot be opened.");
    const uint32_t nBps = GetBytesPerSector(disk.Get());
    std::vector<uint8_t> vecRegions;
    if (!nBps || !ReadRegions(disk.Get(), nStart, nBps, &vecRegions))
        return Fail(pProgress, ErrCode_Read, "the moved boot regions cannot be read.");
    ExFatBootInfo info{};
    if (!ExFatParseBoot(vecRegions.data(), &info) || info.nBytesPerSector != nBps)
        return -1;
    const size_t nRegionBytes = static_cast<size_t>(nBps) * exfatboot::kRegionSectors;
    for (uint32_t nRegion = 0; nRegion < 2; ++nRegion) {
        uint8_t* pRegion = vecRegions.data() + nRegion * nRegionBytes;
        // An offset of 0 means "not known" and stays so.
        if (GetLe64(pRegion + exfatboot::kPartitionOffset) != 0)
            PutLe64(pRegion + exfatboot::kPartitionOffset, static_cast<uint64_t>(nStart));
        ExFatSealBootRegion(pRegion, nBps);
    }
    // Backup region first: a cut between the two writes leaves a main region
    // that still checks and a backup that already names the new place.
    if (!WriteSector(disk.Get(), vecRegions.data() + nRegionBytes, nStart + exfatboot::kRegionSectors,
                     exfatboot::kRegionSectors) ||
        !WriteSector(disk.Get(), vecRegions.data(), nStart, exfatboot::kRegionSectors))
        return Fail(pProgress, ErrCode_Write, "the boot regions cannot be written.");
    // The table that names the new place is written next: the volume must be
    // on the disk first, or a cut could leave the table naming sectors the
    // disk's cache never wrote.
    if (!PlatFlushFileBuffers(disk.Get()))
        return Fail(pProgress, ErrCode_Write, "the moved volume cannot be flushed to the disk.");
    return 1;
}

int ExFatMoveVolumeJournaled(const ExFatMoveRecord& r, IProgress* pProgress, const wchar_t* pszJournal)
{
    if (r.nSrcStart < 0 || r.nDstStart <= 0 || r.nTableSectors <= 0)
        return Fail(pProgress, ErrCode_Param, "bad request.");
    if (r.nSrcDisk != r.nDstDisk) {
        // A copy to another disk: the volume's sectors keep their size.
        const CDiskHandle src = CDiskHandle::Open(r.nSrcDisk), dst = CDiskHandle::Open(r.nDstDisk);
        if (!src.IsOpen() || !dst.IsOpen())
            return Fail(pProgress, ErrCode_Open, "the disk cannot be opened.");
        if (GetBytesPerSector(src.Get()) != GetBytesPerSector(dst.Get()))
            return Fail(pProgress, ErrCode_Param, "the disks differ in sector size.");
    }
    uint32_t nBps = 0;
    uint64_t nVolume = 0;
    {
        const CDiskHandle disk = CDiskHandle::Open(r.nSrcDisk);
        if (!disk.IsOpen())
            return Fail(pProgress, ErrCode_Open, "the disk cannot be opened.");
        nBps = GetBytesPerSector(disk.Get());
        std::vector<uint8_t> vecRegions;
        if (!nBps || !ReadRegions(disk.Get(), r.nSrcStart, nBps, &vecRegions))
            return Fail(pProgress, ErrCode_Read, "the boot regions cannot be read.");
        ExFatBootInfo info{};
        if (!ExFatParseBoot(vecRegions.data(), &info) || info.nBytesPerSector != nBps)
            return Fail(pProgress, ErrCode_BootSector, "the boot sector is damaged.");
        nVolume = info.nVolumeLength;
        if (static_cast<int64_t>(nVolume) > r.nTableSectors)
            return Fail(pProgress, ErrCode_Param, "the volume is larger than its partition.");
    }

    // The whole volume moves: every sector of it may hold data.
    SectorCopyParam p{};
    p.hSourceVolume = INVALID_HANDLE_VALUE;
    p.nSourceDisk = r.nSrcDisk;
    p.nSectorCount = static_cast<int64_t>(nVolume);
    p.nTargetDisk = r.nDstDisk;
    p.nTargetStart = r.nDstStart;
    p.nSourceStart = r.nSrcStart;
    p.pszJournal = pszJournal;
    CSectorMover mover(p);
    if (!mover.Move(pProgress))
        return Fail(pProgress, ErrCode_Write, "copying the volume failed.");
    if (ExFatRelocateBootRegions(r.nDstDisk, r.nDstStart, pProgress) != 1)
        return Fail(pProgress, ErrCode_Write, "the boot regions cannot be written.");
    GetObjectLog()->Write("%s: exFAT volume moved from %lld to %lld.", ZX_LOC, static_cast<long long>(r.nSrcStart),
                          static_cast<long long>(r.nDstStart));
    return 1;
}

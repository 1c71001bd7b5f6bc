#include "fat/fatstd.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <memory>
#include <new>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "engine/Include/diskhandle.h"
#include "platform/device.h"
#include "ondisk/lebytes.h"
#include "fat/fatcpy.h"
#include "fat/fatcpyex.h"
#include "fat/fatresize.h"
#include "fat/quickmovefat.h"
#include "fat/fatfmt.h"
#include "fat/fatlabel.h"
#include "fat/fattable.h"
#include "engine/report/logfile.h"
#include "platform/clock.h"

namespace {

// Image disks are never mounted, and this is what the system answers for a
// partition without a volume; the engine core's volume services install the
// real query for live disks.
FatVolumeQueryResult NoMountedVolume(uint32_t, uint64_t, uint64_t*, uint64_t*)
{
    return FatVolumeNotOpened;
}

std::atomic<FatVolumeSizeQuery> g_pfnVolumeQuery{&NoMountedVolume};

bool IsFatCode(int32_t nFsType)
{
    return nFsType == FAT_FS_FAT32 || nFsType == FAT_FS_FAT12 || nFsType == FAT_FS_FAT16;
}

bool IsSaneSectorSize(uint32_t b)
{
    return b >= 512 && b <= 4096 && (b & (b - 1)) == 0;
}

int32_t ConsistentFlag(uint64_t nUsed, uint64_t nFree, uint64_t nMeta, const FatDbrInfo& info)
{
    const uint64_t nSpc = info.nSecPerClus;
    const uint64_t nSum = nUsed * nSpc + nFree * nSpc + nMeta;
    const uint64_t nLimit = static_cast<uint64_t>(info.nTotalSectors) + (info.nBytesPerSector / 4 - 1) * nSpc;
    return nSum > nLimit ? 0 : 1;
}

// The used sectors as the system sees them through the mounted volume.
uint64_t GetMountedUsedSectors(uint32_t nDisk, uint64_t nStartSector, const FatDbrInfo& info, int32_t* pConsistent)
{
    uint64_t nTotalBytes = 0;
    uint64_t nFreeBytes = 0;
    switch (g_pfnVolumeQuery.load()(nDisk, nStartSector, &nTotalBytes, &nFreeBytes)) {
    case FatVolumeSizes:
        break;
    case FatVolumeNotOpened:
        GetObjectLog()->Write("%s: Failed to open volume by ZwCreateFile.", ZX_LOC);
        return 0;
    default:
        GetObjectLog()->Write("%s: Get the used sector of volume by GetDiskFreeSpace2 failed.", ZX_LOC);
        return 0;
    }
    const uint64_t nClusterBytes = static_cast<uint64_t>(info.nBytesPerSector) * info.nSecPerClus;
    const uint64_t nUsed = nTotalBytes >= nFreeBytes ? (nTotalBytes - nFreeBytes) / nClusterBytes : 0;
    const uint64_t nFree = nFreeBytes / nClusterBytes;
    const uint64_t nMeta = static_cast<uint64_t>(info.nNumFats) * info.nSectorsPerFat +
                           static_cast<uint64_t>(info.nRootEntries) * 32 / info.nBytesPerSector +
                           info.nFirstFatSector;
    const uint32_t nResult = static_cast<uint32_t>(nMeta + nUsed * info.nSecPerClus);
    if (pConsistent)
        *pConsistent = ConsistentFlag(nUsed, nFree, nMeta, info);
    return nResult;
}

// Counts used and free entries of clusters 2..n+1 in a FAT read into pBuf.
void CountEntries(const uint8_t* pBuf, size_t nBytes, int32_t nFsType, uint64_t nFirst, uint64_t nEnd,
                  uint64_t nBufFirstEntry, uint64_t* pUsed, uint64_t* pFree)
{
    // FAT32 and FAT16 entries are whole words: counted in one plain loop over
    // the entries the buffer holds (the scan counts every FAT at each start).
    const size_t nWidth = nFsType == FAT_FS_FAT32 ? 4 : nFsType == FAT_FS_FAT16 ? 2 : 0;
    if (nWidth != 0 && pBuf && nFirst >= nBufFirstEntry) {
        const uint64_t nHeld = nBufFirstEntry + nBytes / nWidth;
        const uint64_t nStop = std::min(nEnd, nHeld);
        uint64_t nZero = 0;
        const uint8_t* p = pBuf + (nFirst - nBufFirstEntry) * nWidth;
        const uint64_t nCount = nStop > nFirst ? nStop - nFirst : 0;
        // A table is mostly long runs of free entries: 64 bytes at a time,
        // and word by word only in blocks that hold a used entry. A word is
        // zero exactly when its bytes are.
        constexpr size_t kBlock = 64;
        const uint64_t nPerBlock = kBlock / nWidth;
        const auto countWords = [nWidth](const uint8_t* q, uint64_t n) {
            uint64_t nZeroWords = 0;
            for (uint64_t k = 0; k < n; ++k, q += nWidth) {
                uint32_t v = 0;
                std::memcpy(&v, q, nWidth);
                nZeroWords += v == 0;
            }
            return nZeroWords;
        };
        uint64_t nDone = 0;
        for (; nDone + nPerBlock <= nCount; nDone += nPerBlock, p += kBlock) {
            uint64_t w[kBlock / 8];
            std::memcpy(w, p, kBlock);
            nZero += (w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) == 0 ? nPerBlock
                                                                                : countWords(p, nPerBlock);
        }
        nZero += countWords(p, nCount - nDone);
        if (nStop > nFirst) {
            *pFree += nZero;
            *pUsed += (nStop - nFirst) - nZero;
        }
        return;
    }
    for (uint64_t k = nFirst; k < nEnd; ++k) {
        uint32_t v = 0;
        if (!FatEntryInBuffer(pBuf, nBytes, nFsType, static_cast<uint32_t>(k - nBufFirstEntry), &v))
            break;
        if (v == 0)
            ++*pFree;
        else
            ++*pUsed;
    }
}

} // namespace

FatVolumeSizeQuery SetFatVolumeSizeQuery(FatVolumeSizeQuery pfnQuery)
{
    return g_pfnVolumeQuery.exchange(pfnQuery ? pfnQuery : &NoMountedVolume);
}

namespace {

std::atomic<IFatStd*> g_pFatReplacement{nullptr};

} // namespace

IFatStd* GetObjectFat()
{
    if (IFatStd* p = g_pFatReplacement.load())
        return p;
    static CFatStd s_fat;
    return &s_fat;
}

IFatStd* SetObjectFat(IFatStd* pFat)
{
    return g_pFatReplacement.exchange(pFat);
}

CFatCpy* CFatStd::GetMoveEngine()
{
    static CFatCpy s_mover;
    return &s_mover;
}

FatResizeEngine* CFatStd::GetResizeEngine()
{
    static FatResizeEngine s_resizer;
    return &s_resizer;
}

FatQuickMoveEngine* CFatStd::GetQuickMoveEngine()
{
    static FatQuickMoveEngine s_quickMover;
    return &s_quickMover;
}

int CFatStd::FatFormat(FatFormatParam* pParam, IProgress* pProgress)
{
    CFatFmt fmt;
    return fmt.FormatFatVolume(pParam, pProgress);
}

int CFatStd::FatMove(FatMoveParam* pParam, IProgress* pProgress, int32_t bShared)
{
    if (!pParam || !pProgress) {
        GetObjectLog()->Write("%s: No move parameters or progress object.", ZX_LOC);
        return 0;
    }
    if (bShared)
        return GetMoveEngine()->Move(*pParam, pProgress);
    CFatCpy mover;
    return mover.Move(*pParam, pProgress);
}

int CFatStd::FatResize(FatResizeParam* pParam, IProgress* pProgress, int32_t bShared)
{
    if (!pParam || !pProgress) {
        GetObjectLog()->Write("%s: No resize parameters or progress object.", ZX_LOC);
        return 0;
    }
    const uint64_t nStart = PlatGetTickCount64();
    int nResult = 0;
    if (pParam->nOldTotalSectors == pParam->nNewTotalSectors && !pParam->bCopy) {
        // Nothing to do is done: a queue must not stop at a resize to the
        // size the volume has. A copy still has everything to copy.
        nResult = 1;
    } else if (bShared) {
        nResult = GetResizeEngine()->Resize(*pParam, pProgress) ? 1 : 0;
    } else if (pParam->bCopy) {
        FatCopyResizeEngine copier;
        nResult = copier.CopyResize(*pParam, pProgress);
    } else {
        FatResizeEngine resizer;
        nResult = resizer.Resize(*pParam, pProgress) ? 1 : 0;
    }
    GetObjectLog()->Write("%s: Fat32 Resize Operation Time: %d", ZX_LOC,
                          static_cast<int>(PlatGetTickCount64() - nStart));
    return nResult;
}

int CFatStd::FatQuickMove(FatQuickMoveParam* pParam, IProgress* pProgress, int32_t bShared)
{
    if (!pParam || !pProgress) {
        GetObjectLog()->Write("%s: No quick-move parameters or progress object.", ZX_LOC);
        return 0;
    }
    if (bShared)
        return GetQuickMoveEngine()->QuickMove(*pParam, pProgress) ? 1 : 0;
    FatQuickMoveEngine mover;
    return mover.QuickMove(*pParam, pProgress) ? 1 : 0;
}

uint64_t CFatStd::GetUsedSectors(int32_t nDisk, uint64_t nStartSector, int32_t* pConsistent,
                                 int32_t bSkipMountedQuery)
{
    const CDiskHandle disk = CDiskHandle::Open(static_cast<uint32_t>(nDisk));
    HANDLE h = disk.Get();
    if (!disk.IsOpen()) {
        GetObjectLog()->Write("%s: Failed to open DISK(%d) to get used sectors", ZX_LOC, nDisk);
        return 0;
    }
    const uint32_t nDiskSector = GetBytesPerSector(h);
    std::vector<uint8_t> vecSector(std::max<uint32_t>(nDiskSector, 512));
    if (!ReadSector(h, vecSector.data(), static_cast<int64_t>(nStartSector), 1)) {
        GetObjectLog()->Write("%s: Failed to read sector!", ZX_LOC);
        return 0;
    }
    FatDbrInfo info{};
    // The layout below divides by the volume's sector size, which the
    // boot-sector check leaves open for FAT32.
    if (!FatReadDbr(vecSector.data(), &info) || !IsSaneSectorSize(info.nBytesPerSector)) {
        GetObjectLog()->Write("%s: Invalid DBR", ZX_LOC);
        return 0;
    }

    if (info.nFsType == FAT_FS_FAT32 && !bSkipMountedQuery) {
        const uint64_t nMounted = GetMountedUsedSectors(static_cast<uint32_t>(nDisk), nStartSector, info, pConsistent);
        if (nMounted != 0) {
            return nMounted;
        }
    }

    const uint64_t nFatPos = nStartSector + info.nFirstFatSector;
    const uint64_t r = static_cast<uint64_t>(info.nRootEntries) * 32 / info.nBytesPerSector;
    const uint64_t nMeta = r + static_cast<uint64_t>(info.nNumFats) * info.nSectorsPerFat + info.nFirstFatSector;
    if (nMeta >= info.nTotalSectors) {
        GetObjectLog()->Write("%s: Invalid file system.", ZX_LOC);
        return 0;
    }
    uint64_t n = (info.nTotalSectors - nMeta) / info.nSecPerClus;

    // A FAT too small for the clusters the totals promise cannot describe the
    // rest: count what it holds and say so.
    const uint32_t nEntryBits = info.nFsType == FAT_FS_FAT32 ? 32 : (info.nFsType == FAT_FS_FAT16 ? 16 : 12);
    const uint64_t nCapacity = static_cast<uint64_t>(info.nSectorsPerFat) * nDiskSector * 8 / nEntryBits;
    if (n + 2 > nCapacity) {
        GetObjectLog()->Write("%s: The FAT holds %llu entries, too few for %llu clusters.", ZX_LOC,
                              static_cast<unsigned long long>(nCapacity), static_cast<unsigned long long>(n));
        n = nCapacity > 2 ? nCapacity - 2 : 0;
    }

    uint64_t nUsed = 0;
    uint64_t nFree = 0;
    if (info.nFsType == FAT_FS_FAT12 || info.nFsType == FAT_FS_FAT16) {
        const size_t nBytes = static_cast<size_t>(info.nSectorsPerFat) * nDiskSector;
        std::unique_ptr<uint8_t[]> pFat(new (std::nothrow) uint8_t[nBytes]());
        if (!pFat || !ReadSector(h, pFat.get(), static_cast<int64_t>(nFatPos),
                                 static_cast<int32_t>(info.nSectorsPerFat))) {
            // A table that cannot be read leaves the use unknown: answering
            // the metadata alone would let a shrink cut through the data.
            GetObjectLog()->Write("%s: Failed to read sector!", ZX_LOC);
            return 0;
        }
        CountEntries(pFat.get(), nBytes, info.nFsType, 2, n + 2, 0, &nUsed, &nFree);
    } else {
        // The part of the table that holds the clusters is read in as few
        // requests as memory allows: a small table at once, a large one
        // 8 MiB at a time.
        const uint32_t nTableSectors = static_cast<uint32_t>(
            std::min<uint64_t>(info.nSectorsPerFat, ((n + 2) * 4 + nDiskSector - 1) / nDiskSector));
        const uint32_t kChunk = std::max<uint32_t>(1, std::min<uint32_t>(nTableSectors, (8u << 20) / nDiskSector));
        // Zeros are written only where a read could come back short: past
        // the end of the disk (or everywhere when its length is unknown).
        GET_LENGTH_INFORMATION length {};
        DWORD dwReturned = 0;
        const uint64_t nDiskSectors =
            PlatDeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof(length), &dwReturned) &&
                    dwReturned >= sizeof(length) && length.Length.QuadPart > 0
                ? static_cast<uint64_t>(length.Length.QuadPart) / nDiskSector
                : 0;
        std::unique_ptr<uint8_t[]> pFat(new (std::nothrow) uint8_t[static_cast<size_t>(kChunk) * nDiskSector]);
        if (!pFat) {
            GetObjectLog()->Write("%s: No sufficient memory.", ZX_LOC);
            return 0;
        }
        const uint64_t nEntriesPerSector = nDiskSector / 4;
        // Where the disk can tell that a stretch of the table reads as zeros
        // (a sparse image's hole), its entries are free without being read;
        // everything else, a faulty sector in a hole too, is read.
        uint32_t nStored = 0;
        for (uint32_t nDone = 0; nDone < nTableSectors;) {
            if (nStored == 0) {
                int64_t nZeros = 0;
                int64_t nMustRead = 0;
                if (!FindUnreadZeros(h, static_cast<int64_t>(nFatPos + nDone), nTableSectors - nDone, &nZeros,
                                     &nMustRead)) {
                    nZeros = 0;
                    nMustRead = nTableSectors - nDone;
                }
                if (nZeros > 0) {
                    const uint64_t nFirstEntry = std::max<uint64_t>(2, nDone * nEntriesPerSector);
                    const uint64_t nEndEntry =
                        std::min(n + 2, (nDone + static_cast<uint64_t>(nZeros)) * nEntriesPerSector);
                    if (nEndEntry > nFirstEntry)
                        nFree += nEndEntry - nFirstEntry;
                    nDone += static_cast<uint32_t>(nZeros);
                    nStored = static_cast<uint32_t>(nMustRead);
                    continue;
                }
                nStored = static_cast<uint32_t>(nMustRead);
            }
            const uint64_t nFirstEntry = static_cast<uint64_t>(nDone) * nEntriesPerSector;
            const uint32_t nCount = std::min({kChunk, nTableSectors - nDone, nStored});
            // A read cut short at the end of the disk leaves zeros, not the last chunk.
            const bool bPastEnd = nFatPos + nDone + kChunk > nDiskSectors;
            if (bPastEnd)
                std::memset(pFat.get(), 0, static_cast<size_t>(kChunk) * nDiskSector);
            // Inside the disk a read that stops early met a bad sector: the
            // entries it left out are unknown, not the buffer's old bytes.
            const bool bRead =
                bPastEnd ? ReadSector(h, pFat.get(), static_cast<int64_t>(nFatPos + nDone), static_cast<int32_t>(nCount))
                         : ReadSectorFull(h, pFat.get(), static_cast<int64_t>(nFatPos + nDone),
                                          static_cast<int32_t>(nCount));
            if (!bRead) {
                GetObjectLog()->Write("%s: Failed to read sector!", ZX_LOC);
                return 0;
            }
            CountEntries(pFat.get(), static_cast<size_t>(nCount) * nDiskSector, FAT_FS_FAT32,
                         std::max<uint64_t>(2, nFirstEntry), std::min(n + 2, nFirstEntry + nCount * nEntriesPerSector),
                         nFirstEntry, &nUsed, &nFree);
            nDone += nCount;
            nStored -= nCount;
        }
    }
    if (pConsistent)
        *pConsistent = ConsistentFlag(nUsed, nFree, nMeta, info);
    return nUsed * info.nSecPerClus + nMeta;
}

uint32_t FatSectorCountForSectorSize(uint32_t nBytesPerSector, uint64_t nVolumeSectors, uint32_t nSecPerClus,
                                     uint32_t nReserved, int32_t nFsType)
{
    const uint32_t c = nBytesPerSector * nSecPerClus;
    const double s = static_cast<double>(nVolumeSectors);
    double f = 0;
    switch (nFsType) {
    case FAT_FS_FAT32:
        f = (s - nReserved) * 4 / (c + 8.0);
        break;
    case FAT_FS_FAT12:
        f = (s - nReserved - 32) * 1.5 / (c + 3.0);
        break;
    case FAT_FS_FAT16:
        f = (s - nReserved - 32) * 2 / (c + 4.0);
        break;
    default:
        return 0;
    }
    f += 0.999999;
    if (f <= 0)
        return 0;
    if (f >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(f);
}

uint32_t FatSectorCount(int32_t nDisk, uint64_t nVolumeSectors, uint32_t nSecPerClus, uint32_t nReserved,
                        int32_t nFsType)
{
    if (!IsFatCode(nFsType))
        return 0;
    return FatSectorCountForSectorSize(GetDiskSectorSize(static_cast<uint32_t>(nDisk)), nVolumeSectors, nSecPerClus,
                                       nReserved, nFsType);
}

uint32_t CFatStd::GetFormatUsedSectors(int32_t nDisk, uint64_t nVolumeSectors, uint16_t nSecPerClus,
                                       int32_t nFsType)
{
    switch (nFsType) {
    case FAT_FS_FAT32:
        return 2 * FatSectorCount(nDisk, nVolumeSectors, nSecPerClus, 32, nFsType) + 32 + nSecPerClus;
    case FAT_FS_FAT12:
    case FAT_FS_FAT16:
        return 2 * FatSectorCount(nDisk, nVolumeSectors, nSecPerClus, 1, nFsType) + 33;
    default:
        return 0;
    }
}

uint32_t CFatStd::GetMaxClusterSize(int64_t nVolumeSectors, int32_t nFsType, int32_t nBytesPerSector)
{
    return FatGetMaxClusterSize(nVolumeSectors, nFsType, nBytesPerSector);
}

uint32_t CFatStd::GetMinClusterSize(int64_t nVolumeSectors, int32_t nFsType, int32_t nBytesPerSector)
{
    return FatGetMinClusterSize(nVolumeSectors, nFsType, nBytesPerSector);
}

uint32_t CFatStd::GetDefaultClusterSize(int64_t nVolumeSectors, int32_t nFsType, int32_t nBytesPerSector)
{
    return FatGetDefaultClusterSize(nVolumeSectors, nFsType, nBytesPerSector);
}

int CFatStd::FatGetLabel(int32_t nDisk, uint64_t nStartSector, wchar_t* pBuf, uint32_t nChars)
{
    CFatLabel label(static_cast<uint32_t>(nDisk), nStartSector);
    return label.GetLabel(pBuf, nChars);
}

int CFatStd::FatSetLabel(int32_t nDisk, uint64_t nStartSector, const wchar_t* pszLabel)
{
    CFatLabel label(static_cast<uint32_t>(nDisk), nStartSector);
    return label.SetLabel(pszLabel);
}

int CFatStd::SetDirtyFlag(uint32_t nDisk, uint64_t nStartSector, int32_t bDirty)
{
    const CDiskHandle disk = CDiskHandle::Open(nDisk);
    HANDLE h = disk.Get();
    if (!disk.IsOpen()) {
        GetObjectLog()->Write("%s: Failed to open DISK(%d) to SetDirtyFlag.", ZX_LOC, static_cast<int>(nDisk));
        return 0;
    }
    std::vector<uint8_t> vecSector(std::max<uint32_t>(GetBytesPerSector(h), 512));
    if (!ReadSector(h, vecSector.data(), static_cast<int64_t>(nStartSector), 1)) {
        GetObjectLog()->Write("%s: Failed to read sector!", ZX_LOC);
        return 0;
    }
    FatDbrInfo info{};
    CFatDBR dbr;
    dbr.Parse(vecSector.data(), &info);
    if (!dbr.IsValid(vecSector.data())) {
        GetObjectLog()->Write("%s: Invalid DBR in SetDirtyFlag.", ZX_LOC);
        return 0;
    }
    uint8_t& nDirtyByte = vecSector[info.nFsType == FAT_FS_FAT32 ? fatdbr::kDirty32 : fatdbr::kDirty1216];
    nDirtyByte = bDirty ? 1 : 0;
    if (!WriteSector(h, vecSector.data(), static_cast<int64_t>(nStartSector), 1)) {
        GetObjectLog()->Write("%s: Failed to write DBR sector!", ZX_LOC);
        return 0;
    }
    if (info.nFsType == FAT_FS_FAT32) {
        // The backup must lie in the reserved area: a number past it (or 0,
        // no backup) would put a boot sector over the FAT or the sector just
        // written.
        if (info.nBackupBootSector == 0 || info.nBackupBootSector >= info.nReservedSectors) {
            GetObjectLog()->Write("%s: The backup boot sector number %u lies outside the reserved area; no backup "
                                  "written.",
                                  ZX_LOC, info.nBackupBootSector);
        } else if (!WriteSector(h, vecSector.data(), static_cast<int64_t>(nStartSector + info.nBackupBootSector),
                                1)) {
            GetObjectLog()->Write("%s: Failed to write backup DBR sector!", ZX_LOC);
            return 0;
        }
    }
    return 1;
}

int CFatStd::CheckFatTable(int32_t nDisk, uint64_t nStartSector, const void* pSpareDbr)
{
    const CDiskHandle disk = CDiskHandle::Open(static_cast<uint32_t>(nDisk));
    HANDLE h = disk.Get();
    if (!disk.IsOpen())
        return 0;
    std::vector<uint8_t> vecSector(std::max<uint32_t>(GetBytesPerSector(h), 512));
    if (!ReadSector(h, vecSector.data(), static_cast<int64_t>(nStartSector), 1)) {
        return 0;
    }
    CFatDBR dbr;
    if (!dbr.IsValid(vecSector.data())) {
        if (!pSpareDbr || !dbr.IsValid(pSpareDbr)) {
            return 0;
        }
        // The spare is one 512-byte boot sector, whatever the disk's sector size.
        std::memcpy(vecSector.data(), pSpareDbr, fatdbr::kSectorBytes);
    }
    FatDbrInfo info{};
    dbr.Parse(vecSector.data(), &info);
    const bool bRead = ReadSector(h, vecSector.data(), static_cast<int64_t>(nStartSector + info.nFirstFatSector), 1);
    return bRead && vecSector[0] == 0xF8 && vecSector[1] == 0xFF ? 1 : 0;
}

int CFatStd::FatGetRootDir(int32_t nDisk, uint64_t nStartSector, RootDirList* pList, RootDirCancelFn pfnCancel)
{
    FatRootDirLister lister;
    return lister.List(nDisk, nStartSector, pList, pfnCancel);
}


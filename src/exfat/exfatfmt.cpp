#include "exfat/exfatfmt.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "engine/Include/diskhandle.h"
#include "exfat/exfatboot.h"
#include "exfat/exfatdir.h"
#include "exfat/upcase.h"
#include "ondisk/lebytes.h"
#include "fat/fatfmt.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"

namespace {

constexpr uint32_t kPieceBytes = 4u << 20;  // largest single write
constexpr uint32_t kMinFatOffset = 24;      // after both boot regions

uint64_t AlignUp(uint64_t n, uint64_t nAlign)
{
    return (n + nAlign - 1) / nAlign * nAlign;
}

uint64_t DivUp(uint64_t n, uint64_t d)
{
    return (n + d - 1) / d;
}

int Fail(IProgress* p, int nCode)
{
    if (p)
        p->SetErrorCode(nCode);
    return nCode;
}

void SetPercent(IProgress* p, int n)
{
    if (p)
        p->SetPercent(n);
}

bool Aborted(IProgress* p)
{
    if (!p || !p->IsAborted())
        return false;
    GetObjectLog()->Write("%s: User cancel operations.", ZX_LOC);
    return true;
}

// The FAT entry of cluster k on a new volume: the bitmap and the up-case
// table are chains of consecutive clusters, the root one cluster.
uint32_t NewFatEntry(const ExFatLayout& l, uint64_t k)
{
    if (k == 0)
        return EXFAT_FAT_MEDIA;
    if (k == 1)
        return EXFAT_FAT_END;
    const uint64_t nUpcaseEnd = static_cast<uint64_t>(l.nUpcaseCluster) + l.nUpcaseClusters;
    if (k < l.nUpcaseCluster)
        return k + 1 < l.nUpcaseCluster ? static_cast<uint32_t>(k + 1) : EXFAT_FAT_END;
    if (k < nUpcaseEnd)
        return k + 1 < nUpcaseEnd ? static_cast<uint32_t>(k + 1) : EXFAT_FAT_END;
    return k == l.nRootCluster ? EXFAT_FAT_END : 0;
}

// Writes nSectors at nSector from a source that fills each piece.
template <typename Fill>
bool WritePieces(HANDLE h, uint64_t nSector, uint64_t nSectors, uint32_t nBytesPerSector, Fill fill,
                 IProgress* pProgress, int nFromPercent, int nToPercent)
{
    const uint32_t nPieceSectors =
        static_cast<uint32_t>(std::min<uint64_t>(kPieceBytes / nBytesPerSector, nSectors));
    const size_t nPieceBytes = static_cast<size_t>(nPieceSectors) * nBytesPerSector;
    std::unique_ptr<uint8_t[]> pBuf(new (std::nothrow) uint8_t[nPieceBytes]);
    if (!pBuf) {
        GetObjectLog()->Write("%s: Failed to allocate memory.", ZX_LOC);
        return false;
    }
    for (uint64_t nDone = 0; nDone < nSectors;) {
        const uint32_t nCount = static_cast<uint32_t>(std::min<uint64_t>(nPieceSectors, nSectors - nDone));
        std::memset(pBuf.get(), 0, nPieceBytes);
        fill(pBuf.get(), nDone * nBytesPerSector, static_cast<size_t>(nCount) * nBytesPerSector);
        if (!WriteSector(h, pBuf.get(), static_cast<int64_t>(nSector + nDone), static_cast<int32_t>(nCount))) {
            GetObjectLog()->Write("%s: Failed to write sectors at %llu.", ZX_LOC,
                                  static_cast<unsigned long long>(nSector + nDone));
            return false;
        }
        nDone += nCount;
        SetPercent(pProgress, nFromPercent + static_cast<int>((nToPercent - nFromPercent) * nDone / nSectors));
    }
    return true;
}

} // namespace

bool ExFatPlanLayout(uint64_t nTotalSectors, uint32_t nSecPerClus, uint32_t nBytesPerSector, ExFatLayout* pLayout)
{
    const uint32_t b = nBytesPerSector;
    if (b < 512 || b > 4096 || !std::has_single_bit(b)) {
        GetObjectLog()->Write("%s: exFAT takes no sectors of %u bytes.", ZX_LOC, b);
        return false;
    }
    if (!std::has_single_bit(nSecPerClus) || static_cast<uint64_t>(nSecPerClus) * b > EXFAT_MAX_CLUSTER_BYTES) {
        GetObjectLog()->Write("%s: exFAT takes no cluster of %u sectors.", ZX_LOC, nSecPerClus);
        return false;
    }
    if (nTotalSectors * b < EXFAT_MIN_VOLUME_BYTES || nTotalSectors > UINT64_MAX / b) {
        GetObjectLog()->Write("%s: %llu sectors are too few for exFAT.", ZX_LOC,
                              static_cast<unsigned long long>(nTotalSectors));
        return false;
    }
    ExFatLayout l{};
    l.nBytesPerSector = b;
    l.nSecPerClus = nSecPerClus;
    l.nVolumeSectors = nTotalSectors;
    const uint64_t nAlign = nTotalSectors >= (8ull << 20) / b ? (1ull << 20) / b : 32;
    const uint64_t nFatOffset = std::max<uint64_t>(nAlign, kMinFatOffset);
    // The FAT is sized for the clusters the volume would have without it,
    // which is never fewer than it ends up with.
    const uint64_t nMost = std::min((nTotalSectors - nFatOffset) / nSecPerClus, EXFAT_MAX_CLUSTERS);
    const uint64_t nFatLength = DivUp((nMost + 2) * 4, b);
    const uint64_t nHeap = AlignUp(nFatOffset + nFatLength, nAlign);
    if (nHeap >= nTotalSectors || nHeap > UINT32_MAX) {
        GetObjectLog()->Write("%s: The FAT of %llu sectors leaves no room for clusters.", ZX_LOC,
                              static_cast<unsigned long long>(nFatLength));
        return false;
    }
    const uint64_t nClusters = std::min((nTotalSectors - nHeap) / nSecPerClus, EXFAT_MAX_CLUSTERS);
    const uint64_t nClusterBytes = static_cast<uint64_t>(nSecPerClus) * b;
    l.nFatOffset = static_cast<uint32_t>(nFatOffset);
    l.nFatLength = static_cast<uint32_t>(nFatLength);
    l.nHeapOffset = static_cast<uint32_t>(nHeap);
    l.nClusterCount = static_cast<uint32_t>(nClusters);
    l.nBitmapBytes = DivUp(nClusters, 8);
    const uint64_t nBitmapClusters = DivUp(l.nBitmapBytes, nClusterBytes);
    const uint64_t nUpcaseClusters = DivUp(ExFatUpcaseTable().size(), nClusterBytes);
    // The bitmap, the up-case table and the root, and room for one file.
    if (nClusters < nBitmapClusters + nUpcaseClusters + 2) {
        GetObjectLog()->Write("%s: %llu clusters cannot hold the metadata of a volume.", ZX_LOC,
                              static_cast<unsigned long long>(nClusters));
        return false;
    }
    l.nBitmapClusters = static_cast<uint32_t>(nBitmapClusters);
    l.nUpcaseCluster = EXFAT_FIRST_CLUSTER + l.nBitmapClusters;
    l.nUpcaseClusters = static_cast<uint32_t>(nUpcaseClusters);
    l.nRootCluster = l.nUpcaseCluster + l.nUpcaseClusters;
    *pLayout = l;
    return true;
}

uint64_t ExFatLayoutUsedSectors(const ExFatLayout& l)
{
    const uint64_t nUsed = static_cast<uint64_t>(l.nRootCluster) + 1 - EXFAT_FIRST_CLUSTER;
    return l.nHeapOffset + nUsed * l.nSecPerClus;
}

int ExFatFormatVolume(const ExFatFormatBlock* pBlock, IProgress* pProgress)
{
    if (!pBlock) {
        GetObjectLog()->Write("%s: No format parameters.", ZX_LOC);
        return Fail(pProgress, EXFAT_ERR_PARAM);
    }
    if (pBlock->nStartSector < 0 || pBlock->nSectorCount <= 0) {
        GetObjectLog()->Write("%s: Start sector %lld and sector count %lld make no volume.", ZX_LOC,
                              static_cast<long long>(pBlock->nStartSector),
                              static_cast<long long>(pBlock->nSectorCount));
        return Fail(pProgress, EXFAT_ERR_PARAM);
    }
    uint32_t nLabelUnits = 0;
    while (nLabelUnits < 64 && pBlock->szLabel[nLabelUnits] != 0)
        ++nLabelUnits;
    if (nLabelUnits > exfatdir::kMaxLabelChars) {
        GetObjectLog()->Write("%s: An exFAT label holds at most %u characters, not %u.", ZX_LOC,
                              exfatdir::kMaxLabelChars, nLabelUnits);
        return Fail(pProgress, EXFAT_ERR_PARAM);
    }
    const uint32_t nDisk = pBlock->nDiskIndex;
    const uint32_t b = GetDiskSectorSize(nDisk);
    const uint64_t nTotal = static_cast<uint64_t>(pBlock->nSectorCount);
    const uint32_t nSpc =
        pBlock->nSecPerClus ? pBlock->nSecPerClus : GetExFatObject()->ExFatGetDefaultClusterSize(nTotal, b);
    ExFatLayout l{};
    if (!ExFatPlanLayout(nTotal, nSpc, b, &l))
        return Fail(pProgress, EXFAT_ERR_PARAM);
    const std::vector<uint8_t>& vecUpcase = ExFatUpcaseTable();
    const uint64_t nStart = static_cast<uint64_t>(pBlock->nStartSector);

    const CDiskHandle disk = CDiskHandle::Open(nDisk);
    if (!disk.IsOpen()) {
        GetObjectLog()->Write("%s: Failed to open disk %u to format exFAT.", ZX_LOC, nDisk);
        return Fail(pProgress, EXFAT_ERR_OPEN_DISK);
    }
    HANDLE h = disk.Get();
    SetPercent(pProgress, 2);
    if (Aborted(pProgress))
        return Fail(pProgress, EXFAT_ERR_CANCELLED);

    const size_t nRegionBytes = static_cast<size_t>(exfatboot::kRegionSectors) * b;
    std::vector<uint8_t> vecRegions;
    try {
        vecRegions.assign(2 * nRegionBytes, 0);
    } catch (const std::bad_alloc&) {
        GetObjectLog()->Write("%s: Failed to allocate memory.", ZX_LOC);
        return Fail(pProgress, EXFAT_ERR_NO_MEMORY);
    }
    // The old boot regions go first: a format that stops half-way leaves no
    // volume that would describe the new tables with the old layout.
    if (!WriteSector(h, vecRegions.data(), static_cast<int64_t>(nStart), 2 * exfatboot::kRegionSectors)) {
        GetObjectLog()->Write("%s: Failed to clear the boot regions.", ZX_LOC);
        return Fail(pProgress, EXFAT_ERR_WRITE);
    }
    SetPercent(pProgress, 5);

    // The FAT: the chains of the metadata clusters, zero for every other.
    const uint64_t nLastEntry = static_cast<uint64_t>(l.nRootCluster) + 1;
    auto fillFat = [&](uint8_t* p, uint64_t nByte, size_t nBytes) {
        const uint64_t nFirst = nByte / 4;
        const uint64_t nEnd = std::min<uint64_t>(nFirst + nBytes / 4, nLastEntry);
        for (uint64_t k = nFirst; k < nEnd; ++k)
            PutLe32(p + (k - nFirst) * 4, NewFatEntry(l, k));
    };
    if (!WritePieces(h, nStart + l.nFatOffset, l.nFatLength, b, fillFat, pProgress, 5, 60))
        return Fail(pProgress, EXFAT_ERR_WRITE);
    if (Aborted(pProgress))
        return Fail(pProgress, EXFAT_ERR_CANCELLED);

    // The allocation bitmap: bit k - 2 for cluster k, set for the metadata.
    const uint64_t nUsedClusters = nLastEntry - EXFAT_FIRST_CLUSTER;
    auto fillBitmap = [&](uint8_t* p, uint64_t nByte, size_t nBytes) {
        for (uint64_t i = 0; i < nBytes; ++i) {
            const uint64_t nBit = (nByte + i) * 8;
            if (nBit >= nUsedClusters)
                break;
            const uint64_t nBits = std::min<uint64_t>(8, nUsedClusters - nBit);
            p[i] = static_cast<uint8_t>((1u << nBits) - 1);
        }
    };
    const uint64_t nHeap = nStart + l.nHeapOffset;
    if (!WritePieces(h, nHeap, static_cast<uint64_t>(l.nBitmapClusters) * nSpc, b, fillBitmap, pProgress, 60, 85))
        return Fail(pProgress, EXFAT_ERR_WRITE);

    auto fillUpcase = [&](uint8_t* p, uint64_t nByte, size_t nBytes) {
        if (nByte < vecUpcase.size())
            std::memcpy(p, vecUpcase.data() + nByte, std::min<uint64_t>(nBytes, vecUpcase.size() - nByte));
    };
    const uint64_t nUpcaseAt = nHeap + static_cast<uint64_t>(l.nUpcaseCluster - EXFAT_FIRST_CLUSTER) * nSpc;
    if (!WritePieces(h, nUpcaseAt, static_cast<uint64_t>(l.nUpcaseClusters) * nSpc, b, fillUpcase, pProgress, 85,
                     90))
        return Fail(pProgress, EXFAT_ERR_WRITE);

    auto fillRoot = [&](uint8_t* p, uint64_t nByte, size_t) {
        if (nByte != 0)
            return;
        using namespace exfatdir;
        uint8_t* pLabel = p;
        pLabel[0] = kTypeLabel;
        pLabel[kLabelCount] = static_cast<uint8_t>(nLabelUnits);
        for (uint32_t i = 0; i < nLabelUnits; ++i)
            PutLe16(pLabel + kLabelText + 2 * i, pBlock->szLabel[i]);
        uint8_t* pBitmap = p + kEntryBytes;
        pBitmap[0] = kTypeBitmap;
        PutLe32(pBitmap + kFirstCluster, EXFAT_FIRST_CLUSTER);
        PutLe64(pBitmap + kDataLength, l.nBitmapBytes);
        uint8_t* pUpcase = p + 2 * kEntryBytes;
        pUpcase[0] = kTypeUpcase;
        PutLe32(pUpcase + kUpcaseChecksum, ExFatTableChecksum(vecUpcase.data(), vecUpcase.size()));
        PutLe32(pUpcase + kFirstCluster, l.nUpcaseCluster);
        PutLe64(pUpcase + kDataLength, vecUpcase.size());
    };
    const uint64_t nRootAt = nHeap + static_cast<uint64_t>(l.nRootCluster - EXFAT_FIRST_CLUSTER) * nSpc;
    if (!WritePieces(h, nRootAt, nSpc, b, fillRoot, pProgress, 90, 95))
        return Fail(pProgress, EXFAT_ERR_WRITE);
    if (Aborted(pProgress))
        return Fail(pProgress, EXFAT_ERR_CANCELLED);

    ExFatBootInfo info{};
    info.nPartitionOffset = nStart;
    info.nVolumeLength = nTotal;
    info.nFatOffset = l.nFatOffset;
    info.nFatLength = l.nFatLength;
    info.nHeapOffset = l.nHeapOffset;
    info.nClusterCount = l.nClusterCount;
    info.nRootCluster = l.nRootCluster;
    PlatLocalTime t{};
    PlatGetLocalTime(&t);
    info.nSerial = FatMakeVolumeSerial(t);
    info.nBytesPerSector = b;
    info.nSecPerClus = nSpc;
    info.nNumFats = 1;
    const uint8_t nPercent = static_cast<uint8_t>(nUsedClusters * 100 / l.nClusterCount);
    ExFatBuildBootRegion(info, nPercent, vecRegions.data());
    std::memcpy(vecRegions.data() + nRegionBytes, vecRegions.data(), nRegionBytes);
    if (!WriteSector(h, vecRegions.data(), static_cast<int64_t>(nStart), 2 * exfatboot::kRegionSectors)) {
        GetObjectLog()->Write("%s: Failed to write the boot regions.", ZX_LOC);
        return Fail(pProgress, EXFAT_ERR_WRITE);
    }
    SetPercent(pProgress, 100);
    return 0;
}

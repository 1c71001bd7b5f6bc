/*
 * Answers queries about exFAT volumes on a disk and changes their label and serial number;
 * formatting and moving are passed straight on to ExFatFormatVolume and ExFatMoveVolume. A query
 * opens an ExFatVolume, which checks the boot sector. Label and usage calls then follow the root's
 * cluster chain through the FAT, find an entry by its type byte and decode it. An ExFatVolume must
 * be opened with success before its other methods are used, since their sector arithmetic rests on
 * the parsed boot fields. Setting the serial number bypasses ExFatVolume, because it rewrites both
 * boot regions whole.
 */
#include "exfat/exfat.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "engine/Include/diskhandle.h"
#include "exfat/exfatboot.h"
#include "exfat/exfatdir.h"
#include "exfat/exfatfmt.h"
#include "ondisk/lebytes.h"
#include "engine/report/logfile.h"
#include "platform/textconv.h"

namespace {

using exfatdir::kEntryBytes;
using exfatdir::kInUse;
using exfatdir::kMaxLabelChars;
using exfatdir::kTypeBitmap;
using exfatdir::kTypeEnd;
using exfatdir::kTypeLabel;
using exfatdir::kTypeNoLabel;
constexpr uint32_t kFatEnd = EXFAT_FAT_END;
constexpr uint32_t kFatBad = EXFAT_FAT_BAD;

// Has no fields: handles and buffers are locals of the single call, which lets GetExFatObject hand
// out one shared instance.
class CExFat : public IExFat {
public:
    int ExFatFormat(const ExFatFormatBlock* pBlock, IProgress* pProgress) override;
    uint64_t ExFatGetFormatUsedSectors(uint32_t nDisk, uint64_t nTotalSectors, uint32_t nSecPerClus) override;
    int ExFatGetUsedSectors(uint32_t nDisk, uint64_t nStartSector, uint64_t* pUsed, int32_t nReserved) override;
    int ExFatGetLabel(uint32_t nDisk, uint64_t nStartSector, wchar_t* pBuf, uint32_t nChars) override;
    uint32_t ExFatGetDefaultClusterSize(uint64_t nTotalSectors, uint32_t nBytesPerSector) override;
    uint64_t ExFatGetMinVolumeSectors(uint32_t nBytesPerSector) override;
    int ExFatGetSerial(uint32_t nDisk, uint64_t nStartSector, uint32_t* pSerial) override;
    int ExFatGetGeometry(uint32_t nDisk, uint64_t nStartSector, uint64_t* pTotalSectors,
                         uint32_t* pSecPerClus) override;
    uint32_t ExFatGetMinClusterSize(uint32_t nBytesPerSector) override;
    uint32_t ExFatGetMaxClusterSize(uint32_t nBytesPerSector) override;
    int ExFatSetLabel(uint32_t nDisk, int64_t nStartSector, const wchar_t* pszLabel) override;
    int ExFatMove(ExFatMoveRecord* pRecord, IProgress* pProgress, int32_t nReserved) override;
    int ExFatSetSerial(uint32_t nDisk, const uint8_t* pBootImage, IProgress* pProgress) override;
};

// One open exFAT volume: its disk handle and checked boot sector, and the
// cluster reads the queries need. Every cluster number and chain taken from
// the disk is checked against the volume before it is used.
class ExFatVolume {
public:
    // A false return can still leave the disk open and m_info filled (when the sector sizes
    // differ), so the caller must give the object up and not go on with it.
    bool Open(uint32_t nDisk, uint64_t nStartSector)
    {
        m_nStart = nStartSector;
        m_disk = CDiskHandle::Open(nDisk);
        if (!m_disk.IsOpen()) {
            GetObjectLog()->Write("%s: Failed to open DISK(%u).", ZX_LOC, nDisk);
            return false;
        }
        const uint32_t nDiskSector = GetBytesPerSector(m_disk.Get());
        // At least 512 bytes, whatever sector size the disk reports, since ExFatParseBoot looks at
        // fields up to the signature at offset 510.
        std::vector<uint8_t> vecSector(std::max<uint32_t>(nDiskSector, 512));
        if (!ReadSector(m_disk.Get(), vecSector.data(), static_cast<int64_t>(nStartSector), 1)) {
            GetObjectLog()->Write("%s: Failed to read sector!", ZX_LOC);
            return false;
        }
        if (!ExFatParseBoot(vecSector.data(), &m_info))
            return false;
        // The volume's fields count in its own sectors, ReadSector in the disk's. With 512 in the
        // boot sector of a 4096-byte disk, sector 100 would be byte 51200 to one and 409600 to the
        // other, and buffers sized from m_info would be too small.
        if (m_info.nBytesPerSector != nDiskSector) {
            GetObjectLog()->Write("%s: The volume has %u bytes per sector, the disk %u.", ZX_LOC,
                                  m_info.nBytesPerSector, nDiskSector);
            return false;
        }
        return true;
    }

    const ExFatBootInfo& Info() const { return m_info; }
    // Cannot overflow: ExFatParseBoot limits a cluster to 32 MiB.
    uint32_t ClusterBytes() const { return m_info.nSecPerClus * m_info.nBytesPerSector; }

    // Heap clusters are numbered from 2, so a volume of 100 clusters has 2 to 101. The argument is
    // 64 bits wide so that a sum such as first + count - 1 cannot wrap back into the range.
    bool IsDataCluster(uint64_t nCluster) const
    {
        return nCluster >= 2 && nCluster < static_cast<uint64_t>(m_info.nClusterCount) + 2;
    }

    // Reads a run of neighbouring clusters; nCount must be at least 1 and pBuf must hold them
    // whole. Checking the first and the last covers those between. Chains may be scattered, so
    // callers read them one cluster at a time.
    bool ReadClusters(uint32_t nCluster, uint32_t nCount, uint8_t* pBuf)
    {
        if (!IsDataCluster(nCluster) || !IsDataCluster(static_cast<uint64_t>(nCluster) + nCount - 1)) {
            GetObjectLog()->Write("%s: The cluster number invalid.", ZX_LOC);
            return false;
        }
        if (!ReadSector(m_disk.Get(), pBuf, static_cast<int64_t>(ClusterSector(nCluster)),
                        static_cast<int32_t>(nCount * m_info.nSecPerClus))) {
            GetObjectLog()->Write("%s: Failed to read sector!", ZX_LOC);
            return false;
        }
        return true;
    }

    // Writes ClusterBytes() bytes from pBuf. A number outside the heap is refused before the
    // write, so it cannot hit the boot regions or the FAT; the log message is the same as for a
    // failed write.
    bool WriteCluster(uint32_t nCluster, const uint8_t* pBuf)
    {
        if (!IsDataCluster(nCluster) ||
            !WriteSector(m_disk.Get(), pBuf, static_cast<int64_t>(ClusterSector(nCluster)),
                         static_cast<int32_t>(m_info.nSecPerClus))) {
            GetObjectLog()->Write("%s: Failed to write sector!", ZX_LOC);
            return false;
        }
        return true;
    }

    // The clusters of a FAT chain. A first cluster whose entry is free is
    // taken as a contiguous file of nContiguous clusters.
    bool Chain(uint32_t nFirst, uint32_t nContiguous, std::vector<uint32_t>* pChain)
    {
        // After a failure the list may hold the part of the chain followed so far, so the result
        // must be tested before the list is used.
        pChain->clear();
        if (!IsDataCluster(nFirst)) {
            GetObjectLog()->Write("%s: The first cluster %u lies outside the volume.", ZX_LOC, nFirst);
            return false;
        }
        // Sets the bound that Entry tests against. With m_nFatSectors still 0, Entry would answer
        // 0 for every cluster and each chain would pass for a contiguous file.
        if (!LoadFat())
            return false;
        // The FAT holds no links here, so the length has to come from the caller: first cluster 5
        // with nContiguous 3 gives 5, 6, 7.
        if (Entry(nFirst) == 0) {
            for (uint32_t i = 0; i < nContiguous; ++i) {
                if (!IsDataCluster(static_cast<uint64_t>(nFirst) + i)) {
                    GetObjectLog()->Write("%s: A contiguous file runs past the volume.", ZX_LOC);
                    return false;
                }
                pChain->push_back(nFirst + i);
            }
            return true;
        }
        for (uint32_t c = nFirst;;) {
            pChain->push_back(c);
            const uint32_t nNext = Entry(c);
            // Tested before the length check, so a chain that fills the whole volume is still
            // accepted. A FAT read error arrives as kFatBad and ends below as a broken chain.
            if (nNext == kFatEnd)
                return true;
            // A chain longer than the volume has looped back onto itself.
            if (nNext == kFatBad || !IsDataCluster(nNext) || pChain->size() >= m_info.nClusterCount) {
                GetObjectLog()->Write("%s: Broken cluster chain at cluster %u.", ZX_LOC, c);
                return false;
            }
            c = nNext;
        }
    }

    // Reads the root directory into one buffer, with the cluster of each
    // 32-byte slot kept alongside.
    bool ReadRoot(std::vector<uint8_t>* pDir, std::vector<uint32_t>* pClusters)
    {
        // The boot sector gives the root's first cluster but no length, so the chain decides the
        // size; a root whose FAT entry is 0 is taken as one cluster.
        if (!Chain(m_info.nRootCluster, 1, pClusters))
            return false;
        const uint32_t nBytes = ClusterBytes();
        // No exFAT directory is larger than 256 MiB.
        if (pClusters->size() * static_cast<uint64_t>(nBytes) > (256ull << 20)) {
            GetObjectLog()->Write("%s: The root directory chain is longer than a directory can be.", ZX_LOC);
            return false;
        }
        // The size comes from the disk, so a lack of memory becomes a logged failure instead of an
        // exception leaving the library.
        try {
            pDir->assign(pClusters->size() * static_cast<size_t>(nBytes), 0);
        } catch (const std::bad_alloc&) {
            GetObjectLog()->Write("%s: Not enough memory.", ZX_LOC);
            return false;
        }
        // Cluster i of the chain lands at i * nBytes, so a buffer offset divided by nBytes gives
        // the index into pClusters. ExFatSetLabel uses this to write a changed entry back to its
        // place.
        for (size_t i = 0; i < pClusters->size(); ++i)
            if (!ReadClusters((*pClusters)[i], 1, pDir->data() + i * nBytes))
                return false;
        return true;
    }

private:
    // Needs nCluster >= 2, or the subtraction wraps; both callers test IsDataCluster first. With
    // start 2048, heap offset 4096 and 8 sectors per cluster, cluster 5 lies at 2048 + 4096 + 3 *
    // 8 = 6168.
    uint64_t ClusterSector(uint32_t nCluster) const
    {
        return m_nStart + m_info.nHeapOffset + static_cast<uint64_t>(nCluster - 2) * m_info.nSecPerClus;
    }

    // Loads the FAT lazily, one piece at a time: a boot sector may claim any
    // cluster count, and only the pieces a chain touches are ever read.
    bool LoadFat()
    {
        // Works out the table's length and reads nothing; the reading is done in Entry. Two
        // entries precede those of the data clusters, so 1000 clusters need 1002 * 4 = 4008 bytes,
        // or 8 sectors of 512.
        const uint64_t nBytes = (static_cast<uint64_t>(m_info.nClusterCount) + 2) * 4;
        m_nFatSectors = static_cast<uint32_t>((nBytes + m_info.nBytesPerSector - 1) / m_info.nBytesPerSector);
        return true;
    }

    // Looks up one FAT entry through a cache of a single piece: steps within the piece cost no
    // further read, a step outside replaces it. Gives 0 for a cluster past the table and kFatBad
    // when the read fails.
    uint32_t Entry(uint32_t nCluster)
    {
        const uint32_t nPieceSectors = kFatPieceBytes / m_info.nBytesPerSector;
        const uint64_t nSector = static_cast<uint64_t>(nCluster) * 4 / m_info.nBytesPerSector;
        if (nSector >= m_nFatSectors)
            return 0;
        // With 512-byte sectors a piece is 128 sectors. Cluster 20000 has its entry at byte 80000,
        // in sector 156, so in piece 1, which starts at sector 128; its offset there is 80000 -
        // 65536 = 14464.
        const uint32_t nPiece = static_cast<uint32_t>(nSector / nPieceSectors);
        if (m_vecFat.empty() || m_nPiece != nPiece) {
            const uint32_t nFirst = nPiece * nPieceSectors;
            // The last piece is cut at the end of the table; the rest of the buffer keeps the
            // zeros from assign.
            const uint32_t nCount = std::min(nPieceSectors, m_nFatSectors - nFirst);
            m_vecFat.assign(static_cast<size_t>(nPieceSectors) * m_info.nBytesPerSector, 0);
            if (!ReadSector(m_disk.Get(), m_vecFat.data(), static_cast<int64_t>(m_nStart + m_info.nFatOffset + nFirst),
                            static_cast<int32_t>(nCount))) {
                GetObjectLog()->Write("%s: Failed to read sector!", ZX_LOC);
                // The old piece has been overwritten but m_nPiece still names it, so without this
                // the next lookup in that piece would take the buffer for loaded data.
                m_vecFat.clear();
                return kFatBad;
            }
            m_nPiece = nPiece;
        }
        const size_t nOff = static_cast<size_t>(static_cast<uint64_t>(nCluster) * 4 -
                                                static_cast<uint64_t>(nPiece) * nPieceSectors * m_info.nBytesPerSector);
        return nOff + 4 <= m_vecFat.size() ? GetLe32(&m_vecFat[nOff]) : 0;
    }

    // Small enough that the chains the list follows (the root, the bitmap)
    // read a few sectors of the table, not the whole table of a small volume.
    static constexpr uint32_t kFatPieceBytes = 64 * 1024;
    uint32_t m_nFatSectors = 0;
    // Has a meaning only while m_vecFat is not empty; the initial 0 does not say that piece 0 is
    // loaded.
    uint32_t m_nPiece = 0;
    CDiskHandle m_disk;
    uint64_t m_nStart = 0;
    ExFatBootInfo m_info{};
    std::vector<uint8_t> m_vecFat;
};

// The first entry of the root of the given type, or -1; the scan ends at the
// end-of-directory entry.
long FindEntry(const std::vector<uint8_t>& vecDir, bool (*pfnMatch)(uint8_t nType))
{
    for (size_t i = 0; i + kEntryBytes <= vecDir.size(); i += kEntryBytes) {
        const uint8_t nType = vecDir[i];
        // Matching comes before the end test, so a predicate that accepts the end type is given
        // that slot and not -1. The result is a byte offset: the third 32-byte slot gives 64.
        if (pfnMatch(nType))
            return static_cast<long>(i);
        if (nType == kTypeEnd)
            break;
    }
    return -1;
}

} // namespace

IExFat* GetExFatObject()
{
    // Built on the first call and kept until the program ends. The interface's protected
    // destructor stops callers from deleting it.
    static CExFat s_exfat;
    return &s_exfat;
}

int CExFat::ExFatFormat(const ExFatFormatBlock* pBlock, IProgress* pProgress)
{
    // The result is passed through; by the interface 0 means success here, while the label, serial
    // and move calls return 0 for failure.
    return ExFatFormatVolume(pBlock, pProgress);
}

int CExFat::ExFatMove(ExFatMoveRecord* pRecord, IProgress* pProgress, int32_t)
{
    // A null record gives 0, the failure result of this call.
    return pRecord ? ExFatMoveVolume(*pRecord, pProgress) : 0;
}

uint32_t CExFat::ExFatGetDefaultClusterSize(uint64_t nTotalSectors, uint32_t nBytesPerSector)
{
    // Lets through 512, 1024, 2048 and 4096, the sizes ExFatParseBoot accepts too; any other size
    // gives 0.
    if (nBytesPerSector < 512 || nBytesPerSector > 4096 || !std::has_single_bit(nBytesPerSector))
        return 0;
    // Windows' choice: 4 KiB up to 256 MiB, 32 KiB up to 32 GiB, 128 KiB above.
    const uint64_t nBytes = nTotalSectors * nBytesPerSector;
    // Both limits below are inclusive. A 16 GiB volume gets 32 KiB clusters, which is 64 sectors
    // of 512 bytes or 8 of 4096.
    uint32_t nCluster = 128 * 1024;
    if (nBytes <= 256ull << 20)
        nCluster = 4 * 1024;
    else if (nBytes <= 32ull << 30)
        nCluster = 32 * 1024;
    return std::max<uint32_t>(1, nCluster / nBytesPerSector);
}

uint64_t CExFat::ExFatGetMinVolumeSectors(uint32_t nBytesPerSector)
{
    // Here 0 marks an unusable sector size, not a missing lower limit. The 8 MiB minimum is 16384
    // sectors of 512 bytes or 2048 of 4096.
    if (nBytesPerSector < 512 || nBytesPerSector > 4096 || !std::has_single_bit(nBytesPerSector))
        return 0;
    // Below this the 1 MiB-aligned metadata would take most of the volume.
    return (8ull << 20) / nBytesPerSector;
}

uint32_t CExFat::ExFatGetMinClusterSize(uint32_t nBytesPerSector)
{
    return nBytesPerSector >= 512 && nBytesPerSector <= 4096 && std::has_single_bit(nBytesPerSector) ? 1 : 0;
}

uint32_t CExFat::ExFatGetMaxClusterSize(uint32_t nBytesPerSector)
{
    if (nBytesPerSector < 512 || nBytesPerSector > 4096 || !std::has_single_bit(nBytesPerSector))
        return 0;
    // The same 32 MiB ceiling that ExFatParseBoot enforces: 65536 sectors of 512 bytes, 8192 of
    // 4096.
    return (32u << 20) / nBytesPerSector;
}

uint64_t CExFat::ExFatGetFormatUsedSectors(uint32_t nDisk, uint64_t nTotalSectors, uint32_t nSecPerClus)
{
    if (nSecPerClus == 0)
        return 0;
    // The figure comes from a planned layout and not from what lies on the disk, which is asked
    // just for its sector size.
    ExFatLayout layout{};
    // A size that holds no volume is all used.
    if (!ExFatPlanLayout(nTotalSectors, nSecPerClus, GetDiskSectorSize(nDisk), &layout))
        return nTotalSectors;
    return ExFatLayoutUsedSectors(layout);
}

int CExFat::ExFatGetGeometry(uint32_t nDisk, uint64_t nStartSector, uint64_t* pTotalSectors, uint32_t* pSecPerClus)
{
    ExFatVolume vol;
    if (!vol.Open(nDisk, nStartSector))
        return 0;
    // Either pointer may be null when the caller wants the other value alone.
    if (pTotalSectors)
        *pTotalSectors = vol.Info().nVolumeLength;
    if (pSecPerClus)
        *pSecPerClus = vol.Info().nSecPerClus;
    return 1;
}

int CExFat::ExFatGetSerial(uint32_t nDisk, uint64_t nStartSector, uint32_t* pSerial)
{
    ExFatVolume vol;
    // On failure *pSerial keeps its old value, so the caller has to test the result and not the
    // number.
    if (!pSerial || !vol.Open(nDisk, nStartSector))
        return 0;
    *pSerial = vol.Info().nSerial;
    return 1;
}

// Counts the set bits of the allocation bitmap, one per cluster, and adds the sectors before the
// heap: heap offset 4096, 8 sectors per cluster and 1000 set bits give 4096 + 8000 = 12096. *pUsed
// is written at the very end, so a failure leaves it alone.
int CExFat::ExFatGetUsedSectors(uint32_t nDisk, uint64_t nStartSector, uint64_t* pUsed, int32_t nReserved)
{
    ExFatVolume vol;
    if (!pUsed || !vol.Open(nDisk, nStartSector))
        return 0;
    std::vector<uint8_t> vecDir;
    std::vector<uint32_t> vecRoot;
    if (!vol.ReadRoot(&vecDir, &vecRoot))
        return 0;
    // The first allocation bitmap (the one of the first FAT) says which
    // clusters are in use.
    const long nAt = FindEntry(vecDir, [](uint8_t t) { return t == kTypeBitmap; });
    if (nAt < 0) {
        GetObjectLog()->Write("%s: The root directory has no allocation bitmap.", ZX_LOC);
        return 0;
    }
    const uint8_t* pEntry = &vecDir[static_cast<size_t>(nAt)];
    const uint32_t nFirst = GetLe32(pEntry + 20);
    const uint64_t nLength = GetLe64(pEntry + 24);
    const ExFatBootInfo& info = vol.Info();
    const uint64_t nNeeded = (static_cast<uint64_t>(info.nClusterCount) + 7) / 8;
    if (nLength < nNeeded) {
        GetObjectLog()->Write("%s: The allocation bitmap is too short for the volume.", ZX_LOC);
        return 0;
    }
    const uint32_t nClusterBytes = vol.ClusterBytes();
    // Sized from the cluster count and not from nLength, so an overlong entry causes no extra
    // reads. 1,000,000 clusters take 125,000 bytes, or 31 clusters of 4096 bytes.
    const uint32_t nBitmapClusters = static_cast<uint32_t>((nNeeded + nClusterBytes - 1) / nClusterBytes);
    std::vector<uint32_t> vecChain;
    // A chain longer than needed is accepted and its surplus not read; a shorter one would send
    // the loop past the end of vecChain.
    if (!vol.Chain(nFirst, nBitmapClusters, &vecChain) || vecChain.size() < nBitmapClusters)
        return 0;
    std::vector<uint8_t> vecCluster(nClusterBytes);
    uint64_t nUsed = 0;
    uint64_t nBit = 0;
    for (uint32_t i = 0; i < nBitmapClusters; ++i) {
        if (!vol.ReadClusters(vecChain[i], 1, vecCluster.data()))
            return 0;
        // Whole 64-bit words first: a bitmap of a large volume is megabytes,
        // and a count per byte is a call per byte where the build has no
        // population-count instruction. The clusters past the count are not
        // counted, though the bitmap's last byte may have bits for them.
        if (nBit >= info.nClusterCount)
            break;
        // The bits of this bitmap cluster that stand for real clusters. If the volume has 100, one
        // word covers bits 0 to 63 and the byte loop takes those at 64, 72, 80, 88 and 96.
        const uint64_t nBits = std::min<uint64_t>(uint64_t(nClusterBytes) * 8, info.nClusterCount - nBit);
        const size_t nWords = static_cast<size_t>(nBits / 64);
        for (size_t k = 0; k < nWords; ++k) {
            uint64_t w = 0;
            // memcpy because the byte buffer may not be read through a uint64_t pointer; the byte
            // order does not matter to a count of bits.
            std::memcpy(&w, vecCluster.data() + k * 8, sizeof(w));
            nUsed += static_cast<uint64_t>(std::popcount(w));
        }
        for (uint64_t nAt = uint64_t(nWords) * 64; nAt < nBits; nAt += 8) {
            uint8_t b = vecCluster[static_cast<size_t>(nAt / 8)];
            // At bit 96 of 100 four bits are left, and (1 << 4) - 1 = 0x0F keeps just those.
            if (nBits - nAt < 8)
                b &= static_cast<uint8_t>((1u << (nBits - nAt)) - 1);
            nUsed += static_cast<uint64_t>(std::popcount(b));
        }
        nBit += uint64_t(nClusterBytes) * 8;
    }
    *pUsed = info.nHeapOffset + nUsed * info.nSecPerClus;
    return 1;
}

// pBuf is untouched until the root has been read. A label too long for it is cut to nChars - 1
// characters and the call still succeeds.
int CExFat::ExFatGetLabel(uint32_t nDisk, uint64_t nStartSector, wchar_t* pBuf, uint32_t nChars)
{
    ExFatVolume vol;
    if (!pBuf || nChars == 0 || !vol.Open(nDisk, nStartSector))
        return 0;
    std::vector<uint8_t> vecDir;
    std::vector<uint32_t> vecRoot;
    if (!vol.ReadRoot(&vecDir, &vecRoot))
        return 0;
    pBuf[0] = L'\0';
    const long nAt = FindEntry(vecDir, [](uint8_t t) { return t == kTypeLabel; });
    if (nAt < 0)
        return 1;  // no label is a label too: the empty one
    const uint8_t* pEntry = &vecDir[static_cast<size_t>(nAt)];
    // The count byte comes from the disk: unchecked, a value of 200 would decode 400 bytes, far
    // past the 32-byte entry.
    const uint32_t nCount = std::min<uint32_t>(pEntry[1], kMaxLabelChars);
    const std::wstring str = Utf16LeDecode(pEntry + 2, nCount * 2);
    const size_t nCopy = std::min<size_t>(str.size(), nChars - 1);
    std::copy(str.begin(), str.begin() + static_cast<std::ptrdiff_t>(nCopy), pBuf);
    pBuf[nCopy] = L'\0';
    return 1;
}

int CExFat::ExFatSetLabel(uint32_t nDisk, int64_t nStartSector, const wchar_t* pszLabel)
{
    // A null label is treated as an empty one. The limit counts UTF-16 code units, two bytes each,
    // so a character that needs a surrogate pair uses up two.
    const std::vector<uint8_t> vecLabel = Utf16LeEncode(pszLabel ? std::wstring(pszLabel) : std::wstring());
    if (vecLabel.size() / 2 > kMaxLabelChars) {
        GetObjectLog()->Write("%s: An exFAT label holds at most %u characters.", ZX_LOC, kMaxLabelChars);
        return 0;
    }
    ExFatVolume vol;
    if (nStartSector < 0 || !vol.Open(nDisk, static_cast<uint64_t>(nStartSector)))
        return 0;
    std::vector<uint8_t> vecDir;
    std::vector<uint32_t> vecRoot;
    if (!vol.ReadRoot(&vecDir, &vecRoot))
        return 0;
    // An existing entry of either label type is reused in place, which keeps a second label entry
    // from being added.
    long nAt = FindEntry(vecDir, [](uint8_t t) { return t == kTypeLabel || t == kTypeNoLabel; });
    // Without a label entry the first slot not in use takes it; the root is
    // never grown for it.
    if (nAt < 0)
        nAt = FindEntry(vecDir, [](uint8_t t) { return (t & kInUse) == 0; });
    if (nAt < 0) {
        GetObjectLog()->Write("%s: The root directory has no room for a label.", ZX_LOC);
        return 0;
    }
    uint8_t* pEntry = &vecDir[static_cast<size_t>(nAt)];
    // Clears the whole slot, so that the end of a longer old label does not survive behind the new
    // one. An empty label becomes a kTypeLabel entry with count 0, which ExFatGetLabel returns as
    // an empty text.
    std::memset(pEntry, 0, kEntryBytes);
    pEntry[0] = kTypeLabel;
    pEntry[1] = static_cast<uint8_t>(vecLabel.size() / 2);
    std::copy(vecLabel.begin(), vecLabel.end(), pEntry + 2);
    const size_t nClusterBytes = vol.ClusterBytes();
    // Just the cluster with the changed slot goes back to disk. With 4096-byte clusters, offset
    // 4128 gives index 1, so bytes 4096 to 8191 are written to the second cluster of the chain.
    const size_t nIndex = static_cast<size_t>(nAt) / nClusterBytes;
    return vol.WriteCluster(vecRoot[nIndex], vecDir.data() + nIndex * nClusterBytes) ? 1 : 0;
}

// Works on both boot regions in memory: compares the main boot sector with the image, sets the
// serial in each region, seals it, and writes the two back in one call. A failure before that
// write leaves the disk unchanged.
int CExFat::ExFatSetSerial(uint32_t nDisk, const uint8_t* pBootImage, IProgress* pProgress)
{
    if (!pBootImage)
        return 0;
    ExFatBootInfo image{};
    if (!ExFatParseBoot(pBootImage, &image))
        return 0;
    // The image names no start sector; the volume is where its boot sector
    // says it lies, and it must be the volume the image was read from.
    const CDiskHandle disk = CDiskHandle::Open(nDisk);
    HANDLE h = disk.Get();
    if (!disk.IsOpen()) {
        GetObjectLog()->Write("%s: Failed to open DISK(%u).", ZX_LOC, nDisk);
        return 0;
    }
    const uint32_t nBps = GetBytesPerSector(h);
    const uint64_t nStart = image.nPartitionOffset;
    std::vector<uint8_t> vecRegions(static_cast<size_t>(nBps) * 2 * exfatboot::kRegionSectors);
    // The sizes are compared first, so nothing is read on a mismatch. A match also means nBps is
    // at least 512, which the byte comparison below relies on.
    if (nBps != image.nBytesPerSector ||
        !ReadSector(h, vecRegions.data(), static_cast<int64_t>(nStart), 2 * exfatboot::kRegionSectors)) {
        GetObjectLog()->Write("%s: Failed to read the exFAT boot regions at sector %llu.", ZX_LOC,
                              static_cast<unsigned long long>(nStart));
        return 0;
    }
    // The serial may differ because it is the value being set. The volume flags and percent in use
    // can change while a volume is in use, and the region checksum leaves them out too.
    for (size_t i = 0; i < 512; ++i) {
        const bool bMayDiffer = (i >= exfatboot::kSerial && i < exfatboot::kSerial + 4) ||
                                i == exfatboot::kVolumeFlags || i == exfatboot::kVolumeFlags + 1 ||
                                i == exfatboot::kPercentInUse;
        if (!bMayDiffer && vecRegions[i] != pBootImage[i]) {
            GetObjectLog()->Write("%s: The boot sector at sector %llu is not the one given; nothing written.",
                                  ZX_LOC, static_cast<unsigned long long>(nStart));
            return 0;
        }
    }
    const uint32_t nSerial = GetLe32(pBootImage + exfatboot::kSerial);
    bool bOk = true;
    for (uint32_t nRegion = 0; nRegion < 2 && bOk; ++nRegion) {
        uint8_t* pRegion = vecRegions.data() + static_cast<size_t>(nRegion) * exfatboot::kRegionSectors * nBps;
        ExFatBootInfo check{};
        if (!ExFatParseBoot(pRegion, &check)) {
            GetObjectLog()->Write("%s: exFAT boot region %u is damaged.", ZX_LOC, nRegion);
            bOk = false;
            break;
        }
        PutLe32(pRegion + exfatboot::kSerial, nSerial);
        // Must follow the new serial, which lies in the checksummed sectors; the old checksum
        // would no longer match the region.
        ExFatSealBootRegion(pRegion, nBps);
    }
    // The regions are written only when both could be brought up to date.
    if (bOk)
        bOk = WriteSector(h, vecRegions.data(), static_cast<int64_t>(nStart), 2 * exfatboot::kRegionSectors);
    if (!bOk)
        GetObjectLog()->Write("%s: Failed to set the exFAT serial number.", ZX_LOC);
    return bOk ? 1 : 0;
}

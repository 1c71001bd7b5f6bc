// The relocation core on the disk: the data movers with their read cache
// and write combining, and the update of the directory entries.
#include <algorithm>
#include <cstring>
#include <cwchar>

#include "engine/Include/DiskIO.h"
#include "ondisk/lebytes.h"
#include "fat/fatio.h"
#include "fat/fatreloc.h"
#include "fat/fatstd.h"
#include "engine/report/logfile.h"
#include "engine/report/sizetext.h"
#include "platform/clock.h"
#include "engine/report/progress.h"

namespace {

constexpr size_t kCacheBytes = 2 * 1024 * 1024;
constexpr size_t kChunkBytes = 8 * 1024 * 1024;
constexpr size_t kEntryBytes = 32;
constexpr uint8_t kAttrLongName = 0x0F;

} // namespace

int64_t FatRelocEngine::DirRunSector(int64_t nCluster) const
{
    return m_nDestOldDataStart + (nCluster + m_nDirBias - 2) * static_cast<int64_t>(m_nOldSpc);
}

bool FatRelocEngine::ReadClusters(uint8_t* pBuf, int64_t nSector, uint32_t nCount)
{
    const uint32_t nCacheSectors = static_cast<uint32_t>(kCacheBytes / m_nBytesPerSector);
    const size_t nBytes = static_cast<size_t>(nCount) * m_nBytesPerSector;
    if (nCount <= nCacheSectors) {
        if (m_nCacheSector >= 0 && nSector >= m_nCacheSector &&
            nSector + nCount <= m_nCacheSector + static_cast<int64_t>(nCacheSectors)) {
            std::memcpy(pBuf, m_vecCache.data() + static_cast<size_t>(nSector - m_nCacheSector) * m_nBytesPerSector,
                        nBytes);
            return true;
        }
        // The read-ahead stops at the end of the old volume and of the disk:
        // sectors beyond them are no part of the run and must not make its
        // read fail.
        const uint64_t nRoom = m_nSrcLimit > static_cast<uint64_t>(nSector) ? m_nSrcLimit - nSector : 0;
        const uint32_t nFill = static_cast<uint32_t>(std::min<uint64_t>(nCacheSectors, nRoom));
        m_vecCache.assign(kCacheBytes, 0);
        m_nCacheSector = -1;
        if (nFill >= nCount && ReadSectorFull(m_hSrc, m_vecCache.data(), nSector, static_cast<int32_t>(nFill))) {
            m_nCacheSector = nSector;
            std::memcpy(pBuf, m_vecCache.data(), nBytes);
            return true;
        }
    }
    int64_t nFirstBad = nSector;
    const uint32_t nBad = FatReadSalvage(m_hSrc, pBuf, nSector, nCount, m_nBytesPerSector, &nFirstBad);
    if (nBad == 0)
        return true;
    GetObjectLog()->Write("%s: Failed to read sector.", ZX_LOC);
    GetObjectLog()->Write("%s: Failed to read sector, %lld!", ZX_LOC, static_cast<long long>(nFirstBad));
    m_nUnreadable += nBad;
    // While the old layout is whole, a file that cannot be read whole stops
    // the run: the volume stays as it was. Once moves have overwritten old
    // data, stopping would lose more than the unreadable sectors, so they go
    // on as zeros and the run fails at its end.
    if (!m_bCommitted) {
        GetObjectLog()->Write("%s: %u sectors of a file cannot be read; the volume is left as it was.", ZX_LOC, nBad);
        Fail(FATRS_ERR_READ);
        return false;
    }
    return true;
}

bool FatRelocEngine::FlushWrite()
{
    if (m_nHeld == 0) {
        m_nNextSector = -1;
        return true;
    }
    const uint32_t nSectors = static_cast<uint32_t>(m_nHeld / m_nBytesPerSector);
    const bool bOk = WriteSector(m_hDst, m_vecWrite.data(), m_nHeldSector, static_cast<int32_t>(nSectors));
    m_nHeld = 0;
    m_nNextSector = -1;
    if (!bOk) {
        GetObjectLog()->Write("%s: Failed to write sector.", ZX_LOC);
        GetObjectLog()->Write("%s: Failed to write sector. %lld", ZX_LOC, static_cast<long long>(m_nHeldSector));
        Fail(FATRS_ERR_WRITE);
        return false;
    }
    return true;
}

bool FatRelocEngine::WriteCombined(const uint8_t* pData, int64_t nSector, uint32_t nCount, int64_t nLogSector)
{
    const size_t nBytes = static_cast<size_t>(nCount) * m_nBytesPerSector;
    if (m_nHeld > 0 && (m_nHeld + nBytes > m_vecWrite.size() || nSector != m_nNextSector)) {
        if (!FlushWrite())
            return false;
    }
    if (nBytes > m_vecWrite.size()) {
        if (!WriteSector(m_hDst, pData, nSector, static_cast<int32_t>(nCount))) {
            GetObjectLog()->Write("%s: Failed to write sector. %lld", ZX_LOC, static_cast<long long>(nLogSector));
            Fail(FATRS_ERR_WRITE);
            return false;
        }
        return true;
    }
    if (m_nHeld == 0) {
        m_nHeldSector = nSector;
        m_nNextSector = nSector;
    }
    std::memcpy(m_vecWrite.data() + m_nHeld, pData, nBytes);
    m_nHeld += nBytes;
    m_nNextSector += nCount;
    return true;
}

bool FatRelocEngine::WriteOrHold(const uint8_t* pData, int64_t nSector, uint32_t nCount, int64_t nLogSector)
{
    if (!m_bHoldOverOld || nSector >= m_nDestOldDataStart)
        return WriteCombined(pData, nSector, nCount, nLogSector);
    const uint32_t nHeld = static_cast<uint32_t>(std::min<int64_t>(nCount, m_nDestOldDataStart - nSector));
    const size_t nBytes = static_cast<size_t>(nHeld) * m_nBytesPerSector;
    // Runs come in write order; one that goes on where the last held one
    // ends joins it.
    FolderWrite* pLast = m_vecHeldWrites.empty() ? nullptr : &m_vecHeldWrites.back();
    if (pLast && pLast->nSector + static_cast<int64_t>(pLast->data.size() / m_nBytesPerSector) == nSector)
        pLast->data.insert(pLast->data.end(), pData, pData + nBytes);
    else
        m_vecHeldWrites.push_back(FolderWrite{nSector, std::vector<uint8_t>(pData, pData + nBytes)});
    if (nHeld == nCount)
        return true;
    return WriteCombined(pData + nBytes, nSector + nHeld, nCount - nHeld, nLogSector + nHeld);
}

void FatRelocEngine::OverlayHeld(uint8_t* pBuf, int64_t nSector, uint32_t nCount) const
{
    const int64_t nEnd = nSector + nCount;
    for (const FolderWrite& w : m_vecHeldWrites) {
        const int64_t a = std::max(nSector, w.nSector);
        const int64_t b = std::min(nEnd, w.nSector + static_cast<int64_t>(w.data.size() / m_nBytesPerSector));
        if (a < b)
            std::memcpy(pBuf + static_cast<size_t>(a - nSector) * m_nBytesPerSector,
                        w.data.data() + static_cast<size_t>(a - w.nSector) * m_nBytesPerSector,
                        static_cast<size_t>(b - a) * m_nBytesPerSector);
    }
}

void FatRelocEngine::MoveProgressText()
{
    if (PlatGetTickCount() - m_nLastTick <= 999)
        return;
    const uint64_t nTotal = std::max<uint64_t>(m_nClustersToMove, 1);
    const uint64_t nDone = std::min(m_nClustersMoved, nTotal);
    const int p = static_cast<int>(nDone * 100 / nTotal);
    const int64_t nClusterBytes = static_cast<int64_t>(m_nBytesPerSector) * m_nOldSpc;
    wchar_t szDone[64];
    wchar_t szTotal[64];
    SizeToText(szDone, static_cast<int64_t>(nDone) * nClusterBytes);
    SizeToText(szTotal, static_cast<int64_t>(nTotal) * nClusterBytes);
    wchar_t sz[256];
    std::swprintf(sz, 256, L"Data Moving (%d%%, %ls/%ls)...", p, szDone, szTotal);
    m_pProgress->SetStatusText(sz);
    std::swprintf(sz, 256, L"%ls/%ls", szDone, szTotal);
    m_pProgress->SetStageText(sz);
    m_nLastTick = PlatGetTickCount();
    ReportStageProgress(p);
}

bool FatRelocEngine::MoveGatherItems()
{
    std::vector<uint8_t> buf;
    for (const GatherMove& mv : m_vecGather) {
        uint64_t nSectors = 0;
        for (const ClusterExtent& s : mv.sources)
            nSectors += static_cast<uint64_t>(s.nCount) * m_nOldSpc;
        const uint64_t nBufSectors = std::max<uint64_t>(nSectors, m_nNewSpc);
        buf.assign(static_cast<size_t>(nBufSectors) * m_nBytesPerSector, 0);
        size_t nAt = 0;
        for (const ClusterExtent& s : mv.sources) {
            const uint32_t n = s.nCount * m_nOldSpc;
            if (!ReadClusters(buf.data() + nAt, m_nOldDataStart + (s.nStart - 2) * static_cast<int64_t>(m_nOldSpc), n))
                return false;
            nAt += static_cast<size_t>(n) * m_nBytesPerSector;
            m_nClustersMoved += s.nCount;
            MoveProgressText();
            if (!PollCancelWhileMoving())
                return false;
        }
        uint64_t nWrite = nBufSectors;
        if (mv.node->isDirectory && mv.node->wholeMoved) {
            RewriteDirEntryClusters(mv.node, buf.data(), buf.size());
            // A folder's last new cluster is filled up with zeros: the
            // sectors after its entries must read as free entries.
            nWrite = (nSectors + m_nNewSpc - 1) / m_nNewSpc * m_nNewSpc;
            buf.resize(static_cast<size_t>(nWrite) * m_nBytesPerSector, 0);
        }
        if (mv.bReusesVacated)
            m_bCommitted = true;
        const int64_t nDest = m_nDestOldDataStart + (static_cast<int64_t>(mv.destCluster) - 2) * m_nOldSpc;
        if (!WriteCombined(buf.data(), nDest, static_cast<uint32_t>(nWrite), nDest))
            return false;
    }
    return FlushWrite();
}

bool FatRelocEngine::MoveScatterItems()
{
    const uint32_t nChunk = static_cast<uint32_t>(kChunkBytes / m_nBytesPerSector);
    std::vector<uint8_t> buf(kChunkBytes);
    for (const ScatterMove& mv : m_vecScatter) {
        int64_t nConsumed = 0;
        for (const ClusterExtent& d : mv.dests) {
            const uint64_t nTotal = static_cast<uint64_t>(d.nCount) * m_nOldSpc;
            const int64_t nSrc = m_nOldDataStart + (mv.sourceStart + nConsumed - 2) * static_cast<int64_t>(m_nOldSpc);
            const int64_t nDst = m_nDestOldDataStart + (d.nStart - 2) * static_cast<int64_t>(m_nOldSpc);
            // Quick move: a destination over the old reserved area or FATs
            // overwrites what the old layout needs, unless it is held.
            const bool bOverOld = nDst < m_nDestOldDataStart && !m_bHoldOverOld;
            for (uint64_t nOff = 0; nOff < nTotal; nOff += nChunk) {
                const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(nChunk, nTotal - nOff));
                std::memset(buf.data(), 0, static_cast<size_t>(n) * m_nBytesPerSector);
                if (!ReadClusters(buf.data(), nSrc + static_cast<int64_t>(nOff), n))
                    return false;
                if (mv.node->isDirectory && mv.node->wholeMoved)
                    RewriteDirEntryClusters(mv.node, buf.data(), static_cast<size_t>(n) * m_nBytesPerSector);
                if (bOverOld)
                    m_bCommitted = true;
                if (!WriteOrHold(buf.data(), nDst + static_cast<int64_t>(nOff), n, nSrc + static_cast<int64_t>(nOff)))
                    return false;
                m_nClustersMoved += n / m_nOldSpc;
                MoveProgressText();
                if (!PollCancelWhileMoving())
                    return false;
            }
            nConsumed += d.nCount;
        }
    }
    return FlushWrite();
}

bool FatRelocEngine::RewriteDirEntryClusters(FdtNode* pNode, uint8_t* pBuf, size_t nBytes)
{
    if (nBytes < kEntryBytes)
        return false;
    bool bRewritten = false;
    // Every live entry whose first cluster the scan knows is pointed at its
    // file's new first cluster: ".", ".." and the children alike, since a
    // first cluster belongs to one file only (the scan refuses cross-links).
    // Entries past an end mark are looked at too, as the scan lists the
    // entries of a folder's later runs after one.
    for (size_t off = 0; off + kEntryBytes <= nBytes; off += kEntryBytes) {
        uint8_t* e = pBuf + off;
        if (e[0] == 0x00 || e[0] == 0xE5 || e[11] == kAttrLongName)
            continue;
        const uint32_t c = static_cast<uint32_t>(GetLe16(e + 20)) << 16 | GetLe16(e + 26);
        if (c < 2)
            continue;
        const auto it = m_mapFirst.find(c);
        if (it == m_mapFirst.end())
            continue;
        const uint32_t F = it->second->FirstCluster();
        const uint32_t v = F == 0 ? 0 : EntryCluster(F);
        PutLe16(e + 20, static_cast<uint16_t>(v >> 16));
        PutLe16(e + 26, static_cast<uint16_t>(v));
        bRewritten = true;
    }
    (void)pNode;
    return bRewritten;
}

bool FatRelocEngine::PatchFolders(std::vector<FolderWrite>& out)
{
    // Every folder is read and patched in memory before the first is
    // written: a folder that cannot be read stops the run while the volume
    // on the disk is still the old one.
    out.clear();
    const uint64_t nDirs = std::max<uint64_t>(m_nDirCount, 1);
    std::vector<uint8_t> data;
    for (FdtNode* p : m_vecPostOrder) {
        if (!p->isDirectory || p->wholeMoved || p->extents.empty())
            continue;
        if (CancelToEnd() && Cancelled())
            return false;
        ++m_nDirsUpdated;
        if (PlatGetTickCount() - m_nLastTick > 999) {
            const int pct = static_cast<int>(std::min<uint64_t>(m_nDirsUpdated * 100 / nDirs, 100));
            wchar_t sz[128];
            std::swprintf(sz, 128, L"File Items Updating (%u/%u, %d%%)...", static_cast<unsigned>(m_nDirsUpdated),
                          static_cast<unsigned>(m_nDirCount), pct);
            m_pProgress->SetStatusText(sz);
            std::swprintf(sz, 128, L"Status:%d", pct);
            m_pProgress->SetStageText(sz);
            m_nLastTick = PlatGetTickCount();
            ReportStageProgress(pct / 2);
        }
        uint64_t nSectors = 0;
        for (const ClusterExtent& r : p->extents)
            nSectors += static_cast<uint64_t>(r.nCount) * m_nOldSpc;
        data.assign(static_cast<size_t>(nSectors) * m_nBytesPerSector, 0);
        size_t nAt = 0;
        for (const ClusterExtent& r : p->extents) {
            const uint32_t n = r.nCount * m_nOldSpc;
            if (!ReadSectorFull(m_hDst, data.data() + nAt, DirRunSector(r.nStart), static_cast<int32_t>(n))) {
                GetObjectLog()->Write("%s: Failed to read sector, %lld!", ZX_LOC,
                                      static_cast<long long>(DirRunSector(r.nStart)));
                GetObjectLog()->Write("%s: Failed to Write1stClusNumber.", ZX_LOC);
                Fail(FATRS_ERR_READ);
                return false;
            }
            // A run the data move holds reads as it will be written.
            OverlayHeld(data.data() + nAt, DirRunSector(r.nStart), n);
            nAt += static_cast<size_t>(n) * m_nBytesPerSector;
        }
        RewriteDirEntryClusters(p, data.data(), data.size());
        // Each run is written whole new clusters long: the sectors past the
        // old data read as free entries.
        nAt = 0;
        for (const ClusterExtent& r : p->extents) {
            const uint64_t m = static_cast<uint64_t>(r.nCount) * m_nOldSpc;
            const uint64_t nWrite = std::max<uint64_t>((m + m_nNewSpc - 1) / m_nNewSpc * m_nNewSpc, m_nNewSpc);
            FolderWrite w;
            w.nSector = DirRunSector(r.nStart);
            w.data.assign(static_cast<size_t>(nWrite) * m_nBytesPerSector, 0);
            std::memcpy(w.data.data(), data.data() + nAt, static_cast<size_t>(m) * m_nBytesPerSector);
            out.push_back(std::move(w));
            nAt += static_cast<size_t>(m) * m_nBytesPerSector;
        }
    }
    return true;
}

bool FatRelocEngine::WriteFolders(const std::vector<FolderWrite>& folders)
{
    // From the first folder written here until the reserved area is written
    // the volume is between layouts.
    m_bCommitted = true;
    size_t nDone = 0;
    for (const FolderWrite& w : folders) {
        if (!WriteSector(m_hDst, w.data.data(), w.nSector, static_cast<int32_t>(w.data.size() / m_nBytesPerSector))) {
            GetObjectLog()->Write("%s: Failed to write sector. %lld", ZX_LOC, static_cast<long long>(w.nSector));
            GetObjectLog()->Write("%s: Failed to Write1stClusNumber.", ZX_LOC);
            Fail(FATRS_ERR_WRITE);
            return false;
        }
        ++nDone;
        if (m_pProgress && PlatGetTickCount() - m_nLastTick > 999) {
            m_nLastTick = PlatGetTickCount();
            ReportStageProgress(static_cast<int>(50 + nDone * 50 / std::max<size_t>(folders.size(), 1)));
        }
    }
    return true;
}

bool FatRelocEngine::MarkDirty()
{
    // The first write of a run in place: a volume interrupted from here on
    // says it needs a check. It also proves the disk takes writes before any
    // data is moved.
    std::vector<uint8_t> sector(m_vecReserved.begin(), m_vecReserved.begin() + m_nBytesPerSector);
    sector[fatdbr::kDirty32] |= 1;
    if (!WriteSector(m_hSrc, sector.data(), static_cast<int64_t>(m_nSrcStart), 1)) {
        GetObjectLog()->Write("%s: Failed to write DBR sector!", ZX_LOC);
        Fail(FATRS_ERR_WRITE);
        RestoreClean();
        return false;
    }
    m_bDirtyMarked = true;
    if (m_nBackupBoot != 0 && m_nBackupBoot < m_nOldReserved) {
        std::vector<uint8_t> backup(m_vecReserved.begin() + static_cast<size_t>(m_nBackupBoot) * m_nBytesPerSector,
                                    m_vecReserved.begin() + static_cast<size_t>(m_nBackupBoot + 1) * m_nBytesPerSector);
        backup[fatdbr::kDirty32] |= 1;
        if (!WriteSector(m_hSrc, backup.data(), static_cast<int64_t>(m_nSrcStart + m_nBackupBoot), 1)) {
            GetObjectLog()->Write("%s: Failed to write backup DBR sector!", ZX_LOC);
            Fail(FATRS_ERR_WRITE);
            RestoreClean();
            return false;
        }
    }
    return true;
}

void FatRelocEngine::RestoreClean()
{
    // The old volume is whole: give it back its own boot sectors.
    bool bOk = WriteSector(m_hSrc, m_vecReserved.data(), static_cast<int64_t>(m_nSrcStart), 1);
    if (m_nBackupBoot != 0 && m_nBackupBoot < m_nOldReserved)
        bOk = WriteSector(m_hSrc, m_vecReserved.data() + static_cast<size_t>(m_nBackupBoot) * m_nBytesPerSector,
                          static_cast<int64_t>(m_nSrcStart + m_nBackupBoot), 1) && bOk;
    if (bOk)
        m_bDirtyMarked = false;
    else
        GetObjectLog()->Write("%s: The volume's dirty mark could not be taken back.", ZX_LOC);
}

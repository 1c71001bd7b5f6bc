#include "ntfs/clustercopy.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/Include/DiskIO.h"
#include "engine/report/logfile.h"

namespace {
constexpr int64_t kChunkBytes = 0x800000;
} // namespace

CClusterCopier::CClusterCopier(PartitionIo* pIo, uint32_t nSecPerClus, uint32_t nBytesPerSector, int64_t nLcnBias,
                               PartitionIo* pOut)
    : m_pIo(pIo), m_pOut(pOut ? pOut : pIo), m_nSpc(nSecPerClus), m_nBps(nBytesPerSector), m_nBias(nLcnBias),
      m_nChunkSectors(kChunkBytes / nBytesPerSector), m_pChunk(new (std::nothrow) uint8_t[kChunkBytes]),
      m_pBehind(new (std::nothrow) uint8_t[kChunkBytes])
{
    if (!Ready())
        GetObjectLog()->Write("%s: No sufficient memory.", ZX_LOC);
}

CClusterCopier::~CClusterCopier() = default;

int CClusterCopier::Copy(const MoveItem& item)
{
    int64_t nConsumed = 0;
    const int64_t K = m_nChunkSectors;
    for (const ClusterExtent& d : item.dest) {
        const int64_t s = m_nSpc * d.nCount;
        const int64_t nSrc = (item.nSource + nConsumed + m_nBias) * m_nSpc;
        const int64_t nDst = (d.nStart + m_nBias) * m_nSpc;
        for (int64_t j = 0; j < s; j += K) {
            const int64_t m = std::min(K, s - j);
            if (!m_pIo->ReadSector(m_pChunk.get(), nSrc + j, static_cast<int32_t>(m))) {
                GetObjectLog()->Write("%s: Failed to read sector.", ZX_LOC);
                return 33;
            }
            // Whole chunks go straight out; the short rest of a piece waits
            // in the write-behind buffer for the rest of its neighbours.
            const bool bOk = m == K ? m_pOut->WriteSector(m_pChunk.get(), nDst + j, static_cast<int32_t>(m))
                                    : Behind(m_pChunk.get(), nDst + j, m);
            if (!bOk) {
                GetObjectLog()->Write("%s: Failed to write sector.", ZX_LOC);
                return 34;
            }
            if (moved)
                moved(m);
        }
        nConsumed += d.nCount;
    }
    return 0;
}

bool CClusterCopier::Behind(const uint8_t* pData, int64_t nSector, int64_t nCount)
{
    const int64_t nBytes = nCount * m_nBps;
    if (m_bPending && m_nBuffered > 0 && (m_nBuffered + nBytes > kChunkBytes || nSector != m_nNext)) {
        if (!Flush())
            return false;
    }
    if (!m_bPending) {
        m_bPending = true;
        m_nBufferStart = m_nNext = nSector;
        m_nBuffered = 0;
    }
    std::memcpy(m_pBehind.get() + m_nBuffered, pData, static_cast<size_t>(nBytes));
    m_nBuffered += nBytes;
    m_nNext += nCount;
    return true;
}

bool CClusterCopier::Flush()
{
    if (m_bPending && m_nBuffered > 0) {
        if (!m_pOut->WriteSector(m_pBehind.get(), m_nBufferStart, static_cast<int32_t>(m_nBuffered / m_nBps))) {
            GetObjectLog()->Write("%s: Failed to write sector.", ZX_LOC);
            m_bPending = false;
            m_nBuffered = 0;
            return false;
        }
    }
    m_bPending = false;
    m_nBuffered = 0;
    return true;
}

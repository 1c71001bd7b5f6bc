#include "uimodel/speedcheck.h"

namespace uim {

namespace {

constexpr uint64_t kSpeedCheckMiB = 1ull << 20;

} // namespace

bool IsSpeedTargetAligned(int64_t nStartSector, uint32_t nBytesPerSector)
{
    if (nStartSector < 0)
        return false;
    const uint64_t nBytes = static_cast<uint64_t>(nStartSector) * (nBytesPerSector ? nBytesPerSector : 512);
    return nBytes % kSpeedCheckMiB == 0;
}

uint32_t SectorsPerClusterOfByte(uint8_t nRaw)
{
    if (nRaw < 240)
        return nRaw;
    return 1u << (256 - nRaw);
}

uint64_t ClustersForMiB(uint64_t nSizeMiB, uint32_t nBytesPerSector, uint32_t nSectorsPerCluster)
{
    const uint64_t nCluster = static_cast<uint64_t>(nBytesPerSector) * nSectorsPerCluster;
    if (nCluster == 0)
        return 0;
    return nSizeMiB * kSpeedCheckMiB / nCluster;
}

CFreeRunScan::CFreeRunScan(uint64_t nNeeded) : m_nNeeded(nNeeded)
{
    m_bFound = nNeeded == 0;
}

void CFreeRunScan::Feed(const uint8_t* p, uint64_t nBits)
{
    for (uint64_t i = 0; i < nBits && !m_bFound; ++i) {
        const bool bUsed = (p[i / 8] >> (i % 8)) & 1;
        if (bUsed) {
            m_nRun = 0;
            continue;
        }
        if (++m_nRun >= m_nNeeded)
            m_bFound = true;
    }
}

FreeRunVerdict CFreeRunScan::Finish() const
{
    // A run seen before a failed read is still there; no run seen tells
    // nothing when part of the bitmap was never read.
    if (m_bFound)
        return FreeRun_Found;
    return m_bFailed ? FreeRun_Unknown : FreeRun_None;
}

PostTestQuestions DecidePostTest(bool bFreeSpaceRead, bool bAligned, FreeRunVerdict eFreeRun)
{
    PostTestQuestions q;
    if (!bFreeSpaceRead) {
        q.bAskGone = true;
        return q;
    }
    q.bAskAlign = !bAligned;
    q.bAskDefrag = eFreeRun == FreeRun_None;
    return q;
}

} // namespace uim

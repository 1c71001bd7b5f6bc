#include "fat/fatcpyex.h"

#include <algorithm>
#include <cwchar>

#include "engine/Include/DiskIO.h"
#include "engine/report/logfile.h"
#include "platform/clock.h"
#include "engine/report/progress.h"

namespace {

constexpr size_t kChunkBytes = 8 * 1024 * 1024;

} // namespace

FatCopyResizeEngine::FatCopyResizeEngine()
{
    m_strLogSource = "fatcpyex";
    m_bCountKept = true;
}

bool FatCopyResizeEngine::PollCancelWhileMoving()
{
    if (PlatGetTickCount() - m_nLastPoll <= 999)
        return true;
    m_nLastPoll = PlatGetTickCount();
    return !Cancelled();
}

int FatCopyResizeEngine::CopyNoNeedMoveClus()
{
    // Sorted and joined, the kept runs go over in long sequential transfers.
    std::sort(m_vecKept.begin(), m_vecKept.end(),
              [](const ClusterExtent& a, const ClusterExtent& b) { return a.nStart < b.nStart; });
    MergeExtents(m_vecKept);
    const uint32_t nChunk = static_cast<uint32_t>(kChunkBytes / m_nBytesPerSector);
    std::vector<uint8_t> buf(kChunkBytes);
    const int64_t nAreaOffset = m_nOldDataStart - static_cast<int64_t>(m_nSrcStart);
    for (const ClusterExtent& r : m_vecKept) {
        const uint64_t nSectors = static_cast<uint64_t>(r.nCount) * m_nOldSpc;
        const int64_t p = (r.nStart - 2) * static_cast<int64_t>(m_nOldSpc) + nAreaOffset;
        for (uint64_t nOff = 0; nOff < nSectors; nOff += nChunk) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(nChunk, nSectors - nOff));
            if (PlatGetTickCount() - m_nLastTick > 999 || n < nChunk) {
                if (Cancelled())
                    return 0;
                MoveProgressText();
            }
            const int64_t nRel = p + static_cast<int64_t>(nOff);
            if (!ReadSectorFull(m_hSrc, buf.data(), static_cast<int64_t>(m_nSrcStart) + nRel, static_cast<int32_t>(n))) {
                Fail(FATRS_ERR_READ);
                GetObjectLog()->Write("%s: Failed to read sector.", ZX_LOC);
                return 0;
            }
            if (!WriteSector(m_hDst, buf.data(), static_cast<int64_t>(m_nDstStart) + nRel, static_cast<int32_t>(n))) {
                Fail(FATRS_ERR_WRITE);
                GetObjectLog()->Write("%s: Failed to write sector.", ZX_LOC);
                return 0;
            }
            m_nClustersMoved += n / m_nOldSpc;
        }
    }
    return 1;
}

int FatCopyResizeEngine::RelocateAndRewrite()
{
    if (!ScanAndAnalyse())
        return 0;
    m_pProgress->SetCancelable(1);
    BeginEngineStage(0.6);
    SetTexts(L"Data Moving...", L"Moving Data...");
    m_nLastPoll = PlatGetTickCount();
    if (!CopyNoNeedMoveClus()) {
        GetObjectLog()->Write("%s: Call CopyNoNeedMoveClus fail.", ZX_LOC);
        return 0;
    }
    return MoveAndRewrite(m_bGrowing, 0.08, true) ? 1 : 0;
}

int FatCopyResizeEngine::CopyResize(const FatResizeParam& param, IProgress* pProgress)
{
    GetObjectLog()->Write("%s: --------Copy FAT32 Partition------------", ZX_LOC);
    int nResult = 0;
    // On one disk the two ranges must not meet: a destination over the
    // source would overwrite sectors before they are read.
    const bool bOverlap = param.nDiskIndex == param.nDstDiskIndex &&
                          param.nDstStartSector < param.nStartSector + param.nOldTotalSectors &&
                          param.nStartSector < param.nDstStartSector + param.nNewTotalSectors;
    if (bOverlap) {
        m_pProgress = pProgress;
        GetObjectLog()->Write("%s: The destination overlaps the source; nothing copied.", ZX_LOC);
        Fail(FATRS_ERR_PARAM);
    } else if (SetUp(param, pProgress)) {
        if (RelocateAndRewrite()) {
            SetTexts(L" ", L"");
            pProgress->SetCancelable(1);
            nResult = 1;
        } else {
            GetObjectLog()->Write("%s: Error in resizing FAT.", ZX_LOC);
        }
    }
    CloseSides();
    return nResult;
}

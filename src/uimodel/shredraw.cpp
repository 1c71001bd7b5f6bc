#include "uimodel/shredraw.h"

#include <algorithm>

#include "engine/Include/DiskIO.h"

namespace uim {

bool ShredRunsOnDisk(const ShredExtents& ext, int64_t nVolumeClusters,
                     std::vector<std::pair<int64_t, int64_t>>& vecOut)
{
    vecOut.clear();
    std::vector<std::pair<int64_t, int64_t>> runs;
    int64_t nPrev = ext.nStartVcn;
    if (nPrev < 0)
        return false;
    for (const ShredRun& r : ext.runs) {
        if (r.nLcn == -1)
            break;
        const int64_t nCount = r.nNextVcn - nPrev;
        if (nCount <= 0 || r.nLcn < 0 || r.nLcn > nVolumeClusters || nCount > nVolumeClusters - r.nLcn)
            return false;
        runs.emplace_back(r.nLcn, nCount);
        nPrev = r.nNextVcn;
    }
    vecOut.swap(runs);
    return true;
}

namespace {

bool WriteRuns(HANDLE h, const ShredRawVolume& vol, const std::vector<std::pair<int64_t, int64_t>>& runs,
               int32_t nFillMethod, CShredFill& fill)
{
    const uint32_t nSectorsPerCluster = vol.nClusterBytes / vol.nBytesPerSector;
    const int64_t nPieceClusters = std::max<int64_t>(1, static_cast<int64_t>(kShredBlockBytes / vol.nClusterBytes));
    std::vector<uint8_t> buf;
    for (auto [nLcn, nCount] : runs) {
        for (int64_t nDone = 0; nDone < nCount;) {
            const int64_t n = std::min(nPieceClusters, nCount - nDone);
            const size_t nBytes = static_cast<size_t>(n) * vol.nClusterBytes;
            buf.resize(nBytes);
            fill.Fill(nFillMethod, 1, buf.data(), nBytes);
            const int64_t nSector = vol.nPartStart + (nLcn + nDone) * nSectorsPerCluster;
            if (!WriteSector(h, buf.data(), nSector, static_cast<int32_t>(n * nSectorsPerCluster)))
                return false;
            nDone += n;
        }
    }
    return true;
}

} // namespace

ShredResult ShredClusterRuns(const ShredRawVolume& vol, const ShredExtents& ext, int32_t nMethod, CShredFill& fill)
{
    if (vol.nBytesPerSector == 0 || vol.nClusterBytes < vol.nBytesPerSector ||
        vol.nClusterBytes % vol.nBytesPerSector != 0 || vol.nPartStart < 0 || ShredPasses(nMethod) == 0)
        return ShredRes_Failed;
    std::vector<std::pair<int64_t, int64_t>> runs;
    if (!ShredRunsOnDisk(ext, vol.nVolumeClusters, runs))
        return ShredRes_Failed;
    if (runs.empty())
        return ShredRes_Done;
    HANDLE h = OpenDisk(vol.nDisk);
    if (h == INVALID_HANDLE_VALUE)
        return ShredRes_Failed;
    bool bOk = WriteRuns(h, vol, runs, Wipe_Random, fill);
    if (bOk && nMethod == Wipe_Zeros)
        bOk = WriteRuns(h, vol, runs, Wipe_Zeros, fill);
    CloseDisk(h);
    return bOk ? ShredRes_Done : ShredRes_Failed;
}

} // namespace uim

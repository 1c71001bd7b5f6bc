#include "uimodel/surfacescan.h"

#include "engine/Include/DiskIO.h"

namespace uim {

std::vector<int64_t> CSurfaceScanShared::TakeBad()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int64_t> v;
    v.swap(m_vecBad);
    return v;
}

void CSurfaceScanShared::AddBad(int64_t nSector)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecBad.push_back(nSector);
    }
    ++m_nBad;
}

void CSurfaceScanShared::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecBad.clear();
    m_bStop = false;
    m_nPos = 0;
    m_nBad = 0;
}

namespace {

// A run that failed as a whole, sector by sector; false when stopped.
bool RecheckRun(int64_t nFirst, int64_t nCount, int64_t nStart, const SurfaceReadFn& read, uint8_t* pSector,
                CSurfaceScanShared& shared)
{
    for (int64_t x = nFirst; x < nFirst + nCount; ++x) {
        if (!read(x, 1, pSector))
            shared.AddBad(x);
        shared.SetPosition(x - nStart + 1);
        if (shared.StopRequested())
            return false;
    }
    return true;
}

// One read of nCount sectors, again sector by sector when it fails.
bool ReadRun(int64_t nFirst, int64_t nCount, int64_t nStart, const SurfaceReadFn& read, std::vector<uint8_t>& buf,
             CSurfaceScanShared& shared)
{
    if (read(nFirst, static_cast<int32_t>(nCount), buf.data()))
        return true;
    return RecheckRun(nFirst, nCount, nStart, read, buf.data(), shared);
}

} // namespace

SurfaceScanEnd RunSurfaceScan(const SurfacePlan& plan, int64_t nStart, const SurfaceReadFn& read,
                              CSurfaceScanShared& shared)
{
    const int64_t d = plan.nBlockSectors;
    std::vector<uint8_t> buf(static_cast<size_t>(d) * plan.nBytesPerSector);
    for (int64_t i = 0; i < plan.nBlocks; ++i) {
        if (!ReadRun(nStart + SurfaceBlockFirst(plan, i), d, nStart, read, buf, shared))
            return SurfaceScan_Stopped;
        shared.SetPosition(SurfaceBlockPos(plan, i));
        if (shared.StopRequested())
            return SurfaceScan_Stopped;
    }
    if (plan.nTail > 0) {
        const int64_t nFirst = nStart + plan.nBlocks * d;
        if (!ReadRun(nFirst, plan.nTail, nStart, read, buf, shared))
            return SurfaceScan_Stopped;
        shared.SetPosition(plan.nBlocks * d + plan.nTail);
    }
    shared.SetPosition(plan.nSectors);
    return SurfaceScan_Completed;
}

SurfaceScanEnd RunSurfaceScanOnDisk(uint32_t nDisk, int64_t nStart, int64_t nSectors, bool bQuick,
                                    CSurfaceScanShared& shared, SurfacePlan* pPlan)
{
    HANDLE h = OpenDisk(nDisk);
    if (h == INVALID_HANDLE_VALUE)
        return SurfaceScan_NoDisk;
    const SurfacePlan plan = PlanSurfaceScan(nSectors, GetBytesPerSector(h), bQuick);
    if (pPlan)
        *pPlan = plan;
    const SurfaceScanEnd e = RunSurfaceScan(
        plan, nStart,
        [h](int64_t nSector, int32_t nCount, uint8_t* pBuf) { return ReadSectorFull(h, pBuf, nSector, nCount); },
        shared);
    CloseDisk(h);
    return e;
}

} // namespace uim

// The surface test's reading: the worker reads the plan's blocks, reads a
// block that fails again sector by sector, and hands what it finds to the
// window through shared state the window polls on its own thread. The worker
// never touches a window, so a stop never waits on a painting thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "uimodel/surfaceplan.h"

namespace uim {

// Between the worker and the window. Every field may be read at any time.
class CSurfaceScanShared {
public:
    // The window's side.
    void RequestStop() { m_bStop = true; }
    int64_t Position() const { return m_nPos; }
    int64_t BadCount() const { return m_nBad; }
    // The bad sectors found since the last call, oldest first, none lost.
    std::vector<int64_t> TakeBad();

    // The worker's side.
    bool StopRequested() const { return m_bStop; }
    void SetPosition(int64_t nPos) { m_nPos = nPos; }
    void AddBad(int64_t nSector);
    void Reset();

private:
    std::atomic<bool> m_bStop{false};
    std::atomic<int64_t> m_nPos{0};
    std::atomic<int64_t> m_nBad{0};
    std::mutex m_mutex;
    std::vector<int64_t> m_vecBad;
};

// Reads nCount sectors at an absolute sector; false unless all of them came.
using SurfaceReadFn = std::function<bool(int64_t nSector, int32_t nCount, uint8_t* pBuf)>;

enum SurfaceScanEnd {
    SurfaceScan_Completed,
    SurfaceScan_Stopped,
    SurfaceScan_NoDisk,   // the disk could not be opened: nothing was read
};

// Reads the target [nStart, nStart + plan.nSectors) as planned. Positions are
// from the target's start; bad sectors are absolute. Stops after the block,
// or the sector of a re-read, during which a stop was asked for.
SurfaceScanEnd RunSurfaceScan(const SurfacePlan& plan, int64_t nStart, const SurfaceReadFn& read,
                              CSurfaceScanShared& shared);

// The same on disk nDisk through the sector I/O, with the plan made from the
// disk's own sector size; a read cut short counts as failed.
SurfaceScanEnd RunSurfaceScanOnDisk(uint32_t nDisk, int64_t nStart, int64_t nSectors, bool bQuick,
                                    CSurfaceScanShared& shared, SurfacePlan* pPlan);

} // namespace uim

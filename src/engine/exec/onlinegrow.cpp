// Growing a mounted NTFS partition in place.
#include "engine/exec/onlinegrow.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "engine/core/engine.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "engine/winsvc/vol.h"
#include "platform/clock.h"
#include "platform/device.h"

namespace {

constexpr int kErrOnlineGrow = 36;
constexpr DWORD kLayoutBytes = 65576;
constexpr DWORD kSettleMs = 3000;

// The disk's own handle (owned by the disk object) and the volume's.
class COnlineGrowDevice : public IOnlineGrowDevice {
public:
    COnlineGrowDevice(HANDLE hDisk, uint32_t nDisk, int64_t nStart) : m_hDisk(hDisk), m_nDisk(nDisk), m_nStart(nStart)
    {
    }
    ~COnlineGrowDevice() override { CloseVolume(); }

    bool ReadLayout(int64_t nOffset, DWORD* pNumber, int64_t* pLength) override
    {
        std::vector<uint8_t> buf(kLayoutBytes, 0);
        DWORD dwReturned = 0;
        if (!PlatDeviceIoControl(m_hDisk, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, buf.data(), kLayoutBytes,
                                 &dwReturned) ||
            dwReturned < offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry)) {
            m_dwError = PlatGetLastError();
            return false;
        }
        DRIVE_LAYOUT_INFORMATION head;
        std::memcpy(&head, buf.data(), offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry));
        const size_t nFirst = offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry);
        *pNumber = 0;
        *pLength = -1;
        for (DWORD i = 0; i < head.PartitionCount; ++i) {
            const size_t nAt = nFirst + i * sizeof(PARTITION_INFORMATION);
            if (nAt + sizeof(PARTITION_INFORMATION) > dwReturned)
                break;
            PARTITION_INFORMATION e;
            std::memcpy(&e, buf.data() + nAt, sizeof(e));
            if (e.PartitionLength.QuadPart > 0 && e.StartingOffset.QuadPart == nOffset) {
                *pNumber = e.PartitionNumber;
                *pLength = e.PartitionLength.QuadPart;
                break;
            }
        }
        return true;
    }
    bool GrowPartition(DWORD nNumber, int64_t nBytes) override
    {
        DISK_GROW_PARTITION g;
        std::memset(&g, 0, sizeof(g));
        g.PartitionNumber = nNumber;
        g.BytesToGrow.QuadPart = nBytes;
        DWORD dwReturned = 0;
        if (PlatDeviceIoControl(m_hDisk, IOCTL_DISK_GROW_PARTITION, &g, sizeof(g), nullptr, 0, &dwReturned))
            return true;
        m_dwError = PlatGetLastError();
        return false;
    }
    bool OpenVolume() override
    {
        CloseVolume();
        m_hVolume = GetObjectVol()->OpenDevVolume(m_nDisk, m_nStart, GENERIC_READ | GENERIC_WRITE);
        if (m_hVolume == nullptr)
            m_hVolume = INVALID_HANDLE_VALUE;
        if (m_hVolume != INVALID_HANDLE_VALUE)
            return true;
        m_dwError = PlatGetLastError();
        return false;
    }
    bool ExtendVolume(int64_t nSectors) override
    {
        LONGLONG n = nSectors;
        DWORD dwReturned = 0;
        if (PlatDeviceIoControl(m_hVolume, FSCTL_EXTEND_VOLUME, &n, sizeof(n), nullptr, 0, &dwReturned))
            return true;
        m_dwError = PlatGetLastError();
        return false;
    }
    void CloseVolume() override
    {
        if (m_hVolume != INVALID_HANDLE_VALUE)
            PlatCloseHandle(m_hVolume);
        m_hVolume = INVALID_HANDLE_VALUE;
    }
    DWORD LastError() override { return m_dwError; }

private:
    HANDLE m_hDisk;
    uint32_t m_nDisk;
    int64_t m_nStart;
    HANDLE m_hVolume = INVALID_HANDLE_VALUE;
    DWORD m_dwError = 0;
};

int GrowFailure(IProgress* pProgress)
{
    if (pProgress)
        pProgress->SetErrorCode(kErrOnlineGrow);
    return 0;
}

}  // namespace

std::unique_ptr<IOnlineGrowDevice> OpenOnlineGrowDevice(IDisk* pDisk, int64_t nStartSector)
{
    if (!pDisk)
        return nullptr;
    return std::make_unique<COnlineGrowDevice>(pDisk->GetHandle(), static_cast<uint32_t>(pDisk->GetDiskIndex()),
                                               nStartSector);
}

int ExtendVolumeOnlineOn(IOnlineGrowDevice& dev, uint32_t nBytesPerSector, int64_t nCylinderSectors,
                         int64_t nWanted, int64_t nCurrent, int64_t nEntry, int64_t nStart, IProgress* pProgress,
                         int64_t* pResult)
{
    ILogFile* pLog = GetObjectLog();
    const int64_t nBps = nBytesPerSector ? nBytesPerSector : 512;
    // Windows is never asked to shrink: a wanted size below the current one
    // grows to the current one.
    const int64_t nTarget = std::max(nWanted, nCurrent);
    *pResult = nWanted;
    DWORD nNumber = 0;
    int64_t nLength = -1;
    if (!dev.ReadLayout(nStart * nBps, &nNumber, &nLength)) {
        pLog->Write("%s: Failed to get drive layout.", ZX_LOC);
        return GrowFailure(pProgress);
    }
    if (nLength >= 0)
        nEntry = nLength / nBps;
    if (pProgress)
        pProgress->SetPercent(20);
    // A partition that would end inside the last cylinder is refused: one
    // cylinder less is tried once.
    if (!dev.GrowPartition(nNumber, (nTarget - nEntry) * nBps) &&
        !dev.GrowPartition(nNumber, (nTarget - nCylinderSectors - nEntry) * nBps)) {
        pLog->Write("%s: Failed to grow partition, Last Error: %d.", ZX_LOC, static_cast<int>(dev.LastError()));
        return GrowFailure(pProgress);
    }
    if (!dev.ReadLayout(nStart * nBps, &nNumber, &nLength) || nLength < 0) {
        pLog->Write("%s: Failed to get drive layout.", ZX_LOC);
        return GrowFailure(pProgress);
    }
    const int64_t m = nLength / nBps;
    *pResult = m;
    if (!dev.OpenVolume()) {
        pLog->Write("%s: Get volume handle failed, Last Error: %d.", ZX_LOC, static_cast<int>(dev.LastError()));
        return GrowFailure(pProgress);
    }
    // The last sector stays outside the volume for NTFS's backup boot sector.
    if (!dev.ExtendVolume(m - 1) && !dev.ExtendVolume(m - 1 - nCylinderSectors)) {
        pLog->Write("%s: Failed to extend file system, Last Error: %d.", ZX_LOC, static_cast<int>(dev.LastError()));
        dev.CloseVolume();
        // The partition goes back to its size before the call.
        if (!dev.GrowPartition(nNumber, (nEntry - m) * nBps))
            pLog->Write("%s: The partition could not be shrunk back, Last Error: %d.", ZX_LOC,
                        static_cast<int>(dev.LastError()));
        else
            *pResult = nEntry;
        return GrowFailure(pProgress);
    }
    dev.CloseVolume();
    PlatSleep(kSettleMs);
    return 1;
}

int ExtendVolumeOnline(COperation*, IDisk* pDisk, int64_t nWanted, int64_t nCurrent, int64_t nEntry, int64_t nStart,
                       IProgress* pProgress, int64_t* pResult)
{
    std::unique_ptr<IOnlineGrowDevice> dev = OpenOnlineGrowDevice(pDisk, nStart);
    if (!dev) {
        GetObjectLog()->Write("%s: Failed to get drive layout.", ZX_LOC);
        *pResult = nWanted;
        return GrowFailure(pProgress);
    }
    const int64_t nCylinder =
        static_cast<int64_t>(pDisk->GetTracksPerCylinder()) * static_cast<int64_t>(pDisk->GetSectorsPerTrack());
    return ExtendVolumeOnlineOn(*dev, pDisk->GetBytesPerSector(), nCylinder, nWanted, nCurrent, nEntry, nStart,
                                pProgress, pResult);
}

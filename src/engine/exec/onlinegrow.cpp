// Growing a mounted NTFS partition in place.
#include "engine/exec/onlinegrow.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/apply/optexec.h"
#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/exec/optexstep.h"
#include "engine/exec/optsvc.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "engine/winsvc/vol.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/ntspace.h"
#include "platform/plainfile.h"
#include "platform/sysinfo.h"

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
    bool VolumeOpensForReading() override
    {
        HANDLE h = GetObjectVol()->OpenDevVolume(m_nDisk, m_nStart, GENERIC_READ);
        if (h == nullptr || h == INVALID_HANDLE_VALUE)
            return false;
        PlatCloseHandle(h);
        return true;
    }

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

MountedGrowOpener& MountedOpener()
{
    static MountedGrowOpener s_fn;
    return s_fn;
}

std::wstring InFolder(std::wstring strFolder, const wchar_t* pszName)
{
    if (!strFolder.empty() && strFolder.back() != L'\\' && strFolder.back() != L'/')
        strFolder += PLAT_PATH_SEP_W;
    return strFolder + pszName;
}

// Writes the marker of a first grow into the Windows folder and flushes the
// Windows volume, so that the marker outlives a grow that never returns.
bool WriteGrowMarker(const std::wstring& strMarker, wchar_t chWindows)
{
    FILE* f = PlatFileOpen(strMarker, "wb");
    if (!f)
        return false;
    const bool bWritten = std::fwrite("ZX", 1, 2, f) == 2 && std::fflush(f) == 0;
    const bool bClosed = std::fclose(f) == 0;
    FlushPartition(chWindows);
    return bWritten && bClosed;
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

std::unique_ptr<IOnlineGrowDevice> OpenMountedGrowDevice(IDisk* pDisk, int64_t nStartSector)
{
    if (MountedOpener())
        return MountedOpener()(pDisk, nStartSector);
    if (VolumesAreImages())
        return nullptr;
    return OpenOnlineGrowDevice(pDisk, nStartSector);
}

MountedGrowOpener SetMountedGrowOpener(MountedGrowOpener fnOpener)
{
    MountedGrowOpener fnPrevious = std::move(MountedOpener());
    MountedOpener() = std::move(fnOpener);
    return fnPrevious;
}

int OnlineExtendPartition(COperation& op, OperationRecord& rec, IProgress& progress, int32_t nDiskIndex,
                          int64_t nStartSector, int64_t& nNewSize)
{
    ILogFile* pLog = GetObjectLog();
    if (PlatPathExists(InFolder(PlatGetModuleFolderW(), kNoOnlineGrowMarker)))
        return 0;
    const ExecTarget t = LookupTarget(op, rec);
    IPart* pOld = FindPart(t.pOldSnap, nDiskIndex, nStartSector);
    IPart* pNew = FindPart(t.pNewSnap, nDiskIndex, nStartSector);
    IDisk* pDisk = t.pNewMgr ? t.pNewMgr->GetDisk() : nullptr;
    if (!pOld || !pNew || !pDisk) {
        pLog->Write("%s: The partition to grow is not in the layouts of the record.", ZX_LOC);
        return GrowFailure(&progress);
    }
    std::unique_ptr<IOnlineGrowDevice> dev = OpenMountedGrowDevice(pDisk, nStartSector);
    if (!dev) {
        pLog->Write("%s: No mounted volume at sector %lld of disk %d; it is grown offline.", ZX_LOC,
                    static_cast<long long>(nStartSector), nDiskIndex);
        return 0;
    }
    const int64_t nBps = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
    // Windows grows the volume itself: our lock would only stand in its way.
    op.UnlockVolume(rec, &progress);
    if (!dev->OpenVolume()) {
        pLog->Write("%s: Get volume handle failed, Last Error: %d.", ZX_LOC, static_cast<int>(dev->LastError()));
        return GrowFailure(&progress);
    }
    progress.StartStage(100);
    int64_t nTarget = pNew->GetEntryTotalSector();
    int64_t nCurrent = pOld->GetEntryTotalSector();
    nNewSize = nTarget;
    DWORD nNumber = 0;
    int64_t nLength = -1;
    if (!dev->ReadLayout(pNew->GetStartSector() * nBps, &nNumber, &nLength)) {
        pLog->Write("%s: Failed to get drive layout.", ZX_LOC);
        dev->CloseVolume();
        return GrowFailure(&progress);
    }
    if (nLength >= 0)
        nCurrent = nLength / nBps;
    progress.SetPercent(20);
    const int64_t nCylinder =
        static_cast<int64_t>(pDisk->GetTracksPerCylinder()) * static_cast<int64_t>(pDisk->GetSectorsPerTrack());
    // A large grow begins with one cylinder, announced by the marker: when
    // Windows never comes back from it, the next start grows offline.
    int64_t nFirstGrown = 0;
    std::wstring strWindows;
    if (nTarget - nCurrent > (int64_t(32) << 20) / nBps && PlatGetNtSpace()->GetWindowsFolder(&strWindows) &&
        !strWindows.empty()) {
        const std::wstring strMarker = InFolder(strWindows, kOnlineGrowMarker);
        if (!WriteGrowMarker(strMarker, strWindows[0]))
            pLog->Write("%s: The marker of the first grow could not be written.", ZX_LOC);
        PlatSleep(1000);
        if (dev->GrowPartition(nNumber, nCylinder * nBps)) {
            PlatDeleteFile(strMarker);
            nTarget -= nCylinder;
            nFirstGrown = nCylinder;
        }
    }
    if (!dev->GrowPartition(nNumber, (nTarget - nCurrent) * nBps) &&
        !dev->GrowPartition(nNumber, (nTarget - nCylinder - nCurrent) * nBps)) {
        pLog->Write("%s: Failed to grow partition, Last Error: %d.", ZX_LOC, static_cast<int>(dev->LastError()));
        // The first cylinder goes back too: the file system never grew.
        if (nFirstGrown && !dev->GrowPartition(nNumber, -nFirstGrown * nBps))
            pLog->Write("%s: The partition could not be shrunk back, Last Error: %d.", ZX_LOC,
                        static_cast<int>(dev->LastError()));
        dev->CloseVolume();
        return GrowFailure(&progress);
    }
    if (!dev->ReadLayout(pNew->GetStartSector() * nBps, &nNumber, &nLength) || nLength < 0) {
        pLog->Write("%s: Failed to get drive layout.", ZX_LOC);
        dev->CloseVolume();
        return GrowFailure(&progress);
    }
    const int64_t nReached = nLength / nBps;
    nNewSize = nReached;
    progress.SetPercent(40);
    // The last sector stays outside the volume for NTFS's backup boot sector.
    if (!dev->ExtendVolume(nReached - 1) && !dev->ExtendVolume(nReached - 1 - nCylinder)) {
        pLog->Write("%s: Failed to extend file system, Last Error: %d.", ZX_LOC, static_cast<int>(dev->LastError()));
        dev->CloseVolume();
        if (dev->GrowPartition(nNumber, (nCurrent - nReached) * nBps))
            nNewSize = nCurrent;
        else
            pLog->Write("%s: The partition could not be shrunk back, Last Error: %d.", ZX_LOC,
                        static_cast<int>(dev->LastError()));
        return GrowFailure(&progress);
    }
    dev->CloseVolume();
    progress.SetPercent(100);
    return 1;
}

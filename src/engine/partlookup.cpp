#include "partlookup.h"

#include <cstring>
#include <cwchar>
#include <vector>

#include "Include/DiskIO.h"
#include "logfile.h"
#include "platform/device.h"

namespace {

constexpr DWORD CLASSIC_LAYOUT_BYTES = 16424;
constexpr DWORD EXTENDED_LAYOUT_BYTES = 16576;

} // namespace

wchar_t LayoutDriveLetter(int32_t, int64_t)
{
    return L'*';
}

int LayoutIsSystemVolume(int32_t, int64_t)
{
    return 0;
}

wchar_t LayoutWindowsDriveLetter()
{
    return L'*';
}

bool LayoutPartitionNumber(int32_t nDiskIndex, int64_t nStartSector, int32_t* pNumber)
{
    wchar_t szName[40];
    std::swprintf(szName, 40, L"\\\\.\\PhysicalDrive%d", nDiskIndex);
    HANDLE h = PlatCreateFile(szName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) {
        GetObjectLog()->Write("%s: Failed to %ls. %d", ZX_LOC, szName, static_cast<int>(PlatGetLastError()));
        return false;
    }
    const uint32_t nSectorSize = GetBytesPerSector(h);
    bool bFound = false;
    std::vector<uint8_t> buf(CLASSIC_LAYOUT_BYTES, 0);
    DWORD dwReturned = 0;
    if (PlatDeviceIoControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, buf.data(), CLASSIC_LAYOUT_BYTES,
                            &dwReturned)) {
        DRIVE_LAYOUT_INFORMATION head;
        std::memcpy(&head, buf.data(), sizeof(head));
        const size_t nFirst = offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry);
        const size_t nRoom = (CLASSIC_LAYOUT_BYTES - nFirst) / sizeof(PARTITION_INFORMATION);
        for (size_t i = 0; i < head.PartitionCount && i < nRoom && !bFound; ++i) {
            PARTITION_INFORMATION pi;
            std::memcpy(&pi, &buf[nFirst + i * sizeof(pi)], sizeof(pi));
            if (static_cast<uint32_t>(pi.StartingOffset.QuadPart / nSectorSize) == static_cast<uint32_t>(nStartSector) &&
                pi.PartitionNumber != 0) {
                *pNumber = static_cast<int32_t>(pi.PartitionNumber);
                bFound = true;
            }
        }
    }
    // GPT disks (and starts the classic layout does not list) are looked up
    // in the extended layout.
    if (!bFound) {
        buf.assign(EXTENDED_LAYOUT_BYTES, 0);
        if (!PlatDeviceIoControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buf.data(), EXTENDED_LAYOUT_BYTES,
                                 &dwReturned)) {
            GetObjectLog()->Write("%s: Failed to IOCTL_DISK_GET_DRIVE_LAYOUTEX. %d", ZX_LOC,
                                  static_cast<int>(PlatGetLastError()));
            PlatCloseHandle(h);
            return false;
        }
        DWORD nCount = 0;
        std::memcpy(&nCount, buf.data() + offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionCount), sizeof(nCount));
        const size_t nFirst = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
        const size_t nRoom = (EXTENDED_LAYOUT_BYTES - nFirst) / sizeof(PARTITION_INFORMATION_EX);
        for (size_t i = 0; i < nCount && i < nRoom && !bFound; ++i) {
            PARTITION_INFORMATION_EX pi;
            std::memcpy(&pi, &buf[nFirst + i * sizeof(pi)], sizeof(pi));
            if (pi.StartingOffset.QuadPart / nSectorSize == nStartSector && pi.PartitionNumber != 0) {
                *pNumber = static_cast<int32_t>(pi.PartitionNumber);
                bFound = true;
            }
        }
    }
    PlatCloseHandle(h);
    return bFound;
}

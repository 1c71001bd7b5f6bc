// A handle to a volume (or any device path) that learns the sector size of
// the disk behind it, the volume's first sector and its disk number; and
// the map of the system's volume links (the "\GLOBAL??" directory) with two
// searches for the volume at a given start sector of a given disk. All
// through the NT-namespace seam (platform/ntspace.h).
//
// The object does not close its handle when it ends: the user closes it with
// Close or hands it on. Both searches leave the object closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win.h"

class CVolumeHandle {
public:
    // Opens the path for reading and writing (others may read, write and
    // delete), brings the volume online and learns the sector size (512
    // when the disk cannot be asked). False, and no handle, when the open fails.
    bool Open(const std::wstring& strPath);
    // The same for a path of the link map's form ("\??\Volume{...}", opened
    // as "\\.\Volume{...}"); a path of two characters or fewer fails at once.
    bool OpenNtPath(const std::wstring& strPath);
    bool Online();
    bool GetDiskNumber(int32_t* pDisk);
    // Bytes per sector of the disk that holds the open volume.
    bool GetSectorSize(uint32_t* pBytes);
    // The open volume's first sector on its disk.
    bool GetStartSector(uint64_t* pStart);
    bool Close();

    // One row per link of "\GLOBAL??" whose target begins with
    // "\Device\HarddiskVolume", in the directory's order: "\??\" + the link's
    // name when it begins with "Volume{" (else empty), the target, and
    // "\\.\" + the name when it begins with "STORAGE#Volume#" (else empty).
    // False when the directory cannot be read.
    static bool EnumVolumeLinks(std::vector<std::wstring>* pGuidPaths, std::vector<std::wstring>* pDevices,
                                std::vector<std::wstring>* pStoragePaths);
    // The link (in the map's form) of the volume that lies on disk nDisk at
    // sector nStart; false, and pPath as it was, when none does.
    bool FindVolumeByGuidName(int32_t nDisk, uint64_t nStart, std::wstring* pPath);
    bool FindVolumeByStorageName(int32_t nDisk, uint64_t nStart, std::wstring* pPath);

    HANDLE m_hDevice = nullptr;
    uint32_t m_nSectorSize = 0;

private:
    bool FindVolume(bool bGuid, int32_t nDisk, uint64_t nStart, std::wstring* pPath);
    bool QueryDeviceNumber(uint32_t* pNumber);
};

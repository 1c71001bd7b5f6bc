#include "services/volhandle.h"

#include <cstring>

#include "baselib/symlinkctl.h"
#include "platform/diskioctl.h"
#include "platform/ntspace.h"

namespace {

constexpr const wchar_t* kVolumeDevicePrefix = L"\\Device\\HarddiskVolume";

bool StartsWith(const std::wstring& str, const wchar_t* pszPrefix)
{
    const size_t n = std::wcslen(pszPrefix);
    return str.size() >= n && str.compare(0, n, pszPrefix) == 0;
}

}  // namespace

bool CVolumeHandle::Open(const std::wstring& strPath)
{
    m_hDevice = nullptr;
    IPlatNtSpace* pNt = PlatGetNtSpace();
    HANDLE h = pNt->OpenDosDevice(strPath.c_str(), GENERIC_READ | GENERIC_WRITE);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return false;
    m_hDevice = h;
    Online();
    m_nSectorSize = 512;
    uint32_t nBytes = 0;
    if (GetSectorSize(&nBytes))
        m_nSectorSize = nBytes;
    return true;
}

bool CVolumeHandle::OpenNtPath(const std::wstring& strPath)
{
    if (strPath.size() <= 2)
        return false;
    std::wstring str = strPath;
    str[1] = L'\\';
    str[2] = L'.';
    return Open(str);
}

bool CVolumeHandle::Online()
{
    DWORD dwReturned = 0;
    return m_hDevice && PlatGetNtSpace()->IoControl(m_hDevice, IOCTL_VOLUME_ONLINE, nullptr, 0, nullptr, 0, &dwReturned);
}

bool CVolumeHandle::QueryDeviceNumber(uint32_t* pNumber)
{
    if (!m_hDevice)
        return false;
    STORAGE_DEVICE_NUMBER number;
    std::memset(&number, 0, sizeof(number));
    DWORD dwReturned = 0;
    if (!PlatGetNtSpace()->IoControl(m_hDevice, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                     sizeof(number), &dwReturned))
        return false;
    *pNumber = number.DeviceNumber;
    return true;
}

bool CVolumeHandle::GetDiskNumber(int32_t* pDisk)
{
    uint32_t nNumber = 0;
    if (!QueryDeviceNumber(&nNumber))
        return false;
    *pDisk = static_cast<int32_t>(nNumber);
    return true;
}

bool CVolumeHandle::GetSectorSize(uint32_t* pBytes)
{
    uint32_t nDisk = 0;
    if (!QueryDeviceNumber(&nDisk))
        return false;
    IPlatNtSpace* pNt = PlatGetNtSpace();
    const std::wstring strDisk = L"\\\\.\\PhysicalDrive" + std::to_wstring(nDisk);
    HANDLE hDisk = pNt->OpenDosDevice(strDisk.c_str(), GENERIC_READ | GENERIC_WRITE);
    if (hDisk == INVALID_HANDLE_VALUE || hDisk == nullptr)
        return false;
    DISK_GEOMETRY geometry;
    std::memset(&geometry, 0, sizeof(geometry));
    DWORD dwReturned = 0;
    const BOOL bOk = pNt->IoControl(hDisk, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof(geometry),
                                    &dwReturned);
    pNt->Close(hDisk);
    if (!bOk || geometry.BytesPerSector == 0)
        return false;
    *pBytes = geometry.BytesPerSector;
    return true;
}

bool CVolumeHandle::GetStartSector(uint64_t* pStart)
{
    uint32_t nBytes = 0;
    if (!GetSectorSize(&nBytes))
        return false;
    PARTITION_INFORMATION_EX info;
    std::memset(&info, 0, sizeof(info));
    DWORD dwReturned = 0;
    if (!PlatGetNtSpace()->IoControl(m_hDevice, IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &info, sizeof(info),
                                     &dwReturned))
        return false;
    *pStart = static_cast<uint64_t>(info.StartingOffset.QuadPart) / nBytes;
    return true;
}

bool CVolumeHandle::Close()
{
    if (!m_hDevice)
        return false;
    const BOOL bClosed = PlatGetNtSpace()->Close(m_hDevice);
    m_hDevice = nullptr;
    return bClosed != 0;
}

bool CVolumeHandle::EnumVolumeLinks(std::vector<std::wstring>* pGuidPaths, std::vector<std::wstring>* pDevices,
                                    std::vector<std::wstring>* pStoragePaths)
{
    pGuidPaths->clear();
    pDevices->clear();
    pStoragePaths->clear();
    NQBASE_STATIC::SymlinkControl links;
    if (!links.LoadNtFunctions() || !links.OpenDirectory(L"\\GLOBAL??"))
        return false;
    uint32_t nBytes = 0;
    links.EnumDirectory(nullptr, &nBytes);
    std::vector<NQBASE_STATIC::ObjectDirectoryEntry> entries(nBytes / sizeof(NQBASE_STATIC::ObjectDirectoryEntry) + 1);
    nBytes = static_cast<uint32_t>(entries.size() * sizeof(NQBASE_STATIC::ObjectDirectoryEntry));
    const bool bListed = links.EnumDirectory(entries.data(), &nBytes);
    links.CloseDirectory();
    if (!bListed)
        return false;
    const size_t nCount = nBytes / sizeof(NQBASE_STATIC::ObjectDirectoryEntry);
    for (size_t i = 0; i < nCount && i < entries.size(); ++i) {
        const std::wstring strName = entries[i].szName;
        const std::wstring strTarget = entries[i].szTarget;
        if (strName.empty())
            break;
        if (!StartsWith(strTarget, kVolumeDevicePrefix))
            continue;
        pGuidPaths->push_back(StartsWith(strName, L"Volume{") ? L"\\??\\" + strName : std::wstring());
        pDevices->push_back(strTarget);
        pStoragePaths->push_back(StartsWith(strName, L"STORAGE#Volume#") ? L"\\\\.\\" + strName : std::wstring());
    }
    return true;
}

bool CVolumeHandle::FindVolume(bool bGuid, int32_t nDisk, uint64_t nStart, std::wstring* pPath)
{
    std::vector<std::wstring> guids;
    std::vector<std::wstring> devices;
    std::vector<std::wstring> storage;
    if (!EnumVolumeLinks(&guids, &devices, &storage))
        return false;
    const std::vector<std::wstring>& list = bGuid ? guids : storage;
    std::wstring strLast;
    for (const std::wstring& strEntry : list) {
        // Rows without a name of this kind (drive letters) are passed over.
        if (strEntry.empty() || strEntry == strLast)
            continue;
        strLast = strEntry;
        if (!(bGuid ? OpenNtPath(strEntry) : Open(strEntry)))
            continue;
        uint64_t nFirst = 0;
        if (!GetStartSector(&nFirst)) {
            Close();
            continue;
        }
        int32_t nNumber = -1;
        const bool bNumber = GetDiskNumber(&nNumber);
        Close();
        if (bNumber && nNumber == nDisk && nFirst == nStart) {
            *pPath = strEntry;
            return true;
        }
    }
    return false;
}

bool CVolumeHandle::FindVolumeByGuidName(int32_t nDisk, uint64_t nStart, std::wstring* pPath)
{
    return FindVolume(true, nDisk, nStart, pPath);
}

bool CVolumeHandle::FindVolumeByStorageName(int32_t nDisk, uint64_t nStart, std::wstring* pPath)
{
    return FindVolume(false, nDisk, nStart, pPath);
}

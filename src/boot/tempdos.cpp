#include "boot/tempdos.h"

#ifdef _WIN32
#include <winioctl.h>

#include <atomic>

#include "baselib/regkeyctl.h"
#include "baselib/volumectl.h"
#endif

bool StartSectorOfOffset(int64_t nOffset, uint32_t nBytesPerSector, uint64_t* pSector)
{
    if (nBytesPerSector == 0 || nOffset < 0 || nOffset % nBytesPerSector != 0)
        return false;
    *pSector = static_cast<uint64_t>(nOffset) / nBytesPerSector;
    return true;
}

void CutAtNul(std::wstring* pText)
{
    const size_t nNul = pText->find(L'\0');
    if (nNul != std::wstring::npos)
        pText->resize(nNul);
}

#ifdef _WIN32

namespace {

std::atomic<unsigned> g_nTempDosCounter{0};

constexpr DWORD kNameTries = 64;

bool DosNameInUse(const std::wstring& strName)
{
    wchar_t szTarget[4];
    if (QueryDosDeviceW(strName.c_str(), szTarget, 4) != 0)
        return true;
    return GetLastError() != ERROR_FILE_NOT_FOUND;
}

}  // namespace

std::wstring CTempDosName::Path() const
{
    return m_strName.empty() ? std::wstring() : L"\\\\.\\" + m_strName;
}

bool CTempDosName::Define(const std::wstring& strTarget)
{
    if (IsDefined() || strTarget.size() < 4) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    for (DWORD nTry = 0; nTry < kNameTries; ++nTry) {
        const std::wstring strName = L"systmp" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                     std::to_wstring(g_nTempDosCounter.fetch_add(1) + 1);
        if (DosNameInUse(strName))
            continue;
        if (!DefineDosDeviceW(DDD_RAW_TARGET_PATH, strName.c_str(), strTarget.c_str()))
            return false;
        m_strName = strName;
        m_strTarget = strTarget;
        return true;
    }
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
}

bool CTempDosName::Remove()
{
    if (!IsDefined())
        return false;
    const bool bOk = DefineDosDeviceW(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE,
                                      m_strName.c_str(), m_strTarget.c_str()) != FALSE;
    m_strName.clear();
    m_strTarget.clear();
    return bOk;
}

bool CTempVolume::Open(const std::wstring& strTarget)
{
    if (IsOpen()) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    if (!m_name.Define(strTarget))
        return false;
    m_hVolume = CreateFileW(m_name.Path().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
    if (m_hVolume == INVALID_HANDLE_VALUE) {
        const DWORD nErr = GetLastError();
        m_name.Remove();
        SetLastError(nErr);
        return false;
    }
    return true;
}

bool CTempVolume::Close()
{
    if (!IsOpen())
        return false;
    m_name.Remove();
    const bool bOk = CloseHandle(m_hVolume) != FALSE;
    m_hVolume = INVALID_HANDLE_VALUE;
    return bOk;
}

bool CTempVolume::GetDiskNumber(uint32_t* pDisk)
{
    STORAGE_DEVICE_NUMBER number = {};
    DWORD nBytes = 0;
    if (!IsOpen() || !DeviceIoControl(m_hVolume, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                      sizeof(number), &nBytes, nullptr))
        return false;
    *pDisk = number.DeviceNumber;
    return true;
}

bool CTempVolume::GetStartSector(uint64_t* pSector)
{
    PARTITION_INFORMATION_EX part = {};
    DISK_GEOMETRY geometry = {};
    DWORD nBytes = 0;
    if (!IsOpen() ||
        !DeviceIoControl(m_hVolume, IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &part, sizeof(part), &nBytes,
                         nullptr) ||
        !DeviceIoControl(m_hVolume, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof(geometry), &nBytes,
                         nullptr))
        return false;
    return StartSectorOfOffset(part.StartingOffset.QuadPart, geometry.BytesPerSector, pSector);
}

bool GetSystemPartitionDevice(std::wstring* pDevice)
{
    NQBASE_STATIC::RegKeyControl setup;
    if (!setup.OpenKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\Setup", true))
        return false;
    const bool bRead = setup.GetString(L"SystemPartition", pDevice);
    setup.CloseKey(false);
    return bRead && pDevice->size() > 8;
}

bool SysPartDevice::GetDevicePath(std::wstring* pPath, const std::wstring& strTarget)
{
    if (!m_name.IsDefined()) {
        std::wstring strDevice = strTarget;
        if (strDevice.empty() && !GetSystemPartitionDevice(&strDevice))
            return false;
        if (!m_name.Define(strDevice))
            return false;
    }
    *pPath = m_name.Path();
    return true;
}

bool GetSysPartDevicePath(std::wstring* pPath)
{
    // Removed by its destructor when the process ends.
    static SysPartDevice s_device;
    std::wstring strDevice;
    NQBASE_STATIC::VolumeControl volumes;
    if (!volumes.GetSystemPartition(&strDevice))
        strDevice.clear();
    return s_device.GetDevicePath(pPath, strDevice);
}

#endif

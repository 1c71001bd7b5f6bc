// The ext formatter's device channel (see extchan.h).
#include "extfs/extchan.h"

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <new>
#include <string>

#include "engine/Include/DiskIO.h"
#include "engine/report/logfile.h"
#include "platform/device.h"
#include "platform/textconv.h"

namespace {

constexpr ExtStatus EXT_STATUS_UNSUCCESSFUL = static_cast<ExtStatus>(0xC0000001u);
constexpr ExtStatus EXT_STATUS_DISK_FULL = static_cast<ExtStatus>(0xC000007Fu);

// The kernel name buffers the formatter was built around: 256 bytes of
// system text (prefix and terminator included) and 512 bytes of UTF-16.
constexpr size_t kMaxNameBytes = 255;
constexpr size_t kMaxNameUnits = 255;
constexpr char kDosDevicesPrefix[] = "\\DosDevices\\";

ExtStatus LastErrorStatus()
{
    DWORD dwErr = PlatGetLastError();
    return dwErr == ERROR_SUCCESS ? EXT_STATUS_UNSUCCESSFUL : ExtStatusFromWin32(dwErr);
}

bool StartsWithNoCase(const std::wstring& str, const wchar_t* pszPrefix)
{
    size_t n = std::wcslen(pszPrefix);
    if (str.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (towlower(str[i]) != towlower(pszPrefix[i]))
            return false;
    return true;
}

// "\Device\HarddiskN\Partition0" -> N; false for any other name.
bool WholeDiskNumber(const std::wstring& str, uint32_t* pDisk)
{
    const wchar_t* kPrefix = L"\\Device\\Harddisk";
    const wchar_t* kSuffix = L"\\Partition0";
    if (!StartsWithNoCase(str, kPrefix))
        return false;
    size_t i = std::wcslen(kPrefix);
    uint64_t n = 0;
    size_t nDigits = 0;
    while (i < str.size() && str[i] >= L'0' && str[i] <= L'9' && nDigits < 6) {
        n = n * 10 + static_cast<uint64_t>(str[i] - L'0');
        ++i;
        ++nDigits;
    }
    if (nDigits == 0 || !StartsWithNoCase(str.substr(i), kSuffix) || str.size() != i + std::wcslen(kSuffix))
        return false;
    *pDisk = static_cast<uint32_t>(n);
    return true;
}

// The object-manager name the formatter speaks, as a path the platform opens.
// The whole-disk name is the disk's raw device (image mode answers it from
// the image list); other object names go through the global root; Win32
// device names ("\\.\", "\\?\") and plain paths are used as they are.
std::wstring PlatformPathOf(const std::wstring& strName)
{
    uint32_t nDisk = 0;
    if (WholeDiskNumber(strName, &nDisk))
        return L"\\\\.\\PhysicalDrive" + std::to_wstring(nDisk);
    if (strName.size() >= 2 && strName[0] == L'\\' && strName[1] == L'\\')
        return strName;
    if (StartsWithNoCase(strName, L"\\DosDevices\\"))
        return L"\\\\.\\" + strName.substr(12);
    if (StartsWithNoCase(strName, L"\\??\\"))
        return L"\\\\.\\" + strName.substr(4);
    if (!strName.empty() && strName[0] == L'\\')
        return L"\\\\?\\GLOBALROOT" + strName;
    return strName;
}

uint32_t SectorSizeOf(const DISK_GEOMETRY& geo)
{
    return geo.BytesPerSector != 0 ? geo.BytesPerSector : 512;
}

std::unique_ptr<uint8_t[]> NewBuffer(size_t nBytes)
{
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[nBytes]());
}

} // namespace

ExtStatus ExtStatusFromWin32(DWORD dwError)
{
    return static_cast<ExtStatus>(0xC0070000u | (dwError & 0xFFFFu));
}

ExtDiskChannel::ExtDiskChannel()
    : m_hDevice(nullptr), m_bOwned(false), m_bIsFile(false), m_geometry(), m_partInfo()
{
}

ExtStatus ExtDiskChannel::Open(const char* pszName)
{
    if (!pszName || !*pszName)
        return EXT_STATUS_INVALID_PARAMETER;
    size_t nBytes = std::strlen(pszName);
    if (pszName[0] != '\\')
        nBytes += sizeof(kDosDevicesPrefix) - 1;
    if (nBytes > kMaxNameBytes) {
        GetObjectLog()->Write("%s: Device name of %u bytes is too long.", ZX_LOC, static_cast<unsigned>(nBytes));
        return EXT_STATUS_NAME_TOO_LONG;
    }
    std::wstring strName = PlatNarrowToWide(pszName);
    if (WideToUtf16Units(strName).size() + (pszName[0] != '\\' ? sizeof(kDosDevicesPrefix) - 1 : 0) >
        kMaxNameUnits)
        return EXT_STATUS_NAME_TOO_LONG;

    std::wstring strPath = PlatformPathOf(strName);
    HANDLE h = PlatCreateFile(strPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) {
        ExtStatus status = LastErrorStatus();
        GetObjectLog()->Write("%s: Failed to open %ls, status 0x%08X.", ZX_LOC, strPath.c_str(),
                              static_cast<unsigned>(status));
        return status;
    }
    m_hDevice = h;
    m_bOwned = true;
    m_bIsFile = false;
    return EXT_STATUS_SUCCESS;
}

void ExtDiskChannel::Attach(HANDLE h)
{
    m_hDevice = h;
    m_bOwned = false;
    m_bIsFile = false;
}

ExtStatus ExtDiskChannel::Close()
{
    if (!HasHandle() || !m_bOwned) {
        m_hDevice = nullptr;
        return EXT_STATUS_SUCCESS;
    }
    ExtStatus status = PlatCloseHandle(m_hDevice) ? EXT_STATUS_SUCCESS : LastErrorStatus();
    m_hDevice = nullptr;
    m_bOwned = false;
    return status;
}

ExtStatus ExtDiskChannel::QueryDeviceInfo()
{
    DWORD dwReturned = 0;
    DISK_GEOMETRY geo {};
    if (!PlatDeviceIoControl(m_hDevice, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geo, sizeof(geo), &dwReturned))
        return LastErrorStatus();
    m_geometry = geo;

    PARTITION_INFORMATION info {};
    if (PlatDeviceIoControl(m_hDevice, IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, &info, sizeof(info), &dwReturned)) {
        m_partInfo = info;
        return EXT_STATUS_SUCCESS;
    }
    PARTITION_INFORMATION_EX infoEx {};
    if (PlatDeviceIoControl(m_hDevice, IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &infoEx, sizeof(infoEx),
                            &dwReturned)) {
        m_partInfo = PARTITION_INFORMATION {};
        m_partInfo.StartingOffset = infoEx.StartingOffset;
        m_partInfo.PartitionLength = infoEx.PartitionLength;
        m_partInfo.PartitionNumber = infoEx.PartitionNumber;
        m_partInfo.RewritePartition = infoEx.RewritePartition;
        if (infoEx.PartitionStyle == PARTITION_STYLE_MBR) {
            m_partInfo.PartitionType = infoEx.Mbr.PartitionType;
            m_partInfo.HiddenSectors = infoEx.Mbr.HiddenSectors;
        }
        return EXT_STATUS_SUCCESS;
    }
    // A raw disk that only tells its length (image disks) is still a disk.
    GET_LENGTH_INFORMATION length {};
    if (!PlatDeviceIoControl(m_hDevice, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof(length),
                             &dwReturned))
        return LastErrorStatus();
    m_partInfo = PARTITION_INFORMATION {};
    m_partInfo.PartitionLength = length.Length;
    return EXT_STATUS_SUCCESS;
}

ExtStatus ExtDiskChannel::QueryFileSize(int64_t* pSize)
{
    LONGLONG nEnd = 0;
    if (!PlatSetFilePointerEx(m_hDevice, 0, &nEnd, FILE_END))
        return LastErrorStatus();
    *pSize = nEnd;
    return EXT_STATUS_SUCCESS;
}

void ExtDiskChannel::SetFile(const DISK_GEOMETRY& geo, int64_t nLength)
{
    m_bIsFile = true;
    m_geometry = geo;
    m_partInfo = PARTITION_INFORMATION {};
    m_partInfo.PartitionLength.QuadPart = nLength;
}

ExtStatus ExtDiskChannel::FileTransfer(uint64_t nOffset, uint32_t nLength, void* pBuf, bool bWrite)
{
    if (nOffset > static_cast<uint64_t>(INT64_MAX))
        return EXT_STATUS_INVALID_PARAMETER;
    if (!PlatSetFilePointerEx(m_hDevice, static_cast<LONGLONG>(nOffset), nullptr, FILE_BEGIN))
        return LastErrorStatus();
    DWORD dwDone = 0;
    BOOL bOk = bWrite ? PlatWriteFile(m_hDevice, pBuf, nLength, &dwDone) : PlatReadFile(m_hDevice, pBuf, nLength, &dwDone);
    if (!bOk)
        return LastErrorStatus();
    if (dwDone != nLength)
        return bWrite ? EXT_STATUS_DISK_FULL : EXT_STATUS_END_OF_FILE;
    return EXT_STATUS_SUCCESS;
}

// A disk moves whole sectors: the range grows to the sectors that hold it.
// The bounce buffer covers exactly those sectors, so nothing outside them is
// read or written (at the end of a disk there may be nothing beyond them).
ExtStatus ExtDiskChannel::ReadBytes(uint64_t nOffset, uint32_t nLength, void* pDest)
{
    if (!HasHandle())
        return EXT_STATUS_INVALID_HANDLE;
    if (nLength == 0)
        return EXT_STATUS_SUCCESS;
    if (m_bIsFile)
        return FileTransfer(nOffset, nLength, pDest, false);

    const uint64_t s = SectorSizeOf(m_geometry);
    const uint64_t nAligned = nOffset / s * s;
    const uint64_t r = nOffset - nAligned;
    const uint64_t nTransfer = (r + nLength + s - 1) / s * s;
    if (nTransfer / s > static_cast<uint64_t>(INT32_MAX) || nTransfer > SIZE_MAX)
        return EXT_STATUS_INVALID_PARAMETER;
    std::unique_ptr<uint8_t[]> buf = NewBuffer(static_cast<size_t>(nTransfer));
    if (!buf)
        return EXT_STATUS_INSUFFICIENT_RESOURCES;
    if (!ReadSector(m_hDevice, buf.get(), static_cast<int64_t>(nAligned / s), static_cast<int32_t>(nTransfer / s)))
        return LastErrorStatus();
    std::memcpy(pDest, buf.get() + r, nLength);
    return EXT_STATUS_SUCCESS;
}

ExtStatus ExtDiskChannel::WriteBytes(uint64_t nOffset, uint32_t nLength, const void* pSrc)
{
    if (!HasHandle())
        return EXT_STATUS_INVALID_HANDLE;
    if (nLength == 0)
        return EXT_STATUS_SUCCESS;
    if (m_bIsFile)
        return FileTransfer(nOffset, nLength, const_cast<void*>(pSrc), true);

    const uint64_t s = SectorSizeOf(m_geometry);
    const uint64_t nAligned = nOffset / s * s;
    const uint64_t r = nOffset - nAligned;
    const uint64_t nTransfer = (r + nLength + s - 1) / s * s;
    if (nTransfer / s > static_cast<uint64_t>(INT32_MAX) || nTransfer > SIZE_MAX)
        return EXT_STATUS_INVALID_PARAMETER;
    const int64_t nSector = static_cast<int64_t>(nAligned / s);
    const int32_t nCount = static_cast<int32_t>(nTransfer / s);
    if (r == 0 && nTransfer == nLength)
        return WriteSector(m_hDevice, pSrc, nSector, nCount) ? EXT_STATUS_SUCCESS : LastErrorStatus();

    std::unique_ptr<uint8_t[]> buf = NewBuffer(static_cast<size_t>(nTransfer));
    if (!buf)
        return EXT_STATUS_INSUFFICIENT_RESOURCES;
    if (!ReadSector(m_hDevice, buf.get(), nSector, nCount))
        return LastErrorStatus();
    std::memcpy(buf.get() + r, pSrc, nLength);
    return WriteSector(m_hDevice, buf.get(), nSector, nCount) ? EXT_STATUS_SUCCESS : LastErrorStatus();
}

ExtStatus ExtDiskChannel::ZeroBytes(uint64_t nOffset, uint64_t nLength)
{
    if (!HasHandle())
        return EXT_STATUS_INVALID_HANDLE;
    if (nLength == 0)
        return EXT_STATUS_SUCCESS;
    if (nOffset > static_cast<uint64_t>(INT64_MAX) || nLength > static_cast<uint64_t>(INT64_MAX) - nOffset)
        return EXT_STATUS_INVALID_PARAMETER;
    const uint64_t s = m_bIsFile ? 1 : SectorSizeOf(m_geometry);
    if (nOffset % s != 0 || nLength % s != 0)
        return EXT_STATUS_INVALID_PARAMETER;
    return PlatZeroRange(m_hDevice, static_cast<int64_t>(nOffset), static_cast<int64_t>(nLength)) ? EXT_STATUS_SUCCESS
                                                                                                 : LastErrorStatus();
}

ExtStatus ExtDiskChannel::FsControl(DWORD dwCode)
{
    if (!HasHandle())
        return EXT_STATUS_INVALID_HANDLE;
    DWORD dwReturned = 0;
    return PlatDeviceIoControl(m_hDevice, dwCode, nullptr, 0, nullptr, 0, &dwReturned) ? EXT_STATUS_SUCCESS
                                                                                       : LastErrorStatus();
}

ExtStatus ExtDiskChannel::LockVolume()
{
    return FsControl(FSCTL_LOCK_VOLUME);
}

ExtStatus ExtDiskChannel::UnlockVolume()
{
    return FsControl(FSCTL_UNLOCK_VOLUME);
}

ExtStatus ExtDiskChannel::DismountVolume()
{
    return FsControl(FSCTL_DISMOUNT_VOLUME);
}

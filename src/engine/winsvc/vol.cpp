#include "engine/winsvc/vol.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "engine/Include/DiskIO.h"
#include "engine/table/tables.h"
#include "engine/report/logfile.h"
#include "ondisk/lebytes.h"
#include "ondisk/utf16le.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/ntspace.h"
#include "engine/winsvc/symlink.h"
#include "engine/winsvc/sys.h"

namespace {

std::atomic<IVol*> g_pVolReplacement {nullptr};

// Windows refuses a lock while a file is open on the volume; a file closing
// a moment later is caught by trying again at once, a few dozen times.
constexpr int kLockAttempts = 31;
// The disk set probes these disk numbers; a volume can lie on any of them.
constexpr uint32_t kLastDiskNumber = 255;
constexpr int32_t kLastPartitionNumber = 128;
constexpr uint32_t kLastVolumeNumber = 128;
constexpr DWORD kClassicLayoutBytes = 16424;
constexpr DWORD kExtendedLayoutBytes = 16576;
constexpr size_t kGuidChars = 38;  // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"
// A new volume may take seconds to get its GUID; a mount point a moment.
constexpr int kGuidAttempts = 51;
constexpr DWORD kGuidWaitMs = 200;
constexpr int kMountPointAttempts = 11;
constexpr DWORD kMountPointWaitMs = 100;

const wchar_t* const kMountManager = L"\\\\.\\MountPointManager";

bool EqualNoCase(const wchar_t* a, const wchar_t* b)
{
    for (; *a && *b; ++a, ++b)
        if (towlower(*a) != towlower(*b))
            return false;
    return *a == *b;
}

bool StartsNoCase(const wchar_t* psz, const wchar_t* pszPrefix)
{
    for (; *pszPrefix; ++psz, ++pszPrefix)
        if (towlower(*psz) != towlower(*pszPrefix))
            return false;
    return true;
}

bool CopyText(const wchar_t* pszText, size_t nChars, wchar_t* pszOut, uint32_t nCapacity)
{
    if (!pszOut || nChars + 1 > nCapacity)
        return false;
    std::wmemcpy(pszOut, pszText, nChars);
    pszOut[nChars] = 0;
    return true;
}

// One symbolic-link reader for the life of a lookup.
class Reader {
public:
    Reader() : m_p(CreateObjectSymLink()) {}
    ~Reader()
    {
        if (m_p)
            m_p->ReleaseObject();
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ISymLink* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    ISymLink* m_p;
};

bool ResolveLink(const wchar_t* pszLink, wchar_t* pszBuf, uint32_t nCapacity)
{
    Reader reader;
    return reader && reader->SymLimkToTarget(pszBuf, nCapacity, pszLink);
}

std::wstring PartitionLink(uint32_t nDisk, int32_t nPartition)
{
    wchar_t sz[64];
    std::swprintf(sz, 64, L"\\Device\\Harddisk%u\\Partition%d", nDisk, static_cast<int>(nPartition));
    return sz;
}

std::wstring PhysicalDriveName(uint32_t nDisk)
{
    wchar_t sz[40];
    std::swprintf(sz, 40, L"\\\\.\\PhysicalDrive%u", nDisk);
    return sz;
}

HANDLE OpenPhysicalDrive(uint32_t nDisk)
{
    return PlatCreateFile(PhysicalDriveName(nDisk).c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
}

struct LayoutItem {
    int64_t nOffset;   // bytes
    uint32_t nNumber;  // Windows' partition number
};

// The classic drive layout. A GPT disk has none on Windows; a layout that
// shows its protective entry counts as absent the same way.
bool ReadClassicLayout(HANDLE hDisk, std::vector<LayoutItem>* pItems)
{
    std::vector<uint8_t> buf(kClassicLayoutBytes, 0);
    DWORD dwReturned = 0;
    if (!PlatDeviceIoControl(hDisk, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, buf.data(), kClassicLayoutBytes,
                             &dwReturned))
        return false;
    const size_t nHead = offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry);
    DRIVE_LAYOUT_INFORMATION head;
    std::memcpy(&head, buf.data(), sizeof(head));
    size_t nFit = (std::min<size_t>(dwReturned, kClassicLayoutBytes) - std::min<size_t>(dwReturned, nHead)) /
                  sizeof(PARTITION_INFORMATION);
    size_t nCount = std::min<size_t>(head.PartitionCount, nFit);
    pItems->clear();
    for (size_t i = 0; i < nCount; ++i) {
        PARTITION_INFORMATION pi;
        std::memcpy(&pi, buf.data() + nHead + i * sizeof(pi), sizeof(pi));
        if (pi.PartitionType == MBR_TYPE_PROTECTIVE)
            return false;
        pItems->push_back({pi.StartingOffset.QuadPart, pi.PartitionNumber});
    }
    return true;
}

bool ReadExtendedLayout(HANDLE hDisk, std::vector<LayoutItem>* pItems)
{
    std::vector<uint8_t> buf(kExtendedLayoutBytes, 0);
    DWORD dwReturned = 0;
    if (!PlatDeviceIoControl(hDisk, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buf.data(), kExtendedLayoutBytes,
                             &dwReturned))
        return false;
    const size_t nHead = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
    DWORD dwCount = 0;
    std::memcpy(&dwCount, buf.data() + offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionCount), sizeof(dwCount));
    size_t nFit = (std::min<size_t>(dwReturned, kExtendedLayoutBytes) - std::min<size_t>(dwReturned, nHead)) /
                  sizeof(PARTITION_INFORMATION_EX);
    size_t nCount = std::min<size_t>(dwCount, nFit);
    pItems->clear();
    for (size_t i = 0; i < nCount; ++i) {
        PARTITION_INFORMATION_EX pi;
        std::memcpy(&pi, buf.data() + nHead + i * sizeof(pi), sizeof(pi));
        pItems->push_back({pi.StartingOffset.QuadPart, pi.PartitionNumber});
    }
    return true;
}

// True when the volume holds the file: it opens, or it is held open by
// someone else (a sharing violation proves it is there).
bool VolumeHoldsFile(const wchar_t* pszDevice, const wchar_t* pszFile)
{
    std::wstring strPath = std::wstring(pszDevice) + pszFile;
    IPlatNtSpace* pNt = PlatGetNtSpace();
    HANDLE h = nullptr;
    LONG nStatus = pNt->OpenFileNt(strPath.c_str(), GENERIC_READ, &h);
    if (PlatNtSuccess(nStatus)) {
        pNt->Close(h);
        return true;
    }
    return nStatus == PLAT_STATUS_SHARING_VIOLATION;
}

// Inside WinPE the registry does not describe the disks: the first MBR
// partition (disks in order, primaries before logicals) whose volume passes
// the test is the one.
template <class Test>
bool FindWinPEPartition(Test test, uint32_t* pDisk, int64_t* pStart, std::wstring* pDevice)
{
    for (uint32_t nDisk = 0; nDisk <= kLastDiskNumber; ++nDisk) {
        std::vector<int64_t> vecStarts;
        if (!MbrPartitionStarts(nDisk, &vecStarts))
            continue;
        for (int64_t nStart : vecStarts) {
            wchar_t szDevice[512] = {};
            if (GetObjectVol()->GetVolumeDevice(szDevice, 512, nDisk, nStart) && test(szDevice)) {
                *pDisk = nDisk;
                *pStart = nStart;
                *pDevice = szDevice;
                return true;
            }
        }
    }
    return false;
}

BOOL LockRequests(IPlatNtSpace* pNt, HANDLE h, DWORD dwCode)
{
    for (int i = 0; i < kLockAttempts; ++i)
        if (pNt->IoControl(h, dwCode, nullptr, 0, nullptr, 0, nullptr))
            return TRUE;
    return FALSE;
}

// A name as UTF-16LE code units (names here are plain ASCII device paths).
void PutUtf16(std::vector<uint8_t>* pBuf, size_t nAt, const wchar_t* psz)
{
    const std::vector<uint8_t> units = Utf16LeEncode(psz);
    std::copy(units.begin(), units.end(), pBuf->begin() + static_cast<std::ptrdiff_t>(nAt));
}

} // namespace

bool MbrPartitionStarts(uint32_t nDisk, std::vector<int64_t>* pStarts, std::vector<PartTableEntry>* pEntries)
{
    IPartTable* pTable = CreateObjectPartTable();
    if (!pTable)
        return false;
    bool bOpen = pTable->OpenQueryTable(static_cast<int32_t>(nDisk)) != 0;
    if (bOpen) {
        PartTableEntry entry;
        while (pTable->ReadMbr(&entry)) {
            pStarts->push_back(entry.nLba);
            if (pEntries)
                pEntries->push_back(entry);
        }
        uint32_t nStart = 0;
        while (pTable->QueryExtTableNextItem(&entry, &nStart)) {
            pStarts->push_back(nStart);
            if (pEntries)
                pEntries->push_back(entry);
        }
        pTable->CloseDisk();
    }
    pTable->Release();
    return bOpen;
}

// ---------------------------------------------------------------------------
// Names and lookups
// ---------------------------------------------------------------------------

namespace {

struct DiskLayout {
    uint32_t nBytesPerSector = 512;
    std::vector<LayoutItem> vecItems;
};

// The layouts read during a scan (CVolLayoutScan), one per disk, and the
// volumes' places (which a start missing from its layout is looked up in).
struct VolumePlace {
    std::wstring strDevice;
    uint32_t nDisk;
    int64_t nStartSector;
};
std::mutex g_layoutMutex;
int g_nLayoutScans = 0;
std::map<uint32_t, DiskLayout> g_mapLayouts;
bool g_bVolumesRead = false;
std::vector<VolumePlace> g_vecVolumes;

void DropScanLocked()
{
    g_mapLayouts.clear();
    g_bVolumesRead = false;
    g_vecVolumes.clear();
}

bool ReadDiskLayout(uint32_t nDisk, DiskLayout* pLayout)
{
    {
        std::lock_guard<std::mutex> lock(g_layoutMutex);
        auto it = g_mapLayouts.find(nDisk);
        if (it != g_mapLayouts.end()) {
            *pLayout = it->second;
            return true;
        }
    }
    std::wstring strPath = PhysicalDriveName(nDisk);
    HANDLE hDisk = OpenPhysicalDrive(nDisk);
    if (hDisk == INVALID_HANDLE_VALUE) {
        GetObjectLog()->Write("%s: Failed to %ls. %d", ZX_LOC, strPath.c_str(), static_cast<int>(PlatGetLastError()));
        return false;
    }
    pLayout->nBytesPerSector = GetBytesPerSector(hDisk);
    pLayout->vecItems.clear();
    if (!ReadClassicLayout(hDisk, &pLayout->vecItems) && !ReadExtendedLayout(hDisk, &pLayout->vecItems)) {
        GetObjectLog()->Write("%s: Failed to IOCTL_DISK_GET_DRIVE_LAYOUTEX. %d", ZX_LOC,
                              static_cast<int>(PlatGetLastError()));
        PlatCloseHandle(hDisk);
        return false;
    }
    PlatCloseHandle(hDisk);
    std::lock_guard<std::mutex> lock(g_layoutMutex);
    if (g_nLayoutScans > 0)
        g_mapLayouts[nDisk] = *pLayout;
    return true;
}

} // namespace

CVolLayoutScan::CVolLayoutScan()
{
    std::lock_guard<std::mutex> lock(g_layoutMutex);
    if (g_nLayoutScans++ == 0)
        DropScanLocked();
}

CVolLayoutScan::~CVolLayoutScan()
{
    std::lock_guard<std::mutex> lock(g_layoutMutex);
    if (--g_nLayoutScans == 0)
        DropScanLocked();
}

void InvalidateVolLayouts()
{
    std::lock_guard<std::mutex> lock(g_layoutMutex);
    DropScanLocked();
}

int CVol::GetPartitionNumber(int32_t* pNumber, uint32_t nDisk, int64_t nStartSector)
{
    DiskLayout layout;
    if (!ReadDiskLayout(nDisk, &layout))
        return 0;
    const uint32_t nBytesPerSector = layout.nBytesPerSector;
    for (const LayoutItem& item : layout.vecItems) {
        if (item.nOffset / nBytesPerSector == nStartSector) {
            *pNumber = static_cast<int32_t>(item.nNumber);
            return 1;
        }
    }
    return MapHarddiskVolume(pNumber, nDisk, nStartSector);
}

int CVol::MapHarddiskVolume(int32_t* pNumber, uint32_t nDisk, int64_t nStartSector)
{
    *pNumber = -1;
    // Every volume is opened to learn its place; a scan asks for many
    // starts, so during one the places are read once.
    std::vector<VolumePlace> vecPlaces;
    bool bKept = false;
    {
        std::lock_guard<std::mutex> lock(g_layoutMutex);
        if (g_nLayoutScans > 0 && g_bVolumesRead) {
            vecPlaces = g_vecVolumes;
            bKept = true;
        }
    }
    if (!bKept) {
        IPlatNtSpace* pNt = PlatGetNtSpace();
        for (uint32_t i = 1; i <= kLastVolumeNumber; ++i) {
            wchar_t szVolume[64];
            std::swprintf(szVolume, 64, L"\\Device\\HarddiskVolume%u", i);
            HANDLE h = OpenVolumeNt(szVolume, GENERIC_READ);
            if (h == INVALID_HANDLE_VALUE)
                continue;
            DISK_GEOMETRY geo;
            std::memset(&geo, 0, sizeof(geo));
            DWORD dwReturned = 0;
            uint32_t nBytesPerSector = 512;
            if (pNt->IoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geo, sizeof(geo), &dwReturned) &&
                geo.BytesPerSector != 0)
                nBytesPerSector = geo.BytesPerSector;
            // Room for one extent: a volume spanning several disks is no partition.
            VOLUME_DISK_EXTENTS extents;
            std::memset(&extents, 0, sizeof(extents));
            BOOL bOk = pNt->IoControl(h, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &extents, sizeof(extents),
                                      &dwReturned);
            pNt->Close(h);
            if (bOk && extents.NumberOfDiskExtents >= 1)
                vecPlaces.push_back({szVolume, extents.Extents[0].DiskNumber,
                                     extents.Extents[0].StartingOffset.QuadPart / nBytesPerSector});
        }
        std::lock_guard<std::mutex> lock(g_layoutMutex);
        if (g_nLayoutScans > 0) {
            g_vecVolumes = vecPlaces;
            g_bVolumesRead = true;
        }
    }
    wchar_t szMatch[64] = {};
    for (const VolumePlace& v : vecPlaces) {
        if (v.nDisk == nDisk && v.nStartSector == nStartSector) {
            std::wcsncpy(szMatch, v.strDevice.c_str(), 63);
            break;
        }
    }
    if (!szMatch[0])
        return 0;
    for (int32_t j = 1; j <= kLastPartitionNumber; ++j) {
        wchar_t szTarget[512] = {};
        if (ResolveLink(PartitionLink(nDisk, j).c_str(), szTarget, 512) && EqualNoCase(szTarget, szMatch)) {
            *pNumber = j;
            return 1;
        }
    }
    return 0;
}

int CVol::GetVolumeDevice(wchar_t* pszBuf, uint32_t nCapacity, uint32_t nDisk, int64_t nStartSector)
{
    int32_t nNumber = -1;
    if (!GetPartitionNumber(&nNumber, nDisk, nStartSector)) {
        GetObjectLog()->Write("%s: Failed to GetPartitionNumber.", ZX_LOC);
        return 0;
    }
    if (!ResolveLink(PartitionLink(nDisk, nNumber).c_str(), pszBuf, nCapacity)) {
        GetObjectLog()->Write("%s: Failed to ISymLink.SymLimkToTarget.", ZX_LOC);
        return 0;
    }
    return 1;
}

int CVol::GetLetterDevice(wchar_t* pszBuf, uint32_t nCapacity, wchar_t chLetter)
{
    wchar_t szLink[32];
    std::swprintf(szLink, 32, L"\\GLOBAL??\\%lc:", static_cast<wint_t>(chLetter));
    if (ResolveLink(szLink, pszBuf, nCapacity))
        return 1;
    std::swprintf(szLink, 32, L"\\??\\%lc:", static_cast<wint_t>(chLetter));
    return ResolveLink(szLink, pszBuf, nCapacity) ? 1 : 0;
}

int CVol::GetDriveLetter(wchar_t* pLetter, uint32_t nDisk, int64_t nStartSector)
{
    *pLetter = L'*';
    int32_t nNumber = -1;
    if (!GetPartitionNumber(&nNumber, nDisk, nStartSector)) {
        GetObjectLog()->Write("%s: Failed to GetPartitionNumber.", ZX_LOC);
        return 0;
    }
    if (nNumber == -1) {
        GetObjectLog()->Write("%s: Partition number invalid.", ZX_LOC);
        return 0;
    }
    std::vector<wchar_t> device(2048, 0);
    if (!ResolveLink(PartitionLink(nDisk, nNumber).c_str(), device.data(), 2048)) {
        GetObjectLog()->Write("%s: Failed to ISymLink.SymLimkToTarget.", ZX_LOC);
        return 0;
    }
    std::vector<wchar_t> letterDevice(2048, 0);
    for (wchar_t c = L'A'; c <= L'Z'; ++c) {
        if (GetLetterDevice(letterDevice.data(), 2048, c) && EqualNoCase(letterDevice.data(), device.data())) {
            *pLetter = c;
            return 1;
        }
    }
    return 0;
}

int CVol::FindDosEntryOfDevice(const wchar_t* pszDevice, const wchar_t* pszPrefix, std::vector<wchar_t>* pName)
{
    Reader reader;
    if (!reader)
        return 0;
    const wchar_t* pszDirectory = L"\\GLOBAL??";
    wchar_t szEntry[260] = {};
    uint32_t nContext = 0;
    HANDLE hDirectory = reader->QueryFirstDirectoryItem(pszDirectory, szEntry, 260, &nContext);
    if (hDirectory == INVALID_HANDLE_VALUE) {
        pszDirectory = L"\\??";
        hDirectory = reader->QueryFirstDirectoryItem(pszDirectory, szEntry, 260, &nContext);
    }
    if (hDirectory == INVALID_HANDLE_VALUE) {
        GetObjectLog()->Write("%s: Failed to ISymLink.QueryFirstDirectoryItem.", ZX_LOC);
        return 0;
    }
    int bFound = 0;
    std::vector<wchar_t> target(2048, 0);
    do {
        // Only the wanted kind of entry is worth resolving.
        if (!StartsNoCase(szEntry, pszPrefix))
            continue;
        std::wstring strLink = std::wstring(pszDirectory) + L"\\" + szEntry;
        if (reader->SymLimkToTarget(target.data(), 2048, strLink.c_str()) && EqualNoCase(target.data(), pszDevice)) {
            pName->assign(szEntry, szEntry + std::wcslen(szEntry) + 1);
            bFound = 1;
        }
    } while (!bFound && reader->QueryNextDirectoryItem(szEntry, 260, &nContext, hDirectory));
    reader->CloseDirectory(hDirectory);
    return bFound;
}

int CVol::FindDosEntryOfPartition(uint32_t nDisk, int64_t nStartSector, const wchar_t* pszPrefix,
                                  std::vector<wchar_t>* pName)
{
    int32_t nNumber = -1;
    if (!GetPartitionNumber(&nNumber, nDisk, nStartSector))
        return 0;
    std::wstring strLink = PartitionLink(nDisk, nNumber);
    std::vector<wchar_t> device(2048, 0);
    if (!ResolveLink(strLink.c_str(), device.data(), 2048)) {
        GetObjectLog()->Write("%s: Failed to ISymLink.SymLimkToTarget(%ls).", ZX_LOC, strLink.c_str());
        return 0;
    }
    return FindDosEntryOfDevice(device.data(), pszPrefix, pName);
}

int CVol::GetVolumeGuid(wchar_t* pszBuf, uint32_t nCapacity, uint32_t nDisk, int64_t nStartSector)
{
    std::vector<wchar_t> name;
    if (!FindDosEntryOfPartition(nDisk, nStartSector, L"Volume{", &name))
        return 0;
    const wchar_t* pszGuid = std::wcschr(name.data(), L'{');
    if (!pszGuid || std::wcslen(pszGuid) < kGuidChars)
        return 0;
    return CopyText(pszGuid, kGuidChars, pszBuf, nCapacity) ? 1 : 0;
}

int CVol::GetStorageVolumeName(wchar_t* pszBuf, uint32_t nCapacity, uint32_t nDisk, int64_t nStartSector)
{
    std::vector<wchar_t> name;
    if (!FindDosEntryOfPartition(nDisk, nStartSector, L"STORAGE#Volume#", &name))
        return 0;
    return CopyText(name.data(), std::wcslen(name.data()), pszBuf, nCapacity) ? 1 : 0;
}

int CVol::GetVolumeGuidByLetter(wchar_t* pszBuf, uint32_t nCapacity, wchar_t chLetter)
{
    wchar_t szMountPoint[4] = {chLetter, L':', L'\\', 0};
    wchar_t szVolume[128] = {};
    if (!PlatGetNtSpace()->QueryVolumeName(szMountPoint, szVolume, 128))
        return 0;
    szVolume[127] = 0;
    const wchar_t* pszGuid = std::wcschr(szVolume, L'{');
    if (!pszGuid || std::wcslen(pszGuid) < kGuidChars)
        return 0;
    return CopyText(pszGuid, kGuidChars, pszBuf, nCapacity) ? 1 : 0;
}

HANDLE CVol::OpenVolumeNt(const wchar_t* pszDevice, DWORD dwAccess)
{
    // The name is taken into a 128-character buffer.
    if (!pszDevice || std::wcslen(pszDevice) > 127)
        return INVALID_HANDLE_VALUE;
    HANDLE h = nullptr;
    if (!PlatNtSuccess(PlatGetNtSpace()->OpenFileNt(pszDevice, dwAccess, &h)))
        return INVALID_HANDLE_VALUE;
    return h;
}

HANDLE CVol::OpenDevVolume(uint32_t nDisk, int64_t nStartSector, DWORD dwAccess)
{
    wchar_t szDevice[128] = {};
    if (!GetObjectVol()->GetVolumeDevice(szDevice, 128, nDisk, nStartSector))
        return INVALID_HANDLE_VALUE;
    return OpenVolumeNt(szDevice, dwAccess);
}

int CVol::GetSystemVolumeDevice(wchar_t* pszBuf, uint32_t nCapacity)
{
    if (!GetObjectSys()->IsWinPE()) {
        IPlatNtSpace* pNt = PlatGetNtSpace();
        PlatRegKey hKey = nullptr;
        if (pNt->RegOpen(L"System\\Setup", false, &hKey) != ERROR_SUCCESS) {
            GetObjectLog()->Write("%s: Failed to RegOpenKey.", ZX_LOC);
            return 0;
        }
        std::wstring strDevice;
        LONG nErr = pNt->RegQueryString(hKey, L"SystemPartition", 128, &strDevice);
        pNt->RegClose(hKey);
        if (nErr != ERROR_SUCCESS) {
            GetObjectLog()->Write("%s: Failed to RegQueryValueEx.", ZX_LOC);
            return 0;
        }
        return CopyText(strDevice.c_str(), strDevice.size(), pszBuf, nCapacity) ? 1 : 0;
    }
    uint32_t nDisk = 0;
    int64_t nStart = 0;
    std::wstring strDevice;
    auto holdsBootFile = [](const wchar_t* pszDevice) {
        return VolumeHoldsFile(pszDevice, L"\\boot.ini") || VolumeHoldsFile(pszDevice, L"\\bootmgr");
    };
    if (!FindWinPEPartition(holdsBootFile, &nDisk, &nStart, &strDevice))
        return 0;
    return CopyText(strDevice.c_str(), strDevice.size(), pszBuf, nCapacity) ? 1 : 0;
}

wchar_t CVol::GetWindowsDriveLetter()
{
    if (!GetObjectSys()->IsWinPE()) {
        std::wstring strWindows;
        if (!PlatGetNtSpace()->GetWindowsFolder(&strWindows) || strWindows.empty())
            return L'*';
        return strWindows[0];
    }
    uint32_t nDisk = 0;
    int64_t nStart = 0;
    std::wstring strDevice;
    auto holdsWindows = [](const wchar_t* pszDevice) {
        return VolumeHoldsFile(pszDevice, L"\\Windows\\System32\\Config\\System") ||
               VolumeHoldsFile(pszDevice, L"\\WinNT\\System32\\Config\\System");
    };
    if (!FindWinPEPartition(holdsWindows, &nDisk, &nStart, &strDevice))
        return L'*';
    wchar_t chLetter = L'*';
    GetDriveLetter(&chLetter, nDisk, nStart);
    return chLetter;
}

wchar_t CVol::GetSystemPartitionLetter()
{
    wchar_t szSystem[128] = {};
    if (!GetSystemVolumeDevice(szSystem, 128))
        return L'*';
    std::vector<wchar_t> letterDevice(2048, 0);
    for (wchar_t c = L'A'; c <= L'Z'; ++c)
        if (GetLetterDevice(letterDevice.data(), 2048, c) && EqualNoCase(letterDevice.data(), szSystem))
            return c;
    return L'*';
}

int CVol::IsSystemVolume(uint32_t nDisk, int64_t nStartSector)
{
    wchar_t szDevice[512] = {};
    if (!GetVolumeDevice(szDevice, 512, nDisk, nStartSector)) {
        GetObjectLog()->Write("%s: Failed to GetVolumeDevice in IsSystemVolume.", ZX_LOC);
        return 0;
    }
    wchar_t szSystem[512] = {};
    if (!GetSystemVolumeDevice(szSystem, 512)) {
        GetObjectLog()->Write("%s: Failed to GetSystemVolumeDevice in IsSystemVolume.", ZX_LOC);
        return 0;
    }
    return EqualNoCase(szDevice, szSystem) ? 1 : 0;
}

uint32_t CVol::GetPartitionArc(uint32_t nDisk, int64_t nStartSector)
{
    std::vector<int64_t> vecStarts;
    if (!MbrPartitionStarts(nDisk, &vecStarts))
        return 0;
    for (size_t i = 0; i < vecStarts.size(); ++i)
        if (vecStarts[i] == nStartSector)
            return static_cast<uint32_t>(i + 1);
    return 0;
}

int CVol::GetPartArcName(wchar_t* pszBuf, uint32_t nCapacity, uint32_t nDisk, int64_t nStartSector)
{
    wchar_t szDevice[512] = {};
    if (!GetVolumeDevice(szDevice, 512, nDisk, nStartSector)) {
        GetObjectLog()->Write("%s: Failed to GetVolumeDevice in GetPartArcName.", ZX_LOC);
        return 0;
    }
    int32_t nNumber = -1;
    if (!GetPartitionNumber(&nNumber, nDisk, nStartSector)) {
        GetObjectLog()->Write("%s: Failed to GetPartitionNumber in GetPartArcName.", ZX_LOC);
        return 0;
    }
    std::wstring strPartition = PartitionLink(nDisk, nNumber < 0 ? 0 : nNumber);

    Reader reader;
    wchar_t szEntry[128] = {};
    uint32_t nContext = 0;
    HANDLE hDirectory = reader ? reader->QueryFirstDirectoryItem(L"\\ArcName", szEntry, 128, &nContext)
                               : INVALID_HANDLE_VALUE;
    if (hDirectory == INVALID_HANDLE_VALUE) {
        GetObjectLog()->Write("%s: Failed to ISymLink.QueryFirstDirectoryItem.", ZX_LOC);
        return 0;
    }
    std::vector<std::wstring> vecKept;
    std::vector<wchar_t> target(512, 0);
    do {
        std::wstring strLink = std::wstring(L"\\ArcName\\") + szEntry;
        // A link that cannot be read ends the walk; what was kept stands.
        if (!reader->SymLimkToTarget(target.data(), 512, strLink.c_str()))
            break;
        if (strPartition == target.data())
            vecKept.push_back(szEntry);
    } while (reader->QueryNextDirectoryItem(szEntry, 128, &nContext, hDirectory));
    reader->CloseDirectory(hDirectory);

    // The scsi() form names the disk the way the boot loader finds it; of
    // several other forms none can be told right.
    for (const std::wstring& strName : vecKept)
        if (strName.find(L"scsi") != std::wstring::npos)
            return CopyText(strName.c_str(), strName.size(), pszBuf, nCapacity) ? 1 : 0;
    if (vecKept.empty())
        return 0;
    const std::wstring& strLast = vecKept.back();
    bool bCopied = CopyText(strLast.c_str(), strLast.size(), pszBuf, nCapacity);
    return bCopied && vecKept.size() == 1 ? 1 : 0;
}

int CVol::GetVolumePosition(const wchar_t* pszDevice, uint32_t* pDisk, int64_t* pStartSector)
{
    *pDisk = 0xFFFFFFFFu;
    *pStartSector = -1;
    uint32_t nDisk = 0;
    int32_t nNumber = -1;
    {
        Reader reader;
        if (!reader)
            return 0;
        std::vector<wchar_t> target(512, 0);
        for (uint32_t d = 0; d <= kLastDiskNumber && nNumber < 0; ++d) {
            for (int32_t p = 1; p <= kLastPartitionNumber; ++p) {
                if (reader->SymLimkToTarget(target.data(), 512, PartitionLink(d, p).c_str()) &&
                    EqualNoCase(target.data(), pszDevice)) {
                    nDisk = d;
                    nNumber = p;
                    break;
                }
            }
        }
    }
    if (nNumber < 0)
        return 0;
    *pDisk = nDisk;
    HANDLE hDisk = OpenPhysicalDrive(nDisk);
    if (hDisk == INVALID_HANDLE_VALUE) {
        GetObjectLog()->Write("%s: Failed to CreateFile %ls.", ZX_LOC, PhysicalDriveName(nDisk).c_str());
        return 0;
    }
    uint32_t nBytesPerSector = GetBytesPerSector(hDisk);
    std::vector<LayoutItem> vecItems;
    bool bLayout = ReadClassicLayout(hDisk, &vecItems) || ReadExtendedLayout(hDisk, &vecItems);
    PlatCloseHandle(hDisk);
    if (!bLayout) {
        GetObjectLog()->Write("%s: Failed to IOCTL_DISK_GET_DRIVE_LAYOUTEX.", ZX_LOC);
        return 0;
    }
    // In the disk's own sectors, whatever its partition style.
    for (const LayoutItem& item : vecItems) {
        if (item.nNumber == static_cast<uint32_t>(nNumber)) {
            *pStartSector = item.nOffset / nBytesPerSector;
            break;
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Locks, dismounts and mount points
// ---------------------------------------------------------------------------

HANDLE CVol::OpenVolumeForLock(uint32_t nDisk, int64_t nStartSector)
{
    HANDLE h = OpenDevVolume(nDisk, nStartSector, GENERIC_READ | GENERIC_WRITE);
    if (h == INVALID_HANDLE_VALUE && PlatGetNtSpace()->VolumesAreImageDisks())
        h = OpenPhysicalDrive(nDisk);
    return h;
}

int CVol::LockOpenVolume(HANDLE* phLock, HANDLE h)
{
    IPlatNtSpace* pNt = PlatGetNtSpace();
    *phLock = h;
    if (LockRequests(pNt, h, FSCTL_LOCK_VOLUME))
        return 1;
    pNt->Close(h);
    *phLock = INVALID_HANDLE_VALUE;
    return 0;
}

int CVol::LockVolume(HANDLE* phLock, uint32_t nDisk, int64_t nStartSector)
{
    HANDLE h = OpenVolumeForLock(nDisk, nStartSector);
    *phLock = h;
    if (h == INVALID_HANDLE_VALUE) {
        GetObjectLog()->Write("%s: Open device volume by OpenDevVolume failed.", ZX_LOC);
        return 0;
    }
    return LockOpenVolume(phLock, h);
}

int CVol::LockVolumeByLetter(HANDLE* phLock, wchar_t chLetter)
{
    wchar_t szPath[8];
    std::swprintf(szPath, 8, L"\\\\.\\%lc:", static_cast<wint_t>(chLetter));
    HANDLE h = PlatGetNtSpace()->OpenDosDevice(szPath, GENERIC_READ | GENERIC_WRITE);
    *phLock = h;
    if (h == INVALID_HANDLE_VALUE) {
        GetObjectLog()->Write("%s: Create file the %ls to fail.", ZX_LOC, szPath);
        return 0;
    }
    return LockOpenVolume(phLock, h);
}

int CVol::ReleaseLock(HANDLE hLock)
{
    // No lock: nothing to unlock, and the invalid value is also the handle of
    // the calling process to Windows.
    if (hLock == INVALID_HANDLE_VALUE || hLock == nullptr)
        return 0;
    IPlatNtSpace* pNt = PlatGetNtSpace();
    BOOL bUnlocked = LockRequests(pNt, hLock, FSCTL_UNLOCK_VOLUME);
    BOOL bClosed = pNt->Close(hLock);
    return bUnlocked || bClosed ? 1 : 0;
}

int CVol::DismountVolume(HANDLE h, wchar_t chLetter)
{
    IPlatNtSpace* pNt = PlatGetNtSpace();
    bool bOwn = false;
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
        wchar_t szPath[8];
        std::swprintf(szPath, 8, L"\\\\.\\%lc:", static_cast<wint_t>(chLetter));
        h = pNt->OpenDosDevice(szPath, GENERIC_READ | GENERIC_WRITE);
        if (h == INVALID_HANDLE_VALUE) {
            GetObjectLog()->Write("%s: Open drive (%c:) fail.", ZX_LOC, static_cast<char>(chLetter));
            return 0;
        }
        bOwn = true;
    }
    BOOL bDismounted = FALSE;
    for (int i = 0; i < kLockAttempts && !bDismounted; ++i) {
        // Lets the dismount reach sectors past the file system's own end.
        pNt->IoControl(h, FSCTL_ALLOW_EXTENDED_DASD_IO, nullptr, 0, nullptr, 0, nullptr);
        pNt->Flush(h);
        bDismounted = pNt->IoControl(h, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, nullptr);
    }
    if (bOwn)
        pNt->Close(h);
    return bDismounted ? 1 : 0;
}

int CVol::DismountPartition(uint32_t nDisk, int64_t nStartSector)
{
    HANDLE h = OpenVolumeForLock(nDisk, nStartSector);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    int bDismounted = DismountVolume(h, L'*');
    PlatGetNtSpace()->Close(h);
    if (!bDismounted) {
        GetObjectLog()->Write("%s: Dismount the volume failed.", ZX_LOC);
        return 0;
    }
    return 1;
}

int CVol::RemoveLetter(wchar_t chLetter)
{
    wchar_t szMountPoint[4] = {chLetter, L':', L'\\', 0};
    return PlatGetNtSpace()->DeleteMountPoint(szMountPoint) ? 1 : 0;
}

int CVol::AllocVolumeGuid(uint32_t nDisk, int64_t nStartSector)
{
    int32_t nNumber = -1;
    if (!GetPartitionNumber(&nNumber, nDisk, nStartSector)) {
        GetObjectLog()->Write("%s: Failed to GetPartitionNumber in AllocVolumeGuid.", ZX_LOC);
        return 0;
    }
    std::vector<uint8_t> record = BuildMountMgrTargetName(PartitionLink(nDisk, nNumber).c_str());
    IPlatNtSpace* pNt = PlatGetNtSpace();
    HANDLE h = pNt->OpenDosDevice(kMountManager, GENERIC_READ | GENERIC_WRITE);
    if (h == INVALID_HANDLE_VALUE) {
        GetObjectLog()->Write("%s: Failed to CreateFile %ls.", ZX_LOC, kMountManager);
        return 0;
    }
    BOOL bOk = pNt->IoControl(h, PLAT_IOCTL_MOUNTMGR_VOLUME_ARRIVAL_NOTIFICATION, record.data(),
                              static_cast<DWORD>(record.size()), nullptr, 0, nullptr);
    pNt->Close(h);
    return bOk ? 1 : 0;
}

int CVol::MountAtLetter(wchar_t chLetter, uint32_t nDisk, int64_t nStartSector)
{
    wchar_t szGuid[128] = {};
    if (!GetVolumeGuid(szGuid, 128, nDisk, nStartSector)) {
        if (!AllocVolumeGuid(nDisk, nStartSector))
            return MountVolumeDirectly(chLetter, nDisk, nStartSector);
        bool bGuid = false;
        for (int i = 0; i < kGuidAttempts && !bGuid; ++i) {
            bGuid = GetVolumeGuid(szGuid, 128, nDisk, nStartSector) != 0;
            if (!bGuid)
                PlatSleep(kGuidWaitMs);
        }
        // Without a GUID there is no volume name to mount.
        if (!bGuid)
            return MountVolumeDirectly(chLetter, nDisk, nStartSector);
    }
    std::wstring strVolume = std::wstring(L"\\\\?\\Volume") + szGuid + L"\\";
    wchar_t szMountPoint[4] = {chLetter, L':', L'\\', 0};
    IPlatNtSpace* pNt = PlatGetNtSpace();
    for (int i = 0; i < kMountPointAttempts; ++i) {
        if (pNt->SetMountPoint(szMountPoint, strVolume.c_str()))
            return 1;
        // The letter may still name a volume that is gone; that mount point
        // is cleared. A letter of a live volume is never taken from it.
        wchar_t szHolder[512] = {};
        LetterState state = GetLetterState(chLetter, szHolder, 512);
        if (state == LetterLive) {
            wchar_t szOwn[512] = {};
            if (GetVolumeDevice(szOwn, 512, nDisk, nStartSector) && EqualNoCase(szOwn, szHolder))
                return 1;
            GetObjectLog()->Write("%s: Drive letter %c: belongs to the mounted volume %ls.", ZX_LOC,
                                  static_cast<char>(chLetter), szHolder);
            return 0;
        }
        if (state == LetterStale)
            RemoveLetter(chLetter);
        PlatSleep(kMountPointWaitMs);
    }
    return MountVolumeDirectly(chLetter, nDisk, nStartSector);
}

int CVol::MountVolumeDirectly(wchar_t chLetter, uint32_t nDisk, int64_t nStartSector)
{
    wchar_t szDevice[260] = {};
    if (!GetVolumeDevice(szDevice, 260, nDisk, nStartSector)) {
        GetObjectLog()->Write("%s: Failed to GetVolumeDevice in MountVolumeDirectly.", ZX_LOC);
        return 0;
    }
    wchar_t szLink[24];
    std::swprintf(szLink, 24, L"\\DosDevices\\%lc:", static_cast<wint_t>(towupper(chLetter)));
    std::vector<uint8_t> record;
    try {
        record = BuildMountMgrCreatePoint(szLink, szDevice);
    } catch (const std::bad_alloc&) {
        GetObjectLog()->Write("%s: Not enough memory in MountVolumeDirectly.", ZX_LOC);
        return 0;
    }
    IPlatNtSpace* pNt = PlatGetNtSpace();
    HANDLE h = pNt->OpenDosDevice(kMountManager, GENERIC_READ | GENERIC_WRITE);
    if (h == INVALID_HANDLE_VALUE) {
        GetObjectLog()->Write("%s: Failed to Open MountPointManager in MountVolumeDirectly.", ZX_LOC);
        return 0;
    }
    BOOL bOk = pNt->IoControl(h, PLAT_IOCTL_MOUNTMGR_CREATE_POINT, record.data(), static_cast<DWORD>(record.size()),
                              nullptr, 0, nullptr);
    DWORD dwError = PlatGetLastError();
    pNt->Close(h);
    if (!bOk) {
        GetObjectLog()->Write("%s: IOCTL_MOUNTMGR_CREATE_POINT failed in MountVolumeDirectly, error=%d.", ZX_LOC,
                              static_cast<int>(dwError));
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------

IVol* GetObjectVol()
{
    if (IVol* p = g_pVolReplacement.load())
        return p;
    static CVol s_vol;
    return &s_vol;
}

IVol* SetObjectVol(IVol* pVol)
{
    return g_pVolReplacement.exchange(pVol);
}

bool NtObjectExists(const wchar_t* pszName)
{
    std::wstring strName = pszName ? pszName : L"";
    size_t nCut = strName.rfind(L'\\');
    if (nCut == std::wstring::npos)
        return false;
    std::wstring strParent = nCut == 0 ? std::wstring(L"\\") : strName.substr(0, nCut);
    std::wstring strLeaf = strName.substr(nCut + 1);
    IPlatNtSpace* pNt = PlatGetNtSpace();
    HANDLE hDirectory = nullptr;
    // A directory that cannot be read proves nothing: the object may be there.
    if (!PlatNtSuccess(pNt->OpenDirectory(strParent.c_str(), &hDirectory)))
        return true;
    // Records are read with room for any name, so the walk sees every entry.
    bool bFound = false;
    bool bComplete = false;
    ULONG nContext = 0;
    std::wstring strEntry;
    for (bool bRestart = true;; bRestart = false) {
        LONG nStatus = pNt->QueryDirectory(hDirectory, 0x10000, bRestart, &nContext, &strEntry);
        if (nStatus == PLAT_STATUS_NO_MORE_ENTRIES) {
            bComplete = true;
            break;
        }
        if (!PlatNtSuccess(nStatus))
            break;
        if (EqualNoCase(strEntry.c_str(), strLeaf.c_str())) {
            bFound = true;
            break;
        }
    }
    pNt->CloseObject(hDirectory);
    return bFound || !bComplete;
}

LetterState GetLetterState(wchar_t chLetter, wchar_t* pszDevice, uint32_t nCapacity)
{
    wchar_t szDevice[512] = {};
    if (!GetObjectVol()->GetLetterDevice(szDevice, 512, chLetter))
        return LetterFree;
    if (pszDevice)
        CopyText(szDevice, std::wcslen(szDevice), pszDevice, nCapacity);
    return NtObjectExists(szDevice) ? LetterLive : LetterStale;
}

int RemoveStaleLetter(wchar_t chLetter)
{
    switch (GetLetterState(chLetter)) {
    case LetterFree:
        return 1;
    case LetterStale:
        return GetObjectVol()->RemoveLetter(chLetter);
    default:
        return 0;
    }
}

std::vector<uint8_t> BuildMountMgrTargetName(const wchar_t* pszDevice)
{
    size_t nBytes = std::wcslen(pszDevice) * 2;
    std::vector<uint8_t> record(nBytes + 4, 0);
    PutLe16(&record[0], static_cast<uint16_t>(nBytes));
    PutUtf16(&record, 2, pszDevice);
    return record;
}

std::vector<uint8_t> BuildMountMgrCreatePoint(const wchar_t* pszLink, const wchar_t* pszDevice)
{
    size_t nLink = std::wcslen(pszLink) * 2;
    size_t nDevice = std::wcslen(pszDevice) * 2;
    std::vector<uint8_t> record(nLink + nDevice + 10, 0);
    PutLe16(&record[0], static_cast<uint16_t>(8));
    PutLe16(&record[2], static_cast<uint16_t>(nLink));
    PutLe16(&record[4], static_cast<uint16_t>(8 + nLink));
    PutLe16(&record[6], static_cast<uint16_t>(nDevice));
    PutUtf16(&record, 8, pszLink);
    PutUtf16(&record, 8 + nLink, pszDevice);
    return record;
}

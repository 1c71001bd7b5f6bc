#include "baselib/volumectl.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <utility>
#include <vector>

#include "baselib/diskctl.h"
#include "baselib/memctl.h"
#include "baselib/symlinkctl.h"
#include "engine/table/tables.h"
#include "engine/winsvc/symlink.h"
#include "engine/winsvc/vol.h"
#include "ondisk/lebytes.h"
#include "platform/device.h"
#include "platform/diskioctl.h"
#include "platform/ntspace.h"

namespace NQBASE_STATIC {

namespace {

constexpr DWORD VOLCTL_ERROR_NOT_FOUND = 1168;
constexpr DWORD VOLCTL_ERROR_GEN_FAILURE = 31;
// Volume class (0x56), buffered, read and write access: functions 2 and 3.
constexpr DWORD VOLCTL_IOCTL_VOLUME_ONLINE = 0x0056C008u;
constexpr DWORD VOLCTL_IOCTL_VOLUME_OFFLINE = 0x0056C00Cu;
const wchar_t* const kVolumePrefix = L"\\Device\\HarddiskVolume";
const wchar_t* const kDmVolumePrefix = L"\\Device\\HarddiskDmVolume";
const wchar_t* const kShadowPrefix = L"\\Device\\HarddiskVolumeShadowCopy";
const wchar_t* const kDmVolumesPrefix = L"\\Device\\HarddiskDmVolumes";

bool StartsWith(const std::wstring& str, const wchar_t* pszPrefix)
{
    return str.compare(0, std::wcslen(pszPrefix), pszPrefix) == 0;
}

// The link names and targets of an object directory, in listing order. A
// link whose target cannot be read is passed over.
bool ListDirectoryLinks(const wchar_t* pszDirectory, std::vector<std::pair<std::wstring, std::wstring>>* pLinks)
{
    SymlinkControl walker;
    if (!walker.LoadNtFunctions() || !walker.OpenDirectory(pszDirectory))
        return false;
    // The size first, then the records; the directory may change in
    // between, so a listing that grew is asked for again.
    uint32_t nBytes = 0;
    MemoryControl mem;
    auto* pEntries = static_cast<ObjectDirectoryEntry*>(mem.Alloc(0));
    for (int nTry = 0; !walker.EnumDirectory(pEntries, &nBytes); ++nTry) {
        if (nTry == 3 || nBytes == 0)
            return false;
        pEntries = static_cast<ObjectDirectoryEntry*>(mem.Alloc(nBytes));
    }
    walker.CloseDirectory();
    // A directory that shrank between the calls leaves records of zeros.
    for (uint32_t i = 0; i < nBytes / sizeof(ObjectDirectoryEntry); ++i)
        if (pEntries[i].szName[0])
            pLinks->emplace_back(pEntries[i].szName, pEntries[i].szTarget);
    return true;
}

// The target of a link, or the name itself when it is no link.
std::wstring ResolveOnce(const std::wstring& strName)
{
    ISymLink* pReader = CreateObjectSymLink();
    if (!pReader)
        return strName;
    std::vector<wchar_t> target(512, 0);
    bool bLink = pReader->SymLimkToTarget(target.data(), 512, strName.c_str()) != 0;
    pReader->ReleaseObject();
    return bLink ? std::wstring(target.data()) : strName;
}

// The DOS device directory: the global one, else the session's.
bool ListDosDevices(std::vector<std::pair<std::wstring, std::wstring>>* pLinks)
{
    return ListDirectoryLinks(L"\\GLOBAL??", pLinks) || ListDirectoryLinks(L"\\??", pLinks);
}

bool IsLetterName(const std::wstring& str)
{
    return str.size() == 2 && str[1] == L':' && iswalpha(str[0]);
}

// Sector 0: the first partition entry's type byte, and the protective type of a GPT disk.
constexpr size_t MBR_FIRST_TYPE = 0x1BE + 4;
constexpr uint8_t MBR_TYPE_PROTECTIVE = 0xEE;
constexpr size_t MBR_BOOT_SIGNATURE = 510;

// The partition that starts at the sector, from the disk's own table.
bool PartitionInfoOnDisk(uint32_t nDisk, uint64_t nStartSector, VolumePartitionInfo* pInfo)
{
    DiskControl disk;
    uint32_t nSectorSize = 0;
    if (!disk.Open(nDisk) || !disk.GetSectorSize(&nSectorSize) || nSectorSize < 512)
        return false;
    std::vector<uint8_t> sector(nSectorSize);
    if (!disk.ReadSectors(sector.data(), nSectorSize, 0) || GetLe16(&sector[MBR_BOOT_SIGNATURE]) != 0xAA55)
        return false;
    VolumePartitionInfo info;
    info.nDiskNumber = nDisk;
    info.nBytesPerSector = nSectorSize;
    info.nStartingOffset = static_cast<int64_t>(nStartSector * nSectorSize);
    if (sector[MBR_FIRST_TYPE] == MBR_TYPE_PROTECTIVE) {
        std::unique_lock<std::recursive_mutex> lock = LockObjectGpt();
        IGptPartTable* pGpt = GetObjectGpt();
        if (!pGpt->Init(static_cast<int32_t>(nDisk)) || pGpt->GetSource() != GptSource_Primary)
            return false;
        const GptEntry* pEntry = pGpt->FindEntry(static_cast<int64_t>(nStartSector));
        if (!pEntry || !disk.GetGptDiskGuid(info.diskGuid))
            return false;
        info.nStyle = VOLUME_STYLE_GPT;
        info.nLength = pEntry->nSectors * nSectorSize;
        std::memcpy(info.typeGuid, pEntry->typeGuid, 16);
        std::memcpy(info.partGuid, pEntry->uniqueGuid, 16);
    } else {
        std::vector<int64_t> starts;
        std::vector<PartTableEntry> entries;
        if (!disk.GetMbrSignature(&info.nSignature) || !MbrPartitionStarts(nDisk, &starts, &entries))
            return false;
        auto it = std::find(starts.begin(), starts.end(), static_cast<int64_t>(nStartSector));
        if (it == starts.end() || entries.size() != starts.size())
            return false;
        const PartTableEntry& entry = entries[static_cast<size_t>(it - starts.begin())];
        info.nStyle = VOLUME_STYLE_MBR;
        info.nLength = static_cast<int64_t>(entry.nCount) * nSectorSize;
        info.nMbrType = entry.nType;
        info.nHiddenSectors = entry.nLba;
    }
    int32_t nNumber = -1;
    if (GetObjectVol()->GetPartitionNumber(&nNumber, nDisk, static_cast<int64_t>(nStartSector)) && nNumber > 0)
        info.nPartitionNumber = static_cast<uint32_t>(nNumber);
    *pInfo = info;
    return true;
}

}  // namespace

bool GetPartitionIdOnDisk(uint32_t nDisk, uint64_t nStartSector, BcdPartitionId* pId)
{
    VolumePartitionInfo info;
    if (!PartitionInfoOnDisk(nDisk, nStartSector, &info))
        return false;
    BcdPartitionId id;
    id.isMbr = info.nStyle == VOLUME_STYLE_MBR;
    if (id.isMbr) {
        id.nSignature = info.nSignature;
        id.nByteOffset = static_cast<uint64_t>(info.nStartingOffset);
    } else {
        std::memcpy(id.diskGuid, info.diskGuid, 16);
        std::memcpy(id.partGuid, info.partGuid, 16);
    }
    *pId = id;
    return true;
}

bool GetVolumePartitionInfo(const std::wstring& strDevice, VolumePartitionInfo* pInfo)
{
    uint32_t nDisk = 0;
    int64_t nStart = -1;
    if (strDevice.empty() || !GetObjectVol()->GetVolumePosition(strDevice.c_str(), &nDisk, &nStart) || nStart < 0)
        return false;
    return PartitionInfoOnDisk(nDisk, static_cast<uint64_t>(nStart), pInfo);
}

bool GetPartitionIdOfVolume(const std::wstring& strDevice, BcdPartitionId* pId)
{
    uint32_t nDisk = 0;
    int64_t nStart = -1;
    if (strDevice.empty() || !GetObjectVol()->GetVolumePosition(strDevice.c_str(), &nDisk, &nStart) || nStart < 0)
        return false;
    return GetPartitionIdOnDisk(nDisk, static_cast<uint64_t>(nStart), pId);
}

bool PartitionMatchesLocator(const VolumePartitionInfo& info, const PartitionLocator& locator)
{
    if (info.nStyle != locator.nStyle || info.nStartingOffset != locator.nByteOffset)
        return false;
    if (locator.nStyle == VOLUME_STYLE_GPT)
        return std::memcmp(info.diskGuid, locator.diskGuid, 16) == 0;
    return locator.nStyle == VOLUME_STYLE_MBR && info.nSignature == locator.nSignature;
}

// ---------------------------------------------------------------------------
// The volume map
// ---------------------------------------------------------------------------

void AddVolumeMapLink(std::vector<VolumeMapEntry>* pMap, const std::wstring& strName, const std::wstring& strTarget)
{
    auto fill = [&strName](VolumeMapEntry* pEntry) {
        if (StartsWith(strName, L"Volume{"))
            pEntry->strVolumeName = strName;
        else if (StartsWith(strName, L"STORAGE#Volume#"))
            pEntry->strStorageName = strName;
        else if (strName.size() == 2 && strName[1] == L':')
            pEntry->strLetter = strName;
    };
    for (VolumeMapEntry& entry : *pMap) {
        if (entry.strDevice == strTarget) {
            fill(&entry);
            return;
        }
    }
    if (StartsWith(strTarget, kShadowPrefix) ||
        !(StartsWith(strTarget, kVolumePrefix) || StartsWith(strTarget, kDmVolumePrefix)))
        return;
    VolumeMapEntry entry;
    entry.strDevice = strTarget;
    fill(&entry);
    pMap->push_back(std::move(entry));
}

const VolumeMapEntry* FindVolumeMapEntry(const std::vector<VolumeMapEntry>& map, const std::wstring& strDevice)
{
    for (const VolumeMapEntry& entry : map)
        if (entry.strDevice == strDevice)
            return &entry;
    return nullptr;
}

bool FindDynamicVolumeDevice(const std::vector<VolumeMapEntry>& map, const std::wstring& strName,
                             std::wstring* pDevice)
{
    size_t nAt = strName.find(L"\\Volume");
    if (nAt == std::wstring::npos)
        return false;
    const std::wstring strSuffix = strName.substr(nAt + std::wcslen(L"\\Volume"));
    const std::wstring strBlock = L"\\BlockVolume";
    for (const VolumeMapEntry& entry : map) {
        if (!StartsWith(entry.strDevice, kDmVolumesPrefix))
            continue;
        size_t nBlock = entry.strDevice.find(strBlock);
        if (nBlock != std::wstring::npos && entry.strDevice.compare(nBlock + strBlock.size(), std::wstring::npos,
                                                                    strSuffix) == 0) {
            *pDevice = entry.strDevice;
            return true;
        }
    }
    return false;
}

std::vector<DriveLetterEntry> DriveLettersFromMask(DWORD dwMask)
{
    std::vector<DriveLetterEntry> letters(26);
    for (int i = 0; i < 26; ++i) {
        letters[i].strName = {static_cast<wchar_t>(L'A' + i), L':'};
        letters[i].bInUse = (dwMask >> i) & 1u;
    }
    return letters;
}

// ---------------------------------------------------------------------------
// VolumeControl
// ---------------------------------------------------------------------------

bool VolumeControl::Fail(DWORD nError)
{
    m_nLastError = nError;
    return false;
}

bool VolumeControl::Open(const std::wstring& strDevice)
{
    Close();
    HANDLE h = strDevice.empty() ? INVALID_HANDLE_VALUE
                                 : GetObjectVol()->OpenVolumeNt(strDevice.c_str(), GENERIC_READ | GENERIC_WRITE);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return Fail(ERROR_FILE_NOT_FOUND);
    m_h = h;
    m_strDevice = strDevice;
    uint32_t nBytes = 0;
    m_nSectorSize = GetSectorSize(&nBytes) ? nBytes : 512;
    m_nLastError = 0;
    return true;
}

bool VolumeControl::OpenByDosName(const std::wstring& strName)
{
    if (strName.empty() || strName.find(L'\\') != std::wstring::npos)
        return Fail(ERROR_INVALID_PARAMETER);
    std::wstring strDevice = ResolveOnce(L"\\GLOBAL??\\" + strName);
    if (strDevice.compare(0, 10, L"\\GLOBAL??\\") == 0)
        strDevice = ResolveOnce(L"\\??\\" + strName);
    if (strDevice.compare(0, 4, L"\\??\\") == 0)
        return Fail(ERROR_FILE_NOT_FOUND);
    return Open(strDevice);
}

bool VolumeControl::Close()
{
    if (m_h != INVALID_HANDLE_VALUE)
        PlatGetNtSpace()->Close(m_h);
    m_h = INVALID_HANDLE_VALUE;
    m_strDevice.clear();
    m_bLocked = false;
    return true;
}

bool VolumeControl::Read(void* pBuffer, uint32_t nBytes, uint64_t nSector)
{
    if (m_h == INVALID_HANDLE_VALUE)
        return Fail(ERROR_INVALID_HANDLE);
    if (!pBuffer || nBytes == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD dwDone = 0;
    if (!PlatSetFilePointerEx(m_h, static_cast<LONGLONG>(nSector * m_nSectorSize), nullptr, FILE_BEGIN) ||
        !PlatReadFile(m_h, pBuffer, nBytes, &dwDone) || dwDone != nBytes)
        return Fail(PlatGetLastError() ? PlatGetLastError() : ERROR_READ_FAULT);
    return true;
}

bool VolumeControl::Write(const void* pBuffer, uint32_t nBytes, uint64_t nSector)
{
    if (m_h == INVALID_HANDLE_VALUE)
        return Fail(ERROR_INVALID_HANDLE);
    if (!pBuffer || nBytes == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD dwDone = 0;
    if (!PlatSetFilePointerEx(m_h, static_cast<LONGLONG>(nSector * m_nSectorSize), nullptr, FILE_BEGIN) ||
        !PlatWriteFile(m_h, pBuffer, nBytes, &dwDone) || dwDone != nBytes)
        return Fail(PlatGetLastError() ? PlatGetLastError() : ERROR_WRITE_FAULT);
    return true;
}

bool VolumeControl::Control(DWORD dwCode)
{
    if (m_h == INVALID_HANDLE_VALUE)
        return Fail(ERROR_INVALID_HANDLE);
    DWORD dwReturned = 0;
    if (!PlatGetNtSpace()->IoControl(m_h, dwCode, nullptr, 0, nullptr, 0, &dwReturned))
        return Fail(PlatGetLastError() ? PlatGetLastError() : VOLCTL_ERROR_GEN_FAILURE);
    return true;
}

bool VolumeControl::Lock()
{
    if (!Control(FSCTL_LOCK_VOLUME))
        return false;
    m_bLocked = true;
    // Under the lock no one else has the volume open: its file system is let
    // go, so that the next mount reads what the sectors hold then.
    Control(FSCTL_DISMOUNT_VOLUME);
    return true;
}

bool VolumeControl::Unlock()
{
    if (!Control(FSCTL_UNLOCK_VOLUME))
        return false;
    m_bLocked = false;
    return true;
}

bool VolumeControl::Dismount()
{
    // A dismount without the lock would pull the file system from under
    // files that other programs hold open.
    if (!m_bLocked)
        return Lock();
    return Control(FSCTL_DISMOUNT_VOLUME);
}

bool VolumeControl::SetOffline()
{
    return Control(VOLCTL_IOCTL_VOLUME_OFFLINE);
}

bool VolumeControl::SetOnline()
{
    return Control(VOLCTL_IOCTL_VOLUME_ONLINE);
}

bool VolumeControl::GetDeviceNumber(uint32_t* pDisk)
{
    if (m_h == INVALID_HANDLE_VALUE)
        return Fail(ERROR_INVALID_HANDLE);
    int64_t nStart = -1;
    if (!GetObjectVol()->GetVolumePosition(m_strDevice.c_str(), pDisk, &nStart))
        return Fail(VOLCTL_ERROR_NOT_FOUND);
    return true;
}

bool VolumeControl::GetSectorSize(uint32_t* pBytes)
{
    uint32_t nDisk = 0;
    if (!GetDeviceNumber(&nDisk))
        return false;
    DiskControl disk;
    if (!disk.Open(nDisk) || !disk.GetSectorSize(pBytes))
        return Fail(disk.LastError() ? disk.LastError() : VOLCTL_ERROR_GEN_FAILURE);
    return true;
}

bool VolumeControl::GetPartitionInfo(VolumePartitionInfo* pInfo)
{
    if (m_h == INVALID_HANDLE_VALUE)
        return Fail(ERROR_INVALID_HANDLE);
    if (!GetVolumePartitionInfo(m_strDevice, pInfo))
        return Fail(VOLCTL_ERROR_NOT_FOUND);
    return true;
}

bool VolumeControl::GetDriveLetters(std::vector<DriveLetterEntry>* pLetters)
{
    DWORD dwMask = PlatGetLogicalDrives();
    if (dwMask == 0)
        return Fail(PlatGetLastError() ? PlatGetLastError() : VOLCTL_ERROR_GEN_FAILURE);
    *pLetters = DriveLettersFromMask(dwMask);
    return true;
}

bool VolumeControl::GetVolumeList(std::vector<VolumeMapEntry>* pMap)
{
    std::vector<std::pair<std::wstring, std::wstring>> links;
    if (!ListDosDevices(&links))
        return Fail(ERROR_PATH_NOT_FOUND);
    pMap->clear();
    for (const auto& link : links)
        AddVolumeMapLink(pMap, link.first, link.second);
    return true;
}

bool VolumeControl::FindInMap(const std::wstring& strDevice, VolumeMapEntry* pEntry)
{
    std::vector<VolumeMapEntry> map;
    if (!GetVolumeList(&map))
        return false;
    const VolumeMapEntry* pFound = FindVolumeMapEntry(map, strDevice);
    if (!pFound)
        return Fail(VOLCTL_ERROR_NOT_FOUND);
    *pEntry = *pFound;
    return true;
}

bool VolumeControl::GetVolumeGuidOfDevice(const std::wstring& strDevice, std::wstring* pName)
{
    VolumeMapEntry entry;
    if (!FindInMap(strDevice, &entry))
        return false;
    *pName = entry.strVolumeName;
    return true;
}

bool VolumeControl::GetStorageNameOfDevice(const std::wstring& strDevice, std::wstring* pName)
{
    VolumeMapEntry entry;
    if (!FindInMap(strDevice, &entry))
        return false;
    *pName = entry.strStorageName;
    return true;
}

bool VolumeControl::GetLetterOfDevice(const std::wstring& strDevice, std::wstring* pLetter)
{
    VolumeMapEntry entry;
    if (!FindInMap(strDevice, &entry))
        return false;
    if (entry.strLetter.empty())
        return Fail(VOLCTL_ERROR_NOT_FOUND);
    *pLetter = entry.strLetter;
    return true;
}

bool VolumeControl::GetSystemPartition(std::wstring* pDevice)
{
    std::vector<wchar_t> device(1024, 0);
    if (!GetObjectVol()->GetSystemVolumeDevice(device.data(), 1024))
        return Fail(ERROR_FILE_NOT_FOUND);
    *pDevice = device.data();
    return true;
}

bool VolumeControl::GetWindowsDevice(std::wstring* pDevice)
{
    std::wstring strWindows;
    if (!PlatGetNtSpace()->GetWindowsFolder(&strWindows) || strWindows.size() < 2 ||
        !IsLetterName(strWindows.substr(0, 2)))
        return Fail(ERROR_PATH_NOT_FOUND);
    std::vector<wchar_t> device(1024, 0);
    if (!GetObjectVol()->GetLetterDevice(device.data(), 1024, static_cast<wchar_t>(towupper(strWindows[0]))))
        return Fail(ERROR_FILE_NOT_FOUND);
    *pDevice = device.data();
    return true;
}

bool VolumeControl::GetDynamicVolume(const std::wstring& strName, std::wstring* pDevice)
{
    std::vector<VolumeMapEntry> map;
    if (!GetVolumeList(&map))
        return false;
    if (!FindDynamicVolumeDevice(map, strName, pDevice))
        return Fail(VOLCTL_ERROR_NOT_FOUND);
    return true;
}

bool VolumeControl::FindVolumeByPartition(const PartitionLocator& locator, std::wstring* pDevice)
{
    std::vector<VolumeMapEntry> map;
    if (!GetVolumeList(&map))
        return false;
    for (const VolumeMapEntry& entry : map) {
        VolumePartitionInfo info;
        if (GetVolumePartitionInfo(entry.strDevice, &info) && PartitionMatchesLocator(info, locator)) {
            *pDevice = entry.strDevice;
            return true;
        }
    }
    return Fail(VOLCTL_ERROR_NOT_FOUND);
}

bool VolumeControl::GetArcNameVolume(const VolumePartitionInfo& wanted, std::wstring* pArcName)
{
    std::vector<std::pair<std::wstring, std::wstring>> links;
    if (!ListDirectoryLinks(L"\\ArcName", &links))
        return Fail(ERROR_PATH_NOT_FOUND);
    for (const auto& link : links) {
        // An ARC name points at "\Device\HarddiskD\PartitionN", itself a
        // link to the volume.
        VolumePartitionInfo info;
        if (GetVolumePartitionInfo(ResolveOnce(link.second), &info) && info.nDiskNumber == wanted.nDiskNumber &&
            info.nStartingOffset == wanted.nStartingOffset) {
            *pArcName = link.first;
            return true;
        }
    }
    return Fail(VOLCTL_ERROR_NOT_FOUND);
}

bool VolumeControl::MountAt(const std::wstring& strDevice, const std::wstring& strLetter)
{
    if (!IsLetterName(strLetter))
        return Fail(ERROR_INVALID_PARAMETER);
    uint32_t nDisk = 0;
    int64_t nStart = -1;
    if (!GetObjectVol()->GetVolumePosition(strDevice.c_str(), &nDisk, &nStart) || nStart < 0)
        return Fail(ERROR_FILE_NOT_FOUND);
    if (!GetObjectVol()->MountAtLetter(static_cast<wchar_t>(towupper(strLetter[0])), nDisk, nStart))
        return Fail(PlatGetLastError() ? PlatGetLastError() : VOLCTL_ERROR_GEN_FAILURE);
    return true;
}

bool VolumeControl::Unmount(const std::wstring& strMountPoint)
{
    if (strMountPoint.empty())
        return Fail(ERROR_INVALID_PARAMETER);
    std::wstring strPoint = strMountPoint;
    if (strPoint.back() != L'\\')
        strPoint += L'\\';
    if (!PlatGetNtSpace()->DeleteMountPoint(strPoint.c_str()))
        return Fail(PlatGetLastError() ? PlatGetLastError() : VOLCTL_ERROR_GEN_FAILURE);
    return true;
}

}  // namespace NQBASE_STATIC

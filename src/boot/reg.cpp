#include "boot/reg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>

#include "baselib/diskctl.h"
#include "boot/hostedit.h"
#include "engine/report/logfile.h"
#include "ondisk/lebytes.h"
#include "ondisk/utf16le.h"
#include "platform/volfiles.h"

using namespace NQBASE_STATIC;

const wchar_t* const BOOT_EXECUTE_ENTRY = L"kvzx";
const wchar_t* const MOUNTED_DEVICES_KEY = L"MountedDevices";

namespace {

const char GPT_MOUNT_PREFIX[8] = {'D', 'M', 'I', 'O', ':', 'I', 'D', ':'};
const wchar_t* const DOS_DEVICES_PREFIX = L"\\DosDevices\\";
constexpr size_t DOS_DEVICES_PREFIX_LEN = 12;

bool RegStartsWithNoCase(const std::wstring& str, const std::wstring& strPrefix)
{
    return str.size() >= strPrefix.size() &&
           std::equal(strPrefix.begin(), strPrefix.end(), str.begin(), [](wchar_t a, wchar_t b) {
               return std::towupper(static_cast<wint_t>(a)) == std::towupper(static_cast<wint_t>(b));
           });
}

// The MBR form's byte offset read as the lookups do: divided by the bytes
// per sector.
bool MbrValueAtSector(const std::vector<uint8_t>& data, uint32_t nSignature, uint64_t nStart, uint32_t nBps)
{
    return data.size() >= MOUNT_VALUE_MBR_SIZE && GetLe32(data.data()) == nSignature && nBps != 0 &&
           GetLe64(data.data() + 4) / nBps == nStart;
}

std::string RegLogText(const std::wstring& str)
{
    std::string s;
    for (wchar_t ch : str)
        s += ch < 0x80 ? static_cast<char>(ch) : '?';
    return s;
}

using ValueRewrite = bool (*)(const std::vector<uint8_t>& data, std::vector<uint8_t>* pNew, const void* pCtx);

// Rewrites every value of the key that the rule changes. False when the key
// cannot be read or a rewrite was not written.
bool RewriteMountValues(IPlatHive* pHive, const std::wstring& strKey, ValueRewrite rule, const void* pCtx,
                        const char* pszWhere)
{
    std::vector<PlatHiveValue> values;
    const LONG nErr = pHive->ListValues(strKey, &values);
    if (nErr != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: Failed to RegOpenKeyEx in UpdateDosDevices (%s): %ld", ZX_LOC, pszWhere,
                              static_cast<long>(nErr));
        return false;
    }
    bool bAll = true;
    for (const PlatHiveValue& value : values) {
        std::vector<uint8_t> changed;
        if (!rule(value.data, &changed, pCtx))
            continue;
        const LONG nSet = pHive->SetValue(strKey, value.strName, value.nType, changed.data(), changed.size());
        if (nSet != ERROR_SUCCESS) {
            GetObjectLog()->Write("%s: Failed to RegSetValueEx in UpdateDosDevices (%s) for %s: %ld", ZX_LOC,
                                  pszWhere, RegLogText(value.strName).c_str(), static_cast<long>(nSet));
            bAll = false;
        }
    }
    return bAll;
}

struct PositionRule {
    uint32_t nOldSignature, nNewSignature;
    uint64_t nOldStart, nNewStart;
    uint32_t nBps;
};
struct GuidRule {
    const uint8_t* pSource;
    const uint8_t* pDest;
    uint32_t nDestSignature;
    uint64_t nDestOffset;
};
struct MbrRule {
    uint32_t nSourceSignature, nDestSignature;
    uint64_t nSourceOffset, nDestOffset;
    const uint8_t* pDest;
};

}  // namespace

std::wstring HiveHostPath(std::wstring strPath)
{
#ifndef _WIN32
    std::replace(strPath.begin(), strPath.end(), L'\\', L'/');
#endif
    return strPath;
}

std::wstring CurrentControlSet(IPlatHive* pHive)
{
    PlatHiveValue current;
    uint32_t nSet = 1;
    if (pHive->GetValue(L"Select", L"Current", &current) == ERROR_SUCCESS && current.data.size() >= 4 &&
        GetLe32(current.data.data()) >= 1 && GetLe32(current.data.data()) <= 999)
        nSet = GetLe32(current.data.data());
    wchar_t sz[32];
    std::swprintf(sz, 32, L"ControlSet%03u", nSet);
    return sz;
}

std::vector<uint8_t> MakeMbrMountValue(uint32_t nSignature, uint64_t nByteOffset)
{
    std::vector<uint8_t> v(MOUNT_VALUE_MBR_SIZE);
    PutLe32(&v[0], nSignature);
    PutLe64(&v[4], nByteOffset);
    return v;
}

std::vector<uint8_t> MakeGptMountValue(const uint8_t* pGuid)
{
    std::vector<uint8_t> v(MOUNT_VALUE_GPT_SIZE);
    std::memcpy(&v[0], GPT_MOUNT_PREFIX, 8);
    std::memcpy(&v[8], pGuid, 16);
    return v;
}

bool MountValueIsMbr(const std::vector<uint8_t>& data, uint32_t nSignature, uint64_t nByteOffset)
{
    return data.size() >= MOUNT_VALUE_MBR_SIZE && GetLe32(data.data()) == nSignature &&
           GetLe64(data.data() + 4) == nByteOffset;
}

bool MountValueIsGpt(const std::vector<uint8_t>& data, const uint8_t* pGuid)
{
    return data.size() >= MOUNT_VALUE_GPT_SIZE && std::memcmp(data.data(), GPT_MOUNT_PREFIX, 8) == 0 &&
           std::memcmp(data.data() + 8, pGuid, 16) == 0;
}

std::wstring DosDeviceValueName(wchar_t chLetter)
{
    return std::wstring(DOS_DEVICES_PREFIX) + static_cast<wchar_t>(std::towupper(static_cast<wint_t>(chLetter))) +
           L":";
}

wchar_t LetterOfDosDeviceName(const std::wstring& strName)
{
    if (!RegStartsWithNoCase(strName, DOS_DEVICES_PREFIX) || strName.size() <= DOS_DEVICES_PREFIX_LEN)
        return 0;
    const wchar_t ch = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(strName[DOS_DEVICES_PREFIX_LEN])));
    return ch >= L'A' && ch <= L'Z' ? ch : 0;
}

// ---- lookups ---------------------------------------------------------------

uint32_t CRegHelper::GetDiskSignature(int32_t nDisk)
{
    DiskControl disk;
    uint32_t nSignature = 0;
    if (nDisk < 0 || !disk.Open(static_cast<uint32_t>(nDisk)) || !disk.GetMbrSignature(&nSignature))
        return 0;
    return nSignature;
}

bool CRegHelper::UseDiskSectorSize(int32_t nDisk)
{
    DiskControl disk;
    uint32_t nBytes = 0;
    if (nDisk < 0 || !disk.Open(static_cast<uint32_t>(nDisk)) || !disk.GetSectorSize(&nBytes) || nBytes == 0) {
        GetObjectLog()->Write("%s: Failed to read the sector size of disk %d.", ZX_LOC, static_cast<int>(nDisk));
        return false;
    }
    m_nBytesPerSector = nBytes;
    return true;
}

bool CRegHelper::SetDriveLetter(IPlatHive* pHive, const std::wstring& strKey, int32_t nDisk, uint64_t nStart,
                                wchar_t chLetter)
{
    const uint32_t nSignature = GetDiskSignature(nDisk);
    if (nSignature == 0 || !UseDiskSectorSize(nDisk)) {
        GetObjectLog()->Write("%s: Failed to read disk %d in SetDriveLetter.", ZX_LOC, static_cast<int>(nDisk));
        return false;
    }
    return SetDriveLetter2(pHive, strKey, nSignature, nStart, chLetter);
}

bool CRegHelper::GetDriveLetter(IPlatHive* pHive, const std::wstring& strKey, wchar_t* pLetter, uint32_t nSignature,
                                uint64_t nStart)
{
    *pLetter = 0;
    std::vector<PlatHiveValue> values;
    if (pHive->ListValues(strKey, &values) != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: Failed to RegOpenKeyEx.", ZX_LOC);
        return false;
    }
    for (const PlatHiveValue& value : values) {
        const wchar_t ch = LetterOfDosDeviceName(value.strName);
        if (ch != 0 && MbrValueAtSector(value.data, nSignature, nStart, m_nBytesPerSector)) {
            *pLetter = ch;
            break;
        }
    }
    return true;
}

bool CRegHelper::IsExistSubKey(IPlatHive* pHive, const std::wstring& strKey, const std::wstring& strValue)
{
    if (pHive->KeyExists(strKey) != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: Failed to RegOpenKeyEx in IsExistSubKey.", ZX_LOC);
        return false;
    }
    PlatHiveValue value;
    if (pHive->GetValue(strKey, strValue, &value) != ERROR_SUCCESS)
        return false;
    return !value.data.empty();
}

bool CRegHelper::RegLogicalDriveLetters(IPlatHive* pHive, const std::wstring& strKey, wchar_t* pBuffer,
                                        size_t nChars)
{
    if (!pBuffer || nChars < 26)
        return false;
    std::vector<PlatHiveValue> values;
    if (pHive->ListValues(strKey, &values) != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: Failed to RegOpenKeyEx in RegLogicalDriveLetters.", ZX_LOC);
        return false;
    }
    std::fill(pBuffer, pBuffer + 26, L'\0');
    for (const PlatHiveValue& value : values) {
        const wchar_t ch = LetterOfDosDeviceName(value.strName);
        if (ch != 0 && value.strName.size() == DOS_DEVICES_PREFIX_LEN + 2 && value.strName.back() == L':' &&
            !value.data.empty())
            pBuffer[ch - L'A'] = ch;
    }
    return true;
}

bool CRegHelper::QueryDosDevicesData(IPlatHive* pHive, const std::wstring& strKey, wchar_t chLetter,
                                     uint32_t* pSignature, uint64_t* pStart)
{
    std::vector<PlatHiveValue> values;
    if (pHive->ListValues(strKey, &values) != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: Failed to RegOpenKeyEx in QueryDosDevicesData.", ZX_LOC);
        return false;
    }
    const std::wstring strName = DosDeviceValueName(chLetter);
    for (const PlatHiveValue& value : values) {
        if (RegStartsWithNoCase(value.strName, strName) && value.data.size() >= MOUNT_VALUE_MBR_SIZE &&
            m_nBytesPerSector != 0) {
            *pSignature = GetLe32(value.data.data());
            *pStart = GetLe64(value.data.data() + 4) / m_nBytesPerSector;
            break;
        }
    }
    return true;
}

bool CRegHelper::SetDriveLetter2(IPlatHive* pHive, const std::wstring& strKey, uint32_t nSignature, uint64_t nStart,
                                 wchar_t chLetter)
{
    chLetter = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(chLetter)));
    if (chLetter < L'A' || chLetter > L'Z' || m_nBytesPerSector == 0)
        return false;
    wchar_t chPresent = 0;
    if (!GetDriveLetter(pHive, strKey, &chPresent, nSignature, nStart)) {
        GetObjectLog()->Write("%s: Failed to GetDriveLetter in SetDriveLetter2.", ZX_LOC);
        return false;
    }
    if (chPresent == chLetter)
        return true;
    const std::vector<uint8_t> mine = MakeMbrMountValue(nSignature, nStart * m_nBytesPerSector);
    const std::wstring strWanted = DosDeviceValueName(chLetter);

    PlatHiveValue holder;
    // A holder that is this very partition (a second letter of it) is not moved.
    if (pHive->GetValue(strKey, strWanted, &holder) == ERROR_SUCCESS && !holder.data.empty() &&
        !MbrValueAtSector(holder.data, nSignature, nStart, m_nBytesPerSector)) {
        // The letter's holder moves to the first free letter from C on, with
        // its value as it is (MBR or GPT form). A holder that cannot move
        // keeps its letter and ours is not taken from it.
        wchar_t assigned[26];
        if (!RegLogicalDriveLetters(pHive, strKey, assigned, 26)) {
            GetObjectLog()->Write("%s: Failed to RegLogicalDriveLetters in SetDriveLetter2.", ZX_LOC);
            return false;
        }
        wchar_t chFree = 0;
        for (wchar_t ch = L'C'; ch <= L'Z' && chFree == 0; ++ch)
            if (assigned[ch - L'A'] == 0)
                chFree = ch;
        if (chFree == 0) {
            GetObjectLog()->Write("%s: No free letter for the holder of %c: in SetDriveLetter2.", ZX_LOC,
                                  static_cast<char>(chLetter));
            return false;
        }
        const LONG nErr = pHive->SetValue(strKey, DosDeviceValueName(chFree), holder.nType, holder.data.data(),
                                          holder.data.size());
        if (nErr != ERROR_SUCCESS) {
            GetObjectLog()->Write("%s: Failed to RegSetValueEx in SetDriveLetter2 (holder): %ld", ZX_LOC,
                                  static_cast<long>(nErr));
            return false;
        }
    }
    LONG nErr = pHive->SetValue(strKey, strWanted, PLAT_REG_BINARY, mine.data(), mine.size());
    if (nErr != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: Failed to RegSetValueEx in SetDriveLetter2: %ld", ZX_LOC, static_cast<long>(nErr));
        return false;
    }
    if (chPresent != 0) {
        nErr = pHive->DeleteValue(strKey, DosDeviceValueName(chPresent));
        if (nErr != ERROR_SUCCESS) {
            GetObjectLog()->Write("%s: The old letter %c: was not removed in SetDriveLetter2: %ld", ZX_LOC,
                                  static_cast<char>(chPresent), static_cast<long>(nErr));
            return false;
        }
    }
    return true;
}

// ---- rewriting forms ---------------------------------------------------------

bool CRegHelper::UpdateDosDevices(IPlatHive* pHive, const std::wstring& strKey, uint32_t nOldSignature,
                                  uint64_t nOldStart, uint32_t nNewSignature, uint64_t nNewStart)
{
    const PositionRule rule {nOldSignature, nNewSignature, nOldStart, nNewStart, m_nBytesPerSector};
    return RewriteMountValues(
        pHive, strKey,
        [](const std::vector<uint8_t>& data, std::vector<uint8_t>* pNew, const void* pCtx) {
            const auto* r = static_cast<const PositionRule*>(pCtx);
            if (!MbrValueAtSector(data, r->nOldSignature, r->nOldStart, r->nBps))
                return false;
            *pNew = MakeMbrMountValue(r->nNewSignature, r->nNewStart * r->nBps);
            return true;
        },
        &rule, "position");
}

bool CRegHelper::UpdateDosDevicesGptToGpt(IPlatHive* pHive, const std::wstring& strKey, const uint8_t* pSourceGuid,
                                          const uint8_t* pDestGuid)
{
    const GuidRule rule {pSourceGuid, pDestGuid, 0, 0};
    return RewriteMountValues(
        pHive, strKey,
        [](const std::vector<uint8_t>& data, std::vector<uint8_t>* pNew, const void* pCtx) {
            const auto* r = static_cast<const GuidRule*>(pCtx);
            if (!MountValueIsGpt(data, r->pSource))
                return false;
            *pNew = data;
            std::memcpy(pNew->data() + 8, r->pDest, 16);
            return true;
        },
        &rule, "GPT to GPT");
}

bool CRegHelper::UpdateDosDevicesGptToMbr(IPlatHive* pHive, const std::wstring& strKey, const uint8_t* pSourceGuid,
                                          uint32_t nDestSignature, uint64_t nDestStart)
{
    const GuidRule rule {pSourceGuid, nullptr, nDestSignature, nDestStart * m_nBytesPerSector};
    return RewriteMountValues(
        pHive, strKey,
        [](const std::vector<uint8_t>& data, std::vector<uint8_t>* pNew, const void* pCtx) {
            const auto* r = static_cast<const GuidRule*>(pCtx);
            if (!MountValueIsGpt(data, r->pSource))
                return false;
            *pNew = MakeMbrMountValue(r->nDestSignature, r->nDestOffset);
            return true;
        },
        &rule, "GPT to MBR");
}

bool CRegHelper::UpdateDosDevicesMbrToGpt(IPlatHive* pHive, const std::wstring& strKey, uint32_t nSourceSignature,
                                          uint64_t nSourceStart, const uint8_t* pDestGuid)
{
    const MbrRule rule {nSourceSignature, 0, nSourceStart * m_nBytesPerSector, 0, pDestGuid};
    return RewriteMountValues(
        pHive, strKey,
        [](const std::vector<uint8_t>& data, std::vector<uint8_t>* pNew, const void* pCtx) {
            const auto* r = static_cast<const MbrRule*>(pCtx);
            if (!MountValueIsMbr(data, r->nSourceSignature, r->nSourceOffset))
                return false;
            *pNew = MakeGptMountValue(r->pDest);
            return true;
        },
        &rule, "MBR to GPT");
}

bool CRegHelper::UpdateDosDevicesMbrToMbr(IPlatHive* pHive, const std::wstring& strKey, uint32_t nSourceSignature,
                                          uint32_t nDestSignature, uint64_t nSourceStart, uint64_t nDestStart)
{
    const MbrRule rule {nSourceSignature, nDestSignature, nSourceStart * m_nBytesPerSector,
                        nDestStart * m_nBytesPerSector, nullptr};
    return RewriteMountValues(
        pHive, strKey,
        [](const std::vector<uint8_t>& data, std::vector<uint8_t>* pNew, const void* pCtx) {
            const auto* r = static_cast<const MbrRule*>(pCtx);
            if (!MountValueIsMbr(data, r->nSourceSignature, r->nSourceOffset))
                return false;
            *pNew = data;
            PutLe32(pNew->data(), r->nDestSignature);
            PutLe64(pNew->data() + 4, r->nDestOffset);
            return true;
        },
        &rule, "MBR to MBR");
}

bool CRegHelper::UpdateDosDevicesFromHiveFile(const std::wstring& strHiveFile, const RegPartLocator& source,
                                              const RegPartLocator& dest, int nKind)
{
    std::unique_ptr<IPlatHive> pHive;
    const LONG nErr = PlatOpenHiveFile(HiveHostPath(strHiveFile), true, &pHive);
    if (nErr != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: %s: Failed to LoadHive: %ld", ZX_LOC, RegLogText(strHiveFile).c_str(),
                              static_cast<long>(nErr));
        return false;
    }
    const int32_t nSizeDisk = nKind == Migrate_GPT2MBR ? dest.nDisk : source.nDisk;
    if (nSizeDisk >= 0 && nKind >= Migrate_GPT2MBR && nKind <= Migrate_MBR2MBR && nKind != Migrate_GPT2GPT &&
        !UseDiskSectorSize(nSizeDisk))
        return false;
    bool bDone = true;
    switch (nKind) {
    case Migrate_GPT2MBR:
        bDone = UpdateDosDevicesGptToMbr(pHive.get(), MOUNTED_DEVICES_KEY, source.guid, dest.nSignature,
                                         dest.nStartSector);
        break;
    case Migrate_GPT2GPT:
        bDone = UpdateDosDevicesGptToGpt(pHive.get(), MOUNTED_DEVICES_KEY, source.guid, dest.guid);
        break;
    case Migrate_MBR2GPT:
        bDone = UpdateDosDevicesMbrToGpt(pHive.get(), MOUNTED_DEVICES_KEY, source.nSignature, source.nStartSector,
                                         dest.guid);
        break;
    case Migrate_MBR2MBR:
        bDone = UpdateDosDevicesMbrToMbr(pHive.get(), MOUNTED_DEVICES_KEY, source.nSignature, dest.nSignature,
                                         source.nStartSector, dest.nStartSector);
        break;
    default:
        return true;
    }
    if (!bDone)
        return false;
    const LONG nCommit = pHive->Commit();
    if (nCommit != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: RegFlushKey Failed: %ld", ZX_LOC, static_cast<long>(nCommit));
        return false;
    }
    return true;
}

bool CRegHelper::UpdateDosDevicesMbrToGpt(uint32_t nSignature, uint64_t nStart, const uint8_t* pGuid,
                                          const std::wstring& strHiveFile)
{
    std::unique_ptr<IPlatHive> pHive;
    const LONG nErr = PlatOpenHiveFile(HiveHostPath(strHiveFile), true, &pHive);
    if (nErr != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: Load hive failed: %ld", ZX_LOC, static_cast<long>(nErr));
        return false;
    }
    if (!UpdateDosDevicesMbrToGpt(pHive.get(), MOUNTED_DEVICES_KEY, nSignature, nStart, pGuid))
        return false;
    return pHive->Commit() == ERROR_SUCCESS;
}

// ---- boot-execute list -------------------------------------------------------

std::vector<std::wstring> SplitMultiString(const std::vector<uint8_t>& data)
{
    const std::wstring str = Utf16LeDecode(data.data(), data.size() & ~size_t {1});
    std::vector<std::wstring> entries;
    size_t nFrom = 0;
    while (nFrom < str.size()) {
        size_t nEnd = str.find(L'\0', nFrom);
        if (nEnd == std::wstring::npos)
            nEnd = str.size();
        if (nEnd > nFrom)
            entries.push_back(str.substr(nFrom, nEnd - nFrom));
        nFrom = nEnd + 1;
    }
    return entries;
}

std::vector<uint8_t> JoinMultiString(const std::vector<std::wstring>& entries)
{
    std::wstring str;
    for (const std::wstring& entry : entries) {
        str += entry;
        str += L'\0';
    }
    str += L'\0';
    return Utf16LeEncode(str);
}

std::vector<std::wstring> NormalBootExecute(const std::vector<std::wstring>& entries)
{
    std::vector<std::wstring> rest;
    for (const std::wstring& entry : entries)
        if (entry != BOOT_EXECUTE_ENTRY)
            rest.push_back(entry);
    const auto carries = [](const std::wstring& entry) { return entry.find(BOOT_EXECUTE_ENTRY) != std::wstring::npos; };
    if (std::none_of(rest.begin(), rest.end(), carries))
        return rest;
    std::vector<std::wstring> normal {BOOT_EXECUTE_ENTRY};
    for (const std::wstring& entry : rest)
        if (!carries(entry))
            normal.push_back(entry);
    return normal;
}

bool CRegHelper::UpdateRegistry(IPlatHive* pHive, const std::wstring& strKey)
{
    if (pHive->KeyExists(strKey) != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: Failed to RegOpenKeyExW in UpdateRegistry.", ZX_LOC);
        return false;
    }
    PlatHiveValue value;
    const LONG nErr = pHive->GetValue(strKey, L"BootExecute", &value);
    if (nErr == ERROR_FILE_NOT_FOUND) {
        value.nType = PLAT_REG_MULTI_SZ;
        value.data.clear();
    } else if (nErr != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: Failed to RegQueryValueExW in UpdateRegistry: %ld", ZX_LOC,
                              static_cast<long>(nErr));
        return false;
    }
    const std::vector<std::wstring> entries = SplitMultiString(value.data);
    const std::vector<std::wstring> normal = NormalBootExecute(entries);
    if (nErr == ERROR_SUCCESS && normal == entries)
        return true;
    const std::vector<uint8_t> data = JoinMultiString(normal);
    return pHive->SetValue(strKey, L"BootExecute", value.nType, data.data(), data.size()) == ERROR_SUCCESS;
}

// ---- the moved-Windows fix-up ------------------------------------------------

std::wstring CRegHelper::FindWindowsFolder(IPlatVolFiles* pFiles, const std::wstring& strVolumeRoot)
{
    static const wchar_t* const kFolders[] = {L"Windows", L"WinNT"};
    static const wchar_t* const kSystemFiles[] = {L"ntdll.dll", L"kernel32.dll", L"user32.dll", L"gdi32.dll",
                                                  L"ntoskrnl.exe"};
    for (const wchar_t* pszFolder : kFolders) {
        const std::wstring strFolder = PlatJoinPath(strVolumeRoot, pszFolder);
        DWORD dwAttr = 0;
        if (!pFiles->GetAttributes(strFolder + L"\\System32\\config\\SYSTEM", &dwAttr) ||
            (dwAttr & PLAT_ATTR_DIRECTORY) != 0)
            continue;
        for (const wchar_t* pszFile : kSystemFiles)
            if (!pFiles->GetAttributes(strFolder + L"\\System32\\" + pszFile, &dwAttr))
                return {};
        return strFolder;
    }
    return {};
}

unsigned CRegHelper::FixMovedWindows(const std::wstring& strVolumeRoot, int32_t nOldDisk, uint64_t nOldStart,
                                     int32_t nNewDisk, uint64_t nNewStart, bool bBootExecute)
{
    const std::wstring strFolder = FindWindowsFolder(PlatGetVolFiles(), strVolumeRoot);
    if (strFolder.empty())
        return REG_FIX_NO_WINDOWS;
    if (!UseDiskSectorSize(nOldDisk))
        return REG_FIX_DISK_FAILED;
    const uint32_t nOldSignature = GetDiskSignature(nOldDisk);
    const uint32_t nNewSignature = GetDiskSignature(nNewDisk);
    if (nOldSignature == 0 || nNewSignature == 0) {
        GetObjectLog()->Write("%s: Failed to read a disk signature in SetPartitionPos (disks %d, %d).", ZX_LOC,
                              static_cast<int>(nOldDisk), static_cast<int>(nNewDisk));
        return REG_FIX_DISK_FAILED;
    }
    unsigned nResult = REG_FIX_DONE;
    const auto edit = [&](const std::wstring& strHive) {
        std::unique_ptr<IPlatHive> pHive;
        const LONG nErr = PlatOpenHiveFile(strHive, true, &pHive);
        if (nErr != ERROR_SUCCESS) {
            GetObjectLog()->Write("%s: Failed to LoadHive: %ld", ZX_LOC, static_cast<long>(nErr));
            nResult = REG_FIX_LOAD_FAILED;
            return false;
        }
        nResult = REG_FIX_WRITE_FAILED;
        if (!UpdateDosDevices(pHive.get(), MOUNTED_DEVICES_KEY, nOldSignature, nOldStart, nNewSignature, nNewStart))
            return false;
        if (bBootExecute) {
            // Only the control set the hive boots with carries our entry.
            const std::wstring strKey = CurrentControlSet(pHive.get()) + L"\\Control\\Session Manager";
            if (pHive->KeyExists(strKey) == ERROR_SUCCESS && !UpdateRegistry(pHive.get(), strKey)) {
                GetObjectLog()->Write("%s: BootExecute of %s not written.", ZX_LOC, RegLogText(strKey).c_str());
                return false;
            }
        }
        const LONG nCommit = pHive->Commit();
        if (nCommit != ERROR_SUCCESS) {
            GetObjectLog()->Write("%s: RegFlushKey Failed: %ld", ZX_LOC, static_cast<long>(nCommit));
            return false;
        }
        nResult = REG_FIX_DONE;
        return true;
    };
    switch (EditSeamFileOnHost(strFolder + L"\\System32\\config\\SYSTEM", edit)) {
    case HostEditResult::Done:
        return REG_FIX_DONE;
    case HostEditResult::Missing:
        return REG_FIX_LOAD_FAILED;
    case HostEditResult::EditFailed:
        return nResult == REG_FIX_DONE ? REG_FIX_WRITE_FAILED : nResult;
    case HostEditResult::WriteFailed:
        break;
    }
    return REG_FIX_WRITE_FAILED;
}

unsigned CRegHelper::SetPartitionPos(const std::wstring& strVolumeRoot, int32_t nOldDisk, uint64_t nOldStart,
                                     int32_t nNewDisk, uint64_t nNewStart)
{
    return FixMovedWindows(strVolumeRoot, nOldDisk, nOldStart, nNewDisk, nNewStart, false);
}

unsigned CRegHelper::SetPartitionPosAndBootExecute(const std::wstring& strVolumeRoot, int32_t nOldDisk,
                                                   uint64_t nOldStart, int32_t nNewDisk, uint64_t nNewStart)
{
    return FixMovedWindows(strVolumeRoot, nOldDisk, nOldStart, nNewDisk, nNewStart, true);
}

#include "boot/targetfix.h"

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "baselib/diskctl.h"
#include "baselib/volumectl.h"
#include "boot/bcdfile.h"
#include "boot/hostedit.h"
#include "boot/reg.h"
#include "engine/report/logfile.h"
#include "ondisk/lebytes.h"
#include "ondisk/setupdata.h"
#include "ondisk/utf16le.h"
#include "platform/hive.h"
#include "platform/textconv.h"
#include "platform/volfiles.h"

using namespace NQBASE_STATIC;

const wchar_t* const BOOT_TIME_PROGRAM = L"kvzx.exe";
const wchar_t* const BOOT_TIME_DRIVER = L"kvzx.sys";
const wchar_t* const INSTALL_UNINSTALL_KEY = L"Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kavro Zeltrix_is1";

namespace {

// PE image headers:
//   DOS header      0x3C e_lfanew (u32): offset of the NT headers
//   NT headers      0 "PE\0\0", 4 file header (20 bytes), 24 optional header
//   file header     0 Machine (u16), 18 Characteristics (u16)
//   optional header 0 Magic (0x10B 32-bit, 0x20B 64-bit),
//                   40 MajorOperatingSystemVersion, 42 Minor (u16 each)
constexpr size_t PE_LFANEW = 0x3C;
constexpr size_t PE_FILE_HEADER = 4;
constexpr size_t PE_FH_MACHINE = 0;
constexpr size_t PE_FH_CHARACTERISTICS = 18;
constexpr size_t PE_OPTIONAL = 24;
constexpr size_t PE_OPT_MAJOR_OS = 40;
constexpr size_t PE_OPT_MINOR_OS = 42;
constexpr uint16_t PE_CHAR_32BIT_MACHINE = 0x0100;
constexpr uint16_t PE_MAGIC_32 = 0x10B;
constexpr uint16_t PE_MAGIC_64 = 0x20B;
constexpr uint16_t PE_MACHINE_I386 = 0x14C;
constexpr uint16_t PE_MACHINE_AMD64 = 0x8664;
// More than any header we read; a boot-time program is far smaller.
constexpr uint64_t TARGET_FILE_LIMIT = 64ull << 20;

// Runs the change on the target's SYSTEM hive, opened for writing; the file
// changes only when the change succeeded and committed.
bool EditTargetHive(const std::wstring& strRoot, const std::function<LONG(IPlatHive*)>& change)
{
    const auto edit = [&](const std::wstring& strHive) {
        std::unique_ptr<IPlatHive> pHive;
        LONG nErr = PlatOpenHiveFile(strHive, true, &pHive);
        if (nErr == ERROR_SUCCESS)
            nErr = change(pHive.get());
        if (nErr == ERROR_SUCCESS)
            nErr = pHive->Commit();
        if (nErr != ERROR_SUCCESS)
            GetObjectLog()->Write("%s: The target's SYSTEM hive was not changed: %ld", ZX_LOC, static_cast<long>(nErr));
        return nErr == ERROR_SUCCESS;
    };
    return EditSeamFileOnHost(PlatJoinPath(strRoot, L"Windows\\System32\\config\\SYSTEM"), edit) ==
           HostEditResult::Done;
}

bool IsOurBootEntry(const std::wstring& strEntry)
{
    const std::wstring strOurs = BOOT_EXECUTE_ENTRY;
    return strEntry == strOurs || strEntry.rfind(strOurs + L" ", 0) == 0;
}

using BootListEdit = std::vector<std::wstring> (*)(const std::vector<std::wstring>&);

// Edits the BootExecute list of the current control set and commits the
// hive; 0 with the file as it was on any failure.
int EditTargetBootExecute(const std::wstring& strRoot, BootListEdit edit)
{
    return EditTargetHive(strRoot, [edit](IPlatHive* pHive) {
        const std::wstring strKey = CurrentControlSet(pHive) + L"\\Control\\Session Manager";
        PlatHiveValue value;
        value.nType = PLAT_REG_MULTI_SZ;
        LONG nErr = pHive->GetValue(strKey, L"BootExecute", &value);
        if (nErr == ERROR_FILE_NOT_FOUND)
            nErr = pHive->KeyExists(strKey);
        if (nErr != ERROR_SUCCESS)
            return nErr;
        const std::vector<uint8_t> data = JoinMultiString(edit(SplitMultiString(value.data)));
        return pHive->SetValue(strKey, L"BootExecute", value.nType, data.data(), data.size());
    }) ? 1 : 0;
}

std::vector<std::wstring> WithoutOurEntries(const std::vector<std::wstring>& entries)
{
    std::vector<std::wstring> out;
    for (const std::wstring& entry : entries)
        if (!IsOurBootEntry(entry))
            out.push_back(entry);
    return out;
}

std::vector<std::wstring> WithOurEntryLast(const std::vector<std::wstring>& entries)
{
    std::vector<std::wstring> out = WithoutOurEntries(entries);
    out.push_back(BOOT_EXECUTE_ENTRY);
    return out;
}

}  // namespace

bool ReadPeFacts(const uint8_t* p, size_t n, bool* p64, uint16_t* pMachine, uint32_t* pMajor, uint32_t* pMinor)
{
    if (n < PE_LFANEW + 4 || p[0] != 'M' || p[1] != 'Z')
        return false;
    const uint64_t nNt = GetLe32(p + PE_LFANEW);
    if (nNt + PE_OPTIONAL + PE_OPT_MINOR_OS + 2 > n || std::memcmp(p + nNt, "PE\0\0", 4) != 0)
        return false;
    const uint8_t* pFile = p + nNt + PE_FILE_HEADER;
    const uint8_t* pOpt = p + nNt + PE_OPTIONAL;
    const uint16_t nMagic = GetLe16(pOpt);
    const bool b32 = (GetLe16(pFile + PE_FH_CHARACTERISTICS) & PE_CHAR_32BIT_MACHINE) != 0;
    // The two marks of the image's width must agree.
    if ((b32 && nMagic != PE_MAGIC_32) || (!b32 && nMagic != PE_MAGIC_64))
        return false;
    *p64 = !b32;
    *pMachine = GetLe16(pFile + PE_FH_MACHINE);
    *pMajor = GetLe16(pOpt + PE_OPT_MAJOR_OS);
    *pMinor = GetLe16(pOpt + PE_OPT_MINOR_OS);
    return true;
}

int IsWindows64(const std::wstring& strVolumeRoot, uint32_t* pMajor, uint32_t* pMinor)
{
    std::vector<uint8_t> bytes;
    if (!ReadSeamFile(PlatJoinPath(strVolumeRoot, L"Windows\\System32\\ntdll.dll"), &bytes, TARGET_FILE_LIMIT)) {
        DWORD dwAttr = 0;
        return PlatGetVolFiles()->GetAttributes(PlatJoinPath(strVolumeRoot, L"Windows\\SysWOW64"), &dwAttr) &&
                       (dwAttr & PLAT_ATTR_DIRECTORY) != 0
                   ? 1
                   : 0;
    }
    bool b64 = false;
    uint16_t nMachine = 0;
    uint32_t nMajor = 0;
    uint32_t nMinor = 0;
    if (!ReadPeFacts(bytes.data(), bytes.size(), &b64, &nMachine, &nMajor, &nMinor)) {
        GetObjectLog()->Write("%s: The target's ntdll.dll is no PE image.", ZX_LOC);
        return 0;
    }
    *pMajor = nMajor;
    *pMinor = nMinor;
    return b64 ? 1 : 0;
}

std::wstring BootTimeSourceFolder(bool b64, uint32_t nMajor)
{
    if (nMajor >= 6)
        return b64 ? L"native\\wlh\\amd64\\fre" : L"native\\wlh\\x86\\fre";
    return b64 ? L"native\\wnet\\amd64\\fre" : L"native\\w2k\\x86\\fre";
}

int WriteTargetMountedDevices(const std::wstring& strVolumeRoot, int32_t nDisk, uint64_t nStartSector)
{
    std::vector<uint8_t> value;
    {
        DiskControl disk;
        int32_t nStyle = -1;
        uint32_t nBps = 0;
        uint32_t nSignature = 0;
        uint8_t guid[16] = {};
        if (nDisk < 0 || !disk.Open(static_cast<uint32_t>(nDisk)) || !disk.GetPartitionStyle(&nStyle) ||
            !disk.GetSectorSize(&nBps)) {
            GetObjectLog()->Write("%s DiskIndex:%d BootStartSector:%llu", ZX_LOC, static_cast<int>(nDisk),
                                  static_cast<unsigned long long>(nStartSector));
            return 0;
        }
        if (nStyle == 0 && disk.GetMbrSignature(&nSignature))
            value = MakeMbrMountValue(nSignature, nStartSector * nBps);
        else if (nStyle == 1 && disk.GetGptPartitionGuid(nStartSector, guid))
            value = MakeGptMountValue(guid);
        if (value.empty()) {
            GetObjectLog()->Write("%s DiskIndex:%d BootStartSector:%llu", ZX_LOC, static_cast<int>(nDisk),
                                  static_cast<unsigned long long>(nStartSector));
            return 0;
        }
    }
    const bool bDone = EditTargetHive(strVolumeRoot, [&value](IPlatHive* pHive) {
        LONG nErr = pHive->CreateKey(MOUNTED_DEVICES_KEY);
        if (nErr == ERROR_SUCCESS)
            nErr = pHive->SetValue(MOUNTED_DEVICES_KEY, DosDeviceValueName(L'C'), PLAT_REG_BINARY, value.data(),
                                   value.size());
        return nErr;
    });
    if (!bDone) {
        GetObjectLog()->Write("%s DiskIndex:%d BootStartSector:%llu", ZX_LOC, static_cast<int>(nDisk),
                              static_cast<unsigned long long>(nStartSector));
        return 0;
    }
    return 1;
}

int ClearOfflineBootExecute(const std::wstring& strVolumeRoot)
{
    return EditTargetBootExecute(strVolumeRoot, WithoutOurEntries);
}

int CleanTargetBootExecute(const std::wstring& strVolumeRoot)
{
    const std::wstring strProgram = PlatJoinPath(strVolumeRoot, std::wstring(L"Windows\\") + BOOT_TIME_PROGRAM);
    IPlatVolFiles* pFiles = PlatGetVolFiles();
    DWORD dwAttr = 0;
    if (pFiles->GetAttributes(strProgram, &dwAttr)) {
        if ((dwAttr & PLAT_ATTR_READONLY) != 0)
            pFiles->SetAttributes(strProgram, dwAttr & ~PLAT_ATTR_READONLY);
        if (!pFiles->DeleteFile(strProgram)) {
            GetObjectLog()->Write("%s: The boot-time program of the target was not deleted.", ZX_LOC);
            return 0;
        }
    }
    return EditTargetBootExecute(strVolumeRoot, WithoutOurEntries);
}

int FindInstallFolder(IPlatHive* pSoftware, const std::wstring& strVolumeRoot, std::wstring* pFolder)
{
    uint32_t nMajor = 0;
    uint32_t nMinor = 0;
    const std::wstring strKey =
        std::wstring(IsWindows64(strVolumeRoot, &nMajor, &nMinor) == 1 ? L"Wow6432Node\\" : L"") +
        INSTALL_UNINSTALL_KEY;
    PlatHiveValue uninstall;
    if (!pSoftware || pSoftware->GetValue(strKey, L"UninstallString", &uninstall) != ERROR_SUCCESS ||
        uninstall.nType != PLAT_REG_SZ || uninstall.data.size() > 1024) {
        GetObjectLog()->Write("%s: The target Windows records no uninstaller of ours.", ZX_LOC);
        return 0;
    }
    PlatHiveValue setup;
    if (pSoftware->GetValue(strKey, L"SetupData", &setup) != ERROR_SUCCESS)
        setup.data.clear();
    std::wstring strUninstall = Utf16LeDecode(uninstall.data.data(), uninstall.data.size());
    strUninstall.resize(std::wcslen(strUninstall.c_str()));
    // The installer keeps the path in quotes.
    if (!strUninstall.empty() && strUninstall[0] == L'"')
        strUninstall.erase(0, 1);
    // "X:\folder\uninstaller": the folder, kept apart from its drive.
    const size_t nLast = strUninstall.rfind(L'\\');
    if (nLast == std::wstring::npos || strUninstall.size() < 3 || strUninstall[1] != L':' || nLast < 2) {
        GetObjectLog()->Write("%s: The uninstaller's path of the target names no folder.", ZX_LOC);
        return 0;
    }
    const std::wstring strInside = strUninstall.substr(2, nLast - 1);  // "\folder\"
    const std::wstring strOnTarget =
        strInside.size() > 1 ? PlatJoinPath(strVolumeRoot, strInside.substr(1, strInside.size() - 2)) : strVolumeRoot;
    DWORD dwAttr = 0;
    if (PlatGetVolFiles()->GetAttributes(strOnTarget, &dwAttr) && (dwAttr & PLAT_ATTR_DIRECTORY) != 0) {
        *pFolder = strOnTarget;
        return 1;
    }
    // The program was installed on another volume of that Windows.
    const SetupVolumeId id = DecodeSetupData(setup.data.data(), setup.data.size());
    PartitionLocator locator;
    locator.nStyle = id.bGpt ? VOLUME_STYLE_GPT : VOLUME_STYLE_MBR;
    locator.nByteOffset = static_cast<int64_t>(id.nByteOffset);
    locator.nSignature = id.nSignature;
    std::memcpy(locator.diskGuid, id.diskGuid, sizeof(locator.diskGuid));
    VolumeControl volumes;
    std::wstring strDevice;
    std::wstring strLetter;
    if (!volumes.FindVolumeByPartition(locator, &strDevice) || !volumes.GetLetterOfDevice(strDevice, &strLetter) ||
        strLetter.size() < 2) {
        GetObjectLog()->Write("%s: Our installation volume of the target has no drive letter.", ZX_LOC);
        return 0;
    }
    *pFolder = strLetter.substr(0, 2) + strInside;
    return 1;
}

int CopyBootTimeProgramToTarget(const std::wstring& strVolumeRoot)
{
    std::wstring strInstall;
    int nFound = 0;
    const HostEditResult read = EditSeamFileOnHost(
        PlatJoinPath(strVolumeRoot, L"Windows\\System32\\config\\SOFTWARE"), [&](const std::wstring& strHost) {
            std::unique_ptr<IPlatHive> pHive;
            if (PlatOpenHiveFile(strHost, false, &pHive) == ERROR_SUCCESS)
                nFound = FindInstallFolder(pHive.get(), strVolumeRoot, &strInstall);
            // Nothing was changed: the working copy goes back as it came.
            return true;
        });
    if (read != HostEditResult::Done || !nFound) {
        GetObjectLog()->Write("%s: No installation folder of ours on the target; no boot-time program copied.",
                              ZX_LOC);
        return 0;
    }
    uint32_t nMajor = 0;
    uint32_t nMinor = 0;
    const bool b64 = IsWindows64(strVolumeRoot, &nMajor, &nMinor) == 1;
    const std::wstring strFrom = PlatJoinPath(strInstall, BootTimeSourceFolder(b64, nMajor));
    const uint16_t nWantMachine = b64 ? PE_MACHINE_AMD64 : PE_MACHINE_I386;
    struct {
        const wchar_t* pszName;
        const wchar_t* pszTarget;
        std::vector<uint8_t> bytes;
    } files[] = {{BOOT_TIME_PROGRAM, L"Windows", {}}, {BOOT_TIME_DRIVER, L"Windows\\System32", {}}};
    // Every source is read and checked before anything is written.
    for (auto& file : files) {
        bool bFile64 = false;
        uint16_t nMachine = 0;
        uint32_t nMaj = 0;
        uint32_t nMin = 0;
        if (!ReadSeamFile(PlatJoinPath(strFrom, file.pszName), &file.bytes, TARGET_FILE_LIMIT) ||
            !ReadPeFacts(file.bytes.data(), file.bytes.size(), &bFile64, &nMachine, &nMaj, &nMin) ||
            bFile64 != b64 || nMachine != nWantMachine) {
            GetObjectLog()->Write("%s: The boot-time file %s of our program is missing or not for this Windows.",
                                  ZX_LOC, PlatWideToUtf8(file.pszName).c_str());
            return 0;
        }
    }
    for (const auto& file : files) {
        const std::wstring strTo = PlatJoinPath(PlatJoinPath(strVolumeRoot, file.pszTarget), file.pszName);
        if (!WriteSeamFile(strTo, file.bytes)) {
            GetObjectLog()->Write("%s: The boot-time file %s was not copied into the target.", ZX_LOC, PlatWideToUtf8(file.pszName).c_str());
            return 0;
        }
    }
    return EditTargetBootExecute(strVolumeRoot, WithOurEntryLast);
}

int ChangeBcdFileOnVolume(const std::wstring& strVolumeRoot, uint32_t nBytesPerSector, uint32_t nOldSignature,
                          uint64_t nOldStart, uint32_t nNewSignature, uint64_t nNewStart)
{
    int nResult = 1;
    for (const wchar_t* pszStore : {L"EFI\\Microsoft\\Boot\\BCD", L"Boot\\BCD"}) {
        const std::wstring strStore = PlatJoinPath(strVolumeRoot, pszStore);
        DWORD dwAttr = 0;
        if (!PlatGetVolFiles()->GetAttributes(strStore, &dwAttr))
            continue;
        const HostEditResult result = EditSeamFileOnHost(strStore, [&](const std::wstring& strHost) {
            CBcdFile store(nBytesPerSector);
            return store.UpdateBcd(strHost, nOldSignature, nOldStart, nNewSignature, nNewStart);
        });
        if (result != HostEditResult::Done) {
            GetObjectLog()->Write("%s: Change bcd file failed (%s).", ZX_LOC, PlatWideToUtf8(pszStore).c_str());
            nResult = 0;
        }
    }
    return nResult;
}

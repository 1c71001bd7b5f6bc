#include "engine/winsvc/sys.h"

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <map>
#include <mutex>
#include <string>

#include "engine/report/logfile.h"
#include "platform/device.h"
#include "platform/image/imagedisks.h"
#include "platform/image/imagesystem.h"
#include "platform/ntspace.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "engine/winsvc/symlink.h"
#include "engine/winsvc/cnvfat.h"
#include "engine/winsvc/winchk.h"

namespace {

std::atomic<ISys*> g_pSysReplacement {nullptr};

// The device numbers found during a scan (CDiskNumberScan), for the image
// disk list they were found under.
std::mutex g_drScanMutex;
int g_nDrScans = 0;
uint64_t g_nDrScanList = 0;
std::map<uint32_t, uint32_t> g_mapDrScan;

// Build from which a Windows counts as Windows 11.
constexpr DWORD kWindows11Build = 22000;

std::wstring Lower(std::wstring str)
{
    for (wchar_t& c : str)
        c = static_cast<wchar_t>(towlower(c));
    return str;
}

// The decimal number that starts at p; -1 when p holds no digit.
int32_t LeadingNumber(const wchar_t* p)
{
    int32_t n = 0;
    int nDigits = 0;
    // Nine digits cannot overflow; a device number never has that many.
    for (; nDigits < 9 && *p >= L'0' && *p <= L'9'; ++p, ++nDigits)
        n = n * 10 + (*p - L'0');
    return nDigits == 0 ? -1 : n;
}

// pszPrefix, the number, pszSuffix, into a buffer of 64.
void DiskObjectName(wchar_t (&szName)[64], const wchar_t* pszPrefix, uint32_t nDisk, const wchar_t* pszSuffix)
{
    wchar_t* p = PlatPutText(szName, pszPrefix);
    p = PlatPutDecimal(p, nDisk);
    *PlatPutText(p, pszSuffix) = L'\0';
}

bool LoadHive(IPlatNtSpace* pNt, const std::wstring& strKey, const std::wstring& strFile)
{
    // Loading a hive needs both; a token without them fails at the load.
    pNt->EnablePrivilege(PLAT_SE_RESTORE_PRIVILEGE);
    pNt->EnablePrivilege(PLAT_SE_BACKUP_PRIVILEGE);
    if (pNt->LoadHive(strKey.c_str(), strFile.c_str()) != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: Failed to LoadHive.", ZX_LOC);
        return false;
    }
    return true;
}

bool UnloadHive(IPlatNtSpace* pNt, const std::wstring& strKey)
{
    pNt->EnablePrivilege(PLAT_SE_RESTORE_PRIVILEGE);
    pNt->EnablePrivilege(PLAT_SE_BACKUP_PRIVILEGE);
    if (pNt->UnloadHive(strKey.c_str()) != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: Failed to UnloadHive.", ZX_LOC);
        return false;
    }
    return true;
}

// Major, minor and build from RtlGetNtVersionNumbers; on failure the reason
// is printed and false returned.
bool NtVersionNumbers(IPlatNtSpace* pNt, DWORD* pMajor, DWORD* pMinor, DWORD* pBuild)
{
    PlatNtVersionResult result = pNt->GetNtVersionNumbers(pMajor, pMinor, pBuild);
    if (result == PlatNtVersion_NoLibrary)
        std::printf("Failed to load ntdll.dll\n");
    else if (result == PlatNtVersion_NoFunction)
        std::printf("Failed to get RtlGetNtVersionNumbers\n");
    return result == PlatNtVersion_Ok;
}

void VersionInfo(IPlatNtSpace* pNt, DWORD* pMajor, DWORD* pMinor, DWORD* pBuild)
{
    DWORD nMajor = 0, nMinor = 0, nBuild = 0;
    if (pNt->GetVersionInfo(&nMajor, &nMinor, &nBuild)) {
        *pMajor = nMajor;
        *pMinor = nMinor;
        *pBuild = nBuild;
    }
}

} // namespace

int CSys::QueryVolumeSizes(HANDLE h, uint64_t* pAvailable, uint64_t* pTotal, uint64_t* pFree)
{
    IPlatNtSpace* pNt = PlatGetNtSpace();
    PlatFsSize size;
    auto bytes = [&size](int64_t nUnits) {
        return static_cast<uint64_t>(nUnits) * size.nSectorsPerUnit * size.nBytesPerSector;
    };
    if (pFree && PlatNtSuccess(pNt->QueryFsSize(h, true, &size))) {
        if (pAvailable)
            *pAvailable = bytes(size.nCallerAvailableUnits);
        if (pTotal)
            *pTotal = bytes(size.nTotalUnits);
        *pFree = bytes(size.nActualAvailableUnits);
        return 1;
    }
    size = PlatFsSize();
    if (!PlatNtSuccess(pNt->QueryFsSize(h, false, &size)))
        return 0;
    if (pAvailable)
        *pAvailable = bytes(size.nCallerAvailableUnits);
    if (pTotal)
        *pTotal = bytes(size.nTotalUnits);
    if (pFree)
        *pFree = bytes(size.nCallerAvailableUnits);
    return 1;
}

int CSys::LoadDrive()
{
    IPlatNtSpace* pNt = PlatGetNtSpace();
    if (!pNt->EnablePrivilege(PLAT_SE_LOAD_DRIVER_PRIVILEGE)) {
        GetObjectLog()->Write("%s: Failed to EnablePrivilege(SE_LOAD_DRIVER_PRIVILEGE) in LoadDrive.", ZX_LOC);
        return 0;
    }
    LONG nStatus = pNt->LoadDriver(kDriverServiceKey);
    if (PlatNtSuccess(nStatus) || nStatus == PLAT_STATUS_IMAGE_ALREADY_LOADED)
        return 1;
    GetObjectLog()->Write("%s: Failed to NtLoadDriver.", ZX_LOC);
    return 0;
}

int CSys::UnloadDrive()
{
    if (PlatNtSuccess(PlatGetNtSpace()->UnloadDriver(kDriverServiceKey)))
        return 1;
    GetObjectLog()->Write("%s: Failed to NtUnloadDriver.", ZX_LOC);
    return 0;
}

CDiskNumberScan::CDiskNumberScan()
{
    PlatBeginImageScan();
    std::lock_guard<std::mutex> lock(g_drScanMutex);
    if (g_nDrScans++ == 0)
        g_mapDrScan.clear();
}

CDiskNumberScan::~CDiskNumberScan()
{
    {
        std::lock_guard<std::mutex> lock(g_drScanMutex);
        if (--g_nDrScans == 0)
            g_mapDrScan.clear();
    }
    PlatEndImageScan();
}

uint32_t CSys::GetDiskDrNumber(uint32_t nDisk)
{
    const uint64_t nList = PlatGetImageListGeneration();
    {
        std::lock_guard<std::mutex> lock(g_drScanMutex);
        if (g_nDrScans > 0) {
            if (nList != g_nDrScanList) {
                g_mapDrScan.clear();
                g_nDrScanList = nList;
            }
            auto it = g_mapDrScan.find(nDisk);
            if (it != g_mapDrScan.end())
                return it->second;
        }
    }
    const uint32_t nDr = LookUpDiskDrNumber(nDisk);
    std::lock_guard<std::mutex> lock(g_drScanMutex);
    if (g_nDrScans > 0 && nList == g_nDrScanList)
        g_mapDrScan[nDisk] = nDr;
    return nDr;
}

uint32_t CSys::LookUpDiskDrNumber(uint32_t nDisk)
{
    ISymLink* pLink = CreateObjectSymLink();
    if (!pLink)
        return 0xFFFFFFFFu;
    int32_t nDr = -1;
    wchar_t szName[64];
    DiskObjectName(szName, L"\\Device\\Harddisk", nDisk, L"\\Partition0");
    // The partition-0 link points at the disk's device object "...\DRn".
    wchar_t szTarget[128] = {};
    if (pLink->SymLimkToTarget(szTarget, 128, szName)) {
        if (const wchar_t* pDr = std::wcsstr(szTarget, L"\\DR"))
            nDr = LeadingNumber(pDr + 3);
    }
    // Otherwise the disk's object directory holds the device object "DRn".
    if (nDr < 0) {
        DiskObjectName(szName, L"\\Device\\Harddisk", nDisk, L"");
        wchar_t szEntry[128] = {};
        uint32_t nContext = 0;
        HANDLE hDirectory = pLink->QueryFirstDirectoryItem(szName, szEntry, 128, &nContext);
        if (hDirectory != INVALID_HANDLE_VALUE) {
            do {
                if (towupper(szEntry[0]) == L'D' && towupper(szEntry[1]) == L'R' && std::wcslen(szEntry) < 6)
                    nDr = LeadingNumber(szEntry + 2);
            } while (nDr < 0 && pLink->QueryNextDirectoryItem(szEntry, 128, &nContext, hDirectory));
            pLink->CloseDirectory(hDirectory);
        }
    }
    pLink->ReleaseObject();
    return static_cast<uint32_t>(nDr);
}

namespace {
std::atomic<bool> g_bBeforeWindows {false};
}  // namespace

bool RunsBeforeWindows()
{
    return g_bBeforeWindows.load();
}

CBeforeWindowsScope::CBeforeWindowsScope() : m_bPrevious(g_bBeforeWindows.exchange(true)) {}

CBeforeWindowsScope::~CBeforeWindowsScope()
{
    g_bBeforeWindows.store(m_bPrevious);
}

int CSys::IsWinPE()
{
    // Every thread that races here computes the same answer.
    if (m_bWinPEValid)
        return m_bWinPE;
    IPlatNtSpace* pNt = PlatGetNtSpace();
    int32_t bWinPE = 0;
    std::wstring strWindows;
    wchar_t chDrive = pNt->GetWindowsFolder(&strWindows) && !strWindows.empty() ? strWindows[0] : L'C';
    std::wstring strFirst = L"C:\\Windows\\System32\\ntdll.dll";
    std::wstring strSecond = L"C:\\WinNT\\System32\\ntdll.dll";
    strFirst[0] = strSecond[0] = chDrive;
    if (!pNt->FileExists(strFirst.c_str()) && !pNt->FileExists(strSecond.c_str())) {
        bWinPE = 1;
    } else {
        PlatRegKey hKey = nullptr;
        std::wstring strOptions;
        if (pNt->RegOpen(L"System\\CurrentControlSet\\Control", false, &hKey) == ERROR_SUCCESS) {
            if (pNt->RegQueryString(hKey, L"SystemStartOptions", 1024, &strOptions) != ERROR_SUCCESS)
                strOptions.clear();
            pNt->RegClose(hKey);
        }
        strOptions = Lower(strOptions);
        bWinPE = strOptions.find(L"winpe") != std::wstring::npos || strOptions.find(L".wim") != std::wstring::npos;
    }
    m_bWinPE = bWinPE;
    m_bWinPEValid = 1;
    return bWinPE;
}

int CSys::StartCheckDisk(uint32_t nDisk, int64_t nStartSector, int32_t nFileSystem, uint32_t nOption,
                         CheckDiskCallback pfnCallback, void* pData)
{
    CWinchk check(static_cast<int32_t>(nDisk), static_cast<uint64_t>(nStartSector), nFileSystem,
                  nOption ? 1 : 0);
    return check.StartCheck(pfnCallback, pData);
}

void CSys::StopCheckDisk()
{
    CWinchk::StopCheck();
}

std::wstring GetSystemFolder()
{
    std::wstring strWindows;
    if (!PlatGetNtSpace()->GetWindowsFolder(&strWindows) || strWindows.empty())
        return std::wstring();
    if (strWindows.back() == L'\\' || strWindows.back() == L'/')
        strWindows.pop_back();
    return strWindows + PLAT_PATH_SEP_W + L"System32";
}

int CSys::ConvertToNtfs(uint32_t nDisk, int64_t nStartSector, const wchar_t* pszLabel, ConvertCallback pfnCallback,
                        void* pData)
{
    // The tool works on a mounted volume, which an image disk never has;
    // only a stand-in of the tool (a Windows folder of the test's own) speaks
    // to an image volume.
    if (PlatIsImageMode() && !PlatImageWindowsStandsIn()) {
        GetObjectLog()->Write("%s: Converting FAT to NTFS needs Windows' conversion tool and a mounted volume; "
                              "disk %u is an image disk.",
                              ZX_LOC, nDisk);
        return 0;
    }
    CCnvfat convert(nDisk, static_cast<uint64_t>(nStartSector), pszLabel);
    return convert.StartConvert(pfnCallback, pData);
}

void CSys::StopConvert()
{
    CCnvfat::StopConvertProcesses();
}

int CSys::IsServerSystem(wchar_t chLetter)
{
    IPlatNtSpace* pNt = PlatGetNtSpace();
    std::wstring strWindows;
    for (const wchar_t* pszFolder : {L"C:\\Windows", L"C:\\WinNT"}) {
        std::wstring str = pszFolder;
        str[0] = chLetter;
        if (pNt->FileExists((str + L"\\System32\\Config\\System").c_str())) {
            strWindows = str;
            break;
        }
    }
    if (strWindows.empty())
        return 0;
    std::wstring strKey;
    for (int n = 1; n <= 10 && strKey.empty(); ++n) {
        std::wstring strName = L"TempSystem" + std::to_wstring(n);
        if (LoadHive(pNt, strName, strWindows + L"\\System32\\Config\\System"))
            strKey = strName;
    }
    // Nothing was loaded, so nothing of ours is there to read or unload.
    if (strKey.empty())
        return 0;

    // The control set Windows boots with is named by Select\Current; the
    // other numbered sets are older copies.
    DWORD dwCurrent = 1;
    PlatRegKey hKey = nullptr;
    if (pNt->RegOpen((strKey + L"\\Select").c_str(), true, &hKey) == ERROR_SUCCESS) {
        DWORD dw = 0;
        if (pNt->RegQueryDword(hKey, L"Current", &dw) == ERROR_SUCCESS && dw >= 1 && dw <= 999)
            dwCurrent = dw;
        pNt->RegClose(hKey);
    }
    wchar_t szPath[96];
    std::swprintf(szPath, 96, L"%ls\\ControlSet%03u\\Control\\ProductOptions", strKey.c_str(),
                  static_cast<unsigned>(dwCurrent));
    if (pNt->RegOpen(szPath, true, &hKey) != ERROR_SUCCESS) {
        UnloadHive(pNt, strKey);
        return 0;
    }
    std::wstring strType;
    bool bServer = pNt->RegQueryString(hKey, L"ProductType", 512, &strType) == ERROR_SUCCESS &&
                   (strType == L"LanmanNT" || strType == L"ServerNT");
    pNt->RegClose(hKey);
    UnloadHive(pNt, strKey);
    return bServer ? 1 : 0;
}

DWORD CSys::GetOsBuildNumber()
{
    IPlatNtSpace* pNt = PlatGetNtSpace();
    PlatRegKey hKey = nullptr;
    if (pNt->RegOpen(L"Software\\Microsoft\\Windows NT\\CurrentVersion", false, &hKey) != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: Failed to open key", ZX_LOC);
        return 0;
    }
    std::wstring strBuild;
    LONG nErr = pNt->RegQueryString(hKey, L"CurrentBuildNumber", 64, &strBuild);
    if (nErr != ERROR_SUCCESS)
        nErr = pNt->RegQueryString(hKey, L"CurrentBuildNumber", 64, &strBuild);
    pNt->RegClose(hKey);
    if (nErr != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: Failed to get current os build version. %d", ZX_LOC, static_cast<int>(nErr));
        return 0;
    }
    int32_t nBuild = LeadingNumber(strBuild.c_str());
    if (nBuild < 0)
        nBuild = 0;
    GetObjectLog()->Write("%s: Build Number: %d", ZX_LOC, static_cast<int>(nBuild));
    return static_cast<DWORD>(nBuild);
}

int CSys::IsWindows10()
{
    IPlatNtSpace* pNt = PlatGetNtSpace();
    DWORD nMajor = 0, nMinor = 0, nBuild = 0;
    bool bHave = false;
    // Server editions and Windows 11 builds report through the version call;
    // the native numbers are taken for everything else.
    if (!DetechServerOS() && GetOsBuildNumber() < kWindows11Build)
        bHave = NtVersionNumbers(pNt, &nMajor, &nMinor, &nBuild);
    if (!bHave)
        VersionInfo(pNt, &nMajor, &nMinor, &nBuild);
    std::printf("Current os version: %d.%d BuildID: %d\n", static_cast<int>(nMajor), static_cast<int>(nMinor),
                static_cast<int>(nBuild));
    bool bWin10 = nMajor >= 10;
    std::fputs(bWin10 ? "Current OS is win10.\n" : "Current OS is not win10.\n", stdout);
    return bWin10 ? 1 : 0;
}

int CSys::IsWindows11()
{
    IPlatNtSpace* pNt = PlatGetNtSpace();
    DWORD nMajor = 0, nMinor = 0, nBuild = 0;
    if (!NtVersionNumbers(pNt, &nMajor, &nMinor, &nBuild))
        VersionInfo(pNt, &nMajor, &nMinor, &nBuild);
    nBuild = GetOsBuildNumber();
    std::printf("Current os version: %d.%d BuildID: %d\n", static_cast<int>(nMajor), static_cast<int>(nMinor),
                static_cast<int>(nBuild));
    bool bWin11 = nMajor >= 10 && nBuild >= kWindows11Build;
    std::fputs(bWin11 ? "Current OS is win11.\n" : "Current OS is not win11.\n", stdout);
    return bWin11 ? 1 : 0;
}

ISys* GetObjectSys()
{
    if (ISys* p = g_pSysReplacement.load())
        return p;
    static CSys s_sys;
    return &s_sys;
}

ISys* SetObjectSys(ISys* pSys)
{
    return g_pSysReplacement.exchange(pSys);
}

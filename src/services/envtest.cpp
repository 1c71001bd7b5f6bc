#include "services/envtest.h"

#include <cstdlib>
#include <string>

#include "engine/core/engine.h"
#include "engine/ops/opthelp.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/vol.h"
#include "platform/osenv.h"
#include "platform/plainfile.h"
#include "platform/sysinfo.h"

namespace {

constexpr DWORD kRegSz = 1;
constexpr DWORD kRegDword = 4;

bool Version(PlatOsVersion* pVersion)
{
    return PlatGetOsEnv()->GetVersionEx(pVersion, false);
}

// The 32-bit number of a REG_DWORD value; false when missing or of another form.
bool ReadDword(const wchar_t* pszName, DWORD* pValue)
{
    PlatRegValue value;
    if (PlatGetOsEnv()->ReadCurrentVersionValue(pszName, 4, &value) != 1 || value.dwType != kRegDword ||
        value.vecData.size() != 4)
        return false;
    *pValue = value.vecData[0] | (value.vecData[1] << 8) | (value.vecData[2] << 16) | (DWORD(value.vecData[3]) << 24);
    return true;
}

// A REG_SZ value as narrow text, up to its terminator.
std::string RegText(const PlatRegValue& value)
{
    std::string str;
    for (size_t i = 0; i + 1 < value.vecData.size(); i += 2) {
        const uint16_t ch = static_cast<uint16_t>(value.vecData[i] | (value.vecData[i + 1] << 8));
        if (!ch)
            break;
        str += ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    return str;
}

bool VolumeGuid(uint32_t nDisk, int64_t nStartSector, wchar_t* pszGuid, uint32_t nCapacity)
{
    return GetObjectVol()->GetVolumeGuid(pszGuid, nCapacity, nDisk, nStartSector) != 0;
}

struct Win10_1703Cache {
    bool bBuildRead = false;
    int32_t nBuild = 0;
    bool bVistaRead = false;
    bool bVista = false;
};
Win10_1703Cache g_cache1703;

bool IsVersion5(IPart* pPart, bool bAnyMinor)
{
    uint32_t nMajor = 0;
    uint32_t nMinor = 0;
    if (pPart) {
        IDisk* pDisk = pPart->GetDisk();
        if (!pDisk || !GetSysVerFromVolume(&nMajor, &nMinor, static_cast<uint32_t>(pDisk->GetDiskIndex()),
                                           pPart->GetStartSector()))
            return false;
    } else {
        PlatOsVersion v;
        if (!Version(&v))
            return false;
        nMajor = v.dwMajor;
        nMinor = v.dwMinor;
    }
    return nMajor == 5 && (bAnyMinor || nMinor <= 1);
}

} // namespace

BOOL IsVista()
{
    PlatOsVersion v;
    Version(&v);
    return v.dwMajor > 5 ? TRUE : FALSE;
}

int IsNonZeroMinorVersion()
{
    PlatOsVersion v;
    Version(&v);
    if (v.dwMajor < 6)
        return -1;
    return v.dwMinor != 0 ? 1 : 0;
}

BOOL IsWin8()
{
    PlatOsVersion v;
    if (!Version(&v)) {
        GetObjectLog()->Write("%s: Failed to GetVersionEx in IsWin8.", ZX_LOC);
        return FALSE;
    }
    return v.dwMajor > 6 || (v.dwMajor == 6 && v.dwMinor > 1) ? TRUE : FALSE;
}

BOOL IsWin10()
{
    IPlatOsEnv* pEnv = PlatGetOsEnv();
    PlatOsVersion v;
    if (!pEnv->GetVersionEx(&v, false)) {
        GetObjectLog()->Write("%s: Failed to GetVersionEx in IsWin10. %d", ZX_LOC, static_cast<int>(PlatGetLastError()));
        return FALSE;
    }
    PlatRegValue product;
    const int nProduct = pEnv->ReadCurrentVersionValue(L"ProductName", 256, &product);
    if (nProduct < 0) {
        GetObjectLog()->Write("%s: Failed to RegOpenKeyA in IsWin10.", ZX_LOC);
        return FALSE;
    }
    if (nProduct == 0)
        GetObjectLog()->Write("%s: Failed to RegQueryValueExA in IsWin10. %d", ZX_LOC, 2);
    GetObjectLog()->Write("%s: %s in IsWin10Home.", ZX_LOC, nProduct > 0 ? RegText(product).c_str() : "");
    DWORD dwMajor = 0;
    if (ReadDword(L"CurrentMajorVersionNumber", &dwMajor))
        return dwMajor > 9 ? TRUE : FALSE;
    return v.dwMajor > 9 ? TRUE : FALSE;
}

int32_t GetCurrentBuild()
{
    PlatRegValue value;
    const int nRead = PlatGetOsEnv()->ReadCurrentVersionValue(L"CurrentBuild", 32, &value);
    if (nRead < 0)
        return 0;
    if (nRead == 0) {
        GetObjectLog()->Write("%s: Query CurrentBuild error.", ZX_LOC);
        return 0;
    }
    if (value.dwType != kRegSz)
        return 0;
    return std::atoi(RegText(value).c_str());
}

BOOL IsWin10_1703()
{
    if (!g_cache1703.bBuildRead) {
        g_cache1703.bBuildRead = true;
        g_cache1703.nBuild = GetCurrentBuild();
    }
    if (!g_cache1703.bVistaRead) {
        g_cache1703.bVistaRead = true;
        g_cache1703.bVista = IsVista() != FALSE;
    }
    if (!g_cache1703.bVista) {
        ZX_CHECK_FAILED("bIsVista", 0);
        return FALSE;
    }
    if (g_cache1703.nBuild > 15062)
        return TRUE;
    ZX_CHECK_FAILED("BuildID>=15063", 0);
    return FALSE;
}

void ResetWin10_1703ForTest()
{
    g_cache1703 = Win10_1703Cache();
}

BOOL IsWin2kOrXP(IPart* pPart)
{
    return IsVersion5(pPart, false) ? TRUE : FALSE;
}

BOOL IsWin5x(IPart* pPart)
{
    return IsVersion5(pPart, true) ? TRUE : FALSE;
}

BOOL IsOs64Bit()
{
    WORD wArch = 0;
    if (!PlatGetOsEnv()->GetNativeArchitecture(&wArch)) {
        GetObjectLog()->Write("%s: GetNativeSystemInfo == NULL(Is Windows 2000)", ZX_LOC);
        return FALSE;
    }
    if (wArch != PLAT_ARCH_AMD64)
        return FALSE;
    GetObjectLog()->Write("%s: 64-bit operating system.", ZX_LOC);
    return TRUE;
}

BOOL IsPart64BitWindows(IPart* pPart)
{
    if (!pPart)
        return IsOs64Bit();
    wchar_t szGuid[128] = L"";
    IDisk* pDisk = pPart->GetDisk();
    if (!pDisk || !VolumeGuid(static_cast<uint32_t>(pDisk->GetDiskIndex()), pPart->GetStartSector(), szGuid, 128)) {
        GetObjectLog()->Write("%s: GetVolumeGuid failed.", ZX_LOC);
        return FALSE;
    }
    return PlatPathExists(std::wstring(L"\\\\?\\Volume") + szGuid + L"\\Windows\\SysWOW64") ? TRUE : FALSE;
}

BOOL HasWow64Directory()
{
    return PlatGetOsEnv()->HasWow64Directory() ? TRUE : FALSE;
}

BOOL IsServerOrDc()
{
    IPlatOsEnv* pEnv = PlatGetOsEnv();
    PlatOsVersion v;
    if (!pEnv->GetVersionEx(&v, true)) {
        pEnv->GetVersionEx(&v, false);
        return FALSE;
    }
    if (v.dwPlatformId != 2)
        return FALSE;
    return v.nProductType == 3 || v.nProductType == 2 ? TRUE : FALSE;
}

BOOL IsNtPlatform()
{
    return PlatGetOsEnv()->IsNtPlatform() ? TRUE : FALSE;
}

BOOL IsSafeMode()
{
    return PlatGetOsEnv()->GetCleanBoot() != 0 ? TRUE : FALSE;
}

BOOL IsUserAdmin()
{
    return PlatGetOsEnv()->IsAdminToken() ? TRUE : FALSE;
}

BOOL IsDpi120()
{
    return PlatGetOsEnv()->GetScreenDpiX() == 120 ? TRUE : FALSE;
}

BOOL IsDpiAbove120()
{
    return PlatGetOsEnv()->GetScreenDpiX() > 120 ? TRUE : FALSE;
}

int GetSysVerFromVolume(uint32_t* pMajor, uint32_t* pMinor, uint32_t nDisk, int64_t nStartSector)
{
    wchar_t szGuid[MAX_PATH] = L"";
    if (!VolumeGuid(nDisk, nStartSector, szGuid, MAX_PATH)) {
        ZX_CHECK_FAILED("pVol->GetVolumeGuid(tcsGuid, MAX_PATH, DiskIndex, StartSec)", 0);
        return 0;
    }
    const std::wstring strRoot = std::wstring(L"\\\\?\\Volume") + szGuid;
    if (GetSysVerFromPEFile(pMajor, pMinor, (strRoot + L"\\Windows\\System32\\Ntdll.dll").c_str()))
        return 1;
    if (GetSysVerFromPEFile(pMajor, pMinor, (strRoot + L"\\Winnt\\System32\\Ntdll.dll").c_str()))
        return 1;
    ZX_CHECK_FAILED("GetSysVerFromPEFile(Maj, Min, tcsPath)", 0);
    return 0;
}

uint32_t GetPartWinMajorVer(uint32_t nDisk, int64_t nStartSector)
{
    uint32_t nMajor = 0;
    uint32_t nMinor = 0;
    if (!GetSysVerFromVolume(&nMajor, &nMinor, nDisk, nStartSector)) {
        ZX_CHECK_FAILED("GetSysVerFromPEFile(Maj, Min, DiskIndex, StartSec)", 0);
        return 0;
    }
    return nMajor;
}

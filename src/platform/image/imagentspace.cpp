// The namespace of image mode: a Windows 10 installed on C: (a volume of the
// host, on none of the image disks) with the image disks attached. The image
// disks have their disk objects and device numbers, so the disk driver's
// names resolve, but no partition of theirs is a mounted volume.
#include <cwctype>

#include "platform/device.h"
#include "platform/image/imagestate.h"
#include "platform/ntspace_mem.h"

namespace {

// "\Device\HarddiskN" followed by exactly strRest (ignoring case) -> N.
bool ParseDiskName(const std::wstring& strName, const wchar_t* pszRest, uint32_t* pDisk)
{
    const std::wstring strPrefix = L"\\device\\harddisk";
    if (strName.size() <= strPrefix.size())
        return false;
    for (size_t i = 0; i < strPrefix.size(); ++i)
        if (static_cast<wchar_t>(towlower(strName[i])) != strPrefix[i])
            return false;
    size_t i = strPrefix.size();
    uint32_t n = 0;
    size_t nDigits = 0;
    for (; i < strName.size() && iswdigit(strName[i]) && nDigits < 4; ++i, ++nDigits)
        n = n * 10 + static_cast<uint32_t>(strName[i] - L'0');
    if (nDigits == 0)
        return false;
    std::wstring strRest = strName.substr(i);
    std::wstring strWanted = pszRest;
    if (strRest.size() != strWanted.size())
        return false;
    for (size_t k = 0; k < strRest.size(); ++k)
        if (towlower(strRest[k]) != towlower(strWanted[k]))
            return false;
    *pDisk = n;
    return true;
}


class CImageNtSpace final : public CMemNtSpace {
public:
    CImageNtSpace()
    {
        m_bImageDisks = true;
        m_bMountManager = false;
        AddDirectory(L"\\GLOBAL??");
        AddDevice(L"\\Device\\HarddiskVolume1");
        SetLetter(L'C', L"\\Device\\HarddiskVolume1");
        SetVolumeGuid(L"\\Device\\HarddiskVolume1", L"{6a1e0c4f-0000-0000-0000-100000000000}");
        AddFile(L"C:\\Windows\\System32\\ntdll.dll");
        SetRegString(L"Software\\Microsoft\\Windows NT\\CurrentVersion", L"CurrentBuildNumber", L"19045");
        SetRegString(L"Software\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName", L"Windows 10 Pro");
        SetRegString(L"System\\CurrentControlSet\\Control", L"SystemStartOptions", L" NOEXECUTE=OPTIN");
        SetRegString(L"System\\Setup", L"SystemPartition", L"\\Device\\HarddiskVolume1");
    }

    // The major version is the one image mode reports everywhere (a test may
    // choose it, PlatSetOsMajorVersionForTest).
    PlatNtVersionResult GetNtVersionNumbers(DWORD* pMajor, DWORD* pMinor, DWORD* pBuild) override
    {
        PlatNtVersionResult result = CMemNtSpace::GetNtVersionNumbers(pMajor, pMinor, pBuild);
        if (result == PlatNtVersion_Ok)
            *pMajor = ImageOsMajorVersion();
        return result;
    }

    // The running Windows' folder: "C:\Windows" of the fixed system, or a
    // folder of the host that ZELTRIX_WINDOWS names, so that what the
    // program leaves in its Windows folder (the hand-off file, the SYSTEM
    // hive under System32\config) can be made and judged by the tests.
    bool GetWindowsFolder(std::wstring* pPath) override
    {
        std::wstring strFolder;
        if (ImageReadEnvironment(L"ZELTRIX_WINDOWS", &strFolder) && !strFolder.empty()) {
            *pPath = strFolder;
            return true;
        }
        return CMemNtSpace::GetWindowsFolder(pPath);
    }

    // The host's mount points are not ours to change.
    BOOL SetMountPoint(const wchar_t* pszMountPoint, const wchar_t* pszVolume) override
    {
        PlatSetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    BOOL DeleteMountPoint(const wchar_t* pszMountPoint) override
    {
        PlatSetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }

protected:
    bool DynamicLink(const std::wstring& strName, std::wstring* pTarget) override
    {
        uint32_t nDisk = 0;
        if (!ParseDiskName(strName, L"\\Partition0", &nDisk))
            return false;
        int32_t nDr = PlatGetDiskDrNumber(nDisk);
        if (nDr < 0)
            return false;
        *pTarget = L"\\Device\\Harddisk" + std::to_wstring(nDisk) + L"\\DR" + std::to_wstring(nDr);
        return true;
    }

    bool DynamicDirectory(const std::wstring& strName, std::vector<DirEntry>* pEntries) override
    {
        uint32_t nDisk = 0;
        if (!ParseDiskName(strName, L"", &nDisk))
            return false;
        int32_t nDr = PlatGetDiskDrNumber(nDisk);
        if (nDr < 0)
            return false;
        pEntries->push_back({L"DR" + std::to_wstring(nDr), L"Device"});
        pEntries->push_back({L"Partition0", L"SymbolicLink"});
        return true;
    }
};

} // namespace

IPlatNtSpace* PlatGetImageNtSpace()
{
    static CImageNtSpace s_space;
    return &s_space;
}

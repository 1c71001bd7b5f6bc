#include "baselib/bcdstore.h"

namespace NQBASE_STATIC {

namespace {

const wchar_t* const VOLUME_DEVICE = L"\\Device\\HarddiskVolume";

}  // namespace

bool FindSystemStore(const std::vector<LoadedHive>& hives, const std::wstring& strSystemDevice, bool bSystemIsMbr,
                     BcdStoreInfo* pInfo)
{
    if (strSystemDevice.empty())
        return false;
    const std::wstring strFile = strSystemDevice + (bSystemIsMbr ? L"\\Boot\\BCD" : L"\\EFI\\Microsoft\\Boot\\BCD");
    const LoadedHive* pMatch = nullptr;
    for (const LoadedHive& hive : hives)
        if (hive.strFile == strFile)
            pMatch = &hive;
    if (!pMatch)
        return false;
    const size_t nSlash = pMatch->strKeyPath.rfind(L'\\');
    if (nSlash == std::wstring::npos || nSlash + 1 == pMatch->strKeyPath.size())
        return false;
    const size_t nDevice = strFile.find(VOLUME_DEVICE);
    if (nDevice == std::wstring::npos)
        return false;
    const size_t nPath = strFile.find(L'\\', nDevice + std::wstring(VOLUME_DEVICE).size());
    if (nPath == std::wstring::npos)
        return false;
    BcdStoreInfo info;
    info.strStoreKey = pMatch->strKeyPath.substr(nSlash + 1);
    info.strDevice = strFile.substr(0, nPath);
    info.strPath = strFile.substr(nPath);
    *pInfo = info;
    return true;
}

bool FindStoreKeyOfVolume(const std::vector<LoadedHive>& hives, const std::wstring& strVolume, int32_t nStyle,
                          std::wstring* pKey)
{
    if (strVolume.empty() || (nStyle != 0 && nStyle != 1))
        return false;
    const std::wstring strFile = strVolume + (nStyle == 0 ? L"\\Boot\\BCD" : L"\\EFI\\Microsoft\\Boot\\BCD");
    for (const LoadedHive& hive : hives) {
        if (hive.strFile.find(L"BCD") == std::wstring::npos || hive.strFile != strFile)
            continue;
        const size_t nSlash = hive.strKeyPath.rfind(L'\\');
        if (nSlash == std::wstring::npos)
            continue;
        *pKey = hive.strKeyPath.substr(nSlash + 1);
        return true;
    }
    return false;
}

}  // namespace NQBASE_STATIC

#include "baselib/bcdstore.h"

#include <algorithm>
#include <cwchar>

#include "baselib/regkeyctl.h"
#include "baselib/volumectl.h"

namespace NQBASE_STATIC {

namespace {

// The hives the registry has loaded, with the files they were loaded from.
bool ListLoadedHives(std::vector<LoadedHive>* pHives)
{
    RegKeyControl key;
    std::vector<std::wstring> names;
    std::vector<std::wstring> files;
    if (!key.OpenKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\hivelist", true))
        return false;
    const bool bListed = key.EnumStringValues(&names, &files);
    key.CloseKey(false);
    if (!bListed)
        return false;
    for (size_t i = 0; i < names.size() && i < files.size(); ++i)
        pHives->push_back({names[i], files[i]});
    return true;
}

} // namespace

bool GetStoreKey(BcdStoreInfo* pInfo)
{
    std::vector<LoadedHive> hives;
    if (!ListLoadedHives(&hives))
        return false;
    RegKeyControl key;
    std::wstring strSystem;
    BcdPartitionId system;
    if (!key.OpenKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\Setup", true))
        return false;
    const bool bNamed = key.GetString(L"SystemPartition", &strSystem);
    key.CloseKey(false);
    if (!bNamed || !GetPartitionIdOfVolume(strSystem, &system))
        return false;
    return FindSystemStore(hives, strSystem, system.isMbr, pInfo);
}

bool GetStoreKeyOfVolume(const std::wstring& strVolume, wchar_t* pszKey, size_t cbKey)
{
    VolumeControl volume;
    VolumePartitionInfo info;
    if (!pszKey || cbKey < sizeof(wchar_t) || !volume.Open(strVolume))
        return false;
    const bool bInfo = volume.GetPartitionInfo(&info);
    volume.Close();
    if (!bInfo)
        return false;
    std::vector<LoadedHive> hives;
    if (!ListLoadedHives(&hives))
        return false;
    std::wstring strKey;
    if (!FindStoreKeyOfVolume(hives, strVolume, info.nStyle, &strKey))
        return false;
    const size_t nChars = std::min(strKey.size(), cbKey / sizeof(wchar_t) - 1);
    std::wmemcpy(pszKey, strKey.c_str(), nChars);
    pszKey[nChars] = 0;
    return true;
}

bool IsStoreLoaded()
{
    BcdStoreInfo info;
    return GetStoreKey(&info);
}

}  // namespace NQBASE_STATIC

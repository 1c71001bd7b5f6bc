#include "baselib/bcdstore.h"

#include "baselib/regkeyctl.h"
#include "baselib/volumectl.h"

namespace NQBASE_STATIC {

bool GetStoreKey(BcdStoreInfo* pInfo)
{
    RegKeyControl key;
    std::vector<std::wstring> names;
    std::vector<std::wstring> files;
    if (!key.OpenKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\hivelist", true))
        return false;
    const bool bListed = key.EnumStringValues(&names, &files);
    key.CloseKey(false);
    std::wstring strSystem;
    BcdPartitionId system;
    if (!bListed || !key.OpenKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\Setup", true))
        return false;
    const bool bNamed = key.GetString(L"SystemPartition", &strSystem);
    key.CloseKey(false);
    if (!bNamed || !GetPartitionIdOfVolume(strSystem, &system))
        return false;
    std::vector<LoadedHive> hives;
    for (size_t i = 0; i < names.size(); ++i)
        hives.push_back({names[i], files[i]});
    return FindSystemStore(hives, strSystem, system.isMbr, pInfo);
}

bool IsStoreLoaded()
{
    BcdStoreInfo info;
    return GetStoreKey(&info);
}

}  // namespace NQBASE_STATIC

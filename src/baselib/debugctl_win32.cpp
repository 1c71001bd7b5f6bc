#include "baselib/debugctl.h"

#include "baselib/regkeyctl.h"

namespace NQBASE_STATIC {

bool IsSystemPartitionUnset()
{
    RegKeyControl key;
    if (!key.OpenKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\Setup", true))
        return false;
    std::wstring strValue;
    const bool bRead = key.GetString(L"SystemPartition", &strValue);
    const DWORD dwError = ::GetLastError();
    key.CloseKey(true);
    return !bRead && dwError == ERROR_FILE_NOT_FOUND;
}

}  // namespace NQBASE_STATIC

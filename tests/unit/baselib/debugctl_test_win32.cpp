// Whether the setup record names a system partition, as the registry says:
// only a setup key without the value counts as unset.
#include "baselib/debugctl.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace NQBASE_STATIC;

namespace {

TEST(SystemPartitionUnset, AgreesWithTheSetupKey)
{
    HKEY hKey = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\Setup", 0, KEY_READ, &hKey) != ERROR_SUCCESS) {
        EXPECT_FALSE(IsSystemPartitionUnset());
        return;
    }
    DWORD cb = 0;
    const LONG nErr = ::RegQueryValueExW(hKey, L"SystemPartition", nullptr, nullptr, nullptr, &cb);
    ::RegCloseKey(hKey);
    EXPECT_EQ(IsSystemPartitionUnset(), nErr == ERROR_FILE_NOT_FOUND);
}

} // namespace

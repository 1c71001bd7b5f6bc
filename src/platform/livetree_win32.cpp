#include "platform/livetree.h"

#include <windows.h>

#include "platform/privilege.h"

LONG PlatSystemSaveTree(const std::wstring& strKeyBelowHklm, const std::wstring& strPath)
{
    HKEY hKey = nullptr;
    LONG nErr = RegOpenKeyExW(HKEY_LOCAL_MACHINE, strKeyBelowHklm.c_str(), 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS,
                              &hKey);
    if (nErr != ERROR_SUCCESS)
        return nErr;
    // RegSaveKeyW will not write over a file.
    DeleteFileW(strPath.c_str());
    {
        CPlatHeldPrivilege backup(L"SeBackupPrivilege");
        nErr = RegSaveKeyW(hKey, strPath.c_str(), nullptr);
    }
    RegCloseKey(hKey);
    return nErr;
}

// Registry trees that the running system has not loaded: a hive file (the
// SYSTEM hive of another Windows, a BCD store) opened by path, and on Windows
// also a tree of the live registry below HKEY_LOCAL_MACHINE. One small
// interface for every user of such a tree:
//
//  - Windows build: the system's own hive loading. The file is loaded under a
//    key of HKEY_LOCAL_MACHINE whose name is unique to this process and this
//    open, with the backup and restore privileges enabled only around the load
//    and the unload; changes are flushed by Commit and the file is unloaded
//    when the object goes. A tree the system loaded itself (the live one) is
//    opened, never loaded or unloaded.
//  - Linux build: libhivex. Our own checks of the base block and the bins run
//    before the library sees the file, so a damaged or cut file is refused
//    with ERROR_BADDB. Commit writes the whole hive to a new file beside the
//    old one, syncs it and renames it over the old one, so a cut leaves the
//    old hive whole.
//
// Key paths are relative to the tree's root, parts separated by '\', "" for
// the root itself; lookups ignore case as the registry does. Results are Win32
// error codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/diskioctl.h"

#ifndef ERROR_NO_MORE_ITEMS
#define ERROR_NO_MORE_ITEMS 259u
#endif
#ifndef ERROR_NOT_SUPPORTED
#define ERROR_NOT_SUPPORTED 50u
#endif
#ifndef ERROR_BADDB
#define ERROR_BADDB 1009u
#endif
#ifndef ERROR_CANTWRITE
#define ERROR_CANTWRITE 1013u
#endif

// Registry value types as the registry stores them.
constexpr uint32_t PLAT_REG_NONE = 0;
constexpr uint32_t PLAT_REG_SZ = 1;
constexpr uint32_t PLAT_REG_EXPAND_SZ = 2;
constexpr uint32_t PLAT_REG_BINARY = 3;
constexpr uint32_t PLAT_REG_DWORD = 4;
constexpr uint32_t PLAT_REG_MULTI_SZ = 7;
constexpr uint32_t PLAT_REG_QWORD = 11;

// One value: its name, registry type and raw bytes (texts as UTF-16LE).
struct PlatHiveValue {
    std::wstring strName;
    uint32_t nType = PLAT_REG_NONE;
    std::vector<uint8_t> data;
};

class IPlatHive {
public:
    virtual ~IPlatHive() = default;

    // ERROR_SUCCESS when the key exists, ERROR_FILE_NOT_FOUND when it does not.
    virtual LONG KeyExists(const std::wstring& strKey) = 0;
    // The names of the key's sub-keys, in the order the tree keeps them.
    virtual LONG ListSubkeys(const std::wstring& strKey, std::vector<std::wstring>* pNames) = 0;
    // The key's values, names, types and bytes.
    virtual LONG ListValues(const std::wstring& strKey, std::vector<PlatHiveValue>* pValues) = 0;
    // One value; ERROR_FILE_NOT_FOUND when the key or the value is missing.
    virtual LONG GetValue(const std::wstring& strKey, const std::wstring& strName, PlatHiveValue* pValue) = 0;
    // Sets (adds or replaces) one value of an existing key; the key's other values stay.
    virtual LONG SetValue(const std::wstring& strKey, const std::wstring& strName, uint32_t nType,
                          const void* pData, size_t nLen) = 0;
    // Removes one value of a key; a value that is not there is success.
    virtual LONG DeleteValue(const std::wstring& strKey, const std::wstring& strName)
    {
        (void)strKey;
        (void)strName;
        return ERROR_NOT_SUPPORTED;
    }
    // Creates the key and any missing parent; an existing key is success.
    virtual LONG CreateKey(const std::wstring& strKey) = 0;
    // Deletes the key with everything below it. The root cannot be deleted.
    virtual LONG DeleteTree(const std::wstring& strKey) = 0;
    // Makes the changes so far durable in the file.
    virtual LONG Commit() = 0;
};

// Opens a hive file; bWrite allows changes (made durable by Commit). A file
// that is not a whole, sound hive gives ERROR_BADDB; a missing file
// ERROR_FILE_NOT_FOUND. On Windows the load needs the backup and restore
// privileges (an administrator).
LONG PlatOpenHiveFile(const std::wstring& strPath, bool bWrite, std::unique_ptr<IPlatHive>* pHive);

#ifdef _WIN32
// A tree of the live registry below HKEY_LOCAL_MACHINE ("BCD00000000"), as
// the system loaded it. Never unloaded here.
LONG PlatOpenLiveTree(const std::wstring& strKeyBelowHklm, bool bWrite, std::unique_ptr<IPlatHive>* pHive);
#endif

// A key path joined from its parent and one name.
std::wstring PlatHiveJoin(const std::wstring& strParent, const std::wstring& strName);

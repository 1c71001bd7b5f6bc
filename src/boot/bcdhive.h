// The one-time WinPE boot entry's objects in a BCD store, edited at the level
// of its keys through the hive layer: a ramdisk options object naming the SDI
// file, an OS loader booting a WIM file from a RAM disk, the boot manager's
// one-time boot sequence and display order, and the removal of a loader with
// its options object.
//
// The store is any tree of the hive layer: a store file opened by path, or
// on Windows the store the system has loaded (normally HKLM\BCD00000000), or
// the system partition's store file when none is loaded (OpenSystemStore).
//
// Objects written (each element key holds one value "Element"):
//   ramdisk options, Type 0x30000000:
//     31000003 REG_BINARY  88-byte partition device of the SDI file's partition
//     32000004 REG_SZ      the SDI path
//   OS loader, Type 0x10200003:
//     11000001, 21000001 REG_BINARY  ramdisk device (options GUID, the WIM file's partition, its path)
//     12000004 REG_SZ  description;  22000002 REG_SZ  "\Windows"
//     26000010, 26000022 REG_BINARY  the byte 1 (detect HAL, WinPE)
// Identifiers are GUID texts in braces, compared without regard to case.
// An identifier that is not one is refused before anything is written.
// A failed creation deletes what it made; nothing is committed here: the
// caller commits the store once its change is whole.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "baselib/bcdvalue.h"
#include "platform/hive.h"

// The system root a ramdisk loader boots.
extern const wchar_t* const BCD_RAMDISK_SYSTEM_ROOT;  // "\Windows"

// The loaded store among the hive list's values (registry path -> hive file):
// the first whose file is named "BCD". The store key is the registry path's
// last part ("BCD00000000"); a path without a parent or ending in a
// backslash names none.
bool PickStoreFromHivelist(const std::vector<std::wstring>& names, const std::vector<std::wstring>& files,
                           std::wstring* pStoreKey, std::wstring* pFile);
// Where the system partition's store file may lie, in the order tried, for
// its device as Windows' setup key names it ("\Device\HarddiskVolume1");
// none for a name that is not a device path.
std::vector<std::wstring> SystemStoreCandidates(const std::wstring& strSystemPartition);

class BcdHiveControl {
public:
    explicit BcdHiveControl(IPlatHive* pStore) : m_pStore(pStore) {}

    // The hive layer's code of the last failure.
    LONG LastError() const { return m_nLastError; }

    bool ListObjects(std::vector<std::wstring>* pIds);
    bool ObjectExists(const std::wstring& strId);
    // The first object, in the store's key order, whose description equals
    // the text exactly; objects without a readable text description are passed over.
    bool FindObjectByDescription(const std::wstring& strDescription, std::wstring* pId);

    bool CreateRamdiskOptions(const NQBASE_STATIC::BcdPartitionId& sdiPartition, const std::wstring& strSdiPath,
                              NQBASE_STATIC::BcdObjectId* pOptions);
    bool CreateRamdiskLoader(const NQBASE_STATIC::BcdPartitionId& wimPartition, const std::wstring& strWimPath,
                             const std::wstring& strDescription, const NQBASE_STATIC::BcdObjectId& options,
                             NQBASE_STATIC::BcdObjectId* pLoader);

    // The boot manager's boot sequence becomes the one identifier.
    bool SetBootSequence(const std::wstring& strId);
    // The identifier is in the display order afterwards (appended when absent;
    // nothing is written when it is there).
    bool AddToDisplayOrder(const std::wstring& strId);
    // The options object a loader's application device names, as the store spells its key.
    bool GetLoaderOptionsId(const std::wstring& strLoader, std::wstring* pOptions);
    // The options object the loader names (when it exists), then the loader.
    bool DeleteLoader(const std::wstring& strLoader);

private:
    bool Check(LONG nErr);
    bool Refuse(LONG nErr);
    // The store's own spelling of an object key; false when there is none.
    bool FindObjectKey(const std::wstring& strId, std::wstring* pKey);

    IPlatHive* m_pStore;
    LONG m_nLastError = ERROR_SUCCESS;
};

#ifdef _WIN32
// The store the system has loaded: its key below HKLM and its file.
bool FindLoadedStore(std::wstring* pStoreKey, std::wstring* pFile);
// The loaded store, or, when none is loaded (inside WinPE), the system
// partition's store file loaded by the hive layer for the life of the object.
LONG OpenSystemStore(std::unique_ptr<IPlatHive>* pStore);
#endif

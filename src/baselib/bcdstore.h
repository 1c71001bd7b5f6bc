// Finding the boot store that the running system has loaded: the registry's
// list of loaded hives names each hive's key and file, and the system store
// is the one whose file is the store file of the system partition
// ("\Boot\BCD" on an MBR disk, "\EFI\Microsoft\Boot\BCD" on a GPT disk).
#pragma once

#include <string>
#include <vector>

namespace NQBASE_STATIC {

// Where the system store is loaded and where its file lies.
struct BcdStoreInfo {
    std::wstring strStoreKey;  // the key name under HKEY_LOCAL_MACHINE ("BCD00000000")
    std::wstring strDevice;    // "\Device\HarddiskVolumeN"
    std::wstring strPath;      // the rest of the file's path ("\Boot\BCD")
};

// One loaded hive: its key path ("\REGISTRY\MACHINE\BCD00000000") and its file's path on its device.
struct LoadedHive {
    std::wstring strKeyPath;
    std::wstring strFile;
};

// The system store among the loaded hives: the last whose file is exactly
// the system partition's store file. False when none is.
bool FindSystemStore(const std::vector<LoadedHive>& hives, const std::wstring& strSystemDevice, bool bSystemIsMbr,
                     BcdStoreInfo* pInfo);

// The key a volume's store file is loaded under: the first loaded hive whose
// file is exactly the volume's device name followed by "\Boot\BCD" (style 0,
// MBR) or "\EFI\Microsoft\Boot\BCD" (style 1, GPT), the text after the last
// backslash of its key path. False for another style, when no hive is that
// file, or when a matching hive's key path has no backslash (passed over).
bool FindStoreKeyOfVolume(const std::vector<LoadedHive>& hives, const std::wstring& strVolume, int32_t nStyle,
                          std::wstring* pKey);

#ifdef _WIN32
// The same for a volume of this machine by its device name, from the
// registry's list of loaded hives and the style of the volume's disk. The
// key goes into pszKey, cut to cbKey bytes with its terminator. A caller
// that cannot load a volume's store file (Windows holds it loaded) edits it
// under this key instead.
bool GetStoreKeyOfVolume(const std::wstring& strVolume, wchar_t* pszKey, size_t cbKey);

// The running system's store, from the loaded-hive list, the system
// partition named in "SYSTEM\Setup" and the style of its disk.
bool GetStoreKey(BcdStoreInfo* pInfo);
// True when the running system has its store loaded.
bool IsStoreLoaded();
#endif

}  // namespace NQBASE_STATIC

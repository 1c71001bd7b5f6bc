// The running system's own registry trees below HKEY_LOCAL_MACHINE ("SYSTEM",
// the boot store "BCD00000000") saved as hive files, for a restart that
// carries the queue over and needs them afterwards.
//
//  - Windows (real disks): RegSaveKeyW of the live key, with the backup
//    privilege held around the call.
//  - Image mode (both builds), Windows on a host folder: the image-mode
//    running Windows keeps its SYSTEM hive in its Windows folder
//    (System32\config\SYSTEM), whose file is copied; it has no boot store
//    loaded.
//  - Image mode with the running Windows on the image disks (imagesystem.h):
//    the SYSTEM hive of its Windows folder and the store of its boot files
//    ("\EFI\Microsoft\Boot\BCD", else "\Boot\BCD"), read through the
//    volume-file seam; the caller holds those volumes' files open, and
//    strPath is a path of the seam as well. Without them open the tree
//    answers ERROR_PATH_NOT_FOUND and no host file is read.
// Tests install a replacement.
#pragma once

#include <string>

#include "platform/diskioctl.h"

class IPlatLiveTrees {
public:
    virtual ~IPlatLiveTrees() = default;
    // Writes the tree as a hive file at strPath (an existing file there is
    // replaced). ERROR_FILE_NOT_FOUND when the system has no such tree
    // loaded; any other Win32 error code when it cannot be saved.
    virtual LONG SaveTree(const std::wstring& strKeyBelowHklm, const std::wstring& strPath) = 0;
};

IPlatLiveTrees* PlatGetLiveTrees();
// Installs a replacement; null restores the real one. Returns the previous replacement.
IPlatLiveTrees* PlatSetLiveTrees(IPlatLiveTrees* pTrees);

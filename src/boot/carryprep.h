// What a restart that carries the queue over prepares from the running
// Windows when a queued copy or conversion will need it afterwards:
//  - the boot store turned into a template ("DIZAVAZA" in the Windows
//    folder), whose device elements carry the placeholders the copy and
//    conversion executors fill with the new partitions (bcdedit.h);
//  - for the boot-time mode, the SYSTEM hive saved with the storage
//    drivers reset (Temp\ZX1122332211\backup in the Windows folder, in a
//    folder only administrators and the system can open).
// The live trees come from the system (platform/livetree.h); a store that
// is not loaded is copied from the system partition.
#pragma once

#include <cstdint>
#include <string>

// The system partition of the running Windows as the layout read at start
// shows it (the last partition marked system).
struct CarrySystemPart {
    bool bFound = false;
    uint32_t nDisk = 0;
    int64_t nStartSector = 0;
    bool bGpt = false;
};

// The running Windows' folder, without a closing separator; false when the
// system cannot tell.
bool RunningWindowsFolder(std::wstring* pFolder);
// A path below that folder; pszBelow separates its parts with '\' (turned
// into '/' where the build's paths use it).
std::wstring RunningWindowsPath(const std::wstring& strFolder, const wchar_t* pszBelow);

// The template's path (the Windows folder + "\DIZAVAZA"); empty when the
// Windows folder cannot be had.
std::wstring CarryBcdTemplatePath();
// The folder of the hive copy and the copy.
std::wstring CarryHiveFolder();
std::wstring CarryHiveCopyPath();

// Writes the template; 1 on success. Every road deletes the old template
// first, and one that fails leaves none: the executors would take a store
// that is not a template for one. bGpt: the placeholders are for GPT
// partitions.
int BackupAndFixBcdStore(bool bGpt, const CarrySystemPart& system);
// Saves the SYSTEM hive with the storage drivers reset; 1 on success. An
// old copy is deleted first; a copy that could not be reset is deleted.
int SaveSystemHiveCopy();
// Deletes the hive copy once nothing needs it any more (on the image disks'
// running Windows its folder too, which no access list guards); 1 when no
// copy is left.
int DeleteSystemHiveCopy();
// Deletes the boot store's template; 1 when none is left.
int DeleteBcdTemplate();

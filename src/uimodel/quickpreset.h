// The quick-partition preset kept in part.ini (section CONFIG): the row
// count, the sizes of every row but the last, empty labels, and whether the
// preset is in force; beside them the dialog's EasyMode and QuickOpen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "uimodel/quickplan.h"

namespace uim {

// The preset as the quick partition dialog takes it for one disk.
struct QuickPreset {
    int nNumber = 4;                 // rows while in force, held to 1 to 10
    bool bRemoveLabels = false;
    bool bEnable = false;
    int64_t nPartSectors[kQuickPresetRows] = {}; // PartN GiB as sectors; 0: automatic
};
// A missing file or key reads as its default. Sizes are counted in 64 bits:
// 1024 GiB and more do not fit 32-bit sector counts of 512-byte sectors.
QuickPreset LoadQuickPreset(const std::wstring& strFile, uint32_t nBytesPerSector);

bool QuickPresetEasyMode(const std::wstring& strFile);
bool QuickPresetQuickOpen(const std::wstring& strFile);

// The preset editor's state as it saves it.
struct QuickPresetValues {
    int nNumber = 0;                 // the checked count radio, 3 to 6; 0: none checked, Number is not written
    bool bRemoveLabels = false;
    bool bEnable = false;
    std::wstring strSizes[kQuickPresetRows]; // the size lists' texts; empty: the automatic item, saved as 0
    bool bListEnabled[kQuickPresetRows] = {}; // as loaded: the lists of rows 1 to Number - 1
};
// The editor's lists as the file fills them: Number 3 to 6 picks its radio
// (another value leaves the radio at 4); the lists past Number - 1 are
// disabled, and every list shows its value or the automatic item.
QuickPresetValues LoadQuickPresetValues(const std::wstring& strFile);
// Writes the values to every file; false when one of them failed.
bool SaveQuickPreset(const std::vector<std::wstring>& files, const QuickPresetValues& values);

// The file in use: outside WinPE "part.ini" beside the program; inside it the
// first "X:\part.ini" of the preset drives that exists, else the last one
// tried; empty without preset drives.
std::wstring QuickPresetFile(bool bWinPE, const std::wstring& strProgramDir, const std::vector<wchar_t>& drives,
                             const std::function<bool(const std::wstring&)>& exists);

// One disk of the manager's first layout as the preset drives are collected.
struct PresetDriveDisk {
    bool bRemovable = false;
    // Its partitions in disk order: the drive letter (0 or '*' without one)
    // and whether the volume can carry the preset (FAT32, NTFS, FAT16).
    std::vector<std::pair<wchar_t, bool>> parts;
};
// Inside WinPE the preset lives on removable disks: per removable disk, in
// disk order, the letter of its first lettered partition that can carry it;
// one letter a disk, none for a disk without such a partition.
std::vector<wchar_t> CollectPresetDrives(const std::vector<PresetDriveDisk>& disks);

// Where the dialog and the editor write: outside WinPE the one file beside
// the program, inside it "X:\part.ini" on every preset drive (none without
// preset drives). Nothing is copied to the drives before a write.
std::vector<std::wstring> QuickPresetTargets(bool bWinPE, const std::wstring& strProgramDir,
                                             const std::vector<wchar_t>& drives);

} // namespace uim

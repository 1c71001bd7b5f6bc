// The file systems a partition can be formatted with, and for each the
// cluster sizes offered with one marked as the default: what the format and
// create dialogs show in their two lists, and the label rules that follow
// the choice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uimodel/sizebarmodel.h"

class IFatStd;

namespace uim {

// File-system codes as the engine numbers them (FAT and NTFS: sizebarmodel.h).
constexpr int kFsExFat = 4;
constexpr int kFsExt2 = 6;
constexpr int kFsExt3 = 7;
constexpr int kFsExt4 = 8;

struct FsOffer {
    std::wstring strName;   // "NTFS", "FAT32", "FAT" (FAT12 or FAT16 by size), "Ext2", ...
    int nCode = 0;
};

// The file systems offered for a partition of nSectors sectors of nBytes
// bytes, in list order; nExFatMinSectors is the smallest exFAT volume.
std::vector<FsOffer> OfferFileSystems(int64_t nSectors, uint32_t nBytes, uint64_t nExFatMinSectors);
// The entry preselected for a partition whose file system is nCurrentCode.
int PreselectFileSystem(const std::vector<FsOffer>& offers, int nCurrentCode);

struct ClusterItem {
    std::wstring strLabel;  // "0.5KB" ... "32MB"
    uint32_t nSectors = 0;
};

struct ClusterChoice {
    std::vector<ClusterItem> items;     // the sizes, smallest first
    std::wstring strDefaultLabel;       // the label the default entry names
    uint32_t nDefault = 0;              // sectors per cluster of the default entry
    int nFileSystem = 0;                // the code the choice writes (FAT: 2 or 3 by size)
    bool bWide = false;                 // exFAT: the size is kept as a 32-bit value
    int nLabelLimit = 32;               // characters the label edit takes
};

// The cluster sizes of one offered file system (its list code: 1, 0, 3, 4,
// 6, 7 or 8). The FAT sizes come from the FAT engine's three queries.
ClusterChoice ClusterChoices(int nCode, int64_t nSectors, uint32_t nBytes, IFatStd& fat);

// The label of a cluster size in bytes ("0.5KB", "4KB", "1MB").
std::wstring ClusterLabel(uint64_t nBytes);

// Label rules: the width in cells (a character above 127 counts two),
// characters a volume label may not hold, the widest label a file system
// takes when the request is made (32 for NTFS, 11 for the others).
int LabelWidth(const std::wstring& strText);
bool IsValidLabelText(const std::wstring& strText);
int LabelWidthLimit(int nCode);
// Whether a FAT choice keeps the label the edit holds.
bool FatKeepsLabel(const std::wstring& strText);

// The file-system code a request carries for the chosen list code: "FAT"
// is FAT12 up to 32130 sectors and FAT16 above.
int RequestFileSystem(int nCode, int64_t nSectors);

} // namespace uim

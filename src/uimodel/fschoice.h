// The file systems a partition can be formatted with, and for each the
// cluster sizes offered with one marked as the default: what the format and
// create dialogs show in their two lists, and the label rules that follow
// the choice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/fs/fstable.h"
#include "uimodel/sizebarmodel.h"

namespace uim {

struct FsOffer {
    std::wstring strName;   // "NTFS", "FAT32", "FAT" (FAT12 or FAT16 by size), "Ext2", ...
    int nCode = 0;
};

// The file systems offered for a partition of nSectors sectors of nBytes
// bytes, in list order; nExFatMinSectors is the smallest exFAT volume.
std::vector<FsOffer> OfferFileSystems(int64_t nSectors, uint32_t nBytes, uint64_t nExFatMinSectors);
// The entry preselected for a partition whose file system is nCurrentCode.
int PreselectFileSystem(const std::vector<FsOffer>& offers, int nCurrentCode);

// The cluster sizes of one offered file system (its list code), as its
// file-system row gives them; the FAT sizes come from the FAT engine's
// three queries.
using ClusterItem = FsClusterItem;
using ClusterChoice = FsClusterChoice;
ClusterChoice ClusterChoices(int nCode, int64_t nSectors, uint32_t nBytes);

// The label of a cluster size in bytes ("0.5KB", "4KB", "1MB").
std::wstring ClusterLabel(uint64_t nBytes);

// Label rules: the width in cells (a character above 127 counts two),
// characters a volume label may not hold, the widest label a file system
// takes when the request is made (its row's: 32 for NTFS, 11 for the others).
int LabelWidth(const std::wstring& strText);
bool IsValidLabelText(const std::wstring& strText);
int LabelWidthLimit(int nCode);
// Whether a FAT choice keeps the label the edit holds.
bool FatKeepsLabel(const std::wstring& strText);

// The file-system code a request carries for the chosen list code (its
// row's: "FAT" is FAT12 up to 32130 sectors and FAT16 above).
int RequestFileSystem(int nCode, int64_t nSectors);

} // namespace uim

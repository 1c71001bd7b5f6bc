// The properties dialog's decisions, kept apart from its windows: which tabs
// a disk or a partition gets, the texts of the values its pages show, the
// pie's angles and points, the SMART page's state and the attribute table's
// rows. The pages only put these texts into their controls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/smartprov.h"

class IOperation;
struct ExFatBootInfo;
struct FatDbrInfo;
struct NtfsDbrInfo;

namespace uim {

// A byte count as "%.2fTB", "%.2fGB", "%.2fMB" or "%.2fKB", the value and
// the product computed in single precision ("1.82TB", "1024.00KB").
std::wstring FormatSizeText(int64_t nBytes);

// "%-12I64d(Cyl:%I64d,Hd:%d,Sect:%d)" of a sector and its place; a geometry
// with a zero count gives the sector number alone.
std::wstring FormatSectorChs(int64_t nSector, int64_t nCylinders, uint32_t nHeads, uint32_t nSectorsPerTrack);

// The disk signature's four bytes from the least significant ("78 56 34 12").
std::wstring SignatureText(uint32_t nSignature);

// Cluster size of the planned-partition page from sectors per cluster and
// bytes per sector; empty below 512-byte sectors.
std::wstring ClusterSizeText(uint32_t nClusterSectors, uint32_t nBytesPerSector);

// Sectors per cluster as NTFS codes them: 0xF0 and above mean 2^(256 - b).
uint32_t DecodeExponentByte(uint8_t b);

// The seven values of a file-system page, in control order (the labels pair
// with them in the same order); bRootIsText: the third value is a language
// text key, not a number.
struct FsPageValues {
    std::vector<std::wstring> vecValues;
};
// NTFS: bytes per sector, sectors per cluster, total sectors, $MFT cluster,
// file record and index block in sectors (empty without a sector size), version.
FsPageValues NtfsPageValues(const NtfsDbrInfo& info, uint8_t nMajor, uint8_t nMinor);
// FAT12/16/32: the root-directory sectors are pszNoRoot when zero (FAT32).
FsPageValues FatPageValues(const FatDbrInfo& info, uint32_t nDiskBytesPerSector, const std::wstring& strNoRoot);
// exFAT from the boot sector's own fields (shifts taken modulo 32).
FsPageValues ExFatPageValues(const uint8_t* pSector);

// Pie: the angle of each slice in whole degrees (0 for an empty slice). The
// difference left by rounding goes to the largest slice, so the angles total
// 360 and no empty slice gets one; empty when every value is 0.
std::vector<int> PieAngles(const std::vector<int64_t>& vecValues);
struct PieShape {
    int nRadius = 0;
    int nCentreX = 0;
    int nCentreY = 0;
};
PieShape PieShapeOf(int cx, int cy);
struct PiePoint {
    int x = 0;
    int y = 0;
};
// Start and end points of each slice (before the shift to the centre).
void PiePoints(const std::vector<int>& vecAngles, int nRadius, std::vector<PiePoint>* pStart,
               std::vector<PiePoint>* pEnd);

// The usage page's legend: capacity (0407), used and free with their shares
// of the whole in single precision (0458, 0459). A language text whose
// conversions do not fit its arguments gives the English text instead.
struct UsageLegendTexts {
    std::wstring strCapacity, strUsed, strFree;
};
UsageLegendTexts UsageLegend(int64_t nBytesPerSector, int64_t nTotalSectors, int64_t nUsedSectors);

// The key under which a list cell's colour is kept.
uint32_t CellColorKey(int nRow, int nColumn, int nColumnCount);

// Which pages a properties dialog shows, in tab order.
enum class PropPage { Disk, Smart, Usage, Partition, FileSystem, Ntfs, PartInMem };
struct PropTab {
    PropPage ePage;
    const wchar_t* pszTextKey;
};
std::vector<PropTab> DiskPropertyTabs(bool bWinPE);
std::vector<PropTab> PartitionPropertyTabs(int32_t nFileSystem, bool bPending);

// 1 when a queued operation concerns the partition at (disk, start sector):
// its own record, a move or conversion that lands there, a copy onto it, a
// disk copy or alignment of its disk, the split that made it, and any quick
// partitioning.
int IsPartInPendingOperation(IOperation* pOperation, int32_t nDisk, int64_t nStart);

// The label of the closing usage event: "good", "caution", "bad" or "none"
// by the SMART page status (0 to 3), with "_details" when the details were
// opened; empty for an unknown status.
std::string SmartReportLabel(int nHealth, bool bDetails);

// The SMART page's state by disk status (0 unknown, 1 good, 2 caution, 3 bad).
struct SmartPageState {
    int nPageStatus = 3;          // 0 good, 1 caution, 2 bad, 3 unknown
    std::vector<int> vecPictures; // control ids shown
    bool bHeadline = false;
    const wchar_t* pszHeadlineWord = L"";  // text key inside 2903
    const wchar_t* pszDetailKey = L"";     // 2907, 2908, 2909 or the NVMe texts 2929, 2931
    bool bDetailCount = false;             // the detail text takes the count
    const wchar_t* pszAdviceKey = L"";     // 1413; empty: hidden
    const wchar_t* pszHtmlKey = L"";       // 1448; empty: hidden
    bool bCopyLink = false;                // 1448's links start the disk copy
    bool bNoData = false;                  // 1478 and 1476 shown, details link hidden
    // Shifts from the placed positions (down positive) and height changes.
    int nDetailsLinkDy = 0;
    int nHeadlineDy = 0;
    int nDetailDy = 0;
    int nDetailHeight = 0;  // 0: as placed
    int nAdviceDy = 0;
};
SmartPageState SmartPageStateOf(int nDiskStatus, bool bNvme, bool bGerman, bool bChinese);

// The attribute table's texts for entry j: column 0 "(%02X)name", the value
// columns by the drive's vendor code, and the status key (2904, 2905, 2906)
// in the normal layout.
struct SmartRowTexts {
    std::wstring strId;  // two upper-case hex digits
    std::wstring strCurrent, strWorst, strThreshold, strRaw;
    const wchar_t* pszStatusKey = L"2904";
};
SmartRowTexts SmartRowOf(const ATA_SMART_INFO& r, size_t j);
// The record is listed in the two-column NVMe layout.
bool IsNvmeLayout(const ATA_SMART_INFO& r);

} // namespace uim

// The speed test's partition list: the lettered partitions of the online
// disks, which of them can hold a test file, their list texts, and the
// selection the list keeps across a refill.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace uim {

struct SpeedPartInput {
    wchar_t chLetter = L'*';     // '*': none
    bool bHidden = false;
    int32_t nFileSystem = 0;
    bool bBitLocker = false;
    int64_t nStart = 0;
    int64_t nTotalSectors = 0;   // the file system's
    int64_t nUsedSectors = 0;
    int64_t nEntrySectors = 0;   // the partition-table entry's
    int nPosition = 0;           // among all regions of its disk, from 0
};
struct SpeedDiskInput {
    int nDisk = 0;
    bool bOffline = false;
    std::wstring strBus;         // the bus type name the disk reports; empty when it cannot tell
    uint32_t nBytesPerSector = 512;
    std::vector<SpeedPartInput> parts;
};

struct SpeedDriveEntry {
    std::wstring strName;        // "E:\"
    bool bTestable = false;
    int32_t nFileSystem = -1;
    bool bUsb = false;
    int nDisk = 0;
    int nPosition = 0;
    int64_t nStart = 0;
    uint32_t nBytesPerSector = 512;
    int64_t nFreeBytes = 0;
    int64_t nTotalBytes = 0;
};

// The entries in the order of the list: by name.
std::vector<SpeedDriveEntry> CollectSpeedDrives(const std::vector<SpeedDiskInput>& disks);
// Its text in a list: the name, then free / total right-aligned in a field
// of 140 characters in the simple window's list, 55 in the advanced one's.
std::wstring SpeedDriveText(const SpeedDriveEntry& e, bool bSimpleList);
// The entry of a drive letter; null when the list has none.
const SpeedDriveEntry* FindSpeedDrive(const std::vector<SpeedDriveEntry>& entries, wchar_t chLetter);
// The selection after a refill: the first entry of the remembered text's
// drive, else the first entry.
int SpeedSelectionAfterRefill(const std::vector<SpeedDriveEntry>& entries, const std::wstring& strRemembered);
// The file system's name the refusal of an untestable entry gives.
std::wstring SpeedRefusalName(const SpeedDriveEntry& e);

} // namespace uim

// Helpers of the tests of the engines that move NTFS data (resize, used-
// cluster move, quick move): the volumes tests/fixtures/gen-ntfsmove.sh makes,
// disks built around them, and the judges: ntfs-3g's tools and the files'
// hashes read back through them (linux build only: the tools are the host's).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ntfs/ntfsresize.h"

namespace movetest {

struct MoveVolume {
    std::string strName;             // "mv-512-4k"
    std::filesystem::path path;      // the volume image (no partition table)
    std::filesystem::path hashes;    // "path|stream|sha256" lines
    uint32_t nSector = 512;
    uint32_t nCluster = 4096;
    int64_t nSectors = 0;            // of the image (the volume is one sector less)
};

std::vector<MoveVolume> LoadMoveVolumes();
bool HaveTools();
// The fixture volume of that name; false (the test skips) when it or the
// tools are missing.
bool FindMoveVolume(const std::string& strName, MoveVolume* pOut);
// The disk a move test starts from: MakeDisk into pristine; the hash of its
// first nTableSectors sectors (the table), which no engine may change.
std::string MakePristine(const std::filesystem::path& pristine, const MoveVolume& v, int64_t nDiskSectors,
                         int64_t nStart, int64_t nPartSectors, int64_t nTableSectors);
// A sparse copy of a disk for one run, named by the run's number in dir.
std::filesystem::path FreshCopy(const std::filesystem::path& from, const std::filesystem::path& dir, int& nRuns);

// A disk image of nDiskSectors with an MBR whose one partition (type 7)
// starts at nStart and holds a copy of the volume image (nPartSectors, at
// least the image's length).
void MakeDisk(const std::filesystem::path& disk, const MoveVolume& v, int64_t nDiskSectors, int64_t nStart,
              int64_t nPartSectors);
// Copies nSectors sectors from nStart of an image into a file of its own.
void Extract(const std::filesystem::path& disk, uint32_t nSector, int64_t nStart, int64_t nSectors,
             const std::filesystem::path& out);

// "" when every file and stream of the list reads back with its hash; else
// what differs.
std::string CheckHashes(const std::filesystem::path& volume, const std::filesystem::path& hashes);
// "" when ntfsfix -n, ntfsresize --check and ntfsinfo -m accept the volume,
// ntfsresize -i finds $Bitmap and the records in agreement, and the last
// sector holds a copy of the boot sector; else what they said.
std::string CheckVolume(const std::filesystem::path& volume, uint32_t nSector, bool bForce = false);
// Clusters that a record uses but $Bitmap marks free (ntfsresize -i): the one
// disagreement no stopped engine may leave. "" when there is none.
std::string MissingClusters(const std::filesystem::path& volume);
// Whether $Volume asks for a check.
bool IsDirty(const std::filesystem::path& volume);
// Volume flags as ntfsinfo shows them ("0x0000").
std::string Flags(const std::filesystem::path& volume);
// Runs ntfsfix (repairing) on the volume; its output.
std::string Repair(const std::filesystem::path& volume);
// The names ntfscluster finds in a cluster range.
std::string FilesInClusters(const std::filesystem::path& volume, int64_t nFirst, int64_t nLast);
// A whole-file hash.
std::string FileHash(const std::filesystem::path& path);
std::string RangeHash(const std::filesystem::path& path, uint64_t nOffset, uint64_t nBytes);
int64_t FreeClusters(const std::filesystem::path& volume);
int64_t VolumeClusters(const std::filesystem::path& volume);

// The resizer's record for an in-place resize of the volume at nStart of
// disk 0 from nOld to nNew sectors, nSpc sectors a cluster.
NtfsResizeParam InPlaceResizeParam(int64_t nStart, int64_t nOld, int64_t nNew, uint16_t nSpc);

} // namespace movetest

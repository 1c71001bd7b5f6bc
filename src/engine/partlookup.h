// What building a layout and its summary ask of the volume services about a
// partition (disk number, start sector). No volume of an image disk is
// mounted, so image disks have no letter and hold neither the system nor
// the running Windows; the partition number comes from the disk's drive
// layout, as Windows reports it.
#pragma once

#include <cstdint>

// The partition's drive letter, '*' when it has none.
wchar_t LayoutDriveLetter(int32_t nDiskIndex, int64_t nStartSector);
// Nonzero when the partition holds the running system's boot manager.
int LayoutIsSystemVolume(int32_t nDiskIndex, int64_t nStartSector);
// The letter of the running Windows' volume, '*' when none is known.
wchar_t LayoutWindowsDriveLetter();
// The partition number of the layout entry that starts at the sector; false
// when the layout cannot be read or lists no such start.
bool LayoutPartitionNumber(int32_t nDiskIndex, int64_t nStartSector, int32_t* pNumber);

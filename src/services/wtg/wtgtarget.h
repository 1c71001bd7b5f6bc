// The target side of a Windows To Go disk: finding the chosen partition on a
// USB disk, making it the disk's one active NTFS partition with our volume
// boot code, and putting our MBR boot program into sector 0. The apply step
// that follows (the image onto the volume, bcdboot) is not ours.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/engine.h"
#include "services/wtg/wtgprepare.h"

class IProgress;

struct WtgTarget {
    IPart* pPart = nullptr;
    PartInfo* pInfo = nullptr;
    IDiskMgr* pSnapshot = nullptr;
    bool bRemovable = false;
};

// The first partition of a non-dynamic, online disk on the bus "USB" whose
// letter is chTargetLetter (compared without case). False, with the letters
// seen in the log, when none has it or the snapshot cannot be walked.
bool FindTargetPartition(IManager* pMgr, wchar_t chTargetLetter, WtgTarget* pOut, IWtgReport* pLog);

// The cluster the target volume is made with (4 KiB on 512-byte sectors).
constexpr uint16_t kWtgTargetClusterSectors = 8;
// The boot code area written over a fresh NTFS volume: its $Boot.
constexpr uint32_t kWtgBootCodeBytes = 8192;
// Our MBR program variant: it refuses a table with more than one active entry.
constexpr int32_t kWtgMbrVariant = 2;

// Formats the target partition as NTFS in place (its table entry stays where
// it is, so no moment leaves the disk without it), makes it the disk's only
// active entry and writes our boot code into its $Boot. An MBR disk only.
// pAbort is looked at between the steps; the progress object carries the
// format's percent and can be asked to abort. 0 on success, -1 on a failure
// or an abort.
int PrepareTargetPartition(const WtgTarget& target, IProgress* pProgress, const std::atomic<bool>* pAbort,
                           IWtgReport* pLog);

// Bytes 84 to 8191 of the NTFS volume at nStartSector of the disk become our
// boot code; the jump, OEM id and BIOS parameter block the formatter wrote
// stay, and the backup boot sector at the volume's end (within the partition's
// nPartSectors) takes the same code. Refused when the volume is not NTFS.
bool WriteVolumeBootCode(int32_t nDiskIndex, int64_t nStartSector, int64_t nPartSectors, IWtgReport* pLog);
// The 8192 bytes WriteVolumeBootCode lays over a volume from byte 84 on (the
// first 84 bytes are zero).
void WtgVolumeBootCode(uint8_t* pArea);

// Sector 0's first 440 bytes become our MBR program; the disk signature and
// the table stay. True when the whole sector was read and written.
bool ReBulidMbr(int32_t nDiskIndex, IWtgReport* pLog);

// Image mode: the list of disk images and the knobs tests turn.
//
// ZELTRIX_DISKS = entries separated by ';', entry N is disk N. An entry is a
// path optionally followed by '?' and key=value pairs joined by '&':
//   sector=512|4096  removable=0|1  bus=<bus name or number>  vendor=  product=
//   serial=  heads=  spt=  media=<media type number, overrides removable/fixed>
//   offline=0|1 (the disk-attributes query reports the disk offline)
//   smart=FILE (the drive's ATA pages saved in one file: sections IDFY, SMST,
//   SMDT, SMTH, each a big-endian tag and length; the SMART control codes
//   answer from it)  nvme=FILE (the drive's 512-byte NVMe health log; the
//   storage-property query of that log answers from it, the bus is NVMe)
//   unreadable=FIRST+COUNT,FIRST+COUNT... (sector ranges, in the disk's sector
//   size, that no read gets through, as on a disk with bad sectors: a read
//   touching one fails with ERROR_CRC; writes and PlatClearFaults leave them)
// Values may carry %XX escapes. An empty entry leaves that disk number unused.
// Under Wine a Unix path ("/tmp/a.img") is read as "Z:\tmp\a.img".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/diskioctl.h"

struct ImageDiskOptions {
    std::wstring strPath;          // empty: no disk at this number
    uint32_t nSectorSize = 512;
    bool bRemovable = false;
    int32_t nBusType = -1;         // -1: ATA for fixed disks, USB for removable ones
    std::string strVendor;         // empty: no vendor text
    std::string strProduct = "Image Disk";
    std::string strSerial;         // empty: no serial number
    uint32_t nHeads = 255;
    uint32_t nSectorsPerTrack = 63;
    int32_t nMediaType = -1;       // -1: removable or fixed media by bRemovable
    bool bOffline = false;         // Windows keeps the disk offline
    bool bReadOnly = false;        // the disk takes no writes (write-protected)
    std::wstring strSmartFile;     // the drive's saved ATA pages; empty: no SMART
    std::wstring strNvmeFile;      // the drive's NVMe health log; empty: none
    // Sector ranges no read gets through: first sector and count, count > 0.
    std::vector<std::pair<int64_t, int64_t>> vecUnreadable;
    std::string strError;          // why the entry cannot be used; empty when fine
};

// Parses one list (no environment involved). Bad entries carry strError.
std::vector<ImageDiskOptions> ParseImageDiskList(const std::wstring& strList);

// Sets the disk list in-process, overriding ZELTRIX_DISKS; image mode is then on
// in every build. Null goes back to the environment. Open handles keep working.
void PlatSetImageDisks(const wchar_t* pszList);

// Copy of the entry of disk N; false when the list has no such entry.
bool PlatGetImageDiskOptions(uint32_t nDisk, ImageDiskOptions* pOptions);
// Whether PlatGetImageDiskOptions would find disk N, without the copy (the
// start-up scan asks for every disk number there may be).
bool PlatImageDiskListed(uint32_t nDisk);

// Changes whenever the image disk list in force changes (the environment's
// or PlatSetImageDisks'). Answers kept for a list are good while this stays
// the same.
uint64_t PlatGetImageListGeneration();

// A scan of the disks (scopes nest; the outermost one counts). While one
// lives, the settings of image mode are read from the environment once (a
// start-up scan asks for them several times for each of 256 disk numbers),
// and each image disk opened for the same access shares one open of its
// file until the first write to any disk. The outermost end drops both, so
// the next scan reads the environment and opens the files again: a list
// changed, or an image replaced, between scans is seen. PlatSetImageDisks
// is seen at once, inside a scan too.
void PlatBeginImageScan();
void PlatEndImageScan();

// Why the image of disk N cannot be used: the entry's own error, else why its
// last open failed (it cannot be opened, is empty, is not a whole number of
// sectors); empty when neither. This layer never logs: the caller that
// opened the disk says it.
std::string PlatGetImageDiskProblem(uint32_t nDisk);

// True in the windows build under Wine without ZELTRIX_DISKS: image mode is
// kept on with no disks, so that the host's own disks are never reached.
bool PlatImageDisksKeptFromWine();

// Fault injection on image disks. A fault covers the sectors
// [nFirstSector, nFirstSector + nCount) of disk nDisk in the disk's sector
// size and hits every read (or write) that touches one of them:
//   Error: the call fails (ERROR_CRC / ERROR_WRITE_FAULT), nothing is moved.
//   Short: the call succeeds but moves only the whole sectors before the
//          first faulty one.
//   Torn:  like Short plus half of the faulty sector.
//   Held:  a read waits until the faults are cleared, then goes on as if
//          there had been none (a disk that stalls, so that a test can act
//          while a worker is inside a read); layout queries pass.
enum PlatFaultKind {
    PlatFaultReadError,
    PlatFaultWriteError,
    PlatFaultReadShort,
    PlatFaultWriteShort,
    PlatFaultReadTorn,
    PlatFaultWriteTorn,
    PlatFaultReadHeld,
};
void PlatInjectFault(uint32_t nDisk, int64_t nFirstSector, int64_t nCount, PlatFaultKind kind);
// Reads that wait in a held fault right now.
uint32_t PlatGetHeldReadCount();
// Makes one control code of disk nDisk fail with ERROR_INVALID_FUNCTION.
void PlatInjectIoctlFault(uint32_t nDisk, DWORD dwCode);
// A cut, as at power loss: the next nWrites write calls to any image disk go
// through, every one after them fails (ERROR_NOT_READY) and moves nothing,
// until the faults are cleared. A layout call that writes counts once per
// sector it writes.
void PlatInjectCut(uint64_t nWrites);
// The same cut reaching ordinary files too (a move's journal beside the
// program): their write calls, renames and deletions are counted with the
// disks' writes and fail, changing nothing, once the cut is reached.
void PlatInjectCutWithFiles(uint64_t nWrites);
// The cut harness of the linux build, for sweeps that end a whole process
// at a write, as a power cut would, and start the program again. It is
// driven by the environment and counts, in order, every write that changes
// a disk image (sector writes and layout writes) or a file (writes through
// the file handles, stdio streams and the host's volume files, opens that
// create or empty a file, renames, deletions, copies, folder and attribute
// changes, hive commits); the program's own log is not counted.
//   ZELTRIX_CUT_AT=k      the process ends (SIGKILL) just before its k-th write
//   ZELTRIX_CUT_TRACE=f   one line "k kind target offset bytes" is appended to f
//                         before write k, so a sweep learns how many writes a
//                         run makes and where they land
// Unset, nothing is counted. The windows build has no harness.
// Write calls, renames and deletions of ordinary files since the last clear.
uint64_t PlatGetFileWriteCount();
// Write calls that reached image disk nDisk (refused ones included) since the
// last clear; a test proves "nothing was written" with it.
uint64_t PlatGetWriteCount(uint32_t nDisk);
// Removes every fault and the cut (held reads go on), and resets the
// control-code and write counters.
void PlatClearFaults();
// How many times the control code was sent to disk nDisk since the last clear.
uint32_t PlatGetIoctlCount(uint32_t nDisk, DWORD dwCode);

// Logical drives that image mode reports (default: C: alone).
void PlatSetImageLogicalDrives(DWORD dwMask);
// Major Windows version that image mode reports; 0 restores the default (10).
void PlatSetOsMajorVersionForTest(DWORD dwMajor);

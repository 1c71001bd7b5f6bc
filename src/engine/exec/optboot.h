// What the executors do to the first sectors of disks and partitions: MBR
// boot code, disk signatures, empty MBR or GPT disks, and the geometry and
// hidden-sector fields of FAT and NTFS boot sectors.
#pragma once

#include <cstdint>

#include "engine/core/engine.h"
#include "engine/ops/optimpl.h"
#include "engine/winsvc/cnvfat.h"
#include "engine/winsvc/sys.h"

class IProgress;

// Error code of a failed disk initialisation.
constexpr int INIT_DISK_ERROR = 45;

// Rebuilds the boot code of the MBR of the record's disk with our boot
// program of variant rec.Value (0, 1, 2; another value leaves the code and
// only sets 55 AA). Signature and table stay byte for byte. bSilent
// suppresses the stage calls (used inside other executors). Fails with 33
// when sector 0 cannot be read (nothing is written then) and 34 when it
// cannot be written.
int RebuildMbr(COperation& op, OperationRecord& rec, IProgress& progress, int bSilent);

// Makes pDisk an empty MBR (bAsMbr) or GPT disk with a new random
// signature or disk GUID. Sets 45 and logs on failure.
bool InitDiskStyle(COperation& op, IDisk* pDisk, IProgress* pProgress, int bAsMbr, int bSilent);

// Makes the disk an empty MBR disk with a new random signature; the
// signature, 0 on failure.
uint32_t CreateMbrDisk(COperation& op, int32_t nDisk);
// Makes the disk an empty GPT disk; the first 32-bit field of its new disk
// GUID, 0 on failure.
uint32_t CreateGptDisk(COperation& op, int32_t nDisk);
// Bytes 440 to 443 of sector 0; 0 when it cannot be read.
uint32_t ReadMbrDiskSignature(COperation& op, int32_t nDisk);
// Copies the whole boot-code area (440 bytes) of one disk's MBR to another's.
bool CopyMbrBootCode(COperation& op, int32_t nSourceDisk, int32_t nTargetDisk);

// Writes our boot program into bytes 84 to 4,607 of the NTFS boot area of
// the partition and over the same bytes of its backup boot sector, by whole
// sectors read and written back. Bytes 0 to 83 (jump, OEM id, parameter
// block) stay byte for byte. 1 on success; 0 with a log line when the
// partition holds no NTFS boot sector or a read or write fails (nothing is
// written after a failed read).
int RewriteNtfsBootCode(COperation& op, IPart* pPart);

// Patch the FAT/NTFS boot sector of the partition at nStart (file-system
// codes 0 to 3 only; other codes write nothing and give false).
bool SetBootSectorHiddenSectors(COperation& op, int32_t nDisk, int64_t nStart, int32_t nFileSystem);
bool SetBootSectorGeometry(COperation& op, int32_t nDisk, int64_t nStart, uint16_t nHeads, uint16_t nSectorsPerTrack,
                           int32_t nFileSystem);

// A new random MBR disk signature, never 0.
uint32_t NewDiskSignature();

// Context of the conversion callback.
struct ConvertContext {
    IProgress* pProgress;
    ISys* pSys;
};

// The conversion runner calls this with each status change (pRecord a
// ConvertStatus, pData a ConvertContext).
int ConvertToNtfsCallback(void* pRecord, void* pData);

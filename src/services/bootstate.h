// What a restart that carries the queue over leaves behind, and the checks
// made before it: the boot status file set aside, the mark tags of the
// running Windows' version, the identity of the volume the program runs
// from, new MBR signatures for blank migration targets, the tag files of
// other drives removed. Also the two decisions taken before such a restart:
// which record needs the running Windows' boot store, and whether a single
// copy that cannot lock its source may run from a shadow copy instead.
//
// Every file lives in the running Windows' folder as the NT namespace seam
// reports it, so tests (and image mode) point it at a folder of their own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ondisk/setupdata.h"
#include "platform/win.h"

class IDiskMgr;
class IPart;
class IOperation;
class IManager;

// Renames "bootstat.dat" to "bootstat2.dat" in the Windows folder, or back
// with bRestore; nothing before Windows 6. True when a file was renamed (an
// existing target is never replaced).
bool SwapBootStatFile(bool bRestore);
// "kvzx.exe" in the Windows folder and "system32\kvzx.sys" below it exist;
// true as well when the Windows folder cannot be had.
BOOL ArePreOsFilesPresent();
// "kvmark.tag" when the Windows folder's ntdll.dll is version 10 or later.
// FALSE only when the Windows folder cannot be had.
BOOL CreateOsMarkTag();
// "kvmark2.tag" on Windows 10 build 15063 or later; TRUE when created.
BOOL CreateOs1703MarkTag();
// Removes both mark tags (the undo of a restart that did not go ahead).
void RemoveOsMarkTags();

// The 25-byte "SetupData" value (ondisk/setupdata.h) of the partition at
// that offset: the MBR signature, or the 16 bytes of the GPT disk identifier.
constexpr size_t kSetupDataBytes = SETUP_DATA_BYTES;
SetupData BuildSetupData(bool bGpt, int64_t nStartOffset, uint32_t nSignature, const uint8_t* pDiskGuid);
// Writes "SetupData" for the volume the program runs from; TRUE when written.
BOOL SaveInstallVolumeId();

// Gives the disk a new random MBR signature, unique among the disks of
// pDisks, with the boot signature 0x55AA. The disk has no valid table (that
// is why it needs one), so the table entries are written empty and the boot
// code area is kept. The new signature, 0 on failure.
uint32_t InitMbrDiskSignature(int32_t nDisk, IDiskMgr* pDisks);

// Deletes "X:\KVTAG.BIN" on every present drive but the Windows drive;
// the result of the last deletion tried (TRUE when none was tried).
BOOL DeleteOtherTagFiles();

// The Windows on the partition's drive carries the boot manager files of its
// Boot folder for that firmware (UEFI: bootmgfw.efi and bootmgr.efi; BIOS:
// bootmgr). The first one missing is logged.
BOOL CheckWinBootFiles(IPart* pPart, bool bUefi);
// The root of the volume that holds the running Windows, in the layout as
// read (the process-wide manager's when pDisks is null): "X:" when it has a
// letter, else "\??\Volume{...}". False when there is no such partition.
bool GetWindowsVolumeRoot(std::wstring* pRoot, IDiskMgr* pDisks = nullptr);

// The first queued record that needs the running Windows' boot store when
// the queue is carried over: a conversion between MBR and GPT, a migration
// of the running system, a disk copy. -1 when none; *pGpt tells whether its
// target ends up GPT.
int32_t FindBootStoreRecord(IOperation* pOpt, bool* pGpt);

// The running Windows' boot store written as the template of a copied or
// converted system's store (boot/carryprep.h); a store that is not loaded is
// taken from the system partition of the layout as first read (the
// process-wide manager's when pMgr is null). 1 on success.
int BackupAndFixBcd(bool bGpt, IManager* pMgr = nullptr);
// The running Windows' SYSTEM hive saved with the storage drivers reset, for
// the boot-time mode (boot/carryprep.h). 1 on success.
int SaveSystemHive();
// The copy deleted when the carried-over queue is done; 1 when none is left.
int RemoveSystemHiveCopy();
// What the restart dialog's OK prepares before the queue is carried over:
// when a queued record needs the boot store, its template and, in the
// boot-time mode (not bPeMode), the SYSTEM hive. False when either could
// not be made; then neither file is left behind, and the caller must not
// restart (the copied or converted system would not boot).
bool PrepareCarryOver(IOperation* pOpt, IManager* pMgr, bool bPeMode);

// Whether the single queued copy that cannot lock its source may run at
// once from a shadow copy of the source; on TRUE the record is marked so.
BOOL CanCopyUnderWindows(IOperation* pOpt, IManager* pMgr);
// What Apply decides after its lock pass under Windows: the records that
// could not lock (vecFailed) run at once from a shadow copy when the test
// above allows it; nothing is asked when everything locked. The answer goes
// to the operation's option flag and is returned (1: from a shadow copy);
// on 0 no record stays marked for a shadow copy.
int DecideShadowCopyRun(IOperation* pOpt, IManager* pMgr, const std::vector<int32_t>& vecFailed);

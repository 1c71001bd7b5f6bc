// The boot store of a system whose partitions moved: the boot manager
// follows the system partition, the default loader and the resume object
// follow the Windows partition, and the recovery partition's references are
// carried by the record kept beside the store ("RYP", bcdblock.h).
//
// The store and the record are files of the volume-file seam (a store on a
// partition that no operating system mounted is copied to the host, edited
// there through the hive layer and written back whole; hostedit.h). A store
// lies in "\Boot\BCD" of its volume (BIOS) or "\EFI\Microsoft\Boot\BCD"
// (UEFI); the record beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "boot/bcdblock.h"

// The store of a volume below strRoot and the record beside it: the BIOS
// store when it is there, else the UEFI one. False when neither is there.
bool FindStoreOnVolume(const std::wstring& strRoot, std::wstring* pStore, std::wstring* pRyp);

// Where a partition of the disks lies: its disk index and table index;
// false when no partition has that identity.
using RypPartitionLocator = std::function<bool(const BcdPartitionId& id, int32_t* pDisk, int32_t* pTableIndex)>;

enum class RypWriteResult {
    Found,       // the record names the recovery partition's disk and table index
    NotFound,    // written with -1 for both: no partition of the disks is the one the store names
    NoRecovery,  // the store names no recovery partition (or cannot be read): no record written
    WriteFailed, // the record could not be written
};
// Records the recovery environment's partition (the partition of the WIM
// file of the default loader's recovery loader) beside the store.
RypWriteResult WriteRypFile(const std::wstring& strStore, const std::wstring& strRyp,
                            const RypPartitionLocator& locate);

enum class StoreRepointResult {
    Done,        // the store names the partitions (it may already have)
    NoStore,     // the store cannot be read or is not a store
    EditFailed,  // the boot manager or the default loader could not be rewritten; the file is as it was
    WriteFailed, // the edited store did not reach its volume
};
// The boot manager's device := the system partition (when it names another);
// the default loader's device and OS device := the Windows partition; the
// boot manager's resume object's devices too, where it has them.
StoreRepointResult RepointStoreForMovedSystem(const std::wstring& strStore, const BcdPartitionId& system,
                                              const BcdPartitionId& windows);

// The copy of a store kept beside it ("BCDMD") before an alignment moves the
// system's partitions: the store's bytes as they are, then corrected to the
// planned places, the boot manager to pNewSystem and the default loader and
// resume object to pNewWindows (each only when given). The store itself is
// not changed. False (logged) when the store cannot be read, the copy cannot
// be written, or its corrections did not reach it; a copy that could not be
// corrected is deleted.
bool SaveCorrectedStoreCopy(const std::wstring& strStore, const std::wstring& strCopy,
                            const BcdPartitionId* pNewSystem, const BcdPartitionId* pNewWindows);

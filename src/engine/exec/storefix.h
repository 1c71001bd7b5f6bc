// The boot store of a system whose partitions an operation moved: the store
// on the system partition follows the system and Windows partitions, and the
// recovery partition's record beside it carries its references.
#pragma once

#include <cstdint>

class IDiskMgr;
class IPart;

// The store on the system partition (found in "\Boot" or "\EFI\Microsoft\Boot"
// of its files) names the system partition for the boot manager and the
// Windows partition for the default loader and the resume object; then the
// recovery record beside it, when there is one, patches the references to
// the recovery partition as the layout holds it now. 1 when all of that
// reached the store; 0 (one log line saying why) when the system partition's
// files cannot be reached, it holds no store, or the store could not be
// rewritten.
int ReplaceBcdForMovedSystem(IPart* pSystem, IPart* pWindows, IDiskMgr* pLayout);

// The recovery record written beside the store on the system partition,
// naming the recovery partition by its place in the layout. 1 when the
// partition was found (the record is written either way, as it is read back
// by the patch).
int WriteRypFileForSystem(IPart* pSystem, IDiskMgr* pLayout);

// Before an alignment of the system's partitions is queued: the recovery
// record beside the store on the system partition pSystem (the partition
// named by its place in pLayout, the layout as it is now) and a copy of the
// store, "BCDMD", corrected to the places the alignment plans: the boot
// manager to pNewSystem, the default loader and the resume object to
// pNewWindows (each only when given; partitions of the planned layout).
// The store itself is not changed. 1 when the copy is in place and the
// record, where the store names a recovery partition, was written; 0 (one
// log line saying why) otherwise.
int PrepareBcdForAlign(IPart* pSystem, IPart* pNewSystem, IPart* pNewWindows, IDiskMgr* pLayout);

// The boot configuration of a system copied to disk nDisk, with its system
// partition at nSystemStart and its Windows partition at nWindowsStart (in
// pLayout): the copied Windows finds itself as C: on its new partition, and
// the store on the system partition is read to see that it is a sound store.
// 1 when the Windows' hive was written; 0 (logged) when a partition is not
// in the layout or the hive could not be written (a store that cannot be
// read is logged only: a system may boot without one).
int RefreshTargetBootConfig(IDiskMgr* pLayout, int32_t nDisk, int64_t nSystemStart, int64_t nWindowsStart);

// The boot store of a system whose partitions an operation moved: the store
// on the system partition follows the system and Windows partitions, and the
// recovery partition's record beside it carries its references.
#pragma once

#include <cstdint>
#include <vector>

#include "boot/bcdfix.h"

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
// the store on the system partition names the system partition for the boot
// manager and the Windows partition for the default loader and the resume
// object. The partitions' identities are read from the disk itself (its
// table was just written). 1 when the hive was written and the store, where
// the system partition holds one, names both; 0 (logged) when a partition is
// not in the layout, the hive could not be written or the store could not be
// rewritten (each is then as it was). A system partition without a store is
// logged only: the copy may not be meant to start from there.
int RefreshTargetBootConfig(IDiskMgr* pLayout, int32_t nDisk, int64_t nSystemStart, int64_t nWindowsStart);

// The store template put on the EFI system partition pSystem of a GPT disk
// ("\EFI\Microsoft\Boot\BCD") filled with that disk's GUID (read from its
// GPT header) and the unique GUIDs of pSystem and of the Windows partition
// pWindows as the disk's entries hold them now; pRecords (may be null) the
// loaders' own records. pSource, when given, is the partition the system
// came from, whose disk must be readable. 1 when the store was filled (a
// store without placeholders is left as it is); 0 (logged) when the store
// is missing, a disk cannot be read or is not GPT, or the store could not
// be written (it is then as it was).
int UpdateBcdInfoFromGpt2Gpt(IPart* pSource, IPart* pSystem, IPart* pWindows, const std::vector<BcdFixParam>* pRecords);

// The store among the running Windows' boot files follows a partition of
// disk nDisk (signature nSignature) from nOldStart to nNewStart: every
// device that names it there names the new start. Called with the starts
// swapped it puts the store back. 1 when that is done or there is nothing to
// change (no store: a system that does not start through the boot manager,
// or boot files that cannot be reached, which is logged); 0 (logged) when
// the store could not be rewritten, and then it is as it was.
//
// The move executors do not call it before their data moves: a cut between
// the rewrite and the move's first journaled step would leave a store that
// names a place where no partition starts, and no later run knows to put it
// back. They re-point the store once the data has moved instead
// (ReplaceBcdForMovedSystem), which a resumed move repeats.
int ChangeBcdFile(uint32_t nDisk, uint32_t nSignature, int64_t nOldStart, int64_t nNewStart);

// 1 when the running Windows is older than Vista (major version below 6);
// 0 otherwise and when its version cannot be read (logged).
int IsBeforeVista();

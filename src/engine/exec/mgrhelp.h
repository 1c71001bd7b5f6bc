// Windows' partition numbers of a partition manager's MBR layout, and the
// boot.ini changes between two layouts of one disk.
#pragma once

#include <vector>

#include "boot/arcnumber.h"
#include "boot/bcdblock.h"
#include "boot/bcdmove.h"

class IDiskMgr;
class IPart;
class IPartMgr;

class CMgrHelp {
public:
    // The manager's partitions as Windows numbers them: the primaries in the
    // order the table writer gives them their slots (by first sector), then
    // the logical partitions in chain order (by first sector too).
    static std::vector<ArcLayoutEntry> ArcLayout(IPartMgr* pMgr);

    // The boot.ini change records for the disk of pNew going from pOld's
    // layout to pNew's: the rdisk() form with the disk's number and the
    // signature() form with its signature. False without a new layout or
    // disk; no old layout gives no changes.
    static bool UpdatePartArc(IPartMgr* pOld, IPartMgr* pNew, std::vector<BootIniChange>* pChanges);

    // How the boot store names the partition: its disk's signature and its
    // byte offset on MBR, its unique GUID and the disk GUID on GPT. False
    // without a disk (or, on GPT, without an entry).
    static bool StoreIdentity(IPart* pPart, BcdPartitionId* pId);
    // The recovery record's partition looked up in a layout by disk index
    // and table index (real partitions only); the layout must outlive it.
    static RypPartitionFinder RypFinder(IDiskMgr* pLayout);
    // The other way: the disk and table index of the real partition of a
    // layout that the store's identity names; the layout must outlive it.
    static RypPartitionLocator RypLocator(IDiskMgr* pLayout);
};

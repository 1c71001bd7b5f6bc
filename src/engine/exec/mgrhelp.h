// Windows' partition numbers of a partition manager's MBR layout, and the
// boot.ini changes between two layouts of one disk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "boot/arcnumber.h"
#include "boot/bcdblock.h"
#include "boot/bcdmove.h"

class IDiskMgr;
class IManager;
class IPart;
class IPartMgr;

// A system partition and one Windows partition its boot configuration starts.
struct SystemBootPair {
    IPart* pSystem = nullptr;
    IPart* pBoot = nullptr;
    int64_t nReserved = 0;  // always 0
};

// The folder of a partition's volume as a path of this machine; empty when
// the volume cannot be named.
using VolumeRootOf = std::function<std::wstring(IPart*)>;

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

    // Every candidate system partition of the manager's last snapshot (the
    // EFI system partitions of GPT disks, the active partitions of MBR
    // disks) with each Windows partition its store or boot.ini starts: one
    // pair per boot entry, appended in disk order, and every pair logged
    // with the two drive letters. A candidate whose volume cannot be named
    // adds nothing (logged). rootOf names the volumes; without it they are
    // reached by their volume GUID, registering a volume that has none (up
    // to 100 attempts, 100 ms apart). 0 without a list or a manager.
    static int DumpSystemBoot(std::vector<SystemBootPair>* pPairs, IManager* pMgr, const VolumeRootOf& rootOf = {});
};

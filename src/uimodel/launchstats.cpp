#include "uimodel/launchstats.h"

#include <cstdio>

#include "engine/fs/fstable.h"

namespace uim {

void CountLaunchPartition(LaunchCounts& counts, bool bBitLocker, int nFileSystem)
{
    ++counts.nPartitions;
    if (bBitLocker)
        ++counts.nEncrypted;
    else if (FsIsUnknown(nFileSystem))
        ++counts.nUnknown;
    else if (FsIsFree(nFileSystem))
        ++counts.nUnallocated;
    else if (FsIsBlank(nFileSystem))
        ++counts.nUnformatted;
}

LaunchCounts CountLaunch(IDiskMgr* pSnapshot)
{
    LaunchCounts counts;
    if (!pSnapshot)
        return counts;
    for (IDisk* pDisk = pSnapshot->GetFirstDisk(); pDisk; pDisk = pSnapshot->GetNextDisk()) {
        ++counts.nDisks;
        IPartMgr* pParts = pDisk->GetPartMgr();
        for (IPart* p = pParts ? pParts->GetFirstPart() : nullptr; p; p = pParts->GetNextPart())
            CountLaunchPartition(counts, p->IsBitLocker() != 0, p->GetFileSystem());
    }
    return counts;
}

std::string LaunchStatsLabel(const LaunchCounts& c)
{
    char sz[256];
    std::snprintf(sz, sizeof(sz),
                  "complete launch/disks/%d/partitions/%d/encry-partitions/%d/unknown-parttions/%d/"
                  "unformatted-partitions/%d/unallocated-partitions/%d",
                  c.nDisks, c.nPartitions, c.nEncrypted, c.nUnknown, c.nUnformatted, c.nUnallocated);
    return sz;
}

} // namespace uim

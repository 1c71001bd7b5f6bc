#include "baselib/volumectl.h"

#include <algorithm>
#include <vector>

#include "baselib/diskctl.h"
#include "engine/winsvc/vol.h"
#include "ondisk/lebytes.h"

namespace NQBASE_STATIC {

namespace {

// Sector 0: the first partition entry's type byte, and the protective type of a GPT disk.
constexpr size_t MBR_FIRST_TYPE = 0x1BE + 4;
constexpr uint8_t MBR_TYPE_PROTECTIVE = 0xEE;
constexpr size_t MBR_BOOT_SIGNATURE = 510;

}  // namespace

bool GetPartitionIdOnDisk(uint32_t nDisk, uint64_t nStartSector, BcdPartitionId* pId)
{
    DiskControl disk;
    uint32_t nSectorSize = 0;
    if (!disk.Open(nDisk) || !disk.GetSectorSize(&nSectorSize) || nSectorSize < 512)
        return false;
    std::vector<uint8_t> sector(nSectorSize);
    if (!disk.ReadSectors(sector.data(), nSectorSize, 0) || GetLe16(&sector[MBR_BOOT_SIGNATURE]) != 0xAA55)
        return false;
    BcdPartitionId id;
    if (sector[MBR_FIRST_TYPE] == MBR_TYPE_PROTECTIVE) {
        id.isMbr = false;
        if (!disk.GetGptDiskGuid(id.diskGuid) || !disk.GetGptPartitionGuid(nStartSector, id.partGuid))
            return false;
    } else {
        id.isMbr = true;
        std::vector<int64_t> starts;
        if (!disk.GetMbrSignature(&id.nSignature) || !MbrPartitionStarts(nDisk, &starts))
            return false;
        if (std::find(starts.begin(), starts.end(), static_cast<int64_t>(nStartSector)) == starts.end())
            return false;
        id.nByteOffset = nStartSector * nSectorSize;
    }
    *pId = id;
    return true;
}

bool GetPartitionIdOfVolume(const std::wstring& strDevice, BcdPartitionId* pId)
{
    uint32_t nDisk = 0;
    int64_t nStart = -1;
    if (strDevice.empty() || !GetObjectVol()->GetVolumePosition(strDevice.c_str(), &nDisk, &nStart) || nStart < 0)
        return false;
    return GetPartitionIdOnDisk(nDisk, static_cast<uint64_t>(nStart), pId);
}

}  // namespace NQBASE_STATIC

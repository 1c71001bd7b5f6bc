// The windows build does not carry libntfs-3g: an NTFS volume of an image
// disk cannot be reached for its files there (a volume Windows mounted is
// reached through its own paths instead). Every call fails with ENOSYS.
#include "ntfs/ntfslib.h"

#include <cerrno>

bool NtfsLibBuilt()
{
    return false;
}

NtfsLibVolume* NtfsLibMount(const NtfsLibDevice&, bool, int* pErr)
{
    *pErr = ENOSYS;
    return nullptr;
}

int NtfsLibUnmount(NtfsLibVolume*)
{
    return 0;
}

bool NtfsLibIsDirty(NtfsLibVolume*)
{
    return false;
}

int NtfsLibMarkDirty(NtfsLibVolume*)
{
    return ENOSYS;
}

bool NtfsLibClusterMap(NtfsLibVolume*, std::vector<uint8_t>*, uint32_t*)
{
    return false;
}

NtfsLibNode* NtfsLibOpen(NtfsLibVolume*, const std::vector<std::u16string>&, int* pErr)
{
    *pErr = ENOSYS;
    return nullptr;
}

NtfsLibNode* NtfsLibCreate(NtfsLibNode*, const std::u16string&, bool, int* pErr)
{
    *pErr = ENOSYS;
    return nullptr;
}

int NtfsLibClose(NtfsLibNode*)
{
    return 0;
}

int NtfsLibGetInfo(NtfsLibNode*, NtfsLibInfo*)
{
    return ENOSYS;
}

int NtfsLibSetAttributes(NtfsLibNode*, uint32_t)
{
    return ENOSYS;
}

int NtfsLibList(NtfsLibNode*, std::vector<NtfsLibInfo>*)
{
    return ENOSYS;
}

int NtfsLibRead(NtfsLibNode*, uint64_t, void*, uint64_t, uint64_t* pDone)
{
    *pDone = 0;
    return ENOSYS;
}

int NtfsLibWrite(NtfsLibNode*, uint64_t, const void*, uint64_t)
{
    return ENOSYS;
}

int NtfsLibTruncate(NtfsLibNode*, uint64_t)
{
    return ENOSYS;
}

int NtfsLibSync(NtfsLibNode*)
{
    return ENOSYS;
}

int NtfsLibDelete(NtfsLibNode*, const std::u16string&)
{
    return ENOSYS;
}

int NtfsLibRename(NtfsLibNode*, const std::u16string&, NtfsLibNode*, const std::u16string&)
{
    return ENOSYS;
}

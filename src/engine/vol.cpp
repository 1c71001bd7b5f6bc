#include "vol.h"

HANDLE CVol::OpenDevVolume(uint32_t nDiskIndex, int64_t nStartSector, DWORD dwAccess)
{
    // No volume of an image disk is ever mounted, and image mode is all this
    // build knows so far: the lookup of real volumes through the mount
    // manager comes with the rest of the volume services.
    return INVALID_HANDLE_VALUE;
}

IVol* GetObjectVol()
{
    static CVol s_vol;
    return &s_vol;
}

// Process-wide volume services: where the mounted volume of a partition is
// and how to reach it. In image mode no volume of an image disk is mounted.
#pragma once

#include <cstdint>

#include "platform/win.h"

class IVol {
public:
    // Opens the mounted volume of the partition that starts at nStartSector
    // of disk nDiskIndex with the access mask (plus synchronize access).
    // INVALID_HANDLE_VALUE (never null) when no volume is found or the open
    // fails; the caller closes the handle.
    virtual HANDLE OpenDevVolume(uint32_t nDiskIndex, int64_t nStartSector, DWORD dwAccess) = 0;

protected:
    ~IVol() = default;
};

class CVol final : public IVol {
public:
    HANDLE OpenDevVolume(uint32_t nDiskIndex, int64_t nStartSector, DWORD dwAccess) override;
};

IVol* GetObjectVol();

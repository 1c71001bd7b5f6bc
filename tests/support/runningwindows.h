// The running Windows put on the image disks (ZELTRIX_SYSTEM) for the life of
// the object, in-process; afterwards the environment decides again.
#pragma once

#include <string>

#include "platform/image/imagesystem.h"
#include "platform/ntspace.h"
#include "platform/ntspace_mem.h"

namespace zxtest {

class RunningWindowsOnImages {
public:
    explicit RunningWindowsOnImages(const std::wstring& strOption) { PlatSetImageSystem(strOption.c_str()); }
    ~RunningWindowsOnImages() { PlatSetImageSystem(nullptr); }
    RunningWindowsOnImages(const RunningWindowsOnImages&) = delete;
    RunningWindowsOnImages& operator=(const RunningWindowsOnImages&) = delete;
};

// The image disks' Windows as a queue carried past a restart finds it: not
// running, so its volumes lock and dismount, for the life of the object.
class RunningWindowsAtRest {
public:
    RunningWindowsAtRest() { Refuse(0); }
    ~RunningWindowsAtRest() { Refuse(-1); }
    RunningWindowsAtRest(const RunningWindowsAtRest&) = delete;
    RunningWindowsAtRest& operator=(const RunningWindowsAtRest&) = delete;

private:
    static void Refuse(int nRefusals)
    {
        auto* pNt = dynamic_cast<CMemNtSpace*>(PlatGetNtSpace());
        for (const wchar_t* pszDevice : {kImageWindowsVolume, kImageBootVolume})
            if (CMemNtSpace::Volume* pVol = pNt ? pNt->FindVolume(pszDevice) : nullptr) {
                pVol->nLockRefusals = nRefusals;
                pVol->nDismountRefusals = nRefusals;
            }
    }
};

}  // namespace zxtest

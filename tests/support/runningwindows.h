// The running Windows put on the image disks (ZELTRIX_SYSTEM) for the life of
// the object, in-process; afterwards the environment decides again.
#pragma once

#include <string>

#include "platform/image/imagesystem.h"

namespace zxtest {

class RunningWindowsOnImages {
public:
    explicit RunningWindowsOnImages(const std::wstring& strOption) { PlatSetImageSystem(strOption.c_str()); }
    ~RunningWindowsOnImages() { PlatSetImageSystem(nullptr); }
    RunningWindowsOnImages(const RunningWindowsOnImages&) = delete;
    RunningWindowsOnImages& operator=(const RunningWindowsOnImages&) = delete;
};

}  // namespace zxtest

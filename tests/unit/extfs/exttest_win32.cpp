// Under Wine the host's e2fsprogs cannot be run from the test program; the
// volumes of the Windows build are judged by tests/validate/ext-wine.sh.
#include "exttest.h"

namespace exttest {

std::string JudgeWithHostTools(const fs::path&, uint64_t, const VolumeFacts&, ExtKind)
{
    return std::string();
}

std::string HostFsck(const fs::path&, uint64_t)
{
    return std::string();
}

} // namespace exttest

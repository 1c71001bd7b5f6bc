#include "sourcetree.h"

// The build gives this one file the source tree's absolute path. A path made
// from __FILE__ is relative in a build through ccache with a base folder and
// points nowhere from the folder the tests run in; keeping the definition on
// one file lets the test programs' other objects stay the same in every
// checkout, so the cache shares them.
#ifndef ZX_SOURCE_ROOT
#error "the build defines ZX_SOURCE_ROOT for this file"
#endif

namespace zxtest {

std::filesystem::path SourcePath(const std::string& strRelative)
{
    return std::filesystem::path(ZX_SOURCE_ROOT) / strRelative;
}

} // namespace zxtest

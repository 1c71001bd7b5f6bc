// Files of the source tree the tests read (judge scripts, sources an outside
// tool assembles), found by the absolute path the build was configured with.
#pragma once
#include <filesystem>
#include <string>

namespace zxtest {

// strRelative from the top of the tree: "tests/validate/x.sh".
std::filesystem::path SourcePath(const std::string& strRelative);

} // namespace zxtest

// Host folder trees the copy engine and the folder listing tests share.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "services/pezxexec.h"

namespace treetest {

inline void WriteFile(const std::filesystem::path& path, const std::string& strText)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << strText;
}

// The seam's path of a host path: backslashes on every platform.
inline std::wstring SeamPath(const std::filesystem::path& path)
{
    std::wstring str = path.wstring();
#ifndef _WIN32
    std::replace(str.begin(), str.end(), L'/', L'\\');
#endif
    return str;
}

// Every entry below a host folder, by relative path ("s/" for a folder),
// with a file's bytes; links are listed as themselves.
inline std::map<std::string, std::string> TreeOf(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    if (!fs::exists(root))
        return tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string strRel = fs::relative(it->path(), root).generic_string();
        if (it->is_symlink()) {
            tree[strRel] = "->";
        } else if (it->is_directory()) {
            tree[strRel + "/"] = "";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            tree[strRel] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return tree;
}

struct EngineDeleter {
    void operator()(IPeZxExecute* p) const { p->Release(); }
};
using EnginePtr = std::unique_ptr<IPeZxExecute, EngineDeleter>;

}  // namespace treetest

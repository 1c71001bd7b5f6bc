#include "services/diskhelp.h"

#include "baselib/filectl.h"

bool ListFolderTree(const std::wstring& strRoot, std::vector<std::wstring>* pFiles,
                    std::vector<std::wstring>* pRelative)
{
    pFiles->clear();
    pRelative->clear();
    if (strRoot.empty())
        return true;
    NQBASE_STATIC::FileControl files;
    if (!files.FindFiles(strRoot, pFiles, pRelative)) {
        pFiles->clear();
        pRelative->clear();
    }
    return true;
}

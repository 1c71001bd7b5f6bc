#include "platform/volfiles.h"

#include <atomic>

namespace {
std::atomic<IPlatVolFiles*> g_pReplacement{nullptr};
} // namespace

std::wstring PlatJoinPath(const std::wstring& strFolder, const std::wstring& strName)
{
    if (strFolder.empty())
        return strName;
    if (strFolder.back() == L'\\' || strFolder.back() == L'/')
        return strFolder + strName;
    return strFolder + L'\\' + strName;
}

std::vector<std::wstring> PlatSplitPath(const std::wstring& strPath)
{
    std::vector<std::wstring> vecParts;
    std::wstring strPart;
    for (wchar_t c : strPath) {
        if (c == L'\\' || c == L'/') {
            if (!strPart.empty())
                vecParts.push_back(strPart);
            strPart.clear();
        } else {
            strPart += c;
        }
    }
    if (!strPart.empty())
        vecParts.push_back(strPart);
    return vecParts;
}

IPlatVolFiles* PlatGetVolFiles()
{
    IPlatVolFiles* p = g_pReplacement.load();
    return p ? p : PlatGetHostVolFiles();
}

IPlatVolFiles* PlatSetVolFiles(IPlatVolFiles* pFiles)
{
    return g_pReplacement.exchange(pFiles);
}

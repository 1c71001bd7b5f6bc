#include "platform/volfiles.h"

#include <atomic>

#include "platform/sysinfo.h"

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

IPlatVolFiles* PlatGetVolFiles()
{
    IPlatVolFiles* p = g_pReplacement.load();
    return p ? p : PlatGetHostVolFiles();
}

IPlatVolFiles* PlatSetVolFiles(IPlatVolFiles* pFiles)
{
    return g_pReplacement.exchange(pFiles);
}

bool IPlatVolFiles::RefuseSecurity()
{
    PlatSetLastError(PLAT_ERR_NOT_SUPPORTED);
    return false;
}

#include "platform/livetree.h"

#include <atomic>
#include <cwctype>

#include "platform/hive.h"
#include "platform/image/imagestate.h"
#include "platform/ntspace.h"
#include "platform/plainfile.h"
#include "platform/sysinfo.h"

// The live registry of the system (real disks only); one per build.
LONG PlatSystemSaveTree(const std::wstring& strKeyBelowHklm, const std::wstring& strPath);

namespace {

bool SameKeyName(const std::wstring& a, const wchar_t* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return i == a.size() && b[i] == 0;
}

class CPlatLiveTrees final : public IPlatLiveTrees {
public:
    LONG SaveTree(const std::wstring& strKey, const std::wstring& strPath) override
    {
        if (!ImageModeActive())
            return PlatSystemSaveTree(strKey, strPath);
        if (!SameKeyName(strKey, L"SYSTEM"))
            return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
        std::wstring strFolder;
        if (!PlatGetNtSpace()->GetWindowsFolder(&strFolder) || strFolder.empty())
            return static_cast<LONG>(ERROR_PATH_NOT_FOUND);
#ifdef _WIN32
        const std::wstring strHive = strFolder + L"\\System32\\config\\SYSTEM";
#else
        const std::wstring strHive = strFolder + L"/System32/config/SYSTEM";
#endif
        if (!PlatPathExists(strHive))
            return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
        if (!PlatCopyFile(strHive, strPath, false)) {
            const DWORD dwErr = PlatGetLastError();
            return static_cast<LONG>(dwErr ? dwErr : ERROR_CANTWRITE);
        }
        return static_cast<LONG>(ERROR_SUCCESS);
    }
};

std::atomic<IPlatLiveTrees*> g_pLiveTreeReplacement {nullptr};

}  // namespace

IPlatLiveTrees* PlatGetLiveTrees()
{
    if (IPlatLiveTrees* p = g_pLiveTreeReplacement.load(std::memory_order_acquire))
        return p;
    static CPlatLiveTrees s_trees;
    return &s_trees;
}

IPlatLiveTrees* PlatSetLiveTrees(IPlatLiveTrees* pTrees)
{
    return g_pLiveTreeReplacement.exchange(pTrees, std::memory_order_acq_rel);
}

/*
 * Answers where the program lies and forwards debugger texts, with a path override and a watcher
 * that can be set at run time and share one mutex.
 */
#include "platform/sysinfo.h"

#include <mutex>

#include "platform/sysinfo_internal.h"
#include "platform/textconv.h"

namespace {

std::mutex g_mutex;
std::wstring g_strModulePathOverride;
PlatDebugOutputHook g_pfnDebugHook = nullptr;
void* g_pDebugHookContext = nullptr;

std::wstring FolderOf(const std::wstring& strPath)
{
    size_t nPos = strPath.find_last_of(L"\\/");
    if (nPos == std::wstring::npos)
        return L".";
    // The separator is kept when it is the root: "/prog" gives "/", while "/opt/prog" gives "/opt"
    // and a bare "prog" gives ".".
    if (nPos == 0)
        return strPath.substr(0, 1);
    return strPath.substr(0, nPos);
}

} // namespace

std::wstring PlatGetModulePathW()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_strModulePathOverride.empty())
            return g_strModulePathOverride;
    }
    return PlatGetModulePathReal();
}

std::string PlatGetModulePathA()
{
    return PlatWideToNarrow(PlatGetModulePathW());
}

std::wstring PlatGetModuleFolderW()
{
    return FolderOf(PlatGetModulePathW());
}

std::string PlatGetModuleFolderA()
{
    return PlatWideToNarrow(PlatGetModuleFolderW());
}

void PlatSetModulePathForTest(const std::wstring& strFullPath)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_strModulePathOverride = strFullPath;
}

void PlatOutputDebugString(const char* pszText)
{
    if (!pszText)
        return;
    PlatDebugOutputHook pfnHook;
    void* pContext;
    {
        // Hook and context are copied together, so they belong to the same installation. The call
        // happens after the lock is released, because a hook that uses a function of this group
        // would otherwise block on the non-recursive mutex.
        std::lock_guard<std::mutex> lock(g_mutex);
        pfnHook = g_pfnDebugHook;
        pContext = g_pDebugHookContext;
    }
    if (pfnHook)
        pfnHook(pszText, pContext);
    PlatOutputDebugStringSystem(pszText);
}

void PlatSetDebugOutputHook(PlatDebugOutputHook pfnHook, void* pContext)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_pfnDebugHook = pfnHook;
    g_pDebugHookContext = pContext;
}

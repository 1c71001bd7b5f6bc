/*
 * Passes targets and messages to the desktop through one shared object, which a replacement can
 * stand in for while it is installed.
 */
#include "platform/shell.h"

#include <atomic>

#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "platform/win.h"

#ifdef _WIN32
#include <shellapi.h>
#endif

namespace {

class CSystemShell : public IPlatShell {
public:
    bool Open(const std::wstring& strTarget) override
    {
#ifdef _WIN32
        const HINSTANCE h = ::ShellExecuteW(nullptr, L"open", strTarget.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        // ShellExecute returns a number dressed as a handle: above 32 means success, anything
        // lower is an error code.
        return reinterpret_cast<INT_PTR>(h) > 32;
#else
        (void)strTarget;
        return false;
#endif
    }

    void ShowMessage(const std::wstring& strText, const std::wstring& strCaption) override
    {
#ifdef _WIN32
        ::MessageBoxW(nullptr, strText.c_str(), strCaption.c_str(), MB_OK);
#else
        PlatOutputDebugString(PlatWideToNarrow(strCaption + L": " + strText).c_str());
#endif
    }
};

std::atomic<IPlatShell*> g_pReplacement{nullptr};

} // namespace

IPlatShell* PlatGetShell()
{
    IPlatShell* p = g_pReplacement.load(std::memory_order_acquire);
    if (p)
        return p;
    static CSystemShell s_shell;
    return &s_shell;
}

IPlatShell* PlatSetShell(IPlatShell* pShell)
{
    // The release half pairs with the acquire load in PlatGetShell, so a thread that sees the
    // pointer also sees the object fully built.
    return g_pReplacement.exchange(pShell, std::memory_order_acq_rel);
}

#include "platform/window.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {

struct Handler {
    PlatWindowHandler pfn;
    void* pContext;
};

std::mutex g_mutex;
std::map<HWND, Handler> g_handlers;
std::atomic<int> g_nHandlers{0};

} // namespace

LRESULT PlatSendMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (g_nHandlers.load(std::memory_order_acquire) > 0) {
        Handler h{nullptr, nullptr};
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            auto it = g_handlers.find(hWnd);
            if (it != g_handlers.end())
                h = it->second;
        }
        // Called without the lock: a handler may send further messages.
        if (h.pfn)
            return h.pfn(hWnd, uMsg, wParam, lParam, h.pContext);
    }
#ifdef _WIN32
    return SendMessageW(hWnd, uMsg, wParam, lParam);
#else
    return 0;
#endif
}

namespace {

bool Deliver(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (g_nHandlers.load(std::memory_order_acquire) == 0)
        return false;
    Handler h{nullptr, nullptr};
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_handlers.find(hWnd);
        if (it != g_handlers.end())
            h = it->second;
    }
    if (!h.pfn)
        return false;
    h.pfn(hWnd, uMsg, wParam, lParam, h.pContext);
    return true;
}

} // namespace

bool PlatPostMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (Deliver(hWnd, uMsg, wParam, lParam))
        return true;
#ifdef _WIN32
    return PostMessageW(hWnd, uMsg, wParam, lParam) != FALSE;
#else
    return false;
#endif
}

void PlatShowWindow(HWND hWnd, bool bShow)
{
    if (!hWnd || Deliver(hWnd, 0x0018, bShow ? 1 : 0, 0))
        return;
#ifdef _WIN32
    ShowWindow(hWnd, bShow ? SW_SHOW : SW_HIDE);
#endif
}

void PlatRegisterWindowHandler(HWND hWnd, PlatWindowHandler pfnHandler, void* pContext)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_handlers[hWnd] = Handler{pfnHandler, pContext};
    g_nHandlers.store(static_cast<int>(g_handlers.size()), std::memory_order_release);
}

void PlatUnregisterWindowHandler(HWND hWnd)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_handlers.erase(hWnd);
    g_nHandlers.store(static_cast<int>(g_handlers.size()), std::memory_order_release);
}

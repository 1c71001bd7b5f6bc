/*
 * Starts a bare system thread and hands it the body in a heap object, which the thread frees after
 * running it.
 */
#include "platform/detached.h"

#include <memory>

#include "platform/win.h"

namespace {

DWORD WINAPI DetachedThreadProc(void* pArg)
{
    std::unique_ptr<std::function<void()>> pBody(static_cast<std::function<void()>*>(pArg));
    (*pBody)();
    return 0;
}

} // namespace

bool PlatStartDetachedThread(std::function<void()> fnBody)
{
    auto pBody = std::make_unique<std::function<void()>>(std::move(fnBody));
    HANDLE hThread = ::CreateThread(nullptr, 0, DetachedThreadProc, pBody.get(), 0, nullptr);
    if (!hThread)
        return false;
    // The running thread owns the body now and may already have freed it, so the pointer is only
    // let go.
    pBody.release();
    ::CloseHandle(hThread);
    return true;
}

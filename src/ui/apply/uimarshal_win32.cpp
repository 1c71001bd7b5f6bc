/*
 * Waits for a thread while running a message loop, with an optional deadline; a null handle counts
 * as an ended thread.
 */
#include "ui/apply/uimarshal.h"

bool WaitThreadPumping(HANDLE hThread, DWORD dwTimeoutMs)
{
    if (!hThread)
        return true;
    const ULONGLONG nEnd = dwTimeoutMs == INFINITE ? 0 : ::GetTickCount64() + dwTimeoutMs;
    for (;;) {
        DWORD dwWait = INFINITE;
        if (dwTimeoutMs != INFINITE) {
            const ULONGLONG nNow = ::GetTickCount64();
            if (nNow >= nEnd)
                return false;
            // Only the rest is waited for: with 500 ms begun at tick 10000, a message at 10200
            // leaves 300.
            dwWait = static_cast<DWORD>(nEnd - nNow);
        }
        const DWORD dw = ::MsgWaitForMultipleObjects(1, &hThread, FALSE, dwWait, QS_ALLINPUT);
        if (dw == WAIT_OBJECT_0)
            return true;
        if (dw != WAIT_OBJECT_0 + 1)
            return false;
        MSG msg;
        // The queue is emptied, because the next wait wakes only for newly arrived input.
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

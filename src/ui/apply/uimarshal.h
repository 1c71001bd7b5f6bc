// Worker threads and the user-interface thread: a worker hands results to a
// window by sending it messages, so the thread that waits for a worker must
// keep dispatching them or both would wait for each other.
#pragma once

#include "platform/win.h"

// Waits until the thread has ended, dispatching the calling thread's sent
// and posted messages meanwhile. True when the thread ended.
bool WaitThreadPumping(HANDLE hThread, DWORD dwTimeoutMs = INFINITE);

// Threads that nobody waits for: a worker that reports back through a
// message or a shared state and may outlive the window that started it.
//
// On Windows such a thread is started as a bare system thread. A detached
// std::thread of the windows build hands its thread record back to the
// threading library's pool when it is detached after it ended, while its
// own end (the library's thread-detach callback) still writes to that
// record; the next thread started then can receive the same record, have
// it cleared under it and end before its body ran (exit code 128), or
// crash on it. Seen under load: a worker started just after a short one
// never ran.
#pragma once

#include <functional>

// Runs fnBody on a thread of its own and returns at once; false (fnBody
// not run) when no thread could be started.
bool PlatStartDetachedThread(std::function<void()> fnBody);

// Watching a program of the system that changes what volumes show without a
// device event (the BitLocker unlock and notification programs): while one
// runs nothing happens; once it has ended the window is asked, once, to read
// the disks again, unless it is applying operations at that moment.
#pragma once

#include <functional>

namespace uim {

// The pause between two looks.
constexpr unsigned kProcessWatchPauseMs = 200;

struct ProcessWatchSeams {
    std::function<bool()> pfnRunning;       // the watched program runs now
    std::function<bool()> pfnBusy;          // the window is applying operations
    std::function<void()> pfnPost;          // ask the window to read the disks again
    std::function<bool(unsigned)> pfnWait;  // pause; false when the watch is to end
};

// Looks every pause until pfnWait says to end. A program that was seen
// running and is gone at a later look gives one pfnPost (none while busy).
void RunProcessWatch(const ProcessWatchSeams& seams);

} // namespace uim

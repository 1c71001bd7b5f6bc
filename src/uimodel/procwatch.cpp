#include "uimodel/procwatch.h"

namespace uim {

void RunProcessWatch(const ProcessWatchSeams& seams)
{
    for (;;) {
        if (seams.pfnRunning()) {
            // Seen: look again every pause until it has ended.
            do {
                if (!seams.pfnWait(kProcessWatchPauseMs))
                    return;
            } while (seams.pfnRunning());
            if (!seams.pfnBusy())
                seams.pfnPost();
        }
        if (!seams.pfnWait(kProcessWatchPauseMs))
            return;
    }
}

} // namespace uim

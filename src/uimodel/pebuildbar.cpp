#include "uimodel/pebuildbar.h"

namespace uim {

PeBuildBar PeBuildBarFromStatus(uint32_t nTenths, int32_t nState)
{
    PeBuildBar bar;
    if (nState == 2 || nState == 4 || nState == 6) {
        bar.nPercent = 100;
        bar.bDone = true;
        return bar;
    }
    bar.nPercent = static_cast<int>((nTenths > 1000 ? 1000 : nTenths) / 10);
    return bar;
}

}  // namespace uim

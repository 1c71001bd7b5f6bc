// The WinPE build page's bar from the builder's status: progress in tenths
// of a percent, shown as whole percents cut down (999 tenths shows 99 %);
// the end states (2 finished, 4 and 6 ended without success) show 100 % and
// end the polling. A progress past 1000 tenths shows 100 %.
#pragma once

#include <cstdint>

namespace uim {

struct PeBuildBar {
    int nPercent = 0;
    bool bDone = false;   // stop polling the builder
};

PeBuildBar PeBuildBarFromStatus(uint32_t nTenths, int32_t nState);

}  // namespace uim

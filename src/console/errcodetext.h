// The message text of each progress error code, for the run's result report
// (the console runner and the result dialog).
#pragma once

#include <cstdint>
#include <string>

#include "engine/report/errcode.h"

// The message of a code, from the source the error-code table gives it.
std::wstring ErrorCodeText(int32_t nCode);

// Switches Explorer's AutoPlay off (0) for a run and on again (nonzero)
// after it: the current user's "DisableAutoplay" value. The value the user
// had before the first switch-off is what switching on restores. 1 on
// success; outside Windows there is nothing to switch and it succeeds.
int SetAutoPlayHandle(int bEnable);

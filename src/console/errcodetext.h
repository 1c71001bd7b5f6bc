// The message text of each progress error code, for the run's result report
// (the console runner and the result dialog).
#pragma once

#include <cstdint>
#include <string>

// Where a code's text comes from: a language key ("0208") or a built-in text
// of the program (its resource number).
struct ErrorTextSource {
    bool bLanguage;
    int32_t nId;
};
ErrorTextSource ErrorCodeSource(int32_t nCode);

std::wstring ErrorCodeText(int32_t nCode);

// Switches Explorer's AutoPlay off (0) for a run and on again (nonzero)
// after it: the current user's "DisableAutoplay" value. The value the user
// had before the first switch-off is what switching on restores. 1 on
// success; outside Windows there is nothing to switch and it succeeds.
int SetAutoPlayHandle(int bEnable);

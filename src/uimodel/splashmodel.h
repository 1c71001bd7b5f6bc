// The start screen's status line: the text before the first scan notice or
// the notice's partition, and the dots that move on once a second.
#pragma once

#include <string>

namespace uim {

struct SplashNotice {
    bool bProgress = false;   // a scan notice has arrived
    wchar_t chLetter = L'*';
    int nPartNumber = 0;      // from 0
    int nDiskIndex = 0;
};

// The suffix of a dots counter: 1 " .", 2 " ..", 3 " ...", else none.
std::wstring SplashDots(int nCounter);
// The counter after an advance: 1, 2, 3, 4, 1, ...
int NextSplashDots(int nCounter);
// The status line without its dots (texts 0283 and 0719 of the language table).
std::wstring SplashStatusText(const SplashNotice& n);

} // namespace uim

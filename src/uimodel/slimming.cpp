#include "uimodel/slimming.h"

#include <algorithm>
#include <cctype>

namespace uim {

SlimmingWrap SlimmingChoiceWrap(const std::string& strLangCode)
{
    std::string s;
    for (const char c : strLangCode)
        s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s == "zh-tw" || s == "cn" || s == "ja")
        return {20, false};
    return {42, true};
}

SlimmingClose DecideSlimmingClose(int bRunning, int bFinished)
{
    return bRunning && !bFinished ? SlimmingClose::AskStop : SlimmingClose::CloseNow;
}

SlimmingRange SlimmingStopMarks(int nCurrent, int nCount)
{
    const int nFirst = std::max(nCurrent + 1, 0);
    return {nFirst, std::max(nFirst, nCount)};
}

} // namespace uim

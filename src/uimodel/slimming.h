// The app mover wizard's portable decisions: how the first page's choice
// buttons wrap their descriptions, what closing the wizard means while a
// move runs, and which of the items the stop question marks as not moved.
#pragma once

#include <string>

namespace uim {

// A description line of the first page's choice buttons: at most this many
// characters, cut at the last space within them (bWordWrap) or anywhere.
struct SlimmingWrap {
    int nLineLength;
    bool bWordWrap;
};
// Chinese and Japanese texts have no spaces to cut at: short lines cut anywhere.
SlimmingWrap SlimmingChoiceWrap(const std::string& strLangCode);

enum class SlimmingClose {
    CloseNow,  // no move runs (or it has ended): the wizard ends at once
    AskStop,   // a move runs: ask whether to stop it; the wizard stays open
};
SlimmingClose DecideSlimmingClose(int bRunning, int bFinished);

// The items after the one being moved, [nFirst, nEnd): the stop question's
// OK marks them as not moved. Empty (nFirst == nEnd) when the item being
// moved is the last one, or the worker has already emptied the list.
struct SlimmingRange {
    int nFirst;
    int nEnd;
    bool Empty() const { return nFirst >= nEnd; }
};
SlimmingRange SlimmingStopMarks(int nCurrent, int nCount);

} // namespace uim

// The portable version's copy page as decisions: what Next, the close
// request and the wizard's Cancel do while the copy runs, while it stops and
// after it ended, so that the wizard never ends while a worker still runs
// and one stop is carried out by one stop thread only.
//
// The page owns one road and feeds it on the user-interface thread only: the
// requests as the user makes them, the end of the copy and the end of a stop
// as the workers post them. A request while the copy runs or stops asks the
// user first (NeedsQuestion); Apply then gets the answer.
#pragma once

#include <string>

namespace uim {

enum class PortCopyState {
    Idle,       // no run: before the first, or after a stop took the user back
    Copying,
    Stopping,   // the stop thread waits for the copy to end
    Done,       // the copy ended (finished or failed); Next is the finish button
};

enum class PortCopyRequest { Next, Close, Cancel };

// The user's answer to the stop question.
enum class PortCopyAnswer { NotAsked, Yes, No };

struct PortCopyAction {
    bool bStartStop = false;         // ask the engine to stop and start the stop thread
    bool bFinish = false;            // the page's finish: usage event, then the wizard ends
    bool bEndWithoutEvent = false;   // the wizard ends through the framework's Cancel
    bool bDisableNext = false;       // Next waits for the stop
};

enum class PortCopyAfterStop { BackToDestination, EndWizard };

class PortCopyRoad {
public:
    // A new run starts (the page is shown, or shown again after a stop).
    void StartRun();
    bool NeedsQuestion(PortCopyRequest request) const;
    PortCopyAction Apply(PortCopyRequest request, PortCopyAnswer answer);
    // The copy thread has ended with the engine's result.
    void CopyEnded(unsigned nResult);
    // The stop thread has seen the copy end.
    PortCopyAfterStop StopEnded();

    PortCopyState State() const { return m_state; }
    bool CloseWhenStopped() const { return m_bCloseWhenStopped; }
    unsigned Result() const { return m_nResult; }

private:
    PortCopyState m_state = PortCopyState::Idle;
    bool m_bCloseWhenStopped = false;
    unsigned m_nResult = 0;
};

// The percentage as the page shows it: "57%", values outside 0 to 100 shown
// as 0 or 100.
std::wstring PortCopyPercentText(int nPercent);
int PortCopyClampPercent(int nPercent);

}  // namespace uim

#include "uimodel/portcopy.h"

namespace uim {

void PortCopyRoad::StartRun()
{
    m_state = PortCopyState::Copying;
    m_bCloseWhenStopped = false;
    m_nResult = 0;
}

bool PortCopyRoad::NeedsQuestion(PortCopyRequest request) const
{
    (void)request;
    return m_state == PortCopyState::Copying || m_state == PortCopyState::Stopping;
}

PortCopyAction PortCopyRoad::Apply(PortCopyRequest request, PortCopyAnswer answer)
{
    PortCopyAction action;
    const bool bClose = request != PortCopyRequest::Next;
    switch (m_state) {
    case PortCopyState::Idle:
        action.bEndWithoutEvent = bClose;
        break;
    case PortCopyState::Done:
        if (answer == PortCopyAnswer::NotAsked) {
            // After the end Next finishes; closing ends without an event.
            action.bFinish = !bClose;
            action.bEndWithoutEvent = bClose;
        } else if (answer == PortCopyAnswer::Yes && bClose) {
            // The copy ended while the question was open: the user asked to
            // leave, and the run is over.
            action.bFinish = true;
        }
        break;
    case PortCopyState::Copying:
        if (answer != PortCopyAnswer::Yes)
            break;
        m_bCloseWhenStopped = bClose;
        m_state = PortCopyState::Stopping;
        action.bStartStop = true;
        action.bDisableNext = true;
        break;
    case PortCopyState::Stopping:
        // The stop thread already runs; a close only changes where it leads.
        if (answer == PortCopyAnswer::Yes && bClose)
            m_bCloseWhenStopped = true;
        break;
    }
    return action;
}

void PortCopyRoad::CopyEnded(unsigned nResult)
{
    m_nResult = nResult;
    // While stopping, the stop thread's end decides; a copy that ended by
    // itself is over, whatever its result.
    if (m_state == PortCopyState::Copying)
        m_state = PortCopyState::Done;
}

PortCopyAfterStop PortCopyRoad::StopEnded()
{
    m_state = PortCopyState::Idle;
    return m_bCloseWhenStopped ? PortCopyAfterStop::EndWizard : PortCopyAfterStop::BackToDestination;
}

int PortCopyClampPercent(int nPercent)
{
    return nPercent < 0 ? 0 : (nPercent > 100 ? 100 : nPercent);
}

std::wstring PortCopyPercentText(int nPercent)
{
    return std::to_wstring(PortCopyClampPercent(nPercent)) + L"%";
}

}  // namespace uim

#include "uimodel/speedrun.h"

namespace uim {

void CSpeedSession::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStopped = false;
    m_bRunning = true;
}

bool CSpeedSession::Stop()
{
    m_bStopped = true;
    return Finish();
}

bool CSpeedSession::Finish()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bRunning)
        return false;
    m_bRunning = false;
    return true;
}

bool RunSpeedMeasure(const SpeedMeasure& m, const std::function<SpeedResultMode()>& mode, const SpeedToolFn& tool,
                     CSpeedSession& session, SpeedCell& cell, const std::function<void()>& onRun)
{
    cell = SpeedCell{};
    cell.nRuns = m.nRuns;
    CSpeedTally tally;
    const std::wstring strCommand =
        SpeedToolCommand(m.strTool, SpeedToolOptions(m.row, m.bWrite), m.nSeconds, m.nProcessId, m.strTestFile);
    for (int v = 1; v <= m.nRuns; ++v) {
        if (!session.Running())
            return false;
        const int32_t nExit = tool(strCommand);
        // A run the stop cut short measured nothing: it is not shown.
        if (!session.Running())
            return false;
        tally.Add(SpeedOfExitCode(nExit));
        cell.nDone = v;
        cell.dSpeed = tally.Shown(mode());
        if (onRun)
            onRun();
    }
    return true;
}

std::vector<std::pair<int, bool>> SpeedAllRowsOrder()
{
    return {{0, false}, {1, false}, {2, false}, {3, false}, {0, true}, {1, true}, {2, true}, {3, true}};
}

} // namespace uim

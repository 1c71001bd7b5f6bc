#include "services/powerstate.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

IPowerState* g_pPowerReplacement = nullptr;

} // namespace

PowerState ReadPowerState()
{
    if (g_pPowerReplacement)
        return g_pPowerReplacement->Read();
    PowerState st;
#ifdef _WIN32
    SYSTEM_POWER_STATUS sps = {};
    if (::GetSystemPowerStatus(&sps)) {
        st.nAcLine = sps.ACLineStatus;
        st.nPercent = sps.BatteryLifePercent;
    }
#endif
    return st;
}

IPowerState* SetPowerStateSource(IPowerState* pSource)
{
    IPowerState* pPrevious = g_pPowerReplacement;
    g_pPowerReplacement = pSource;
    return pPrevious;
}

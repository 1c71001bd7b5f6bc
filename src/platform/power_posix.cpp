#include "platform/power.h"

namespace {

// The Linux build has no Windows to end and no services: it refuses.
class CPosixPower : public IPlatPower {
public:
    bool EnableShutdownPrivilege() override { return false; }
    bool EndWindows(PlatPowerAction) override { return false; }
    PlatServiceStep StartNamedService(const wchar_t*, DWORD*) override { return PlatServiceStep::OpenManager; }
    PlatServiceStep QueryServiceState(const wchar_t*, DWORD*) override { return PlatServiceStep::OpenManager; }
};

} // namespace

IPlatPower* PlatRealPower()
{
    static CPosixPower s_power;
    return &s_power;
}

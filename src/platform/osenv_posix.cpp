#include "platform/osenv.h"

#include <unistd.h>

namespace {

// Linux has no Windows to describe: no version, no registry; the machine's
// own architecture and user are what it can tell.
class CPosixOsEnv : public IPlatOsEnv {
public:
    bool GetVersionEx(PlatOsVersion*, bool) override { return false; }
    int ReadCurrentVersionValue(const wchar_t*, DWORD, PlatRegValue*) override { return -1; }
    bool GetNativeArchitecture(WORD* pArchitecture) override
    {
#if defined(__x86_64__)
        *pArchitecture = PLAT_ARCH_AMD64;
#else
        *pArchitecture = 0xFFFF;
#endif
        return true;
    }
    bool HasWow64Directory() override { return false; }
    bool IsAdminToken() override { return geteuid() == 0; }
    int GetCleanBoot() override { return 0; }
    int GetScreenDpiX() override { return 0; }
    bool IsNtPlatform() override { return true; }
    int ReadMachineString(const wchar_t*, const wchar_t*, std::wstring*) override { return -1; }
    std::wstring GetCommonAppDataFolder() override { return std::wstring(); }
};

} // namespace

IPlatOsEnv* PlatRealOsEnv()
{
    static CPosixOsEnv s_env;
    return &s_env;
}

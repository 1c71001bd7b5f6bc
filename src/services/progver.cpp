#include "services/progver.h"

#include <optional>

namespace {
std::optional<ProgramVersion> g_testVersion;
}

ProgramVersion GetProgramVersion()
{
    if (g_testVersion)
        return *g_testVersion;
    return ProgramVersion{ZX_PROGRAM_MAJOR, ZX_PROGRAM_MINOR, ZX_PROGRAM_THIRD};
}

std::wstring GetProgramVersionText()
{
    const ProgramVersion v = GetProgramVersion();
    return std::to_wstring(v.nMajor) + L"." + std::to_wstring(v.nMinor) + L"." + std::to_wstring(v.nThird);
}

void SetProgramVersionForTest(const ProgramVersion* pVersion)
{
    if (pVersion)
        g_testVersion = *pVersion;
    else
        g_testVersion.reset();
}

bool IsVersionNewer(const ProgramVersion& d, const ProgramVersion& p)
{
    if (d.nMajor != p.nMajor)
        return d.nMajor > p.nMajor;
    if (d.nMinor != p.nMinor)
        return d.nMinor > p.nMinor;
    return d.nThird > p.nThird;
}

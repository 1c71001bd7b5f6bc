/*
 * Settles where the mover's databases lie and turns points in time into local day bounds.
 * AppDbFile builds on AppDbFolder, which has the shared folder prepared and gives an empty path on
 * refusal. The day functions break a time into local calendar fields, shift the day number and
 * convert back through MidnightOf. AppDbKindStart takes its present moment from AppDbNow, so an
 * installed clock moves the filters too.
 */
#include "services/appmove/appdb.h"

#include <atomic>
#include <ctime>

#include "engine/report/logfile.h"
#include "platform/osenv.h"
#include "platform/plainfile.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"

namespace {

// Null stands for the system clock; atomic, so the clock can be swapped while other threads read
// it.
std::atomic<AppDbNowFn> g_pfnNow{nullptr};

bool ToLocal(std::int64_t tTime, std::tm* pTm)
{
    const std::time_t t = static_cast<std::time_t>(tTime);
#ifdef _WIN32
    return localtime_s(pTm, &t) == 0;
#else
    return localtime_r(&t, pTm) != nullptr;
#endif
}

// The local midnight of a calendar day; mktime carries days beyond the
// month over, and chooses summer or winter time itself.
std::int64_t MidnightOf(int nYear, int nMonth, int nDay)
{
    std::tm tm{};
    tm.tm_year = nYear - 1900;
    tm.tm_mon = nMonth - 1;
    tm.tm_mday = nDay;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

} // namespace

std::wstring AppDbFolder()
{
    const std::wstring strCommon = PlatGetOsEnv()->GetCommonAppDataFolder();
    if (strCommon.empty())
        return std::wstring();
    std::wstring strFolder = strCommon;
    if (strFolder.back() != L'\\' && strFolder.back() != L'/')
        strFolder += PLAT_PATH_SEP_W;
    strFolder += L"RIRUVUR";
    // Three outcomes: negative means refused and yields no path, zero is logged but the path is
    // still returned, positive goes through silently.
    const int nReady = PlatPrepareSharedFolder(strFolder);
    if (nReady < 0) {
        // Someone else's folder could hand the databases to whoever made it.
        GetObjectLog()->Write("%s return code: 0x%08X, %s (%s).", "PlatPrepareSharedFolder(strFolder)>=0",
                              static_cast<unsigned>(nReady), ZX_LOC, PlatWideToUtf8(strFolder).c_str());
        return std::wstring();
    }
    if (nReady == 0)  // a folder that could not be made is for the open to report
        GetObjectLog()->Write("%s return code: 0x%08X, %s (%s).", "PlatPrepareSharedFolder(strFolder)",
                              0u, ZX_LOC, PlatWideToUtf8(strFolder).c_str());
    return strFolder;
}

std::wstring AppDbFile(const wchar_t* pszName)
{
    const std::wstring strFolder = AppDbFolder();
    if (strFolder.empty())
        return std::wstring();
    return strFolder + PLAT_PATH_SEP_W + pszName + L".meta";
}

std::int64_t AppDbNow()
{
    const AppDbNowFn pfn = g_pfnNow.load();
    return pfn ? pfn() : static_cast<std::int64_t>(std::time(nullptr));
}

AppDbNowFn AppDbSetNow(AppDbNowFn pfnNow)
{
    return g_pfnNow.exchange(pfnNow);
}

std::int64_t AppDbLocalDayStart(std::int64_t tTime, int nDaysBack)
{
    std::tm tm{};
    if (!ToLocal(tTime, &tm))
        return tTime;
    // The day number may drop to zero or below: 3 March less 6 days is day -3, which mktime
    // carries to 25 February in a common year. Subtracting 86400 seconds per day would miss
    // midnight across a summer-time change.
    return MidnightOf(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday - nDaysBack);
}

std::int64_t AppDbLocalDayEnd(std::int64_t tTime)
{
    std::tm tm{};
    if (!ToLocal(tTime, &tm))
        return tTime;
    return MidnightOf(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday + 1);
}

bool AppDbLocalDateStart(int nYear, int nMonth, int nDay, std::int64_t* pStart)
{
    if (nYear < 1970 || nYear > 9999 || nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > 31)
        return false;
    const std::int64_t tStart = MidnightOf(nYear, nMonth, nDay);
    std::tm tm{};
    // 31 April comes back as 1 May: no such date.
    if (tStart == -1 || !ToLocal(tStart, &tm) || tm.tm_mday != nDay || tm.tm_mon != nMonth - 1)
        return false;
    *pStart = tStart;
    return true;
}

std::int64_t AppDbKindStart(int nTimeKind)
{
    const std::int64_t tNow = AppDbNow();
    switch (nTimeKind) {
    case 1:
        return AppDbLocalDayStart(tNow, 0);
    case 2:
        // Today counts as one of the seven, hence 6 days back; 29 gives thirty in the same way.
        return AppDbLocalDayStart(tNow, 6);
    case 3:
        return AppDbLocalDayStart(tNow, 29);
    default:
        return tNow;
    }
}

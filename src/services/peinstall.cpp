#include "services/peinstall.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <filesystem>

#include "engine/report/logfile.h"
#include "platform/ntspace.h"
#include "platform/plainfile.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "services/procutil.h"

namespace {

bool IsInfName(const std::wstring& strName)
{
    if (strName.size() <= 4)
        return false;
    std::wstring strTail = strName.substr(strName.size() - 4);
    for (wchar_t& ch : strTail)
        ch = static_cast<wchar_t>(std::towlower(ch));
    return strTail == L".inf";
}

std::wstring Lower(std::wstring str)
{
    for (wchar_t& ch : str)
        ch = static_cast<wchar_t>(std::towlower(ch));
    return str;
}

} // namespace

bool FindDriverInfs(const std::wstring& strFolder, std::vector<std::wstring>* pList, int nDepth)
{
    if (nDepth <= 0)
        return true;
    std::error_code ec;
    std::filesystem::directory_iterator it(std::filesystem::path(strFolder), ec);
    if (ec)
        return false;
    struct Entry {
        std::wstring strName;
        bool bFolder;
    };
    std::vector<Entry> vecEntries;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::error_code ecType;
        vecEntries.push_back({it->path().filename().wstring(), it->is_directory(ecType)});
    }
    std::sort(vecEntries.begin(), vecEntries.end(),
              [](const Entry& a, const Entry& b) { return Lower(a.strName) < Lower(b.strName); });
    for (const Entry& e : vecEntries) {
        const std::wstring strPath = strFolder + PLAT_PATH_SEP_W + e.strName;
        if (e.bFolder)
            FindDriverInfs(strPath, pList, nDepth - 1);
        else if (IsInfName(e.strName))
            pList->push_back(strPath);
    }
    return true;
}

std::wstring GetDriverFolder(const std::wstring& strWindowsFolder)
{
    if (strWindowsFolder.size() >= 2 && strWindowsFolder[1] == L':')
        return strWindowsFolder.substr(0, 2) + L"\\RuRuvidu";
    // A folder without a drive letter (the test systems of the Linux build):
    // beside the Windows folder.
    std::wstring str = strWindowsFolder;
    while (!str.empty() && (str.back() == L'/' || str.back() == L'\\'))
        str.pop_back();
    const size_t nSep = str.find_last_of(L"/\\");
    return (nSep == std::wstring::npos ? std::wstring() : str.substr(0, nSep + 1)) + L"RuRuvidu";
}

int PeInstallDriver()
{
    GetObjectLog()->Write("%s Begin load inf", ZX_LOC);
    std::wstring strWindows;
    if (!PlatGetNtSpace()->GetWindowsFolder(&strWindows) || strWindows.empty())
        return 0;
    const std::wstring strSystem = GetSystemFolder();
    const std::wstring strDrvload = strSystem + PLAT_PATH_SEP_W + L"drvload.exe";
    if (!PlatPathExists(strDrvload))
        return 0;
    std::vector<std::wstring> vecInfs;
    const std::wstring strDrivers = GetDriverFolder(strWindows);
    if (PlatPathExists(strDrivers))
        FindDriverInfs(strDrivers, &vecInfs, 4);

    // Bounded waits: a tool that hangs must not keep the program in its start.
    if (RunHiddenWait(strSystem + PLAT_PATH_SEP_W + L"wpeinit.exe", {}, nullptr, kWpeinitTimeoutMs) != RUN_NOT_STARTED)
        std::fputs("Running wpeinit...\n", stdout);
    std::fputs("Driver loading...\n", stdout);
    std::fflush(stdout);
    for (const std::wstring& strInf : vecInfs) {
        const std::string strCommand = PlatWideToNarrow(PlatBuildCommandLine(strDrvload, {strInf}));
        DWORD dwExit = 0;
        switch (RunHiddenWait(strDrvload, {strInf}, &dwExit, kDrvloadTimeoutMs)) {
        case RUN_NOT_STARTED: GetObjectLog()->Write("%s command:%s fail", ZX_LOC, strCommand.c_str()); break;
        case RUN_ENDED:
            GetObjectLog()->Write("%s driver loader ran: %s, exit code %u", ZX_LOC, strCommand.c_str(),
                                  static_cast<unsigned>(dwExit));
            break;
        case RUN_TIMED_OUT: GetObjectLog()->Write("%s driver loader timed out: %s", ZX_LOC, strCommand.c_str()); break;
        }
    }
    return 1;
}

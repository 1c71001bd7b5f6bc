/*
 * Finds the processes and services that use a folder and, once the caller's confirm function
 * agrees, ends or stops them. Both roads run alike: CheckReleaseFolder rules out forbidden
 * folders, a search fills a list, confirm sees it, and only then is anything done. Processes are
 * found by their open files and by their program's own path, with device names turned into drive
 * paths before they are compared. Finding and ending each take a fresh SystemView. One failure
 * does not stop the rest; the first error is returned.
 */
#include "services/appmove/release.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <map>
#include <set>

#include "engine/report/logfile.h"
#include "platform/appreg.h"
#include "platform/holders.h"
#include "services/appcfg.h"
#include "services/appmove/appmgr.h"

namespace {

// A probe of one handle's name may cost this much at most.
constexpr DWORD kProbeLimitMs = 100;
// Windows gives these two numbers to its idle and System processes; NeverEnd tests them before
// looking at the list.
constexpr DWORD kIdleProcessId = 0;
constexpr DWORD kSystemProcessId = 4;
constexpr DWORD kAccessDenied = 5;
constexpr DWORD kInvalidParameter = 87;
constexpr DWORD kServiceAlreadyRunning = 1056;

// Folds unit by unit, so the length never changes. TranslateDevicePath and ServiceProgram rely on
// this when they use positions found in the folded text to cut the original.
std::wstring FoldCase(const std::wstring& s)
{
    std::wstring r(s);
    for (wchar_t& c : r)
        c = static_cast<wchar_t>(std::towlower(c));
    return r;
}

bool HasNoCase(const std::wstring& strText, const std::wstring& strPart)
{
    // An empty part must not match: find would report it in every text, and NeverEnd would then
    // protect everything.
    return !strPart.empty() && FoldCase(strText).find(FoldCase(strPart)) != std::wstring::npos;
}

// Turns the (drive, device) pairs round to (device, drive), the order TranslateDevicePath
// searches. A failed query gives an empty map.
DeviceMap ReadDeviceMap(IPlatFolderHolders* pHolders)
{
    std::vector<std::pair<std::wstring, std::wstring>> drives;
    DeviceMap devices;
    if (pHolders->QueryDosDevices(&drives))
        for (const auto& d : drives)
            if (!d.second.empty())
                devices.emplace_back(d.second, d.first);
    return devices;
}

// Falls back to the untranslated name, so there is still a text to compare.
std::wstring DosImage(const DeviceMap& devices, const PlatProcessEntry& process)
{
    std::wstring strDos;
    return TranslateDevicePath(devices, process.strImage, &strDos) ? strDos : process.strImage;
}

// What this walk knows of the system: the processes, the device map, and who we are.
struct SystemView {
    IPlatFolderHolders* pHolders = nullptr;
    DeviceMap devices;
    std::map<DWORD, PlatProcessEntry> processes;
    DWORD dwOwnId = 0;
    std::wstring strOwnModule;
    bool bListed = false;

    explicit SystemView(IPlatFolderHolders* p) : pHolders(p)
    {
        devices = ReadDeviceMap(p);
        std::vector<PlatProcessEntry> list;
        // Kept apart from the list itself, so that a failed listing is not taken for a system
        // without processes.
        bListed = p->ListProcesses(&list);
        for (const PlatProcessEntry& e : list)
            processes[e.dwProcessId] = e;
        dwOwnId = p->CurrentProcessId();
        strOwnModule = p->OwnModulePath();
        // With an empty name the own-program test in NeverEnd would match nothing, so a plain file
        // name stands in.
        if (strOwnModule.empty())
            strOwnModule = L"Zeltrix.exe";
    }

    // A process that must never be ended, or one we cannot tell apart from such.
    bool NeverEnd(DWORD dwProcessId) const
    {
        if (dwProcessId == kIdleProcessId || dwProcessId == kSystemProcessId || dwProcessId == dwOwnId)
            return true;
        auto it = processes.find(dwProcessId);
        // A process started after the list was taken is unknown here and counts as protected.
        if (it == processes.end())
            return true;
        const PlatProcessEntry& e = it->second;
        // Missing details also protect a process, since it cannot be judged without them. Session
        // 0 is where Windows runs its services, which are stopped through the service road
        // instead.
        if (!e.bQueried || e.bCritical || e.dwSessionId == 0 || e.strImage.empty())
            return true;
        const std::wstring strImage = DosImage(devices, e);
        // Both tests look anywhere in the path, which errs towards leaving a process running.
        return HasNoCase(strImage, L".sys") || HasNoCase(strImage, strOwnModule);
    }
};

}  // namespace

// With "\Device\HarddiskVolume3" mapped to "D:", the path "\Device\HarddiskVolume3\Apps\a.exe"
// becomes "D:\Apps\a.exe". When nothing matches, the output is the input unchanged and the result
// is false.
bool TranslateDevicePath(const DeviceMap& devices, const std::wstring& strPath, std::wstring* pOut)
{
    const std::wstring strFolded = FoldCase(strPath);
    // A name in the DOS-device directory already says its drive (Wine names
    // every open file so).
    for (const wchar_t* pszPrefix : {L"\\??\\", L"\\global??\\"}) {
        const size_t n = std::wcslen(pszPrefix);
        if (strFolded.compare(0, n, pszPrefix) == 0 && strFolded.size() >= n + 2 && strFolded[n + 1] == L':' &&
            std::iswalpha(strFolded[n]) && (strFolded.size() == n + 2 || strFolded[n + 2] == L'\\')) {
            *pOut = strPath.substr(n);
            return true;
        }
    }
    const std::pair<std::wstring, std::wstring>* pBest = nullptr;
    for (const auto& d : devices) {
        const std::wstring strDevice = FoldCase(d.first);
        if (strDevice.empty() || strFolded.compare(0, strDevice.size(), strDevice) != 0)
            continue;
        // "\Device\HarddiskVolume1" is not the start of "\Device\HarddiskVolume10\x".
        if (strFolded.size() > strDevice.size() && strFolded[strDevice.size()] != L'\\')
            continue;
        // The longest device name wins, so a device nested below another is not taken for its
        // parent.
        if (!pBest || d.first.size() > pBest->first.size())
            pBest = &d;
    }
    if (!pBest) {
        *pOut = strPath;
        return false;
    }
    *pOut = pBest->second + strPath.substr(pBest->first.size());
    return true;
}

// From "C:\Program Files\Foo\foo.exe -k run" this yields "C:\Program Files\Foo\foo.exe", where a
// cut at the first blank would give "C:\Program".
std::wstring ServiceProgram(const std::wstring& strBinaryPath)
{
    size_t n = 0;
    while (n < strBinaryPath.size() && (strBinaryPath[n] == L' ' || strBinaryPath[n] == L'\t'))
        ++n;
    std::wstring strProgram;
    if (n < strBinaryPath.size() && strBinaryPath[n] != L'"') {
        // The service manager runs an unquoted path with blanks up to its program's name.
        const std::wstring strFolded = FoldCase(strBinaryPath);
        for (size_t nExe = strFolded.find(L".exe", n); nExe != std::wstring::npos;
             nExe = strFolded.find(L".exe", nExe + 1)) {
            const size_t nEnd = nExe + 4;
            // The ending counts only before a blank or at the end of the text, so in
            // "C:\my.exec\a.exe" the first hit is passed over.
            if (nEnd == strFolded.size() || strFolded[nEnd] == L' ' || strFolded[nEnd] == L'\t') {
                strProgram = strBinaryPath.substr(n, nEnd - n);
                break;
            }
        }
    }
    // Quoted paths come here, as do unquoted ones in which no ".exe" ending was found.
    if (strProgram.empty())
        strProgram = CommandLineProgram(strBinaryPath);
    // The folder it is compared with is an ordinary drive path, so the prefix would prevent a
    // match.
    if (strProgram.compare(0, 4, L"\\??\\") == 0)
        strProgram.erase(0, 4);
    return strProgram;
}

// Returns 0 when the folder may be released. Both searches call it first, so a forbidden folder
// never reaches a question.
DWORD CheckReleaseFolder(const std::wstring& strFolder)
{
    if (strFolder.empty())
        return kInvalidParameter;
    std::wstring strOwn = PlatGetFolderHolders()->OwnModulePath();
    // An unknown own path skips this test; the one for protected folders still follows.
    if (!strOwn.empty() && PathWithin(strOwn, strFolder)) {
        GetObjectLog()->Write("%s: the folder holds this program; it is not released.", ZX_LOC);
        return kAccessDenied;
    }
    if (IsProtectedFolder(strFolder, PlatGetAppRegistry()->KnownFolders())) {
        GetObjectLog()->Write("%s: a folder of the system is not released.", ZX_LOC);
        return kAccessDenied;
    }
    return 0;
}

// Yields one entry per process in ascending number, the order of the map. Open files are searched
// first, then program paths for processes not yet chosen.
DWORD FindFolderHolders(const std::wstring& strFolder, std::vector<FolderHolder>* pHolders)
{
    pHolders->clear();
    const DWORD dwCheck = CheckReleaseFolder(strFolder);
    if (dwCheck != 0)
        return dwCheck;
    IPlatFolderHolders* p = PlatGetFolderHolders();
    // The map is read again for every walk: a volume mounted since the last
    // one would otherwise keep its files out of sight.
    const SystemView view(p);
    if (!view.bListed)
        return 0;  // no process could be told apart from the system's own
    std::map<DWORD, FolderHolder> chosen;
    std::set<DWORD> never;

    std::vector<PlatHandleEntry> handles;
    // This value means the type number of file handles is unknown. The handle search is then
    // skipped, but the search by program path still runs.
    uint16_t nFileType = 0xFFFF;
    if (p->QueryHandles(&handles, &nFileType) && nFileType != 0xFFFF) {
        for (const PlatHandleEntry& e : handles) {
            // The cheap tests come first because a name probe may take up to 100 ms. One file in
            // the folder is enough to choose a process, and the never set spares repeated checks.
            if (e.nTypeIndex != nFileType || chosen.count(e.dwProcessId) || never.count(e.dwProcessId))
                continue;
            if (view.NeverEnd(e.dwProcessId)) {
                never.insert(e.dwProcessId);
                continue;
            }
            std::wstring strName;
            std::wstring strDos;
            // The time limit matters because asking Windows for the name of some handles, such as
            // pipes, can block.
            if (!p->QueryHandleName(e.dwProcessId, e.nHandle, kProbeLimitMs, &strName) ||
                !TranslateDevicePath(view.devices, strName, &strDos) || !PathWithin(strDos, strFolder))
                continue;
            FolderHolder& h = chosen[e.dwProcessId];
            h.dwProcessId = e.dwProcessId;
            // The lookup cannot throw: NeverEnd has already turned away numbers missing from the
            // list.
            h.strImage = DosImage(view.devices, view.processes.at(e.dwProcessId));
            h.strFile = strDos;
        }
    }
    // Catches a program that runs from the folder although no open file there was found for it.
    for (const auto& [dwId, process] : view.processes) {
        if (chosen.count(dwId) || never.count(dwId) || view.NeverEnd(dwId))
            continue;
        const std::wstring strImage = DosImage(view.devices, process);
        if (!PathWithin(strImage, strFolder))
            continue;
        FolderHolder& h = chosen[dwId];
        h.dwProcessId = dwId;
        h.strImage = strImage;
        h.strFile = strImage;
        h.bByImage = true;
    }
    for (auto& [dwId, h] : chosen)
        pHolders->push_back(std::move(h));
    return 0;
}

// Time passes while the user answers, so each confirmed entry is checked against a new list before
// it is ended.
DWORD EndFolderHolders(const std::vector<FolderHolder>& confirmed)
{
    IPlatFolderHolders* p = PlatGetFolderHolders();
    const SystemView view(p);
    // Without a list no entry can be checked, so nothing is ended; that is an error only if
    // something was to be ended.
    if (!view.bListed)
        return confirmed.empty() ? 0 : kAccessDenied;
    DWORD dwFirst = 0;
    std::vector<FolderHolder> sorted(confirmed);
    std::sort(sorted.begin(), sorted.end(),
              [](const FolderHolder& a, const FolderHolder& b) { return a.dwProcessId < b.dwProcessId; });
    for (const FolderHolder& h : sorted) {
        auto it = view.processes.find(h.dwProcessId);
        if (it == view.processes.end())
            continue;  // it has ended meanwhile
        if (view.NeverEnd(h.dwProcessId))
            continue;
        if (FoldCase(DosImage(view.devices, it->second)) != FoldCase(h.strImage))
            continue;  // the number now belongs to another program
        const DWORD dwError = p->TerminateProcess(h.dwProcessId);
        if (dwError != 0) {
            GetObjectLog()->Write("%s: TerminateProcess %d", ZX_LOC, static_cast<int>(dwError));
            if (dwFirst == 0)
                dwFirst = dwError;
        }
    }
    return dwFirst;
}

DWORD TerminateFolderProcesses(const std::wstring& strFolder, const ConfirmHolders& confirm)
{
    std::vector<FolderHolder> holders;
    const DWORD dwFind = FindFolderHolders(strFolder, &holders);
    if (dwFind != 0)
        return dwFind;
    if (holders.empty())
        return 0;
    // The list goes in by pointer, so confirm may remove entries, and only what is left is ended.
    // A missing confirm counts as a refusal, and CAskingFolderRelease recognises refusals by this
    // code.
    if (!confirm || !confirm(&holders))
        return PLAT_ERROR_CANCELLED;
    return EndFolderHolders(holders);
}

DWORD FindFolderServices(const std::wstring& strFolder, std::vector<FolderService>* pServices)
{
    pServices->clear();
    const DWORD dwCheck = CheckReleaseFolder(strFolder);
    if (dwCheck != 0)
        return dwCheck;
    std::vector<PlatServiceEntry> services;
    const DWORD dwList = PlatGetFolderHolders()->ListServices(&services);
    if (dwList != 0)
        return dwList;
    for (const PlatServiceEntry& s : services) {
        // Services still starting, stopping or paused are listed too, since only the stopped state
        // is passed over.
        if (s.dwState == PLAT_SERVICE_STOPPED)
            continue;
        const std::wstring strProgram = ServiceProgram(s.strBinaryPath);
        if (PathWithin(strProgram, strFolder))
            pServices->push_back({s.strName, strProgram, s.dwState});
    }
    return 0;
}

// First all services are told to stop, then each is waited for, so they shut down side by side.
// The limit holds for each wait: three services at 30000 ms can take 90 seconds.
DWORD StopFolderServices(const std::wstring& strFolder, const ConfirmServices& confirm, DWORD nLimitMs,
                         std::vector<FolderService>* pStopped)
{
    // Cleared before anything else, so an early return leaves the caller with an empty list.
    pStopped->clear();
    std::vector<FolderService> services;
    const DWORD dwFind = FindFolderServices(strFolder, &services);
    if (dwFind != 0)
        return dwFind;
    if (services.empty())
        return 0;
    if (!confirm || !confirm(&services))
        return PLAT_ERROR_CANCELLED;
    IPlatFolderHolders* p = PlatGetFolderHolders();
    DWORD dwFirst = 0;
    for (const FolderService& s : services) {
        const DWORD dwError = p->StopNamedService(s.strName);
        if (dwError == 0) {
            // Recorded once the request is accepted, before the wait, so a service that exceeds
            // the limit is still started again later.
            pStopped->push_back(s);
            continue;
        }
        GetObjectLog()->Write("%s: Close Service %d", ZX_LOC, static_cast<int>(dwError));
        // A service that was no longer active is no error, and since it is not recorded, it will
        // not be started afterwards either.
        if (dwError != PLAT_ERROR_SERVICE_NOT_ACTIVE && dwFirst == 0)
            dwFirst = dwError;
    }
    for (const FolderService& s : *pStopped) {
        const DWORD dwError = p->WaitServiceState(s.strName, PLAT_SERVICE_STOPPED, nLimitMs);
        if (dwError != 0) {
            GetObjectLog()->Write("%s: QueryServiceStatus Service %d", ZX_LOC, static_cast<int>(dwError));
            if (dwFirst == 0)
                dwFirst = dwError;
        }
    }
    return dwFirst;
}

DWORD RestartFolderServices(const std::vector<FolderService>& stopped)
{
    IPlatFolderHolders* p = PlatGetFolderHolders();
    DWORD dwFirst = 0;
    // Runs backwards: after A and then B were stopped, B starts first.
    for (auto it = stopped.rbegin(); it != stopped.rend(); ++it) {
        const DWORD dwError = p->StartNamedService(it->strName);
        // A service already running has what was wanted, so it is neither logged nor returned as
        // an error.
        if (dwError != 0 && dwError != kServiceAlreadyRunning) {
            GetObjectLog()->Write("%s: StartService %d", ZX_LOC, static_cast<int>(dwError));
            if (dwFirst == 0)
                dwFirst = dwError;
        }
    }
    return dwFirst;
}

// A refusal is only logged; the caller gets no result and carries on without the privilege.
void EnablePriviledge(const wchar_t* pszName)
{
    DWORD dwError = 0;
    if (PlatGetFolderHolders()->EnablePrivilege(pszName, &dwError) == PlatPrivilegeResult::Refused)
        GetObjectLog()->Write("%s: EnablePriviledge error! code %d.", ZX_LOC, static_cast<int>(dwError));
}

#include "app/startjobs.h"

#include <string>
#include <vector>

#include "engine/ops/opthelp.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/sys.h"
#include "platform/device.h"
#include "platform/process.h"
#include "services/appcfg.h"
#include "services/envtest.h"
#include "services/gadata.h"
#include "uimodel/bootexec.h"
#include "uimodel/loginday.h"

namespace {

std::wstring StartJobsWindowsFolder()
{
    wchar_t sz[MAX_PATH] = {};
    const UINT n = ::GetSystemWindowsDirectoryW(sz, MAX_PATH);
    return (n > 0 && n < MAX_PATH) ? std::wstring(sz) : std::wstring();
}

std::wstring StartJobsProgramFolder()
{
    std::wstring strFolder = BesideProgram(L"x");
    strFolder.pop_back();
    if (!strFolder.empty() && (strFolder.back() == L'\\' || strFolder.back() == L'/'))
        strFolder.pop_back();
    return strFolder;
}

bool StartJobsPathExists(const std::wstring& strPath)
{
    return ::GetFileAttributesW(strPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

BOOL RemoveWindowsMarker(const wchar_t* pszName)
{
    const std::wstring strWindows = StartJobsWindowsFolder();
    if (strWindows.empty()) {
        ZX_CHECK_FAILED("GetSystemWindowsDirectory(tszWinDir, sizeof(tszWinDir)/sizeof(tszWinDir[0]))>0", 0);
        return FALSE;
    }
    const std::wstring strTag = strWindows + L"\\" + pszName;
    if (!StartJobsPathExists(strTag))
        return TRUE;
    if (!::DeleteFileW(strTag.c_str())) {
        ZX_CHECK_FAILED("DeleteFile(tszTagFil)", 0);
        return FALSE;
    }
    return TRUE;
}

// Runs one of the package's set-up programs from the program folder, hidden,
// and waits for it; a missing program is skipped.
void RunSetupProgram(const std::wstring& strFolder, const wchar_t* pszName, bool bUninstall)
{
    const std::wstring strProgram = strFolder + L"\\" + pszName;
    if (!StartJobsPathExists(strProgram))
        return;
    std::vector<std::wstring> args;
    if (bUninstall)
        args.push_back(L"-u");
    PlatProcess process;
    if (!PlatStartProcess(strProgram, args, &process)) {
        GetObjectLog()->Write("%s: Failed to start %ls.", ZX_LOC, strProgram.c_str());
        return;
    }
    PlatWaitProcess(process, INFINITE);
    PlatCloseProcess(&process);
}

void WriteOtherDate(const wchar_t* pszKey, const std::wstring& strDate)
{
    ::WritePrivateProfileStringW(L"Other", pszKey, strDate.c_str(), BesideProgram(L"cfg.ini").c_str());
}

} // namespace

BOOL CopyBootTimeFiles()
{
    const std::wstring strWindows = StartJobsWindowsFolder();
    const bool b64 = IsOs64Bit() != FALSE;
    const wchar_t* pszSource = nullptr;
    if (PlatGetOsMajorVersion() < 6)
        pszSource = b64 ? L"\\native\\wnet\\amd64\\fre\\" : L"\\native\\w2k\\x86\\fre\\";
    else
        pszSource = b64 ? L"\\native\\wlh\\amd64\\fre\\" : L"\\native\\wlh\\x86\\fre\\";
    const std::wstring strSource = StartJobsProgramFolder() + pszSource;
    if (strWindows.empty() ||
        !::CopyFileW((strSource + L"kvzx.exe").c_str(), (strWindows + L"\\kvzx.exe").c_str(), FALSE))
        GetObjectLog()->Write("%s: Failed to copy kvzx.exe.", ZX_LOC);
    if (strWindows.empty() ||
        !::CopyFileW((strSource + L"kvzx.sys").c_str(), (strWindows + L"\\system32\\kvzx.sys").c_str(), FALSE))
        GetObjectLog()->Write("%s: Failed to copy kvzx.sys.", ZX_LOC);
    return TRUE;
}

BOOL SetupDriver(bool bProbeDriver)
{
    CopyBootTimeFiles();
    if (!bProbeDriver)
        return TRUE;
    if (GetObjectSys()->LoadDrive()) {
        GetObjectSys()->UnloadDrive();
        return TRUE;
    }
    const std::wstring strFolder = StartJobsProgramFolder();
    const bool b64 = IsOs64Bit() != FALSE;
    const wchar_t* pszSetup = b64 ? L"kvsetup64.exe" : L"kvsetup32.exe";
    const wchar_t* pszLoad = b64 ? L"kvload64.exe" : L"kvload32.exe";
    RunSetupProgram(strFolder, pszSetup, true);
    RunSetupProgram(strFolder, pszLoad, true);
    RunSetupProgram(strFolder, pszSetup, false);
    RunSetupProgram(strFolder, pszLoad, false);
    return TRUE;
}

BOOL UpdateRegistry()
{
    HKEY hKey = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, &hKey) != ERROR_SUCCESS) {
        GetObjectLog()->Write("%s: Failed to RegOpenKeyExW in UpdateRegistry.", ZX_LOC);
        return FALSE;
    }
    DWORD dwType = 0, cbData = 0;
    LONG nResult = ::RegQueryValueExW(hKey, L"BootExecute", nullptr, &dwType, nullptr, &cbData);
    if (nResult == ERROR_FILE_NOT_FOUND) {
        const wchar_t empty[1] = {L'\0'};
        if (::RegSetValueExW(hKey, L"BootExecute", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(empty),
                             sizeof(empty)) != ERROR_SUCCESS) {
            ::RegCloseKey(hKey);
            GetObjectLog()->Write("%s: Failed to RegSetValueEx in UpdateRegistry.", ZX_LOC);
            return FALSE;
        }
        nResult = ::RegQueryValueExW(hKey, L"BootExecute", nullptr, &dwType, nullptr, &cbData);
    }
    if (nResult != ERROR_SUCCESS) {
        ::RegCloseKey(hKey);
        return FALSE;
    }
    std::vector<wchar_t> data(cbData / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(hKey, L"BootExecute", nullptr, &dwType, reinterpret_cast<BYTE*>(data.data()), &cbData) !=
        ERROR_SUCCESS) {
        ::RegCloseKey(hKey);
        GetObjectLog()->Write("%s: Failed to RegQueryValueExW in UpdateRegistry.", ZX_LOC);
        return FALSE;
    }
    data.resize(cbData / sizeof(wchar_t));
    // Our entry stays only while the hand-off file of a carried-over queue
    // waits for the restart.
    const std::wstring strWindows = StartJobsWindowsFolder();
    const bool bRestartPending = !strWindows.empty() && StartJobsPathExists(strWindows + L"\\kvzx.ini");
    const std::vector<wchar_t> joined = uim::JoinMultiSz(uim::TidyBootExecute(uim::SplitMultiSz(data), bRestartPending));
    const bool bWritten = ::RegSetValueExW(hKey, L"BootExecute", 0, dwType, reinterpret_cast<const BYTE*>(joined.data()),
                                           static_cast<DWORD>(joined.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
    ::RegCloseKey(hKey);
    return bWritten ? TRUE : FALSE;
}

BOOL RemoveMarkTag() { return RemoveWindowsMarker(L"kvmark.tag"); }

BOOL RemoveMark2Tag() { return RemoveWindowsMarker(L"kvmark2.tag"); }

unsigned __stdcall LoginDayThread(void*)
{
    InitGATrackers();
    CGATrackingData* pData = GetGAData();
    pData->SetFlushQueue(true);
    pData->SetMustSend();
    pData->Send();

    SYSTEMTIME st = {};
    ::GetLocalTime(&st);
    const int nToday = st.wYear * 10000 + st.wMonth * 100 + st.wDay;
    const std::wstring strToday = uim::DateText(st.wYear, st.wMonth, st.wDay);
    const std::wstring strCfg = BesideProgram(L"cfg.ini");
    wchar_t szFirst[128] = {}, szLast[128] = {};
    ::GetPrivateProfileStringW(L"Other", L"fdate", L"", szFirst, 128, strCfg.c_str());
    ::GetPrivateProfileStringW(L"Other", L"ldate", L"", szLast, 128, strCfg.c_str());
    const uim::LoginDayStep step = uim::LoginDayFor(szFirst, szLast, nToday);
    if (step.bWriteFirst)
        WriteOtherDate(L"fdate", strToday);
    if (step.bWriteLast)
        WriteOtherDate(L"ldate", strToday);
    if (step.nDay) {
        pData->SetFamily(GA_RUN);
        pData->SetField(GA_RUN, 6, ("login day" + std::to_string(*step.nDay)).c_str());
        pData->Send();
    }
    return 0;
}

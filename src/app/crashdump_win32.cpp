#include "app/crashdump.h"

#include <dbghelp.h>

#include <atomic>

#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "platform/sysinfo.h"

namespace {

typedef BOOL(WINAPI* MiniDumpWriteDumpFn)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                          PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

struct CrashDumpJob {
    std::wstring strPath;
    DWORD dwThreadId = 0;
    EXCEPTION_POINTERS* pException = nullptr;
    bool bWritten = false;
};

// Runs on a thread of its own: the failing thread's stack is not a safe
// place to walk the process from, and the dump shows that thread as it
// stopped.
DWORD WINAPI CrashDumpWriter(void* pv)
{
    auto* job = static_cast<CrashDumpJob*>(pv);
    // DbgHelp from the system folder only, never a file that happens to lie
    // beside the program.
    HMODULE hDbgHelp = ::LoadLibraryExW(L"DbgHelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!hDbgHelp)
        return 0;
    auto pfnWrite = reinterpret_cast<MiniDumpWriteDumpFn>(
        reinterpret_cast<void*>(::GetProcAddress(hDbgHelp, "MiniDumpWriteDump")));
    if (!pfnWrite || job->strPath.empty())
        return 0;
    HANDLE hFile = ::CreateFileW(job->strPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return 0;
    MINIDUMP_EXCEPTION_INFORMATION info = {};
    info.ThreadId = job->dwThreadId;
    info.ExceptionPointers = job->pException;
    info.ClientPointers = FALSE;
    job->bWritten = pfnWrite(::GetCurrentProcess(), ::GetCurrentProcessId(), hFile, MiniDumpNormal,
                             job->pException ? &info : nullptr, nullptr, nullptr) != FALSE;
    ::CloseHandle(hFile);
    return 0;
}

std::atomic<bool> g_bCrashing{false};

} // namespace

std::wstring CrashDumpPath()
{
    const std::wstring strModule = PlatGetModulePathW();
    const size_t nSlash = strModule.find_last_of(L"\\/");
    if (nSlash == std::wstring::npos)
        return L"";
    return strModule.substr(0, nSlash) + L"\\Crash2.dmp";
}

LONG WINAPI CrashDumpFilter(EXCEPTION_POINTERS* pExceptionInfo)
{
    // A second thread failing while the first is being written leaves it to the system.
    if (g_bCrashing.exchange(true))
        return EXCEPTION_CONTINUE_SEARCH;
    CrashDumpJob job;
    job.strPath = CrashDumpPath();
    job.dwThreadId = ::GetCurrentThreadId();
    job.pException = pExceptionInfo;
    if (HANDLE hThread = ::CreateThread(nullptr, 0, CrashDumpWriter, &job, 0, nullptr)) {
        ::WaitForSingleObject(hThread, INFINITE);
        ::CloseHandle(hThread);
    }
    // The dump is on disk before the user is told, so a killed message box loses nothing.
    ILang* pLang = GetObjectLang();
    const std::wstring strText = pLang->GetString(L"1648");
    const std::wstring strCaption = pLang->GetString(L"1609");
    ::MessageBoxW(nullptr, strText.c_str(), strCaption.c_str(), MB_OK);
    if (!job.bWritten)
        return EXCEPTION_CONTINUE_SEARCH;
    GetObjectLog()->Close();
    return EXCEPTION_EXECUTE_HANDLER;
}

void InstallCrashDumpFilter()
{
    ::SetUnhandledExceptionFilter(CrashDumpFilter);
}

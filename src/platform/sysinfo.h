// What the program asks of the system about itself and the machine: where the
// program lies, the calling thread's last error, the debugger output, and the
// facts the log file's system block reports.
#pragma once

#include <string>

#include "platform/win.h"

// Path separator of the platform ('\\' on Windows, '/' on Linux).
#ifdef _WIN32
constexpr wchar_t PLAT_PATH_SEP_W = L'\\';
constexpr char PLAT_PATH_SEP_A = '\\';
#else
constexpr wchar_t PLAT_PATH_SEP_W = L'/';
constexpr char PLAT_PATH_SEP_A = '/';
#endif

// Full path of the running program (GetModuleFileName of the main module).
std::wstring PlatGetModulePathW();
std::string PlatGetModulePathA();
// Folder of the program, without a trailing separator.
std::wstring PlatGetModuleFolderW();
std::string PlatGetModuleFolderA();
// Tests: pretend the program is the file at this full path (its folder need
// not hold the program). An empty path restores the real one.
void PlatSetModulePathForTest(const std::wstring& strFullPath);

// The calling thread's last error code (Windows' GetLastError; a per-thread
// value on Linux that the platform layer sets).
DWORD PlatGetLastError();
void PlatSetLastError(DWORD dwError);

// One text to the debugger output (OutputDebugStringA on Windows; on Linux
// to stderr only when ZELTRIX_DEBUG_OUTPUT was set when the program started).
// A test may watch it.
void PlatOutputDebugString(const char* pszText);
typedef void (*PlatDebugOutputHook)(const char* pszText, void* pContext);
// Installs a watcher that receives every debugger text; null removes it.
void PlatSetDebugOutputHook(PlatDebugOutputHook pfnHook, void* pContext);

struct PlatMemoryStatus {
    ULONGLONG ullTotalPhys;
    ULONGLONG ullAvailPhys;
};
// Nonzero on success.
int PlatGetMemoryStatus(PlatMemoryStatus* pStatus);

// The operating system as the log's system block reports it. On Windows the
// values of the registry (CurrentVersion and the session environment), each
// empty when missing or longer than its buffer; on Linux what Linux can tell:
// the distribution's name, the kernel release, the machine and processor count.
struct PlatOsInfo {
    std::string strProductName;
    std::string strServicePack;
    std::string strVersion;
    std::string strSystemRoot;
    std::string strProcessorArch;
    std::string strProcessorCount;
};
// 0 when the system's description cannot be read at all.
int PlatGetOsInfo(PlatOsInfo* pInfo);

#ifdef _WIN32
// A string value of an open registry key read as ANSI text into a buffer of
// cbBuffer bytes; a value that is missing, not a string, or does not fit
// gives an empty text. Nonzero when the value was read.
int PlatRegReadStringA(HKEY hKey, const char* pszValue, DWORD cbBuffer, std::string* pOut);
#endif

// Stand-in for the package's check tool: it speaks the runner's record
// exchange (named mapping, "ready" and "taken" events) and reports a check
// of the partition named on its command line. It does not check a file
// system itself. ZX_WINCHK_MODE selects what it reports:
//   clean (default)  a text line, progress, then the end without problems
//   problems         as clean, with problems found unless asked to repair
//   exit             ends at once without opening the exchange
//   hang             one text line, then waits until it is ended
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kRecordBytes = 1048;
constexpr DWORD kMappingBytes = 2096;
constexpr DWORD kAckWait = 30000;

struct Exchange {
    HANDLE hMapping = nullptr;
    HANDLE hReady = nullptr;
    HANDLE hTaken = nullptr;
    uint8_t* pView = nullptr;
};

void Put32(uint8_t* p, size_t nOffset, uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        p[nOffset + static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
}

// Writes one record and waits until the runner has taken it; false when it
// does not take it in time (the runner has gone).
bool Send(Exchange& ex, const char* pszText, uint32_t nPercent, uint32_t nState, uint32_t nProblems)
{
    uint8_t rec[kRecordBytes] = {};
    std::snprintf(reinterpret_cast<char*>(rec), 1024, "%s", pszText ? pszText : "");
    Put32(rec, 1024, nPercent);
    Put32(rec, 1036, nPercent);
    Put32(rec, 1040, nState);
    Put32(rec, 1044, nProblems);
    std::memcpy(ex.pView, rec, kRecordBytes);
    ::ResetEvent(ex.hTaken);
    ::SetEvent(ex.hReady);
    return ::WaitForSingleObject(ex.hTaken, kAckWait) == WAIT_OBJECT_0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const char* pszMode = std::getenv("ZX_WINCHK_MODE");
    const std::string strMode = pszMode ? pszMode : "clean";
    if (strMode == "exit")
        return 3;
    const bool bRepair = std::strcmp(argv[4], "1") == 0;

    Exchange ex;
    ex.hMapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kMappingBytes,
                                       L"Zeltrix_Winchk_File_Mapping");
    ex.hReady = ::CreateEventW(nullptr, FALSE, FALSE, L"Zeltrix_Winchk_Event");
    ex.hTaken = ::CreateEventW(nullptr, FALSE, FALSE, L"Zeltrix_Winchk_Event1");
    if (!ex.hMapping || !ex.hReady || !ex.hTaken)
        return 4;
    ex.pView = static_cast<uint8_t*>(::MapViewOfFile(ex.hMapping, FILE_MAP_WRITE, 0, 0, kMappingBytes));
    if (!ex.pView)
        return 5;

    char szLine[256];
    std::snprintf(szLine, sizeof(szLine), "winchk %s %s %s %s", argv[1], argv[2], argv[3], argv[4]);
    if (!Send(ex, szLine, 0, 0, 0))
        return 6;
    if (strMode == "hang") {
        ::Sleep(INFINITE);
        return 0;
    }
    if (!Send(ex, nullptr, 50, 1, 0))
        return 6;
    const uint32_t nProblems = strMode == "problems" && !bRepair ? 1 : 0;
    Send(ex, nProblems ? "Problems found." : "No problems found.", 100, 2, nProblems);
    return 0;
}

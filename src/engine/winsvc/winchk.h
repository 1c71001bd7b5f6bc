// The check-tool runner: the file-system check of a partition is done by a
// separate program, winchk.exe beside ours, which reports its output lines
// and progress as fixed records through a named shared-memory section; each
// record is taken with a pair of named events and handed to the caller's
// callback. The exchange itself goes through a channel so that it can be
// replaced where the system has no such objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/winsvc/sys.h"

// The record the tool writes at the start of the mapping (little-endian).
namespace winchkrec {
constexpr size_t kSize = 1048;
constexpr size_t kText = 0;        // 1024 bytes, ANSI, zero-terminated
constexpr size_t kTextBytes = 1024;
constexpr size_t kPercent = 1024;  // percent of the current pass
constexpr size_t kStop = 1028;     // nonzero ends the exchange
constexpr size_t kTotal = 1036;    // percent of the whole check
constexpr size_t kState = 1040;    // 0 a new text line, 1 progress only, 2 finished
constexpr size_t kProblems = 1044; // nonzero: the check found errors
constexpr uint32_t kStateDone = 2;
constexpr size_t kMappingBytes = 2096;
} // namespace winchkrec

constexpr const wchar_t* kWinchkMapping = L"Zeltrix_Winchk_File_Mapping";
constexpr const wchar_t* kWinchkReady = L"Zeltrix_Winchk_Event";
constexpr const wchar_t* kWinchkTaken = L"Zeltrix_Winchk_Event1";

// How the runner reaches the tool. One check runs at a time per process.
class ICheckToolChannel {
public:
    virtual ~ICheckToolChannel() = default;
    // Starts the tool hidden; nonzero when it started.
    virtual int StartTool(const std::vector<std::wstring>& vecArgs) = 0;
    virtual int OpenMapping() = 0;
    // Opens both events; nonzero when both opened.
    virtual int OpenEvents() = 0;
    virtual int MapView() = 0;
    // Waits for the next record: 1 when one is ready, 0 when the tool has ended.
    virtual int WaitRecord() = 0;
    // Copies the record at the start of the mapping.
    virtual void ReadRecord(uint8_t* pBuf) = 0;
    virtual void Acknowledge() = 0;
    // Ends the tool (exit code 0) and waits (a bounded time) for it to end. Safe from
    // another thread while the runner waits.
    virtual void TerminateTool() = 0;
    // Closes what is open and forgets the tool.
    virtual void CloseAll() = 0;
};

// The channel of this build (named kernel objects and a child process on
// Windows; none elsewhere), or a test's replacement.
ICheckToolChannel* GetCheckToolChannel();
ICheckToolChannel* SetCheckToolChannel(ICheckToolChannel* pChannel);
// The channel over named kernel objects; null where the system has none.
ICheckToolChannel* CreateNativeCheckToolChannel();

class CWinchk {
public:
    CWinchk(int32_t nDisk, uint64_t nStartSector, int32_t nFileSystem, int32_t bRepair);
    // Runs the tool and follows it to its end; blocks. 1 when the exchange ran.
    int StartCheck(CheckDiskCallback pfnCallback, void* pData);
    // From another thread or the callback: ends the tool being followed.
    static void StopCheck();

private:
    int32_t m_nDisk;
    uint64_t m_nStartSector;
    int32_t m_nFileSystem;
    int32_t m_bRepair;
};

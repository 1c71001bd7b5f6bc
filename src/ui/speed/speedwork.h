// What both speed-test windows do off their windows: write the test file,
// run the benchmark tool once, remove the test file, and check the tested
// partition afterwards (aligned? a free run as long as the test file?).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "uimodel/speedcheck.h"
#include "uimodel/speeddrives.h"

class IManager;

// The tool of that name beside the program.
std::wstring SpeedToolPath(const wchar_t* pszName);

struct SpeedFileJob {
    std::wstring strRoot;          // "E:\"
    uint64_t nSizeMiB = 0;         // 0: the simple test's choice by the free space
    std::function<bool()> running; // false once the test is stopped
    // Told the folder and the file as soon as they are named, so a stop
    // can always clean up what exists.
    std::function<void(const std::wstring& strFolder, const std::wstring& strFile, uint64_t nSizeMiB)> named;
};
// Writes the test file in a fresh folder of its own, leaving the reserve.
// False when it could not; nRefusal is then the key of the message the
// user is shown (5132 too little space, 5142 locked, 5143 gone) or 0.
bool WriteSpeedTestFile(const SpeedFileJob& job, int& nRefusal);
// Tests on a host folder of the build machine's shared disk, whose free
// space others swing widely, keep this reserve instead (0: the usual one).
void SetSpeedReserveForTests(uint64_t nBytes);

// One run of the benchmark tool: its exit code, 0 when it could not start,
// was ended by hStop, or outlived its duration by far (then it is ended).
int32_t RunSpeedTool(const std::wstring& strCommand, HANDLE hStop, int nSeconds);

// Starts the clean-up tool, waits a bounded time, then removes whatever it
// left of our own file and folder.
void RemoveSpeedTestFile(const std::wstring& strFile, const std::wstring& strFolder);

// The check after a test, from the window that ran it (asks with hOwner as
// owner). A Yes hands the partition to the main window (selected there) and
// posts the main window's align message or defragment command; true then,
// and the caller closes the speed-test windows.
struct SpeedCheckJob {
    HWND hOwner = nullptr;
    HWND hMain = nullptr;
    IManager* pManager = nullptr;
    uim::SpeedDriveEntry entry;
    uint64_t nSizeMiB = 0;
};
bool RunSpeedPostTestCheck(const SpeedCheckJob& job);

// The free-run verdict of a lettered partition's volume.
uim::FreeRunVerdict SpeedFreeRun(IManager* pManager, const uim::SpeedDriveEntry& entry, uint64_t nSizeMiB);

// ---- the exports ----

// The report as a text file holds it: FF FE, then UTF-16LE.
std::vector<uint8_t> SpeedReportFileBytes(const std::wstring& strReport);
// The whole window, frame and caption included, as it is now, as a PNG file.
std::vector<uint8_t> SpeedWindowPicture(HWND hWnd);
// The save dialog (default name by the local time, the extension's filter,
// asks before overwriting), then the bytes into a file made anew. False
// when the user cancelled or the file could not be written (logged).
bool SaveSpeedExport(HWND hOwner, const wchar_t* pszExtension, const std::vector<uint8_t>& bytes);
// The report on the clipboard.
void CopySpeedReport(HWND hOwner, const std::wstring& strReport);

// Preparing the image of a Windows To Go disk: the installation source (an
// ISO image or an install.esd) becomes one WIM file that the apply step
// takes. The archive extractor ("7z") takes the install image out of an ISO
// image, and the WIM tool ("wimlib-imagex") exports an ESD's first image into
// a WIM of its own.
//
// Everything a run makes lies in one folder of its own, made fresh under the
// temporary root with a random name and open to administrators and the
// system only: a file planted under a known name in a shared temporary folder
// is never taken for the image, and nothing outside that folder is written
// or deleted. Each tool run is judged by its exit code, and a stop request is
// looked at after every tool: a stopped run starts no further tool and
// removes its folder again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/process.h"

// The kind of installation source, told by the path's last four characters.
enum WtgSource {
    WtgSource_Iso = 0,  // anything else: an image the extractor opens
    WtgSource_Esd = 1,  // ".esd" in any case: exported straight away
    WtgSource_Wim = 2,  // ".wim" in any case: not taken (see WtgOutcome_WimRefused)
    WtgSource_Bad = 3,  // a path under four characters, which names no image file
};
WtgSource WtgSourceKind(const std::wstring& strImagePath);

// How a preparation ended.
enum WtgOutcome {
    WtgOutcome_Ready = 0,          // the image is prepared (PreparedImage)
    WtgOutcome_ExtractFailed = 1,  // the extractor could not run, or failed
    WtgOutcome_NoImage = 2,        // the ISO image holds no install image where one belongs
    WtgOutcome_ExportFailed = 3,   // the WIM tool could not run, or failed
    WtgOutcome_Stopped = 4,        // a stop request ended the run; no message
    WtgOutcome_NoFolder = 5,       // the run's own folder could not be made
    WtgOutcome_WimRefused = 6,     // the source is an install.wim: nothing to prepare from it
    WtgOutcome_BadPath = 7,        // no usable source path
};
// The language key of the message a run's end shows (title 0809); empty for a stop.
const wchar_t* WtgOutcomeTextKey(WtgOutcome outcome);

// The percent the WIM tool reports as "(37%)" in its output. The tool writes
// its progress lines with carriage returns, so a read can end in the middle
// of one; the text after the last "(" is carried to the next read until its
// "%" comes.
class CWtgPercentParser {
public:
    // Takes one read of output; true with *pnPercent set when it completed a
    // percent (0 to 100). Text without "(" changes nothing.
    bool Feed(const char* pData, size_t nBytes, int* pnPercent);

private:
    std::string m_strTail;  // after the last "(", no "%" yet
    bool m_bOpen = false;
};

// The bar while the extractor runs: the extracted file measured against
// 2 GiB, held at 92 until the extractor ends.
constexpr int kWtgSizePollCap = 92;
int WtgSizePollPercent(uint64_t nFileBytes);

// The elapsed-time line of the apply step: "<label>: hh:mm:ss".
std::wstring WtgElapsedText(const std::wstring& strLabel, unsigned nElapsedMs);
// The bar of the apply step: 0 shows as 1, so the bar is never empty while it runs.
int WtgElapsedBar(int nPercent);

// What the run shows while it works and what it logs. Calls come from the
// worker's threads.
class IWtgReport {
public:
    virtual ~IWtgReport() = default;
    // The status line: a language key, or (empty key) a fixed text.
    virtual void SetStatus(const std::wstring& strKey, const std::wstring& strFixed) = 0;
    virtual void SetBar(int nPercent) = 0;
    // One line for the Windows To Go log.
    virtual void Log(const std::string& strLine) = 0;
};

// The parameters of one run (the creator dialog fills them before it starts the run).
struct WtgTaskParam {
    std::wstring strImagePath;       // the chosen source
    std::wstring strTargetDrive;     // the selected target entry; its first character is the letter
    std::wstring strBcdbootPath;     // the target letter + ":\Windows\System32\bcdboot.exe"
    std::wstring strArchiveToolPath; // the program folder + "7z.exe"
    std::wstring strWimToolPath;     // the program folder + "wimlib-imagex.exe"
    std::wstring strTempRoot;        // where the run's own folder is made (the Windows folder + "\Temp")
    std::function<void(int, unsigned)> pfnProgress;  // the apply step's progress (WtgElapsedText)
    std::function<void()> pfnDone;                    // the apply step's end
};

enum WtgTool {
    WtgTool_Extract = 0,
    WtgTool_Export = 1,
};

class CWtgPrepare {
public:
    CWtgPrepare() = default;
    ~CWtgPrepare();
    CWtgPrepare(const CWtgPrepare&) = delete;
    CWtgPrepare& operator=(const CWtgPrepare&) = delete;

    // Starts the run on a worker thread; false when one runs already or the
    // thread cannot start. pfnEnd is called on the worker with the outcome.
    bool Start(const WtgTaskParam& param, IWtgReport* pReport, std::function<void(WtgOutcome)> pfnEnd);
    // The run itself, on the caller's thread. A stop asked for before it
    // holds: a stopped object runs nothing more until Start begins anew.
    WtgOutcome Run(const WtgTaskParam& param, IWtgReport* pReport);
    // Asks the run to stop: the tool that runs is ended and no further tool
    // starts. Returns at once; safe from any thread, also while no run is on.
    void RequestStop();
    // Waits for the worker Start began (not from the worker itself).
    void Wait();
    bool IsRunning() const { return m_bRunning.load(); }
    bool StopRequested() const { return m_bStop.load(); }

    // The prepared WIM of the last run that ended ready; empty otherwise.
    const std::wstring& PreparedImage() const { return m_strPrepared; }
    // The last run's own folder (empty when it was removed or never made).
    const std::wstring& WorkFolder() const { return m_strWorkFolder; }
    // Removes the last run's folder with what it holds (the apply step's
    // clean-up); nothing outside it is touched. True when it is gone.
    bool RemoveWorkFolder();

    // Called on the worker right after a tool started (for tests: a stop at
    // a known point).
    std::function<void(WtgTool)> OnToolStarted;

private:
    enum ToolEnd { ToolEnd_Ok, ToolEnd_NotStarted, ToolEnd_Failed, ToolEnd_Stopped };
    ToolEnd RunTool(WtgTool tool, const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs,
                    IWtgReport* pReport, const std::wstring& strPollBase);
    WtgOutcome RunIso(const WtgTaskParam& param, IWtgReport* pReport);
    WtgOutcome Export(const WtgTaskParam& param, const std::wstring& strSource, IWtgReport* pReport);
    WtgOutcome End(WtgOutcome outcome);

    std::mutex m_mutex;              // the running tool against a stop request
    PlatProcess m_running;           // the tool that runs, if any
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bRunning{false};
    std::thread m_worker;
    std::wstring m_strWorkFolder;
    std::wstring m_strPrepared;
};

// The FAT-to-NTFS conversion runner: Windows' own conversion tool does the
// work on the mounted volume; the runner starts it hidden with pipes on its
// standard input and output, answers its two known prompts (the current
// label, yes/no), counts the files it checks and converts from its output,
// and hands progress records to a callback. Once the counted part is over a
// ticker moves the percentage on slowly until the tool ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/winsvc/sys.h"

// The progress record handed to the callback.
struct ConvertStatus {
    char szStatus[1024];  // status line, system code page; may be empty
    int32_t nPercent;
    int32_t bCheckDone;  // 1 once the check phase is over
    int32_t nResult;     // the tool's exit code when it failed, else 0
    int32_t bFinished;   // 1 in the last record
    int32_t bNoCancel;   // 1 once stopping would damage the volume
    char szMessage[1024];  // failure details (a failed last record only)
};
static_assert(sizeof(ConvertStatus) == 2068, "the record the callback reads");

// How the runner reaches the tool: a child process on two pipes in the
// product, a test's replacement otherwise.
class IConvertToolChannel {
public:
    virtual ~IConvertToolChannel() = default;
    // Starts the program hidden; nonzero when it started.
    virtual int StartTool(const std::wstring& strProgram, const std::vector<std::wstring>& vecArgs) = 0;
    // What the tool wrote since the last read (blocks); 0 once it has ended.
    virtual int Read(char* pBuf, uint32_t nBytes, uint32_t* pRead) = 0;
    // Writes an answer to the tool's input; nonzero on success.
    virtual int Write(const char* pBuf, uint32_t nBytes) = 0;
    // The tool's exit code once it has ended (waits for it).
    virtual int GetExitCode(uint32_t* pCode) = 0;
    // Ends the tool (exit code 0); safe from another thread while the
    // runner reads.
    virtual void Terminate() = 0;
    // Closes the pipes and forgets the tool.
    virtual void CloseAll() = 0;
};

IConvertToolChannel* GetConvertToolChannel();
// Installs a replacement (null restores the native one); returns the previous one.
IConvertToolChannel* SetConvertToolChannel(IConvertToolChannel* pChannel);

// The conversion tool's path: always the system's own, "convert.exe" in the
// system folder, never one along the search path.
std::wstring GetConvertToolPath();

// What one chunk of the tool's output says.
struct CnvCheckChunk {
    int64_t nFiles = 0;     // lines naming a checked file (starting with a backslash)
    bool bComplete = false; // the line with "100" and no backslash was seen
    std::string strFile;    // the last named file's name, after its last backslash
};
struct CnvConvertChunk {
    int64_t nLines = 0;     // CR-terminated lines
    std::string strLast;    // the last of them
};
CnvCheckChunk ParseCheckChunk(const std::string& strChunk);
CnvConvertChunk ParseConvertChunk(const std::string& strChunk);
// The counted percentage of the conversion phase (before the +1 of the record).
int CountedConvertPercent(int64_t nConverted, int64_t nChecked);
// Milliseconds between ticker steps for a volume of that many 512-byte units.
uint32_t TickerDelay(int64_t nVolumeUnits);

class CCnvfat {
public:
    CCnvfat(uint32_t nDisk, uint64_t nStartSector, const wchar_t* pszLabel);
    ~CCnvfat();
    // Runs the conversion to its end (blocks). 1 when the tool was started,
    // whatever its outcome (the last record says it); 0 when it could not be.
    int StartConvert(ConvertCallback pfnCallback, void* pData);
    // From another thread: ends a running tool; the runner then returns 1
    // without a last record.
    static void StopConvertProcesses();

    // A label the tool may be given: printable, no line breaks, 32 characters at most.
    static bool IsLabelAcceptable(const std::wstring& strLabel);

private:
    void Send(ConvertStatus& status);
    void RunTicker();
    void StopTicker();
    void Answer(const std::string& strChunk, IConvertToolChannel* pChannel);

    uint32_t m_nDisk;
    uint64_t m_nStartSector;
    std::wstring m_strLabelWide;
    std::string m_strLabel;
    std::string m_strVolumeName;
    int64_t m_nChecked = 0;
    int64_t m_nConverted = 0;
    int64_t m_nVolumeUnits = 209715200;
    ConvertCallback m_pfnCallback = nullptr;
    void* m_pData = nullptr;
    std::thread m_ticker;
    std::atomic<bool> m_bTickerStop{false};
    // The output, its last 8000 characters (for the failure details).
    std::string m_strOutput;
    // What is still searched for prompts.
    std::string m_strPromptScan;
    bool m_bLabelAnswered = false;
};

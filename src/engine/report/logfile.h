// The process-wide logger: one line per call into a numbered file in the
// "log" folder beside the program, each line also sent to the debugger output.
// A small counter file there ("kvzx.next") holds the next run's number and
// the lowest an old log may still have.
//
//     GetObjectLog()->Write("%s: Failed to ReadSector in IsGptDisk.", ZX_LOC);
//
// Formats are narrow printf style and checked by the compiler; print wide text
// with "%ls" and .c_str(), 64-bit values with "%lld"/"%llu" and a cast.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__GNUC__)
#if defined(__MINGW32__)
#define ZX_PRINTF_FORMAT(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#else
#define ZX_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))
#endif
#else
#define ZX_PRINTF_FORMAT(fmt, first)
#endif

class ILogFile {
public:
    // Does nothing: the logger lives as long as the process.
    virtual void ReleaseObject() = 0;
    // Flushes and closes the file; later lines reach only the debugger output.
    // Nonzero when a file was open and has been closed.
    virtual int Close() = 0;
    // Writes one line; nonzero when it reached the file. Callers never need
    // to look at the result.
    ZX_PRINTF_FORMAT(2, 3) virtual int Write(const char* pszFormat, ...) = 0;

protected:
    ~ILogFile() = default;
};

class CLogFile : public ILogFile {
public:
    CLogFile() = default;
    // Stops the tidying of old logs (the file stays open, as for the process
    // logger, which is never destroyed).
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    void ReleaseObject() override;
    int Close() override;
    ZX_PRINTF_FORMAT(2, 3) int Write(const char* pszFormat, ...) override;

    // Path of the file this logger writes to (empty before the first line or
    // when it could not be created).
    std::string GetFilePath() const;
    // Test hook: closes the file and forgets it, so the next line creates a
    // new file with the next free number.
    void Reset();
    // The old logs beyond the kept number are removed, oldest first, by a
    // thread of the lowest priority that the new file's creation starts: a
    // few at once, the rest once the run has lasted half a second.
    // This stops it between two removals (and waits for that), for good; the
    // process logger does so at exit. What is left goes at the next start.
    void StopCleanup();
    // Test hook: waits until every old log beyond the kept number is gone
    // (without the half second).
    void WaitForCleanupForTest();

private:
    int OpenLogFile();
    void StartCleanup(const std::wstring& strFolder, const std::wstring& strBase, int64_t nCurrent,
                      std::vector<int64_t> vecNumbers, bool bListed, int64_t nLow);
    // False when the tidying is to stop; waits while the run is young.
    bool WaitForTheRest();
    void WriteSystemInfo();
    int WriteRaw(const std::string& strText);

    mutable std::mutex m_mutex;
    void* m_hFile = nullptr;        // FILE*; null until the first line
    bool m_bOpenTried = false;      // the file is created at most once per run
    std::string m_strBaseName;      // "kvzx", or the program's own name
    std::string m_strPath;
    std::mutex m_cleanupMutex;      // taken by whoever joins the thread
    std::thread m_cleanup;
    std::atomic<bool> m_bStopCleanup {false};
    std::mutex m_stopMutex;         // with m_stopWake: the tidying's pause ends early
    std::condition_variable m_stopWake;
    bool m_bHurryForTest = false;
};

// The one logger of the process (or the replacement a test installed).
ILogFile* GetObjectLog();
// Installs a replacement logger for tests; null restores the real one.
// Returns the previous replacement.
ILogFile* SetObjectLog(ILogFile* pLog);
// Test hook: the real logger forgets its file (see CLogFile::Reset).
void ResetObjectLogForTest();

// "file.cpp(123)": the source file name without folders and the line. The
// text lives in a small per-thread ring of buffers, so it stays valid for the
// Write call it is passed to even when other threads log at the same time.
const char* LogLocation(const char* pszPath, int nLine);

#define ZX_LOC LogLocation(__FILE__, __LINE__)

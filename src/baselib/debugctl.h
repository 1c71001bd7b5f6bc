// A small diagnostic logger of the boot-configuration code, apart from the
// program's process logger: time-stamped lines to the debugger, to a log file
// in the Log folder beside the program, and to the console.
//
// The log file is UTF-16LE without a byte-order mark. A new or empty file
// starts with a system-information header; every line is appended with the
// file opened and closed around it. Lines can be scrambled (every non-zero
// byte XORed with one fixed byte) so that the file is not plain text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace NQBASE_STATIC {

class DebugControl {
public:
    // The log file is "Log\Dbg.log" beside the program; the Log folder is made.
    DebugControl();

    void SetConsoleOutput(bool bOn) { m_bConsole = bOn; }
    void SetDebuggerOutput(bool bOn) { m_bDebugger = bOn; }
    void SetFileOutput(bool bOn) { m_bFile = bOn; }
    void SetScrambleOutput(bool bOn) { m_bScramble = bOn; }

    // One line: the time stamp, then the formatted text cut to 4095
    // characters; no line break is added. The format is the program's own (%ls for texts).
    void Write(const wchar_t* pszFormat, ...);
    // "<time stamp>(<text>)Line:<n> ErrorCode:<the thread's last error>\r\n".
    void WriteError(const std::wstring& strText, int nLine);

    // The log file's full path, as it comes.
    void SetLogPath(const std::wstring& strPath);
    // The log file "Log\<name>" beside the program (the folder is made).
    void SetLogFile(const std::wstring& strName);
    const std::wstring& LogPath() const { return m_strPath; }

    // The program's folder with its trailing separator; false when there is none.
    static bool GetModuleDir(std::wstring* pFolder);
    // Whether the system has a WOW64 system folder (a 64-bit Windows).
    static bool GetWow64Dir();

private:
    void Send(const std::wstring& strLine);
    bool AppendToFile(const std::wstring& strLine);

    bool m_bConsole = false;
    bool m_bDebugger = false;
    bool m_bScramble = false;
    bool m_bFile = false;
    std::wstring m_strPath;
};

#ifdef _WIN32
// Whether Windows' setup record names no system partition: HKLM
// "SYSTEM\Setup" lacks the value "SystemPartition". False when the value is
// there, and when the key or the value cannot be read for another reason.
bool IsSystemPartitionUnset();
#endif

// The scrambling of the log file: every non-zero byte XORed with one fixed byte.
void ScrambleBytes(uint8_t* p, size_t n);

// The header a new log file starts with.
std::wstring DebugLogHeader();

}  // namespace NQBASE_STATIC

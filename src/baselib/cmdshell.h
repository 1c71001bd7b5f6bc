// A hidden command shell on two pipes, through which the boot-configuration
// code drives the system's bcdedit: commands go in one line at a time and
// what each one printed comes back without the shell's prompts and without
// the command line the shell echoes.
//
// The shell echoes a command it reads from a pipe after its prompt on
// Windows ("C:\Windows\system32>bcdedit /enum" and then the output), while
// Wine's shell shows the prompt only, with the output right after it. Both
// forms give the same text here.
#pragma once

#include <string>

#ifdef _WIN32
#include <windows.h>

#include "platform/process.h"
#endif

namespace NQBASE_STATIC {

// What a command printed, from the shell's output after the command was
// sent: prompts are taken off, the echoed command line and the lines that
// were only a prompt are dropped, and blank lines at both ends go. Lines are
// joined by CR LF.
std::string ShellCommandOutput(const std::string& strRaw, const std::string& strCommand);

// True when the output ends with a bare prompt: the shell waits for the next command.
bool ShellOutputEndsWithPrompt(const std::string& strRaw);

#ifdef _WIN32
class CmdPipeShell {
public:
    // Switches the WOW64 file-system redirection off for the object's life,
    // where the system has it.
    CmdPipeShell();
    // Closes the pipes, so the shell ends, and switches the redirection back.
    ~CmdPipeShell();
    CmdPipeShell(const CmdPipeShell&) = delete;
    CmdPipeShell& operator=(const CmdPipeShell&) = delete;

    // Makes the pipes and starts the system's "cmd.exe /k" hidden on them,
    // then reads its banner up to its first prompt. False when it cannot
    // start or shows no prompt within the time.
    bool StartShell(DWORD dwTimeoutMs = 30000);
    // Sends one command line and waits until the shell prompts again (at
    // most the time given); the output is what the command printed. False
    // when the shell is gone, a write fails or no prompt came in time.
    bool RunCommand(const std::string& strCommand, std::string* pOutput, DWORD dwTimeoutMs = 30000);

    // Appends what the shell has written so far without waiting, up to
    // 512 KiB in all, and copies it to the echo handle when one is set.
    // False when the shell's end of the pipe is gone.
    bool ReadOutput(std::string* pRaw);
    // Copies the shell's output to this handle as it is read (the console
    // of the program at construction); INVALID_HANDLE_VALUE for none.
    void SetEchoHandle(HANDLE hEcho) { m_hEcho = hEcho; }

    // Writes everything, going on after a short write with the rest; false
    // when a write fails.
    static bool WriteAll(HANDLE hFile, const void* pData, DWORD cbData);

private:
    void ClosePipes();

    HANDLE m_hEcho = INVALID_HANDLE_VALUE;
    HMODULE m_hKernel = nullptr;
    void* m_pRedirection = nullptr;
    bool m_bRedirectionOff = false;
    HANDLE m_hInWrite = nullptr;   // ours: the shell's input
    HANDLE m_hOutRead = nullptr;   // ours: the shell's output
    PlatProcess m_process;
};
#endif

}  // namespace NQBASE_STATIC

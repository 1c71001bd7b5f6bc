#include "baselib/cmdshell.h"

#include "platform/clock.h"

namespace NQBASE_STATIC {

namespace {

// The most output kept from one command; bcdedit's longest listings fit.
constexpr size_t MAX_OUTPUT = 0x80000;
// How often the pipe is looked at while the shell works.
constexpr DWORD POLL_MS = 50;
// Failures to look at a pipe that is still there, before the shell counts as gone.
constexpr int MAX_PEEK_FAILURES = 10;

typedef BOOL(WINAPI* PFN_WOW64_DISABLE)(PVOID*);
typedef BOOL(WINAPI* PFN_WOW64_REVERT)(PVOID);

}  // namespace

CmdPipeShell::CmdPipeShell() : m_hEcho(::GetStdHandle(STD_OUTPUT_HANDLE))
{
    m_hKernel = ::LoadLibraryW(L"Kernel32.dll");
    if (!m_hKernel)
        return;
    auto pfnDisable = reinterpret_cast<PFN_WOW64_DISABLE>(
        reinterpret_cast<void*>(::GetProcAddress(m_hKernel, "Wow64DisableWow64FsRedirection")));
    // A 64-bit process has no redirection: the call fails and nothing is put back later.
    if (pfnDisable)
        m_bRedirectionOff = pfnDisable(&m_pRedirection) != FALSE;
}

CmdPipeShell::~CmdPipeShell()
{
    ClosePipes();
    if (m_process.hProcess) {
        // The shell ends when its input closes; it is not waited for longer.
        PlatWaitProcess(m_process, 5000);
        PlatCloseProcess(&m_process);
    }
    m_hEcho = INVALID_HANDLE_VALUE;
    if (!m_hKernel)
        return;
    auto pfnRevert = reinterpret_cast<PFN_WOW64_REVERT>(
        reinterpret_cast<void*>(::GetProcAddress(m_hKernel, "Wow64RevertWow64FsRedirection")));
    if (pfnRevert && m_bRedirectionOff)
        pfnRevert(m_pRedirection);
    ::FreeLibrary(m_hKernel);
}

void CmdPipeShell::ClosePipes()
{
    for (HANDLE* ph : {&m_hInWrite, &m_hOutRead}) {
        if (*ph)
            ::CloseHandle(*ph);
        *ph = nullptr;
    }
}

bool CmdPipeShell::StartShell(DWORD dwTimeoutMs)
{
    if (m_process.hProcess) {
        ::SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    const std::wstring strCmd = PlatSystemProgramPath(L"cmd.exe");
    if (strCmd.empty())
        return false;
    // Only the shell's two pipe ends are inherited; ours stay here, so a shell
    // that ends breaks the pipe.
    PlatPipedProcess piped;
    if (!PlatStartProcessPiped(strCmd, {L"/k"}, &piped))
        return false;
    m_process = piped.process;
    m_hOutRead = piped.hOutput;
    m_hInWrite = piped.hInput;
    std::string strBanner;
    const uint64_t nDeadline = PlatGetTickCount64() + dwTimeoutMs;
    while (!ShellOutputEndsWithPrompt(strBanner)) {
        if (!ReadOutput(&strBanner))
            return false;
        if (PlatGetTickCount64() >= nDeadline) {
            ::SetLastError(ERROR_TIMEOUT);
            return false;
        }
        PlatSleep(POLL_MS);
    }
    return true;
}

bool CmdPipeShell::RunCommand(const std::string& strCommand, std::string* pOutput, DWORD dwTimeoutMs)
{
    if (!m_hInWrite || strCommand.find_first_of("\r\n") != std::string::npos) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::string strLine = strCommand + "\n";
    if (!WriteAll(m_hInWrite, strLine.data(), static_cast<DWORD>(strLine.size())))
        return false;
    std::string strRaw;
    const uint64_t nDeadline = PlatGetTickCount64() + dwTimeoutMs;
    for (;;) {
        PlatSleep(POLL_MS);
        if (!ReadOutput(&strRaw))
            return false;
        // The prompt before the command was read with the output before it,
        // so a prompt at the end is the shell waiting again: the command is done.
        if (ShellOutputEndsWithPrompt(strRaw))
            break;
        if (PlatGetTickCount64() >= nDeadline) {
            ::SetLastError(ERROR_TIMEOUT);
            return false;
        }
    }
    if (pOutput)
        *pOutput = ShellCommandOutput(strRaw, strCommand);
    return true;
}

bool CmdPipeShell::ReadOutput(std::string* pRaw)
{
    int nFailures = 0;
    for (;;) {
        DWORD cbWaiting = 0;
        if (!::PeekNamedPipe(m_hOutRead, nullptr, 0, nullptr, &cbWaiting, nullptr)) {
            // A broken pipe means the shell has ended: nothing more will come.
            if (::GetLastError() == ERROR_BROKEN_PIPE || ++nFailures >= MAX_PEEK_FAILURES)
                return false;
            PlatSleep(1000);
            continue;
        }
        if (cbWaiting == 0)
            return true;
        std::string strChunk(cbWaiting < MAX_OUTPUT ? cbWaiting : MAX_OUTPUT, '\0');
        DWORD cbRead = 0;
        if (!::ReadFile(m_hOutRead, strChunk.data(), static_cast<DWORD>(strChunk.size()), &cbRead, nullptr))
            return ::GetLastError() != ERROR_BROKEN_PIPE;
        if (cbRead == 0)
            return true;
        strChunk.resize(cbRead);
        if (m_hEcho && m_hEcho != INVALID_HANDLE_VALUE)
            WriteAll(m_hEcho, strChunk.data(), cbRead);
        if (pRaw->size() < MAX_OUTPUT)
            pRaw->append(strChunk, 0, MAX_OUTPUT - pRaw->size());
    }
}

bool CmdPipeShell::WriteAll(HANDLE hFile, const void* pData, DWORD cbData)
{
    const auto* p = static_cast<const BYTE*>(pData);
    while (cbData) {
        DWORD cbWritten = 0;
        if (!::WriteFile(hFile, p, cbData, &cbWritten, nullptr))
            return false;
        if (cbWritten == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        p += cbWritten;
        cbData -= cbWritten;
    }
    return true;
}

}  // namespace NQBASE_STATIC

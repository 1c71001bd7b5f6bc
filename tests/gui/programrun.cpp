#include "programrun.h"

#include <fstream>
#include <string>

#include "guiharness.h"

namespace gui {

std::filesystem::path ProgramFolder()
{
    wchar_t sz[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, sz, MAX_PATH);
    return std::filesystem::path(sz).parent_path();
}

bool MakeProgramFolder(const std::filesystem::path& dir)
{
    const std::filesystem::path bin = ProgramFolder();
    std::error_code ec;
    std::filesystem::copy_file(bin / "Zeltrix.exe", dir / "Zeltrix.exe", ec);
    if (ec)
        return false;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(bin))
        if (e.path().extension() == ".dll")
            std::filesystem::copy_file(e.path(), dir / e.path().filename(), ec);
    std::filesystem::create_directories(dir / "lang");
    std::filesystem::copy_file(bin / "lang" / "en.txt", dir / "lang" / "en.txt", ec);
    // The language offer is answered, no update check starts, the Windows 11
    // checks are done and no usage data is sent.
    std::ofstream(dir / "cfg.ini") << "[Language]\r\nLANGUAGE=lang\\en.txt;9\r\nLANGCHANGED=1\r\n"
                                   << "[QD]\r\nurl=test\r\n";
    std::ofstream(dir / "win11.ini") << "[Win11]\r\nAuto=0\r\nManual=0\r\n";
    std::ofstream(dir / "Other.ini") << "[Other]\r\nsubmit=0\r\n";
    return true;
}

bool Program::Start(const std::filesystem::path& dir)
{
    const std::wstring strExe = (dir / "Zeltrix.exe").wstring();
    std::wstring strCmd = L"\"" + strExe + L"\"";
    STARTUPINFOW si = {sizeof(si)};
    return ::CreateProcessW(strExe.c_str(), strCmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            dir.wstring().c_str(), &si, &pi) != FALSE;
}

int Program::Wait(int nMs)
{
    bool bEnded = PumpUntil([&] { return ::WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, nMs);
    DWORD dw = 0;
    ::GetExitCodeProcess(pi.hProcess, &dw);
    return bEnded ? static_cast<int>(dw) : -1;
}

Program::~Program()
{
    if (pi.hProcess) {
        if (::WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0)
            ::TerminateProcess(pi.hProcess, 9);
        ::CloseHandle(pi.hProcess);
        ::CloseHandle(pi.hThread);
    }
}

} // namespace gui

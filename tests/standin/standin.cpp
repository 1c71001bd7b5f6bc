// A stand-in for the Windows tools the program starts (wpeinit, drvload,
// wpeutil, the BitLocker unlock tool) and a sleeper for time-outs. Tests copy
// it under the tool's name into a folder of their own. Each run appends one
// line to "calls.txt" beside it: its own file name and every argument as it
// arrived, joined by "|". "<name>.sleep" beside it holds milliseconds to
// sleep first, "<name>.exit" the exit code (0 when missing). For the N-th
// call (counted by the lines of calls.txt) "<name>.outN" is copied to the
// standard output and "<name>.exitN" gives the exit code, when they exist.
// An archiver's run: "<name>.makeN" lists files (one relative path a line)
// that the N-th call creates below the folder its "-o<folder>" argument
// names, as an extraction would. A report tool's run: "<name>.report" is
// copied to its last argument. An exporter's run: "<name>.argfileN" holds
// the number K of the argument that names the file the N-th call writes.
// "<name>.linger" holds milliseconds to stay
// after all that (a viewer that stays open until it is ended), or until the
// file is removed. On Windows,
// when "<name>.cmdline" exists, the command line as it arrived (before any
// splitting) is appended to it, one line a call.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

long ReadNumber(const fs::path& path)
{
    std::ifstream in(path);
    long n = 0;
    return in >> n ? n : 0;
}

} // namespace

#ifdef _WIN32
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    wchar_t szSelf[MAX_PATH];
    GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
    const fs::path self(szSelf);
    auto narrow = [](const std::wstring& s) {
        int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string out(n > 0 ? n - 1 : 0, '\0');
        if (n > 1)
            WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, out.data(), n, nullptr, nullptr);
        return out;
    };
#else
int main(int argc, char** argv)
{
    const fs::path self = fs::canonical("/proc/self/exe");
    auto narrow = [](const std::string& s) { return s; };
#endif
    const fs::path dir = self.parent_path();
    const std::string strName = self.filename().string();
    std::this_thread::sleep_for(std::chrono::milliseconds(ReadNumber(dir / (strName + ".sleep"))));
    std::string strLine = strName;
    for (int i = 1; i < argc; ++i)
        strLine += "|" + narrow(argv[i]);
    long nCall = 1;
    {
        std::ifstream calls(dir / "calls.txt");
        std::string strSeen;
        while (std::getline(calls, strSeen))
            ++nCall;
    }
#ifdef _WIN32
    // Before the call's line: a test that sees the call reads its command line too.
    const fs::path cmdline = dir / (strName + ".cmdline");
    if (fs::exists(cmdline))
        std::ofstream(cmdline, std::ios::app) << narrow(GetCommandLineW()) << "\n";
#endif
    std::ofstream(dir / "calls.txt", std::ios::app) << strLine << "\n";
    const fs::path out = dir / (strName + ".out" + std::to_string(nCall));
    if (fs::exists(out)) {
        std::ifstream in(out, std::ios::binary);
        std::string strOut((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fwrite(strOut.data(), 1, strOut.size(), stdout);
        std::fflush(stdout);
    }
    const fs::path make = dir / (strName + ".make" + std::to_string(nCall));
    if (fs::exists(make)) {
        fs::path outDir;
        for (int i = 1; i < argc; ++i) {
            const std::string strArg = narrow(argv[i]);
            if (strArg.rfind("-o", 0) == 0)
                outDir = fs::path(strArg.substr(2));
        }
        std::ifstream list(make);
        std::string strRelative;
        while (!outDir.empty() && std::getline(list, strRelative)) {
            if (strRelative.empty())
                continue;
            const fs::path target = outDir / fs::path(strRelative);
            fs::create_directories(target.parent_path());
            std::ofstream(target, std::ios::binary) << "made by call " << nCall << "\n";
        }
    }
    const fs::path argFile = dir / (strName + ".argfile" + std::to_string(nCall));
    if (fs::exists(argFile)) {
        const long nArg = ReadNumber(argFile);
        if (nArg > 0 && nArg < argc)
            std::ofstream(fs::path(argv[nArg]), std::ios::binary) << "written by call " << nCall << "\n";
    }
    // A tool that writes a report: "<name>.report" is copied to the path its
    // last argument names.
    const fs::path report = dir / (strName + ".report");
    if (argc > 1 && fs::exists(report))
        fs::copy_file(report, fs::path(argv[argc - 1]), fs::copy_options::overwrite_existing);
    // Removing "<name>.linger" ends the stay early: a test leaves no viewer behind.
    const fs::path linger = dir / (strName + ".linger");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReadNumber(linger));
    while (std::chrono::steady_clock::now() < until && fs::exists(linger))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const fs::path exitN = dir / (strName + ".exit" + std::to_string(nCall));
    return static_cast<int>(ReadNumber(fs::exists(exitN) ? exitN : dir / (strName + ".exit")));
}

// The real program started beside the test program: a program folder of the
// test's own (Zeltrix.exe, its libraries and language file, and the answers
// that keep a start quiet), and the started process.
#pragma once

#include <windows.h>

#include <filesystem>

namespace gui {

// The folder of the running test program (where Zeltrix.exe was built).
std::filesystem::path ProgramFolder();
// Zeltrix.exe with its data files in a folder of the test's own.
bool MakeProgramFolder(const std::filesystem::path& dir);

// One start of the program from a folder, with this process's environment;
// a process still running when the object goes is ended.
struct Program {
    PROCESS_INFORMATION pi = {};
    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    bool Start(const std::filesystem::path& dir);
    // The exit code, or -1 when it did not end in time (messages pumped meanwhile).
    int Wait(int nMs);
    ~Program();
};

} // namespace gui

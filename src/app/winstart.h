// The window road of the program's start (an empty command line).
#pragma once

#include <string>

struct WindowStartup {
    std::string strVersion;     // the program's version text, for the log and the start screen
    bool bDriverLoaded = false; // the start-up checks loaded the disk driver
};

// Runs the window mode to its end; the process exit code.
int WindowMain(WindowStartup& startup);

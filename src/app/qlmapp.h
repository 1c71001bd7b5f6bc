// The application object's own commands: the two the main window leaves to
// it, About (the framework's about id) and the check for updates of the
// program menu, each followed by its Settings event.
#pragma once

#ifdef _WIN32
#include "platform/win.h"

class CQLMApp {
public:
    // Runs the command when it is the application's; false for any other.
    bool OnCmdMsg(UINT nCmd);
    void OnAppAbout();
    void OnCheckUpdate();
};

// The one application object.
CQLMApp& GetQLMApp();
#endif

// The main window. Before the window itself its title is needed: a second
// start of the program finds the running instance's window by it.
#pragma once

#include <string>

class CMainFrame {
public:
    // The product title (language text 0720); empty when the language file
    // lacks it.
    static std::wstring GetTitleText();
};

// What the tests of the new user's view share: the language file the
// program ships (as the build lays it beside the test program), the
// screen's DPI in screenshot names, and the pop-up dialog a window opened.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace gui {

std::filesystem::path ShippedLanguageFile();
// "-96" or "-144": the screen's DPI, for screenshots taken at both.
std::string DpiSuffix();

} // namespace gui

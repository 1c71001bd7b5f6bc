// What the tests of the new user's view share: the language file the
// program ships (guienv.h), the screen's DPI in screenshot names.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "guienv.h"

namespace gui {

// "-96" or "-144": the screen's DPI, for screenshots taken at both.
std::string DpiSuffix();

} // namespace gui

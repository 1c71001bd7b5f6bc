// What the tests of the new user's view share: the language file the
// program ships (guienv.h), the screen's DPI in screenshot names
// (guiharness.h).
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include "guienv.h"
#include "guiharness.h"

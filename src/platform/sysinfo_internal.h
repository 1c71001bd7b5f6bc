// Between sysinfo.cpp and its per-platform halves.
#pragma once

#include <string>

std::wstring PlatGetModulePathReal();
void PlatOutputDebugStringSystem(const char* pszText);

#pragma once
#include <string>
#include <vector>

// Runs the program with its command line (without the program name).
// Returns the process exit code.
int ZeltrixMain(const std::vector<std::wstring>& args);

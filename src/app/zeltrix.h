#pragma once
#include <string>

// Runs the program with its command-line text (without the program name).
// Returns the process exit code.
int ZeltrixMain(const std::wstring& strCmdText);

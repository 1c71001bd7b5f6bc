// File names of the package's sibling programs, which lie in the program's
// folder.
#pragma once

constexpr const wchar_t* kDefragmenterFile = L"ZxDefrag.exe";
constexpr const wchar_t* kWinToGoCreatorFile = L"ZxWinToGo.exe";

// The deployment tools' pickers on the Windows open-file dialog: one
// installation image (ISO, WIM or ESD), several files at once, and one
// folder (the dialog with a filter that matches no file, whose OK takes the
// folder that is shown or selected). Each returns false when the user
// cancels. One multi-file picker and one folder picker at a time.
#pragma once

#include <string>
#include <vector>

#include "platform/win.h"

bool PickImageFile(HWND hOwner, std::wstring* pPath, std::wstring* pFileName);
bool BrowseForFiles(HWND hOwner, std::vector<std::wstring>* pPaths, std::vector<std::wstring>* pNames);
bool BrowseForFolder(HWND hOwner, std::wstring* pPath);

// What the file pickers of the deployment tools make of the open-file
// dialog's answer: the name part of a path, and the list a multiple
// selection gives (its folder first, then the names, each ended by a zero
// character, up to an empty one).
#pragma once

#include <string>
#include <vector>

namespace uim {

// The text after the last backslash; empty when there is none.
std::wstring FileNamePart(const std::wstring& strPath);

// pBuffer holds nChars characters of the dialog's answer. bFirstIsFolder:
// the first string names a folder (several files were chosen), else it is
// the one file's full path. Each path gets one backslash between folder and
// name, also when the folder is a drive's root.
void SplitPickedFiles(const wchar_t* pBuffer, size_t nChars, bool bFirstIsFolder,
                      std::vector<std::wstring>* pPaths, std::vector<std::wstring>* pNames);

}  // namespace uim

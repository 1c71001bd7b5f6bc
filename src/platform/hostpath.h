// The host's side of a Windows-shaped file path and of a failed call, for
// the implementations of the file seams: a path below a lettered image
// partition with a folder is that folder's. On Linux backslashes become
// slashes and an errno becomes the Windows error code the seams report; on
// Windows a plain absolute path gets "\\?\" in front.
#pragma once

#include <string>

#include "platform/win.h"

#ifdef _WIN32
// "\\?\" in front of a plain absolute path lifts the 260-character limit;
// volume names and UNC paths keep their own form.
std::wstring PlatLongPathOf(const std::wstring& strPath);
#else
std::string PlatHostPathOf(const std::wstring& strPath);
DWORD PlatErrorOfErrno(int nErrno);
#endif

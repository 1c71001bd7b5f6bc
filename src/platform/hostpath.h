// The host's side of a Windows-shaped file path and of a failed call, for
// the Linux implementations of the file seams: a path below a lettered
// image partition with a folder is that folder's, backslashes become
// slashes; an errno becomes the Windows error code the seams report.
#pragma once

#include <string>

#include "platform/win.h"

std::string PlatHostPathOf(const std::wstring& strPath);
DWORD PlatErrorOfErrno(int nErrno);

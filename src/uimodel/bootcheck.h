// The check that Windows runs at its next start: the Session Manager's
// BootExecute line that asks for it, and the list with that line put first.
#pragma once

#include <string>
#include <vector>

#include "uimodel/bootexec.h"

namespace uim {

// "autocheck autochk /p \??\C:" for a partition with a drive letter, else
// "autocheck autochk /p \??\Volume{GUID}" by its volume GUID (with or without
// its braces); empty when the partition has neither.
std::wstring BootCheckLine(wchar_t chLetter, const std::wstring& strVolumeGuid);

// The list with the line put first is PutFirstInBootExecute's (bootexec.h),
// shared with the boot-time conversion's line.

} // namespace uim

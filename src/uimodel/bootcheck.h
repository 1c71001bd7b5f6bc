// The check that Windows runs at its next start: the Session Manager's
// BootExecute line that asks for it, and the list with that line put first.
#pragma once

#include <string>
#include <vector>

namespace uim {

// "autocheck autochk /p \??\C:" for a partition with a drive letter, else
// "autocheck autochk /p \??\Volume{GUID}" by its volume GUID (with or without
// its braces); empty when the partition has neither.
std::wstring BootCheckLine(wchar_t chLetter, const std::wstring& strVolumeGuid);

struct BootCheckEdit {
    bool bChanged = false;            // the value has to be written
    std::vector<std::wstring> entries;
};
// The line first, then every other entry in its old order. Only exact copies
// of the line go: an entry that merely contains it is another program's or
// another check's and stays. Nothing changes when the line is already first
// and has no copy further down.
BootCheckEdit PutBootCheckFirst(const std::vector<std::wstring>& entries, const std::wstring& strLine);

} // namespace uim

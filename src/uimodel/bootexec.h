// The Session Manager's boot-time program list (BootExecute, REG_MULTI_SZ)
// as start-up tidies it: only our own entry is ever touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IBootExecuteStore;

namespace uim {

// The strings of REG_MULTI_SZ data (UTF-16 units), empty strings skipped.
std::vector<std::wstring> SplitMultiSz(const std::vector<wchar_t>& data);
// Each string with its zero unit, the whole closed by one more.
std::vector<wchar_t> JoinMultiSz(const std::vector<std::wstring>& strings);

// An entry is ours when its first token is exactly "kvzx".
bool IsBootTimeEntry(const std::wstring& strEntry);
// The list after start-up: our entry is kept (or put back, as "kvzx") at the
// front only while a restart into the boot-time mode is pending, else
// removed; every other entry keeps its text and its place.
std::vector<std::wstring> TidyBootExecute(const std::vector<std::wstring>& entries, bool bRestartPending);

// The boot-time conversion of a FAT volume to NTFS: the volume named by its
// letter, or without one by its volume GUID ("{...}", 38 characters). Empty
// when it has neither: a line that names no volume would make Windows'
// converter stop every start at a prompt nobody answers.
std::wstring BootConvertLine(wchar_t chLetter, const std::wstring& strVolumeGuid);

// The list with strLine first. Only entries exactly equal to strLine are
// dropped: an entry that merely contains it (the same command with more
// switches, another tool's line) belongs to someone else and keeps its place.
// bWrite is false when the list already reads so, and nothing is to be written.
struct BootListEdit {
    std::vector<std::wstring> entries;
    bool bWrite = false;
};
BootListEdit PutFirstInBootExecute(const std::vector<std::wstring>& entries, const std::wstring& strLine);

// Reads of the value that fail for another reason than its absence, in all.
constexpr int kBootExecuteReads = 3;

// Puts the line first in the store's BootExecute value (made when it is
// missing) and reads it back: true when the value then holds the line. A read
// that keeps failing ends after kBootExecuteReads tries; an empty line is
// never written.
bool PutBootConvertLine(IBootExecuteStore& store, const std::wstring& strLine);

} // namespace uim

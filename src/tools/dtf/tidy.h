// The speed test's clean-up tool apart from its process: it deletes the
// test file and its folder that the window names, and nothing else.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dtf {

constexpr int kDone = 0;
constexpr int kLeft = 1;     // something named could not be deleted
constexpr int kRefused = 3;

// Whether the two paths are a speed test's: the folder "Kavro Zeltrix Disk
// Speed Test-XXXXXXXX" (eight upper-case hexadecimal digits) and in it the
// file of the same name and number with ".tmp"; with bInRoot the folder
// must also lie in the root of a drive ("E:\").
bool IsSpeedTestPair(const std::filesystem::path& file, const std::filesystem::path& folder, bool bInRoot);

// The arguments after the program's name: the caller's process id, the
// test file's handle (-1: closed), the file and the folder. Deletes the
// file, then the folder when nothing else is in it. A link or a folder in
// place of the file, or a link in place of the folder, is refused: what it
// points to is never touched.
int Tidy(const std::vector<std::wstring>& args, bool bInRoot);

} // namespace dtf

// Files of the running Windows' folder that a carried-over queue leaves
// there (the hand-off file, the boot-state files, the boot-time program's
// files): the host's own files, or, when image mode puts the running Windows
// on the image disks (ZELTRIX_SYSTEM), files of that Windows' volume reached
// through its file-system engine, opened for the one call. Paths are those
// of the Windows folder the platform answers (PlatGetNtSpace()).
//
// On the image disks a replacement is written whole beside the file and
// renamed over it (ReplaceSeamFile, boot/hostedit.h), and a move copies and
// then deletes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// True when the running Windows lies on the image disks.
bool WinFolderOnImages();
// A path below the running Windows' folder (pszBelow with '\' between parts).
// Empty when the folder cannot be had.
std::wstring WinFolderPath(const wchar_t* pszBelow);

bool WinFolderFileExists(const std::wstring& strPath);
// Whether the file is there, is not, or cannot be told: the volume that
// holds the Windows folder cannot be opened for its files (damaged, or
// marked for a check that is not ours to clear).
enum class WinFolderFileState { Present, Missing, CannotTell };
WinFolderFileState WinFolderFileStateOf(const std::wstring& strPath);
// The whole file, at most nLimit bytes.
bool WinFolderReadFile(const std::wstring& strPath, std::vector<uint8_t>* pBytes, uint64_t nLimit);
// The file made to hold exactly the bytes, flushed. A file that exists is
// replaced in one step: a cut leaves its old bytes or the new ones under its
// name (on an NTFS volume of the image disks, where the old file goes before
// the new one takes its name, the new bytes beside it, which every call here
// takes for the file).
bool WinFolderWriteFile(const std::wstring& strPath, const std::vector<uint8_t>& bytes);
// Appends the bytes to the file (made when missing), flushed; on the image
// disks the whole file is replaced as above.
bool WinFolderAppendFile(const std::wstring& strPath, const std::vector<uint8_t>& bytes);
bool WinFolderDeleteFile(const std::wstring& strPath);
// Renames (host) or copies and deletes (image disks); the target must not exist.
bool WinFolderMoveFile(const std::wstring& strFrom, const std::wstring& strTo);
// What cut replacements of the file left is settled: on the image disks the
// new bytes beside a missing name take it and every other leftover goes
// (SettleSeamFile); on the host the replacements that never took its name
// go. True when nothing is left.
bool WinFolderSettleFile(const std::wstring& strPath);

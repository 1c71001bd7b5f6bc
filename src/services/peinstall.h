// Inside WinPE: let WinPE finish its own start (wpeinit), then load every
// storage driver (.inf) that the package's media carry in the folder
// RuRuvidu at the root of the WinPE system drive, before the disks are read.
#pragma once

#include <string>
#include <vector>

#include "platform/win.h"

constexpr DWORD kWpeinitTimeoutMs = 300000;
constexpr DWORD kDrvloadTimeoutMs = 120000;

// Appends the .inf files of the folder and of its subfolders down to nDepth-1
// levels below it (depth 0 lists nothing), names sorted within each folder.
// False when the folder cannot be listed.
bool FindDriverInfs(const std::wstring& strFolder, std::vector<std::wstring>* pList, int nDepth);
// The driver folder: RuRuvidu at the root of the Windows folder's drive.
std::wstring GetDriverFolder(const std::wstring& strWindowsFolder);
// 1 when the loading loop ran; 0 when the Windows folder cannot be read or
// drvload.exe is missing (nothing is run then).
int PeInstallDriver();

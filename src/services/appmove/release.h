// Freeing a folder before the mover renames it: the processes that hold a
// file under it open or run a program from it, and the services whose
// program lies under it.
//
// Nothing is ended or stopped behind the user's back. Each road first lists
// what holds the folder and hands the list to the caller, who asks the user;
// only what comes back confirmed is ended or stopped. The system's own
// processes (the idle and system processes, critical processes, everything in
// session 0), this program and kernel drivers are never chosen, and a folder
// that holds this program, a profile, a system folder or a drive root is not
// released at all. Stopped services are started again once the caller is done.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win.h"

// One process that holds the folder.
struct FolderHolder {
    DWORD dwProcessId = 0;
    std::wstring strImage;  // its program, as a DOS path
    std::wstring strFile;   // the file under the folder it holds (its program when bByImage)
    bool bByImage = false;  // found by its program path, not by a handle
};

// One service whose program lies under the folder.
struct FolderService {
    std::wstring strName;
    std::wstring strProgram;
    DWORD dwState = 0;
};

// The device map of one walk: NT device name to drive ("C:").
using DeviceMap = std::vector<std::pair<std::wstring, std::wstring>>;

// The DOS form of an NT path through the map: the longest device name that
// is the path's start and ends there or at a backslash. False (and the path
// unchanged) when no device matches.
bool TranslateDevicePath(const DeviceMap& devices, const std::wstring& strPath, std::wstring* pOut);
// The program a service's command line starts: quotes and arguments dropped,
// an unquoted path with blanks read up to its ".exe", "\??\" dropped.
std::wstring ServiceProgram(const std::wstring& strBinaryPath);

// 0 when the folder may be released; ERROR_ACCESS_DENIED (5) when it holds
// this program or a folder of the system (profiles, Windows, the program
// folders, a drive root); ERROR_INVALID_PARAMETER (87) for an empty path.
DWORD CheckReleaseFolder(const std::wstring& strFolder);

// The processes that hold the folder, in ascending order of process id.
// 0, or the refusal of CheckReleaseFolder.
DWORD FindFolderHolders(const std::wstring& strFolder, std::vector<FolderHolder>* pHolders);
// Ends the confirmed holders. Each is looked at again first: one that has
// gone, that now runs another program (its number taken again) or that is
// now one never to end is passed over. 0 when every confirmed one has ended
// or gone, else the first failure.
DWORD EndFolderHolders(const std::vector<FolderHolder>& confirmed);

// Asked with the list; may drop entries. False: end nothing.
using ConfirmHolders = std::function<bool(std::vector<FolderHolder>*)>;
using ConfirmServices = std::function<bool(std::vector<FolderService>*)>;

// Lists the holders, asks, ends what was confirmed. 0 when nothing holds the
// folder or every confirmed holder has ended; PLAT_ERROR_CANCELLED (1223)
// when the question was declined or no question can be asked.
DWORD TerminateFolderProcesses(const std::wstring& strFolder, const ConfirmHolders& confirm);

// The running services whose program lies under the folder.
DWORD FindFolderServices(const std::wstring& strFolder, std::vector<FolderService>* pServices);
// Lists the running services, asks, stops what was confirmed and waits for
// each at most nLimitMs. *pStopped receives every service a stop was sent to,
// in the order sent, for RestartFolderServices. 0 when all have stopped;
// PLAT_ERROR_CANCELLED when declined; else the first failure.
DWORD StopFolderServices(const std::wstring& strFolder, const ConfirmServices& confirm, DWORD nLimitMs,
                         std::vector<FolderService>* pStopped);
// Starts the services again, the last stopped first. 0, or the first failure.
DWORD RestartFolderServices(const std::vector<FolderService>& stopped);

// Enables one privilege of the process token; a refusal is logged.
void EnablePriviledge(const wchar_t* pszName);

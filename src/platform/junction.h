// Junctions (mount-point reparse points on folders) and the two whole-folder
// calls the app mover needs beside the volume-file seam: a folder taking a
// new name, and a file or folder marked for deletion at the next restart.
//
// The reparse data goes across this seam as the file-system control requests
// carry it (ondisk/reparsefmt.h), so both builds encode and decode it with
// the one codec. Three implementations stand behind it:
//  - Win32 (windows build): the folder itself opened with backup semantics
//    and open-reparse-point, FSCTL_SET/GET/DELETE_REPARSE_POINT, MoveFileExW;
//  - POSIX (linux build): a junction is a symbolic link in place of the
//    folder, made from and read back into the same buffer; a folder with
//    nothing to delete it at a restart refuses that with
//    PLAT_ERR_NOT_SUPPORTED;
//  - a test's replacement, installed for a scope (faults on chosen calls).
// Paths are plain DOS-form paths (backslashes; on Linux a backslash is the
// folder separator). Failures carry a Win32 error code in PlatGetLastError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win.h"

constexpr DWORD PLAT_ERR_SHARING_VIOLATION = 32;
constexpr DWORD PLAT_ERR_LOCK_VIOLATION = 33;
constexpr DWORD PLAT_ERR_INVALID_PARAMETER = 87;
constexpr DWORD PLAT_ERR_NOT_A_REPARSE_POINT = 4390;
constexpr DWORD PLAT_ERR_INVALID_REPARSE_DATA = 4392;

enum PlatJunctionResult {
    PlatJunction_Ok = 0,
    PlatJunction_NotOpened = 1,  // the folder could not be opened (missing, no access)
    PlatJunction_Refused = 2,    // opened, but the control request failed
};

class IPlatJunctions {
public:
    virtual ~IPlatJunctions() = default;
    // Sets the reparse data (a mount-point buffer) on an existing folder; a
    // folder that holds anything is refused (PLAT_ERR_DIR_NOT_EMPTY).
    virtual PlatJunctionResult SetReparse(const std::wstring& strFolder, const std::vector<uint8_t>& data) = 0;
    // The folder's reparse data; a folder without any is refused with
    // PLAT_ERR_NOT_A_REPARSE_POINT.
    virtual PlatJunctionResult GetReparse(const std::wstring& strFolder, std::vector<uint8_t>* pData) = 0;
    // Removes the reparse data named by the 8-byte header; the folder stays,
    // empty and ordinary.
    virtual PlatJunctionResult DeleteReparse(const std::wstring& strFolder, const std::vector<uint8_t>& header) = 0;
    // The path is a junction (a folder with mount-point reparse data; on
    // Linux a symbolic link).
    virtual bool IsJunction(const std::wstring& strPath) = 0;
    // A folder (or file) takes a new name on its volume; bReplace lets it
    // take the place of an empty folder or a file there, else a taken name
    // is refused with PLAT_ERR_ALREADY_EXISTS.
    virtual bool RenameFolder(const std::wstring& strFrom, const std::wstring& strTo, bool bReplace) = 0;
    // The file or empty folder goes at the next restart.
    virtual bool DeleteAtRestart(const std::wstring& strPath) = 0;
};

// The junctions of the process: a test's replacement, else the host's.
IPlatJunctions* PlatGetJunctions();
// Installs a replacement for the whole process; null restores the host's.
// Returns the replacement installed before.
IPlatJunctions* PlatSetJunctions(IPlatJunctions* pJunctions);
// The host's junctions (one per process).
IPlatJunctions* PlatGetHostJunctions();

class CScopedJunctions {
public:
    explicit CScopedJunctions(IPlatJunctions* pJunctions) : m_pPrevious(PlatSetJunctions(pJunctions)) {}
    ~CScopedJunctions() { PlatSetJunctions(m_pPrevious); }
    CScopedJunctions(const CScopedJunctions&) = delete;
    CScopedJunctions& operator=(const CScopedJunctions&) = delete;

private:
    IPlatJunctions* m_pPrevious;
};

// Files on a volume, reached by path: what the file copiers and the merge
// read and write. A volume is named by a root path that the volume services
// resolve ("\\?\Volume{...}" or a drive root on Windows, a folder on Linux);
// below it paths are joined with backslashes on every platform.
//
// Three implementations stand behind this seam, as for the NT namespace:
//  - the host's own files (Win32 calls with "\\?\" paths in the windows
//    build, so paths are not limited to 260 characters; POSIX calls in the
//    linux build, where a backslash is read as the folder separator and only
//    the read-only, folder and link attributes exist);
//  - CMemVolFiles (volfiles_mem.h): an in-memory volume that tests fill,
//    with every attribute, a capacity and injectable write faults;
//  - a test's replacement, installed for a scope.
// Failures return false (or null) with a Win32 error code in
// PlatGetLastError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win.h"

// File attributes, with their Win32 values.
constexpr DWORD PLAT_ATTR_READONLY = 0x1;
constexpr DWORD PLAT_ATTR_HIDDEN = 0x2;
constexpr DWORD PLAT_ATTR_SYSTEM = 0x4;
constexpr DWORD PLAT_ATTR_DIRECTORY = 0x10;
constexpr DWORD PLAT_ATTR_ARCHIVE = 0x20;
constexpr DWORD PLAT_ATTR_NORMAL = 0x80;
constexpr DWORD PLAT_ATTR_REPARSE_POINT = 0x400;

// Win32 error codes the seam reports.
constexpr DWORD PLAT_ERR_FILE_NOT_FOUND = 2;
constexpr DWORD PLAT_ERR_PATH_NOT_FOUND = 3;
constexpr DWORD PLAT_ERR_ACCESS_DENIED = 5;
constexpr DWORD PLAT_ERR_NOT_SAME_DEVICE = 17;
constexpr DWORD PLAT_ERR_WRITE_PROTECT = 19;
constexpr DWORD PLAT_ERR_WRITE_FAULT = 29;
constexpr DWORD PLAT_ERR_READ_FAULT = 30;
constexpr DWORD PLAT_ERR_DISK_FULL = 112;
constexpr DWORD PLAT_ERR_DIR_NOT_EMPTY = 145;
constexpr DWORD PLAT_ERR_ALREADY_EXISTS = 183;
constexpr DWORD PLAT_ERR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD PLAT_ERR_NOT_SUPPORTED = 50;
// The volume is marked for a check (its dirty bit): run the check first.
constexpr DWORD PLAT_ERR_VOLUME_DIRTY = 6851;

// The longest path the seam accepts (the Win32 limit of "\\?\" paths).
constexpr size_t PLAT_MAX_LONG_PATH = 32767;

struct PlatDirEntry {
    std::wstring strName;
    DWORD dwAttributes = 0;
    uint64_t nSize = 0;
};

// An open file of the seam; owned by the implementation that made it.
typedef void* PlatVolFile;

class IPlatVolFiles {
public:
    virtual ~IPlatVolFiles() = default;
    // An existing file for reading (others may read and write meanwhile).
    virtual PlatVolFile OpenRead(const std::wstring& strPath) = 0;
    // A file for writing: created when missing, emptied when it exists
    // (an existing read-only file is refused with PLAT_ERR_ACCESS_DENIED).
    virtual PlatVolFile OpenWrite(const std::wstring& strPath) = 0;
    virtual bool GetSize(PlatVolFile hFile, uint64_t* pSize) = 0;
    // Positioned reads and writes; *pDone may be short on a read at the end.
    virtual bool ReadAt(PlatVolFile hFile, uint64_t nOffset, void* pBuf, DWORD nBytes, DWORD* pDone) = 0;
    virtual bool WriteAt(PlatVolFile hFile, uint64_t nOffset, const void* pBuf, DWORD nBytes, DWORD* pDone) = 0;
    // Writes the file's buffers through to the volume.
    virtual bool Flush(PlatVolFile hFile) = 0;
    virtual void Close(PlatVolFile hFile) = 0;
    // PLAT_ATTR_* of a file or folder; false when it does not exist.
    virtual bool GetAttributes(const std::wstring& strPath, DWORD* pAttributes) = 0;
    virtual bool SetAttributes(const std::wstring& strPath, DWORD dwAttributes) = 0;
    // The entries of a folder (without "." and ".."), in the volume's order.
    virtual bool List(const std::wstring& strFolder, std::vector<PlatDirEntry>* pEntries) = 0;
    // One folder; fails with PLAT_ERR_ALREADY_EXISTS when the name is taken.
    virtual bool CreateFolder(const std::wstring& strPath) = 0;
    virtual bool DeleteFile(const std::wstring& strPath) = 0;
    // An empty folder.
    virtual bool RemoveFolder(const std::wstring& strPath) = 0;
    // A file takes a new path on its own volume (in the same folder or
    // another); fails with PLAT_ERR_ALREADY_EXISTS when the new path is
    // taken, and never replaces what is there.
    virtual bool RenameFile(const std::wstring& strFrom, const std::wstring& strTo) = 0;
    // A file takes a new path on its own volume and replaces the file that
    // held it (a folder or a read-only file there is refused with
    // PLAT_ERR_ACCESS_DENIED); with no file there it is RenameFile. Where the
    // volume switches the name in one update (the host's files, FAT), a cut
    // at any write leaves strTo naming the old file or the new one; where it
    // cannot (NTFS), the old file goes first and a cut between the two steps
    // leaves strTo missing and strFrom whole.
    virtual bool RenameOver(const std::wstring& strFrom, const std::wstring& strTo) = 0;

    // Windows security of a host file or folder: its access list becomes one
    // entry that lets the built-in Administrators group do everything
    // (inherited by what is below; entries inherited from the parent still
    // apply), and a folder gets that group as its owner. pSaved receives the
    // owner and list it had, for RestoreSecurity. Files without Windows
    // security (image volumes, the Linux host) refuse with
    // PLAT_ERR_NOT_SUPPORTED and are left alone.
    virtual bool GrantAdministrators(const std::wstring& strPath, std::vector<uint8_t>* pSaved)
    {
        (void)strPath;
        (void)pSaved;
        return RefuseSecurity();
    }
    // Writes back the owner and list GrantAdministrators saved.
    virtual bool RestoreSecurity(const std::wstring& strPath, const std::vector<uint8_t>& saved)
    {
        (void)strPath;
        (void)saved;
        return RefuseSecurity();
    }

protected:
    static bool RefuseSecurity();
};

#ifdef _WIN32
// The access list GrantAdministrators writes, as its own bytes (an ACL).
bool PlatAdministratorsOnlyAcl(std::vector<uint8_t>* pAcl);
#endif

// "a\b" from "a" and "b".
std::wstring PlatJoinPath(const std::wstring& strFolder, const std::wstring& strName);

// The files of the process: a test's replacement, else the host's.
IPlatVolFiles* PlatGetVolFiles();
// Installs a replacement for the whole process; null restores the host's.
// Returns the replacement installed before.
IPlatVolFiles* PlatSetVolFiles(IPlatVolFiles* pFiles);
// The host's files (one per process).
IPlatVolFiles* PlatGetHostVolFiles();

class CScopedVolFiles {
public:
    explicit CScopedVolFiles(IPlatVolFiles* pFiles) : m_pPrevious(PlatSetVolFiles(pFiles)) {}
    ~CScopedVolFiles() { PlatSetVolFiles(m_pPrevious); }
    CScopedVolFiles(const CScopedVolFiles&) = delete;
    CScopedVolFiles& operator=(const CScopedVolFiles&) = delete;

private:
    IPlatVolFiles* m_pPrevious;
};

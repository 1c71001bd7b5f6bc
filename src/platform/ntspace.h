// The Windows system as the volume and system services see it: the NT object
// namespace (symbolic links and object directories), volumes opened by their
// NT or DOS names with their control codes, volume mount points, the few
// registry values and version facts those services read, and the disk
// driver's service.
//
// Three implementations stand behind this seam:
//  - Win32 (windows build, real disks): the native and Win32 calls. While
//    image mode is on it still answers read-only questions (links, directory
//    walks, mount-point names, registry values, versions) but refuses to open
//    a volume, change a mount point, load a hive or touch the driver, so a
//    test can never reach this machine's volumes.
//  - Image (both builds, image mode): a small fixed Windows 10 on C: with the
//    image disks attached and none of their volumes mounted. Each image disk
//    N has "\Device\HarddiskN\Partition0" -> "\Device\HarddiskN\DRN".
//  - CMemNtSpace (ntspace_mem.h): an in-memory namespace that tests fill.
//
// Handles that an implementation did not make (image disks opened through
// PlatCreateFile) are passed on to the device layer, so one handle can be
// used with either.
#pragma once

#include <cstdint>
#include <string>

#include "platform/diskioctl.h"

// NTSTATUS values the services look at; negative means failure.
constexpr LONG PLAT_STATUS_SUCCESS = 0;
constexpr LONG PLAT_STATUS_NO_MORE_ENTRIES = static_cast<LONG>(0x8000001Au);
constexpr LONG PLAT_STATUS_INVALID_HANDLE = static_cast<LONG>(0xC0000008u);
constexpr LONG PLAT_STATUS_INVALID_PARAMETER = static_cast<LONG>(0xC000000Du);
constexpr LONG PLAT_STATUS_ACCESS_DENIED = static_cast<LONG>(0xC0000022u);
constexpr LONG PLAT_STATUS_BUFFER_TOO_SMALL = static_cast<LONG>(0xC0000023u);
constexpr LONG PLAT_STATUS_OBJECT_TYPE_MISMATCH = static_cast<LONG>(0xC0000024u);
constexpr LONG PLAT_STATUS_OBJECT_NAME_NOT_FOUND = static_cast<LONG>(0xC0000034u);
constexpr LONG PLAT_STATUS_OBJECT_PATH_NOT_FOUND = static_cast<LONG>(0xC000003Au);
constexpr LONG PLAT_STATUS_SHARING_VIOLATION = static_cast<LONG>(0xC0000043u);
constexpr LONG PLAT_STATUS_PRIVILEGE_NOT_HELD = static_cast<LONG>(0xC0000061u);
constexpr LONG PLAT_STATUS_IMAGE_ALREADY_LOADED = static_cast<LONG>(0xC000010Eu);

inline bool PlatNtSuccess(LONG nStatus)
{
    return nStatus >= 0;
}

// Mount manager control codes (device type 0x6D, buffered).
constexpr DWORD PLAT_IOCTL_MOUNTMGR_CREATE_POINT = 0x006DC000u;               // function 0, read and write access
constexpr DWORD PLAT_IOCTL_MOUNTMGR_VOLUME_ARRIVAL_NOTIFICATION = 0x006D402Cu; // function 11, read access

// Privilege numbers (LUID low parts) the services enable.
constexpr DWORD PLAT_SE_LOAD_DRIVER_PRIVILEGE = 10;
constexpr DWORD PLAT_SE_BACKUP_PRIVILEGE = 17;
constexpr DWORD PLAT_SE_RESTORE_PRIVILEGE = 18;

#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000u
#endif
#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13u
#endif
#ifndef ERROR_DIR_NOT_EMPTY
#define ERROR_DIR_NOT_EMPTY 145u
#endif
#ifndef ERROR_NOT_LOCKED
#define ERROR_NOT_LOCKED 158u
#endif
#ifndef ERROR_FILENAME_EXCED_RANGE
#define ERROR_FILENAME_EXCED_RANGE 206u
#endif
#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018u
#endif
#ifndef ERROR_NOT_ALL_ASSIGNED
#define ERROR_NOT_ALL_ASSIGNED 1300u
#endif

// An open registry key (HKEY on Windows).
typedef void* PlatRegKey;

// The size figures of a file system, in allocation units.
struct PlatFsSize {
    int64_t nTotalUnits = 0;
    int64_t nCallerAvailableUnits = 0;
    int64_t nActualAvailableUnits = 0;  // the size query (not the full one) gives the caller's figure here too
    uint32_t nSectorsPerUnit = 0;
    uint32_t nBytesPerSector = 0;
};

// Why RtlGetNtVersionNumbers could not be asked.
enum PlatNtVersionResult {
    PlatNtVersion_Ok = 0,
    PlatNtVersion_NoLibrary = 1,   // "ntdll.dll" did not load
    PlatNtVersion_NoFunction = 2,  // it has no RtlGetNtVersionNumbers
};

class IPlatNtSpace {
public:
    virtual ~IPlatNtSpace() = default;

    // True when the volumes of this system are image disks: nothing of them is
    // mounted, and a lock or dismount of a partition acts on its image disk.
    virtual bool VolumesAreImageDisks() = 0;

    // Object namespace. Names are full NT paths; lookups ignore case.
    virtual LONG OpenSymbolicLink(const wchar_t* pszName, HANDLE* phLink) = 0;
    // The link's target into pszTarget, whose room is cbMax bytes of UTF-16
    // (cbMax / 2 characters, no terminator written); *pcbTarget receives the
    // target's length in bytes. A target longer than cbMax fails with
    // PLAT_STATUS_BUFFER_TOO_SMALL.
    virtual LONG QuerySymbolicLink(HANDLE hLink, wchar_t* pszTarget, uint32_t cbMax, uint32_t* pcbTarget) = 0;
    virtual LONG OpenDirectory(const wchar_t* pszName, HANDLE* phDirectory) = 0;
    // One entry of the directory in single-entry mode, read into a record
    // buffer of cbBuffer bytes (two 32-byte headers, then the entry's name and
    // type name, each with a terminator). An entry that does not fit fails with
    // PLAT_STATUS_BUFFER_TOO_SMALL and leaves the context; after the last
    // entry PLAT_STATUS_NO_MORE_ENTRIES. The entry's type name ("SymbolicLink",
    // "Device", "Directory") goes to pType when one is given.
    virtual LONG QueryDirectory(HANDLE hDirectory, uint32_t cbBuffer, bool bRestartScan, ULONG* pContext,
                                std::wstring* pName, std::wstring* pType = nullptr) = 0;
    // Closes a link or directory handle.
    virtual BOOL CloseObject(HANDLE h) = 0;
    // The system offers every routine of the object namespace the directory
    // walker calls (the native ones of "ntdll": counted strings, opening and
    // querying directories and links, closing).
    virtual bool HasObjectRoutines() = 0;

    // Opens an existing file or device by NT name (ZwCreateFile: access plus
    // synchronize, shared reading and writing, synchronous, non-directory).
    virtual LONG OpenFileNt(const wchar_t* pszName, DWORD dwAccess, HANDLE* phFile) = 0;
    // Opens a DOS device ("\\.\C:", "\\.\MountPointManager") for the access,
    // shared reading and writing, open existing. Sets the last error on failure.
    virtual HANDLE OpenDosDevice(const wchar_t* pszPath, DWORD dwAccess) = 0;
    virtual BOOL IoControl(HANDLE h, DWORD dwCode, const void* pIn, DWORD nInLen, void* pOut, DWORD nOutLen,
                           DWORD* pReturned) = 0;
    virtual BOOL Flush(HANDLE h) = 0;
    virtual BOOL Close(HANDLE h) = 0;
    // ZwQueryVolumeInformationFile: the full size information (class 7) when
    // bFull, else the size information (class 3).
    virtual LONG QueryFsSize(HANDLE h, bool bFull, PlatFsSize* pSize) = 0;

    // Volume mount points ("C:\" and "\\?\Volume{...}\"), as the Win32 calls.
    virtual BOOL QueryVolumeName(const wchar_t* pszMountPoint, wchar_t* pszVolume, DWORD nCapacity) = 0;
    virtual BOOL SetMountPoint(const wchar_t* pszMountPoint, const wchar_t* pszVolume) = 0;
    virtual BOOL DeleteMountPoint(const wchar_t* pszMountPoint) = 0;

    // The system's Windows folder; false when it cannot be had.
    virtual bool GetWindowsFolder(std::wstring* pPath) = 0;
    // GetFileAttributesW succeeds for the path.
    virtual bool FileExists(const wchar_t* pszPath) = 0;

    // Registry below HKEY_LOCAL_MACHINE. Results are Win32 error codes.
    // b64BitView opens the 64-bit view.
    virtual LONG RegOpen(const wchar_t* pszPath, bool b64BitView, PlatRegKey* phKey) = 0;
    // A string value of at most cbMax bytes (terminator included); longer or
    // not a string fails.
    virtual LONG RegQueryString(PlatRegKey hKey, const wchar_t* pszValue, DWORD cbMax, std::wstring* pValue) = 0;
    virtual LONG RegQueryDword(PlatRegKey hKey, const wchar_t* pszValue, DWORD* pValue) = 0;
    virtual void RegClose(PlatRegKey hKey) = 0;
    // A hive file loaded under (and unloaded from) a key of HKEY_LOCAL_MACHINE.
    virtual LONG LoadHive(const wchar_t* pszKeyName, const wchar_t* pszHiveFile) = 0;
    virtual LONG UnloadHive(const wchar_t* pszKeyName) = 0;

    // Enables one privilege of the process token (opened with maximum
    // allowed access); false when it could not be enabled.
    virtual bool EnablePrivilege(DWORD dwLuid) = 0;
    // NtLoadDriver / NtUnloadDriver with the service's registry key path.
    // The package's kernel driver is not part of this build: a service with
    // no registry key is stood in for by the platform layer (its device names
    // reach the standard disk devices) and loads and unloads at once.
    virtual LONG LoadDriver(const wchar_t* pszServiceKey) = 0;
    virtual LONG UnloadDriver(const wchar_t* pszServiceKey) = 0;

    // RtlGetNtVersionNumbers (build without the build-type bits).
    virtual PlatNtVersionResult GetNtVersionNumbers(DWORD* pMajor, DWORD* pMinor, DWORD* pBuild) = 0;
    // GetVersionExW; false (and nothing set) when it fails.
    virtual bool GetVersionInfo(DWORD* pMajor, DWORD* pMinor, DWORD* pBuild) = 0;
    // RtlGetVersion, then GetProductInfo with its major and minor version and
    // service pack 0.0; false when either cannot be asked or fails.
    virtual bool GetProductType(DWORD* pType) = 0;
};

// The namespace of the process: a test's replacement, else the image one in
// image mode, else (windows build) the real one.
IPlatNtSpace* PlatGetNtSpace();
// Installs a replacement for the whole process; null restores the default.
// Returns the replacement installed before (null for none).
IPlatNtSpace* PlatSetNtSpace(IPlatNtSpace* pSpace);
// The image-mode namespace (one per process).
IPlatNtSpace* PlatGetImageNtSpace();
#ifdef _WIN32
// The real namespace (one per process). It refuses every change and every
// volume open while image mode is on.
IPlatNtSpace* PlatGetWin32NtSpace();
#endif

// Installs a namespace for the lifetime of a scope (tests).
class CScopedNtSpace {
public:
    explicit CScopedNtSpace(IPlatNtSpace* pSpace) : m_pPrevious(PlatSetNtSpace(pSpace)) {}
    ~CScopedNtSpace() { PlatSetNtSpace(m_pPrevious); }
    CScopedNtSpace(const CScopedNtSpace&) = delete;
    CScopedNtSpace& operator=(const CScopedNtSpace&) = delete;

private:
    IPlatNtSpace* m_pPrevious;
};

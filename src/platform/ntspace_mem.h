// An NT namespace held in memory: object directories, symbolic links and
// device objects; volumes with their lock, dismount and extent answers; the
// mount manager and the mount-point calls; files, registry values, hive files
// and version facts. Tests fill one and install it with CScopedNtSpace; the
// image-mode namespace is one with a fixed Windows 10 in it.
//
// Lookups ignore case; directory walks hand out entries in the order they
// were added. Settings are plain members that a test sets before the code
// under test runs; counters tell the test what that code asked.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ntspace.h"

class CMemNtSpace : public IPlatNtSpace {
public:
    struct Volume {
        std::wstring strDevice;
        uint32_t nDisk = 0;
        int64_t nOffset = 0;           // bytes from the start of the disk
        int64_t nLength = 0;
        uint32_t nBytesPerSector = 512;
        uint32_t nExtents = 1;         // more than one: the extents query needs a larger buffer
        uint32_t nPartitionNumber = 1; // the device number query's partition
        bool bDeviceNumber = true;     // false: the device number query fails, as on a volume of no disk
        // Requests refused before one is granted; -1 refuses every one.
        int nLockRefusals = 0;
        int nUnlockRefusals = 0;
        int nDismountRefusals = 0;
        // What the code under test did.
        int nOpens = 0;
        int nOpenHandles = 0;
        int nLockCalls = 0;
        int nUnlockCalls = 0;
        int nDismountCalls = 0;
        int nExtendedDasdCalls = 0;
        int nFlushCalls = 0;
        int nOnlineCalls = 0;
        bool bLocked = false;
        bool bDismounted = false;
    };

    CMemNtSpace();
    ~CMemNtSpace() override;
    CMemNtSpace(const CMemNtSpace&) = delete;
    CMemNtSpace& operator=(const CMemNtSpace&) = delete;

    // Objects. Missing parent directories are made on the way.
    void AddDirectory(const std::wstring& strPath);
    void AddDevice(const std::wstring& strPath);
    void AddLink(const std::wstring& strPath, const std::wstring& strTarget);
    bool RemoveObject(const std::wstring& strPath);
    bool HasObject(const std::wstring& strPath) const;
    // Target of a link; empty when there is no such link.
    std::wstring LinkTarget(const std::wstring& strPath) const;

    // A volume device object at strDevice.
    Volume& AddVolume(const std::wstring& strDevice, uint32_t nDisk, int64_t nOffset, int64_t nLength,
                      uint32_t nBytesPerSector = 512);
    Volume* FindVolume(const std::wstring& strDevice);
    // The usual links: "\Device\HarddiskD\PartitionP", and in the DOS device
    // directory "X:" and "Volume{...}" (the GUID in braces).
    void AddPartitionLink(uint32_t nDisk, uint32_t nPartition, const std::wstring& strDevice);
    void SetLetter(wchar_t chLetter, const std::wstring& strDevice);
    void SetVolumeGuid(const std::wstring& strDevice, const std::wstring& strBracedGuid);

    // Files that OpenFileNt and FileExists find; a busy one fails to open
    // with a sharing violation.
    void AddFile(const std::wstring& strPath, bool bBusy = false);

    // Registry values below HKEY_LOCAL_MACHINE; setting one makes its key.
    void SetRegString(const std::wstring& strKey, const std::wstring& strValue, const std::wstring& strData);
    void SetRegDword(const std::wstring& strKey, const std::wstring& strValue, DWORD dwData);
    bool HasRegKey(const std::wstring& strKey) const;
    // A hive file: values relative to its root, which LoadHive places below
    // the key name it is given.
    void SetHiveString(const std::wstring& strFile, const std::wstring& strKey, const std::wstring& strValue,
                       const std::wstring& strData);
    void SetHiveDword(const std::wstring& strFile, const std::wstring& strKey, const std::wstring& strValue,
                      DWORD dwData);

    // Handles made here and not closed yet.
    int OpenHandleCount() const;

    // Settings.
    bool m_bImageDisks = false;                // answer of VolumesAreImageDisks
    std::wstring m_strDosDirectory = L"\\GLOBAL??";  // where letters and volume names live
    bool m_bMountManager = true;               // "\\.\MountPointManager" opens
    bool m_bObjectRoutines = true;             // answer of HasObjectRoutines
    bool m_bArrivalAssignsGuid = true;         // an arrival notice gives the volume a GUID at once
    int m_nSetMountPointRefusals = 0;          // SetMountPoint calls refused before the real answer
    int m_nHiveLoadRefusals = 0;               // LoadHive calls refused before the real answer
    bool m_bWindowsFolder = true;
    std::wstring m_strWindowsFolder = L"C:\\Windows";
    bool m_bPrivileges = true;
    LONG m_nLoadDriverStatus = PLAT_STATUS_SUCCESS;
    LONG m_nUnloadDriverStatus = PLAT_STATUS_SUCCESS;
    PlatNtVersionResult m_ntVersionResult = PlatNtVersion_Ok;
    DWORD m_ntVersion[3] = {10, 0, 19045};     // major, minor, build of RtlGetNtVersionNumbers
    bool m_bVersionInfo = true;
    DWORD m_versionInfo[3] = {6, 2, 9200};     // GetVersionExW without a manifest says Windows 8
    bool m_bProductType = true;
    DWORD m_dwProductType = 48;                // PRODUCT_PROFESSIONAL
    bool m_bFsFullSize = true;
    bool m_bFsSize = true;
    PlatFsSize m_fsSize;

    // What was asked.
    int m_nArrivalCalls = 0;
    int m_nCreatePointCalls = 0;
    int m_nSetMountPointCalls = 0;
    int m_nDeleteMountPointCalls = 0;
    int m_nLoadDriverCalls = 0;
    int m_nUnloadDriverCalls = 0;
    int m_nFsFullQueries = 0;
    int m_nFsSizeQueries = 0;
    std::vector<DWORD> m_vecPrivileges;        // every privilege asked for, in order
    std::vector<std::wstring> m_vecHiveLoads;  // key names of successful loads
    std::vector<std::wstring> m_vecHiveUnloads;
    std::vector<uint8_t> m_lastArrival;        // input of the last arrival notice
    std::vector<uint8_t> m_lastCreatePoint;    // input of the last create-point request
    std::wstring m_strLastDriverKey;

    // IPlatNtSpace
    bool VolumesAreImageDisks() override;
    LONG OpenSymbolicLink(const wchar_t* pszName, HANDLE* phLink) override;
    LONG QuerySymbolicLink(HANDLE hLink, wchar_t* pszTarget, uint32_t cbMax, uint32_t* pcbTarget) override;
    LONG OpenDirectory(const wchar_t* pszName, HANDLE* phDirectory) override;
    LONG QueryDirectory(HANDLE hDirectory, uint32_t cbBuffer, bool bRestartScan, ULONG* pContext,
                        std::wstring* pName, std::wstring* pType = nullptr) override;
    BOOL CloseObject(HANDLE h) override;
    bool HasObjectRoutines() override { return m_bObjectRoutines; }
    LONG OpenFileNt(const wchar_t* pszName, DWORD dwAccess, HANDLE* phFile) override;
    HANDLE OpenDosDevice(const wchar_t* pszPath, DWORD dwAccess) override;
    BOOL IoControl(HANDLE h, DWORD dwCode, const void* pIn, DWORD nInLen, void* pOut, DWORD nOutLen,
                   DWORD* pReturned) override;
    BOOL Flush(HANDLE h) override;
    BOOL Close(HANDLE h) override;
    LONG QueryFsSize(HANDLE h, bool bFull, PlatFsSize* pSize) override;
    BOOL QueryVolumeName(const wchar_t* pszMountPoint, wchar_t* pszVolume, DWORD nCapacity) override;
    BOOL SetMountPoint(const wchar_t* pszMountPoint, const wchar_t* pszVolume) override;
    BOOL DeleteMountPoint(const wchar_t* pszMountPoint) override;
    bool GetWindowsFolder(std::wstring* pPath) override;
    bool FileExists(const wchar_t* pszPath) override;
    LONG RegOpen(const wchar_t* pszPath, bool b64BitView, PlatRegKey* phKey) override;
    LONG RegQueryString(PlatRegKey hKey, const wchar_t* pszValue, DWORD cbMax, std::wstring* pValue) override;
    LONG RegQueryDword(PlatRegKey hKey, const wchar_t* pszValue, DWORD* pValue) override;
    void RegClose(PlatRegKey hKey) override;
    LONG LoadHive(const wchar_t* pszKeyName, const wchar_t* pszHiveFile) override;
    LONG UnloadHive(const wchar_t* pszKeyName) override;
    bool EnablePrivilege(DWORD dwLuid) override;
    LONG LoadDriver(const wchar_t* pszServiceKey) override;
    LONG UnloadDriver(const wchar_t* pszServiceKey) override;
    PlatNtVersionResult GetNtVersionNumbers(DWORD* pMajor, DWORD* pMinor, DWORD* pBuild) override;
    bool GetVersionInfo(DWORD* pMajor, DWORD* pMinor, DWORD* pBuild) override;
    bool GetProductType(DWORD* pType) override;

protected:
    struct DirEntry {
        std::wstring strName;
        std::wstring strType;
    };
    // Objects that a subclass works out when asked rather than stores.
    virtual bool DynamicLink(const std::wstring& strName, std::wstring* pTarget) { return false; }
    virtual bool DynamicDirectory(const std::wstring& strName, std::vector<DirEntry>* pEntries) { return false; }
    // Whether any object is held under a numbered disk's directory
    // ("\Device\Harddisk" and a digit). Without one, a disk that a subclass
    // does not work out has no object at all.
    bool HoldsNumberedDiskObjects() const;

private:
    enum class ObjKind { Directory, Link, Device };
    struct Object {
        ObjKind kind = ObjKind::Device;
        std::wstring strName;      // as added
        std::wstring strTarget;    // links
        std::vector<std::wstring> vecChildren;  // directories: lower-case full paths in order
    };
    struct RegValue {
        bool bDword = false;
        std::wstring strData;
        DWORD dwData = 0;
    };
    typedef std::map<std::wstring, std::map<std::wstring, RegValue>> RegTree;  // key -> value name -> value
    struct Handle;

    void AddObjectLocked(const std::wstring& strPath, ObjKind kind, const std::wstring& strTarget);
    const Object* FindLocked(const std::wstring& strPath) const;
    std::wstring ResolveLetterLocked(wchar_t chLetter) const;
    Volume* VolumeLocked(const std::wstring& strDevice);
    std::wstring GuidOfDeviceLocked(const std::wstring& strDevice) const;
    HANDLE AddHandle(std::unique_ptr<Handle> pHandle);
    Handle* FindHandle(HANDLE h) const;
    BOOL VolumeIoControl(Volume* pVol, DWORD dwCode, void* pOut, DWORD nOutLen, DWORD* pReturned);
    BOOL MountManagerIoControl(DWORD dwCode, const void* pIn, DWORD nInLen);
    // "\\.\PhysicalDriveN": the geometry, with the sector size of its volumes.
    BOOL DiskIoControl(uint32_t nDisk, DWORD dwCode, void* pOut, DWORD nOutLen, DWORD* pReturned);

    mutable std::recursive_mutex m_mutex;
    mutable std::wstring m_strFindKey;      // FindLocked's key, made under m_mutex
    std::map<std::wstring, Object> m_mapObjects;  // lower-case full path -> object
    std::map<std::wstring, std::unique_ptr<Volume>> m_mapVolumes;
    std::map<std::wstring, bool> m_mapFiles;       // lower-case path -> busy
    RegTree m_registry;
    std::map<std::wstring, RegTree> m_mapHives;    // lower-case file -> tree relative to its root
    std::map<HANDLE, std::unique_ptr<Handle>> m_mapHandles;
    uint32_t m_nNextGuid = 1;
};

// Process-wide system services: questions about the running system (WinPE,
// Windows version and edition, a volume's size figures), the program's disk
// driver (the service "kvzx", its per-disk device numbers), and the external
// check and conversion tools.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/win.h"

// Called with each record of the check tool; returning 0 ends the exchange.
typedef int (*CheckDiskCallback)(void* pRecord, void* pData);
// Called with each progress record of the conversion; the result is ignored.
typedef int (*ConvertCallback)(void* pRecord, void* pData);

class ISys {
public:
    // Size figures of the volume that h is open on (the volume or a file on
    // it). The outputs may be null; when pFree is null only the short size
    // query is asked, which gives available and free as the same figure.
    virtual int QueryVolumeSizes(HANDLE h, uint64_t* pAvailable, uint64_t* pTotal, uint64_t* pFree) = 0;
    // Loads the disk driver's service; loading it twice succeeds.
    virtual int LoadDrive() = 0;
    virtual int UnloadDrive() = 0;
    // Number of the disk's device object, which the disk driver's device
    // names carry; all bits set when there is none.
    virtual uint32_t GetDiskDrNumber(uint32_t nDisk) = 0;
    // Nonzero when the process runs inside WinPE. Asked very often, so the
    // answer is worked out once.
    virtual int IsWinPE() = 0;
    // Runs the check tool on a partition and follows it to its end.
    virtual int StartCheckDisk(uint32_t nDisk, int64_t nStartSector, int32_t nFileSystem, uint32_t nOption,
                               CheckDiskCallback pfnCallback, void* pData) = 0;
    virtual void StopCheckDisk() = 0;
    // Converts a FAT partition to NTFS with the Windows tool.
    virtual int ConvertToNtfs(uint32_t nDisk, int64_t nStartSector, const wchar_t* pszLabel,
                              ConvertCallback pfnCallback, void* pData) = 0;
    virtual void StopConvert() = 0;
    // Nonzero when the Windows installed on the volume of the letter is a
    // server edition, by the product type of its own registry.
    virtual int IsServerSystem(wchar_t chLetter) = 0;
    // Build number of the running Windows; 0 when it cannot be read.
    virtual DWORD GetOsBuildNumber() = 0;
    virtual int IsWindows10() = 0;
    virtual int IsWindows11() = 0;

protected:
    ~ISys() = default;
};

// While one lives, GetDiskDrNumber answers each disk number from the first
// lookup of the scan: a scan opens every disk several times and probes every
// number, and the answers cannot change under it. Scans may nest; the answers
// go when the outermost ends and whenever the image disk list changes, so a
// later scan sees disks that came or went. It is also a scan of the image
// layer (PlatBeginImageScan): settings read once, opens of a disk shared.
class CDiskNumberScan {
public:
    CDiskNumberScan();
    ~CDiskNumberScan();
    CDiskNumberScan(const CDiskNumberScan&) = delete;
    CDiskNumberScan& operator=(const CDiskNumberScan&) = delete;
};

class CSys : public ISys {
public:
    int QueryVolumeSizes(HANDLE h, uint64_t* pAvailable, uint64_t* pTotal, uint64_t* pFree) override;
    int LoadDrive() override;
    int UnloadDrive() override;
    uint32_t GetDiskDrNumber(uint32_t nDisk) override;
    int IsWinPE() override;
    int StartCheckDisk(uint32_t nDisk, int64_t nStartSector, int32_t nFileSystem, uint32_t nOption,
                       CheckDiskCallback pfnCallback, void* pData) override;
    void StopCheckDisk() override;
    int ConvertToNtfs(uint32_t nDisk, int64_t nStartSector, const wchar_t* pszLabel, ConvertCallback pfnCallback,
                      void* pData) override;
    void StopConvert() override;
    int IsServerSystem(wchar_t chLetter) override;
    DWORD GetOsBuildNumber() override;
    int IsWindows10() override;
    int IsWindows11() override;

private:
    // The lookup itself, through the object namespace.
    uint32_t LookUpDiskDrNumber(uint32_t nDisk);
    std::atomic<int32_t> m_bWinPE {0};
    std::atomic<int32_t> m_bWinPEValid {0};
};

// Registry key of the disk driver's service, as the native loader wants it.
constexpr const wchar_t* kDriverServiceKey = L"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\kvzx";

// The system folder (the Windows folder's "System32"); empty when the
// Windows folder cannot be had.
std::wstring GetSystemFolder();

// The one system-services object of the process (or a test's replacement).
ISys* GetObjectSys();
// Installs a replacement for tests; null restores the real one. Returns the
// previous replacement.
ISys* SetObjectSys(ISys* pSys);

// Whether the process is the boot-time runner: it works before Windows
// starts, so no volume is in use by a running Windows (the one the Windows
// folder lies on included), whatever the letters say. Set for the scope of
// the runner's queue.
bool RunsBeforeWindows();
class CBeforeWindowsScope {
public:
    CBeforeWindowsScope();
    ~CBeforeWindowsScope();
    CBeforeWindowsScope(const CBeforeWindowsScope&) = delete;
    CBeforeWindowsScope& operator=(const CBeforeWindowsScope&) = delete;

private:
    bool m_bPrevious;
};

// True when the running Windows is a server edition: its product type (from
// GetProductInfo with the version of RtlGetVersion) is one of the server
// types. False when the product type cannot be had. Writes a line to
// standard output.
bool DetechServerOS();

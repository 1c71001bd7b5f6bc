// The files of an NTFS volume on a raw disk, reached through the file seam:
// how the program puts files on an NTFS partition that no operating system
// has mounted (a partition of an image disk). ntfs-3g's library does the
// file system's work (ntfs/ntfslib.h); its every read and write of the
// volume comes here and goes to the disk through DiskIO, inside the
// partition's sectors only.
//
// Attach while no engine writes the volume's sectors, detach before the next
// engine step: the library holds records in memory until it lets the volume
// go. After a failed write the volume takes no more changes (the library's
// picture of it is no longer the disk's), and Detach fails.
//
// The volume's own system files ($MFT, ...) are not listed and cannot be
// opened. Paths are "\a\b" below the volume, or start with the root name
// given at attach time. Failures return false with a Win32 error code in
// PlatGetLastError, and one log line where the volume or the disk failed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Include/diskhandle.h"
#include "platform/volfiles.h"
#include "platform/volfiles_open.h"

struct NtfsLibVolume;
struct NtfsLibNode;
struct NtfsLibInfo;
struct NtfsLibDevice;

class CNtfsVolFiles : public IPlatVolFiles {
public:
    CNtfsVolFiles() = default;
    ~CNtfsVolFiles() override;
    CNtfsVolFiles(const CNtfsVolFiles&) = delete;
    CNtfsVolFiles& operator=(const CNtfsVolFiles&) = delete;

    // Whether this build reaches NTFS volumes of image disks for their files.
    static bool IsBuilt();

    // Attaches to the NTFS volume whose boot sector is sector nStartSector of
    // disk nDisk, in a partition of nSectors sectors (the library reads and
    // writes nothing outside them). strRoot: the name paths may start with
    // ("" for none). False (logged) when the volume is not NTFS, does not fit
    // the partition, the library refuses it, or the disk cannot be read.
    // bWrite: for changes too. Such a volume is marked for a check (its dirty
    // bit) while attached, and a clean Detach clears the mark, so that a stop
    // in the middle of the library's writes leaves it marked; a volume that
    // carries the mark already is refused (PLAT_ERR_VOLUME_DIRTY, logged)
    // until a check has put it right. Without bWrite any volume the library
    // opens is read, and every change fails with PLAT_ERR_WRITE_PROTECT.
    bool Attach(uint32_t nDisk, int64_t nStartSector, int64_t nSectors, const std::wstring& strRoot = std::wstring(),
                bool bWrite = true);
    // Closes what is open and lets the volume and the disk go, its mark
    // cleared. False when something could not be written (the mark stays).
    bool Detach();
    bool IsAttached() const { return m_pVol != nullptr; }

    PlatVolFile OpenRead(const std::wstring& strPath) override;
    PlatVolFile OpenWrite(const std::wstring& strPath) override;
    bool GetSize(PlatVolFile hFile, uint64_t* pSize) override;
    bool ReadAt(PlatVolFile hFile, uint64_t nOffset, void* pBuf, DWORD nBytes, DWORD* pDone) override;
    bool WriteAt(PlatVolFile hFile, uint64_t nOffset, const void* pBuf, DWORD nBytes, DWORD* pDone) override;
    bool Flush(PlatVolFile hFile) override;
    void Close(PlatVolFile hFile) override;
    bool GetAttributes(const std::wstring& strPath, DWORD* pAttributes) override;
    bool SetAttributes(const std::wstring& strPath, DWORD dwAttributes) override;
    bool List(const std::wstring& strFolder, std::vector<PlatDirEntry>* pEntries) override;
    bool CreateFolder(const std::wstring& strPath) override;
    bool DeleteFile(const std::wstring& strPath) override;
    bool RemoveFolder(const std::wstring& strPath) override;
    bool RenameFile(const std::wstring& strFrom, const std::wstring& strTo) override;
    bool RenameOver(const std::wstring& strFrom, const std::wstring& strTo) override;

    // The device callbacks' way to the disk (public for them): byte ranges
    // of the partition.
    bool DeviceRead(uint64_t nOffset, void* pBuf, uint64_t nCount);
    bool DeviceWrite(uint64_t nOffset, const void* pBuf, uint64_t nCount);

private:
    struct OpenFile {
        NtfsLibNode* pNode = nullptr;
        bool bWrite = false;
    };

    // The names below the volume's root that a path gives; false (set) when
    // it does not lie below the root or is too long.
    bool SplitPath(const std::wstring& strPath, std::vector<std::u16string>* pParts);
    // The entry a path names (null, set, when missing).
    NtfsLibNode* OpenNode(const std::vector<std::u16string>& vecParts);
    // The parent folder of the path's last name, and that name; the root is
    // refused with dwRootError.
    NtfsLibNode* OpenParent(const std::wstring& strPath, DWORD dwRootError, std::u16string* pName);
    // The figures of the entry a path names; false (set) when it is not
    // there, or is the root and bRoot is false.
    bool Stat(const std::wstring& strPath, bool bRoot, NtfsLibInfo* pInfo);
    // A new file or folder at strPath (the root refused with dwRootError);
    // null with *pErr set (EEXIST when the name is taken), or with *pErr 0
    // and the seam's error set when its folder is not there.
    NtfsLibNode* CreateNode(const std::wstring& strPath, bool bFolder, DWORD dwRootError, int* pErr);
    // A file (bFolder false) or an empty folder goes from its folder.
    bool RemoveEntry(const std::wstring& strPath, bool bFolder);
    // Whether a change may be made now (set when not).
    bool CanChange();
    // Sets the error for a library result (errno) and gives false.
    bool FailErrno(int nErr, const char* pszWhat);
    bool Fail(DWORD dwError);
    // A session a cut stopped (its log is there and the volume still carries
    // the mark the session set): the log is written back, which gives the
    // volume as it was before the session, its mark cleared; the log goes.
    void SettleSessionLog(const std::wstring& strLog, const NtfsLibDevice& device);
    // The log of a session that begins now; false when it cannot be kept.
    bool BeginSessionLog(const std::wstring& strLog);
    // The session ends: whole, its log goes; not whole, it is written back
    // first, so the volume is as it was before the session.
    void EndSession(bool bWhole);

    CDiskHandle m_disk;
    uint32_t m_nDisk = 0;
    int64_t m_nStart = 0;
    int64_t m_nSectors = 0;
    uint32_t m_nSectorSize = 512;
    std::wstring m_strRoot;
    NtfsLibVolume* m_pVol = nullptr;
    bool m_bWrite = true;
    bool m_bMarked = false;  // the dirty bit set by Attach, to clear at Detach
    // The undo log of a session of changes on an image disk (beside the
    // image): the old bytes of what the session overwrites, so that a cut
    // inside it is given back at the next attach; empty when none is kept.
    std::wstring m_strSessionLog;
    // The open files; a failed write of the disk stops every change.
    CVolOpenFiles<OpenFile> m_open;
};

// The session logs of NTFS volumes a cut left beside image disk nDisk's
// image, each settled as the next attach of its volume would (a session cut
// is given back). The start of the program calls it before anything else
// reads the disks: the record whose session was cut may never attach that
// volume again. False (logged) when one stays.
bool SettleNtfsFileLogs(uint32_t nDisk);

// Attaches the files of the NTFS volume at nStartSector of disk nDisk, in a
// partition of nSectors sectors (bWrite as CNtfsVolFiles::Attach); null
// (logged, the error set) when it cannot.
std::unique_ptr<CNtfsVolFiles> AttachNtfsVolFiles(uint32_t nDisk, int64_t nStartSector, int64_t nSectors,
                                                  const std::wstring& strRoot = std::wstring(), bool bWrite = true);

// The files of a FAT12/16/32 volume on a raw disk, reached through the file
// seam: how the program puts files on a partition that no operating system
// has mounted (a partition of an image disk, a volume without a letter).
//
// Attach while no engine writes the volume's sectors, detach before the next
// engine step. The first FAT is held in memory; every change of it is written
// to all FAT copies, then the FAT32 free-cluster count, then the directory
// entry, so a cut leaves at worst clusters that no entry owns, never an entry
// that points at clusters the table calls free.
//
// On an image disk each change is whole or not at all: a change runs from
// the first call that writes until no file written since its open or last
// flush is left and the call ends (a file written is one change from its
// open to its flush or close). Its
// undo log ("<image>.fat<start>.undo", engine/io/undolog.h) keeps the old
// bytes of every sector it overwrites that the volume as it was reads (the
// tables, the FSInfo sector, folders, the clusters of files); data that
// goes into clusters free before the change needs no keeping. The log goes
// when the change ends; a write that fails gives the change back at once,
// and a log that a cut left is written back at the next attach, or by
// SettleFatFileLogs at the program's next start: the volume is then the one
// before the change, which fsck.fat finds clean, every file as it was.
//
// Long names are written as UTF-16LE long-name entries beside a generated
// short name ("BASENA~1.EXT"); short names are ASCII only. Names compare
// without regard to case (the Unicode simple upper case).
// Paths are "\a\b" below the volume, or start with the root name given at
// attach time ("\\?\Volume{...}\a\b"). Failures return false with a Win32
// error code in PlatGetLastError and one log line where the disk failed.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/Include/diskhandle.h"
#include "fat/fatboot.h"
#include "platform/volfiles.h"
#include "platform/volfiles_open.h"

class CFatVolFiles : public IPlatVolFiles {
public:
    CFatVolFiles() = default;
    ~CFatVolFiles() override;
    CFatVolFiles(const CFatVolFiles&) = delete;
    CFatVolFiles& operator=(const CFatVolFiles&) = delete;

    // Attaches to the FAT volume whose boot sector is sector nStartSector of
    // disk nDisk. strRoot: the name paths may start with ("" for none).
    // False (logged) when the volume is not FAT, its layout is not sane, its
    // FAT mirroring is off, or the disk cannot be read.
    bool Attach(uint32_t nDisk, int64_t nStartSector, const std::wstring& strRoot = std::wstring());
    // Writes what open files still hold and lets the disk go. False when
    // something could not be written.
    bool Detach();
    bool IsAttached() const { return m_disk.IsOpen(); }

    int32_t GetFsType() const { return m_dbr.nFsType; }
    uint32_t GetFreeClusters() const { return m_nFree; }
    uint32_t GetClusterBytes() const { return m_nClusterBytes; }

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

    // One entry of a folder as the volume holds it (public for the helpers of
    // the implementation file).
    struct DirItem {
        std::wstring strName;  // the long name, else the short one as text
        size_t nFirstSlot = 0; // first 32-byte slot (a long-name entry or the short one)
        size_t nSlot = 0;      // the short entry
        uint8_t nAttr = 0;
        uint32_t nCluster = 0;
        uint32_t nSize = 0;
    };
    // A folder: its first cluster, 0 for the fixed root of FAT12/16.
    struct DirData {
        uint32_t nCluster = 0;
        std::vector<uint32_t> vecChain;  // empty for the fixed root
        std::vector<uint8_t> vecBytes;
    };

private:
    struct OpenFile;
    class ChangeScope;

    // The change under way (its undo log on image disks).
    bool SettleLog();
    bool NeedsKeeping(uint64_t nSector, uint32_t nCount) const;
    bool FreeBeforeChange(int64_t nDiskSector) const;
    bool KeepChange(uint64_t nSector, uint32_t nCount);
    // The old bytes of several writes about to be made kept in one go
    // (volume-relative runs of sectors).
    bool KeepAhead(const std::vector<std::pair<uint64_t, uint32_t>>& vecRuns);
    // The sectors a table write writes: the changed ones in every FAT, and
    // the FAT32 FSInfo sector.
    std::vector<std::pair<uint64_t, uint32_t>> TableRuns() const;
    // The outermost call's end: the change ends unless a file open for
    // writing holds it; false when it failed (and was given back).
    bool EndChange();
    void GiveBackChange();
    // The first FAT read into memory, the free count and the copy of before.
    bool LoadTable();

    // FAT entries.
    uint32_t Entry(uint32_t nCluster) const;
    void SetEntry(uint32_t nCluster, uint32_t nValue);
    uint32_t EndMark() const;
    bool IsDataCluster(uint32_t nCluster) const { return nCluster >= 2 && nCluster < m_nEntries; }
    bool Chain(uint32_t nFirst, std::vector<uint32_t>* pChain);
    // nCount free clusters linked after nLast (0: a new chain); all or none.
    bool Allocate(uint32_t nCount, uint32_t nLast, std::vector<uint32_t>* pAdded);
    void FreeChain(const std::vector<uint32_t>& vecChain);
    // The changed table sectors into every FAT, then the FAT32 free count.
    bool WriteTable();

    // Sectors, relative to the volume.
    bool ReadSectors(uint64_t nSector, void* pBuf, uint32_t nCount);
    bool WriteSectors(uint64_t nSector, const void* pBuf, uint32_t nCount);
    uint64_t ClusterSector(uint32_t nCluster) const;
    // Bytes of a chain, as one file's content; the write form reads the
    // edge sectors it covers only in part.
    bool ChainIo(const std::vector<uint32_t>& vecChain, uint64_t nOffset, uint8_t* pBuf, uint64_t nBytes, bool bWrite);

    // Folders.
    bool LoadDir(uint32_t nCluster, DirData* pDir);
    // The volume sector that holds a slot of a folder, and the sectors of a
    // run of slots.
    uint64_t SlotSector(const DirData& dir, size_t nSlot) const;
    std::vector<std::pair<uint64_t, uint32_t>> SlotRuns(const DirData& dir, size_t nFirstSlot, size_t nSlots) const;
    // KeepAhead of a change's writes: the slots of a folder, then the table.
    bool KeepSlotsAndTable(const DirData& dir, size_t nFirstSlot, size_t nSlots);
    bool StoreDirSlots(const DirData& dir, size_t nFirstSlot, size_t nSlots);
    // The folder that holds the last element of a path, and that element.
    bool ResolveParent(const std::wstring& strPath, DirData* pDir, std::wstring* pName);
    bool FindItem(const DirData& dir, const std::wstring& strName, DirItem* pItem);
    // The entry a path names; the volume's root is refused with dwRootError.
    bool FindPath(const std::wstring& strPath, DWORD dwRootError, DirData* pDir, DirItem* pItem);
    // The two ends of a rename: the file that moves (never a folder), and
    // the folder and name it goes to.
    bool FindRenameEnds(const std::wstring& strFrom, const std::wstring& strTo, DirData* pFrom, DirItem* pItem,
                        DirData* pTo, std::wstring* pName);
    // Adds an entry (of nSize bytes from nCluster) and writes it; *pItem
    // tells where it went.
    bool AddItem(DirData* pDir, const std::wstring& strName, uint8_t nAttr, uint32_t nCluster, DirItem* pItem,
                 uint32_t nSize = 0);
    bool RemoveItem(DirData* pDir, const DirItem& item);
    bool UpdateItem(uint32_t nDirCluster, size_t nSlot, uint8_t nAttr, uint32_t nCluster, uint32_t nSize, bool bTouch);

    bool FlushFile(OpenFile* pFile);
    bool Fail(DWORD dwError);

    CDiskHandle m_disk;
    uint32_t m_nDisk = 0;
    int64_t m_nStart = 0;
    std::wstring m_strRoot;
    FatDbrInfo m_dbr{};
    uint32_t m_nSectorSize = 512;
    uint32_t m_nClusterBytes = 0;
    uint32_t m_nFsInfo = 0;       // FAT32: the FSInfo sector, 0 for none
    uint64_t m_nRootSector = 0;   // FAT12/16: the fixed root
    uint32_t m_nRootSectors = 0;
    uint64_t m_nDataSector = 0;
    uint32_t m_nEntries = 0;      // data clusters + 2
    std::vector<uint8_t> m_vecFat;
    std::set<uint32_t> m_setDirtyFat;  // sectors of the table changed since the last write
    uint32_t m_nFree = 0;
    uint32_t m_nNextFree = 2;
    // The table as the disk held it when the change under way began, and
    // the sectors of it written since.
    std::vector<uint8_t> m_vecFatBefore;
    std::set<uint32_t> m_setWrittenFat;
    std::wstring m_strLog;   // the undo log's path; empty off image disks
    bool m_bLogUp = false;
    int m_nChangeDepth = 0;
    uint32_t m_nInChange = 0;  // files open for writing that hold the change
    // The open files; a failed write of the disk stops every change.
    CVolOpenFiles<OpenFile> m_open;
};

// The root under which the volume at nStartSector of image disk nDisk is
// reached when nothing names it: "\\?\GLOBALROOT\Device\Harddisk<N>\Sector<S>".
std::wstring FatImageVolumeRoot(uint32_t nDisk, int64_t nStartSector);

// The undo logs of FAT file changes a cut left beside image disk nDisk's
// image, each written back (or dropped when no FAT volume lies where it
// points). The start of the program calls it before anything else reads the
// disks. False (logged) when one could not be written back; it stays.
bool SettleFatFileLogs(uint32_t nDisk);

// Attaches the files of the FAT volume at nStartSector of disk nDisk; null
// (logged) when it cannot.
std::unique_ptr<CFatVolFiles> AttachFatVolFiles(uint32_t nDisk, int64_t nStartSector,
                                                const std::wstring& strRoot = std::wstring());

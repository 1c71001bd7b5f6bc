// The names in the root directory of an NTFS volume, each with a directory
// flag, read from the root's index through raw sector access.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "ntfs/datarun.h"
#include "ntfs/mft.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/rootdirentry.h"

class CNtfsRootDir {
public:
    CNtfsRootDir();
    ~CNtfsRootDir();
    CNtfsRootDir(const CNtfsRootDir&) = delete;
    CNtfsRootDir& operator=(const CNtfsRootDir&) = delete;

    // Appends every name a user sees in the root (Win32 and POSIX names, a
    // plain 8.3 name where it is the only one; never the DOS alias of a long
    // name, never the system files) in index order. 1 on success, 0 on
    // failure or cancel; entries appended before that stay in the list.
    // hVolume: an open handle of the volume itself, read instead of the
    // partition at nStartSector of the disk (and left open).
    int GetRootDir(uint32_t nDiskIndex, int64_t nStartSector, RootDirEntryList* pList, RootDirCancelFn pfnCancel,
                   HANDLE hVolume = INVALID_HANDLE_VALUE);

    // One index entry of the root: the file reference, the name and its namespace.
    struct IndexName {
        uint64_t nFileRef;
        std::wstring strName;
        uint8_t nNamespace;
    };
    // Collects the names of the entries of one index node (root value or
    // block); false when an entry is damaged. Shared with the fuzz target.
    // Every entry of the last listing, with its file reference (DOS aliases
    // and system files included).
    const std::vector<IndexName>& GetIndexNames() const { return m_Names; }
    static bool ParseIndexEntries(const uint8_t* pFirst, const uint8_t* pEnd, std::vector<IndexName>& vecOut);

private:
    bool Cancelled();
    bool ReadDbr();
    bool QueryIndexRoot(int64_t nRecord, bool& bLarge);
    bool GetIndexAllocRuns(int64_t nRecord, std::vector<DataRunEntry>& runs, uint64_t& nDataSize);
    bool QueryIndexBuffers(const std::vector<DataRunEntry>& runs, uint64_t nDataSize);
    void ParseIndexBuffer(uint8_t* pBlock, int64_t nBlockNo);
    void AddNames(const std::vector<IndexName>& names);
    bool GetFileNameInfo(const IndexName& name, uint32_t& bDirectory);

    int m_nSecPerClus;
    NtfsDbrInfo m_Dbr;
    uint32_t m_nDiskIndex;
    int64_t m_nStartSector;
    RootDirEntryList* m_pList;
    Mft m_Mft;
    PartitionIo m_Io;
    RootDirCancelFn m_pfnCancel;
    std::vector<IndexName> m_Names;
    bool m_bCancelled;
};

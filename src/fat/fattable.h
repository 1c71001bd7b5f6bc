// The file allocation table in memory and the cluster chain of one file or
// directory. The table is held whole when the machine can spare the memory,
// otherwise (a FAT32 table of 128 MiB or more) as a 4 MiB window that a chain
// walk moves along as the chain jumps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Include/diskhandle.h"
#include "engine/report/errcode.h"
#include "fat/fatboot.h"

// Error codes a chain user puts on the progress object when a walk fails.
enum : uint32_t {
    FAT_ERR_NO_MEMORY = ErrCode_NoMemory,
    FAT_ERR_OPEN_DISK = ErrCode_Open,
    FAT_ERR_BROKEN_CHAIN = 32,
    FAT_ERR_READ = ErrCode_Read,
    FAT_ERR_BAD_CLUSTER = 109,
    FAT_ERR_INVALID_DBR = 110,
};

// Entry values.
constexpr uint32_t FAT12_BAD = 0xFF7;
constexpr uint32_t FAT16_BAD = 0xFFF7;
constexpr uint32_t FAT32_BAD = 0x0FFFFFF7;
constexpr uint32_t FAT32_ENTRY_MASK = 0x0FFFFFFF;

// Entry nIndex of a table held in pBuf (nBytes long) whose first entry is
// entry 0. FAT12 entries are 12 bits (byte k*3/2, high nibble for odd k),
// FAT16 16 bits, FAT32 the whole 32 bits. False when the entry does not lie
// wholly inside the buffer or the code is not FAT.
bool FatEntryInBuffer(const uint8_t* pBuf, size_t nBytes, int32_t nFsType, uint32_t nIndex, uint32_t* pValue);
bool FatIsEndMark(uint32_t nValue, int32_t nFsType);
bool FatIsBadMark(uint32_t nValue, int32_t nFsType);

struct FatWindow {
    uint32_t nFirstEntry = 0;
    int32_t nEntryCount = 0;    // entries the window may answer for
    uint8_t* pBuf = nullptr;
    uint32_t nSectors = 0;      // sectors loaded
    size_t nBytes = 0;          // bytes of the buffer
};

class ClusList {
public:
    ClusList();
    // Sets the volume and reads its boot sector; a failure shows in the error code.
    ClusList(int32_t nDisk, uint64_t nStartSector);
    ~ClusList();
    ClusList(const ClusList&) = delete;
    ClusList& operator=(const ClusList&) = delete;

    int Init(int32_t nDisk, uint64_t nStartSector);
    int ReadDbr();
    // The table, or the window of it, that holds nCluster's entry. A first
    // look (FAT32) reads only the few sectors from that entry on: most chains
    // a walk starts (a root folder, a small file) end inside them, and a
    // chain that leaves them loads the table as usual.
    int ReadFtable(FatWindow* pWin, uint32_t nCluster, bool bFirstLook = false);
    // Lets the table window and the disk go.
    void FreeFtable();
    uint32_t GetFatEntry(const FatWindow* pWin, uint32_t nCluster);
    int InitClusterList(uint32_t nFirstCluster);
    uint32_t GetClusterCount(uint32_t nFirstCluster);
    uint32_t GetCluster(uint32_t nIndex);
    uint32_t GetErrorCode() const { return m_nErrorCode; }

    int32_t GetFsType() const { return m_nFsType; }
    uint32_t GetDataClusters() const { return m_nDataClusters; }
    const FatDbrInfo& GetDbrInfo() const { return m_dbr; }
    const std::vector<uint32_t>& GetChain() const { return m_vecChain; }
    // How many times the table (or a window of it) was loaded; tests follow
    // the window moving along a chain with it.
    uint32_t GetLoadCount() const { return m_nLoadCount; }

    // Tests: pretend the machine has this many bytes of physical memory
    // available (0 asks the system again).
    static void SetAvailableMemoryForTest(uint64_t nBytes);

private:
    void ClearWindow();
    // Lets the table window go and keeps the disk open for the next one.
    void DropWindow();
    // The disk, opened on first use and kept while the object lives: a walk
    // that moves the window along reads through one handle.
    HANDLE Disk();

    uint64_t m_nFatStart = 0;
    uint32_t m_nSectorsPerFat = 0;
    uint32_t m_nDataClusters = 0;
    int32_t m_nFsType = FAT_FS_UNKNOWN;
    int32_t m_nDiskIndex = -1;
    uint64_t m_nStartSector = 0;
    std::vector<uint32_t> m_vecChain;
    FatWindow m_window;
    uint32_t m_nErrorCode = 0;
    FatDbrInfo m_dbr{};
    uint32_t m_nLoadCount = 0;
    bool m_bLooked = false;  // the first load (a first look) is done
    CDiskHandle m_disk;
};

// The volume label of a FAT12, FAT16 or FAT32 volume: the label entry of the
// root directory (the boot sector's own label field is left alone).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/Include/diskhandle.h"
#include "fat/fatboot.h"

class CFatLabel {
public:
    CFatLabel(uint32_t nDisk, uint64_t nStartSector);

    // The label into pBuf (nChars characters, terminator included).
    int GetLabel(wchar_t* pBuf, uint32_t nChars);
    // Replaces the label entry, or turns the first free root entry into one.
    int SetLabel(const wchar_t* pszLabel);

    bool IsReady() const { return m_bReady; }

private:
    int Init();
    int GetFat1216Label(wchar_t* pBuf, uint32_t nChars);
    int SetFat1216Label(const wchar_t* pszLabel);
    int GetFat32Label(wchar_t* pBuf, uint32_t nChars);
    int SetFat32Label(const wchar_t* pszLabel);
    // The fixed root directory of FAT12/16, whole.
    int ReadFixedRoot(std::vector<uint8_t>& vecDir);
    // Walks the root directory chain of FAT32 and stops at the first entry
    // fnTake takes: its offset in vecCluster (which holds its cluster, number
    // in *pCluster), -2 when no entry was taken, -1 when the walk failed.
    int FindInRootChain(const std::function<bool(uint8_t*)>& fnTake, std::vector<uint8_t>& vecCluster,
                        uint32_t* pCluster, const char* pszCaller);
    bool IsDataCluster(uint32_t nCluster) const;
    int ReadCluster(uint32_t nCluster, uint8_t* pBuf, uint32_t nLen);
    int WriteCluster(uint32_t nCluster, const uint8_t* pBuf, uint32_t nLen);

    uint32_t m_nDiskIndex;
    uint64_t m_nStartSector;
    CDiskHandle m_disk;
    int32_t m_nFsType = FAT_FS_UNKNOWN;
    uint32_t m_nSecPerClus = 0;
    uint32_t m_nRootCluster = 0;
    uint64_t m_nAreaStart = 0;
    uint32_t m_nRootDirSectors = 0;
    uint32_t m_nBytesPerSector = 0;
    uint32_t m_nDataClusters = 0;
    bool m_bReady = false;
};

// Directory-entry helpers (32-byte entries), public for the tests.
// The label as the 11 space-padded bytes of a label entry.
void FatLabelToName(const wchar_t* pszLabel, uint8_t abName[11]);
// The 11 name bytes of a label entry as text, trailing blanks dropped.
int FatNameToLabel(const uint8_t* pName, wchar_t* pBuf, uint32_t nChars);
// 1 and the entry renamed when it is a label entry (attribute exactly 0x08,
// not free or deleted).
int ReplaceLabelEntry(const wchar_t* pszLabel, uint8_t* pEntry);
// 1 and the entry made a label entry when it is free (first byte 0 or 0xE5).
int CreateLabelEntry(const wchar_t* pszLabel, uint8_t* pEntry);
bool IsFatLabelEntry(const uint8_t* pEntry);

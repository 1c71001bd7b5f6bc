// The names in the root directory of a FAT32 volume, each with a directory
// flag, for the folder pickers and the lost-partition recovery.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fat/fatboot.h"
#include "fat/fatextent.h"
#include "fat/fattable.h"

// One name of a root listing; the NTFS listing fills the same record.
struct RootDirItem {
    wchar_t szName[260];
    int32_t bDirectory;
};

typedef std::vector<RootDirItem*> RootDirList;
// Returns nonzero to stop the listing.
typedef int (*RootDirCancelFn)();

// Frees the items of a listing and empties it.
void FreeRootDirList(RootDirList& list);

// Turns 32-byte directory entries into items. Long names may run on from one
// run of clusters into the next, so the state is kept between Feed calls.
class FatDirParser {
public:
    explicit FatDirParser(RootDirList* pOut) : m_pOut(pOut) {}
    ~FatDirParser();
    FatDirParser(const FatDirParser&) = delete;
    FatDirParser& operator=(const FatDirParser&) = delete;

    // Walks the entries of one run; stops at an entry whose first byte is 0.
    void Feed(const uint8_t* pBuf, size_t nBytes);

private:
    void BuildLongName(wchar_t* pszName);

    RootDirList* m_pOut;
    uint32_t m_nExpected = 0;            // long-name entries still to come
    std::vector<uint8_t> m_vecSaved;     // saved long-name entries, in disk order
    RootDirItem* m_pCurrent = nullptr;
    bool m_bPendingFlag = false;         // a run ended right after a long name
};

// The short name of an entry as text: name and extension up to their first
// blanks, joined by a point when the extension is not empty, in lower case
// where the entry's case bits (byte 12: 0x08 name, 0x10 extension) ask for it.
void FatShortNameToText(const uint8_t* pEntry, wchar_t* pszName, size_t nChars);

class FatRootDirLister {
public:
    FatRootDirLister() = default;
    int List(int32_t nDisk, uint64_t nStartSector, RootDirList* pOut, RootDirCancelFn pfnCancel);
    int ReadDbr(int32_t nDisk, uint64_t nStartSector);
    int ScanRuns(const ExtentVector& vecRuns);

private:
    bool Cancelled();

    ClusList m_clusList;
    FatDbrInfo m_dbr{};
    bool m_bDbrValid = false;
    int32_t m_nDiskIndex = -1;
    uint64_t m_nStartSector = 0;
    uint64_t m_nDataStart = 0;
    RootDirList* m_pOut = nullptr;
    RootDirCancelFn m_pfnCancel = nullptr;
};

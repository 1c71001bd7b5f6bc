// The entries of a file record's $ATTRIBUTE_LIST, resident in the record or
// stored in clusters on disk.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win.h"

// The first 26 bytes of one list entry, decoded from their on-disk form:
//   0 type (u32) | 4 entry length (u16) | 6 name length (u8) | 7 name offset (u8)
//   8 starting VCN (u64) | 16 base file reference (u64) | 24 attribute id (u16)
struct AttrListEntry {
    uint32_t nType;
    uint16_t nLength;
    uint8_t nNameLength;
    uint8_t nNameOffset;
    int64_t nStartVcn;
    uint64_t nBaseRef;
    uint16_t nAttrId;
};

class AttrList {
public:
    // With a lent handle the list is read through it (start sector 0);
    // otherwise the disk is opened by number for the read.
    AttrList(uint32_t nDiskIndex, int64_t nStartSector, int16_t nSecPerClus, HANDLE hDisk);
    ~AttrList() = default;
    AttrList(const AttrList&) = delete;
    AttrList& operator=(const AttrList&) = delete;

    void Clear();
    // Takes a copy of the record and undoes its update sequence.
    bool Init(const uint8_t* pRecord, int32_t nLength);
    bool HasAttrList();
    bool IsResident();
    bool Parse();
    int GetCount();
    const AttrListEntry* GetEntry(int nIndex) const;

    // Appends the entries found in nLen bytes of list data; false when an
    // entry is damaged. Used by Parse and by the fuzz target.
    static bool ParseEntries(const uint8_t* pData, size_t nLen, std::vector<AttrListEntry>& vecOut);

private:
    const uint8_t* FindList();

    std::vector<uint8_t> m_Record;
    int32_t m_nRecordSize = 0;
    uint32_t m_nDiskIndex;
    int64_t m_nStartSector;
    int16_t m_nSecPerClus;
    std::vector<AttrListEntry> m_EntryVtr;
    HANDLE m_hDisk;
    bool m_bParsed = false;
};

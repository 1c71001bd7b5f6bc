// One MFT file record in memory: validity, the update sequence, and the walk
// over its attributes, which follows the attribute list into the extension
// records when the file has one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ondisk/updseq.h"

class Mft;

class MftFile {
public:
    MftFile(uint32_t nDiskIndex = 0xFFFFFFFFu, int64_t nStartSector = 0, int16_t nSecPerClus = 0,
            int32_t nSizeLimit = 0);
    // Holds a copy of the image as record 0, without loading an attribute list.
    MftFile(uint32_t nDiskIndex, int64_t nStartSector, int16_t nSecPerClus, int32_t nSizeLimit,
            const uint8_t* pImage, int32_t nLength);
    ~MftFile();
    MftFile(const MftFile&) = delete;
    MftFile& operator=(const MftFile&) = delete;

    // Takes a copy of the image, checks it and undoes its update sequence.
    // The copy is kept even when the checks fail (IsValid then says false).
    bool Attach(const uint8_t* pImage, int32_t nLength, int64_t nRecordNumber, bool bLoadAttrList);
    bool IsValid() const;
    bool Clone(MftFile& target) const;
    void Reset();

    // The attribute walk. Pointers stay valid until the walk moves to another
    // record or the object is reset. A damaged attribute ends the walk (logged).
    uint8_t* FirstAttribute();
    uint8_t* NextAttribute();
    uint8_t* FindAttribute(uint32_t nType);
    uint32_t CountAttributes(uint32_t nType);
    uint8_t* GetAttribute(uint32_t nType, uint32_t n);

    // Copies the record with its update sequence applied, ready to be written.
    bool GetProtectedImage(uint8_t* pBuf, int32_t nLength) const;
    void SetRecordNumber(int64_t nNumber);
    void SetBaseOnly() { m_bBaseOnly = 1; }
    int64_t GetLoadedExtent() const { return m_nLoadedExt; }
    bool LoadAttributeList();

    uint8_t* GetRecord() { return m_pRecord.get(); }
    const uint8_t* GetRecord() const { return m_pRecord.get(); }
    int32_t GetRecordSize() const { return m_nRecordSize; }
    int64_t GetRecordNumber() const { return m_nRecordNumber; }
    bool HasAttrList() const { return m_bHasAttrList != 0; }
    // Header flags (in use 1, directory 2) and sequence number; 0 when empty.
    uint16_t GetFlags() const;
    uint16_t GetSequence() const;
    const std::vector<int64_t>& GetFileNumbers() const { return m_FileNumberVtr; }

private:
    uint8_t* BaseWalkNext();
    uint8_t* ExtFirst();
    uint8_t* ExtNext();
    bool LoadExtRecord(int64_t nNumber);
    uint8_t* WalkAt(const uint8_t* pRec, uint32_t nLimit, bool& bEnd);

    std::unique_ptr<uint8_t[]> m_pRecord;
    int32_t m_nRecordSize = 0;
    int64_t m_nRecordNumber = 0;
    int32_t m_bHasAttrList = 0;
    uint32_t m_nCursor = 0;
    uint32_t m_nExtIndex = 0;
    std::vector<uint8_t> m_ExtRecord;   // the extension record being walked
    std::unique_ptr<Mft> m_pMft;
    int32_t m_bInExtents = 0;
    uint32_t m_nDiskIndex;
    int64_t m_nStartSector;
    int16_t m_nSecPerClus;
    int32_t m_nSizeLimit;
    std::vector<int64_t> m_FileNumberVtr;
    int64_t m_nLoadedExt = -1;
    int32_t m_bBaseOnly = 0;
};

// The validity test on a bare record image: "FILE", a sound header (update
// sequence inside the first stride, sizes consistent with the length) and an
// update sequence that is either intact on every stride or already undone.
bool IsValidFileRecord(const uint8_t* pRecord, int32_t nLength);
// Checks and undoes the update sequence in place; an image already undone is
// left as it is. False for a damaged or torn record.
bool UnfixupFileRecord(uint8_t* pRecord, int32_t nLength);
// Applies the update sequence in place before a write.
bool ApplyFixup(uint8_t* pRecord, int32_t nLength);
// Re-lays a record template made for 512-byte sectors for a larger sector
// size (the record becomes one sector). pDest holds at least one sector.
bool ConvertRecordToSectorSize(uint8_t* pDest, const uint8_t* pTemplate, int32_t nTemplateLength,
                               uint32_t nSectorSize);

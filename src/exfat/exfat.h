// Our exFAT library: the object the executors, the partition reader and the
// dialogs reach exFAT volumes through. The operations keep the slot order the
// callers know the library by (format first, label eleventh, move twelfth,
// serial number thirteenth); the slots between hold the queries.
#pragma once

#include <cstdint>

class IProgress;

// Format request, 176 bytes, little-endian, as the create and format
// executors fill it.
#pragma pack(push, 1)
struct ExFatFormatBlock {
    uint32_t nDiskIndex;       // 0
    uint32_t nZero1;           // 4
    int64_t nStartSector;      // 8
    int64_t nSectorCount;      // 16
    int64_t nHiddenSectors;    // 24
    uint16_t szLabel[64];      // 32: UTF-16 code units, zero-terminated
    uint32_t nZero2;           // 160
    uint32_t nSecPerClus;      // 164
    uint16_t nHeads;           // 168
    uint16_t nSectorsPerTrack; // 170
    uint32_t nAlignFlag;       // 172: the record's SSD value
};

// Move request, 80 bytes, little-endian.
struct ExFatMoveRecord {
    int64_t hVolume;           // 0: -1
    uint32_t nSrcDisk;         // 8
    uint32_t nZero1;           // 12
    int64_t nSrcStart;         // 16
    int64_t nUsedSectors;      // 24
    uint32_t nDstDisk;         // 32
    uint32_t nZero2;           // 36
    int64_t nDstStart;         // 40
    uint32_t bPrimary;         // 48
    uint32_t nZero3;           // 52
    int64_t nTableSectors;     // 56
    int64_t nTableSectors2;    // 64
    uint32_t nLast;            // 72
    uint32_t nZero4;           // 76
};
#pragma pack(pop)
static_assert(sizeof(ExFatFormatBlock) == 176, "exFAT format block layout");
static_assert(sizeof(ExFatMoveRecord) == 80, "exFAT move record layout");

class IExFat {
public:
    // 1: formats the region the block gives; 0 on success, else an error code.
    virtual int ExFatFormat(const ExFatFormatBlock* pBlock, IProgress* pProgress) = 0;
    // 2: sectors a freshly formatted volume of this size and cluster occupies.
    virtual uint64_t ExFatGetFormatUsedSectors(uint32_t nDisk, uint64_t nTotalSectors, uint32_t nSecPerClus) = 0;
    // 3: sectors in use (the metadata before the cluster heap and every
    // allocated cluster); nonzero on success. nReserved is 0.
    virtual int ExFatGetUsedSectors(uint32_t nDisk, uint64_t nStartSector, uint64_t* pUsed, int32_t nReserved) = 0;
    // 4: the label into pBuf (nChars characters with the terminator); a volume
    // without a label gives an empty text. Nonzero on success.
    virtual int ExFatGetLabel(uint32_t nDisk, uint64_t nStartSector, wchar_t* pBuf, uint32_t nChars) = 0;
    // 5: sectors per cluster for a new volume.
    virtual uint32_t ExFatGetDefaultClusterSize(uint64_t nTotalSectors, uint32_t nBytesPerSector) = 0;
    // 6: the smallest volume, in sectors, on which exFAT is offered.
    virtual uint64_t ExFatGetMinVolumeSectors(uint32_t nBytesPerSector) = 0;
    // 7: the volume serial number; nonzero on success.
    virtual int ExFatGetSerial(uint32_t nDisk, uint64_t nStartSector, uint32_t* pSerial) = 0;
    // 8: total sectors and sectors per cluster from the boot sector.
    virtual int ExFatGetGeometry(uint32_t nDisk, uint64_t nStartSector, uint64_t* pTotalSectors,
                                 uint32_t* pSecPerClus) = 0;
    // 9, 10: the smallest and largest cluster, in sectors.
    virtual uint32_t ExFatGetMinClusterSize(uint32_t nBytesPerSector) = 0;
    virtual uint32_t ExFatGetMaxClusterSize(uint32_t nBytesPerSector) = 0;
    // 11: writes the label (at most 11 characters); nonzero on success.
    virtual int ExFatSetLabel(uint32_t nDisk, int64_t nStartSector, const wchar_t* pszLabel) = 0;
    // 12: moves the volume's data to the record's target start; nonzero on success.
    virtual int ExFatMove(ExFatMoveRecord* pRecord, IProgress* pProgress, int32_t nReserved) = 0;
    // 13: gives the volume the serial number at offset 100 of pBootImage, an
    // image of the volume's boot sector; nonzero on success.
    virtual int ExFatSetSerial(uint32_t nDisk, const uint8_t* pBootImage, IProgress* pProgress) = 0;

protected:
    ~IExFat() = default;
};

// Moves the volume at the record's source start to its target start on the
// same disk (exfatmove.cpp); nonzero on success, else the code is on the
// progress object.
int ExFatMoveVolume(const ExFatMoveRecord& record, IProgress* pProgress);
// The same with the copy's journal (null: none), so that the next start can
// finish a move that a cut stopped (ExFatRelocateBootRegions then).
int ExFatMoveVolumeJournaled(const ExFatMoveRecord& record, IProgress* pProgress, const wchar_t* pszJournal);
// Gives both boot regions of the exFAT volume at nStart of disk nDisk that
// place as their partition offset (an offset of 0 stays 0) and seals them,
// the backup region first. 1 done; -1 when no exFAT volume lies there
// (nothing written); 0 with the code on the progress object.
int ExFatRelocateBootRegions(uint32_t nDisk, int64_t nStart, IProgress* pProgress);

// The library's one object (never null, never released).
IExFat* GetExFatObject();

// Access to the file records of one NTFS volume: by number through the runs
// of $MFT with a read-ahead cache, and the first 29 records (the metafiles)
// at their fixed place after the start of $MFT or $MFTMirr. In target mode
// (copies) records are read from and written to a second location through a
// run list of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Include/diskhandle.h"
#include "ntfs/datarun.h"
#include "ntfs/mftfile.h"
#include "platform/win.h"

class Mft {
public:
    Mft();
    Mft(uint32_t nDiskIndex, int64_t nStartSector, int bBuildRunList, int bResetRunList, HANDLE hVolume);
    ~Mft();
    Mft(const Mft&) = delete;
    Mft& operator=(const Mft&) = delete;

    // Build 1 / reset 0: keep the run list of the current job (built when
    // missing or of another volume); build 1 / reset 1: rebuild it and empty
    // it again on destruction; build 0: metafile records only.
    bool Open(uint32_t nDiskIndex, int64_t nStartSector, int bBuildRunList, int bResetRunList, HANDLE hVolume);
    int CheckVolume();

    bool ReadFileRecord(int64_t nRecord, MftFile& file, int bFirstRunOnly);
    // The same record read alone, without the records after it: for a look
    // at one system record, where a read-ahead would be read and dropped.
    bool ReadFileRecordAlone(int64_t nRecord, MftFile& file);
    bool ReadTargetFileRecord(int64_t nRecord, MftFile& file, int bFirstRunOnly);
    // nRecord's bytes (record size, update sequence applied) to its place,
    // in as many pieces as the runs of $MFT cut it into.
    bool WriteFileRecord(int64_t nRecord, const uint8_t* pRecord);
    bool WriteTargetFileRecord(int64_t nRecord, const uint8_t* pRecord);
    bool ReadMetafileRecord(int64_t nRecord, MftFile& file, int bFromMirror);
    bool WriteMetafileRecord(int64_t nRecord, const uint8_t* pRecord, uint32_t nLength, int bToMirror);

    void ClearCache();
    void ClearCacheAndRunList();
    void SetTarget(uint32_t nTargetDisk, int64_t nTargetStart, int64_t nDiskIndex, int64_t nStartSector);
    void SetTargetRunList(const std::vector<DataRunEntry>& runs);

    uint32_t GetFileRecordSize() const { return m_nFileRecordSize; }
    uint32_t GetBytesPerSector() const { return m_nBytesPerSector; }
    int64_t GetMftStartSector() const { return m_nMftStart; }
    int64_t GetMftMirrStartSector() const { return m_nMftMirrStart; }

private:
    struct Piece {
        int64_t nSector;
        int32_t nCount;
    };
    bool ReadRecords(int64_t nRecord, MftFile& file, int bFirstRunOnly, const std::vector<DataRunEntry>& runs,
                     uint32_t nDisk, int64_t nStart, HANDLE hRead, uint32_t nBps, bool bAlone = false);
    bool RecordPieces(int64_t nRecord, const std::vector<DataRunEntry>& runs, int64_t nStart, uint32_t nBps,
                      std::vector<Piece>& pieces) const;
    bool WritePieces(uint32_t nDisk, const std::vector<Piece>& pieces, const uint8_t* pRecord, uint32_t nBps);
    int64_t TargetRecordSector(int64_t nRecord, uint32_t nDiskIndex, int64_t nStartSector);
    // The handle the records of disk nDisk go through: a lent volume handle
    // as it is, else the whole disk, opened on first use and kept until the
    // next Open or the end of the object, so that a job does not open the
    // disk again for every record.
    HANDLE DiskFor(uint32_t nDisk, HANDLE hLent);
    bool MetafileRecordPlace(int64_t nRecord, int bMirror, const char* pszVerb, int64_t* pSector, HANDLE* phDisk);

    struct HeldDisk {
        uint32_t nDisk;
        CDiskHandle disk;
    };
    std::vector<HeldDisk> m_vecDisks;

    std::vector<std::unique_ptr<MftFile>> m_Cache;
    uint32_t m_nDiskIndex;
    int64_t m_nStartSector;
    int64_t m_nMftStart;
    int64_t m_nMftMirrStart;
    uint32_t m_bOwnsRunList;
    HANDLE m_hVolume;
    uint32_t m_nTargetDisk;
    int64_t m_nTargetStart;
    int32_t m_bTargetMode;
    std::vector<DataRunEntry> m_TargetRuns;
    uint32_t m_nFileRecordSize;
    uint32_t m_nBytesPerSector;
};

// What reading a system record logs when the record cannot be read, and when
// it is not a valid file record (null: it is not checked).
struct SystemRecordTexts {
    const char* pszReadFailed;
    const char* pszInvalid;
};

// Opens mft on a volume and reads its system record nRecord into rec: through
// the runs of $MFT when bBuildRunList (bResetRunList as Mft::Open takes it),
// else at the record's fixed place after the start of $MFT. Logs the texts
// and gives false when the record cannot be read or is not valid.
bool ReadSystemRecord(Mft& mft, uint32_t nDisk, int64_t nStart, HANDLE hVolume, int bBuildRunList,
                      int bResetRunList, int64_t nRecord, MftFile& rec, const SystemRecordTexts& texts);

// The NTFS formatter: makes a new NTFS 3.1 file system on a partition by
// writing its metadata straight to the disk.
//
// All metadata lies in two areas. The first starts at cluster 0: $Boot, the
// $MFT's bitmap and $MFT. The second starts a third into the volume: $MFTMirr,
// $LogFile, $AttrDef, the root directory's security descriptor, its index
// block, $Bitmap, $Secure:$SDS and $UpCase, back to back. Before anything is
// written both areas are read; a second area with unreadable sectors is moved
// on by its own size until it lies on good sectors.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/report/errcode.h"

class IProgress;

// The request, filled by the callers.
struct NtfsFormatParam {
    int32_t nDiskIndex;
    int64_t nStartSector;      // absolute first sector of the partition
    int64_t nTotalSectors;     // partition sectors; the last one holds the backup boot sector
    uint32_t nHiddenSectors;   // for the boot sector (the partition's relative sector)
    wchar_t szLabel[64];       // NUL-terminated
    uint16_t nSecPerClus;
    uint16_t nHeads;
    uint16_t nSecPerTrack;
};

// One metadata file's place: first cluster, clusters, bytes.
struct NtfsFormatExtent {
    int64_t nFirst;
    int64_t nClusters;
    int64_t nBytes;
};

struct NtfsFormatLayout {
    NtfsFormatExtent Mft;
    NtfsFormatExtent MftBitmap;
    NtfsFormatExtent MftMirr;
    NtfsFormatExtent LogFile;
    NtfsFormatExtent AttrDef;
    NtfsFormatExtent RootSd;
    NtfsFormatExtent RootIndex;
    NtfsFormatExtent Bitmap;
    NtfsFormatExtent Boot;
    NtfsFormatExtent Sds;
    NtfsFormatExtent UpCase;
};

// Error codes the formatter puts on the progress object.
constexpr int NTFS_FMT_ERR_PARAM = ErrCode_Param;  // a request the formatter cannot make a volume of
constexpr int NTFS_FMT_ERR_NO_ROOM = 201;       // the second area does not fit
constexpr int NTFS_FMT_ERR_BAD_SECTORS = 202;   // bad sectors, or the check failed
constexpr int NTFS_FMT_ERR_BOOT = 203;
constexpr int NTFS_FMT_ERR_MFT = 204;
constexpr int NTFS_FMT_ERR_ROOT_INDEX = 205;
constexpr int NTFS_FMT_ERR_BITMAP = 206;
constexpr int NTFS_FMT_ERR_OTHER = 207;
constexpr int NTFS_FMT_ERR_MFT_BITMAP = 219;

class CNtfsFormat {
public:
    CNtfsFormat();
    ~CNtfsFormat();
    CNtfsFormat(const CNtfsFormat&) = delete;
    CNtfsFormat& operator=(const CNtfsFormat&) = delete;

    // Sets the record size from the sector size (1024, or one sector when
    // sectors are larger) before the layout is computed.
    void SetSectorSize(uint32_t nBytesPerSector);
    void ComputeLayout(NtfsFormatLayout* pLayout, int64_t nTotalSectors, uint32_t nSecPerClus) const;
    // Reads both areas; moves the second area past unreadable sectors.
    bool ScanMetadataArea(NtfsFormatLayout* pLayout, int64_t nStartSector, int64_t nClusters,
                          uint32_t nSecPerClus, uint32_t nDiskIndex, IProgress* pProgress);

    bool WriteBoot(const NtfsFormatLayout& layout, const NtfsFormatParam& param);
    bool WriteMftBitmap(const NtfsFormatLayout& layout, const NtfsFormatParam& param);
    bool WriteMft(const NtfsFormatLayout& layout, const NtfsFormatParam& param);
    bool WriteRootIndex(const NtfsFormatLayout& layout, const NtfsFormatParam& param);
    bool WriteSmallBitmap(const NtfsFormatLayout& layout, const NtfsFormatParam& param);
    bool WriteLargeBitmap(const NtfsFormatLayout& layout, const NtfsFormatParam& param, IProgress* pProgress);
    bool WriteOtherMetadata(const NtfsFormatLayout& layout, const NtfsFormatParam& param);

    int32_t GetRecordSize() const { return m_nRecordSize; }
    int32_t GetIndexCode() const { return m_nIndexCode; }

private:
    // Fills the mapping pairs and sizes of a non-resident attribute for one
    // run of nBytes from nFirstCluster (-1: one sparse run). The attribute may
    // grow; nRoom is how far it may.
    bool SetSingleRun(uint8_t* pAttr, uint32_t nRoom, int64_t nFirstCluster, int64_t nBytes,
                      uint32_t nSecPerClus) const;
    void SetFileNameInfo(int64_t nRecord, uint8_t* pAttr, const NtfsFormatLayout& layout,
                         const NtfsFormatParam& param) const;
    bool BuildRecord(int64_t nRecord, const uint8_t* pSrc, uint8_t* pDest, const NtfsFormatLayout& layout,
                     const NtfsFormatParam& param) const;
    bool PatchAttribute(int64_t nRecord, uint8_t* pAttr, uint32_t nRoom, const NtfsFormatLayout& layout,
                        const NtfsFormatParam& param) const;
    // Writes nBytes of pData at cluster nCluster of the volume.
    bool WriteClusters(const NtfsFormatParam& param, int64_t nCluster, const uint8_t* pData, int64_t nBytes) const;
    int64_t ClusterBytes(const NtfsFormatParam& param) const
    {
        return static_cast<int64_t>(param.nSecPerClus) * m_nBytesPerSector;
    }

    int32_t m_nIndexCode;
    std::unique_ptr<uint8_t[]> m_pMirrorImage;
    int64_t m_nMirrorBytes = 0;
    int32_t m_nRecordSize = 1024;
    int32_t m_nBytesPerSector = 512;
    int32_t m_nMftTemplateSize = 0;
    uint64_t m_nTime;   // FILETIME of the format, one value for every file and index entry
};

// Formats the partition of the request. Failures set their code on the
// progress object and leave what was written.
bool FormatNtfsVolume(CNtfsFormat& fmt, const NtfsFormatParam& param, IProgress* pProgress);

// Helpers of the FAT formatter tests: one format of a fresh sparse image.
#pragma once

#include <cwchar>
#include <string>

#include "fat/fatfmt.h"
#include "fattest.h"
#include "engine/report/progress.h"

namespace fatfmttest {

namespace fs = std::filesystem;

struct FormatRequest {
    int32_t nFsType = FAT_FS_FAT32;
    uint32_t nBytesPerSector = 512;
    uint64_t nTotalSectors = 0;
    uint32_t nSecPerClus = 1;
    std::wstring strLabel;
    uint64_t nStartSector = 0;     // the image is start + total sectors long
    int32_t nAlign = 0;
    uint16_t nHeads = 255;
    uint16_t nSectorsPerTrack = 63;
};

struct FormatResult {
    int nResult = 0;
    int nError = 0;
};

inline FatFormatParam MakeParam(const FormatRequest& req, uint32_t nSpc)
{
    FatFormatParam p{};
    p.nDiskIndex = 0;
    p.nStartSector = req.nStartSector;
    p.nTotalSectors = req.nTotalSectors;
    p.nHiddenSectors = req.nStartSector;
    std::wcsncpy(p.szLabel, req.strLabel.c_str(), 63);
    p.nFsType = req.nFsType;
    p.nSecPerClus = static_cast<uint16_t>(nSpc);
    p.nHeads = req.nHeads;
    p.nSectorsPerTrack = req.nSectorsPerTrack;
    p.nAlignSectors = req.nAlign;
    return p;
}

// Formats disk 0, which the caller has set up, through the facade.
inline FormatResult FormatDisk0(const FormatRequest& req, IProgress* pProgress = nullptr)
{
    FormatResult r;
    FatFormatParam p = MakeParam(req, req.nSecPerClus);
    CProgress progress;
    IProgress* pPrg = pProgress ? pProgress : &progress;
    r.nResult = GetObjectFat()->FatFormat(&p, pPrg);
    r.nError = pPrg->GetErrorCode();
    return r;
}

// Makes the sparse image and formats it.
inline FormatResult FormatImage(const fs::path& img, const FormatRequest& req)
{
    zxtest::MakeSparseFile(img, (req.nStartSector + req.nTotalSectors) * req.nBytesPerSector);
    fattest::Disks disks({fattest::DiskEntry(img, req.nBytesPerSector)});
    return FormatDisk0(req);
}

// The boot sector of the volume as our own read side sees it.
inline FatDbrInfo ReadInfo(const fs::path& img, const FormatRequest& req)
{
    const std::vector<uint8_t> s = zxtest::ReadAt(img, req.nStartSector * req.nBytesPerSector, 512);
    FatDbrInfo info{};
    EXPECT_EQ(FatReadDbr(s.data(), &info), 1);
    return info;
}

} // namespace fatfmttest

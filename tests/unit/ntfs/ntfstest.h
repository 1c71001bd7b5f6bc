// Helpers of the NTFS engine tests: synthetic records, and the images and
// expected values that tests/fixtures/gen-ntfs.sh leaves in the fixtures folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ntfstest {

// A FILE record of nSize bytes (1024 or 4096) with the given attributes laid
// out from offset 56 (1024) or 72 (4096), an end marker, and the update
// sequence applied as on disk (USN 0x0007).
std::vector<uint8_t> MakeRecord(const std::vector<std::vector<uint8_t>>& attrs, uint32_t nSize = 1024,
                                uint16_t nFlags = 1, uint32_t nRecordNumber = 0);
// A resident attribute of a type with a value (and an optional UTF-16 name).
std::vector<uint8_t> Resident(uint32_t nType, const std::vector<uint8_t>& value, const std::u16string& name = u"",
                              uint16_t nId = 0);
// A non-resident attribute with mapping pairs and a data size.
std::vector<uint8_t> NonResident(uint32_t nType, const std::vector<uint8_t>& pairs, uint64_t nDataSize,
                                 uint64_t nFirstVcn = 0, const std::u16string& name = u"");

struct ExpectedAttr {
    uint32_t nType;
    std::string strName;   // "N/A" for none
    bool bResident;
    uint64_t nSize;
    std::vector<int64_t> clusters;   // non-resident only; empty when not listed
    bool bHasClusters = false;
};
struct ExpectedRecord {
    int64_t nNumber;
    std::vector<ExpectedAttr> attrs;
};

struct NtfsImage {
    std::string strName;            // "512-512"
    std::filesystem::path path;
    uint32_t nSector = 512;
    std::map<std::string, std::string> info;
    std::vector<std::string> ls;
    std::vector<ExpectedRecord> records;
};

// The images the generator made (empty when the fixtures folder is unknown).
std::vector<NtfsImage> LoadImages();
// Makes disk 0 the image (or a copy of it) in image mode.
void UseImage(const std::filesystem::path& path, uint32_t nSector);
// Back to no disks.
void UseNoDisks();

} // namespace ntfstest

struct NtfsFormatParam;

namespace ntfstest {

// Formats an image file (made sparse here with nImageSectors sectors) as an
// NTFS volume of nVolumeSectors from sector nStart, through the facade, with
// the image as disk 0 for the call. Returns the facade's result; *pError gets
// the progress object's error code.
bool FormatImage(const std::filesystem::path& path, uint32_t nSector, uint64_t nImageSectors, int64_t nStart,
                 int64_t nVolumeSectors, uint16_t nSpc, const wchar_t* pszLabel = L"", int* pError = nullptr);
// The request FormatImage sends.
void FillFormatParam(NtfsFormatParam& p, int64_t nStart, int64_t nVolumeSectors, uint16_t nSpc,
                     const wchar_t* pszLabel);

} // namespace ntfstest

// Test disks: small image files written byte by byte (MBR, GPT, boot
// sectors), the in-process image-disk list, and a logger that keeps lines.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/report/logfile.h"

namespace zxtest {

struct MbrEntry {
    uint8_t nBoot = 0;
    uint8_t nType = 0;
    uint32_t nLba = 0;
    uint32_t nCount = 0;
};

// One sector of nSectorSize bytes holding an MBR (or EBR) table.
std::vector<uint8_t> MakeMbrSector(uint32_t nSectorSize, const std::vector<MbrEntry>& vecEntries,
                                   bool bBootSignature = true, uint32_t nDiskSignature = 0);

struct GptPart {
    std::string strType;  // "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"
    uint64_t nFirst = 0;
    uint64_t nLast = 0;
    std::string strName;  // ASCII
};

// The 16 on-disk bytes of a GUID written as text.
std::vector<uint8_t> GuidBytes(const std::string& strGuid);

// A sparse image of nSectors sectors.
void MakeImage(const std::filesystem::path& path, uint32_t nSectorSize, uint64_t nSectors);
// Writes sector nSector of an image.
void WriteSector(const std::filesystem::path& path, uint32_t nSectorSize, uint64_t nSector,
                 const std::vector<uint8_t>& sec);
// Protective MBR, primary header at LBA 1 with 128 entries of 128 bytes from
// LBA 2, CRCs filled in. The image must already have its full length.
void WriteGpt(const std::filesystem::path& path, uint32_t nSectorSize, uint64_t nTotalSectors,
              const std::vector<GptPart>& vecParts, const std::string& strDiskGuid);
// An NTFS boot sector at sector nSector (a volume without a partition table
// when written at sector 0).
void WriteNtfsBootSector(const std::filesystem::path& path, uint32_t nSectorSize, uint64_t nSector,
                         uint64_t nVolumeSectors);

// Sets the image-disk list for the life of the object; afterwards the list
// goes back to the environment and every injected fault is removed.
class ImageDiskList {
public:
    explicit ImageDiskList(const std::wstring& strList);
    ~ImageDiskList();
    ImageDiskList(const ImageDiskList&) = delete;
    ImageDiskList& operator=(const ImageDiskList&) = delete;
};

// "path" or "path?options" as one list entry, with the program's view of the path.
std::wstring DiskEntry(const std::filesystem::path& path, const std::string& strOptions = std::string());

// Installed as the process logger for its life; keeps every line.
class LogCapture : public ILogFile {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void ReleaseObject() override {}
    int Close() override { return 0; }
    ZX_PRINTF_FORMAT(2, 3) int Write(const char* pszFormat, ...) override;

    std::vector<std::string> Lines() const;
    // Number of lines that contain the text.
    size_t Count(const std::string& strText) const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_vecLines;
    ILogFile* m_pPrevious;
};

} // namespace zxtest

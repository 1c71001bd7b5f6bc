/*
 * Builds disk images for tests in memory and writes them at sector offsets, and swaps the
 * process-wide disk list and logger for the life of an object. The table writers fill zeroed
 * buffers through the little-endian helpers, so a field that is not set reads as zero. WriteGpt
 * joins most of these pieces: the MBR builder, the GUID converter and the checksum. An image must
 * be made before sectors are written into it, and ImageDiskList and LogCapture undo their global
 * change in their destructors.
 */
#include "diskimage.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/image/imagedisks.h"
#include "testenv.h"

namespace fs = std::filesystem;

namespace zxtest {

namespace {

// Shifting out the low byte first gives the same bytes on any host: 0x00010000 becomes 00 00 01
// 00.
void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutLe64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Bitwise, table-free form of the reflected CRC-32 that GPT uses.
uint32_t Crc32(const uint8_t* p, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // The subtraction gives an all-ones mask when the low bit is set and zero otherwise, so
        // the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace

// Needs a sector of at least 512 bytes. The table sits at byte 446 whatever the sector size,
// entries past the fourth are dropped, and the CHS fields stay zero, leaving only the LBA fields
// to place a partition.
std::vector<uint8_t> MakeMbrSector(uint32_t nSectorSize, const std::vector<MbrEntry>& vecEntries,
                                   bool bBootSignature, uint32_t nDiskSignature)
{
    std::vector<uint8_t> sec(nSectorSize, 0);
    PutLe32(&sec[440], nDiskSignature);
    for (size_t i = 0; i < vecEntries.size() && i < 4; ++i) {
        uint8_t* e = &sec[446 + 16 * i];
        e[0] = vecEntries[i].nBoot;
        e[4] = vecEntries[i].nType;
        PutLe32(e + 8, vecEntries[i].nLba);
        PutLe32(e + 12, vecEntries[i].nCount);
    }
    if (bBootSignature) {
        sec[510] = 0x55;
        sec[511] = 0xAA;
    }
    return sec;
}

std::vector<uint8_t> GuidBytes(const std::string& strGuid)
{
    std::vector<uint8_t> raw;
    for (size_t i = 0; i + 1 < strGuid.size(); ++i) {
        if (strGuid[i] == '-')
            continue;
        raw.push_back(static_cast<uint8_t>(std::stoul(strGuid.substr(i, 2), nullptr, 16)));
        ++i;
    }
    if (raw.size() != 16)
        throw std::runtime_error("bad GUID text " + strGuid);
    // The first three groups are stored little-endian and the last two as written, so
    // EBD0A0A2-B9E5-4433-87C0-... starts A2 A0 D0 EB E5 B9 33 44 87 C0.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::vector<uint8_t> out(16);
    for (int i = 0; i < 16; ++i)
        out[i] = raw[order[i]];
    return out;
}

void MakeImage(const fs::path& path, uint32_t nSectorSize, uint64_t nSectors)
{
    MakeSparseFile(path, uint64_t(nSectorSize) * nSectors);
}

void WriteSector(const fs::path& path, uint32_t nSectorSize, uint64_t nSector, const std::vector<uint8_t>& sec)
{
    WriteAt(path, nSector * nSectorSize, sec.data(), sec.size());
}

void WriteGpt(const fs::path& path, uint32_t nSectorSize, uint64_t nTotalSectors, const std::vector<GptPart>& vecParts,
              const std::string& strDiskGuid)
{
    const uint32_t nEntries = 128, nEntrySize = 128;
    // Rounded up to whole sectors: the 16384 bytes take 32 sectors of 512 bytes or 4 of 4096.
    const uint64_t nEntrySectors = (nEntries * nEntrySize + nSectorSize - 1) / nSectorSize;
    WriteSector(path, nSectorSize, 0,
                MakeMbrSector(nSectorSize, {{0, 0xEE, 1, static_cast<uint32_t>(nTotalSectors - 1)}}));

    std::vector<uint8_t> array(nEntries * nEntrySize, 0);
    for (size_t i = 0; i < vecParts.size(); ++i) {
        uint8_t* e = &array[i * nEntrySize];
        std::vector<uint8_t> type = GuidBytes(vecParts[i].strType);
        std::memcpy(e, type.data(), 16);
        // Gives each of the first 16 partitions its own fixed GUID: 10 to 1F for the first, 20 to
        // 2F for the second.
        for (int k = 0; k < 16; ++k)
            e[16 + k] = static_cast<uint8_t>(0x10 + i * 16 + k);
        PutLe64(e + 32, vecParts[i].nFirst);
        PutLe64(e + 40, vecParts[i].nLast);
        for (size_t c = 0; c < vecParts[i].strName.size() && c < 36; ++c)
            e[56 + 2 * c] = static_cast<uint8_t>(vecParts[i].strName[c]);
    }
    std::vector<uint8_t> header(nSectorSize, 0);
    std::memcpy(&header[0], "EFI PART", 8);
    PutLe32(&header[8], 0x00010000);
    PutLe32(&header[12], 92);
    PutLe64(&header[24], 1);
    PutLe64(&header[32], nTotalSectors - 1);
    PutLe64(&header[40], 2 + nEntrySectors);
    // Keeps room at the end for a backup array and header, though neither is written here. With
    // 100000 sectors of 512 bytes the last usable one is 99966.
    PutLe64(&header[48], nTotalSectors - 2 - nEntrySectors);
    std::vector<uint8_t> guid = GuidBytes(strDiskGuid);
    std::memcpy(&header[56], guid.data(), 16);
    PutLe64(&header[72], 2);
    PutLe32(&header[80], nEntries);
    PutLe32(&header[84], nEntrySize);
    PutLe32(&header[88], Crc32(array.data(), array.size()));
    // Must come after every other header field, the array's checksum included, and while its own
    // four bytes are still zero, as the header checksum is defined that way.
    PutLe32(&header[16], Crc32(header.data(), 92));
    WriteSector(path, nSectorSize, 1, header);
    WriteAt(path, 2 * uint64_t(nSectorSize), array.data(), array.size());
}

void WriteNtfsBootSector(const fs::path& path, uint32_t nSectorSize, uint64_t nSector, uint64_t nVolumeSectors)
{
    std::vector<uint8_t> sec(nSectorSize, 0);
    sec[0] = 0xEB;
    sec[1] = 0x52;
    sec[2] = 0x90;
    std::memcpy(&sec[3], "NTFS    ", 8);
    sec[11] = static_cast<uint8_t>(nSectorSize);
    sec[12] = static_cast<uint8_t>(nSectorSize >> 8);
    sec[13] = 8;
    sec[21] = 0xF8;
    // NTFS leaves the volume's last sector, which holds the backup boot sector, out of this count.
    PutLe64(&sec[40], nVolumeSectors - 1);
    sec[510] = 0x55;
    sec[511] = 0xAA;
    WriteSector(path, nSectorSize, nSector, sec);
}

ImageDiskList::ImageDiskList(const std::wstring& strList)
{
    // Faults go first, so the new list does not start with ones an earlier test injected.
    PlatClearFaults();
    PlatSetImageDisks(strList.c_str());
}

ImageDiskList::~ImageDiskList()
{
    PlatClearFaults();
    PlatSetImageDisks(nullptr);
}

// The options are widened char by char, so they have to be ASCII.
std::wstring DiskEntry(const fs::path& path, const std::string& strOptions)
{
    std::wstring str = NativePath(path);
    if (!strOptions.empty())
        str += L"?" + std::wstring(strOptions.begin(), strOptions.end());
    return str;
}

LogCapture::LogCapture()
{
    m_pPrevious = SetObjectLog(this);
}

// Captures may nest if they end in reverse order, since each puts back the logger it found.
LogCapture::~LogCapture()
{
    SetObjectLog(m_pPrevious);
}

// Formats into a local buffer before taking the lock; a line longer than 2047 characters is cut
// there.
int LogCapture::Write(const char* pszFormat, ...)
{
    char szLine[2048];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(szLine, sizeof(szLine), pszFormat, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecLines.emplace_back(szLine);
    return 1;
}

// Returns a copy, which stays valid while other threads go on logging.
std::vector<std::string> LogCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecLines;
}

// A line holding the text twice counts once, and an empty text matches every line.
size_t LogCapture::Count(const std::string& strText) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const std::string& str : m_vecLines)
        if (str.find(strText) != std::string::npos)
            ++n;
    return n;
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vecLines.clear();
}

} // namespace zxtest

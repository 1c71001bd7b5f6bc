// Helpers of the FAT engine tests: a logger that keeps the lines, the image
// list of a test, the fixture table and small volumes built byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "fat/fatboot.h"
#include "ondisk/lebytes.h"
#include "engine/report/logfile.h"
#include "platform/image/imagedisks.h"
#include "testenv.h"

namespace fattest {

namespace fs = std::filesystem;

// Installs itself as the process logger for its lifetime.
class CaptureLog : public ILogFile {
public:
    CaptureLog() { m_pPrevious = SetObjectLog(this); }
    ~CaptureLog() { SetObjectLog(m_pPrevious); }
    CaptureLog(const CaptureLog&) = delete;
    CaptureLog& operator=(const CaptureLog&) = delete;

    void ReleaseObject() override {}
    int Close() override { return 1; }
    int Write(const char* pszFormat, ...) override
    {
        char sz[1024];
        va_list args;
        va_start(args, pszFormat);
        std::vsnprintf(sz, sizeof(sz), pszFormat, args);
        va_end(args);
        m_vecLines.emplace_back(sz);
        return 1;
    }
    bool Has(const std::string& strText) const
    {
        for (const std::string& s : m_vecLines)
            if (s.find(strText) != std::string::npos)
                return true;
        return false;
    }
    std::string All() const
    {
        std::string s;
        for (const std::string& l : m_vecLines)
            s += l + "\n";
        return s;
    }
    void Clear() { m_vecLines.clear(); }

private:
    ILogFile* m_pPrevious;
    std::vector<std::string> m_vecLines;
};

// One image disk per entry ("path" or "path?sector=4096"), for the lifetime
// of the object; faults are cleared at the end.
class Disks {
public:
    explicit Disks(std::initializer_list<std::wstring> entries)
    {
        std::wstring strList;
        for (const std::wstring& e : entries) {
            if (!strList.empty())
                strList += L';';
            strList += e;
        }
        PlatSetImageDisks(strList.c_str());
    }
    ~Disks()
    {
        PlatClearFaults();
        PlatSetImageDisks(nullptr);
    }
    Disks(const Disks&) = delete;
    Disks& operator=(const Disks&) = delete;
};

inline std::wstring DiskEntry(const fs::path& path, uint32_t nSectorSize = 512)
{
    std::wstring s = zxtest::NativePath(path);
    if (nSectorSize != 512)
        s += L"?sector=" + std::to_wstring(nSectorSize);
    return s;
}

// A line of fat-fixtures.txt (see tests/fixtures/gen-fat.sh).
struct FixtureRow {
    std::string strName;
    std::string strImage;
    uint32_t nSectorSize = 512;
    uint64_t nStart = 0;
    int32_t nFsType = 0;
    uint64_t nTotal = 0;
    uint32_t nSecPerClus = 0;
    uint32_t nSerial = 0;
    std::string strLabel;  // "-": no label entry
    uint64_t nUsed = 0;
    uint32_t nDataClusters = 0;
};

inline std::vector<FixtureRow> LoadFatFixtures()
{
    std::vector<FixtureRow> rows;
    for (const std::vector<std::string>& v : zxtest::FixtureRows("fat-fixtures.txt", 11)) {
        FixtureRow r;
        r.strName = v[0];
        r.strImage = v[1];
        r.nSectorSize = static_cast<uint32_t>(std::stoul(v[2]));
        r.nStart = std::stoull(v[3]);
        r.nFsType = std::stoi(v[4]);
        r.nTotal = std::stoull(v[5]);
        r.nSecPerClus = static_cast<uint32_t>(std::stoul(v[6]));
        r.nSerial = static_cast<uint32_t>(std::stoul(v[7], nullptr, 16));
        r.strLabel = v[8];
        r.nUsed = std::stoull(v[9]);
        r.nDataClusters = static_cast<uint32_t>(std::stoul(v[10]));
        rows.push_back(r);
    }
    return rows;
}

inline const FixtureRow* FindRow(const std::vector<FixtureRow>& rows, const std::string& strName)
{
    for (const FixtureRow& r : rows)
        if (r.strName == strName)
            return &r;
    return nullptr;
}

// A private copy of a fixture image for tests that write.
inline fs::path CopyFixture(const zxtest::TempDir& dir, const std::string& strImage)
{
    const fs::path dst = dir / strImage;
    if (!zxtest::CopySparse(zxtest::FixturePath(strImage), dst))
        ADD_FAILURE() << "cannot copy the fixture " << strImage;
    return dst;
}

inline std::wstring Widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// A FAT volume described field by field, for boot sectors and tables the
// reference tools would never make.
struct SynthVolume {
    int32_t nFsType = FAT_FS_FAT32;
    uint32_t nBytesPerSector = 512;
    uint32_t nSecPerClus = 1;
    uint32_t nReserved = 32;
    uint32_t nNumFats = 2;
    uint32_t nSectorsPerFat = 8;
    uint32_t nRootEntries = 0;
    uint32_t nTotalSectors = 4096;
    uint32_t nRootCluster = 2;
    uint32_t nBackupBoot = 6;
    uint32_t nSerial = 0x11223344;

    uint32_t RootDirSectors() const { return nRootEntries * 32 / nBytesPerSector; }
    uint64_t DataStart() const
    {
        return nReserved + static_cast<uint64_t>(nNumFats) * nSectorsPerFat + RootDirSectors();
    }
    uint32_t DataClusters() const
    {
        return static_cast<uint32_t>((nTotalSectors - DataStart()) / nSecPerClus);
    }
};

inline std::vector<uint8_t> MakeBootSector(const SynthVolume& v)
{
    std::vector<uint8_t> s(512, 0);
    s[0] = 0xEB;
    s[1] = v.nFsType == FAT_FS_FAT32 ? 0x58 : 0x3C;
    s[2] = 0x90;
    std::memcpy(&s[3], "MSWIN4.1", 8);
    PutLe16(&s[11], static_cast<uint16_t>(v.nBytesPerSector));
    s[13] = static_cast<uint8_t>(v.nSecPerClus);
    PutLe16(&s[14], static_cast<uint16_t>(v.nReserved));
    s[16] = static_cast<uint8_t>(v.nNumFats);
    s[21] = 0xF8;
    if (v.nFsType == FAT_FS_FAT32) {
        PutLe32(&s[32], v.nTotalSectors);
        PutLe32(&s[36], v.nSectorsPerFat);
        PutLe32(&s[44], v.nRootCluster);
        PutLe16(&s[48], 1);
        PutLe16(&s[50], static_cast<uint16_t>(v.nBackupBoot));
        s[66] = 0x29;
        PutLe32(&s[67], v.nSerial);
        std::memcpy(&s[71], "NO NAME    ", 11);
        std::memcpy(&s[82], "FAT32   ", 8);
    } else {
        PutLe16(&s[17], static_cast<uint16_t>(v.nRootEntries));
        if (v.nTotalSectors < 65536)
            PutLe16(&s[19], static_cast<uint16_t>(v.nTotalSectors));
        else
            PutLe32(&s[32], v.nTotalSectors);
        PutLe16(&s[22], static_cast<uint16_t>(v.nSectorsPerFat));
        s[38] = 0x29;
        PutLe32(&s[39], v.nSerial);
        std::memcpy(&s[43], "NO NAME    ", 11);
        std::memcpy(&s[54], v.nFsType == FAT_FS_FAT12 ? "FAT12   " : "FAT16   ", 8);
    }
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

// Makes the image (volume at nStart) with the boot sector and the two
// reserved FAT entries; the rest of the table is free.
inline void MakeSynthImage(const fs::path& img, const SynthVolume& v, uint64_t nStart = 0)
{
    zxtest::MakeSparseFile(img, (nStart + v.nTotalSectors) * static_cast<uint64_t>(v.nBytesPerSector));
    std::vector<uint8_t> boot = MakeBootSector(v);
    zxtest::WriteAt(img, nStart * v.nBytesPerSector, boot.data(), boot.size());
}

// Sets entry k of the first FAT (and of every copy when bAll).
inline void SetFatEntry(const fs::path& img, const SynthVolume& v, uint32_t k, uint32_t nValue, uint64_t nStart = 0,
                        bool bAll = false)
{
    for (uint32_t f = 0; f < (bAll ? v.nNumFats : 1); ++f) {
        const uint64_t nFat = (nStart + v.nReserved + static_cast<uint64_t>(f) * v.nSectorsPerFat) * v.nBytesPerSector;
        if (v.nFsType == FAT_FS_FAT32) {
            uint8_t b[4];
            PutLe32(b, nValue);
            zxtest::WriteAt(img, nFat + static_cast<uint64_t>(k) * 4, b, 4);
        } else if (v.nFsType == FAT_FS_FAT16) {
            uint8_t b[2];
            PutLe16(b, static_cast<uint16_t>(nValue));
            zxtest::WriteAt(img, nFat + static_cast<uint64_t>(k) * 2, b, 2);
        } else {
            const uint64_t nOff = nFat + static_cast<uint64_t>(k) * 3 / 2;
            std::vector<uint8_t> b = zxtest::ReadAt(img, nOff, 2);
            uint16_t w = GetLe16(b.data());
            if (k & 1)
                w = static_cast<uint16_t>((w & 0x000F) | ((nValue & 0xFFF) << 4));
            else
                w = static_cast<uint16_t>((w & 0xF000) | (nValue & 0xFFF));
            PutLe16(b.data(), w);
            zxtest::WriteAt(img, nOff, b.data(), 2);
        }
    }
}

// Writes 32-byte directory entries at a byte offset of the image.
inline void WriteEntries(const fs::path& img, uint64_t nOffset, const std::vector<std::vector<uint8_t>>& entries)
{
    for (size_t i = 0; i < entries.size(); ++i)
        zxtest::WriteAt(img, nOffset + i * 32, entries[i].data(), entries[i].size());
}

inline std::vector<uint8_t> ShortEntry(const char* pszName11, uint8_t nAttr, uint8_t nCase = 0)
{
    std::vector<uint8_t> e(32, 0);
    std::memcpy(e.data(), pszName11, 11);
    e[11] = nAttr;
    e[12] = nCase;
    return e;
}

// The long-name entries of a name, in disk order (the last part first).
inline std::vector<std::vector<uint8_t>> LongEntries(const std::u16string& strName)
{
    static const size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    const size_t nParts = (strName.size() + 12) / 13;
    std::vector<std::vector<uint8_t>> out;
    for (size_t k = nParts; k-- > 0;) {
        std::vector<uint8_t> e(32, 0);
        e[0] = static_cast<uint8_t>((k + 1) | (k + 1 == nParts ? 0x40 : 0));
        e[11] = 0x0F;
        for (size_t j = 0; j < 13; ++j) {
            const size_t i = k * 13 + j;
            uint16_t ch = 0xFFFF;
            if (i < strName.size())
                ch = strName[i];
            else if (i == strName.size())
                ch = 0;
            PutLe16(&e[kOffsets[j]], ch);
        }
        out.push_back(e);
    }
    return out;
}

} // namespace fattest

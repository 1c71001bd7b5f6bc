// Helpers of the exFAT library tests: the fixture table and the image list.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/image/imagedisks.h"
#include "testenv.h"

namespace exfattest {

namespace fs = std::filesystem;

struct Row {
    std::string strName;
    std::string strImage;
    uint64_t nStart = 0;
    uint64_t nTotal = 0;
    uint32_t nSecPerClus = 0;
    uint32_t nSerial = 0;
    std::string strLabel;
    uint64_t nUsed = 0;
};

inline std::vector<Row> LoadRows()
{
    std::vector<Row> rows;
    for (const std::vector<std::string>& v : zxtest::FixtureRows("exfat-fixtures.txt", 8)) {
        Row r;
        r.strName = v[0];
        r.strImage = v[1];
        r.nStart = std::stoull(v[2]);
        r.nTotal = std::stoull(v[3]);
        r.nSecPerClus = static_cast<uint32_t>(std::stoul(v[4]));
        r.nSerial = static_cast<uint32_t>(std::stoul(v[5], nullptr, 16));
        r.strLabel = v[6];
        r.nUsed = std::stoull(v[7]);
        rows.push_back(r);
    }
    return rows;
}

inline const Row* Find(const std::vector<Row>& rows, const std::string& strName)
{
    for (const Row& r : rows)
        if (r.strName == strName)
            return &r;
    return nullptr;
}

class Disks {
public:
    explicit Disks(const std::vector<fs::path>& paths)
    {
        std::wstring s;
        for (const fs::path& p : paths)
            s += (s.empty() ? L"" : L";") + zxtest::NativePath(p);
        PlatSetImageDisks(s.c_str());
    }
    ~Disks()
    {
        PlatClearFaults();
        PlatSetImageDisks(nullptr);
    }
    Disks(const Disks&) = delete;
    Disks& operator=(const Disks&) = delete;
};

inline fs::path Copy(const zxtest::TempDir& dir, const std::string& strImage)
{
    const fs::path dst = dir / strImage;
    if (!zxtest::CopySparse(zxtest::FixturePath(strImage), dst))
        ADD_FAILURE() << "cannot copy the fixture " << strImage;
    return dst;
}

// The first 8 MiB of a volume: its boot regions, FAT and the first clusters
// of its heap, where every write of the library lands.
inline std::vector<uint8_t> ReadMetadata(const fs::path& path, uint64_t nStartSector)
{
    return zxtest::ReadAt(path, nStartSector * 512, 8u << 20);
}

inline std::wstring Widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

} // namespace exfattest

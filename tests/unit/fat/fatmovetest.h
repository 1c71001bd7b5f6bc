// Helpers of the FAT mover and resizer tests: the filled volumes of
// tests/fixtures/gen-fatmove.sh placed on sparse disk images, a progress
// object that records and cancels, and the judges (fsck.fat, and the tree of
// folders and file hashes that mtools reads back).
#pragma once

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fattest.h"
#include "engine/report/progress.h"

namespace fatmovetest {

namespace fs = std::filesystem;

struct MoveFixture {
    std::string strName;
    std::string strImage;
    int nFat = 0;
    uint64_t nTotal = 0;  // sectors of the image (the volume fills it)
    uint32_t nSpc = 0;
};

inline std::vector<MoveFixture> LoadMoveFixtures()
{
    std::vector<MoveFixture> rows;
    for (const std::vector<std::string>& v : zxtest::FixtureRows("fatmove-fixtures.txt", 5))
        rows.push_back({v[0], v[1], std::stoi(v[2]), std::stoull(v[3]), static_cast<uint32_t>(std::stoul(v[4]))});
    return rows;
}

inline MoveFixture GetMoveFixture(const std::string& strName)
{
    for (const MoveFixture& r : LoadMoveFixtures())
        if (r.strName == strName)
            return r;
    ADD_FAILURE() << "no fixture " << strName;
    return {};
}

// A sparse disk image of nDiskSectors sectors with the fixture volume copied
// in at nStart (only the bytes the fixture holds; holes stay holes).
inline void PlaceVolume(const fs::path& disk, const MoveFixture& fx, uint64_t nStart, uint64_t nDiskSectors)
{
    zxtest::MakeSparseFile(disk, nDiskSectors * 512);
    std::ifstream in(zxtest::FixturePath(fx.strImage), std::ios::binary);
    std::fstream out(disk, std::ios::binary | std::ios::in | std::ios::out);
    std::vector<char> buf(1 << 20);
    uint64_t nPos = nStart * 512;
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const std::streamsize n = in.gcount();
        if (n <= 0)
            break;
        if (std::any_of(buf.begin(), buf.begin() + n, [](char c) { return c != 0; })) {
            out.seekp(static_cast<std::streamoff>(nPos));
            out.write(buf.data(), n);
        }
        nPos += static_cast<uint64_t>(n);
    }
}

inline std::string ReadTreeFile(const MoveFixture& fx)
{
    return zxtest::ReadWholeFile(zxtest::FixturePath(fx.strName + ".tree"));
}

// The 512-byte boot sector of the volume at nStart.
inline std::vector<uint8_t> BootSector(const fs::path& disk, uint64_t nStart, uint32_t nSector = 0)
{
    return zxtest::ReadAt(disk, (nStart + nSector) * 512, 512);
}

// Records what the engines tell it; cancels when the predicate says so.
class MoveProgress : public CProgress {
public:
    MoveProgress() { StartStage(100); }
    std::function<bool(MoveProgress&)> fnCancel;
    std::vector<std::wstring> vecStages;
    std::vector<int> vecCancelable;
    int nPolls = 0;
    int nLastPercent = 0;
    bool bPercentWentBack = false;

    int IsAborted() override
    {
        ++nPolls;
        return fnCancel && fnCancel(*this) ? 1 : 0;
    }
    void SetStatusText(const wchar_t* pszText) override
    {
        if (pszText && *pszText != L' ')
            vecStages.emplace_back(pszText);
        CProgress::SetStatusText(pszText);
    }
    void SetCancelable(int b) override
    {
        vecCancelable.push_back(b);
        CProgress::SetCancelable(b);
    }
    void SetPercent(int n) override
    {
        if (n < nLastPercent)
            bPercentWentBack = true;
        nLastPercent = n;
        CProgress::SetPercent(n);
    }
    bool SawStage(const std::wstring& s) const
    {
        return std::find(vecStages.begin(), vecStages.end(), s) != vecStages.end();
    }
};

} // namespace fatmovetest

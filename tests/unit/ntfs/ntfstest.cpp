#include "ntfstest.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <memory>
#include <sstream>

#include "diskimage.h"
#include "ntfs/ntfsfmt.h"
#include "ntfs/ntfsstd.h"
#include "engine/report/progress.h"

#include "ntfs/mftdatarun.h"
#include "ntfs/ntfsdefs.h"
#include "platform/image/imagedisks.h"
#include "testenv.h"

namespace ntfstest {

using ntfs::Wr16;
using ntfs::Wr32;
using ntfs::Wr64;

std::vector<uint8_t> Resident(uint32_t nType, const std::vector<uint8_t>& value, const std::u16string& name,
                              uint16_t nId)
{
    uint32_t nNameOff = 24, nValOff = (24 + 2 * static_cast<uint32_t>(name.size()) + 7) & ~7u;
    uint32_t nLen = (nValOff + static_cast<uint32_t>(value.size()) + 7) & ~7u;
    std::vector<uint8_t> a(nLen, 0);
    Wr32(a.data(), nType);
    Wr32(a.data() + 4, nLen);
    a[9] = static_cast<uint8_t>(name.size());
    Wr16(a.data() + 10, static_cast<uint16_t>(nNameOff));
    Wr16(a.data() + 14, nId);
    Wr32(a.data() + 16, static_cast<uint32_t>(value.size()));
    Wr16(a.data() + 20, static_cast<uint16_t>(nValOff));
    for (size_t i = 0; i < name.size(); ++i)
        Wr16(a.data() + nNameOff + 2 * i, name[i]);
    std::copy(value.begin(), value.end(), a.begin() + nValOff);
    return a;
}

std::vector<uint8_t> NonResident(uint32_t nType, const std::vector<uint8_t>& pairs, uint64_t nDataSize,
                                 uint64_t nFirstVcn, const std::u16string& name)
{
    uint32_t nNameOff = 64, nPairsOff = (64 + 2 * static_cast<uint32_t>(name.size()) + 7) & ~7u;
    uint32_t nLen = (nPairsOff + static_cast<uint32_t>(pairs.size()) + 1 + 7) & ~7u;
    std::vector<uint8_t> a(nLen, 0);
    Wr32(a.data(), nType);
    Wr32(a.data() + 4, nLen);
    a[8] = 1;
    a[9] = static_cast<uint8_t>(name.size());
    Wr16(a.data() + 10, static_cast<uint16_t>(nNameOff));
    Wr64(a.data() + 16, nFirstVcn);
    Wr16(a.data() + 32, static_cast<uint16_t>(nPairsOff));
    Wr64(a.data() + 40, nDataSize);
    Wr64(a.data() + 48, nDataSize);
    Wr64(a.data() + 56, nDataSize);
    for (size_t i = 0; i < name.size(); ++i)
        Wr16(a.data() + nNameOff + 2 * i, name[i]);
    std::copy(pairs.begin(), pairs.end(), a.begin() + nPairsOff);
    return a;
}

std::vector<uint8_t> MakeRecord(const std::vector<std::vector<uint8_t>>& attrs, uint32_t nSize, uint16_t nFlags,
                                uint32_t nRecordNumber)
{
    std::vector<uint8_t> r(nSize, 0);
    std::copy_n("FILE", 4, r.begin());
    const uint32_t nStrides = nSize / 512;
    Wr16(r.data() + 4, 48);
    Wr16(r.data() + 6, static_cast<uint16_t>(nStrides + 1));
    Wr16(r.data() + 16, 1);
    uint32_t nFirst = (48 + 2 * (nStrides + 1) + 7) & ~7u;
    Wr16(r.data() + 20, static_cast<uint16_t>(nFirst));
    Wr16(r.data() + 22, nFlags);
    Wr32(r.data() + 28, nSize);
    Wr32(r.data() + 44, nRecordNumber);
    uint32_t nOff = nFirst;
    for (const auto& a : attrs) {
        std::copy(a.begin(), a.end(), r.begin() + nOff);
        nOff += static_cast<uint32_t>(a.size());
    }
    Wr32(r.data() + nOff, 0xFFFFFFFF);
    nOff += 8;
    Wr32(r.data() + 24, nOff);
    // Stride ends carry distinct data, then the update sequence is applied.
    for (uint32_t i = 0; i < nStrides; ++i) {
        if (512 * (i + 1) - 2 >= nOff)
            Wr16(r.data() + 512 * (i + 1) - 2, static_cast<uint16_t>(0xA000 + i));
    }
    Wr16(r.data() + 48, 0x0007);
    for (uint32_t i = 0; i < nStrides; ++i) {
        std::copy_n(r.begin() + 512 * (i + 1) - 2, 2, r.begin() + 48 + 2 * (i + 1));
        Wr16(r.data() + 512 * (i + 1) - 2, 0x0007);
    }
    return r;
}

namespace {

std::vector<ExpectedRecord> ReadRecords(const std::filesystem::path& p)
{
    std::vector<ExpectedRecord> out;
    std::ifstream f(p);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "R") {
            ExpectedRecord r;
            s >> r.nNumber;
            out.push_back(r);
        } else if (tag == "A" && !out.empty()) {
            ExpectedAttr a;
            std::string res;
            s >> a.nType >> a.strName >> res >> a.nSize;
            a.bResident = res == "R";
            out.back().attrs.push_back(a);
        } else if (tag == "C" && !out.empty() && !out.back().attrs.empty()) {
            int64_t c;
            while (s >> c)
                out.back().attrs.back().clusters.push_back(c);
            out.back().attrs.back().bHasClusters = true;
        }
    }
    return out;
}

} // namespace

std::vector<NtfsImage> LoadImages()
{
    std::vector<NtfsImage> out;
    for (const char* name : {"512-512", "frag", "512-1k", "512-4k", "512-64k", "4k-4k", "4k-64k"}) {
        NtfsImage img;
        img.strName = name;
        img.path = zxtest::FixturePath(std::string("ntfs-") + name + ".img");
        if (img.path.empty() || !std::filesystem::exists(img.path))
            continue;
        std::ifstream fi(img.path.string() + ".info");
        std::string line;
        while (std::getline(fi, line)) {
            auto eq = line.find('=');
            if (eq != std::string::npos)
                img.info[line.substr(0, eq)] = line.substr(eq + 1);
        }
        img.nSector = static_cast<uint32_t>(std::stoul(img.info["sector"]));
        std::ifstream fl(img.path.string() + ".ls");
        while (std::getline(fl, line))
            if (!line.empty())
                img.ls.push_back(line);
        img.records = ReadRecords(img.path.string() + ".records");
        out.push_back(img);
    }
    return out;
}

void UseImage(const std::filesystem::path& path, uint32_t nSector)
{
    ClearMftRunList();
    std::wstring list = path.wstring() + L"?sector=" + std::to_wstring(nSector);
    PlatSetImageDisks(list.c_str());
}

void UseNoDisks()
{
    ClearMftRunList();
    PlatSetImageDisks(L"");
}

} // namespace ntfstest

namespace ntfstest {

void FillFormatParam(NtfsFormatParam& p, int64_t nStart, int64_t nVolumeSectors, uint16_t nSpc,
                     const wchar_t* pszLabel)
{
    std::memset(&p, 0, sizeof(p));
    p.nDiskIndex = 0;
    p.nStartSector = nStart;
    p.nTotalSectors = nVolumeSectors;
    p.nHiddenSectors = static_cast<uint32_t>(nStart);
    std::wcsncpy(p.szLabel, pszLabel, 63);
    p.nSecPerClus = nSpc;
    p.nHeads = 255;
    p.nSecPerTrack = 63;
}

bool FormatImage(const std::filesystem::path& path, uint32_t nSector, uint64_t nImageSectors, int64_t nStart,
                 int64_t nVolumeSectors, uint16_t nSpc, const wchar_t* pszLabel, int* pError)
{
    zxtest::MakeSparseFile(path, nImageSectors * nSector);
    zxtest::ImageDiskList disks(zxtest::DiskEntry(path, "sector=" + std::to_string(nSector)));
    ClearMftRunList();
    NtfsFormatParam p;
    FillFormatParam(p, nStart, nVolumeSectors, nSpc, pszLabel);
    std::unique_ptr<IProgress> prg(CreateObjectPrg());
    bool bOk = GetObjectNts()->NtfsFormat(&p, prg.get());
    if (pError)
        *pError = prg->GetErrorCode();
    return bOk;
}

} // namespace ntfstest

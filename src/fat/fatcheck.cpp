#include "fat/fatcheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "engine/Include/diskhandle.h"
#include "engine/report/errcode.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "fat/fatboot.h"
#include "fat/fatresize.h"
#include "fat/fattable.h"
#include "ondisk/lebytes.h"

namespace fatcheck {

constexpr uint32_t kEntryBytes = 32;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrLongName = 0x0F;
constexpr uint16_t kMirrorOff = 0x0080;   // FAT32 extended flags: only the active FAT is used
constexpr uint32_t kCompareSectors = 2048;
constexpr size_t kMaxDepth = 4096;

class CFatCheck {
public:
    CFatCheck(const FatCheckRequest& req, IProgress* pProgress) : m_req(req), m_pProgress(pProgress) {}
    // 0, or the code with m_strWhy saying why.
    int Run();
    const std::string& Why() const { return m_strWhy; }

private:
    int Refuse(int nCode, const std::string& strWhy)
    {
        m_strWhy = strWhy;
        return nCode;
    }
    int CompareCopies();
    int WalkTree();
    // The entries of one folder run (nSectors at nSector) into the walk.
    int ReadFolder(int64_t nSector, uint32_t nSectors, std::vector<std::pair<uint32_t, bool>>& out);
    // Claims every cluster of a chain; false when one is claimed already.
    bool Claim(const std::vector<uint32_t>& chain, uint32_t* pShared);

    FatCheckRequest m_req;
    IProgress* m_pProgress;
    CDiskHandle m_disk;
    FatDbrInfo m_info{};
    uint32_t m_nBps = 512;
    uint32_t m_nClusters = 0;
    uint64_t m_nDataStart = 0;   // relative to the volume
    uint16_t m_nExtFlags = 0;
    std::vector<uint64_t> m_claimed;
    std::string m_strWhy;
};

int CFatCheck::Run()
{
    m_disk = CDiskHandle::Open(static_cast<uint32_t>(m_req.nDisk));
    if (!m_disk.IsOpen())
        return Refuse(ErrCode_Open, "the disk cannot be opened");
    m_nBps = std::max<uint32_t>(GetBytesPerSector(m_disk.Get()), 512);
    std::vector<uint8_t> boot(m_nBps);
    if (!ReadSectorFull(m_disk.Get(), boot.data(), static_cast<int64_t>(m_req.nStart), 1))
        return Refuse(ErrCode_Read, "its boot sector cannot be read");
    if (!FatReadDbr(boot.data(), &m_info) || !FatLayoutIsSane(m_info) || m_info.nBytesPerSector != m_nBps)
        return Refuse(ErrCode_VolumeErrors, "its boot sector describes no FAT volume of this disk");
    if (m_req.nPartSectors > 0 && m_info.nTotalSectors > m_req.nPartSectors)
        return Refuse(ErrCode_VolumeErrors, "the volume is larger than its partition");
    m_nClusters = FatDataClusters(m_info);
    const uint64_t nRootSectors = (static_cast<uint64_t>(m_info.nRootEntries) * kEntryBytes + m_nBps - 1) / m_nBps;
    m_nDataStart = m_info.nReservedSectors + static_cast<uint64_t>(m_info.nNumFats) * m_info.nSectorsPerFat +
                   nRootSectors;
    if (m_info.nFsType == FAT_FS_FAT32)
        m_nExtFlags = GetLe16(boot.data() + fatdbr::kExtFlags32);
    if (const int nCode = CompareCopies())
        return nCode;
    return WalkTree();
}

int CFatCheck::CompareCopies()
{
    if (m_info.nNumFats < 2 || (m_info.nFsType == FAT_FS_FAT32 && (m_nExtFlags & kMirrorOff)))
        return 0;
    // The bytes that hold entries 2 to the last cluster's; entries 0 and 1
    // carry the media byte and the dirty flags, which a system may keep in
    // the first copy only.
    uint64_t nFirstByte = 0, nEndByte = 0;
    const uint64_t nLast = static_cast<uint64_t>(m_nClusters) + 1;
    switch (m_info.nFsType) {
    case FAT_FS_FAT12:
        nFirstByte = 3;
        nEndByte = (nLast * 3) / 2 + 2;
        break;
    case FAT_FS_FAT16:
        nFirstByte = 4;
        nEndByte = (nLast + 1) * 2;
        break;
    default:
        nFirstByte = 8;
        nEndByte = (nLast + 1) * 4;
        break;
    }
    nEndByte = std::min<uint64_t>(nEndByte, static_cast<uint64_t>(m_info.nSectorsPerFat) * m_nBps);
    const uint64_t nFat0 = m_req.nStart + m_info.nFirstFatSector;
    std::vector<uint8_t> a, b;
    try {
        a.resize(static_cast<size_t>(kCompareSectors) * m_nBps);
        b.resize(a.size());
    } catch (const std::bad_alloc&) {
        return Refuse(ErrCode_NoMemory, "no memory to compare its FATs");
    }
    for (uint32_t k = 1; k < m_info.nNumFats; ++k) {
        const uint64_t nFatK = nFat0 + static_cast<uint64_t>(k) * m_info.nSectorsPerFat;
        for (uint64_t s = 0; s * m_nBps < nEndByte; s += kCompareSectors) {
            const uint32_t n = static_cast<uint32_t>(
                std::min<uint64_t>(kCompareSectors, (nEndByte + m_nBps - 1) / m_nBps - s));
            if (!ReadSectorFull(m_disk.Get(), a.data(), static_cast<int64_t>(nFat0 + s), static_cast<int32_t>(n)) ||
                !ReadSectorFull(m_disk.Get(), b.data(), static_cast<int64_t>(nFatK + s), static_cast<int32_t>(n)))
                return Refuse(ErrCode_Read, "its FATs cannot be read");
            const uint64_t nBase = s * m_nBps;
            const uint64_t nFrom = nFirstByte > nBase ? nFirstByte - nBase : 0;
            const uint64_t nTo = std::min<uint64_t>(static_cast<uint64_t>(n) * m_nBps, nEndByte - nBase);
            if (nFrom < nTo && std::memcmp(a.data() + nFrom, b.data() + nFrom, static_cast<size_t>(nTo - nFrom))) {
                uint64_t i = nFrom;
                while (i < nTo && a[i] == b[i])
                    ++i;
                char sz[160];
                std::snprintf(sz, sizeof(sz), "its FAT copies 1 and %u differ (first at byte %llu of the FAT)", k + 1,
                              static_cast<unsigned long long>(nBase + i));
                return Refuse(ErrCode_VolumeErrors, sz);
            }
            if (m_pProgress && m_pProgress->IsAborted())
                return Refuse(ErrCode_Cancelled, "the check was cancelled");
        }
    }
    return 0;
}

bool CFatCheck::Claim(const std::vector<uint32_t>& chain, uint32_t* pShared)
{
    for (uint32_t c : chain) {
        uint64_t& w = m_claimed[c / 64];
        const uint64_t bit = uint64_t(1) << (c % 64);
        if (w & bit) {
            *pShared = c;
            return false;
        }
        w |= bit;
    }
    return true;
}

int CFatCheck::ReadFolder(int64_t nSector, uint32_t nSectors, std::vector<std::pair<uint32_t, bool>>& out)
{
    std::vector<uint8_t> buf(static_cast<size_t>(nSectors) * m_nBps);
    if (!ReadSectorFull(m_disk.Get(), buf.data(), nSector, static_cast<int32_t>(nSectors)))
        return Refuse(ErrCode_Read, "a folder cannot be read");
    for (size_t off = 0; off + kEntryBytes <= buf.size(); off += kEntryBytes) {
        const uint8_t* e = &buf[off];
        if (e[0] == 0x00)
            return -1;   // the end of the folder
        if (e[0] == 0xE5 || e[11] == kAttrLongName || (e[11] & kAttrVolume))
            continue;
        if (e[0] == '.' && (e[1] == ' ' || (e[1] == '.' && e[2] == ' ')))
            continue;
        uint32_t c = GetLe16(e + 26);
        if (m_info.nFsType == FAT_FS_FAT32)
            c |= static_cast<uint32_t>(GetLe16(e + 20)) << 16;
        if (c == 0)
            continue;   // an empty file owns no cluster
        out.emplace_back(c, (e[11] & kAttrDirectory) != 0);
    }
    return 0;
}

int CFatCheck::WalkTree()
{
    try {
        m_claimed.assign((static_cast<uint64_t>(m_nClusters) + 2 + 63) / 64, 0);
    } catch (const std::bad_alloc&) {
        return Refuse(ErrCode_NoMemory, "no memory to walk its chains");
    }
    ClusList list;
    if (!list.Init(m_req.nDisk, m_req.nStart))
        return Refuse(ErrCode_VolumeErrors, "its FAT cannot be read");
    const uint32_t nSpc = m_info.nSecPerClus;
    const uint64_t nLimit = static_cast<uint64_t>(m_nClusters) + 2;
    // The folders still to read, with their depth: a folder is its chain's
    // runs; the FAT12/16 root its fixed sectors.
    struct Folder {
        std::vector<uint32_t> chain;
        size_t nDepth;
    };
    std::vector<Folder> stack;
    std::vector<std::pair<uint32_t, bool>> entries;
    auto chainOf = [&](uint32_t c, std::vector<uint32_t>& chain) -> int {
        char sz[160];
        if (c < 2 || c >= nLimit) {
            std::snprintf(sz, sizeof(sz), "a file names cluster %u, which is outside the volume", c);
            return Refuse(ErrCode_VolumeErrors, sz);
        }
        if (list.GetClusterCount(c) == 0) {
            if (list.GetErrorCode() == FAT_ERR_READ)
                return Refuse(ErrCode_Read, "its FAT cannot be read");
            std::snprintf(sz, sizeof(sz), "the chain from cluster %u meets a free, bad or foreign cluster or loops",
                          c);
            return Refuse(ErrCode_VolumeErrors, sz);
        }
        chain = list.GetChain();
        uint32_t nShared = 0;
        if (!Claim(chain, &nShared)) {
            std::snprintf(sz, sizeof(sz), "cluster %u belongs to two files or folders", nShared);
            return Refuse(ErrCode_VolumeErrors, sz);
        }
        return 0;
    };
    if (m_info.nFsType == FAT_FS_FAT32) {
        Folder root{{}, 0};
        if (const int nCode = chainOf(m_info.nRootCluster, root.chain))
            return nCode;
        stack.push_back(std::move(root));
    } else {
        const uint32_t nRootSectors = static_cast<uint32_t>(m_nDataStart - m_info.nReservedSectors -
                                                            static_cast<uint64_t>(m_info.nNumFats) *
                                                                m_info.nSectorsPerFat);
        const int64_t nRoot = static_cast<int64_t>(m_req.nStart + m_nDataStart - nRootSectors);
        entries.clear();
        const int nRead = ReadFolder(nRoot, nRootSectors, entries);
        if (nRead > 0)
            return nRead;
        for (const auto& [c, bDir] : entries) {
            Folder f{{}, 1};
            if (const int nCode = chainOf(c, f.chain))
                return nCode;
            if (bDir)
                stack.push_back(std::move(f));
        }
    }
    while (!stack.empty()) {
        Folder f = std::move(stack.back());
        stack.pop_back();
        if (f.nDepth >= kMaxDepth)
            return Refuse(ErrCode_VolumeErrors, "its folders nest too deep (a folder that holds itself)");
        if (m_pProgress && m_pProgress->IsAborted())
            return Refuse(ErrCode_Cancelled, "the check was cancelled");
        entries.clear();
        for (uint32_t c : f.chain) {
            const int64_t nSector = static_cast<int64_t>(m_req.nStart + m_nDataStart +
                                                         static_cast<uint64_t>(c - 2) * nSpc);
            const int nRead = ReadFolder(nSector, nSpc, entries);
            if (nRead > 0)
                return nRead;
            if (nRead < 0)
                break;
        }
        for (const auto& [c, bDir] : entries) {
            Folder child{{}, f.nDepth + 1};
            if (const int nCode = chainOf(c, child.chain))
                return nCode;
            if (bDir)
                stack.push_back(std::move(child));
        }
    }
    return 0;
}

} // namespace fatcheck

int FatCheckVolume(const FatCheckRequest& req, IProgress* pProgress, std::string* pWhy)
{
    fatcheck::CFatCheck check(req, pProgress);
    const int nCode = check.Run();
    if (nCode) {
        GetObjectLog()->Write("%s: The FAT volume at %llu of disk %d is not changed: %s (error %d).", ZX_LOC,
                              static_cast<unsigned long long>(req.nStart), req.nDisk, check.Why().c_str(), nCode);
        if (pProgress)
            pProgress->SetErrorCode(nCode);
    }
    if (pWhy)
        *pWhy = check.Why();
    return nCode;
}

int FatPlanResize(const FatResizePlanRequest& req, IProgress* pProgress)
{
    IProgress* p = pProgress;
    if (!p)
        return ErrCode_Param;
    FatResizeParam param{};
    param.nDiskIndex = req.nDisk;
    param.nStartSector = req.nStart;
    param.nOldTotalSectors = req.nOldSectors;
    param.nNewTotalSectors = req.nNewSectors;
    param.nOldSecPerClus = req.nOldSpc;
    param.nNewSecPerClus = req.nNewSpc;
    param.nFsType = FAT_FS_FAT32;
    const int nBefore = p->GetErrorCode();
    FatResizeEngine planner;
    if (planner.Plan(param, p))
        return 0;
    int nCode = p->GetErrorCode();
    if (nCode == 0 || nCode == nBefore)
        nCode = ErrCode_Param;
    GetObjectLog()->Write("%s: The FAT volume at %llu of disk %d is not resized from %llu to %llu sectors (error %d).",
                          ZX_LOC, static_cast<unsigned long long>(req.nStart), req.nDisk,
                          static_cast<unsigned long long>(req.nOldSectors),
                          static_cast<unsigned long long>(req.nNewSectors), nCode);
    p->SetErrorCode(nCode);
    return nCode;
}

#include "lostpart/lostpart.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "engine/Include/diskhandle.h"
#include "engine/core/fsrecog.h"
#include "engine/report/logfile.h"
#include "exfat/exfatboot.h"
#include "fat/fatboot.h"
#include "ntfs/ntfsdbr.h"
#include "ondisk/bootsig.h"
#include "ondisk/lebytes.h"
#include "platform/device.h"
#include "platform/diskioctl.h"

struct ScanPartListRec {
    std::vector<LostPartInfo> vecParts;
};

namespace {

constexpr uint32_t kSector = 512;
constexpr int kMaxDisk = 255;
// Bytes of a find that are none of the records' named fields, in the ext
// superblock and the swap header.
constexpr size_t kExtGroupNr = 90;
constexpr size_t kExtLabel = 120;
constexpr uint32_t kSwapPage = 4096;
constexpr size_t kSwapLastPage = 4;      // in the header at byte 1024 of the area
constexpr size_t kSwapLabel = 28;
constexpr uint8_t kExFatLabelEntry = 0x83;

std::atomic<bool> g_bRunning{false};
std::atomic<bool> g_bCancel{false};

// Sectors of one disk through a block cache: the quick search reads a few
// sectors at each place it looks, the full search every sector in turn.
class SectorReader {
public:
    SectorReader(HANDLE h, uint64_t nSectors, uint32_t nBlock) : m_h(h), m_nSectors(nSectors), m_nBlock(nBlock)
    {
        m_block.resize(static_cast<size_t>(nBlock) * kSector);
    }
    uint64_t Sectors() const { return m_nSectors; }
    // The sector's 512 bytes, or null when it lies outside the disk or cannot be read.
    const uint8_t* Get(uint64_t s)
    {
        if (s >= m_nSectors)
            return nullptr;
        if (s < m_nFirst || s >= m_nFirst + m_nCount) {
            const uint64_t nFirst = s - s % m_nBlock;
            const uint32_t nCount = static_cast<uint32_t>(std::min<uint64_t>(m_nBlock, m_nSectors - nFirst));
            if (!ReadSector(m_h, m_block.data(), static_cast<int64_t>(nFirst), static_cast<int32_t>(nCount))) {
                m_nCount = 0;
                return nullptr;
            }
            m_nFirst = nFirst;
            m_nCount = nCount;
        }
        return m_block.data() + (s - m_nFirst) * kSector;
    }

private:
    HANDLE m_h;
    uint64_t m_nSectors;
    uint32_t m_nBlock;
    std::vector<uint8_t> m_block;
    uint64_t m_nFirst = 0;
    uint32_t m_nCount = 0;
};

void CopyText(char* pDest, size_t nCap, const uint8_t* pSrc, size_t nLen)
{
    std::string s(reinterpret_cast<const char*>(pSrc), nLen);
    s = s.substr(0, s.find('\0'));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    std::snprintf(pDest, nCap, "%s", s.c_str());
}

LostPartInfo MakeFind(uint64_t nStart, uint64_t nSectors, uint32_t nKind, uint64_t nBackup)
{
    LostPartInfo f{};
    f.ullStart = nStart * kSector;
    f.ullSize = nSectors * kSector;
    f.nFsKind = nKind;
    f.nTableKind = LPT_PRIMARY;
    f.ullBackupBoot = nBackup * kSector;
    return f;
}

void SetLabel(LostPartInfo& f, const uint8_t* p, size_t n)
{
    CopyText(f.szLabel, sizeof f.szLabel, p, n);
    if (std::strcmp(f.szLabel, "NO NAME") == 0)
        f.szLabel[0] = 0;
    const size_t n2 = std::min(std::strlen(f.szLabel), sizeof f.szName - 1);
    std::memcpy(f.szName, f.szLabel, n2);
    f.szName[n2] = 0;
}

class Finder {
public:
    Finder(SectorReader& r, std::vector<LostPartInfo>& out) : m_r(r), m_out(out) {}

    // Everything that can start at sector s. Each look works on a copy of
    // the sector: the reader's block moves on as the others are read.
    void AtStart(uint64_t s)
    {
        uint8_t sec[kSector];
        if (!Copy(s, sec))
            return;
        if (std::memcmp(sec + ntfsboot::kOemId, "NTFS    ", 8) == 0)
            Ntfs(s, sec);
        if (HasBootSignature(sec) && (sec[0] == 0xEB || sec[0] == 0xE9))
            Fat(s, sec);
        if (ExFatHasSignature(sec))
            ExFat(s, sec);
        Ext(s);
        Swap(s);
    }
    // An NTFS volume whose last sector is s (its boot sector's copy).
    void AtEnd(uint64_t s)
    {
        uint8_t sec[kSector];
        if (Copy(s, sec) && std::memcmp(sec + ntfsboot::kOemId, "NTFS    ", 8) == 0)
            NtfsBackup(s, sec);
    }
    // A FAT32 volume whose sector 6 (the boot sector's copy) is s.
    void AtFatCopy(uint64_t s)
    {
        uint8_t sec[kSector];
        if (Copy(s, sec) && HasBootSignature(sec) && (sec[0] == 0xEB || sec[0] == 0xE9))
            FatBackup(s, sec);
    }

private:
    bool Copy(uint64_t s, uint8_t* pOut)
    {
        const uint8_t* p = m_r.Get(s);
        if (!p)
            return false;
        std::memcpy(pOut, p, kSector);
        return true;
    }
    bool NtfsAt(uint64_t s, NtfsDbrInfo* pInfo)
    {
        const uint8_t* p = m_r.Get(s);
        if (!p || !m_ntfs.IsValid(p))
            return false;
        m_ntfs.Parse(p, pInfo);
        return pInfo->nBytesPerSector == kSector;
    }
    bool MftAt(uint64_t nStart, const NtfsDbrInfo& info)
    {
        const uint64_t nSpc = DecodeSecPerClus(info.nSecPerClusCode);
        if (!nSpc || info.nMftLcn < 0)
            return false;
        const uint8_t* p = m_r.Get(nStart + static_cast<uint64_t>(info.nMftLcn) * nSpc);
        return p && std::memcmp(p, "FILE", 4) == 0;
    }
    void Ntfs(uint64_t s, const uint8_t*)
    {
        NtfsDbrInfo info{};
        if (!NtfsAt(s, &info) || info.nTotalSectors <= 0)
            return;
        const uint64_t nTotal = static_cast<uint64_t>(info.nTotalSectors);
        if (s + nTotal < m_r.Sectors() && MftAt(s, info))
            m_out.push_back(MakeFind(s, nTotal + 1, LPK_NTFS, 0));
    }
    void NtfsBackup(uint64_t s, const uint8_t*)
    {
        NtfsDbrInfo info{};
        if (!NtfsAt(s, &info) || info.nTotalSectors <= 0 || static_cast<uint64_t>(info.nTotalSectors) > s)
            return;
        const uint64_t nStart = s - static_cast<uint64_t>(info.nTotalSectors);
        NtfsDbrInfo first{};
        // A volume whose own boot sector is there is found by it.
        if (NtfsAt(nStart, &first) && first.nSerialNumber == info.nSerialNumber)
            return;
        if (MftAt(nStart, info))
            m_out.push_back(MakeFind(nStart, static_cast<uint64_t>(info.nTotalSectors) + 1, LPK_NTFS, s));
    }
    bool FatAt(uint64_t s, FatDbrInfo* pInfo)
    {
        const uint8_t* p = m_r.Get(s);
        if (!p || !FatReadDbr(p, pInfo) || !FatLayoutIsSane(*pInfo) || pInfo->nBytesPerSector != kSector)
            return false;
        return true;
    }
    // The first FAT begins with the media byte and ones.
    bool FatTableAt(uint64_t nStart, const FatDbrInfo& info, uint8_t nMedia)
    {
        const uint8_t* p = m_r.Get(nStart + info.nFirstFatSector);
        return p && p[0] == nMedia && p[1] == 0xFF && (info.nFsType == FAT_FS_FAT12 || p[2] == 0xFF);
    }
    void Fat(uint64_t s, const uint8_t* p)
    {
        FatDbrInfo info{};
        if (!FatAt(s, &info) || s + info.nTotalSectors > m_r.Sectors() || !FatTableAt(s, info, p[fatdbr::kMedia]))
            return;
        const uint32_t nKind = info.nFsType == FAT_FS_FAT32 ? LPK_FAT32 : info.nFsType == FAT_FS_FAT16 ? LPK_FAT16
                                                                                                       : LPK_FAT12;
        LostPartInfo f = MakeFind(s, info.nTotalSectors, nKind, 0);
        SetLabel(f, p + (nKind == LPK_FAT32 ? fatdbr::kLabel32 : fatdbr::kLabel1216), 11);
        m_out.push_back(f);
    }
    void FatBackup(uint64_t s, const uint8_t* p)
    {
        FatDbrInfo info{};
        if (!FatAt(s, &info) || info.nFsType != FAT_FS_FAT32 || info.nBackupBootSector != 6 || s < 6)
            return;
        const uint64_t nStart = s - 6;
        FatDbrInfo first{};
        if (FatAt(nStart, &first) || nStart + info.nTotalSectors > m_r.Sectors() ||
            !FatTableAt(nStart, info, p[fatdbr::kMedia]))
            return;
        LostPartInfo f = MakeFind(nStart, info.nTotalSectors, LPK_FAT32, s);
        SetLabel(f, p + fatdbr::kLabel32, 11);
        m_out.push_back(f);
    }
    void ExFat(uint64_t s, const uint8_t* p)
    {
        if (!ExFatHasSignature(p))
            return;
        // The backup region follows the main one: a copy is not a volume.
        const uint8_t* pBefore = s >= exfatboot::kRegionSectors ? m_r.Get(s - exfatboot::kRegionSectors) : nullptr;
        if (pBefore && ExFatHasSignature(pBefore))
            return;
        ExFatBootInfo info{};
        if (!ExFatParseBoot(p, &info) || info.nBytesPerSector != kSector || !info.nVolumeLength ||
            s + info.nVolumeLength > m_r.Sectors())
            return;
        LostPartInfo f = MakeFind(s, info.nVolumeLength, LPK_EXFAT, 0);
        // The label is an entry (type 0x83) of the root directory's first sector.
        const uint64_t nRoot = s + info.nHeapOffset + static_cast<uint64_t>(info.nRootCluster - 2) * info.nSecPerClus;
        const uint8_t* pRoot = info.nRootCluster >= 2 ? m_r.Get(nRoot) : nullptr;
        for (uint32_t e = 0; pRoot && e < kSector / 32; ++e) {
            const uint8_t* pEntry = pRoot + e * 32;
            if (pEntry[0] != kExFatLabelEntry)
                continue;
            uint8_t ascii[11] = {};
            const uint32_t nChars = std::min<uint32_t>(pEntry[1], 11);
            for (uint32_t c = 0; c < nChars; ++c) {
                const uint16_t w = GetLe16(pEntry + 2 + 2 * c);
                ascii[c] = static_cast<uint8_t>(w < 0x80 ? w : '?');
            }
            SetLabel(f, ascii, nChars);
            break;
        }
        m_out.push_back(f);
    }
    void Ext(uint64_t s)
    {
        const uint8_t* p2 = m_r.Get(s + 2);
        if (!p2 || GetLe16(p2 + extsb::kMagic) != extsb::kMagicValue)
            return;
        uint8_t super[extsb::kBytes];
        std::memcpy(super, p2, kSector);
        const uint8_t* p3 = m_r.Get(s + 3);
        if (!p3)
            return;
        std::memcpy(super + kSector, p3, kSector);
        ExtSuperblockInfo info{};
        if (!ProbeExtSuperblock(super, sizeof super, &info) || GetLe16(super + kExtGroupNr) != 0)
            return;
        const uint64_t nSectors = static_cast<uint64_t>(info.nBlocks) * info.nBlockSize / kSector;
        if (!nSectors || s + nSectors > m_r.Sectors())
            return;
        const uint32_t nKind = info.nFileSystem == FSys_Ext4 ? LPK_EXT4 : info.nFileSystem == FSys_Ext3 ? LPK_EXT3
                                                                                                          : LPK_EXT2;
        LostPartInfo f = MakeFind(s, nSectors, nKind, 0);
        SetLabel(f, super + kExtLabel, 16);
        m_out.push_back(f);
    }
    void Swap(uint64_t s)
    {
        const uint8_t* pEnd = m_r.Get(s + kSwapPage / kSector - 1);
        if (!pEnd)
            return;
        const bool bNew = std::memcmp(pEnd + kSector - 10, "SWAPSPACE2", 10) == 0;
        if (!bNew && std::memcmp(pEnd + kSector - 10, "SWAP-SPACE", 10) != 0)
            return;
        const uint8_t* pHead = m_r.Get(s + 2);
        if (!pHead)
            return;
        const uint64_t nPages = bNew ? static_cast<uint64_t>(GetLe32(pHead + kSwapLastPage)) + 1 : 0;
        const uint64_t nSectors = nPages * (kSwapPage / kSector);
        if (!nSectors || s + nSectors > m_r.Sectors())
            return;
        LostPartInfo f = MakeFind(s, nSectors, bNew ? LPK_SWAP : LPK_SWAP_OLD, 0);
        SetLabel(f, pHead + kSwapLabel, 16);
        m_out.push_back(f);
    }

    SectorReader& m_r;
    std::vector<LostPartInfo>& m_out;
    CNtfsDBR m_ntfs;
};

bool InExtents(uint64_t s, const std::vector<PartExtent>* pExtents)
{
    if (!pExtents)
        return false;
    for (const PartExtent& e : *pExtents)
        if (e.ullSectorCount && s >= e.ullFirstSector && s - e.ullFirstSector < e.ullSectorCount)
            return true;
    return false;
}

uint64_t DiskBytes(HANDLE h)
{
    GET_LENGTH_INFORMATION length{};
    DWORD dwReturned = 0;
    if (!PlatDeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &dwReturned) ||
        length.Length.QuadPart < 0)
        return 0;
    return static_cast<uint64_t>(length.Length.QuadPart);
}

} // namespace

int64_t DeviceNameNumber(const char* pszDevice)
{
    if (!pszDevice)
        return -1;
    const size_t n = std::strlen(pszDevice);
    size_t i = n;
    while (i > 0 && pszDevice[i - 1] >= '0' && pszDevice[i - 1] <= '9')
        --i;
    if (i == n || n - i > 9)
        return -1;
    int64_t v = 0;
    for (size_t k = i; k < n; ++k)
        v = v * 10 + (pszDevice[k] - '0');
    return v;
}

ScanDiskInfo* FindScanDisk(ScanDiskNode* pFirst, uint32_t nDisk)
{
    for (ScanDiskNode* p = pFirst; p; p = p->pNext)
        if (p->pDisk && DeviceNameNumber(p->pDisk->szDevice) == static_cast<int64_t>(nDisk))
            return p->pDisk;
    return nullptr;
}

ScanDiskNode* InitDiskList(int bGpt)
{
    ScanDiskNode* pFirst = nullptr;
    ScanDiskNode** ppLast = &pFirst;
    for (int n = 0; n <= kMaxDisk; ++n) {
        CDiskHandle h = CDiskHandle::Open(static_cast<uint32_t>(n));
        if (!h.IsOpen())
            continue;
        auto pDisk = std::make_unique<ScanDiskInfo>();
        std::memset(pDisk.get(), 0, sizeof(ScanDiskInfo));
        std::snprintf(pDisk->szDeviceText, sizeof pDisk->szDeviceText, "\\\\.\\PhysicalDrive%d", n);
        pDisk->szDevice = pDisk->szDeviceText;
        pDisk->ullTotalBytes = DiskBytes(h.Get());
        pDisk->dwBytesPerSector = GetBytesPerSector(h.Get());
        pDisk->nDisk = static_cast<uint32_t>(n);
        pDisk->bGpt = bGpt;
        auto* pNode = new ScanDiskNode{pDisk.release(), nullptr, nullptr};
        *ppLast = pNode;
        ppLast = &pNode->pNext;
    }
    return pFirst;
}

void DeleteDiskList(ScanDiskNode* pFirst)
{
    while (pFirst) {
        ScanDiskNode* pNext = pFirst->pNext;
        delete pFirst->pDisk;
        delete pFirst;
        pFirst = pNext;
    }
}

ScanPartList GetDiskCurPartList(ScanDiskInfo*)
{
    return new ScanPartListRec;
}

void DeletePartList(ScanPartList hList)
{
    delete hList;
}

void SearchCancel()
{
    if (g_bRunning)
        g_bCancel = true;
}

ScanPartList SearchLosePartition(ScanDiskInfo* pDisk, uint64_t ullFirst, uint64_t ullSectors, int nMode,
                                 ScanProgressCallback pfnCallback, const std::vector<PartExtent>* pExtents)
{
    auto* pList = new ScanPartListRec;
    g_bCancel = false;
    g_bRunning = true;
    ScanProgressInfo info{};
    info.ullTotal = ullSectors;
    auto report = [&](int nPercent, LostPartInfo* pFound) {
        info.nPercent = nPercent;
        info.pFound = pFound;
        if (pfnCallback)
            pfnCallback(&info);
        if (info.bCancel)
            g_bCancel = true;
    };
    CDiskHandle h = pDisk ? CDiskHandle::Open(pDisk->nDisk) : CDiskHandle();
    if (h.IsOpen() && pDisk->dwBytesPerSector == kSector) {
        const uint64_t nDiskSectors = pDisk->ullTotalBytes / kSector;
        const uint64_t nEnd = std::min(nDiskSectors, ullFirst + ullSectors);
        SectorReader reader(h.Get(), nDiskSectors, nMode ? 256 : 8);
        std::vector<LostPartInfo> finds;
        Finder finder(reader, finds);
        int nLastPercent = -1;
        std::set<std::pair<uint64_t, uint64_t>> reported;
        for (uint64_t s = ullFirst; s < nEnd && !g_bCancel; ++s) {
            if (nMode == 0) {
                // Where partitions start (track and MiB boundaries) and end.
                const bool bStart = s % 63 == 0 || s % 2048 == 0;
                const bool bEnd = (s + 1) % 63 == 0 || (s + 1) % 2048 == 0 || s + 1 == nDiskSectors;
                if (!bStart && !bEnd) {
                    // Jump to the next place worth a look.
                    continue;
                }
                if (InExtents(s, pExtents))
                    continue;
                if (bStart) {
                    finder.AtStart(s);
                    finder.AtFatCopy(s + 6);
                }
                if (bEnd)
                    finder.AtEnd(s);
            } else {
                finder.AtStart(s);
                finder.AtEnd(s);
                finder.AtFatCopy(s);
            }
            for (LostPartInfo& f : finds) {
                if (g_bCancel)
                    break;
                // One report per find of this search.
                if (!reported.insert({f.ullStart, f.nFsKind}).second)
                    continue;
                pList->vecParts.push_back(f);
                LostPartInfo copy = f;
                info.ullDone = s - ullFirst;
                report(static_cast<int>(std::min<uint64_t>(99, info.ullDone * 100 / std::max<uint64_t>(1, ullSectors))),
                       &copy);
            }
            finds.clear();
            const int nPercent = static_cast<int>(std::min<uint64_t>(99, (s - ullFirst) * 100 / std::max<uint64_t>(1, ullSectors)));
            if (nPercent != nLastPercent && !g_bCancel) {
                nLastPercent = nPercent;
                info.ullDone = s - ullFirst;
                report(nPercent, nullptr);
            }
        }
    } else if (pDisk) {
        GetObjectLog()->Write("%s: disk %u cannot be searched (not open, or not 512-byte sectors).", ZX_LOC,
                              pDisk->nDisk);
    }
    info.ullDone = ullSectors;
    info.bCancel = 0;
    report(100, nullptr);
    g_bRunning = false;
    g_bCancel = false;
    return pList;
}

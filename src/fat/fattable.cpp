#include "fat/fattable.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "engine/Include/DiskIO.h"
#include "fat/fatio.h"
#include "ondisk/lebytes.h"
#include "engine/report/logfile.h"
#include "platform/device.h"
#include "platform/sysinfo.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint32_t kWindowEntries = 0x100000;
// The bytes of a first look at a FAT32 table: 16384 entries.
constexpr uint64_t kFirstLookBytes = 64 * 1024;

std::atomic<uint64_t> g_nAvailMemoryForTest{0};

uint64_t AvailablePhysicalMemory()
{
    const uint64_t nFake = g_nAvailMemoryForTest.load();
    if (nFake != 0)
        return nFake;
    PlatMemoryStatus status{};
    if (!PlatGetMemoryStatus(&status))
        return 0;
    return status.ullAvailPhys;
}

// Sectors of the disk behind the handle; the most there can be when the
// disk cannot tell.
uint64_t DiskSectors(HANDLE h, uint32_t nSectorSize)
{
    GET_LENGTH_INFORMATION len{};
    DWORD dwReturned = 0;
    if (!PlatDeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &len, sizeof(len), &dwReturned) ||
        len.Length.QuadPart <= 0)
        return UINT64_MAX;
    return static_cast<uint64_t>(len.Length.QuadPart) / nSectorSize;
}

} // namespace

bool FatEntryInBuffer(const uint8_t* pBuf, size_t nBytes, int32_t nFsType, uint32_t nIndex, uint32_t* pValue)
{
    if (!pBuf)
        return false;
    switch (nFsType) {
    case FAT_FS_FAT32: {
        const uint64_t nOff = static_cast<uint64_t>(nIndex) * 4;
        if (nOff + 4 > nBytes)
            return false;
        *pValue = GetLe32(pBuf + nOff);
        return true;
    }
    case FAT_FS_FAT16: {
        const uint64_t nOff = static_cast<uint64_t>(nIndex) * 2;
        if (nOff + 2 > nBytes)
            return false;
        *pValue = GetLe16(pBuf + nOff);
        return true;
    }
    case FAT_FS_FAT12: {
        const uint64_t nOff = static_cast<uint64_t>(nIndex) * 3 / 2;
        if (nOff + 2 > nBytes)
            return false;
        const uint32_t nWord = GetLe16(pBuf + nOff);
        *pValue = (nIndex & 1) ? (nWord >> 4) : (nWord & 0xFFF);
        return true;
    }
    default:
        return false;
    }
}

bool FatIsEndMark(uint32_t nValue, int32_t nFsType)
{
    switch (nFsType) {
    case FAT_FS_FAT32:
        return nValue >= 0x0FFFFFF8;
    case FAT_FS_FAT16:
        return nValue >= 0xFFF8;
    case FAT_FS_FAT12:
        return nValue >= 0xFF8;
    default:
        return false;
    }
}

bool FatIsBadMark(uint32_t nValue, int32_t nFsType)
{
    switch (nFsType) {
    case FAT_FS_FAT32:
        return nValue == FAT32_BAD;
    case FAT_FS_FAT16:
        return nValue == FAT16_BAD;
    case FAT_FS_FAT12:
        return nValue == FAT12_BAD;
    default:
        return false;
    }
}

void ClusList::SetAvailableMemoryForTest(uint64_t nBytes)
{
    g_nAvailMemoryForTest.store(nBytes);
}

ClusList::ClusList() = default;

ClusList::ClusList(int32_t nDisk, uint64_t nStartSector)
{
    m_nDiskIndex = nDisk;
    m_nStartSector = nStartSector;
    ReadDbr();
}

ClusList::~ClusList()
{
    FreeFtable();
}

HANDLE ClusList::Disk()
{
    if (m_disk.IsOpen())
        return m_disk.Get();
    m_disk = CDiskHandle::Open(static_cast<uint32_t>(m_nDiskIndex));
    if (!m_disk.IsOpen()) {
        GetObjectLog()->Write("%s: Failed to open DISK(%d).", ZX_LOC, m_nDiskIndex);
        m_nErrorCode = FAT_ERR_OPEN_DISK;
        return INVALID_HANDLE_VALUE;
    }
    return m_disk.Get();
}

void ClusList::ClearWindow()
{
    m_window = FatWindow{};
}

int ClusList::Init(int32_t nDisk, uint64_t nStartSector)
{
    m_nDiskIndex = nDisk;
    m_nStartSector = nStartSector;
    m_nFsType = FAT_FS_UNKNOWN;
    m_bLooked = false;
    m_nFatStart = 0;
    FreeFtable();
    m_nErrorCode = 0;
    if (!ReadDbr()) {
        GetObjectLog()->Write("%s: Failed to initizlize.", ZX_LOC);
        return 0;
    }
    return 1;
}

int ClusList::ReadDbr()
{
    HANDLE hDisk = Disk();
    if (hDisk == INVALID_HANDLE_VALUE)
        return 0;
    FatDbrInfo info{};
    switch (FatReadVolumeBoot(hDisk, static_cast<int64_t>(m_nStartSector), &info)) {
    case FatBootRead::Ok:
        break;
    case FatBootRead::Unreadable:
        m_nErrorCode = FAT_ERR_READ;
        return 0;
    case FatBootRead::Invalid:
        m_nErrorCode = FAT_ERR_INVALID_DBR;
        return 0;
    }
    m_dbr = info;
    m_nFatStart = m_nStartSector + info.nFirstFatSector;
    m_nSectorsPerFat = info.nSectorsPerFat;
    m_nDataClusters = FatDataClusters(info);
    m_nFsType = info.nFsType;
    return 1;
}

int ClusList::ReadFtable(FatWindow* pWin, uint32_t nCluster, bool bFirstLook)
{
    if (!pWin)
        return 0;
    ++m_nLoadCount;
    HANDLE hDisk = Disk();
    if (hDisk == INVALID_HANDLE_VALUE)
        return 0;
    const uint32_t e = GetBytesPerSector(hDisk);
    const uint64_t n128 = 128 * kMiB / e;
    const uint64_t nEntries = static_cast<uint64_t>(m_nDataClusters) + 2;

    uint64_t nFirstSector = 0;  // relative to the FAT start
    const uint64_t nLookSectors = std::max<uint64_t>(kFirstLookBytes / e, 1);
    if (bFirstLook && m_nFsType == FAT_FS_FAT32 && m_nSectorsPerFat > nLookSectors) {
        nFirstSector = static_cast<uint64_t>(nCluster) * 4 / e;
        if (nFirstSector >= m_nSectorsPerFat) {
            GetObjectLog()->Write("%s: Invalid the cluster number.", ZX_LOC);
            m_nErrorCode = FAT_ERR_BROKEN_CHAIN;
            return 0;
        }
        pWin->nSectors = static_cast<uint32_t>(std::min<uint64_t>(nLookSectors, m_nSectorsPerFat - nFirstSector));
        pWin->nEntryCount = static_cast<int32_t>(static_cast<uint64_t>(pWin->nSectors) * e / 4);
        pWin->nFirstEntry = static_cast<uint32_t>(nFirstSector * e / 4);
    } else if (m_nFsType == FAT_FS_FAT12 || m_nFsType == FAT_FS_FAT16 || m_nSectorsPerFat < n128 ||
               AvailablePhysicalMemory() / e >= m_nSectorsPerFat + n128) {
        // The memory is asked last: only a large FAT32 table needs it.
        pWin->nFirstEntry = 0;
        pWin->nEntryCount = static_cast<int32_t>(std::min<uint64_t>(nEntries, INT32_MAX));
        pWin->nSectors = m_nSectorsPerFat;
    } else if (m_nFsType != FAT_FS_FAT32) {
        GetObjectLog()->Write("%s: The file system type invalid.", ZX_LOC);
        return 0;
    } else {
        nFirstSector = static_cast<uint64_t>(nCluster) * 4 / e;
        if (nFirstSector >= m_nSectorsPerFat) {
            GetObjectLog()->Write("%s: Invalid the cluster number.", ZX_LOC);
            m_nErrorCode = FAT_ERR_BROKEN_CHAIN;
            return 0;
        }
        const uint64_t nLeft = m_nSectorsPerFat - nFirstSector;
        if (nEntries >= kWindowEntries) {
            pWin->nSectors = static_cast<uint32_t>(std::min<uint64_t>(4 * kMiB / e, nLeft));
            pWin->nEntryCount = static_cast<int32_t>(kWindowEntries);
        } else {
            pWin->nSectors = static_cast<uint32_t>(nLeft);
            pWin->nEntryCount = static_cast<int32_t>(nEntries);
        }
        pWin->nFirstEntry = static_cast<uint32_t>(nFirstSector * e / 4);
    }

    // A boot sector may claim a table larger than the disk; only what the
    // disk holds is read, and only that much memory is taken.
    const uint64_t nDiskSectors = DiskSectors(hDisk, e);
    const uint64_t nFrom = m_nFatStart + nFirstSector;
    if (nFrom >= nDiskSectors) {
        GetObjectLog()->Write("%s: The FAT lies past the end of the disk.", ZX_LOC);
        m_nErrorCode = FAT_ERR_READ;
        return 0;
    }
    if (pWin->nSectors > nDiskSectors - nFrom)
        pWin->nSectors = static_cast<uint32_t>(nDiskSectors - nFrom);

    pWin->nBytes = static_cast<size_t>(pWin->nSectors) * e;
    pWin->pBuf = new (std::nothrow) uint8_t[pWin->nBytes];
    if (!pWin->pBuf) {
        pWin->nBytes = 0;
        GetObjectLog()->Write("%s: No sufficient memory.", ZX_LOC);
        m_nErrorCode = FAT_ERR_NO_MEMORY;
        return 0;
    }
    std::memset(pWin->pBuf, 0, pWin->nBytes);

    const uint32_t nPiece = static_cast<uint32_t>(8 * kMiB / e);
    for (uint32_t nDone = 0; nDone < pWin->nSectors;) {
        const uint32_t nCount = std::min(nPiece, pWin->nSectors - nDone);
        if (!ReadSector(hDisk, pWin->pBuf + static_cast<size_t>(nDone) * e,
                        static_cast<int64_t>(m_nFatStart + nFirstSector + nDone), static_cast<int32_t>(nCount))) {
                GetObjectLog()->Write("%s: Failed to read sector!", ZX_LOC);
            m_nErrorCode = FAT_ERR_READ;
            return 0;
        }
        nDone += nCount;
    }
    return 1;
}

void ClusList::FreeFtable()
{
    DropWindow();
    m_disk.Reset();
}

void ClusList::DropWindow()
{
    delete[] m_window.pBuf;
    ClearWindow();
}

uint32_t ClusList::GetFatEntry(const FatWindow* pWin, uint32_t nCluster)
{
    if (!pWin || !pWin->pBuf) {
        GetObjectLog()->Write("%s: Invalid the buffer.", ZX_LOC);
        return 0;
    }
    if (m_nFsType != FAT_FS_FAT12 && m_nFsType != FAT_FS_FAT16 && m_nFsType != FAT_FS_FAT32) {
        GetObjectLog()->Write("%s: Invalid the type of file system.", ZX_LOC);
        return 0;
    }
    if (nCluster < pWin->nFirstEntry)
        return 0;
    uint32_t nValue = 0;
    if (!FatEntryInBuffer(pWin->pBuf, pWin->nBytes, m_nFsType, nCluster - pWin->nFirstEntry, &nValue))
        return 0;
    // The top four bits of a FAT32 entry are reserved: they carry no part of
    // the next cluster and must not turn a link into an end mark.
    if (m_nFsType == FAT_FS_FAT32)
        nValue &= FAT32_ENTRY_MASK;
    return nValue;
}

int ClusList::InitClusterList(uint32_t nFirstCluster)
{
    m_vecChain.clear();
    m_vecChain.push_back(nFirstCluster);
    uint32_t c = nFirstCluster;
    const uint64_t nLimit = static_cast<uint64_t>(m_nDataClusters) + 2;
    for (;;) {
        const bool bOutside = !m_window.pBuf || c < m_window.nFirstEntry ||
                              static_cast<uint64_t>(c) >= static_cast<uint64_t>(m_window.nFirstEntry) +
                                                              static_cast<uint64_t>(m_window.nEntryCount);
        // FAT32 moves its window along the chain; FAT12/16 load the whole
        // table once, so their chains can be walked too.
        if ((m_nFsType == FAT_FS_FAT32 && bOutside) || !m_window.pBuf) {
            const bool bFirstLook = !m_window.pBuf && !m_bLooked;
            m_bLooked = true;
            DropWindow();
            if (!ReadFtable(&m_window, c, bFirstLook)) {
                GetObjectLog()->Write("%s: ReadFtable failed.", ZX_LOC);
                return 0;
            }
        }
        c = GetFatEntry(&m_window, c);
        if (c == 0) {
            GetObjectLog()->Write("%s: Invalid the cluster number.", ZX_LOC);
            m_nErrorCode = FAT_ERR_BROKEN_CHAIN;
            return 0;
        }
        if (FatIsBadMark(c, m_nFsType)) {
            GetObjectLog()->Write("%s: The bad cluster be found in the cluster chain.", ZX_LOC);
            m_nErrorCode = FAT_ERR_BAD_CLUSTER;
            return 0;
        }
        if (FatIsEndMark(c, m_nFsType))
            return 1;
        if (c < 2 || c >= nLimit) {
            GetObjectLog()->Write("%s: The cluster chain can not end.", ZX_LOC);
            m_nErrorCode = FAT_ERR_BROKEN_CHAIN;
            return 0;
        }
        // A chain cannot hold more clusters than the volume has: one that
        // does has looped back onto itself.
        if (m_vecChain.size() >= m_nDataClusters) {
            GetObjectLog()->Write("%s: The cluster chain loops and can not end.", ZX_LOC);
            m_nErrorCode = FAT_ERR_BROKEN_CHAIN;
            return 0;
        }
        m_vecChain.push_back(c);
    }
}

uint32_t ClusList::GetClusterCount(uint32_t nFirstCluster)
{
    if (m_nFatStart == 0 || m_nFsType == FAT_FS_UNKNOWN) {
        GetObjectLog()->Write("%s: Get a invalid FAT.", ZX_LOC);
        return 0;
    }
    if (nFirstCluster <= 1) {
        GetObjectLog()->Write("%s: Invalid the cluster number.", ZX_LOC);
        return 0;
    }
    if (!InitClusterList(nFirstCluster)) {
        GetObjectLog()->Write("%s: InitClusterList failed in GetClusterCount.", ZX_LOC);
        return 0;
    }
    return static_cast<uint32_t>(m_vecChain.size());
}

uint32_t ClusList::GetCluster(uint32_t nIndex)
{
    if (nIndex >= m_vecChain.size()) {
        GetObjectLog()->Write("%s: The index invalid.", ZX_LOC);
        return 0;
    }
    return m_vecChain[nIndex];
}

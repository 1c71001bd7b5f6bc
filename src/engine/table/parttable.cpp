/*
 * Lists the partitions of an MBR disk one per call, first those in the MBR and then the logical
 * ones in the chain of extended boot records. The order is OpenQueryTable, ReadMbr until it
 * returns 0, QueryExtTableNextItem until it returns 0, then CloseDisk. ReadMbr must run to its end
 * first, because it passes over the extended entry and notes there where the chain begins. The
 * position of both walks lives in the object, so a new listing needs a new opening.
 */
#include "engine/table/parttable.h"

#include <algorithm>
#include <cwchar>

#include "engine/Include/DiskIO.h"
#include "engine/report/logfile.h"
#include "ondisk/mbrformat.h"
#include "platform/device.h"

namespace {

// The MBR is read as one block from byte 0, whatever the sector size.
constexpr DWORD MBR_READ_BYTES = 16384;
// Extended boot records followed per opening; one more ends the walk.
constexpr uint32_t MAX_CHAIN_COUNT = 100;

} // namespace

CPartTable::~CPartTable()
{
    // Release does not close: callers close first. A handle left open is
    // still given back rather than leaked.
    if (m_hDisk != INVALID_HANDLE_VALUE && m_hDisk != nullptr)
        PlatCloseHandle(m_hDisk);
}

void CPartTable::Release()
{
    delete this;
}

int CPartTable::OpenQueryTable(int32_t nDiskIndex)
{
    // Closing first drops the walk state and cached MBR of an earlier disk, so one object can be
    // opened again and again.
    CloseDisk();
    if (nDiskIndex < 0)
        return 0;
    m_hDisk = OpenDisk(static_cast<uint32_t>(nDiskIndex));
    // When OpenDisk gives no handle, the disk is tried once more by its device path, for reading
    // only.
    if (m_hDisk == INVALID_HANDLE_VALUE || m_hDisk == nullptr) {
        wchar_t szName[40];
        std::swprintf(szName, 40, L"\\\\.\\PhysicalDrive%d", nDiskIndex);
        m_hDisk = PlatCreateFile(szName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL);
    }
    if (m_hDisk == INVALID_HANDLE_VALUE || m_hDisk == nullptr) {
        m_hDisk = INVALID_HANDLE_VALUE;
        return 0;
    }
    GET_LENGTH_INFORMATION length {};
    DWORD dwReturned = 0;
    // A failed length query does not fail the opening. The total stays 0, which turns off the
    // checks against the end of the disk and leaves only the 32-bit limit.
    if (PlatDeviceIoControl(m_hDisk, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof(length),
                            &dwReturned) &&
        dwReturned >= sizeof(length) && length.Length.QuadPart > 0)
        m_nTotalSectors = length.Length.QuadPart / SectorSize();
    return 1;
}

uint32_t CPartTable::SectorSize()
{
    DISK_GEOMETRY geo {};
    DWORD dwReturned = 0;
    // A failed query or an implausibly small size falls back to 512, which also keeps a zero out
    // of the division in OpenQueryTable.
    if (!PlatDeviceIoControl(m_hDisk, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geo, sizeof(geo), &dwReturned) ||
        dwReturned < sizeof(geo) || geo.BytesPerSector < MBR_SECTOR_BYTES)
        return 512;
    return geo.BytesPerSector;
}

// Returns 0 to end the chain, which no real link needs because sector 0 holds the MBR itself. On a
// disk of 1000 sectors, 999 passes and 1000 is refused.
uint32_t CPartTable::CheckedChainSector(uint64_t nSector)
{
    if (nSector > UINT32_MAX || (m_nTotalSectors > 0 && nSector >= static_cast<uint64_t>(m_nTotalSectors))) {
        GetObjectLog()->Write("%s: Extended boot record at sector %llu lies outside the disk; the chain ends here.",
                              ZX_LOC, static_cast<unsigned long long>(nSector));
        return 0;
    }
    return static_cast<uint32_t>(nSector);
}

int CPartTable::ReadMbr(PartTableEntry* pEntry)
{
    // The block is kept until CloseDisk, so the repeated calls read the disk once. A failed read
    // leaves it empty, and the next call tries again.
    if (m_vecMbr.empty()) {
        std::vector<uint8_t> buf(MBR_READ_BYTES, 0);
        DWORD dwRead = 0;
        if (!PlatSetFilePointerEx(m_hDisk, 0, nullptr, FILE_BEGIN) ||
            !PlatReadFile(m_hDisk, buf.data(), MBR_READ_BYTES, &dwRead) || dwRead < MBR_SECTOR_BYTES) {
            GetObjectLog()->Write("%s: Read MBR to fail.", ZX_LOC);
            return 0;
        }
        m_vecMbr = std::move(buf);
    }
    const std::vector<uint8_t>& buf = m_vecMbr;
    if (!HasBootSignature(buf.data()))
        return 0;
    while (m_nMbrPos < static_cast<int32_t>(MBR_ENTRY_COUNT)) {
        PartTableEntry e = MbrDecodeEntry(buf.data(), static_cast<size_t>(m_nMbrPos));
        // The position moves on before the entry is judged, so skipped and returned entries alike
        // are passed. With slots data, extended, empty, data, the calls return slot 0, then slot
        // 3, then 0.
        ++m_nMbrPos;
        if (e.nType == MBR_TYPE_EMPTY)
            continue;
        if (MbrIsLinkType(e.nType)) {
            // Every link in the chain counts from this sector, so it must stay fixed while
            // m_nNextEbr moves along.
            m_nExtendedBase = e.nLba;
            m_nNextEbr = CheckedChainSector(e.nLba);
            continue;
        }
        *pEntry = e;
        return 1;
    }
    return 0;
}

// On success *pStart is the absolute first sector, while pEntry->nLba stays relative to its boot
// record. Callers need *pStart to find the partition.
int CPartTable::QueryExtTableNextItem(PartTableEntry* pEntry, uint32_t* pStart)
{
    const uint32_t nSize = SectorSize();
    std::vector<uint8_t> sec(nSize, 0);
    for (;;) {
        *pStart = m_nNextEbr;
        if (m_nNextEbr == 0)
            return 0;
        const uint32_t nEbr = m_nNextEbr;
        // A link back to a record already read would replay the chain: stop
        // at once and trust nothing behind it.
        if (std::find(m_vecVisited.begin(), m_vecVisited.end(), nEbr) != m_vecVisited.end()) {
            m_nNextEbr = 0;
            m_nChainCount = 0;
            GetObjectLog()->Write("%s: Partition table is a loop", ZX_LOC);
            return 0;
        }
        if (!PlatSetFilePointerEx(m_hDisk, static_cast<LONGLONG>(uint64_t(nEbr) * nSize), nullptr, FILE_BEGIN)) {
            GetObjectLog()->Write("%s: Set file pointer to fail in QueryExtTableNextItem.", ZX_LOC);
            return 0;
        }
        DWORD dwRead = 0;
        if (!PlatReadFile(m_hDisk, sec.data(), nSize, &dwRead) || dwRead != nSize) {
            GetObjectLog()->Write("%s: Read file to fail in QueryExtTableNextItem.", ZX_LOC);
            return 0;
        }
        EbrContents ebr;
        if (!MbrDecodeEbr(sec.data(), &ebr))
            return 0;
        // Cleared before the link is looked at, so a record without one ends the chain. The read
        // failures above return earlier and leave the position on the same record.
        m_nNextEbr = 0;
        bool bLogical = ebr.bHasLogical;
        if (bLogical) {
            // A logical partition counts from its own record, a link from the extended base. With
            // base 2048 and a record at 206848, a logical nLba of 2048 gives 208896, and a link of
            // 409600 gives 411648. The sums are 64-bit so that they cannot wrap before the range
            // check.
            uint64_t nAbsolute = uint64_t(nEbr) + ebr.logical.nLba;
            if (nAbsolute > UINT32_MAX || (m_nTotalSectors > 0 && nAbsolute >= static_cast<uint64_t>(m_nTotalSectors))) {
                GetObjectLog()->Write("%s: Logical partition of the extended boot record at sector %u starts at "
                                      "sector %llu, outside the disk; it is left out.",
                                      ZX_LOC, nEbr, static_cast<unsigned long long>(nAbsolute));
                // Only this partition is dropped; the record's link is still followed.
                bLogical = false;
            } else {
                *pStart = static_cast<uint32_t>(nAbsolute);
                *pEntry = ebr.logical;
            }
        }
        if (ebr.bHasLink)
            m_nNextEbr = CheckedChainSector(uint64_t(ebr.nLinkLba) + m_nExtendedBase);
        // The visited list already stops true loops. This bounds a long chain of different
        // records, and records that hold only a link count too.
        if (m_nChainCount > MAX_CHAIN_COUNT) {
            m_nChainCount = 0;
            m_nNextEbr = 0;
            GetObjectLog()->Write("%s: Partition table is a loop", ZX_LOC);
            return 0;
        }
        ++m_nChainCount;
        m_vecVisited.push_back(nEbr);
        if (bLogical)
            return 1;
        // A link that was refused has left m_nNextEbr at 0, so the next pass ends at the top of
        // the loop.
        if (!ebr.bHasLink)
            return 0;
        // A record holding only a link: go on with the next one.
    }
}

// Works without an open handle too, which OpenQueryTable relies on when it calls this first.
int CPartTable::CloseDisk()
{
    if (m_hDisk != INVALID_HANDLE_VALUE && m_hDisk != nullptr)
        PlatCloseHandle(m_hDisk);
    m_hDisk = INVALID_HANDLE_VALUE;
    m_nExtendedBase = 0;
    m_nNextEbr = 0;
    m_nMbrPos = 0;
    m_nChainCount = 0;
    m_nTotalSectors = 0;
    m_vecVisited.clear();
    m_vecMbr.clear();
    return 0;
}

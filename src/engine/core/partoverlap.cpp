// Overlap between table entries: one entry's extent reaching into the
// extent of the entry after it (a logical entry's extent starts at its
// extended boot record). Tested on the manager's list and on the disk's own
// tables, and repaired on disk by shrinking an entry to its file system.
#include <algorithm>
#include <vector>

#include "engine/fs/fstable.h"
#include "engine/report/logfile.h"
#include "ondisk/mbrformat.h"
#include "engine/core/partmgr.h"

int CPartMgr::FindTableOverlap(int64_t* pAmount)
{
    if (pAmount)
        *pAmount = 0;
    SortByStart();
    int64_t nEnd = 0;
    for (IPart* pPart : m_vecParts) {
        if (pPart->GetSystemId() == 0)
            continue;
        int64_t nExtent = pPart->IsPrimary() ? pPart->GetStartSector() : pPart->GetStartSector() - pPart->GetRelativeSector();
        if (nExtent < nEnd) {
            if (pAmount)
                *pAmount = nEnd - nExtent;
            return 1;
        }
        nEnd = pPart->GetStartSector() + pPart->GetEntryTotalSector();
    }
    return 0;
}

int CPartMgr::CorrectPartOverlap()
{
    SortByStart();
    IPart* pPrev = nullptr;
    for (IPart* pPart : m_vecParts) {
        if (pPart->GetSystemId() == 0)
            continue;
        int64_t nExtent = pPart->IsPrimary() ? pPart->GetStartSector() : pPart->GetStartSector() - pPart->GetRelativeSector();
        if (pPrev && nExtent < pPrev->GetStartSector() + pPrev->GetEntryTotalSector()) {
            // NTFS keeps its backup boot sector in the sector after the file system.
            int64_t nRepair = pPrev->GetTotalSector() + FsEntryExtra(pPrev->GetFileSystem());
            int64_t nTableSector = pPrev->IsPrimary() ? 0 : pPrev->GetStartSector() - pPrev->GetRelativeSector();
            if (!_CorrectPartOverlap(m_pDisk, nTableSector, nRepair, pPrev->GetStartSector(), pPrev->IsPrimary())) {
                GetObjectLog()->Write("%s: Failed to _CorrectPartOverlap.", ZX_LOC);
                return 0;
            }
            pPrev->SetEntryTotalSector(nRepair);
        }
        pPrev = pPart;
    }
    return 1;
}

int CPartMgr::_CorrectPartOverlap(IDisk* pDisk, int64_t nTableSector, int64_t nNewCount, int64_t nPrimaryStart,
                                  int bPrimary)
{
    if (!pDisk)
        return 0;
    uint32_t nSize = pDisk->GetBytesPerSector();
    std::vector<uint8_t> sec(nSize < MBR_SECTOR_BYTES ? MBR_SECTOR_BYTES : nSize, 0);
    if (!pDisk->ReadSector(sec.data(), nTableSector, 1)) {
        GetObjectLog()->Write("%s: Failed to ReadSector in _CorrectPartOverlap.", ZX_LOC);
        return 0;
    }
    for (size_t i = 0; i < MBR_ENTRY_COUNT; ++i) {
        PartTableEntry e = MbrDecodeEntry(sec.data(), i);
        if (e.nType == MBR_TYPE_EMPTY || MbrIsLinkType(e.nType))
            continue;
        if (bPrimary && e.nLba != static_cast<uint32_t>(nPrimaryStart))
            continue;
        if (nNewCount < 0 || nNewCount > UINT32_MAX || e.nCount == static_cast<uint32_t>(nNewCount))
            return 0;
        e.nCount = static_cast<uint32_t>(nNewCount);
        MbrEncodeEntry(e, sec.data(), i);
        if (!pDisk->WriteSector(sec.data(), nTableSector, 1)) {
            GetObjectLog()->Write("%s: Failed to WriteSector in _CorrectPartOverlap.", ZX_LOC);
            return 0;
        }
        return 1;
    }
    return 0;
}

int CPartMgr::IsPartOverlap(int64_t nStartSector, int64_t nSectors)
{
    struct Extent {
        uint32_t nStart;
        uint32_t nExtentStart;
        uint32_t nCount;
    };
    IPartTable* pTable = CreateObjectPartTable();
    if (!pTable || !m_pDisk || !pTable->OpenQueryTable(m_pDisk->GetDiskIndex())) {
        GetObjectLog()->Write("%s: Failed to OpenQueryTable in IsPartOverlap.", ZX_LOC);
        if (pTable)
            pTable->Release();
        return 0;
    }
    std::vector<Extent> vec;
    PartTableEntry e {};
    while (pTable->ReadMbr(&e))
        vec.push_back({e.nLba, e.nLba, e.nCount});
    uint32_t nStart = 0;
    while (pTable->QueryExtTableNextItem(&e, &nStart))
        vec.push_back({nStart, nStart - e.nLba, e.nCount});
    pTable->CloseDisk();
    pTable->Release();

    std::stable_sort(vec.begin(), vec.end(), [](const Extent& a, const Extent& b) { return a.nStart < b.nStart; });
    for (size_t i = 1; i < vec.size(); ++i) {
        const Extent& prev = vec[i - 1];
        // In 64 bits: an entry near the 32-bit limit must not wrap round to look small.
        uint64_t nPrevEnd = uint64_t(prev.nStart) + prev.nCount;
        if (vec[i].nExtentStart < nPrevEnd && prev.nStart == static_cast<uint64_t>(nStartSector) &&
            prev.nCount == static_cast<uint64_t>(nSectors))
            return 1;
    }
    return 0;
}

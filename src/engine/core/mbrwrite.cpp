// Writing an MBR disk's layout back: through the system's classic drive
// layout call, or sector by sector with the CHS fields composed here. Both
// give one shape: primaries in the MBR, one extended partition (type 0x0F)
// from the first logical's boot record to the last logical's last sector,
// and one extended boot record per logical partition with a link to the next.
#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "engine/winsvc/vol.h"
#include "engine/report/logfile.h"
#include "ondisk/mbrformat.h"
#include "engine/core/layoutcheck.h"
#include "engine/core/partmgr.h"
#include "platform/device.h"

namespace {

// Classic layout: the header, 4 + 4 x logicals entries, and one spare entry.
constexpr size_t CLASSIC_SPARE_BYTES = 32;
// The classic layout read back after writing.
constexpr DWORD CLASSIC_LAYOUT_BYTES = 16424;

// nFirst is the absolute first sector and feeds only the CHS fields, while nLba is stored as given
// and may be relative. A logical partition of 1000 sectors at sector 2063, 63 behind its boot
// record, stores 63 as its address but gets CHS values for sectors 2063 and 3062.
PartTableEntry MakeEntry(IDisk* pDisk, uint8_t nBoot, uint8_t nType, int64_t nFirst, int64_t nCount, int64_t nLba)
{
    PartTableEntry e {};
    e.nBoot = nBoot;
    e.nType = nType;
    // These casts would cut larger values, so the entries must have passed CollectMbrEntries
    // first.
    e.nLba = static_cast<uint32_t>(nLba);
    e.nCount = static_cast<uint32_t>(nCount);
    int64_t nCylinders = 0;
    uint32_t nHeads = 0, nSectorsPerTrack = 0;
    int32_t bNotFixed = 0;
    pDisk->GetGeometry(&nCylinders, &nHeads, &nSectorsPerTrack, &bNotFixed);
    MbrEncodeChs(static_cast<uint64_t>(nFirst), nCylinders, nHeads, nSectorsPerTrack, e.chsStart);
    MbrEncodeChs(static_cast<uint64_t>(nFirst + nCount - 1), nCylinders, nHeads, nSectorsPerTrack, e.chsEnd);
    return e;
}

// The partitions of two classic layouts (empty slots and links left out).
bool SameClassicPartitions(const std::vector<PARTITION_INFORMATION>& a, const std::vector<PARTITION_INFORMATION>& b)
{
    // Sorting makes the comparison independent of slot order. Only offset, length and type count;
    // partition numbers, boot flags and hidden sectors may differ.
    auto parts = [](const std::vector<PARTITION_INFORMATION>& v) {
        std::vector<std::tuple<int64_t, int64_t, uint8_t>> out;
        for (const PARTITION_INFORMATION& pi : v)
            if (pi.PartitionType != 0 && !MbrIsLinkType(pi.PartitionType))
                out.emplace_back(pi.StartingOffset.QuadPart, pi.PartitionLength.QuadPart, pi.PartitionType);
        std::sort(out.begin(), out.end());
        return out;
    };
    return parts(a) == parts(b);
}

} // namespace

// Keeps the list's order and leaves out regions of type 0, which are free space. On false the
// vector is still filled, but its entries must not be written.
bool CPartMgr::CollectMbrEntries(std::vector<IPart*>* pEntries)
{
    pEntries->clear();
    for (IPart* pPart : m_vecParts)
        if (pPart->GetSystemId() != 0)
            pEntries->push_back(pPart);
    // An MBR entry holds 32-bit values: a partition beyond them would be
    // written truncated, pointing at other data.
    const std::wstring strWhy = MbrEntriesRefusal(*pEntries);
    if (!strWhy.empty()) {
        GetObjectLog()->Write("%s: Disk %d: %ls", ZX_LOC, m_pDisk ? m_pDisk->GetDiskIndex() : -1, strWhy.c_str());
        return false;
    }
    return true;
}

// Both MBR writers call this after everything is composed and before their first write, so a false
// here leaves the table on disk as it was.
bool CPartMgr::FlushBeforeTable()
{
    // A cut that kept the table and lost the disk's cache would leave a
    // partition naming a volume that was never written whole.
    if (PlatFlushFileBuffers(m_pDisk->GetHandle()))
        return true;
    GetObjectLog()->Write("%s: Disk %d could not be flushed before its table; the table is not written.", ZX_LOC,
                          m_pDisk->GetDiskIndex());
    return false;
}

// The template matters only to a GPT disk, and the first argument is not used.
int CPartMgr::UpdatePartTable(int, IPart* pTemplate)
{
    if (!m_pDisk)
        return 0;
    // The MBR writer depends on this order: it takes the end of the extended partition from the
    // last logical and links each logical to the one after it.
    SortTableEntries();
    if (m_pDisk->IsGpt())
        return WriteGptLayout(pTemplate);
    return WriteMbrLayout();
}

// Composes the whole layout in memory and hands it over in one call. Slots 0 to 3 are the MBR's
// table, and slots 4 + 4m to 7 + 4m are the boot record of logical m. It does not sort, so the
// order of m_vecParts decides which slot a partition gets. A return of 0 can also come after the
// system took the layout, when the check at the end fails.
int CPartMgr::WriteMbrLayout()
{
    std::vector<IPart*> vecEntries;
    if (!CollectMbrEntries(&vecEntries))
        return 0;
    std::vector<IPart*> vecPrimaries, vecLogicals;
    for (IPart* pPart : vecEntries)
        (pPart->IsPrimary() ? vecPrimaries : vecLogicals).push_back(pPart);
    const size_t L = vecLogicals.size();
    const int64_t nSectorSize = m_pDisk->GetBytesPerSector() ? m_pDisk->GetBytesPerSector() : 512;

    const size_t nFirst = offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry);
    // Four slots for the MBR and four for each logical: two logicals give 12.
    const size_t nCount = 4 + 4 * L;
    std::vector<uint8_t> buf(nFirst + nCount * sizeof(PARTITION_INFORMATION) + CLASSIC_SPARE_BYTES, 0);
    std::vector<PARTITION_INFORMATION> slots(nCount);
    for (PARTITION_INFORMATION& pi : slots) {
        std::memset(&pi, 0, sizeof(pi));
        // Set on empty slots as well, so that entries which are now unused are rewritten too.
        pi.RewritePartition = 1;
    }
    // The system call takes bytes, not sectors: with 512-byte sectors a start of 2048 becomes
    // offset 1048576.
    auto fill = [&](PARTITION_INFORMATION& pi, IPart* pPart, DWORD nNumber, bool bBoot) {
        pi.StartingOffset.QuadPart = pPart->GetStartSector() * nSectorSize;
        pi.PartitionLength.QuadPart = pPart->GetEntryTotalSector() * nSectorSize;
        pi.HiddenSectors = static_cast<DWORD>(pPart->GetRelativeSector());
        pi.PartitionNumber = nNumber;
        pi.PartitionType = pPart->GetSystemId();
        pi.BootIndicator = bBoot ? 1 : 0;
        pi.RecognizedPartition = 1;
    };
    // Numbers run through the primaries and on into the logicals: two of each get 1, 2 and 3, 4.
    // The extended partition and the links keep number 0.
    DWORD nNumber = 0;
    for (size_t i = 0; i < vecPrimaries.size(); ++i)
        fill(slots[i], vecPrimaries[i], ++nNumber, vecPrimaries[i]->IsActive() != 0);
    for (size_t m = 0; m < L; ++m)
        fill(slots[4 + 4 * m], vecLogicals[m], ++nNumber, false);
    if (L > 0) {
        // The extended partition starts at the lowest boot record. With boot records at 1000 and
        // 5000 and the last logical holding 2000 sectors from 5063, nM is 1000, nN is 7062 and the
        // length is 6063 sectors.
        int64_t nM = vecLogicals[0]->GetMbrStartSector();
        for (IPart* pPart : vecLogicals)
            nM = pPart->GetMbrStartSector() < nM ? pPart->GetMbrStartSector() : nM;
        const int64_t nN = vecLogicals.back()->GetStartSector() + vecLogicals.back()->GetEntryTotalSector() - 1;
        // The first slot behind the primaries. MbrEntriesRefusal has already turned down a layout
        // whose primaries leave no room for it.
        PARTITION_INFORMATION& ext = slots[vecPrimaries.size()];
        ext.StartingOffset.QuadPart = nM * nSectorSize;
        ext.PartitionLength.QuadPart = (nN - nM + 1) * nSectorSize;
        ext.HiddenSectors = static_cast<DWORD>(nM);
        ext.PartitionType = MBR_TYPE_EXTENDED_LBA;
        // The last logical gets no link, and that ends the chain. For the others the logical
        // itself fills the first of its four slots, so the link lands in the second.
        for (size_t m = 0; m + 1 < L; ++m) {
            PARTITION_INFORMATION* pLink = nullptr;
            for (size_t k = 4 + 4 * m; k < 8 + 4 * m && !pLink; ++k)
                if (slots[k].PartitionType == 0)
                    pLink = &slots[k];
            if (!pLink) {
                GetObjectLog()->Write("%s: NULL == pLogicalExtent.", ZX_LOC);
                return 0;
            }
            IPart* pNext = vecLogicals[m + 1];
            pLink->PartitionType = MBR_TYPE_EXTENDED;
            pLink->StartingOffset.QuadPart = pNext->GetMbrStartSector() * nSectorSize;
            // Counted from the start of the extended partition, not from the boot record that
            // holds the link: 5000 - 1000 = 4000 in the example above.
            pLink->HiddenSectors = static_cast<DWORD>(pNext->GetMbrStartSector() - nM);
            // A link spans the next boot record, the gap behind it and the partition: 63 + 2000 =
            // 2063 sectors.
            pLink->PartitionLength.QuadPart = (pNext->GetRelativeSector() + pNext->GetEntryTotalSector()) * nSectorSize;
        }
    }
    DRIVE_LAYOUT_INFORMATION head;
    std::memset(&head, 0, sizeof(head));
    head.PartitionCount = static_cast<DWORD>(nCount);
    // The signature travels in the same header as the count, so it has to be filled in and not
    // left at the zero set above.
    head.Signature = m_pDisk->GetDiskSignature();
    // Copies only the fields before PartitionEntry. The structure ends in an array of its own, and
    // copying all of it would run into the first slot.
    std::memcpy(buf.data(), &head, nFirst);
    std::memcpy(buf.data() + nFirst, slots.data(), nCount * sizeof(PARTITION_INFORMATION));
    DWORD dwReturned = 0;
    if (!FlushBeforeTable())
        return 0;
    const BOOL bSet = PlatDeviceIoControl(m_pDisk->GetHandle(), IOCTL_DISK_SET_DRIVE_LAYOUT, buf.data(),
                                          static_cast<DWORD>(buf.size()), nullptr, 0, &dwReturned);
    // Done before the result is looked at, so layouts read earlier are dropped after a refused
    // call too.
    InvalidateVolLayouts();
    if (!bSet) {
        GetObjectLog()->Write("%s: The system refused the drive layout of disk %d (error %u).", ZX_LOC,
                              m_pDisk->GetDiskIndex(), static_cast<unsigned>(PlatGetLastError()));
        return 0;
    }
    // The partitions the system now reports must be the ones handed to it.
    std::vector<PARTITION_INFORMATION> vecBack;
    // If this read fails, vecBack stays empty and the comparison below reports a failure, even
    // though the layout was accepted.
    std::vector<uint8_t> back(CLASSIC_LAYOUT_BYTES, 0);
    if (PlatDeviceIoControl(m_pDisk->GetHandle(), IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, back.data(),
                            CLASSIC_LAYOUT_BYTES, &dwReturned)) {
        DRIVE_LAYOUT_INFORMATION got;
        std::memcpy(&got, back.data(), nFirst);
        // Bounds the loop by the buffer as well as by the reported count, so a larger count cannot
        // lead past its end.
        const size_t nRoom = (CLASSIC_LAYOUT_BYTES - nFirst) / sizeof(PARTITION_INFORMATION);
        for (size_t i = 0; i < got.PartitionCount && i < nRoom; ++i) {
            PARTITION_INFORMATION pi;
            std::memcpy(&pi, back.data() + nFirst + i * sizeof(pi), sizeof(pi));
            vecBack.push_back(pi);
        }
    }
    if (!SameClassicPartitions(slots, vecBack)) {
        GetObjectLog()->Write("%s: The drive layout of disk %d does not read back as written.", ZX_LOC,
                              m_pDisk->GetDiskIndex());
        return 0;
    }
    return 1;
}

// Rebuilds the MBR with the partition at nStartSector at the head of the list and the other
// primaries behind it in sorted order. Primaries at 2048, 500000 and 900000 with 900000 chosen are
// written as 900000, 2048, 500000. All other logicals and free regions are deleted from the list,
// so pointers to them become invalid, and the list stays changed even when the write fails.
int CPartMgr::UpdatePartTableFirst(int64_t nStartSector)
{
    if (!m_pDisk)
        return 0;
    if (m_pDisk->IsGpt()) {
        GetObjectLog()->Write("%s: Disk %d is a GPT disk; its MBR is not rebuilt.", ZX_LOC, m_pDisk->GetDiskIndex());
        return 0;
    }
    SortTableEntries();
    IPart* pChosen = nullptr;
    for (IPart* pPart : m_vecParts)
        if (pPart->GetSystemId() != 0 && pPart->GetStartSector() == nStartSector) {
            pChosen = pPart;
            break;
        }
    // Without the chosen partition the list would lose it: change nothing.
    if (!pChosen) {
        GetObjectLog()->Write("%s: No partition starts at sector %lld; the MBR is not rebuilt.", ZX_LOC,
                              static_cast<long long>(nStartSector));
        return 0;
    }
    std::vector<IPart*> vecKept {pChosen};
    for (IPart* pPart : m_vecParts) {
        if (pPart == pChosen)
            continue;
        if (pPart->GetSystemId() != 0 && pPart->IsPrimary())
            vecKept.push_back(pPart);
        else
            delete pPart;
    }
    m_vecParts = vecKept;
    // The walk position belonged to the old list, which may have been longer.
    m_nPos = 0;
    // Called directly because UpdatePartTable would sort the list again and undo the chosen order.
    return WriteMbrLayout();
}

// Writes the table sectors itself instead of using the drive layout call. All records are composed
// and checked first; a 0 from the later read, write or compare steps can come when some sectors
// are already written.
int CPartMgr::UpdatePartTable2()
{
    if (!m_pDisk)
        return 0;
    if (m_pDisk->IsGpt())
        return UpdateGptPartTable();
    SortTableEntries();
    std::vector<IPart*> vecEntries;
    if (!CollectMbrEntries(&vecEntries))
        return 0;

    // The records to write: the MBR's table, then one table per logical.
    struct Record {
        int64_t nSector;
        PartTableEntry entries[MBR_ENTRY_COUNT];
    };
    // Slots not filled below stay zero and are written as empty entries, which clears what the
    // table held there.
    Record mbr {};
    mbr.nSector = 0;
    size_t nSlot = 0;
    for (IPart* pPart : vecEntries) {
        // Primaries sort first, so the first logical ends the run.
        if (!pPart->IsPrimary() || nSlot >= MBR_ENTRY_COUNT)
            break;
        mbr.entries[nSlot++] =
            MakeEntry(m_pDisk, pPart->IsActive() ? MBR_BOOT_ACTIVE : 0, pPart->GetSystemId(), pPart->GetStartSector(),
                      pPart->GetEntryTotalSector(), pPart->GetRelativeSector());
    }
    std::vector<IPart*> vecLogicals;
    for (IPart* pPart : vecEntries)
        if (!pPart->IsPrimary())
            vecLogicals.push_back(pPart);
    std::vector<Record> vecChain;
    if (!vecLogicals.empty()) {
        int64_t nM = vecLogicals[0]->GetMbrStartSector();
        for (IPart* pPart : vecLogicals)
            nM = pPart->GetMbrStartSector() < nM ? pPart->GetMbrStartSector() : nM;
        const int64_t nN = vecLogicals.back()->GetStartSector() + vecLogicals.back()->GetEntryTotalSector() - 1;
        // The primary loop left nSlot at the first free entry, and this fills it. Address and CHS
        // both come from nM, because entries in the MBR count from the start of the disk.
        mbr.entries[nSlot] = MakeEntry(m_pDisk, 0, MBR_TYPE_EXTENDED_LBA, nM, nN - nM + 1, nM);
        // Every logical is followed in the list by logicals only (primaries
        // sort first); a primary after one means the list is out of order.
        for (size_t i = 0; i < vecEntries.size(); ++i) {
            IPart* pPart = vecEntries[i];
            if (pPart->IsPrimary())
                continue;
            // Entry 0 is the logical, addressed from its own boot record; entry 1 is the link, if
            // another logical follows. The other two stay empty.
            Record rec {};
            rec.nSector = pPart->GetMbrStartSector();
            rec.entries[0] = MakeEntry(m_pDisk, 0, pPart->GetSystemId(), pPart->GetStartSector(),
                                       pPart->GetEntryTotalSector(), pPart->GetRelativeSector());
            if (i + 1 < vecEntries.size()) {
                IPart* pNext = vecEntries[i + 1];
                if (pNext->IsPrimary()) {
                    GetObjectLog()->Write("%s: Sort error.", ZX_LOC);
                    return 0;
                }
                const int64_t nNextEbr = pNext->GetMbrStartSector();
                // The stored address counts from the start of the extended partition, while the
                // CHS fields use the absolute sector. With nM at 1000 and the next boot record at
                // 5000, 4000 is stored.
                rec.entries[1] = MakeEntry(m_pDisk, 0, MBR_TYPE_EXTENDED_LBA, nNextEbr, pNext->GetEntryTotalSector(),
                                           nNextEbr - nM);
            }
            vecChain.push_back(rec);
        }
    }

    // The chain goes first, its last record first, so that every record
    // written is complete before anything links to it; the MBR, which links
    // to the chain, goes last.
    std::vector<Record> vecOrder(vecChain.rbegin(), vecChain.rend());
    // Three logicals are thus written as records 3, 2, 1 and then the MBR.
    vecOrder.push_back(mbr);
    const uint32_t nSectorSize = m_pDisk->GetBytesPerSector() ? m_pDisk->GetBytesPerSector() : 512;
    std::vector<std::vector<uint8_t>> vecWritten;
    if (!FlushBeforeTable())
        return 0;
    for (const Record& rec : vecOrder) {
        // The buffer is never smaller than an MBR, whatever sector size the disk reports.
        std::vector<uint8_t> sec(nSectorSize < MBR_SECTOR_BYTES ? MBR_SECTOR_BYTES : nSectorSize, 0);
        // The sector is read first because only the four entries and the boot signature are
        // replaced. Boot code and the disk signature in the MBR must survive.
        if (!m_pDisk->ReadSector(sec.data(), rec.nSector, 1)) {
            GetObjectLog()->Write("%s: Read sector for UpdatePartTable2 failed.", ZX_LOC);
            return 0;
        }
        for (size_t i = 0; i < MBR_ENTRY_COUNT; ++i)
            MbrEncodeEntry(rec.entries[i], sec.data(), i);
        SetBootSignature(sec.data());
        if (!m_pDisk->WriteSector(sec.data(), rec.nSector, 1)) {
            GetObjectLog()->Write("%s: Write sector for UpdatePartTable2 failed.", ZX_LOC);
            return 0;
        }
        // Kept whole, so the check below also covers the bytes around the table.
        vecWritten.push_back(sec);
    }
    // What was written must read back so.
    for (size_t k = 0; k < vecOrder.size(); ++k) {
        std::vector<uint8_t> sec(vecWritten[k].size(), 0);
        if (!m_pDisk->ReadSector(sec.data(), vecOrder[k].nSector, 1) || sec != vecWritten[k]) {
            GetObjectLog()->Write("%s: Partition table at sector %lld of disk %d does not read back as written.",
                                  ZX_LOC, static_cast<long long>(vecOrder[k].nSector), m_pDisk->GetDiskIndex());
            return 0;
        }
    }
    return 1;
}

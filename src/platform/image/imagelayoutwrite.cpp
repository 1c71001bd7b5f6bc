// Drive layouts set on an image disk, written the way Windows writes them.
//
// Classic layout (and the MBR style of the extended one): entries in groups
// of four, the first group the MBR's, each further group one extended boot
// record's. The first record lies where the MBR's extended entry starts, each
// next one where the link (type 0x05 or 0x0F) of the group before starts. A
// logical entry's LBA counts from its own record, a link's from the extended
// partition. GPT style: the entries become an array of 128-byte entries with
// the header before it at LBA 1 and the backup array and header at the end,
// and a protective MBR.
//
// The records are written so that a failure half way leaves the tables that
// were there: the chain of boot records before the MBR, the backup GPT before
// the primary, the protective MBR last.
#include <cstring>
#include <vector>

#include "ondisk/gptformat.h"
#include "platform/guidgen.h"
#include "ondisk/lebytes.h"
#include "ondisk/mbrformat.h"
#include "ondisk/guidbytes.h"
#include "platform/image/imagestate.h"
#include "platform/textconv.h"

namespace {

// Acts as a floor: WriteGptLayout raises a smaller requested count to this and keeps a larger one.
constexpr uint32_t GPT_DEFAULT_ENTRIES = 128;

// The common form both entry points convert their input to, so that WriteClassic serves the old
// and the extended layout alike. Offsets and lengths stay in bytes here. An entry of type 0 is an
// empty slot and its other fields are ignored.
struct ClassicEntry {
    int64_t nOffset = 0;   // bytes
    int64_t nLength = 0;
    uint8_t nType = 0;
    bool bBoot = false;
};

// nRelativeTo is in sectors and shifts only the LBA; the CHS fields are computed from the absolute
// start. With 512-byte sectors, a logical partition at sector 6144 whose boot record lies at 4096
// gets LBA 2048 but the CHS of 6144.
PartTableEntry EncodeEntry(const ClassicEntry& e, int64_t nRelativeTo, uint32_t nSectorSize, const ImageGeometry& geo)
{
    PartTableEntry t {};
    // An empty slot is written as all zeroes, whatever offset or boot flag came with it.
    if (e.nType == 0)
        return t;
    int64_t nStart = e.nOffset / nSectorSize;
    int64_t nCount = e.nLength / nSectorSize;
    t.nBoot = e.bBoot ? MBR_BOOT_ACTIVE : 0;
    t.nType = e.nType;
    t.nLba = static_cast<uint32_t>(nStart - nRelativeTo);
    t.nCount = static_cast<uint32_t>(nCount);
    MbrEncodeChs(static_cast<uint64_t>(nStart), geo.nCylinders, geo.nHeads, geo.nSectorsPerTrack, t.chsStart);
    // The end is the last sector inside the partition: start 2048 with 2048 sectors ends at 4095.
    // An entry of length 0 uses its start, not the sector before it.
    MbrEncodeChs(static_cast<uint64_t>(nStart + (nCount ? nCount - 1 : 0)), geo.nCylinders, geo.nHeads,
                 geo.nSectorsPerTrack, t.chsEnd);
    return t;
}

// Checks the layout and builds each sector in memory first, so a refused parameter or a failed
// read of the MBR returns before anything is written.
DWORD WriteClassic(ImageSectorWriter& disk, int64_t nTotal, uint32_t nSectorSize, const ImageGeometry& geo,
                   uint32_t nSignature, const std::vector<ClassicEntry>& vecEntries)
{
    if (vecEntries.size() < 4 || vecEntries.size() % 4 != 0)
        return ERROR_INVALID_PARAMETER;
    for (const ClassicEntry& e : vecEntries) {
        if (e.nType == 0)
            continue;
        // Bytes are divided into sectors before they are added, which keeps large values from
        // overflowing the sum. The end must fit both the disk and 32 bits, because the table
        // stores start and count as 32-bit sector numbers.
        if (e.nOffset < 0 || e.nLength < 0 || e.nOffset % nSectorSize || e.nLength % nSectorSize ||
            e.nOffset / nSectorSize + e.nLength / nSectorSize > nTotal ||
            e.nOffset / nSectorSize + e.nLength / nSectorSize > int64_t(UINT32_MAX))
            return ERROR_INVALID_PARAMETER;
    }
    // Where each extended boot record goes: the extended entry of the MBR,
    // then the link of every group.
    const size_t nGroups = vecEntries.size() / 4;
    // Sector of each group's boot record; -1 means that no link leads to the group. Index 0, the
    // MBR's group, is not used.
    std::vector<int64_t> vecEbr(nGroups, -1);
    int64_t nExtended = -1;
    for (size_t g = 0; g < nGroups; ++g) {
        for (size_t i = 0; i < 4; ++i) {
            const ClassicEntry& e = vecEntries[g * 4 + i];
            if (!MbrIsLinkType(e.nType))
                continue;
            if (g == 0 && nExtended < 0)
                nExtended = e.nOffset / nSectorSize;
            if (g + 1 < nGroups && vecEbr[g + 1] < 0)
                vecEbr[g + 1] = e.nOffset / nSectorSize;
            // Only the first link of a group leads on to the next record.
            break;
        }
    }
    if (nGroups > 1)
        vecEbr[1] = nExtended;
    std::vector<std::vector<uint8_t>> vecSectors(nGroups);
    for (size_t g = 1; g < nGroups; ++g) {
        bool bUsed = false;
        for (size_t i = 0; i < 4; ++i)
            bUsed = bUsed || vecEntries[g * 4 + i].nType != 0;
        // A group of empty slots gets no record. Its vector stays empty, which the write loop
        // below takes as the sign to skip it.
        if (!bUsed)
            continue;
        // Catches a used group that nothing links to (-1), and a link of length 0 that starts
        // exactly at the end of the disk, which the range check above lets through.
        if (vecEbr[g] < 0 || vecEbr[g] >= nTotal)
            return ERROR_INVALID_PARAMETER;
        std::vector<uint8_t>& sec = vecSectors[g];
        sec.assign(nSectorSize, 0);
        for (size_t i = 0; i < 4; ++i) {
            const ClassicEntry& e = vecEntries[g * 4 + i];
            // A partition before its own record would give a negative distance, which wraps in the
            // 32-bit LBA: record 4096 and partition 2048 would be stored as 4294965248.
            if (e.nType != 0 && !MbrIsLinkType(e.nType) && e.nOffset / nSectorSize < vecEbr[g])
                return ERROR_INVALID_PARAMETER;
            // With the extended partition at 4096 and the second record at 10240, the first
            // record's link stores 6144, while a logical partition at 12288 in the second record
            // stores 2048.
            MbrEncodeEntry(EncodeEntry(e, MbrIsLinkType(e.nType) ? nExtended : vecEbr[g], nSectorSize, geo), sec.data(), i);
        }
        SetBootSignature(sec.data());
    }
    // The MBR keeps its boot code; signature and table are the layout's.
    std::vector<uint8_t> mbr(nSectorSize, 0);
    if (!disk.ReadOneSector(0, mbr.data()))
        return ERROR_READ_FAULT;
    PutLe32(&mbr[MBR_DISK_SIGNATURE], nSignature);
    for (size_t i = 0; i < 4; ++i)
        MbrEncodeEntry(EncodeEntry(vecEntries[i], 0, nSectorSize, geo), mbr.data(), i);
    SetBootSignature(mbr.data());

    // Runs from the last group down to 1, so each record is on the disk before the one that links
    // to it. With a single group the loop body never runs.
    for (size_t g = nGroups; g-- > 1;)
        if (!vecSectors[g].empty() && !disk.WriteOneSector(vecEbr[g], vecSectors[g].data()))
            return ERROR_WRITE_FAULT;
    if (!disk.WriteOneSector(0, mbr.data()))
        return ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}

// The data must be a whole number of sectors, since each write takes a full one. Stops at the
// first failure; sectors written before it stay written.
bool WriteSectors(ImageSectorWriter& disk, int64_t nFirst, const std::vector<uint8_t>& data, uint32_t nSectorSize)
{
    for (size_t k = 0; k * nSectorSize < data.size(); ++k)
        if (!disk.WriteOneSector(nFirst + static_cast<int64_t>(k), &data[k * nSectorSize]))
            return false;
    return true;
}

// Like WriteClassic, does all checks, GUID generation and encoding before the first write. The
// order of the steps matters: the usable range is settled first, then the entries are checked
// against it, then the array's CRC goes into the headers.
DWORD WriteGptLayout(ImageSectorWriter& disk, int64_t nTotal, uint32_t nSectorSize, const DRIVE_LAYOUT_INFORMATION_EX& head,
                     const PARTITION_INFORMATION_EX* pEntries)
{
    const DRIVE_LAYOUT_INFORMATION_GPT& gpt = head.Gpt;
    const uint32_t nEntries = gpt.MaxPartitionCount > GPT_DEFAULT_ENTRIES ? gpt.MaxPartitionCount : GPT_DEFAULT_ENTRIES;
    // The product is taken in 64 bits so that a huge count cannot wrap past the limit, which also
    // bounds the allocation below.
    if (head.PartitionCount > nEntries || uint64_t(nEntries) * GPT_ENTRY_BYTES > GPT_MAX_ARRAY_BYTES)
        return ERROR_INVALID_PARAMETER;
    std::vector<uint8_t> array(static_cast<size_t>(uint64_t(nEntries) * GPT_ENTRY_BYTES), 0);
    // Rounded up to whole sectors: 128 entries take 16384 bytes, which is 32 sectors of 512 bytes
    // or 4 of 4096.
    const uint64_t nArraySectors = (array.size() + nSectorSize - 1) / nSectorSize;
    array.resize(static_cast<size_t>(nArraySectors * nSectorSize), 0);
    // Room for the MBR, two headers and two arrays, 67 sectors in the 512-byte case. Without it
    // the unsigned subtraction for nBackupArray could wrap.
    if (nTotal < int64_t(3 + 2 * nArraySectors))
        return ERROR_INVALID_PARAMETER;

    GptHeaderInfo info;
    info.nRevision = GPT_REVISION;
    info.nHeaderSize = GPT_HEADER_SIZE;
    info.nMyLba = 1;
    info.nAlternateLba = static_cast<uint64_t>(nTotal - 1);
    info.nEntryLba = 2;
    info.nEntryCount = nEntries;
    info.nEntrySize = GPT_ENTRY_BYTES;
    info.nFirstUsable = static_cast<uint64_t>(gpt.StartingUsableOffset.QuadPart) / nSectorSize;
    // The usable area cannot start inside the primary array; with 32 array sectors the lowest
    // start is 34.
    if (info.nFirstUsable < 2 + nArraySectors)
        info.nFirstUsable = 2 + nArraySectors;
    // On a disk of 204800 sectors with a 32-sector array, the backup array starts at 204767, the
    // backup header is at 204799 and the last usable sector is at most 204766.
    const uint64_t nBackupArray = static_cast<uint64_t>(nTotal) - 1 - nArraySectors;
    info.nLastUsable = gpt.UsableLength.QuadPart > 0
                           ? info.nFirstUsable + static_cast<uint64_t>(gpt.UsableLength.QuadPart) / nSectorSize - 1
                           : nBackupArray - 1;
    // A usable length that reaches into the backup array is cut back, not refused. The partitions
    // below are judged by the corrected range.
    if (info.nLastUsable >= nBackupArray || info.nLastUsable < info.nFirstUsable)
        info.nLastUsable = nBackupArray - 1;
    BytesFromGuid(gpt.DiskId, info.diskGuid);
    // A zero disk GUID asks for a new one; a given one is kept. The partition GUIDs below follow
    // the same rule.
    if (GptGuidIsZero(info.diskGuid) && !GenerateGuid(info.diskGuid))
        return ERROR_NOT_ENOUGH_MEMORY;

    for (DWORD i = 0; i < head.PartitionCount; ++i) {
        const PARTITION_INFORMATION_EX& pi = pEntries[i];
        // Unlike the classic layout there are no empty slots here: one entry of length 0 refuses
        // the whole layout.
        if (pi.StartingOffset.QuadPart % nSectorSize || pi.PartitionLength.QuadPart % nSectorSize ||
            pi.PartitionLength.QuadPart <= 0)
            return ERROR_INVALID_PARAMETER;
        GptEntry e {};
        e.nFirstLba = pi.StartingOffset.QuadPart / nSectorSize;
        e.nSectors = pi.PartitionLength.QuadPart / nSectorSize;
        // Both bounds are inclusive, hence the - 1: start 2048 with 2048 sectors ends at 4095.
        if (e.nFirstLba < int64_t(info.nFirstUsable) || uint64_t(e.nFirstLba + e.nSectors - 1) > info.nLastUsable)
            return ERROR_INVALID_PARAMETER;
        BytesFromGuid(pi.Gpt.PartitionType, e.typeGuid);
        BytesFromGuid(pi.Gpt.PartitionId, e.uniqueGuid);
        if (GptGuidIsZero(e.uniqueGuid) && !GenerateGuid(e.uniqueGuid))
            return ERROR_NOT_ENOUGH_MEMORY;
        e.nAttributes = pi.Gpt.Attributes;
        std::u16string units;
        // A name that fills all 36 units has no terminating zero, so the count must end the loop
        // too.
        for (size_t c = 0; c < 36 && pi.Gpt.Name[c]; ++c)
            units.push_back(static_cast<char16_t>(pi.Gpt.Name[c]));
        std::wstring strName = Utf16UnitsToWide(units);
        for (size_t c = 0; c < strName.size() && c < 36; ++c)
            e.szName[c] = strName[c];
        GptEncodeEntry(e, &array[size_t(i) * GPT_ENTRY_BYTES]);
    }
    // Taken once all entries are in place and over the entries alone, without the padding to a
    // full sector. Both headers carry it, as the same array is written twice.
    info.nArrayCrc = GptCrc32(array.data(), size_t(nEntries) * GPT_ENTRY_BYTES);

    std::vector<uint8_t> primary(nSectorSize), backup(nSectorSize);
    GptEncodeHeader(info, primary.data(), nSectorSize);
    // The backup header swaps its own and the alternate LBA and points to its own array. It is
    // encoded anew because a GPT header's checksum covers these fields.
    GptHeaderInfo backupInfo = info;
    backupInfo.nMyLba = info.nAlternateLba;
    backupInfo.nAlternateLba = info.nMyLba;
    backupInfo.nEntryLba = nBackupArray;
    GptEncodeHeader(backupInfo, backup.data(), nSectorSize);

    std::vector<uint8_t> mbr(nSectorSize, 0);
    if (!disk.ReadOneSector(0, mbr.data()))
        return ERROR_READ_FAULT;
    // Only the four table entries are cleared; boot code and disk signature stay as read from the
    // disk.
    std::memset(&mbr[MBR_TABLE], 0, MBR_ENTRY_SIZE * MBR_ENTRY_COUNT);
    PartTableEntry protective {};
    protective.nType = MBR_TYPE_PROTECTIVE;
    protective.chsStart[1] = 0x02;
    protective.chsEnd[0] = protective.chsEnd[1] = protective.chsEnd[2] = 0xFF;
    protective.nLba = 1;
    // Capped at the largest 32-bit count when the disk has more sectors than the field can hold.
    protective.nCount = nTotal - 1 > int64_t(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(nTotal - 1);
    MbrEncodeEntry(protective, mbr.data(), 0);
    SetBootSignature(mbr.data());

    // The || chain runs left to right and stops at the first failure. In each pair the array goes
    // before the header that points to it.
    if (!WriteSectors(disk, static_cast<int64_t>(nBackupArray), array, nSectorSize) ||
        !disk.WriteOneSector(nTotal - 1, backup.data()) || !WriteSectors(disk, 2, array, nSectorSize) ||
        !disk.WriteOneSector(1, primary.data()) || !disk.WriteOneSector(0, mbr.data()))
        return ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}

} // namespace

// Every entry in the buffer is written; the caller's rewrite flags and partition numbers are not
// consulted. WriteClassic refuses a count that is no multiple of four.
DWORD ImageApplyDriveLayout(ImageSectorWriter& disk, int64_t nTotalSectors, uint32_t nSectorSize,
                            const ImageGeometry& geometry, const void* pIn, DWORD nInLen)
{
    const size_t nFirst = offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry);
    if (!pIn || nInLen < nFirst)
        return ERROR_INVALID_PARAMETER;
    DRIVE_LAYOUT_INFORMATION head;
    // Only the fixed part is copied, by memcpy because the caller's buffer need not be aligned.
    // The entry inside head stays unset and must not be read.
    std::memcpy(&head, pIn, nFirst);
    // Dividing the remaining bytes avoids the overflow that multiplying the caller's count could
    // cause. The subtraction cannot wrap after the length check above.
    if (head.PartitionCount == 0 || head.PartitionCount > (nInLen - nFirst) / sizeof(PARTITION_INFORMATION))
        return ERROR_INVALID_PARAMETER;
    std::vector<ClassicEntry> vec(head.PartitionCount);
    for (DWORD i = 0; i < head.PartitionCount; ++i) {
        PARTITION_INFORMATION pi;
        std::memcpy(&pi, static_cast<const uint8_t*>(pIn) + nFirst + i * sizeof(pi), sizeof(pi));
        vec[i].nOffset = pi.StartingOffset.QuadPart;
        vec[i].nLength = pi.PartitionLength.QuadPart;
        vec[i].nType = pi.PartitionType;
        vec[i].bBoot = pi.BootIndicator != 0;
    }
    return WriteClassic(disk, nTotalSectors, nSectorSize, geometry, head.Signature, vec);
}

DWORD ImageApplyDriveLayoutEx(ImageSectorWriter& disk, int64_t nTotalSectors, uint32_t nSectorSize,
                              const ImageGeometry& geometry, const void* pIn, DWORD nInLen)
{
    const size_t nFirst = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
    if (!pIn || nInLen < nFirst)
        return ERROR_INVALID_PARAMETER;
    DRIVE_LAYOUT_INFORMATION_EX head;
    std::memcpy(static_cast<void*>(&head), pIn, nFirst);
    // A count of 0 passes here, because a GPT layout may be empty; the MBR style refuses it
    // further down.
    if (head.PartitionCount > (nInLen - nFirst) / sizeof(PARTITION_INFORMATION_EX))
        return ERROR_INVALID_PARAMETER;
    std::vector<PARTITION_INFORMATION_EX> vec(head.PartitionCount);
    if (head.PartitionCount)
        std::memcpy(static_cast<void*>(vec.data()), static_cast<const uint8_t*>(pIn) + nFirst,
                    head.PartitionCount * sizeof(PARTITION_INFORMATION_EX));
    // The style decides which member of the header's union holds data, so head.Gpt and head.Mbr
    // are each read only on their own path. Any style but these two is refused.
    if (head.PartitionStyle == PARTITION_STYLE_GPT)
        return WriteGptLayout(disk, nTotalSectors, nSectorSize, head, vec.data());
    if (head.PartitionStyle != PARTITION_STYLE_MBR || head.PartitionCount == 0)
        return ERROR_INVALID_PARAMETER;
    std::vector<ClassicEntry> classic(head.PartitionCount);
    for (size_t i = 0; i < vec.size(); ++i) {
        classic[i].nOffset = vec[i].StartingOffset.QuadPart;
        classic[i].nLength = vec[i].PartitionLength.QuadPart;
        classic[i].nType = vec[i].Mbr.PartitionType;
        classic[i].bBoot = vec[i].Mbr.BootIndicator != 0;
    }
    return WriteClassic(disk, nTotalSectors, nSectorSize, geometry, head.Mbr.Signature, classic);
}

/*
 * Loads the GPT of one disk into memory, falling back from the primary copy to the backup. Init
 * first looks in the MBR for a protective entry, then has LoadCopy read and check a copy from the
 * sector that entry names, and TakeCopy keeps the header and the used entries of the copy chosen.
 * Init returns 0 when the disk could not be opened or read. A return of 1 does not mean a GPT was
 * found: GetSource tells a usable table from none and from an invalid one.
 */
#include "engine/table/gpttable.h"

#include <cstring>

#include "engine/Include/DiskIO.h"
#include "engine/report/logfile.h"
#include "ondisk/mbrformat.h"
#include "platform/device.h"

// The index counts the entries kept, not the slots on disk, because TakeCopy leaves unused slots
// out. The pointer stays owned by the table and dies with the next Init.
GptEntry* CGptPartTable::GetEntry(uint32_t nIndex)
{
    return nIndex < m_vecEntries.size() ? m_vecEntries[nIndex].get() : nullptr;
}

GptEntry* CGptPartTable::FindEntry(int64_t nStartSector)
{
    for (auto& p : m_vecEntries)
        if (p->nFirstLba == nStartSector)
            return p.get();
    return nullptr;
}

CGptPartTable::Copy CGptPartTable::LoadCopy(HANDLE h, uint64_t nLba, uint32_t nSectorSize, uint64_t nTotalSectors)
{
    Copy copy;
    // The buffer is never smaller than GPT_HEADER_BYTES, because TakeCopy copies that many bytes
    // whatever the sector size.
    copy.header.assign(nSectorSize < GPT_HEADER_BYTES ? GPT_HEADER_BYTES : nSectorSize, 0);
    // The state is still Unreadable from its default here. A total of 0 sectors refuses every
    // position.
    if (nLba >= nTotalSectors || !ReadSector(h, copy.header.data(), static_cast<int64_t>(nLba), 1)) {
        copy.strWhy = "header sector " + std::to_string(nLba) + " cannot be read";
        return copy;
    }
    // The header must pass before the array is read, since the array's place and size come from
    // the info filled in here.
    copy.strWhy = GptCheckHeader(copy.header.data(), nSectorSize, nLba, nTotalSectors, &copy.info);
    if (!copy.strWhy.empty()) {
        copy.state = CopyState::Damaged;
        return copy;
    }
    uint64_t nSectors = GptArraySectors(copy.info, nSectorSize);
    copy.array.assign(static_cast<size_t>(nSectors * nSectorSize), 0);
    if (!ReadSector(h, copy.array.data(), static_cast<int64_t>(copy.info.nEntryLba), static_cast<int32_t>(nSectors))) {
        GetObjectLog()->Write("%s: Failed to Parttition Entries.", ZX_LOC);
        GetObjectLog()->Write("%s: StartSec: %lld, Count: %lld, BytePerSec: %d", ZX_LOC,
                              static_cast<long long>(copy.info.nEntryLba), static_cast<long long>(nSectors),
                              static_cast<int>(nSectorSize));
        copy.strWhy = "entry array cannot be read";
        return copy;
    }
    // The checksum covers the whole array, so all of it has been read even though TakeCopy keeps
    // only its first part.
    if (!GptCheckArray(copy.array.data(), copy.info)) {
        copy.state = CopyState::Damaged;
        copy.strWhy = "entry array CRC mismatch";
        return copy;
    }
    copy.state = CopyState::Sound;
    return copy;
}

void CGptPartTable::TakeCopy(const Copy& copy, int32_t nDiskIndex)
{
    // After a fallback this is the backup's own header, not a rebuilt primary one.
    std::memcpy(m_header, copy.header.data(), GPT_HEADER_BYTES);
    // The engine keeps the first 16 KiB of the array: 128 entries of 128 bytes.
    const uint64_t nLimit = copy.array.size() < GPT_ARRAY_BYTES ? copy.array.size() : GPT_ARRAY_BYTES;
    const uint32_t nEntrySize = copy.info.nEntrySize;
    uint32_t nLeftOut = 0;
    // The loop goes on past the kept part only to count what is left out. With 128-byte entries,
    // slot 127 ends at byte 16384 and is kept, while slot 128 ends at 16512 and is at most
    // counted.
    for (uint64_t i = 0; i < copy.info.nEntryCount; ++i) {
        uint64_t nOffset = i * nEntrySize;
        if (nOffset + nEntrySize > copy.array.size())
            break;
        auto pEntry = std::make_unique<GptEntry>();
        GptEntrySkip skip = GptDecodeEntry(&copy.array[static_cast<size_t>(nOffset)], copy.info.nLastUsable,
                                           pEntry.get());
        if (nOffset + nEntrySize > nLimit) {
            if (skip != GptEntry_Unused)
                ++nLeftOut;
            continue;
        }
        if (skip == GptEntry_Reversed)
            GetObjectLog()->Write("%s: GPT entry %llu of disk %d ends before it starts; it is left out.", ZX_LOC,
                                  static_cast<unsigned long long>(i), nDiskIndex);
        if (skip != GptEntry_Used)
            continue;
        m_vecEntries.push_back(std::move(pEntry));
    }
    if (nLeftOut)
        GetObjectLog()->Write("%s: %u used GPT entries of disk %d lie beyond the first 128; they are left out.",
                              ZX_LOC, nLeftOut, nDiskIndex);
}

int CGptPartTable::Init(int32_t nDiskIndex)
{
    // Clearing everything first means a failed Init leaves an empty table rather than the entries
    // of the disk read before.
    std::memset(m_header, 0, sizeof(m_header));
    m_vecEntries.clear();
    m_source = GptSource_None;

    HANDLE h = nDiskIndex >= 0 ? OpenDisk(static_cast<uint32_t>(nDiskIndex)) : INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE || h == nullptr) {
        GetObjectLog()->Write("%s: Open disk%d to fail.", ZX_LOC, nDiskIndex);
        return 0;
    }
    IPartTable* pTable = CreateObjectPartTable();
    if (!pTable || !pTable->OpenQueryTable(nDiskIndex)) {
        CloseDisk(h);
        if (pTable)
            pTable->Release();
        return 0;
    }
    // After the loop this still holds the protective entry, whose nLba is where the primary header
    // is read. ReadMbr yields only entries of the MBR itself, so no extended chain is walked.
    PartTableEntry entry {};
    bool bProtective = false;
    while (pTable->ReadMbr(&entry))
        if (entry.nType == MBR_TYPE_PROTECTIVE) {
            bProtective = true;
            break;
        }
    pTable->CloseDisk();
    pTable->Release();
    // An ordinary MBR disk is not an error: the result is 1, with no entries and GptSource_None.
    if (!bProtective) {
        CloseDisk(h);
        return 1;
    }

    const uint32_t nSectorSize = GetBytesPerSector(h);
    GET_LENGTH_INFORMATION length {};
    DWORD dwReturned = 0;
    // Stays 0 when the length query fails. LoadCopy then refuses both copies as unreadable and
    // Init returns 0.
    uint64_t nTotal = 0;
    if (PlatDeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof(length), &dwReturned) &&
        dwReturned >= sizeof(length) && length.Length.QuadPart > 0)
        nTotal = static_cast<uint64_t>(length.Length.QuadPart) / nSectorSize;

    Copy primary = LoadCopy(h, entry.nLba, nSectorSize, nTotal);
    Copy chosen;
    if (primary.state == CopyState::Sound) {
        chosen = std::move(primary);
        m_source = GptSource_Primary;
    } else {
        GetObjectLog()->Write("%s: Primary GPT of disk %d is not usable (%s); reading the backup GPT.", ZX_LOC,
                              nDiskIndex, primary.strWhy.c_str());
        // The backup header sits in the last sector; a primary header that
        // is sound itself (only its array is bad) may name another place.
        uint64_t nBackupLba = nTotal ? nTotal - 1 : 0;
        // A damaged copy with a filled array failed only at the array checksum, so its header
        // passed and its alternate position can be used. A header that failed its own check leaves
        // the array empty, and the last sector is used instead: 2047 on a disk of 2048 sectors.
        if (primary.state == CopyState::Damaged && !primary.array.empty() && primary.info.nAlternateLba < nTotal)
            nBackupLba = primary.info.nAlternateLba;
        Copy backup = LoadCopy(h, nBackupLba, nSectorSize, nTotal);
        if (backup.state == CopyState::Sound) {
            chosen = std::move(backup);
            m_source = GptSource_Backup;
            GetObjectLog()->Write("%s: Disk %d is read from its backup GPT at sector %llu; the primary copy is not "
                                  "trusted.",
                                  ZX_LOC, nDiskIndex, static_cast<unsigned long long>(nBackupLba));
        } else if (primary.state == CopyState::Unreadable && backup.state == CopyState::Unreadable) {
            // Only when neither copy could be read does this count as a read failure.
            CloseDisk(h);
            GetObjectLog()->Write("%s: Failed to read GptHeader.", ZX_LOC);
            return 0;
        } else {
            CloseDisk(h);
            // At least one copy was read and found damaged, so this is a finding about the disk
            // and Init returns 1. The header stays zeroed and the entry list empty.
            m_source = GptSource_Invalid;
            GetObjectLog()->Write("%s: Disk %d has no sound GPT (primary: %s; backup: %s); it is not supported.",
                                  ZX_LOC, nDiskIndex, primary.strWhy.c_str(), backup.strWhy.c_str());
            return 1;
        }
    }
    CloseDisk(h);

    GetObjectLog()->Write("%s: =============== Dump GPT header information ===============", ZX_LOC);
    GetObjectLog()->Write("%s: NumParts: %d", ZX_LOC, static_cast<int>(chosen.info.nEntryCount));
    GetObjectLog()->Write("%s: SizeOfPartitionEntries: %d", ZX_LOC, static_cast<int>(chosen.info.nEntrySize));
    GetObjectLog()->Write("%s: BytesPerSector: %d", ZX_LOC, static_cast<int>(nSectorSize));
    GetObjectLog()->Write("%s: ===========================================================", ZX_LOC);
    TakeCopy(chosen, nDiskIndex);
    return 1;
}

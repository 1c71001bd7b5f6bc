#include "boot/bcdfile.h"

#include <cstring>

#include "boot/bcdlayout.h"
#include "engine/report/logfile.h"
#include "ondisk/hivefmt.h"
#include "ondisk/lebytes.h"
#include "platform/plainfile.h"
#include "platform/textconv.h"

namespace {

using namespace bcdlayout;

constexpr size_t DEVICE_CELL_SIZE = 96;
constexpr size_t CELL_DATA = 4;
const uint8_t RECOVERY_PATH_START[8] = {'\\', 0, 'R', 0, 'e', 0, 'c', 0};

struct StoreCell {
    size_t nStart;  // the size field
    size_t nSize;   // with the size field
};

// The cells in use, walking the bins of a hive that CheckHiveLayout accepted.
std::vector<StoreCell> UsedCells(const std::vector<uint8_t>& store)
{
    std::vector<StoreCell> cells;
    const size_t nEnd = HIVE_BASE_BLOCK_SIZE + GetLe32(&store[HIVE_BB_BINS_LENGTH]);
    size_t nBin = HIVE_BASE_BLOCK_SIZE;
    while (nBin + HIVE_BIN_HEADER_SIZE <= nEnd && nEnd <= store.size()) {
        const size_t nBinSize = GetLe32(&store[nBin + 8]);
        if (nBinSize < HIVE_BIN_ALIGN || nBin + nBinSize > nEnd)
            break;
        size_t nCell = nBin + HIVE_BIN_HEADER_SIZE;
        while (nCell + 4 <= nBin + nBinSize) {
            const int32_t nRaw = static_cast<int32_t>(GetLe32(&store[nCell]));
            const size_t nSize = nRaw < 0 ? static_cast<size_t>(-static_cast<int64_t>(nRaw)) : static_cast<size_t>(nRaw);
            if (nSize < 8 || nCell + nSize > nBin + nBinSize)
                break;
            if (nRaw < 0)
                cells.push_back({nCell, nSize});
            nCell += nSize;
        }
        nBin += nBinSize;
    }
    return cells;
}

bool IsPlaceholder(const uint8_t* p, const char* pszText)
{
    return std::memcmp(p, pszText, 8) == 0;
}

// A disk field (16 bytes): the signature and zeros, or the disk GUID.
void PutDiskField(uint8_t* p, const BcdFixEntry& entry)
{
    const NQBASE_STATIC::BcdPartitionId id = FixEntryPartition(entry);
    std::memset(p, 0, 16);
    if (id.isMbr)
        PutLe32(p, id.nSignature);
    else
        std::memcpy(p, id.diskGuid, 16);
}

// A partition field with its style word (24 bytes): the byte offset, zeros
// and style 1, or the partition GUID and zeros (style 0).
void PutPartField(uint8_t* p, const BcdFixEntry& entry)
{
    const NQBASE_STATIC::BcdPartitionId id = FixEntryPartition(entry);
    std::memset(p, 0, 24);
    if (id.isMbr) {
        PutLe64(p, id.nByteOffset);
        PutLe32(p + FIELD_STYLE, STYLE_MBR);
    } else {
        std::memcpy(p, id.partGuid, 16);
    }
}

const BcdFixEntry& EntryForOrdinal(const BcdTemplateFill& fill, const uint8_t* pOrdinal)
{
    const uint64_t nOrdinal = GetLe64(pOrdinal);
    if (fill.pRecords && nOrdinal < fill.pRecords->size())
        return (*fill.pRecords)[static_cast<size_t>(nOrdinal)].entries[BCD_FIX_BOOT];
    return fill.boot;
}

std::string StoreFileText(const std::wstring& str)
{
    return PlatWideToUtf8(str);
}

}  // namespace

BcdStoreFault CheckStoreBytes(const std::vector<uint8_t>& store)
{
    if (CheckHiveLayout(store.data(), store.size()) != HiveLayoutFault::None)
        return BcdStoreFault::NotAHive;
    if (GetLe32(&store[HIVE_BB_SEQ1]) != GetLe32(&store[HIVE_BB_SEQ2]))
        return BcdStoreFault::Unreplayed;
    return BcdStoreFault::None;
}

size_t FillBcdTemplateBytes(std::vector<uint8_t>* pStore, const BcdTemplateFill& fill)
{
    std::vector<uint8_t>& s = *pStore;
    size_t nChanged = 0;
    for (const StoreCell& cell : UsedCells(s)) {
        const size_t nEnd = cell.nStart + cell.nSize;
        size_t i = cell.nStart + CELL_DATA;
        // Every field a placeholder stands for (disk: 16 bytes, partition with style: 24) lies in the cell.
        while (i + 16 <= nEnd) {
            uint8_t* p = &s[i];
            if (IsPlaceholder(p, PLACE_SYS_DISK)) {
                PutDiskField(p, fill.system);
                // The annotation in the options place of the same device has done its work.
                if (i >= cell.nStart + CELL_DATA + 56)
                    std::memset(p - 56, 0, 16);
                i += 16;
            } else if (IsPlaceholder(p, PLACE_BOOT_DISK)) {
                PutDiskField(p, EntryForOrdinal(fill, p + 8));
                i += 16;
            } else if (IsPlaceholder(p, PLACE_SYS_PART) && i + 24 <= nEnd) {
                PutPartField(p, fill.system);
                i += 24;
            } else if (IsPlaceholder(p, PLACE_BOOT_PART) && i + 24 <= nEnd) {
                PutPartField(p, EntryForOrdinal(fill, p + 8));
                i += 24;
            } else {
                ++i;
                continue;
            }
            ++nChanged;
        }
    }
    return nChanged;
}

size_t MoveBcdPartitionBytes(std::vector<uint8_t>* pStore, uint32_t nBytesPerSector, uint32_t nOldSignature,
                             uint64_t nOldStart, uint32_t nNewSignature, uint64_t nNewStart)
{
    std::vector<uint8_t>& s = *pStore;
    size_t nChanged = 0;
    // One partition field of an MBR device: its place and its disk.
    auto follow = [&](uint8_t* pField) {
        if (GetLe32(pField + FIELD_STYLE) != STYLE_MBR || GetLe32(pField + FIELD_DISK) != nOldSignature)
            return;
        const uint64_t nOffset = GetLe64(pField);
        if (nOffset % nBytesPerSector != 0 || nOffset / nBytesPerSector != nOldStart)
            return;
        PutLe64(pField, nNewStart * nBytesPerSector);
        PutLe32(pField + FIELD_DISK, nNewSignature);
        ++nChanged;
    };
    for (const StoreCell& cell : UsedCells(s)) {
        uint8_t* pDev = &s[cell.nStart + CELL_DATA];
        const size_t nData = cell.nSize - CELL_DATA;
        if (cell.nSize == DEVICE_CELL_SIZE) {
            // A partition device: no options object, type 6, 72 bytes of data.
            if (GetLe32(pDev) == 0 && GetLe32(pDev + DEV_TYPE) == DEVICE_TYPE_PARTITION &&
                GetLe32(pDev + DEV_LENGTH) == DEVICE_DATA_LENGTH)
                follow(pDev + DEV_PARTITION);
        } else if (nData >= RAMDISK_PATH + sizeof(RECOVERY_PATH_START) &&
                   std::memcmp(pDev + RAMDISK_PATH, RECOVERY_PATH_START, sizeof(RECOVERY_PATH_START)) == 0 &&
                   GetLe32(pDev + DEV_LENGTH) + DEV_TYPE <= nData) {
            // A recovery ramdisk device whose size fields fit its cell.
            follow(pDev + RAMDISK_PARTITION);
        }
    }
    return nChanged;
}

bool CBcdFile::ReplaceStore(const std::wstring& strStore, const std::vector<uint8_t>& bytes)
{
    return PlatReplaceFileContent(strStore, std::string(bytes.begin(), bytes.end())) != 0;
}

bool CBcdFile::ReadStore(const std::wstring& strStore, std::vector<uint8_t>* pStore)
{
    m_fault = BcdStoreFault::None;
    FILE* pFile = PlatFileOpen(strStore, "rb");
    if (!pFile) {
        GetObjectLog()->Write("%s: Failed to GetBcdHandle in UpdateBcd. %s", ZX_LOC, StoreFileText(strStore).c_str());
        m_fault = BcdStoreFault::Unreadable;
        return false;
    }
    pStore->clear();
    uint8_t chunk[4096];
    size_t nRead = 0;
    while ((nRead = std::fread(chunk, 1, sizeof(chunk), pFile)) > 0)
        pStore->insert(pStore->end(), chunk, chunk + nRead);
    const bool bError = std::ferror(pFile) != 0;
    std::fclose(pFile);
    if (bError) {
        m_fault = BcdStoreFault::Unreadable;
        return false;
    }
    m_fault = CheckStoreBytes(*pStore);
    if (m_fault != BcdStoreFault::None) {
        GetObjectLog()->Write("%s: %s is refused: %s", ZX_LOC, StoreFileText(strStore).c_str(),
                              m_fault == BcdStoreFault::Unreplayed ? "changes in its log are not replayed"
                                                                   : "not a whole hive");
        return false;
    }
    return true;
}

bool CBcdFile::WriteChanges(const std::wstring& strStore, const std::vector<uint8_t>& after)
{
    // The whole store in one replacement: a device's offset and its disk's
    // signature change together, so a cut between two patches in place
    // would name a partition that does not exist.
    if (!ReplaceStore(strStore, after)) {
        GetObjectLog()->Write("%s: Failed to UpdateBcdFile: %s; the store is left as it was.", ZX_LOC,
                              StoreFileText(strStore).c_str());
        m_fault = BcdStoreFault::WriteFailed;
        return false;
    }
    return true;
}

bool CBcdFile::UpdateBcd(const std::wstring& strStore, uint32_t nOldSignature, uint64_t nOldStart,
                         uint32_t nNewSignature, uint64_t nNewStart, bool* pChanged)
{
    if (pChanged)
        *pChanged = false;
    std::vector<uint8_t> before;
    if (!ReadStore(strStore, &before))
        return false;
    std::vector<uint8_t> after = before;
    if (MoveBcdPartitionBytes(&after, m_nBytesPerSector, nOldSignature, nOldStart, nNewSignature, nNewStart) == 0)
        return true;
    if (!WriteChanges(strStore, after))
        return false;
    if (pChanged)
        *pChanged = true;
    return true;
}

bool CBcdFile::Fill(const std::wstring& strStore, const BcdTemplateFill& fill)
{
    std::vector<uint8_t> before;
    if (!ReadStore(strStore, &before))
        return false;
    std::vector<uint8_t> after = before;
    if (FillBcdTemplateBytes(&after, fill) == 0) {
        GetObjectLog()->Write("%s: %s holds no placeholder", ZX_LOC, StoreFileText(strStore).c_str());
        return true;
    }
    return WriteChanges(strStore, after);
}

bool CBcdFile::UpdateBcd2MbrForWin8(const std::wstring& strStore, uint32_t nSignature, uint64_t nSystemStart,
                                    uint64_t nBootStart, const std::vector<BcdFixParam>* pRecords)
{
    NQBASE_STATIC::BcdPartitionId id;
    id.isMbr = true;
    id.nSignature = nSignature;
    BcdTemplateFill fill;
    id.nByteOffset = nSystemStart * m_nBytesPerSector;
    fill.system = MakeFixEntry(id);
    id.nByteOffset = nBootStart * m_nBytesPerSector;
    fill.boot = MakeFixEntry(id);
    fill.pRecords = pRecords;
    if (!Fill(strStore, fill)) {
        GetObjectLog()->Write("%s: Failed to UpdateBcd2MbrForWin8.", ZX_LOC);
        return false;
    }
    return true;
}

bool CBcdFile::UpdateBcd2GptForWin8(const std::wstring& strStore, const uint8_t* pDiskGuid, const uint8_t* pSystemGuid,
                                    const uint8_t* pBootGuid, const std::vector<BcdFixParam>* pRecords)
{
    NQBASE_STATIC::BcdPartitionId id;
    id.isMbr = false;
    std::memcpy(id.diskGuid, pDiskGuid, 16);
    BcdTemplateFill fill;
    std::memcpy(id.partGuid, pSystemGuid, 16);
    fill.system = MakeFixEntry(id);
    std::memcpy(id.partGuid, pBootGuid, 16);
    fill.boot = MakeFixEntry(id);
    fill.pRecords = pRecords;
    if (!Fill(strStore, fill)) {
        GetObjectLog()->Write("%s: UpdateBcd2GptForWin8 failed.", ZX_LOC);
        return false;
    }
    return true;
}

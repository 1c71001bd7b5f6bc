#include "boot/bcdfix.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "baselib/diskctl.h"
#include "ondisk/gptformat.h"
#include "ondisk/lebytes.h"
#include "ondisk/mbrformat.h"

using NQBASE_STATIC::BcdPartitionId;
using NQBASE_STATIC::DiskControl;

namespace {

// Offsets inside a fix entry's id field (the entry's bytes 8-39).
constexpr size_t FIX_MBR_SIGNATURE = 0;
constexpr size_t FIX_MBR_OFFSET = 8;
constexpr size_t FIX_GPT_DISK = 0;
constexpr size_t FIX_GPT_PART = 16;

constexpr uint8_t ANNOTATION_END = 0xFF;
constexpr int32_t ANNOTATION_MAX_DISK = 7;
constexpr int32_t ANNOTATION_MAX_PART = 14;

// What one disk's tables name.
struct BootDiskView {
    bool bGpt = false;
    uint32_t nSectorSize = 0;
    uint32_t nSignature = 0;
    uint8_t diskGuid[16] = {};
    std::vector<uint8_t> entries;   // GPT: the entry array
    uint32_t nEntrySize = 0;
    uint64_t mbrOffsets[4] = {};     // MBR: byte offsets of the primary slots, 0 for an empty slot
};

bool ReadBootDiskView(uint32_t nDisk, BootDiskView* pView)
{
    DiskControl disk;
    if (!disk.Open(nDisk) || !disk.GetSectorSize(&pView->nSectorSize) || pView->nSectorSize < MBR_SECTOR_BYTES)
        return false;
    std::vector<uint8_t> sector(pView->nSectorSize);
    if (!disk.ReadSectors(sector.data(), pView->nSectorSize, 0) || GetLe16(&sector[510]) != 0xAA55)
        return false;
    bool bProtective = false;
    for (size_t i = 0; i < MBR_ENTRY_COUNT; ++i)
        bProtective = bProtective || MbrDecodeEntry(sector.data(), i).nType == MBR_TYPE_PROTECTIVE;
    if (bProtective) {
        pView->bGpt = true;
        return disk.GetGptDiskGuid(pView->diskGuid) && disk.GetGptEntries(&pView->entries, &pView->nEntrySize) &&
               pView->nEntrySize >= GPT_ENTRY_BYTES;
    }
    pView->nSignature = GetLe32(&sector[MBR_DISK_SIGNATURE]);
    for (size_t i = 0; i < MBR_ENTRY_COUNT; ++i) {
        const PartTableEntry entry = MbrDecodeEntry(sector.data(), i);
        if (entry.nType != MBR_TYPE_EMPTY && entry.nLba != 0)
            pView->mbrOffsets[i] = static_cast<uint64_t>(entry.nLba) * pView->nSectorSize;
    }
    return true;
}

// Calls the visitor with every disk that reads, until it returns true.
template <typename Visit>
bool VisitBootDisks(Visit visit)
{
    for (uint32_t n = 0; n < BCD_MAX_DISKS; ++n) {
        BootDiskView view;
        if (ReadBootDiskView(n, &view) && visit(n, view))
            return true;
    }
    return false;
}

// The index of the used GPT entry with that unique GUID, or -1.
int32_t FindEntryIndex(const BootDiskView& view, const uint8_t* pPartGuid)
{
    const size_t nCount = view.entries.size() / view.nEntrySize;
    for (size_t i = 0; i < nCount; ++i) {
        const uint8_t* pEntry = view.entries.data() + i * view.nEntrySize;
        if (GptGuidIsZero(pEntry + GPT_ENT_TYPE))
            continue;
        if (std::memcmp(pEntry + GPT_ENT_UNIQUE, pPartGuid, 16) == 0)
            return static_cast<int32_t>(i);
    }
    return -1;
}

}  // namespace

BcdFixEntry MakeFixEntry(const BcdPartitionId& id)
{
    BcdFixEntry entry;
    if (id.isMbr) {
        entry.nStyle = BCD_FIX_STYLE_MBR;
        PutLe32(entry.id + FIX_MBR_SIGNATURE, id.nSignature);
        PutLe64(entry.id + FIX_MBR_OFFSET, id.nByteOffset);
    } else {
        entry.nStyle = BCD_FIX_STYLE_GPT;
        std::memcpy(entry.id + FIX_GPT_DISK, id.diskGuid, 16);
        std::memcpy(entry.id + FIX_GPT_PART, id.partGuid, 16);
    }
    return entry;
}

BcdPartitionId FixEntryPartition(const BcdFixEntry& entry)
{
    BcdPartitionId id;
    id.isMbr = !FixEntryIsGpt(entry);
    if (id.isMbr) {
        id.nSignature = GetLe32(entry.id + FIX_MBR_SIGNATURE);
        id.nByteOffset = GetLe64(entry.id + FIX_MBR_OFFSET);
    } else {
        std::memcpy(id.diskGuid, entry.id + FIX_GPT_DISK, 16);
        std::memcpy(id.partGuid, entry.id + FIX_GPT_PART, 16);
    }
    return id;
}

bool SameFixEntry(const BcdFixEntry& a, const BcdFixEntry& b)
{
    if (FixEntryIsGpt(a) != FixEntryIsGpt(b))
        return false;
    if (FixEntryIsGpt(a))
        return std::memcmp(a.id, b.id, 32) == 0;
    return std::memcmp(a.id + FIX_MBR_SIGNATURE, b.id + FIX_MBR_SIGNATURE, 4) == 0 &&
           std::memcmp(a.id + FIX_MBR_OFFSET, b.id + FIX_MBR_OFFSET, 8) == 0;
}

bool FixEntryIsSet(const BcdFixEntry& entry)
{
    // An MBR entry (style 0) counts too: any identity in it sets it.
    return entry.nStyle != 0 || std::any_of(std::begin(entry.id), std::end(entry.id), [](uint8_t b) { return b != 0; });
}

BcdAnnotation EncodeBootAnnotation(const std::vector<BcdPartLocation>& locations)
{
    BcdAnnotation bytes {};
    for (size_t i = 0; i < locations.size() && i < bytes.size(); ++i) {
        const BcdPartLocation& at = locations[i];
        if (at.nDisk < 0 || at.nDisk > ANNOTATION_MAX_DISK || at.nPart < 0 || at.nPart > ANNOTATION_MAX_PART) {
            bytes[i] = ANNOTATION_END;
            break;
        }
        bytes[i] = static_cast<uint8_t>((at.nDisk << 4) | (at.nPart + 1));
    }
    return bytes;
}

std::vector<BcdPartLocation> DecodeBootAnnotation(const uint8_t* pBytes)
{
    std::vector<BcdPartLocation> locations;
    for (size_t i = 0; i < BCD_ANNOTATION_BYTES; ++i) {
        const uint8_t b = pBytes[i];
        if (b == 0 || (b & 0x80) != 0 || (b & 0x0F) == 0)
            break;
        locations.push_back({b >> 4, (b & 0x0F) - 1});
    }
    return locations;
}

bool FindGptPartitionOnDisks(const uint8_t* pDiskGuid, const uint8_t* pPartGuid, BcdPartLocation* pLocation)
{
    return VisitBootDisks([&](uint32_t n, const BootDiskView& view) {
        if (!view.bGpt || std::memcmp(view.diskGuid, pDiskGuid, 16) != 0)
            return false;
        const int32_t nIndex = FindEntryIndex(view, pPartGuid);
        if (nIndex < 0)
            return false;
        *pLocation = {static_cast<int32_t>(n), nIndex};
        return true;
    });
}

bool FindMbrPartitionOnDisks(uint32_t nSignature, uint64_t nByteOffset, BcdPartLocation* pLocation)
{
    return VisitBootDisks([&](uint32_t n, const BootDiskView& view) {
        if (view.bGpt || view.nSignature != nSignature || nByteOffset == 0)
            return false;
        for (int32_t i = 0; i < static_cast<int32_t>(MBR_ENTRY_COUNT); ++i) {
            if (view.mbrOffsets[i] == nByteOffset) {
                *pLocation = {static_cast<int32_t>(n), i};
                return true;
            }
        }
        return false;
    });
}

bool FindGptDiskGuidOnDisks(const uint8_t* pPartGuid, uint8_t* pDiskGuid, uint32_t* pEntryNumber,
                            std::vector<uint8_t>* pEntry)
{
    return VisitBootDisks([&](uint32_t, const BootDiskView& view) {
        if (!view.bGpt)
            return false;
        const int32_t nIndex = FindEntryIndex(view, pPartGuid);
        if (nIndex < 0)
            return false;
        if (pDiskGuid)
            std::memcpy(pDiskGuid, view.diskGuid, 16);
        if (pEntryNumber)
            *pEntryNumber = static_cast<uint32_t>(nIndex) + 1;
        if (pEntry) {
            const auto first = view.entries.begin() + static_cast<std::ptrdiff_t>(nIndex) * view.nEntrySize;
            pEntry->assign(first, first + view.nEntrySize);
        }
        return true;
    });
}

bool GetPartitionAtLocation(int32_t nDisk, int32_t nPart, BcdPartitionId* pId)
{
    BootDiskView view;
    if (nDisk < 0 || nPart < 0 || !ReadBootDiskView(static_cast<uint32_t>(nDisk), &view))
        return false;
    BcdPartitionId id;
    if (view.bGpt) {
        const size_t nCount = view.entries.size() / view.nEntrySize;
        if (static_cast<size_t>(nPart) >= nCount)
            return false;
        const uint8_t* pEntry = view.entries.data() + static_cast<size_t>(nPart) * view.nEntrySize;
        if (GptGuidIsZero(pEntry + GPT_ENT_TYPE))
            return false;
        id.isMbr = false;
        std::memcpy(id.diskGuid, view.diskGuid, 16);
        std::memcpy(id.partGuid, pEntry + GPT_ENT_UNIQUE, 16);
    } else {
        if (nPart >= static_cast<int32_t>(MBR_ENTRY_COUNT) || view.mbrOffsets[nPart] == 0)
            return false;
        id.isMbr = true;
        id.nSignature = view.nSignature;
        id.nByteOffset = view.mbrOffsets[nPart];
    }
    *pId = id;
    return true;
}

/*
 * Builds and reads the byte layouts of boot store element values: partition, ramdisk and locate
 * devices, texts, multi-strings, integers and booleans. The device builders take a zeroed buffer
 * sized from the path length and fill fixed offsets in it; they share PutPartitionDescriptor,
 * which lands at offset 16, 68 or 118. Bytes they do not write, the path's closing NUL among them,
 * rely on that zero fill. The device decoders check lengths and size fields first and set their
 * outputs only once every check has passed.
 */
#include "baselib/bcdvalue.h"

#include <cstdio>
#include <cstring>
#include <cwctype>

#include "ondisk/guidtext.h"
#include "ondisk/lebytes.h"
#include "ondisk/utf16le.h"
#include "platform/guidgen.h"

namespace NQBASE_STATIC {

// The extern declarations in the header give these const pointers external linkage; without that
// include they would be local to this source file.
const wchar_t* const BCD_BOOTLOADER_SETTINGS = L"{6efb52bf-1766-41db-a6b3-0ee5eff72bd7}";
const wchar_t* const BCD_RESUMELOADER_SETTINGS = L"{1afa9c49-16ab-4a5c-901b-212802da9460}";
const wchar_t* const BCD_GLOBAL_SETTINGS = L"{7ea2e1ac-2e61-4728-aaa3-896d9d0a9f0e}";
const wchar_t* const BCD_EMS_SETTINGS = L"{0ce4991b-e6b3-4b16-b23c-5e0d9250e5d9}";
const wchar_t* const BCD_BADMEMORY_SETTINGS = L"{5189b25c-5558-4bf2-bca4-289b11bd29e2}";

namespace {

// KIND values go in the first word of a descriptor header, BLOCK values in the word right after a
// block device's header, STYLE values at byte 36 of a partition descriptor.
constexpr uint32_t KIND_BLOCK = 0;
constexpr uint32_t KIND_PARTITION = 6;
constexpr uint32_t KIND_LOCATE = 8;
constexpr uint32_t BLOCK_RAMDISK = 3;
constexpr uint32_t BLOCK_FILE = 5;
constexpr uint32_t BLOCK_VIRTUAL_DISK = 6;
constexpr uint32_t PATH_RECORD_VERSION = 1;
constexpr uint32_t PATH_KIND = 5;
constexpr uint32_t STYLE_MBR = 1;
constexpr uint32_t STYLE_GPT = 0;

// Fixed sizes of the two path-carrying values before their path (n = 0, NUL excluded).
constexpr size_t RAMDISK_BASE = 142;
// 190 bytes up to the path and 2 for its NUL, so a path of 10 units gives 212 bytes.
constexpr size_t LOCATE_BASE = 192;

void PutHeader(uint8_t* p, uint32_t nKind, uint32_t nFlags, size_t nSize)
{
    PutLe32(p, nKind);
    PutLe32(p + 4, nFlags);
    PutLe32(p + 8, static_cast<uint32_t>(nSize));
    PutLe32(p + 12, 0);
}

// A file-path record at p reaching to the end of a value of nTotal bytes,
// with its partition descriptor and the path after it.
void PutPathRecord(uint8_t* pValue, size_t nRecord, size_t nTotal, const BcdPartitionId& id,
                   const std::u16string& units)
{
    uint8_t* p = pValue + nRecord;
    PutLe32(p, PATH_RECORD_VERSION);
    // The record's length counts from its own first byte to the end of the value: with a 10-unit
    // ramdisk path, 162 - 56 = 106.
    PutLe32(p + 4, static_cast<uint32_t>(nTotal - nRecord));
    PutLe32(p + 8, PATH_KIND);
    PutPartitionDescriptor(p + 12, id);
    // 12 bytes of record fields and the 72-byte descriptor put the path 84 bytes into the record:
    // 56 + 84 = 140 for a ramdisk, 106 + 84 = 190 for a locate device.
    uint8_t* pPath = p + 12 + BCD_PARTITION_DESCRIPTOR_SIZE;
    for (size_t i = 0; i < units.size(); ++i)
        PutLe16(pPath + 2 * i, static_cast<uint16_t>(units[i]));
}

}  // namespace

// Leaves *pId untouched when no GUID could be made; otherwise both halves are set from the same 16
// bytes, so they agree.
bool NewObjectId(BcdObjectId* pId)
{
    uint8_t guid[16];
    if (!GenerateGuid(guid))
        return false;
    std::memcpy(pId->guid, guid, 16);
    pId->strText = GuidToBracedText(guid);
    return true;
}

bool ParseObjectIdText(BcdObjectId* pId)
{
    return GuidFromBracedText(pId->strText, pId->guid);
}

void PutPartitionDescriptor(uint8_t* pDesc, const BcdPartitionId& id)
{
    // Clears all 72 bytes first, because the MBR form fills only part of the two 16-byte
    // identifier fields and the rest must be zero whatever the buffer held.
    std::memset(pDesc, 0, BCD_PARTITION_DESCRIPTOR_SIZE);
    PutHeader(pDesc, KIND_PARTITION, 0, BCD_PARTITION_DESCRIPTOR_SIZE);
    if (id.isMbr) {
        PutLe64(pDesc + 16, id.nByteOffset);
        PutLe32(pDesc + 36, STYLE_MBR);
        PutLe32(pDesc + 40, id.nSignature);
    } else {
        std::memcpy(pDesc + 16, id.partGuid, 16);
        PutLe32(pDesc + 36, STYLE_GPT);
        std::memcpy(pDesc + 40, id.diskGuid, 16);
    }
}

bool GetPartitionDescriptor(const uint8_t* pDesc, BcdPartitionId* pId)
{
    // The caller must have 72 readable bytes at pDesc; the size field is compared with the
    // constant, not with the buffer.
    if (GetLe32(pDesc) != KIND_PARTITION || GetLe32(pDesc + 8) != BCD_PARTITION_DESCRIPTOR_SIZE)
        return false;
    BcdPartitionId id;
    const uint32_t nStyle = GetLe32(pDesc + 36);
    if (nStyle == STYLE_MBR) {
        id.isMbr = true;
        id.nByteOffset = GetLe64(pDesc + 16);
        id.nSignature = GetLe32(pDesc + 40);
    } else if (nStyle == STYLE_GPT) {
        std::memcpy(id.partGuid, pDesc + 16, 16);
        std::memcpy(id.diskGuid, pDesc + 40, 16);
    } else {
        return false;
    }
    *pId = id;
    return true;
}

std::vector<uint8_t> EncodePartitionDevice(const BcdPartitionId& id)
{
    // 88 bytes are the 16-byte options GUID, left zero for none, and the 72-byte descriptor.
    std::vector<uint8_t> v(BCD_PARTITION_DEVICE_SIZE, 0);
    PutPartitionDescriptor(v.data() + 16, id);
    return v;
}

std::vector<uint8_t> EncodeRamdiskDevice(const uint8_t* pOptionsGuid, const BcdPartitionId& id,
                                         const std::wstring& strWimPath)
{
    const std::u16string units = WideToUtf16Units(strWimPath);
    const size_t nTotal = RAMDISK_BASE + 2 * units.size();
    std::vector<uint8_t> v(nTotal, 0);
    std::memcpy(v.data(), pOptionsGuid, 16);
    // The header's size leaves out the 16-byte options GUID before it: a 10-unit path gives 162
    // bytes in all and 146 here.
    PutHeader(v.data() + 16, KIND_BLOCK, 1, nTotal - 16);
    PutLe32(v.data() + 32, BLOCK_RAMDISK);
    PutPathRecord(v.data(), 56, nTotal, id, units);
    return v;
}

std::vector<uint8_t> EncodeLocateDevice(const BcdPartitionId& id, const std::wstring& strImagePath)
{
    const std::u16string units = WideToUtf16Units(strImagePath);
    const size_t nTotal = LOCATE_BASE + 2 * units.size();
    std::vector<uint8_t> v(nTotal, 0);
    // The descriptors nest and each reaches to the end of the value, so each size is the total
    // less its own offset. With a 10-unit path (212 bytes) they are 196 at 16, 166 at 46 and 126
    // at 86.
    PutHeader(v.data() + 16, KIND_LOCATE, 0, nTotal - 16);
    PutLe32(v.data() + 32, 0);
    PutLe32(v.data() + 36, BCD_ELEM_PATH);
    // The distance to the parent counts from the locate descriptor at 16, not from the start of
    // the value.
    PutLe32(v.data() + 40, 46 - 16);
    PutHeader(v.data() + 46, KIND_BLOCK, 0, nTotal - 46);
    PutLe32(v.data() + 62, BLOCK_VIRTUAL_DISK);
    PutHeader(v.data() + 86, KIND_BLOCK, 0, nTotal - 86);
    PutLe32(v.data() + 102, BLOCK_FILE);
    PutPathRecord(v.data(), 106, nTotal, id, units);
    return v;
}

bool DecodePartitionDevice(const std::vector<uint8_t>& value, BcdPartitionId* pId)
{
    if (value.size() != BCD_PARTITION_DEVICE_SIZE)
        return false;
    return GetPartitionDescriptor(value.data() + 16, pId);
}

bool DecodeRamdiskDevice(const std::vector<uint8_t>& value, uint8_t* pOptionsGuid, BcdPartitionId* pId,
                         std::wstring* pWimPath)
{
    // The minimum length makes every fixed offset read below lie inside the value; an odd length
    // cannot hold whole UTF-16 units after the even path offset.
    if (value.size() < RAMDISK_BASE || value.size() % 2 != 0)
        return false;
    const uint8_t* v = value.data();
    const size_t nTotal = value.size();
    if (GetLe32(v + 16) != KIND_BLOCK || GetLe32(v + 24) != nTotal - 16 || GetLe32(v + 32) != BLOCK_RAMDISK ||
        GetLe32(v + 56) != PATH_RECORD_VERSION || GetLe32(v + 60) != nTotal - 56 || GetLe32(v + 64) != PATH_KIND)
        return false;
    // The last unit must be NUL, as it is left off when the path is decoded; a value of exactly
    // 142 bytes gives an empty path.
    if (GetLe16(v + nTotal - 2) != 0)
        return false;
    BcdPartitionId id;
    if (!GetPartitionDescriptor(v + BCD_RAMDISK_PARTITION, &id))
        return false;
    std::memcpy(pOptionsGuid, v, 16);
    *pId = id;
    *pWimPath = Utf16LeDecode(v + BCD_RAMDISK_PATH, nTotal - 2 - BCD_RAMDISK_PATH);
    return true;
}

// Compares raw fields without checking the descriptor's header, so the length and the style alone
// decide how the value is read.
bool DeviceDesignates(const std::vector<uint8_t>& value, const BcdPartitionId& volume)
{
    if (value.size() != BCD_PARTITION_DEVICE_SIZE)
        return false;
    const uint8_t* v = value.data();
    // Any non-zero style is read as MBR, as the boot manager reads it.
    if (GetLe32(v + BCD_PARTDEV_STYLE) != 0) {
        return volume.isMbr && GetLe32(v + BCD_PARTDEV_DISK) == volume.nSignature &&
               GetLe64(v + BCD_PARTDEV_ID) == volume.nByteOffset;
    }
    return !volume.isMbr && std::memcmp(v + BCD_PARTDEV_DISK, volume.diskGuid, 16) == 0 &&
           std::memcmp(v + BCD_PARTDEV_ID, volume.partGuid, 16) == 0;
}

std::vector<uint8_t> EncodeText(const std::wstring& str, bool bWithNul)
{
    std::vector<uint8_t> v = Utf16LeEncode(str);
    if (bWithNul)
        v.insert(v.end(), {0, 0});
    return v;
}

// nBytes must be at least 2, or the subtraction for the NUL wraps around. With nBytes = 8, "abcd"
// is cut to "abc" and its NUL.
std::vector<uint8_t> EncodeTextField(const std::wstring& str, size_t nBytes)
{
    std::vector<uint8_t> v = Utf16LeEncode(str);
    if (v.size() > nBytes - 2)
        v.resize(nBytes - 2);
    // A surrogate pair cut in half loses its first half too.
    if (v.size() >= 2 && (GetLe16(&v[v.size() - 2]) & 0xFC00) == 0xD800)
        v.resize(v.size() - 2);
    v.resize(nBytes, 0);
    return v;
}

// {"a", "b"} becomes 10 bytes, and an empty list just the closing NUL. An empty text inside the
// list would end the reading in DecodeMultiString early.
std::vector<uint8_t> EncodeMultiString(const std::vector<std::wstring>& texts)
{
    std::vector<uint8_t> v;
    for (const std::wstring& str : texts) {
        const std::vector<uint8_t> one = EncodeText(str, true);
        v.insert(v.end(), one.begin(), one.end());
    }
    v.insert(v.end(), {0, 0});
    return v;
}

std::vector<std::wstring> DecodeMultiString(const std::vector<uint8_t>& value, size_t nMaxStart)
{
    std::vector<std::wstring> texts;
    const std::u16string units = Utf16LeBytesToUnits(value.data(), value.size());
    size_t nStart = 0;
    // nMaxStart counts UTF-16 units and limits only where a text starts: for "ab", "cd" and a
    // limit of 3, "cd" starts at 3 and is left out, while a text starting at 2 would be taken
    // whole.
    while (nStart < units.size() && nStart < nMaxStart) {
        size_t nEnd = units.find(u'\0', nStart);
        // A last text without its NUL is still taken, up to the end of the value.
        if (nEnd == std::u16string::npos)
            nEnd = units.size();
        if (nEnd == nStart)
            break;
        texts.push_back(Utf16UnitsToWide(units.substr(nStart, nEnd - nStart)));
        nStart = nEnd + 1;
    }
    return texts;
}

std::vector<uint8_t> EncodeInteger(uint64_t n)
{
    std::vector<uint8_t> v(8);
    PutLe64(v.data(), n);
    return v;
}

std::vector<uint8_t> EncodeBoolean(bool b)
{
    return {static_cast<uint8_t>(b ? 1 : 0)};
}

std::wstring ElementKeyName(uint32_t nElement)
{
    // Eight digits and the NUL fit in 16 characters for any 32-bit value.
    wchar_t sz[16];
    std::swprintf(sz, 16, L"%08X", nElement);
    return sz;
}

bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Folds one wchar_t at a time by the current C locale, so letters outside ASCII may
        // compare differently under another locale.
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    }
    return true;
}

}  // namespace NQBASE_STATIC

#include "ondisk/gptformat.h"

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "ondisk/lebytes.h"
#include "ondisk/utf16le.h"

namespace {

const char HDR_SIGNATURE_TEXT[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};

// The reflected CRC-32 table (T[0]) and fifteen more, T[k][i] = the CRC of
// byte i followed by k zero bytes: sixteen bytes are taken per step (the
// checksums of undo logs and journals run over MiBs of data, and every scan
// checks each GPT entry array several times).
using CrcTables = std::array<std::array<uint32_t, 256>, 16>;

const CrcTables& CrcTable()
{
    static const CrcTables s_tables = [] {
        CrcTables t {};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (size_t k = 1; k < t.size(); ++k)
            for (uint32_t i = 0; i < 256; ++i)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        return t;
    }();
    return s_tables;
}

struct KindType {
    int32_t nKind;
    uint8_t type[16];
};

const std::array<KindType, 8>& KindTypes()
{
    static const std::array<KindType, 8> s_types = [] {
        static const struct {
            int32_t nKind;
            const char* pszGuid;
        } s_text[] = {
            {GptKind_Efi, "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"},
            {GptKind_Msr, "E3C9E316-0B5C-4DB8-817D-F92DF00215AE"},
            {GptKind_LdmMetadata, "5808C8AA-7E8F-42E0-85D2-E1E90434CFB3"},
            {GptKind_LdmData, "AF9B60A0-1431-4F62-BC68-3311714A69AD"},
            {GptKind_BasicData, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"},
            {GptKind_Recovery, "DE94BBA4-06D1-4D40-A16A-BFD50179D6AC"},
            {GptKind_Linux, "0FC63DAF-8483-4772-8E79-3D69D8477DE4"},
            {GptKind_LinuxLvm, "E6D6D379-F507-44C2-A23C-238F2A3DF928"},
        };
        std::array<KindType, 8> a {};
        for (size_t i = 0; i < a.size(); ++i) {
            a[i].nKind = s_text[i].nKind;
            GptGuidFromText(s_text[i].pszGuid, a[i].type);
        }
        return a;
    }();
    return s_types;
}

} // namespace

bool GptHasSignature(const uint8_t* pSector)
{
    return std::memcmp(pSector + GPT_HDR_SIGNATURE, HDR_SIGNATURE_TEXT, sizeof(HDR_SIGNATURE_TEXT)) == 0;
}

uint32_t GptCrc32(const uint8_t* p, size_t n)
{
    const CrcTables& t = CrcTable();
    uint32_t crc = 0xFFFFFFFFu;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const uint32_t a = crc ^ GetLe32(p + i);
        const uint32_t b = GetLe32(p + i + 4);
        const uint32_t c = GetLe32(p + i + 8);
        const uint32_t d = GetLe32(p + i + 12);
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    }
    if (i + 8 <= n) {
        const uint32_t a = crc ^ GetLe32(p + i);
        const uint32_t b = GetLe32(p + i + 4);
        crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][b & 0xFF] ^
              t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
        i += 8;
    }
    for (; i < n; ++i)
        crc = t[0][(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

GptHeaderInfo GptDecodeHeader(const uint8_t* p)
{
    GptHeaderInfo h;
    h.nRevision = GetLe32(p + GPT_HDR_REVISION);
    h.nHeaderSize = GetLe32(p + GPT_HDR_SIZE);
    h.nHeaderCrc = GetLe32(p + GPT_HDR_CRC);
    h.nMyLba = GetLe64(p + GPT_HDR_MY_LBA);
    h.nAlternateLba = GetLe64(p + GPT_HDR_ALTERNATE_LBA);
    h.nFirstUsable = GetLe64(p + GPT_HDR_FIRST_USABLE);
    h.nLastUsable = GetLe64(p + GPT_HDR_LAST_USABLE);
    std::memcpy(h.diskGuid, p + GPT_HDR_DISK_GUID, 16);
    h.nEntryLba = GetLe64(p + GPT_HDR_ENTRY_LBA);
    h.nEntryCount = GetLe32(p + GPT_HDR_ENTRY_COUNT);
    h.nEntrySize = GetLe32(p + GPT_HDR_ENTRY_SIZE);
    h.nArrayCrc = GetLe32(p + GPT_HDR_ARRAY_CRC);
    return h;
}

uint32_t GptEncodeHeader(const GptHeaderInfo& h, uint8_t* p, uint32_t nSectorSize)
{
    std::memset(p, 0, nSectorSize);
    std::memcpy(p + GPT_HDR_SIGNATURE, HDR_SIGNATURE_TEXT, sizeof(HDR_SIGNATURE_TEXT));
    PutLe32(p + GPT_HDR_REVISION, h.nRevision);
    PutLe32(p + GPT_HDR_SIZE, GPT_HEADER_SIZE);
    PutLe64(p + GPT_HDR_MY_LBA, h.nMyLba);
    PutLe64(p + GPT_HDR_ALTERNATE_LBA, h.nAlternateLba);
    PutLe64(p + GPT_HDR_FIRST_USABLE, h.nFirstUsable);
    PutLe64(p + GPT_HDR_LAST_USABLE, h.nLastUsable);
    std::memcpy(p + GPT_HDR_DISK_GUID, h.diskGuid, 16);
    PutLe64(p + GPT_HDR_ENTRY_LBA, h.nEntryLba);
    PutLe32(p + GPT_HDR_ENTRY_COUNT, h.nEntryCount);
    PutLe32(p + GPT_HDR_ENTRY_SIZE, h.nEntrySize);
    PutLe32(p + GPT_HDR_ARRAY_CRC, h.nArrayCrc);
    uint32_t nCrc = GptCrc32(p, GPT_HEADER_SIZE);
    PutLe32(p + GPT_HDR_CRC, nCrc);
    return nCrc;
}

std::string GptCheckHeader(const uint8_t* p, uint32_t nSectorSize, uint64_t nLba, uint64_t nTotalSectors,
                           GptHeaderInfo* pInfo)
{
    *pInfo = GptDecodeHeader(p);
    const GptHeaderInfo& h = *pInfo;
    if (!GptHasSignature(p))
        return "no \"EFI PART\" signature";
    if (h.nHeaderSize < GPT_HEADER_SIZE || h.nHeaderSize > nSectorSize)
        return "header size " + std::to_string(h.nHeaderSize) + " out of range";
    std::vector<uint8_t> copy(p, p + h.nHeaderSize);
    PutLe32(&copy[GPT_HDR_CRC], 0);
    if (GptCrc32(copy.data(), copy.size()) != h.nHeaderCrc)
        return "header CRC mismatch";
    if (h.nMyLba != nLba)
        return "header names LBA " + std::to_string(h.nMyLba) + " as its own";
    if (h.nFirstUsable > h.nLastUsable || h.nLastUsable >= nTotalSectors)
        return "usable range " + std::to_string(h.nFirstUsable) + "-" + std::to_string(h.nLastUsable) +
               " does not fit the disk";
    if (h.nEntrySize < GPT_ENTRY_BYTES || h.nEntrySize % 8 != 0 || h.nEntryCount == 0 ||
        GptArrayBytes(h) > GPT_MAX_ARRAY_BYTES)
        return std::to_string(h.nEntryCount) + " entries of " + std::to_string(h.nEntrySize) +
               " bytes are not a sound entry array";
    uint64_t nSectors = GptArraySectors(h, nSectorSize);
    if (h.nEntryLba < 2 || h.nEntryLba >= nTotalSectors || nSectors > nTotalSectors - h.nEntryLba)
        return "entry array at LBA " + std::to_string(h.nEntryLba) + " lies outside the disk";
    return std::string();
}

uint64_t GptArrayBytes(const GptHeaderInfo& info)
{
    return uint64_t(info.nEntryCount) * info.nEntrySize;
}

uint64_t GptArraySectors(const GptHeaderInfo& info, uint32_t nSectorSize)
{
    return (GptArrayBytes(info) + nSectorSize - 1) / nSectorSize;
}

bool GptCheckArray(const uint8_t* pArray, const GptHeaderInfo& info)
{
    // A scan checks each array several times over (the start's look at both
    // copies, the table read, the layout's faults, the device's layout), and
    // the backup copy holds the primary's bytes: the CRCs of the last arrays
    // checked are kept with their bytes, and bytes met again are compared,
    // which costs a tenth of their CRC. Kept by content, never by disk, so
    // nothing kept can go stale, and shared by the threads under a lock (no
    // thread_local: the Windows runtime may free a thread's storage before
    // the destructors of its objects run at the thread's end).
    struct Checked {
        std::vector<uint8_t> bytes;
        uint32_t nCrc = 0;
    };
    constexpr size_t kKept = 8;
    constexpr uint64_t kLargestKept = 64 * 1024;
    struct Kept {
        std::mutex mutex;
        std::array<Checked, kKept> checked;
        size_t nNext = 0;
    };
    static Kept& s_kept = *new Kept;    // never destroyed: a thread may still scan at exit
    const uint64_t nBytes = GptArrayBytes(info);
    if (nBytes > kLargestKept)
        return GptCrc32(pArray, static_cast<size_t>(nBytes)) == info.nArrayCrc;
    std::lock_guard<std::mutex> lock(s_kept.mutex);
    for (const Checked& c : s_kept.checked)
        if (c.bytes.size() == nBytes && nBytes > 0 && std::memcmp(c.bytes.data(), pArray, nBytes) == 0)
            return c.nCrc == info.nArrayCrc;
    Checked& c = s_kept.checked[s_kept.nNext];
    s_kept.nNext = (s_kept.nNext + 1) % kKept;
    c.bytes.assign(pArray, pArray + nBytes);
    c.nCrc = GptCrc32(pArray, static_cast<size_t>(nBytes));
    return c.nCrc == info.nArrayCrc;
}

std::string GptCopiesDisagree(const GptHeaderInfo& p, const GptHeaderInfo& b)
{
    if (p.nMyLba != b.nAlternateLba || p.nAlternateLba != b.nMyLba)
        return "the copies at LBA " + std::to_string(p.nMyLba) + " and " + std::to_string(b.nMyLba) +
               " do not name each other";
    if (std::memcmp(p.diskGuid, b.diskGuid, 16) != 0)
        return "the copies name different disk GUIDs";
    if (p.nFirstUsable != b.nFirstUsable || p.nLastUsable != b.nLastUsable)
        return "the copies give different usable ranges";
    if (p.nEntryCount != b.nEntryCount || p.nEntrySize != b.nEntrySize)
        return "the copies give different entry arrays";
    if (p.nRevision != b.nRevision || p.nHeaderSize != b.nHeaderSize)
        return "the copies give different revisions or header sizes";
    return std::string();
}

void GptRetargetHeader(uint8_t* pSector, uint64_t nMyLba, uint64_t nAlternateLba, uint64_t nEntryLba,
                       uint32_t nArrayCrc)
{
    PutLe64(pSector + GPT_HDR_MY_LBA, nMyLba);
    PutLe64(pSector + GPT_HDR_ALTERNATE_LBA, nAlternateLba);
    PutLe64(pSector + GPT_HDR_ENTRY_LBA, nEntryLba);
    PutLe32(pSector + GPT_HDR_ARRAY_CRC, nArrayCrc);
    PutLe32(pSector + GPT_HDR_CRC, 0);
    PutLe32(pSector + GPT_HDR_CRC, GptCrc32(pSector, GetLe32(pSector + GPT_HDR_SIZE)));
}

int32_t GptKindOfType(const uint8_t* pType)
{
    for (const KindType& k : KindTypes())
        if (std::memcmp(k.type, pType, 16) == 0)
            return k.nKind;
    return GptKind_Other;
}

const uint8_t* GptTypeOfKind(int32_t nKind)
{
    for (const KindType& k : KindTypes())
        if (k.nKind == nKind)
            return k.type;
    return GptTypeOfKind(GptKind_BasicData);
}

const uint8_t* GptTypeOfMbrId(uint8_t nId)
{
    static const std::array<uint8_t, 16> s_swap = [] {
        std::array<uint8_t, 16> a{};
        GptGuidFromText("0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", a.data());
        return a;
    }();
    if (nId == 0x82)
        return s_swap.data();
    return GptTypeOfKind(nId == 0x83 ? GptKind_Linux : GptKind_BasicData);
}

const wchar_t* GptNameOfMbrId(uint8_t nId)
{
    return nId == 0x82 ? L"Linux swap" : nId == 0x83 ? L"Linux filesystem" : L"Basic data partition";
}

void GptGuidFromText(const char* pszGuid, uint8_t* pOut)
{
    auto hex = [](char c) -> uint8_t {
        if (c >= '0' && c <= '9')
            return static_cast<uint8_t>(c - '0');
        return static_cast<uint8_t>((c | 0x20) - 'a' + 10);
    };
    uint8_t raw[16] = {};
    int n = 0;
    for (const char* p = pszGuid; *p && p[1] && n < 16; ++p) {
        if (*p == '-')
            continue;
        raw[n++] = static_cast<uint8_t>(hex(p[0]) << 4 | hex(p[1]));
        ++p;
    }
    // The first three groups are stored little-endian, the last two as written.
    static const int s_order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i)
        pOut[i] = raw[s_order[i]];
}

bool GptGuidIsZero(const uint8_t* pGuid)
{
    for (int i = 0; i < 16; ++i)
        if (pGuid[i])
            return false;
    return true;
}

GptEntrySkip GptDecodeEntry(const uint8_t* pRaw, uint64_t nLastUsable, GptEntry* pEntry)
{
    *pEntry = GptEntry {};
    std::memcpy(pEntry->typeGuid, pRaw + GPT_ENT_TYPE, 16);
    std::memcpy(pEntry->uniqueGuid, pRaw + GPT_ENT_UNIQUE, 16);
    uint64_t nFirst = GetLe64(pRaw + GPT_ENT_FIRST);
    uint64_t nLast = GetLe64(pRaw + GPT_ENT_LAST);
    pEntry->nKind = GptKindOfType(pEntry->typeGuid);
    pEntry->nFirstLba = static_cast<int64_t>(nFirst);
    pEntry->nSectors = static_cast<int64_t>(nLast - nFirst + 1);
    pEntry->nAttributes = GetLe64(pRaw + GPT_ENT_ATTRIBUTES);
    size_t nUnits = 0;
    while (nUnits < GPT_NAME_CHARS && (pRaw[GPT_ENT_NAME + 2 * nUnits] | pRaw[GPT_ENT_NAME + 2 * nUnits + 1]))
        ++nUnits;
    std::wstring strName = Utf16LeDecode(pRaw + GPT_ENT_NAME, nUnits * 2);
    for (size_t i = 0; i < strName.size() && i < GPT_NAME_CHARS; ++i)
        pEntry->szName[i] = strName[i];
    if (GptGuidIsZero(pEntry->typeGuid))
        return GptEntry_Unused;
    if (nLast > nLastUsable)
        return GptEntry_PastUsable;
    // A last LBA below the first, or a first LBA beyond what a signed
    // sector number holds, gives no size the engine can use.
    if (nLast < nFirst || nFirst > static_cast<uint64_t>(INT64_MAX))
        return GptEntry_Reversed;
    return GptEntry_Used;
}

void GptEncodeEntry(const GptEntry& e, uint8_t* pRaw)
{
    std::memset(pRaw, 0, GPT_ENTRY_BYTES);
    std::memcpy(pRaw + GPT_ENT_TYPE, e.typeGuid, 16);
    std::memcpy(pRaw + GPT_ENT_UNIQUE, e.uniqueGuid, 16);
    PutLe64(pRaw + GPT_ENT_FIRST, static_cast<uint64_t>(e.nFirstLba));
    PutLe64(pRaw + GPT_ENT_LAST, static_cast<uint64_t>(e.nFirstLba + e.nSectors - 1));
    PutLe64(pRaw + GPT_ENT_ATTRIBUTES, e.nAttributes);
    size_t nLen = 0;
    while (nLen < GPT_NAME_CHARS && e.szName[nLen])
        ++nLen;
    std::u16string units = WideToUtf16Units(std::wstring(e.szName, nLen));
    if (units.size() > GPT_NAME_CHARS)
        units.resize(GPT_NAME_CHARS);
    for (size_t i = 0; i < units.size(); ++i) {
        pRaw[GPT_ENT_NAME + 2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
        pRaw[GPT_ENT_NAME + 2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
}

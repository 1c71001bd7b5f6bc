#include "fat/fatfiles.h"

#include <algorithm>
#include <cstring>

#include "engine/io/undolog.h"
#include "engine/report/logfile.h"
#include "fat/fatroot.h"
#include "fat/fattable.h"
#include "ondisk/lebytes.h"
#include "ondisk/shortname.h"
#include "ondisk/upcasetable.h"
#include "ondisk/utf16le.h"
#include "platform/clock.h"
#include "platform/image/imagedisks.h"
#include "platform/plainfile.h"
#include "platform/sysinfo.h"
#include "platform/textconv.h"
#include "platform/volfiles.h"

// Directory entry (32 bytes):
//   short entry: 0 name (8+3 bytes, blank-padded), 11 attributes, 12 case
//     bits, 13 creation time (10 ms), 14 u16 creation time, 16 u16 creation
//     date, 18 u16 access date, 20 u16 first cluster (high half, FAT32),
//     22 u16 write time, 24 u16 write date, 26 u16 first cluster (low half),
//     28 u32 size
//   long-name entry (attributes 0x0F), before its short entry, last part
//     first: 0 order (0x40 on the last part), 1 5 UTF-16 units, 11 0x0F,
//     12 0, 13 checksum of the short name, 14 6 units, 26 u16 0, 28 2 units
//   first name byte 0x00: this and every later slot are free; 0xE5: deleted.
namespace {

constexpr size_t kSlotBytes = 32;
constexpr uint32_t kOffAttr = 11;
constexpr uint32_t kOffCase = 12;
constexpr uint32_t kOffCrtTime = 14;
constexpr uint32_t kOffCrtDate = 16;
constexpr uint32_t kOffAccDate = 18;
constexpr uint32_t kOffClusHi = 20;
constexpr uint32_t kOffWrtTime = 22;
constexpr uint32_t kOffWrtDate = 24;
constexpr uint32_t kOffClusLo = 26;
constexpr uint32_t kOffSize = 28;
constexpr uint32_t kOffLfnChecksum = 13;
constexpr size_t kLfnUnits = 13;
constexpr size_t kLfnOffsets[kLfnUnits] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
constexpr uint8_t kLfnLast = 0x40;
constexpr uint8_t kAttrLongName = 0x0F;
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
constexpr uint8_t kAttrSettable = 0x27;  // read-only, hidden, system, archive
constexpr uint8_t kSlotDeleted = 0xE5;
constexpr size_t kMaxNameUnits = 255;
constexpr size_t kMaxDirBytes = 65536 * kSlotBytes;
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFull;
constexpr uint64_t kMaxRunBytes = 4u << 20;
constexpr uint64_t kMaxTableBytes = 512ull << 20;
constexpr uint32_t kTableReadSectors = 2048;
constexpr uint32_t kExtFlagNoMirror = 0x80;

// Win32 codes beyond the seam's own.
constexpr DWORD kErrCannotMake = 82;
constexpr DWORD kErrInvalidName = 123;
constexpr DWORD kErrFileTooLarge = 223;
constexpr DWORD kErrDirectory = 267;
constexpr DWORD kErrInvalidHandle = 6;

uint8_t FfShortChecksum(const uint8_t* pName)
{
    uint8_t nSum = 0;
    for (int i = 0; i < 11; ++i)
        nSum = static_cast<uint8_t>(((nSum & 1) ? 0x80 : 0) + (nSum >> 1) + pName[i]);
    return nSum;
}

std::u16string FfUpper(const std::wstring& str)
{
    std::u16string units = WideToUtf16Units(str);
    const std::vector<uint16_t>& table = UpcaseTable();
    for (char16_t& c : units)
        c = static_cast<char16_t>(table[static_cast<uint16_t>(c)]);
    return units;
}

bool FfNamesEqual(const std::wstring& a, const std::wstring& b)
{
    return FfUpper(a) == FfUpper(b);
}

// A name Windows would accept as one path element.
bool FfNameIsValid(const std::wstring& strName)
{
    if (strName.empty() || strName == L"." || strName == L"..")
        return false;
    if (WideToUtf16Units(strName).size() > kMaxNameUnits)
        return false;
    for (wchar_t c : strName)
        if (c < 0x20 || std::wcschr(L"\"*/:<>?\\|", c))
            return false;
    // Windows drops trailing blanks and points; a name that ends in them
    // would not be the name asked for.
    return strName.back() != L' ' && strName.back() != L'.';
}

void FfDosNow(uint16_t* pTime, uint16_t* pDate)
{
    PlatLocalTime t{};
    PlatGetLocalTime(&t);
    const int nYear = std::clamp(t.nYear, 1980, 2107);
    *pDate = static_cast<uint16_t>(((nYear - 1980) << 9) | (std::clamp(t.nMonth, 1, 12) << 5) | std::clamp(t.nDay, 1, 31));
    *pTime = static_cast<uint16_t>((t.nHour << 11) | (t.nMinute << 5) | (t.nSecond / 2));
}

uint32_t FfEntryCluster(const uint8_t* pEntry)
{
    return (static_cast<uint32_t>(GetLe16(pEntry + kOffClusHi)) << 16) | GetLe16(pEntry + kOffClusLo);
}

void FfSetEntryCluster(uint8_t* pEntry, uint32_t nCluster)
{
    PutLe16(pEntry + kOffClusHi, static_cast<uint16_t>(nCluster >> 16));
    PutLe16(pEntry + kOffClusLo, static_cast<uint16_t>(nCluster & 0xFFFF));
}

void FfFillShortEntry(uint8_t* pEntry, const uint8_t abName[11], uint8_t nAttr, uint32_t nCluster)
{
    std::memset(pEntry, 0, kSlotBytes);
    std::memcpy(pEntry, abName, 11);
    pEntry[kOffAttr] = nAttr;
    uint16_t nTime = 0;
    uint16_t nDate = 0;
    FfDosNow(&nTime, &nDate);
    PutLe16(pEntry + kOffCrtTime, nTime);
    PutLe16(pEntry + kOffCrtDate, nDate);
    PutLe16(pEntry + kOffAccDate, nDate);
    PutLe16(pEntry + kOffWrtTime, nTime);
    PutLe16(pEntry + kOffWrtDate, nDate);
    FfSetEntryCluster(pEntry, nCluster);
}

// The live entries of a folder's bytes, without "." and ".." and the label.
void FfParseDir(const std::vector<uint8_t>& vecBytes, std::vector<CFatVolFiles::DirItem>* pItems)
{
    std::u16string strLong;
    size_t nLongStart = 0;
    uint8_t nExpect = 0;  // order number of the next long-name part; 0 when none is under way
    uint8_t nChecksum = 0;
    bool bLongDone = false;
    const size_t nSlots = vecBytes.size() / kSlotBytes;
    for (size_t i = 0; i < nSlots; ++i) {
        const uint8_t* p = &vecBytes[i * kSlotBytes];
        if (p[0] == 0x00)
            break;
        if (p[0] == kSlotDeleted) {
            nExpect = 0;
            bLongDone = false;
            continue;
        }
        if ((p[kOffAttr] & 0x3F) == kAttrLongName) {
            const uint8_t nOrder = p[0] & 0x1F;
            if (p[0] & kLfnLast) {
                if (nOrder == 0 || nOrder > 20) {
                    nExpect = 0;
                    bLongDone = false;
                    continue;
                }
                strLong.assign(static_cast<size_t>(nOrder) * kLfnUnits, u'\xFFFF');
                nLongStart = i;
                nChecksum = p[kOffLfnChecksum];
                nExpect = nOrder;
                bLongDone = false;
            }
            if (nExpect == 0 || nOrder != nExpect || p[kOffLfnChecksum] != nChecksum) {
                nExpect = 0;
                bLongDone = false;
                continue;
            }
            for (size_t k = 0; k < kLfnUnits; ++k)
                strLong[(nOrder - 1) * kLfnUnits + k] = static_cast<char16_t>(GetLe16(p + kLfnOffsets[k]));
            --nExpect;
            bLongDone = nExpect == 0;
            continue;
        }
        const bool bLong = bLongDone && FfShortChecksum(p) == nChecksum;
        nExpect = 0;
        bLongDone = false;
        if ((p[kOffAttr] & kAttrVolume) || p[0] == '.')
            continue;
        CFatVolFiles::DirItem item;
        if (bLong) {
            const size_t nEnd = strLong.find(u'\0');
            item.strName = Utf16UnitsToWide(strLong.substr(0, nEnd));
            item.nFirstSlot = nLongStart;
        }
        if (item.strName.empty()) {
            wchar_t sz[16];
            FatShortNameToText(p, sz, 16);
            item.strName = sz;
            item.nFirstSlot = i;
        }
        item.nSlot = i;
        item.nAttr = p[kOffAttr];
        item.nCluster = FfEntryCluster(p);
        item.nSize = GetLe32(p + kOffSize);
        pItems->push_back(item);
    }
}

// The seam's attributes of an entry: Windows says "normal" for none at all.
DWORD FfSeamAttributes(uint8_t nAttr)
{
    const DWORD dw = nAttr & (kAttrSettable | kAttrDirectory);
    return dw ? dw : PLAT_ATTR_NORMAL;
}

PlatVolFile FfNoFile(DWORD dwError)
{
    PlatSetLastError(dwError);
    return nullptr;
}

std::vector<std::wstring> FfSplitPath(const std::wstring& strPath)
{
    std::vector<std::wstring> vecParts;
    std::wstring strPart;
    for (wchar_t c : strPath) {
        if (c == L'\\' || c == L'/') {
            if (!strPart.empty())
                vecParts.push_back(strPart);
            strPart.clear();
        } else {
            strPart += c;
        }
    }
    if (!strPart.empty())
        vecParts.push_back(strPart);
    return vecParts;
}

} // namespace

struct CFatVolFiles::OpenFile {
    uint32_t nDirCluster = 0;
    size_t nSlot = 0;
    uint8_t nAttr = 0;
    uint32_t nFirst = 0;
    uint64_t nSize = 0;
    std::vector<uint32_t> vecChain;
    bool bWrite = false;
    bool bDirty = false;
    bool bInChange = false;  // written (or emptied) since its open or last flush
};

// One public call that may write: the change it belongs to ends with the
// outermost call, unless a file is still open for writing.
// Result() hands the call's result back only once the change ended well: a
// change that could not end (its log not removed) is given back and fails.
class CFatVolFiles::ChangeScope {
public:
    explicit ChangeScope(CFatVolFiles& vol) : m_vol(vol) { ++m_vol.m_nChangeDepth; }
    ~ChangeScope()
    {
        if (!m_bEnded)
            m_vol.EndChange();
    }
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;

    bool Result(bool bOk)
    {
        m_bEnded = true;
        const bool bEnded = m_vol.EndChange();
        return bOk && bEnded;
    }
    PlatVolFile Result(PlatVolFile h)
    {
        m_bEnded = true;
        // A file opened for writing keeps the change open: it cannot fail here.
        const bool bEnded = m_vol.EndChange();
        return bEnded || h ? h : nullptr;
    }

private:
    CFatVolFiles& m_vol;
    bool m_bEnded = false;
};

namespace {

// The undo log of the FAT volume at nStart of image disk nDisk; empty when
// the disk is no image.
std::wstring FfLogPath(uint32_t nDisk, int64_t nStart)
{
    ImageDiskOptions opts;
    if (!PlatGetImageDiskOptions(nDisk, &opts) || opts.strPath.empty())
        return std::wstring();
    return opts.strPath + L".fat" + std::to_wstring(nStart) + L".undo";
}

} // namespace

CFatVolFiles::~CFatVolFiles()
{
    Detach();
}

bool CFatVolFiles::Fail(DWORD dwError)
{
    PlatSetLastError(dwError);
    return false;
}

bool CFatVolFiles::Attach(uint32_t nDisk, int64_t nStartSector, const std::wstring& strRoot)
{
    Detach();
    m_open.ClearBroken();
    m_disk = CDiskHandle::Open(nDisk);
    if (!m_disk.IsOpen()) {
        GetObjectLog()->Write("%s: Failed to open DISK(%u) for the files of its volume.", ZX_LOC, nDisk);
        return false;
    }
    m_nDisk = nDisk;
    m_nStart = nStartSector;
    m_strRoot = strRoot;
    m_nSectorSize = GetBytesPerSector(m_disk.Get());
    m_nChangeDepth = 0;
    m_nInChange = 0;
    m_bLogUp = false;
    m_strLog = FfLogPath(nDisk, nStartSector);
    // What a cut left of a change goes before anything of the volume is read.
    if (!m_strLog.empty() && PlatPathExists(m_strLog) && !SettleLog()) {
        m_disk.Reset();
        return false;
    }
    std::vector<uint8_t> vecBoot(std::max<uint32_t>(m_nSectorSize, fatdbr::kSectorBytes));
    bool bOk = ReadSectors(0, vecBoot.data(), 1);
    if (bOk && (FatReadDbr(vecBoot.data(), &m_dbr) != 1 || !FatLayoutIsSane(m_dbr) ||
                m_dbr.nBytesPerSector != m_nSectorSize)) {
        GetObjectLog()->Write("%s: The volume at sector %lld of DISK(%u) is not a FAT volume whose files we can reach.",
                              ZX_LOC, static_cast<long long>(nStartSector), nDisk);
        bOk = false;
    }
    if (bOk && m_dbr.nFsType == FAT_FS_FAT32 && (GetLe16(&vecBoot[fatdbr::kExtFlags32]) & kExtFlagNoMirror)) {
        GetObjectLog()->Write("%s: The FAT32 volume at sector %lld keeps one active FAT; files are not written there.",
                              ZX_LOC, static_cast<long long>(nStartSector));
        bOk = false;
    }
    const uint64_t nTableBytes = static_cast<uint64_t>(m_dbr.nSectorsPerFat) * m_nSectorSize;
    if (bOk && nTableBytes > kMaxTableBytes) {
        GetObjectLog()->Write("%s: The FAT of %llu bytes is too large to hold.", ZX_LOC,
                              static_cast<unsigned long long>(nTableBytes));
        bOk = false;
    }
    if (!bOk) {
        m_disk.Reset();
        return false;
    }
    m_nClusterBytes = m_dbr.nSecPerClus * m_nSectorSize;
    m_nFsInfo = 0;
    if (m_dbr.nFsType == FAT_FS_FAT32) {
        const uint16_t nInfo = GetLe16(&vecBoot[fatdbr::kFsInfo32]);
        if (nInfo != 0 && nInfo < m_dbr.nReservedSectors)
            m_nFsInfo = nInfo;
    }
    m_nRootSector = m_dbr.nFirstFatSector + static_cast<uint64_t>(m_dbr.nNumFats) * m_dbr.nSectorsPerFat;
    m_nRootSectors = static_cast<uint32_t>((static_cast<uint64_t>(m_dbr.nRootEntries) * kSlotBytes + m_nSectorSize - 1) /
                                           m_nSectorSize);
    m_nDataSector = m_nRootSector + m_nRootSectors;
    m_nEntries = FatDataClusters(m_dbr) + 2;
    const uint64_t nEntryBytes = m_dbr.nFsType == FAT_FS_FAT12   ? (static_cast<uint64_t>(m_nEntries) * 3 + 1) / 2
                                 : m_dbr.nFsType == FAT_FS_FAT16 ? static_cast<uint64_t>(m_nEntries) * 2
                                                                 : static_cast<uint64_t>(m_nEntries) * 4;
    // A table shorter than the clusters it must describe: the clusters past
    // its end are never handed out.
    if (nEntryBytes > nTableBytes)
        m_nEntries = static_cast<uint32_t>(m_dbr.nFsType == FAT_FS_FAT12   ? nTableBytes * 2 / 3
                                           : m_dbr.nFsType == FAT_FS_FAT16 ? nTableBytes / 2
                                                                           : nTableBytes / 4);
    if (!LoadTable()) {
        m_disk.Reset();
        return false;
    }
    m_nNextFree = 2;
    return true;
}

bool CFatVolFiles::LoadTable()
{
    const uint64_t nTableBytes = static_cast<uint64_t>(m_dbr.nSectorsPerFat) * m_nSectorSize;
    m_vecFat.assign(static_cast<size_t>(nTableBytes), 0);
    for (uint32_t s = 0; s < m_dbr.nSectorsPerFat; s += kTableReadSectors) {
        const uint32_t n = std::min(kTableReadSectors, m_dbr.nSectorsPerFat - s);
        if (!ReadSectors(m_dbr.nFirstFatSector + s, &m_vecFat[static_cast<size_t>(s) * m_nSectorSize], n))
            return false;
    }
    m_setDirtyFat.clear();
    m_vecFatBefore = m_vecFat;
    m_setWrittenFat.clear();
    // Counted over the bytes: every attach counts the whole table.
    m_nFree = 0;
    const uint8_t* p = m_vecFat.data();
    if (m_dbr.nFsType == FAT_FS_FAT32) {
        for (uint32_t k = 2; k < m_nEntries; ++k)
            m_nFree += (p[4 * k] | p[4 * k + 1] | p[4 * k + 2] | (p[4 * k + 3] & 0x0F)) == 0;
    } else if (m_dbr.nFsType == FAT_FS_FAT16) {
        for (uint32_t k = 2; k < m_nEntries; ++k)
            m_nFree += (p[2 * k] | p[2 * k + 1]) == 0;
    } else {
        for (uint32_t k = 2; k < m_nEntries; ++k)
            m_nFree += Entry(k) == 0;
    }
    return true;
}

// --- the change under way ----------------------------------------------------

bool CFatVolFiles::SettleLog()
{
    // The log was written for a FAT volume here; our changes never write the
    // boot sector, so a volume that is no FAT now is not the one it kept.
    std::vector<uint8_t> vecBoot(std::max<uint32_t>(m_nSectorSize, fatdbr::kSectorBytes));
    FatDbrInfo info{};
    if (!ReadSectors(0, vecBoot.data(), 1))
        return false;
    if (FatReadDbr(vecBoot.data(), &info) != 1) {
        GetObjectLog()->Write("%s: The undo log %s names no FAT volume at %lld of DISK(%u); it is dropped.", ZX_LOC,
                              PlatWideToNarrow(m_strLog).c_str(), static_cast<long long>(m_nStart), m_nDisk);
        PlatDeleteFile(m_strLog);
        return true;
    }
    GetObjectLog()->Write("%s: A change of the files of the FAT volume at %lld of DISK(%u) was cut; it is given back.",
                          ZX_LOC, static_cast<long long>(m_nStart), m_nDisk);
    if (!ReplayUndoLog(m_strLog, m_nDisk)) {
        GetObjectLog()->Write("%s: The undo log could not be written back; it is kept and the volume is not attached.",
                              ZX_LOC);
        return false;
    }
    PlatDeleteFile(m_strLog);
    return true;
}

bool CFatVolFiles::FreeBeforeChange(int64_t nDiskSector) const
{
    const int64_t nRel = nDiskSector - m_nStart;
    if (nRel < static_cast<int64_t>(m_nDataSector))
        return false;
    const uint64_t nCluster = static_cast<uint64_t>(nRel - static_cast<int64_t>(m_nDataSector)) / m_dbr.nSecPerClus + 2;
    uint32_t v = 0;
    if (nCluster >= m_nEntries ||
        !FatEntryInBuffer(m_vecFatBefore.data(), m_vecFatBefore.size(), m_dbr.nFsType, static_cast<uint32_t>(nCluster), &v))
        return false;
    return (m_dbr.nFsType == FAT_FS_FAT32 ? (v & FAT32_ENTRY_MASK) : v) == 0;
}

bool CFatVolFiles::NeedsKeeping(uint64_t nSector, uint32_t nCount) const
{
    for (uint64_t s = nSector; s < nSector + nCount; ++s)
        if (!FreeBeforeChange(m_nStart + static_cast<int64_t>(s)))
            return true;
    return false;
}

bool CFatVolFiles::KeepChange(uint64_t nSector, uint32_t nCount)
{
    if (m_strLog.empty() || m_bLogUp || m_nChangeDepth == 0 || !NeedsKeeping(nSector, nCount))
        return true;
    // From here the sector layer keeps the old bytes of what this change
    // overwrites, except in clusters that were free before it.
    const int64_t nEnd = m_nStart + std::max<int64_t>(m_dbr.nTotalSectors, static_cast<int64_t>(nSector + nCount));
    if (!BeginUndoLog(m_strLog, m_nDisk, m_nStart, nEnd,
                      [this](int64_t nDiskSector) { return FreeBeforeChange(nDiskSector); })) {
        GetObjectLog()->Write("%s: The undo log of the FAT volume at %lld of DISK(%u) cannot be kept; the volume takes "
                              "no more changes.",
                              ZX_LOC, static_cast<long long>(m_nStart), m_nDisk);
        m_open.SetBroken();
        return false;
    }
    m_bLogUp = true;
    return true;
}

bool CFatVolFiles::EndChange()
{
    if (--m_nChangeDepth > 0 || m_nInChange > 0 || !m_disk.IsOpen())
        return true;
    if (!m_open.IsBroken() && !m_setDirtyFat.empty())
        WriteTable();
    if (!m_open.IsBroken() && m_bLogUp) {
        EndUndoLog(m_strLog);
        m_bLogUp = false;
        if (!PlatDeleteFile(m_strLog)) {
            // The log would give this change back at the next attach: it is
            // given back now, and the call that made it fails.
            GetObjectLog()->Write("%s: The undo log of a finished change of the FAT volume at %lld of DISK(%u) "
                                  "could not be removed; the change is given back.",
                                  ZX_LOC, static_cast<long long>(m_nStart), m_nDisk);
            m_open.SetBroken();
            m_bLogUp = true;
        }
    }
    if (m_open.IsBroken()) {
        GiveBackChange();
        return false;
    }
    // What the disk holds now is where the next change begins.
    for (uint32_t nSector : m_setWrittenFat) {
        const size_t nAt = static_cast<size_t>(nSector) * m_nSectorSize;
        std::memcpy(&m_vecFatBefore[nAt], &m_vecFat[nAt], m_nSectorSize);
    }
    m_setWrittenFat.clear();
    return true;
}

std::vector<std::pair<uint64_t, uint32_t>> CFatVolFiles::TableRuns() const
{
    std::vector<std::pair<uint64_t, uint32_t>> vecRuns;
    for (auto it = m_setDirtyFat.begin(); it != m_setDirtyFat.end();) {
        const uint32_t nFirst = *it;
        uint32_t nCount = 1;
        for (++it; it != m_setDirtyFat.end() && *it == nFirst + nCount; ++it)
            ++nCount;
        for (uint32_t f = 0; f < m_dbr.nNumFats; ++f)
            vecRuns.emplace_back(m_dbr.nFirstFatSector + static_cast<uint64_t>(f) * m_dbr.nSectorsPerFat + nFirst, nCount);
    }
    if (m_nFsInfo)
        vecRuns.emplace_back(m_nFsInfo, 1);
    return vecRuns;
}

bool CFatVolFiles::KeepAhead(const std::vector<std::pair<uint64_t, uint32_t>>& vecRuns)
{
    for (const auto& [nSector, nCount] : vecRuns)
        if (!KeepChange(nSector, nCount))
            return false;
    if (!m_bLogUp)
        return true;
    std::vector<std::pair<int64_t, int32_t>> vecDisk;
    for (const auto& [nSector, nCount] : vecRuns)
        vecDisk.emplace_back(m_nStart + static_cast<int64_t>(nSector), static_cast<int32_t>(nCount));
    HANDLE hDisk = m_disk.Get();
    if (!UndoLogBeforeWrites(hDisk, m_nDisk, vecDisk, [hDisk](void* pBuf, int64_t nAt, int32_t n) {
            return ReadSectorFull(hDisk, pBuf, nAt, n) != 0;
        })) {
        GetObjectLog()->Write("%s: The old bytes of the FAT volume at %lld of DISK(%u) could not be kept; the volume "
                              "takes no more changes.",
                              ZX_LOC, static_cast<long long>(m_nStart), m_nDisk);
        m_open.SetBroken();
        return Fail(PLAT_ERR_WRITE_FAULT);
    }
    return true;
}

void CFatVolFiles::GiveBackChange()
{
    // Without a log the change wrote only into clusters that were free.
    if (!m_bLogUp)
        return;
    EndUndoLog(m_strLog);
    m_bLogUp = false;
    if (!ReplayUndoLog(m_strLog, m_nDisk)) {
        GetObjectLog()->Write("%s: A failed change of the FAT volume at %lld of DISK(%u) could not be given back; its "
                              "undo log is kept for the next attach.",
                              ZX_LOC, static_cast<long long>(m_nStart), m_nDisk);
        return;
    }
    PlatDeleteFile(m_strLog);
    GetObjectLog()->Write("%s: A failed change of the FAT volume at %lld of DISK(%u) was given back.", ZX_LOC,
                          static_cast<long long>(m_nStart), m_nDisk);
    // Reads go on from what the disk holds again.
    if (!LoadTable())
        m_vecFat.clear();
}

bool CFatVolFiles::Detach()
{
    if (!m_disk.IsOpen())
        return true;
    bool bOk = true;
    {
        ChangeScope change(*this);
        for (OpenFile* p : m_open.TakeAll()) {
            if (p->bWrite && p->bDirty && !FlushFile(p))
                bOk = false;
            delete p;
        }
        m_nInChange = 0;
        if (!m_open.IsBroken() && !WriteTable())
            bOk = false;
    }
    if (m_bLogUp) {
        // A change that could not end (its log could not be given back) is
        // left to the next attach.
        EndUndoLog(m_strLog);
        m_bLogUp = false;
    }
    m_disk.Reset();
    m_vecFat.clear();
    return bOk;
}

// --- the table -------------------------------------------------------------

uint32_t CFatVolFiles::Entry(uint32_t nCluster) const
{
    uint32_t v = 0;
    if (!FatEntryInBuffer(m_vecFat.data(), m_vecFat.size(), m_dbr.nFsType, nCluster, &v))
        return EndMark();
    return m_dbr.nFsType == FAT_FS_FAT32 ? (v & FAT32_ENTRY_MASK) : v;
}

void CFatVolFiles::SetEntry(uint32_t nCluster, uint32_t nValue)
{
    size_t nOff = 0;
    size_t nLen = 0;
    uint8_t* p = nullptr;
    if (m_dbr.nFsType == FAT_FS_FAT12) {
        nOff = static_cast<size_t>(nCluster) * 3 / 2;
        nLen = 2;
        p = &m_vecFat[nOff];
        uint16_t w = GetLe16(p);
        w = (nCluster & 1) ? static_cast<uint16_t>((w & 0x000F) | ((nValue & 0xFFF) << 4))
                           : static_cast<uint16_t>((w & 0xF000) | (nValue & 0xFFF));
        PutLe16(p, w);
    } else if (m_dbr.nFsType == FAT_FS_FAT16) {
        nOff = static_cast<size_t>(nCluster) * 2;
        nLen = 2;
        PutLe16(&m_vecFat[nOff], static_cast<uint16_t>(nValue));
    } else {
        nOff = static_cast<size_t>(nCluster) * 4;
        nLen = 4;
        p = &m_vecFat[nOff];
        // The top four bits are reserved and kept as they are.
        PutLe32(p, (GetLe32(p) & ~FAT32_ENTRY_MASK) | (nValue & FAT32_ENTRY_MASK));
    }
    m_setDirtyFat.insert(static_cast<uint32_t>(nOff / m_nSectorSize));
    m_setDirtyFat.insert(static_cast<uint32_t>((nOff + nLen - 1) / m_nSectorSize));
}

uint32_t CFatVolFiles::EndMark() const
{
    return m_dbr.nFsType == FAT_FS_FAT12 ? 0xFFF : m_dbr.nFsType == FAT_FS_FAT16 ? 0xFFFF : FAT32_ENTRY_MASK;
}

bool CFatVolFiles::Chain(uint32_t nFirst, std::vector<uint32_t>* pChain)
{
    pChain->clear();
    for (uint32_t c = nFirst; c != 0;) {
        if (!IsDataCluster(c) || pChain->size() >= m_nEntries) {
            GetObjectLog()->Write("%s: The cluster chain from %u is broken at %u.", ZX_LOC, nFirst, c);
            return Fail(PLAT_ERR_READ_FAULT);
        }
        pChain->push_back(c);
        const uint32_t nNext = Entry(c);
        if (FatIsEndMark(nNext, m_dbr.nFsType))
            break;
        if (nNext == 0 || FatIsBadMark(nNext, m_dbr.nFsType)) {
            GetObjectLog()->Write("%s: The cluster chain from %u is broken at %u.", ZX_LOC, nFirst, c);
            return Fail(PLAT_ERR_READ_FAULT);
        }
        c = nNext;
    }
    return true;
}

bool CFatVolFiles::Allocate(uint32_t nCount, uint32_t nLast, std::vector<uint32_t>* pAdded)
{
    pAdded->clear();
    if (nCount == 0)
        return true;
    if (nCount > m_nFree)
        return Fail(PLAT_ERR_DISK_FULL);
    uint32_t c = IsDataCluster(m_nNextFree) ? m_nNextFree : 2;
    for (uint32_t nSeen = 0; pAdded->size() < nCount && nSeen < m_nEntries; ++nSeen) {
        if (Entry(c) == 0)
            pAdded->push_back(c);
        c = c + 1 < m_nEntries ? c + 1 : 2;
    }
    if (pAdded->size() < nCount) {
        pAdded->clear();
        return Fail(PLAT_ERR_DISK_FULL);
    }
    for (size_t i = 0; i < pAdded->size(); ++i)
        SetEntry((*pAdded)[i], i + 1 < pAdded->size() ? (*pAdded)[i + 1] : EndMark());
    if (nLast)
        SetEntry(nLast, pAdded->front());
    m_nFree -= nCount;
    m_nNextFree = c;
    return true;
}

void CFatVolFiles::FreeChain(const std::vector<uint32_t>& vecChain)
{
    for (uint32_t c : vecChain) {
        if (Entry(c) != 0)
            ++m_nFree;
        SetEntry(c, 0);
    }
}

bool CFatVolFiles::WriteTable()
{
    if (m_open.IsBroken())
        return Fail(PLAT_ERR_WRITE_FAULT);
    if (m_setDirtyFat.empty())
        return true;
    if (!KeepAhead(TableRuns()))
        return false;
    // Runs of changed sectors, into every copy.
    for (auto it = m_setDirtyFat.begin(); it != m_setDirtyFat.end();) {
        const uint32_t nFirst = *it;
        uint32_t nCount = 1;
        for (++it; it != m_setDirtyFat.end() && *it == nFirst + nCount; ++it)
            ++nCount;
        for (uint32_t f = 0; f < m_dbr.nNumFats; ++f) {
            const uint64_t nSector = m_dbr.nFirstFatSector + static_cast<uint64_t>(f) * m_dbr.nSectorsPerFat + nFirst;
            if (!WriteSectors(nSector, &m_vecFat[static_cast<size_t>(nFirst) * m_nSectorSize], nCount))
                return false;
        }
    }
    m_setWrittenFat.insert(m_setDirtyFat.begin(), m_setDirtyFat.end());
    m_setDirtyFat.clear();
    if (m_nFsInfo == 0)
        return true;
    const uint32_t nInfo = m_nFsInfo;
    std::vector<uint8_t> vecInfo(m_nSectorSize);
    if (!ReadSectors(nInfo, vecInfo.data(), 1))
        return false;
    if (GetLe32(&vecInfo[fatfsinfo::kLeadSig]) != fatfsinfo::kLeadValue ||
        GetLe32(&vecInfo[fatfsinfo::kStructSig]) != fatfsinfo::kStructValue)
        return true;
    PutLe32(&vecInfo[fatfsinfo::kFreeCount], m_nFree);
    PutLe32(&vecInfo[fatfsinfo::kNextFree], m_nNextFree);
    return WriteSectors(nInfo, vecInfo.data(), 1);
}

// --- sectors ---------------------------------------------------------------

bool CFatVolFiles::ReadSectors(uint64_t nSector, void* pBuf, uint32_t nCount)
{
    if (!ReadSectorFull(m_disk.Get(), pBuf, m_nStart + static_cast<int64_t>(nSector), static_cast<int32_t>(nCount))) {
        GetObjectLog()->Write("%s: Failed to read %u sectors at %llu of the volume at %lld of DISK(%u).", ZX_LOC, nCount,
                              static_cast<unsigned long long>(nSector), static_cast<long long>(m_nStart), m_nDisk);
        return Fail(PLAT_ERR_READ_FAULT);
    }
    return true;
}

bool CFatVolFiles::WriteSectors(uint64_t nSector, const void* pBuf, uint32_t nCount)
{
    if (m_open.IsBroken() || !KeepChange(nSector, nCount))
        return Fail(PLAT_ERR_WRITE_FAULT);
    if (!WriteSector(m_disk.Get(), pBuf, m_nStart + static_cast<int64_t>(nSector), static_cast<int32_t>(nCount))) {
        GetObjectLog()->Write("%s: Failed to write %u sectors at %llu of the volume at %lld of DISK(%u); the volume "
                              "takes no more changes.",
                              ZX_LOC, nCount, static_cast<unsigned long long>(nSector), static_cast<long long>(m_nStart),
                              m_nDisk);
        // What the disk holds is no longer what memory holds: writing on
        // would build on a state nobody knows.
        m_open.SetBroken();
        return Fail(PLAT_ERR_WRITE_FAULT);
    }
    return true;
}

uint64_t CFatVolFiles::ClusterSector(uint32_t nCluster) const
{
    return m_nDataSector + static_cast<uint64_t>(nCluster - 2) * m_dbr.nSecPerClus;
}

bool CFatVolFiles::ChainIo(const std::vector<uint32_t>& vecChain, uint64_t nOffset, uint8_t* pBuf, uint64_t nBytes,
                           bool bWrite)
{
    std::vector<uint8_t> vecTmp;
    while (nBytes > 0) {
        const size_t nIndex = static_cast<size_t>(nOffset / m_nClusterBytes);
        const uint64_t nWithin = nOffset % m_nClusterBytes;
        if (nIndex >= vecChain.size())
            return Fail(bWrite ? PLAT_ERR_WRITE_FAULT : PLAT_ERR_READ_FAULT);
        // Clusters that follow each other on the disk go in one transfer.
        size_t nRun = 1;
        while (nIndex + nRun < vecChain.size() && vecChain[nIndex + nRun] == vecChain[nIndex + nRun - 1] + 1 &&
               nRun * m_nClusterBytes - nWithin < nBytes && nRun * m_nClusterBytes < kMaxRunBytes)
            ++nRun;
        const uint64_t nTake = std::min<uint64_t>(nBytes, nRun * m_nClusterBytes - nWithin);
        const uint64_t nSector = ClusterSector(vecChain[nIndex]) + nWithin / m_nSectorSize;
        const uint64_t nSecOff = nWithin % m_nSectorSize;
        const uint32_t nSectors = static_cast<uint32_t>((nSecOff + nTake + m_nSectorSize - 1) / m_nSectorSize);
        const bool bAligned = nSecOff == 0 && nTake % m_nSectorSize == 0;
        if (bAligned) {
            if (!(bWrite ? WriteSectors(nSector, pBuf, nSectors) : ReadSectors(nSector, pBuf, nSectors)))
                return false;
        } else {
            vecTmp.resize(static_cast<size_t>(nSectors) * m_nSectorSize);
            if (!ReadSectors(nSector, vecTmp.data(), nSectors))
                return false;
            if (bWrite) {
                std::memcpy(&vecTmp[nSecOff], pBuf, static_cast<size_t>(nTake));
                if (!WriteSectors(nSector, vecTmp.data(), nSectors))
                    return false;
            } else {
                std::memcpy(pBuf, &vecTmp[nSecOff], static_cast<size_t>(nTake));
            }
        }
        pBuf += nTake;
        nOffset += nTake;
        nBytes -= nTake;
    }
    return true;
}

// --- folders ---------------------------------------------------------------

bool CFatVolFiles::LoadDir(uint32_t nCluster, DirData* pDir)
{
    pDir->vecChain.clear();
    if (nCluster == 0 && m_dbr.nFsType != FAT_FS_FAT32) {
        pDir->nCluster = 0;
        pDir->vecBytes.assign(static_cast<size_t>(m_nRootSectors) * m_nSectorSize, 0);
        return ReadSectors(m_nRootSector, pDir->vecBytes.data(), m_nRootSectors);
    }
    pDir->nCluster = nCluster == 0 ? m_dbr.nRootCluster : nCluster;
    if (!Chain(pDir->nCluster, &pDir->vecChain))
        return false;
    if (pDir->vecChain.empty() || static_cast<uint64_t>(pDir->vecChain.size() - 1) * m_nClusterBytes >= kMaxDirBytes) {
        GetObjectLog()->Write("%s: The folder at cluster %u has no or too many clusters.", ZX_LOC, pDir->nCluster);
        return Fail(PLAT_ERR_READ_FAULT);
    }
    pDir->vecBytes.assign(pDir->vecChain.size() * m_nClusterBytes, 0);
    return ChainIo(pDir->vecChain, 0, pDir->vecBytes.data(), pDir->vecBytes.size(), false);
}

uint64_t CFatVolFiles::SlotSector(const DirData& dir, size_t nSlot) const
{
    const uint64_t nByte = nSlot * kSlotBytes / m_nSectorSize * m_nSectorSize;
    if (dir.vecChain.empty())
        return m_nRootSector + nByte / m_nSectorSize;
    const uint32_t nCluster = dir.vecChain[static_cast<size_t>(nByte / m_nClusterBytes)];
    return ClusterSector(nCluster) + (nByte % m_nClusterBytes) / m_nSectorSize;
}

std::vector<std::pair<uint64_t, uint32_t>> CFatVolFiles::SlotRuns(const DirData& dir, size_t nFirstSlot,
                                                                  size_t nSlots) const
{
    std::vector<std::pair<uint64_t, uint32_t>> vecRuns;
    const size_t nPerSector = m_nSectorSize / kSlotBytes;
    for (size_t nSlot = nFirstSlot / nPerSector * nPerSector; nSlot < nFirstSlot + nSlots; nSlot += nPerSector)
        if ((nSlot + 1) * kSlotBytes <= dir.vecBytes.size())
            vecRuns.emplace_back(SlotSector(dir, nSlot), 1);
    return vecRuns;
}

bool CFatVolFiles::KeepSlotsAndTable(const DirData& dir, size_t nFirstSlot, size_t nSlots)
{
    std::vector<std::pair<uint64_t, uint32_t>> vecRuns = SlotRuns(dir, nFirstSlot, nSlots);
    const std::vector<std::pair<uint64_t, uint32_t>> vecTable = TableRuns();
    vecRuns.insert(vecRuns.end(), vecTable.begin(), vecTable.end());
    return KeepAhead(vecRuns);
}

bool CFatVolFiles::StoreDirSlots(const DirData& dir, size_t nFirstSlot, size_t nSlots)
{
    const size_t nPerSector = m_nSectorSize / kSlotBytes;
    for (size_t nSlot = nFirstSlot / nPerSector * nPerSector; nSlot < nFirstSlot + nSlots; nSlot += nPerSector) {
        const size_t nByte = nSlot * kSlotBytes;
        if (!WriteSectors(SlotSector(dir, nSlot), &dir.vecBytes[nByte], 1))
            return false;
    }
    return true;
}

bool CFatVolFiles::ResolveParent(const std::wstring& strPath, DirData* pDir, std::wstring* pName)
{
    if (strPath.size() > PLAT_MAX_LONG_PATH)
        return Fail(PLAT_ERR_FILENAME_EXCED_RANGE);
    std::wstring strRest = strPath;
    if (!m_strRoot.empty()) {
        if (strPath.size() < m_strRoot.size() ||
            !FfNamesEqual(strPath.substr(0, m_strRoot.size()), m_strRoot) ||
            (strPath.size() > m_strRoot.size() && strPath[m_strRoot.size()] != L'\\' &&
             strPath[m_strRoot.size()] != L'/'))
            return Fail(PLAT_ERR_PATH_NOT_FOUND);
        strRest = strPath.substr(m_strRoot.size());
    }
    const std::vector<std::wstring> vecParts = FfSplitPath(strRest);
    if (!LoadDir(0, pDir))
        return false;
    pName->clear();
    if (vecParts.empty())
        return true;
    for (size_t i = 0; i + 1 < vecParts.size(); ++i) {
        DirItem item;
        if (!FindItem(*pDir, vecParts[i], &item) || !(item.nAttr & kAttrDirectory))
            return Fail(PLAT_ERR_PATH_NOT_FOUND);
        if (!LoadDir(item.nCluster, pDir))
            return false;
    }
    if (!FfNameIsValid(vecParts.back()))
        return Fail(kErrInvalidName);
    *pName = vecParts.back();
    return true;
}

bool CFatVolFiles::FindItem(const DirData& dir, const std::wstring& strName, DirItem* pItem)
{
    std::vector<DirItem> vecItems;
    FfParseDir(dir.vecBytes, &vecItems);
    const std::u16string strKey = FfUpper(strName);
    for (const DirItem& item : vecItems) {
        wchar_t sz[16];
        FatShortNameToText(&dir.vecBytes[item.nSlot * kSlotBytes], sz, 16);
        if (FfUpper(item.strName) == strKey || FfUpper(sz) == strKey) {
            *pItem = item;
            return true;
        }
    }
    return Fail(PLAT_ERR_FILE_NOT_FOUND);
}

bool CFatVolFiles::FindPath(const std::wstring& strPath, DWORD dwRootError, DirData* pDir, DirItem* pItem)
{
    std::wstring strName;
    if (!ResolveParent(strPath, pDir, &strName))
        return false;
    if (strName.empty())
        return Fail(dwRootError);
    return FindItem(*pDir, strName, pItem);
}

bool CFatVolFiles::AddItem(DirData* pDir, const std::wstring& strName, uint8_t nAttr, uint32_t nCluster,
                           DirItem* pItem, uint32_t nSize)
{
    uint8_t abShort[11];
    std::u16string strUnits;
    if (!ShortNameExact(strName, abShort)) {
        std::vector<std::string> vecTaken;
        const size_t nAll = pDir->vecBytes.size() / kSlotBytes;
        for (size_t i = 0; i < nAll; ++i) {
            const uint8_t* p = &pDir->vecBytes[i * kSlotBytes];
            if (p[0] == 0x00)
                break;
            if (p[0] != kSlotDeleted && (p[kOffAttr] & 0x3F) != kAttrLongName)
                vecTaken.emplace_back(reinterpret_cast<const char*>(p), 11);
        }
        const auto isTaken = [&](const uint8_t* pName) {
            return std::find(vecTaken.begin(), vecTaken.end(), std::string(reinterpret_cast<const char*>(pName), 11)) !=
                   vecTaken.end();
        };
        if (!ShortNameMake(strName, isTaken, abShort))
            return Fail(kErrCannotMake);
        strUnits = WideToUtf16Units(strName);
    }
    const size_t nLong = (strUnits.size() + kLfnUnits - 1) / kLfnUnits;
    const size_t nNeed = nLong + 1;
    // The first run of free slots long enough; the folder grows by a
    // cluster when it has none.
    size_t nFirst = 0;
    for (;;) {
        const size_t nAll = pDir->vecBytes.size() / kSlotBytes;
        size_t nRun = 0;
        bool bEnd = false;
        for (size_t i = 0; i < nAll && nRun < nNeed; ++i) {
            const uint8_t b = pDir->vecBytes[i * kSlotBytes];
            bEnd = bEnd || b == 0x00;
            if (bEnd || b == kSlotDeleted) {
                if (nRun++ == 0)
                    nFirst = i;
            } else {
                nRun = 0;
            }
        }
        if (nRun >= nNeed)
            break;
        if (pDir->vecChain.empty() || pDir->vecBytes.size() + m_nClusterBytes > kMaxDirBytes)
            return Fail(kErrCannotMake);
        std::vector<uint32_t> vecAdded;
        if (!Allocate(1, pDir->vecChain.back(), &vecAdded))
            return false;
        const std::vector<uint8_t> vecZero(m_nClusterBytes, 0);
        if (!WriteSectors(ClusterSector(vecAdded[0]), vecZero.data(), m_dbr.nSecPerClus) || !WriteTable())
            return false;
        pDir->vecChain.push_back(vecAdded[0]);
        pDir->vecBytes.insert(pDir->vecBytes.end(), vecZero.begin(), vecZero.end());
    }
    // The clusters the entry will own are in the table before the entry is;
    // what both overwrite is kept first, in one go.
    if (!KeepSlotsAndTable(*pDir, nFirst, nNeed) || !WriteTable())
        return false;
    const uint8_t nSum = FfShortChecksum(abShort);
    for (size_t k = 0; k < nLong; ++k) {
        // Physically first is the last part of the name.
        const size_t nOrder = nLong - k;
        uint8_t* p = &pDir->vecBytes[(nFirst + k) * kSlotBytes];
        std::memset(p, 0, kSlotBytes);
        p[0] = static_cast<uint8_t>(nOrder | (k == 0 ? kLfnLast : 0));
        p[kOffAttr] = kAttrLongName;
        p[kOffLfnChecksum] = nSum;
        for (size_t u = 0; u < kLfnUnits; ++u) {
            const size_t nAt = (nOrder - 1) * kLfnUnits + u;
            const uint16_t nUnit = nAt < strUnits.size() ? static_cast<uint16_t>(strUnits[nAt])
                                   : nAt == strUnits.size() ? 0x0000
                                                            : 0xFFFF;
            PutLe16(p + kLfnOffsets[u], nUnit);
        }
    }
    const size_t nSlot = nFirst + nLong;
    FfFillShortEntry(&pDir->vecBytes[nSlot * kSlotBytes], abShort, nAttr, nCluster);
    PutLe32(&pDir->vecBytes[nSlot * kSlotBytes + kOffSize], nSize);
    if (!StoreDirSlots(*pDir, nFirst, nNeed))
        return false;
    pItem->strName = strName;
    pItem->nFirstSlot = nFirst;
    pItem->nSlot = nSlot;
    pItem->nAttr = nAttr;
    pItem->nCluster = nCluster;
    pItem->nSize = nSize;
    return true;
}

bool CFatVolFiles::RemoveItem(DirData* pDir, const DirItem& item)
{
    for (size_t i = item.nFirstSlot; i <= item.nSlot; ++i)
        pDir->vecBytes[i * kSlotBytes] = kSlotDeleted;
    return StoreDirSlots(*pDir, item.nFirstSlot, item.nSlot - item.nFirstSlot + 1);
}

bool CFatVolFiles::UpdateItem(uint32_t nDirCluster, size_t nSlot, uint8_t nAttr, uint32_t nCluster, uint32_t nSize,
                              bool bTouch)
{
    DirData dir;
    if (!LoadDir(nDirCluster, &dir))
        return false;
    if ((nSlot + 1) * kSlotBytes > dir.vecBytes.size())
        return Fail(PLAT_ERR_FILE_NOT_FOUND);
    uint8_t* p = &dir.vecBytes[nSlot * kSlotBytes];
    p[kOffAttr] = nAttr;
    FfSetEntryCluster(p, nCluster);
    PutLe32(p + kOffSize, nSize);
    if (bTouch) {
        uint16_t nTime = 0;
        uint16_t nDate = 0;
        FfDosNow(&nTime, &nDate);
        PutLe16(p + kOffWrtTime, nTime);
        PutLe16(p + kOffWrtDate, nDate);
        PutLe16(p + kOffAccDate, nDate);
    }
    return StoreDirSlots(dir, nSlot, 1);
}

// --- the seam --------------------------------------------------------------

PlatVolFile CFatVolFiles::OpenRead(const std::wstring& strPath)
{
    if (!m_disk.IsOpen()) {
        PlatSetLastError(kErrInvalidHandle);
        return nullptr;
    }
    DirData dir;
    DirItem item;
    if (!FindPath(strPath, PLAT_ERR_ACCESS_DENIED, &dir, &item))
        return nullptr;
    if (item.nAttr & kAttrDirectory)
        return FfNoFile(PLAT_ERR_ACCESS_DENIED);
    auto p = std::make_unique<OpenFile>();
    p->nDirCluster = dir.nCluster;
    p->nSlot = item.nSlot;
    p->nAttr = item.nAttr;
    p->nFirst = item.nCluster;
    p->nSize = item.nSize;
    if (!Chain(item.nCluster, &p->vecChain))
        return nullptr;
    if (static_cast<uint64_t>(p->vecChain.size()) * m_nClusterBytes < p->nSize) {
        GetObjectLog()->Write("%s: The file of %llu bytes has only %zu clusters.", ZX_LOC,
                              static_cast<unsigned long long>(p->nSize), p->vecChain.size());
        return FfNoFile(PLAT_ERR_READ_FAULT);
    }
    m_open.Add(p.get());
    return p.release();
}

PlatVolFile CFatVolFiles::OpenWrite(const std::wstring& strPath)
{
    ChangeScope change(*this);
    if (!m_open.CheckWritable(IsAttached()))
        return nullptr;
    DirData dir;
    std::wstring strName;
    DirItem item;
    if (!ResolveParent(strPath, &dir, &strName))
        return nullptr;
    if (strName.empty())
        return FfNoFile(PLAT_ERR_ACCESS_DENIED);
    auto p = std::make_unique<OpenFile>();
    p->bWrite = true;
    if (FindItem(dir, strName, &item)) {
        if (item.nAttr & (kAttrDirectory | kAttrReadOnly))
            return FfNoFile(PLAT_ERR_ACCESS_DENIED);
        std::vector<uint32_t> vecOld;
        if (!Chain(item.nCluster, &vecOld))
            return nullptr;
        // The entry lets its clusters go before the table frees them: a cut
        // between the two leaves lost clusters, never clusters two owners share.
        const uint8_t nAttr = static_cast<uint8_t>(item.nAttr | kAttrArchive);
        FreeChain(vecOld);
        if (!KeepSlotsAndTable(dir, item.nSlot, 1) || !UpdateItem(dir.nCluster, item.nSlot, nAttr, 0, 0, true) ||
            !WriteTable())
            return nullptr;
        item.nAttr = nAttr;
    } else {
        if (PlatGetLastError() != PLAT_ERR_FILE_NOT_FOUND)
            return nullptr;
        if (!AddItem(&dir, strName, kAttrArchive, 0, &item))
            return nullptr;
    }
    p->nDirCluster = dir.nCluster;
    p->nSlot = item.nSlot;
    p->nAttr = item.nAttr;
    p->bInChange = true;
    m_open.Add(p.get());
    ++m_nInChange;
    return change.Result(p.release());
}

bool CFatVolFiles::GetSize(PlatVolFile hFile, uint64_t* pSize)
{
    OpenFile* p = m_open.Opened(hFile);
    if (!p)
        return false;
    *pSize = p->nSize;
    return true;
}

bool CFatVolFiles::ReadAt(PlatVolFile hFile, uint64_t nOffset, void* pBuf, DWORD nBytes, DWORD* pDone)
{
    *pDone = 0;
    OpenFile* p = m_open.Opened(hFile);
    if (!p)
        return false;
    if (nOffset >= p->nSize)
        return true;
    const uint64_t nTake = std::min<uint64_t>(nBytes, p->nSize - nOffset);
    if (!ChainIo(p->vecChain, nOffset, static_cast<uint8_t*>(pBuf), nTake, false))
        return false;
    *pDone = static_cast<DWORD>(nTake);
    return true;
}

bool CFatVolFiles::WriteAt(PlatVolFile hFile, uint64_t nOffset, const void* pBuf, DWORD nBytes, DWORD* pDone)
{
    ChangeScope change(*this);
    *pDone = 0;
    OpenFile* p = m_open.OpenedForWrite(hFile, [this] { return m_open.CheckWritable(IsAttached()); });
    if (!p)
        return false;
    if (nBytes == 0)
        return true;
    const uint64_t nEnd = nOffset + nBytes;
    if (nEnd > kMaxFileBytes)
        return Fail(kErrFileTooLarge);
    // A write after a flush begins the file's next change.
    if (!p->bInChange) {
        p->bInChange = true;
        ++m_nInChange;
    }
    const uint64_t nNeed = (nEnd + m_nClusterBytes - 1) / m_nClusterBytes;
    if (nNeed > p->vecChain.size()) {
        std::vector<uint32_t> vecAdded;
        if (!Allocate(static_cast<uint32_t>(nNeed - p->vecChain.size()), p->vecChain.empty() ? 0 : p->vecChain.back(),
                      &vecAdded))
            return false;
        if (p->vecChain.empty())
            p->nFirst = vecAdded.front();
        p->vecChain.insert(p->vecChain.end(), vecAdded.begin(), vecAdded.end());
        p->bDirty = true;
    }
    // A write past the end leaves zeros between, as Windows does.
    if (nOffset > p->nSize) {
        const std::vector<uint8_t> vecZero(static_cast<size_t>(std::min<uint64_t>(nOffset - p->nSize, kMaxRunBytes)), 0);
        for (uint64_t nAt = p->nSize; nAt < nOffset;) {
            const uint64_t n = std::min<uint64_t>(vecZero.size(), nOffset - nAt);
            if (!ChainIo(p->vecChain, nAt, const_cast<uint8_t*>(vecZero.data()), n, true))
                return false;
            nAt += n;
        }
    }
    if (!ChainIo(p->vecChain, nOffset, static_cast<uint8_t*>(const_cast<void*>(pBuf)), nBytes, true))
        return false;
    p->nSize = std::max(p->nSize, nEnd);
    p->bDirty = true;
    *pDone = nBytes;
    return true;
}

bool CFatVolFiles::FlushFile(OpenFile* p)
{
    if (!p->bDirty)
        return true;
    // What the table and the entry overwrite is kept in one go.
    std::vector<std::pair<uint64_t, uint32_t>> vecRuns = TableRuns();
    DirData dir;
    if (LoadDir(p->nDirCluster, &dir) && (p->nSlot + 1) * kSlotBytes <= dir.vecBytes.size())
        vecRuns.emplace_back(SlotSector(dir, p->nSlot), 1);
    if (!KeepAhead(vecRuns))
        return false;
    // Data, then the table, then the entry that makes both reachable.
    if (!WriteTable() || !UpdateItem(p->nDirCluster, p->nSlot, p->nAttr, p->nFirst, static_cast<uint32_t>(p->nSize), true))
        return false;
    p->bDirty = false;
    return true;
}

bool CFatVolFiles::Flush(PlatVolFile hFile)
{
    ChangeScope change(*this);
    OpenFile* p = m_open.Opened(hFile);
    if (!p)
        return false;
    if (!p->bWrite)
        return true;
    if (!m_open.CheckWritable(IsAttached()) || !FlushFile(p))
        return false;
    // Flushed, the file's change ends with this call (unless another file
    // holds it): its bytes are on the volume to stay.
    if (p->bInChange) {
        p->bInChange = false;
        --m_nInChange;
    }
    return change.Result(true);
}

void CFatVolFiles::Close(PlatVolFile hFile)
{
    ChangeScope change(*this);
    OpenFile* p = m_open.Opened(hFile);
    if (!p)
        return;
    if (p->bWrite && p->bDirty && !m_open.IsBroken())
        FlushFile(p);
    if (p->bInChange)
        --m_nInChange;
    m_open.Remove(p);
    delete p;
}

bool CFatVolFiles::GetAttributes(const std::wstring& strPath, DWORD* pAttributes)
{
    if (!m_disk.IsOpen())
        return Fail(kErrInvalidHandle);
    DirData dir;
    std::wstring strName;
    if (!ResolveParent(strPath, &dir, &strName))
        return false;
    if (strName.empty()) {
        *pAttributes = PLAT_ATTR_DIRECTORY;
        return true;
    }
    DirItem item;
    if (!FindItem(dir, strName, &item))
        return false;
    *pAttributes = FfSeamAttributes(item.nAttr);
    return true;
}

bool CFatVolFiles::SetAttributes(const std::wstring& strPath, DWORD dwAttributes)
{
    ChangeScope change(*this);
    if (!m_open.CheckWritable(IsAttached()))
        return false;
    DirData dir;
    DirItem item;
    if (!FindPath(strPath, PLAT_ERR_ACCESS_DENIED, &dir, &item))
        return false;
    const uint8_t nAttr = static_cast<uint8_t>((item.nAttr & ~kAttrSettable) | (dwAttributes & kAttrSettable));
    return change.Result(UpdateItem(dir.nCluster, item.nSlot, nAttr, item.nCluster, item.nSize, false));
}

bool CFatVolFiles::List(const std::wstring& strFolder, std::vector<PlatDirEntry>* pEntries)
{
    pEntries->clear();
    if (!m_disk.IsOpen())
        return Fail(kErrInvalidHandle);
    DirData dir;
    std::wstring strName;
    if (!ResolveParent(strFolder, &dir, &strName))
        return false;
    if (!strName.empty()) {
        DirItem item;
        if (!FindItem(dir, strName, &item) || !(item.nAttr & kAttrDirectory))
            return Fail(PLAT_ERR_PATH_NOT_FOUND);
        if (!LoadDir(item.nCluster, &dir))
            return false;
    }
    std::vector<DirItem> vecItems;
    FfParseDir(dir.vecBytes, &vecItems);
    for (const DirItem& item : vecItems) {
        PlatDirEntry e;
        e.strName = item.strName;
        e.dwAttributes = FfSeamAttributes(item.nAttr);
        e.nSize = (item.nAttr & kAttrDirectory) ? 0 : item.nSize;
        pEntries->push_back(e);
    }
    return true;
}

bool CFatVolFiles::CreateFolder(const std::wstring& strPath)
{
    ChangeScope change(*this);
    if (!m_open.CheckWritable(IsAttached()))
        return false;
    DirData dir;
    std::wstring strName;
    DirItem item;
    if (!ResolveParent(strPath, &dir, &strName))
        return false;
    if (strName.empty() || FindItem(dir, strName, &item))
        return Fail(PLAT_ERR_ALREADY_EXISTS);
    if (PlatGetLastError() != PLAT_ERR_FILE_NOT_FOUND)
        return false;
    std::vector<uint32_t> vecNew;
    if (!Allocate(1, 0, &vecNew))
        return false;
    // "." and ".." first, so the folder is whole before any entry names it.
    std::vector<uint8_t> vecCluster(m_nClusterBytes, 0);
    uint8_t abDot[11];
    std::memset(abDot, ' ', 11);
    abDot[0] = '.';
    FfFillShortEntry(&vecCluster[0], abDot, kAttrDirectory, vecNew[0]);
    abDot[1] = '.';
    const bool bParentIsRoot = dir.vecChain.empty() || dir.nCluster == m_dbr.nRootCluster;
    FfFillShortEntry(&vecCluster[kSlotBytes], abDot, kAttrDirectory, bParentIsRoot ? 0 : dir.nCluster);
    if (!WriteSectors(ClusterSector(vecNew[0]), vecCluster.data(), m_dbr.nSecPerClus) ||
        !AddItem(&dir, strName, kAttrDirectory, vecNew[0], &item)) {
        const DWORD dwError = PlatGetLastError();
        if (!m_open.IsBroken()) {
            FreeChain(vecNew);
            WriteTable();
        }
        return Fail(dwError);
    }
    return change.Result(true);
}

bool CFatVolFiles::DeleteFile(const std::wstring& strPath)
{
    ChangeScope change(*this);
    if (!m_open.CheckWritable(IsAttached()))
        return false;
    DirData dir;
    DirItem item;
    if (!FindPath(strPath, PLAT_ERR_ACCESS_DENIED, &dir, &item))
        return false;
    if (item.nAttr & (kAttrDirectory | kAttrReadOnly))
        return Fail(PLAT_ERR_ACCESS_DENIED);
    std::vector<uint32_t> vecChain;
    if (!Chain(item.nCluster, &vecChain))
        return false;
    // The table in memory first, so that what the entry's and the table's
    // writes overwrite is kept in one go; the disk takes the entry first.
    FreeChain(vecChain);
    if (!KeepSlotsAndTable(dir, item.nFirstSlot, item.nSlot - item.nFirstSlot + 1) || !RemoveItem(&dir, item))
        return false;
    return change.Result(WriteTable());
}

bool CFatVolFiles::FindRenameEnds(const std::wstring& strFrom, const std::wstring& strTo, DirData* pFrom,
                                  DirItem* pItem, DirData* pTo, std::wstring* pName)
{
    if (!m_open.CheckWritable(IsAttached()))
        return false;
    if (!FindPath(strFrom, PLAT_ERR_ACCESS_DENIED, pFrom, pItem))
        return false;
    if (pItem->nAttr & kAttrDirectory)
        return Fail(PLAT_ERR_ACCESS_DENIED);
    if (!ResolveParent(strTo, pTo, pName))
        return false;
    if (pName->empty())
        return Fail(PLAT_ERR_ACCESS_DENIED);
    return true;
}

bool CFatVolFiles::RenameFile(const std::wstring& strFrom, const std::wstring& strTo)
{
    ChangeScope change(*this);
    DirData from, to;
    DirItem item;
    std::wstring strName;
    if (!FindRenameEnds(strFrom, strTo, &from, &item, &to, &strName))
        return false;
    DirItem taken;
    if (FindItem(to, strName, &taken))
        return Fail(PLAT_ERR_ALREADY_EXISTS);
    if (PlatGetLastError() != PLAT_ERR_FILE_NOT_FOUND)
        return false;
    // The old entry goes before the new one is written: a cut between the
    // two leaves clusters no entry owns (a check frees them), never two
    // entries that share them.
    if (!KeepAhead(SlotRuns(from, item.nFirstSlot, item.nSlot - item.nFirstSlot + 1)) || !RemoveItem(&from, item))
        return false;
    DirItem added;
    return change.Result(AddItem(from.nCluster == to.nCluster ? &from : &to, strName, item.nAttr, item.nCluster,
                                 &added, item.nSize));
}

bool CFatVolFiles::RenameOver(const std::wstring& strFrom, const std::wstring& strTo)
{
    ChangeScope change(*this);
    DirData from, to;
    DirItem item;
    std::wstring strName;
    if (!FindRenameEnds(strFrom, strTo, &from, &item, &to, &strName))
        return false;
    DirItem old;
    if (!FindItem(to, strName, &old)) {
        if (PlatGetLastError() != PLAT_ERR_FILE_NOT_FOUND)
            return false;
        return change.Result(RenameFile(strFrom, strTo));
    }
    if (old.nAttr & (kAttrDirectory | kAttrReadOnly))
        return Fail(PLAT_ERR_ACCESS_DENIED);
    const bool bSameFolder = from.nCluster == to.nCluster;
    if (bSameFolder && old.nSlot == item.nSlot)
        return true;
    std::vector<uint32_t> vecOld;
    if (!Chain(old.nCluster, &vecOld))
        return false;
    // Three steps, each leaving clusters that no entry owns at worst, never
    // two entries that share them: the new file's entries go; the old name's
    // entry takes the new file's clusters and size in one sector write (the
    // switch: before it the name holds the old file, after it the new one);
    // the old clusters are freed.
    FreeChain(vecOld);
    DirData& dirTo = bSameFolder ? from : to;
    std::vector<std::pair<uint64_t, uint32_t>> vecRuns = SlotRuns(from, item.nFirstSlot, item.nSlot - item.nFirstSlot + 1);
    const std::vector<std::pair<uint64_t, uint32_t>> vecOldSlot = SlotRuns(dirTo, old.nSlot, 1);
    vecRuns.insert(vecRuns.end(), vecOldSlot.begin(), vecOldSlot.end());
    const std::vector<std::pair<uint64_t, uint32_t>> vecTable = TableRuns();
    vecRuns.insert(vecRuns.end(), vecTable.begin(), vecTable.end());
    if (!KeepAhead(vecRuns) || !RemoveItem(&from, item))
        return false;
    uint8_t* p = &dirTo.vecBytes[old.nSlot * kSlotBytes];
    p[kOffAttr] = static_cast<uint8_t>(item.nAttr | kAttrArchive);
    FfSetEntryCluster(p, item.nCluster);
    PutLe32(p + kOffSize, item.nSize);
    uint16_t nTime = 0;
    uint16_t nDate = 0;
    FfDosNow(&nTime, &nDate);
    PutLe16(p + kOffWrtTime, nTime);
    PutLe16(p + kOffWrtDate, nDate);
    PutLe16(p + kOffAccDate, nDate);
    if (!StoreDirSlots(dirTo, old.nSlot, 1))
        return false;
    return change.Result(WriteTable());
}

bool CFatVolFiles::RemoveFolder(const std::wstring& strPath)
{
    ChangeScope change(*this);
    if (!m_open.CheckWritable(IsAttached()))
        return false;
    DirData dir;
    DirItem item;
    if (!FindPath(strPath, PLAT_ERR_ACCESS_DENIED, &dir, &item))
        return false;
    if (!(item.nAttr & kAttrDirectory))
        return Fail(kErrDirectory);
    DirData sub;
    if (!LoadDir(item.nCluster, &sub))
        return false;
    std::vector<DirItem> vecInside;
    FfParseDir(sub.vecBytes, &vecInside);
    if (!vecInside.empty())
        return Fail(PLAT_ERR_DIR_NOT_EMPTY);
    FreeChain(sub.vecChain);
    if (!KeepSlotsAndTable(dir, item.nFirstSlot, item.nSlot - item.nFirstSlot + 1) || !RemoveItem(&dir, item))
        return false;
    return change.Result(WriteTable());
}

std::wstring FatImageVolumeRoot(uint32_t nDisk, int64_t nStartSector)
{
    return L"\\\\?\\GLOBALROOT\\Device\\Harddisk" + std::to_wstring(nDisk) + L"\\Sector" +
           std::to_wstring(nStartSector);
}

std::unique_ptr<CFatVolFiles> AttachFatVolFiles(uint32_t nDisk, int64_t nStartSector, const std::wstring& strRoot)
{
    auto p = std::make_unique<CFatVolFiles>();
    if (!p->Attach(nDisk, nStartSector, strRoot))
        return nullptr;
    return p;
}

bool SettleFatFileLogs(uint32_t nDisk)
{
    ImageDiskOptions opts;
    if (!PlatGetImageDiskOptions(nDisk, &opts) || opts.strPath.empty())
        return true;
    bool bOk = true;
    for (const int64_t nStart : UndoLogStartsBeside(opts.strPath, L"fat")) {
        // The attach writes the log back (or drops it); the volume itself
        // need not be one we can reach for that.
        CFatVolFiles vol;
        if (vol.Attach(nDisk, nStart))
            vol.Detach();
        if (PlatPathExists(FfLogPath(nDisk, nStart))) {
            GetObjectLog()->Write("%s: The undo log of the FAT volume at %lld of DISK(%u) could not be settled.", ZX_LOC,
                                  static_cast<long long>(nStart), nDisk);
            bOk = false;
        }
    }
    return bOk;
}

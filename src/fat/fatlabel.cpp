#include "fat/fatlabel.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "fat/fatio.h"
#include "ondisk/lebytes.h"
#include "fat/fattable.h"
#include "engine/report/logfile.h"
#include "platform/clock.h"
#include "platform/textconv.h"

namespace {

constexpr uint32_t kEntryBytes = 32;
constexpr uint8_t kAttrLabel = 0x08;

bool IsFreeEntry(const uint8_t* p)
{
    return p[0] == 0x00 || p[0] == 0xE5;
}

} // namespace

bool IsFatLabelEntry(const uint8_t* pEntry)
{
    return pEntry[11] == kAttrLabel && !IsFreeEntry(pEntry);
}

void FatLabelToName(const wchar_t* pszLabel, uint8_t abName[11])
{
    std::memset(abName, ' ', 11);
    if (!pszLabel)
        return;
    // Character by character, so a multibyte character that would not fit
    // whole is left out rather than cut in half.
    size_t nUsed = 0;
    for (const wchar_t* p = pszLabel; *p; ++p) {
        const std::string str = PlatWideToNarrow(std::wstring(1, *p));
        if (str.empty() || nUsed + str.size() > 11)
            break;
        std::memcpy(abName + nUsed, str.data(), str.size());
        nUsed += str.size();
    }
}

int FatNameToLabel(const uint8_t* pName, wchar_t* pBuf, uint32_t nChars)
{
    if (!pBuf || nChars == 0)
        return 0;
    size_t nLen = 11;
    while (nLen > 0 && pName[nLen - 1] == ' ')
        --nLen;
    // A zero byte inside the name ends it, as it would end a C string.
    const size_t nZero = static_cast<size_t>(std::find(pName, pName + nLen, 0) - pName);
    const std::wstring str = PlatNarrowToWide(std::string(reinterpret_cast<const char*>(pName), nZero));
    const size_t nCopy = std::min<size_t>(str.size(), nChars - 1);
    std::copy(str.begin(), str.begin() + static_cast<std::ptrdiff_t>(nCopy), pBuf);
    pBuf[nCopy] = L'\0';
    return 1;
}

int ReplaceLabelEntry(const wchar_t* pszLabel, uint8_t* pEntry)
{
    if (!IsFatLabelEntry(pEntry))
        return 0;
    FatLabelToName(pszLabel, pEntry);
    return 1;
}

int CreateLabelEntry(const wchar_t* pszLabel, uint8_t* pEntry)
{
    if (!IsFreeEntry(pEntry))
        return 0;
    FatLabelToName(pszLabel, pEntry);
    pEntry[11] = kAttrLabel;
    PlatLocalTime t{};
    PlatGetLocalTime(&t);
    const uint16_t nTime = static_cast<uint16_t>(t.nHour * 2048 + t.nMinute * 32 + t.nSecond / 2);
    const uint16_t nDate = static_cast<uint16_t>((t.nYear - 1980) * 512 + t.nMonth * 32 + t.nDay);
    PutLe16(pEntry + 14, nTime);
    PutLe16(pEntry + 16, nDate);
    PutLe16(pEntry + 18, nDate);
    PutLe16(pEntry + 20, 0);
    PutLe16(pEntry + 22, nTime);
    PutLe16(pEntry + 24, nDate);
    PutLe16(pEntry + 26, 0);
    PutLe32(pEntry + 28, 0);
    return 1;
}

CFatLabel::CFatLabel(uint32_t nDisk, uint64_t nStartSector) : m_nDiskIndex(nDisk), m_nStartSector(nStartSector)
{
    m_bReady = Init() != 0;
}

int CFatLabel::Init()
{
    // One open for the whole call: every sector of the label's search goes
    // through it.
    m_disk = CDiskHandle::Open(m_nDiskIndex);
    if (!m_disk.IsOpen()) {
        GetObjectLog()->Write("%s: Failed to open DISK(%d).", ZX_LOC, static_cast<int>(m_nDiskIndex));
        return 0;
    }
    uint32_t nDiskSector = 0;
    FatDbrInfo info{};
    if (FatReadVolumeBoot(m_disk.Get(), static_cast<int64_t>(m_nStartSector), &info, &nDiskSector) != FatBootRead::Ok)
        return 0;
    // Directory sectors are read in the disk's sectors into buffers sized
    // by the volume's: the two must agree.
    if (info.nBytesPerSector != nDiskSector) {
        GetObjectLog()->Write("%s: The volume has %u bytes per sector, the disk %u.", ZX_LOC, info.nBytesPerSector,
                              nDiskSector);
        return 0;
    }
    m_nFsType = info.nFsType;
    m_nSecPerClus = info.nSecPerClus;
    m_nRootCluster = info.nFsType == FAT_FS_FAT32 ? info.nRootCluster : 0;
    m_nBytesPerSector = info.nBytesPerSector;
    m_nAreaStart = m_nStartSector + info.nReservedSectors + static_cast<uint64_t>(info.nNumFats) * info.nSectorsPerFat;
    m_nRootDirSectors = info.nFsType == FAT_FS_FAT32 ? 0 : info.nRootEntries * 32 / info.nBytesPerSector;
    m_nDataClusters = FatDataClusters(info);
    return 1;
}

int CFatLabel::GetLabel(wchar_t* pBuf, uint32_t nChars)
{
    if (!m_bReady)
        return 0;
    switch (m_nFsType) {
    case FAT_FS_FAT32:
        return GetFat32Label(pBuf, nChars);
    case FAT_FS_FAT12:
    case FAT_FS_FAT16:
        return GetFat1216Label(pBuf, nChars);
    default:
        GetObjectLog()->Write("%s: The type inputed is incorrect not to get label.", ZX_LOC);
        return 0;
    }
}

int CFatLabel::SetLabel(const wchar_t* pszLabel)
{
    if (!m_bReady)
        return 0;
    switch (m_nFsType) {
    case FAT_FS_FAT32:
        return SetFat32Label(pszLabel);
    case FAT_FS_FAT12:
    case FAT_FS_FAT16:
        return SetFat1216Label(pszLabel);
    default:
        GetObjectLog()->Write("%s: The type inputed is incorrect not to set label.", ZX_LOC);
        return 0;
    }
}

int CFatLabel::ReadFixedRoot(std::vector<uint8_t>& vecDir)
{
    const size_t nBytes = static_cast<size_t>(m_nBytesPerSector) * m_nRootDirSectors;
    try {
        vecDir.assign(nBytes, 0);
    } catch (const std::bad_alloc&) {
        GetObjectLog()->Write("%s: Not enough memory.", ZX_LOC);
        return 0;
    }
    if (nBytes == 0 || !ReadSector(m_disk.Get(), vecDir.data(), static_cast<int64_t>(m_nAreaStart),
                                   static_cast<int32_t>(m_nRootDirSectors))) {
        GetObjectLog()->Write("%s: Failed to read sector!", ZX_LOC);
        return 0;
    }
    return 1;
}

int CFatLabel::GetFat1216Label(wchar_t* pBuf, uint32_t nChars)
{
    std::vector<uint8_t> vecDir;
    if (!ReadFixedRoot(vecDir))
        return 0;
    for (size_t i = 0; i + kEntryBytes <= vecDir.size(); i += kEntryBytes) {
        if (IsFatLabelEntry(&vecDir[i]))
            return FatNameToLabel(&vecDir[i], pBuf, nChars);
    }
    GetObjectLog()->Write("%s: Failed to get label for FAT12 or FAT16.", ZX_LOC);
    return 0;
}

int CFatLabel::SetFat1216Label(const wchar_t* pszLabel)
{
    std::vector<uint8_t> vecDir;
    if (!ReadFixedRoot(vecDir))
        return 0;
    const size_t nBytes = vecDir.size();
    bool bChanged = false;
    for (size_t i = 0; !bChanged && i + kEntryBytes <= nBytes; i += kEntryBytes)
        bChanged = ReplaceLabelEntry(pszLabel, &vecDir[i]) != 0;
    for (size_t i = 0; !bChanged && i + kEntryBytes <= nBytes; i += kEntryBytes)
        bChanged = CreateLabelEntry(pszLabel, &vecDir[i]) != 0;
    if (!bChanged) {
        GetObjectLog()->Write("%s: Failed to set label for FAT12 or FAT16.", ZX_LOC);
        return 0;
    }
    if (!WriteSector(m_disk.Get(), vecDir.data(), static_cast<int64_t>(m_nAreaStart),
                     static_cast<int32_t>(m_nRootDirSectors))) {
        GetObjectLog()->Write("%s: Failed to write sector!", ZX_LOC);
        return 0;
    }
    return 1;
}

bool CFatLabel::IsDataCluster(uint32_t nCluster) const
{
    // Cluster numbers come from the FAT: only those of the data area are used.
    if (nCluster < 2 || static_cast<uint64_t>(nCluster) >= static_cast<uint64_t>(m_nDataClusters) + 2) {
        GetObjectLog()->Write("%s: The cluster number invalid.", ZX_LOC);
        return false;
    }
    return true;
}

int CFatLabel::ReadCluster(uint32_t nCluster, uint8_t* pBuf, uint32_t nLen)
{
    if (!IsDataCluster(nCluster))
        return 0;
    if (nLen < m_nSecPerClus * m_nBytesPerSector) {
        GetObjectLog()->Write("%s: The buffer is too small.", ZX_LOC);
        return 0;
    }
    const uint64_t nSector = m_nAreaStart + static_cast<uint64_t>(nCluster - 2) * m_nSecPerClus;
    if (!ReadSector(m_disk.Get(), pBuf, static_cast<int64_t>(nSector), static_cast<int32_t>(m_nSecPerClus))) {
        GetObjectLog()->Write("%s: Failed to read sector!", ZX_LOC);
        return 0;
    }
    return 1;
}

int CFatLabel::WriteCluster(uint32_t nCluster, const uint8_t* pBuf, uint32_t nLen)
{
    if (!IsDataCluster(nCluster))
        return 0;
    const uint64_t nSector = m_nAreaStart + static_cast<uint64_t>(nCluster - 2) * m_nSecPerClus;
    if (!WriteSector(m_disk.Get(), pBuf, static_cast<int64_t>(nSector),
                     static_cast<int32_t>(nLen / m_nBytesPerSector))) {
        GetObjectLog()->Write("%s: Failed to write sector!", ZX_LOC);
        return 0;
    }
    return 1;
}

int CFatLabel::FindInRootChain(const std::function<bool(uint8_t*)>& fnTake, std::vector<uint8_t>& vecCluster,
                               uint32_t* pCluster, const char* pszCaller)
{
    if (m_nRootCluster == 0) {
        GetObjectLog()->Write("%s: The begin cluster of root directory is invalid.", ZX_LOC);
        return -1;
    }
    ClusList chain(static_cast<int32_t>(m_nDiskIndex), m_nStartSector);
    const uint32_t nCount = chain.GetClusterCount(m_nRootCluster);
    const uint32_t nClusterBytes = m_nSecPerClus * m_nBytesPerSector;
    vecCluster.assign(nClusterBytes, 0);
    for (uint32_t i = 0; i < nCount; ++i) {
        const uint32_t nCluster = chain.GetCluster(i);
        if (!ReadCluster(nCluster, vecCluster.data(), nClusterBytes)) {
            GetObjectLog()->Write("%s: Failed to read a cluster in %s.", ZX_LOC, pszCaller);
            return -1;
        }
        for (uint32_t j = 0; j + kEntryBytes <= nClusterBytes; j += kEntryBytes) {
            if (fnTake(&vecCluster[j])) {
                if (pCluster)
                    *pCluster = nCluster;
                return static_cast<int>(j);
            }
        }
    }
    return -2;
}

int CFatLabel::GetFat32Label(wchar_t* pBuf, uint32_t nChars)
{
    if (nChars <= 12) {
        GetObjectLog()->Write("%s: The buffer is too small not to hold label.", ZX_LOC);
        return 0;
    }
    std::vector<uint8_t> vecCluster;
    const int nAt = FindInRootChain(IsFatLabelEntry, vecCluster, nullptr, "GetFat32Label");
    if (nAt >= 0)
        return FatNameToLabel(&vecCluster[static_cast<size_t>(nAt)], pBuf, nChars);
    if (nAt == -2)
        GetObjectLog()->Write("%s: Failed to get label for FAT32.", ZX_LOC);
    return 0;
}

int CFatLabel::SetFat32Label(const wchar_t* pszLabel)
{
    // A label entry anywhere in the chain is renamed first; only a chain
    // without one gets its first free entry made a label.
    std::vector<uint8_t> vecCluster;
    for (int nPass = 0; nPass < 2; ++nPass) {
        uint32_t nCluster = 0;
        const int nAt = FindInRootChain(
            [&](uint8_t* pEntry) {
                return (nPass == 0 ? ReplaceLabelEntry(pszLabel, pEntry) : CreateLabelEntry(pszLabel, pEntry)) != 0;
            },
            vecCluster, &nCluster, "SetFat32Label");
        if (nAt >= 0)
            return WriteCluster(nCluster, vecCluster.data(), static_cast<uint32_t>(vecCluster.size()));
        if (nAt == -1)
            return 0;
    }
    GetObjectLog()->Write("%s: Failed to set label for FAT32.", ZX_LOC);
    return 0;
}

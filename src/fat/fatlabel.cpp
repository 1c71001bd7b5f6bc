#include "fat/fatlabel.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/Include/DiskIO.h"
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

HANDLE OpenForLabel(uint32_t nDisk)
{
    HANDLE h = OpenDisk(nDisk);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) {
        GetObjectLog()->Write("%s: Failed to open DISK(%d).", ZX_LOC, static_cast<int>(nDisk));
        return INVALID_HANDLE_VALUE;
    }
    return h;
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
    HANDLE h = OpenForLabel(m_nDiskIndex);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    const uint32_t nDiskSector = GetBytesPerSector(h);
    std::vector<uint8_t> vecSector(std::max<uint32_t>(nDiskSector, 512));
    const bool bRead = ReadSector(h, vecSector.data(), static_cast<int64_t>(m_nStartSector), 1);
    CloseDisk(h);
    if (!bRead) {
        GetObjectLog()->Write("%s: Failed to read sector!", ZX_LOC);
        return 0;
    }
    FatDbrInfo info{};
    if (!FatReadDbr(vecSector.data(), &info) || !FatLayoutIsSane(info)) {
        GetObjectLog()->Write("%s: Invalid DBR", ZX_LOC);
        return 0;
    }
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

int CFatLabel::GetFat1216Label(wchar_t* pBuf, uint32_t nChars)
{
    HANDLE h = OpenForLabel(m_nDiskIndex);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    const size_t nBytes = static_cast<size_t>(m_nBytesPerSector) * m_nRootDirSectors;
    std::vector<uint8_t> vecDir;
    try {
        vecDir.assign(nBytes, 0);
    } catch (const std::bad_alloc&) {
        CloseDisk(h);
        GetObjectLog()->Write("%s: Not enough memory.", ZX_LOC);
        return 0;
    }
    const bool bRead = nBytes > 0 && ReadSector(h, vecDir.data(), static_cast<int64_t>(m_nAreaStart),
                                                static_cast<int32_t>(m_nRootDirSectors));
    CloseDisk(h);
    if (!bRead) {
        GetObjectLog()->Write("%s: Failed to read sector!", ZX_LOC);
        return 0;
    }
    for (size_t i = 0; i + kEntryBytes <= nBytes; i += kEntryBytes) {
        if (IsFatLabelEntry(&vecDir[i]))
            return FatNameToLabel(&vecDir[i], pBuf, nChars);
    }
    GetObjectLog()->Write("%s: Failed to get label for FAT12 or FAT16.", ZX_LOC);
    return 0;
}

int CFatLabel::SetFat1216Label(const wchar_t* pszLabel)
{
    HANDLE h = OpenForLabel(m_nDiskIndex);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    const size_t nBytes = static_cast<size_t>(m_nBytesPerSector) * m_nRootDirSectors;
    std::vector<uint8_t> vecDir;
    try {
        vecDir.assign(nBytes, 0);
    } catch (const std::bad_alloc&) {
        CloseDisk(h);
        GetObjectLog()->Write("%s: Not enough memory.", ZX_LOC);
        return 0;
    }
    if (nBytes == 0 || !ReadSector(h, vecDir.data(), static_cast<int64_t>(m_nAreaStart),
                                   static_cast<int32_t>(m_nRootDirSectors))) {
        CloseDisk(h);
        GetObjectLog()->Write("%s: Failed to read sector!", ZX_LOC);
        return 0;
    }
    bool bChanged = false;
    for (size_t i = 0; !bChanged && i + kEntryBytes <= nBytes; i += kEntryBytes)
        bChanged = ReplaceLabelEntry(pszLabel, &vecDir[i]) != 0;
    for (size_t i = 0; !bChanged && i + kEntryBytes <= nBytes; i += kEntryBytes)
        bChanged = CreateLabelEntry(pszLabel, &vecDir[i]) != 0;
    if (!bChanged) {
        CloseDisk(h);
        GetObjectLog()->Write("%s: Failed to set label for FAT12 or FAT16.", ZX_LOC);
        return 0;
    }
    const bool bWritten = WriteSector(h, vecDir.data(), static_cast<int64_t>(m_nAreaStart),
                                      static_cast<int32_t>(m_nRootDirSectors));
    CloseDisk(h);
    if (!bWritten)
        GetObjectLog()->Write("%s: Failed to write sector!", ZX_LOC);
    return bWritten ? 1 : 0;
}

int CFatLabel::ReadCluster(uint32_t nCluster, uint8_t* pBuf, uint32_t nLen)
{
    // Cluster numbers come from the FAT: only those of the data area are read.
    if (nCluster < 2 || static_cast<uint64_t>(nCluster) >= static_cast<uint64_t>(m_nDataClusters) + 2) {
        GetObjectLog()->Write("%s: The cluster number invalid.", ZX_LOC);
        return 0;
    }
    if (nLen < m_nSecPerClus * m_nBytesPerSector) {
        GetObjectLog()->Write("%s: The buffer is too small.", ZX_LOC);
        return 0;
    }
    HANDLE h = OpenForLabel(m_nDiskIndex);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    const uint64_t nSector = m_nAreaStart + static_cast<uint64_t>(nCluster - 2) * m_nSecPerClus;
    const bool bRead = ReadSector(h, pBuf, static_cast<int64_t>(nSector), static_cast<int32_t>(m_nSecPerClus));
    CloseDisk(h);
    if (!bRead) {
        GetObjectLog()->Write("%s: Failed to read sector!", ZX_LOC);
        return 0;
    }
    return 1;
}

int CFatLabel::WriteCluster(uint32_t nCluster, const uint8_t* pBuf, uint32_t nLen)
{
    if (nCluster < 2 || static_cast<uint64_t>(nCluster) >= static_cast<uint64_t>(m_nDataClusters) + 2) {
        GetObjectLog()->Write("%s: The cluster number invalid.", ZX_LOC);
        return 0;
    }
    HANDLE h = OpenForLabel(m_nDiskIndex);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    const uint64_t nSector = m_nAreaStart + static_cast<uint64_t>(nCluster - 2) * m_nSecPerClus;
    const bool bWritten =
        WriteSector(h, pBuf, static_cast<int64_t>(nSector), static_cast<int32_t>(nLen / m_nBytesPerSector));
    CloseDisk(h);
    if (!bWritten) {
        GetObjectLog()->Write("%s: Failed to write sector!", ZX_LOC);
        return 0;
    }
    return 1;
}

int CFatLabel::GetFat32Label(wchar_t* pBuf, uint32_t nChars)
{
    if (nChars <= 12) {
        GetObjectLog()->Write("%s: The buffer is too small not to hold label.", ZX_LOC);
        return 0;
    }
    if (m_nRootCluster == 0) {
        GetObjectLog()->Write("%s: The begin cluster of root directory is invalid.", ZX_LOC);
        return 0;
    }
    ClusList chain(static_cast<int32_t>(m_nDiskIndex), m_nStartSector);
    const uint32_t nCount = chain.GetClusterCount(m_nRootCluster);
    const uint32_t nClusterBytes = m_nSecPerClus * m_nBytesPerSector;
    std::vector<uint8_t> vecCluster(nClusterBytes);
    for (uint32_t i = 0; i < nCount; ++i) {
        if (!ReadCluster(chain.GetCluster(i), vecCluster.data(), nClusterBytes)) {
            GetObjectLog()->Write("%s: Failed to read a cluster in GetFat32Label.", ZX_LOC);
            return 0;
        }
        for (uint32_t j = 0; j + kEntryBytes <= nClusterBytes; j += kEntryBytes) {
            if (IsFatLabelEntry(&vecCluster[j]))
                return FatNameToLabel(&vecCluster[j], pBuf, nChars);
        }
    }
    GetObjectLog()->Write("%s: Failed to get label for FAT32.", ZX_LOC);
    return 0;
}

int CFatLabel::SetFat32Label(const wchar_t* pszLabel)
{
    if (m_nRootCluster == 0) {
        GetObjectLog()->Write("%s: The begin cluster of root directory is invalid.", ZX_LOC);
        return 0;
    }
    ClusList chain(static_cast<int32_t>(m_nDiskIndex), m_nStartSector);
    const uint32_t nCount = chain.GetClusterCount(m_nRootCluster);
    const uint32_t nClusterBytes = m_nSecPerClus * m_nBytesPerSector;
    std::vector<uint8_t> vecCluster(nClusterBytes);
    for (int nPass = 0; nPass < 2; ++nPass) {
        for (uint32_t i = 0; i < nCount; ++i) {
            const uint32_t nCluster = chain.GetCluster(i);
            if (!ReadCluster(nCluster, vecCluster.data(), nClusterBytes)) {
                GetObjectLog()->Write("%s: Failed to read a cluster in SetFat32Label.", ZX_LOC);
                return 0;
            }
            for (uint32_t j = 0; j + kEntryBytes <= nClusterBytes; j += kEntryBytes) {
                const int bDone = nPass == 0 ? ReplaceLabelEntry(pszLabel, &vecCluster[j])
                                             : CreateLabelEntry(pszLabel, &vecCluster[j]);
                if (bDone)
                    return WriteCluster(nCluster, vecCluster.data(), nClusterBytes);
            }
        }
    }
    GetObjectLog()->Write("%s: Failed to set label for FAT32.", ZX_LOC);
    return 0;
}

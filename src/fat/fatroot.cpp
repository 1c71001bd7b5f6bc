#include "fat/fatroot.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <new>
#include <string>

#include "engine/Include/DiskIO.h"
#include "fat/fatio.h"
#include "engine/Include/diskhandle.h"
#include "ondisk/lebytes.h"
#include "engine/report/logfile.h"
#include "platform/textconv.h"

namespace {

constexpr size_t kEntryBytes = 32;
constexpr size_t kNameChars = 260;
constexpr uint8_t kAttrLongName = 0x0F;
constexpr uint8_t kAttrLabel = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;

RootDirItem* NewItem()
{
    RootDirItem* p = new RootDirItem;
    std::memset(p, 0, sizeof(*p));
    return p;
}

void CopyName(const std::wstring& str, wchar_t* pszName, size_t nChars)
{
    const size_t n = std::min(str.size(), nChars - 1);
    std::copy(str.begin(), str.begin() + static_cast<std::ptrdiff_t>(n), pszName);
    pszName[n] = L'\0';
}

} // namespace

void FreeRootDirList(RootDirList& list)
{
    for (RootDirItem* p : list)
        delete p;
    list.clear();
}

void FatShortNameToText(const uint8_t* pEntry, wchar_t* pszName, size_t nChars)
{
    if (nChars == 0)
        return;
    const size_t nBase = static_cast<size_t>(std::find(pEntry, pEntry + 8, ' ') - pEntry);
    const size_t nExt = static_cast<size_t>(std::find(pEntry + 8, pEntry + 11, ' ') - (pEntry + 8));
    std::wstring strBase = PlatNarrowToWide(std::string(reinterpret_cast<const char*>(pEntry), nBase));
    std::wstring strExt = PlatNarrowToWide(std::string(reinterpret_cast<const char*>(pEntry + 8), nExt));
    // Windows keeps the case of an all-lower-case 8.3 name in these bits
    // instead of a long name; other tools do the same.
    if (pEntry[12] & 0x08)
        std::transform(strBase.begin(), strBase.end(), strBase.begin(), [](wchar_t c) { return std::towlower(c); });
    if (pEntry[12] & 0x10)
        std::transform(strExt.begin(), strExt.end(), strExt.begin(), [](wchar_t c) { return std::towlower(c); });
    if (!strExt.empty())
        strBase += L"." + strExt;
    CopyName(strBase, pszName, nChars);
}

FatDirParser::~FatDirParser() = default;

void FatDirParser::BuildLongName(wchar_t* pszName)
{
    static const size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::u16string strUnits;
    const size_t nSaved = m_vecSaved.size() / kEntryBytes;
    // On disk the first entry carries the end of the name.
    for (size_t k = nSaved; k-- > 0;) {
        const uint8_t* pEntry = &m_vecSaved[k * kEntryBytes];
        for (size_t off : kOffsets) {
            const char16_t ch = static_cast<char16_t>(GetLe16(pEntry + off));
            if (ch == 0)
                break;
            strUnits.push_back(ch);
        }
    }
    // Up to 31 entries hold 403 characters, more than the item can take.
    CopyName(Utf16UnitsToWide(strUnits), pszName, kNameChars);
}

void FatDirParser::Feed(const uint8_t* pBuf, size_t nBytes)
{
    size_t i = 0;
    while (i + kEntryBytes <= nBytes) {
        const uint8_t* pEntry = pBuf + i;
        if (pEntry[0] == 0x00)
            return;
        if (pEntry[0] == 0xE5 || pEntry[11] == kAttrLabel) {
            i += kEntryBytes;
            continue;
        }
        if (m_bPendingFlag && !m_pOut->empty()) {
            if (pEntry[11] & kAttrDirectory)
                m_pOut->back()->bDirectory = 1;
            m_bPendingFlag = false;
            i += kEntryBytes;
            continue;
        }
        if (m_nExpected == 0) {
            m_pCurrent = NewItem();
            m_pOut->push_back(m_pCurrent);
            m_vecSaved.clear();
        }
        if (pEntry[11] != kAttrLongName) {
            m_pCurrent->bDirectory = (pEntry[11] & kAttrDirectory) ? 1 : 0;
            FatShortNameToText(pEntry, m_pCurrent->szName, kNameChars);
            m_nExpected = 0;
            m_vecSaved.clear();
            i += kEntryBytes;
            continue;
        }
        if ((pEntry[0] & 0x40) && m_nExpected == 0)
            m_nExpected = pEntry[0] & 0x1F;
        while (m_nExpected > 0 && i + kEntryBytes <= nBytes) {
            m_vecSaved.insert(m_vecSaved.end(), pBuf + i, pBuf + i + kEntryBytes);
            --m_nExpected;
            i += kEntryBytes;
        }
        if (m_nExpected > 0)
            return;  // the next run goes on with the copy
        BuildLongName(m_pCurrent->szName);
        if (i + kEntryBytes > nBytes) {
            m_bPendingFlag = true;
        } else {
            m_pCurrent->bDirectory = (pBuf[i + 11] & kAttrDirectory) ? 1 : 0;
            i += kEntryBytes;
        }
        m_vecSaved.clear();
    }
}

bool FatRootDirLister::Cancelled()
{
    if (m_pfnCancel && m_pfnCancel()) {
        GetObjectLog()->Write("%s: Cancel Getting root dir.", ZX_LOC);
        return true;
    }
    return false;
}

int FatRootDirLister::ReadDbr(int32_t nDisk, uint64_t nStartSector)
{
    m_bDbrValid = false;
    const CDiskHandle disk = CDiskHandle::Open(static_cast<uint32_t>(nDisk));
    HANDLE h = disk.Get();
    if (!disk.IsOpen()) {
        GetObjectLog()->Write("%s: Open disk failed.", ZX_LOC);
        return 0;
    }
    uint32_t nDiskSector = 0;
    if (FatReadVolumeBoot(h, static_cast<int64_t>(nStartSector), &m_dbr, &nDiskSector) != FatBootRead::Ok)
        return 0;
    if (m_dbr.nBytesPerSector != nDiskSector) {
        GetObjectLog()->Write("%s: Invalid DBR", ZX_LOC);
        return 0;
    }
    m_bDbrValid = true;
    return 1;
}

int FatRootDirLister::List(int32_t nDisk, uint64_t nStartSector, RootDirList* pOut, RootDirCancelFn pfnCancel)
{
    m_nDiskIndex = nDisk;
    m_nStartSector = nStartSector;
    m_pOut = pOut;
    m_pfnCancel = pfnCancel;
    if (!pOut)
        return 0;
    ReadDbr(nDisk, nStartSector);
    if (Cancelled())
        return 0;
    m_nDataStart = nStartSector + static_cast<uint64_t>(m_dbr.nSectorsPerFat) * m_dbr.nNumFats + m_dbr.nFirstFatSector;

    if (!m_bDbrValid || !m_clusList.Init(nDisk, nStartSector)) {
        GetObjectLog()->Write("%s: Failed to init ClusList.", ZX_LOC);
        return 0;
    }
    if (Cancelled())
        return 0;
    const uint32_t nCount = m_clusList.GetClusterCount(m_dbr.nFsType == FAT_FS_FAT32 ? m_dbr.nRootCluster : 0);
    if (nCount == 0) {
        GetObjectLog()->Write("%s: Get cluster list error.", ZX_LOC);
        return 0;
    }
    if (Cancelled())
        return 0;
    // A FAT directory holds at most 65536 entries; a longer chain is a
    // corrupt table, and reading it whole could take any amount of memory.
    if (static_cast<uint64_t>(nCount) * m_dbr.nSecPerClus * m_dbr.nBytesPerSector > 65536ull * 32) {
        GetObjectLog()->Write("%s: The root directory chain is longer than a directory can be.", ZX_LOC);
        return 0;
    }
    ExtentVector vecRuns;
    vecRuns.reserve(nCount);
    for (uint32_t i = 0; i < nCount; ++i)
        vecRuns.push_back(ClusterExtent{m_clusList.GetCluster(i), 1});
    MergeExtents(vecRuns);
    if (Cancelled())
        return 0;
    if (!ScanRuns(vecRuns))
        return 0;
    m_clusList.FreeFtable();
    return 1;
}

int FatRootDirLister::ScanRuns(const ExtentVector& vecRuns)
{
    const CDiskHandle disk = CDiskHandle::Open(static_cast<uint32_t>(m_nDiskIndex));
    HANDLE h = disk.Get();
    if (!disk.IsOpen()) {
        GetObjectLog()->Write("%s: Open disk failed.", ZX_LOC);
        return 0;
    }
    FatDirParser parser(m_pOut);
    const uint32_t nSpc = m_dbr.nSecPerClus;
    const uint64_t nLimit = static_cast<uint64_t>(m_clusList.GetDataClusters()) + 2;
    for (const ClusterExtent& run : vecRuns) {
        if (Cancelled()) {
            return 0;
        }
        // The runs come from a checked chain; a run outside the data area
        // would still be a corrupt table, never a read past the volume.
        const uint64_t nRunStart = static_cast<uint64_t>(run.nStart);
        if (run.nStart < 2 || nRunStart + run.nCount > nLimit) {
            GetObjectLog()->Write("%s: Invalid the cluster number.", ZX_LOC);
            return 0;
        }
        const uint64_t nSectors = static_cast<uint64_t>(run.nCount) * nSpc;
        const size_t nBytes = static_cast<size_t>(nSectors * m_dbr.nBytesPerSector);
        uint8_t* pBuf = new (std::nothrow) uint8_t[nBytes]();
        if (!pBuf || nSectors > INT32_MAX ||
            !ReadSector(h, pBuf, static_cast<int64_t>((nRunStart - 2) * nSpc + m_nDataStart),
                        static_cast<int32_t>(nSectors))) {
            delete[] pBuf;
            GetObjectLog()->Write("%s: Failed to read sector!", ZX_LOC);
            return 0;
        }
        parser.Feed(pBuf, nBytes);
        delete[] pBuf;
    }
    return 1;
}

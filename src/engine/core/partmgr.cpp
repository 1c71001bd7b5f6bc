#include "engine/core/partmgr.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "engine/core/layoutcheck.h"
#include "engine/fs/fstable.h"
#include "engine/report/logfile.h"
#include "platform/device.h"
#include "engine/winsvc/vol.h"

namespace {

// The tail of a disk is kept free of unallocated regions by this much.
constexpr int64_t TAIL_RESERVE_BYTES = 0x200000;
constexpr uint64_t GPT_ATTR_HIDDEN_BIT = 62;
constexpr DWORD CLASSIC_LAYOUT_BYTES = 16424;
constexpr DWORD WHOLE_DISK_MAX_ENTRIES = 128;

// Hidden flag of an MBR type: 0x93 is a hidden Linux type; types up to 0x1F
// carry the flag in bit 0x10 (its value is kept as the flag).
int32_t HiddenFromType(uint8_t nType)
{
    if (nType == 0x93)
        return 1;
    if (nType > 0x1F)
        return 0;
    return nType & 0x10;
}

// 1-based position of the first of the starts read so far that equals
// nStart, the way Windows numbers a partition for boot.ini.
uint8_t ArcOrdinal(const std::vector<uint32_t>& vecStarts, uint32_t nStart)
{
    for (size_t i = 0; i < vecStarts.size(); ++i)
        if (vecStarts[i] == nStart)
            return static_cast<uint8_t>(i + 1);
    return 0;
}

void FreePart(IPart* pPart)
{
    delete pPart;
}

} // namespace

CPartMgr::~CPartMgr()
{
    DeleteAllParts();
}

IPartMgr* CPartMgr::Clone(IDisk* pNewDisk)
{
    auto* pClone = new CPartMgr;
    pClone->m_pDisk = pNewDisk;
    pClone->m_pfnCallback = m_pfnCallback;
    pClone->m_pCallbackData = m_pCallbackData;
    pClone->m_vecParts.reserve(m_vecParts.size());
    for (IPart* pPart : m_vecParts)
        pClone->m_vecParts.push_back(pPart->Clone(pClone));
    return pClone;
}

void CPartMgr::DeleteAllParts()
{
    for (IPart* pPart : m_vecParts)
        FreePart(pPart);
    m_vecParts.clear();
    m_nPos = 0;
}

void CPartMgr::SetCallback(LoadCallback pfnCallback, void* pData)
{
    m_pfnCallback = pfnCallback;
    m_pCallbackData = pData;
}

void CPartMgr::SortByStart()
{
    std::stable_sort(m_vecParts.begin(), m_vecParts.end(),
                     [](IPart* a, IPart* b) { return a->GetStartSector() < b->GetStartSector(); });
}

void CPartMgr::SortTableEntries()
{
    std::stable_sort(m_vecParts.begin(), m_vecParts.end(), [](IPart* a, IPart* b) {
        bool bA = a->IsPrimary() != 0, bB = b->IsPrimary() != 0;
        if (bA != bB)
            return bA;
        return a->GetStartSector() < b->GetStartSector();
    });
}

IPart* CPartMgr::GetFirstPart()
{
    SortByStart();
    m_nPos = 1;
    return m_vecParts.empty() ? nullptr : m_vecParts[0];
}

IPart* CPartMgr::GetNextPart()
{
    if (m_nPos < 0 || static_cast<size_t>(m_nPos) >= m_vecParts.size())
        return nullptr;
    return m_vecParts[static_cast<size_t>(m_nPos++)];
}

IPart* CPartMgr::AppendFromTable(PartInfo* pInfo, int* pInitResult)
{
    *pInitResult = 1;
    const int32_t nDisk = m_pDisk->GetDiskIndex();
    const int64_t nTotal = m_pDisk->GetTotalSector();
    if (pInfo->nStartSector < 0 || pInfo->nStartSector >= nTotal) {
        GetObjectLog()->Write("%s: Partition at sector %lld of disk %d starts outside the disk (%lld sectors); it is "
                              "left out.",
                              ZX_LOC, static_cast<long long>(pInfo->nStartSector), nDisk,
                              static_cast<long long>(nTotal));
        return nullptr;
    }
    wchar_t chLetter = L'*';
    GetObjectVol()->GetDriveLetter(&chLetter, static_cast<uint32_t>(nDisk), pInfo->nStartSector);
    pInfo->chLetter = chLetter;
    if (m_pfnCallback) {
        LoadNotice notice;
        notice.pData = m_pCallbackData;
        notice.nPartNumber = m_nReported;
        notice.nDiskIndex = nDisk;
        notice.chLetter = pInfo->chLetter;
        m_pfnCallback(&notice);
    }
    ++m_nReported;
    if (pInfo->nStartSector + pInfo->nEntryTotalSector > nTotal)
        pInfo->nEntryTotalSector = nTotal - pInfo->nStartSector;
    pInfo->bEstimated = 0;
    IPart* pPart = CreateObjectPart();
    if (!pPart)
        return nullptr;
    pPart->SetPartInfo(pInfo);
    *pInitResult = pPart->InitPart(this, pInfo->nStartSector);
    m_vecParts.push_back(pPart);
    return pPart;
}

int CPartMgr::BuildFromGpt()
{
    const int32_t nDisk = m_pDisk->GetDiskIndex();
    // Recognition may itself read the GPT again, and other disks are read
    // beside this one: keep copies of the entries.
    std::vector<GptEntry> vecEntries;
    {
        std::unique_lock<std::recursive_mutex> lock = LockObjectGpt();
        IGptPartTable* pGpt = GetObjectGpt();
        if (!pGpt->Init(nDisk)) {
            GetObjectLog()->Write("%s: Failed to init GPT style table.", ZX_LOC);
            return 0;
        }
        for (uint32_t i = 0; i < pGpt->GetEntryCount(); ++i)
            vecEntries.push_back(*pGpt->GetEntry(i));
    }
    const wchar_t chWindows = GetObjectVol()->GetWindowsDriveLetter();
    for (size_t i = 0; i < vecEntries.size(); ++i) {
        const GptEntry& e = vecEntries[i];
        PartInfo info;
        std::memset(&info, 0, sizeof(info));
        info.nStartSector = e.nFirstLba;
        info.nTotalSector = e.nSectors;
        info.nEntryTotalSector = e.nSectors;
        info.bPrimary = 1;
        info.bHidden = static_cast<int32_t>((e.nAttributes >> GPT_ATTR_HIDDEN_BIT) & 1);
        info.nRelativeSector = e.nFirstLba;
        info.bSystem = GetObjectVol()->IsSystemVolume(static_cast<uint32_t>(nDisk), e.nFirstLba);
        info.nTableIndex = static_cast<uint8_t>(i);
        info.gpt = e;
        info.nFileSystem = e.nKind == GptKind_Other ? FSys_Unknown : FSys_Fat32;
        // The letter is looked up while the part is appended; the boot flag
        // follows from it.
        int nInit = 1;
        IPart* pPart = AppendFromTable(&info, &nInit);
        if (!pPart)
            continue;
        wchar_t chLetter = pPart->GetDirveLetter();
        pPart->SetBoot(chLetter != L'*' && chLetter == chWindows);
        pPart->SetGptEntry(&e);
        pPart->SetSystemId(FsTypeOnGpt(pPart->GetFileSystem()));
    }
    return 1;
}

int CPartMgr::BuildWholeDisk()
{
    wchar_t szName[40];
    std::swprintf(szName, 40, L"\\\\.\\PhysicalDrive%d", m_pDisk->GetDiskIndex());
    HANDLE h = PlatCreateFile(szName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return 0;
    std::vector<uint8_t> buf(CLASSIC_LAYOUT_BYTES, 0);
    DWORD dwReturned = 0;
    PlatDeviceIoControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, buf.data(), CLASSIC_LAYOUT_BYTES, &dwReturned);
    PlatCloseHandle(h);
    DRIVE_LAYOUT_INFORMATION head;
    std::memcpy(&head, buf.data(), sizeof(head));
    if (head.PartitionCount < 1 || head.PartitionCount > WHOLE_DISK_MAX_ENTRIES)
        return 0;
    const size_t nFirst = offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry);
    for (DWORD i = 0; i < head.PartitionCount; ++i) {
        PARTITION_INFORMATION pi;
        std::memcpy(&pi, &buf[nFirst + i * sizeof(pi)], sizeof(pi));
        if (pi.StartingOffset.QuadPart != 0 || pi.PartitionLength.QuadPart <= 0)
            continue;
        const uint32_t nSectorSize = m_pDisk->GetBytesPerSector() ? m_pDisk->GetBytesPerSector() : 512;
        PartInfo info;
        std::memset(&info, 0, sizeof(info));
        info.nStartSector = 0;
        info.nTotalSector = pi.PartitionLength.QuadPart / nSectorSize;
        info.nEntryTotalSector = info.nTotalSector;
        info.bPrimary = 1;
        info.nSystemId = pi.PartitionType;
        info.bHidden = HiddenFromType(pi.PartitionType);
        info.nRelativeSector = pi.HiddenSectors;
        info.bBoot = pi.BootIndicator ? 1 : 0;
        info.nTableIndex = 1;
        int nInit = 1;
        AppendFromTable(&info, &nInit);
        return 1;
    }
    return 0;
}

int CPartMgr::BuildFromMbr()
{
    const int32_t nDisk = m_pDisk->GetDiskIndex();
    IPartTable* pTable = CreateObjectPartTable();
    if (!pTable || !pTable->OpenQueryTable(nDisk)) {
        GetObjectLog()->Write("%s: Failed to OpenQueryTable in InitPartManager.", ZX_LOC);
        if (pTable)
            pTable->Release();
        return 0;
    }
    const wchar_t chWindows = GetObjectVol()->GetWindowsDriveLetter();
    const int64_t nTrack = m_pDisk->GetSectorsPerTrack();
    std::vector<uint32_t> vecStarts;
    PartTableEntry e {};
    while (pTable->ReadMbr(&e)) {
        vecStarts.push_back(e.nLba);
        PartInfo info;
        std::memset(&info, 0, sizeof(info));
        info.nStartSector = e.nLba;
        info.nTotalSector = e.nCount;
        info.nEntryTotalSector = e.nCount;
        info.nSystemId = e.nType;
        info.bPrimary = 1;
        info.bActive = e.nBoot >= 0x80 ? 1 : 0;
        info.bHidden = HiddenFromType(e.nType);
        info.nRelativeSector = e.nLba;
        info.bSystem = GetObjectVol()->IsSystemVolume(static_cast<uint32_t>(nDisk), e.nLba);
        info.nTableIndex = ArcOrdinal(vecStarts, e.nLba);
        int nInit = 1;
        if (IPart* pPart = AppendFromTable(&info, &nInit)) {
            wchar_t chLetter = pPart->GetDirveLetter();
            pPart->SetBoot(chLetter != L'*' && chLetter == chWindows);
        }
    }
    uint32_t nStart = 0;
    while (pTable->QueryExtTableNextItem(&e, &nStart)) {
        vecStarts.push_back(nStart);
        PartInfo info;
        std::memset(&info, 0, sizeof(info));
        info.nStartSector = nStart;
        info.nTotalSector = e.nCount;
        info.nEntryTotalSector = e.nCount;
        info.nSystemId = e.nType;
        info.bPrimary = 0;
        info.bHidden = HiddenFromType(e.nType);
        // The engine keeps a logical partition at most one track behind its
        // extended boot record.
        info.nRelativeSector = e.nLba > nTrack ? nTrack : e.nLba;
        info.nTableIndex = ArcOrdinal(vecStarts, nStart);
        int nInit = 1;
        IPart* pPart = AppendFromTable(&info, &nInit);
        if (pPart) {
            wchar_t chLetter = pPart->GetDirveLetter();
            pPart->SetBoot(chLetter != L'*' && chLetter == chWindows);
        }
        if (!nInit) {
            GetObjectLog()->Write("%s: Failed to InitPart in InitPartManager.", ZX_LOC);
            pTable->CloseDisk();
            pTable->Release();
            return 0;
        }
    }
    pTable->CloseDisk();
    pTable->Release();
    return 1;
}

int CPartMgr::InitPartManager(IDisk* pDisk)
{
    m_pDisk = pDisk;
    m_nReported = 0;
    if (!pDisk)
        return 0;
    if (pDisk->IsDynamic() || pDisk->IsOffline())
        return 1;
    // A removable disk holding one volume from its first sector has no table.
    if (!(pDisk->IsRemovable() && !pDisk->HasPartitionTable()))
        CheckDiskLayout(pDisk);
    if (pDisk->GetExtraFlag())
        return 1;
    int bOk;
    if (pDisk->IsGpt())
        bOk = BuildFromGpt();
    else if (pDisk->IsRemovable() && BuildWholeDisk())
        bOk = 1;
    else
        bOk = BuildFromMbr();
    if (!bOk)
        return 0;
    RefreshUnallocated(0);
    return 1;
}

void CPartMgr::RefreshUnallocated(int bNoReserve)
{
    SortByStart();
    auto itFree = std::stable_partition(m_vecParts.begin(), m_vecParts.end(),
                                        [](IPart* p) { return p->GetSystemId() != 0; });
    for (auto it = itFree; it != m_vecParts.end(); ++it)
        FreePart(*it);
    m_vecParts.erase(itFree, m_vecParts.end());

    int64_t nCylinders = 0;
    uint32_t nHeads = 0, nSectorsPerTrack = 0, nSectorSize = 0;
    int32_t bNotFixed = 0;
    m_pDisk->GetGeometry(&nCylinders, &nHeads, &nSectorsPerTrack, &bNotFixed, &nSectorSize);
    int64_t nCylinder = int64_t(nHeads) * nSectorsPerTrack;
    if (nCylinder <= 0)
        nCylinder = 1;
    if (nSectorSize == 0)
        nSectorSize = 512;

    std::vector<std::pair<int64_t, int64_t>> vecFree;
    int64_t nEnd = 0;
    for (IPart* pPart : m_vecParts) {
        int64_t nGap = pPart->GetStartSector() - nEnd;
        if (!pPart->IsPrimary())
            nGap -= pPart->GetRelativeSector();
        if (nGap >= nCylinder)
            vecFree.emplace_back(nEnd, nGap);
        nEnd = pPart->GetStartSector() + pPart->GetEntryTotalSector();
    }
    int64_t nTail = m_pDisk->GetTotalSector() - nEnd;
    if (!bNoReserve)
        nTail -= TAIL_RESERVE_BYTES / nSectorSize;
    if (nTail >= nCylinder)
        vecFree.emplace_back(nEnd, nTail);

    for (const auto& region : vecFree) {
        PartInfo info;
        std::memset(&info, 0, sizeof(info));
        info.nStartSector = region.first;
        info.nTotalSector = region.second;
        info.nEntryTotalSector = region.second;
        info.nFileSystem = FSys_UnAlloc;
        info.chLetter = L'*';
        info.bEstimated = 1;
        IPart* pPart = CreateObjectPart();
        if (!pPart)
            continue;
        pPart->SetPartInfo(&info);
        pPart->InitPart(this, 0);
        pPart->SetEstimated(0);
        m_vecParts.push_back(pPart);
    }
    SortByStart();
    for (size_t i = 0; i < m_vecParts.size(); ++i)
        m_vecParts[i]->SetIndex(static_cast<int32_t>(i));
}

void CPartMgr::RenumberTableEntries()
{
    uint8_t nNumber = 0;
    for (IPart* pPart : m_vecParts)
        if (pPart->GetSystemId() != 0 && pPart->IsPrimary())
            pPart->SetTableIndex(++nNumber);
    for (IPart* pPart : m_vecParts)
        if (pPart->GetSystemId() != 0 && !pPart->IsPrimary())
            pPart->SetTableIndex(++nNumber);
}

int CPartMgr::AddPart(const NewPartParam* pParam, IPart** ppPart)
{
    if (!pParam || !m_pDisk)
        return 0;
    int64_t nCylinders = 0;
    uint32_t nHeads = 0, nSectorsPerTrack = 0, nSectorSize = 0;
    int32_t bNotFixed = 0;
    m_pDisk->GetGeometry(&nCylinders, &nHeads, &nSectorsPerTrack, &bNotFixed, &nSectorSize);
    if (nSectorSize == 0)
        nSectorSize = 512;

    PartInfo info;
    std::memset(&info, 0, sizeof(info));
    info.nStartSector = pParam->nStartSector;
    info.nTotalSector = pParam->nSectors;
    info.chLetter = pParam->chLetter ? pParam->chLetter : L'*';
    info.bPrimary = pParam->bPrimary;
    info.bHidden = pParam->bHidden;
    info.bActive = pParam->bActive;
    info.nSystemId = pParam->nSystemId;
    // At most 63 characters, so the record's label stays terminated.
    for (size_t i = 0; i + 1 < sizeof(info.szLabel) / sizeof(info.szLabel[0]) && pParam->szLabel[i]; ++i)
        info.szLabel[i] = pParam->szLabel[i];
    info.nFileSystem = pParam->nFileSystem;
    info.nClusterSectors = pParam->nClusterSectors;
    if (FsUsesCluster32(pParam->nFileSystem))
        info.nClusterSectors32 = pParam->nClusterSectors32;

    const FsRow* pFs = FindFs(info.nFileSystem);
    if (info.nClusterSectors == 0 && !FsIsForeign(info.nFileSystem)) {
        const uint64_t nSize = static_cast<uint64_t>(pParam->nSectors);
        if (pFs && pFs->bCluster32 && info.nClusterSectors32 == 0)
            info.nClusterSectors32 = pFs->pfnDefaultCluster(info.nFileSystem, nSize, nSectorSize);
        else
            info.nClusterSectors =
                static_cast<uint16_t>(FsDefaultClusterSectors(info.nFileSystem, nSize, nSectorSize));
    }
    info.nRelativeSector = info.bPrimary ? info.nStartSector : nSectorsPerTrack;
    info.nEntryTotalSector = pParam->nSectors;
    info.bEstimated = 1;
    // A file system without a type byte of its own keeps the caller's.
    if (pFs && pFs->nNewType) {
        info.nSystemId = pFs->nNewType;
        info.nEntryTotalSector = pParam->nSectors + pFs->nEntryExtra;
    }

    IPart* pPart = CreateObjectPart();
    if (!pPart)
        return 0;
    pPart->SetPartInfo(&info);
    pPart->InitPart(this, info.nStartSector);
    m_vecParts.push_back(pPart);
    if (ppPart)
        *ppPart = pPart;
    RefreshUnallocated(0);
    RenumberTableEntries();
    return m_vecParts.empty() ? 0 : 1;
}

int CPartMgr::DeletePart(int64_t nStartSector)
{
    auto itGone = std::stable_partition(m_vecParts.begin(), m_vecParts.end(),
                                        [nStartSector](IPart* p) { return p->GetStartSector() != nStartSector; });
    if (itGone == m_vecParts.end())
        return 0;
    for (auto it = itGone; it != m_vecParts.end(); ++it)
        FreePart(*it);
    m_vecParts.erase(itGone, m_vecParts.end());
    RefreshUnallocated(0);
    RenumberTableEntries();
    return 1;
}

int CPartMgr::UpdateDiskProperties()
{
    if (!m_pDisk) {
        GetObjectLog()->Write("%s: Invalid disk obj.", ZX_LOC);
        return 0;
    }
    wchar_t szName[40];
    std::swprintf(szName, 40, L"\\\\.\\PhysicalDrive%d", m_pDisk->GetDiskIndex());
    HANDLE h = PlatCreateFile(szName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) {
        GetObjectLog()->Write("%s: Open harddisk failed.", ZX_LOC);
        return 0;
    }
    DWORD dwReturned = 0;
    BOOL bOk = PlatDeviceIoControl(h, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &dwReturned);
    PlatCloseHandle(h);
    if (!bOk) {
        GetObjectLog()->Write("%s: Update disk properties failed.", ZX_LOC);
        return 0;
    }
    return 1;
}

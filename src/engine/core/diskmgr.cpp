#include "engine/core/diskmgr.h"

#include "engine/report/logfile.h"
#include "platform/image/imagedisks.h"

namespace {

// Disk numbers probed when the disks are read.
constexpr int32_t MAX_DISK_INDEX = 255;

} // namespace

CDiskMgr::~CDiskMgr()
{
    DeleteDisks();
}

void CDiskMgr::DeleteDisks()
{
    for (IDisk* pDisk : m_vecDisks) {
        delete pDisk->GetPartMgr();
        pDisk->SetPartMgr(nullptr);
        delete pDisk;
    }
    m_vecDisks.clear();
}

IDiskMgr* CDiskMgr::Clone()
{
    auto* pClone = new CDiskMgr;
    pClone->m_nUsedLetters = m_nUsedLetters;
    pClone->m_pfnCallback = m_pfnCallback;
    pClone->m_pCallbackData = m_pCallbackData;
    pClone->m_nPos = 0;
    pClone->m_vecDisks.reserve(m_vecDisks.size());
    for (IDisk* pDisk : m_vecDisks)
        pClone->m_vecDisks.push_back(pDisk->Clone());
    return pClone;
}

int CDiskMgr::InitDiskManager()
{
    DeleteDisks();
    static bool s_bWineNoted = false;
    if (!s_bWineNoted && PlatImageDisksKeptFromWine()) {
        s_bWineNoted = true;
        GetObjectLog()->Write("%s: Running under Wine without ZELTRIX_DISKS: no disks are read.", ZX_LOC);
    }
    for (int32_t nIndex = 0; nIndex <= MAX_DISK_INDEX; ++nIndex) {
        IDisk* pDisk = CreateObjectDisk();
        if (!pDisk)
            continue;
        int64_t nCylinders = 0;
        uint32_t nTracks = 0, nSectors = 0;
        int32_t bNotFixed = 1;
        if (pDisk->InitDisk(nIndex) && pDisk->GetGeometry(&nCylinders, &nTracks, &nSectors, &bNotFixed) &&
            bNotFixed == 0 && pDisk->IsStorageSpaces() == 0)
            m_vecDisks.push_back(pDisk);
        else
            delete pDisk;
    }
    return m_vecDisks.empty() ? 0 : 1;
}

IDisk* CDiskMgr::EnsurePartMgr(IDisk* pDisk)
{
    if (pDisk->GetPartMgr())
        return pDisk;
    IPartMgr* pPartMgr = CreateObjectPartMgr();
    if (!pPartMgr)
        return nullptr;
    pPartMgr->SetCallback(m_pfnCallback, m_pCallbackData);
    pDisk->SetPartMgr(pPartMgr);
    if (pPartMgr->InitPartManager(pDisk))
        return pDisk;
    // The manager stays attached: a later walk returns the disk as it is.
    GetObjectLog()->Write("%s: Failed to initialize Partition Manager on disk %d", ZX_LOC, pDisk->GetDiskIndex());
    return nullptr;
}

IDisk* CDiskMgr::GetFirstDisk()
{
    m_nPos = 0;
    if (m_vecDisks.empty())
        return nullptr;
    m_nPos = 1;
    return EnsurePartMgr(m_vecDisks[0]);
}

IDisk* CDiskMgr::GetNextDisk()
{
    if (m_vecDisks.size() < 2 || m_nPos < 0 || static_cast<size_t>(m_nPos) >= m_vecDisks.size())
        return nullptr;
    IDisk* pDisk = m_vecDisks[static_cast<size_t>(m_nPos)];
    ++m_nPos;
    return EnsurePartMgr(pDisk);
}

IPartMgr* CDiskMgr::GetDiskPartMgr(IDisk* pDisk)
{
    return pDisk ? pDisk->GetPartMgr() : nullptr;
}

IDisk* CDiskMgr::GetDisk(int32_t nDiskIndex)
{
    for (IDisk* pDisk : m_vecDisks)
        if (pDisk->GetDiskIndex() == nDiskIndex)
            return pDisk;
    return nullptr;
}

void CDiskMgr::SetLetterFree(wchar_t chLetter, int bRelease)
{
    uint32_t nBit;
    if (chLetter >= L'A' && chLetter <= L'Z')
        nBit = static_cast<uint32_t>(chLetter - L'A');
    else if (chLetter >= L'a' && chLetter <= L'z')
        nBit = static_cast<uint32_t>(chLetter - L'a');
    else
        return;
    if (bRelease)
        m_nUsedLetters &= ~(1u << nBit);
    else
        m_nUsedLetters |= 1u << nBit;
}

wchar_t CDiskMgr::GetFreeLetter()
{
    // A and B belong to floppy drives and are never handed out.
    for (uint32_t nBit = 2; nBit < 26; ++nBit)
        if (!(m_nUsedLetters & (1u << nBit)))
            return static_cast<wchar_t>(L'A' + nBit);
    return 0;
}

void CDiskMgr::SetCallback(LoadCallback pfnCallback, void* pData)
{
    m_pfnCallback = pfnCallback;
    m_pCallbackData = pData;
}

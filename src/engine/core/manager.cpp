/*
 * Owns the list of disk layout snapshots, oldest first, and fills it by scanning the disks. A
 * successful scan puts one new snapshot in an emptied list, once the drive letters in use are
 * settled, and then logs it and reads or writes the tag file. Snapshots added later are owned too,
 * so a pointer taken from the list dies when its entry is removed or the list is cleared. The
 * forward walk keeps its place in the object, so two walks cannot run at once.
 */
#include "engine/core/manager.h"

#include <algorithm>

#include "engine/report/logfile.h"
#include "engine/core/diskmgr.h"
#include "engine/core/summary.h"
#include "platform/device.h"
#include "engine/winsvc/sys.h"
#include "engine/winsvc/vol.h"
#include "engine/core/tagfile.h"

CManager::~CManager()
{
    Clear();
}

// Returns 1 with a new snapshot in the list, or 0 with the list empty, because the old snapshots
// go before the scan starts.
int CManager::InitManager()
{
    Clear();
    // The scan asks several volume questions of every partition; each disk's
    // layout is read once for all of them.
    CVolLayoutScan scan;
    CDiskNumberScan numbers;
    IDiskMgr* pDiskMgr = CreateObjectDiskMgr();
    if (!pDiskMgr)
        return 0;
    pDiskMgr->SetCallback(m_pfnCallback, m_pCallbackData);
    if (!pDiskMgr->InitDiskManager()) {
        delete pDiskMgr;
        GetObjectLog()->Write("%s: Failed to IDiskMgr.InitDiskManager.", ZX_LOC);
        return 0;
    }
    // The call belongs to the concrete class, so a manager of another class skips it.
    if (auto* pDisks = dynamic_cast<CDiskMgr*>(pDiskMgr))
        pDisks->ReadPartitionsSideBySide();
    IDisk* pDisk = pDiskMgr->GetFirstDisk();
    if (!pDisk) {
        delete pDiskMgr;
        GetObjectLog()->Write("%s: pDisk is NULL.", ZX_LOC);
        return 0;
    }
    // Letters carried by the partitions read; '*' (no letter) is ignored.
    for (; pDisk; pDisk = pDiskMgr->GetNextDisk()) {
        IPartMgr* pPartMgr = pDisk->GetPartMgr();
        for (IPart* pPart = pPartMgr ? pPartMgr->GetFirstPart() : nullptr; pPart; pPart = pPartMgr->GetNextPart())
            pDiskMgr->SetLetterFree(pPart->GetDirveLetter(), 0);
    }
    // Letters Windows holds for drives that no partition here carries.
    pDiskMgr->SetUsedLetters(pDiskMgr->GetUsedLetters() | PlatGetLogicalDrives());
    // From here the list owns the manager; the failure paths above had to delete it themselves.
    Add(pDiskMgr);

    GetObjectLog()->Write("%s", "\r\n\r\n\r\n//////////////////////////// Reload Disk Information "
                                "////////////////////////////");
    LogLayoutSummaries(pDiskMgr);
    if (GetObjectSys()->IsWinPE())
        ReadTagFile(pDiskMgr);
    else
        WriteTagFile(pDiskMgr);
    return 1;
}

void CManager::Clear()
{
    // Must come before the deletes, since it writes from the newest snapshot. On a rescan under
    // WinPE this saves the tags that InitManager reads back at its end.
    if (!m_vecSnapshots.empty() && GetObjectSys()->IsWinPE())
        WriteTagFile(GetLast());
    for (IDiskMgr* pDiskMgr : m_vecSnapshots)
        delete pDiskMgr;
    m_vecSnapshots.clear();
    m_nPos = 0;
}

IDiskMgr* CManager::GetLast()
{
    return m_vecSnapshots.empty() ? nullptr : m_vecSnapshots.back();
}

IDiskMgr* CManager::GetFirst()
{
    if (m_vecSnapshots.empty())
        return nullptr;
    m_nPos = 1;
    return m_vecSnapshots.front();
}

// m_nPos is the index of the next snapshot, and 0 means GetFirst has not begun a walk. With two
// snapshots GetFirst sets 1, GetNext returns index 1 and sets 2, and the next call returns null.
IDiskMgr* CManager::GetNext()
{
    if (m_nPos == 0 || m_nPos >= m_vecSnapshots.size())
        return nullptr;
    return m_vecSnapshots[m_nPos++];
}

void CManager::Add(IDiskMgr* pDiskMgr)
{
    m_vecSnapshots.push_back(pDiskMgr);
}

void CManager::RemoveLast()
{
    if (m_vecSnapshots.empty())
        return;
    delete m_vecSnapshots.back();
    m_vecSnapshots.pop_back();
}

// Null for the oldest snapshot; a pointer that is not in the list gives the newest one instead.
IDiskMgr* CManager::GetPrevious(IDiskMgr* pDiskMgr)
{
    auto it = std::find(m_vecSnapshots.begin(), m_vecSnapshots.end(), pDiskMgr);
    if (it == m_vecSnapshots.end())
        return GetLast();
    return it == m_vecSnapshots.begin() ? nullptr : *(it - 1);
}

void CManager::SetCallback(LoadCallback pfnCallback, void* pData)
{
    m_pfnCallback = pfnCallback;
    m_pCallbackData = pData;
}

void CManager::LogLayoutSummaries(IDiskMgr* pDiskMgr)
{
    WriteLayoutSummaries(pDiskMgr);
}

void CManager::ReadTagFile(IDiskMgr* pDiskMgr)
{
    ::ReadTagFile(pDiskMgr);
}

void CManager::WriteTagFile(IDiskMgr* pDiskMgr)
{
    ::WriteTagFile(pDiskMgr);
}

/*
 * Opens the disks of one snapshot and reads their partitions only when needed. InitDiskManager
 * fills the disk list without partition managers; the GetFirstDisk and GetNextDisk walk attaches
 * and fills one at each disk that lacks it, unless ReadPartitionsSideBySide has done so beforehand
 * on several threads. Both ways report partitions to the callback, so SetCallback has to come
 * before the reading. The walk position is kept in the object, so two walks over one snapshot
 * would disturb each other.
 */
#include "engine/core/diskmgr.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "engine/core/sidebyside.h"
#include "engine/report/logfile.h"
#include "platform/image/imagedisks.h"

namespace {

// Disk numbers probed when the disks are read.
constexpr int32_t MAX_DISK_INDEX = 255;
// Disks read at once by ReadPartitionsSideBySide.
constexpr size_t MAX_SIDE_BY_SIDE = 8;

// The load notices of the disks read side by side, on their way to the
// thread that hands them to the callback, disk after disk: each disk's
// notices, and whether its reading is done.
struct NoticeRelay {
    // Both vectors get their final size here, so the reference the delivering loop holds to one
    // queue stays valid while readers push.
    explicit NoticeRelay(size_t nDisks) : vecQueues(nDisks), vecDone(nDisks, 0) {}
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::deque<LoadNotice>> vecQueues;
    std::vector<char> vecDone;
};

// What a disk's part manager reports to while it is read side by side.
struct RelaySlot {
    NoticeRelay* pRelay;
    size_t nPos;
};

void RelayNotice(LoadNotice* pNotice)
{
    // The notice lives only for this call, so the queue takes a copy. Its pData still points to
    // the slot until the delivering thread puts the caller's own data there.
    const auto* pSlot = static_cast<const RelaySlot*>(pNotice->pData);
    {
        std::lock_guard<std::mutex> lock(pSlot->pRelay->mutex);
        pSlot->pRelay->vecQueues[pSlot->nPos].push_back(*pNotice);
    }
    pSlot->pRelay->changed.notify_one();
}

} // namespace

CDiskMgr::~CDiskMgr()
{
    DeleteDisks();
}

void CDiskMgr::DeleteDisks()
{
    m_vecUnreadUnwalked.clear();
    for (IDisk* pDisk : m_vecDisks) {
        // A disk does not delete its partition manager, so that goes first, and the pointer is
        // cleared so that the disk's destructor cannot meet a deleted manager.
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
    for (IDisk* pDisk : m_vecDisks) {
        pClone->m_vecDisks.push_back(pDisk->Clone());
        // The marks are pointers, so the clone has to list its own copies and not the disks of
        // this snapshot.
        if (std::find(m_vecUnreadUnwalked.begin(), m_vecUnreadUnwalked.end(), pDisk) != m_vecUnreadUnwalked.end())
            pClone->m_vecUnreadUnwalked.push_back(pClone->m_vecDisks.back());
    }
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
    // A number without a disk does not end the search, since numbers may have gaps. Probing
    // upwards is what keeps m_vecDisks in index order.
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
    if (pDisk->GetPartMgr()) {
        // The manager may be one whose side-by-side reading failed. Its mark ends one walk here
        // and is used up, so the next walk gets the disk.
        auto it = std::find(m_vecUnreadUnwalked.begin(), m_vecUnreadUnwalked.end(), pDisk);
        if (it == m_vecUnreadUnwalked.end())
            return pDisk;
        m_vecUnreadUnwalked.erase(it);
        return nullptr;
    }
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

void CDiskMgr::ReadPartitionsSideBySide()
{
    std::vector<IDisk*> vecUnread;
    for (IDisk* pDisk : m_vecDisks)
        if (!pDisk->GetPartMgr())
            vecUnread.push_back(pDisk);
    // One disk is read by the walk as ever.
    if (vecUnread.size() < 2)
        return;
    // Elements are char because a vector of bool packs its bits, and readers writing neighbouring
    // ones would race.
    std::vector<char> vecRead(vecUnread.size(), 0);
    NoticeRelay relay(vecUnread.size());
    std::vector<RelaySlot> vecSlots;
    for (size_t i = 0; i < vecUnread.size(); ++i)
        vecSlots.push_back({&relay, i});
    CSideBySide readers;
    const bool bStarted = readers.Start(vecUnread.size(), MAX_SIDE_BY_SIDE, [&](size_t i) {
        if (IPartMgr* pPartMgr = CreateObjectPartMgr()) {
            // Without a callback the readers get none either, so the queues stay empty and the
            // loop below never calls a null m_pfnCallback.
            pPartMgr->SetCallback(m_pfnCallback ? &RelayNotice : nullptr, &vecSlots[i]);
            vecUnread[i]->SetPartMgr(pPartMgr);
            vecRead[i] = pPartMgr->InitPartManager(vecUnread[i]) ? 1 : 0;
            // Later readers of this disk report as the walk's would.
            pPartMgr->SetCallback(m_pfnCallback, m_pCallbackData);
        }
        {
            // Reached also when no manager could be made; otherwise the delivering loop would wait
            // for this disk forever.
            std::lock_guard<std::mutex> lock(relay.mutex);
            relay.vecDone[i] = 1;
        }
        relay.changed.notify_one();
    });
    if (!bStarted) {
        // No reader could start: the walk reads the disks one by one.
        GetObjectLog()->Write("%s: No thread to read the disks side by side; they are read one by one.", ZX_LOC);
        return;
    }
    {
        // The notices go out disk after disk, as a walk reading one disk
        // after another would give them.
        std::unique_lock<std::mutex> lock(relay.mutex);
        for (size_t k = 0; k < vecUnread.size();) {
            std::deque<LoadNotice>& queue = relay.vecQueues[k];
            // If the second disk finishes before the first, its notices stay queued until the
            // first is done and its queue is empty.
            relay.changed.wait(lock, [&] { return !queue.empty() || relay.vecDone[k]; });
            if (!queue.empty()) {
                LoadNotice notice = queue.front();
                queue.pop_front();
                // The callback runs unlocked so that readers can go on queueing meanwhile.
                lock.unlock();
                notice.pData = m_pCallbackData;
                m_pfnCallback(&notice);
                lock.lock();
            } else {
                ++k;
            }
        }
    }
    // The readers use locals of this method, and vecRead is written without a lock, so the results
    // are looked at only after the join.
    readers.Join();
    for (size_t i = 0; i < vecUnread.size(); ++i) {
        // A disk left without a manager is not marked: the walk tries to make one itself.
        if (vecUnread[i]->GetPartMgr() && !vecRead[i]) {
            GetObjectLog()->Write("%s: Failed to initialize Partition Manager on disk %d", ZX_LOC,
                                  vecUnread[i]->GetDiskIndex());
            m_vecUnreadUnwalked.push_back(vecUnread[i]);
        }
    }
}

IDisk* CDiskMgr::GetFirstDisk()
{
    m_nPos = 0;
    if (m_vecDisks.empty())
        return nullptr;
    // Moved on before the disk is read, so after a failed first disk GetNextDisk continues with
    // the second.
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

// Bit 0 stands for A, so C in either case is bit 2, mask 0x4. Other characters, such as '*',
// change nothing.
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

// Does not reserve the letter: a second call returns the same one until SetLetterFree marks it
// used. 0 means C to Z are all taken.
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

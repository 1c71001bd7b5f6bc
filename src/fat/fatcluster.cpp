/*
 * Keeps the occupied entries of a FAT as an ordered list of runs, and finds free clusters in the
 * gaps between them. Init reads the first FAT in order and appends a run for each stretch of
 * nonzero entries. MarkUsed and MarkFree then edit the list, and both allocators search the gaps
 * and record what they take through MarkUsed. The entry count bounds them all: while it is
 * negative, marking does nothing and a nonzero allocation fails.
 */
#include "fat/fatcluster.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "fat/fatio.h"
#include "engine/Include/diskhandle.h"
#include "fat/fatboot.h"
#include "ondisk/lebytes.h"
#include "engine/report/logfile.h"

namespace {

// Cluster numbers are never negative here; the shared extent keeps them signed.
uint64_t StartOf(const ExtentNode* p)
{
    return static_cast<uint64_t>(p->data.nStart);
}

// The end is exclusive: a run starting at 5 with 3 clusters ends at 8, so two runs touch when
// one's end equals the other's start.
uint64_t EndOf(const ExtentNode* p)
{
    return static_cast<uint64_t>(p->data.nStart) + p->data.nCount;
}

// The count is narrowed to 32 bits, so callers must keep it in range; AppendRun splits longer runs
// for this reason.
ClusterExtent MakeExtent(uint64_t nStart, uint64_t nCount)
{
    return ClusterExtent{static_cast<int64_t>(nStart), static_cast<uint32_t>(nCount)};
}

} // namespace

FatClusMgr::FatClusMgr()
{
    m_list.pHead = NewExtentListHead<ClusterExtent>();
}

FatClusMgr::~FatClusMgr()
{
    FreeExtentList(m_list);
}

// Inserting before the head of the circular list appends at its tail, so runs must arrive in
// ascending order to keep the list sorted.
void FatClusMgr::AppendRun(uint64_t nStart, uint64_t nCount)
{
    // Runs carry 32-bit counts; a longer one is kept as consecutive pieces
    // (only a 2^32-entry table could need that).
    while (nCount > 0) {
        const uint32_t nPiece = static_cast<uint32_t>(std::min<uint64_t>(nCount, UINT32_MAX));
        InsertExtentBefore(m_list, m_list.pHead, MakeExtent(nStart, nPiece));
        nStart += nPiece;
        nCount -= nPiece;
    }
}

int FatClusMgr::Init(int32_t nDisk, uint64_t nStartSector, int64_t nEntryCount)
{
    m_nDiskIndex = nDisk;
    m_nStartSector = nStartSector;
    m_nEntryCount = nEntryCount;
    if (!m_list.pHead)
        m_list.pHead = NewExtentListHead<ClusterExtent>();

    const CDiskHandle disk = CDiskHandle::Open(static_cast<uint32_t>(nDisk));
    HANDLE hDisk = disk.Get();
    if (!disk.IsOpen()) {
        GetObjectLog()->Write("%s: Open disk failed.", ZX_LOC);
        return 0;
    }
    uint32_t c = 0;     // the disk's sector size
    FatDbrInfo info{};
    if (FatReadVolumeBoot(hDisk, static_cast<int64_t>(nStartSector), &info, &c) != FatBootRead::Ok)
        return 0;
    m_nSecPerClus = static_cast<uint16_t>(info.nSecPerClus);
    if (m_nEntryCount < 0)
        m_nEntryCount = static_cast<int64_t>(FatDataClusters(info)) + 2;

    if (info.nFsType == FAT_FS_FAT12) {
        // Only the FAT32 movers build a manager; a FAT12 table is not walked.
        return 1;
    }
    // A growing volume asks for more entries than its old table holds: the
    // clusters past the table lie past the old volume's end and are free.
    const uint32_t nEntryBytes = info.nFsType == FAT_FS_FAT32 ? 4 : 2;
    const uint64_t nFatStart = nStartSector + info.nFirstFatSector;
    // FAT32 tables are read 2 MiB at a time, 4096 sectors of 512 bytes, while the much smaller
    // FAT16 table is read in one piece.
    const uint32_t nPieceSectors =
        info.nFsType == FAT_FS_FAT32 ? std::max<uint32_t>(1, 2 * 1024 * 1024 / c) : info.nSectorsPerFat;
    std::unique_ptr<uint8_t[]> pBuf(new (std::nothrow) uint8_t[static_cast<size_t>(nPieceSectors) * c]());
    if (!pBuf) {
        GetObjectLog()->Write("%s: No sufficient memory.", ZX_LOC);
        return 0;
    }

    // The run state and entry index live outside the piece loop, so a run that crosses from one
    // piece into the next stays a single run.
    bool bInRun = false;
    uint64_t nRunStart = 0;
    uint64_t nEntry = 0;
    const uint64_t nEntries = static_cast<uint64_t>(m_nEntryCount);
    for (uint32_t nDone = 0; nDone < info.nSectorsPerFat && nEntry < nEntries;) {
        const uint32_t nCount = std::min(nPieceSectors, info.nSectorsPerFat - nDone);
        // A read cut short at the end of the disk leaves zeros, not the last piece.
        std::memset(pBuf.get(), 0, static_cast<size_t>(nPieceSectors) * c);
        if (!ReadSector(hDisk, pBuf.get(), static_cast<int64_t>(nFatStart + nDone), static_cast<int32_t>(nCount))) {
            GetObjectLog()->Write("%s: Failed to read sector!", ZX_LOC);
            return 0;
        }
        const uint64_t nInPiece = static_cast<uint64_t>(nCount) * c / nEntryBytes;
        for (uint64_t i = 0; i < nInPiece && nEntry < nEntries; ++i, ++nEntry) {
            const uint8_t* p = pBuf.get() + i * nEntryBytes;
            const uint32_t v = nEntryBytes == 4 ? GetLe32(p) : GetLe16(p);
            // Any nonzero value counts as used, bad-cluster marks included, so such clusters are
            // not handed out. Entries 0 and 1 hold nonzero reserved values on a formatted volume
            // and so join the first run, which keeps the allocators' search from 0 off them.
            if (v != 0) {
                if (!bInRun) {
                    bInRun = true;
                    nRunStart = nEntry;
                }
            } else if (bInRun) {
                AppendRun(nRunStart, nEntry - nRunStart);
                bInRun = false;
            }
        }
        nDone += nCount;
    }
    // A run that reaches the last entry examined has no zero after it to close it.
    if (bInRun)
        AppendRun(nRunStart, nEntry - nRunStart);
    return 1;
}

// Clips the range to the entry count, inserts it in start order, then merges it with its
// neighbours. With runs 2-4 and 8-9, marking 3 clusters from 5 first extends the left run to 2-7,
// then absorbs the right one to give 2-9.
void FatClusMgr::MarkUsed(uint64_t a, uint32_t nCount)
{
    if (m_nEntryCount < 0 || a >= static_cast<uint64_t>(m_nEntryCount) || nCount == 0)
        return;
    uint64_t b = nCount;
    if (a + b > static_cast<uint64_t>(m_nEntryCount))
        b = static_cast<uint64_t>(m_nEntryCount) - a;

    ExtentNode* pHead = m_list.pHead;
    ExtentNode* pAt = pHead->pNext;
    while (pAt != pHead && StartOf(pAt) <= a)
        pAt = pAt->pNext;
    ExtentNode* pNew = InsertExtentBefore(m_list, pAt, MakeExtent(a, b));
    if (m_list.nSize == 1)
        return;

    ExtentNode* s = pNew;
    ExtentNode* p = pNew->pPrev;
    if (p != pHead && EndOf(p) >= a) {
        const uint64_t nEnd = std::max(EndOf(p), a + b);
        p->data.nCount = static_cast<uint32_t>(nEnd - StartOf(p));
        RemoveExtent(m_list, pNew);
        s = p;
    }
    // The new end may reach several later runs, so absorbing repeats. The larger end is kept
    // because a following run may lie wholly inside this one.
    while (s->pNext != pHead && EndOf(s) >= StartOf(s->pNext)) {
        ExtentNode* q = s->pNext;
        const uint64_t nEnd = std::max(EndOf(s), EndOf(q));
        s->data.nCount = static_cast<uint32_t>(nEnd - StartOf(s));
        RemoveExtent(m_list, q);
    }
}

void FatClusMgr::MarkFree(uint64_t a, uint32_t nCount)
{
    if (m_nEntryCount < 0 || a >= static_cast<uint64_t>(m_nEntryCount) || nCount == 0)
        return;
    uint64_t b = nCount;
    if (a + b > static_cast<uint64_t>(m_nEntryCount))
        b = static_cast<uint64_t>(m_nEntryCount) - a;
    const uint64_t e = a + b;

    ExtentNode* pHead = m_list.pHead;
    for (ExtentNode* r = pHead->pNext; r != pHead;) {
        // The successor is taken first because r may be removed below. A tail split off r goes in
        // before it and is not visited again.
        ExtentNode* pNext = r->pNext;
        const uint64_t d = StartOf(r);
        const uint64_t nEnd = EndOf(r);
        if (d >= a && nEnd <= e) {
            RemoveExtent(m_list, r);
        } else if (d < a && e < nEnd) {
            // The freed range lies inside the run and splits it: freeing 4-5 from run 2-9 shortens
            // it to 2-3 and adds 6-9.
            r->data.nCount = static_cast<uint32_t>(a - d);
            InsertExtentBefore(m_list, pNext, MakeExtent(e, nEnd - e));
        } else if (d >= a && d < e && e < nEnd) {
            r->data = MakeExtent(e, nEnd - e);
        } else if (d < a && a < nEnd && nEnd <= e) {
            r->data.nCount = static_cast<uint32_t>(a - d);
        }
        r = pNext;
    }
}

int FatClusMgr::AllocAligned(uint32_t k, ExtentVector& vecOut, uint64_t nBase)
{
    if (k == 0 || m_nEntryCount < 0)
        return 0;
    const int64_t nOrigin = static_cast<int64_t>(nBase) + 2;
    uint64_t c = 0;
    ExtentNode* pHead = m_list.pHead;
    for (ExtentNode* r = pHead->pNext; r != pHead; r = r->pNext) {
        // c may have been rounded up past this run's start; without the first test the unsigned
        // subtraction would wrap to a huge gap.
        if (StartOf(r) >= c && StartOf(r) - c >= k)
            break;
        const uint64_t d = EndOf(r);
        // Rounds the run's end up to a multiple of k counted from nOrigin. With nBase 0, k 8 and
        // an end of 13, the remainder is 3 and c becomes 18, which is 16 past cluster 2.
        const int64_t m = (static_cast<int64_t>(d) - nOrigin) % static_cast<int64_t>(k);
        c = m == 0 ? d : static_cast<uint64_t>(static_cast<int64_t>(d) + k - m);
    }
    const uint64_t nEntries = static_cast<uint64_t>(m_nEntryCount);
    if (c >= nEntries || nEntries - c < k)
        return 0;
    vecOut.push_back(MakeExtent(c, k));
    MarkUsed(c, k);
    return 1;
}

int FatClusMgr::AllocClusters(uint32_t k, ExtentVector& vecOut)
{
    if (k == 0)
        return 1;
    if (m_nEntryCount < 0)
        return 0;
    const uint64_t nEntries = static_cast<uint64_t>(m_nEntryCount);
    ExtentNode* pHead = m_list.pHead;

    // First fit: the first gap that holds all k clusters wins, which keeps the data in one piece.
    uint64_t c = 0;
    for (ExtentNode* r = pHead->pNext; r != pHead; r = r->pNext) {
        if (StartOf(r) >= c && StartOf(r) - c >= k) {
            vecOut.push_back(MakeExtent(c, k));
            MarkUsed(c, k);
            return 1;
        }
        c = EndOf(r);
    }
    if (c < nEntries && nEntries - c >= k) {
        vecOut.push_back(MakeExtent(c, k));
        MarkUsed(c, k);
        return 1;
    }

    // No single gap is large enough: gather the free gaps in order.
    const size_t nFirstNew = vecOut.size();
    // e is the end of the last run passed and f the clusters gathered so far. For k 5 and gaps of
    // 3 and 4, it takes 3 and then 2.
    uint64_t e = 0;
    uint64_t f = 0;
    for (ExtentNode* r = pHead->pNext; r != pHead && f < k; r = r->pNext) {
        if (StartOf(r) > e) {
            const uint64_t nTake = std::min<uint64_t>(StartOf(r) - e, k - f);
            vecOut.push_back(MakeExtent(e, nTake));
            f += nTake;
        }
        e = EndOf(r);
    }
    if (f < k && e < nEntries) {
        const uint64_t nTake = std::min<uint64_t>(nEntries - e, k - f);
        vecOut.push_back(MakeExtent(e, nTake));
        f += nTake;
    }
    if (f < k)
        return 0;
    // Marking waits until enough is gathered, so a shortfall leaves the used list unchanged and
    // the walk above never edits the list it follows. Extents the caller already had in vecOut are
    // skipped.
    for (size_t i = nFirstNew; i < vecOut.size(); ++i)
        MarkUsed(static_cast<uint64_t>(vecOut[i].nStart), vecOut[i].nCount);
    return 1;
}

// Counts table entries rather than data clusters, so nonzero reserved and bad entries are
// included.
uint32_t FatClusMgr::GetUsedCount() const
{
    uint64_t nSum = 0;
    for (const ExtentNode* r = m_list.pHead->pNext; r != m_list.pHead; r = r->pNext)
        nSum += r->data.nCount;
    return static_cast<uint32_t>(nSum);
}

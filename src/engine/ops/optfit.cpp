// Cylinder fitting: on MBR disks without an alignment request a table entry
// starts and ends on cylinder boundaries, as classic partitioning tools
// place them. A primary partition that is the first starts one track in (the
// MBR's track); a logical one starts one track after its extended boot
// record, so the span fitted is the one its table entry covers.
#include "engine/fs/fstable.h"
#include "engine/ops/optimpl.h"

namespace {

constexpr int64_t TAIL_RESERVE_BYTES = 2097152;

struct FitArgs {
    int64_t T, S, C;
    int64_t nStart, nCount;
    bool bPrimary;
    int64_t nExtra;  // sectors the entry takes past the file system
    bool bSearch;
    IPartMgr* pPm;
    bool bKeepStart;
    bool bWithLimit;
    int64_t nLimit;
    int32_t nFileSystem;
};

IPartMgr* SearchManager(IPartMgr* pPm, int32_t nDiskIndex)
{
    if (pPm)
        return pPm;
    IManager* pMgr = GetManager();
    return pMgr ? FindPartMgr(pMgr->GetLast(), nDiskIndex) : nullptr;
}

// The first unallocated region that holds [m, m + l - 1]; a region stopping
// exactly at the 2 MiB end reserve counts as reaching the disk's end.
bool FindSpanRegion(IPartMgr* pPm, int64_t m, int64_t l, int64_t* pR, int64_t* pE)
{
    if (!pPm)
        return false;
    IDisk* pDisk = pPm->GetDisk();
    const int64_t nTotal = pDisk ? pDisk->GetTotalSector() : 0;
    uint32_t nBytes = pDisk ? pDisk->GetBytesPerSector() : 0;
    if (nBytes == 0)
        nBytes = 512;
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart()) {
        if (p->GetSystemId() != 0)
            continue;
        const int64_t a = p->GetStartSector();
        const int64_t n = p->GetTotalSector();
        int64_t nLast = a + n - 1;
        if (nLast + TAIL_RESERVE_BYTES / nBytes + 1 == nTotal)
            nLast = nTotal - 1;
        if (a <= m && nLast >= m + l - 1) {
            *pR = a;
            *pE = n;
            return true;
        }
    }
    return false;
}

int Fit(const FitArgs& a, int32_t nDiskIndex, int64_t* pOutStart, int64_t* pOutCount)
{
    const int64_t S = a.S, C = a.C;
    if (C <= 0)
        return 0;
    int64_t m, l;
    if (a.bPrimary && a.nStart == S) {
        m = 0;
        l = a.nCount + S;
    } else if (a.bPrimary) {
        m = a.nStart;
        l = a.nCount;
    } else {
        m = a.nStart - S;
        l = a.nCount + S;
    }
    l += a.nExtra;

    int64_t r = 0, e = 0;
    if (a.bSearch) {
        IPartMgr* pPm = SearchManager(a.pPm, nDiskIndex);
        if (!FindSpanRegion(pPm, m, l, &r, &e)) {
            if (a.bWithLimit)
                return 0;
            if (FsResizes(a.nFileSystem)) {
                l -= C;
                if (!FindFreeRegionFor(pPm, m, l, &r, &e))
                    return 0;
            } else {
                r = m;
                e = l;
            }
        }
    } else {
        IPart* pBefore = nullptr;
        IPart* pAfter = nullptr;
        bool bFound = false;
        IPart* pPrev = nullptr;
        if (a.pPm) {
            for (IPart* p = a.pPm->GetFirstPart(); p; p = a.pPm->GetNextPart()) {
                if (bFound) {
                    pAfter = p;
                    break;
                }
                if (p->GetStartSector() == a.nStart && p->GetTotalSector() == a.nCount) {
                    bFound = true;
                    pBefore = pPrev;
                }
                pPrev = p;
            }
        }
        if (!bFound)
            pBefore = pPrev;  // the last entry; none after it
        if (!pBefore)
            r = a.nStart;
        else if (pBefore->GetSystemId() != 0)
            r = pBefore->GetStartSector() + pBefore->GetEntryTotalSector();
        else
            r = pBefore->GetStartSector();
        if (pAfter) {
            const int64_t nBoundary = pAfter->GetSystemId() != 0
                                          ? pAfter->GetMbrStartSector()
                                          : pAfter->GetStartSector() + pAfter->GetEntryTotalSector();
            e = nBoundary - r - 1;
        } else {
            e = a.nStart + a.nCount - r;
        }
    }

    int64_t ns = m;
    bool bMoved = false;
    if (!a.bKeepStart) {
        const int64_t q = ((m % C) + C) % C;
        if (q != 0) {
            ns = (m - q < r) ? m + (C - q) : m - q;
            bMoved = true;
        }
    }
    int64_t nl = l;
    const int64_t q2 = (((ns + l) % C) + C) % C;
    if (q2 != 0) {
        const bool bTooLong = l + (C - q2) > e;
        const bool bPastLimit = a.bWithLimit && ns + l + (C - q2) >= a.nLimit;
        nl = (bTooLong || bPastLimit) ? l - q2 : l + (C - q2);
    } else if (!bMoved) {
        return 1;
    }

    int64_t nStart, nCount;
    if (a.bPrimary) {
        nStart = ns;
        nCount = nl;
        if (nStart < S) {
            nStart = S;
            nCount -= S;
        }
    } else {
        if (ns < C) {
            ns = C;
            nl -= C;
        }
        nStart = ns + S;
        nCount = nl - S;
    }
    nCount -= a.nExtra;
    if (!a.bWithLimit) {
        const int64_t nOver = nStart + nCount - (r + e) + a.nExtra;
        if (nOver > 0)
            nCount -= nOver;
    }
    if (pOutStart)
        *pOutStart = nStart;
    if (pOutCount)
        *pOutCount = nCount;
    return 1;
}

} // namespace

int FitToCylinders(uint32_t nTracks, uint32_t nSectorsPerTrack, int32_t nDiskIndex, int64_t nStart, int64_t nCount,
                   int32_t bPrimary, int32_t nFileSystem, int64_t* pOutStart, int64_t* pOutCount, int32_t bSearch,
                   IPartMgr* pPartMgr, int32_t bKeepStart)
{
    FitArgs a{};
    a.T = nTracks;
    a.S = nSectorsPerTrack;
    a.C = a.T * a.S;
    a.nStart = nStart;
    a.nCount = nCount;
    a.bPrimary = bPrimary != 0;
    a.nExtra = FsEntryExtra(nFileSystem);
    a.bSearch = bSearch != 0;
    a.pPm = pPartMgr;
    a.bKeepStart = bKeepStart != 0;
    a.nFileSystem = nFileSystem;
    return Fit(a, nDiskIndex, pOutStart, pOutCount);
}

int FitToCylindersWithLimit(uint32_t nTracks, uint32_t nSectorsPerTrack, int32_t nDiskIndex, int64_t nStart,
                            int64_t nCount, int32_t bPrimary, int32_t nFileSystem, int64_t* pOutStart,
                            int64_t* pOutCount, int32_t bSearch, IPartMgr* pPartMgr, int64_t nLimit)
{
    FitArgs a{};
    a.T = nTracks;
    a.S = nSectorsPerTrack;
    a.C = a.T * a.S;
    a.nStart = nStart;
    a.nCount = nCount;
    a.bPrimary = bPrimary != 0;
    a.nExtra = FsEntryExtra(nFileSystem);
    a.bSearch = bSearch != 0;
    a.pPm = pPartMgr;
    a.bWithLimit = true;
    a.nLimit = nLimit;
    a.nFileSystem = nFileSystem;
    return Fit(a, nDiskIndex, pOutStart, pOutCount);
}

#include "uimodel/movsizemodel.h"

#include <algorithm>

namespace uim {

namespace {
constexpr int64_t kSizeMiB = 1048576;
constexpr int64_t kAlignSectors = 2048;
}

MovsizeOkResult MovsizeOkRoad(const MovsizeOkInput& in)
{
    MovsizeOkResult r;
    int64_t s = in.nStart, F = in.nSize;
    r.nFsCode = in.nFsCode;
    const unsigned nChanges = in.nBarChanges | in.nFieldChanges;
    if (nChanges == 0)
        return r;
    // Dragged or typed to the front of the disk: the first track, end kept.
    // Only a start that moves goes there: a size change alone keeps the
    // start, and the sectors the snap would add lie before it.
    if ((nChanges & kChangeStart) && in.nFreeBefore == 0 && in.nBarMinStart <= in.nTrackSectors) {
        F += s - in.nTrackSectors;
        s = in.nTrackSectors;
    }
    if (!(nChanges & kChangeStart))
        s = in.nOrigStart;
    if (!(nChanges & kChangeSize))
        F = in.nOrigSize + in.nOrigStart - s;
    // Only moved: a file system this program does not resize keeps its size.
    if (!in.fs.bResizes)
        F = in.nOrigSize;
    if (s == in.nOrigStart && F == in.nOrigSize)
        return r;
    if (in.fs.nSmallFatCode >= 0 && F <= kSmallFatSectors)
        r.nFsCode = in.fs.nSmallFatCode;
    const int64_t nRest = s % kAlignSectors;
    if (nRest != 0 && in.bAlign) {
        int64_t d = kAlignSectors - nRest;
        // The new start lies at least 256 sectors past the old one.
        if (d < 256)
            d += kAlignSectors;
        s += d;
        // A volume that is only moved keeps its size: its end moves with it.
        if (in.fs.bResizes)
            F -= d;
    }
    r.nAlign = in.bAlign ? 1 : 0;
    // A logical without an entry before it starts one cylinder in; the
    // end stays where the user put it.
    if (in.bLogical && !in.bPartitionBefore && s < in.nCylinderSectors) {
        if (in.fs.bResizes)
            F -= in.nCylinderSectors - s;
        s = in.nCylinderSectors;
    }
    if (F <= 0)
        return r;
    r.bQueue = true;
    r.nStart = s;
    r.nSize = F;
    return r;
}

bool ShowsLowSpaceNote(bool bRunningWindows, int64_t nTotal, int64_t nUsed)
{
    return bRunningWindows && nTotal > 0 && (nTotal - nUsed) * 100 / nTotal < 20;
}

BarDropResult BarDropRoad(const BarDropInput& in)
{
    BarDropResult r;
    if (in.nChanges == 0)
        return r;
    int64_t s = in.nStart, F = in.nSize;
    // Dragged to the disk's front: the first track, the end where it was
    // dropped. Only a start that moved goes there.
    if ((in.nChanges & kChangeStart) && in.nFreeBefore == 0 && in.nBarMinStart <= in.nTrackSectors) {
        F += s - in.nTrackSectors;
        s = in.nTrackSectors;
    }
    if (!(in.nChanges & kChangeStart))
        s = in.nOldStart;
    if (!(in.nChanges & kChangeSize))
        F = in.nOldSize + in.nOldStart - s;
    // Less than a cylinder left behind a moved end is taken in, short of the
    // disk's last 2 MiB. An end that stayed keeps its place: the bar's free
    // space after is measured from its own rounded end.
    const int64_t nTail = in.nBytesPerSector ? 2097152 / in.nBytesPerSector : 0;
    if ((in.nChanges & kChangeSize) && in.nFreeAfter > 0 && in.nFreeAfter < in.nCylinderSectors &&
        s + F + in.nFreeAfter <= in.nDiskSectors - nTail)
        F += in.nFreeAfter;
    if ((s == in.nOldStart && F == in.nOldSize) || F <= 0)
        return r;
    r.bQueue = true;
    r.nStart = s;
    r.nSize = F;
    return r;
}

int64_t MovsizeMinimum(int64_t nUsed, int64_t nCylinder, int64_t nFsMinimum)
{
    const int64_t nGeneral = nUsed > nCylinder ? nUsed + nCylinder : nCylinder;
    if (nFsMinimum <= 0)
        return nGeneral;
    const int64_t nOwn = nUsed > nFsMinimum ? nUsed + nCylinder : nFsMinimum;
    return std::max(nGeneral, nOwn);
}

AllocateLimits AllocateAmountLimits(int64_t nSourceTotal, int64_t nSourceUsed, uint32_t b)
{
    AllocateLimits lim;
    if (b == 0)
        return lim;
    const int64_t nReserve = 512 * kSizeMiB / b;
    lim.nMinimum = 100 * kSizeMiB / b;
    lim.nMaximum = nSourceTotal - nReserve - nSourceUsed;
    lim.nDefault = lim.nMaximum / 2;
    lim.bPossible = lim.nMaximum >= lim.nMinimum;
    return lim;
}

int64_t ClampAllocateAmount(const AllocateLimits& lim, int64_t a)
{
    if (a < lim.nMinimum)
        a = lim.nMinimum;
    else if (a > lim.nMaximum)
        a = lim.nMaximum;
    return a;
}

int64_t StepAllocateAmount(const AllocateLimits& lim, int64_t a, int nDelta, uint32_t b)
{
    if (b == 0)
        return a;
    a = std::max(a, lim.nMinimum);
    const int64_t n100 = 100 * kSizeMiB / b, n200 = 200 * kSizeMiB / b, nGiB = 1024 * kSizeMiB / b;
    if (nDelta < 0) {
        if (a < lim.nMaximum) {
            const int64_t next = a + (a < nGiB ? n100 : nGiB);
            if (next < lim.nMaximum)
                a = next;
        }
    } else if (nDelta > 0 && a >= n200) {
        a -= a > nGiB ? nGiB : n200;
    }
    return a;
}

int64_t AllocateSmallest(uint32_t b)
{
    return b ? 64 * kSizeMiB / b : 0;
}

int64_t StepAllocateModeSize(int64_t t, int nDelta, int64_t T1, int64_t T2, int64_t U2, uint32_t b)
{
    if (nDelta == 0 || b == 0)
        return t;
    int64_t nStep = 100 * kSizeMiB / b;
    if (t < nStep || T2 - U2 < nStep)
        nStep = 10 * kSizeMiB / b;
    if (nDelta < 0) {
        const int64_t next = t + nStep;
        // The source keeps its used space plus 256 MiB.
        if (next + 256 * kSizeMiB / b > T2 - U2 + T1)
            return t;
        return next;
    }
    const int64_t next = t - nStep;
    return next < T1 ? t : next;
}

} // namespace uim

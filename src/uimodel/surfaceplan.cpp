#include "uimodel/surfaceplan.h"

#include <cwchar>

#include "engine/winsvc/winchk.h"
#include "ondisk/lebytes.h"

namespace uim {

namespace {

// 1000 x 2^30 bytes: the quick check's 512 MiB units are counted as 2000 of
// these per target.
constexpr int64_t kQuickDivisorBytes = 1073741824000LL;

} // namespace

SurfacePlan PlanSurfaceScan(int64_t nSectors, uint32_t nBytesPerSector, bool bQuick)
{
    SurfacePlan p;
    p.nSectors = nSectors > 0 ? nSectors : 0;
    p.nBytesPerSector = nBytesPerSector ? nBytesPerSector : 512;
    p.nBlockSectors = kSurfaceBlockBytes / p.nBytesPerSector;
    if (p.nBlockSectors < 1)
        p.nBlockSectors = 1;
    p.nBlocks = p.nSectors / p.nBlockSectors;
    p.nTail = p.nSectors % p.nBlockSectors;
    const int64_t nDivisor = kQuickDivisorBytes / p.nBytesPerSector;
    p.nQuickUnits = static_cast<int64_t>(static_cast<double>(p.nSectors) * 2000.0 / static_cast<double>(nDivisor));
    if (!bQuick || p.nQuickUnits <= 1)
        return p;
    const int64_t m = p.nSectors / p.nQuickUnits;
    const int64_t n = m / p.nBlockSectors;
    if (n <= 0)
        return p;
    p.bQuick = true;
    p.nQuickSectors = m;
    p.nBlocks = n;
    p.nTail = 0;
    p.nGap = (p.nSectors - m) / n;
    return p;
}

int64_t SurfaceBlockFirst(const SurfacePlan& plan, int64_t i)
{
    return i * (plan.nBlockSectors + plan.nGap);
}

int64_t SurfaceBlockPos(const SurfacePlan& plan, int64_t i)
{
    return (i + 1) * plan.nBlockSectors + i * plan.nGap;
}

int SurfacePercent(int64_t nPos, int64_t nSectors)
{
    if (nSectors <= 0 || nPos <= 0)
        return 0;
    if (nPos >= nSectors)
        return 100;
    return static_cast<int>(static_cast<double>(nPos) / static_cast<double>(nSectors) * 100.0);
}

int SurfaceMapCells(int nWidth, int nHeight)
{
    // Grid lines at 0, 7, 14 ... below the width and 0, 5, 10 ... below the
    // height; the cells lie between them.
    const int nVertical = nWidth > 0 ? (nWidth - 1) / 7 + 1 : 0;
    const int nHorizontal = nHeight > 0 ? (nHeight - 1) / 5 + 1 : 0;
    const int nColumns = nVertical > 1 ? nVertical - 1 : 1;
    const int nRows = nHorizontal > 1 ? nHorizontal - 1 : 1;
    return nColumns * nRows;
}

SurfacePoint SurfaceLegendOrigin(int nDpi)
{
    if (nDpi == 120)
        return SurfacePoint {591, 53};
    if (nDpi <= 0)
        nDpi = 96;
    // Rounded as the window rounds its scaled places.
    return SurfacePoint {static_cast<int>((516LL * nDpi + 48) / 96), static_cast<int>((43LL * nDpi + 48) / 96)};
}

uint64_t SurfaceCellBytes(int64_t nSectors, uint32_t nBytesPerSector, int nCells)
{
    if (nCells <= 0 || nSectors < nCells)
        return 0;
    return static_cast<uint64_t>(nSectors / nCells) * (nBytesPerSector ? nBytesPerSector : 512);
}

int64_t SurfaceRemainingSeconds(int64_t nPos, int64_t nSectors, int64_t nSeconds)
{
    if (nSeconds <= 0)
        return -1;
    int64_t nRate = nPos / nSeconds;
    if (nRate <= 0)
        nRate = 1;
    const int64_t nLeft = nSectors - nPos;
    return nLeft > 0 ? nLeft / nRate : 0;
}

int SurfaceEtaInterval(int64_t nRemaining)
{
    if (nRemaining < 60)
        return 1;
    if (nRemaining < 600)
        return 5;
    if (nRemaining < 1200)
        return 10;
    if (nRemaining < 1800)
        return 15;
    return 30;
}

std::wstring SurfaceClockText(int64_t nSeconds)
{
    if (nSeconds < 0)
        nSeconds = 0;
    wchar_t sz[40] = {};
    std::swprintf(sz, 40, L"%02lld:%02lld:%02lld", static_cast<long long>(nSeconds / 3600),
                  static_cast<long long>(nSeconds % 3600 / 60), static_cast<long long>(nSeconds % 60));
    return sz;
}

int64_t SurfaceSpeedBytes(int64_t nPos, int64_t nSeconds, uint32_t nBytesPerSector)
{
    if (nSeconds <= 0)
        return -1;
    return nPos / nSeconds * (nBytesPerSector ? nBytesPerSector : 512);
}

CheckRecordFields ReadCheckRecord(const uint8_t* pRecord)
{
    CheckRecordFields r;
    r.nKind = GetLe32(pRecord + winchkrec::kState);
    r.nOverall = static_cast<int32_t>(GetLe32(pRecord + winchkrec::kTotal));
    r.nStage = static_cast<int32_t>(GetLe32(pRecord + winchkrec::kPercent));
    r.bErrors = GetLe32(pRecord + winchkrec::kProblems) != 0;
    return r;
}

namespace {

// A percent past 100 shows as 99: only the finished record fills the bars.
int ShownPercent(int32_t n)
{
    if (n < 0)
        return 0;
    return n > 100 ? 99 : n;
}

} // namespace

CheckRecordStep StepOfCheckRecord(const CheckRecordFields& rec, bool bRepair)
{
    CheckRecordStep s;
    switch (rec.nKind) {
    case 0:
        s.eAct = CheckAct_Line;
        break;
    case 1:
        s.eAct = CheckAct_Progress;
        s.nOverall = ShownPercent(rec.nOverall);
        s.nStage = ShownPercent(rec.nStage);
        break;
    case winchkrec::kStateDone:
        s.eAct = CheckAct_Finished;
        s.bFull = rec.nOverall == 100;
        if (s.bFull) {
            s.nOverall = 100;
            s.nStage = 100;
        }
        s.pszResultKey = rec.bErrors ? L"0797" : L"0796";
        s.pszTitleKey = (!rec.bErrors && bRepair) ? L"1054" : nullptr;
        s.bAskRepair = rec.bErrors;
        break;
    default:
        break;
    }
    return s;
}

} // namespace uim

#include "uimodel/quickplan.h"

#include <algorithm>
#include <cwctype>

#include "engine/core/engine.h"
#include "uimodel/attrdlgmodel.h"

namespace uim {

namespace {

constexpr uint64_t kPlanGiB = uint64_t(1) << 30;
constexpr uint64_t kPlanMiB = uint64_t(1) << 20;
constexpr uint64_t kPlanTiB = uint64_t(1) << 40;

int64_t Sectors(uint64_t nBytes, uint32_t nBps)
{
    return static_cast<int64_t>(nBytes / (nBps ? nBps : 512));
}

int64_t RoundUp(int64_t n, int64_t a)
{
    return a > 0 && n % a ? n + (a - n % a) : n;
}

int64_t WholeGiB(int64_t n, int64_t nGiB)
{
    return nGiB > 0 ? n / nGiB * nGiB : n;
}

// One pass of the default plan; false when the preset leaves too little and
// the plan must be made without it.
bool PlanOnce(const QuickDisk& disk, const QuickPlanInput& in, bool bPreset, QuickPlan& plan)
{
    const uint32_t b = disk.nBytesPerSector ? disk.nBytesPerSector : 512;
    const int64_t spt = disk.nSectorsPerTrack;
    const int64_t nGiB = Sectors(kPlanGiB, b);
    const int N = std::clamp(in.nRows, 1, kQuickMaxRows);
    const bool b4k = b == 4096;
    plan.rows.clear();
    int64_t F = Sectors(static_cast<uint64_t>(QuickFirstRowBytes(static_cast<uint64_t>(disk.nTotal) * b)), b);
    int64_t H = disk.nTotal;
    const int64_t nTwoTiB = Sectors(2 * kPlanTiB, b);
    if (!in.bGpt && H >= nTwoTiB)
        H = nTwoTiB;
    H -= Sectors(2 * kPlanMiB, b);
    plan.nUsableEnd = H - spt * (N + 1);
    const int64_t nFront = in.nFrontSectors > 0 ? in.nFrontSectors : Sectors((99 + 128) * kPlanMiB, b);
    const int64_t R = in.bGpt && in.bEspMsr ? nFront : 0;
    plan.nReserve = R;
    int P = N;
    if (F > 0) {
        int64_t nStart = b4k ? spt : 2048;
        H -= nStart;
        nStart += R;
        H -= R;
        if (bPreset && in.nPresetSectors[0] > 0 && in.nPresetSectors[0] < H)
            F = in.nPresetSectors[0];
        const int64_t nSize = N == 1 ? H : F;
        H -= nSize;
        plan.rows.push_back({nStart, nSize});
        P = N - 1;
    }
    int64_t S = P > 0 ? H / P : 0;
    for (int r = static_cast<int>(plan.rows.size()) + 1; r <= N; ++r) {
        int64_t V;
        if (plan.rows.empty()) {
            V = R + (b4k ? spt : 2048);
        } else {
            const QuickRow& p = plan.rows.back();
            V = p.nStart + p.nSize + spt + 1;
        }
        if (!b4k && V % 2048) {
            const int64_t nAdd = 2048 - V % 2048;
            V += nAdd;
            H -= nAdd;
        }
        int64_t c;
        if (r == N) {
            c = H;
        } else {
            c = S;
            const int nMaxPresetRow = F > 0 ? 6 : 5;
            if (bPreset && r <= nMaxPresetRow && in.nPresetSectors[r - 1] > 0 && in.nPresetSectors[r - 1] < H)
                c = in.nPresetSectors[r - 1];
            c = WholeGiB(c, nGiB);
        }
        if (c > H) {
            const int nLeft = N - r + 1;
            // Without the preset there is nothing to fall back to: the rows
            // left share what is there.
            if (bPreset && H <= nLeft * nGiB)
                return false;
            c = H / nLeft;
            S = c;
        }
        plan.rows.push_back({V, c});
        H -= c;
    }
    return true;
}

bool IsLocked(const std::vector<int>& locks, size_t i)
{
    return i < locks.size() && locks[i] != 0;
}

// A gap the working copy would show as an unallocated region.
bool LeavesGap(const std::vector<QuickRow>& rows, const QuickDisk& disk)
{
    const int64_t nCyl = int64_t(disk.nSectorsPerTrack) * disk.nTracksPerCylinder;
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i].nStart - (rows[i - 1].nStart + rows[i - 1].nSize) >= nCyl)
            return true;
    return false;
}

} // namespace

int64_t QuickFirstRowBytes(uint64_t nDiskBytes)
{
    static const struct {
        uint64_t nAbove;
        uint64_t nFirst;
    } kTiers[] = {{kPlanTiB, 100 * kPlanGiB}, {500 * kPlanGiB, 80 * kPlanGiB}, {320 * kPlanGiB, 60 * kPlanGiB},
                  {160 * kPlanGiB, 50 * kPlanGiB}, {80 * kPlanGiB, 30 * kPlanGiB}, {60 * kPlanGiB, 20 * kPlanGiB}};
    for (const auto& t : kTiers)
        if (nDiskBytes > t.nAbove)
            return static_cast<int64_t>(t.nFirst);
    return 0;
}

int QuickDefaultRowCount(uint64_t nDiskBytes)
{
    if (nDiskBytes <= 250 * kPlanGiB)
        return 3;
    if (nDiskBytes <= 500 * kPlanGiB)
        return 4;
    return 5;
}

QuickPlan PlanQuickDefault(const QuickDisk& disk, const QuickPlanInput& in)
{
    QuickPlan plan;
    if (!PlanOnce(disk, in, in.bPreset, plan)) {
        PlanOnce(disk, in, false, plan);
        plan.bPresetDropped = true;
    }
    return plan;
}

void RealignQuickPlan(std::vector<QuickRow>& rows, const QuickDisk& disk, int64_t nReserve, int64_t nAlign,
                      bool bFirstPrimary)
{
    if (rows.empty())
        return;
    const uint32_t b = disk.nBytesPerSector ? disk.nBytesPerSector : 512;
    const int64_t spt = disk.nSectorsPerTrack, tpc = disk.nTracksPerCylinder;
    const int64_t nGiB = Sectors(kPlanGiB, b);
    const int64_t R = nReserve;
    const bool bAlign = nAlign > 0 && b != 4096;
    for (size_t i = 0; i < rows.size(); ++i) {
        QuickRow& r = rows[i];
        const int64_t nEnd = r.nStart + r.nSize;
        if (i == 0) {
            if (!bAlign) {
                if (bFirstPrimary) {
                    r.nStart = R + spt;
                    r.nSize = nEnd - r.nStart;
                } else {
                    r.nStart = tpc * spt + spt;
                    r.nSize += tpc * spt;
                }
            } else {
                if (r.nStart > spt) {
                    r.nSize += r.nStart - spt - R;
                    r.nStart = R + spt;
                }
                if (R > 0)
                    r.nStart = R + 2048;
                const int64_t s = RoundUp(r.nStart, nAlign);
                r.nSize -= s - r.nStart;
                r.nStart = s;
            }
            continue;
        }
        const QuickRow& p = rows[i - 1];
        r.nStart = p.nStart + p.nSize + spt + 1;
        r.nSize = nEnd - r.nStart;
        if (bAlign) {
            const int64_t s = RoundUp(r.nStart, nAlign);
            r.nSize -= s - r.nStart;
            r.nStart = s;
        }
    }
    rows[0].nSize = WholeGiB(rows[0].nSize, nGiB);
    for (size_t i = 1; i < rows.size(); ++i) {
        QuickRow& r = rows[i];
        const QuickRow& p = rows[i - 1];
        const int64_t g = RoundUp(p.nStart + p.nSize + spt + 1, nAlign);
        r.nSize += r.nStart - g;
        r.nStart = g;
        if (i + 1 < rows.size())
            r.nSize = WholeGiB(r.nSize, nGiB);
    }
}

void TrimQuickPlanEnd(std::vector<QuickRow>& rows, int64_t nUsableEnd)
{
    if (rows.empty())
        return;
    QuickRow& r = rows.back();
    if (r.nStart + r.nSize > nUsableEnd)
        r.nSize -= r.nStart + r.nSize - nUsableEnd;
}

std::wstring QuickSizeText(int64_t nSectors, uint32_t nBytesPerSector)
{
    const uint64_t nBytes = static_cast<uint64_t>(nSectors) * nBytesPerSector;
    // Whole GiB counted exactly: a single-precision figure shows 20 for a
    // row a sector short of 20 GiB, and reads back as a change.
    if (nSectors <= 0)
        return L"0";
    return std::to_wstring(nBytes / kPlanGiB);
}

bool QuickRowNeedsNtfs(int64_t nSectors, uint32_t nBytesPerSector)
{
    return nSectors > 0 && static_cast<uint64_t>(nSectors) * nBytesPerSector >= 2 * kPlanTiB;
}

QuickSizeEdit ApplyQuickSizeEdit(std::vector<QuickRow>& rows, std::vector<int>& locks, size_t k,
                                 const std::wstring& strTyped, const QuickDisk& disk, int64_t nUsableEnd,
                                 int64_t nReserve, int64_t nAlign, bool bFirstPrimary)
{
    QuickSizeEdit edit;
    const size_t N = rows.size();
    if (k >= N)
        return edit;
    locks.resize(N, 0);
    const uint32_t b = disk.nBytesPerSector ? disk.nBytesPerSector : 512;
    const int64_t nGiB = Sectors(kPlanGiB, b);
    const int64_t nOld = rows[k].nSize;
    const int64_t nOldGiB = nOld / nGiB;
    // The box holds whole GiB: its leading digits, as the dialog's integer read takes them.
    int64_t n = 0;
    size_t i = 0;
    while (i < strTyped.size() && std::iswspace(strTyped[i]))
        ++i;
    // More GiB than any disk holds stay a number too large for the free room.
    for (; i < strTyped.size() && strTyped[i] >= L'0' && strTyped[i] <= L'9'; ++i)
        n = std::min<int64_t>(n * 10 + (strTyped[i] - L'0'), int64_t(1) << 24);
    if (n <= 0)
        n = nOldGiB;
    const int64_t d = (nOld - n * nGiB) * int64_t(b) / int64_t(kPlanGiB);
    if (d != 0) {
        if (N == 1) {
            locks[0] = 0;
        } else if (k == N - 1) {
            bool bAll = true;
            for (size_t j = 0; j + 1 < N; ++j)
                bAll = bAll && IsLocked(locks, j);
            if (bAll)
                locks[0] = 0;
        } else {
            bool bAll = true;
            for (size_t j = 1; j < N; ++j)
                bAll = bAll && IsLocked(locks, j);
            if (bAll)
                locks[N - 1] = 0;
        }
    }
    int64_t nSum = 0;
    for (size_t j = 0; j < N; ++j)
        nSum += IsLocked(locks, j) ? rows[j].nSize : nGiB;
    const int64_t A = (nUsableEnd - nSum) / nGiB;
    if ((-d > 0 && -d > A) || n > A)
        n = nOldGiB;
    edit.strShown = std::to_wstring(n);
    const int64_t D = n * nGiB;
    if (D == nOld)
        return edit;
    int64_t E = 0;
    for (size_t j = 0; j < N; ++j)
        E += j != k && !IsLocked(locks, j);
    // Nothing else can give or take: the box shows the size the row keeps.
    if (E == 0) {
        edit.strShown = std::to_wstring(nOldGiB);
        return edit;
    }
    const int64_t nLastEnd = rows.back().nStart + rows.back().nSize;
    const int64_t C = (nOld - D) / E;
    int64_t c = 0;
    for (size_t j = 0; j < k; ++j) {
        if (!IsLocked(locks, j) && rows[j].nSize + C > nGiB)
            rows[j].nSize += C;
        rows[j].nStart += C * c;
        c += !IsLocked(locks, j);
    }
    rows[k].nSize = D;
    rows[k].nStart += C * c;
    int64_t e = E - c;
    for (size_t j = k + 1; j < N; ++j) {
        const bool bUnlocked = !IsLocked(locks, j);
        if (bUnlocked && rows[j].nSize + C > nGiB)
            rows[j].nSize += C;
        rows[j].nStart -= C * e;
        e -= bUnlocked;
    }
    // A row too small to give its share keeps its size while its neighbours
    // move: the rows would overlap and run past the disk's plan. That edit
    // is dropped as one that leaves a gap is.
    bool bOverlap = rows.back().nStart + rows.back().nSize > nLastEnd;
    for (size_t j = 1; j < N; ++j)
        bOverlap = bOverlap || rows[j].nStart < rows[j - 1].nStart + rows[j - 1].nSize;
    if (bOverlap || LeavesGap(rows, disk)) {
        edit.bRebuild = true;
        return edit;
    }
    RealignQuickPlan(rows, disk, nReserve, nAlign, bFirstPrimary);
    if (rows[k].nSize != nOld)
        locks[k] = 1;
    if (LeavesGap(rows, disk))
        edit.bRebuild = true;
    return edit;
}

std::vector<bool> QuickPrimaryBoxesEnabled(const std::vector<bool>& checked)
{
    const size_t N = checked.size();
    std::vector<bool> enabled(N, true);
    if (N < 5)
        return enabled;
    size_t a = 0, z = 0;
    while (a < N && checked[a])
        ++a;
    while (z < N - a && checked[N - 1 - z])
        ++z;
    const bool bRoom = a + z < 3;
    for (size_t i = 0; i < N; ++i) {
        const bool bClear = (a > 0 && i == a - 1) || (z > 0 && i == N - z);
        const bool bCheck = bRoom && (i == a || i == N - 1 - z);
        enabled[i] = bClear || bCheck;
    }
    return enabled;
}

std::vector<bool> QuickPrimaryBoxesReset(int nRows)
{
    std::vector<bool> checked(static_cast<size_t>(std::clamp(nRows, 0, kQuickMaxRows)), false);
    if (!checked.empty())
        checked[0] = true;
    return checked;
}

std::vector<wchar_t> QuickLetterList(uint32_t nUsedMask, bool bAssign)
{
    std::vector<wchar_t> v;
    if (bAssign)
        for (int i = 2; i < 26 && v.size() < size_t(kQuickMaxRows); ++i)
            if (!(nUsedMask & (1u << i)))
                v.push_back(static_cast<wchar_t>(L'A' + i));
    v.resize(kQuickMaxRows, L'*');
    return v;
}

std::vector<NewPartParam> QuickPlanRequests(std::vector<QuickRow> rows, const std::vector<QuickRowChoice>& choices,
                                            const std::vector<wchar_t>& letters, bool bGpt, bool bRemoveLabels,
                                            int64_t nUsableEnd, uint32_t nBytesPerSector)
{
    TrimQuickPlanEnd(rows, nUsableEnd);
    std::vector<NewPartParam> v;
    bool bActive = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        const QuickRowChoice c = i < choices.size() ? choices[i] : QuickRowChoice{};
        NewPartParam n{};
        n.nStartSector = rows[i].nStart;
        n.nSectors = rows[i].nSize;
        n.chLetter = i < letters.size() && letters[i] ? letters[i] : L'*';
        n.bPrimary = bGpt || c.bPrimary ? 1 : 0;
        if (n.bPrimary && !bActive) {
            n.bActive = 1;
            bActive = true;
        }
        const bool bNtfs = !c.bFat32 || QuickRowNeedsNtfs(n.nSectors, nBytesPerSector);
        n.nFileSystem = bNtfs ? FSys_Ntfs : FSys_Fat32;
        n.nSystemId = bNtfs ? 0x07 : 0x0B;
        CopyLabelField(bRemoveLabels ? std::wstring() : c.strLabel, n.szLabel, 64);
        v.push_back(n);
    }
    return v;
}

} // namespace uim

#include "uimodel/alignmodel.h"

namespace uim {

std::vector<int> AlignmentChoices()
{
    std::vector<int> v;
    for (int n = 2; n <= 4096; n *= 2)
        v.push_back(n);
    return v;
}

PartAlignResult AlignPartition(const PartAlignInput& in)
{
    PartAlignResult r;
    const int64_t v = in.nValue > 0 ? in.nValue : 2048;
    const int64_t S = in.nStart;
    const int64_t rest = S % v;
    if (rest == 0 || in.nBytesPerSector == 4096) {
        r.bAligned = true;
        return r;
    }
    // A shift below 256 sectors is taken one step further.
    const int64_t x = v < 256 ? 256 : v;
    int64_t N = S, Z = in.nEntrySectors;
    if (in.bResizes) {
        int64_t k = v - rest;
        if (k < 256)
            k += x;
        N = S + k;
        Z = in.nEntrySectors - k;
    } else if (in.nFreeBefore >= kAlignFreeRoom) {
        int64_t k = rest;
        if (rest < 256)
            k = rest + x;
        N = S - k;
    } else if (in.nFreeAfter >= kAlignFreeRoom) {
        int64_t k = v - rest;
        if (k < 256)
            k += x;
        N = S + k;
    }
    Z -= in.nEntryExtra;
    r.nNewStart = N;
    r.nNewSize = Z;
    return r;
}

bool IsDiskAligned(const std::vector<AlignRegion>& regions, int nValue)
{
    const int64_t v = nValue > 0 ? nValue : 2048;
    for (const AlignRegion& r : regions)
        if (r.bEntry && r.bAligns && r.nStart % v != 0)
            return false;
    return true;
}

} // namespace uim

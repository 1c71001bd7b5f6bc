/*
 * Expands the generated runs into one flat table on the first call to UpcaseTable; later calls
 * return the same read-only vector.
 */
#include "ondisk/upcasetable.h"

namespace {

// Every step-th unit from first to last maps to itself plus delta.
struct CaseRun {
    uint16_t nFirst;
    uint16_t nLast;
    int32_t nDelta;
    uint16_t nStep;
};

const CaseRun kCaseRuns[] = {
#include "ondisk/upcasedata.inc"
};

std::vector<uint16_t> BuildTable()
{
    std::vector<uint16_t> vec(0x10000);
    for (uint32_t u = 0; u < vec.size(); ++u)
        vec[u] = static_cast<uint16_t>(u);
    // Units outside the runs keep the identity mapping set above. The 32-bit counter can pass
    // 0xFFFF, so a run that ends there still stops.
    for (const CaseRun& r : kCaseRuns)
        for (uint32_t u = r.nFirst; u <= r.nLast; u += r.nStep)
            vec[u] = static_cast<uint16_t>(u + r.nDelta);
    return vec;
}

} // namespace

const std::vector<uint16_t>& UpcaseTable()
{
    static const std::vector<uint16_t> s_vec = BuildTable();
    return s_vec;
}

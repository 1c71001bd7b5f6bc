#include "ntfs/runencode.h"

#include "ntfs/datarun.h"
#include "ntfs/ntfsdefs.h"

using namespace ntfs;

void MergeAdjacentExtents(std::vector<ClusterExtent>& runs)
{
    std::vector<ClusterExtent> out;
    out.reserve(runs.size());
    for (const ClusterExtent& r : runs) {
        if (!out.empty()) {
            ClusterExtent& last = out.back();
            const bool bJoin = last.nStart != kSparseLcn && r.nStart != kSparseLcn &&
                               last.nStart + static_cast<int64_t>(last.nCount) == r.nStart &&
                               static_cast<uint64_t>(last.nCount) + r.nCount <= 0xFFFFFFFFull;
            if (bJoin) {
                last.nCount += r.nCount;
                continue;
            }
        }
        out.push_back(r);
    }
    runs.swap(out);
}

uint32_t EncodeAttrRuns(const uint8_t* pAttr, const std::vector<ClusterExtent>& runs, std::vector<uint8_t>& out)
{
    const uint32_t nHead = Rd16(pAttr + kAttrMappingPairs);
    out.assign(pAttr, pAttr + nHead);
    int64_t nPrevLcn = 0;
    for (const ClusterExtent& r : runs) {
        if (r.nCount == 0)
            continue;
        const bool bSparse = r.nStart == kSparseLcn;
        EncodeRun(out, static_cast<int64_t>(r.nCount), bSparse ? 0 : r.nStart - nPrevLcn, bSparse);
        if (!bSparse)
            nPrevLcn = r.nStart;
    }
    out.push_back(0);
    out.resize((out.size() + 7) & ~static_cast<size_t>(7), 0);
    Wr32(out.data() + kAttrLength, static_cast<uint32_t>(out.size()));
    return static_cast<uint32_t>(out.size());
}

void SetNonResidentSizes(uint8_t* pAttr, int64_t nLastVcn, int64_t nAllocated, int64_t nDataSize,
                         int64_t nInitialized)
{
    Wr64(pAttr + kAttrLastVcn, static_cast<uint64_t>(nLastVcn));
    Wr64(pAttr + kAttrAllocatedSize, static_cast<uint64_t>(nAllocated));
    Wr64(pAttr + kAttrDataSize, static_cast<uint64_t>(nDataSize));
    Wr64(pAttr + kAttrInitializedSize, static_cast<uint64_t>(nInitialized));
}

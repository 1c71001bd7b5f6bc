#include "uimodel/movechain.h"

#include "engine/core/engine.h"
#include "engine/ops/operation.h"
#include "uimodel/pendingrecord.h"

namespace uim {

std::vector<MoveStep> PlanSpaceChain(const std::vector<ChainRegion>& regions, size_t nGiver, size_t nTaker,
                                     int64_t nAmount)
{
    std::vector<MoveStep> steps;
    if (nGiver == nTaker || nGiver >= regions.size() || nTaker >= regions.size() || nAmount <= 0)
        return steps;
    const ChainRegion& giver = regions[nGiver];
    const ChainRegion& taker = regions[nTaker];
    if (!giver.bPartition || !taker.bPartition || giver.nTotal <= nAmount)
        return steps;
    steps.push_back({giver.nStart, giver.nStart, giver.nTotal - nAmount});
    int64_t nTakerStart = taker.nStart;
    if (nTaker < nGiver) {
        // The freed sectors travel backwards: the giver (shrunk) and every
        // partition between slide towards the end, the one nearest the
        // giver first so that each lands in space already free.
        for (size_t i = nGiver + 1; i-- > nTaker + 1;) {
            const ChainRegion& r = regions[i];
            if (!r.bPartition)
                continue;
            const int64_t nSize = i == nGiver ? giver.nTotal - nAmount : r.nTotal;
            steps.push_back({r.nStart, r.nStart + nAmount, nSize});
        }
    } else {
        // Forwards: every partition after the giver up to the taker slides
        // towards the start, the nearest first.
        for (size_t i = nGiver + 1; i <= nTaker; ++i) {
            const ChainRegion& r = regions[i];
            if (!r.bPartition)
                continue;
            steps.push_back({r.nStart, r.nStart - nAmount, r.nTotal, i == nTaker});
        }
        nTakerStart -= nAmount;
    }
    steps.push_back({nTakerStart, nTakerStart, taker.nTotal + nAmount, false, true, nAmount});
    return steps;
}

ChainResult QueueMoveChain(IOperation& op, CPendingOpList& list, int32_t nDisk, const std::vector<MoveStep>& steps,
                           int32_t nSubKind, const ChainHooks& hooks)
{
    ChainResult res;
    // Where the taker stands now: a slide of the taker may land it a little
    // off the planned place (whole clusters, cylinders), and the growth
    // starts from there with the size it has there.
    int64_t nTakerStart = -1, nTakerTotal = -1;
    std::vector<int64_t> vecRecordStarts;
    auto takeBack = [&] {
        while (res.nQueued > 0) {
            op.Undo();
            list.RemoveLast();
            if (hooks.onTakenBack)
                hooks.onTakenBack();
            --res.nQueued;
        }
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        MoveStep s = steps[i];
        if (s.bLast && nTakerStart >= 0) {
            s.nStart = s.nNewStart = nTakerStart;
            s.nNewSize = nTakerTotal + s.nGrowBy;
        }
        IPart* pResult = nullptr;
        const int nCountBefore = op.GetCount();
        op.ClearStatus();
        const int n = op.MoveResize(nDisk, s.nStart, s.nNewStart, s.nNewSize, &pResult, s.bLast ? 1 : 0, 0, 1,
                                    nSubKind, s.bLast ? 1 : 0);
        const int nCountAfter = op.GetCount();
        // The growth of a taker that this chain just slid folds into that
        // slide's record: one record moves and grows it.
        const bool bFolded = n && op.GetStatus() != 0 && nCountAfter == nCountBefore && res.nQueued > 0 &&
                             !vecRecordStarts.empty();
        if (!n || (!bFolded && nCountAfter != nCountBefore + 1)) {
            // Why, before the take-back asks the queue anything else.
            if (!n) {
                res.nRefusal = op.GetLastRefusal();
                const wchar_t* pszWhy = op.GetLastText();
                res.strRefusal = pszWhy ? pszWhy : L"";
            }
            // A refusal, or a request the operation object dropped: the chain
            // is not what the user asked for, so none of it stays.
            if (n && nCountAfter < nCountBefore && res.nQueued > 0) {
                // The dropped pair took this chain's last record with it.
                list.RemoveLast();
                if (hooks.onTakenBack)
                    hooks.onTakenBack();
                --res.nQueued;
            }
            takeBack();
            res.nRefusedStep = static_cast<int>(i);
            res.nRefusedStart = s.nStart;
            return res;
        }
        int64_t nRecordStart = s.nStart;
        if (bFolded) {
            nRecordStart = vecRecordStarts.back();
            vecRecordStarts.pop_back();
            list.RemoveLast();
            if (hooks.onTakenBack)
                hooks.onTakenBack();
            --res.nQueued;
        }
        const int64_t nNewStart = pResult ? pResult->GetStartSector() : s.nNewStart;
        const int64_t nNewSize = pResult ? pResult->GetTotalSector() : s.nNewSize;
        PendingOpRecord rec = MakePendingRecord(7, nDisk, nRecordStart);
        PutI64(rec, pendoff::kMoveNewStart, nNewStart);
        PutI64(rec, pendoff::kMoveNewSize, nNewSize);
        PutI32(rec, pendoff::kMoveIndex, pResult ? pResult->GetTableIndex() : 0);
        PutI32(rec, pendoff::kMoveSubKind, nSubKind);
        list.Push(rec);
        vecRecordStarts.push_back(nRecordStart);
        if (hooks.onQueued)
            hooks.onQueued(op.GetLastText());
        ++res.nQueued;
        if (s.bTaker) {
            nTakerStart = nNewStart;
            nTakerTotal = nNewSize;
        }
        res.nLastStart = nNewStart;
    }
    res.bQueued = !steps.empty();
    return res;
}

} // namespace uim

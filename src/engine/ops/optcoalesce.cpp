// Folding a new record into the one before it when both act on the same
// partition, so that the queue does not grow with changes that overwrite or
// undo each other. Records only ever leave through Undo, which drops the
// record's snapshot with it, so record i keeps making snapshot i + 1.
//
// A pair cancels only when the second change brings the partition back to
// the state before the first; a second change that leaves things as the
// first made them is dropped alone, keeping the first.
#include <cwchar>

#include "engine/ops/optrows.h"

int COperation::CoalesceWithPrevious(IPart** ppPart)
{
    const size_t nCount = m_vecRecords.size();
    if (nCount < 2) {
        m_nStatus = 0;
        return 1;
    }
    m_nStatus = 0;
    const OperationRecord N = m_vecRecords[nCount - 1];
    OperationRecord& P = m_vecRecords[nCount - 2];
    const OptTypeRow& row = OptTypeOf(N.Type);
    const bool bCombine = row.pfnFolds ? row.pfnFolds(N, P)
                                       : (N.Type == P.Type && N.DiskIndex == P.DiskIndex &&
                                          N.StartSector == P.StartSector);
    if (!bCombine)
        return 1;

    FoldView v{N,
               P,
               m_pMgr,
               FindPart(N.Snapshot, N.DiskIndex, N.StartSector),
               FindPart(P.Snapshot, P.DiskIndex, P.StartSector),
               FindPart(m_pMgr->GetPrevious(P.Snapshot), P.DiskIndex, P.StartSector),
               ppPart,
               std::nullopt};
    m_nStatus = 1;
    if (ppPart)
        *ppPart = v.pResP;
    const OptFold eFold = row.pfnFold ? row.pfnFold(v) : Fold_DropNew;
    if (v.strText)
        SetLastText(*v.strText);
    if (eFold == Fold_KeepBoth) {
        m_nStatus = 0;
        return 1;
    }
    Undo();
    if (eFold == Fold_DropNew)
        return 1;
    Undo();
    return 0;
}

// How each type's new record folds into the one before it is a builder beside
// its row in its row file (row*.cpp); a type without one has the new record
// dropped.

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

// ---------------------------------------------------------------------------
// Per type: how a new record folds into the one before it. The rows that
// name them are in the row files (row*.cpp); a type without one has the new record
// dropped.
// ---------------------------------------------------------------------------

OptFold FoldFormat(FoldView& v)
{
    IPart* pResP = v.pResP;
    IPart* pResN = v.pResN;
    if (pResP && pResN) {
        pResP->SetLabel(pResN->GetLabel());
        pResP->SetFileSystem(pResN->GetFileSystem());
        pResP->SetClusterSectors(pResN->GetClusterSectors());
        pResP->SetClusterSectors32(pResN->GetClusterSectors32());
        pResP->SetUsedSector(pResN->GetUsedSector());
        // An ext format also took the letter away.
        if (pResN->GetDirveLetter() == L'*' && pResP->GetDirveLetter() != L'*') {
            v.P.Snapshot->SetLetterFree(pResP->GetDirveLetter(), 1);
            pResP->SetDriveLetter(L'*');
        }
        wchar_t szFs[32] = {0};
        GetFileSystemName(pResP->GetFileSystem(), szFs);
        v.strText = FormatCheckedKey(L"0009", "cs", L"Format partition %c: as %s", pResP->GetDirveLetter(), szFs);
    }
    return Fold_DropNew;
}

OptFold FoldSetLabel(FoldView& v)
{
    if (!v.pResN || !v.pResP)
        return Fold_DropNew;
    if (v.pInitial && std::wcscmp(v.pResN->GetLabel(), v.pInitial->GetLabel()) == 0)
        return Fold_DropBoth;
    if (std::wcscmp(v.pResN->GetLabel(), v.pResP->GetLabel()) != 0) {
        v.pResP->SetLabel(v.pResN->GetLabel());
        v.strText = FormatCheckedKey(L"0010", "cs", L"Set the label of partition %c: to \"%s\"",
                                     v.pResP->GetDirveLetter(), v.pResP->GetLabel());
    }
    return Fold_DropNew;
}

OptFold FoldChangeLetter(FoldView& v)
{
    if (!v.pResN || !v.pResP)
        return Fold_DropNew;
    const wchar_t chNew = v.pResN->GetDirveLetter();
    if (v.pInitial && chNew == v.pInitial->GetDirveLetter())
        return Fold_DropBoth;
    if (chNew != v.pResP->GetDirveLetter()) {
        v.P.Snapshot->SetLetterFree(chNew, 0);
        v.P.Snapshot->SetLetterFree(v.pResP->GetDirveLetter(), 1);
        v.pResP->SetDriveLetter(chNew);
        v.strText = FormatCheckedKey(L"0011", "cc", L"Change drive letter %c: to %c:",
                                     v.pInitial ? v.pInitial->GetDirveLetter() : L'*', chNew);
    }
    return Fold_DropNew;
}

OptFold FoldMovsize(FoldView& v)
{
    const OperationRecord& N = v.N;
    OperationRecord& P = v.P;
    IPart* pInitial = v.pInitial;
    IPart* Q = FindPart(N.Snapshot, N.DiskIndex, N.NewStartSector);
    if (Q && pInitial && Q->GetStartSector() == pInitial->GetStartSector() &&
        Q->GetTotalSector() == pInitial->GetTotalSector()) {
        P.GA = N.GA;
        return Fold_DropBoth;
    }
    IPart* R = FindPart(P.Snapshot, P.DiskIndex, P.NewStartSector);
    if (!Q || !R || Q->GetTableIndex() != R->GetTableIndex())
        return Fold_KeepBoth;
    R->SetStartSector(Q->GetStartSector());
    R->SetTotalSector(Q->GetTotalSector());
    R->SetEntryTotalSector(Q->GetEntryTotalSector());
    R->SetFileSystem(Q->GetFileSystem());
    R->SetClusterSectors(Q->GetClusterSectors());
    if (R->GetPartManager())
        R->GetPartManager()->RefreshUnallocated(0);
    P.NewStartSector = Q->GetStartSector();
    P.GA = N.GA;
    const wchar_t* pszKey = L"0018";
    const wchar_t* pszEnglish = L"Move and resize partition %c: on disk %d";
    if (pInitial && R->GetStartSector() == pInitial->GetStartSector()) {
        pszKey = L"0016";
        pszEnglish = L"Resize partition %c: on disk %d";
    } else if (pInitial && R->GetTotalSector() == pInitial->GetTotalSector()) {
        pszKey = L"0017";
        pszEnglish = L"Move partition %c: on disk %d";
    }
    IDisk* pDisk = R->GetDisk();
    v.strText =
        FormatCheckedKey(pszKey, "cd", pszEnglish, R->GetDirveLetter(), (pDisk ? pDisk->GetDiskIndex() : P.DiskIndex) + 1);
    if (v.ppPart)
        *v.ppPart = R;
    return Fold_DropNew;
}

OptFold FoldSetHide(FoldView& v)
{
    // Hide then unhide restores; hide then hide changes nothing more.
    if (v.pResN && v.pInitial && (v.pResN->IsHidden() != 0) == (v.pInitial->IsHidden() != 0))
        return Fold_DropBoth;
    return Fold_DropNew;
}

OptFold FoldConvert(FoldView& v)
{
    if (v.pResN && v.pInitial && (v.pResN->IsPrimary() != 0) == (v.pInitial->IsPrimary() != 0))
        return Fold_DropBoth;
    return Fold_DropNew;
}

OptFold FoldDelete(FoldView&)
{
    // Only a delete of the partition the create before it made.
    return Fold_DropBoth;
}

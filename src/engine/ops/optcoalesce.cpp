// Folding a new record into the one before it when both act on the same
// partition, so that the queue does not grow with changes that overwrite or
// undo each other. Records only ever leave through Undo, which drops the
// record's snapshot with it, so record i keeps making snapshot i + 1.
//
// A pair cancels only when the second change brings the partition back to
// the state before the first; a second change that leaves things as the
// first made them is dropped alone, keeping the first.
#include <cwchar>

#include "engine/ops/optimpl.h"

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
    const bool bSamePart = N.DiskIndex == P.DiskIndex && N.StartSector == P.StartSector;
    bool bCombine = (N.Type == P.Type && bSamePart) || (N.Type == Opt_DeletePart && P.Type == Opt_CreatePart && bSamePart);
    if (N.Type == Opt_Movsize && P.Type == Opt_Movsize && N.DiskIndex == P.DiskIndex && P.Param &&
        *reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(P.Param)) == 0)
        bCombine = true;
    // A conversion to NTFS and a primary/logical change share a type but
    // not a meaning; only two primary/logical changes meet.
    if (N.Type == Opt_Convert && P.Type == Opt_Convert && (N.Value != 0 || P.Value != 0))
        bCombine = false;
    if (!bCombine)
        return 1;

    IPart* pResN = FindPart(N.Snapshot, N.DiskIndex, N.StartSector);
    IPart* pResP = FindPart(P.Snapshot, P.DiskIndex, P.StartSector);
    IPart* pInitial = FindPart(m_pMgr->GetPrevious(P.Snapshot), P.DiskIndex, P.StartSector);
    m_nStatus = 1;
    if (ppPart)
        *ppPart = pResP;
    auto dropNew = [&] {
        Undo();
        return 1;
    };
    auto dropBoth = [&] {
        Undo();
        Undo();
        return 0;
    };

    switch (N.Type) {
    case Opt_Format: {
        if (pResP && pResN) {
            pResP->SetLabel(pResN->GetLabel());
            pResP->SetFileSystem(pResN->GetFileSystem());
            pResP->SetClusterSectors(pResN->GetClusterSectors());
            pResP->SetClusterSectors32(pResN->GetClusterSectors32());
            pResP->SetUsedSector(pResN->GetUsedSector());
            // An ext format also took the letter away.
            if (pResN->GetDirveLetter() == L'*' && pResP->GetDirveLetter() != L'*') {
                P.Snapshot->SetLetterFree(pResP->GetDirveLetter(), 1);
                pResP->SetDriveLetter(L'*');
            }
            wchar_t szFs[32] = {0};
            GetFileSystemName(pResP->GetFileSystem(), szFs);
            SetLastText(FormatCheckedKey(L"0009", "cs", L"Format partition %c: as %s", pResP->GetDirveLetter(),
                                         szFs));
        }
        return dropNew();
    }
    case Opt_SetLabel: {
        if (!pResN || !pResP)
            return dropNew();
        if (pInitial && std::wcscmp(pResN->GetLabel(), pInitial->GetLabel()) == 0)
            return dropBoth();
        if (std::wcscmp(pResN->GetLabel(), pResP->GetLabel()) != 0) {
            pResP->SetLabel(pResN->GetLabel());
            SetLastText(FormatCheckedKey(L"0010", "cs", L"Set the label of partition %c: to \"%s\"",
                                         pResP->GetDirveLetter(), pResP->GetLabel()));
        }
        return dropNew();
    }
    case Opt_ChangeLetter: {
        if (!pResN || !pResP)
            return dropNew();
        const wchar_t chNew = pResN->GetDirveLetter();
        if (pInitial && chNew == pInitial->GetDirveLetter())
            return dropBoth();
        if (chNew != pResP->GetDirveLetter()) {
            P.Snapshot->SetLetterFree(chNew, 0);
            P.Snapshot->SetLetterFree(pResP->GetDirveLetter(), 1);
            pResP->SetDriveLetter(chNew);
            SetLastText(FormatCheckedKey(L"0011", "cc", L"Change drive letter %c: to %c:",
                                         pInitial ? pInitial->GetDirveLetter() : L'*', chNew));
        }
        return dropNew();
    }
    case Opt_SetActive:
        return dropNew();
    case Opt_Movsize: {
        IPart* Q = FindPart(N.Snapshot, N.DiskIndex, N.NewStartSector);
        if (Q && pInitial && Q->GetStartSector() == pInitial->GetStartSector() &&
            Q->GetTotalSector() == pInitial->GetTotalSector()) {
            P.GA = N.GA;
            return dropBoth();
        }
        IPart* R = FindPart(P.Snapshot, P.DiskIndex, P.NewStartSector);
        if (!Q || !R || Q->GetTableIndex() != R->GetTableIndex()) {
            m_nStatus = 0;
            return 1;
        }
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
        SetLastText(FormatCheckedKey(pszKey, "cd", pszEnglish, R->GetDirveLetter(),
                                     (pDisk ? pDisk->GetDiskIndex() : P.DiskIndex) + 1));
        if (ppPart)
            *ppPart = R;
        return dropNew();
    }
    case Opt_SetHide: {
        // Hide then unhide restores; hide then hide changes nothing more.
        if (pResN && pInitial && (pResN->IsHidden() != 0) == (pInitial->IsHidden() != 0))
            return dropBoth();
        return dropNew();
    }
    case Opt_Convert: {
        if (pResN && pInitial && (pResN->IsPrimary() != 0) == (pInitial->IsPrimary() != 0))
            return dropBoth();
        return dropNew();
    }
    case Opt_DeletePart:
        // Only a delete of the partition the create before it made.
        return dropBoth();
    default:
        return dropNew();
    }
}

// Add-operations that convert: a FAT partition to NTFS, a partition between
// primary and logical, a disk between MBR and GPT, the initialisation of an
// empty disk, and the rewriting of the MBR boot code.
#include <memory>

#include "engine/exec/migboot.h"
#include "engine/exec/optsvc.h"
#include "engine/fs/fstable.h"
#include "engine/report/logfile.h"
#include "engine/ops/optimpl.h"
#include "engine/ops/optmbrgpt.h"
#include "engine/ops/optmove.h"

namespace {

// The file system the conversion turns a FAT partition into.
constexpr int32_t kConvertTarget = FSys_Ntfs;

} // namespace

int COperation::Convert(int32_t nDisk, int64_t nStart, int32_t bToNtfs)
{
    if (RefuseDamagedDisk(nDisk))
        return 0;
    m_nStatus = 0;
    DiskMgrPtr pClone(CloneLast());
    IPartMgr* pPm = FindPartMgr(pClone.get(), nDisk);
    IPart* pPart = FindPartInMgr(pPm, nStart);
    IPart* pOld = FindPart(m_pMgr ? m_pMgr->GetLast() : nullptr, nDisk, nStart);
    if (!pPart || !pOld || pPart->GetSystemId() == 0) {
        GetObjectLog()->Write("%s: Convert operation to fail.", ZX_LOC);
        return 0;
    }
    OperationRecord rec = NewRecord(Opt_Convert, pClone.get(), nDisk, nStart);
    rec.Value = bToNtfs;
    if (bToNtfs) {
        // Already of the conversion's target, or another system's partition.
        if (pOld->GetFileSystem() == kConvertTarget || FsIsForeign(pOld->GetFileSystem())) {
            GetObjectLog()->Write("%s: Convert operation to fail.", ZX_LOC);
            return 0;
        }
        pPart->SetSystemId(0x07);
        pPart->SetFileSystem(kConvertTarget);
        Append(rec);
        pClone.release();
        SetLastText(FormatCheckedKey(L"0019", "cd", L"Convert partition %c: on disk %d to NTFS",
                                     pPart->GetDirveLetter(), nDisk));
        return 1;
    }
    int nPrimary = 0, nLogical = 0;
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart()) {
        if (p->IsPrimary())
            ++nPrimary;
        else
            ++nLogical;
    }
    if (!pPart->IsPrimary()) {
        if (nPrimary > 3) {
            GetObjectLog()->Write("%s: The number of primary partition is greater 3.", ZX_LOC);
            return 0;
        }
        if (nPrimary > 2 && nLogical > 0) {
            GetObjectLog()->Write("%s: The number of primary partition is greater 2 and logical is greater 0.",
                                  ZX_LOC);
            return 0;
        }
    }
    pPart->SetPrimary(pPart->IsPrimary() ? 0 : 1);
    pPm->SortTableEntries();
    Append(rec);
    pClone.release();
    if (pPart->IsPrimary())
        SetLastText(FormatCheckedKey(L"0020", "c", L"Convert partition %c: to primary", pPart->GetDirveLetter()));
    else
        SetLastText(FormatCheckedKey(L"0021", "c", L"Convert partition %c: to logical", pPart->GetDirveLetter()));
    return CoalesceWithPrevious();
}

int COperation::ConvertPrilog(int32_t nDisk, int64_t nStart, int32_t bToLogical, int64_t* pNewStart,
                              int32_t bIsEqualSrc)
{
    if (RefuseDamagedDisk(nDisk))
        return 0;
    m_nStatus = 0;
    DiskMgrPtr pClone(CloneLast());
    IPartMgr* pPm = FindPartMgr(pClone.get(), nDisk);
    IPart* P = FindPartInMgr(pPm, nStart);
    IPart* H = FindPart(m_pMgr ? m_pMgr->GetLast() : nullptr, nDisk, nStart);
    IDisk* pDisk = FindDisk(pClone.get(), nDisk);
    if (!P || !H || !pDisk || P->GetSystemId() == 0 || pDisk->IsGpt() || (P->IsPrimary() != 0) != (bToLogical != 0)) {
        GetObjectLog()->Write("%s: ConvertPrilog operation to fail.", ZX_LOC);
        return 0;
    }
    OperationRecord rec = NewRecord(Opt_ConvertPrilog, pClone.get(), nDisk, nStart);
    rec.Value = bToLogical;
    rec.IsEqualSrc = bIsEqualSrc;
    const int64_t S = pDisk->GetSectorsPerTrack();
    const int64_t C = S * pDisk->GetTracksPerCylinder();
    std::wstring strText;
    if (!bToLogical) {
        P->SetPrimary(1);
        P->SetRelativeSector(S);
        if (pNewStart)
            *pNewStart = nStart;
        strText = FormatCheckedKey(L"0020", "c", L"Convert partition %c: to primary", P->GetDirveLetter());
    } else {
        int64_t K = P->GetClusterSectors();
        if (K <= 0)
            K = 1;
        int64_t G = (K > S) ? K : ((S % K) ? (S / K + 1) * K : S);
        const int64_t F = C + S;
        // The room in front of P, and whether its neighbour is a partition.
        IPart* pBefore = nullptr;
        for (IPart* p = pPm->GetFirstPart(); p && p != P; p = pPm->GetNextPart())
            pBefore = p;
        const int64_t nRoom = pBefore ? nStart - (pBefore->GetStartSector() + pBefore->GetEntryTotalSector()) : 0;
        int64_t nNew = nStart;
        if (nStart < F) {
            const int64_t nDist = F - nStart;
            nNew = nStart + ((nDist + K - 1) / K) * K;
        } else if ((nRoom < G && pBefore && pBefore->GetSystemId() != 0) || bIsEqualSrc) {
            nNew = nStart + G;
        }
        if (nNew != nStart) {
            // The file system moves with its start, by an engine that knows it.
            const int32_t nFs = P->GetFileSystem();
            const bool bMovable = FsDriverOf(nFs) != Driver_None;
            if (!bMovable || IsRunningWindowsPart(H)) {
                SetLastText(bMovable ? L"The partition holds Windows' system or boot files; moving it needs the boot "
                                       L"repair, which this version does not have."
                                     : L"The partition must move to make room for its extended boot record, and its "
                                       L"file system cannot be moved.");
                GetObjectLog()->Write("%s: ConvertPrilog operation to fail.", ZX_LOC);
                return 0;
            }
            const int64_t nMoved = nNew - nStart;
            const int64_t nNewSize = P->GetTotalSector() - nMoved;
            P->SetStartSector(nNew);
            P->SetTotalSector(nNewSize);
            const int64_t nExtra = H->GetEntryTotalSector() - H->GetTotalSector();
            if (nExtra > 1)
                P->SetEntryTotalSector(nNewSize + FsEntryExtra(P->GetFileSystem()));
            else
                P->SetEntryTotalSector(nNewSize + nExtra);
            rec.NewStartSector = nNew;
        }
        P->SetRelativeSector(S);
        if (pNewStart)
            *pNewStart = nNew;
        P->SetPrimary(0);
        P->SetRelativeSector(S);
        strText = FormatCheckedKey(L"0021", "c", L"Convert partition %c: to logical", P->GetDirveLetter());
    }
    pPm->RefreshUnallocated(0);
    // An MBR holds four entries; the extended partition takes one of them.
    int nPrimaries = 0, nLogicals = 0;
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart()) {
        if (p->GetSystemId() == 0)
            continue;
        if (p->IsPrimary())
            ++nPrimaries;
        else
            ++nLogicals;
    }
    if (nPrimaries + (nLogicals ? 1 : 0) > 4 || LayoutHasOverlap(pPm)) {
        SetLastText(L"The disk's table cannot hold the partitions in that arrangement.");
        GetObjectLog()->Write("%s: ConvertPrilog operation to fail.", ZX_LOC);
        return 0;
    }
    Append(rec);
    pClone.release();
    SetLastText(strText);
    return 1;
}

int COperation::ConvertMbrGpt(int32_t nDisk, int32_t bToMbr, int64_t nStart)
{
    if (RefuseDamagedDisk(nDisk))
        return 0;
    m_nStatus = 0;
    DiskMgrPtr pClone(CloneLast());
    IDisk* pDisk = FindDisk(pClone.get(), nDisk);
    IPartMgr* pPm = pDisk ? pDisk->GetPartMgr() : nullptr;
    auto refuse = [&](const std::wstring& strWhy) {
        SetLastText(strWhy);
        GetObjectLog()->Write("%s: ConvertMbrGpt operation to fail: %ls", ZX_LOC, strWhy.c_str());
        return 0;
    };
    if (!pPm)
        return refuse(L"The disk is not in the layout.");
    if ((pDisk->IsGpt() != 0) == (bToMbr == 0))
        return refuse(bToMbr ? L"The disk is already an MBR disk." : L"The disk is already a GPT disk.");
    // The running system's disk is converted only where the boot repair
    // reaches its files (image disks), and only with a system partition of
    // its own beside the Windows partition: that partition is formatted for
    // the other style's boot, which would wipe a Windows sharing it.
    IPart* pSystem = nullptr;
    IPart* pWindows = nullptr;
    bool bRunning = false;
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart()) {
        if (p->GetSystemId() == 0 || !IsRunningWindowsPart(p))
            continue;
        bRunning = true;
        if (p->IsSystem())
            pSystem = p;
        if (p->IsBoot())
            pWindows = p;
    }
    if (bRunning && !VolumesAreImages())
        return refuse(L"The disk holds Windows' system or boot partition; converting it needs the boot repair, "
                      L"which this version does not have.");
    if (bRunning && (!pSystem || !pWindows))
        return refuse(L"The disk holds only one of Windows' system and boot partitions; the other is on another "
                      L"disk, so the boot repair cannot follow the conversion.");
    // Towards GPT another partition of the disk may be named to become the
    // EFI system partition; it is formatted then.
    if (bRunning && pSystem == pWindows && (bToMbr || nStart == 0))
        return refuse(L"Windows and its boot files share one partition; converting the disk needs a system "
                      L"partition of its own beside it.");
    if (bRunning && pSystem == pWindows) {
        IPart* pNamed = FindPartInMgr(pPm, nStart);
        std::wstring strFit;
        if (!pNamed || pNamed->GetSystemId() == 0)
            return refuse(L"No partition of the disk starts at the sector named for the new system partition.");
        if (pNamed == pWindows)
            return refuse(L"The partition named for the new system partition holds Windows; it cannot be formatted "
                          L"for the boot files.");
        if (!EspFitsPartition(pNamed, &strFit))
            return refuse(L"The partition named for the new system partition is too small for an EFI system "
                          L"partition: " + strFit);
    }
    // The plan is made here, on the new layout, so that the run meets no
    // refusal of its own.
    const std::wstring strWhy = bToMbr ? PlanGptToMbr(pPm) : PlanMbrToGpt(pPm);
    if (!strWhy.empty())
        return refuse(strWhy);
    pDisk->SetConverted(1);
    OperationRecord rec = NewRecord(Opt_ConvertMbrGpt, pClone.get(), nDisk, nStart);
    rec.NewStartSector = 0;
    rec.Value = bToMbr ? 0 : 1;
    Append(rec);
    pClone.release();
    if (bToMbr)
        SetLastText(FormatCheckedKey(L"0030", "d", L"Convert disk %d to MBR", nDisk));
    else
        SetLastText(FormatCheckedKey(L"0031", "d", L"Convert disk %d to GPT", nDisk));
    return 1;
}

int COperation::InitDisk(int32_t nDisk, int32_t bMbr)
{
    if (RefuseInitDisk(nDisk))
        return 0;
    m_nStatus = 0;
    DiskMgrPtr pClone(CloneLast());
    if (!pClone)
        return 0;
    OperationRecord rec = NewRecord(Opt_InitDisk, pClone.get(), nDisk, 0);
    rec.Value = bMbr ? 0 : 1;
    IDisk* pDisk = FindDisk(pClone.get(), nDisk);
    if (pDisk) {
        pDisk->SetGpt(bMbr ? 0 : 1);
        if (pDisk->GetPartMgr())
            pDisk->GetPartMgr()->RefreshUnallocated(0);
        pDisk->SetBootSignature(1);
    }
    Append(rec);
    pClone.release();
    SetLastText(FormatCheckedKey(L"0029", "d", L"Initialize disk %d", nDisk));
    return 1;
}

int COperation::RebuildMBR(int32_t nDisk, int32_t nMbrType)
{
    if (RefuseDamagedDisk(nDisk))
        return 0;
    m_nStatus = 0;
    DiskMgrPtr pClone(CloneLast());
    if (!pClone)
        return 0;
    OperationRecord rec = NewRecord(Opt_RebuildMBR, pClone.get(), nDisk, 0);
    rec.Value = nMbrType;
    Append(rec);
    pClone.release();
    SetLastText(FormatCheckedKey(L"0028", "d", L"Rebuild the MBR of disk %d", nDisk));
    return 1;
}

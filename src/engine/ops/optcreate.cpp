// Add-operations that act on one partition without moving it: create,
// format, delete, label, letter, hide, active, type id, serial number,
// BitLocker off and backup.
#include <cwchar>
#include <string>
#include <memory>

#include "engine/core/layoutcheck.h"
#include "exfat/exfat.h"
#include "fat/fatstd.h"
#include "ondisk/mbrformat.h"
#include "engine/report/logfile.h"
#include "ntfs/ntfsstd.h"
#include "engine/ops/optimpl.h"

namespace {

constexpr int64_t TAIL_RESERVE_BYTES = 2097152;

} // namespace

// Whether two table entries of a disk claim the same sector: the span of an
// entry runs from its extended boot record (logical) or its start (primary)
// to its start plus its entry sectors.
bool LayoutHasOverlap(IPartMgr* pPm)
{
    if (!pPm)
        return false;
    std::vector<std::pair<int64_t, int64_t>> vecSpans;
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart())
        if (p->GetSystemId() != 0)
            vecSpans.emplace_back(p->GetMbrStartSector(), p->GetStartSector() + p->GetEntryTotalSector());
    for (size_t i = 0; i < vecSpans.size(); ++i)
        for (size_t j = i + 1; j < vecSpans.size(); ++j)
            if (vecSpans[i].first < vecSpans[j].second && vecSpans[j].first < vecSpans[i].second)
                return true;
    return false;
}

// An MBR addresses the first 2^32 sectors; an entry may run past them, but a
// new one is kept inside, where every system reads it.
constexpr int64_t kMbrAddressable = int64_t(1) << 32;

std::wstring CreateRefusal(IPartMgr* pPm, IPart* pNew, int32_t nAlign)
{
    IDisk* pDisk = pPm ? pPm->GetDisk() : nullptr;
    if (!pDisk || !pNew)
        return std::wstring();
    std::wstring strWhy = MbrTableRefusal(pPm);
    if (!strWhy.empty())
        return strWhy;
    const int64_t nEnd = pNew->GetStartSector() + pNew->GetEntryTotalSector();
    if (!pDisk->IsGpt() && nEnd > kMbrAddressable)
        return L"An MBR disk addresses its first 4294967296 sectors only; the new partition would end at sector " +
               std::to_wstring(nEnd - 1) + L". Make it smaller, or convert the disk to GPT.";
    const uint32_t nBytes = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
    return FsFormatRefusal({pNew->GetFileSystem(), pDisk->GetDiskIndex(), pNew->GetTotalSector(),
                            pNew->GetClusterSectors(), pNew->GetClusterSectors32()},
                           nBytes, pNew->GetStartSector(), nAlign);
}

bool FitCreateRequest(IPartMgr* pPartMgr, const CreatePartRequest& req, CreateFit* pFit)
{
    CreateFit fit;
    auto refuse = [&](const std::wstring& strWhy) {
        fit.strRefusal = strWhy;
        *pFit = fit;
        return false;
    };
    IDisk* pDisk = pPartMgr ? pPartMgr->GetDisk() : nullptr;
    if (!pDisk)
        return refuse(L"The disk of the new partition is not in the layout.");
    const bool bGpt = pDisk->IsGpt() != 0;
    // A GPT request gives up its last sector.
    const int64_t nAsked = req.nSectors - (bGpt ? 1 : 0);
    // The whole request must lie inside one free region; a request that only
    // starts in free space would run over the next partition.
    int64_t nRegionStart = 0, nRegionSize = 0;
    if (nAsked <= 0 || !FindFreeRegionFor(pPartMgr, req.nStartSector, nAsked, &nRegionStart, &nRegionSize))
        return refuse(L"The new partition does not lie inside one unallocated region.");

    const int64_t T = pDisk->GetTracksPerCylinder();
    const int64_t S = pDisk->GetSectorsPerTrack();
    const int64_t C = T * S;
    uint32_t nBytes = pDisk->GetBytesPerSector();
    if (nBytes == 0)
        nBytes = 512;
    int64_t nStart = req.nStartSector;
    int64_t nSize = nAsked;

    if (req.nSsdAlign == 0 && !bGpt) {
        int64_t nFitStart = nStart, nFitSize = nSize;
        if (!FitToCylinders(static_cast<uint32_t>(T), static_cast<uint32_t>(S), req.nDiskIndex, nStart, nSize,
                            req.bPrimary, req.nFileSystem, &nFitStart, &nFitSize, 1, pPartMgr, 0)) {
            nFitStart = nStart;
            nFitSize = nSize - 1;
            if (!FitToCylinders(static_cast<uint32_t>(T), static_cast<uint32_t>(S), req.nDiskIndex, nStart,
                                nSize - 1, req.bPrimary, req.nFileSystem, &nFitStart, &nFitSize, 1, pPartMgr, 0))
                return refuse(L"The new partition cannot be fitted to whole cylinders of its region.");
        }
        nStart = nFitStart;
        nSize = nFitSize;
    }
    // The first track holds the MBR (and the boot code behind it).
    if (nStart < S) {
        nSize -= S;
        nStart = S;
    }
    if (req.nSsdAlign > 0) {
        const int64_t nAlign = req.nSsdAlign == 1 ? 2048 : req.nSsdAlign;
        const int64_t nRem = nStart % nAlign;
        if (nRem != 0) {
            nSize -= nAlign - nRem;
            nStart += nAlign - nRem;
        }
    }
    const FsRow* pNewFs = FindFs(req.nFileSystem);
    // Whole cylinders may have taken the end past the sectors an MBR
    // addresses: whole cylinders are given back until it ends inside.
    const int64_t nEntryExtra = pNewFs ? pNewFs->nEntryExtra : 0;
    if (!bGpt && C > 0 && nStart + nSize + nEntryExtra > kMbrAddressable) {
        const int64_t nOver = nStart + nSize + nEntryExtra - kMbrAddressable;
        nSize -= (nOver + C - 1) / C * C;
    }
    const int64_t nEntry =
        RequiredSectors(nStart, nSize, req.bPrimary, pNewFs ? static_cast<int>(pNewFs->nEntryExtra) : 0, S);
    if (nEntry < C)
        return refuse(L"A partition takes at least one cylinder (" + std::to_wstring(C) + L" sectors).");
    if (pNewFs && pNewFs->nMinEntrySectors && nEntry < pNewFs->nMinEntrySectors)
        return refuse(L"This file system takes a partition of at least " +
                      std::to_wstring(pNewFs->nMinEntrySectors) + L" sectors.");
    if (!bGpt && nBytes == 512) {
        const int64_t nMax = pNewFs ? pNewFs->nMaxSectors512 : 0;
        if (nMax && nSize > nMax)
            return refuse(L"On an MBR disk this file system takes at most " + std::to_wstring(nMax) +
                          L" sectors; the new partition would have " + std::to_wstring(nSize) + L".");
    }
    const int64_t nReserve = TAIL_RESERVE_BYTES / nBytes;
    const int64_t nTotal = pDisk->GetTotalSector();
    if (nStart + nSize + 1 > nTotal - nReserve) {
        nSize = nTotal - nReserve - nStart - 1;
        if (nSize < C)
            return refuse(L"The end of the disk leaves the new partition less than one cylinder.");
    }
    if (nStart == 0 || nSize <= 0)
        return refuse(L"The new partition has no room in its region.");
    fit.nStart = nStart;
    fit.nSectors = nSize;
    *pFit = fit;
    return true;
}

int COperation::Create(CreatePartRequest& req, IPart** ppPart)
{
    if (RefuseDamagedDisk(req.nDiskIndex))
        return 0;
    m_nStatus = 0;
    DiskMgrPtr pClone(CloneLast());
    IDisk* pDisk = FindDisk(pClone.get(), req.nDiskIndex);
    IPartMgr* pLastPm = FindPartMgr(m_pMgr ? m_pMgr->GetLast() : nullptr, req.nDiskIndex);
    IPartMgr* pClonePm = pDisk ? pDisk->GetPartMgr() : nullptr;
    // Every refusal logs why.
    auto refuse = [](const std::wstring& strWhy = std::wstring()) {
        GetObjectLog()->Write("%s: Create operation to fail. %ls", ZX_LOC, strWhy.c_str());
        return 0;
    };
    if (!pClone || !pDisk || !pLastPm || !pClonePm)
        return refuse();

    CreateFit fit;
    const bool bFits = FitCreateRequest(pLastPm, req, &fit);
    // The caller's request keeps what the fitting took from it: a GPT
    // request's last sector, and the alignment unit 1 named as 2048.
    const int32_t nAlignAsked = req.nSsdAlign;
    if (pDisk->IsGpt())
        req.nSectors -= 1;
    if (req.nSsdAlign == 1)
        req.nSsdAlign = 2048;
    if (!bFits)
        return refuse(fit.strRefusal);

    OperationRecord rec = NewRecord(Opt_CreatePart, pClone.get(), req.nDiskIndex, req.nStartSector);
    rec.Value = nAlignAsked;
    const FsRow* pNewFs = FindFs(req.nFileSystem);
    uint32_t nBytes = pDisk->GetBytesPerSector();
    if (nBytes == 0)
        nBytes = 512;
    const int64_t nStart = fit.nStart;
    const int64_t nSize = fit.nSectors;

    rec.StartSector = nStart;
    rec.NewStartSector = nStart;
    NewPartParam param{};
    param.nStartSector = nStart;
    param.nSectors = nSize;
    param.chLetter = req.chLetter;
    param.bPrimary = req.bPrimary;
    std::wmemcpy(param.szLabel, req.szLabel, 64);
    param.szLabel[63] = 0;
    param.nFileSystem = req.nFileSystem;
    // A cluster of 0 asks for the default of the size the fitting gave, not
    // of the size asked for: rounding up may take a volume past the cluster
    // count the asked size's default allows.
    param.nClusterSectors = req.nClusterSectors;
    if (param.nClusterSectors == 0 && pNewFs && pNewFs->pfnDefaultCluster && !pNewFs->bCluster32)
        param.nClusterSectors =
            static_cast<uint16_t>(FsDefaultClusterSectors(req.nFileSystem, static_cast<uint64_t>(nSize), nBytes));
    param.nClusterSectors32 = req.nClusterSectors32;
    IPart* pNew = nullptr;
    if (!pClonePm->AddPart(&param, &pNew) || !pNew)
        return refuse();
    // Whatever the fitting did, the new entry may not claim a sector that
    // another entry holds.
    if (LayoutHasOverlap(pClonePm)) {
        GetObjectLog()->Write("%s: The new partition at %lld overlaps another one.", ZX_LOC,
                              static_cast<long long>(nStart));
        return refuse();
    }
    // What the executor would refuse once it has begun is refused here, in
    // the words it would use: the table it writes last, the format it writes
    // first.
    const std::wstring strWhy = CreateRefusal(pClonePm, pNew, rec.Value);
    if (!strWhy.empty()) {
        SetLastText(strWhy);
        return refuse(strWhy);
    }
    if (req.chLetter != L'*' && req.chLetter != 0)
        pClone->SetLetterFree(req.chLetter, 0);
    if (ppPart)
        *ppPart = pNew;
    Append(rec);
    pClone.release();
    SetLastText(FormatCheckedKey(L"0001", "cd", L"Create partition %c: on disk %d", pNew->GetDirveLetter(),
                                 req.nDiskIndex));
    return 1;
}

int COperation::Format(FormatRequest& req)
{
    if (RefuseDamagedDisk(req.nDiskIndex))
        return 0;
    m_nStatus = 0;
    DiskMgrPtr pClone(CloneLast());
    IPart* pPart = FindPart(pClone.get(), req.nDiskIndex, req.nStartSector);
    if (!pPart || pPart->GetSystemId() == 0) {
        GetObjectLog()->Write("%s: Format operation to fail.", ZX_LOC);
        return 0;
    }
    const int64_t nCount = pPart->GetTotalSector();
    // The formatter plans the volume before its first write; a plan it
    // would refuse is refused here, in its words.
    IDisk* pDisk = pPart->GetDisk();
    const uint32_t nBytes = pDisk && pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
    const std::wstring strWhy = FsFormatRefusal(
        {req.nFileSystem, req.nDiskIndex, nCount, req.nClusterSectors, req.nClusterSectors32}, nBytes,
        pPart->GetStartSector(), 0);
    if (!strWhy.empty()) {
        GetObjectLog()->Write("%s: Format operation to fail. %ls", ZX_LOC, strWhy.c_str());
        SetLastText(strWhy);
        return 0;
    }
    pPart->SetLabel(req.szLabel);
    pPart->SetFileSystem(req.nFileSystem);
    pPart->SetClusterSectors(req.nClusterSectors);
    if (FsUsesCluster32(req.nFileSystem))
        pPart->SetClusterSectors32(req.nClusterSectors32);
    const FsRow* pFs = FindFs(req.nFileSystem);
    const int64_t nUsed = pFs && pFs->pfnFormatUsed
                              ? pFs->pfnFormatUsed({req.nFileSystem, req.nDiskIndex, nCount, req.nClusterSectors,
                                                    req.nClusterSectors32})
                              : 0;
    pPart->SetUsedSector(nUsed);
    if (FsIsExt(req.nFileSystem)) {
        // Windows mounts no ext volume, so it keeps no letter.
        pClone->SetLetterFree(pPart->GetDirveLetter(), 1);
        pPart->SetDriveLetter(L'*');
    }
    OperationRecord rec = NewRecord(Opt_Format, pClone.get(), req.nDiskIndex, req.nStartSector);
    wchar_t szFs[32] = {0};
    GetFileSystemName(req.nFileSystem, szFs);
    if (FsIsExt(req.nFileSystem)) {
        // The format text names ext file systems in capitals.
        for (wchar_t* p = szFs; *p; ++p)
            *p = static_cast<wchar_t>(std::towupper(*p));
    } else if (!FsIsWindows(req.nFileSystem)) {
        szFs[0] = 0;
    }
    const wchar_t chLetter = pPart->GetDirveLetter();
    Append(rec);
    pClone.release();
    SetLastText(FormatCheckedKey(L"0009", "cs", L"Format partition %c: as %s", chLetter, szFs));
    return CoalesceWithPrevious();
}

int COperation::Delete(int32_t nDisk, int64_t nStart, int32_t bErase, uint64_t nGA, int32_t nFifth)
{
    if (RefuseDamagedDisk(nDisk))
        return 0;
    m_nStatus = 0;
    DiskMgrPtr pClone(CloneLast());
    IPartMgr* pPm = FindPartMgr(pClone.get(), nDisk);
    IPart* pPart = FindPartInMgr(pPm, nStart);
    if (!pPart || pPart->GetSystemId() == 0)
        return 0;
    const wchar_t chLetter = pPart->GetDirveLetter();
    if (!pPm->DeletePart(nStart))
        return 0;
    pClone->SetLetterFree(chLetter, 1);
    OperationRecord rec = NewRecord(Opt_DeletePart, pClone.get(), nDisk, nStart);
    rec.Value = bErase;
    rec.Param = nGA;
    rec.SubKind = nFifth;
    Append(rec);
    pClone.release();
    SetLastText(FormatCheckedKey(L"0008", "cd", L"Delete partition %c: on disk %d", chLetter, nDisk));
    return CoalesceWithPrevious();
}

int COperation::SetLabel(int32_t nDisk, int64_t nStart, const wchar_t* pszLabel)
{
    if (RefuseDamagedDisk(nDisk))
        return 0;
    m_nStatus = 0;
    DiskMgrPtr pClone(CloneLast());
    IPart* pPart = FindPart(pClone.get(), nDisk, nStart);
    if (!pPart || pPart->GetSystemId() == 0 || !pszLabel) {
        GetObjectLog()->Write("%s: SetLabel operation to fail.", ZX_LOC);
        return 0;
    }
    pPart->SetLabel(pszLabel);
    OperationRecord rec = NewRecord(Opt_SetLabel, pClone.get(), nDisk, nStart);
    Append(rec);
    pClone.release();
    SetLastText(FormatCheckedKey(L"0010", "cs", L"Set the label of partition %c: to \"%s\"", pPart->GetDirveLetter(),
                                 pPart->GetLabel()));
    return CoalesceWithPrevious();
}

int COperation::ChangeLetter(int32_t nDisk, int64_t nStart, wchar_t chLetter)
{
    m_nStatus = 0;
    DiskMgrPtr pClone(CloneLast());
    IPart* pOld = FindPart(m_pMgr ? m_pMgr->GetLast() : nullptr, nDisk, nStart);
    IPart* pPart = FindPart(pClone.get(), nDisk, nStart);
    if (!pOld || !pPart || pPart->GetSystemId() == 0) {
        GetObjectLog()->Write("%s: ChangeLetter operation to fail.", ZX_LOC);
        return 0;
    }
    const wchar_t chOld = pOld->GetDirveLetter();
    pPart->SetDriveLetter(chLetter);
    pClone->SetLetterFree(chOld, 1);
    pClone->SetLetterFree(chLetter, 0);
    OperationRecord rec = NewRecord(Opt_ChangeLetter, pClone.get(), nDisk, nStart);
    Append(rec);
    pClone.release();
    SetLastText(FormatCheckedKey(L"0011", "cc", L"Change drive letter %c: to %c:", chOld, pPart->GetDirveLetter()));
    return CoalesceWithPrevious();
}

int COperation::SetHide(int32_t nDisk, int64_t nStart, int32_t bHide)
{
    if (RefuseDamagedDisk(nDisk))
        return 0;
    m_nStatus = 0;
    DiskMgrPtr pClone(CloneLast());
    IPart* pPart = FindPart(pClone.get(), nDisk, nStart);
    if (!pPart || pPart->GetSystemId() == 0) {
        GetObjectLog()->Write("%s: SetHide operation to fail.", ZX_LOC);
        return 0;
    }
    IDisk* pDisk = pPart->GetDisk();
    // On MBR the hidden state lives in the type byte; a type without a
    // hidden form cannot carry it.
    if (bHide && !(pDisk && pDisk->IsGpt()) && !MbrTypeHasHiddenForm(pPart->GetSystemId())) {
        wchar_t szType[8];
        std::swprintf(szType, 8, L"0x%02X", static_cast<unsigned>(pPart->GetSystemId()));
        SetLastText(std::wstring(L"Partition type ") + szType +
                    L" has no hidden form; only types 0x01 to 0x0F and 0x83 can be hidden.");
        GetObjectLog()->Write("%s: Type 0x%02X has no hidden form; SetHide refused.", ZX_LOC,
                              static_cast<unsigned>(pPart->GetSystemId()));
        return 0;
    }
    pPart->SetHidden(bHide ? 1 : 0);
    if (pDisk && pDisk->IsGpt())
        pPart->SetGptAttrChanged(1);
    std::wstring strText;
    if (bHide) {
        pClone->SetLetterFree(pPart->GetDirveLetter(), 1);
        pPart->SetDriveLetter(L'*');
        strText = FormatCheckedKey(L"0012", "sc", L"Hide partition \"%s\" (%c)", pPart->GetLabel(),
                                   pPart->GetDirveLetter());
    } else {
        const wchar_t chFree = pClone->GetFreeLetter();
        if (chFree) {
            pPart->SetDriveLetter(chFree);
            pClone->SetLetterFree(chFree, 0);
        } else {
            pPart->SetDriveLetter(L'*');
        }
        strText = FormatCheckedKey(L"0013", "sc", L"Unhide partition \"%s\" as %c:", pPart->GetLabel(),
                                   pPart->GetDirveLetter());
    }
    OperationRecord rec = NewRecord(Opt_SetHide, pClone.get(), nDisk, nStart);
    Append(rec);
    pClone.release();
    SetLastText(strText);
    return CoalesceWithPrevious();
}

int COperation::SetActive(int32_t nDisk, int64_t nStart)
{
    if (RefuseDamagedDisk(nDisk))
        return 0;
    m_nStatus = 0;
    DiskMgrPtr pClone(CloneLast());
    IPartMgr* pPm = FindPartMgr(pClone.get(), nDisk);
    IPart* pPart = FindPartInMgr(pPm, nStart);
    if (!pPart || pPart->GetSystemId() == 0) {
        GetObjectLog()->Write("%s: SetActive operation to fail.", ZX_LOC);
        return 0;
    }
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart())
        if (p->GetSystemId() != 0 && p->IsPrimary())
            p->SetActiveFlag(0);
    pPart->SetActiveFlag(1);
    OperationRecord rec = NewRecord(Opt_SetActive, pClone.get(), nDisk, nStart);
    Append(rec);
    pClone.release();
    SetLastText(FormatCheckedKey(L"0014", "cd", L"Set partition %c: on disk %d active", pPart->GetDirveLetter(),
                                 nDisk));
    return 1;
}

int COperation::ChangePartType(int32_t nDisk, int64_t nStart, uint8_t nType)
{
    if (RefuseDamagedDisk(nDisk))
        return 0;
    m_nStatus = 0;
    DiskMgrPtr pClone(CloneLast());
    IPart* pPart = FindPart(pClone.get(), nDisk, nStart);
    // A type byte of 0 would turn the partition into free space.
    if (!pPart || pPart->GetSystemId() == 0 || nType == 0)
        return 0;
    pPart->SetSystemId(nType);
    OperationRecord rec = NewRecord(Opt_ChangePartType, pClone.get(), nDisk, nStart);
    Append(rec);
    pClone.release();
    SetLastText(FormatCheckedKey(L"0026", "cd", L"Change the type ID of partition %c: to 0x%02X",
                                 pPart->GetDirveLetter(), static_cast<int>(nType)));
    return 1;
}

int COperation::ChangeSerial(int32_t nDisk, int64_t nStart, uint64_t nSerial)
{
    if (RefuseDamagedDisk(nDisk))
        return 0;
    m_nStatus = 0;
    DiskMgrPtr pClone(CloneLast());
    IPart* pPart = FindPart(pClone.get(), nDisk, nStart);
    if (!pPart || pPart->GetSystemId() == 0)
        return 0;
    pPart->SetSerialNumber(nSerial);
    OperationRecord rec = NewRecord(Opt_ChangeSerial, pClone.get(), nDisk, nStart);
    Append(rec);
    pClone.release();
    SetLastText(FormatCheckedKey(L"0027", "c", L"Change the serial number of partition %c:", pPart->GetDirveLetter()));
    return 1;
}

int COperation::TurnOffBitlocker(int32_t nDisk, int64_t nStart)
{
    if (RefuseDamagedDisk(nDisk))
        return 0;
    m_nStatus = 0;
    IPart* pOld = FindPart(m_pMgr ? m_pMgr->GetLast() : nullptr, nDisk, nStart);
    if (!pOld || !pOld->IsBitLocker())
        return 0;
    DiskMgrPtr pClone(CloneLast());
    IPart* pPart = FindPart(pClone.get(), nDisk, nStart);
    if (!pPart)
        return 0;
    pPart->SetBitLocker(0);
    OperationRecord rec = NewRecord(Opt_TurnOffBitlocker, pClone.get(), nDisk, nStart);
    Append(rec);
    pClone.release();
    return 1;
}

int COperation::BackupPartition(BackupRequest& req)
{
    m_nStatus = 0;
    DiskMgrPtr pClone(CloneLast());
    if (!pClone)
        return 0;
    OperationRecord rec = NewRecord(Opt_BackupPart, pClone.get(), req.nDiskIndex, req.nStartSector);
    rec.NewStartSector = 0;
    BackupRequest* pCopy = new BackupRequest(req);
    pCopy->szImagePath[259] = 0;
    rec.Param = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pCopy));
    Append(rec);
    pClone.release();
    return 1;
}

// Requests that replan a whole disk at once: aligning its partitions to a
// unit, and quick partitioning (the disk as read replaced by a new list of
// partitions, on GPT with an EFI system and a reserved partition in front).
#include <cstring>
#include <vector>

#include "engine/core/snaplookup.h"
#include "engine/fs/fstable.h"
#include "engine/exec/optsvc.h"
#include "engine/exec/storefix.h"
#include "engine/ops/optmove.h"
#include "engine/winsvc/sys.h"
#include "engine/report/logfile.h"
#include "ondisk/gptformat.h"

namespace {

// Sizes of the EFI system and the reserved partition a quick partition puts
// in front of a GPT disk's list, in bytes.
constexpr int64_t kEspBytes = 103809024;  // 99 MiB
constexpr int64_t kMsrBytes = 134217728;  // 128 MiB

// Sectors of the EFI system partition: 99 MiB, grown in whole MiB until our
// FAT32 formatter lays it. On 4096-byte sectors 99 MiB hold too few clusters
// for FAT32, and a firmware would take the volume for FAT16.
int64_t EspSectors(int32_t nDisk, uint32_t nBps)
{
    const int64_t nMiB = 1048576 / nBps;
    int64_t n = kEspBytes / nBps;
    for (int i = 0; i < 1024 && !FsFormatRefusal({FSys_Fat32, nDisk, n, 0, 0}, nBps, 0, 0).empty(); ++i)
        n += nMiB;
    return n;
}

// Whether a planned partition is large enough for the file system it is to
// be formatted with: the disk is cleared before any format runs, so one that
// cannot be laid must be refused here.
bool FitsItsFileSystem(const NewPartParam& n, int32_t nDisk, uint32_t nBps)
{
    const FsRow* pFs = FindFs(n.nFileSystem);
    if (!pFs)
        return true;
    if (!FsFormatRefusal({n.nFileSystem, nDisk, n.nSectors, n.nClusterSectors, n.nClusterSectors32}, nBps,
                         n.nStartSector, 0)
             .empty())
        return false;
    return !(pFs->nMinEntrySectors && n.nSectors + pFs->nEntryExtra < pFs->nMinEntrySectors);
}

bool IsAlignedFs(int32_t nFs)
{
    return FsResizes(nFs);
}

std::vector<IPart*> ListParts(IPartMgr* pPm)
{
    std::vector<IPart*> vec;
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart())
        vec.push_back(p);
    return vec;
}

void SetGptKind(IPart* pPart, int32_t nKind)
{
    GptEntry e = *pPart->GetGptEntry();
    e.nKind = nKind;
    std::memcpy(e.typeGuid, GptTypeOfKind(nKind), sizeof(e.typeGuid));
    pPart->SetGptEntry(&e);
}

} // namespace

int64_t QuickPartFrontSectors(int32_t nDisk, uint32_t nBytesPerSector)
{
    const uint32_t nBps = nBytesPerSector ? nBytesPerSector : 512;
    return EspSectors(nDisk, nBps) + kMsrBytes / nBps;
}

int COperation::AlignDisk(int32_t nDisk, int32_t nAlignSector, int32_t bAllAlign)
{
    BeginRequest();
    if (RefuseDamagedDisk(nDisk))
        return 0;
    auto refuse = [this](QueueRefusal eWhy) {
        GetObjectLog()->Write("%s: Alignment disk operation to fail.", ZX_LOC);
        return Refuse(eWhy, ZX_LOC);
    };
    DiskMgrPtr pClone(CloneLast());
    IPartMgr* M = FindPartMgr(pClone.get(), nDisk);
    if (!M || nAlignSector <= 0)
        return refuse(Refusal_NotFound);
    const std::vector<IPart*> vecParts = ListParts(M);
    if (vecParts.size() == 1 && !IsAlignedFs(vecParts.front()->GetFileSystem()))
        return refuse(Refusal_NotAlignable);

    // Both forms plan every move in the layout: the executor aligns what the
    // plan moved, so a record that moves nothing would only fail when the
    // queue runs. The all-partitions form aligns every FAT32 and NTFS
    // partition, as the other does; the others have no engine that moves
    // them by less than their size.
    (void)bAllAlign;
    int32_t nCount = 0;
    IPart* pMovedSystem = nullptr;
    IPart* pMovedBoot = nullptr;
    {
        for (IPart* p : vecParts) {
            const int64_t nStart = p->GetStartSector();
            if (p->GetSystemId() == 0 || !IsAlignedFs(p->GetFileSystem()) || nStart % nAlignSector == 0)
                continue;
            // The boot store follows the running Windows' partitions where
            // their files are reached while it runs (image disks); a running
            // system's own store is open to Windows alone.
            if (IsRunningWindowsPart(p) && !VolumesAreImages()) {
                GetObjectLog()->Write("%s: The partition at %lld holds the running Windows; it is not aligned.",
                                      ZX_LOC, static_cast<long long>(nStart));
                return refuse(Refusal_RunningWindows);
            }
            if (p->IsSystem())
                pMovedSystem = p;
            if (p->IsBoot())
                pMovedBoot = p;
            const int64_t d = nAlignSector - nStart % nAlignSector;
            if (p->GetEntryTotalSector() - d <= p->GetUsedSector())
                return refuse(Refusal_AlignTooFull);
            p->SetStartSector(nStart + d);
            p->SetTotalSector(p->GetTotalSector() - d);
            p->SetEntryTotalSector(p->GetEntryTotalSector() - d);
            if (p->IsPrimary())
                p->SetRelativeSector(p->GetStartSector());
            ++nCount;
        }
        M->RefreshUnallocated(0);
        // A request that moves nothing would be a record that does no work.
        if (nCount == 0) {
            GetObjectLog()->Write("%s: Every partition of disk %d is aligned already.", ZX_LOC, nDisk);
            return refuse(Refusal_NothingToAlign);
        }
        if (LayoutHasOverlap(M))
            return refuse(Refusal_Overlap);
    }
    // The recovery record and the store's corrected copy beside the store of
    // the system partition, while the layout is still the one the store names.
    IDiskMgr* pLast = m_pMgr ? m_pMgr->GetLast() : nullptr;
    IPart* pSystem = FindSystemPart(pLast);
    if (!GetObjectSys()->IsWinPE()) {
        const bool bPrepared = pSystem && PrepareBcdForAlign(pSystem, pMovedSystem, pMovedBoot, pLast);
        if (!bPrepared && (pMovedSystem || pMovedBoot)) {
            // Moved without them, the system's partitions would be left to a
            // store that names their old places.
            GetObjectLog()->Write("%s: The boot store was not prepared; the system's partitions are not aligned.",
                                  ZX_LOC);
            return refuse(Refusal_BootStore);
        }
    }

    OperationRecord rec = NewRecord(Opt_AlignDisk, pClone.get(), nDisk, 0);
    rec.DestDiskIndex = nDisk;
    rec.Value = nAlignSector;
    rec.Param = static_cast<uint64_t>(bAllAlign);
    rec.SubKind = nCount;
    Append(rec);
    pClone.release();
    SetLastText(FormatCheckedKey(L"1715", "d", L"Align all partitions on disk %d", nDisk));
    return CoalesceWithPrevious();
}

int COperation::QuickPartition(int32_t nDisk, const NewPartParam* pParts, int32_t nCount, int32_t bSsd, int32_t bMbr,
                               int32_t nValue1, int32_t nValue2)
{
    m_nStatus = 0;
    auto refuse = [] { return 0; };
    if (nCount < 0 || (nCount > 0 && !pParts))
        return refuse();
    // The disk as it was read, whatever is queued for it.
    IDiskMgr* pFirst = m_pMgr ? m_pMgr->GetFirst() : nullptr;
    IPartMgr* pFirstPm = FindPartMgr(pFirst, nDisk);
    if (!pFirst || !pFirstPm)
        return refuse();
    for (IPart* p : ListParts(pFirstPm)) {
        if (p->GetSystemId() != 0 && IsRunningWindowsPart(p)) {
            GetObjectLog()->Write("%s: Disk %d holds the running Windows; it is not quick partitioned.", ZX_LOC,
                                  nDisk);
            return refuse();
        }
    }
    DiskMgrPtr pClone(pFirst->Clone());
    IPartMgr* M = FindPartMgr(pClone.get(), nDisk);
    IDisk* D = M ? M->GetDisk() : nullptr;
    if (!M || !D)
        return refuse();
    M->DeleteAllParts();
    D->SetGpt(bMbr ? 0 : 1);
    M->RefreshUnallocated(0);
    for (IPart* p : ListParts(pFirstPm)) {
        const wchar_t ch = p->GetDirveLetter();
        if (p->GetSystemId() != 0 && ch >= L'A' && ch <= L'Z')
            pClone->SetLetterFree(ch, 1);
    }

    const bool bGpt = !bMbr;
    for (int32_t i = 0; i < nCount; ++i) {
        NewPartParam n = pParts[i];
        if (bGpt)
            n.bPrimary = 1;
        if (!FitsItsFileSystem(n, static_cast<int32_t>(D->GetDiskIndex()), D->GetBytesPerSector() ? D->GetBytesPerSector() : 512)) {
            GetObjectLog()->Write("%s: The partition at %lld is too small for its file system.", ZX_LOC,
                                  static_cast<long long>(n.nStartSector));
            return refuse();
        }
        IPart* pNew = nullptr;
        if (!M->AddPart(&n, &pNew) || !pNew) {
            GetObjectLog()->Write("%s: Failed to add the part during Quick Partitions.", ZX_LOC);
            return refuse();
        }
        const wchar_t ch = pNew->GetDirveLetter();
        if (ch >= L'A' && ch <= L'Z')
            pClone->SetLetterFree(ch, 0);
    }

    if (bGpt) {
        const uint32_t nBps = D->GetBytesPerSector() ? D->GetBytesPerSector() : 512;
        const int64_t E = EspSectors(static_cast<int32_t>(D->GetDiskIndex()), nBps), R = kMsrBytes / nBps;
        const std::vector<IPart*> vecNow = ListParts(M);
        IPart* pFront = vecNow.empty() ? nullptr : vecNow.front();
        if (pFront && pFront->GetSystemId() == 0 && pFront->GetTotalSector() >= E) {
            const int64_t nEspStart = (nBps == 4096 || !bSsd) ? static_cast<int64_t>(D->GetSectorsPerTrack()) : 2048;
            struct Front {
                int64_t nStart, nSectors;
                int32_t nFs;
                uint8_t nType;
                int32_t nKind;
            } fronts[] = {{nEspStart, E, FSys_Fat32, 0, GptKind_Efi},
                          {nEspStart + E, R, FSys_Unformatted, 1, GptKind_Msr}};
            for (const Front& f : fronts) {
                NewPartParam n{};
                n.nStartSector = f.nStart;
                n.nSectors = f.nSectors;
                n.chLetter = L'*';
                n.bPrimary = 1;
                n.nFileSystem = f.nFs;
                n.nSystemId = f.nType;
                IPart* pNew = nullptr;
                if (!M->AddPart(&n, &pNew) || !pNew) {
                    GetObjectLog()->Write("%s: Failed to add the part during Quick Partitions.", ZX_LOC);
                    return refuse();
                }
                SetGptKind(pNew, f.nKind);
            }
        }
    }
    if (LayoutHasOverlap(M)) {
        GetObjectLog()->Write("%s: Partition Overlap during Quick Partitions.", ZX_LOC);
        return refuse();
    }

    OperationRecord rec = NewRecord(Opt_QuickPart, pClone.get(), nDisk, bSsd);
    rec.NewStartSector = bMbr;
    rec.Value = nValue1;
    rec.IsEqualSrc = nValue2;
    // The partition count, never a lock.
    rec.LockId = nCount;
    Append(rec);
    pClone.release();
    return 1;
}

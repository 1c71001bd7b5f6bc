// Add-operations that destroy: deleting every partition of a disk, wiping
// free space, and wiping a partition or a whole disk. Only the whole-disk
// ones run on a disk whose partition table is damaged.
#include "engine/exec/wipemethod.h"
#include "engine/ops/optimpl.h"

int COperation::ClearDisk(int32_t nDisk, int32_t bErase)
{
    // No method and zero passes: the plain delete is the wiping variant with nothing to wipe.
    return ClearDiskEx(Wipe_None, nDisk, bErase, 0);
}

// Queues the deletion as a record on a cloned layout. A refusal or a failed clone returns 0 before
// anything is appended.
int COperation::ClearDiskEx(int32_t nMethod, int32_t nDisk, int32_t bErase, int32_t nPasses)
{
    if (RefuseReadOnlyDisk(nDisk))
        return 0;
    // Reset after the refusal test, so a refused call returns with m_nStatus as that test left it.
    m_nStatus = 0;
    IDiskMgr* pClone = CloneLast();
    if (!pClone)
        return 0;
    OperationRecord rec = NewRecord(Opt_ClearDisk, pClone, nDisk, 0);
    // This type starts at sector 0 and moves nothing, so NewStartSector is used for the pass
    // count. Value is taken by the erase flag.
    rec.NewStartSector = nPasses;
    rec.Value = bErase;
    // Going through uint32_t prevents sign extension: a method of -1 would be stored as
    // 0x00000000FFFFFFFF, not as 64 set bits.
    rec.Param = static_cast<uint64_t>(static_cast<uint32_t>(nMethod));
    RemoveAllParts(pClone, nDisk);
    Append(rec);
    SetLastText(FormatCheckedKey(L"0022", "d", L"Delete all partitions on disk %d", nDisk));
    return 1;
}

int COperation::WipeSpace(int32_t nDisk, int64_t nStart, int32_t nPasses)
{
    return WipeSpaceEx(Wipe_None, nDisk, nStart, nPasses, 0);
}

int COperation::WipeSpaceEx(int32_t nMethod, int32_t nDisk, int64_t nStart, int32_t nPasses, int32_t bWipePart)
{
    if (RefuseDamagedDisk(nDisk))
        return 0;
    m_nStatus = 0;
    IDiskMgr* pClone = CloneLast();
    if (!pClone)
        return 0;
    // A wiped region keeps its place in the layout.
    OperationRecord rec = NewRecord(Opt_WipeSpace, pClone, nDisk, nStart);
    // Unlike ClearDiskEx, the passes go into Value here, and SubKind carries the flag.
    rec.Value = nPasses;
    rec.Param = static_cast<uint64_t>(static_cast<uint32_t>(nMethod));
    rec.SubKind = bWipePart;
    Append(rec);
    SetLastText(FormatCheckedKey(L"0023", "d", L"Wipe the free space on disk %d", nDisk));
    return 1;
}

// A start of 0 selects the whole disk, any other start one partition. The choice also decides
// which refusal test applies, since a single partition can only be found through a sound table.
int COperation::Wipe(int32_t nDisk, int64_t nStart, int32_t nPasses)
{
    if (nStart != 0 ? RefuseDamagedDisk(nDisk) : RefuseReadOnlyDisk(nDisk))
        return 0;
    m_nStatus = 0;
    IDiskMgr* pClone = CloneLast();
    if (!pClone)
        return 0;
    OperationRecord rec = NewRecord(Opt_WipeDisk, pClone, nDisk, nStart);
    rec.Value = nPasses;
    if (nStart != 0) {
        // Remains '*' in the text when no partition is found at nStart or the one found has system
        // id 0; the layout then loses no partition, but the record is still queued.
        wchar_t chLetter = L'*';
        IPartMgr* pPm = FindPartMgr(pClone, nDisk);
        IPart* pPart = FindPartInMgr(pPm, nStart);
        if (pPart && pPart->GetSystemId() != 0) {
            // The letter is read and released before DeletePart, as pPart must not be used once
            // its partition is deleted.
            chLetter = pPart->GetDirveLetter();
            pClone->SetLetterFree(chLetter, 1);
            pPm->DeletePart(nStart);
        }
        // Runs after the deletion so that the free space is worked out from the remaining
        // partitions.
        if (pPm)
            pPm->RefreshUnallocated(0);
        Append(rec);
        SetLastText(FormatCheckedKey(L"0025", "c", L"Wipe partition %c:", chLetter));
        return 1;
    }
    RemoveAllParts(pClone, nDisk);
    Append(rec);
    SetLastText(FormatCheckedKey(L"0024", "d", L"Wipe disk %d", nDisk));
    return 1;
}

int COperation::WipeEx(int32_t nMethod, int32_t nDisk, int64_t nStart, int32_t nPasses)
{
    if (nStart != 0 ? RefuseDamagedDisk(nDisk) : RefuseReadOnlyDisk(nDisk))
        return 0;
    m_nStatus = 0;
    IDiskMgr* pClone = CloneLast();
    if (!pClone)
        return 0;
    // The start goes to the executor; the layout shows the whole disk free.
    OperationRecord rec = NewRecord(Opt_WipeDisk, pClone, nDisk, nStart);
    rec.Value = nPasses;
    // The method is what this variant adds to the record; Wipe leaves Param as NewRecord set it.
    rec.Param = static_cast<uint64_t>(static_cast<uint32_t>(nMethod));
    RemoveAllParts(pClone, nDisk);
    Append(rec);
    SetLastText(FormatCheckedKey(L"0024", "d", L"Wipe disk %d", nDisk));
    return 1;
}

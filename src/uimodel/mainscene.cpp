#include "uimodel/mainscene.h"

#include "engine/core/engine.h"
#include "engine/ops/operation.h"
#include "engine/ops/optimpl.h"
#include "ondisk/gptformat.h"
#include "uimodel/optfrontrows.h"

namespace uim {

RegionFacts RegionFactsOf(IPart* p)
{
    RegionFacts r;
    r.nIndex = p->GetIndex();
    r.nStart = p->GetStartSector();
    r.nTotal = p->GetTotalSector();
    r.nUsed = p->GetUsedSector();
    r.nEntryTotal = p->GetEntryTotalSector();
    r.nSystemId = p->GetSystemId();
    r.nFs = p->GetFileSystem();
    r.chLetter = p->GetDirveLetter();
    r.bPrimary = p->IsPrimary() != 0;
    r.bHidden = p->IsHidden() != 0;
    r.bActive = p->IsActive() != 0;
    r.bSystem = p->IsSystem() != 0;
    r.bBoot = p->IsBoot() != 0;
    r.bBitLocker = p->IsBitLocker() != 0;
    r.bMergeTarget = p->IsMergeTarget() != 0;
    r.bCopyTarget = p->IsCopyTarget() != 0;
    const GptEntry* g = p->GetGptEntry();
    r.bEsp = g && g->nKind == GptKind_Efi;
    return r;
}

DiskFacts DiskFactsOf(IDisk* d)
{
    DiskFacts f;
    f.nNumber = d->GetDiskIndex();
    f.bGpt = d->IsGpt() != 0;
    f.bDynamic = d->IsDynamic() != 0;
    f.bOffline = d->IsOffline() != 0;
    f.bRemovable = d->IsRemovable() != 0;
    f.bConverted = d->IsConverted() != 0;
    f.bBootSignature = d->HasBootSignature() != 0;
    f.nBytesPerSector = d->GetBytesPerSector() ? d->GetBytesPerSector() : 512;
    if (IPartMgr* pm = d->GetPartMgr())
        for (IPart* p = pm->GetFirstPart(); p; p = pm->GetNextPart())
            f.regions.push_back(RegionFactsOf(p));
    return f;
}

// System and boot partitions of a disk in a record's own layout.
int SysBootParts(IDiskMgr* pSnap, int nDisk)
{
    if (!pSnap)
        return 0;
    IDisk* d = pSnap->GetDisk(nDisk);
    if (!d || !d->GetPartMgr())
        return 0;
    int n = 0;
    IPartMgr* pm = d->GetPartMgr();
    for (IPart* p = pm->GetFirstPart(); p; p = pm->GetNextPart())
        if (p->IsSystem() || p->IsBoot())
            ++n;
    return n;
}

MainScene SceneOf(IDiskMgr* pSnap, IOperation* pOp)
{
    MainScene s;
    if (pSnap)
        for (IDisk* d = pSnap->GetFirstDisk(); d; d = pSnap->GetNextDisk())
            s.disks.push_back(DiskFactsOf(d));
    const int n = pOp ? pOp->GetCount() : 0;
    for (int i = 0; i < n; ++i) {
        const OperationRecord* r = pOp->GetRecord(i);
        if (!r)
            continue;
        QueuedFacts q;
        q.nType = r->Type;
        q.nDisk = r->DiskIndex;
        q.nDestDisk = r->DestDiskIndex;
        q.nStart = r->StartSector;
        q.nNewStart = r->NewStartSector;
        q.nValue = r->Value;
        q.bHasParam = r->Param != 0;
        if (void (*pfn)(const OperationRecord&, QueuedFacts*) = OptFrontOf(r->Type).pfnFacts)
            pfn(*r, &q);
        s.queue.push_back(q);
    }
    return s;
}

} // namespace uim

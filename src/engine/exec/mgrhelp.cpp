#include "engine/exec/mgrhelp.h"

#include <algorithm>

#include "engine/core/engine.h"

std::vector<ArcLayoutEntry> CMgrHelp::ArcLayout(IPartMgr* pMgr)
{
    std::vector<ArcLayoutEntry> layout;
    if (!pMgr)
        return layout;
    for (IPart* pPart = pMgr->GetFirstPart(); pPart; pPart = pMgr->GetNextPart()) {
        if (pPart->GetFileSystem() == FSys_UnAlloc || pPart->GetSystemId() == 0)
            continue;
        ArcLayoutEntry e;
        e.nStart = static_cast<uint64_t>(pPart->GetStartSector());
        e.nType = pPart->GetSystemId();
        e.bLogical = !pPart->IsPrimary();
        layout.push_back(e);
    }
    std::stable_sort(layout.begin(), layout.end(),
                     [](const ArcLayoutEntry& a, const ArcLayoutEntry& b) { return a.nStart < b.nStart; });
    uint32_t nPrimary = 0, nLogical = 0;
    for (ArcLayoutEntry& e : layout)
        e.nSlot = e.bLogical ? nLogical++ : nPrimary++;
    return layout;
}

bool CMgrHelp::UpdatePartArc(IPartMgr* pOld, IPartMgr* pNew, std::vector<BootIniChange>* pChanges)
{
    pChanges->clear();
    IDisk* pNewDisk = pNew ? pNew->GetDisk() : nullptr;
    if (!pNewDisk || pNewDisk->GetDiskIndex() < 0)
        return false;
    IDisk* pOldDisk = pOld ? pOld->GetDisk() : nullptr;
    if (!pOldDisk)
        return true;
    const std::vector<ArcLayoutEntry> oldLayout = ArcLayout(pOld);
    const std::vector<ArcLayoutEntry> newLayout = ArcLayout(pNew);
    const uint32_t nOldSignature = pOldDisk->GetDiskSignature();
    const uint32_t nNewSignature = pNewDisk->GetDiskSignature();

    ArcPath multi;
    multi.nKind = ARC_MULTI;
    multi.nRdisk = static_cast<uint8_t>(pNewDisk->GetDiskIndex());
    ArcPath signature;
    signature.nKind = ARC_SIGNATURE;
    for (const ArcPath& arc : {multi, signature}) {
        const std::vector<BootIniChange> changes =
            ArcRenumbering(arc, nOldSignature, oldLayout, nNewSignature, newLayout);
        pChanges->insert(pChanges->end(), changes.begin(), changes.end());
    }
    return true;
}

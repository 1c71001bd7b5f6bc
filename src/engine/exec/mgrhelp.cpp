#include "engine/exec/mgrhelp.h"

#include <algorithm>
#include <cstring>

#include "boot/bootfind.h"
#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/vol.h"
#include "ondisk/gptformat.h"
#include "engine/fs/fstable.h"
#include "platform/clock.h"

std::vector<ArcLayoutEntry> CMgrHelp::ArcLayout(IPartMgr* pMgr)
{
    std::vector<ArcLayoutEntry> layout;
    if (!pMgr)
        return layout;
    for (IPart* pPart = pMgr->GetFirstPart(); pPart; pPart = pMgr->GetNextPart()) {
        if (FsIsFree(pPart->GetFileSystem()) || pPart->GetSystemId() == 0)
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

bool CMgrHelp::StoreIdentity(IPart* pPart, BcdPartitionId* pId)
{
    IDisk* pDisk = pPart ? pPart->GetDisk() : nullptr;
    if (!pDisk)
        return false;
    *pId = BcdPartitionId();
    if (!pDisk->IsGpt()) {
        const uint64_t nBps = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
        pId->isMbr = true;
        pId->nByteOffset = nBps * static_cast<uint64_t>(pPart->GetStartSector());
        pId->nSignature = pDisk->GetDiskSignature();
        return true;
    }
    const GptEntry* pEntry = pPart->GetGptEntry();
    const uint8_t* pDiskGuid = pDisk->GetGptDiskGuid();
    if (!pEntry || !pDiskGuid)
        return false;
    std::memcpy(pId->partGuid, pEntry->uniqueGuid, 16);
    std::memcpy(pId->diskGuid, pDiskGuid, 16);
    return true;
}

RypPartitionFinder CMgrHelp::RypFinder(IDiskMgr* pLayout)
{
    return [pLayout](int32_t nDisk, int32_t nTableIndex, BcdPartitionId* pId) {
        IPartMgr* pMgr = nDisk >= 0 ? FindPartMgr(pLayout, nDisk) : nullptr;
        if (!pMgr || nTableIndex < 0)
            return false;
        for (IPart* p = pMgr->GetFirstPart(); p; p = pMgr->GetNextPart())
            if (!FsIsFree(p->GetFileSystem()) && p->GetSystemId() != 0 && p->GetTableIndex() == nTableIndex)
                return StoreIdentity(p, pId);
        return false;
    };
}

RypPartitionLocator CMgrHelp::RypLocator(IDiskMgr* pLayout)
{
    return [pLayout](const BcdPartitionId& wanted, int32_t* pDiskIndex, int32_t* pTableIndex) {
        for (IDisk* pDisk = pLayout ? pLayout->GetFirstDisk() : nullptr; pDisk; pDisk = pLayout->GetNextDisk()) {
            IPartMgr* pMgr = pDisk->GetPartMgr();
            for (IPart* p = pMgr ? pMgr->GetFirstPart() : nullptr; p; p = pMgr->GetNextPart()) {
                BcdPartitionId id;
                if (FsIsFree(p->GetFileSystem()) || p->GetSystemId() == 0 || !StoreIdentity(p, &id) ||
                    id.isMbr != wanted.isMbr)
                    continue;
                const bool bSame = id.isMbr ? id.nSignature == wanted.nSignature && id.nByteOffset == wanted.nByteOffset
                                            : std::memcmp(id.partGuid, wanted.partGuid, 16) == 0 &&
                                                  std::memcmp(id.diskGuid, wanted.diskGuid, 16) == 0;
                if (bSame) {
                    *pDiskIndex = pDisk->GetDiskIndex();
                    *pTableIndex = p->GetTableIndex();
                    return true;
                }
            }
        }
        return false;
    };
}

namespace {

// "\\?\Volume{...}\" of the partition, registering a volume that has no
// GUID yet with the mount manager between attempts.
std::wstring VolumeGuidRoot(IPart* pPart)
{
    IDisk* pDisk = pPart->GetDisk();
    if (!pDisk)
        return std::wstring();
    const uint32_t nDisk = static_cast<uint32_t>(pDisk->GetDiskIndex());
    const int64_t nStart = pPart->GetStartSector();
    for (int nTry = 0; nTry < 100; ++nTry) {
        wchar_t szGuid[64] = {};
        if (GetObjectVol()->GetVolumeGuid(szGuid, 64, nDisk, nStart))
            return std::wstring(L"\\\\?\\Volume") + szGuid + L"\\";
        const uint64_t nBefore = PlatGetTickCount64();
        GetObjectVol()->AllocVolumeGuid(nDisk, nStart);
        GetObjectLog()->Write("%s: \\time: %d\\", ZX_LOC, static_cast<int>(PlatGetTickCount64() - nBefore));
        PlatSleep(100);
    }
    GetObjectLog()->Write("%s return code: 0x%08X, %s.", "time < 100", 0u, ZX_LOC);
    return std::wstring();
}

bool IsSystemCandidate(IDisk* pDisk, IPart* pPart)
{
    // Free regions have no type byte.
    if (pPart->GetSystemId() == 0)
        return false;
    if (pDisk->IsGpt())
        return pPart->GetGptEntry() && pPart->GetGptEntry()->nKind == GptKind_Efi;
    return pPart->IsActive() != 0;
}

} // namespace

int CMgrHelp::DumpSystemBoot(std::vector<SystemBootPair>* pPairs, IManager* pMgr, const VolumeRootOf& rootOf)
{
    if (!pPairs || !pMgr || !pMgr->GetLast())
        return 0;
    IDiskMgr* pLayout = pMgr->GetLast();
    const size_t nFirst = pPairs->size();
    // The layout objects keep one walking position each, which the search
    // moves too: the candidates are all taken before any is searched.
    std::vector<IPart*> vecCandidates;
    for (IDisk* pDisk = pLayout->GetFirstDisk(); pDisk; pDisk = pLayout->GetNextDisk()) {
        IPartMgr* pParts = pDisk->GetPartMgr();
        for (IPart* pPart = pParts ? pParts->GetFirstPart() : nullptr; pPart; pPart = pParts->GetNextPart())
            if (IsSystemCandidate(pDisk, pPart))
                vecCandidates.push_back(pPart);
    }
    for (IPart* pSystem : vecCandidates) {
        const uint32_t nDisk = static_cast<uint32_t>(pSystem->GetDisk()->GetDiskIndex());
        const std::wstring strRoot = rootOf ? rootOf(pSystem) : VolumeGuidRoot(pSystem);
        if (strRoot.empty()) {
            GetObjectLog()->Write("%s: vBootLst.size() DiskIndex: %d, StartSec: %lld", ZX_LOC, static_cast<int>(nDisk),
                                  static_cast<long long>(pSystem->GetStartSector()));
            continue;
        }
        for (const BootPartPlace& place : FindBootPartitions(strRoot, nDisk)) {
            IPart* pBoot = FindPart(pLayout, static_cast<int32_t>(place.nDisk), place.nStartSector);
            if (pBoot)
                pPairs->push_back({pSystem, pBoot, 0});
        }
    }
    GetObjectLog()->Write("/////////////////////////// Dump System Boot /////////////////////");
    for (size_t i = nFirst; i < pPairs->size(); ++i) {
        const char chSystem = static_cast<char>((*pPairs)[i].pSystem->GetDirveLetter());
        const char chBoot = static_cast<char>((*pPairs)[i].pBoot->GetDirveLetter());
        GetObjectLog()->Write("%s: System: %c, Boot: %c", ZX_LOC, chSystem, chBoot);
    }
    return 1;
}

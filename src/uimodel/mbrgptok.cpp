#include "uimodel/mbrgptok.h"

#include "engine/core/engine.h"
#include "engine/fs/fstable.h"
#include "engine/ops/operation.h"
#include "uimodel/oprunner.h"
#include "uimodel/pendingrecord.h"

namespace uim {

namespace {

// The entry that follows p in the disk's list, free regions included.
IPart* EntryAfter(IPartMgr* pPm, IPart* p)
{
    bool bFound = false;
    for (IPart* q = pPm->GetFirstPart(); q; q = pPm->GetNextPart()) {
        if (bFound)
            return q;
        bFound = q == p;
    }
    return nullptr;
}

} // namespace

int64_t SystemPartitionSectors(uint32_t nBytesPerSector)
{
    return 104857600 / (nBytesPerSector ? nBytesPerSector : 512);
}

MbrGptOk QueueMbrGptConversion(IOperation& op, CPendingOpList& list, IDisk* pDisk)
{
    MbrGptOk r;
    IPartMgr* pPm = pDisk ? pDisk->GetPartMgr() : nullptr;
    if (!pPm)
        return r;
    const int32_t nDisk = pDisk->GetDiskIndex();
    const int32_t bGpt = pDisk->IsGpt() ? 1 : 0;
    IPart* pWindows = nullptr;
    IPart* pSystem = nullptr;
    for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart()) {
        if (p->GetSystemId() == 0)
            continue;
        if (p->IsBoot())
            pWindows = p;
        if (p->IsSystem())
            pSystem = p;
    }
    const int nCountBefore = op.GetCount();
    size_t nPushed = 0;
    // A later step refused: this OK's earlier requests would stand alone.
    const auto takeBack = [&] {
        while (op.GetCount() > nCountBefore && op.Undo())
            ;
        for (size_t i = 0; i < nPushed; ++i)
            list.RemoveLast();
        r.sideItems.clear();
    };
    if (pWindows && pWindows == pSystem) {
        const uint32_t b = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
        const int64_t nSize = SystemPartitionSectors(b);
        const int64_t nWinStart = pWindows->GetStartSector();
        IPart* pNext = EntryAfter(pPm, pWindows);
        int64_t nCreateStart = 0;
        if (!pNext || pNext->GetSystemId() != 0 || pNext->GetTotalSector() < nSize) {
            // Room for the partition, a cylinder and the backup GPT's sectors.
            const int64_t nCyl = int64_t(pDisk->GetSectorsPerTrack()) * pDisk->GetTracksPerCylinder();
            const int64_t nNewTotal = pWindows->GetEntryTotalSector() - (nSize + nCyl + 33);
            IPart* pResized = nullptr;
            if (nNewTotal <= 0 || !op.MoveResize(nDisk, nWinStart, nWinStart, nNewTotal, &pResized, 1, 0, 0, 0, 1) ||
                !pResized) {
                takeBack();
                r.bEnd = false;
                r.strMessage = L"1229";
                return r;
            }
            PendingOpRecord rec = MakePendingRecord(7, nDisk, nWinStart);
            PutI64(rec, pendoff::kMoveNewStart, pResized->GetStartSector());
            // The size as it was sent, so that a redo sends the same request.
            PutI64(rec, pendoff::kMoveNewSize, nNewTotal);
            PutI32(rec, pendoff::kMoveIndex, pResized->GetTableIndex() & 0xFF);
            list.Push(rec);
            ++nPushed;
            r.sideItems.push_back(op.GetLastText() ? op.GetLastText() : L"");
            // Right behind the resized entry: not a sector of it, and no sector left between.
            nCreateStart = pResized->GetStartSector() + pResized->GetEntryTotalSector();
        } else {
            nCreateStart = pNext->GetStartSector();
        }
        CreatePartRequest req{};
        req.nDiskIndex = nDisk;
        req.nStartSector = nCreateStart;
        req.nSectors = nSize;
        req.bPrimary = 1;
        req.chLetter = L'*';
        const wchar_t szLabel[] = L"System";
        std::copy(std::begin(szLabel), std::end(szLabel), req.szLabel);
        req.nFileSystem = FSys_Fat32;
        if (const FsRow* pFs = FindFs(FSys_Fat32); pFs && pFs->pfnDefaultCluster)
            req.nClusterSectors = static_cast<uint16_t>(pFs->pfnDefaultCluster(FSys_Fat32, nSize, b));
        const CreatePartRequest sent = req;
        IPart* pNew = nullptr;
        if (!op.Create(req, &pNew) || !pNew) {
            takeBack();
            return r;
        }
        PendingOpRecord rec = MakePendingRecord(Opt_CreatePart, nDisk, pNew->GetStartSector());
        PutPayload(rec, sent);
        list.Push(rec);
        ++nPushed;
        r.sideItems.push_back(op.GetLastText() ? op.GetLastText() : L"");
        r.nSystemStart = pNew->GetStartSector();
    }
    if (!op.ConvertMbrGpt(nDisk, bGpt, r.nSystemStart)) {
        takeBack();
        r.nSystemStart = 0;
        return r;
    }
    list.Push(MakeValueRecord(Opt_ConvertMbrGpt, nDisk, r.nSystemStart, bGpt));
    r.bQueued = true;
    return r;
}

} // namespace uim

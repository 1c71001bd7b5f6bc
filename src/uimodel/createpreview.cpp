#include "uimodel/createpreview.h"

#include "engine/core/snaplookup.h"
#include "engine/fs/fstable.h"
#include "uimodel/fschoice.h"

namespace uim {

CreatePreview PreviewCreate(IPartMgr* pLastParts, const SizeExtent& candidate, int32_t nAlign)
{
    CreatePreview out;
    IDisk* pDisk = pLastParts ? pLastParts->GetDisk() : nullptr;
    if (!pDisk) {
        out.strRefusal = L"The disk of the new partition is not in the layout.";
        return out;
    }
    const bool bGpt = pDisk->IsGpt() != 0;
    CreatePartRequest& req = out.req;
    req.nDiskIndex = pDisk->GetDiskIndex();
    req.nStartSector = candidate.nStart;
    req.nSectors = candidate.nFsSectors + (bGpt ? 1 : 0);
    req.bPrimary = bGpt || candidate.bPrimary ? 1 : 0;
    req.chLetter = L'*';
    req.nFileSystem = RequestFileSystem(candidate.nFileSystem, candidate.nFsSectors);
    req.nSsdAlign = nAlign > 0 ? nAlign : 0;

    CreateFit fit;
    if (!FitCreateRequest(pLastParts, req, &fit)) {
        out.strRefusal = fit.strRefusal;
        return out;
    }
    const FsRow* pFs = FindFs(req.nFileSystem);
    out.ext = candidate;
    out.ext.bPrimary = req.bPrimary != 0;
    out.ext.nStart = fit.nStart;
    out.ext.nFsSectors = fit.nSectors;
    // As the partition list will hold it: the file system and its fixed extra.
    out.ext.nEntrySectors = fit.nSectors + (pFs && pFs->nNewType ? pFs->nEntryExtra : 0);

    // The free region the request lies in, as the map shows it, and what
    // stays free of it on each side of the new table entry (a logical
    // entry begins one track before its partition, at its boot record).
    int64_t nRegionStart = 0, nRegionSectors = 0;
    if (FindFreeRegionFor(pLastParts, fit.nStart, fit.nSectors, &nRegionStart, &nRegionSectors)) {
        const int64_t nEntryStart = fit.nStart - (out.ext.bPrimary ? 0 : pDisk->GetSectorsPerTrack());
        const int64_t nEntryEnd = fit.nStart + out.ext.nEntrySectors;
        out.nFreeBefore = nEntryStart > nRegionStart ? nEntryStart - nRegionStart : 0;
        out.nFreeAfter = nRegionStart + nRegionSectors > nEntryEnd ? nRegionStart + nRegionSectors - nEntryEnd : 0;
    }
    out.bFits = true;
    return out;
}

} // namespace uim

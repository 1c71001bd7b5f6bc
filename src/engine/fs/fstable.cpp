#include "engine/fs/fstable.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

#include "engine/exec/optexstep.h"
#include "engine/exec/optformat.h"
#include "engine/fs/fskinds.h"
#include "engine/lang/translang.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"

using namespace fskind;

namespace {

// A new partition that holds no file system: no old boot sector may survive
// in it. A write that does not happen would leave the old file system
// showing through.
int ClearFirstSector(FsFormatJob& j)
{
    IDisk* pDisk = j.pPart->GetDisk();
    std::vector<uint8_t> zero(j.g.nBytesPerSector, 0);
    if (!pDisk || !pDisk->WriteSector(zero.data(), j.pPart->GetStartSector(), 1)) {
        j.progress.SetErrorCode(ExecErr_Write);
        GetObjectLog()->Write("%s: %s", ZX_LOC, "Failed to clear the first sector in _CreatePart.");
        return 0;
    }
    return 1;
}

// The rows of the codes without an engine of their own.
const FsRow kUnformattedRow = {
    .nFileSystem = FSys_Unformatted, .nTypeOnGpt = 0x01, .pszNameKey = L"0191", .pszLogName = "Unformatted",
    .pszEventLabel = "unfmt", .nNewType = 0x01, .bBlank = true, .pszListNameKey = L"0413",
    .pfnCreate = ClearFirstSector, .bSectorCopy = true};
const FsRow kReFsRow = {
    .nFileSystem = FSys_ReFS, .nTypeOnGpt = 0x01, .pszName = L"ReFS", .pszLogName = "ReFS", .pszEventLabel = "refs",
    .bSectorCopy = true};
const FsRow kOtherRow = {
    .nFileSystem = FSys_Other, .nTypeOnGpt = 0x01, .pszNameKey = L"0417", .pszLogName = "Other",
    .pszEventLabel = "other", .bForeign = true, .pszListNameKey = L"0417", .bSectorCopy = true};
const FsRow kUnAllocRow = {
    .nFileSystem = FSys_UnAlloc, .nTypeOnGpt = 0x00, .pszNameKey = L"0240", .pszLogName = "Unallocated",
    .pszEventLabel = "unalloc", .bFree = true, .pszListNameKey = L"0412"};

// Every row, in the order of the codes; the dialogs' lists have their own order.
const FsRow* const kRows[] = {
    &kFat32Row, &kNtfsRow, &kFat12Row, &kFat16Row, &kExFatRow, &kUnformattedRow,
    &kExt2Row,  &kExt3Row, &kExt4Row,  &kReFsRow,  &kOtherRow, &kUnAllocRow,
};

} // namespace

namespace fskind {

bool IsCommonSectorSize(uint32_t B)
{
    return B == 512 || B == 1024 || B == 2048 || B == 4096;
}

std::vector<FsClusterItem> DoublingSizes(uint64_t nFrom, uint64_t nTo, uint32_t nBytes)
{
    std::vector<FsClusterItem> v;
    for (uint64_t n = nFrom; n <= nTo; n *= 2)
        v.push_back({FsClusterLabel(n), static_cast<uint32_t>(n / nBytes)});
    return v;
}

int CreateByLayDown(FsFormatJob& j, const FsRow& row)
{
    j.progress.SetCancelable(1);
    const int nOk = row.pfnLayDown(j.pPart, j.nDisk, j.g, j.nAlign, j.progress);
    j.progress.SetCancelable(0);
    if (!nOk) {
        EnsureErrorCode(j.progress, ExecErr_Write);
        GetObjectLog()->Write("%s: %s", ZX_LOC, row.pszFormatFailed);
        return 0;
    }
    return 1;
}

// A format lays the volume without the record's alignment (that value is
// the exFAT library's alone).
int FormatByLayDown(FsFormatJob& j, const FsRow& row)
{
    const uint8_t nOldId = j.pPart->GetSystemId();
    const int nResult = row.pfnLayDown(j.pPart, j.nDisk, j.g, 0, j.progress);
    if (!nResult) {
        EnsureErrorCode(j.progress, ExecErr_Write);
        GetObjectLog()->Write("%s: %s", ZX_LOC, row.pszFormatFailed);
    }
    j.pPart->SetSystemId(FsTypeAfterFormat(row.nFileSystem, nOldId));
    return nResult;
}

} // namespace fskind

const FsRow* FindFs(int32_t nFileSystem)
{
    for (const FsRow* pRow : kRows)
        if (pRow->nFileSystem == nFileSystem)
            return pRow;
    return nullptr;
}

void GetFileSystemName(int32_t nFileSystem, wchar_t* pszOut)
{
    const FsRow* pRow = FindFs(nFileSystem);
    if (!pszOut || !pRow)
        return;
    const std::wstring strName = pRow->pszName ? std::wstring(pRow->pszName)
                                               : GetObjectLang()->GetString(pRow->pszNameKey);
    const size_t n = strName.size() < 31 ? strName.size() : 31;
    std::wmemcpy(pszOut, strName.data(), n);
    pszOut[n] = 0;
}

void GetFsEventLabel(int32_t nFileSystem, char* pszOut)
{
    const FsRow* pRow = FindFs(nFileSystem);
    const char* psz = pRow ? pRow->pszEventLabel : "unknown";
    size_t i = 0;
    for (; psz[i] && i < 7; ++i)
        pszOut[i] = psz[i];
    pszOut[i] = 0;
}

uint32_t FsDefaultClusterSectors(int32_t nFileSystem, uint64_t nSectors, uint32_t nBytesPerSector)
{
    const FsRow* pRow = FindFs(nFileSystem);
    if (pRow && pRow->pfnDefaultCluster && !pRow->bCluster32)
        return pRow->pfnDefaultCluster(nFileSystem, nSectors, nBytesPerSector);
    return FatDefaultCluster(nFileSystem, nSectors, nBytesPerSector);
}

std::wstring FsFormatRefusal(const FsSizing& s, uint32_t nBytesPerSector, int64_t nStart, int32_t nAlign)
{
    const FsRow* pRow = FindFs(s.nFileSystem);
    if (!pRow || !pRow->pfnFormatRefusal)
        return std::wstring();
    FsSizing sized = s;
    if (sized.nClusterSectors == 0 && !pRow->bCluster32)
        sized.nClusterSectors = static_cast<uint16_t>(
            FsDefaultClusterSectors(s.nFileSystem, static_cast<uint64_t>(s.nSectors), nBytesPerSector));
    return pRow->pfnFormatRefusal(sized, nBytesPerSector, nStart, nAlign);
}

int FsCheckBeforeChange(int32_t nFileSystem, const FsChangeCheck& c, IProgress* pProgress)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->pfnCheckBeforeChange ? pRow->pfnCheckBeforeChange(c, pProgress) : 0;
}

uint8_t FsTypeOnGpt(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow ? pRow->nTypeOnGpt : 0x01;
}

int64_t FsEntryExtra(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow ? pRow->nEntryExtra : 0;
}

uint8_t FsTypeAfterFormat(int32_t nFileSystem, uint8_t nType)
{
    const FsRow* pRow = FindFs(nFileSystem);
    if (!pRow || pRow->nFormatType == 0)
        return nType;
    for (size_t i = 0; i < pRow->nKeptTypes; ++i)
        if (pRow->pKeptTypes[i] == nType)
            return nType;
    return pRow->nFormatType;
}

std::vector<FsOffered> FsOffers(const FsPlace& place, bool bCreate)
{
    std::vector<const FsRow*> vecRows;
    for (const FsRow* pRow : kRows) {
        const FsOfferRule& rule = bCreate ? pRow->createOffer : pRow->formatOffer;
        if (rule.pszName && (!rule.pfnOffered || rule.pfnOffered(place)))
            vecRows.push_back(pRow);
    }
    std::stable_sort(vecRows.begin(), vecRows.end(), [bCreate](const FsRow* a, const FsRow* b) {
        return (bCreate ? a->createOffer.nRank : a->formatOffer.nRank) <
               (bCreate ? b->createOffer.nRank : b->formatOffer.nRank);
    });
    std::vector<FsOffered> v;
    for (const FsRow* pRow : vecRows)
        v.push_back({(bCreate ? pRow->createOffer : pRow->formatOffer).pszName, pRow->nFileSystem});
    return v;
}

const wchar_t* FsFormatKeeps(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow ? pRow->pszFormatKeeps : nullptr;
}

FsClusterChoice FsClusterChoices(int32_t nFileSystem, int64_t nSectors, uint32_t nBytes)
{
    FsClusterChoice c;
    const FsRow* pRow = FindFs(nFileSystem);
    if (pRow && pRow->pfnClusters)
        pRow->pfnClusters(nFileSystem, nSectors, nBytes, &c);
    else
        FatClusters(nFileSystem, nSectors, nBytes, &c);
    return c;
}

int32_t FsRequestCode(int32_t nFileSystem, int64_t nSectors)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->pfnRequestCode ? pRow->pfnRequestCode(nSectors) : nFileSystem;
}

std::wstring FsClusterLabel(uint64_t nBytes)
{
    if (nBytes == 512)
        return L"0.5KB";
    if (nBytes >= (1u << 20))
        return std::to_wstring(nBytes >> 20) + L"MB";
    return std::to_wstring(nBytes >> 10) + L"KB";
}

int FsLabelChars(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->nLabelChars ? pRow->nLabelChars : 11;
}

int FsCreateLabelChars(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->nCreateLabelChars ? pRow->nCreateLabelChars : 11;
}

int64_t FsMinSectors(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow ? pRow->nMinSectors : 0;
}

int64_t FsSizeCap(int32_t nFileSystem, bool bCapAsked)
{
    const FsRow* pRow = FindFs(nFileSystem);
    if (!pRow)
        return 0;
    if (pRow->nSizeCap)
        return pRow->nSizeCap;
    return bCapAsked ? pRow->nSizeCapAsked : 0;
}

int64_t FsMaxVolume(int32_t nFileSystem, uint32_t nClusterSectors, uint32_t nBytesPerSector)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow && pRow->pfnMaxVolume ? pRow->pfnMaxVolume(nClusterSectors, nBytesPerSector) : 0;
}

namespace {

FsRewrite RewriteOf(IPart* p)
{
    const FsRow* pRow = p ? FindFs(p->GetFileSystem()) : nullptr;
    return pRow ? pRow->eMoveRewrites : Rewrite_Never;
}

bool ShrinksOrMoves(IPart* pOld, IPart* pNew)
{
    return pNew->GetTotalSector() < pOld->GetTotalSector() || pNew->GetStartSector() != pOld->GetStartSector();
}

} // namespace

bool FsMoveRewrites(IPart* pOld, IPart* pNew)
{
    if (RewriteOf(pOld) == Rewrite_Always)
        return true;
    return pNew && RewriteOf(pNew) == Rewrite_ShrinkOrMove && ShrinksOrMoves(pOld, pNew);
}

bool FsMoveRewritesLettered(IPart* pOld, IPart* pNew, bool (*pfnHasLetter)(IPart*))
{
    if (RewriteOf(pOld) == Rewrite_Always && pfnHasLetter(pOld))
        return true;
    return pNew && pfnHasLetter(pNew) && RewriteOf(pNew) == Rewrite_ShrinkOrMove && FsMoveRewrites(pOld, pNew);
}

int32_t FsBySwitch(const std::wstring& strValue)
{
    for (const FsRow* pRow : kRows)
        if (pRow->pszSwitch && strValue == pRow->pszSwitch)
            return pRow->nFileSystem;
    return -1;
}

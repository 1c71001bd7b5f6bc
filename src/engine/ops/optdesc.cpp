// The texts that show a pending operation: its one-line name, its block of
// detail lines, and the display kind the progress view picks its picture by.
// Every word comes from the language table; the block layouts are ours, so
// the language texts only ever fill them, never shape them.
#include <cwchar>
#include <cwctype>

#include "engine/fs/fstable.h"
#include "engine/ops/optimpl.h"
#include "engine/ops/optrows.h"
#include "engine/ops/opttype.h"

namespace {

const std::wstring& Lang(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

int32_t DiskNumberOf(IPart* p, int32_t nFallback)
{
    IDisk* pDisk = p ? p->GetDisk() : nullptr;
    return pDisk ? pDisk->GetDiskIndex() : nFallback;
}

std::wstring FsName(IPart* p)
{
    wchar_t sz[32] = {0};
    if (p)
        GetFileSystemName(p->GetFileSystem(), sz);
    return sz;
}

std::wstring FsText(IPart* p)
{
    if (p && p->IsBitLocker())
        return L"Bitlocker";
    return FsName(p);
}

std::wstring LabelOf(IPart* p)
{
    return p ? std::wstring(p->GetLabel()) : std::wstring();
}

wchar_t LetterOf(IPart* p)
{
    return p ? p->GetDirveLetter() : L'*';
}

std::wstring SizeText(int64_t nBytes)
{
    wchar_t sz[64] = {0};
    SizeToText(sz, nBytes);
    return sz;
}

std::wstring PartSize(IPart* p, uint32_t nBytes)
{
    return SizeText(p ? p->GetEntryTotalSector() * nBytes : 0);
}

std::wstring ClusterText(IPart* p, uint32_t nBytes, bool bExFat32)
{
    if (!p)
        return std::wstring();
    const int64_t nSectors = bExFat32 ? static_cast<int64_t>(p->GetClusterSectors32()) : p->GetClusterSectors();
    const int64_t nClusterBytes = nSectors * nBytes;
    if (nClusterBytes == 512)
        return L"0.5KB";
    int64_t nKb = nClusterBytes / 1024;
    if (nKb < 1)
        nKb = 1;
    return FormatLangText(L"%dKB", nKb);
}

std::wstring Joined(const std::wstring& a, const std::wstring& b)
{
    return FormatLangText(L"%s => %s", a, b);
}

bool SameTextNoCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towupper(a[i]) != std::towupper(b[i]))
            return false;
    return true;
}

int32_t FirstParamWord(const OperationRecord* pRec)
{
    return pRec->Param ? *reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(pRec->Param)) : 0;
}

void CopyOut(const std::wstring& str, wchar_t* pszOut, uint32_t nChars)
{
    if (!pszOut || nChars == 0)
        return;
    const size_t n = str.size() < nChars - 1 ? str.size() : nChars - 1;
    std::wmemcpy(pszOut, str.data(), n);
    pszOut[n] = 0;
}

// The language words the detail blocks share.
struct Words {
    const std::wstring& D = Lang(L"0037");
    const std::wstring& L_ = Lang(L"0038");
    const std::wstring& F = Lang(L"0039");
    const std::wstring& V = Lang(L"0040");
    const std::wstring& Z = Lang(L"0041");
    const std::wstring& K = Lang(L"0047");
    const std::wstring& SS = Lang(L"0058");
    const std::wstring& TY = Lang(L"0062");
};

std::wstring DiskSize(const OptView& v)
{
    return SizeText(v.pDisk ? v.pDisk->GetTotalSector() * v.nBytes : 0);
}

// The move record's comparison of the moved partition with the old one.
bool StartChanged(const OptView& v)
{
    return v.pMoved && v.pOld && v.pMoved->GetStartSector() != v.pOld->GetStartSector();
}

bool SizeChanged(const OptView& v)
{
    return v.pMoved && v.pOld && v.pMoved->GetTotalSector() != v.pOld->GetTotalSector();
}

} // namespace

int GetOperationDisplayKind(COperation* pOpt, const OperationRecord* pRec)
{
    if (!pRec)
        return 35;
    const OptTypeRow* pRow = FindOptType(pRec->Type);
    if (!pRow)
        return 35;
    return pRow->pfnDisplayKind ? pRow->pfnDisplayKind(MakeOptView(pOpt, pRec)) : pRow->nDisplayKind;
}

void BuildOperationText(COperation* pOpt, const OperationRecord* pRec, wchar_t* pszOut, uint32_t nChars, int bShort)
{
    if (!pRec || !pszOut || nChars == 0)
        return;
    const OptTypeRow* pRow = FindOptType(pRec->Type);
    if (!pRow)
        return;
    const OptView v = MakeOptView(pOpt, pRec);
    if (bShort) {
        // Copies and splits name themselves from their requests.
        const wchar_t* pszKey = pRow->pfnNameKey ? pRow->pfnNameKey(v) : pRow->pszNameKey;
        if (pszKey)
            CopyOut(Lang(pszKey), pszOut, nChars);
        return;
    }
    // Copies, splits and merges describe themselves from their requests.
    std::wstring s;
    if (pRow->pfnDetail && pRow->pfnDetail(v, &s))
        CopyOut(s, pszOut, nChars);
}

// ---------------------------------------------------------------------------
// Per type: the picture and the name when the record decides them, and the
// block of detail lines. The rows that name them are in opttype.cpp.
// ---------------------------------------------------------------------------

int KindSetHide(const OptView& v)
{
    return (v.pNew && v.pNew->IsHidden()) ? 5 : 6;
}

int KindMovsize(const OptView& v)
{
    if (FirstParamWord(v.pRec) != 0)
        return 27;
    if (v.pRec->NewStartSector == v.pRec->StartSector)
        return 9;
    if (v.pMoved && v.pOld && v.pMoved->GetTotalSector() != v.pOld->GetTotalSector())
        return 10;
    return 8;
}

int KindConvert(const OptView& v)
{
    if (v.pRec->Value)
        return 13;
    return (v.pMoved && v.pMoved->IsPrimary()) ? 11 : 12;
}

int KindWipeDisk(const OptView& v)
{
    return v.pRec->StartSector != 0 ? 17 : 16;
}

int KindConvertMbrGpt(const OptView& v)
{
    return v.pRec->Value ? 26 : 25;
}

const wchar_t* NameSetHide(const OptView& v)
{
    return (v.pNew && v.pNew->IsHidden()) ? L"0053" : L"0054";
}

const wchar_t* NameMovsize(const OptView& v)
{
    const int32_t nAlign = FirstParamWord(v.pRec);
    if (nAlign != 0 && nAlign != 1)
        return L"0057";
    const bool bSizeChanged = SizeChanged(v), bStartChanged = StartChanged(v);
    if (bSizeChanged && !bStartChanged)
        return L"0059";
    if (bStartChanged && !bSizeChanged)
        return L"0060";
    return L"0061";
}

const wchar_t* NameConvert(const OptView& v)
{
    return v.pRec->Value ? L"0063" : ((v.pNew && v.pNew->IsPrimary()) ? L"0064" : L"0065");
}

const wchar_t* NameWipeDisk(const OptView& v)
{
    return v.pRec->StartSector != 0 ? L"0071" : L"0070";
}

const wchar_t* NameConvertPrilog(const OptView& v)
{
    return v.pRec->Value ? L"0065" : L"0064";
}

const wchar_t* NameConvertMbrGpt(const OptView& v)
{
    return v.pRec->Value ? L"0092" : L"0093";
}

bool DescCreate(const OptView& v, std::wstring* pOut)
{
    const Words w;
    *pOut = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n \t%s%s\n", w.D, DiskNumberOf(v.pNew, v.pRec->DiskIndex),
                           w.L_, LetterOf(v.pNew), w.F, FsName(v.pNew), w.V, LabelOf(v.pNew), w.Z,
                           PartSize(v.pNew, v.nBytes));
    return true;
}

bool DescFormat(const OptView& v, std::wstring* pOut)
{
    const Words w;
    *pOut = FormatLangText(L" \t%s%c:\n \t%s%s\n \t%s%s\n \t%s%s\n \t%s%s\n", w.L_, LetterOf(v.pNew), w.F,
                           FsName(v.pNew), w.V, LabelOf(v.pNew), w.K,
                           ClusterText(v.pNew, v.nBytes, v.pNew && FsUsesCluster32(v.pNew->GetFileSystem())), w.Z,
                           PartSize(v.pNew, v.nBytes));
    return true;
}

bool DescDelete(const OptView& v, std::wstring* pOut)
{
    const Words w;
    *pOut = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n \t%s%s\n", w.D, DiskNumberOf(v.pOld, v.pRec->DiskIndex),
                           w.L_, LetterOf(v.pOld), w.F, FsText(v.pOld), w.V, LabelOf(v.pOld), w.Z,
                           PartSize(v.pOld, v.nBytes));
    return true;
}

bool DescSetLabel(const OptView& v, std::wstring* pOut)
{
    const Words w;
    *pOut = FormatLangText(L" \t%s%c:\n \t%s%s\n \t%s%s\n", w.L_, LetterOf(v.pNew), w.V, LabelOf(v.pOld), Lang(L"0050"),
                           LabelOf(v.pNew));
    return true;
}

bool DescChangeLetter(const OptView& v, std::wstring* pOut)
{
    const Words w;
    *pOut = FormatLangText(L" \t%s%c: => %c:\n \t%s%s\n \t%s%s\n", w.L_, LetterOf(v.pOld), LetterOf(v.pNew), w.V,
                           LabelOf(v.pOld), w.F, FsText(v.pNew));
    return true;
}

bool DescSetHide(const OptView& v, std::wstring* pOut)
{
    const Words w;
    *pOut = FormatLangText(L" \t%s%c: => %c:\n \t%s%s\n \t%s%s\n", w.L_, LetterOf(v.pOld), LetterOf(v.pNew), w.V,
                           LabelOf(v.pNew), w.F, FsText(v.pNew));
    return true;
}

bool DescSetActive(const OptView& v, std::wstring* pOut)
{
    const Words w;
    *pOut = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n", w.D, DiskNumberOf(v.pNew, v.pRec->DiskIndex), w.L_,
                           LetterOf(v.pNew), w.V, LabelOf(v.pNew), w.F, FsText(v.pNew));
    return true;
}

bool DescMovsize(const OptView& v, std::wstring* pOut)
{
    const Words w;
    IPart* pOld = v.pOld;
    IPart* pMoved = v.pMoved;
    const int32_t nDisk = v.pRec->DiskIndex;
    const int32_t nAlign = FirstParamWord(v.pRec);
    if (nAlign != 0 && nAlign != 1) {
        *pOut = FormatLangText(L" \t%s%c:\n \t%s%d\n", w.L_, LetterOf(pMoved), Lang(L"0056"), nAlign);
        return true;
    }
    std::wstring strFs = FsName(pMoved);
    if (pMoved && pMoved->IsBitLocker())
        strFs = L"Bitlocker";
    else if (!SameTextNoCase(FsName(pOld), FsName(pMoved)))
        strFs = Joined(FsName(pOld), FsName(pMoved));
    std::wstring strCluster = ClusterText(pMoved, v.nBytes, false);
    if (pMoved && pOld && !FsHas(pMoved->GetFileSystem(), &FsRow::bClusterFixed) &&
        pMoved->GetClusterSectors() != pOld->GetClusterSectors())
        strCluster = Joined(ClusterText(pOld, v.nBytes, false), strCluster);
    const int64_t nOldStart = pOld ? pOld->GetStartSector() : 0;
    const int64_t nNewStart = pMoved ? pMoved->GetStartSector() : 0;
    const bool bSizeChanged = SizeChanged(v), bStartChanged = StartChanged(v);
    if (bSizeChanged && !bStartChanged)
        *pOut = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n \t%s%s => %s\n \t%s%s\n", w.D,
                               DiskNumberOf(pMoved, nDisk), w.L_, LetterOf(pMoved), w.F, strFs, w.V, LabelOf(pMoved),
                               w.Z, PartSize(pOld, v.nBytes), PartSize(pMoved, v.nBytes), w.K, strCluster);
    else if (bStartChanged && !bSizeChanged)
        *pOut = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n \t%s%s\n \t%s%lld => %lld\n", w.D,
                               DiskNumberOf(pMoved, nDisk), w.L_, LetterOf(pMoved), w.F, strFs, w.V, LabelOf(pMoved),
                               w.Z, PartSize(pMoved, v.nBytes), w.SS, nOldStart, nNewStart);
    else
        *pOut = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n \t%s%s => %s\n \t%s%lld => %lld\n \t%s%s\n",
                               w.D, DiskNumberOf(pMoved, nDisk), w.L_, LetterOf(pMoved), w.F, strFs, w.V,
                               LabelOf(pMoved), w.Z, PartSize(pOld, v.nBytes), PartSize(pMoved, v.nBytes), w.SS,
                               nOldStart, nNewStart, w.K, strCluster);
    return true;
}

bool GetSplitParts(const OptView& v, SplitParts* pOut)
{
    const SplitBlock* pBlock = reinterpret_cast<const SplitBlock*>(static_cast<uintptr_t>(v.pRec->Param));
    if (!pBlock)
        return false;
    pOut->pOld = pBlock->pKept;
    pOut->pNew = pBlock->pNew;
    pOut->bExtended = pBlock->req.ExtendedSize > 0;
    return pOut->pOld && pOut->pNew;
}

bool GetMergeParts(const OptView& v, MergeParts* pOut)
{
    const MergeParam* pBlock = reinterpret_cast<const MergeParam*>(static_cast<uintptr_t>(v.pRec->Param));
    IManager* pMgr = v.pOpt ? v.pOpt->GetManagerRef() : nullptr;
    IDiskMgr* pBefore = pMgr ? pMgr->GetPrevious(v.pRec->Snapshot) : nullptr;
    if (!pBlock)
        return false;
    pOut->pResult = FindPart(v.pRec->Snapshot, pBlock->nDiskIndex, pBlock->nFirstStart);
    if (!pOut->pResult || !pBefore)
        return false;
    const wchar_t chResult = pOut->pResult->GetDirveLetter();
    IPart* pSecond = FindPart(pBefore, pBlock->nDiskIndex, pBlock->nSecondStart);
    IPart* pFirst = FindPart(pBefore, pBlock->nDiskIndex, pBlock->nFirstStart);
    pOut->chSecond = pSecond ? pSecond->GetDirveLetter() : L' ';
    if (pOut->chSecond == chResult && pFirst)
        pOut->chSecond = pFirst->GetDirveLetter();
    IPart* pFree = FindPart(pBefore, pBlock->nDiskIndex, pBlock->nFreeStart);
    pOut->pFree = (pFree && pFree->GetSystemId() == 0) ? pFree : nullptr;
    return true;
}

const wchar_t* NameSplit(const OptView& v)
{
    SplitParts x;
    return GetSplitParts(v, &x) && x.bExtended ? L"0082" : L"0083";
}

bool DescSplit(const OptView& v, std::wstring* pOut)
{
    const Words w;
    SplitParts x;
    if (!GetSplitParts(v, &x))
        return false;
    const int32_t nDisk = DiskNumberOf(x.pOld, v.pRec->DiskIndex);
    if (x.bExtended)
        *pOut = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n \t%s%s\n", w.D, nDisk, w.L_,
                               LetterOf(x.pNew), w.F, FsName(x.pNew), w.V, LabelOf(x.pNew), w.Z,
                               PartSize(x.pNew, v.nBytes));
    else
        *pOut = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n \t%s%s\n \t%s%s\n", w.D, nDisk, w.L_,
                               LetterOf(x.pOld), w.F, FsName(x.pOld), w.V, LabelOf(x.pOld), Lang(L"0080"),
                               PartSize(x.pOld, v.nBytes), Lang(L"0081"), PartSize(x.pNew, v.nBytes));
    return true;
}

bool DescMerge(const OptView& v, std::wstring* pOut)
{
    const Words w;
    MergeParts x;
    if (!GetMergeParts(v, &x))
        return false;
    const wchar_t chResult = LetterOf(x.pResult);
    const int32_t nDisk = DiskNumberOf(x.pResult, v.pRec->DiskIndex);
    if (x.pFree)
        *pOut = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n \t%s%c,%c,%c => %c(%s)\n", w.D, nDisk,
                               w.L_, chResult, w.F, FsText(x.pResult), w.V, LabelOf(x.pResult), w.Z, chResult,
                               x.chSecond, L'*', chResult, PartSize(x.pResult, v.nBytes));
    else
        *pOut = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n \t%s%c,%c => %c(%s)\n", w.D, nDisk, w.L_,
                               chResult, w.F, FsText(x.pResult), w.V, LabelOf(x.pResult), w.Z, chResult, x.chSecond,
                               chResult, PartSize(x.pResult, v.nBytes));
    return true;
}

bool DescConvert(const OptView& v, std::wstring* pOut)
{
    const Words w;
    IPart* pNew = v.pNew;
    if (v.pRec->Value == 0)
        *pOut = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n", w.D, DiskNumberOf(pNew, v.pRec->DiskIndex),
                               w.L_, LetterOf(pNew), w.V, LabelOf(pNew), w.TY,
                               (pNew && pNew->IsPrimary()) ? L"Primary" : L"Logical");
    else
        *pOut = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n \t%s%s\n", w.D,
                               DiskNumberOf(pNew, v.pRec->DiskIndex), w.L_, LetterOf(pNew), w.V, LabelOf(pNew), w.F,
                               Joined(FsName(v.pOld), FsName(pNew)), w.Z, PartSize(pNew, v.nBytes));
    return true;
}

bool DescClearDisk(const OptView& v, std::wstring* pOut)
{
    const Words w;
    *pOut = FormatLangText(L" \t%s%d\n \t%s%s\n \t%s%s\n", w.D, v.pRec->DiskIndex, Lang(L"0066"),
                           v.pRec->Value ? Lang(L"0094") : Lang(L"0095"), w.Z, DiskSize(v));
    return true;
}

bool DescWipeSpace(const OptView& v, std::wstring* pOut)
{
    const Words w;
    *pOut = FormatLangText(L" \t%s%d\n \t%s%d\n \t%s%s\n", w.D, DiskNumberOf(v.pNew, v.pRec->DiskIndex), Lang(L"0068"),
                           v.pRec->Value, w.Z, PartSize(v.pNew, v.nBytes));
    return true;
}

bool DescWipeDisk(const OptView& v, std::wstring* pOut)
{
    const Words w;
    IPart* pOld = v.pOld;
    if (v.pRec->StartSector != 0)
        *pOut = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n \t%s%s\n \t%s%d\n", w.D,
                               DiskNumberOf(pOld, v.pRec->DiskIndex), w.L_, LetterOf(pOld), w.F, FsText(pOld), w.V,
                               LabelOf(pOld), w.Z, PartSize(pOld, v.nBytes), Lang(L"0068"), v.pRec->Value);
    else
        *pOut = FormatLangText(L" \t%s%d\n \t%s%d\n \t%s%s\n", w.D, v.pRec->DiskIndex, Lang(L"0068"), v.pRec->Value, w.Z,
                               DiskSize(v));
    return true;
}

bool DescPartCopy(const OptView& v, std::wstring* pOut)
{
    const OperationRecord* pRec = v.pRec;
    IPart* pCopy = FindPart(pRec->Snapshot, pRec->DestDiskIndex, pRec->NewStartSector);
    if (!v.pOld || !pCopy)
        return false;
    const std::wstring strSize = v.pOld->GetEntryTotalSector() == pCopy->GetEntryTotalSector()
                                     ? PartSize(pCopy, v.nBytes)
                                     : Joined(PartSize(v.pOld, v.nBytes), PartSize(pCopy, v.nBytes));
    *pOut = FormatLangText(L" \t%s%d\n  \t%s%d\n \t%s%c: => %c:\n \t%s%s\n \t%s%s\n", Lang(L"0043"),
                           DiskNumberOf(v.pOld, pRec->DiskIndex), Lang(L"0044"), pRec->DestDiskIndex, Lang(L"0038"),
                           LetterOf(v.pOld), LetterOf(pCopy), Lang(L"0040"), LabelOf(pCopy), Lang(L"0041"), strSize);
    return true;
}

bool DescDiskCopy(const OptView& v, std::wstring* pOut)
{
    const OperationRecord* pRec = v.pRec;
    if (pRec->Value)
        *pOut = FormatLangText(L" \t%s%d\n \t%s%d\n \t%sDisk%d => Disk%d\n \t%s%s\n", Lang(L"0043"), pRec->DiskIndex,
                               Lang(L"0044"), pRec->DestDiskIndex, Lang(L"0074"), pRec->DiskIndex,
                               pRec->DestDiskIndex, Lang(L"0075"), L"Sector by Sector");
    else
        *pOut = FormatLangText(L" \t%s%d\n \t%s%d\n \t%sDisk%d => Disk%d\n", Lang(L"0043"), pRec->DiskIndex,
                               Lang(L"0044"), pRec->DestDiskIndex, Lang(L"0074"), pRec->DiskIndex,
                               pRec->DestDiskIndex);
    return true;
}

bool DescConvertPrilog(const OptView& v, std::wstring* pOut)
{
    const Words w;
    IPart* pMoved = v.pMoved;
    if (!pMoved)
        return false;
    *pOut = FormatLangText(L" \t%s%d\n \t%s%c\n \t%s%s\n \t%s%s\n \t%s%s\n \t%s%s\n", w.D,
                           DiskNumberOf(pMoved, v.pRec->DiskIndex), w.L_, LetterOf(pMoved), Lang(L"0079"),
                           v.pRec->Value == 1 ? Lang(L"0077") : Lang(L"0078"), w.F, FsName(v.pOld), w.V,
                           LabelOf(pMoved), w.Z, PartSize(pMoved, v.nBytes));
    return true;
}

bool DescChangePartType(const OptView& v, std::wstring* pOut)
{
    const Words w;
    *pOut = FormatLangText(L" \t%s%c:\n \t%s0x%02X => 0x%02X\n", w.L_, LetterOf(v.pNew), w.TY,
                           v.pOld ? v.pOld->GetSystemId() : 0, v.pNew ? v.pNew->GetSystemId() : 0);
    return true;
}

bool DescChangeSerial(const OptView& v, std::wstring* pOut)
{
    const Words w;
    *pOut = FormatLangText(L" \t%s%c:\n \t%s0x%llX\n \t%s0x%llX\n", w.L_, LetterOf(v.pNew), Lang(L"0086"),
                           v.pOld ? v.pOld->GetSerialNumber() : 0, Lang(L"0087"),
                           v.pNew ? v.pNew->GetSerialNumber() : 0);
    return true;
}

bool DescDiskSize(const OptView& v, std::wstring* pOut)
{
    const Words w;
    *pOut = FormatLangText(L" \t%s%d\n \t%s%s\n", w.D, v.pRec->DiskIndex, w.Z, DiskSize(v));
    return true;
}

bool DescInitDisk(const OptView& v, std::wstring* pOut)
{
    const Words w;
    *pOut = FormatLangText(L" \t%s%d\n \t%s%s\n \t%s%s\n", w.D, v.pRec->DiskIndex, w.Z, DiskSize(v), Lang(L"0090"),
                           v.pRec->Value ? L"GPT" : L"MBR");
    return true;
}

bool DescQuickPart(const OptView& v, std::wstring* pOut)
{
    *pOut = FormatLangText(L" \t%s%s%d\n \t%s%s\n \t%s%d%s\n", Lang(L"1153"), Lang(L"0398"), v.pRec->DiskIndex,
                           Lang(L"1152"), DiskSize(v), Lang(L"1151"), v.pRec->LockId, Lang(L"1117"));
    return true;
}

bool DescAlignDisk(const OptView& v, std::wstring* pOut)
{
    const Words w;
    *pOut = FormatLangText(L" \t%s%d\n \t%s%s\n \t%s%d\n", w.D, v.pRec->DiskIndex, w.Z, DiskSize(v), Lang(L"0056"),
                           v.pRec->Value);
    return true;
}

bool DescTurnOffBitlocker(const OptView& v, std::wstring* pOut)
{
    const Words w;
    *pOut = FormatLangText(L" \t%s%c:\n \t%s%s\n \t%sBitlocker => %s\n", w.L_, LetterOf(v.pOld), w.V, LabelOf(v.pOld),
                           w.F, FsName(v.pNew));
    return true;
}

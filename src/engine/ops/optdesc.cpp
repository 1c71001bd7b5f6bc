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

void CopyOut(const std::wstring& str, wchar_t* pszOut, uint32_t nChars)
{
    if (!pszOut || nChars == 0)
        return;
    const size_t n = str.size() < nChars - 1 ? str.size() : nChars - 1;
    std::wmemcpy(pszOut, str.data(), n);
    pszOut[n] = 0;
}

std::wstring DiskSize(const OptView& v)
{
    return SizeText(v.pDisk ? v.pDisk->GetTotalSector() * v.nBytes : 0);
}

} // namespace

// ---------------------------------------------------------------------------
// The detail blocks. A block is its lines; a line is its label (a language
// key) and what it shows of the record, of one of the partitions it names (a
// role) or of two of them (before => after) (optrows.h). Every type's blocks
// are data beside its row, and one writer, below, lays them all out.
// ---------------------------------------------------------------------------

namespace {

std::wstring Shown(const OptView& v, const DescLine& line)
{
    const OperationRecord& rec = *v.pRec;
    IPart* a = RolePart(v, line.a);
    IPart* b = line.b == line.a ? a : RolePart(v, line.b);
    switch (line.eShow) {
    case T_Disk:
        return FormatLangText(L"%d", DiskNumberOf(a, rec.DiskIndex));
    case T_RecordDisk:
        return FormatLangText(L"%d", rec.DiskIndex);
    case T_DestDisk:
        return FormatLangText(L"%d", rec.DestDiskIndex);
    case T_Letter:
        return FormatLangText(L"%c:", LetterOf(a));
    case T_LetterBare:
        return FormatLangText(L"%c", LetterOf(a));
    case T_LetterChange:
        return FormatLangText(L"%c: => %c:", LetterOf(a), LetterOf(b));
    case T_Fs:
        return FsName(a);
    case T_FsText:
        return FsText(a);
    case T_FsChange:
        return Joined(FsName(a), FsName(b));
    case T_Label:
        return LabelOf(a);
    case T_Size:
        return PartSize(a, v.nBytes);
    case T_SizeChange:
        return FormatLangText(L"%s => %s", PartSize(a, v.nBytes), PartSize(b, v.nBytes));
    case T_StartChange:
        return FormatLangText(L"%lld => %lld", a ? a->GetStartSector() : 0, b ? b->GetStartSector() : 0);
    case T_FormatCluster:
        return ClusterText(a, v.nBytes, a && FsUsesCluster32(a->GetFileSystem()));
    case T_MoveFs:
        if (b && b->IsBitLocker())
            return L"Bitlocker";
        if (!SameTextNoCase(FsName(a), FsName(b)))
            return Joined(FsName(a), FsName(b));
        return FsName(b);
    case T_MoveCluster: {
        const std::wstring strCluster = ClusterText(b, v.nBytes, false);
        if (b && a && !FsHas(b->GetFileSystem(), &FsRow::bClusterFixed) &&
            b->GetClusterSectors() != a->GetClusterSectors())
            return Joined(ClusterText(a, v.nBytes, false), strCluster);
        return strCluster;
    }
    case T_Primary:
        return (a && a->IsPrimary()) ? L"Primary" : L"Logical";
    case T_Erase:
        return rec.Value ? Lang(L"0094") : Lang(L"0095");
    case T_Passes:
        return FormatLangText(L"%d", rec.Value);
    case T_DiskSize:
        return DiskSize(v);
    case T_DiskStyle:
        return rec.Value ? L"GPT" : L"MBR";
    case T_CopySize:
        return a->GetEntryTotalSector() == b->GetEntryTotalSector()
                   ? PartSize(b, v.nBytes)
                   : Joined(PartSize(a, v.nBytes), PartSize(b, v.nBytes));
    case T_CopyDisks:
        return FormatLangText(L"Disk%d => Disk%d", rec.DiskIndex, rec.DestDiskIndex);
    case T_SectorBySector:
        return L"Sector by Sector";
    case T_PrilogFrom:
        return rec.Value == 1 ? Lang(L"0077") : Lang(L"0078");
    case T_TypeChange:
        return FormatLangText(L"0x%02X => 0x%02X", a ? a->GetSystemId() : 0, b ? b->GetSystemId() : 0);
    case T_Serial:
        return FormatLangText(L"0x%llX", a ? a->GetSerialNumber() : 0);
    case T_MergeSize: {
        MergeParts x;
        GetMergeParts(v, &x);
        const wchar_t chResult = LetterOf(x.pResult);
        if (x.pFree)
            return FormatLangText(L"%c,%c,%c => %c(%s)", chResult, x.chSecond, L'*', chResult,
                                  PartSize(x.pResult, v.nBytes));
        return FormatLangText(L"%c,%c => %c(%s)", chResult, x.chSecond, chResult, PartSize(x.pResult, v.nBytes));
    }
    case T_AlignWord:
        return FormatLangText(L"%d", FirstParamWord(&rec));
    case T_AlignValue:
        return FormatLangText(L"%d", rec.Value);
    case T_QuickDisk:
        return FormatLangText(L"%s%d", Lang(L"0398"), rec.DiskIndex);
    case T_QuickCount:
        return FormatLangText(L"%d%s", rec.LockId, Lang(L"1117"));
    case T_Bitlocker:
        return FormatLangText(L"Bitlocker => %s", FsName(b));
    }
    return std::wstring();
}

std::wstring DescBlockText(const OptView& v, const DescBlock& block)
{
    std::wstring s;
    for (const DescLine& line : block.lines)
        s += line.pszStart + Lang(line.pszKey) + Shown(v, line) + L"\n";
    return s;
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
    // Copies, splits and merges describe themselves from their requests; a
    // record that picks no block has no text.
    const DescBlock* pBlock = pRow->pfnDetail ? pRow->pfnDetail(v) : pRow->pDetail;
    if (pBlock)
        CopyOut(DescBlockText(v, *pBlock), pszOut, nChars);
}

// Each type's picture and name when the record decides them, and its blocks
// of detail lines, are beside its row in its row file (row*.cpp); below, the
// parts those blocks name.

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

IPart* RolePart(const OptView& v, OptRole eRole)
{
    switch (eRole) {
    case Role_Old:
        return v.pOld;
    case Role_New:
        return v.pNew;
    case Role_Moved:
        return v.pMoved;
    case Role_Copy:
        return FindPart(v.pRec->Snapshot, v.pRec->DestDiskIndex, v.pRec->NewStartSector);
    case Role_SplitKept:
    case Role_SplitNew: {
        SplitParts x;
        GetSplitParts(v, &x);
        return eRole == Role_SplitKept ? x.pOld : x.pNew;
    }
    case Role_Merged: {
        MergeParts x;
        GetMergeParts(v, &x);
        return x.pResult;
    }
    case Role_Backup: {
        const BackupRequest* pReq =
            v.pRec->Param ? reinterpret_cast<const BackupRequest*>(static_cast<uintptr_t>(v.pRec->Param)) : nullptr;
        IManager* pMgr = v.pOpt ? v.pOpt->GetManagerRef() : nullptr;
        return (pReq && pMgr) ? FindPart(pMgr->GetFirst(), pReq->nDiskIndex, pReq->nStartSector) : nullptr;
    }
    }
    return nullptr;
}

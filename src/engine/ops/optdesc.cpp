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

// ---------------------------------------------------------------------------
// The detail blocks. A block is its lines; a line is its label (a language
// key) and what it shows of the record, of one of the partitions it names (a
// role) or of two of them (before => after). Every type's blocks are data
// below, and one writer lays them all out.
// ---------------------------------------------------------------------------

// What a line shows (a, b: its roles).
enum DescShow {
    T_Disk,           // the disk of a (the record's disk when a is missing)
    T_RecordDisk,     // the record's disk
    T_DestDisk,       // the record's destination disk
    T_Letter,         // "K:"
    T_LetterBare,     // "K"
    T_LetterChange,   // "K: => L:" (a, b)
    T_Fs,             // the file system's name
    T_FsText,         // the same, "Bitlocker" for a locked volume
    T_FsChange,       // a's => b's
    T_Label,
    T_Size,           // the entry's size
    T_SizeChange,
    T_StartChange,    // the starts of a => b
    T_FormatCluster,  // the cluster size a format gives
    T_MoveFs,         // a move's file system: b's, "Bitlocker", or a's => b's when they differ
    T_MoveCluster,    // a move's cluster size: b's, or a's => b's when it changed
    T_Primary,        // "Primary" or "Logical"
    T_Erase,          // yes or no by the record's value
    T_Passes,         // the record's value
    T_DiskSize,       // the size of the record's disk
    T_DiskStyle,      // "GPT" or "MBR" by the record's value
    T_CopySize,       // a partition copy's size, "old => new" when the copy's entry differs
    T_CopyDisks,      // "Disk1 => Disk2"
    T_SectorBySector,
    T_PrilogFrom,     // the way of a primary/logical change by the record's value
    T_TypeChange,     // the type bytes of a => b
    T_Serial,         // a's serial number
    T_MergeSize,      // "K,L[,*] => K(size)"
    T_AlignWord,      // a move's alignment in sectors
    T_AlignValue,     // an alignment's unit in sectors (the record's value)
    T_QuickDisk,      // the disk of a quick partitioning, after its number sign
    T_QuickCount,     // the partitions a quick partitioning makes
    T_Bitlocker,      // "Bitlocker => " and b's file system
};

struct DescLine {
    const wchar_t* pszKey;
    DescShow eShow;
    OptRole a = Role_New;
    OptRole b = Role_New;
    const wchar_t* pszStart = L" \t";
};

struct DescBlock {
    std::vector<DescLine> lines;
};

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

namespace {

// Keys of the words most blocks share: disk, letter, file system, label,
// size, cluster, start, type.
constexpr const wchar_t* kWordDisk = L"0037";
constexpr const wchar_t* kWordLetter = L"0038";
constexpr const wchar_t* kWordFs = L"0039";
constexpr const wchar_t* kWordLabel = L"0040";
constexpr const wchar_t* kWordSize = L"0041";
constexpr const wchar_t* kWordCluster = L"0047";
constexpr const wchar_t* kWordStart = L"0058";
constexpr const wchar_t* kWordType = L"0062";

} // namespace

const DescBlock kDescCreate = {{{kWordDisk, T_Disk}, {kWordLetter, T_Letter}, {kWordFs, T_Fs}, {kWordLabel, T_Label}, {kWordSize, T_Size}}};
const DescBlock kDescFormat = {{{kWordLetter, T_Letter}, {kWordFs, T_Fs}, {kWordLabel, T_Label}, {kWordCluster, T_FormatCluster}, {kWordSize, T_Size}}};
const DescBlock kDescDelete = {
    {{kWordDisk, T_Disk, Role_Old}, {kWordLetter, T_Letter, Role_Old}, {kWordFs, T_FsText, Role_Old}, {kWordLabel, T_Label, Role_Old}, {kWordSize, T_Size, Role_Old}}};
const DescBlock kDescSetLabel = {{{kWordLetter, T_Letter}, {kWordLabel, T_Label, Role_Old}, {L"0050", T_Label}}};
const DescBlock kDescChangeLetter = {
    {{kWordLetter, T_LetterChange, Role_Old, Role_New}, {kWordLabel, T_Label, Role_Old}, {kWordFs, T_FsText}}};
const DescBlock kDescSetHide = {{{kWordLetter, T_LetterChange, Role_Old, Role_New}, {kWordLabel, T_Label}, {kWordFs, T_FsText}}};
const DescBlock kDescSetActive = {{{kWordDisk, T_Disk}, {kWordLetter, T_Letter}, {kWordLabel, T_Label}, {kWordFs, T_FsText}}};

namespace {

// A move shows the moved partition against the old one.
const DescBlock kDescAlignMove = {{{kWordLetter, T_Letter, Role_Moved}, {L"0056", T_AlignWord}}};
const DescBlock kDescResize = {{{kWordDisk, T_Disk, Role_Moved},
                                {kWordLetter, T_Letter, Role_Moved},
                                {kWordFs, T_MoveFs, Role_Old, Role_Moved},
                                {kWordLabel, T_Label, Role_Moved},
                                {kWordSize, T_SizeChange, Role_Old, Role_Moved},
                                {kWordCluster, T_MoveCluster, Role_Old, Role_Moved}}};
const DescBlock kDescMove = {{{kWordDisk, T_Disk, Role_Moved},
                              {kWordLetter, T_Letter, Role_Moved},
                              {kWordFs, T_MoveFs, Role_Old, Role_Moved},
                              {kWordLabel, T_Label, Role_Moved},
                              {kWordSize, T_Size, Role_Moved},
                              {kWordStart, T_StartChange, Role_Old, Role_Moved}}};
const DescBlock kDescMoveResize = {{{kWordDisk, T_Disk, Role_Moved},
                                    {kWordLetter, T_Letter, Role_Moved},
                                    {kWordFs, T_MoveFs, Role_Old, Role_Moved},
                                    {kWordLabel, T_Label, Role_Moved},
                                    {kWordSize, T_SizeChange, Role_Old, Role_Moved},
                                    {kWordStart, T_StartChange, Role_Old, Role_Moved},
                                    {kWordCluster, T_MoveCluster, Role_Old, Role_Moved}}};

const DescBlock kDescSplitCreate = {{{kWordDisk, T_Disk, Role_SplitKept},
                                     {kWordLetter, T_Letter, Role_SplitNew},
                                     {kWordFs, T_Fs, Role_SplitNew},
                                     {kWordLabel, T_Label, Role_SplitNew},
                                     {kWordSize, T_Size, Role_SplitNew}}};
const DescBlock kDescSplitPlain = {{{kWordDisk, T_Disk, Role_SplitKept},
                                    {kWordLetter, T_Letter, Role_SplitKept},
                                    {kWordFs, T_Fs, Role_SplitKept},
                                    {kWordLabel, T_Label, Role_SplitKept},
                                    {L"0080", T_Size, Role_SplitKept},
                                    {L"0081", T_Size, Role_SplitNew}}};
const DescBlock kDescMergeBlock = {{{kWordDisk, T_Disk, Role_Merged},
                                    {kWordLetter, T_Letter, Role_Merged},
                                    {kWordFs, T_FsText, Role_Merged},
                                    {kWordLabel, T_Label, Role_Merged},
                                    {kWordSize, T_MergeSize}}};

const DescBlock kDescToPrilog = {{{kWordDisk, T_Disk}, {kWordLetter, T_Letter}, {kWordLabel, T_Label}, {kWordType, T_Primary}}};
const DescBlock kDescToNtfs = {
    {{kWordDisk, T_Disk}, {kWordLetter, T_Letter}, {kWordLabel, T_Label}, {kWordFs, T_FsChange, Role_Old, Role_New}, {kWordSize, T_Size}}};

const DescBlock kDescWipePart = {{{kWordDisk, T_Disk, Role_Old},
                                  {kWordLetter, T_Letter, Role_Old},
                                  {kWordFs, T_FsText, Role_Old},
                                  {kWordLabel, T_Label, Role_Old},
                                  {kWordSize, T_Size, Role_Old},
                                  {L"0068", T_Passes}}};
const DescBlock kDescWipeWhole = {{{kWordDisk, T_RecordDisk}, {L"0068", T_Passes}, {kWordSize, T_DiskSize}}};

// The second line stands one space further in.
const DescBlock kDescPartCopyBlock = {{{L"0043", T_Disk, Role_Old},
                                       {L"0044", T_DestDisk, Role_New, Role_New, L"  \t"},
                                       {kWordLetter, T_LetterChange, Role_Old, Role_Copy},
                                       {kWordLabel, T_Label, Role_Copy},
                                       {kWordSize, T_CopySize, Role_Old, Role_Copy}}};

const DescBlock kDescDiskCopyBySector = {
    {{L"0043", T_RecordDisk}, {L"0044", T_DestDisk}, {L"0074", T_CopyDisks}, {L"0075", T_SectorBySector}}};
const DescBlock kDescDiskCopyUsed = {{{L"0043", T_RecordDisk}, {L"0044", T_DestDisk}, {L"0074", T_CopyDisks}}};

const DescBlock kDescConvertPrilogBlock = {{{kWordDisk, T_Disk, Role_Moved},
                                            {kWordLetter, T_LetterBare, Role_Moved},
                                            {L"0079", T_PrilogFrom},
                                            {kWordFs, T_Fs, Role_Old},
                                            {kWordLabel, T_Label, Role_Moved},
                                            {kWordSize, T_Size, Role_Moved}}};

} // namespace

const DescBlock* DescMovsize(const OptView& v)
{
    const int32_t nAlign = FirstParamWord(v.pRec);
    if (nAlign != 0 && nAlign != 1)
        return &kDescAlignMove;
    const bool bSizeChanged = SizeChanged(v), bStartChanged = StartChanged(v);
    if (bSizeChanged && !bStartChanged)
        return &kDescResize;
    if (bStartChanged && !bSizeChanged)
        return &kDescMove;
    return &kDescMoveResize;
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

const wchar_t* NameSplit(const OptView& v)
{
    SplitParts x;
    return GetSplitParts(v, &x) && x.bExtended ? L"0082" : L"0083";
}

const DescBlock* DescSplit(const OptView& v)
{
    SplitParts x;
    if (!GetSplitParts(v, &x))
        return nullptr;
    return x.bExtended ? &kDescSplitCreate : &kDescSplitPlain;
}

const DescBlock* DescMerge(const OptView& v)
{
    MergeParts x;
    return GetMergeParts(v, &x) ? &kDescMergeBlock : nullptr;
}

const DescBlock* DescConvert(const OptView& v)
{
    return v.pRec->Value == 0 ? &kDescToPrilog : &kDescToNtfs;
}

const DescBlock kDescClearDisk = {{{kWordDisk, T_RecordDisk}, {L"0066", T_Erase}, {kWordSize, T_DiskSize}}};
const DescBlock kDescWipeSpace = {{{kWordDisk, T_Disk}, {L"0068", T_Passes}, {kWordSize, T_Size}}};

const DescBlock* DescWipeDisk(const OptView& v)
{
    return v.pRec->StartSector != 0 ? &kDescWipePart : &kDescWipeWhole;
}

const DescBlock* DescPartCopy(const OptView& v)
{
    const OperationRecord* pRec = v.pRec;
    IPart* pCopy = FindPart(pRec->Snapshot, pRec->DestDiskIndex, pRec->NewStartSector);
    return v.pOld && pCopy ? &kDescPartCopyBlock : nullptr;
}

const DescBlock* DescDiskCopy(const OptView& v)
{
    return v.pRec->Value ? &kDescDiskCopyBySector : &kDescDiskCopyUsed;
}

const DescBlock* DescConvertPrilog(const OptView& v)
{
    return v.pMoved ? &kDescConvertPrilogBlock : nullptr;
}

const DescBlock kDescChangePartType = {{{kWordLetter, T_Letter}, {kWordType, T_TypeChange, Role_Old, Role_New}}};
const DescBlock kDescChangeSerial = {{{kWordLetter, T_Letter}, {L"0086", T_Serial, Role_Old}, {L"0087", T_Serial}}};
const DescBlock kDescDiskSize = {{{kWordDisk, T_RecordDisk}, {kWordSize, T_DiskSize}}};
const DescBlock kDescInitDisk = {{{kWordDisk, T_RecordDisk}, {kWordSize, T_DiskSize}, {L"0090", T_DiskStyle}}};
const DescBlock kDescQuickPart = {{{L"1153", T_QuickDisk}, {L"1152", T_DiskSize}, {L"1151", T_QuickCount}}};
const DescBlock kDescAlignDisk = {{{kWordDisk, T_RecordDisk}, {kWordSize, T_DiskSize}, {L"0056", T_AlignValue}}};
const DescBlock kDescTurnOffBitlocker = {{{kWordLetter, T_Letter, Role_Old}, {kWordLabel, T_Label, Role_Old}, {kWordFs, T_Bitlocker}}};

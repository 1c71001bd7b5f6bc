// The texts that show a pending operation: its one-line name, its block of
// detail lines, and the display kind the progress view picks its picture by.
// Every word comes from the language table; the block layouts are ours, so
// the language texts only ever fill them, never shape them.
#include <cwchar>
#include <cwctype>

#include "engine/ops/operation.h"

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

} // namespace

void GetFileSystemName(int32_t nFileSystem, wchar_t* pszOut)
{
    if (!pszOut)
        return;
    const wchar_t* psz = nullptr;
    std::wstring strLang;
    switch (nFileSystem) {
    case FSys_Fat32: psz = L"FAT32"; break;
    case FSys_Ntfs: psz = L"NTFS"; break;
    case FSys_Fat12: psz = L"FAT12"; break;
    case FSys_Fat16: psz = L"FAT16"; break;
    case FSys_ExFat: psz = L"exFAT"; break;
    case FSys_Unformatted: strLang = Lang(L"0191"); psz = strLang.c_str(); break;
    case FSys_Ext2: psz = L"Ext2"; break;
    case FSys_Ext3: psz = L"Ext3"; break;
    case FSys_Ext4: psz = L"Ext4"; break;
    case FSys_ReFS: psz = L"ReFS"; break;
    case FSys_Other: strLang = Lang(L"0417"); psz = strLang.c_str(); break;
    case FSys_UnAlloc: strLang = Lang(L"0240"); psz = strLang.c_str(); break;
    default: return;
    }
    CopyOut(psz, pszOut, 32);
}

int GetOperationDisplayKind(COperation* pOpt, const OperationRecord* pRec)
{
    if (!pRec)
        return 35;
    IManager* pMgr = pOpt ? pOpt->GetManagerRef() : nullptr;
    IDiskMgr* pBefore = pMgr ? pMgr->GetPrevious(pRec->Snapshot) : nullptr;
    switch (pRec->Type) {
    case Opt_CreatePart: return 0;
    case Opt_Format: return 1;
    case Opt_DeletePart: return 2;
    case Opt_SetLabel: return 3;
    case Opt_ChangeLetter: return 4;
    case Opt_SetHide: {
        IPart* pNew = FindPart(pRec->Snapshot, pRec->DiskIndex, pRec->StartSector);
        return (pNew && pNew->IsHidden()) ? 5 : 6;
    }
    case Opt_SetActive: return 7;
    case Opt_Movsize: {
        if (FirstParamWord(pRec) != 0)
            return 27;
        if (pRec->NewStartSector == pRec->StartSector)
            return 9;
        IPart* pMoved = FindPart(pRec->Snapshot, pRec->DiskIndex, pRec->NewStartSector);
        IPart* pOld = FindPart(pBefore, pRec->DiskIndex, pRec->StartSector);
        if (pMoved && pOld && pMoved->GetTotalSector() != pOld->GetTotalSector())
            return 10;
        return 8;
    }
    case Opt_Convert: {
        if (pRec->Value)
            return 13;
        IPart* pMoved = FindPart(pRec->Snapshot, pRec->DiskIndex, pRec->NewStartSector);
        return (pMoved && pMoved->IsPrimary()) ? 11 : 12;
    }
    case Opt_ClearDisk: return 14;
    case Opt_WipeSpace: return 15;
    case Opt_WipeDisk: return pRec->StartSector != 0 ? 17 : 16;
    case Opt_PartCopy: return 18;  // the migration kind needs the copy request, built with copying
    case Opt_DiskCopy: return 19;
    case Opt_Split: return 20;
    case Opt_Merge: return 21;
    case Opt_ChangePartType: return 22;
    case Opt_ChangeSerial: return 23;
    case Opt_RebuildMBR: return 24;
    case Opt_ConvertMbrGpt: return pRec->Value ? 26 : 25;
    case Opt_InitDisk: return 29;
    case Opt_QuickPart: return 31;
    case Opt_AlignDisk: return 32;
    default: return 35;
    }
}

void BuildOperationText(COperation* pOpt, const OperationRecord* pRec, wchar_t* pszOut, uint32_t nChars, int bShort)
{
    if (!pRec || !pszOut || nChars == 0)
        return;
    IManager* pMgr = pOpt ? pOpt->GetManagerRef() : nullptr;
    IDiskMgr* pBefore = pMgr ? pMgr->GetPrevious(pRec->Snapshot) : nullptr;
    IPart* pOld = pBefore ? FindPart(pBefore, pRec->DiskIndex, pRec->StartSector) : nullptr;
    IPart* pNew = FindPart(pRec->Snapshot, pRec->DiskIndex, pRec->StartSector);
    IPart* pMoved = FindPart(pRec->Snapshot, pRec->DiskIndex, pRec->NewStartSector);
    IDisk* pDisk = pOpt ? pOpt->GetDiskOfLastSnapshot(pRec->DiskIndex) : nullptr;
    uint32_t nBytes = pDisk ? pDisk->GetBytesPerSector() : 0;
    if (nBytes == 0)
        nBytes = 512;
    const std::wstring strDiskSize = SizeText(pDisk ? pDisk->GetTotalSector() * nBytes : 0);
    const int32_t nDisk = pRec->DiskIndex;

    // The type-7 comparison of the moved partition with the old one.
    const bool bStartChanged = pMoved && pOld && pMoved->GetStartSector() != pOld->GetStartSector();
    const bool bSizeChanged = pMoved && pOld && pMoved->GetTotalSector() != pOld->GetTotalSector();

    if (bShort) {
        const wchar_t* pszKey = nullptr;
        switch (pRec->Type) {
        case Opt_CreatePart: pszKey = L"0042"; break;
        case Opt_Format: pszKey = L"0048"; break;
        case Opt_DeletePart: pszKey = L"0049"; break;
        case Opt_SetLabel: pszKey = L"0051"; break;
        case Opt_ChangeLetter: pszKey = L"0052"; break;
        case Opt_SetHide: pszKey = (pNew && pNew->IsHidden()) ? L"0053" : L"0054"; break;
        case Opt_SetActive: pszKey = L"0055"; break;
        case Opt_Movsize: {
            const int32_t nAlign = FirstParamWord(pRec);
            if (nAlign != 0 && nAlign != 1)
                pszKey = L"0057";
            else if (bSizeChanged && !bStartChanged)
                pszKey = L"0059";
            else if (bStartChanged && !bSizeChanged)
                pszKey = L"0060";
            else
                pszKey = L"0061";
            break;
        }
        case Opt_Convert:
            pszKey = pRec->Value ? L"0063" : ((pNew && pNew->IsPrimary()) ? L"0064" : L"0065");
            break;
        case Opt_ClearDisk: pszKey = L"0067"; break;
        case Opt_WipeSpace: pszKey = L"0069"; break;
        case Opt_WipeDisk: pszKey = pRec->StartSector != 0 ? L"0071" : L"0070"; break;
        case Opt_DiskCopy: pszKey = L"0076"; break;
        case Opt_Merge: pszKey = L"0084"; break;
        case Opt_ConvertPrilog: pszKey = pRec->Value ? L"0065" : L"0064"; break;
        case Opt_ChangePartType: pszKey = L"0085"; break;
        case Opt_ChangeSerial: pszKey = L"0088"; break;
        case Opt_RebuildMBR: pszKey = L"0089"; break;
        case Opt_ConvertMbrGpt: pszKey = pRec->Value ? L"0092" : L"0093"; break;
        case Opt_InitDisk: pszKey = L"0091"; break;
        case Opt_QuickPart: pszKey = L"1129"; break;
        case Opt_AlignDisk: pszKey = L"1710"; break;
        case Opt_TurnOffBitlocker: pszKey = L"5500"; break;
        default: return;  // copies and splits name themselves from their requests
        }
        CopyOut(Lang(pszKey), pszOut, nChars);
        return;
    }

    const std::wstring& D = Lang(L"0037");
    const std::wstring& L_ = Lang(L"0038");
    const std::wstring& F = Lang(L"0039");
    const std::wstring& V = Lang(L"0040");
    const std::wstring& Z = Lang(L"0041");
    const std::wstring& K = Lang(L"0047");
    const std::wstring& SS = Lang(L"0058");
    const std::wstring& TY = Lang(L"0062");
    std::wstring s;
    switch (pRec->Type) {
    case Opt_CreatePart:
        s = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n \t%s%s\n", D, DiskNumberOf(pNew, nDisk), L_,
                           LetterOf(pNew), F, FsName(pNew), V, LabelOf(pNew), Z, PartSize(pNew, nBytes));
        break;
    case Opt_Format:
        s = FormatLangText(L" \t%s%c:\n \t%s%s\n \t%s%s\n \t%s%s\n \t%s%s\n", L_, LetterOf(pNew), F, FsName(pNew), V,
                           LabelOf(pNew), K,
                           ClusterText(pNew, nBytes, pNew && pNew->GetFileSystem() == FSys_ExFat), Z,
                           PartSize(pNew, nBytes));
        break;
    case Opt_DeletePart:
        s = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n \t%s%s\n", D, DiskNumberOf(pOld, nDisk), L_,
                           LetterOf(pOld), F, FsText(pOld), V, LabelOf(pOld), Z, PartSize(pOld, nBytes));
        break;
    case Opt_SetLabel:
        s = FormatLangText(L" \t%s%c:\n \t%s%s\n \t%s%s\n", L_, LetterOf(pNew), V, LabelOf(pOld), Lang(L"0050"),
                           LabelOf(pNew));
        break;
    case Opt_ChangeLetter:
        s = FormatLangText(L" \t%s%c: => %c:\n \t%s%s\n \t%s%s\n", L_, LetterOf(pOld), LetterOf(pNew), V,
                           LabelOf(pOld), F, FsText(pNew));
        break;
    case Opt_SetHide:
        s = FormatLangText(L" \t%s%c: => %c:\n \t%s%s\n \t%s%s\n", L_, LetterOf(pOld), LetterOf(pNew), V,
                           LabelOf(pNew), F, FsText(pNew));
        break;
    case Opt_SetActive:
        s = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n", D, DiskNumberOf(pNew, nDisk), L_,
                           LetterOf(pNew), V, LabelOf(pNew), F, FsText(pNew));
        break;
    case Opt_Movsize: {
        const int32_t nAlign = FirstParamWord(pRec);
        if (nAlign != 0 && nAlign != 1) {
            s = FormatLangText(L" \t%s%c:\n \t%s%d\n", L_, LetterOf(pMoved), Lang(L"0056"), nAlign);
            break;
        }
        std::wstring strFs = FsName(pMoved);
        if (pMoved && pMoved->IsBitLocker())
            strFs = L"Bitlocker";
        else if (!SameTextNoCase(FsName(pOld), FsName(pMoved)))
            strFs = Joined(FsName(pOld), FsName(pMoved));
        std::wstring strCluster = ClusterText(pMoved, nBytes, false);
        if (pMoved && pOld && pMoved->GetFileSystem() != FSys_Ntfs &&
            pMoved->GetClusterSectors() != pOld->GetClusterSectors())
            strCluster = Joined(ClusterText(pOld, nBytes, false), strCluster);
        const int64_t nOldStart = pOld ? pOld->GetStartSector() : 0;
        const int64_t nNewStart = pMoved ? pMoved->GetStartSector() : 0;
        if (bSizeChanged && !bStartChanged)
            s = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n \t%s%s => %s\n \t%s%s\n", D,
                               DiskNumberOf(pMoved, nDisk), L_, LetterOf(pMoved), F, strFs, V, LabelOf(pMoved), Z,
                               PartSize(pOld, nBytes), PartSize(pMoved, nBytes), K, strCluster);
        else if (bStartChanged && !bSizeChanged)
            s = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n \t%s%s\n \t%s%lld => %lld\n", D,
                               DiskNumberOf(pMoved, nDisk), L_, LetterOf(pMoved), F, strFs, V, LabelOf(pMoved), Z,
                               PartSize(pMoved, nBytes), SS, nOldStart, nNewStart);
        else
            s = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n \t%s%s => %s\n \t%s%lld => %lld\n \t%s%s\n", D,
                               DiskNumberOf(pMoved, nDisk), L_, LetterOf(pMoved), F, strFs, V, LabelOf(pMoved), Z,
                               PartSize(pOld, nBytes), PartSize(pMoved, nBytes), SS, nOldStart, nNewStart, K,
                               strCluster);
        break;
    }
    case Opt_Convert:
        if (pRec->Value == 0)
            s = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n", D, DiskNumberOf(pNew, nDisk), L_,
                               LetterOf(pNew), V, LabelOf(pNew), TY,
                               (pNew && pNew->IsPrimary()) ? L"Primary" : L"Logical");
        else
            s = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n \t%s%s\n", D, DiskNumberOf(pNew, nDisk), L_,
                               LetterOf(pNew), V, LabelOf(pNew), F, Joined(FsName(pOld), FsName(pNew)), Z,
                               PartSize(pNew, nBytes));
        break;
    case Opt_ClearDisk:
        s = FormatLangText(L" \t%s%d\n \t%s%s\n \t%s%s\n", D, nDisk, Lang(L"0066"),
                           pRec->Value ? Lang(L"0094") : Lang(L"0095"), Z, strDiskSize);
        break;
    case Opt_WipeSpace:
        s = FormatLangText(L" \t%s%d\n \t%s%d\n \t%s%s\n", D, DiskNumberOf(pNew, nDisk), Lang(L"0068"), pRec->Value,
                           Z, PartSize(pNew, nBytes));
        break;
    case Opt_WipeDisk:
        if (pRec->StartSector != 0)
            s = FormatLangText(L" \t%s%d\n \t%s%c:\n \t%s%s\n \t%s%s\n \t%s%s\n \t%s%d\n", D,
                               DiskNumberOf(pOld, nDisk), L_, LetterOf(pOld), F, FsText(pOld), V, LabelOf(pOld), Z,
                               PartSize(pOld, nBytes), Lang(L"0068"), pRec->Value);
        else
            s = FormatLangText(L" \t%s%d\n \t%s%d\n \t%s%s\n", D, nDisk, Lang(L"0068"), pRec->Value, Z, strDiskSize);
        break;
    case Opt_DiskCopy:
        if (pRec->Value)
            s = FormatLangText(L" \t%s%d\n \t%s%d\n \t%sDisk%d => Disk%d\n \t%s%s\n", Lang(L"0043"), pRec->DiskIndex,
                               Lang(L"0044"), pRec->DestDiskIndex, Lang(L"0074"), pRec->DiskIndex,
                               pRec->DestDiskIndex, Lang(L"0075"), L"Sector by Sector");
        else
            s = FormatLangText(L" \t%s%d\n \t%s%d\n \t%sDisk%d => Disk%d\n", Lang(L"0043"), pRec->DiskIndex,
                               Lang(L"0044"), pRec->DestDiskIndex, Lang(L"0074"), pRec->DiskIndex,
                               pRec->DestDiskIndex);
        break;
    case Opt_ConvertPrilog:
        if (!pMoved)
            return;
        s = FormatLangText(L" \t%s%d\n \t%s%c\n \t%s%s\n \t%s%s\n \t%s%s\n \t%s%s\n", D, DiskNumberOf(pMoved, nDisk),
                           L_, LetterOf(pMoved), Lang(L"0079"), pRec->Value == 1 ? Lang(L"0077") : Lang(L"0078"), F,
                           FsName(pOld), V, LabelOf(pMoved), Z, PartSize(pMoved, nBytes));
        break;
    case Opt_ChangePartType:
        s = FormatLangText(L" \t%s%c:\n \t%s0x%02X => 0x%02X\n", L_, LetterOf(pNew), TY,
                           pOld ? pOld->GetSystemId() : 0, pNew ? pNew->GetSystemId() : 0);
        break;
    case Opt_ChangeSerial:
        s = FormatLangText(L" \t%s%c:\n \t%s0x%llX\n \t%s0x%llX\n", L_, LetterOf(pNew), Lang(L"0086"),
                           pOld ? pOld->GetSerialNumber() : 0, Lang(L"0087"), pNew ? pNew->GetSerialNumber() : 0);
        break;
    case Opt_RebuildMBR:
    case Opt_ConvertMbrGpt:
        s = FormatLangText(L" \t%s%d\n \t%s%s\n", D, nDisk, Z, strDiskSize);
        break;
    case Opt_InitDisk:
        s = FormatLangText(L" \t%s%d\n \t%s%s\n \t%s%s\n", D, nDisk, Z, strDiskSize, Lang(L"0090"),
                           pRec->Value ? L"GPT" : L"MBR");
        break;
    case Opt_QuickPart:
        s = FormatLangText(L" \t%s%s%d\n \t%s%s\n \t%s%d%s\n", Lang(L"1153"), Lang(L"0398"), nDisk, Lang(L"1152"),
                           strDiskSize, Lang(L"1151"), pRec->LockId, Lang(L"1117"));
        break;
    case Opt_AlignDisk:
        s = FormatLangText(L" \t%s%d\n \t%s%s\n \t%s%d\n", D, nDisk, Z, strDiskSize, Lang(L"0056"), pRec->Value);
        break;
    case Opt_TurnOffBitlocker:
        s = FormatLangText(L" \t%s%c:\n \t%s%s\n \t%sBitlocker => %s\n", L_, LetterOf(pOld), V, LabelOf(pOld), F,
                           FsName(pNew));
        break;
    default:
        return;  // copies, splits and merges describe themselves from their requests
    }
    CopyOut(s, pszOut, nChars);
}

// Writing the hand-off file: the disk lines of a snapshot and one operation
// line per record, with every value taken from the record and the layout it
// produced. The whole file is composed in memory and replaces the old one in
// one step, so a failed write or a cut leaves the previous file whole.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "engine/core/snaplookup.h"
#include "engine/ops/handoff.h"
#include "engine/ops/optimpl.h"
#include "engine/ops/optrows.h"
#include "engine/ops/winfolderfiles.h"
#include "engine/report/logfile.h"
#include "ondisk/lebytes.h"
#include "ondisk/utf16le.h"
#include "platform/ntspace.h"
#include "platform/plainfile.h"
#include "engine/fs/fstable.h"

// Builds "key=value;" fields; a text value that the format cannot carry
// marks the line as refused.
class CHandoffLine {
public:
    void Int(const wchar_t* pszKey, int64_t nValue) { Raw(pszKey, std::to_wstring(nValue)); }
    void UInt(const wchar_t* pszKey, uint64_t nValue) { Raw(pszKey, std::to_wstring(nValue)); }
    void Char(const wchar_t* pszKey, wchar_t ch) { Text(pszKey, std::wstring(1, ch ? ch : L'*')); }
    void Text(const wchar_t* pszKey, const std::wstring& strValue)
    {
        for (wchar_t ch : strValue)
            if (ch == L';' || ch == L'=' || ch == L'\r' || ch == L'\n' || ch == 0) {
                m_strWhy = std::wstring(L"the value of ") + pszKey + L" holds a character the file cannot carry";
                break;
            }
        Raw(pszKey, strValue);
    }
    void Raw(const wchar_t* pszKey, const std::wstring& strValue)
    {
        m_strLine += pszKey;
        m_strLine += L'=';
        m_strLine += strValue;
        m_strLine += L';';
    }
    const std::wstring& Line() const { return m_strLine; }
    const std::wstring& Why() const { return m_strWhy; }
    void Refuse(const std::wstring& strWhy)
    {
        if (m_strWhy.empty())
            m_strWhy = strWhy;
    }

private:
    std::wstring m_strLine;
    std::wstring m_strWhy;
};

bool HandoffView::NeedPart(CHandoffLine* pLine) const
{
    if (!pPart)
        pLine->Refuse(L"the record's partition is not in its layout");
    return pPart != nullptr;
}

namespace {

std::wstring HoHex(uint64_t nValue, int nDigits)
{
    wchar_t sz[32];
    std::swprintf(sz, 32, L"%0*llx", nDigits, static_cast<unsigned long long>(nValue));
    return sz;
}

bool HoGuidIsZero(const uint8_t* pGuid)
{
    for (int i = 0; i < 16; ++i)
        if (pGuid[i])
            return false;
    return true;
}

std::wstring PartLabel(IPart* pPart)
{
    const wchar_t* psz = pPart->GetLabel();
    if (!psz)
        return std::wstring();
    size_t n = 0;
    while (n < kHandoffLabelChars && psz[n])
        ++n;
    return std::wstring(psz, n);
}

int32_t ParamWord32(const OperationRecord& rec, int n)
{
    if (!rec.Param)
        return 0;
    return reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(rec.Param))[n];
}

// Appends the whole text to the file, or makes the file anew with it.
int WriteHandoffBytes(const std::wstring& strText, bool bReplace)
{
    std::wstring strPath;
    if (!HandoffFilePath(&strPath)) {
        GetObjectLog()->Write("%s: Failed to GetSystemWindowsDirectory in WriteConfigFile.", ZX_LOC);
        return 0;
    }
    const std::vector<uint8_t> bytes = Utf16LeEncode(strText);
    // An existing host file is replaced in one step. A new one is written in
    // place: a cut leaves a file the reader refuses (its last line is cut),
    // and no boot-time entry points at it yet.
    const bool bOk = bReplace ? WinFolderWriteFile(strPath, bytes) : WinFolderAppendFile(strPath, bytes);
    if (!bOk)
        GetObjectLog()->Write("%s: Failed to CreateFile in WriteConfigFile.", ZX_LOC);
    return bOk ? 1 : 0;
}

// The partitions of a disk in a layout, in disk order.
std::vector<IPart*> HoDiskParts(IDiskMgr* pLayout, int32_t nDisk)
{
    std::vector<IPart*> parts;
    IDisk* pDisk = FindDisk(pLayout, nDisk);
    IPartMgr* pPm = pDisk ? pDisk->GetPartMgr() : nullptr;
    for (IPart* p = pPm ? pPm->GetFirstPart() : nullptr; p; p = pPm->GetNextPart())
        parts.push_back(p);
    return parts;
}

// A disk copy's fields and one item per partition the copy makes, each
// naming the source partition it comes from (pBefore: the layout before
// the record). The items follow the source in disk order, except that a
// GPT system disk copied onto an MBR disk is matched by role when its
// system partition lies among others: the copy's system and boot
// partitions come from the source's, the rest in order.
void DiskCopyFields(IDiskMgr* pBefore, const OperationRecord& rec, CHandoffLine* pLine)
{
    IDisk* pSourceDisk = FindDisk(pBefore, rec.DiskIndex);
    IDisk* pDestDisk = FindDisk(rec.Snapshot, rec.DestDiskIndex);
    if (!pSourceDisk || !pDestDisk) {
        pLine->Refuse(L"the disk copy's disks are not in their layouts");
        return;
    }
    std::vector<IPart*> vecSource;
    IPart* pSystem = nullptr;
    IPart* pBoot = nullptr;
    size_t nSystemAt = 0;
    for (IPart* p : HoDiskParts(pBefore, rec.DiskIndex)) {
        if (FsIsFree(p->GetFileSystem()))
            continue;
        if (p->IsSystem()) {
            pSystem = p;
            nSystemAt = vecSource.size();
        }
        if (p->IsBoot())
            pBoot = p;
        vecSource.push_back(p);
    }
    std::vector<IPart*> vecDest;
    for (IPart* p : HoDiskParts(rec.Snapshot, rec.DestDiskIndex))
        if (p->GetSystemId() != 0)
            vecDest.push_back(p);
    const bool bByRole = !pDestDisk->IsGpt() && pSourceDisk->IsGpt() && pSystem && pBoot && nSystemAt > 2 &&
                         nSystemAt + 3 < vecSource.size();
    pLine->Int(L"PartCount", static_cast<int32_t>(vecDest.size()));
    pLine->Int(L"DiskIndex", rec.DiskIndex);
    pLine->Int(L"DestDiskIndex", rec.DestDiskIndex);
    pLine->Int(L"IsSbys", rec.Value);
    pLine->Int(L"SSD", ParamWord32(rec, 0));
    size_t nNext = 0;
    for (IPart* D : vecDest) {
        IPart* S = nullptr;
        if (bByRole && (D->IsSystem() || D->IsSystemEx())) {
            S = pSystem;
        } else if (bByRole && (D->IsBoot() || D->IsBootEx())) {
            S = pBoot;
        } else {
            while (nNext < vecSource.size() && !S) {
                IPart* p = vecSource[nNext++];
                if (p->GetSystemId() != 0 && (!bByRole || (p != pSystem && p != pBoot)))
                    S = p;
            }
        }
        if (!S) {
            pLine->Refuse(L"a partition of the disk copy has no source partition");
            return;
        }
        pLine->Int(L"SS", S->GetStartSector());
        pLine->Int(L"NSS", D->GetStartSector());
        pLine->Int(L"NTS", D->GetTotalSector());
        pLine->Int(L"IP", D->IsPrimary() ? 1 : 0);
        pLine->Int(L"ESP", rec.IsEqualSrc);
        pLine->Int(L"ACTEX", bByRole ? D->IsActiveEx() : S->IsActive());
        pLine->Int(L"SYSEX", bByRole ? D->IsSystemEx() : S->IsSystem());
        pLine->Int(L"BOOTEX", bByRole ? D->IsBootEx() : S->IsBoot());
        pLine->Char(L"DL", D->GetDirveLetter());
    }
}

// The header and the disk lines of a layout for a new file.
bool BeginText(IDiskMgr* pFirst, std::wstring* pText)
{
    if (!pFirst) {
        GetObjectLog()->Write("%s: Failed to get diskmgr.", ZX_LOC);
        return false;
    }
    *pText = L"Pointer=1;\r\n";
    for (IDisk* pDisk = pFirst->GetFirstDisk(); pDisk; pDisk = pFirst->GetNextDisk()) {
        if (pDisk->IsRemovable() || pDisk->IsDynamic() || pDisk->IsOffline())
            continue;
        *pText += HandoffDiskLine(pDisk, false);
        *pText += L"\r\n";
    }
    return true;
}

}  // namespace

bool HandoffFilePath(std::wstring* pPath)
{
    const std::wstring strPath = WinFolderPath(L"kvzx.ini");
    if (strPath.empty())
        return false;
    *pPath = strPath;
    return true;
}

std::wstring HandoffDiskSign(IDisk* pDisk, bool bRemovableAsZero)
{
    if (bRemovableAsZero && pDisk->IsRemovable())
        return L"00000000";
    if (pDisk->IsGpt()) {
        const uint8_t* g = pDisk->GetGptDiskGuid();
        if (!g || (bRemovableAsZero && HoGuidIsZero(g)))
            return L"00000000";
        return HoHex(GetLe32(g), 8) + HoHex(GetLe16(g + 4), 4) + HoHex(GetLe16(g + 6), 4) + HoHex(g[8], 8) +
               HoHex(g[12], 8);
    }
    return HoHex(pDisk->GetDiskSignature(), 8);
}

std::wstring HandoffDiskGuid(IDisk* pDisk)
{
    if (!pDisk->IsGpt())
        return std::wstring();
    const uint8_t* g = pDisk->GetGptDiskGuid();
    if (!g || HoGuidIsZero(g))
        return std::wstring();
    std::wstring str;
    for (int i = 0; i < 16; ++i)
        str += HoHex(g[i], 2);
    return str;
}

int32_t HandoffTypedPartCount(IDisk* pDisk)
{
    IPartMgr* pPm = pDisk->GetPartMgr();
    int32_t n = 0;
    for (IPart* p = pPm ? pPm->GetFirstPart() : nullptr; p; p = pPm->GetNextPart())
        if (p->GetSystemId() != 0)
            ++n;
    return n;
}

std::wstring HandoffDiskLine(IDisk* pDisk, bool bRemovableAsZero)
{
    CHandoffLine line;
    line.Int(L"DiskIndex", pDisk->GetDiskIndex());
    line.Int(L"PartitionCount", HandoffTypedPartCount(pDisk));
    line.Raw(L"DiskSign", HandoffDiskSign(pDisk, bRemovableAsZero));
    const std::wstring strGuid = (bRemovableAsZero && pDisk->IsRemovable()) ? std::wstring() : HandoffDiskGuid(pDisk);
    if (!strGuid.empty())
        line.Raw(L"DiskGuid", strGuid);
    if (const wchar_t* pszSerial = pDisk->GetSerialNumber())
        line.Raw(L"SerialNum", pszSerial);
    return line.Line() + L"\r\n";
}

bool HandoffRecordLine(IManager* pMgr, const OperationRecord& rec, std::wstring* pLine, std::wstring* pWhy)
{
    pLine->clear();
    CHandoffLine line;
    const HandoffView v{pMgr, rec, FindPart(rec.Snapshot, rec.DiskIndex, rec.StartSector),
                        FindDisk(rec.Snapshot, rec.DiskIndex)};
    if (!v.pDisk) {
        *pWhy = L"the record's disk is not in its layout";
        return false;
    }
    const OptTypeRow& row = OptTypeOf(rec.Type);
    if (!row.pfnLineWrite) {
        // A record the boot-time runner could not redo: carrying the queue
        // without it would run the later records on a layout they were not
        // planned for.
        *pWhy = L"operation type " + std::to_wstring(rec.Type) + L" cannot be carried over a restart";
        return false;
    }
    line.Int(L"Operation", rec.Type);
    if (!row.bLineNamesDisk)
        line.Int(L"DiskIndex", rec.DiskIndex);
    row.pfnLineWrite(v, &line);
    if (!line.Why().empty()) {
        *pWhy = line.Why();
        return false;
    }
    if (line.Line().size() > kHandoffLineChars - 2) {
        *pWhy = L"the line is too long to be read back";
        return false;
    }
    *pLine = line.Line();
    return true;
}

namespace {

// The record's start, and whether its partition is there for the fields
// that follow (the line is refused when it is not).
bool StartAndPart(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"StartSector", v.rec.StartSector);
    return v.NeedPart(pLine);
}

}  // namespace

// ---------------------------------------------------------------------------
// Per type: the fields of the operation line after "Operation" and
// "DiskIndex", every value taken from the record and the layout it made.
// The rows that name them are in opttype.cpp; the keys each line must hold
// for the reader are in the same rows.
// ---------------------------------------------------------------------------

void LineCreate(const HandoffView& v, CHandoffLine* pLine)
{
    if (!StartAndPart(v, pLine))
        return;
    IPart* P = v.pPart;
    pLine->Int(L"TotalSector", P->GetTotalSector() + (v.pDisk->IsGpt() ? 1 : 0));
    pLine->Int(L"IsPrimary", P->IsPrimary() ? 1 : 0);
    pLine->Char(L"DriveLetter", P->GetDirveLetter());
    pLine->Text(L"Label", PartLabel(P));
    pLine->Int(L"FileSysType", P->GetFileSystem());
    pLine->Int(L"ClusterSize", P->GetClusterSectors());
    pLine->Int(L"SSD", v.rec.Value);
    pLine->UInt(L"exClusterSize", P->GetClusterSectors32());
}

void LineFormat(const HandoffView& v, CHandoffLine* pLine)
{
    if (!StartAndPart(v, pLine))
        return;
    IPart* P = v.pPart;
    pLine->Text(L"Label", PartLabel(P));
    pLine->Int(L"FileSysType", P->GetFileSystem());
    pLine->Int(L"ClusterSize", P->GetClusterSectors());
    pLine->UInt(L"exClusterSize", P->GetClusterSectors32());
}

void LineDelete(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"StartSector", v.rec.StartSector);
    pLine->Int(L"IsErase", v.rec.Value);
    pLine->Int(L"GA", static_cast<int32_t>(static_cast<uint32_t>(v.rec.Param)));
}

void LineSetLabel(const HandoffView& v, CHandoffLine* pLine)
{
    if (StartAndPart(v, pLine))
        pLine->Text(L"Label", PartLabel(v.pPart));
}

void LineChangeLetter(const HandoffView& v, CHandoffLine* pLine)
{
    if (StartAndPart(v, pLine))
        pLine->Char(L"DriveLetter", v.pPart->GetDirveLetter());
}

void LineSetHide(const HandoffView& v, CHandoffLine* pLine)
{
    if (StartAndPart(v, pLine))
        pLine->Int(L"IsHide", v.pPart->IsHidden() ? 1 : 0);
}

void LineStart(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"StartSector", v.rec.StartSector);
}

void LineMovsize(const HandoffView& v, CHandoffLine* pLine)
{
    const OperationRecord& rec = v.rec;
    pLine->Int(L"StartSector", rec.StartSector);
    IPart* pNew = FindPart(rec.Snapshot, rec.DiskIndex, rec.NewStartSector);
    if (!pNew) {
        pLine->Refuse(L"the moved partition is not in its layout");
        return;
    }
    pLine->Int(L"NewStartSector", rec.NewStartSector);
    pLine->Int(L"NewTotalSector", pNew->GetTotalSector());
    pLine->Int(L"SSD", ParamWord32(rec, 0));
    pLine->Int(L"ResizeType", rec.SubKind);
    pLine->Int(L"GA", static_cast<int32_t>(rec.GA));
}

void LineConvert(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"StartSector", v.rec.StartSector);
    pLine->Int(L"ToNtfs", v.rec.Value);
}

void LineClearDisk(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"IsErase", v.rec.Value);
    pLine->Int(L"Passes", static_cast<int32_t>(v.rec.NewStartSector));
    pLine->Int(L"WipeMethod", static_cast<int32_t>(static_cast<uint32_t>(v.rec.Param)));
}

void LineWipeSpace(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"StartSector", v.rec.StartSector);
    pLine->Int(L"Passes", v.rec.Value);
    pLine->Int(L"WipeMethod", static_cast<int32_t>(static_cast<uint32_t>(v.rec.Param)));
    pLine->Int(L"WipePart", v.rec.SubKind);
}

void LineWipeDisk(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"StartSector", v.rec.StartSector);
    pLine->Int(L"Passes", v.rec.Value);
    pLine->Int(L"WipeMethod", static_cast<int32_t>(static_cast<uint32_t>(v.rec.Param)));
}

void LinePartCopy(const HandoffView& v, CHandoffLine* pLine)
{
    const OperationRecord& rec = v.rec;
    IPart* D = FindPart(rec.Snapshot, rec.DestDiskIndex, rec.NewStartSector);
    pLine->Int(L"DestDiskIndex", rec.DestDiskIndex);
    pLine->Int(L"StartSector", rec.StartSector);
    if (!D) {
        pLine->Refuse(L"the copy is not in its layout");
        return;
    }
    pLine->Int(L"NewStartSector", rec.NewStartSector);
    pLine->Int(L"NewTotalSector", D->GetTotalSector());
    pLine->Int(L"IsPrimary", D->IsPrimary() ? 1 : 0);
    pLine->Char(L"DriveLetter", D->GetDirveLetter());
    pLine->Int(L"IsSbys", rec.Value);
    pLine->Int(L"IsEqualSrc", rec.IsEqualSrc);
    pLine->Int(L"SSD", ParamWord32(rec, 0));
    pLine->Int(L"MOS", ParamWord32(rec, 1));
    pLine->Int(L"LIKE", ParamWord32(rec, 2));
    pLine->Int(L"CLR", ParamWord32(rec, 3));
}

void LineDiskCopy(const HandoffView& v, CHandoffLine* pLine)
{
    DiskCopyFields(v.pMgr ? v.pMgr->GetPrevious(v.rec.Snapshot) : nullptr, v.rec, pLine);
}

void LineSplit(const HandoffView& v, CHandoffLine* pLine)
{
    const SplitBlock* pBlock = reinterpret_cast<const SplitBlock*>(static_cast<uintptr_t>(v.rec.Param));
    if (!pBlock) {
        pLine->Refuse(L"the split record has no request");
        return;
    }
    const SplitRequest& r = pBlock->req;
    pLine->Int(L"StartSector", r.StartSector);
    pLine->Int(L"TotalSector", r.TotalSector);
    pLine->Int(L"NewStartSector", r.NewStartSector);
    pLine->Int(L"NewTotalSector", r.NewTotalSector);
    if (r.ExtendedSize > 0) {
        pLine->Int(L"IsPrimary", r.IsPrimary);
        pLine->Char(L"DriveLetter", r.DriveLetter);
        pLine->Int(L"FileSysType", r.FileSysType);
        size_t n = 0;
        while (n < kHandoffLabelChars && r.Label[n])
            ++n;
        pLine->Text(L"Label", std::wstring(r.Label, n));
        pLine->Int(L"IsSbys", 1);
    }
    pLine->Int(L"SSD", v.rec.Value);
}

void LineMerge(const HandoffView& v, CHandoffLine* pLine)
{
    const MergeParam* pParam = reinterpret_cast<const MergeParam*>(static_cast<uintptr_t>(v.rec.Param));
    if (!pParam) {
        pLine->Refuse(L"the merge record has no request");
        return;
    }
    pLine->Char(L"DriveLetter", pParam->chLetter);
    pLine->Int(L"StartSector", pParam->nFirstStart);
    pLine->Int(L"NewStartSector", pParam->nSecondStart);
    pLine->Int(L"NewTotalSector", pParam->nFreeStart);
    pLine->Int(L"bRight", v.rec.Value);
}

void LineConvertPrilog(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"StartSector", v.rec.StartSector);
    pLine->Int(L"IsLogical", v.rec.Value);
    pLine->Int(L"IsEqualSrc", v.rec.IsEqualSrc);
}

void LineChangePartType(const HandoffView& v, CHandoffLine* pLine)
{
    if (StartAndPart(v, pLine))
        pLine->Int(L"PartType", v.pPart->GetSystemId());
}

void LineChangeSerial(const HandoffView& v, CHandoffLine* pLine)
{
    if (StartAndPart(v, pLine))
        pLine->UInt(L"Serial", v.pPart->GetSerialNumber());
}

void LineRebuildMBR(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"MbrType", v.rec.Value);
}

void LineConvertMbrGpt(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"IsMBR", v.rec.Value == 0 ? 1 : 0);
    pLine->Int(L"StartSector", v.rec.StartSector);
}

void LineInitDisk(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"IsMBR", v.rec.Value == 0 ? 1 : 0);
}

void LineAlignDisk(const HandoffView& v, CHandoffLine* pLine)
{
    pLine->Int(L"AlignSector", v.rec.Value);
    pLine->Int(L"AllAlign", static_cast<int32_t>(static_cast<uint32_t>(v.rec.Param)));
}

void LineTurnOffBitlocker(const HandoffView& v, CHandoffLine* pLine)
{
    if (StartAndPart(v, pLine))
        pLine->Char(L"DriveLetter", v.pPart->GetDirveLetter());
}

int WriteConfigFile(void*, const std::wstring& strLine, int bTruncate)
{
    return WriteHandoffBytes(strLine + L"\r\n", bTruncate != 0);
}

int BeginConfigFile(void*, IManager* pMgr)
{
    std::wstring strText;
    if (!BeginText(pMgr ? pMgr->GetFirst() : nullptr, &strText))
        return 0;
    if (!WriteHandoffBytes(strText, true)) {
        GetObjectLog()->Write("%s: Failed to WriteConfigFile in BeginConfigFile.", ZX_LOC);
        return 0;
    }
    return 1;
}

int UpdateConfigFile(void*, const std::vector<OperationRecord>& vecRecords, IManager* pMgr)
{
    return UpdateConfigFileOver(vecRecords, pMgr ? pMgr->GetFirst() : nullptr, pMgr);
}

int UpdateConfigFileOver(const std::vector<OperationRecord>& vecRecords, IDiskMgr* pLayout, IManager* pMgr)
{
    std::wstring strText;
    if (!BeginText(pLayout, &strText)) {
        GetObjectLog()->Write("%s: Failed to BeginConfigFile in UpdateConfigFile.", ZX_LOC);
        return 0;
    }
    for (size_t i = 0; i < vecRecords.size(); ++i) {
        std::wstring strLine;
        std::wstring strWhy;
        if (!HandoffRecordLine(pMgr, vecRecords[i], &strLine, &strWhy)) {
            GetObjectLog()->Write("%s: Record %d cannot be written to the hand-off file: %ls.", ZX_LOC,
                                  static_cast<int>(i), strWhy.c_str());
            return 0;
        }
        strText += strLine + L"\r\n";
    }
    if (!WriteHandoffBytes(strText, true)) {
        GetObjectLog()->Write("%s: Failed to WriteConfigFile in UpdateConfigFile.", ZX_LOC);
        return 0;
    }
    return 1;
}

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

// The fields of each type's operation line after "Operation" and
// "DiskIndex" are written by the builder its row names, beside the row in its
// row file (row*.cpp), with the keys the reader must find.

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

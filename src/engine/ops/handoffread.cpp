// Reading the hand-off file back: the operation lines from the pointer on,
// the pointer and disk lines rewritten after a resume, and the check that the
// disks named in the file are the disks present now. Every rewrite replaces
// the file in one step (a new file flushed and renamed over the old one).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <map>
#include <set>

#include "engine/core/snaplookup.h"
#include "engine/ops/handoff.h"
#include "engine/ops/optrows.h"
#include "engine/ops/winfolderfiles.h"
#include "engine/report/logfile.h"
#include "engine/winsvc/sys.h"
#include "ondisk/utf16le.h"
#include "platform/plainfile.h"

namespace {

bool HrSameNoCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

// A signed decimal number without leading '+', within [nMin, nMax].
bool HrNumber(const std::wstring& str, int64_t nMin, int64_t nMax, int64_t* pOut)
{
    if (str.empty() || str.size() > 20)
        return false;
    size_t i = 0;
    bool bNeg = false;
    if (str[0] == L'-') {
        bNeg = true;
        i = 1;
        if (str.size() == 1)
            return false;
    }
    unsigned long long n = 0;
    for (; i < str.size(); ++i) {
        if (str[i] < L'0' || str[i] > L'9')
            return false;
        const unsigned d = static_cast<unsigned>(str[i] - L'0');
        if (n > (~0ull - d) / 10)
            return false;
        n = n * 10 + d;
    }
    if (bNeg) {
        if (n > static_cast<unsigned long long>(INT64_MAX) + 1ull)
            return false;
        const int64_t v = n == static_cast<unsigned long long>(INT64_MAX) + 1ull ? INT64_MIN : -static_cast<int64_t>(n);
        if (v < nMin)
            return false;
        *pOut = v;
        return true;
    }
    if (nMax >= 0 && n > static_cast<unsigned long long>(nMax)) {
        // 64-bit unsigned fields (Serial, exClusterSize) pass nMax = -1.
        return false;
    }
    *pOut = static_cast<int64_t>(n);
    return true;
}

// The fields of one line: (key, value) in order. False, with the reason, for
// a field without "=", a field over the limit or a repeated key. Text after
// the last ';' is not a field.
bool HrFields(const std::wstring& strLine, std::vector<std::pair<std::wstring, std::wstring>>* pFields,
              std::wstring* pWhy)
{
    std::set<std::wstring> seen;
    size_t nPos = 0;
    for (;;) {
        const size_t nEnd = strLine.find(L';', nPos);
        if (nEnd == std::wstring::npos)
            return true;
        const std::wstring strField = strLine.substr(nPos, nEnd - nPos);
        nPos = nEnd + 1;
        if (strField.size() > kHandoffFieldChars) {
            *pWhy = L"a field is longer than " + std::to_wstring(kHandoffFieldChars) + L" characters";
            return false;
        }
        const size_t nEq = strField.find(L'=');
        if (nEq == std::wstring::npos) {
            *pWhy = L"a field has no '='";
            return false;
        }
        std::wstring strKey = strField.substr(0, nEq);
        // Partition items of a disk copy repeat their keys, one set per item.
        static const std::set<std::wstring> s_itemKeys = {L"SS", L"NSS", L"NTS", L"IP", L"ESP",
                                                          L"ACTEX", L"SYSEX", L"BOOTEX", L"DL"};
        if (!s_itemKeys.count(strKey) && !seen.insert(strKey).second) {
            *pWhy = L"the key " + strKey + L" stands twice on one line";
            return false;
        }
        pFields->emplace_back(std::move(strKey), strField.substr(nEq + 1));
    }
}

struct HrIntField {
    const wchar_t* pszKey;
    int32_t ConfigOperation::*pMember;
};
struct HrWideField {
    const wchar_t* pszKey;
    int64_t ConfigOperation::*pMember;
};

constexpr int64_t kHrMin32 = INT32_MIN;
constexpr int64_t kHrMax32 = INT32_MAX;

bool HrReadDiskItems(const std::vector<std::wstring>& lines, const std::wstring& strPrefix,
                     std::vector<ConfigDiskItem>* pItems);

// Where the first line that begins with the prefix starts; npos for none.
size_t HrFindLineStart(const std::wstring& strText, const wchar_t* pszPrefix)
{
    const std::wstring strPrefix = pszPrefix;
    if (strText.compare(0, strPrefix.size(), strPrefix) == 0)
        return 0;
    const size_t n = strText.find(L"\n" + strPrefix);
    return n == std::wstring::npos ? n : n + 1;
}

}  // namespace

std::vector<std::wstring> HandoffSplitLines(const std::wstring& strText, bool* pTooLong)
{
    std::vector<std::wstring> lines;
    *pTooLong = false;
    size_t nPos = 0;
    while (nPos < strText.size()) {
        std::wstring strLine;
        while (nPos < strText.size() && strLine.size() < kHandoffLineChars) {
            const wchar_t ch = strText[nPos++];
            strLine += ch;
            if (ch == L'\n')
                break;
        }
        if (strLine.size() >= kHandoffLineChars && strLine.back() != L'\n')
            *pTooLong = true;
        if (!strLine.empty() && strLine[0] == 0xFEFF)
            strLine.erase(0, 1);
        if (strLine.size() >= 2 && strLine[strLine.size() - 2] == L'\r' && strLine.back() == L'\n')
            strLine.resize(strLine.size() - 2);
        lines.push_back(strLine);
    }
    return lines;
}

namespace {

// Far more than the longest file the writer makes (every line at its limit).
constexpr uint64_t kHandoffReadLimit = 64ull << 20;

}  // namespace

CConfigMgr::CConfigMgr(IManager* pMgr) : m_pMgr(pMgr)
{
    if (!HandoffFilePath(&m_strPath)) {
        GetObjectLog()->Write("%s: Failed to GetSystemWindowsDirectory in CConfigMgr.", ZX_LOC);
        return;
    }
    const WinFolderFileState state = WinFolderFileStateOf(m_strPath);
    m_bOpen = state == WinFolderFileState::Present;
    m_bUnreadable = state == WinFolderFileState::CannotTell;
    if (m_bOpen)
        Parse(pMgr);
}

CConfigMgr::~CConfigMgr() = default;

bool CConfigMgr::ReadText(std::wstring* pText)
{
    if (!m_bOpen)
        return false;
    std::vector<uint8_t> bytes;
    if (!WinFolderReadFile(m_strPath, &bytes, kHandoffReadLimit) || bytes.empty())
        return false;
    // An odd byte count is a file cut inside a character.
    if (bytes.size() % 2)
        return false;
    *pText = Utf16LeDecode(bytes.data(), bytes.size());
    return true;
}

bool CConfigMgr::ReplaceText(const std::wstring& strText)
{
    return WinFolderWriteFile(m_strPath, Utf16LeEncode(strText));
}

int32_t CConfigMgr::ReadPointer()
{
    std::wstring strText;
    if (!ReadText(&strText))
        return 0;
    bool bTooLong = false;
    std::vector<std::wstring> lines = HandoffSplitLines(strText, &bTooLong);
    if (lines.empty())
        return 0;
    std::wstring strLine = lines[0];
    const size_t nSemi = strLine.find(L';');
    if (nSemi == std::wstring::npos)
        return 0;
    strLine.resize(nSemi);
    const size_t nEq = strLine.find(L'=');
    if (nEq == std::wstring::npos) {
        GetObjectLog()->Write("%s: Failed to _tcsstr '='.", ZX_LOC);
        return 0;
    }
    if (strLine.compare(0, nEq, L"Pointer") != 0)
        return 0;
    int64_t v = 0;
    if (!HrNumber(strLine.substr(nEq + 1), 0, kHrMax32, &v))
        return 0;
    return static_cast<int32_t>(v);
}

void CConfigMgr::Parse(IManager* pMgr)
{
    IDiskMgr* pFirst = pMgr ? pMgr->GetFirst() : nullptr;
    for (IDisk* pDisk = pFirst ? pFirst->GetFirstDisk() : nullptr; pDisk; pDisk = pFirst->GetNextDisk())
        if (!pDisk->IsRemovable() && !pDisk->IsDynamic() && !pDisk->IsOffline() &&
            HandoffDiskSign(pDisk, true) == L"00000000")
            GetObjectLog()->Write("%s the disk %d sign is zero.", ZX_LOC, pDisk->GetDiskIndex());

    auto fail = [&](const std::wstring& strWhy) {
        m_strParseError = strWhy;
        GetObjectLog()->Write("%s: The hand-off file is damaged: %ls.", ZX_LOC, strWhy.c_str());
        m_vecOps.clear();
        m_nParseResult = 0;
    };
    std::wstring strText;
    if (!ReadText(&strText)) {
        fail(L"it cannot be read, or it is cut inside a character");
        return;
    }
    if (strText.size() < 2 || strText.compare(strText.size() - 2, 2, L"\r\n") != 0) {
        fail(L"its last line is cut");
        return;
    }
    bool bTooLong = false;
    std::vector<std::wstring> lines = HandoffSplitLines(strText, &bTooLong);
    if (bTooLong) {
        fail(L"a line is longer than " + std::to_wstring(kHandoffLineChars) + L" characters");
        return;
    }
    // The header is exactly one field: a pointer that is a number from 0.
    int64_t nHeader = -1;
    if (lines.empty() || lines[0].compare(0, 8, L"Pointer=") != 0 || lines[0].back() != L';' ||
        !HrNumber(lines[0].substr(8, lines[0].size() - 9), 0, kHrMax32, &nHeader)) {
        fail(L"its header is not a pointer line");
        return;
    }
    const int32_t nPointer = static_cast<int32_t>(nHeader);
    int32_t nNumber = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].compare(0, 10, L"Operation=") != 0)
            continue;
        ++nNumber;
        if (nPointer == 0 || nNumber < nPointer)
            continue;
        auto pOp = std::make_unique<ConfigOperation>();
        pOp->LineNumber = nNumber;
        std::wstring strWhy;
        if (!ParseLine(lines[i], pOp.get(), &strWhy)) {
            fail(L"operation line " + std::to_wstring(nNumber) + L": " + strWhy);
            return;
        }
        m_vecOps.push_back(std::move(pOp));
    }
    if (nPointer > nNumber + 1) {
        fail(L"its pointer " + std::to_wstring(nPointer) + L" is past its " + std::to_wstring(nNumber) +
             L" operation lines");
        return;
    }
    m_nTotalCount = nNumber;
    m_nParseResult = 1;
}

bool CConfigMgr::ParseLine(const std::wstring& strLine, ConfigOperation* pOp, std::wstring* pWhy)
{
    std::vector<std::pair<std::wstring, std::wstring>> fields;
    if (!HrFields(strLine, &fields, pWhy))
        return false;
    static const HrIntField s_ints[] = {
        {L"Operation", &ConfigOperation::Operation},   {L"DiskIndex", &ConfigOperation::DiskIndex},
        {L"DestDiskIndex", &ConfigOperation::DestDiskIndex}, {L"IsPrimary", &ConfigOperation::IsPrimary},
        {L"FileSysType", &ConfigOperation::FileSysType}, {L"ClusterSize", &ConfigOperation::ClusterSize},
        {L"IsErase", &ConfigOperation::IsErase},       {L"IsHide", &ConfigOperation::IsHide},
        {L"Passes", &ConfigOperation::Passes},         {L"WipeMethod", &ConfigOperation::WipeMethod},
        {L"WipePart", &ConfigOperation::WipePart},     {L"ToNtfs", &ConfigOperation::ToNtfs},
        {L"IsSbys", &ConfigOperation::IsSbys},         {L"IsEqualSrc", &ConfigOperation::IsEqualSrc},
        {L"IsLogical", &ConfigOperation::IsLogical},   {L"PartCount", &ConfigOperation::PartCount},
        {L"PartType", &ConfigOperation::PartType},     {L"SSD", &ConfigOperation::SSD},
        {L"MOS", &ConfigOperation::MOS},               {L"MbrType", &ConfigOperation::MbrType},
        {L"IsMBR", &ConfigOperation::IsMBR},           {L"LIKE", &ConfigOperation::LIKE},
        {L"CLR", &ConfigOperation::CLR},               {L"ResizeType", &ConfigOperation::ResizeType},
        {L"GA", &ConfigOperation::GA},                 {L"AlignSector", &ConfigOperation::AlignSector},
        {L"AllAlign", &ConfigOperation::AllAlign},     {L"bRight", &ConfigOperation::bRight},
    };
    static const HrWideField s_wides[] = {
        {L"StartSector", &ConfigOperation::StartSector},
        {L"TotalSector", &ConfigOperation::TotalSector},
        {L"NewStartSector", &ConfigOperation::NewStartSector},
        {L"NewTotalSector", &ConfigOperation::NewTotalSector},
    };
    std::set<std::wstring> present;
    ConfigPartItem item;
    for (const auto& [strKey, strValue] : fields) {
        present.insert(strKey);
        auto bad = [&]() {
            *pWhy = L"the value of " + strKey + L" is not valid";
            return false;
        };
        int64_t v = 0;
        bool bTaken = false;
        for (const HrIntField& f : s_ints)
            if (strKey == f.pszKey) {
                if (!HrNumber(strValue, kHrMin32, kHrMax32, &v))
                    return bad();
                pOp->*f.pMember = static_cast<int32_t>(v);
                bTaken = true;
            }
        for (const HrWideField& f : s_wides)
            if (strKey == f.pszKey) {
                if (!HrNumber(strValue, INT64_MIN, INT64_MAX, &v))
                    return bad();
                pOp->*f.pMember = v;
                bTaken = true;
            }
        if (bTaken) {
            if (strKey == L"Operation" && OptTypeOf(static_cast<int32_t>(v)).bLineItems)
                pOp->Items = std::make_unique<std::vector<ConfigPartItem>>();
            continue;
        }
        if (strKey == L"Serial" || strKey == L"exClusterSize") {
            if (!HrNumber(strValue, 0, -1, &v))
                return bad();
            (strKey == L"Serial" ? pOp->Serial : pOp->exClusterSize) = static_cast<uint64_t>(v);
        } else if (strKey == L"DriveLetter") {
            if (strValue.size() != 1)
                return bad();
            pOp->DriveLetter = strValue[0];
        } else if (strKey == L"Label") {
            if (strValue.size() > kHandoffLabelChars) {
                *pWhy = L"the label is longer than " + std::to_wstring(kHandoffLabelChars) + L" characters";
                return false;
            }
            std::memset(pOp->Label, 0, sizeof(pOp->Label));
            for (size_t i = 0; i < strValue.size(); ++i)
                pOp->Label[i] = strValue[i];
        } else if (strKey == L"SS" || strKey == L"NSS" || strKey == L"NTS") {
            if (!pOp->Items || !HrNumber(strValue, INT64_MIN, INT64_MAX, &v))
                return bad();
            (strKey == L"SS" ? item.SS : strKey == L"NSS" ? item.NSS : item.NTS) = v;
        } else if (strKey == L"IP" || strKey == L"ESP" || strKey == L"ACTEX" || strKey == L"SYSEX" ||
                   strKey == L"BOOTEX") {
            if (!pOp->Items || !HrNumber(strValue, kHrMin32, kHrMax32, &v))
                return bad();
            const int32_t n = static_cast<int32_t>(v);
            if (strKey == L"IP")
                item.IP = n;
            else if (strKey == L"ESP")
                item.ESP = n;
            else if (strKey == L"ACTEX")
                item.ACTEX = n;
            else if (strKey == L"SYSEX")
                item.SYSEX = n;
            else
                item.BOOTEX = n;
        } else if (strKey == L"DL") {
            if (!pOp->Items || strValue.size() != 1)
                return bad();
            if (pOp->Items->size() >= kHandoffMaxItems) {
                *pWhy = L"a disk copy has more than " + std::to_wstring(kHandoffMaxItems) + L" partition items";
                return false;
            }
            item.DL = strValue[0];
            pOp->Items->push_back(item);
            item = ConfigPartItem();
        }
        // Keys of no field are skipped.
    }
    // The keys a line of its kind must hold, in its row's order.
    for (const wchar_t* pszKey : OptTypeOf(pOp->Operation).arrLineKeys) {
        if (!pszKey)
            break;
        if (!present.count(pszKey)) {
            *pWhy = std::wstring(L"the field ") + pszKey + L" is missing";
            return false;
        }
    }
    if (pOp->Items && static_cast<int32_t>(pOp->Items->size()) != pOp->PartCount) {
        *pWhy = L"the disk copy's item count does not match PartCount";
        return false;
    }
    return true;
}

ConfigOperation* CConfigMgr::GetOperationItem(int32_t nIndex)
{
    if (nIndex < 0 || nIndex >= static_cast<int32_t>(m_vecOps.size()))
        return nullptr;
    return m_vecOps[static_cast<size_t>(nIndex)].get();
}

// Index of the first parsed operation that touches the running system's boot
// partition, or the parsed count when none does.
int32_t CConfigMgr::BootTouchIndex(IManager* pMgr, bool* pHasBoot)
{
    IPart* pBoot = pMgr && pMgr->GetFirst() ? FindBootPart(pMgr->GetFirst()) : nullptr;
    *pHasBoot = pBoot != nullptr;
    if (!pBoot || !pBoot->GetDisk())
        return GetParsedCount();
    const int32_t nDisk = pBoot->GetDisk()->GetDiskIndex();
    const int64_t nStart = pBoot->GetStartSector();
    for (int32_t i = 0; i < GetParsedCount(); ++i) {
        const ConfigOperation& op = *m_vecOps[static_cast<size_t>(i)];
        const OptTypeRow& row = OptTypeOf(op.Operation);
        if (row.pfnLineTouches ? row.pfnLineTouches(op, nDisk, nStart)
                               : (op.DiskIndex == nDisk && op.StartSector == nStart))
            return i;
    }
    return GetParsedCount();
}

int32_t CConfigMgr::GetLoadCount(IManager* pMgr)
{
    if (m_vecOps.empty())
        return 0;
    if (GetObjectSys()->IsWinPE())
        return GetParsedCount();
    bool bHasBoot = false;
    const int32_t nTouch = BootTouchIndex(pMgr, &bHasBoot);
    if (!bHasBoot)
        return GetParsedCount();
    return nTouch == 0 ? 1 : nTouch;
}

int CConfigMgr::WritePointer(int32_t nValue)
{
    std::wstring strText;
    if (!ReadText(&strText)) {
        GetObjectLog()->Write("%s: Failed to FileIO::Read in WritePointer.", ZX_LOC);
        return 0;
    }
    const size_t nDisk = HrFindLineStart(strText, L"DiskIndex=");
    if (nDisk == std::wstring::npos) {
        GetObjectLog()->Write("%s: Failed to _tcsstr 'DiskIndex=' in WritePointer.", ZX_LOC);
        return 0;
    }
    if (!ReplaceText(L"Pointer=" + std::to_wstring(nValue) + L";\r\n" + strText.substr(nDisk))) {
        GetObjectLog()->Write("%s: Failed to FileIO::Write.", ZX_LOC);
        return 0;
    }
    return 1;
}

int CConfigMgr::RewriteHeader(IDiskMgr* pSnapshot, int32_t nPointer)
{
    std::wstring strText;
    if (!ReadText(&strText)) {
        GetObjectLog()->Write("%s: Failed to FileIO::Read.", ZX_LOC);
        return 0;
    }
    const size_t nOps = HrFindLineStart(strText, L"Operation=");
    if (HrFindLineStart(strText, L"DiskIndex=") == std::wstring::npos || nOps == std::wstring::npos) {
        GetObjectLog()->Write("%s: Failed to _tcsstr 'DiskIndex='.", ZX_LOC);
        return 0;
    }
    // Removable disks are left out as the first writing left them out: a
    // line of theirs could only ever match a fixed disk without identity.
    std::wstring strDisks;
    for (IDisk* pDisk = pSnapshot ? pSnapshot->GetFirstDisk() : nullptr; pDisk; pDisk = pSnapshot->GetNextDisk()) {
        if (pDisk->IsDynamic() || pDisk->IsOffline() || pDisk->IsRemovable())
            continue;
        std::wstring strLine = HandoffDiskLine(pDisk, true);
        const int32_t nFile = FileIndexOf(pDisk->GetDiskIndex());
        if (nFile != pDisk->GetDiskIndex())
            strLine = L"DiskIndex=" + std::to_wstring(nFile) + strLine.substr(strLine.find(L';'));
        strDisks += strLine;
    }
    if (strDisks.empty()) {
        GetObjectLog()->Write("%s: Failed to _BeginConfigFile.", ZX_LOC);
        return 0;
    }
    // The text between the header and the first operation line is replaced
    // whole; the operation lines are kept byte for byte.
    std::wstring strHeader;
    if (nPointer < 0) {
        const size_t nEol = strText.find(L"\r\n");
        strHeader = strText.substr(0, nEol == std::wstring::npos ? 0 : nEol + 2);
    } else {
        strHeader = L"Pointer=" + std::to_wstring(nPointer) + L";\r\n";
    }
    if (!ReplaceText(strHeader + strDisks + strText.substr(nOps))) {
        GetObjectLog()->Write("%s: Failed to FileIO::Write.", ZX_LOC);
        return 0;
    }
    return 1;
}

int32_t CConfigMgr::FileIndexOf(int32_t nPresent) const
{
    for (const auto& [nFile, nCur] : m_vecDiskMap)
        if (nCur == nPresent)
            return nFile;
    return nPresent;
}

int CConfigMgr::UpdateHeader(IManager* pMgr)
{
    return RewriteHeader(pMgr ? pMgr->GetLast() : nullptr, -1);
}

int CConfigMgr::UpdatePointer(IManager* pMgr)
{
    bool bHasBoot = false;
    const int32_t nTouch = BootTouchIndex(pMgr, &bHasBoot);
    if (!bHasBoot) {
        GetObjectLog()->Write("%s: Failed to _GetBootPart in UpdatePointer.", ZX_LOC);
        WritePointer(0);
        return 0;
    }
    if (m_vecOps.empty())
        return 1;
    const int32_t p = ReadPointer();
    int32_t nNew = 0;
    if (nTouch == 0)
        nNew = GetParsedCount() > 1 ? p + 1 : 0;
    else if (nTouch < GetParsedCount())
        nNew = p + nTouch;
    return WritePointer(nNew);
}

int CConfigMgr::UpdateHeaderAndPointer(IManager* pMgr)
{
    if (!UpdateHeader(pMgr)) {
        GetObjectLog()->Write("%s: Failed to UpdateHeader.", ZX_LOC);
        return 0;
    }
    if (!UpdatePointer(pMgr)) {
        GetObjectLog()->Write("%s: Failed to UpdatePointer.", ZX_LOC);
        return 0;
    }
    return 1;
}

bool CConfigMgr::ReadDiskItems(std::vector<ConfigDiskItem>* pItems)
{
    std::wstring strText;
    if (!ReadText(&strText))
        return true;  // no file: no disk lines
    bool bTooLong = false;
    return HrReadDiskItems(HandoffSplitLines(strText, &bTooLong), L"", pItems);
}

bool CConfigMgr::ReadNextDiskItems(std::vector<ConfigDiskItem>* pItems)
{
    std::vector<std::wstring> lines;
    if (!ReadRunBlock(&lines))
        return true;
    return HrReadDiskItems(lines, L"Next", pItems);
}

namespace {

bool HrReadDiskItems(const std::vector<std::wstring>& lines, const std::wstring& strPrefix,
                     std::vector<ConfigDiskItem>* pItems)
{
    for (const std::wstring& strFull : lines) {
        if (strFull.compare(0, strPrefix.size() + 10, strPrefix + L"DiskIndex=") != 0)
            continue;
        const std::wstring strLine = strFull.substr(strPrefix.size());
        std::vector<std::pair<std::wstring, std::wstring>> fields;
        std::wstring strWhy;
        if (!HrFields(strLine, &fields, &strWhy)) {
            GetObjectLog()->Write("%s: Failed to _tcsstr '='.", ZX_LOC);
            return false;
        }
        ConfigDiskItem item;
        bool bIndex = false;
        bool bCount = false;
        bool bSign = false;
        for (const auto& [strKey, strValue] : fields) {
            int64_t v = 0;
            if (strKey == L"DiskIndex" || strKey == L"PartitionCount") {
                if (!HrNumber(strValue, 0, kHrMax32, &v))
                    return false;
                (strKey == L"DiskIndex" ? item.nIndex : item.nPartCount) = static_cast<int32_t>(v);
                (strKey == L"DiskIndex" ? bIndex : bCount) = true;
            } else if (strKey == L"DiskSign") {
                if (strValue.size() > kHandoffSignChars)
                    return false;
                item.strSign = strValue;
                bSign = true;
            } else if (strKey == L"DiskGuid") {
                if (strValue.size() != 32)
                    return false;
                item.strGuid = strValue;
            } else if (strKey == L"SerialNum") {
                if (strValue.size() > kHandoffSerialChars)
                    return false;
                item.strSerial = strValue;
            }
        }
        if (!bIndex || !bCount || !bSign)
            return false;
        pItems->push_back(item);
    }
    return true;
}

}  // namespace

int CheckConfig(CConfigMgr* pReader, IManager* pMgr, int bRemap)
{
    IDiskMgr* pLast = pMgr ? pMgr->GetLast() : nullptr;
    if (!pReader || !pLast)
        return 0;
    std::vector<ConfigDiskItem> vecSrc;
    for (IDisk* pDisk = pLast->GetFirstDisk(); pDisk; pDisk = pLast->GetNextDisk()) {
        if (pDisk->IsDynamic() || pDisk->IsOffline() || pDisk->IsRemovable())
            continue;
        ConfigDiskItem item;
        item.nIndex = pDisk->GetDiskIndex();
        item.nPartCount = HandoffTypedPartCount(pDisk);
        item.strSign = HandoffDiskSign(pDisk, true);
        item.strGuid = HandoffDiskGuid(pDisk);
        if (const wchar_t* psz = pDisk->GetSerialNumber())
            item.strSerial = psz;
        GetObjectLog()->Write("Src %d, %d, %ls, %ls", item.nIndex, item.nPartCount, item.strSign.c_str(),
                              item.strSerial.c_str());
        vecSrc.push_back(item);
    }
    std::vector<ConfigDiskItem> vecDest;
    if (!pReader->ReadDiskItems(&vecDest)) {
        GetObjectLog()->Write("%s: Failed to _tcsstr '='.", ZX_LOC);
        return 0;
    }
    for (const ConfigDiskItem& d : vecDest)
        GetObjectLog()->Write("Dest %d, %d, %ls, %ls", d.nIndex, d.nPartCount, d.strSign.c_str(), d.strSerial.c_str());
    std::vector<std::pair<int32_t, int32_t>> vecMap;
    std::set<int32_t> matchedFile;
    auto match = [&](const std::vector<ConfigDiskItem>& vecLines) {
        vecMap.clear();
        matchedFile.clear();
        if (GetObjectSys()->IsWinPE() && vecSrc.size() != vecLines.size()) {
            GetObjectLog()->Write("%s: SrcVtr.size() (%d) != DestVtr.size() (%d) in CheckConfig.", ZX_LOC,
                                  static_cast<int>(vecSrc.size()), static_cast<int>(vecLines.size()));
            return false;
        }
        for (const ConfigDiskItem& s : vecSrc) {
            int nFound = 0;
            int32_t nFileIndex = -1;
            for (const ConfigDiskItem& d : vecLines) {
                // The whole GUID where both sides have one; the short identity otherwise.
                const bool bSame = (!s.strGuid.empty() && !d.strGuid.empty()) ? HrSameNoCase(s.strGuid, d.strGuid)
                                                                               : HrSameNoCase(s.strSign, d.strSign);
                if (bSame && HrSameNoCase(s.strSerial, d.strSerial) && s.nPartCount == d.nPartCount) {
                    ++nFound;
                    nFileIndex = d.nIndex;
                    GetObjectLog()->Write("%s: repairItem last:%d, cur:%d", ZX_LOC, d.nIndex, s.nIndex);
                }
            }
            if (nFound != 1) {
                GetObjectLog()->Write("%s: Failed to CheckConfig. Find item:%d", ZX_LOC, nFound);
                return false;
            }
            if (!matchedFile.insert(nFileIndex).second) {
                GetObjectLog()->Write("%s: Failed to CheckConfig. Disk %d of the file matches two disks.", ZX_LOC,
                                      nFileIndex);
                return false;
            }
            if (nFileIndex != s.nIndex)
                vecMap.emplace_back(nFileIndex, s.nIndex);
        }
        return true;
    };
    if (!match(vecDest)) {
        // A record begun and cut before the pointer moved on left the disks
        // as its own disk lines say.
        std::vector<ConfigDiskItem> vecNext;
        const int32_t nRunning = pReader->GetRunning();
        if (nRunning == 0 || nRunning != pReader->ReadPointer() || !pReader->ReadNextDiskItems(&vecNext) ||
            vecNext.empty() || !match(vecNext))
            return 0;
        GetObjectLog()->Write("%s: The disks are as record %d left them.", ZX_LOC, nRunning);
    }
    pReader->SetDiskMap(vecMap);
    // Every disk an operation names must be one of the disks found again.
    for (int32_t i = 0; i < pReader->GetParsedCount(); ++i) {
        const ConfigOperation* pOp = pReader->GetOperationItem(i);
        const bool bDest = OptTypeOf(pOp->Operation).bLineDestDisk;
        if (!matchedFile.count(pOp->DiskIndex) || (bDest && !matchedFile.count(pOp->DestDiskIndex))) {
            GetObjectLog()->Write("%s: Failed to CheckConfig. Operation line %d names a disk that is not present.",
                                  ZX_LOC, pOp->LineNumber);
            return 0;
        }
    }
    if (bRemap) {
        auto translate = [&](int32_t n) {
            for (const auto& [nFile, nCur] : vecMap)
                if (nFile == n)
                    return nCur;
            return n;
        };
        for (int32_t i = 0; i < pReader->GetParsedCount(); ++i) {
            ConfigOperation* pOp = pReader->GetOperationItem(i);
            GetObjectLog()->Write("%s: before DiskIndex:%d, DestDiskIndex:%d", ZX_LOC, pOp->DiskIndex,
                                  pOp->DestDiskIndex);
            pOp->DiskIndex = translate(pOp->DiskIndex);
            pOp->DestDiskIndex = translate(pOp->DestDiskIndex);
            GetObjectLog()->Write("%s: after DiskIndex:%d, DestDiskIndex:%d", ZX_LOC, pOp->DiskIndex,
                                  pOp->DestDiskIndex);
        }
    }
    return 1;
}

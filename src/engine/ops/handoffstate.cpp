// The hand-off file's block of the record the boot-time runner has begun
// (handoff.h, CConfigMgr "the record the runner has begun"): written with the
// pointer in one replacement before the record runs, read back after a cut.
#include <algorithm>
#include <set>
#include <tuple>

#include "engine/core/snaplookup.h"
#include "engine/ops/handoff.h"
#include "engine/report/logfile.h"

namespace {

// The value of "key=" in a line of fields, empty when it has none.
std::wstring HsField(const std::wstring& strLine, const wchar_t* pszKey)
{
    const std::wstring strKey = std::wstring(pszKey) + L"=";
    size_t nAt = 0;
    while (nAt < strLine.size()) {
        const size_t nEnd = strLine.find(L';', nAt);
        if (nEnd == std::wstring::npos)
            break;
        if (strLine.compare(nAt, strKey.size(), strKey) == 0)
            return strLine.substr(nAt + strKey.size(), nEnd - nAt - strKey.size());
        nAt = nEnd + 1;
    }
    return std::wstring();
}

bool HsNumber(const std::wstring& str, int64_t* pOut)
{
    if (str.empty() || str.size() > 19)
        return false;
    int64_t n = 0;
    for (wchar_t ch : str) {
        if (ch < L'0' || ch > L'9')
            return false;
        n = n * 10 + (ch - L'0');
    }
    *pOut = n;
    return true;
}

// "start+sectors".
bool HsExtent(const std::wstring& str, int64_t* pStart, int64_t* pSectors)
{
    const size_t nPlus = str.find(L'+');
    return nPlus != std::wstring::npos && HsNumber(str.substr(0, nPlus), pStart) &&
           HsNumber(str.substr(nPlus + 1), pSectors);
}

// The entries of the fixed disks, by present disk number.
std::set<std::tuple<int32_t, int64_t, int64_t>> HsEntries(IDiskMgr* pLayout)
{
    std::set<std::tuple<int32_t, int64_t, int64_t>> entries;
    for (IDisk* pDisk = pLayout ? pLayout->GetFirstDisk() : nullptr; pDisk; pDisk = pLayout->GetNextDisk()) {
        if (pDisk->IsDynamic() || pDisk->IsOffline() || pDisk->IsRemovable())
            continue;
        IPartMgr* pMgr = pDisk->GetPartMgr();
        for (IPart* p = pMgr ? pMgr->GetFirstPart() : nullptr; p; p = pMgr->GetNextPart())
            if (p->GetSystemId() != 0)
                entries.emplace(pDisk->GetDiskIndex(), p->GetStartSector(), p->GetEntryTotalSector());
    }
    return entries;
}

}  // namespace

bool CConfigMgr::ReadRunBlock(std::vector<std::wstring>* pLines)
{
    std::wstring strText;
    if (!ReadText(&strText))
        return false;
    bool bTooLong = false;
    const std::vector<std::wstring> lines = HandoffSplitLines(strText, &bTooLong);
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].compare(0, 10, L"DiskIndex=") == 0 || lines[i].compare(0, 10, L"Operation=") == 0)
            break;
        pLines->push_back(lines[i]);
    }
    return true;
}

int32_t CConfigMgr::GetRunning()
{
    std::vector<std::wstring> lines;
    if (!ReadRunBlock(&lines))
        return 0;
    for (const std::wstring& strLine : lines) {
        int64_t n = 0;
        if (strLine.compare(0, 8, L"Running=") == 0 && HsNumber(HsField(strLine, L"Running"), &n) && n <= INT32_MAX)
            return static_cast<int32_t>(n);
    }
    return 0;
}

bool CConfigMgr::ReadRunChanges(std::vector<HandoffRunChange>* pChanges)
{
    std::vector<std::wstring> lines;
    if (!ReadRunBlock(&lines))
        return false;
    for (const std::wstring& strLine : lines) {
        if (strLine.compare(0, 7, L"Change=") != 0)
            continue;
        HandoffRunChange c;
        int64_t nDisk = 0;
        const std::wstring strBefore = HsField(strLine, L"Before");
        const std::wstring strAfter = HsField(strLine, L"After");
        c.bAfter = !strAfter.empty();
        if (!HsNumber(HsField(strLine, L"Change"), &nDisk) || nDisk > INT32_MAX || strBefore.empty() == strAfter.empty() ||
            !HsExtent(c.bAfter ? strAfter : strBefore, &c.nStart, &c.nSectors))
            return false;
        c.nDisk = static_cast<int32_t>(nDisk);
        pChanges->push_back(c);
    }
    return true;
}

int CConfigMgr::WriteRunState(int32_t nLine, const std::vector<HandoffRunChange>& changes, IDiskMgr* pAfter)
{
    std::wstring strText;
    if (!ReadText(&strText))
        return 0;
    const size_t nEol = strText.find(L"\r\n");
    size_t nDisks = strText.find(L"\nDiskIndex=");
    if (nEol == std::wstring::npos || nDisks == std::wstring::npos)
        return 0;
    ++nDisks;
    std::wstring strBlock = L"Running=" + std::to_wstring(nLine) + L";\r\n";
    for (const HandoffRunChange& c : changes)
        strBlock += L"Change=" + std::to_wstring(c.nDisk) + (c.bAfter ? L";After=" : L";Before=") +
                    std::to_wstring(c.nStart) + L"+" + std::to_wstring(c.nSectors) + L";\r\n";
    for (IDisk* pDisk = pAfter ? pAfter->GetFirstDisk() : nullptr; pDisk; pDisk = pAfter->GetNextDisk()) {
        if (pDisk->IsDynamic() || pDisk->IsOffline() || pDisk->IsRemovable())
            continue;
        std::wstring strLine = HandoffDiskLine(pDisk, true);
        const int32_t nFile = FileIndexOf(pDisk->GetDiskIndex());
        strLine = L"NextDiskIndex=" + std::to_wstring(nFile) + strLine.substr(strLine.find(L';'));
        if (strLine.size() > kHandoffLineChars)
            return 0;
        strBlock += strLine;
    }
    // The header and the disk lines on are kept as they are.
    if (!ReplaceText(strText.substr(0, nEol + 2) + strBlock + strText.substr(nDisks))) {
        GetObjectLog()->Write("%s: The begun record could not be noted in the hand-off file.", ZX_LOC);
        return 0;
    }
    return 1;
}

int32_t CConfigMgr::PresentIndexOf(int32_t nFile) const
{
    for (const auto& [nFileIndex, nCur] : m_vecDiskMap)
        if (nFileIndex == nFile)
            return nCur;
    return nFile;
}

std::vector<HandoffRunChange> HandoffLayoutChanges(IDiskMgr* pBefore, IDiskMgr* pAfter, const CConfigMgr& reader)
{
    const auto before = HsEntries(pBefore);
    const auto after = HsEntries(pAfter);
    std::vector<HandoffRunChange> changes;
    for (const auto& e : before)
        if (!after.count(e))
            changes.push_back({reader.FileIndexOf(std::get<0>(e)), false, std::get<1>(e), std::get<2>(e)});
    for (const auto& e : after)
        if (!before.count(e))
            changes.push_back({reader.FileIndexOf(std::get<0>(e)), true, std::get<1>(e), std::get<2>(e)});
    return changes;
}

bool HandoffChangesHold(const std::vector<HandoffRunChange>& changes, IDiskMgr* pNow, const CConfigMgr& reader)
{
    if (changes.empty())
        return false;
    const auto now = HsEntries(pNow);
    return std::all_of(changes.begin(), changes.end(), [&](const HandoffRunChange& c) {
        return now.count({reader.PresentIndexOf(c.nDisk), c.nStart, c.nSectors}) == (c.bAfter ? 1u : 0u);
    });
}

#include "uimodel/shredplan.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <deque>

namespace uim {

namespace {

constexpr wchar_t kShredAlphabet[] = L"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr size_t kShredAlphabetSize = 62;

struct ShredMethodRow {
    int32_t nMethod;
    int nPasses;
    const wchar_t* pszLabel;
};
constexpr ShredMethodRow kShredMethods[] = {
    {Wipe_Zeros, 1, L"zero"},
    {Wipe_Random, 1, L"rad"},
    {Wipe_DoD, 7, L"dod"},
    {Wipe_Gutmann, 35, L"gut"},
};

const ShredMethodRow* FindShredMethod(int32_t nMethod)
{
    for (const ShredMethodRow& r : kShredMethods)
        if (r.nMethod == nMethod)
            return &r;
    return nullptr;
}

// The path's components, upper-cased, with "." and ".." taken out; a
// "\\?\" or "\\.\" prefix and "/" read as the system reads them.
std::vector<std::wstring> ShredComponents(const std::wstring& strPath)
{
    std::wstring s = strPath;
    std::replace(s.begin(), s.end(), L'/', L'\\');
    if (s.rfind(L"\\\\?\\", 0) == 0 || s.rfind(L"\\\\.\\", 0) == 0)
        s.erase(0, 4);
    std::vector<std::wstring> parts;
    size_t b = 0;
    while (b <= s.size()) {
        size_t e = s.find(L'\\', b);
        if (e == std::wstring::npos)
            e = s.size();
        std::wstring part = s.substr(b, e - b);
        b = e + 1;
        if (part.empty() || part == L".")
            continue;
        if (part == L"..") {
            if (parts.size() > 1)
                parts.pop_back();
            continue;
        }
        for (wchar_t& c : part)
            c = static_cast<wchar_t>(std::towupper(c));
        parts.push_back(part);
    }
    return parts;
}

bool StartsWithParts(const std::vector<std::wstring>& a, const std::vector<std::wstring>& prefix)
{
    return prefix.size() <= a.size() && std::equal(prefix.begin(), prefix.end(), a.begin());
}

std::wstring WithoutTrailingSeparators(std::wstring s)
{
    while (s.size() > 1 && (s.back() == L'\\' || s.back() == L'/'))
        s.pop_back();
    return s;
}

// The top component of a relative entry is one the volume keeps for itself.
bool IsVolumeOwnEntry(const std::wstring& strRel)
{
    const std::vector<std::wstring> parts = ShredComponents(strRel);
    return !parts.empty() && (parts[0] == L"SYSTEM VOLUME INFORMATION" || parts[0] == L"$RECYCLE.BIN");
}

} // namespace

int ShredPasses(int32_t nMethod)
{
    const ShredMethodRow* p = FindShredMethod(nMethod);
    return p ? p->nPasses : 0;
}

const wchar_t* ShredUsageLabel(int32_t nMethod)
{
    const ShredMethodRow* p = FindShredMethod(nMethod);
    return p ? p->pszLabel : L"";
}

uint64_t ShredPlannedBytes(uint64_t nSize, int32_t nMethod)
{
    return nSize * static_cast<uint64_t>(ShredPasses(nMethod));
}

int ShredProgressPercent(uint64_t nWritten, uint64_t nPlanned)
{
    if (nPlanned == 0)
        return 100;
    const double p = static_cast<double>(nWritten) / static_cast<double>(nPlanned) * 100.0 * 0.95;
    return p >= 95.0 ? 95 : static_cast<int>(p);
}

std::vector<uint64_t> ShredWrites(uint64_t nSize)
{
    if (nSize <= kShredBlockBytes)
        return {nSize};
    std::vector<uint64_t> v(nSize / kShredBlockBytes, kShredBlockBytes);
    if (nSize % kShredBlockBytes)
        v.push_back(nSize % kShredBlockBytes);
    return v;
}

bool CShredFill::Fill(int32_t nMethod, int32_t nPass, uint8_t* p, size_t n)
{
    // The empty file's pass has no buffer at all.
    if (n == 0)
        return ShredPasses(nMethod) != 0;
    switch (ShredPasses(nMethod) ? nMethod : Wipe_None) {
    case Wipe_Zeros:
        std::memset(p, 0, n);
        return true;
    case Wipe_Random:
    case Wipe_DoD:
        m_rng.Fill(p, n);
        return true;
    case Wipe_Gutmann: {
        uint8_t pattern[3];
        if (!GutmannPattern(nPass, pattern)) {
            m_rng.Fill(p, n);
            return true;
        }
        for (size_t i = 0; i < n; ++i)
            p[i] = pattern[i % 3];
        return true;
    }
    default:
        return false;
    }
}

std::wstring CShredFill::RandomName(size_t n)
{
    std::wstring s;
    s.reserve(n);
    // Bytes of 248 and above are dropped so that every character is as likely.
    uint8_t buf[64];
    while (s.size() < n) {
        m_rng.Fill(buf, sizeof(buf));
        for (uint8_t b : buf) {
            if (b >= 4 * kShredAlphabetSize)
                continue;
            s.push_back(kShredAlphabet[b % kShredAlphabetSize]);
            if (s.size() == n)
                break;
        }
    }
    return s;
}

ShredResult OverwriteForShred(IShredFile& file, int32_t nMethod, CShredFill& fill, const std::atomic<bool>& bCancel,
                              std::atomic<uint64_t>& nWritten)
{
    const int nPasses = ShredPasses(nMethod);
    if (nPasses == 0)
        return ShredRes_Failed;
    std::vector<uint8_t> buf;
    for (int32_t nPass = 1; nPass <= nPasses; ++nPass) {
        if (!file.Open())
            return ShredRes_Failed;
        uint64_t nSize = 0;
        if (!file.GetSize(&nSize)) {
            file.Close();
            return ShredRes_Failed;
        }
        const size_t nBuf = static_cast<size_t>(std::min(nSize, kShredBlockBytes));
        if (buf.size() < nBuf)
            buf.resize(nBuf);
        uint64_t nOffset = 0;
        for (uint64_t nLength : ShredWrites(nSize)) {
            if (nSize > kShredBlockBytes && bCancel.load()) {
                file.Close();
                return ShredRes_Cancelled;
            }
            fill.Fill(nMethod, nPass, buf.data(), static_cast<size_t>(nLength));
            if (!file.Write(nOffset, buf.data(), static_cast<size_t>(nLength))) {
                file.Close();
                return ShredRes_Failed;
            }
            nWritten += nLength;
            nOffset += nLength;
        }
        file.Close();
    }
    return ShredRes_Done;
}

std::vector<std::wstring> ShredRenameChain(const std::wstring& strPath, CShredFill& fill)
{
    const std::wstring s = WithoutTrailingSeparators(strPath);
    const size_t nCut = s.find_last_of(L"\\/");
    const std::wstring strFolder = nCut == std::wstring::npos ? L"" : s.substr(0, nCut + 1);
    std::wstring strName = nCut == std::wstring::npos ? s : s.substr(nCut + 1);
    std::vector<std::wstring> chain;
    if (strName.empty() || strName.back() == L':')
        return chain;
    for (int i = 0; i < kShredRenames; ++i) {
        std::wstring strNew;
        do
            strNew = fill.RandomName(strName.size());
        while (strNew == strName);
        strName = strNew;
        chain.push_back(strFolder + strName);
    }
    return chain;
}

bool ListShredTree(const std::wstring& strRoot, const ShredLister& list, const std::atomic<bool>& bCancel,
                   std::vector<ShredEntry>& vecOut)
{
    vecOut.clear();
    std::wstring strBase = WithoutTrailingSeparators(strRoot);
    if (strBase.empty())
        return false;
    if (strBase.back() == L'\\')
        strBase.pop_back();
    std::deque<std::wstring> queue = {L"\\"};
    bool bRoot = true;
    while (!queue.empty()) {
        const std::wstring strRel = queue.front();
        queue.pop_front();
        std::vector<ShredEntry> children;
        const std::wstring strFolder = strBase + strRel;
        if (!list(strFolder, children)) {
            if (bRoot)
                return false;
            continue;  // its removal fails later and is counted then
        }
        bRoot = false;
        for (const ShredEntry& c : children) {
            if (bCancel.load())
                return false;
            if (c.strRel.empty() || c.strRel == L"." || c.strRel == L"..")
                continue;
            ShredEntry e{strRel + c.strRel + (c.bFolder ? L"\\" : L""), c.bFolder};
            if (e.bFolder)
                queue.push_back(e.strRel);
            vecOut.push_back(e);
        }
    }
    return true;
}

std::vector<ShredEntry> ShredOrder(const std::vector<ShredEntry>& vecListed)
{
    std::vector<ShredEntry> order;
    for (auto it = vecListed.rbegin(); it != vecListed.rend(); ++it)
        if (!IsVolumeOwnEntry(it->strRel))
            order.push_back(*it);
    return order;
}

bool ShredRemovesRoot(const std::wstring& strRoot)
{
    return ShredComponents(strRoot).size() >= 2;
}

ShredRunEnd DecideShredRunEnd(bool bRowsLeft, bool bCancelled, bool bWinPE, bool bCarried)
{
    ShredRunEnd e;
    e.bUsageEvent = !bWinPE;
    if (!bRowsLeft) {
        e.nStatus = 2;
        e.bCompletedRestart = bCarried && bWinPE;
        return e;
    }
    e.nStatus = 1;
    if (bWinPE || bCancelled)
        e.bHideBar = true;
    else
        e.bOfferNextStart = true;
    return e;
}

std::wstring ShredUsageText(int32_t nMethod, uint64_t nPlanned, int32_t nFiles, bool bCancelled)
{
    std::wstring s;
    const wchar_t* pszLabel = ShredUsageLabel(nMethod);
    if (*pszLabel)
        s += std::wstring(L"/") + pszLabel;
    s += L"/" + std::to_wstring(nPlanned);
    s += L"/" + std::to_wstring(nFiles);
    s += bCancelled ? L"/cancel1" : L"/cancel0";
    return s;
}

std::vector<std::wstring> ShredProtectedFolders(const std::wstring& strWindows,
                                                const std::vector<std::wstring>& vecUsers)
{
    const std::wstring strWin = WithoutTrailingSeparators(strWindows);
    const std::wstring strDrive = strWin.size() >= 2 && strWin[1] == L':' ? strWin.substr(0, 2) : L"";
    std::vector<std::wstring> v = {strWin};
    for (const wchar_t* psz : {L"\\Program Files", L"\\Program Files (x86)", L"\\Users", L"\\Windows\\System32",
                               L"\\Users\\Public", L"\\Users\\Public\\Desktop"})
        v.push_back(strDrive + psz);
    for (const std::wstring& strUser : vecUsers)
        if (!strUser.empty())
            v.push_back(strDrive + L"\\Users\\" + strUser + L"\\Desktop");
    return v;
}

ShredRelation RelateShredPath(const std::wstring& strPath, const std::wstring& strFolder)
{
    const std::vector<std::wstring> a = ShredComponents(strPath);
    const std::vector<std::wstring> f = ShredComponents(strFolder);
    if (a.empty() || f.empty())
        return ShredRel_None;
    if (a == f)
        return ShredRel_Same;
    if (StartsWithParts(a, f))
        return ShredRel_Inside;
    if (StartsWithParts(f, a))
        return ShredRel_Holds;
    return ShredRel_None;
}

bool IsShredRefused(const std::wstring& strPath, const std::vector<std::wstring>& vecProtected)
{
    for (const std::wstring& strFolder : vecProtected)
        if (RelateShredPath(strPath, strFolder) != ShredRel_None)
            return true;
    return false;
}

} // namespace uim

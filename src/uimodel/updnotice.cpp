#include "uimodel/updnotice.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "services/weblink.h"
#include "uimodel/htmlpage.h"
#include "uimodel/pagecalls.h"

namespace uim {

UpdateNoticeLang UpdateNoticeLanguage(const std::wstring& strCode)
{
    struct Row {
        const wchar_t* pszCode;
        const char* pszSection;
        const char* pszLink;
        int nLimit;
    };
    static const Row kRows[] = {
        {L"cn", "messagecn", "cn", 31},         {L"fr", "messagefr", "fr", 72},
        {L"de", "messagede", "de", 72},         {L"nl", "messagenl", "en", 72},
        {L"nl-be", "messagenl-be", "en", 72},   {L"es", "messagees", "es", 72},
        {L"it", "messageit", "it", 72},         {L"ja", "messagejp", "jp", 31},
        {L"pt-br", "messagept-br", "en", 72},   {L"tr", "messagetr", "en", 72},
        {L"zh-tw", "messagetw", "tw", 31},      {L"pl", "messagepl", "en", 72},
        {L"ar", "messagear", "en", 72},         {L"hu", "messagehu", "en", 72},
        {L"ru", "messageru", "en", 72},         {L"vi", "messagevi", "en", 72},
        {L"kr", "messagekr", "en", 72},         {L"ca", "messageca", "en", 72},
        {L"da", "messageda", "en", 72},
    };
    for (const Row& r : kRows)
        if (strCode == r.pszCode)
            return {r.pszSection, r.pszLink, r.nLimit, r.nLimit == 31};
    return {"messageen", "en", 72, false};
}

ReleaseNotes WrapReleaseNotes(const std::vector<std::wstring>& notes, int nLimit, bool bCharMode)
{
    ReleaseNotes out;
    const size_t nMax = nLimit > 0 ? static_cast<size_t>(nLimit) : 1;
    for (size_t i = 0; i < notes.size(); ++i) {
        std::wstring strItem = std::to_wstring(i + 1) + L".";
        std::wstring strRest = notes[i];
        while (strRest.size() > nMax) {
            size_t nCut = nMax;
            if (!bCharMode) {
                // The last blank within the limit, not the one the line starts with.
                const size_t nBlank = strRest.find_last_of(L' ', nMax - 1);
                if (nBlank != std::wstring::npos && nBlank > 0)
                    nCut = nBlank;
            }
            strItem += strRest.substr(0, nCut);
            strItem += L"\r\n";
            strRest.erase(0, nCut);
            out.nLines++;
        }
        strItem += strRest;
        strItem += L"\r\n\r\n";
        out.nLines += 2;
        out.strText += strItem;
    }
    if (!out.strText.empty())
        out.strText.resize(out.strText.size() - 4);
    return out;
}

bool ReleaseNotesNeedScroll(int nClientHeight, int nLines)
{
    return nClientHeight / 13 < nLines - 1;
}

std::wstring NewRelease::NumberText() const
{
    auto number = [](const std::wstring& str) { return std::to_wstring(std::wcstol(str.c_str(), nullptr, 10)); };
    return number(strMajor) + L"." + number(strMinor) + L"." + number(strThird);
}

std::wstring UpdateDownloadAddress(const std::wstring& strPage, const std::string& strLink,
                                   const std::wstring& strProgramVersion, const NewRelease& release)
{
    if (strPage.rfind(L"https://", 0) != 0 && strPage.rfind(L"http://", 0) != 0)
        return {};
    return strPage + L"?source=check-updates&lang=" + std::wstring(strLink.begin(), strLink.end()) + L"&ver=" +
           strProgramVersion + L"&latest=" + release.NumberText();
}

std::vector<std::pair<std::wstring, std::wstring>> NoRemindValues(bool bTicked, const NewRelease& release)
{
    if (!bTicked)
        return {{L"POPUPMESSAGE", L"1"}, {L"maj", L"0"}, {L"min", L"0"}, {L"thrid", L"0"}};
    return {{L"POPUPMESSAGE", L"0"},
            {L"maj", NewRelease::Kept(release.strMajor)},
            {L"min", NewRelease::Kept(release.strMinor)},
            {L"thrid", NewRelease::Kept(release.strThird)}};
}

std::wstring UpdatePageAddress(const std::wstring& strAddress, const std::wstring& strLang)
{
    const size_t nSlash = strAddress.rfind(L'/');
    if (strLang.empty() || strLang == L"en" || nSlash == std::wstring::npos)
        return strAddress;
    return strAddress.substr(0, nSlash + 1) + strLang + strAddress.substr(nSlash);
}

Pt NewsWindowPlace(int cxFullScreen, int cyFullScreen, int cxClient, int cyWindow)
{
    return Pt{cxFullScreen - cxClient - 4, cyFullScreen - cyWindow + 20};
}

Pt KeepLowerEdgeOnScreen(Pt pt, int cyWindow, int cyScreen)
{
    if (pt.y + cyWindow > cyScreen)
        pt.y = cyScreen - cyWindow;
    return Pt{pt.x, pt.y < 0 ? 0 : pt.y};
}

namespace {

uint32_t ReportU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint64_t ReportU64(const uint8_t* p)
{
    return static_cast<uint64_t>(ReportU32(p)) | static_cast<uint64_t>(ReportU32(p + 4)) << 32;
}

// Whole gibibytes, rounded half up from mebibytes.
uint64_t ReportGiB(uint64_t nBytes)
{
    return static_cast<uint64_t>(static_cast<double>(nBytes >> 20) / 1024.0 + 0.5);
}

} // namespace

Win11Findings ReadWin11Report(const uint8_t* pData, size_t nSize)
{
    uint8_t rec[kWin11ReportSize] = {};
    const size_t nRead = nSize < kWin11ReportSize ? nSize : kWin11ReportSize;
    if (nRead)
        std::memcpy(rec, pData, nRead);
    Win11Findings f;
    f.bValid = nRead >= kWin11ReportMinimum && ReportU32(rec) == kWin11ReportMagic;
    const uint8_t bits = rec[4];
    auto flag = [&](int nBit) { return std::wstring((bits >> nBit) & 1 ? L"1" : L"0"); };
    auto i32 = [&](size_t nAt) { return std::to_wstring(static_cast<int32_t>(ReportU32(rec + nAt))); };
    const bool bDw = (bits >> 4 & 1) && static_cast<int32_t>(ReportU32(rec + 24)) >= 12;
    f.bOs = (bits >> 1 & 1) != 0;
    f.strQuery = L"&disk_type=" + flag(5) + L"&cpu_arch=" + flag(2) + L"&os=" + flag(1) + L"&boot_type=" + flag(0) +
                 L"&tpm=" + flag(7) + L"&sec_boot=" + flag(6) + L"&cpu_comp=" + flag(3) + L"&cpu_core=" + i32(8) +
                 L"&cpu_log_core=" + i32(12) + L"&cpu_freq=" + i32(20) + L"&dw=" + (bDw ? L"1" : L"0") +
                 L"&disk_size=" + std::to_wstring(ReportGiB(ReportU64(rec + 36))) +
                 L"&mem_size=" + std::to_wstring(ReportGiB(ReportU64(rec + 28)));
    return f;
}

std::wstring Win11PageLanguage(const std::function<bool(const wchar_t*)>& isLanguage)
{
    if (isLanguage(L"zh-tw"))
        return L"tw";
    if (isLanguage(L"ja"))
        return L"jp";
    for (const wchar_t* psz : {L"de", L"fr", L"it", L"es", L"cn"})
        if (isLanguage(psz))
            return psz;
    return L"en";
}

std::wstring Win11PageAddress(const std::wstring& strFolder, Win11Page page, const std::wstring& strLang,
                              const std::wstring& strQuery)
{
    const wchar_t* pszPage = page == Win11Page::Before     ? L"inspect-pre.html"
                             : page == Win11Page::Checking ? L"inspect.html"
                                                           : L"inspect-complete.html";
    std::wstring str = strFolder + L"\\html\\Win11\\" + pszPage + L"?product=zx&lang=" + strLang;
    if (page == Win11Page::Results)
        str += strQuery;
    return str;
}

Win11Link DecideWin11Link(const std::wstring& strHref, const std::wstring& strPagesFolder, bool bOsFinding)
{
    switch (DecidePageUrl(strHref, bOsFinding)) {
    case PageUrlAction::BeginCheck: return {Win11LinkAction::BeginCheck, {}};
    case PageUrlAction::Nothing: return {Win11LinkAction::Nothing, {}};
    case PageUrlAction::ConvertDisk: return {Win11LinkAction::ConvertDisk, {}};
    case PageUrlAction::OpenWeb: return {Win11LinkAction::OpenWeb, strHref};
    case PageUrlAction::Refuse: break;
    }
    std::wstring strPage = ResolveLocalPage(strHref, strPagesFolder);
    if (!strPage.empty())
        return {Win11LinkAction::ShowPage, strPage};
    return {Win11LinkAction::Refuse, {}};
}

} // namespace uim

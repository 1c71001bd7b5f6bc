#include "uimodel/langchoice.h"

#include <cwchar>
#include <cwctype>

namespace uim {

std::optional<LangRecord> ParseLanguageEntry(const std::wstring& strValue)
{
    std::vector<std::wstring> fields;
    size_t nFrom = 0;
    while (fields.size() < 5) {
        const size_t nEnd = strValue.find(L';', nFrom);
        if (nEnd == std::wstring::npos)
            return std::nullopt;
        fields.push_back(strValue.substr(nFrom, nEnd - nFrom));
        nFrom = nEnd + 1;
    }
    LangRecord r;
    r.nId = static_cast<int>(std::wcstol(fields[0].c_str(), nullptr, 10));
    r.strName = fields[1].substr(0, 99);
    r.strPath = fields[2].substr(0, 255);
    r.strQuestion = fields[3].substr(0, 255);
    r.strFurther = fields[4].substr(0, 255);
    return r;
}

std::vector<LangRecord> ParseLanguageEntries(const std::vector<std::wstring>& values)
{
    std::vector<LangRecord> v;
    for (size_t i = 0; i < values.size() && i < 200; ++i) {
        if (values[i].empty())
            break;
        if (auto r = ParseLanguageEntry(values[i]))
            v.push_back(*r);
    }
    return v;
}

std::wstring LanguageBaseName(const std::wstring& strPath)
{
    const size_t nSlash = strPath.rfind(L'/');
    if (nSlash == std::wstring::npos)
        return L"";
    const std::wstring strBase = strPath.substr(nSlash + 1);
    if (strBase.empty())
        return L"";
    for (wchar_t c : strBase) {
        const bool bOk = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                         c == L'_' || c == L'-';
        if (!bOk)
            return L"";
    }
    return strBase;
}

int SystemLanguageId(uint16_t nLangId)
{
    const int nPrimary = nLangId & 0x3FF;
    const int nSub = nLangId >> 10;
    return (nPrimary == 4 && nSub == 1) ? 999 : nPrimary;
}

int CurrentLanguageId(const std::wstring& strLanguageValue)
{
    const size_t n = strLanguageValue.find(L';');
    if (n == std::wstring::npos)
        return 9;
    return static_cast<int>(std::wcstol(strLanguageValue.c_str() + n + 1, nullptr, 10));
}

std::wstring LanguageValue(const std::wstring& strBase, int nId)
{
    return L"lang\\" + strBase + L".txt;" + std::to_wstring(nId);
}

std::optional<size_t> StartupOfferIndex(const LangOfferInput& in, const std::vector<LangRecord>& records,
                                        const std::vector<bool>& abFilePresent)
{
    if (std::wcstol(in.strChanged.c_str(), nullptr, 10) != 0)
        return std::nullopt;
    const int nWanted = SystemLanguageId(in.nSystemLangId);
    if (nWanted == CurrentLanguageId(in.strLanguage))
        return std::nullopt;
    for (size_t i = 0; i < records.size(); ++i)
        if (i < abFilePresent.size() && abFilePresent[i] && records[i].nId == nWanted)
            return i;
    return std::nullopt;
}

} // namespace uim

#include "ondisk/shortname.h"

#include <cstring>

namespace {

// Characters a short name keeps besides letters and digits.
constexpr const char* kShortSpecials = "$%'-_@~`!(){}^#&";

std::string ShortPart(const std::wstring& str, size_t nMax)
{
    std::string strOut;
    for (wchar_t c : str) {
        if (c == L' ' || c == L'.')
            continue;
        const wchar_t u = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
        strOut += ShortNameCharOk(u) ? static_cast<char>(u) : '_';
        if (strOut.size() == nMax)
            break;
    }
    return strOut;
}

} // namespace

bool ShortNameCharOk(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
           (c < 0x80 && c != 0 && std::strchr(kShortSpecials, static_cast<char>(c)));
}

bool ShortNameExact(const std::wstring& strName, uint8_t abOut[11])
{
    const size_t nDot = strName.find(L'.');
    const std::wstring strBase = strName.substr(0, nDot);
    const std::wstring strExt = nDot == std::wstring::npos ? std::wstring() : strName.substr(nDot + 1);
    if (strBase.empty() || strBase.size() > 8 || strExt.size() > 3 || (nDot != std::wstring::npos && strExt.empty()))
        return false;
    for (wchar_t c : strBase + strExt)
        if (!ShortNameCharOk(c))
            return false;
    std::memset(abOut, ' ', 11);
    for (size_t i = 0; i < strBase.size(); ++i)
        abOut[i] = static_cast<uint8_t>(strBase[i]);
    for (size_t i = 0; i < strExt.size(); ++i)
        abOut[8 + i] = static_cast<uint8_t>(strExt[i]);
    return true;
}

bool ShortNameUpper(const std::wstring& strName, uint8_t abOut[11])
{
    std::wstring strUpper = strName;
    for (wchar_t& c : strUpper)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    return ShortNameExact(strUpper, abOut);
}

bool ShortNameMake(const std::wstring& strName, const std::function<bool(const uint8_t* pName)>& isTaken,
                   uint8_t abOut[11])
{
    const size_t nDot = strName.rfind(L'.');
    const bool bExt = nDot != std::wstring::npos && nDot > 0;
    std::string strBase = ShortPart(bExt ? strName.substr(0, nDot) : strName, 8);
    const std::string strExt = bExt ? ShortPart(strName.substr(nDot + 1), 3) : std::string();
    if (strBase.empty())
        strBase = "_";
    for (uint32_t n = 1; n < 1000000; ++n) {
        const std::string strTail = "~" + std::to_string(n);
        const std::string strCand = strBase.substr(0, 8 - strTail.size()) + strTail;
        std::memset(abOut, ' ', 11);
        std::memcpy(abOut, strCand.data(), strCand.size());
        std::memcpy(abOut + 8, strExt.data(), strExt.size());
        if (!isTaken(abOut))
            return true;
    }
    return false;
}

std::string ShortNameText(const uint8_t* pName)
{
    std::string str(reinterpret_cast<const char*>(pName), 8);
    str.erase(str.find_last_not_of(' ') + 1);
    std::string strExt(reinterpret_cast<const char*>(pName + 8), 3);
    strExt.erase(strExt.find_last_not_of(' ') + 1);
    return strExt.empty() ? str : str + "." + strExt;
}

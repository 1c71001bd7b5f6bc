#include "baselib/regsddl.h"

#include <cwchar>
#include <cwctype>
#include <vector>

namespace NQBASE_STATIC {

const wchar_t* const SDDL_ADMINISTRATORS_ALL_KEY_ACCESS = L"(A;CI;KA;;;BA)";

namespace {

std::wstring UpperText(std::wstring str)
{
    for (wchar_t& ch : str)
        ch = static_cast<wchar_t>(towupper(ch));
    return str;
}

// The six fields of one entry's text "type;flags;rights;object;inherited object;account".
std::vector<std::wstring> SddlEntryFields(const std::wstring& strEntry)
{
    std::vector<std::wstring> fields(1);
    for (wchar_t ch : strEntry) {
        if (ch == L';')
            fields.emplace_back();
        else
            fields.back() += ch;
    }
    return fields;
}

// Whether the rights text holds all key access: KA, GA, or the mask with all
// of KEY_ALL_ACCESS's bits (0xF003F).
bool SddlRightsAllKeyAccess(const std::wstring& strRights)
{
    if (strRights.compare(0, 2, L"0X") == 0) {
        unsigned long nMask = std::wcstoul(strRights.c_str() + 2, nullptr, 16);
        return (nMask & 0xF003Ful) == 0xF003Ful || (nMask & 0x10000000ul);
    }
    for (size_t i = 0; i + 1 < strRights.size(); i += 2) {
        const std::wstring strRight = strRights.substr(i, 2);
        if (strRight == L"KA" || strRight == L"GA")
            return true;
    }
    return false;
}

}  // namespace

bool SddlGrantsAdministratorsAllAccess(const std::wstring& strSddl)
{
    const std::wstring strText = UpperText(strSddl);
    size_t nOpen = strText.find(L'(');
    while (nOpen != std::wstring::npos) {
        const size_t nClose = strText.find(L')', nOpen);
        if (nClose == std::wstring::npos)
            break;
        const std::vector<std::wstring> fields = SddlEntryFields(strText.substr(nOpen + 1, nClose - nOpen - 1));
        // An inherit-only entry does not apply to the key itself.
        if (fields.size() == 6 && fields[0] == L"A" && fields[1].find(L"IO") == std::wstring::npos &&
            (fields[5] == L"BA" || fields[5] == L"S-1-5-32-544") && SddlRightsAllKeyAccess(fields[2]))
            return true;
        nOpen = strText.find(L'(', nClose);
    }
    return false;
}

std::wstring SddlWithAdministratorsAllAccess(const std::wstring& strSddl)
{
    if (SddlGrantsAdministratorsAllAccess(strSddl))
        return strSddl;
    const size_t nOpen = strSddl.find(L'(');
    if (nOpen == std::wstring::npos)
        return strSddl + SDDL_ADMINISTRATORS_ALL_KEY_ACCESS;
    return strSddl.substr(0, nOpen) + SDDL_ADMINISTRATORS_ALL_KEY_ACCESS + strSddl.substr(nOpen);
}

}  // namespace NQBASE_STATIC

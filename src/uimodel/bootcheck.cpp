#include "uimodel/bootcheck.h"

#include <algorithm>
#include <cwctype>

namespace uim {

std::wstring BootCheckLine(wchar_t chLetter, const std::wstring& strVolumeGuid)
{
    const std::wstring strPrefix = L"autocheck autochk /p \\??\\";
    const wchar_t chUpper = static_cast<wchar_t>(std::towupper(chLetter));
    if (chUpper >= L'A' && chUpper <= L'Z')
        return strPrefix + chUpper + L":";
    if (strVolumeGuid.empty())
        return L"";
    if (strVolumeGuid.front() == L'{')
        return strPrefix + L"Volume" + strVolumeGuid;
    return strPrefix + L"Volume{" + strVolumeGuid + L"}";
}

BootCheckEdit PutBootCheckFirst(const std::vector<std::wstring>& entries, const std::wstring& strLine)
{
    BootCheckEdit edit;
    edit.entries.push_back(strLine);
    for (const std::wstring& e : entries)
        if (e != strLine)
            edit.entries.push_back(e);
    const bool bFirst = !entries.empty() && entries.front() == strLine;
    const bool bOneCopy = std::count(entries.begin(), entries.end(), strLine) == 1;
    edit.bChanged = !(bFirst && bOneCopy);
    return edit;
}

} // namespace uim

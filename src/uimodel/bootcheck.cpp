#include "uimodel/bootcheck.h"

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

} // namespace uim

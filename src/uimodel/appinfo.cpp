#include "uimodel/appinfo.h"

#include "engine/lang/langfmt.h"

namespace uim {

namespace {

std::wstring InfoText(const wchar_t* pszKey)
{
    return GetObjectLang()->GetString(pszKey);
}

} // namespace

AppInfoMessage AppInfoFor(AppInfoUse eUse, const std::wstring& strArg)
{
    AppInfoMessage m;
    switch (eUse) {
    case AppInfoUse::NetworkFolder:
        m = {InfoText(L"0144"), InfoText(L"1836"), InfoText(L"1837"), true, false};
        break;
    case AppInfoUse::OnSource:
        m = {InfoText(L"0144"), InfoText(L"1887"), InfoText(L"1888"), true, false};
        break;
    case AppInfoUse::NoSpace:
    case AppInfoUse::RestoreNoSpace:
        m = {InfoText(L"0144"),
             FormatCheckedKey(L"1830", "s", L"There is not enough free space on %s for the chosen applications.",
                              strArg),
             InfoText(L"1831"), eUse == AppInfoUse::NoSpace, false};
        break;
    case AppInfoUse::UsbDisk:
        m = {InfoText(L"0144"), FormatCheckedKey(L"1834", "s", L"%s is on a removable USB disk.", strArg), InfoText(L"1835"),
             true, true};
        break;
    case AppInfoUse::ConfirmMove:
        m = {InfoText(L"1883"), InfoText(L"1881"), InfoText(L"1885"), true, true};
        break;
    case AppInfoUse::StopMove:
        m = {InfoText(L"1883"), InfoText(L"1895"), InfoText(L"1896"), true, true};
        break;
    case AppInfoUse::TimeRange:
        m = {InfoText(L"1883"), InfoText(L"1891"), InfoText(L"1892"), false, false};
        break;
    }
    return m;
}

} // namespace uim

#include "uimodel/pagecalls.h"

#include "services/weblink.h"

namespace uim {

namespace {

// In the order of their numbers, from 1.
const wchar_t* const kPageCallNames[kPageCallCount] = {
    L"CB_IsOurCustomBrowser", L"CB_Close",           L"CB_CustomFunction",
    L"CB_CustomFunctionWithParams", L"CB_CustomFunctionAdd", L"CB_ShowModalDialog",
    L"CB_ShowModelessDialog",  L"CB_OpenURL",         L"CB_MBRToGPT",
};

} // namespace

const wchar_t* PageCallName(long nCall)
{
    return nCall >= 1 && nCall <= kPageCallCount ? kPageCallNames[nCall - 1] : nullptr;
}

long PageCallId(const std::wstring& strName)
{
    for (long i = 0; i < kPageCallCount; ++i)
        if (strName == kPageCallNames[i])
            return i + 1;
    return PageCallUnknown;
}

PageUrlAction DecidePageUrl(const std::wstring& strUrl, bool bConversionAsked)
{
    if (strUrl.find(L"begincheck") != std::wstring::npos)
        return PageUrlAction::BeginCheck;
    if (strUrl.find(L"inspect-complete.html") != std::wstring::npos)
        return PageUrlAction::Nothing;
    if (strUrl.find(L"convert-mbr-to-gpt-for-windows-11-update.html") != std::wstring::npos && bConversionAsked)
        return PageUrlAction::ConvertDisk;
    return IsWebAddress(strUrl) ? PageUrlAction::OpenWeb : PageUrlAction::Refuse;
}

} // namespace uim

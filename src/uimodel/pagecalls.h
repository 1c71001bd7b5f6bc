// The calls that pages shown by the program make into it (window.external in
// a page's script): their nine names and numbers, and what a page's request
// to open an address does. Names are compared exactly, letter case included.
#pragma once

#include <string>

namespace uim {

enum PageCall : long {
    PageCallUnknown = -1,
    PageCallIsOurCustomBrowser = 1,
    PageCallClose = 2,
    PageCallCustomFunction = 3,
    PageCallCustomFunctionWithParams = 4,
    PageCallCustomFunctionAdd = 5,
    PageCallShowModalDialog = 6,
    PageCallShowModelessDialog = 7,
    PageCallOpenURL = 8,
    PageCallMBRToGPT = 9,
};
constexpr long kPageCallCount = 9;

// The name of call 1 to 9; null for any other number.
const wchar_t* PageCallName(long nCall);
// The number of the call of exactly that name; PageCallUnknown for any other.
long PageCallId(const std::wstring& strName);

// A page asks the program to open an address. The readiness pages' own
// words come first: "begincheck" starts the check; the results page
// ("inspect-complete.html") is shown by the window itself, so nothing
// happens; the MBR-to-GPT page hands the conversion to the main window when
// the last check asked for it. Anything else is opened in the user's browser
// when it is an http(s) address and refused otherwise.
enum class PageUrlAction { BeginCheck, Nothing, ConvertDisk, OpenWeb, Refuse };
PageUrlAction DecidePageUrl(const std::wstring& strUrl, bool bConversionAsked);

} // namespace uim

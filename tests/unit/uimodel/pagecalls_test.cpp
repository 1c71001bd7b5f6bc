// The names by which pages call the program, and what a page's request to
// open an address does.
#include <gtest/gtest.h>

#include "uimodel/pagecalls.h"

namespace {

using namespace uim;

TEST(PageCalls, NamesAndNumbers)
{
    const struct {
        const wchar_t* pszName;
        long nId;
    } cases[] = {
        {L"CB_IsOurCustomBrowser", 1},
        {L"CB_Close", 2},
        {L"CB_CustomFunction", 3},
        {L"CB_CustomFunctionWithParams", 4},
        {L"CB_CustomFunctionAdd", 5},
        {L"CB_ShowModalDialog", 6},
        {L"CB_ShowModelessDialog", 7},
        {L"CB_OpenURL", 8},
        {L"CB_MBRToGPT", 9},
        // Exactly: letter case, blanks and prefixes count.
        {L"cb_openurl", PageCallUnknown},
        {L"CB_OPENURL", PageCallUnknown},
        {L"CB_OpenUrl", PageCallUnknown},
        {L" CB_OpenURL", PageCallUnknown},
        {L"CB_OpenURL ", PageCallUnknown},
        {L"CB_Open", PageCallUnknown},
        {L"CB_CustomFunctionWith", PageCallUnknown},
        {L"", PageCallUnknown},
        {L"OpenURL", PageCallUnknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PageCallId(c.pszName), c.nId) << c.pszName;
        if (c.nId > 0) {
            EXPECT_STREQ(PageCallName(c.nId), c.pszName);
        }
    }
    EXPECT_EQ(PageCallName(0), nullptr);
    EXPECT_EQ(PageCallName(10), nullptr);
    EXPECT_EQ(PageCallName(-1), nullptr);
}

TEST(PageCalls, OpenUrlRequests)
{
    const struct {
        const wchar_t* pszUrl;
        bool bConversionAsked;
        PageUrlAction action;
    } cases[] = {
        {L"begincheck", false, PageUrlAction::BeginCheck},
        {L"https://www.example.test/inspect.html?begincheck=1", false, PageUrlAction::BeginCheck},
        {L"inspect-complete.html?os=1", true, PageUrlAction::Nothing},
        {L"https://www.example.test/inspect-complete.html", false, PageUrlAction::Nothing},
        {L"zx:convert-mbr-to-gpt-for-windows-11-update.html", true, PageUrlAction::ConvertDisk},
        {L"https://www.example.test/convert-mbr-to-gpt-for-windows-11-update.html", true, PageUrlAction::ConvertDisk},
        // Without the check's finding the page is only a page.
        {L"https://www.example.test/convert-mbr-to-gpt-for-windows-11-update.html", false, PageUrlAction::OpenWeb},
        {L"zx:convert-mbr-to-gpt-for-windows-11-update.html", false, PageUrlAction::Refuse},
        {L"https://www.example.test/", false, PageUrlAction::OpenWeb},
        {L"HTTP://www.example.test/a", false, PageUrlAction::OpenWeb},
        {L"file:///C:/Windows/System32/cmd.exe", false, PageUrlAction::Refuse},
        {L"C:\\Windows\\System32\\cmd.exe", false, PageUrlAction::Refuse},
        {L"javascript:alert(1)", false, PageUrlAction::Refuse},
        {L"ms-settings:windowsupdate", false, PageUrlAction::Refuse},
        {L"", false, PageUrlAction::Refuse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int>(DecidePageUrl(c.pszUrl, c.bConversionAsked)), static_cast<int>(c.action))
            << c.pszUrl;
}

} // namespace

#include "uimodel/appinfo.h"

#include <gtest/gtest.h>

#include "keylang.h"

namespace {

using namespace uim;

TEST(AppInfo, EachUseItsTextsButtonsAndWhetherOkActs)
{
    KeyLang lang;
    struct Case {
        AppInfoUse eUse;
        const wchar_t* pszTitle;
        const wchar_t* pszText1;
        const wchar_t* pszText2;
        bool bTwo;
        bool bActs;
    } cases[] = {
        {AppInfoUse::NetworkFolder, L"<0144>", L"<1836>", L"<1837>", true, false},
        {AppInfoUse::OnSource, L"<0144>", L"<1887>", L"<1888>", true, false},
        {AppInfoUse::ConfirmMove, L"<1883>", L"<1881>", L"<1885>", true, true},
        {AppInfoUse::StopMove, L"<1883>", L"<1895>", L"<1896>", true, true},
        {AppInfoUse::TimeRange, L"<1883>", L"<1891>", L"<1892>", false, false},
    };
    for (const Case& c : cases) {
        const AppInfoMessage m = AppInfoFor(c.eUse);
        EXPECT_EQ(m.strTitle, c.pszTitle);
        EXPECT_EQ(m.strText1, c.pszText1);
        EXPECT_EQ(m.strText2, c.pszText2);
        EXPECT_EQ(m.bTwoButtons, c.bTwo);
        EXPECT_EQ(m.bActsOnOk, c.bActs);
    }
}

TEST(AppInfo, DrivesAndFoldersAreFilledSafely)
{
    KeyLang lang;
    lang.Set(L"1830", L"Not enough room on %s.");
    lang.Set(L"1834", L"%s is a USB disk.");
    // A folder name that holds conversions of its own stays as it is.
    AppInfoMessage m = AppInfoFor(AppInfoUse::NoSpace, L"D:\\%n%s%d\\");
    EXPECT_EQ(m.strText1, L"Not enough room on D:\\%n%s%d\\.");
    EXPECT_TRUE(m.bTwoButtons);
    m = AppInfoFor(AppInfoUse::RestoreNoSpace, L"E:");
    EXPECT_EQ(m.strText1, L"Not enough room on E:.");
    EXPECT_FALSE(m.bTwoButtons);
    EXPECT_EQ(AppInfoFor(AppInfoUse::UsbDisk, L"F:").strText1, L"F: is a USB disk.");
    // A language text whose conversion is not one text gives the English one.
    lang.Set(L"1834", L"Disk %d is a USB disk %n.");
    EXPECT_EQ(AppInfoFor(AppInfoUse::UsbDisk, L"F:").strText1, L"F: is on a removable USB disk.");
}

} // namespace

#include <gtest/gtest.h>

#include "uimodel/bootcheck.h"
#include "uimodel/bootexec.h"

using namespace uim;

TEST(BootCheck, Lines)
{
    const std::wstring strGuid = L"{6c1e3a52-0b6f-11ef-9a3c-806e6f6e6963}";
    EXPECT_EQ(BootCheckLine(L'C', strGuid), L"autocheck autochk /p \\??\\C:");
    EXPECT_EQ(BootCheckLine(L'e', L""), L"autocheck autochk /p \\??\\E:");
    EXPECT_EQ(BootCheckLine(L'*', strGuid), L"autocheck autochk /p \\??\\Volume" + strGuid);
    EXPECT_EQ(BootCheckLine(0, L"6c1e3a52-0b6f-11ef-9a3c-806e6f6e6963"), L"autocheck autochk /p \\??\\Volume" + strGuid);
    EXPECT_EQ(BootCheckLine(L'*', L""), L"");
}

TEST(BootCheck, PutFirst)
{
    const std::wstring strLine = BootCheckLine(L'C', L"");
    const std::wstring strStar = L"autocheck autochk *";
    struct Case {
        const char* name;
        std::vector<std::wstring> before;
        bool changed;
        std::vector<std::wstring> after;
    };
    const Case cases[] = {
        {"the default list", {strStar}, true, {strLine, strStar}},
        {"already first: not rewritten", {strLine, strStar}, false, {strLine, strStar}},
        {"further down: moved to the front", {strStar, strLine}, true, {strLine, strStar}},
        {"no value yet", {}, true, {strLine}},
        {"exact copies go", {strLine, strStar, strLine}, true, {strLine, strStar}},
        {"an entry that contains the line stays", {strLine + L" /x", strStar}, true, {strLine, strLine + L" /x", strStar}},
        {"another letter stays", {BootCheckLine(L'D', L""), strStar}, true, {strLine, BootCheckLine(L'D', L""), strStar}},
        {"our boot-time runner keeps its place after the check", {L"kvzx", strStar}, true, {strLine, L"kvzx", strStar}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BootListEdit e = PutFirstInBootExecute(c.before, strLine);
        EXPECT_EQ(e.bWrite, c.changed);
        EXPECT_EQ(e.entries, c.after);
    }
    // The value as the registry holds it: each entry with its zero, one more
    // at the end.
    const std::vector<wchar_t> data = JoinMultiSz(PutFirstInBootExecute(SplitMultiSz(JoinMultiSz({strStar})), strLine).entries);
    std::vector<wchar_t> want(strLine.begin(), strLine.end());
    want.push_back(0);
    want.insert(want.end(), strStar.begin(), strStar.end());
    want.push_back(0);
    want.push_back(0);
    EXPECT_EQ(data, want);
}

#include "engine/lang/langfmt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diskimage.h"
#include "engine/report/logfile.h"
#include "platform/textconv.h"
#include "platform/win.h"

namespace {

class LangFormatTest : public ::testing::Test {
protected:
    zxtest::LogCapture m_log;
};

struct Case {
    const char* pszName;
    std::wstring strResult;
    std::wstring strExpected;
    bool bFault;
};

TEST_F(LangFormatTest, FillsConversionsThatMatchTheirArguments)
{
    const std::wstring strLabel = L"DATA";
    const std::string strNarrow = "FAT32";
    const DWORD dwAll = 0xFFFFFFFF;
    const LONGLONG llStart = 4294967296LL * 3;
    const std::vector<Case> cases = {
        {"letter and disk", FormatLangText(L"Delete partition %c: on disk %d", L'E', 1),
         L"Delete partition E: on disk 1", false},
        {"wide and narrow texts for %s", FormatLangText(L"%s => %s", strLabel, strNarrow), L"DATA => FAT32", false},
        {"text pointers and length prefixes", FormatLangText(L"%ls|%S|%hs|%ws", L"a", "b", std::wstring(L"c"), L"d"),
         L"a|b|c|d", false},
        {"64-bit values", FormatLangText(L"%I64d => %I64d", llStart, 12ULL), L"12884901888 => 12", false},
        {"a 64-bit value keeps its digits under %d", FormatLangText(L"%d", llStart), L"12884901888", false},
        {"hex with width and zeros", FormatLangText(L"0x%02X => 0x%02x", 7, 0xABu), L"0x07 => 0xab", false},
        {"an unsigned 32-bit value under %d reads as printf would", FormatLangText(L"%d", dwAll), L"-1", false},
        {"a negative int under %u reads as printf would", FormatLangText(L"%u", -1), L"4294967295", false},
        {"width, precision and flags", FormatLangText(L"[%5d][%-5d][%+d][%05.1f]", 42, 42, 42, 3.14159),
         L"[   42][42   ][+42][003.1]", false},
        {"text width and precision", FormatLangText(L"[%-6s][%6s][%.2s]", L"ab", L"ab", L"abcdef"),
         L"[ab    ][    ab][ab]", false},
        {"percent signs", FormatLangText(L"%d%% done, 100%%", 50), L"50% done, 100%", false},
        {"a null text pointer", FormatLangText(L"[%s]", static_cast<const wchar_t*>(nullptr)), L"[(null)]", false},
        {"extra arguments are ignored", FormatLangText(L"plain", 1, L"x"), L"plain", false},
        {"a character beyond the basic plane", FormatLangText(L"%c", 0x1F600),
         sizeof(wchar_t) > 2 ? std::wstring(1, static_cast<wchar_t>(0x1F600)) : std::wstring(1, L'\xFFFD'), false},
        {"a zero character adds nothing", FormatLangText(L"[%c]", 0), L"[]", false},
        {"an integer under a number conversion", FormatLangText(L"%.1f", 3), L"3.0", false},
        {"a bool and an enum are integers", FormatLangText(L"%d %d", true, LangArg::Floating), L"1 2", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.strExpected, c.strResult) << c.pszName;
    }
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(LangFormatTest, LeavesMismatchedConversionsUnfilledAndLogsThem)
{
    int nTarget = 0;
    const std::vector<Case> cases = {
        {"a number under %s", FormatLangText(L"Format %c: as %s", L'E', 5), L"Format E: as %s", true},
        {"a text under %d", FormatLangText(L"disk %d", L"one"), L"disk %d", true},
        {"a text under %c", FormatLangText(L"%c:", L"E"), L"%c:", true},
        {"a number under %d after a bad one keeps its place", FormatLangText(L"%s on %d", 1, 2), L"%s on 2", true},
        {"a missing argument", FormatLangText(L"%c: on disk %d", L'E'), L"E: on disk %d", true},
        {"no arguments at all", FormatLangText(L"%s%s%s%s%n"), L"%s%s%s%s%n", true},
        {"%n is never filled", FormatLangText(L"%d%n", 1, nTarget), L"1%n", true},
        {"%p is never filled", FormatLangText(L"%p", 1), L"%p", true},
        {"a star width", FormatLangText(L"%*d|", 3, 4), L"%*d|", true},
        {"a star precision", FormatLangText(L"%.*s|", 3, L"abcdef"), L"%.*s|", true},
        {"a huge width", FormatLangText(L"%99999999999d|", 1), L"%99999999999d|", true},
        {"an unknown conversion", FormatLangText(L"%y %d", 1), L"%y 1", true},
        {"a percent sign at the end", FormatLangText(L"100%", 1), L"100%", true},
        {"a float under %d", FormatLangText(L"%d", 2.5), L"%d", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.strExpected, c.strResult) << c.pszName;
    EXPECT_EQ(0, nTarget);

    m_log.Clear();
    FormatLangText(L"%c: %s %s", L'E', 5, 6);
    const std::vector<std::string> lines = m_log.Lines();
    ASSERT_EQ(1u, lines.size()) << "one line per call, naming the first fault";
    EXPECT_NE(std::string::npos, lines[0].find("Conversion 2 of the language text \"%c: %s %s\""))
        << lines[0];
}

} // namespace

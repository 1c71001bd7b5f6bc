// The primary/logical dialog's free-space limit and explanation.
#include <gtest/gtest.h>

#include "keylang.h"
#include "uimodel/prilogcheck.h"

using namespace uim;

TEST(PrilogCheck, FreeSpaceLimit)
{
    KeyLang lang;
    const int64_t G = 2097152, M = 2048;
    struct Case {
        const char* pszName;
        bool bToLogical;
        int64_t nTotal, nUsed;
        uint32_t nBps;
        const wchar_t* pszKey;
    };
    const Case cases[] = {
        {"about 200 MiB free", true, 10 * G, 10 * G - 200 * M, 512, L"0172"},
        {"300 MiB free", true, 10 * G, 10 * G - 300 * M, 512, L"0171"},
        {"exactly 256 MiB free", true, 10 * G, 10 * G - 256 * M, 512, L"0171"},
        {"one sector short", true, 10 * G, 10 * G - 256 * M + 1, 512, L"0172"},
        {"full, to primary", false, 10 * G, 10 * G, 512, L"0173"},
        {"4096: 65536 free", true, 1000000, 1000000 - 65536, 4096, L"0171"},
        {"4096: 65535 free", true, 1000000, 1000000 - 65535, 4096, L"0172"},
        {"used above the size", true, 1000, 2000, 512, L"0172"},
    };
    for (const Case& c : cases) {
        const PrilogExplanation e = ExplainPrilog(c.bToLogical, c.nTotal, c.nUsed, c.nBps, L"Data", L'E');
        EXPECT_EQ(e.strKey, c.pszKey) << c.pszName;
        EXPECT_EQ(e.bOk, std::wstring(c.pszKey) != L"0172") << c.pszName;
    }
    EXPECT_EQ(PrilogFreeLimit(512), 524288);
    EXPECT_EQ(PrilogFreeLimit(4096), 65536);
    EXPECT_EQ(ExplainPrilog(true, 10 * G, 0, 512, L"Data", 0).strText,
              L"The partition Data (*:) will become a logical partition.");
    lang.Set(L"0173", L"%s [%c:]");
    EXPECT_EQ(ExplainPrilog(false, 10 * G, 0, 512, L"Data", L'F').strText, L"Data [F:]");
}

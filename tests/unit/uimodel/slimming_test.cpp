#include "uimodel/slimming.h"

#include <gtest/gtest.h>

namespace {

using namespace uim;

TEST(Slimming, ChoiceDescriptionsCutAnywhereOnlyForChineseAndJapanese)
{
    struct Case {
        const char* pszLang;
        int nLength;
        bool bWrap;
    } cases[] = {
        {"zh-tw", 20, false}, {"ZH-TW", 20, false}, {"cn", 20, false}, {"ja", 20, false},
        {"en", 42, true},     {"zh", 42, true},     {"de", 42, true},  {"", 42, true},
    };
    for (const Case& c : cases) {
        const SlimmingWrap w = SlimmingChoiceWrap(c.pszLang);
        EXPECT_EQ(w.nLineLength, c.nLength) << c.pszLang;
        EXPECT_EQ(w.bWordWrap, c.bWrap) << c.pszLang;
    }
}

TEST(Slimming, OnlyARunningUnfinishedMoveAsksBeforeClosing)
{
    EXPECT_EQ(DecideSlimmingClose(0, 0), SlimmingClose::CloseNow);
    EXPECT_EQ(DecideSlimmingClose(1, 0), SlimmingClose::AskStop);
    // The worker has ended but the page has not taken its end yet.
    EXPECT_EQ(DecideSlimmingClose(1, 1), SlimmingClose::CloseNow);
    EXPECT_EQ(DecideSlimmingClose(0, 1), SlimmingClose::CloseNow);
}

TEST(Slimming, TheStopQuestionMarksOnlyTheItemsAfterTheCurrentOne)
{
    struct Case {
        int nCurrent, nCount, nFirst, nEnd;
    } cases[] = {
        {0, 3, 1, 3},   // the first of three: two remain
        {1, 3, 2, 3},
        {2, 3, 3, 3},   // the last one: nothing to mark
        {0, 1, 1, 1},
        {1, 0, 2, 2},   // the worker emptied the list meanwhile
        {-1, 2, 0, 2},  // before the first item started
    };
    for (const Case& c : cases) {
        const SlimmingRange r = SlimmingStopMarks(c.nCurrent, c.nCount);
        EXPECT_EQ(r.nFirst, c.nFirst) << c.nCurrent << "/" << c.nCount;
        EXPECT_EQ(r.nEnd, c.nEnd) << c.nCurrent << "/" << c.nCount;
        EXPECT_EQ(r.Empty(), c.nFirst == c.nEnd);
    }
}

} // namespace

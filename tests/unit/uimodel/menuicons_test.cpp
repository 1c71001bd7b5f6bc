// Which icon of strip 274 a menu command shows.
#include <gtest/gtest.h>

#include "uimodel/menuicons.h"

namespace {

using namespace uim;

TEST(MenuIcons, PositionsInTheStrip)
{
    EXPECT_EQ(MenuIconCommands().size(), 61u);
    struct Case {
        unsigned nCmd;
        int nIndex;
    } cases[] = {
        {32828, 0},  {32783, 16}, {57665, 21}, {57664, 30}, {32902, 43},
        {32869, 54},   // stands at 54 and 56: the first counts
        {32881, 55}, {32949, 57}, {32989, 60},
        {32801, -1}, {0, -1},   // no icon
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuIconIndex(c.nCmd), c.nIndex) << c.nCmd;
}

} // namespace

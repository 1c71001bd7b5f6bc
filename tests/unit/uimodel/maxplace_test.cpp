#include <gtest/gtest.h>

#include "uimodel/maxplace.h"

using namespace uim;

TEST(MaximizedPlacement, ByTaskbarEdge)
{
    struct Case {
        const char* name;
        Rc rcWork;
        TaskbarInfo taskbar;
        int nBorder;
        Placement expected;
    };
    const Case cases[] = {
        {"left, 60 wide", {60, 0, 1920, 1080}, {TaskbarEdge::Left, {0, 0, 60, 1080}, false}, 1, {60, 0, 1860, 1079}},
        {"left, auto-hidden", {0, 0, 1920, 1080}, {TaskbarEdge::Left, {0, 0, 60, 1080}, true}, 1, {0, 0, 1920, 1079}},
        {"top, 40 high", {0, 40, 1920, 1080}, {TaskbarEdge::Top, {0, 0, 1920, 40}, false}, 1, {0, 40, 1920, 1039}},
        {"top, auto-hidden", {0, 0, 1920, 1080}, {TaskbarEdge::Top, {0, 0, 1920, 40}, true}, 1, {0, 0, 1920, 1079}},
        {"right", {0, 0, 1860, 1080}, {TaskbarEdge::Right, {1860, 0, 1920, 1080}, false}, 1, {0, 0, 1859, 1080}},
        {"bottom", {0, 0, 1920, 1040}, {TaskbarEdge::Bottom, {0, 1040, 1920, 1080}, false}, 1, {0, 0, 1920, 1039}},
        {"bottom, border 3", {0, 0, 1024, 728}, {TaskbarEdge::Bottom, {0, 728, 1024, 768}, false}, 3, {0, 0, 1024, 725}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaximizedPlacement(c.rcWork, c.taskbar, c.nBorder), c.expected) << c.name;
}

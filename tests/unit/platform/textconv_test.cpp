/*
 * Checks that PlatWideToNarrow and PlatNarrowToWide undo each other, using UTF-8 outside Windows,
 * where a stray byte or a sequence cut short at the end becomes one U+FFFD.
 */
#include "platform/textconv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TextConv, NarrowRoundTrip)
{
    EXPECT_EQ("plain", PlatWideToNarrow(L"plain"));
    EXPECT_EQ(L"plain", PlatNarrowToWide("plain"));
#ifndef _WIN32
    EXPECT_EQ("\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", PlatWideToNarrow(L"\u00e9\u4e2d\U0001F600"));
    EXPECT_EQ(L"\u00e9\u4e2d\U0001F600", PlatNarrowToWide("\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"));
    EXPECT_EQ(L"a\uFFFDb", PlatNarrowToWide("a\xFF" "b"));
    EXPECT_EQ(L"a\uFFFD", PlatNarrowToWide("a\xE4\xB8"));
#endif
}

} // namespace

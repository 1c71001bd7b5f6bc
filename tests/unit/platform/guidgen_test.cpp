// The one source of new disk and partition GUIDs.
#include "platform/guidgen.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ondisk/gptformat.h"

namespace {

TEST(GuidSource, NewGuidsAreVersionFourAndDistinct)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        uint8_t g[16];
        ASSERT_TRUE(GenerateGuid(g));
        EXPECT_FALSE(GptGuidIsZero(g));
        EXPECT_EQ(g[7] >> 4, 4);         // version 4 in the third group's high nibble
        EXPECT_EQ(g[8] & 0xC0, 0x80);    // RFC 4122 variant
        seen.insert(std::string(reinterpret_cast<char*>(g), 16));
    }
    EXPECT_EQ(seen.size(), 200u);
}

} // namespace

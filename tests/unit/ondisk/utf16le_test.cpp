#include "ondisk/utf16le.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Utf16Le, Utf16LeRoundTrip)
{
    struct Case {
        std::vector<uint8_t> bytes;
        std::wstring text;
    };
    const Case cases[] = {
        {{}, L""},
        {{'A', 0, 'b', 0}, L"Ab"},
        {{0xE9, 0x00, 0x2D, 0x4E}, L"\u00e9\u4e2d"},
        {{0x3D, 0xD8, 0x00, 0xDE}, L"\U0001F600"},   // a surrogate pair
        {{0xFF, 0xFF}, std::wstring(1, static_cast<wchar_t>(0xFFFF))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, Utf16LeDecode(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(c.bytes, Utf16LeEncode(c.text));
    }
}

TEST(Utf16Le, DecodeOddInput)
{
    const uint8_t odd[] = {'A', 0, 'B'};
    EXPECT_EQ(L"A", Utf16LeDecode(odd, sizeof(odd))) << "an odd last byte is ignored";
    if (sizeof(wchar_t) > 2) {
        const uint8_t lone[] = {0x3D, 0xD8, 'x', 0};
        EXPECT_EQ(std::wstring(L"\uFFFDx"), Utf16LeDecode(lone, sizeof(lone)));
    }
}

} // namespace

// The update sequence of multi-sector blocks: what a torn block looks like
// after a read, and which headers are refused.
#include "ondisk/updseq.h"

#include <gtest/gtest.h>

#include <vector>

#include "ondisk/lebytes.h"

namespace {

// A block of nStrides strides, every byte numbered, with the array at 48.
std::vector<uint8_t> Block(uint32_t nStrides, uint16_t nUsn)
{
    std::vector<uint8_t> b(USA_STRIDE * nStrides);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    PutLe16(&b[USA_OFFSET_FIELD], 48);
    PutLe16(&b[USA_COUNT_FIELD], static_cast<uint16_t>(nStrides + 1));
    PutLe16(&b[48], nUsn);
    return b;
}

TEST(UpdateSequence, ApplyPutsTheNumberOnEveryStrideAndUndoRestoresIt)
{
    for (uint32_t nStrides : {1u, 2u, 8u}) {
        SCOPED_TRACE(nStrides);
        std::vector<uint8_t> b = Block(nStrides, 0x1234);
        const std::vector<uint8_t> original = b;
        ASSERT_TRUE(ApplyUpdateSequence(b.data(), static_cast<uint32_t>(b.size())));
        for (uint32_t i = 1; i <= nStrides; ++i)
            EXPECT_EQ(GetLe16(&b[USA_STRIDE * i - 2]), 0x1234);
        ASSERT_TRUE(UndoUpdateSequence(b.data(), static_cast<uint32_t>(b.size())));
        // The array keeps the saved words; the strides are as they were.
        for (uint32_t i = 1; i <= nStrides; ++i)
            EXPECT_EQ(GetLe16(&b[USA_STRIDE * i - 2]), GetLe16(&original[USA_STRIDE * i - 2]));
    }
}

TEST(UpdateSequence, ATornStrideIsRefusedAndLeftAsItWas)
{
    std::vector<uint8_t> b = Block(4, 0x0007);
    ASSERT_TRUE(ApplyUpdateSequence(b.data(), static_cast<uint32_t>(b.size())));
    b[USA_STRIDE * 3 - 1] ^= 0xFF;  // the third stride was not written with the others
    const std::vector<uint8_t> torn = b;
    EXPECT_FALSE(UndoUpdateSequence(b.data(), static_cast<uint32_t>(b.size())));
    EXPECT_EQ(b, torn);
}

TEST(UpdateSequence, HeadersThatDoNotFitAreRefused)
{
    const struct {
        const char* pszWhat;
        uint16_t nOffset;
        uint16_t nCount;
        uint32_t nLength;
    } kCases[] = {
        {"one entry short", 48, 2, 1024},
        {"one entry too many", 48, 4, 1024},
        {"odd offset", 47, 3, 1024},
        {"inside the header", 6, 3, 1024},
        {"past the first stride's check word", 508, 3, 1024},
        {"length not whole strides", 48, 3, 1000},
        {"empty block", 48, 1, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        std::vector<uint8_t> b(2048, 0);
        PutLe16(&b[USA_OFFSET_FIELD], c.nOffset);
        PutLe16(&b[USA_COUNT_FIELD], c.nCount);
        const std::vector<uint8_t> before = b;
        EXPECT_FALSE(UpdateSequenceFits(b.data(), c.nLength));
        EXPECT_FALSE(ApplyUpdateSequence(b.data(), c.nLength));
        EXPECT_EQ(b, before);
    }
}

} // namespace

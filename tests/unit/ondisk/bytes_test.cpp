// The little-endian family, GUID bytes and the boot signature.
#include <gtest/gtest.h>

#include <cstring>

#include "ondisk/bootsig.h"
#include "ondisk/guidbytes.h"
#include "ondisk/lebytes.h"

namespace {

TEST(LeBytes, FieldsOfEveryWidthRoundTripAtAnyAlignment)
{
    uint8_t buf[17] = {};
    PutLe16(buf + 1, 0xBEEF);
    PutLe32(buf + 3, 0x01234567u);
    PutLe64(buf + 7, 0x89ABCDEF00112233ull);
    EXPECT_EQ(buf[1], 0xEF);
    EXPECT_EQ(buf[2], 0xBE);
    EXPECT_EQ(buf[3], 0x67);
    EXPECT_EQ(buf[14], 0x89);
    EXPECT_EQ(GetLe16(buf + 1), 0xBEEF);
    EXPECT_EQ(GetLe32(buf + 3), 0x01234567u);
    EXPECT_EQ(GetLe64(buf + 7), 0x89ABCDEF00112233ull);
    for (int n = 1; n <= 8; ++n) {
        uint8_t field[9] = {};
        const uint64_t v = 0x8877665544332211ull >> (8 * (8 - n));
        PutLeN(field, v, n);
        EXPECT_EQ(GetLeN(field, n), v) << n;
        EXPECT_EQ(field[n], 0) << "nothing past the field";
    }
}

struct TestGuid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

TEST(GuidBytes, FirstThreeFieldsAreLittleEndianTheRestAsItStands)
{
    // C12A7328-F81F-11D2-BA4B-00A0C93EC93B, the EFI system partition type.
    const uint8_t disk[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                              0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
    const TestGuid g = GuidFromBytes<TestGuid>(disk);
    EXPECT_EQ(g.Data1, 0xC12A7328u);
    EXPECT_EQ(g.Data2, 0xF81F);
    EXPECT_EQ(g.Data3, 0x11D2);
    EXPECT_EQ(g.Data4[0], 0xBA);
    EXPECT_EQ(g.Data4[7], 0x3B);
    uint8_t back[16] = {};
    BytesFromGuid(g, back);
    EXPECT_EQ(std::memcmp(back, disk, 16), 0);
}

TEST(BootSignature, OnlyTheTwoBytesAt510Count)
{
    uint8_t sec[512] = {};
    EXPECT_FALSE(HasBootSignature(sec));
    SetBootSignature(sec);
    EXPECT_EQ(sec[510], 0x55);
    EXPECT_EQ(sec[511], 0xAA);
    EXPECT_TRUE(HasBootSignature(sec));
    sec[511] = 0x55;
    EXPECT_FALSE(HasBootSignature(sec));
}

} // namespace

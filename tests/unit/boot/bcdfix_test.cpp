// The boot annotation's bytes and the fix entries, as tables.
#include "boot/bcdfix.h"

#include <gtest/gtest.h>

using NQBASE_STATIC::BcdPartitionId;

TEST(BootAnnotation, EncodeAndDecode)
{
    const struct {
        const char* pszCase;
        std::vector<BcdPartLocation> locations;
        std::vector<uint8_t> bytes;             // the first bytes; the rest are 0
        std::vector<BcdPartLocation> decoded;   // what reading the bytes gives back
    } rows[] = {
        {"disk 0 part 1, disk 1 part 3", {{0, 1}, {1, 3}}, {0x02, 0x14}, {{0, 1}, {1, 3}}},
        {"disk 0 partition 0 is a name, not the end", {{0, 0}, {0, 2}}, {0x01, 0x03}, {{0, 0}, {0, 2}}},
        {"not found ends the list", {{0, 1}, {-1, -1}, {1, 1}}, {0x02, 0xFF}, {{0, 1}}},
        {"disk 8 cannot be named", {{7, 14}, {8, 0}}, {0x7F, 0xFF}, {{7, 14}}},
        {"a place beyond 14 cannot be named", {{2, 15}}, {0xFF}, {}},
        {"none", {}, {}, {}},
    };
    for (const auto& r : rows) {
        const BcdAnnotation bytes = EncodeBootAnnotation(r.locations);
        for (size_t i = 0; i < bytes.size(); ++i)
            EXPECT_EQ(i < r.bytes.size() ? r.bytes[i] : 0, bytes[i]) << r.pszCase << " byte " << i;
        EXPECT_EQ(r.decoded, DecodeBootAnnotation(bytes.data())) << r.pszCase;
    }
    // Sixteen loaders fill every byte; a seventeenth is not kept.
    std::vector<BcdPartLocation> many(17, BcdPartLocation {1, 2});
    const BcdAnnotation full = EncodeBootAnnotation(many);
    EXPECT_EQ(16u, DecodeBootAnnotation(full.data()).size());
    // Bytes written by the older form (a zero partition nibble) are not read as names.
    const uint8_t old[16] = {0x10, 0x13};
    EXPECT_TRUE(DecodeBootAnnotation(old).empty());
}

TEST(BootAnnotation, FixEntriesCarryMbrAndGptIdentities)
{
    BcdPartitionId mbr;
    mbr.isMbr = true;
    mbr.nSignature = 0xA1B2C3D4;
    mbr.nByteOffset = 9000000ull * 512;
    BcdPartitionId gpt;
    gpt.isMbr = false;
    for (int i = 0; i < 16; ++i) {
        gpt.diskGuid[i] = static_cast<uint8_t>(i);
        gpt.partGuid[i] = static_cast<uint8_t>(0x80 + i);
    }
    const BcdFixEntry m = MakeFixEntry(mbr);
    const BcdFixEntry g = MakeFixEntry(gpt);
    EXPECT_EQ(BCD_FIX_STYLE_MBR, m.nStyle);
    EXPECT_EQ(BCD_FIX_STYLE_GPT, g.nStyle);
    // The 40-byte layout: signature at byte 8, offset at 16; disk GUID at 8, partition GUID at 24.
    const auto* pm = reinterpret_cast<const uint8_t*>(&m);
    const auto* pg = reinterpret_cast<const uint8_t*>(&g);
    EXPECT_EQ(0xD4, pm[8]);
    EXPECT_EQ(0xA1, pm[11]);
    EXPECT_EQ(mbr.nByteOffset & 0xFF, pm[16]);
    EXPECT_EQ((mbr.nByteOffset >> 32) & 0xFF, pm[20]);
    EXPECT_EQ(0x00, pg[8]);
    EXPECT_EQ(0x80, pg[24]);
    EXPECT_EQ(0x8F, pg[39]);

    const BcdPartitionId back = FixEntryPartition(m);
    EXPECT_TRUE(back.isMbr);
    EXPECT_EQ(mbr.nSignature, back.nSignature);
    EXPECT_EQ(mbr.nByteOffset, back.nByteOffset);
    EXPECT_TRUE(SameFixEntry(m, MakeFixEntry(back)));
    EXPECT_TRUE(SameFixEntry(g, MakeFixEntry(FixEntryPartition(g))));
    EXPECT_FALSE(SameFixEntry(m, g));
    BcdFixEntry other = g;
    other.id[31] ^= 1;
    EXPECT_FALSE(SameFixEntry(g, other));
    EXPECT_FALSE(FixEntryIsSet(BcdFixEntry {}));
    EXPECT_TRUE(FixEntryIsSet(g));
}

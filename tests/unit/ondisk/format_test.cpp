// The on-disk codecs of the partition tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ondisk/gptformat.h"
#include "ondisk/mbrformat.h"

namespace {

TEST(GptFormat, Crc32IsTheOneUefiUses)
{
    const char* psz = "123456789";
    EXPECT_EQ(GptCrc32(reinterpret_cast<const uint8_t*>(psz), 9), 0xCBF43926u);
    EXPECT_EQ(GptCrc32(nullptr, 0), 0u);
    // Every length and alignment against the checksum taken one bit at a time.
    std::vector<uint8_t> data(77);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 151 + 7);
    for (size_t nFrom = 0; nFrom < 9; ++nFrom) {
        for (size_t n = 0; nFrom + n <= data.size(); ++n) {
            uint32_t c = 0xFFFFFFFFu;
            for (size_t i = nFrom; i < nFrom + n; ++i) {
                c ^= data[i];
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            ASSERT_EQ(GptCrc32(data.data() + nFrom, n), ~c) << nFrom << "+" << n;
        }
    }
}

// The array check keeps the CRCs of arrays it checked: its verdict must still
// follow the bytes and the header's CRC alone, whatever was checked before.
TEST(GptFormat, ArrayCheckFollowsTheBytesAndTheHeaderWhateverCameBefore)
{
    struct Array {
        std::vector<uint8_t> bytes;
        GptHeaderInfo info;
    };
    auto make = [](uint32_t nEntries, uint8_t nSeed) {
        Array a;
        a.info.nEntryCount = nEntries;
        a.info.nEntrySize = 128;
        a.bytes.resize(size_t(nEntries) * 128);
        for (size_t i = 0; i < a.bytes.size(); ++i)
            a.bytes[i] = static_cast<uint8_t>(i * 31 + nSeed);
        a.info.nArrayCrc = GptCrc32(a.bytes.data(), a.bytes.size());
        return a;
    };
    // More arrays than are kept, one larger than any kept, and one of no
    // entries; each checked twice, in turn and from a copy of its bytes.
    std::vector<Array> arrays;
    for (uint8_t n = 0; n < 12; ++n)
        arrays.push_back(make(128, n));
    arrays.push_back(make(1024, 99));
    arrays.push_back(make(0, 0));
    for (int nRound = 0; nRound < 2; ++nRound) {
        for (size_t i = 0; i < arrays.size(); ++i) {
            SCOPED_TRACE(i);
            const Array& a = arrays[i];
            const std::vector<uint8_t> copy = a.bytes;
            EXPECT_TRUE(GptCheckArray(copy.data(), a.info));
            // The same bytes under a header that says another CRC.
            GptHeaderInfo other = a.info;
            other.nArrayCrc ^= 1;
            EXPECT_FALSE(GptCheckArray(a.bytes.data(), other));
            // One byte changed, after the bytes were found whole.
            if (!copy.empty()) {
                std::vector<uint8_t> bad = copy;
                bad[bad.size() / 2] ^= 0x40;
                EXPECT_FALSE(GptCheckArray(bad.data(), a.info));
                bad.back() ^= 0x01;
                EXPECT_FALSE(GptCheckArray(bad.data(), a.info));
            }
            EXPECT_TRUE(GptCheckArray(a.bytes.data(), a.info));
        }
    }
    // The array's length comes from the header: a header of fewer entries
    // checks only the first ones.
    const Array& a = arrays[0];
    GptHeaderInfo shorter = a.info;
    shorter.nEntryCount = 4;
    shorter.nArrayCrc = GptCrc32(a.bytes.data(), 4 * 128);
    EXPECT_TRUE(GptCheckArray(a.bytes.data(), shorter));
    EXPECT_TRUE(GptCheckArray(a.bytes.data(), a.info));
    GptHeaderInfo fullWithShortCrc = a.info;
    fullWithShortCrc.nArrayCrc = shorter.nArrayCrc;
    EXPECT_FALSE(GptCheckArray(a.bytes.data(), fullWithShortCrc));
}

TEST(GptFormat, GuidTextToDiskBytes)
{
    uint8_t g[16];
    GptGuidFromText("C12A7328-F81F-11D2-BA4B-00A0C93EC93B", g);
    const uint8_t want[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                              0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
    EXPECT_EQ(std::memcmp(g, want, 16), 0);
    EXPECT_EQ(GptKindOfType(g), GptKind_Efi);
    EXPECT_EQ(std::memcmp(GptTypeOfKind(GptKind_Other), GptTypeOfKind(GptKind_BasicData), 16), 0);
}

TEST(GptFormat, EntryRoundTrip)
{
    GptEntry e {};
    e.nFirstLba = 2048;
    e.nSectors = 1000;
    e.nAttributes = GPT_ATTR_HIDDEN | 1;
    GptGuidFromText("0FC63DAF-8483-4772-8E79-3D69D8477DE4", e.typeGuid);
    GptGuidFromText("01020304-0506-0708-090A-0B0C0D0E0F10", e.uniqueGuid);
    std::wstring strName = L"\u00c9t\u00e9 ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // 36 characters
    ASSERT_EQ(strName.size(), 36u);
    std::wmemcpy(e.szName, strName.data(), 36);
    uint8_t raw[128];
    GptEncodeEntry(e, raw);
    EXPECT_EQ(raw[56], 0xC9);  // UTF-16LE, explicitly
    EXPECT_EQ(raw[57], 0x00);
    GptEntry back {};
    EXPECT_EQ(GptDecodeEntry(raw, 5000, &back), GptEntry_Used);
    EXPECT_EQ(back.nKind, GptKind_Linux);
    EXPECT_EQ(back.nFirstLba, 2048);
    EXPECT_EQ(back.nSectors, 1000);
    EXPECT_EQ(back.nAttributes, e.nAttributes);
    EXPECT_EQ(std::wstring(back.szName, 36), strName);
    EXPECT_EQ(std::memcmp(back.uniqueGuid, e.uniqueGuid, 16), 0);
    EXPECT_EQ(GptDecodeEntry(raw, 3046, &back), GptEntry_PastUsable);
}

TEST(GptFormat, HeaderEncodesWhatItChecks)
{
    GptHeaderInfo h;
    h.nRevision = GPT_REVISION;
    h.nMyLba = 1;
    h.nAlternateLba = 99999;
    h.nFirstUsable = 34;
    h.nLastUsable = 99966;
    h.nEntryLba = 2;
    h.nEntryCount = 128;
    h.nEntrySize = 128;
    std::vector<uint8_t> sec(512);
    uint32_t nCrc = GptEncodeHeader(h, sec.data(), 512);
    GptHeaderInfo back;
    EXPECT_EQ(GptCheckHeader(sec.data(), 512, 1, 100000, &back), "");
    EXPECT_EQ(back.nHeaderCrc, nCrc);
    EXPECT_EQ(back.nHeaderSize, GPT_HEADER_SIZE);
    EXPECT_NE(GptCheckHeader(sec.data(), 512, 2, 100000, &back), "");     // read at another LBA
    EXPECT_NE(GptCheckHeader(sec.data(), 512, 1, 99900, &back), "");      // a smaller disk
}

TEST(MbrFormat, EntryRoundTripAndChain)
{
    std::vector<uint8_t> sec(512, 0);
    PartTableEntry e {};
    e.nBoot = 0x80;
    e.nType = 0x07;
    e.nLba = 0xFEDCBA98;
    e.nCount = 0x01234567;
    MbrEncodeChs(2048, 1024, 255, 63, e.chsStart);
    MbrEncodeEntry(e, sec.data(), 3);
    PartTableEntry back = MbrDecodeEntry(sec.data(), 3);
    EXPECT_EQ(std::memcmp(&back, &e, sizeof(e)), 0);
    EXPECT_EQ(sec[446 + 48 + 8], 0x98);  // little-endian

    EbrContents ebr;
    EXPECT_FALSE(MbrDecodeEbr(sec.data(), &ebr));
    SetBootSignature(sec.data());
    PartTableEntry link {};
    link.nType = 0x05;
    link.nLba = 100;
    MbrEncodeEntry(link, sec.data(), 0);
    link.nLba = 200;
    MbrEncodeEntry(link, sec.data(), 1);
    ASSERT_TRUE(MbrDecodeEbr(sec.data(), &ebr));
    EXPECT_TRUE(ebr.bHasLogical);
    EXPECT_EQ(ebr.logical.nLba, 0xFEDCBA98u);
    EXPECT_EQ(ebr.nLinkLba, 200u);  // the last link wins
}

} // namespace

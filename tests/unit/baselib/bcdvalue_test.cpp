// The element encoders against worked values, byte for byte.
#include "baselib/bcdvalue.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ondisk/lebytes.h"
#include "ondisk/utf16le.h"

using namespace NQBASE_STATIC;

namespace {

BcdPartitionId MbrAt1MiB()
{
    BcdPartitionId id;
    id.isMbr = true;
    id.nByteOffset = 1024 * 1024;
    id.nSignature = 0x12345678;
    return id;
}

BcdPartitionId Gpt()
{
    BcdPartitionId id;
    for (int i = 0; i < 16; ++i) {
        id.partGuid[i] = static_cast<uint8_t>(0xA0 + i);
        id.diskGuid[i] = static_cast<uint8_t>(0x10 + i);
    }
    return id;
}

// Every byte of the value is zero except those listed.
void ExpectOnly(const std::vector<uint8_t>& v, const std::vector<std::pair<size_t, uint8_t>>& nonZero, const char* pszCase)
{
    std::vector<uint8_t> expect(v.size(), 0);
    for (const auto& [nAt, b] : nonZero)
        expect[nAt] = b;
    EXPECT_EQ(expect, v) << pszCase;
}

TEST(BcdValue, PartitionDeviceOfAnMbrPartition)
{
    const std::vector<uint8_t> v = EncodePartitionDevice(MbrAt1MiB());
    ASSERT_EQ(88u, v.size());
    ExpectOnly(v, {{16, 6}, {24, 72}, {34, 0x10}, {52, 1}, {56, 0x78}, {57, 0x56}, {58, 0x34}, {59, 0x12}}, "mbr");
    BcdPartitionId back;
    ASSERT_TRUE(DecodePartitionDevice(v, &back));
    EXPECT_TRUE(back.isMbr);
    EXPECT_EQ(1024u * 1024u, back.nByteOffset);
    EXPECT_EQ(0x12345678u, back.nSignature);
}

TEST(BcdValue, PartitionDeviceOfAGptPartition)
{
    const BcdPartitionId id = Gpt();
    const std::vector<uint8_t> v = EncodePartitionDevice(id);
    ASSERT_EQ(88u, v.size());
    EXPECT_EQ(0, std::memcmp(v.data() + 32, id.partGuid, 16));
    EXPECT_EQ(0u, GetLe32(v.data() + 52));
    EXPECT_EQ(0, std::memcmp(v.data() + 56, id.diskGuid, 16));
    BcdPartitionId back;
    ASSERT_TRUE(DecodePartitionDevice(v, &back));
    EXPECT_FALSE(back.isMbr);
    EXPECT_EQ(0, std::memcmp(back.partGuid, id.partGuid, 16));
    EXPECT_EQ(0, std::memcmp(back.diskGuid, id.diskGuid, 16));
}

// Sizes and size fields of the values that carry a path.
TEST(BcdValue, PathCarryingDevicesMatchTheirWorkedSizes)
{
    const uint8_t options[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct Row {
        const char* pszCase;
        bool bRamdisk;
        std::wstring strPath;
        size_t nSize;
        std::vector<std::pair<size_t, uint32_t>> fields;  // offset, 32-bit value
    } rows[] = {
        {"ramdisk boot.wim", true, L"\\sources\\boot.wim", 176,
         {{16, 0}, {20, 1}, {24, 160}, {32, 3}, {56, 1}, {60, 120}, {64, 5}, {68, 6}, {76, 72}, {104, 1}}},
        {"ramdisk empty path", true, L"", 142, {{24, 126}, {60, 86}}},
        {"locate 20 characters", false, L"\\vhd\\disk-image1.vhd", 232,
         {{16, 8}, {24, 216}, {32, 0}, {36, 0x12000002}, {40, 30}, {54, 186}, {62, 6}, {94, 146}, {102, 5},
          {106, 1}, {110, 126}, {114, 5}, {118, 6}, {126, 72}, {154, 1}}},
        {"locate empty path", false, L"", 192, {{24, 176}, {54, 146}, {94, 106}, {110, 86}}},
    };
    for (const Row& r : rows) {
        const std::vector<uint8_t> v =
            r.bRamdisk ? EncodeRamdiskDevice(options, MbrAt1MiB(), r.strPath) : EncodeLocateDevice(MbrAt1MiB(), r.strPath);
        ASSERT_EQ(r.nSize, v.size()) << r.pszCase;
        for (const auto& [nAt, nValue] : r.fields)
            EXPECT_EQ(nValue, GetLe32(v.data() + nAt)) << r.pszCase << " at " << nAt;
        const size_t nPath = r.bRamdisk ? BCD_RAMDISK_PATH : BCD_LOCATE_PATH;
        std::vector<uint8_t> path = Utf16LeEncode(r.strPath);
        path.insert(path.end(), {0, 0});
        EXPECT_EQ(path, std::vector<uint8_t>(v.begin() + static_cast<long>(nPath), v.end())) << r.pszCase;
        const size_t nPart = r.bRamdisk ? BCD_RAMDISK_PARTITION : BCD_LOCATE_PARTITION;
        EXPECT_EQ(1024u * 1024u, GetLe64(v.data() + nPart + 16)) << r.pszCase;
        EXPECT_EQ(0x12345678u, GetLe32(v.data() + nPart + 40)) << r.pszCase;
        if (r.bRamdisk) {
            EXPECT_EQ(0, std::memcmp(v.data(), options, 16));
            uint8_t back[16];
            BcdPartitionId id;
            std::wstring strPath;
            ASSERT_TRUE(DecodeRamdiskDevice(v, back, &id, &strPath)) << r.pszCase;
            EXPECT_EQ(r.strPath, strPath);
            EXPECT_EQ(0, std::memcmp(back, options, 16));
        } else {
            EXPECT_EQ(std::vector<uint8_t>(16, 0), std::vector<uint8_t>(v.begin(), v.begin() + 16));
        }
    }
}

TEST(BcdValue, DamagedDeviceValuesAreNotRead)
{
    const uint8_t options[16] = {};
    const std::vector<uint8_t> good = EncodeRamdiskDevice(options, Gpt(), L"\\x.wim");
    uint8_t guid[16];
    BcdPartitionId id;
    std::wstring strPath;
    std::vector<uint8_t> cut(good.begin(), good.end() - 2);
    EXPECT_FALSE(DecodeRamdiskDevice(cut, guid, &id, &strPath));
    std::vector<uint8_t> style = good;
    PutLe32(style.data() + BCD_RAMDISK_PARTITION + 36, 7);
    EXPECT_FALSE(DecodeRamdiskDevice(style, guid, &id, &strPath));
    std::vector<uint8_t> kind = EncodePartitionDevice(Gpt());
    kind[16] = 8;
    EXPECT_FALSE(DecodePartitionDevice(kind, &id));
    EXPECT_FALSE(DecodePartitionDevice(std::vector<uint8_t>(87, 0), &id));
}

TEST(BcdValue, ObjectIdTexts)
{
    BcdObjectId id;
    id.strText = L"{6efb52bf-1766-41db-a6b3-0ee5eff72bd7}";
    ASSERT_TRUE(ParseObjectIdText(&id));
    const uint8_t expect[16] = {0xbf, 0x52, 0xfb, 0x6e, 0x66, 0x17, 0xdb, 0x41,
                                0xa6, 0xb3, 0x0e, 0xe5, 0xef, 0xf7, 0x2b, 0xd7};
    EXPECT_EQ(0, std::memcmp(expect, id.guid, 16));
    const wchar_t* bad[] = {
        L"6efb52bf-1766-41db-a6b3-0ee5eff72bd7",     // no braces
        L"{6efb52bf-1766-41db-a6b3-0ee5eff72bd}",    // short
        L"{6efb52bf-1766-41db-a6b3-0ee5eff72bd77}",  // long
        L"{6efb52bf+1766-41db-a6b3-0ee5eff72bd7}",   // no dash
        L"{6efb52bf-1766-41db-a6b3-0ee5eff72bg7}",   // not a digit
        L"",
    };
    for (const wchar_t* psz : bad) {
        BcdObjectId other = id;
        other.strText = psz;
        EXPECT_FALSE(ParseObjectIdText(&other));
        EXPECT_EQ(0, std::memcmp(expect, other.guid, 16));
    }
    BcdObjectId fresh;
    ASSERT_TRUE(NewObjectId(&fresh));
    BcdObjectId parsed;
    parsed.strText = fresh.strText;
    ASSERT_TRUE(ParseObjectIdText(&parsed));
    EXPECT_EQ(0, std::memcmp(fresh.guid, parsed.guid, 16));
    EXPECT_EQ(38u, fresh.strText.size());
}

TEST(BcdValue, TextsListsAndNumbers)
{
    EXPECT_EQ(14u, EncodeText(L"Windows", false).size());
    EXPECT_EQ(16u, EncodeText(L"Windows", true).size());
    const std::vector<uint8_t> field = EncodeTextField(L"\\ntldr", 1024);
    ASSERT_EQ(1024u, field.size());
    EXPECT_EQ(Utf16LeEncode(L"\\ntldr"), std::vector<uint8_t>(field.begin(), field.begin() + 12));
    EXPECT_EQ(std::vector<uint8_t>(1012, 0), std::vector<uint8_t>(field.begin() + 12, field.end()));
    // A text longer than its field keeps its NUL.
    const std::vector<uint8_t> cut = EncodeTextField(std::wstring(300, L'x'), 256);
    EXPECT_EQ(0u, GetLe16(&cut[254]));
    EXPECT_EQ(L'x', GetLe16(&cut[252]));
    const std::vector<uint8_t> multi = EncodeMultiString({BCD_BOOTLOADER_SETTINGS});
    EXPECT_EQ(80u, multi.size());
    EXPECT_EQ((std::vector<std::wstring>{BCD_BOOTLOADER_SETTINGS}), DecodeMultiString(multi));
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), DecodeMultiString(EncodeMultiString({L"a", L"b"})));
    EXPECT_TRUE(DecodeMultiString(std::vector<uint8_t>(4, 0)).empty());
    EXPECT_EQ(2u, EncodeMultiString({}).size());
    // The registry wrapper's cut: a text starting at character 4094 or later is dropped.
    for (const auto& [nFirstLength, nExpect] : std::vector<std::pair<size_t, size_t>>{{4092, 2}, {4093, 1}}) {
        const std::vector<uint8_t> v = EncodeMultiString({std::wstring(nFirstLength, L'a'), L"c"});
        EXPECT_EQ(nExpect, DecodeMultiString(v, 4094).size()) << nFirstLength;
        EXPECT_EQ(2u, DecodeMultiString(v).size());
    }
    EXPECT_EQ(std::vector<uint8_t>(8, 0), EncodeInteger(0));
    EXPECT_EQ(std::vector<uint8_t>{1}, EncodeBoolean(true));
    EXPECT_EQ(L"12000002", ElementKeyName(BCD_ELEM_PATH));
}

}  // namespace

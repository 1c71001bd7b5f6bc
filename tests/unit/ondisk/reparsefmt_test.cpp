// The mount-point reparse buffer: lengths, refusals and the checks on what a
// file system hands back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ondisk/lebytes.h"
#include "ondisk/reparsefmt.h"

namespace {

TEST(ReparseFormat, MountPointBytesOfOneTarget)
{
    std::vector<uint8_t> buf;
    ASSERT_EQ(EncodeMountPoint(L"\\??\\D:\\", &buf), ReparseCheck_Ok);
    const std::vector<uint8_t> want = {
        0x03, 0x00, 0x00, 0xA0, 26, 0, 0, 0,   // tag, data length 2*7 + 12, reserved
        0, 0, 14, 0, 16, 0, 0, 0,              // substitute at 0 (14 bytes), print at 16 (empty)
        '\\', 0, '?', 0, '?', 0, '\\', 0, 'D', 0, ':', 0, '\\', 0,
        0, 0, 0, 0};                           // both terminators
    EXPECT_EQ(buf, want);
}

TEST(ReparseFormat, LengthsAndLimits)
{
    struct Case {
        std::wstring strTarget;
        size_t nUnits;  // UTF-16 units of the target
        ReparseCheck nResult;
    };
    const std::wstring strLong = L"\\??\\D:\\" + std::wstring(259 - 7, L'a');
    const Case cases[] = {
        {L"x", 1, ReparseCheck_Ok},
        {L"\\??\\E:\\Apps\\Editor", 18, ReparseCheck_Ok},
        {L"\\??\\E:\\\U0001F600", 9, ReparseCheck_Ok},  // a pair counts two units
        {strLong, 259, ReparseCheck_Ok},
        {strLong + L"b", 260, ReparseCheck_TooLong},
        {L"", 0, ReparseCheck_Empty},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buf;
        ASSERT_EQ(EncodeMountPoint(c.strTarget, &buf), c.nResult) << c.nUnits;
        if (c.nResult != ReparseCheck_Ok) {
            EXPECT_TRUE(buf.empty());
            continue;
        }
        ASSERT_EQ(buf.size(), 2 * c.nUnits + 20);
        EXPECT_EQ(GetLe16(&buf[REPARSE_HDR_DATA_LENGTH]), 2 * c.nUnits + 12);
        EXPECT_EQ(GetLe16(&buf[REPARSE_MP_SUBST_LENGTH]), 2 * c.nUnits);
        EXPECT_EQ(GetLe16(&buf[REPARSE_MP_PRINT_OFFSET]), 2 * c.nUnits + 2);
        EXPECT_EQ(GetLe16(&buf[REPARSE_MP_PRINT_LENGTH]), 0);
        std::wstring strSub, strPrint = L"stale";
        ASSERT_EQ(DecodeMountPoint(buf.data(), buf.size(), &strSub, &strPrint), ReparseCheck_Ok);
        EXPECT_EQ(strSub, c.strTarget);
        EXPECT_EQ(strPrint, L"");
        EXPECT_EQ(ReparseTagOf(buf.data(), buf.size()), REPARSE_TAG_MOUNT_POINT);
    }
}

TEST(ReparseFormat, DecodeRefusesWhatDoesNotFit)
{
    std::vector<uint8_t> good;
    ASSERT_EQ(EncodeMountPoint(L"\\??\\E:\\App", &good), ReparseCheck_Ok);
    struct Case {
        const char* pszWhat;
        size_t nAt;       // byte to change (SIZE_MAX: none)
        uint16_t nValue;  // its new 16-bit value
        size_t nCut;      // bytes taken off the end
        ReparseCheck nResult;
    };
    const Case cases[] = {
        {"header only", SIZE_MAX, 0, good.size() - 4, ReparseCheck_Short},
        {"data length beyond the bytes", SIZE_MAX, 0, 2, ReparseCheck_Short},
        {"data length below the fixed fields", REPARSE_HDR_DATA_LENGTH, 6, 0, ReparseCheck_Short},
        {"another tag", REPARSE_HDR_TAG, 0x000C, 0, ReparseCheck_NotMountPoint},
        {"substitute past the data", REPARSE_MP_SUBST_LENGTH, 200, 0, ReparseCheck_BadName},
        {"substitute of odd length", REPARSE_MP_SUBST_LENGTH, 13, 0, ReparseCheck_BadName},
        {"print name past the data", REPARSE_MP_PRINT_OFFSET, 400, 0, ReparseCheck_BadName},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buf = good;
        if (c.nAt != SIZE_MAX)
            PutLe16(&buf[c.nAt], c.nValue);
        buf.resize(buf.size() - c.nCut);
        std::wstring strSub = L"stale";
        EXPECT_EQ(DecodeMountPoint(buf.data(), buf.size(), &strSub), c.nResult) << c.pszWhat;
        EXPECT_EQ(strSub, L"") << c.pszWhat;
    }
    EXPECT_EQ(ReparseTagOf(good.data(), 7), 0u);
    const std::vector<uint8_t> header = EncodeReparseHeader(REPARSE_TAG_MOUNT_POINT);
    EXPECT_EQ(header, (std::vector<uint8_t>{0x03, 0x00, 0x00, 0xA0, 0, 0, 0, 0}));
}

}  // namespace

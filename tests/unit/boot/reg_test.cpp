// The portable halves of the mounted-devices and boot-execute code: value
// forms and the boot-execute list's normal form.
#include "boot/reg.h"

#include <gtest/gtest.h>

#include "ondisk/lebytes.h"

namespace {

// UTF-16LE bytes of a multi-string written by hand: each entry and its NUL,
// then the list's own NUL.
std::vector<uint8_t> MultiUnits(const std::vector<std::u16string>& entries, bool bEnd = true)
{
    std::vector<uint8_t> out;
    const auto put = [&](char16_t ch) {
        out.push_back(static_cast<uint8_t>(ch & 0xFF));
        out.push_back(static_cast<uint8_t>(ch >> 8));
    };
    for (const auto& entry : entries) {
        for (char16_t ch : entry)
            put(ch);
        put(0);
    }
    if (bEnd)
        put(0);
    return out;
}

TEST(MountValues, FormsAndNames)
{
    const std::vector<uint8_t> mbr = MakeMbrMountValue(0x12345678, 0x1'0010'0000ull);
    EXPECT_EQ((std::vector<uint8_t> {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x10, 0x00, 0x01, 0, 0, 0}), mbr);
    EXPECT_TRUE(MountValueIsMbr(mbr, 0x12345678, 0x1'0010'0000ull));
    EXPECT_FALSE(MountValueIsMbr(mbr, 0x12345678, 0x10'0000ull));
    EXPECT_FALSE(MountValueIsMbr(std::vector<uint8_t>(mbr.begin(), mbr.begin() + 11), 0x12345678, 0x1'0010'0000ull));

    uint8_t guid[16];
    for (int i = 0; i < 16; ++i)
        guid[i] = static_cast<uint8_t>(0xA0 + i);
    const std::vector<uint8_t> gpt = MakeGptMountValue(guid);
    ASSERT_EQ(24u, gpt.size());
    EXPECT_EQ("DMIO:ID:", std::string(gpt.begin(), gpt.begin() + 8));
    EXPECT_EQ(0xA0, gpt[8]);
    EXPECT_EQ(0xAF, gpt[23]);
    EXPECT_TRUE(MountValueIsGpt(gpt, guid));
    EXPECT_FALSE(MountValueIsGpt(std::vector<uint8_t>(gpt.begin(), gpt.begin() + 23), guid));
    EXPECT_FALSE(MountValueIsGpt(mbr, guid));

    EXPECT_EQ(L"\\DosDevices\\C:", DosDeviceValueName(L'c'));
    EXPECT_EQ(L'Q', LetterOfDosDeviceName(L"\\dosdevices\\q:"));
    EXPECT_EQ(0, LetterOfDosDeviceName(L"\\??\\Volume{0}"));
    EXPECT_EQ(0, LetterOfDosDeviceName(L"\\DosDevices\\"));
}

TEST(BootExecute, NormalForm)
{
    const std::wstring K = BOOT_EXECUTE_ENTRY;
    const std::wstring CHK = L"autocheck autochk *";
    struct Row {
        const char* pszName;
        std::vector<std::wstring> in;
        std::vector<std::wstring> out;
    } rows[] = {
        {"check and ours", {CHK, K}, {CHK}},
        {"only ours", {K}, {}},
        {"ours with words", {CHK, K + L" /s C:"}, {K, CHK}},
        {"ours twice with words", {K + L" a", CHK, K, K + L" b", L"other"}, {K, CHK, L"other"}},
        {"nothing of ours", {CHK, L"other"}, {CHK, L"other"}},
        {"case counts", {L"KVZX", CHK}, {L"KVZX", CHK}},
        {"empty", {}, {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.out, NormalBootExecute(row.in)) << row.pszName;
}

TEST(BootExecute, MultiStringBytes)
{
    EXPECT_EQ((std::vector<std::wstring> {L"a b", L"c"}), SplitMultiString(MultiUnits({u"a b", u"c"})));
    // Empty entries are dropped, a last entry without its NUL still counts.
    EXPECT_EQ((std::vector<std::wstring> {L"a", L"c"}), SplitMultiString(MultiUnits({u"a", u"", u"c"}, false)));
    std::vector<uint8_t> open = MultiUnits({u"a"}, false);
    open.push_back('z');
    open.push_back(0);
    EXPECT_EQ((std::vector<std::wstring> {L"a", L"z"}), SplitMultiString(open));
    EXPECT_TRUE(SplitMultiString({}).empty());
    EXPECT_EQ(MultiUnits({u"autocheck autochk *", u"kvzx"}), JoinMultiString({L"autocheck autochk *", L"kvzx"}));
    EXPECT_EQ(MultiUnits({}), JoinMultiString({}));
}

}  // namespace

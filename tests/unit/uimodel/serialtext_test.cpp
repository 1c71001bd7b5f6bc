#include <gtest/gtest.h>

#include <cwchar>

#include "engine/fs/fstable.h"
#include "uimodel/serialtext.h"

using namespace uim;

namespace {

int FieldOf(int32_t nFileSystem)
{
    const FsRow* pRow = FindFs(nFileSystem);
    return pRow ? pRow->serial.nWidth : 0;
}

} // namespace

TEST(SerialText, ShownAsSixteenDigits)
{
    EXPECT_EQ(SerialToText(0xABCD), L"000000000000ABCD");
    EXPECT_EQ(SerialToText(0x1234ABCD5678EF90ull), L"1234ABCD5678EF90");
    EXPECT_EQ(SerialToText(0), L"0000000000000000");
    // What the box shows reads back as the same number on every file system
    // that has a serial field, so OK without an edit queues nothing.
    for (int32_t fs : {FSys_Ntfs, FSys_Fat32, FSys_Fat16, FSys_Fat12, FSys_ExFat}) {
        SCOPED_TRACE(fs);
        const uint64_t nCurrent = FieldOf(fs) == 8 ? 0xFEDCBA9876543210ull : 0x9876ABCDull;
        const SerialParse p = ParseSerialText(SerialToText(nCurrent), FieldOf(fs));
        EXPECT_EQ(p.eVerdict, Serial_Ok);
        EXPECT_EQ(DecideSerialChange(p, nCurrent), SerialAct_Unchanged);
    }
}

TEST(SerialText, ParseTable)
{
    const int nNtfs = FieldOf(FSys_Ntfs);
    const int nFat = FieldOf(FSys_Fat32);
    const int nExFat = FieldOf(FSys_ExFat);
    ASSERT_EQ(nNtfs, 8);
    ASSERT_EQ(nFat, 4);
    ASSERT_EQ(nExFat, 4);
    struct Case {
        const wchar_t* text;
        int field;
        SerialVerdict verdict;
        uint64_t value;
    };
    const Case cases[] = {
        {L"1a2b", nNtfs, Serial_Ok, 0x1A2B},
        {L"0x1a2b", nNtfs, Serial_Ok, 0x1A2B},
        {L"0X1A2B", nFat, Serial_Ok, 0x1A2B},
        {L"  1a2b\t", nFat, Serial_Ok, 0x1A2B},
        {L"12 34", nNtfs, Serial_NotHex, 0},      // not read as 0x12
        {L"xyz", nNtfs, Serial_NotHex, 0},        // not read as 0
        {L"", nNtfs, Serial_Empty, 0},            // not read as 0
        {L"   ", nFat, Serial_Empty, 0},
        {L"0x", nNtfs, Serial_NotHex, 0},
        {L"-1", nNtfs, Serial_NotHex, 0},         // no sign: -1 would be all ones
        {L"+5", nNtfs, Serial_NotHex, 0},
        {L"12g4", nNtfs, Serial_NotHex, 0},
        {L"FFFFFFFFFFFFFFFF", nNtfs, Serial_Ok, 0xFFFFFFFFFFFFFFFFull},
        {L"10000000000000000", nNtfs, Serial_TooLong, 0},   // 17 digits
        {L"0x0123456789abcdef", nNtfs, Serial_Ok, 0x0123456789ABCDEFull},
        {L"FFFFFFFF", nFat, Serial_Ok, 0xFFFFFFFFull},
        {L"100000000", nFat, Serial_TooWide, 0},            // 9 digits: the field keeps 8
        {L"100000000", nNtfs, Serial_Ok, 0x100000000ull},
        {L"00000000ABCD1234", nExFat, Serial_Ok, 0xABCD1234},
        {L"0000000000000000", nFat, Serial_Ok, 0},
        {L"1a2b", 0, Serial_NoField, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << std::string(c.text, c.text + wcslen(c.text)) << "\" field "
                                        << c.field);
        const SerialParse p = ParseSerialText(c.text, c.field);
        EXPECT_EQ(p.eVerdict, c.verdict);
        EXPECT_EQ(p.nValue, c.value);
    }
}

TEST(SerialText, WhatOkDoes)
{
    EXPECT_EQ(DecideSerialChange(ParseSerialText(L"1a2b", 8), 0x1A2B), SerialAct_Unchanged);
    EXPECT_EQ(DecideSerialChange(ParseSerialText(L"1a2c", 8), 0x1A2B), SerialAct_Queue);
    // An empty box never queues 0, even for a volume whose serial is 0.
    EXPECT_EQ(DecideSerialChange(ParseSerialText(L"", 8), 0x1A2B), SerialAct_Refuse);
    EXPECT_EQ(DecideSerialChange(ParseSerialText(L"", 8), 0), SerialAct_Refuse);
    EXPECT_EQ(DecideSerialChange(ParseSerialText(L"100000000", 4), 1), SerialAct_Refuse);
}

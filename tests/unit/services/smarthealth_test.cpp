// The attribute health rule and the drive's summary, over the edge cases the
// rule turns on: raw counts, solid-state drives, vendor life attributes, the
// attributes that never count, and the temperature rewrite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/smarthealth.h"

namespace {

struct Attr {
    uint8_t nId, nCurrent, nThreshold;
    uint16_t nRaw;
};

ATA_SMART_INFO Record(std::vector<Attr> attrs, int32_t nVendor = 0, bool bSolid = false)
{
    ATA_SMART_INFO r;
    r.SmartValid = r.ThresholdValid = 1;
    r.DiskVendorId = nVendor;
    r.SolidState = bSolid ? 1 : 0;
    r.LifeCautionLevel = 10;
    for (size_t i = 0; i < attrs.size(); ++i) {
        r.Attribute[i].Id = attrs[i].nId;
        r.Attribute[i].CurrentValue = attrs[i].nCurrent;
        r.Attribute[i].RawValue[0] = static_cast<uint8_t>(attrs[i].nRaw);
        r.Attribute[i].RawValue[1] = static_cast<uint8_t>(attrs[i].nRaw >> 8);
        r.Threshold[i].Id = attrs[i].nId;
        r.Threshold[i].ThresholdValue = attrs[i].nThreshold;
    }
    r.AttributeCount = static_cast<uint32_t>(attrs.size());
    return r;
}

const char* Name(SmartClass c)
{
    return c == SmartClass::Bad ? "bad" : c == SmartClass::Caution ? "caution" : "good";
}

TEST(SmartRule, ClassesOfOneAttribute)
{
    struct Case {
        const char* pszWhat;
        Attr attr;
        int32_t nVendor;
        bool bSolid;
        uint16_t nRawCaution05;
        SmartClass expected;
    } cases[] = {
        {"0x05 raw count at the caution level", {0x05, 200, 140, 3}, 0, false, 3, SmartClass::Caution},
        {"0x05 raw count below the level", {0x05, 200, 140, 2}, 0, false, 3, SmartClass::Good},
        {"0x05 without a raw caution level is never caution", {0x05, 200, 140, 900}, 0, false, 0, SmartClass::Good},
        {"0x05 without a raw level still bad below its threshold", {0x05, 100, 140, 0}, 0, false, 0,
         SmartClass::Bad},
        {"0x05 on a solid-state drive ignores its raw count", {0x05, 200, 140, 900}, 0, true, 1, SmartClass::Good},
        {"0x05 on a solid-state drive is checked like any id", {0x05, 100, 140, 0}, 0, true, 1, SmartClass::Bad},
        {"life attribute at 0 is bad with a zero threshold", {0xE8, 0, 0, 0}, 5, false, 0, SmartClass::Bad},
        {"life attribute at the caution level", {0xE8, 10, 5, 0}, 5, false, 0, SmartClass::Caution},
        {"life attribute above the caution level", {0xE8, 11, 5, 0}, 5, false, 0, SmartClass::Good},
        {"0xBB with vendor 2 follows the life rule", {0xBB, 8, 0, 0}, 2, false, 0, SmartClass::Caution},
        {"0xBB with another vendor follows the general rule", {0xBB, 8, 0, 0}, 7, false, 0, SmartClass::Good},
        {"0xBB with another vendor below its threshold", {0xBB, 8, 9, 0}, 7, false, 0, SmartClass::Bad},
        {"0xC2 never counts", {0xC2, 1, 100, 0}, 0, false, 0, SmartClass::Good},
        {"0xB8 never counts", {0xB8, 1, 100, 0}, 0, false, 0, SmartClass::Good},
        {"0x01 on vendor 7 with all zero is good", {0x01, 0, 50, 0}, 7, false, 0, SmartClass::Good},
        {"0x01 on vendor 7 below its threshold", {0x01, 40, 50, 1}, 7, false, 0, SmartClass::Bad},
        {"an id outside the checked ranges", {0xAB, 1, 100, 0}, 0, false, 0, SmartClass::Good},
        {"the same id on a solid-state drive", {0xAB, 1, 100, 0}, 0, true, 0, SmartClass::Bad},
        {"a threshold of 0 never fails", {0x0A, 0, 0, 0}, 0, false, 0, SmartClass::Good},
    };
    for (const Case& c : cases) {
        ATA_SMART_INFO r = Record({c.attr}, c.nVendor, c.bSolid);
        r.RawCaution05 = c.nRawCaution05;
        EXPECT_STREQ(Name(ClassifySmartAttribute(r, 0)), Name(c.expected)) << c.pszWhat;
    }
}

TEST(SmartRule, InvalidOrBlockedRecordsAreAlwaysGood)
{
    for (int nCase = 0; nCase < 3; ++nCase) {
        ATA_SMART_INFO r = Record({{0x05, 1, 140, 0}});
        (nCase == 0 ? r.SmartValid : nCase == 1 ? r.ThresholdValid : r.EvaluationBlocked) = nCase == 2 ? 1 : 0;
        EXPECT_EQ(ClassifySmartAttribute(r, 0), SmartClass::Good) << nCase;
    }
}

TEST(SmartHealthSummary, CountsDecideBeforeTheProvider)
{
    int nAsked = 0;
    auto provider = [&nAsked] {
        ++nAsked;
        return kSmartGood;
    };
    ATA_SMART_INFO r = Record({{0x05, 100, 140, 0}, {0xC5, 200, 0, 1}, {0xC6, 200, 0, 1}, {0xFF, 1, 200, 0}});
    r.RawCautionC5 = r.RawCautionC6 = 1;
    SmartHealth h = ComputeDiskHealth(r, provider);
    EXPECT_EQ(h.nStatus, kSmartBad);
    EXPECT_EQ(h.nBad, 1);
    EXPECT_EQ(h.nCaution, 2);
    EXPECT_EQ(nAsked, 0);

    r = Record({{0x05, 200, 140, 0}, {0xC5, 200, 0, 1}});
    r.RawCautionC5 = 1;
    EXPECT_EQ(ComputeDiskHealth(r, provider).nStatus, kSmartCaution) << "the provider says good, one caution counts";

    r = Record({});
    h = ComputeDiskHealth(r, [] { return kSmartUnknown; });
    EXPECT_EQ(h.nStatus, kSmartUnknown);
    EXPECT_EQ(h.nBad + h.nCaution, 0);
}

TEST(SmartRecords, LookupTakesTheFirstOfADisk)
{
    std::vector<ATA_SMART_INFO> records(3);
    records[0].DiskNumber = 2;
    records[1].DiskNumber = 1;
    records[2].DiskNumber = 1;
    EXPECT_EQ(FindSmartRecord(records, 1), 1);
    EXPECT_EQ(FindSmartRecord(records, 2), 0);
    EXPECT_EQ(FindSmartRecord(records, 0), -1);
    EXPECT_EQ(FindSmartRecord({}, 0), -1);
    EXPECT_EQ(DiskHealthStatus(records, 7), kSmartUnknown);
}

TEST(SmartRecords, TextsStayInsideTheRecord)
{
    ATA_SMART_INFO r;
    ASSERT_TRUE(r.SetTexts(L"SAMSUNG SV0802N", L"NVM Express", L"Smart"));
    ATA_SMART_INFO copy = r;
    EXPECT_EQ(copy.GetText(copy.ModelName), L"SAMSUNG SV0802N");
    EXPECT_EQ(copy.GetText(copy.InterfaceName), L"NVM Express");
    EXPECT_EQ(copy.GetText(copy.SmartKeyName), L"Smart");
    EXPECT_FALSE(r.SetTexts(std::wstring(600, L'x'), L"", L""));
    EXPECT_EQ(r.GetText(r.ModelName), L"");
    // A place outside the text area reads as no text.
    r.ModelName = SMART_TEXT{2000, 10, 0};
    EXPECT_EQ(r.GetText(r.ModelName), L"");
}

TEST(SmartTemperature, RewrittenInDegrees)
{
    struct Case {
        const wchar_t* pszModel;
        uint8_t nRaw0, nRaw1;
        double dScale;
        uint8_t nCurrentBefore;
        int nExpected;
    } cases[] = {
        {L"SAMSUNG SV0802N", 0xC2, 0x01, 1.0, 100, 45},
        {L"SAMSUNG SV0802N", 0x2D, 0x00, 1.0, 100, 45},
        {L"ZX HDD", 90, 0, 0.5, 100, 45},
        {L"ZX HDD", 90, 0, 1.0, 100, 90},
        {L"ZX HDD", 90, 0, 1.5, 100, 90},
        {L"ZX HDD", 0, 3, 0.5, 100, 100},
    };
    for (const Case& c : cases) {
        ATA_SMART_INFO r = Record({{0x09, 99, 0, 0}, {0xC2, c.nCurrentBefore, 0, 0}});
        r.SetTexts(c.pszModel, L"", L"");
        r.Attribute[1].RawValue[0] = c.nRaw0;
        r.Attribute[1].RawValue[1] = c.nRaw1;
        r.TemperatureScale = c.dScale;
        std::vector<ATA_SMART_INFO> records = {r};
        ScaleSmartTemperature(&records);
        EXPECT_EQ(records[0].Attribute[1].CurrentValue, c.nExpected) << c.nRaw0 << " " << c.dScale;
        ScaleSmartTemperature(&records);
        EXPECT_EQ(records[0].Attribute[1].CurrentValue, c.nExpected) << "twice gives the same";
        EXPECT_EQ(records[0].Attribute[0].CurrentValue, 99);
    }
}

} // namespace

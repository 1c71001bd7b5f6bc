// The saved ATA pages of a drive: a well-made file reads back whole, and
// every fault of its sections makes the whole file unusable before any byte
// past the data is read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ondisk/lebytes.h"
#include "ondisk/smartdata.h"

namespace {

std::vector<uint8_t> Section(const char* pszTag, size_t nLen, size_t nClaimed)
{
    std::vector<uint8_t> out(pszTag, pszTag + 4);
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(nClaimed >> (8 * i)));
    out.resize(out.size() + nLen, 0x11);
    return out;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(SmartBlob, ReadsEveryPageAndTheStatus)
{
    SmartBlob blob;
    blob.bIdentify = blob.bStatus = blob.bValues = blob.bThresholds = true;
    blob.bHealthy = false;
    blob.identify.assign(512, 1);
    blob.values.assign(512, 2);
    blob.thresholds.assign(512, 3);
    const std::vector<uint8_t> bytes = EncodeSmartBlob(blob);
    // Sections of kinds we do not read are passed over.
    std::vector<uint8_t> withOther = Join({Section("SIZE", 8, 8), bytes});
    SmartBlob back;
    std::string strWhy;
    ASSERT_TRUE(DecodeSmartBlob(withOther.data(), withOther.size(), &back, &strWhy)) << strWhy;
    EXPECT_FALSE(back.bHealthy);
    EXPECT_EQ(back.identify, blob.identify);
    EXPECT_EQ(back.values, blob.values);
    EXPECT_EQ(back.thresholds, blob.thresholds);
}

TEST(SmartBlob, RefusesBadSections)
{
    const auto idfy = Section("IDFY", 512, 512);
    const auto smdt = Section("SMDT", 512, 512);
    struct Case {
        const char* pszName;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty file", {}},
        {"head cut short", Join({idfy, smdt, {'S', 'M', 'T'}})},
        {"length past the end", Join({idfy, Section("SMDT", 100, 512)})},
        {"length near 4 GiB", Join({idfy, Section("SMDT", 16, 0xFFFFFFF8u)})},
        {"page of 511 bytes", Join({idfy, Section("SMDT", 511, 511)})},
        {"thresholds of 1024 bytes", Join({idfy, smdt, Section("SMTH", 1024, 1024)})},
        {"values twice", Join({idfy, smdt, smdt})},
        {"status of 1 byte", Join({idfy, smdt, Section("SMST", 1, 1)})},
        {"no values", idfy},
        {"no identify", smdt},
    };
    for (const Case& c : cases) {
        SmartBlob blob;
        std::string strWhy;
        EXPECT_FALSE(DecodeSmartBlob(c.bytes.data(), c.bytes.size(), &blob, &strWhy)) << c.pszName;
        EXPECT_FALSE(strWhy.empty()) << c.pszName;
    }
}

TEST(SmartPages, EntriesAndTextsRoundTrip)
{
    SmartPageEntry e;
    e.nId = 0xC2;
    e.nFlags = 0x0022;
    e.nCurrent = 110;
    e.nWorst = 96;
    e.abRaw[0] = 37;
    e.abRaw[5] = 9;
    uint8_t page[512];
    EncodeSmartValues({e}, page);
    uint8_t nSum = 0;
    for (uint8_t b : page)
        nSum = static_cast<uint8_t>(nSum + b);
    EXPECT_EQ(nSum, 0) << "the checksum byte makes the page add up to zero";
    const auto back = DecodeSmartValues(page);
    ASSERT_EQ(back.size(), 30u);
    EXPECT_EQ(back[0].nId, 0xC2);
    EXPECT_EQ(back[0].nFlags, 0x0022);
    EXPECT_EQ(back[0].nWorst, 96);
    EXPECT_EQ(back[0].abRaw[5], 9);
    EXPECT_EQ(back[1].nId, 0);

    uint8_t identify[512] = {};
    PutIdentifyText(identify, kIdentifyModelAt, kIdentifyModelBytes, "WDC WD20EARS");
    EXPECT_EQ(identify[kIdentifyModelAt], 'D') << "two characters per word, the first in the high byte";
    EXPECT_EQ(IdentifyText(identify, kIdentifyModelAt, kIdentifyModelBytes), "WDC WD20EARS");
    PutLe16(identify + kIdentifyRotationAt, 1);
    EXPECT_TRUE(IdentifySolidState(identify));
}

TEST(NvmeLog, CountersSaturateBeyond64Bits)
{
    uint8_t log[512] = {};
    PutLe64(log + 160, 77);
    EXPECT_EQ(NvmeCounter(log, 160), 77u);
    log[160 + 8] = 1;
    EXPECT_EQ(NvmeCounter(log, 160), UINT64_MAX);
}

} // namespace

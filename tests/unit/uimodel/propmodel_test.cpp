// The properties dialog's value texts, tabs, pie geometry, list cell keys,
// SMART page states and attribute rows.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/lang/translang.h"
#include "fat/fatboot.h"
#include "ntfs/ntfsdbr.h"
#include "ondisk/lebytes.h"
#include "uimodel/propmodel.h"

namespace {

TEST(PropTexts, SizesSignaturesClusters)
{
    EXPECT_EQ(uim::FormatSizeText(2000398934016LL), L"1.82TB");
    EXPECT_EQ(uim::FormatSizeText(1048575), L"1024.00KB");
    EXPECT_EQ(uim::FormatSizeText(1048576), L"1.00MB");
    EXPECT_EQ(uim::FormatSizeText(0), L"0.00KB");
    EXPECT_EQ(uim::FormatSizeText(int64_t(3) << 30), L"3.00GB");
    EXPECT_EQ(uim::SignatureText(0x12345678), L"78 56 34 12");
    EXPECT_EQ(uim::SignatureText(0), L"00 00 00 00");
    struct {
        uint32_t c, b;
        const wchar_t* psz;
    } clusters[] = {{8, 512, L"4KB"}, {1, 512, L"0.5KB"}, {1, 4096, L"4KB"}, {8, 4096, L"32KB"}, {8, 256, L""}};
    for (const auto& c : clusters)
        EXPECT_EQ(uim::ClusterSizeText(c.c, c.b), c.psz) << c.c << "/" << c.b;
    EXPECT_EQ(uim::FormatSectorChs(2048, 1044, 255, 63), L"2048        (Cyl:0,Hd:32,Sect:33)");
    EXPECT_EQ(uim::FormatSectorChs(16450560, 1044, 255, 63), L"16450560    (Cyl:1024,Hd:0,Sect:1)");
    EXPECT_EQ(uim::FormatSectorChs(77, 0, 255, 63), L"77          ");
}

TEST(PropTexts, FileSystemPages)
{
    EXPECT_EQ(uim::DecodeExponentByte(8), 8u);
    EXPECT_EQ(uim::DecodeExponentByte(0xF4), 4096u);
    NtfsDbrInfo ntfs = {};
    ntfs.nBytesPerSector = 512;
    ntfs.nSecPerClusCode = 8;
    ntfs.nTotalSectors = 204799;
    ntfs.nMftLcn = 4;
    ntfs.nFileRecordSize = 1024;
    ntfs.nIndexRecordSize = 4096;
    EXPECT_EQ(uim::NtfsPageValues(ntfs, 3, 1).vecValues,
              (std::vector<std::wstring>{L"512", L"8", L"204799", L"4", L"2", L"8", L"3.1"}));
    ntfs.nBytesPerSector = 0;
    EXPECT_EQ(uim::NtfsPageValues(ntfs, 0, 0).vecValues[4], L"") << "no division by a zero sector size";
    EXPECT_EQ(uim::NtfsPageValues(ntfs, 0, 0).vecValues[6], L"0.0");

    FatDbrInfo fat16 = {};
    fat16.nBytesPerSector = 512;
    fat16.nSecPerClus = 4;
    fat16.nReservedSectors = 4;
    fat16.nFirstFatSector = 4;
    fat16.nNumFats = 2;
    fat16.nSectorsPerFat = 200;
    fat16.nRootEntries = 512;
    EXPECT_EQ(uim::FatPageValues(fat16, 512, L"none").vecValues,
              (std::vector<std::wstring>{L"512", L"4", L"32", L"4", L"200", L"4", L"404"}));
    FatDbrInfo fat32 = fat16;
    fat32.nRootEntries = 0;
    const auto v32 = uim::FatPageValues(fat32, 512, L"none").vecValues;
    EXPECT_EQ(v32[2], L"none");
    EXPECT_EQ(v32[3], v32[5]) << "the first FAT sector and the reserved sectors";

    uint8_t exfat[512] = {};
    exfat[108] = 9;
    exfat[109] = 6;
    PutLe32(exfat + 80, 128);
    PutLe32(exfat + 84, 512);
    PutLe32(exfat + 88, 2048);
    PutLe32(exfat + 96, 4);
    EXPECT_EQ(uim::ExFatPageValues(exfat).vecValues,
              (std::vector<std::wstring>{L"512", L"64", L"2176", L"128", L"512", L"128", L"2048"}));
    exfat[109] = 6 + 32;
    EXPECT_EQ(uim::ExFatPageValues(exfat).vecValues[1], L"64") << "shifts are taken modulo 32";
}

// A language table of a few keys, installed for its life.
class LegendLang : public ILang {
public:
    explicit LegendLang(std::map<std::wstring, std::wstring> texts) : m_texts(std::move(texts))
    {
        m_pPrevious = SetObjectLang(this);
    }
    ~LegendLang() { SetObjectLang(m_pPrevious); }
    const std::wstring& GetString(const wchar_t* pszKey) override
    {
        auto it = m_texts.find(pszKey);
        return it == m_texts.end() ? m_empty : it->second;
    }
    int Reload() override { return 1; }
    const char* GetLanguageCode() override { return "en"; }

private:
    std::map<std::wstring, std::wstring> m_texts;
    std::wstring m_empty;
    ILang* m_pPrevious = nullptr;
};

// The legend's texts come from the language file, which anyone can edit: one
// whose conversions do not fit a text and a share never reaches the
// formatter as it stands.
TEST(PropTexts, UsageLegendTakesOnlyTextsThatFitItsArguments)
{
    struct {
        const wchar_t* pszUsed;  // 0458 as the language file has it
        const wchar_t* pszWant;
    } cases[] = {
        {L"Belegt: %s (%.2f%%)", L"Belegt: 1.00MB (25.00%)"},
        {L"Used %s %d%%", L"Used: 1.00MB (25.0%)"},    // an integer for the share
        {L"Used %.1f%% of %s", L"Used: 1.00MB (25.0%)"},  // swapped
        {L"Used: %s (%.1f%%) %n", L"Used: 1.00MB (25.0%)"},
        {L"Used: %s", L"Used: 1.00MB (25.0%)"},        // the share missing
        {L"", L"Used: 1.00MB (25.0%)"},
    };
    for (const auto& c : cases) {
        LegendLang lang({{L"0458", c.pszUsed}, {L"0459", L"Frei: %s (%4.1f%%)"}, {L"0407", L"Kapazit\u00e4t %d"}});
        const uim::UsageLegendTexts t = uim::UsageLegend(512, 8192, 2048);
        EXPECT_EQ(t.strUsed, c.pszWant);
        EXPECT_EQ(t.strFree, L"Frei: 3.00MB (75.0%)");
        EXPECT_EQ(t.strCapacity, L"Capacity: 4.00MB") << "a number where the size goes";
    }
    {
        LegendLang lang({});
        // An empty partition: no share is divided by zero.
        const uim::UsageLegendTexts t = uim::UsageLegend(4096, 0, 0);
        EXPECT_EQ(t.strUsed, L"Used: 0.00KB (0.0%)");
        EXPECT_EQ(t.strFree, L"Free: 0.00KB (0.0%)");
        // A third used: the share is rounded, 4096-byte sectors counted.
        EXPECT_EQ(uim::UsageLegend(4096, 3, 1).strUsed, L"Used: 4.00KB (33.3%)");
    }
    // The shipped English file's texts fit: they are the ones shown.
    CTranslang shipped;
    ILang* pPrevious = SetObjectLang(&shipped);
    const std::wstring strShipped = shipped.GetString(L"0458");
    const uim::UsageLegendTexts t = uim::UsageLegend(512, 8192, 2048);
    SetObjectLang(pPrevious);
    ASSERT_FALSE(strShipped.empty()) << "no language file beside the test program";
    EXPECT_EQ(t.strUsed, L"Used: 1.00MB (25.0%)");
    EXPECT_EQ(t.strFree, L"Free: 3.00MB (75.0%)");
    EXPECT_EQ(t.strCapacity, L"Capacity: 4.00MB");
}

TEST(PieChart, AnglesAndShape)
{
    struct {
        std::vector<int64_t> values;
        std::vector<int> angles;
    } cases[] = {
        {{75, 25}, {270, 90}},
        {{1, 1, 1}, {120, 120, 120}},
        {{1, 1, 1, 0}, {120, 120, 120, 0}},
        {{5}, {360}},
        {{0, 7}, {0, 360}},
        {{0, 0}, {}},
        {{}, {}},
        // Seven equal slices round to 51 each: the rest goes to a real slice,
        // never to the empty one at the end.
        {{1, 1, 1, 1, 1, 1, 1, 0}, {54, 51, 51, 51, 51, 51, 51, 0}},
        {{1, 1000}, {0, 360}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uim::PieAngles(c.values), c.angles);
    const uim::PieShape s = uim::PieShapeOf(230, 230);
    EXPECT_EQ(s.nRadius, 92);
    EXPECT_EQ(s.nCentreX, 115);
    EXPECT_EQ(s.nCentreY, 115);
    std::vector<uim::PiePoint> start, end;
    uim::PiePoints({270, 90}, 92, &start, &end);
    EXPECT_EQ(start[0].x, 92);
    EXPECT_EQ(start[0].y, 0);
    EXPECT_EQ(end[0].x, 1) << "cos 270 truncates to 0, which moves one pixel right";
    EXPECT_EQ(end[0].y, -92);
    EXPECT_EQ(start[1].x, end[0].x);
    EXPECT_EQ(end[1].x, 92);
}

TEST(ColourList, CellKeys)
{
    EXPECT_EQ(uim::CellColorKey(2, 1, 3), 7u);
    EXPECT_EQ(uim::CellColorKey(0, 0, 3), 0u);
    EXPECT_EQ(uim::CellColorKey(1, 4, 3), uim::CellColorKey(2, 1, 3)) << "a column past the count shares a key";
}

TEST(PropTabs, ByDiskAndFileSystem)
{
    using P = uim::PropPage;
    auto pages = [](const std::vector<uim::PropTab>& tabs) {
        std::vector<P> v;
        for (const auto& t : tabs)
            v.push_back(t.ePage);
        return v;
    };
    EXPECT_EQ(pages(uim::DiskPropertyTabs(false)), (std::vector<P>{P::Disk, P::Smart}));
    EXPECT_EQ(pages(uim::DiskPropertyTabs(true)), (std::vector<P>{P::Disk}));
    EXPECT_EQ(pages(uim::PartitionPropertyTabs(1, false)), (std::vector<P>{P::Usage, P::Partition, P::Ntfs}));
    EXPECT_EQ(pages(uim::PartitionPropertyTabs(0, false)), (std::vector<P>{P::Usage, P::Partition, P::FileSystem}));
    EXPECT_EQ(pages(uim::PartitionPropertyTabs(4, false)), (std::vector<P>{P::Usage, P::Partition, P::FileSystem}));
    EXPECT_EQ(pages(uim::PartitionPropertyTabs(1, true)), (std::vector<P>{P::PartInMem}));
    EXPECT_EQ(pages(uim::PartitionPropertyTabs(7, false)), (std::vector<P>{P::Partition}));
    EXPECT_EQ(pages(uim::PartitionPropertyTabs(7, true)), (std::vector<P>{P::Partition}));
    EXPECT_STREQ(uim::PartitionPropertyTabs(7, false)[0].pszTextKey, L"0273");
    EXPECT_EQ(uim::SmartReportLabel(0, true), "good_details");
    EXPECT_EQ(uim::SmartReportLabel(3, false), "none");
    EXPECT_EQ(uim::SmartReportLabel(-1, false), "");
}

TEST(SmartPage, StateTable)
{
    const uim::SmartPageState good = uim::SmartPageStateOf(1, false, false, false);
    EXPECT_EQ(good.nPageStatus, 0);
    EXPECT_EQ(good.vecPictures, std::vector<int>{1444});
    EXPECT_EQ(good.nDetailsLinkDy, -32);
    EXPECT_EQ(good.nDetailHeight, 30);
    const uim::SmartPageState caution = uim::SmartPageStateOf(2, false, false, false);
    EXPECT_EQ(caution.vecPictures, (std::vector<int>{1445, 1447}));
    EXPECT_STREQ(caution.pszDetailKey, L"2908");
    EXPECT_TRUE(caution.bDetailCount);
    EXPECT_STREQ(uim::SmartPageStateOf(2, true, false, false).pszDetailKey, L"2929");
    EXPECT_FALSE(uim::SmartPageStateOf(2, true, false, false).bDetailCount);
    const uim::SmartPageState bad = uim::SmartPageStateOf(3, false, false, false);
    EXPECT_EQ(bad.nPageStatus, 2);
    EXPECT_STREQ(bad.pszHtmlKey, L"2900");
    EXPECT_TRUE(bad.bCopyLink);
    EXPECT_EQ(bad.nDetailsLinkDy, 0);
    const uim::SmartPageState nvme = uim::SmartPageStateOf(3, true, false, false);
    EXPECT_EQ(nvme.nDetailsLinkDy, -27);
    EXPECT_EQ(nvme.nHeadlineDy, 11);
    const uim::SmartPageState german = uim::SmartPageStateOf(3, true, true, false);
    EXPECT_EQ(german.nAdviceDy, -10);
    EXPECT_EQ(german.nHeadlineDy, -10);
    const uim::SmartPageState chinese = uim::SmartPageStateOf(3, false, false, true);
    EXPECT_STREQ(chinese.pszHtmlKey, L"2901");
    EXPECT_FALSE(chinese.bCopyLink);
    for (int n : {0, 7}) {
        const uim::SmartPageState none = uim::SmartPageStateOf(n, false, false, false);
        EXPECT_EQ(none.nPageStatus, 3);
        EXPECT_TRUE(none.bNoData);
        EXPECT_EQ(none.vecPictures, std::vector<int>{1449});
    }
}

TEST(SmartTable, RowsByVendor)
{
    ATA_SMART_INFO r;
    r.SmartValid = r.ThresholdValid = 1;
    r.AttributeCount = 1;
    SMART_ATTRIBUTE& a = r.Attribute[0];
    a.Id = 0x05;
    a.CurrentValue = 100;
    a.WorstValue = 99;
    for (int i = 0; i < 6; ++i)
        a.RawValue[i] = static_cast<uint8_t>(i + 1);
    a.Reserved = 0xAB;
    r.Threshold[0].ThresholdValue = 140;
    struct {
        int32_t nVendor;
        int32_t nEight;
        const wchar_t *pszCur, *pszWorst, *pszThr, *pszRaw;
    } cases[] = {
        {0, 0, L"100", L"99", L"140", L"060504030201"},
        {7, 0, L"100", L"99", L"140", L"AB060504030201"},
        {4, 1, L"100", L"---", L"---", L"AB06050403020163"},
        {4, 0, L"100", L"99", L"140", L"060504030201"},
        {3, 0, L"---", L"---", L"---", L"06050403020163" L"64"},
        {19, 0, L"---", L"---", L"---", L"AB060504030201"},
    };
    for (const auto& c : cases) {
        r.DiskVendorId = c.nVendor;
        r.RawEightBytes = c.nEight;
        const uim::SmartRowTexts t = uim::SmartRowOf(r, 0);
        EXPECT_EQ(t.strId, L"05");
        EXPECT_EQ(t.strCurrent, c.pszCur) << c.nVendor;
        EXPECT_EQ(t.strWorst, c.pszWorst) << c.nVendor;
        EXPECT_EQ(t.strThreshold, c.pszThr) << c.nVendor;
        EXPECT_EQ(t.strRaw, c.pszRaw) << c.nVendor;
    }
    r.DiskVendorId = 0;
    EXPECT_STREQ(uim::SmartRowOf(r, 0).pszStatusKey, L"2906");
    r.ThresholdValid = 0;
    EXPECT_EQ(uim::SmartRowOf(r, 0).strThreshold, L"---");
    EXPECT_STREQ(uim::SmartRowOf(r, 0).pszStatusKey, L"2904") << "without thresholds every status is good";
    EXPECT_FALSE(uim::IsNvmeLayout(r));
    r.SetTexts(L"x", L"NVM Express", L"");
    EXPECT_TRUE(uim::IsNvmeLayout(r)) << "the interface text alone selects the NVMe layout";
}

} // namespace

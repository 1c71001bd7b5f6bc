// Our SMART provider reaching image disks through the drive's own control
// codes: the records of healthy, caution, failing and solid-state drives
// hold what libatasmart's skdump --load reads from the same saved pages, an
// NVMe health log gives its record and verdict, and a file that does not
// check out gives no record at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/image/imagedisks.h"
#include "services/smartdev.h"
#include "services/smarthealth.h"
#include "smartblobs.h"
#include "testenv.h"
#include "toolrun.h"
#include "uimodel/propmodel.h"

namespace {

struct SkRow {
    int nValue = -1, nWorst = -1, nThreshold = -1;
    std::string strRaw;  // as skdump prints it: the raw bytes, least significant first
};

struct SkDump {
    std::string strModel;
    bool bHealthy = false;
    std::map<int, SkRow> rows;
};

int NumberOrNone(const std::string& s)
{
    return s == "n/a" ? -1 : std::atoi(s.c_str());
}

SkDump RunSkdump(const std::string& strBlob)
{
    const zxtest::ToolResult r = zxtest::RunTool("skdump --load=" + zxtest::ShellQuote(strBlob), false);
    SkDump d;
    std::istringstream in(r.strOut);
    std::string line;
    const std::regex row(R"(^\s*(\d+)\s+\S+\s+(\d+|n/a)\s+(\d+|n/a)\s+(\d+|n/a)\s+.*?0x([0-9a-f]{12})\s)");
    while (std::getline(in, line)) {
        std::smatch m;
        if (line.rfind("Model: [", 0) == 0)
            d.strModel = line.substr(8, line.size() - 9);
        else if (line.rfind("SMART Disk Health Good: ", 0) == 0)
            d.bHealthy = line.substr(24) == "yes";
        else if (std::regex_search(line, m, row))
            d.rows[std::atoi(m[1].str().c_str())] = {NumberOrNone(m[2]), NumberOrNone(m[3]), NumberOrNone(m[4]),
                                                     m[5].str()};
    }
    return d;
}

std::string Narrow(const std::wstring& s)
{
    return std::string(s.begin(), s.end());
}

// Our raw text shows the most significant byte first; skdump the least.
std::string LeastFirst(const std::wstring& strRaw)
{
    std::string out;
    for (size_t i = strRaw.size(); i >= 2; i -= 2)
        out += Narrow(strRaw.substr(i - 2, 2));
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

class SmartProviderTest : public ::testing::Test {
protected:
    void TearDown() override { PlatSetImageDisks(nullptr); }

    std::vector<ATA_SMART_INFO> Scan(const std::wstring& strList, std::vector<int>* pStatus)
    {
        PlatSetImageDisks(strList.c_str());
        ISmartProvider* p = CreateSmartProvider();
        p->Init(1, 0, 0, 0, 1, 0);
        std::vector<ATA_SMART_INFO> records;
        p->CopyRecords(&records);
        for (size_t i = 0; i < records.size(); ++i)
            pStatus->push_back(p->GetDiskStatus(static_cast<int>(i)));
        p->Clear();
        p->Release();
        return records;
    }

    std::wstring Disk(const std::string& strName, const std::string& strOptions)
    {
        const auto path = m_dir / strName;
        zxtest::MakeSparseFile(path, 1 << 20);
        return path.wstring() + L"?" + std::wstring(strOptions.begin(), strOptions.end());
    }

    zxtest::TempDir m_dir;
};

TEST_F(SmartProviderTest, AtaRecordsHoldWhatSkdumpReads)
{
    if (zxtest::RunTool("command -v skdump").nExit != 0) {
        if (std::getenv("CI"))
            FAIL() << "skdump is missing (scripts/setup installs libatasmart-bin)";
        GTEST_SKIP() << "skdump is missing";
    }
    const zxtest::SmartKind kinds[] = {zxtest::SmartKind::Healthy, zxtest::SmartKind::Caution, zxtest::SmartKind::Bad,
                                       zxtest::SmartKind::SolidState};
    std::wstring strList;
    std::vector<std::string> blobs;
    for (size_t i = 0; i < 4; ++i) {
        const std::string strBlob = (m_dir / ("drive" + std::to_string(i) + ".smart")).string();
        zxtest::WriteBytes(strBlob, zxtest::MakeSmartBlob(kinds[i]));
        blobs.push_back(strBlob);
        strList += Disk("d" + std::to_string(i) + ".img", "smart=" + strBlob) + L";";
    }
    std::vector<int> status;
    const std::vector<ATA_SMART_INFO> records = Scan(strList, &status);
    ASSERT_EQ(records.size(), 4u);
    const int expectedSummary[] = {kSmartGood, kSmartCaution, kSmartBad, kSmartBad};
    for (size_t i = 0; i < 4; ++i) {
        const ATA_SMART_INFO& r = records[i];
        const SkDump sk = RunSkdump(blobs[i]);
        SCOPED_TRACE(sk.strModel);
        EXPECT_EQ(r.DiskNumber, static_cast<int32_t>(i));
        EXPECT_EQ(Narrow(r.GetText(r.ModelName)), sk.strModel);
        EXPECT_EQ(status[i], sk.bHealthy ? kSmartGood : kSmartBad);
        ASSERT_EQ(r.AttributeCount, sk.rows.size());
        for (size_t j = 0; j < r.AttributeCount; ++j) {
            const auto it = sk.rows.find(r.Attribute[j].Id);
            ASSERT_NE(it, sk.rows.end()) << int(r.Attribute[j].Id);
            const uim::SmartRowTexts t = uim::SmartRowOf(r, j);
            EXPECT_EQ(Narrow(t.strCurrent), std::to_string(it->second.nValue));
            EXPECT_EQ(Narrow(t.strWorst), std::to_string(it->second.nWorst));
            EXPECT_EQ(Narrow(t.strThreshold), std::to_string(it->second.nThreshold));
            EXPECT_EQ(LeastFirst(t.strRaw), it->second.strRaw);
        }
        // The summary the pages and the map show: the counts first, then
        // the drive's own word.
        EXPECT_EQ(ComputeDiskHealth(r, [&] { return status[i]; }).nStatus, expectedSummary[i]);
    }
    EXPECT_EQ(records[3].SolidState, 1);
    EXPECT_EQ(records[3].DiskVendorId, 5);
    EXPECT_EQ(records[3].GetText(records[3].SmartKeyName), L"SmartIntel");
}

TEST_F(SmartProviderTest, NvmeLogGivesItsRecordAndVerdict)
{
    struct Case {
        const char* pszWhat;
        zxtest::NvmeLogSpec spec;
        int nStatus;
    } cases[] = {
        {"healthy", {}, kSmartGood},
        {"too hot", {kNvmeWarnTemperature}, kSmartCaution},
        {"media errors", {0, 310, 100, 10, 3, 2}, kSmartCaution},
        {"read only", {kNvmeWarnReadOnly}, kSmartBad},
    };
    std::wstring strList;
    for (size_t i = 0; i < 4; ++i) {
        const auto path = m_dir / ("nvme" + std::to_string(i) + ".log");
        zxtest::WriteBytes(path, zxtest::MakeNvmeLog(cases[i].spec));
        strList += Disk("n" + std::to_string(i) + ".img", "product=ZX%20NVMe&nvme=" + path.string()) + L";";
    }
    std::vector<int> status;
    const std::vector<ATA_SMART_INFO> records = Scan(strList, &status);
    ASSERT_EQ(records.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const ATA_SMART_INFO& r = records[i];
        EXPECT_EQ(status[i], cases[i].nStatus) << cases[i].pszWhat;
        EXPECT_EQ(r.NvmeFlag, 1);
        EXPECT_TRUE(uim::IsNvmeLayout(r));
        EXPECT_EQ(r.GetText(r.ModelName), L"ZX NVMe");
        EXPECT_EQ(CountSmartAttributes(r).nBad + CountSmartAttributes(r).nCaution, 0) << cases[i].pszWhat;
    }
    // Power-on hours (the seventh counter, attribute 0x0C) as seven raw bytes.
    EXPECT_EQ(records[0].Attribute[11].Id, 0x0C);
    EXPECT_EQ(uim::SmartRowOf(records[0], 11).strRaw, L"000000000004D2");
    EXPECT_EQ(uim::SmartRowOf(records[0], 11).strCurrent, L"---");
}

TEST_F(SmartProviderTest, FilesThatDoNotCheckOutGiveNoRecord)
{
    std::vector<uint8_t> good = zxtest::MakeSmartBlob(zxtest::SmartKind::Healthy);
    std::vector<uint8_t> cut(good.begin(), good.begin() + 600);
    std::vector<uint8_t> longer = good;
    longer[4 + 3] = 0xFF;  // the first section claims more than the file holds
    const auto write = [this](const char* pszName, const std::vector<uint8_t>& bytes) {
        zxtest::WriteBytes(m_dir / pszName, bytes);
        return (m_dir / pszName).string();
    };
    std::wstring strList = Disk("a.img", "smart=" + write("cut.smart", cut)) + L";" +
                           Disk("b.img", "smart=" + write("long.smart", longer)) + L";" +
                           Disk("c.img", "smart=" + (m_dir / "missing.smart").string()) + L";" +
                           Disk("d.img", "nvme=" + write("short.log", std::vector<uint8_t>(100, 0))) + L";" +
                           Disk("e.img", "sector=512") + L";" + Disk("f.img", "smart=" + write("ok.smart", good));
    std::vector<int> status;
    const std::vector<ATA_SMART_INFO> records = Scan(strList, &status);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].DiskNumber, 5);
    EXPECT_EQ(FindSmartRecord(records, 0), -1);
}

} // namespace

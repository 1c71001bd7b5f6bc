// The layouts the engine reads from disks made by sfdisk and sgdisk, compared
// with what those tools read from the same images (saved by
// tests/fixtures/gen-layout.sh), and the partition summary written for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "ondisk/gptformat.h"
#include "testenv.h"

using namespace zxtest;
namespace fs = std::filesystem;

namespace {

// One partition as a tool printed it. nStart and nSize count sectors of the image's own sector
// size, so they compare directly with the engine's values.
struct ToolPart {
    int nNumber = 0;        // the tool's partition number (MBR: 1-4 primary, 5.. logical)
    int64_t nStart = 0;
    int64_t nSize = 0;
    std::string strType;    // MBR: hex type byte; GPT: type GUID text
    std::string strUuid;
    std::string strName;
    bool bBootable = false;
};

// A whole tool answer, with the partitions in the order the tool printed them, which Expected()
// relies on for looping chains.
struct ToolTable {
    bool bGpt = false;
    // Stays 0 when the answer has no "lastlba". Expected() looks at it for GPT tables only, so an
    // MBR answer does without it.
    int64_t nLastLba = 0;
    std::vector<ToolPart> vecParts;
};

// Returns the first value found for the key, quoted or bare: "type": "83" gives 83 and "start":
// 2048 gives 2048. A missing key gives an empty string. The pattern includes the key's opening
// quote, so asking for "size" cannot match inside "sectorsize".
std::string Field(const std::string& strObject, const char* pszKey)
{
    std::smatch m;
    std::regex re(std::string("\"") + pszKey + "\":\\s*(\"([^\"]*)\"|[0-9a-z]+)");
    if (!std::regex_search(strObject, m, re))
        return std::string();
    // Group 2 takes part only for a quoted value and leaves the quotes out; group 1 would still
    // hold them.
    return m[2].matched ? m[2].str() : m[1].str();
}

// The partitions of an `sfdisk --json` answer (one object per partition).
ToolTable ReadToolJson(const fs::path& path)
{
    ToolTable t;
    std::string strJson = ReadWholeFile(path);
    t.bGpt = strJson.find("\"label\": \"gpt\"") != std::string::npos;
    std::string strLast = Field(strJson, "lastlba");
    t.nLastLba = strLast.empty() ? 0 : std::stoll(strLast);
    size_t nAt = strJson.find("\"partitions\"");
    // Each turn cuts out the text from the next '{' to the next '}', which works because a
    // partition object has no braces nested in it. Without a "partitions" key the loop is not
    // entered and the table stays empty.
    while (nAt != std::string::npos) {
        size_t nOpen = strJson.find('{', nAt);
        if (nOpen == std::string::npos)
            break;
        size_t nClose = strJson.find('}', nOpen);
        std::string strObject = strJson.substr(nOpen, nClose - nOpen + 1);
        ToolPart p;
        std::string strNode = Field(strObject, "node");
        std::smatch m;
        // The number is the run of digits that ends the device name: "x.img12" gives 12. A name
        // without one leaves nNumber at 0.
        if (std::regex_search(strNode, m, std::regex("([0-9]+)$")))
            p.nNumber = std::stoi(m[1].str());
        // std::stoll throws on an empty string, so every partition object must carry a start and a
        // size.
        p.nStart = std::stoll(Field(strObject, "start"));
        p.nSize = std::stoll(Field(strObject, "size"));
        p.strType = Field(strObject, "type");
        p.strUuid = Field(strObject, "uuid");
        p.strName = Field(strObject, "name");
        // An object without the key reads as not bootable, because Field() then returns an empty
        // string.
        p.bBootable = Field(strObject, "bootable") == "true";
        t.vecParts.push_back(p);
        nAt = nClose;
    }
    return t;
}

// Start and end of every partition `sgdisk -p` lists.
std::vector<std::pair<int64_t, int64_t>> ReadSgdiskList(const fs::path& path)
{
    std::vector<std::pair<int64_t, int64_t>> vec;
    std::istringstream in(ReadWholeFile(path));
    std::string strLine;
    // Only rows that begin with blanks and three numbers match, which passes over the headings. A
    // row "   1   2048   6143   2.0 MiB" gives the pair (2048, 6143), and the end is the last
    // sector itself.
    std::regex re("^\\s+[0-9]+\\s+([0-9]+)\\s+([0-9]+)\\s");
    while (std::getline(in, strLine)) {
        std::smatch m;
        if (std::regex_search(strLine, m, re))
            vec.emplace_back(std::stoll(m[1].str()), std::stoll(m[2].str()));
    }
    return vec;
}

std::string Upper(std::string str)
{
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF.
    for (char& c : str)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return str;
}

// Prints a GUID as it lies on disk. Its first three groups are stored little-endian, so their
// bytes are turned round, while the last eight go out in order: leading bytes 01 02 03 04 print as
// 04030201. Digits are upper case, hence Upper() on the tool's text when comparing.
std::string GuidText(const uint8_t* g)
{
    char sz[40];
    std::snprintf(sz, sizeof(sz), "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3], g[2],
                  g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return sz;
}

std::string Narrow(const wchar_t* p, size_t nMax)
{
    std::string str;
    // Both bounds matter: a GPT name that fills all its characters has no terminating zero. The
    // cast keeps one byte per character, so the result is exact for ASCII names only.
    for (size_t i = 0; i < nMax && p[i]; ++i)
        str.push_back(static_cast<char>(p[i]));
    return str;
}

// What the engine must list for a fixture: the tools' partitions less the
// ones the engine never lists (extended containers; GPT entries of zero type
// or ending past the last usable sector), in disk order.
std::vector<ToolPart> Expected(const ToolTable& t, const std::string& strMode)
{
    std::vector<ToolPart> vec;
    std::vector<int64_t> vecSeen;
    for (const ToolPart& p : t.vecParts) {
        if (!t.bGpt && (p.strType == "5" || p.strType == "f" || p.strType == "85"))
            continue;
        // The last sector is start + size - 1: a partition at 2048 with 1000 sectors ends at 3047,
        // so it is kept when nLastLba is 3047 and dropped when it is 3046.
        if (t.bGpt && (p.strType == "00000000-0000-0000-0000-000000000000" || p.nStart + p.nSize - 1 > t.nLastLba))
            continue;
        // A looping chain: the tools go round again; the engine stops at the
        // first record it has read before.
        if (strMode == "loop" && std::find(vecSeen.begin(), vecSeen.end(), p.nStart) != vecSeen.end())
            break;
        vecSeen.push_back(p.nStart);
        vec.push_back(p);
    }
    // A disk of this mode must list nothing, whatever the tool made of the image.
    if (strMode == "unsupported")
        vec.clear();
    // Sorting has to wait until the loop above is done, because the stop at a repeated start
    // depends on the tool's own order.
    std::stable_sort(vec.begin(), vec.end(), [](const ToolPart& a, const ToolPart& b) { return a.nStart < b.nStart; });
    return vec;
}

// One image to test. strName is the stem shared by the .img and .json files and, where there is
// one, the .sgdisk file. The modes "loop", "backup" and "unsupported" change what is expected; any
// other text has no effect.
struct Fixture {
    std::string strName;
    uint32_t nSectorSize = 512;
    std::string strMode;
};

std::vector<Fixture> ReadFixtureList()
{
    std::vector<Fixture> vec;
    std::istringstream in(ReadWholeFile(FixturePath("layout-fixtures.txt")));
    std::string strLine;
    while (std::getline(in, strLine)) {
        std::istringstream fields(strLine);
        Fixture f;
        std::string strSize;
        std::getline(fields, f.strName, '|');
        std::getline(fields, strSize, '|');
        std::getline(fields, f.strMode, '|');
        // Blank lines must be skipped before the size is converted, since std::stoul throws on an
        // empty string.
        if (f.strName.empty())
            continue;
        f.nSectorSize = static_cast<uint32_t>(std::stoul(strSize));
        vec.push_back(f);
    }
    return vec;
}

// Start and size of every line of disk nDisk in the logged partition summary.
std::vector<std::pair<int64_t, int64_t>> SummaryExtents(const LogCapture& log, int nDisk, std::vector<std::string>* pKinds)
{
    std::vector<std::pair<int64_t, int64_t>> vec;
    // Nothing counts until the summary's heading has been seen, so earlier log lines that happen
    // to start with a number are not taken for rows.
    bool bIn = false;
    for (const std::string& strLine : log.Lines()) {
        if (strLine.find("Partitions Summary:") != std::string::npos) {
            bIn = true;
            continue;
        }
        if (!bIn)
            continue;
        std::vector<std::string> tokens;
        std::istringstream in(strLine);
        std::string strToken;
        // Empty fields are dropped, so several tabs in a row act as one separator and the column
        // indexes below stay the same.
        while (std::getline(in, strToken, '\t'))
            if (!strToken.empty())
                tokens.push_back(strToken);
        // The digit test comes before std::stoi, which would throw on a line of plain text.
        if (tokens.size() < 12 || !std::isdigit(static_cast<unsigned char>(tokens[0][0])) || std::stoi(tokens[0]) != nDisk)
            continue;
        // disk, number, letter, file system, total, used, free, status, kind, start, end(c,h,s), ...
        int64_t nStart = std::stoll(tokens[9]);
        // std::stoll stops at the first character that is not a digit, so the (c,h,s) part behind
        // the sector number is ignored.
        int64_t nEnd = std::stoll(tokens[10]);
        // The end is the last sector itself: a row from 2048 to 6143 has 4096 sectors.
        vec.emplace_back(nStart, nEnd - nStart + 1);
        if (pKinds)
            pKinds->push_back(tokens[3].substr(0, tokens[3].find(' ')) + "/" + tokens[8]);
    }
    return vec;
}

TEST(LayoutFromTools, EngineReadsWhatTheToolsRead)
{
    std::vector<Fixture> vecFixtures = ReadFixtureList();
    ASSERT_GE(vecFixtures.size(), 9u) << "fixtures from gen-layout.sh are missing";
    std::wstring strList;
    // The entries are joined in list order, which makes disk nDisk of the snapshot the fixture at
    // index nDisk. The loop over the disks depends on this.
    for (size_t i = 0; i < vecFixtures.size(); ++i) {
        if (i)
            strList += L";";
        strList += DiskEntry(FixturePath(vecFixtures[i].strName + ".img"),
                             vecFixtures[i].nSectorSize == 4096 ? "sector=4096" : "");
    }
    // The capture and the image list must both exist before InitManager runs, as the scan reads
    // those images and writes the messages checked later.
    LogCapture log;
    ImageDiskList disks(strList);
    ManagerPtr pMgr(CreateObjectMgr());
    ASSERT_EQ(pMgr->InitManager(), 1);
    IDiskMgr* pSet = pMgr->GetFirst();
    ASSERT_EQ(pSet->GetDiskCount(), vecFixtures.size());

    for (size_t nDisk = 0; nDisk < vecFixtures.size(); ++nDisk) {
        const Fixture& fx = vecFixtures[nDisk];
        SCOPED_TRACE(fx.strName);
        ToolTable tools = ReadToolJson(FixturePath(fx.strName + ".json"));
        std::vector<ToolPart> vecWant = Expected(tools, fx.strMode);
        IDisk* pDisk = pSet->GetDisk(static_cast<int32_t>(nDisk));
        ASSERT_NE(pDisk, nullptr);
        EXPECT_EQ(pDisk->GetBytesPerSector(), fx.nSectorSize);
        EXPECT_EQ(pDisk->GetExtraFlag(), fx.strMode == "unsupported" ? 1 : 0);
        if (fx.strMode != "unsupported") {
            EXPECT_EQ(pDisk->IsGpt(), tools.bGpt ? 1 : 0);
        }
        // The blank at the end keeps "Disk 1 " from matching a message about disk 10.
        const std::string strDisk = "Disk " + std::to_string(nDisk) + " ";
        // These checks work both ways: the message must appear for a fixture of that mode and must
        // be absent for the others.
        EXPECT_EQ(log.Count(strDisk + "is read from its backup GPT") > 0, fx.strMode == "backup");
        EXPECT_EQ(log.Count(strDisk + "has no sound GPT") > 0, fx.strMode == "unsupported");

        std::vector<IPart*> vecParts;
        IPartMgr* pPartMgr = pDisk->GetPartMgr();
        // The engine's list also holds regions with system ID 0. They are left out here because
        // the tools' answers have no counterpart for them.
        for (IPart* p = pPartMgr->GetFirstPart(); p; p = pPartMgr->GetNextPart())
            if (p->GetSystemId() != 0)
                vecParts.push_back(p);
        // Must be an ASSERT, as the loop below indexes both lists with one counter.
        ASSERT_EQ(vecParts.size(), vecWant.size());
        for (size_t i = 0; i < vecWant.size(); ++i) {
            const ToolPart& want = vecWant[i];
            IPart* pPart = vecParts[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(pPart->GetStartSector(), want.nStart);
            EXPECT_EQ(pPart->GetEntryTotalSector(), want.nSize);
            if (tools.bGpt) {
                const GptEntry* pEntry = pPart->GetGptEntry();
                EXPECT_EQ(pPart->IsPrimary(), 1);
                EXPECT_EQ(GuidText(pEntry->typeGuid), Upper(want.strType));
                EXPECT_EQ(GuidText(pEntry->uniqueGuid), Upper(want.strUuid));
                EXPECT_EQ(pEntry->nKind, GptKindOfType(pEntry->typeGuid));
                EXPECT_EQ(Narrow(pEntry->szName, 36), want.strName);
                EXPECT_EQ(pEntry->nFirstLba, want.nStart);
                EXPECT_EQ(pEntry->nSectors, want.nSize);
            } else {
                // MBR numbers 1 to 4 are the slots of the primary table, and logical partitions
                // start at 5.
                EXPECT_EQ(pPart->IsPrimary(), want.nNumber <= 4 ? 1 : 0);
                // The type is hexadecimal text: "83" stands for 0x83, which is 131.
                EXPECT_EQ(pPart->GetSystemId(), std::stoul(want.strType, nullptr, 16));
                EXPECT_EQ(pPart->IsActive(), want.bBootable ? 1 : 0);
            }
        }
        if (fs::exists(FixturePath(fx.strName + ".sgdisk"))) {
            // sgdisk's own list agrees on every start and end the engine keeps.
            auto vecSg = ReadSgdiskList(FixturePath(fx.strName + ".sgdisk"));
            // The check runs in one direction only. An entry that sgdisk lists and the engine
            // leaves out is no failure here.
            for (IPart* pPart : vecParts) {
                std::pair<int64_t, int64_t> ext(pPart->GetStartSector(),
                                                 pPart->GetStartSector() + pPart->GetEntryTotalSector() - 1);
                EXPECT_NE(std::find(vecSg.begin(), vecSg.end(), ext), vecSg.end()) << ext.first;
            }
        }

        // The logged summary lists the same partitions, and the regions between them.
        std::vector<std::pair<int64_t, int64_t>> vecLogged = SummaryExtents(log, static_cast<int>(nDisk), nullptr);
        // Picks the logged rows that start where a wanted partition starts. The full row count is
        // compared with GetPartCount() further down, so the rows for the regions between
        // partitions are counted too.
        std::vector<std::pair<int64_t, int64_t>> vecTyped;
        for (const auto& e : vecLogged)
            if (std::any_of(vecWant.begin(), vecWant.end(), [&](const ToolPart& p) { return p.nStart == e.first; }))
                vecTyped.push_back(e);
        ASSERT_EQ(vecTyped.size(), vecWant.size());
        for (size_t i = 0; i < vecWant.size(); ++i)
            EXPECT_EQ(vecTyped[i], std::make_pair(vecWant[i].nStart, vecWant[i].nSize));
        EXPECT_EQ(vecLogged.size(), pPartMgr->GetPartCount());
    }
    EXPECT_GE(log.Count("Partition table is a loop"), 1u);
    EXPECT_GE(log.Count("(No Supported Disk)"), 1u);
}

} // namespace

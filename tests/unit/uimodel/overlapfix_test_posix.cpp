// The overlap repair offered after a refused change, on a small disk with a
// FAT16 volume made by mkfs.fat whose entry was written by hand to run ten
// sectors into the next entry (sfdisk itself refuses such a table): what is asked, what sfdisk reads afterwards, and that the restart
// only ever reaches the power seam, asked for apart from the repair.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "platform/image/imagedisks.h"
#include "powerfake.h"
#include "services/procutil.h"
#include "testenv.h"
#include "toolrun.h"
#include "uimodel/overlapfix.h"

using namespace uim;

namespace {

constexpr uint32_t kOverlapFirstStart = 2048;
constexpr uint32_t kOverlapFirstSize = 16384;  // the FAT16 volume's own size
constexpr uint32_t kOverlapTooLong = kOverlapFirstSize + 10;
constexpr uint32_t kOverlapSecondStart = kOverlapFirstStart + kOverlapFirstSize;

class OverlapAnswers : public IOverlapRepairHost {
public:
    bool Ask(const wchar_t* pszKey) override
    {
        m_vecSeen.push_back(std::wstring(L"ask ") + pszKey);
        const bool bYes = m_nAnswers < m_vecAnswers.size() && m_vecAnswers[m_nAnswers];
        ++m_nAnswers;
        return bYes;
    }
    void Tell(const wchar_t* pszKey) override { m_vecSeen.push_back(std::wstring(L"tell ") + pszKey); }
    bool Restart() override
    {
        m_vecSeen.push_back(L"restart");
        return RebootComputer() != FALSE;
    }

    std::vector<bool> m_vecAnswers;
    size_t m_nAnswers = 0;
    std::vector<std::wstring> m_vecSeen;
};

// The first entry's size as sfdisk reads it, and whether sfdisk's check passes.
struct OverlapSfdiskView {
    std::string strFirstSize;
    bool bClean = false;
    std::string strDump;
};

OverlapSfdiskView ReadOverlapWithSfdisk(const std::filesystem::path& img)
{
    OverlapSfdiskView v;
    const zxtest::ToolResult d = zxtest::RunTool("sfdisk -d " + zxtest::ShellQuote(img.string()), false);
    v.strDump = d.strOut;
    const size_t nAt = d.strOut.find("start=        2048, size=");
    if (nAt != std::string::npos) {
        size_t n = nAt + std::string("start=        2048, size=").size();
        while (n < d.strOut.size() && d.strOut[n] == ' ')
            ++n;
        while (n < d.strOut.size() && d.strOut[n] != ',')
            v.strFirstSize += d.strOut[n++];
    }
    const zxtest::ToolResult c = zxtest::RunTool("sfdisk -V " + zxtest::ShellQuote(img.string()));
    v.bClean = c.strOut.find("No errors detected") != std::string::npos;
    return v;
}

// 32 MiB: the FAT16 volume at 2048 in an entry of nFirstEntry sectors, a
// Linux entry right after the volume.
void MakeOverlapDisk(const std::filesystem::path& img, uint32_t nFirstEntry)
{
    zxtest::MakeImage(img, 512, 65536);
    const zxtest::ToolResult r = zxtest::RunTool("mkfs.fat -F 16 -s 1 --offset " + std::to_string(kOverlapFirstStart) + " " +
                                                 zxtest::ShellQuote(img.string()) + " " +
                                                 std::to_string(kOverlapFirstSize / 2));
    ASSERT_EQ(r.nExit, 0) << r.strOut;
    zxtest::WriteSector(img, 512, 0,
                        zxtest::MakeMbrSector(512, {{0, 0x06, kOverlapFirstStart, nFirstEntry}, {0, 0x83, kOverlapSecondStart, 8192}},
                                              true, 0x0BADF00D));
}

TEST(OverlapRepairJudged, AskRepairThenAskRestartThroughThePowerSeam)
{
    struct Case {
        const char* pszName;
        bool bOverlap;
        std::vector<bool> vecAnswers;   // the user's answers in order
        bool bWriteFault;               // the MBR cannot be written
        bool bRestartAccepted;          // what Windows answers to the restart
        OverlapRepair want;
        std::vector<std::wstring> vecSeen;
        std::string strSizeAfter;
        std::vector<std::string> vecPower;
    };
    const std::string strFixed = std::to_string(kOverlapFirstSize), strLong = std::to_string(kOverlapTooLong);
    const Case cases[] = {
        {"no overlap: nothing asked, nothing written", false, {true, true}, false, true, OverlapRepair::NoOverlap,
         {}, strFixed, {}},
        {"the repair declined: the table stays", true, {false}, false, true, OverlapRepair::Declined,
         {L"ask 0360"}, strLong, {}},
        {"repaired, restart put off", true, {true, false}, false, true, OverlapRepair::Repaired,
         {L"ask 0360", L"ask 0361"}, strFixed, {}},
        {"repaired and restarted", true, {true, true}, false, true, OverlapRepair::Restarting,
         {L"ask 0360", L"ask 0361", L"restart"}, strFixed, {"privilege", "restart"}},
        {"repaired, Windows refuses the restart", true, {true, true}, false, false, OverlapRepair::RestartFailed,
         {L"ask 0360", L"ask 0361", L"restart", L"tell 0113"}, strFixed, {"privilege", "restart"}},
        {"the table cannot be written: told, no restart asked", true, {true, true}, true, true,
         OverlapRepair::RepairFailed, {L"ask 0360", L"tell 0363"}, strLong, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        zxtest::TempDir dir;
        zxtest::LogCapture log;
        zxtest::PowerRecorder power;
        power.m_bAccept = c.bRestartAccepted;
        const std::filesystem::path img = dir.Path() / "overlap.img";
        MakeOverlapDisk(img, c.bOverlap ? kOverlapTooLong : kOverlapFirstSize);
        zxtest::ImageDiskList list(zxtest::DiskEntry(img));
        ManagerPtr pMgr(CreateObjectMgr());
        ASSERT_EQ(pMgr->InitManager(), 1);
        IDisk* pDisk = pMgr->GetFirst()->GetDisk(0);
        ASSERT_NE(pDisk, nullptr);
        if (c.bWriteFault)
            PlatInjectFault(0, 0, 1, PlatFaultWriteError);
        OverlapAnswers host;
        host.m_vecAnswers = c.vecAnswers;
        EXPECT_EQ(RepairTableOverlap(pDisk, host), c.want);
        PlatClearFaults();
        EXPECT_EQ(host.m_vecSeen, c.vecSeen);
        EXPECT_EQ(power.m_vecAsked, c.vecPower);
        const OverlapSfdiskView v = ReadOverlapWithSfdisk(img);
        EXPECT_EQ(v.strFirstSize, c.strSizeAfter) << v.strDump;
        EXPECT_EQ(v.bClean, c.strSizeAfter == strFixed) << v.strDump;
        EXPECT_NE(v.strDump.find("start=       18432, size=        8192, type=83"), std::string::npos) << v.strDump;
    }
    // A disk without a table is left alone.
    OverlapAnswers host;
    EXPECT_EQ(RepairTableOverlap(nullptr, host), OverlapRepair::NoOverlap);
    EXPECT_TRUE(host.m_vecSeen.empty());
}

} // namespace

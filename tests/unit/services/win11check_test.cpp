// The Windows 11 readiness tool run beside the program: a stand-in of ours
// under the tool's name writes the report (or fails in the ways a tool can);
// what comes back is judged by the report reader of the window.
#include <gtest/gtest.h>

#include <fstream>

#include "servtest.h"
#include "services/win11check.h"
#include "testenv.h"
#include "uimodel/updnotice.h"

namespace {

namespace fs = std::filesystem;

std::string Report(size_t nSize, uint8_t nBits)
{
    std::string s(nSize, '\0');
    const char magic[] = {'K', 'H', 'C', 'W'};
    for (size_t i = 0; i < 4 && i < nSize; ++i)
        s[i] = magic[i];
    if (nSize > 4)
        s[4] = static_cast<char>(nBits);
    return s;
}

TEST(Win11Check, RunsTheToolBesideTheProgramAndReadsItsReport)
{
    struct Case {
        const char* pszName;
        bool bTool;
        std::string strReport;   // what the tool writes; empty: nothing
        int nExit;
        bool bOld;               // a report of an earlier run lies there
        bool bRan;
        size_t nRead;
        bool bValid, bOs;
    } cases[] = {
        {"a full report", true, Report(4096, 0x02), 0, false, true, 4096, true, true},
        {"a longer file: 4096 bytes read", true, Report(5000, 0x00), 0, false, true, 4096, true, false},
        {"171 bytes: read, not valid", true, Report(171, 0x02), 0, false, true, 171, false, true},
        {"the tool fails", true, Report(4096, 0x02), 3, false, false, 4096, false, false},
        {"no tool", false, "", 0, true, false, 4096, false, false},
        // The old report is deleted first, so it is never taken for this run's.
        {"the tool writes nothing", true, "", 0, true, false, 4096, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        servtest::ProgramFolder dir;
        if (c.bTool) {
            const fs::path tool = dir / "win11chk.exe";
            fs::copy_file(fs::current_path() / (std::string("zx-standin") + servtest::kExe), tool);
            fs::permissions(tool, fs::perms::owner_exec, fs::perm_options::add);
            if (!c.strReport.empty())
                std::ofstream(dir / "win11chk.exe.report", std::ios::binary) << c.strReport;
            std::ofstream(dir / "win11chk.exe.exit") << c.nExit;
        }
        if (c.bOld)
            std::ofstream(dir / "report.dat", std::ios::binary) << Report(4096, 0xFF);
        std::vector<uint8_t> record;
        EXPECT_EQ(RunWin11Check(&record), c.bRan);
        ASSERT_EQ(record.size(), c.nRead);
        const uim::Win11Findings f = uim::ReadWin11Report(record.data(), record.size());
        EXPECT_EQ(f.bValid, c.bValid);
        EXPECT_EQ(f.bOs, c.bOs);
        if (c.bTool) {
            // The report's path is the tool's one argument.
            std::ifstream in(dir / "calls.txt");
            std::string strLine;
            std::getline(in, strLine);
            EXPECT_EQ(strLine.rfind("win11chk.exe|", 0), 0u) << strLine;
            EXPECT_EQ(strLine.find('|'), strLine.rfind('|')) << strLine;
            EXPECT_EQ(strLine.size() - strLine.rfind("report.dat"), 10u) << strLine;
        }
    }
}

} // namespace

// The update notice after the download at start (the release against the
// program and the release the user dismissed), read from the files beside
// the program; and which systems are offered the Windows 11 check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "servtest.h"
#include "services/checkupdate.h"
#include "services/win11cand.h"

namespace {

namespace fs = std::filesystem;

void WriteIni(const fs::path& path, const std::string& strText)
{
    std::ofstream(path, std::ios::binary) << strText;
}

std::string VersionIni(const char* pszSection, int a, int b, int c, const char* pszExtra = "")
{
    return std::string("[") + pszSection + "]\r\nmaj=" + std::to_string(a) + "\r\nmin=" + std::to_string(b) +
           "\r\nthrid=" + std::to_string(c) + "\r\n" + pszExtra;
}

TEST(UpdateNotice, DueByReleaseDismissedAndSwitch)
{
    struct Case {
        const char* pszName;
        ProgramVersion release, dismissed;
        int nPopUp;
        ProgramVersion program;
        bool bDue;
    } cases[] = {
        {"dismissed this release, switched off", {3, 2, 0}, {3, 2, 0}, 0, {3, 1, 0}, false},
        {"dismissed this release, switch on", {3, 2, 0}, {3, 2, 0}, 1, {3, 1, 0}, true},
        {"dismissed an older release", {3, 2, 0}, {3, 1, 5}, 0, {3, 1, 0}, true},
        {"same as the program", {3, 1, 0}, {0, 0, 0}, 1, {3, 1, 0}, false},
        {"major decides first", {4, 0, 0}, {0, 0, 0}, 1, {3, 9, 9}, true},
        {"older than the program", {3, 0, 9}, {0, 0, 0}, 1, {3, 1, 0}, false},
        {"only the third number differs from the dismissed", {3, 2, 1}, {3, 2, 0}, 0, {3, 1, 0}, true},
        {"a file without a version", {0, 0, 0}, {0, 0, 0}, 1, {3, 1, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUpdateNoticeDue(c.release, c.dismissed, c.nPopUp, c.program), c.bDue) << c.pszName;
}

TEST(UpdateNotice, ReadsTheFilesBesideTheProgramAndDeletesTheDownload)
{
    servtest::ProgramFolder dir;
    const ProgramVersion program{3, 1, 0};
    SetProgramVersionForTest(&program);
    struct Case {
        const char* pszName;
        std::string strUpgrade;  // empty: no downloaded file
        std::string strCfg;      // empty: no cfg.ini
        UpdateOutcome outcome;
    } cases[] = {
        {"nothing downloaded", "", "", UPDATE_NOT_READ},
        {"newer, no cfg.ini: the switch defaults to on", VersionIni("version", 3, 2, 0), "", UPDATE_NEWER},
        {"newer but dismissed", VersionIni("version", 3, 2, 0), VersionIni("ZX", 3, 2, 0, "POPUPMESSAGE=0\r\n"),
         UPDATE_CURRENT},
        {"newer, dismissed an older one", VersionIni("version", 3, 2, 0), VersionIni("ZX", 3, 1, 5, "POPUPMESSAGE=0\r\n"),
         UPDATE_NEWER},
        {"the program's own release", VersionIni("version", 3, 1, 0), "", UPDATE_CURRENT},
        {"numbers that are no numbers read 0", "[version]\r\nmaj=x\r\nmin=y\r\nthrid=z\r\n", "", UPDATE_CURRENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        fs::remove(dir / "ZXupgrade.ini");
        fs::remove(dir / "cfg.ini");
        if (!c.strUpgrade.empty())
            WriteIni(dir / "ZXupgrade.ini", c.strUpgrade);
        if (!c.strCfg.empty())
            WriteIni(dir / "cfg.ini", c.strCfg);
        ProgramVersion release{-1, -1, -1};
        EXPECT_EQ(TakeUpdateNotice(&release), c.outcome);
        EXPECT_FALSE(fs::exists(dir / "ZXupgrade.ini"));
        if (c.outcome == UPDATE_NEWER) {
            EXPECT_EQ(release.nMinor, 2);
        }
    }
    SetProgramVersionForTest(nullptr);
}

TEST(Win11Candidate, WorkstationsOfWindows10BelowTheFirstWindows11Build)
{
    struct Case {
        bool bServer;
        uint32_t nBuild;
        bool bWindows10;
        bool bCandidate;
    } cases[] = {
        {false, 19045, true, true},   {false, 21999, true, true},  {false, 22000, true, false},
        {false, 22631, true, false},  {true, 19045, true, false},  {false, 9600, false, false},
        {false, 0, true, true},  // a build that cannot be read passes the build test
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsWin11CandidateFor(c.bServer, c.nBuild, c.bWindows10), c.bCandidate)
            << c.bServer << " " << c.nBuild << " " << c.bWindows10;
}

} // namespace

// The console's restart road for real on the running Windows that image mode
// puts on the image disks: growing its Windows volume, which refuses to lock
// as a running system's volumes do, is carried over. The hand-off file, the
// boot-execute entry and the boot-state files land in that Windows' own
// folder on that same volume; nothing restarts and no disk changes before
// the restart; the boot-time runner then grows the volume, moving the
// pointer in the file on it, and takes its entry out. Images made by sgdisk
// and mkfs.fat, the hive by our generator; judged by mtype and iconv,
// hivexget, sgdisk, fsck.fat and the files read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "console/bootrun.h"
#include "console/cmdoperation.h"
#include "contest.h"
#include "diskimage.h"
#include "engine/ops/optimpl.h"
#include "hiveexport.h"
#include "keylang.h"
#include "platform/textconv.h"
#include "powerfake.h"
#include "runningwindows.h"
#include "testenv.h"
#include "toolrun.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kRiEspStart = 2048;
constexpr int64_t kRiEspSectors = 8192;
constexpr int64_t kRiWinStart = 10240;
constexpr int64_t kRiWinSectors = 70000;  // FAT32 of 512-byte clusters
constexpr int64_t kRiDiskSectors = 122880;

class RestartOnImageWindows : public testing::Test {
protected:
    void SetUp() override
    {
        m_img = (m_dir / "sys.img").string();
        zxtest::MakeImage(m_img, 512, kRiDiskSectors);
        Tool("sgdisk -n1:" + std::to_string(kRiEspStart) + ":+" + std::to_string(kRiEspSectors - 1) +
             " -t1:ef00 -n2:" + std::to_string(kRiWinStart) + ":+" + std::to_string(kRiWinSectors - 1) +
             " -t2:0700 " + Q());
        Tool("mkfs.fat --offset " + std::to_string(kRiEspStart) + " " + Q() + " " +
             std::to_string(kRiEspSectors / 2));
        const std::string strEnd = WindowsEnd();
        ASSERT_FALSE(strEnd.empty());
        Tool("mkfs.fat -F 32 -s 1 --offset " + std::to_string(kRiWinStart) + " " + Q() + " " +
             std::to_string((std::stoll(strEnd) - kRiWinStart + 1) / 2));
        Tool("mmd " + Win() + "::/Windows ::/Windows/System32 ::/Windows/System32/config");
        const std::string P = "HKEY_LOCAL_MACHINE\\SYSTEM";
        std::string strList = "hex(7):";
        for (char ch : std::string("autocheck autochk *")) {
            char sz[8];
            std::snprintf(sz, sizeof(sz), "%02x,00,", static_cast<unsigned char>(ch));
            strList += sz;
        }
        strList += "00,00,00,00";
        const fs::path hive = m_dir / "SYSTEM";
        ASSERT_EQ(0, zxtest::MakeHiveFromReg(hive, P,
                                             "[" + P + "\\Select]\n\"Current\"=dword:00000001\n\n[" + P +
                                                 "\\ControlSet001]\n\n[" + P + "\\ControlSet001\\Control]\n\n[" + P +
                                                 "\\ControlSet001\\Control\\Session Manager]\n\"BootExecute\"=" +
                                                 strList + "\n\n"));
        Put(hive, "::/Windows/System32/config/SYSTEM");
        const fs::path standIn = m_dir / "stand-in";
        { std::ofstream(standIn) << "stand-in"; }
        Put(standIn, "::/Windows/kvzx.exe");
        Put(standIn, "::/Windows/System32/kvzx.sys");
        Put(standIn, "::/Windows/bootstat.dat");
        m_pDisks = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(m_img));
    }
    void Tool(const std::string& strCommand)
    {
        const zxtest::ToolResult r = zxtest::RunTool(strCommand);
        ASSERT_EQ(r.nExit, 0) << strCommand << "\n" << r.strOut;
    }
    void Put(const fs::path& from, const std::string& strTo)
    {
        Tool("mcopy -o " + Win() + zxtest::ShellQuote(from.string()) + " " + strTo);
    }
    bool Has(const std::string& strBelow)
    {
        return zxtest::RunTool("mdir -b " + Win() + "::/" + strBelow + " >/dev/null 2>&1", false).nExit == 0;
    }
    std::string BootExecute()
    {
        const fs::path out = m_dir / "SYSTEM.out";
        fs::remove(out);
        Tool("mcopy " + Win() + "::/Windows/System32/config/SYSTEM " + zxtest::ShellQuote(out.string()));
        return zxtest::HiveGet(out, "\\ControlSet001\\Control\\Session Manager", "BootExecute");
    }
    std::string HandoffFirstLine()
    {
        return zxtest::TrimLineEnds(zxtest::RunTool("mtype " + Win() + "::/Windows/kvzx.ini | iconv -f UTF-16LE -t "
                                                    "UTF-8 | head -1 | tr -d '\\r'",
                                                    false)
                                        .strOut);
    }
    // The Windows partition's last sector as sgdisk reads the table.
    std::string WindowsEnd()
    {
        return zxtest::TrimLineEnds(
            zxtest::RunTool("sgdisk -i 2 " + Q() + " | sed -n 's/^Last sector: \\([0-9]*\\).*/\\1/p'", false).strOut);
    }
    void ExpectVolumesClean(int64_t nWinSectors)
    {
        for (auto [nStart, nSectors] : {std::pair {kRiEspStart, kRiEspSectors}, std::pair {kRiWinStart, nWinSectors}}) {
            const zxtest::ToolResult fsck = zxtest::RunToolOnSlice(
                "fsck.fat -n", m_img, static_cast<uint64_t>(nStart), static_cast<uint64_t>(nSectors));
            EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
        }
    }
    std::string Q() const { return zxtest::ShellQuote(m_img); }
    std::string Win() const { return "-i " + Q() + "@@" + std::to_string(kRiWinStart * 512) + " "; }

    zxtest::TempDir m_dir;
    KeyLang m_lang;
    zxtest::LogCapture m_log;
    ConCapture m_out;
    std::string m_img;
    std::unique_ptr<zxtest::ImageDiskList> m_pDisks;
};

}  // namespace

TEST_F(RestartOnImageWindows, GrowingItsWindowsVolumeIsCarriedOverAndCompleted)
{
    zxtest::RunningWindowsOnImages system(L"disk:0:part:2;boot=disk:0:part:1");
    zxtest::PowerRecorder power;
    const std::string strEndBefore = WindowsEnd();
    ASSERT_FALSE(strEndBefore.empty());
    {
        ManagerPtr pMgr(CreateObjectMgr());
        ASSERT_EQ(pMgr->InitManager(), 1);
        COperation op;
        op.Init(pMgr.get());
        CMDLINE_PARAMS p;
        InitCmdLineParams(p, L"/hd:0 /resize:1 /extend:right /q");
        ASSERT_EQ(ParseCmdLine(p), 1);
        CCmdOperation cmd(pMgr.get(), &op);
        cmd.Run(p);
        EXPECT_EQ(cmd.GetExitCode(), 0) << PlatWideToNarrow(m_out.Text());
    }
    EXPECT_EQ(power.m_vecAsked, (std::vector<std::string> {"privilege", "restart"}));
    EXPECT_EQ(HandoffFirstLine(), "Pointer=1;");
    EXPECT_EQ(BootExecute(), "kvzx\nautocheck autochk *");
    EXPECT_FALSE(Has("Windows/bootstat.dat"));
    EXPECT_TRUE(Has("Windows/bootstat2.dat"));
    EXPECT_EQ(WindowsEnd(), strEndBefore) << "nothing runs before the restart";
    ExpectVolumesClean(std::stoll(strEndBefore) - kRiWinStart + 1);

    // After the restart: the boot-time program runs the queue.
    m_out.Clear();
    int32_t nRun = 0;
    EXPECT_EQ(RunBootTimeQueue(-1, &nRun), BootRun_Done) << PlatWideToNarrow(m_out.Text());
    EXPECT_EQ(nRun, 1);
    const std::string strEnd = WindowsEnd();
    ASSERT_FALSE(strEnd.empty());
    const int64_t nWinSectors = std::stoll(strEnd) - kRiWinStart + 1;
    EXPECT_GT(nWinSectors, kRiWinSectors + 8192);
    EXPECT_EQ(zxtest::RunTool("sgdisk -v " + Q() + " | grep -c 'No problems found'", false).strOut, "1\n");
    EXPECT_EQ(BootExecute(), "autocheck autochk *");
    EXPECT_EQ(zxtest::RunTool("mtype " + Win() + "::/Windows/kvzx.exe", false).strOut, "stand-in");
    ExpectVolumesClean(nWinSectors);
    // Nothing is left to run, and the partition stays as it is.
    EXPECT_EQ(RunBootTimeQueue(-1, &nRun), BootRun_Done);
    EXPECT_EQ(nRun, 0);
    EXPECT_EQ(WindowsEnd(), strEnd);
    EXPECT_EQ(BootExecute(), "autocheck autochk *");
}

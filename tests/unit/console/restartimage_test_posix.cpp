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
#include <set>
#include <string>

#include "console/bootrun.h"
#include "console/cmdoperation.h"
#include "contest.h"
#include "diskimage.h"
#include "engine/ops/handoff.h"
#include "engine/ops/optimpl.h"
#include "fat/fatfiles.h"
#include "hiveexport.h"
#include "keylang.h"
#include "pefile.h"
#include "platform/image/imagedisks.h"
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
        // The running Windows' ntdll.dll says version 10: the restart road
        // leaves its mark tag.
        const fs::path ntdll = m_dir / "ntdll.dll";
        zxtest::SaveBytes(ntdll, zxtest::MakePe(false, 10, 0));
        Put(ntdll, "::/Windows/System32/ntdll.dll");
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
    // The bytes of a file of the Windows volume, as mtools reads them.
    std::string Bytes(const std::string& strBelow)
    {
        return zxtest::RunTool("MTOOLS_SKIP_CHECK=1 mtype " + Win() + "::/" + strBelow, false).strOut;
    }
    // fsck.fat -n's complaints about the volume; none once what a cut left
    // was settled.
    std::string FsckComplaints(int64_t nStart, int64_t nSectors)
    {
        const zxtest::ToolResult fsck = zxtest::RunToolOnSlice("fsck.fat -n", m_img, static_cast<uint64_t>(nStart),
                                                               static_cast<uint64_t>(nSectors));
        return fsck.nExit == 0 ? std::string() : fsck.strOut;
    }
    // The image as it stands is read again from a fresh list of disks.
    void Restore(const zxtest::SparseSnapshot& snapshot)
    {
        m_pDisks.reset();
        snapshot.Restore(m_img);
        m_pDisks = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(m_img));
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
    EXPECT_TRUE(Has("Windows/kvmark.tag"));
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

// The pointer's move writes the whole file beside the old one and renames it
// over: cut after every write, once the next start settled what the cut left
// of a change of the volume's files, the file's name holds the old bytes or
// the new ones exactly (mtools reads them), fsck.fat -n finds nothing, and
// the start reads the pointer the name holds and moves it on.
TEST_F(RestartOnImageWindows, APointerMovedUnderACutNamesTheOldRecordOrTheNext)
{
    zxtest::RunningWindowsOnImages system(L"disk:0:part:2;boot=disk:0:part:1");
    // Several clusters of lines, so the file is a chain of its own.
    std::wstring strRest = L"DiskIndex=0;PartitionCount=2;DiskSign=00000000;\r\n\r\n";
    for (int i = 0; i < 40; ++i)
        strRest += L"Operation=3;DiskIndex=0;StartSector=" + std::to_wstring(kRiWinStart) + L";Label=L" +
                   std::to_wstring(i) + L";\r\n";
    auto encoded = [&](int nPointer) {
        const std::wstring strText = L"Pointer=" + std::to_wstring(nPointer) + L";\r\n" + strRest;
        std::string str;
        for (wchar_t ch : strText) {
            str += static_cast<char>(ch & 0xFF);
            str += static_cast<char>((ch >> 8) & 0xFF);
        }
        return str;
    };
    const fs::path file = m_dir / "kvzx.ini";
    { std::ofstream(file, std::ios::binary) << encoded(1); }
    Put(file, "::/Windows/kvzx.ini");
    const int64_t nWinSectors = std::stoll(WindowsEnd()) - kRiWinStart + 1;
    zxtest::SparseSnapshot before;
    before.Take(m_img);

    std::set<std::string> seen;
    for (uint64_t k = 0;; ++k) {
        SCOPED_TRACE("cut after write " + std::to_string(k));
        ASSERT_LT(k, 200u);
        Restore(before);
        ManagerPtr pMgr(CreateObjectMgr());
        ASSERT_EQ(pMgr->InitManager(), 1);
        int nMoved = 0;
        {
            CConfigMgr reader(pMgr.get());
            ASSERT_EQ(reader.ReadPointer(), 1);
            PlatClearFaults();
            PlatInjectCutWithFiles(k);
            nMoved = reader.WritePointer(2);
            PlatClearFaults();
        }
        // The next start first gives back a change of the volume's files
        // that the cut left half-made; the outside tools look after that.
        EXPECT_TRUE(SettleFatFileLogs(0));
        const std::string strNow = Bytes("Windows/kvzx.ini");
        EXPECT_TRUE(strNow == encoded(1) || strNow == encoded(2)) << strNow.size() << " bytes";
        if (nMoved) {
            EXPECT_EQ(strNow, encoded(2));
        }
        seen.insert(strNow == encoded(2) ? "new" : "old");
        EXPECT_EQ(FsckComplaints(kRiWinStart, nWinSectors), "");
        {
            // The next start.
            CConfigMgr reader(pMgr.get());
            EXPECT_EQ(reader.ReadPointer(), strNow == encoded(2) ? 2 : 1);
            EXPECT_EQ(reader.WritePointer(3), 1);
        }
        EXPECT_EQ(Bytes("Windows/kvzx.ini"), encoded(3));
        EXPECT_FALSE(Has("Windows/kvzx.ini.zxnew"));
        if (nMoved)
            break;
    }
    EXPECT_EQ(seen, (std::set<std::string>{"old", "new"})) << "cuts before and after the switch";
}

// A carried-over queue on the image disks' running Windows: a FAT12 volume
// made in the free room, formatted again with a label, then the Windows
// volume grown up to it. Cut inside the format (or the pointer's move after
// it), the runner reports the failure and the pointer still names the format
// (or, past the switch, the grow); run again, it goes on from there without
// making the volume twice and completes. Judged by sgdisk -v, fsck.fat -n,
// mlabel and the hashes of the Windows volume's files.
TEST_F(RestartOnImageWindows, ACutRecordKeepsThePointerAndTheNextRunCompletes)
{
    zxtest::RunningWindowsOnImages system(L"disk:0:part:2;boot=disk:0:part:1");
    constexpr int64_t kDataStart = 100352;
    constexpr int64_t kDataSectors = 18432;
    const fs::path payload = m_dir / "payload.bin";
    {
        std::ofstream out(payload, std::ios::binary);
        for (uint32_t i = 0, x = 7; i < 150000; ++i, x = x * 1103515245u + 12345u)
            out.put(static_cast<char>(x >> 24));
    }
    Put(payload, "::/Windows/payload.bin");
    auto sha = [&](const std::string& strBelow) {
        return zxtest::RunTool("MTOOLS_SKIP_CHECK=1 mtype " + Win() + "::/" + strBelow + " | sha256sum", false).strOut;
    };
    const std::string strEndBefore = WindowsEnd();
    const std::string strPayload = sha("Windows/payload.bin");
    const std::string strProgram = sha("Windows/kvzx.exe");
    {
        ManagerPtr pMgr(CreateObjectMgr());
        ASSERT_EQ(pMgr->InitManager(), 1);
        COperation op;
        op.Init(pMgr.get());
        CreatePartRequest req {};
        req.nDiskIndex = 0;
        req.nStartSector = kDataStart;
        req.nSectors = kDataSectors;
        req.bPrimary = 1;
        req.chLetter = L'*';
        req.nFileSystem = FSys_Fat12;
        ASSERT_EQ(op.Create(req, nullptr), 1);
        FormatRequest fmt {};
        fmt.nDiskIndex = 0;
        fmt.nStartSector = kDataStart;
        std::wcscpy(fmt.szLabel, L"CARRIED");
        fmt.nFileSystem = FSys_Fat12;
        fmt.nClusterSectors = 0;
        ASSERT_EQ(op.Format(fmt), 1);
        ASSERT_EQ(op.MoveResize(0, kRiWinStart, kRiWinStart, kDataStart - kRiWinStart, nullptr, 0, 0, 0, 0, 1), 1) << [&] { std::string s; for (const auto& l : m_log.Lines()) if (l.find("gpttable") == std::string::npos) s += l + "\n"; return s.substr(s.size() > 700 ? s.size() - 700 : 0); }();
        ASSERT_EQ(op.WriteBootTimeConfig(0), 0);
    }
    ASSERT_EQ(BootExecute(), "kvzx\nautocheck autochk *");
    int32_t nRun = 0;
    ASSERT_EQ(RunBootTimeQueue(1, &nRun), BootRun_Done) << PlatWideToNarrow(m_out.Text());
    ASSERT_EQ(nRun, 1);
    ASSERT_EQ(HandoffFirstLine(), "Pointer=2;");
    zxtest::SparseSnapshot afterCreate;
    afterCreate.Take(m_img);
    // The writes of the format and the pointer's move after it.
    PlatClearFaults();
    ASSERT_EQ(RunBootTimeQueue(1, &nRun), BootRun_Done);
    const uint64_t nWrites = PlatGetWriteCount(0) + PlatGetFileWriteCount();
    ASSERT_GT(nWrites, 12u);

    // Cuts inside the format and in the pointer's move after it.
    for (uint64_t k : {uint64_t {1}, uint64_t {3}, nWrites / 2, nWrites - 4, nWrites - 1}) {
        SCOPED_TRACE("cut after write " + std::to_string(k) + " of " + std::to_string(nWrites));
        Restore(afterCreate);
        m_out.Clear();
        PlatClearFaults();
        PlatInjectCutWithFiles(k);
        EXPECT_EQ(RunBootTimeQueue(-1, &nRun), BootRun_RecordFailed) << PlatWideToNarrow(m_out.Text());
        EXPECT_EQ(nRun, 0);
        PlatClearFaults();
        EXPECT_TRUE(SettleFatFileLogs(0));
        const std::string strPointer = HandoffFirstLine();
        if (k <= nWrites / 2) {
            EXPECT_EQ(strPointer, "Pointer=2;");
        } else {
            EXPECT_TRUE(strPointer == "Pointer=2;" || strPointer == "Pointer=3;") << strPointer;
        }
        EXPECT_EQ(BootExecute(), "kvzx\nautocheck autochk *");
        EXPECT_EQ(WindowsEnd(), strEndBefore) << "the grow has not run";

        m_out.Clear();
        EXPECT_EQ(RunBootTimeQueue(-1, &nRun), BootRun_Done) << PlatWideToNarrow(m_out.Text());
        EXPECT_EQ(nRun, strPointer == "Pointer=2;" ? 2 : 1) << "records already done are not run again";
        EXPECT_EQ(zxtest::RunTool("sgdisk -v " + Q() + " | grep -c 'No problems found'", false).strOut, "1\n");
        EXPECT_EQ(WindowsEnd(), std::to_string(kDataStart - 1));
        EXPECT_EQ(BootExecute(), "autocheck autochk *");
        for (auto [nStart, nSectors] :
             {std::pair {kRiEspStart, kRiEspSectors}, std::pair {kDataStart, kDataSectors}}) {
            const zxtest::ToolResult fsck = zxtest::RunToolOnSlice(
                "fsck.fat -n", m_img, static_cast<uint64_t>(nStart), static_cast<uint64_t>(nSectors));
            EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
        }
        EXPECT_EQ(FsckComplaints(kRiWinStart, kDataStart - kRiWinStart), "");
        EXPECT_NE(zxtest::RunTool("MTOOLS_SKIP_CHECK=1 mlabel -s -i " + Q() + "@@" + std::to_string(kDataStart * 512) +
                                      " ::",
                                  false)
                      .strOut.find("CARRIED"),
                  std::string::npos);
        EXPECT_EQ(sha("Windows/payload.bin"), strPayload);
        EXPECT_EQ(sha("Windows/kvzx.exe"), strProgram);
        EXPECT_FALSE(Has("Windows/kvzx.ini.zxnew"));
    }
}

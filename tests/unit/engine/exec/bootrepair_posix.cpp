// The boot repair of a disk copied across partition styles, on image disks
// made by sfdisk and sgdisk: the system partition made the kind the style
// starts from, judged by sfdisk, sgdisk, ntfsfix and fsck.fat and by the
// boot-code bytes; every failing step named by its own log line.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "sectortest.h"
#include "engine/core/snaplookup.h"
#include "boot/reg.h"
#include "engine/apply/optexec.h"
#include "engine/exec/bootrepair.h"
#include "hiveexport.h"
#include "engine/table/mbrcode.h"
#include "exectest.h"
#include "ondisk/bootcode.h"
#include "ondisk/mbrformat.h"
#include "runningwindows.h"
#include "toolrun.h"
#include "volfake.h"

using namespace sectortest;

namespace {

constexpr int64_t kSysStart = 2048;
constexpr int64_t kSysSectors = 141312;  // room for FAT32 at 2 sectors a cluster; ends on 1 MiB
constexpr int64_t kWinStart = kSysStart + kSysSectors;
constexpr int64_t kWinSectors = 60000;

class BootRepairJudged : public ExecFixture {
protected:
    std::string Tool(const std::string& strCommand)
    {
        zxtest::ToolResult r = zxtest::RunTool(strCommand);
        m_nExit = r.nExit;
        return r.strOut;
    }
    std::string Q(int32_t nDisk) { return zxtest::ShellQuote(PathOf(nDisk).string()); }
    // A copied system disk: the system partition (not yet of the style's
    // kind) and the Windows partition behind it, flagged as the copy flags them.
    int32_t CopiedDisk(bool bGpt)
    {
        int32_t nDisk = NewImage(512, 220000);
        if (bGpt)
            Tool("sgdisk -n1:" + std::to_string(kSysStart) + ":+" + std::to_string(kSysSectors) + " -t1:0700 -n2:" +
                 std::to_string(kWinStart) + ":+" + std::to_string(kWinSectors) + " -t2:0700 " + Q(nDisk));
        else
            Tool("printf 'label: dos\\nlabel-id: 0x5eed1234\\nstart=" + std::to_string(kSysStart) + ", size=" +
                 std::to_string(kSysSectors) + ", type=c\\nstart=" + std::to_string(kWinStart) + ", size=" +
                 std::to_string(kWinSectors) + ", type=7, bootable\\n' | sfdisk -q " + Q(nDisk));
        EXPECT_EQ(m_nExit, 0);
        return nDisk;
    }
    void Flag(int32_t nDisk, bool bSystem = true)
    {
        IPart* S = FindPart(Last(), nDisk, kSysStart);
        IPart* W = FindPart(Last(), nDisk, kWinStart);
        ASSERT_TRUE(S && W);
        S->SetSystemEx(bSystem ? 1 : 0);
        W->SetBootEx(1);
    }
    // The system partition's sectors in a file of their own, for a checker.
    std::string SystemVolume(int32_t nDisk)
    {
        const std::string vol = (m_dir.Path() / "sys.bin").string();
        Tool("rm -f " + zxtest::ShellQuote(vol) + " && dd if=" + Q(nDisk) + " of=" + zxtest::ShellQuote(vol) +
             " bs=512 skip=" + std::to_string(kSysStart) + " count=" + std::to_string(kSysSectors) +
             " conv=sparse status=none");
        return zxtest::ShellQuote(vol);
    }
    int Repair(int32_t nDisk)
    {
        CBootRepair repair(m_op);
        return repair.RepairBootConfig(DiskOf(Last(), nDisk), FindPart(Last(), nDisk, kWinStart), m_progress);
    }
    std::string LogText() const
    {
        std::string str;
        for (const std::string& line : m_log.Lines())
            str += line + "\n";
        return str;
    }
    int m_nExit = -1;
};

TEST_F(BootRepairJudged, MbrTargetGetsAnActiveNtfsSystemPartitionAndOurBootCode)
{
    int32_t nDisk = CopiedDisk(false);
    Load();
    Flag(nDisk);
    // The layout and boot code are repaired; the Windows partition here holds
    // no files, so its boot files cannot follow, and the repair says so.
    EXPECT_EQ(Repair(nDisk), 0);
    EXPECT_EQ(m_log.Count("boot files and boot store were not put in place"), 1u) << LogText();

    const std::string strTable = Tool("sfdisk -d " + Q(nDisk));
    EXPECT_NE(strTable.find("label-id: 0x5eed1234"), std::string::npos) << strTable;
    EXPECT_NE(strTable.find("start=        2048, size=      141312, type=7, bootable"), std::string::npos) << strTable;
    EXPECT_EQ(strTable.find("type=7, bootable", strTable.find("start=      143360")), std::string::npos) << strTable;
    Tool("sfdisk -V " + Q(nDisk));
    EXPECT_EQ(m_nExit, 0);
    const std::string strSys = SystemVolume(nDisk);
    const std::string strFix = Tool("ntfsresize -i -f " + strSys + " && ntfsfix -n " + strSys);
    EXPECT_EQ(m_nExit, 0) << strFix;

    std::vector<uint8_t> code(NTFS_BOOT_AREA_BYTES, 0);
    WriteNtfsBootAreaCode(code.data());
    const std::vector<uint8_t> area = ReadSectors(nDisk, kSysStart, 9);
    EXPECT_TRUE(std::equal(code.begin() + NTFS_BOOT_CODE_OFFSET, code.end(), area.begin() + NTFS_BOOT_CODE_OFFSET));
    const std::vector<uint8_t> mbr = ReadSectors(nDisk, 0, 1);
    EXPECT_EQ(0, std::memcmp(mbr.data(), GetMbrBootCode(2), MBR_CODE_BYTES));
}

TEST_F(BootRepairJudged, GptTargetGetsAnEfiSystemPartition)
{
    int32_t nDisk = CopiedDisk(true);
    Load();
    Flag(nDisk);
    // The layout is repaired; the Windows partition here holds no files, so
    // its boot files cannot follow, and the repair says so.
    EXPECT_EQ(Repair(nDisk), 0);
    EXPECT_EQ(m_log.Count("EFI boot files and boot store were not put in place"), 1u) << LogText();

    const std::string strVerify = Tool("sgdisk -v " + Q(nDisk));
    EXPECT_NE(strVerify.find("No problems found"), std::string::npos) << strVerify;
    const std::string strInfo = Tool("sgdisk -i 1 " + Q(nDisk));
    EXPECT_NE(strInfo.find("C12A7328-F81F-11D2-BA4B-00A0C93EC93B"), std::string::npos) << strInfo;
    EXPECT_NE(strInfo.find("First sector: 2048"), std::string::npos) << strInfo;
    const std::string strFsck = Tool("fsck.fat -n " + SystemVolume(nDisk));
    EXPECT_EQ(m_nExit, 0) << strFsck;
    EXPECT_NE(Tool("file -s " + SystemVolume(nDisk)).find("FAT (32 bit)"), std::string::npos);
    const std::string strWin = Tool("sgdisk -i 2 " + Q(nDisk));
    EXPECT_NE(strWin.find("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"), std::string::npos) << strWin;
}

// A system partition that is FAT32 already keeps its volume byte for byte
// and only takes the EFI system partition's type.
TEST_F(BootRepairJudged, GptTargetWithAFat32SystemPartitionOnlyChangesItsType)
{
    int32_t nDisk = CopiedDisk(true);
    Tool("mkfs.fat -F 32 --offset " + std::to_string(kSysStart) + " " + Q(nDisk) + " " +
         std::to_string(kSysSectors / 2));
    ASSERT_EQ(m_nExit, 0);
    const std::vector<uint8_t> volume = ReadSectors(nDisk, kSysStart, kSysSectors);
    Load();
    ASSERT_EQ(FindPart(Last(), nDisk, kSysStart)->GetFileSystem(), FSys_Fat32);
    Flag(nDisk);
    EXPECT_EQ(Repair(nDisk), 0);  // the Windows partition holds no files here
    EXPECT_TRUE(ReadSectors(nDisk, kSysStart, kSysSectors) == volume);
    const std::string strVerify = Tool("sgdisk -v " + Q(nDisk));
    EXPECT_NE(strVerify.find("No problems found"), std::string::npos) << strVerify;
    const std::string strInfo = Tool("sgdisk -i 1 " + Q(nDisk));
    EXPECT_NE(strInfo.find("C12A7328-F81F-11D2-BA4B-00A0C93EC93B"), std::string::npos) << strInfo;
}

// Each failing step stops the repair with its own line; a refused repair
// writes nothing.
TEST_F(BootRepairJudged, FailingStepsAreNamedAndStopTheRepair)
{
    struct Row {
        const char* pszWhat;
        bool bFlagSystem;
        int64_t nFaultSector;  // -1: none
        PlatFaultKind kind;
        const char* pszLine;
        bool bNothingWritten;
        // The disk is the running Windows' (its system partition's volume
        // is in use and refuses every lock).
        bool bInUse = false;
    };
    const Row rows[] = {
        {"no system partition", false, -1, PlatFaultWriteError, "pSys!=NULL&&pBoot!=NULL", true},
        {"format fails", true, kSysStart, PlatFaultWriteError, "bResult", false},
        {"table write fails", true, 0, PlatFaultWriteError, "UpdatePartTable()", false},
        {"boot code fails", true, kSysStart + kSysSectors - 1, PlatFaultReadError, "RewriteNtfsBootCode", false},
        {"system partition in use", true, -1, PlatFaultWriteError, "could not be locked; it is not formatted", true,
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszWhat);
        m_vecDisks.clear();
        int32_t nDisk = CopiedDisk(false);
        std::optional<zxtest::RunningWindowsOnImages> running;
        if (r.bInUse)
            running.emplace(L"disk:" + std::to_wstring(nDisk) + L":part:2;boot=disk:" + std::to_wstring(nDisk) +
                            L":part:1");
        Load();
        Flag(nDisk, r.bFlagSystem);
        m_log.Clear();
        const std::string strTableBefore = Tool("sfdisk -d " + Q(nDisk));
        const std::vector<uint8_t> mbrBefore = ReadSectors(nDisk, 0, 1);
        if (r.nFaultSector >= 0)
            PlatInjectFault(static_cast<uint32_t>(nDisk), r.nFaultSector, 1, r.kind);
        EXPECT_EQ(Repair(nDisk), 0);
        if (r.bNothingWritten) {
            EXPECT_EQ(PlatGetWriteCount(static_cast<uint32_t>(nDisk)), 0u);
        }
        PlatClearFaults();
        EXPECT_GE(m_log.Count(r.pszLine), 1u) << LogText();
        EXPECT_EQ(m_log.Count("not repaired by this version"), 0u) << LogText();
        // The MBR's boot code is written last: a stopped repair leaves it.
        EXPECT_TRUE(std::equal(mbrBefore.begin(), mbrBefore.begin() + MBR_CODE_BYTES, ReadSectors(nDisk, 0, 1).begin()));
        if (r.nFaultSector == 0 || r.bNothingWritten) {
            EXPECT_EQ(Tool("sfdisk -d " + Q(nDisk)), strTableBefore);
        }
    }
}

// Inside WinPE the running system is not the copied one: whether the new
// NTFS system partition gets our boot code follows the version of the Windows
// on the copied Windows partition, read from its ntdll.dll (a program built
// here by mingw-w64 with that subsystem version, put in by mcopy onto a
// FAT16 volume made by mkfs.fat).
TEST_F(BootRepairJudged, InsideWinPEOurNtfsBootCodeFollowsTheCopiedWindowsVersion)
{
    struct Row {
        int nMajor, nMinor;
        bool bOurCode;
    } rows[] = {{6, 1, true}, {10, 0, true}, {5, 1, false}};
    std::vector<uint8_t> code(NTFS_BOOT_AREA_BYTES, 0);
    WriteNtfsBootAreaCode(code.data());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.nMajor);
        const auto ntdll = m_dir.Path() / "ntdll.dll";
        const auto src = m_dir.Path() / "main.c";
        std::ofstream(src) << "int main(void) { return 0; }\n";
        Tool("x86_64-w64-mingw32-gcc -s -o " + zxtest::ShellQuote(ntdll.string()) + " " +
             zxtest::ShellQuote(src.string()) + " -Wl,--major-subsystem-version=" + std::to_string(row.nMajor) +
             ",--minor-subsystem-version=" + std::to_string(row.nMinor));
        ASSERT_EQ(m_nExit, 0);
        m_vecDisks.clear();
        const int32_t nDisk = CopiedDisk(false);
        Tool("mkfs.fat -F 16 --offset " + std::to_string(kWinStart) + " " + Q(nDisk) + " " +
             std::to_string(kWinSectors / 2));
        const std::string I = "-i " + Q(nDisk) + "@@" + std::to_string(kWinStart * 512) + " ";
        Tool("mmd " + I + "::/Windows ::/Windows/System32");
        Tool("mcopy " + I + zxtest::ShellQuote(ntdll.string()) + " ::/Windows/System32/ntdll.dll");
        ASSERT_EQ(m_nExit, 0);
        Load();
        Flag(nDisk);
        m_log.Clear();
        zxtest::CTestSys winpe;
        winpe.m_bWinPE = 1;
        SetObjectSys(&winpe);
        // The copy holds no boot files to put in place: the repair says so,
        // and the boot code is written all the same.
        EXPECT_EQ(Repair(nDisk), 0);
        SetObjectSys(nullptr);
        const std::vector<uint8_t> area = ReadSectors(nDisk, kSysStart, 9);
        EXPECT_EQ(std::equal(code.begin() + NTFS_BOOT_CODE_OFFSET, code.end(), area.begin() + NTFS_BOOT_CODE_OFFSET),
                  row.bOurCode)
            << LogText();
        const std::string strSys = SystemVolume(nDisk);
        const std::string strFix = Tool("ntfsresize -i -f " + strSys + " && ntfsfix -n " + strSys);
        EXPECT_EQ(m_nExit, 0) << strFix;
    }
}

// A Windows on a FAT16 partition of an image disk (sfdisk, mkfs.fat, files
// put in with mtools, never mounted), copied to another MBR disk: the copy's
// SYSTEM hive names the copy, judged by hivexregedit --export of the hive
// copied out with mcopy; and its storage drivers reset when it is the boot
// partition.
class CopiedWindows : public BootRepairJudged {
protected:
    static constexpr uint32_t kOldSig = 0x12345678;
    static constexpr uint32_t kNewSig = 0x0BADF00D;
    static constexpr int64_t kStart = 2048;
    static constexpr int64_t kSectors = 65536;
    const std::string kHklm = "HKEY_LOCAL_MACHINE\\SYSTEM";

    // bDamagedHive: the hive is not a hive (its fix-up cannot load it).
    void MakeDisks(bool bDamagedHive)
    {
        m_nSrc = NewImage(512, 100000);
        m_nDst = NewImage(512, 100000);
        Tool("printf 'label: dos\\nlabel-id: 0x12345678\\nstart=2048, size=65536, type=6\\n' | sfdisk -q " + Q(m_nSrc));
        Tool("printf 'label: dos\\nlabel-id: 0x0badf00d\\n' | sfdisk -q " + Q(m_nDst));
        Tool("mkfs.fat -F 16 --offset 2048 " + Q(m_nSrc) + " 32768");
        const auto hive = m_dir.Path() / "SYSTEM";
        std::ostringstream reg;
        reg << "[" << kHklm << "\\MountedDevices]\n\"\\\\DosDevices\\\\C:\"="
            << zxtest::RegHex(3, MakeMbrMountValue(kOldSig, kStart * 512)) << "\n\n";
        reg << "[" << kHklm << "\\Select]\n\"Current\"=dword:00000001\n\n";
        reg << "[" << kHklm << "\\ControlSet001]\n\n[" << kHklm << "\\ControlSet001\\Services]\n\n";
        reg << "[" << kHklm << "\\ControlSet001\\Services\\storahci]\n\"Start\"=dword:00000003\n\n";
        reg << "[" << kHklm << "\\ControlSet001\\Services\\iaStorV]\n\n";
        reg << "[" << kHklm << "\\ControlSet001\\Services\\iaStorV\\StartOverride]\n\"0\"=dword:00000003\n\n";
        ASSERT_EQ(0, zxtest::MakeHiveFromReg(hive, kHklm, reg.str()));
        if (bDamagedHive)
            std::ofstream(hive, std::ios::binary | std::ios::trunc) << "not a hive";
        std::ofstream(m_dir.Path() / "stand-in") << "stand-in";
        const std::string I = "-i " + Q(m_nSrc) + "@@1M ";
        Tool("mmd " + I + "::/Windows ::/Windows/System32 ::/Windows/System32/config");
        ASSERT_EQ(m_nExit, 0);
        for (const char* pszFile : {"ntdll.dll", "kernel32.dll", "user32.dll", "gdi32.dll", "ntoskrnl.exe"})
            Tool("mcopy " + I + zxtest::ShellQuote((m_dir.Path() / "stand-in").string()) + " ::/Windows/System32/" +
                 pszFile);
        Tool("mcopy " + I + zxtest::ShellQuote(hive.string()) + " ::/Windows/System32/config/SYSTEM");
        ASSERT_EQ(m_nExit, 0);
    }
    zxtest::HiveExport CopiedHive()
    {
        const auto out = m_dir.Path() / "SYSTEM.out";
        std::filesystem::remove(out);
        Tool("mcopy -i " + Q(m_nDst) + "@@1M ::/Windows/System32/config/SYSTEM " + zxtest::ShellQuote(out.string()));
        EXPECT_EQ(m_nExit, 0);
        return zxtest::ParseHiveExport(zxtest::ExportHive(out, kHklm), kHklm);
    }
    std::string CopyVolumeCheck()
    {
        const std::string vol = (m_dir.Path() / "copy.bin").string();
        Tool("dd if=" + Q(m_nDst) + " of=" + zxtest::ShellQuote(vol) + " bs=512 skip=2048 count=65536 status=none");
        const std::string strOut = Tool("fsck.fat -n " + zxtest::ShellQuote(vol));
        return m_nExit == 0 ? std::string() : strOut;
    }
    int CopyAndRun()
    {
        DiskCopyPartItem it = exectest::CopyItem(m_nSrc, kStart, m_nDst, kStart, kSectors);
        it.bEqualToSource = 1;
        IPart* pPlanned = nullptr;
        EXPECT_EQ(m_op.CopyPartition(&it, &pPlanned), 1);
        m_log.Clear();
        return Run(_CopyPart, *m_op.GetLastRecord());
    }
    int32_t m_nSrc = -1, m_nDst = -1;
};

TEST_F(CopiedWindows, CopyNamesItsNewPlaceAndBootPartitionDriversReset)
{
    MakeDisks(false);
    Load();
    ASSERT_EQ(CopyAndRun(), 1);
    EXPECT_EQ(m_progress.GetErrorCode(), 0);
    EXPECT_EQ(m_log.Count("boot-repair errors"), 0u) << LogText();
    zxtest::HiveExport ex = CopiedHive();
    EXPECT_EQ(ex["MountedDevices"]["\\\\DosDevices\\\\C:"].bytes, MakeMbrMountValue(kNewSig, kStart * 512));
    EXPECT_EQ(CopyVolumeCheck(), "");

    // The copy as the boot partition of its disk: storahci starts at boot,
    // the override of the other driver goes. As a data partition: untouched.
    Load();
    IPart* pCopy = FindPart(Last(), m_nDst, kStart);
    ASSERT_NE(pCopy, nullptr);
    const auto before = ReadSectors(m_nDst, kStart, kSectors);
    EXPECT_TRUE(ResetBootService(m_op, pCopy));
    EXPECT_TRUE(ReadSectors(m_nDst, kStart, kSectors) == before);
    pCopy->SetBootEx(1);
    EXPECT_TRUE(ResetBootService(m_op, pCopy));
    ex = CopiedHive();
    EXPECT_EQ(ex["ControlSet001\\Services\\storahci"]["Start"].bytes, std::vector<uint8_t>(4, 0));
    EXPECT_EQ(ex.count("ControlSet001\\Services\\iaStorV\\StartOverride"), 0u);
    EXPECT_EQ(ex.count("ControlSet001\\Services\\iaStorV"), 1u);
    EXPECT_EQ(CopyVolumeCheck(), "");
    // A write fault over the copy: the hive is as it was, the failure said.
    const auto volumeBefore = ReadSectors(m_nDst, kStart, kSectors);
    PlatInjectFault(static_cast<uint32_t>(m_nDst), kStart, kSectors, PlatFaultWriteError);
    m_log.Clear();
    EXPECT_FALSE(ResetBootService(m_op, pCopy));
    PlatClearFaults();
    EXPECT_GE(m_log.Count("ResetBootService"), 1u) << LogText();
    EXPECT_TRUE(ReadSectors(m_nDst, kStart, kSectors) == volumeBefore);
}

// A copied Windows whose hive cannot be rewritten: the copy completes, the
// boot-repair errors are said, never plain success.
TEST_F(CopiedWindows, HiveThatCannotBeRewrittenIsReported)
{
    MakeDisks(true);
    Load();
    ASSERT_EQ(CopyAndRun(), 1);
    EXPECT_EQ(m_log.Count("completed with boot-repair errors"), 1u) << LogText();
    EXPECT_EQ(m_log.Count("Change registry failed on MountedDevices"), 1u) << LogText();
    EXPECT_EQ(CopyVolumeCheck(), "");
}

}  // namespace

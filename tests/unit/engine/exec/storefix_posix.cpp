// The boot store of a system whose partitions moved, on an MBR image disk
// whose system partition is FAT (sfdisk, mkfs.fat; the store made by
// hivexregedit from our own values): the recovery record written before the
// move, the store rewritten after it, judged by hivexregedit --export of the
// store copied out with mcopy, mdir and fsck.fat.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "baselib/bcdvalue.h"
#include "engine/apply/optexec.h"
#include "engine/core/snaplookup.h"
#include "engine/exec/storefix.h"
#include "hiveexport.h"
#include "osenvpass.h"
#include "sectortest.h"
#include "runningwindows.h"
#include "toolrun.h"

using namespace sectortest;
using namespace NQBASE_STATIC;

namespace {

constexpr uint32_t kSfSignature = 0x5eed0042;
constexpr int64_t kSfSysStart = 2048;
constexpr int64_t kSfSysSectors = 32768;
constexpr int64_t kSfWinOld = 40960;
constexpr int64_t kSfWinNew = 36864;
constexpr int64_t kSfRecOld = 81920;
constexpr int64_t kSfRecNew = 77824;
const char* const kSfPrefix = "HKEY_LOCAL_MACHINE\\BCD00000000";
const char* const kSfBootMgr = "{9dea862c-5cdd-4e70-acc1-f32b344d4795}";
const char* const kSfLoader = "{22222222-0000-4000-8000-000000000001}";
const char* const kSfResume = "{22222222-0000-4000-8000-000000000002}";
const char* const kSfRecovery = "{22222222-0000-4000-8000-000000000003}";
const char* const kSfOptions = "{22222222-0000-4000-8000-000000000004}";

BcdPartitionId SfMbr(int64_t nStart)
{
    BcdPartitionId id;
    id.isMbr = true;
    id.nSignature = kSfSignature;
    id.nByteOffset = static_cast<uint64_t>(nStart) * 512;
    return id;
}

std::vector<uint8_t> SfText(const std::wstring& str)
{
    std::vector<uint8_t> out;
    for (wchar_t c : str)
        out.insert(out.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)});
    out.insert(out.end(), {0, 0});
    return out;
}

class StoreOfAMovedSystem : public ExecFixture {
protected:
    std::string Tool(const std::string& strCommand)
    {
        zxtest::ToolResult r = zxtest::RunTool(strCommand);
        EXPECT_EQ(r.nExit, 0) << strCommand << "\n" << r.strOut;
        return r.strOut;
    }
    std::string Q() { return zxtest::ShellQuote(PathOf(m_nDisk).string()); }
    // The system partition (FAT16, active), Windows and the recovery partition.
    void Table(int64_t nWindows, int64_t nRecovery)
    {
        std::ostringstream s;
        s << "label: dos\nlabel-id: 0x" << std::hex << kSfSignature << std::dec << "\nstart=" << kSfSysStart
          << ", size=" << kSfSysSectors << ", type=6, bootable\nstart=" << nWindows
          << ", size=32768, type=7\nstart=" << nRecovery << ", size=16384, type=27\n";
        std::ofstream(m_dir.Path() / "table.sfdisk") << s.str();
        Tool("sfdisk -q " + Q() + " < " + zxtest::ShellQuote((m_dir.Path() / "table.sfdisk").string()));
    }
    void Key(std::ostringstream& s, const std::string& strKey) { s << "[" << kSfPrefix << "\\" << strKey << "]\n\n"; }
    void Element(std::ostringstream& s, const char* pszObject, const char* pszElement, uint32_t nType,
                 const std::vector<uint8_t>& data)
    {
        s << "[" << kSfPrefix << "\\Objects\\" << pszObject << "\\Elements\\" << pszElement
          << "]\n\"Element\"=" << zxtest::RegHex(nType, data) << "\n\n";
    }
    void Object(std::ostringstream& s, const char* pszObject, uint32_t nType)
    {
        const std::string strKey = std::string("Objects\\") + pszObject;
        Key(s, strKey);
        s << "[" << kSfPrefix << "\\" << strKey << "\\Description]\n\"Type\"=dword:" << std::hex << nType << std::dec
          << "\n\n";
        Key(s, strKey + "\\Elements");
    }
    // The disk before the move: its system partition formatted, no store yet.
    void SystemDisk()
    {
        m_nDisk = NewImage(512, 100000);
        Table(kSfWinOld, kSfRecOld);
        Tool("mkfs.fat -F 16 --offset " + std::to_string(kSfSysStart) + " " + Q() + " " +
             std::to_string(kSfSysSectors / 2));
    }
    // The store as the system had it before the move, at \Boot\BCD.
    void PutStore(int64_t nWindows = kSfWinOld, int64_t nRecovery = kSfRecOld)
    {
        std::ostringstream s;
        Key(s, "Description");
        Key(s, "Objects");
        Object(s, kSfBootMgr, 0x10100002);
        Element(s, kSfBootMgr, "11000001", 3, EncodePartitionDevice(SfMbr(kSfSysStart)));
        Element(s, kSfBootMgr, "23000003", 1, SfText(std::wstring(kSfLoader, kSfLoader + 38)));
        Element(s, kSfBootMgr, "23000006", 1, SfText(std::wstring(kSfResume, kSfResume + 38)));
        for (const char* pszObject : {kSfLoader, kSfResume}) {
            Object(s, pszObject, pszObject == kSfLoader ? 0x10200003 : 0x10200004);
            Element(s, pszObject, "11000001", 3, EncodePartitionDevice(SfMbr(nWindows)));
            Element(s, pszObject, "21000001", 3, EncodePartitionDevice(SfMbr(nWindows)));
        }
        Element(s, kSfLoader, "14000008", 7, SfText(std::wstring(kSfRecovery, kSfRecovery + 38) + L'\0'));
        Object(s, kSfRecovery, 0x10200003);
        const std::vector<uint8_t> ramdisk = EncodeRamdiskDevice(
            zxtest::GuidBytes(std::string(kSfOptions).substr(1, 36)).data(), SfMbr(nRecovery), L"\\Recovery\\Winre.wim");
        Element(s, kSfRecovery, "11000001", 3, ramdisk);
        Element(s, kSfRecovery, "21000001", 3, ramdisk);
        const auto store = m_dir.Path() / "BCD";
        ASSERT_EQ(zxtest::MakeHiveFromReg(store, kSfPrefix, s.str()), 0);
        Tool("mmd -i " + Q() + "@@1M ::/Boot");
        Tool("mcopy -i " + Q() + "@@1M " + zxtest::ShellQuote(store.string()) + " ::/Boot/BCD");
    }
    zxtest::HiveExport StoreNow(const char* pszFile = "BCD")
    {
        const auto out = m_dir.Path() / "BCD.out";
        std::filesystem::remove(out);
        Tool("mcopy -i " + Q() + "@@1M ::/Boot/" + pszFile + " " + zxtest::ShellQuote(out.string()));
        return zxtest::ParseHiveExport(zxtest::ExportHive(out, kSfPrefix), kSfPrefix);
    }
    static std::vector<uint8_t> DeviceOf(const zxtest::HiveExport& e, const char* pszObject, const char* pszElement)
    {
        const auto it = e.find(std::string("Objects\\") + pszObject + "\\Elements\\" + pszElement);
        if (it == e.end() || !it->second.count("Element"))
            return {};
        return it->second.at("Element").bytes;
    }
    bool RypThere()
    {
        return zxtest::RunTool("mdir -i " + Q() + "@@1M ::/Boot/RYP").nExit == 0;
    }

    int32_t m_nDisk = -1;
};

} // namespace

TEST_F(StoreOfAMovedSystem, TheStoreFollowsTheMovedWindowsAndRecoveryPartitions)
{
    SystemDisk();
    PutStore();
    Load();
    IPart* pSystem = FindPart(Last(), m_nDisk, kSfSysStart);
    ASSERT_NE(pSystem, nullptr);
    // Before the move: the record names the recovery partition by its place.
    EXPECT_EQ(WriteRypFileForSystem(pSystem, Last()), 1);
    ASSERT_TRUE(RypThere());

    // The Windows and recovery partitions move down (their table entries
    // only: the store is what is judged).
    Table(kSfWinNew, kSfRecNew);
    Load();
    pSystem = FindPart(Last(), m_nDisk, kSfSysStart);
    IPart* pWindows = FindPart(Last(), m_nDisk, kSfWinNew);
    ASSERT_TRUE(pSystem && pWindows);
    EXPECT_EQ(ReplaceBcdForMovedSystem(pSystem, pWindows, Last()), 1) << testing::PrintToString(m_log.Lines());

    const zxtest::HiveExport e = StoreNow();
    EXPECT_EQ(DeviceOf(e, kSfBootMgr, "11000001"), EncodePartitionDevice(SfMbr(kSfSysStart)));
    for (const char* pszObject : {kSfLoader, kSfResume}) {
        EXPECT_EQ(DeviceOf(e, pszObject, "11000001"), EncodePartitionDevice(SfMbr(kSfWinNew))) << pszObject;
        EXPECT_EQ(DeviceOf(e, pszObject, "21000001"), EncodePartitionDevice(SfMbr(kSfWinNew))) << pszObject;
    }
    const std::vector<uint8_t> ramdisk = EncodeRamdiskDevice(
        zxtest::GuidBytes(std::string(kSfOptions).substr(1, 36)).data(), SfMbr(kSfRecNew), L"\\Recovery\\Winre.wim");
    EXPECT_EQ(DeviceOf(e, kSfRecovery, "11000001"), ramdisk);
    EXPECT_EQ(DeviceOf(e, kSfRecovery, "21000001"), ramdisk);
    // The record did its work and is gone; a second run changes nothing.
    EXPECT_FALSE(RypThere());
    EXPECT_EQ(ReplaceBcdForMovedSystem(pSystem, pWindows, Last()), 1);
    EXPECT_EQ(StoreNow(), e);
    zxtest::ToolResult fsck =
        zxtest::RunToolOnSlice("fsck.fat -n", PathOf(m_nDisk).string(), kSfSysStart, kSfSysSectors);
    EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
}

TEST_F(StoreOfAMovedSystem, FailuresAreReportedAndLeaveTheStore)
{
    SystemDisk();
    Load();
    IPart* pSystem = FindPart(Last(), m_nDisk, kSfSysStart);
    IPart* pWindows = FindPart(Last(), m_nDisk, kSfWinOld);
    ASSERT_TRUE(pSystem && pWindows);
    // No store on the system partition; the Windows partition has no files here.
    EXPECT_EQ(ReplaceBcdForMovedSystem(pSystem, pWindows, Last()), 0);
    EXPECT_EQ(m_log.Count("holds no boot store"), 1u);
    EXPECT_EQ(WriteRypFileForSystem(pSystem, Last()), 0);
    EXPECT_EQ(ReplaceBcdForMovedSystem(pWindows, pWindows, Last()), 0);
    EXPECT_EQ(m_log.Count("not reachable here"), 1u);

    // A store whose rewrite cannot reach the disk: the old bytes stay.
    PutStore();
    Load();
    pSystem = FindPart(Last(), m_nDisk, kSfSysStart);
    // Pointing the loaders elsewhere is sure to change the store.
    IPart* pOther = FindPart(Last(), m_nDisk, kSfRecOld);
    ASSERT_TRUE(pSystem && pOther);
    const zxtest::HiveExport before = StoreNow();
    PlatInjectFault(static_cast<uint32_t>(m_nDisk), kSfSysStart, kSfSysSectors, PlatFaultWriteError);
    EXPECT_EQ(ReplaceBcdForMovedSystem(pSystem, pOther, Last()), 0);
    PlatClearFaults();
    EXPECT_EQ(StoreNow(), before);
}

// The running Windows' store rewritten in place for a partition that moves
// and put back by the same call with the starts swapped; the boot manager's
// own device is not the moved one and stays. A system without a store has
// nothing to change; one whose boot files cannot be reached is said in the
// log and changes nothing; a store whose rewrite cannot reach the disk fails
// and is as it was.
TEST_F(StoreOfAMovedSystem, ChangeBcdFileFollowsAStartAndPutsItBack)
{
    SystemDisk();
    {
        zxtest::RunningWindowsOnImages system(L"disk:0:part:2;boot=disk:0:part:1");
        Load();
        EXPECT_EQ(ChangeBcdFile(m_nDisk, kSfSignature, kSfWinOld, kSfWinNew), 1);
        EXPECT_EQ(zxtest::RunTool("mdir -i " + Q() + "@@1M ::/Boot").nExit, 1);
    }
    PutStore();
    const zxtest::HiveExport before = StoreNow();
    EXPECT_EQ(ChangeBcdFile(m_nDisk, kSfSignature, kSfWinOld, kSfWinNew), 1);
    EXPECT_EQ(m_log.Count("Get bcd file error"), 1u);
    EXPECT_EQ(StoreNow(), before);

    zxtest::RunningWindowsOnImages system(L"disk:0:part:2;boot=disk:0:part:1");
    Load();
    EXPECT_EQ(ChangeBcdFile(m_nDisk, kSfSignature, kSfWinOld, kSfWinNew), 1) << testing::PrintToString(m_log.Lines());
    const zxtest::HiveExport moved = StoreNow();
    EXPECT_EQ(DeviceOf(moved, kSfBootMgr, "11000001"), EncodePartitionDevice(SfMbr(kSfSysStart)));
    for (const char* pszObject : {kSfLoader, kSfResume}) {
        EXPECT_EQ(DeviceOf(moved, pszObject, "11000001"), EncodePartitionDevice(SfMbr(kSfWinNew))) << pszObject;
        EXPECT_EQ(DeviceOf(moved, pszObject, "21000001"), EncodePartitionDevice(SfMbr(kSfWinNew))) << pszObject;
    }
    EXPECT_EQ(ChangeBcdFile(m_nDisk, kSfSignature, kSfWinNew, kSfWinOld), 1);
    EXPECT_EQ(StoreNow(), before);

    PlatInjectFault(static_cast<uint32_t>(m_nDisk), kSfSysStart, kSfSysSectors, PlatFaultWriteError);
    EXPECT_EQ(ChangeBcdFile(m_nDisk, kSfSignature, kSfWinOld, kSfWinNew), 0);
    PlatClearFaults();
    EXPECT_EQ(m_log.Count("Change bcd file failed"), 2u);  // the volume's line and the system's
    EXPECT_EQ(StoreNow(), before);
    zxtest::ToolResult fsck =
        zxtest::RunToolOnSlice("fsck.fat -n", PathOf(m_nDisk).string(), kSfSysStart, kSfSysSectors);
    EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
}

TEST(IsBeforeVista, TheMajorVersionDecidesAndAnUnreadableVersionIsNot)
{
    struct VersionEnv : zxtest::PassingOsEnv {
        bool bAnswers = true;
        DWORD dwMajor = 0;
        bool GetVersionEx(PlatOsVersion* pVersion, bool) override
        {
            if (bAnswers)
                pVersion->dwMajor = dwMajor;
            return bAnswers;
        }
    } env;
    for (const auto& [dwMajor, nWant] : {std::pair{DWORD{5}, 1}, std::pair{DWORD{6}, 0}, std::pair{DWORD{10}, 0}}) {
        env.dwMajor = dwMajor;
        EXPECT_EQ(IsBeforeVista(), nWant) << dwMajor;
    }
    env.bAnswers = false;
    EXPECT_EQ(IsBeforeVista(), 0);
}

namespace {

// The running Windows on the image disk (ZELTRIX_SYSTEM): its NTFS Windows
// and recovery partitions off the 2048-sector grid, the FAT16 system
// partition holding the store. Aligning the disk moves both; the store
// follows them through the record and copy written when it is queued.
enum class AsFault {
    None,
    WhenQueued,  // every write of the system partition fails while the alignment is queued
    WhenFixed,   // ... while it runs
};

class StoreOfAnAlignedSystem : public StoreOfAMovedSystem, public testing::WithParamInterface<AsFault> {
protected:
    static constexpr int64_t kAsWin = 40961, kAsWinNew = 43008;
    static constexpr int64_t kAsRec = 81921, kAsRecNew = 83968;
    void SetUp() override
    {
        m_nDisk = NewImage(512, 120000);
        Table(kAsWin, kAsRec);
        Tool("mkfs.fat -F 16 --offset " + std::to_string(kSfSysStart) + " " + Q() + " " +
             std::to_string(kSfSysSectors / 2));
        for (const auto& [nStart, nSectors] : {std::pair{kAsWin, int64_t{32768}}, std::pair{kAsRec, int64_t{16384}}}) {
            const std::string vol = zxtest::ShellQuote((m_dir.Path() / "vol.bin").string());
            Tool("rm -f " + vol + " && truncate -s " + std::to_string(nSectors * 512) + " " + vol +
                 " && mkntfs -q -F -Q -s 512 -H 255 -S 63 -p " + std::to_string(nStart) + " " + vol);
            ASSERT_TRUE(zxtest::CopyBytes((m_dir.Path() / "vol.bin").string(), 0, PathOf(m_nDisk).string(),
                                          static_cast<uint64_t>(nStart) * 512, 0, zxtest::CopyTo::Over));
        }
        PutStore(kAsWin, kAsRec);
    }
    bool There(const char* pszFile) { return zxtest::RunTool("mdir -i " + Q() + "@@1M ::/Boot/" + pszFile).nExit == 0; }
    std::string CheckNtfs(int64_t nStart, int64_t nSectors)
    {
        const std::string part = (m_dir.Path() / "part.bin").string();
        std::filesystem::remove(part);
        zxtest::CopyBytes(PathOf(m_nDisk).string(), static_cast<uint64_t>(nStart) * 512, part, 0,
                          static_cast<uint64_t>(nSectors) * 512, zxtest::CopyTo::Fresh);
        // The executor marks a moved volume for Windows' check; the copy drops the mark.
        zxtest::RunTool("ntfsfix -d " + zxtest::ShellQuote(part));
        zxtest::ToolResult r = zxtest::JudgeNtfs(part);
        return r.nExit == 0 ? std::string() : r.strOut;
    }
};

} // namespace

// Queued: the record and the corrected copy beside the store, the store as
// it was. Run: the partitions moved, the store names their new places (the
// recovery partition's ramdisk through the record, which is then gone).
// A write of the system partition that fails when queued refuses the
// alignment; one that fails when the store is fixed fails the run; in both
// the store is as it was.
TEST_P(StoreOfAnAlignedSystem, TheStoreFollowsAnAlignmentOfTheRunningWindows)
{
    using Fault = AsFault;
    const Fault fault = GetParam();
    {
        zxtest::RunningWindowsOnImages system(L"disk:0:part:2;boot=disk:0:part:1");
        Load();
        IPart* pSystem = FindPart(Last(), m_nDisk, kSfSysStart);
        ASSERT_TRUE(pSystem && pSystem->IsSystem());
        ASSERT_TRUE(FindPart(Last(), m_nDisk, kAsWin)->IsBoot());
        const zxtest::HiveExport before = StoreNow();
        if (fault == Fault::WhenQueued) {
            PlatInjectFault(static_cast<uint32_t>(m_nDisk), kSfSysStart, kSfSysSectors, PlatFaultWriteError);
            EXPECT_EQ(m_op.AlignDisk(m_nDisk, 2048, 0), 0);
            PlatClearFaults();
            EXPECT_EQ(m_op.GetCount(), 0);
            EXPECT_EQ(m_log.Count("The boot store was not prepared"), 1u);
            EXPECT_EQ(StoreNow(), before);
            return;
        }
        ASSERT_EQ(m_op.AlignDisk(m_nDisk, 2048, 0), 1) << testing::PrintToString(m_log.Lines());
        EXPECT_EQ(StoreNow(), before);
        EXPECT_TRUE(There("RYP"));
        // The copy names the planned places already.
        const zxtest::HiveExport copy = StoreNow("BCDMD");
        EXPECT_EQ(DeviceOf(copy, kSfBootMgr, "11000001"), EncodePartitionDevice(SfMbr(kSfSysStart)));
        for (const char* pszObject : {kSfLoader, kSfResume})
            EXPECT_EQ(DeviceOf(copy, pszObject, "21000001"), EncodePartitionDevice(SfMbr(kAsWinNew))) << pszObject;

        if (fault == Fault::WhenFixed)
            PlatInjectFault(static_cast<uint32_t>(m_nDisk), kSfSysStart, kSfSysSectors, PlatFaultWriteError);
        EXPECT_EQ(Run(_AlignDisk, *m_op.GetLastRecord()), fault == Fault::None ? 1 : 0)
            << "error " << m_progress.GetErrorCode() << testing::PrintToString(m_log.Lines());
        PlatClearFaults();
        zxtest::ToolResult sfdisk = zxtest::RunTool("sfdisk -V " + Q());
        EXPECT_EQ(sfdisk.nExit, 0) << sfdisk.strOut;
        EXPECT_EQ(CheckNtfs(kAsWinNew, 32768 - (kAsWinNew - kAsWin)), "");
        EXPECT_EQ(CheckNtfs(kAsRecNew, 16384 - (kAsRecNew - kAsRec)), "");
        zxtest::ToolResult fsck =
            zxtest::RunToolOnSlice("fsck.fat -n", PathOf(m_nDisk).string(), kSfSysStart, kSfSysSectors);
        EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
        const zxtest::HiveExport after = StoreNow();
        if (fault == Fault::WhenFixed) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(m_log.Count("Failed to ReplaceBcdIfRequested in _AlignDisk."), 1u);
            EXPECT_TRUE(There("RYP"));
            return;
        }
        EXPECT_EQ(DeviceOf(after, kSfBootMgr, "11000001"), EncodePartitionDevice(SfMbr(kSfSysStart)));
        for (const char* pszObject : {kSfLoader, kSfResume}) {
            EXPECT_EQ(DeviceOf(after, pszObject, "11000001"), EncodePartitionDevice(SfMbr(kAsWinNew))) << pszObject;
            EXPECT_EQ(DeviceOf(after, pszObject, "21000001"), EncodePartitionDevice(SfMbr(kAsWinNew))) << pszObject;
        }
        const std::vector<uint8_t> ramdisk = EncodeRamdiskDevice(
            zxtest::GuidBytes(std::string(kSfOptions).substr(1, 36)).data(), SfMbr(kAsRecNew), L"\\Recovery\\Winre.wim");
        EXPECT_EQ(DeviceOf(after, kSfRecovery, "11000001"), ramdisk);
        EXPECT_EQ(DeviceOf(after, kSfRecovery, "21000001"), ramdisk);
        EXPECT_FALSE(There("RYP"));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, StoreOfAnAlignedSystem,
                         testing::Values(AsFault::None, AsFault::WhenQueued, AsFault::WhenFixed));

// A system copied to the disk: its Windows (a FAT volume here, its SYSTEM
// hive from our generator naming C: on the disk it came from) finds itself as
// C: on its new partition, judged by the hive's export; the store is only
// read. A partition that is not in the layout, or a hive write that fails,
// gives 0 and leaves the hive as it was.
TEST_F(StoreOfAMovedSystem, ACopiedSystemNamesItsNewPartition)
{
    SystemDisk();
    PutStore();
    Tool("mkfs.fat -F 16 --offset " + std::to_string(kSfWinOld) + " " + Q() + " 16384");
    const char* const kRoot = "HKEY_LOCAL_MACHINE\\SYSTEM";
    const std::vector<uint8_t> old = {0x11, 0x22, 0x33, 0x44, 0, 0, 0x10, 0, 0, 0, 0, 0};
    const auto hive = m_dir.Path() / "SYSTEM";
    ASSERT_EQ(zxtest::MakeHiveFromReg(hive, kRoot,
                                      std::string("[") + kRoot + "\\Select]\n\"Current\"=dword:00000001\n\n[" + kRoot +
                                          "\\MountedDevices]\n\"\\\\DosDevices\\\\C:\"=" + zxtest::RegHex(3, old) +
                                          "\n\n"),
              0);
    const std::string strWin = "-i " + Q() + "@@" + std::to_string(kSfWinOld * 512) + " ";
    Tool("mmd " + strWin + "::/Windows ::/Windows/System32 ::/Windows/System32/config");
    Tool("mcopy " + strWin + zxtest::ShellQuote(hive.string()) + " ::/Windows/System32/config/SYSTEM");
    auto mounted = [&] {
        const auto out = m_dir.Path() / "SYSTEM.out";
        std::filesystem::remove(out);
        Tool("mcopy " + strWin + "::/Windows/System32/config/SYSTEM " + zxtest::ShellQuote(out.string()));
        return zxtest::ParseHiveExport(zxtest::ExportHive(out, kRoot), kRoot)["MountedDevices"]["\\\\DosDevices\\\\C:"]
            .bytes;
    };
    Load();
    const zxtest::HiveExport store = StoreNow();
    struct Case {
        int64_t nWindows;
        bool bFault;  // every write of the Windows partition fails
        int nResult;
    } cases[] = {
        {kSfWinNew, false, 0},  // no partition there
        {kSfWinOld, true, 0},
        {kSfWinOld, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nWindows) + (c.bFault ? " failing writes" : ""));
        if (c.bFault)
            PlatInjectFault(static_cast<uint32_t>(m_nDisk), kSfWinOld, 32768, PlatFaultWriteError);
        EXPECT_EQ(RefreshTargetBootConfig(Last(), m_nDisk, kSfSysStart, c.nWindows), c.nResult);
        PlatClearFaults();
        // A 12-byte MBR value: the disk's signature and the partition's byte offset.
        const std::vector<uint8_t> now = {0x42, 0x00, 0xed, 0x5e, 0x00, 0x00, 0x40, 0x01, 0, 0, 0, 0};
        EXPECT_EQ(mounted(), c.nResult ? now : old);
        EXPECT_EQ(StoreNow(), store);
    }
    EXPECT_EQ(m_log.Count("DiskIndex:0 SystemStartSector:2048 BootStartSector:36864"), 1u);
    zxtest::ToolResult fsck = zxtest::RunToolOnSlice("fsck.fat -n", PathOf(m_nDisk).string(), kSfWinOld, 32768);
    EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
}

namespace {

// The same running Windows moved, not aligned: its NTFS Windows partition
// goes down into the free room behind the system partition.
class StoreOfAMovedWindows : public StoreOfAnAlignedSystem {};

} // namespace

// Queued: the record and the corrected copy beside the store, the store as
// it was. Run: the Windows partition moved, the store names its new place
// for the default loader and the resume object. A write of the system
// partition that fails when queued refuses the move; one that fails when
// the store is fixed leaves the move done, the store as it was, and says
// "completed with boot-repair errors".
TEST_P(StoreOfAMovedWindows, TheStoreFollowsAMoveOfTheRunningWindows)
{
    using Fault = AsFault;
    const Fault fault = GetParam();
    constexpr int64_t kWanted = 36864;
    zxtest::RunningWindowsOnImages system(L"disk:0:part:2;boot=disk:0:part:1");
    Load();
    IPart* pWin = FindPart(Last(), m_nDisk, kAsWin);
    ASSERT_TRUE(pWin && pWin->IsBoot());
    const int64_t nTotal = pWin->GetTotalSector();
    const zxtest::HiveExport before = StoreNow();
    if (fault == Fault::WhenQueued) {
        PlatInjectFault(static_cast<uint32_t>(m_nDisk), kSfSysStart, kSfSysSectors, PlatFaultWriteError);
        EXPECT_EQ(m_op.MoveResize(m_nDisk, kAsWin, kWanted, nTotal, nullptr, 0, 0, 0, 0, 0), 0);
        PlatClearFaults();
        EXPECT_EQ(m_op.GetCount(), 0);
        EXPECT_EQ(m_log.Count("The boot store was not prepared"), 1u);
        EXPECT_EQ(StoreNow(), before);
        return;
    }
    ASSERT_EQ(m_op.MoveResize(m_nDisk, kAsWin, kWanted, nTotal, nullptr, 0, 0, 0, 0, 0), 1)
        << testing::PrintToString(m_log.Lines());
    const int64_t nNew = m_op.GetLastRecord()->NewStartSector;
    ASSERT_NE(nNew, kAsWin);
    EXPECT_EQ(StoreNow(), before);
    EXPECT_TRUE(There("RYP"));
    const zxtest::HiveExport copy = StoreNow("BCDMD");
    for (const char* pszObject : {kSfLoader, kSfResume})
        EXPECT_EQ(DeviceOf(copy, pszObject, "21000001"), EncodePartitionDevice(SfMbr(nNew))) << pszObject;

    if (fault == Fault::WhenFixed)
        PlatInjectFault(static_cast<uint32_t>(m_nDisk), kSfSysStart, kSfSysSectors, PlatFaultWriteError);
    m_log.Clear();
    EXPECT_EQ(Run(_Movsize, *m_op.GetLastRecord()), 1)
        << "error " << m_progress.GetErrorCode() << testing::PrintToString(m_log.Lines());
    PlatClearFaults();
    EXPECT_EQ(m_log.Count("completed with boot-repair errors"), fault == Fault::WhenFixed ? 1u : 0u)
        << testing::PrintToString(m_log.Lines());
    zxtest::ToolResult sfdisk = zxtest::RunTool("sfdisk -V " + Q());
    EXPECT_EQ(sfdisk.nExit, 0) << sfdisk.strOut;
    IPart* pMoved = FindPart(Last(), m_nDisk, nNew);
    ASSERT_NE(pMoved, nullptr);
    EXPECT_EQ(CheckNtfs(nNew, pMoved->GetTotalSector() + 1), "");
    zxtest::ToolResult fsck =
        zxtest::RunToolOnSlice("fsck.fat -n", PathOf(m_nDisk).string(), kSfSysStart, kSfSysSectors);
    EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
    const zxtest::HiveExport after = StoreNow();
    if (fault == Fault::WhenFixed) {
        EXPECT_EQ(after, before);
        return;
    }
    EXPECT_EQ(DeviceOf(after, kSfBootMgr, "11000001"), EncodePartitionDevice(SfMbr(kSfSysStart)));
    for (const char* pszObject : {kSfLoader, kSfResume}) {
        EXPECT_EQ(DeviceOf(after, pszObject, "11000001"), EncodePartitionDevice(SfMbr(nNew))) << pszObject;
        EXPECT_EQ(DeviceOf(after, pszObject, "21000001"), EncodePartitionDevice(SfMbr(nNew))) << pszObject;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, StoreOfAMovedWindows,
                         testing::Values(AsFault::None, AsFault::WhenQueued, AsFault::WhenFixed));

namespace {

// The running Windows' system partition itself moved (the FAT16 partition
// holding the boot manager's store goes up into the free room behind it).
class StoreOfAMovedSystemPartition : public StoreOfAnAlignedSystem {};

} // namespace

// Queued: the corrected copy beside the store names the system partition's
// planned place, the store is as it was. Run: the volume moved (fsck.fat -n
// at its new place, sfdisk -V), and the store it carries names its new
// place for the boot manager while the default loader and the resume object
// still name the Windows partition. A write of the system partition that
// fails when queued refuses the move, the store as it was.
TEST_P(StoreOfAMovedSystemPartition, TheStoreFollowsAMoveOfTheSystemPartition)
{
    const AsFault fault = GetParam();
    constexpr int64_t kSysNew = kSfSysStart + 4096;
    zxtest::RunningWindowsOnImages system(L"disk:0:part:2;boot=disk:0:part:1");
    Load();
    IPart* pSystem = FindPart(Last(), m_nDisk, kSfSysStart);
    ASSERT_TRUE(pSystem && pSystem->IsSystem());
    const int64_t nTotal = pSystem->GetTotalSector();
    const zxtest::HiveExport before = StoreNow();
    if (fault == AsFault::WhenQueued) {
        PlatInjectFault(static_cast<uint32_t>(m_nDisk), kSfSysStart, kSfSysSectors, PlatFaultWriteError);
        EXPECT_EQ(m_op.MoveResize(m_nDisk, kSfSysStart, kSysNew, nTotal, nullptr, 0, 0, 0, 0, 0), 0);
        PlatClearFaults();
        EXPECT_EQ(m_op.GetCount(), 0);
        EXPECT_EQ(m_log.Count("The boot store was not prepared"), 1u);
        EXPECT_EQ(StoreNow(), before);
        return;
    }
    ASSERT_EQ(m_op.MoveResize(m_nDisk, kSfSysStart, kSysNew, nTotal, nullptr, 0, 0, 0, 0, 0), 1)
        << testing::PrintToString(m_log.Lines());
    ASSERT_EQ(m_op.GetLastRecord()->NewStartSector, kSysNew);
    EXPECT_EQ(StoreNow(), before);
    const zxtest::HiveExport copy = StoreNow("BCDMD");
    EXPECT_EQ(DeviceOf(copy, kSfBootMgr, "11000001"), EncodePartitionDevice(SfMbr(kSysNew)));

    m_log.Clear();
    EXPECT_EQ(Run(_Movsize, *m_op.GetLastRecord()), 1)
        << "error " << m_progress.GetErrorCode() << testing::PrintToString(m_log.Lines());
    EXPECT_EQ(m_log.Count("completed with boot-repair errors"), 0u) << testing::PrintToString(m_log.Lines());
    zxtest::ToolResult sfdisk = zxtest::RunTool("sfdisk -V " + Q());
    EXPECT_EQ(sfdisk.nExit, 0) << sfdisk.strOut;
    const std::string strTable = zxtest::RunTool("sfdisk -d " + Q()).strOut;
    EXPECT_NE(strTable.find("start=        6144, size=       32768, type=6, bootable"), std::string::npos) << strTable;
    zxtest::ToolResult fsck = zxtest::RunToolOnSlice("fsck.fat -n", PathOf(m_nDisk).string(), kSysNew, kSfSysSectors);
    EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
    const auto out = m_dir.Path() / "BCD.moved";
    std::filesystem::remove(out);
    Tool("mcopy -i " + Q() + "@@3M ::/Boot/BCD " + zxtest::ShellQuote(out.string()));
    const zxtest::HiveExport after = zxtest::ParseHiveExport(zxtest::ExportHive(out, kSfPrefix), kSfPrefix);
    EXPECT_EQ(DeviceOf(after, kSfBootMgr, "11000001"), EncodePartitionDevice(SfMbr(kSysNew)));
    for (const char* pszObject : {kSfLoader, kSfResume}) {
        EXPECT_EQ(DeviceOf(after, pszObject, "11000001"), EncodePartitionDevice(SfMbr(kAsWin))) << pszObject;
        EXPECT_EQ(DeviceOf(after, pszObject, "21000001"), EncodePartitionDevice(SfMbr(kAsWin))) << pszObject;
    }
    EXPECT_EQ(CheckNtfs(kAsWin, 32768), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, StoreOfAMovedSystemPartition, testing::Values(AsFault::None, AsFault::WhenQueued));

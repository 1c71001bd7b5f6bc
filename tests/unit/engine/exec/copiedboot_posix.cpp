// A copied Windows stays bootable, end to end on image disks: a Windows on
// an NTFS volume made by mkntfs (its folders made by our NTFS files, its
// files put in by ntfscp: a SYSTEM hive and a store made by hivexregedit
// from our own values, the store template, a stand-in boot manager of ours),
// copied as a partition between MBR disks and as the running system's disk
// between the styles, from GPT to GPT and from MBR to MBR. Judged by sfdisk -V or sgdisk -v, ntfsresize -i -f
// with ntfsfix -n and fsck.fat -n, hivexget on the copied SYSTEM hive (its C: value names the
// new partition, 12 bytes on MBR and 24 on GPT) and hivexregedit --export of
// the store (its device elements name the new partitions). A fix-up that
// fails leaves the copy in place and says "completed with boot-repair
// errors", never plain success. The source's tag file "KVTAG.BIN" stays
// on the source and leaves every copy (ntfsls, mdir).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "baselib/bcdvalue.h"
#include "boot/bcdedit.h"
#include "boot/reg.h"
#include "engine/apply/optexec.h"
#include "engine/core/snaplookup.h"
#include "engine/exec/migboot.h"
#include "engine/exec/storefix.h"
#include "engine/table/mbrcode.h"
#include "engine/ops/optclone.h"
#include "exectest.h"
#include "hiveexport.h"
#include "ntfs/ntfsfiles.h"
#include "ntfs/ntfsstd.h"
#include "ondisk/bootcode.h"
#include "ondisk/mbrformat.h"
#include "runningwindows.h"
#include "sectortest.h"
#include "toolrun.h"
#include "uimodel/mbrgptok.h"
#include "uimodel/undoredo.h"
#include "volfaults.h"
#include "windowsfixture.h"

using namespace sectortest;
using namespace NQBASE_STATIC;

namespace {

constexpr uint32_t kCbSrcSig = 0x5eed0042;
constexpr uint32_t kCbDstSig = 0x0badf00d;
constexpr int64_t kCbWinSectors = winfixture::kWinSectors;
constexpr int64_t kCbSysStart = winfixture::kSysStart;
constexpr int64_t kCbSysSectors = winfixture::kSysSectors;
const char* const kCbSystemRoot = winfixture::kSystemRoot;
const char* const kCbStoreRoot = winfixture::kStoreRoot;
const char* const kCbBootMgr = winfixture::kBootMgr;
const char* const kCbLoader = winfixture::kLoader;
const char* const kCbResume = winfixture::kResume;
const char* const kCbBootMgrBytes = winfixture::kEfiBootMgrBytes;
const char* const kCbBiosBootMgrBytes = winfixture::kBiosBootMgrBytes;

using winfixture::BootExecuteOf;
using winfixture::MbrId;
using winfixture::Utf16z;
using winfixture::WindowsFiles;

// How a disk copy of the tests runs.
struct DiskCopyRun {
    int32_t nFit = CopyFit_Keep;
    // The running Windows on the source (disk 0); null: none.
    const wchar_t* pszSystem = L"disk:0:part:2;boot=disk:0:part:1";
    // Write calls to the image disks that go through before a cut; -1: no cut.
    int64_t nCutAfterWrites = -1;
};

class CopiedBootJudged : public winfixture::WindowsImages {
protected:
    // A file of that volume read out by ntfscat into a host file.
    std::string NtfsCat(const std::string& strVol, const char* pszPath, const char* pszOut)
    {
        const std::string strOut = File(pszOut);
        Tool("ntfscat -f " + zxtest::ShellQuote(strVol) + " " + pszPath + " > " + zxtest::ShellQuote(strOut));
        return strOut;
    }
    // A copy of the running system is a Windows of its own: only Windows'
    // own boot-execute entry stays, storahci starts at boot and the other
    // driver's override is gone (hivexregedit --export of the copied hive).
    void ExpectCopiedWindowsOnItsOwn(const std::string& strHive, bool bSessionManager = true)
    {
        const zxtest::HiveExport e = zxtest::ParseHiveExport(zxtest::ExportHive(strHive, kCbSystemRoot), kCbSystemRoot);
        const auto bootExecute = e.find("ControlSet001\\Control\\Session Manager");
        EXPECT_EQ(bootExecute != e.end(), bSessionManager);
        if (bootExecute != e.end()) {
            EXPECT_EQ(bootExecute->second.at("BootExecute").bytes, BootExecuteOf({"autocheck autochk *"}));
        }
        const auto storahci = e.find("ControlSet001\\Services\\storahci");
        ASSERT_NE(storahci, e.end());
        EXPECT_EQ(storahci->second.at("Start").bytes, std::vector<uint8_t>(4, 0));
        EXPECT_EQ(e.count("ControlSet001\\Services\\iaStorV\\StartOverride"), 0u);
        EXPECT_EQ(e.count("ControlSet001\\Services\\iaStorV"), 1u);
    }
    // The C: value of a SYSTEM hive as hivexget prints it, and its length.
    std::vector<uint8_t> DriveC(const std::string& strHive)
    {
        const zxtest::HiveExport e = zxtest::ParseHiveExport(zxtest::ExportHive(strHive, kCbSystemRoot), kCbSystemRoot);
        EXPECT_FALSE(zxtest::HiveGet(strHive, "MountedDevices", "\\DosDevices\\C:").empty());
        const auto it = e.find("MountedDevices");
        if (it == e.end() || !it->second.count("\\\\DosDevices\\\\C:"))
            return {};
        return it->second.at("\\\\DosDevices\\\\C:").bytes;
    }
    static std::vector<uint8_t> DeviceOf(const zxtest::HiveExport& e, const char* pszObject, const char* pszElement)
    {
        const auto it = e.find(std::string("Objects\\") + pszObject + "\\Elements\\" + pszElement);
        if (it == e.end() || !it->second.count("Element"))
            return {};
        return it->second.at("Element").bytes;
    }
    // The partition a device element names: its bytes from the device type on
    // (the first 16 carry the boot manager's annotation in a filled template).
    static std::vector<uint8_t> NamedPartition(const std::vector<uint8_t>& device)
    {
        return device.size() > 16 ? std::vector<uint8_t>(device.begin() + 16, device.end()) : device;
    }
    // The store names the system partition for the boot manager and the
    // Windows partition for the default loader and the resume object (their
    // devices and OS devices).
    static void ExpectStoreNames(const std::string& strStore, const BcdPartitionId& system,
                                 const BcdPartitionId& windows)
    {
        const zxtest::HiveExport e = zxtest::ParseHiveExport(zxtest::ExportHive(strStore, kCbStoreRoot), kCbStoreRoot);
        EXPECT_EQ(NamedPartition(DeviceOf(e, kCbBootMgr, "11000001")), NamedPartition(EncodePartitionDevice(system)));
        for (const char* pszObject : {kCbLoader, kCbResume})
            for (const char* pszElement : {"11000001", "21000001"})
                EXPECT_EQ(NamedPartition(DeviceOf(e, pszObject, pszElement)),
                          NamedPartition(EncodePartitionDevice(windows)))
                    << pszObject << " " << pszElement;
    }
    // The sectors of a volume copied out into a file of the test's folder
    // (the disk itself is not touched).
    std::string SliceOf(int32_t nDisk, int64_t nStart, int64_t nSectors, const char* pszName)
    {
        const std::string strVol = File(pszName);
        std::filesystem::remove(strVol);
        EXPECT_TRUE(zxtest::CopyBytes(PathOf(nDisk).string(), static_cast<uint64_t>(nStart) * 512, strVol, 0,
                                      static_cast<uint64_t>(nSectors) * 512, zxtest::CopyTo::Fresh));
        return strVol;
    }
    // Whether the root of an NTFS volume file lists the name (ntfsls, hidden
    // files too).
    bool HasRootFile(const std::string& strVol, const char* pszName)
    {
        const std::string strList = Tool("ntfsls -a " + zxtest::ShellQuote(strVol));
        std::istringstream lines(strList);
        for (std::string strLine; std::getline(lines, strLine);)
            if (strLine == pszName)
                return true;
        return false;
    }
    std::string LogText() const
    {
        std::string str;
        for (const std::string& line : m_log.Lines())
            str += line + "\n";
        return str;
    }
    // Disk nSrc planned onto nDst as the run's fit places it, queued as a
    // disk copy and run; the log and the text shown hold this run's lines,
    // the write counters this run's writes.
    void QueueDiskCopy(int32_t nSrc, int32_t nDst, const DiskCopyRun& how = {})
    {
        std::optional<zxtest::RunningWindowsOnImages> system;
        if (how.pszSystem)
            system.emplace(how.pszSystem);
        Load();
        auto pReq = std::make_unique<DiskCopyRequest>();
        {
            DiskMgrPtr pPlan(Last()->Clone());
            ASSERT_EQ(FitPartLayout(FindPartMgr(pPlan.get(), nDst), FindPartMgr(Last(), nSrc), how.nFit, 0), 1);
            ASSERT_TRUE(DiskCopyRequestFromPlan(FindPartMgr(Last(), nSrc), FindPartMgr(pPlan.get(), nDst), nDst,
                                                pReq.get()));
        }
        ASSERT_EQ(m_op.CopyDisk(pReq.get()), 1) << m_op.GetLastText();
        m_log.Clear();
        m_progress.AppendLog(L"");
        PlatClearFaults();
        if (how.nCutAfterWrites >= 0)
            PlatInjectCut(static_cast<uint64_t>(how.nCutAfterWrites));
        const int nResult = Run(_CopyDisk, *m_op.GetLastRecord());
        const uint64_t nWrites = PlatGetWriteCount(static_cast<uint32_t>(nSrc)) +
                                 PlatGetWriteCount(static_cast<uint32_t>(nDst));
        PlatClearFaults();
        m_nCopyWrites = nWrites;
        ASSERT_EQ(nResult, 1) << "error " << m_progress.GetErrorCode() << LogText();
        EXPECT_EQ(m_progress.GetErrorCode(), 0);
    }
    uint64_t m_nCopyWrites = 0;  // write calls of the last QueueDiskCopy
    // What sgdisk -i says of partition nPart of nDisk after pszWhat (a GUID).
    std::vector<uint8_t> SgdiskGuid(int32_t nDisk, int nPart, const char* pszWhat = "Partition unique GUID: ")
    {
        const std::string strInfo = Tool("sgdisk -i " + std::to_string(nPart) + " " + Q(nDisk));
        const size_t n = strInfo.find(pszWhat);
        EXPECT_NE(n, std::string::npos) << strInfo;
        return n == std::string::npos ? std::vector<uint8_t>(16, 0)
                                      : zxtest::GuidBytes(strInfo.substr(n + std::strlen(pszWhat), 36));
    }
    std::vector<uint8_t> SgdiskDiskGuid(int32_t nDisk)
    {
        const std::string strDisk = Tool("sgdisk -p " + Q(nDisk));
        const size_t n = strDisk.find("Disk identifier (GUID): ");
        EXPECT_NE(n, std::string::npos) << strDisk;
        return n == std::string::npos ? std::vector<uint8_t>(16, 0) : zxtest::GuidBytes(strDisk.substr(n + 24, 36));
    }
    static BcdPartitionId GptPart(const std::vector<uint8_t>& diskGuid, const std::vector<uint8_t>& partGuid)
    {
        BcdPartitionId id;
        id.isMbr = false;
        std::memcpy(id.diskGuid, diskGuid.data(), 16);
        std::memcpy(id.partGuid, partGuid.data(), 16);
        return id;
    }
};

// A Windows whose boot manager and store are on its own partition, copied
// to another MBR disk: the copy's hive names the copy as C: (the target
// disk's signature and the copy's byte offset, 12 bytes) and its store names
// the copy for the boot manager, the default loader and the resume object.
// A store that is not a store: the copy stays, its hive is fixed, and the
// copy completes with boot-repair errors. The source's tag file "KVTAG.BIN"
// stays on the source and leaves the copy (ntfsls); when it cannot be
// deleted there the copy completes with boot-repair errors and says so.
TEST_F(CopiedBootJudged, PartitionCopyBetweenMbrDisksNamesTheCopy)
{
    struct Row {
        const char* pszCase;
        bool bBadStore;
        bool bTagStays;  // the delete of the copy's tag file fails
    } rows[] = {{"sound store", false, false},
                {"damaged store", true, false},
                {"the copy's tag file cannot be deleted", false, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszCase);
        m_vecDisks.clear();
        constexpr int64_t kSrcStart = 2048;
        const int32_t nSrc = NewImage(512, 80000);
        const int32_t nDst = NewImage(512, 80000);
        Tool("printf 'label: dos\\nlabel-id: 0x5eed0042\\nstart=2048, size=65536, type=7, bootable\\n' | sfdisk -q " +
             Q(nSrc));
        Tool("printf 'label: dos\\nlabel-id: 0x0badf00d\\n' | sfdisk -q " + Q(nDst));
        WindowsFiles files;
        files.bStore = true;
        files.bBadStore = r.bBadStore;
        files.bTagFile = true;
        MakeWindowsVolume(nSrc, kSrcStart, kCbSrcSig, files);
        if (HasFatalFailure())
            return;
        const std::vector<uint8_t> source = ReadSectors(nSrc, 0, kSrcStart + kCbWinSectors);
        Load();
        DiskCopyPartItem it = exectest::CopyItem(nSrc, kSrcStart, nDst, 8192, kCbWinSectors);
        IPart* pPlanned = nullptr;
        ASSERT_EQ(m_op.CopyPartition(&it, &pPlanned), 1) << m_op.GetLastText();
        const int64_t kDstStart = m_op.GetLastRecord()->NewStartSector;
        m_log.Clear();
        m_progress.AppendLog(L"");
        {
            std::vector<zxtest::VolWriteFaults::Rule> rules;
            if (r.bTagStays)
                rules.push_back({L"", L"\\KVTAG.BIN", zxtest::VolWriteFaults::kDeleteFile, 0});
            zxtest::VolWriteFaults faults(rules);
            ASSERT_EQ(Run(_CopyPart, *m_op.GetLastRecord()), 1) << LogText();
        }
        EXPECT_EQ(m_log.Count("completed with boot-repair errors"), r.bBadStore || r.bTagStays ? 1u : 0u)
            << LogText();
        const std::wstring strShown = m_progress.GetLogText() ? m_progress.GetLogText() : L"";
        EXPECT_EQ(strShown.find(L"\"KVTAG.BIN\" could not be deleted") != std::wstring::npos, r.bTagStays);

        Tool("sfdisk -V " + Q(nDst));
        const std::string strVol = CutNtfs(nDst, kDstStart);
        EXPECT_EQ(HasRootFile(strVol, "KVTAG.BIN"), r.bTagStays);
        EXPECT_TRUE(HasRootFile(SliceOf(nSrc, kSrcStart, kCbWinSectors, "source.vol"), "KVTAG.BIN"));
        EXPECT_EQ(DriveC(NtfsCat(strVol, "/Windows/System32/config/SYSTEM", "SYSTEM.out")),
                  MakeMbrMountValue(kCbDstSig, kDstStart * 512));
        const std::string strStore = NtfsCat(strVol, "/Boot/BCD", "BCD.out");
        if (r.bBadStore) {
            EXPECT_EQ(zxtest::ReadWholeFile(strStore), "not a store");
        } else {
            const zxtest::HiveExport e =
                zxtest::ParseHiveExport(zxtest::ExportHive(strStore, kCbStoreRoot), kCbStoreRoot);
            const std::vector<uint8_t> copy = EncodePartitionDevice(MbrId(kCbDstSig, kDstStart));
            EXPECT_EQ(DeviceOf(e, kCbBootMgr, "11000001"), copy);
            for (const char* pszObject : {kCbLoader, kCbResume}) {
                EXPECT_EQ(DeviceOf(e, pszObject, "11000001"), copy) << pszObject;
                EXPECT_EQ(DeviceOf(e, pszObject, "21000001"), copy) << pszObject;
            }
        }
        // The source is only read.
        EXPECT_TRUE(ReadSectors(nSrc, 0, kSrcStart + kCbWinSectors) == source);
    }
}

// The running Windows' MBR disk (a FAT16 system partition holding the BIOS
// store, the NTFS Windows partition holding the template the copy wizard
// leaves) copied to a GPT disk: the system partition becomes an EFI system
// partition holding the boot manager's files, the fallback loader and the
// store filled from the template; the store names the EFI system partition
// for the boot manager and the Windows copy for the loader and the resume
// object by their GUIDs; the copy's hive names it as C: by its GUID (24
// bytes). Without the template: the partitions are copied, the EFI files
// cannot follow, and the copy completes with boot-repair errors.
TEST_F(CopiedBootJudged, SystemDiskCopiedFromMbrToGptBootsFromItsEfiSystemPartition)
{
    for (bool bTemplate : {true, false}) {
        SCOPED_TRACE(bTemplate ? "with the template" : "no template");
        m_vecDisks.clear();
        constexpr int64_t kWinStart = kCbSysStart + kCbSysSectors;
        const int32_t nSrc = NewImage(512, 220000);
        const int32_t nDst = NewImage(512, 260000);
        MakeMbrSystemApart(nSrc);
        MakeStore(File("BIOS.BCD"), MbrId(kCbSrcSig, kCbSysStart), MbrId(kCbSrcSig, kWinStart), false);
        Tool("mmd -i " + Q(nSrc) + "@@1M ::/Boot");
        Tool("mcopy -i " + Q(nSrc) + "@@1M " + zxtest::ShellQuote(File("BIOS.BCD")) + " ::/Boot/BCD");
        WindowsFiles files;
        files.bTemplate = bTemplate;
        MakeWindowsVolume(nSrc, kWinStart, kCbSrcSig, files);
        Tool("sgdisk -o " + Q(nDst));
        if (HasFatalFailure())
            return;
        const std::vector<uint8_t> source = ReadSectors(nSrc, 0, kWinStart + kCbWinSectors);

        QueueDiskCopy(nSrc, nDst);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(m_log.Count("completed with boot-repair errors"), bTemplate ? 0u : 1u) << LogText();

        const std::string strVerify = Tool("sgdisk -v " + Q(nDst));
        EXPECT_NE(strVerify.find("No problems found"), std::string::npos) << strVerify;
        const std::string strEsp = Tool("sgdisk -i 1 " + Q(nDst));
        EXPECT_NE(strEsp.find("C12A7328-F81F-11D2-BA4B-00A0C93EC93B"), std::string::npos) << strEsp;
        zxtest::ToolResult fsck =
            zxtest::RunToolOnSlice("fsck.fat -n", PathOf(nDst).string(), kCbSysStart, kCbSysSectors);
        EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
        const std::vector<uint8_t> espGuid = SgdiskGuid(nDst, 1), winGuid = SgdiskGuid(nDst, 2);
        const std::string strWin = CutNtfs(nDst, kWinStart);
        std::vector<uint8_t> c = {'D', 'M', 'I', 'O', ':', 'I', 'D', ':'};
        c.insert(c.end(), winGuid.begin(), winGuid.end());
        const std::string strHive = NtfsCat(strWin, "/Windows/System32/config/SYSTEM", "SYSTEM.out");
        EXPECT_EQ(DriveC(strHive), c);
        EXPECT_EQ(c.size(), 24u);
        ExpectCopiedWindowsOnItsOwn(strHive);
        EXPECT_TRUE(ReadSectors(nSrc, 0, kWinStart + kCbWinSectors) == source);
        const std::string strI = "-i " + Q(nDst) + "@@1M ";
        if (!bTemplate) {
            EXPECT_NE(zxtest::RunTool("mdir " + strI + "::/EFI/Microsoft/Boot/BCD").nExit, 0);
            continue;
        }
        const std::string strFallback = File("Bootx64.efi");
        std::filesystem::remove(strFallback);
        Tool("mcopy " + strI + "::/EFI/Boot/Bootx64.efi " + zxtest::ShellQuote(strFallback));
        EXPECT_EQ(zxtest::ReadWholeFile(strFallback), kCbBootMgrBytes);
        Tool("mdir " + strI + "::/EFI/Microsoft/Boot/bootmgfw.efi");
        const std::string strStore = File("ESP.BCD");
        std::filesystem::remove(strStore);
        Tool("mcopy " + strI + "::/EFI/Microsoft/Boot/BCD " + zxtest::ShellQuote(strStore));
        const std::vector<uint8_t> diskGuid = SgdiskDiskGuid(nDst);
        ExpectStoreNames(strStore, GptPart(diskGuid, espGuid), GptPart(diskGuid, winGuid));
    }
}

// The running Windows' GPT disk (a FAT32 EFI system partition, the NTFS
// Windows partition holding the BIOS store template and its
// "Windows\Boot\PCAT" files) copied to an MBR disk: the copied EFI system
// partition becomes
// the active NTFS system partition with our NTFS boot code, "\bootmgr" and
// "\Boot" from the PCAT files and "\Boot\BCD" filled from the template; the
// store names the system partition for the boot manager and the Windows
// copy for the loader and the resume object by the target's signature and
// their byte offsets; the copy's hive names it as C: in 12 bytes and keeps
// only Windows' own boot-execute entry; the MBR holds our boot program.
// Without the template and the PCAT files, or with a boot-execute list that
// cannot be cleaned: the partitions are copied, what can be done is done,
// and the copy completes with boot-repair errors.
TEST_F(CopiedBootJudged, SystemDiskCopiedFromGptToMbrBootsFromAnActiveNtfsSystemPartition)
{
    struct Row {
        const char* pszCase;
        bool bFiles;
        bool bSessionManager;
        const char* pszLine;  // the failing step's log line; null: none
    } rows[] = {
        {"with the template and the boot files", true, true, nullptr},
        {"no template, no boot files", false, true, "Failed to copy bootmgr."},
        {"a boot-execute list that cannot be cleaned", true, false, "keeps the boot-time work of its source"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszCase);
        const bool bFiles = r.bFiles;
        m_vecDisks.clear();
        constexpr int64_t kWinStart = kCbSysStart + kCbSysSectors;
        const int32_t nSrc = NewImage(512, 220000);
        const int32_t nDst = NewImage(512, 260000);
        const char* const kWinGuid = "5EED0003-1111-4222-8333-444455556666";
        Tool("sgdisk -n1:" + std::to_string(kCbSysStart) + ":+" + std::to_string(kCbSysSectors) + " -t1:ef00 -n2:" +
             std::to_string(kWinStart) + ":+" + std::to_string(kCbWinSectors) + " -t2:0700 -u2:" + kWinGuid + " " +
             Q(nSrc));
        Tool("mkfs.fat -F 32 -s 1 --offset " + std::to_string(kCbSysStart) + " " + Q(nSrc) + " " +
             std::to_string(kCbSysSectors / 2));
        WindowsFiles files;
        files.bTemplate = files.bBios = bFiles;
        files.driveC = MakeGptMountValue(zxtest::GuidBytes(kWinGuid).data());
        files.bNoSessionManager = !r.bSessionManager;
        MakeWindowsVolume(nSrc, kWinStart, kCbSrcSig, files);
        Tool("printf 'label: dos\\nlabel-id: 0x0badf00d\\n' | sfdisk -q " + Q(nDst));
        if (HasFatalFailure())
            return;
        const std::vector<uint8_t> source = ReadSectors(nSrc, 0, kWinStart + kCbWinSectors);

        QueueDiskCopy(nSrc, nDst);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(m_log.Count("completed with boot-repair errors"), r.pszLine ? 1u : 0u) << LogText();
        if (r.pszLine) {
            EXPECT_EQ(m_log.Count(r.pszLine), 1u) << LogText();
        }
        const std::wstring strShown = m_progress.GetLogText() ? m_progress.GetLogText() : L"";
        EXPECT_EQ(strShown.find(L"Failed to copy bootmgr.") != std::wstring::npos, !bFiles);
        EXPECT_EQ(strShown.find(L"completed with boot-repair errors") != std::wstring::npos, r.pszLine != nullptr);

        // The table: the system partition active NTFS, the Windows copy behind it.
        Tool("sfdisk -V " + Q(nDst));
        const std::string strTable = Tool("sfdisk -d " + Q(nDst));
        std::vector<int64_t> starts;
        for (size_t n = strTable.find("start="); n != std::string::npos; n = strTable.find("start=", n + 1))
            starts.push_back(std::stoll(strTable.substr(n + 6)));
        ASSERT_EQ(starts.size(), 2u) << strTable;
        const int64_t nSys = starts[0], nWin = starts[1];
        const size_t nSysLine = strTable.find("start=");
        const std::string strSysLine = strTable.substr(nSysLine, strTable.find('\n', nSysLine) - nSysLine);
        EXPECT_NE(strSysLine.find("type=7, bootable"), std::string::npos) << strTable;
        EXPECT_EQ(strTable.find("bootable", strTable.find('\n', nSysLine)), std::string::npos) << strTable;
        const std::vector<uint8_t> mbr = ReadSectors(nDst, 0, 1);
        uint32_t nSignature = 0;
        std::memcpy(&nSignature, mbr.data() + 440, 4);
        EXPECT_EQ(nSignature, kCbDstSig);
        EXPECT_EQ(0, std::memcmp(mbr.data(), GetMbrBootCode(2), MBR_CODE_BYTES));

        // The system partition: NTFS judged as it is cut out, our boot code after its parameter block.
        std::vector<uint8_t> code(NTFS_BOOT_AREA_BYTES, 0);
        WriteNtfsBootAreaCode(code.data());
        const std::vector<uint8_t> area = ReadSectors(nDst, nSys, 9);
        EXPECT_TRUE(std::equal(code.begin() + NTFS_BOOT_CODE_OFFSET, code.end(), area.begin() + NTFS_BOOT_CODE_OFFSET));
        const std::string strSys = CutNtfs(nDst, nSys);
        std::filesystem::rename(strSys, File("sys.vol"));

        // The Windows copy: its hive names it as C: by the target's signature and its offset.
        const std::string strWin = CutNtfs(nDst, nWin);
        const std::string strHive = NtfsCat(strWin, "/Windows/System32/config/SYSTEM", "SYSTEM.out");
        const std::vector<uint8_t> c = DriveC(strHive);
        EXPECT_EQ(c, MakeMbrMountValue(kCbDstSig, static_cast<uint64_t>(nWin) * 512));
        ExpectCopiedWindowsOnItsOwn(strHive, r.bSessionManager);
        EXPECT_EQ(c.size(), 12u);
        EXPECT_TRUE(ReadSectors(nSrc, 0, kWinStart + kCbWinSectors) == source);
        if (!bFiles) {
            EXPECT_NE(zxtest::RunTool("ntfscat -f " + zxtest::ShellQuote(File("sys.vol")) + " /Boot/BCD").nExit, 0);
            continue;
        }
        EXPECT_EQ(zxtest::ReadWholeFile(NtfsCat(File("sys.vol"), "/bootmgr", "bootmgr.out")), kCbBiosBootMgrBytes);
        EXPECT_EQ(zxtest::ReadWholeFile(NtfsCat(File("sys.vol"), "/Boot/bootmgr", "bootmgr.out")), kCbBiosBootMgrBytes);
        ExpectStoreNames(NtfsCat(File("sys.vol"), "/Boot/BCD", "BCD.out"), MbrId(kCbDstSig, nSys),
                         MbrId(kCbDstSig, nWin));
    }
}

// The running Windows' GPT disk (a FAT32 EFI system partition holding the
// boot manager, the fallback loader and the store, the NTFS Windows
// partition beside it) copied to a larger GPT disk, its partitions spread
// over the room: the copy's partitions get GUIDs of their own, the EFI
// system partition keeps its files (fsck.fat -n, mdir, mcopy), the store
// names the copy's EFI system partition for the boot manager and the
// Windows copy for the loader and the resume object, the copy's hive names
// it as C: by its new GUID (24 bytes) and keeps only Windows' own
// boot-execute entry. The source disk is only read.
TEST_F(CopiedBootJudged, SystemDiskCopiedFromGptToGptNamesTheCopysPartitions)
{
    constexpr int64_t kWinStart = kCbSysStart + kCbSysSectors;
    const char* const kDiskGuid = "5EED0201-1111-4222-8333-444455556666";
    const char* const kEspGuid = "5EED0202-1111-4222-8333-444455556666";
    const char* const kWinGuid = "5EED0203-1111-4222-8333-444455556666";
    const int32_t nSrc = NewImage(512, 220000);
    const int32_t nDst = NewImage(512, 300000);
    Tool("sgdisk -U " + std::string(kDiskGuid) + " -n1:" + std::to_string(kCbSysStart) + ":+" +
         std::to_string(kCbSysSectors) + " -t1:ef00 -u1:" + kEspGuid + " -n2:" + std::to_string(kWinStart) + ":+" +
         std::to_string(kCbWinSectors) + " -t2:0700 -u2:" + kWinGuid + " " + Q(nSrc));
    Tool("mkfs.fat -F 32 -s 1 --offset " + std::to_string(kCbSysStart) + " " + Q(nSrc) + " " +
         std::to_string(kCbSysSectors / 2));
    const std::vector<uint8_t> srcDisk = zxtest::GuidBytes(kDiskGuid);
    MakeStore(File("ESP.BCD"), GptPart(srcDisk, zxtest::GuidBytes(kEspGuid)), GptPart(srcDisk, zxtest::GuidBytes(kWinGuid)),
              true);
    { std::ofstream(File("bootmgfw.efi"), std::ios::binary | std::ios::trunc) << kCbBootMgrBytes; }
    const std::string strSrcEsp = "-i " + Q(nSrc) + "@@1M ";
    Tool("mmd " + strSrcEsp + "::/EFI ::/EFI/Boot ::/EFI/Microsoft ::/EFI/Microsoft/Boot");
    Tool("mcopy " + strSrcEsp + zxtest::ShellQuote(File("ESP.BCD")) + " ::/EFI/Microsoft/Boot/BCD");
    Tool("mcopy " + strSrcEsp + zxtest::ShellQuote(File("bootmgfw.efi")) + " ::/EFI/Microsoft/Boot/bootmgfw.efi");
    Tool("mcopy " + strSrcEsp + zxtest::ShellQuote(File("bootmgfw.efi")) + " ::/EFI/Boot/Bootx64.efi");
    WindowsFiles files;
    files.driveC = MakeGptMountValue(zxtest::GuidBytes(kWinGuid).data());
    MakeWindowsVolume(nSrc, kWinStart, kCbSrcSig, files);
    Tool("sgdisk -o " + Q(nDst));
    if (HasFatalFailure())
        return;
    const std::vector<uint8_t> source = ReadSectors(nSrc, 0, 220000);

    QueueDiskCopy(nSrc, nDst, {CopyFit_Spread});
    if (HasFatalFailure())
        return;
    EXPECT_EQ(m_log.Count("completed with boot-repair errors"), 0u) << LogText();

    const std::string strVerify = Tool("sgdisk -v " + Q(nDst));
    EXPECT_NE(strVerify.find("No problems found"), std::string::npos) << strVerify;
    // Where the copy's partitions are, as the target's table says.
    auto place = [&](int nPart) {
        const std::string strInfo = Tool("sgdisk -i " + std::to_string(nPart) + " " + Q(nDst));
        const size_t nFirst = strInfo.find("First sector: ");
        const size_t nLast = strInfo.find("Last sector: ");
        EXPECT_TRUE(nFirst != std::string::npos && nLast != std::string::npos) << strInfo;
        if (nFirst == std::string::npos || nLast == std::string::npos)
            return std::pair<int64_t, int64_t>(0, 0);
        const int64_t nStart = std::stoll(strInfo.substr(nFirst + 14));
        return std::pair<int64_t, int64_t>(nStart, std::stoll(strInfo.substr(nLast + 13)) - nStart + 1);
    };
    const auto [nEsp, nEspSectors] = place(1);
    const auto [nWin, nWinSectors] = place(2);
    ASSERT_GT(nEsp, 0);
    ASSERT_GT(nWin, nEsp);
    EXPECT_GE(nWinSectors, kCbWinSectors);
    EXPECT_NE(Tool("sgdisk -i 1 " + Q(nDst)).find("C12A7328-F81F-11D2-BA4B-00A0C93EC93B"), std::string::npos);
    const std::vector<uint8_t> diskGuid = SgdiskDiskGuid(nDst);
    const std::vector<uint8_t> espGuid = SgdiskGuid(nDst, 1), winGuid = SgdiskGuid(nDst, 2);
    // A copy beside its source on one machine: no GUID of the source's twice.
    EXPECT_NE(diskGuid, srcDisk);
    EXPECT_NE(espGuid, zxtest::GuidBytes(kEspGuid));
    EXPECT_NE(winGuid, zxtest::GuidBytes(kWinGuid));

    // The EFI system partition at its place on the copy.
    zxtest::ToolResult fsck = zxtest::RunToolOnSlice("fsck.fat -n", PathOf(nDst).string(), nEsp, nEspSectors);
    EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
    const std::string strI = "-i " + Q(nDst) + "@@" + std::to_string(nEsp * 512) + " ";
    Tool("mdir " + strI + "::/EFI/Microsoft/Boot/bootmgfw.efi");
    const std::string strFallback = File("Bootx64.efi");
    std::filesystem::remove(strFallback);
    Tool("mcopy " + strI + "::/EFI/Boot/Bootx64.efi " + zxtest::ShellQuote(strFallback));
    EXPECT_EQ(zxtest::ReadWholeFile(strFallback), kCbBootMgrBytes);
    const std::string strStore = File("COPY.BCD");
    std::filesystem::remove(strStore);
    Tool("mcopy " + strI + "::/EFI/Microsoft/Boot/BCD " + zxtest::ShellQuote(strStore));
    ExpectStoreNames(strStore, GptPart(diskGuid, espGuid), GptPart(diskGuid, winGuid));

    // The Windows copy names itself by its new GUID.
    const std::string strWin = CutNtfs(nDst, nWin);
    const std::string strHive = NtfsCat(strWin, "/Windows/System32/config/SYSTEM", "SYSTEM.out");
    std::vector<uint8_t> c = {'D', 'M', 'I', 'O', ':', 'I', 'D', ':'};
    c.insert(c.end(), winGuid.begin(), winGuid.end());
    EXPECT_EQ(DriveC(strHive), c);
    EXPECT_EQ(c.size(), 24u);
    ExpectCopiedWindowsOnItsOwn(strHive);
    EXPECT_TRUE(ReadSectors(nSrc, 0, 220000) == source) << "the source disk changed";
}

// The running Windows' MBR disk (a FAT16 system partition holding the boot
// manager and the BIOS store, the NTFS Windows partition beside it, our MBR
// program in front) copied to a larger MBR disk, its partitions spread over
// the room so the Windows copy lands at a new place: the table keeps the
// active system partition and the types (sfdisk -V, -d), the copy gets a
// signature of its own and our MBR program, the Windows copy keeps its boot
// code after the parameter block and counts its new hidden sectors, the
// store on the copy's system partition names it and the Windows copy by the
// target's signature and their byte offsets (hivexregedit --export), the
// copy's hive names it as C: in 12 bytes and keeps only Windows' own
// boot-execute entry. The tag file "KVTAG.BIN" of the source's partitions
// leaves the copies (ntfsls, mdir) and stays on the source, which is only
// read. A tag file that cannot be deleted from the copy: the copy is
// otherwise whole and completes with boot-repair errors, shown.
TEST_F(CopiedBootJudged, SystemDiskCopiedFromMbrToMbrNamesTheCopysPartitions)
{
    for (bool bTagStays : {false, true}) {
        SCOPED_TRACE(bTagStays ? "the copy's tag files cannot be deleted" : "whole");
        m_vecDisks.clear();
        constexpr int64_t kWinStart = kCbSysStart + kCbSysSectors;
        const int32_t nSrc = NewImage(512, 220000);
        const int32_t nDst = NewImage(512, 300000);
        MakeMbrSystemApart(nSrc);
        {
            std::vector<uint8_t> mbr = ReadSectors(nSrc, 0, 1);
            std::memcpy(mbr.data(), GetMbrBootCode(kCopiedDiskMbrVariant), MBR_CODE_BYTES);
            WriteSectors(nSrc, 0, mbr);
        }
        MakeStore(File("BIOS.BCD"), MbrId(kCbSrcSig, kCbSysStart), MbrId(kCbSrcSig, kWinStart), false);
        { std::ofstream(File("bootmgr"), std::ios::binary | std::ios::trunc) << kCbBiosBootMgrBytes; }
        { std::ofstream(File("KVTAG.BIN"), std::ios::binary | std::ios::trunc) << std::string(1024, '\x5a'); }
        const std::string strSrcSys = "-i " + Q(nSrc) + "@@1M ";
        Tool("mmd " + strSrcSys + "::/Boot");
        Tool("mcopy " + strSrcSys + zxtest::ShellQuote(File("BIOS.BCD")) + " ::/Boot/BCD");
        Tool("mcopy " + strSrcSys + zxtest::ShellQuote(File("bootmgr")) + " ::/bootmgr");
        Tool("mcopy " + strSrcSys + zxtest::ShellQuote(File("KVTAG.BIN")) + " ::/KVTAG.BIN");
        Tool("mattrib " + strSrcSys + "+h ::/KVTAG.BIN");
        WindowsFiles files;
        files.bTagFile = true;
        files.bSystemFiles = true;
        MakeWindowsVolume(nSrc, kWinStart, kCbSrcSig, files);
        Tool("printf 'label: dos\\nlabel-id: 0x0badf00d\\n' | sfdisk -q " + Q(nDst));
        if (HasFatalFailure())
            return;
        const std::vector<uint8_t> source = ReadSectors(nSrc, 0, 220000);

        {
            std::vector<zxtest::VolWriteFaults::Rule> rules;
            if (bTagStays)
                rules.push_back({L"", L"\\KVTAG.BIN", zxtest::VolWriteFaults::kDeleteFile, 0});
            zxtest::VolWriteFaults faults(rules);
            QueueDiskCopy(nSrc, nDst, {CopyFit_Spread});
        }
        if (HasFatalFailure())
            return;
        EXPECT_EQ(m_log.Count("completed with boot-repair errors"), bTagStays ? 1u : 0u) << LogText();
        const std::wstring strShown = m_progress.GetLogText() ? m_progress.GetLogText() : L"";
        EXPECT_EQ(strShown.find(L"\"KVTAG.BIN\" could not be deleted") != std::wstring::npos, bTagStays);

        // The table: the active FAT16 system partition, the NTFS Windows copy
        // behind it at a new place.
        Tool("sfdisk -V " + Q(nDst));
        const std::string strTable = Tool("sfdisk -d " + Q(nDst));
        std::vector<std::string> lines;
        for (size_t n = strTable.find("start="); n != std::string::npos; n = strTable.find("start=", n + 1))
            lines.push_back(strTable.substr(n, strTable.find('\n', n) - n));
        ASSERT_EQ(lines.size(), 2u) << strTable;
        EXPECT_NE(lines[0].find("type=6, bootable"), std::string::npos) << strTable;
        EXPECT_NE(lines[1].find("type=7"), std::string::npos) << strTable;
        EXPECT_EQ(lines[1].find("bootable"), std::string::npos) << strTable;
        const int64_t nSys = std::stoll(lines[0].substr(6)), nWin = std::stoll(lines[1].substr(6));
        EXPECT_NE(nWin, kWinStart) << strTable;
        const std::vector<uint8_t> mbr = ReadSectors(nDst, 0, 1);
        uint32_t nSignature = 0;
        std::memcpy(&nSignature, mbr.data() + 440, 4);
        EXPECT_NE(nSignature, kCbSrcSig);
        EXPECT_NE(nSignature, 0u);
        EXPECT_EQ(0, std::memcmp(mbr.data(), GetMbrBootCode(kCopiedDiskMbrVariant), MBR_CODE_BYTES));
        EXPECT_EQ(mbr[510], 0x55);
        EXPECT_EQ(mbr[511], 0xAA);

        // The system partition: its files, its store naming the copy.
        zxtest::ToolResult fsck =
            zxtest::RunToolOnSlice("fsck.fat -n", PathOf(nDst).string(), nSys, kCbSysSectors);
        EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
        const std::string strI = "-i " + Q(nDst) + "@@" + std::to_string(nSys * 512) + " ";
        Tool("mdir " + strI + "::/bootmgr");
        EXPECT_EQ(zxtest::RunTool("mdir -a " + strI + "::/KVTAG.BIN").nExit == 0, bTagStays);
        const std::string strStore = File("COPY.BCD");
        std::filesystem::remove(strStore);
        Tool("mcopy " + strI + "::/Boot/BCD " + zxtest::ShellQuote(strStore));
        ExpectStoreNames(strStore, MbrId(nSignature, nSys), MbrId(nSignature, nWin));

        // The Windows copy: the source's boot code after the parameter block,
        // its new place as hidden sectors, C: by the target's signature and
        // its byte offset, the tag file gone.
        const std::vector<uint8_t> srcArea = ReadSectors(nSrc, kWinStart, NTFS_BOOT_AREA_BYTES / 512);
        const std::vector<uint8_t> area = ReadSectors(nDst, nWin, NTFS_BOOT_AREA_BYTES / 512);
        EXPECT_TRUE(std::equal(srcArea.begin() + NTFS_BOOT_CODE_OFFSET, srcArea.end(),
                               area.begin() + NTFS_BOOT_CODE_OFFSET));
        uint32_t nHidden = 0;
        std::memcpy(&nHidden, area.data() + 0x1c, 4);
        EXPECT_EQ(nHidden, static_cast<uint32_t>(nWin));
        const std::string strWin = CutNtfs(nDst, nWin);
        const std::string strHive = NtfsCat(strWin, "/Windows/System32/config/SYSTEM", "SYSTEM.out");
        const std::vector<uint8_t> c = DriveC(strHive);
        EXPECT_EQ(c, MakeMbrMountValue(nSignature, static_cast<uint64_t>(nWin) * 512));
        EXPECT_EQ(c.size(), 12u);
        ExpectCopiedWindowsOnItsOwn(strHive);
        EXPECT_EQ(HasRootFile(strWin, "KVTAG.BIN"), bTagStays);

        // The source: byte for byte as it was, its tag files in place.
        EXPECT_TRUE(ReadSectors(nSrc, 0, 220000) == source) << "the source disk changed";
        EXPECT_TRUE(HasRootFile(SliceOf(nSrc, kWinStart, kCbWinSectors, "source.vol"), "KVTAG.BIN"));
        Tool("mdir -a " + strSrcSys + "::/KVTAG.BIN");
    }
}

// A disk that carried the recovery product's boot hook: its MBR code is the
// product's, and a volume holds "QbBootConfig.dat" whose byte 3 says whether
// the product's boot menu is on. After a copy the disk starts through our
// MBR program when the menu is on: bytes 0-439 become ours, the signature,
// the table and 55 AA stay (sfdisk -d unchanged). Off, no file, a file too
// short to say: nothing is written and the result is 1. A GPT disk, a
// failing read of sector 0: 0 and nothing written. A failing write of
// sector 0: 0 and the sector as it was.
// Through a disk copy: the copy of such a disk holds our program; a cut
// that takes that last write leaves the product's code and the copy says
// "completed with boot-repair errors".
TEST_F(CopiedBootJudged, RecoveryProductBootHookGivesWayToOurMbrProgram)
{
    enum class Config { None, On, Off, Short };
    struct Row {
        const char* pszCase;
        bool bGpt;
        int nConfigPart;  // the partition (1, 2) whose volume holds the file
        Config config;
        int nFault;  // 0: none; else sector 0 fails to be read (PlatFaultReadError) or written
        int nResult;
        bool bOurs;  // bytes 0-439 are our program afterwards
    } rows[] = {
        {"menu on", false, 1, Config::On, 0, 1, true},
        {"menu on, the file on the second volume", false, 2, Config::On, 0, 1, true},
        {"menu off", false, 1, Config::Off, 0, 1, false},
        {"no file", false, 0, Config::None, 0, 1, false},
        {"a file too short to say", false, 1, Config::Short, 0, 1, false},
        {"GPT disk", true, 1, Config::On, 0, 0, false},
        {"sector 0 cannot be read", false, 1, Config::On, 1 + PlatFaultReadError, 0, false},
        {"sector 0 cannot be written", false, 1, Config::On, 1 + PlatFaultWriteError, 0, false},
    };
    std::vector<uint8_t> hook(MBR_CODE_BYTES);
    for (size_t i = 0; i < hook.size(); ++i)
        hook[i] = static_cast<uint8_t>(0x90 + i % 7);
    // An MBR (or GPT) disk of two FAT16 volumes, the product's code in front,
    // the configuration file on volume nConfigPart.
    auto makeDisk = [&](int32_t nDisk, bool bGpt, int nConfigPart, Config config) {
        if (bGpt) {
            Tool("sgdisk -n1:2048:+20480 -t1:0700 -n2:22528:+20480 -t2:0700 " + Q(nDisk));
        } else {
            Tool("printf 'label: dos\\nlabel-id: 0x0badf00d\\nstart=2048, size=20480, type=6, bootable\\n"
                 "start=22528, size=20480, type=6\\n' | sfdisk -q " + Q(nDisk));
            std::fstream f(PathOf(nDisk), std::ios::binary | std::ios::in | std::ios::out);
            f.write(reinterpret_cast<const char*>(hook.data()), static_cast<std::streamsize>(hook.size()));
        }
        for (int64_t nStart : {2048, 22528})
            Tool("mkfs.fat -F 16 --offset " + std::to_string(nStart) + " " + Q(nDisk) + " 10240 >/dev/null");
        if (config == Config::None)
            return;
        std::vector<char> bytes(config == Config::Short ? 3 : 32, 0);
        bytes[0] = 'Q';
        if (config != Config::Short)
            bytes[3] = config == Config::On ? 1 : 0;
        {
            std::ofstream out(File("QbBootConfig.dat"), std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        Tool("mcopy -i " + Q(nDisk) + "@@" + std::to_string((nConfigPart == 1 ? 2048 : 22528) * 512) + " " +
             zxtest::ShellQuote(File("QbBootConfig.dat")) + " ::/QbBootConfig.dat");
    };
    const std::vector<uint8_t> ours(GetMbrBootCode(kCopiedDiskMbrVariant),
                                    GetMbrBootCode(kCopiedDiskMbrVariant) + MBR_CODE_BYTES);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszCase);
        m_vecDisks.clear();
        const int32_t nDisk = NewImage(512, 45000);
        makeDisk(nDisk, r.bGpt, r.nConfigPart, r.config);
        if (HasFatalFailure())
            return;
        const std::vector<uint8_t> before = ReadSectors(nDisk, 0, 1);
        const std::string strTable = Tool((r.bGpt ? "sgdisk -p " : "sfdisk -d ") + Q(nDisk));
        Load();
        IPartMgr* pMgr = FindPartMgr(Last(), nDisk);
        ASSERT_NE(pMgr, nullptr);
        PlatClearFaults();
        if (r.nFault)
            PlatInjectFault(static_cast<uint32_t>(nDisk), 0, 1, static_cast<PlatFaultKind>(r.nFault - 1));
        m_log.Clear();
        EXPECT_EQ(RebuildMbrForQuilbrook(pMgr->GetDisk()), r.nResult) << LogText();
        const uint64_t nWrites = PlatGetWriteCount(static_cast<uint32_t>(nDisk));
        PlatClearFaults();
        const std::vector<uint8_t> after = ReadSectors(nDisk, 0, 1);
        EXPECT_EQ(Tool((r.bGpt ? "sgdisk -p " : "sfdisk -d ") + Q(nDisk)), strTable);
        EXPECT_TRUE(std::equal(before.begin() + MBR_CODE_BYTES, before.end(), after.begin() + MBR_CODE_BYTES));
        if (r.bOurs) {
            EXPECT_TRUE(std::equal(ours.begin(), ours.end(), after.begin()));
            EXPECT_EQ(m_log.Count("The boot config is enabled in Quilbrook cfg"), 1u) << LogText();
        } else {
            EXPECT_TRUE(after == before);
            EXPECT_EQ(nWrites, r.nFault == 1 + PlatFaultWriteError ? 1u : 0u);
        }
        if (r.config == Config::Off) {
            EXPECT_EQ(m_log.Count("The boot config is disabled in Quilbrook cfg"), 1u) << LogText();
        }
    }

    // Through a disk copy of such a disk (its hook copied with the active
    // partition's code first): once whole, once with a cut that takes the
    // copy's last write, the one of our program.
    uint64_t nWrites = 0;
    for (bool bCut : {false, true}) {
        SCOPED_TRACE(bCut ? "cut before our program" : "whole copy");
        m_vecDisks.clear();
        const int32_t nSrc = NewImage(512, 45000);
        const int32_t nDst = NewImage(512, 60000);
        makeDisk(nSrc, false, 2, Config::On);
        Tool("printf 'label: dos\\nlabel-id: 0x5eed0042\\n' | sfdisk -q " + Q(nDst));
        if (HasFatalFailure())
            return;
        const std::vector<uint8_t> source = ReadSectors(nSrc, 0, 45000);
        DiskCopyRun how;
        how.pszSystem = nullptr;
        if (bCut)
            how.nCutAfterWrites = static_cast<int64_t>(nWrites) - 1;
        QueueDiskCopy(nSrc, nDst, how);
        if (HasFatalFailure())
            return;
        nWrites = m_nCopyWrites;
        EXPECT_EQ(m_log.Count("completed with boot-repair errors"), bCut ? 1u : 0u) << LogText();
        const std::wstring strShown = m_progress.GetLogText() ? m_progress.GetLogText() : L"";
        EXPECT_EQ(strShown.find(L"Our boot program was not written") != std::wstring::npos, bCut);
        EXPECT_EQ(strShown.find(L"completed with boot-repair errors") != std::wstring::npos, bCut);
        Tool("sfdisk -V " + Q(nDst));
        const std::string strTable = Tool("sfdisk -d " + Q(nDst));
        EXPECT_NE(strTable.find("start=        2048, size=       20480, type=6, bootable"), std::string::npos)
            << strTable;
        EXPECT_NE(strTable.find("start=       22528, size=       20480, type=6"), std::string::npos) << strTable;
        Tool("mdir -i " + Q(nDst) + "@@" + std::to_string(22528 * 512) + " ::/QbBootConfig.dat");
        const std::vector<uint8_t> mbr = ReadSectors(nDst, 0, 1);
        EXPECT_TRUE(std::equal(mbr.begin(), mbr.begin() + MBR_CODE_BYTES, (bCut ? hook : ours).begin()));
        EXPECT_EQ(mbr[510], 0x55);
        EXPECT_EQ(mbr[511], 0xAA);
        EXPECT_TRUE(ReadSectors(nSrc, 0, 45000) == source) << "the source disk changed";
    }
}

// The running Windows' own disk converted between the styles (a system
// partition and the NTFS Windows partition beside it, the template the
// carry-over preparation leaves in the Windows folder, the boot files of
// both styles in "Windows\Boot"): the partitions keep their places; towards
// GPT the system partition becomes the EFI system partition with the EFI
// boot files and the store filled with GUIDs, and the Windows names its
// partition by GUID (24 bytes); towards MBR it becomes the active NTFS
// system partition with our boot code, "\bootmgr" and the store filled with
// the signature and byte offsets, the Windows names it in 12 bytes, and
// the MBR holds our boot program. The conversion runs where that Windows
// is at rest (the queue carried past a restart); while it runs and holds its
// system partition, the disk is not converted and nothing is written.
// Without the template the table is converted and the conversion completes
// with boot-repair errors.
TEST_F(CopiedBootJudged, RunningSystemDiskConvertedBetweenStylesBootsInTheNewStyle)
{
    constexpr int64_t kWinStart = kCbSysStart + kCbSysSectors;
    const char* const kWinGuid = "5EED0003-1111-4222-8333-444455556666";
    struct Row {
        const char* pszCase;
        bool bToGpt;
        bool bTemplate;
        bool bAtRest;  // false: the Windows runs and holds its volumes
    } rows[] = {
        {"MBR to GPT", true, true, true},
        {"GPT to MBR", false, true, true},
        {"GPT to MBR without the template", false, false, true},
        {"MBR to GPT while the Windows runs", true, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszCase);
        m_vecDisks.clear();
        const int32_t nDisk = NewImage(512, 220000);
        WindowsFiles files;
        files.bTemplate = r.bTemplate;
        files.bBios = !r.bToGpt;
        if (r.bToGpt) {
            MakeMbrSystemApart(nDisk);
        } else {
            Tool("sgdisk -n1:" + std::to_string(kCbSysStart) + ":+" + std::to_string(kCbSysSectors) + " -t1:ef00 -n2:" +
                 std::to_string(kWinStart) + ":+" + std::to_string(kCbWinSectors) + " -t2:0700 -u2:" + kWinGuid + " " +
                 Q(nDisk));
            Tool("mkfs.fat -F 32 -s 1 --offset " + std::to_string(kCbSysStart) + " " + Q(nDisk) + " " +
                 std::to_string(kCbSysSectors / 2));
            files.driveC = MakeGptMountValue(zxtest::GuidBytes(kWinGuid).data());
        }
        MakeWindowsVolume(nDisk, kWinStart, kCbSrcSig, files);
        if (HasFatalFailure())
            return;

        zxtest::RunningWindowsOnImages system(L"disk:0:part:2;boot=disk:0:part:1");
        Load();
        ASSERT_EQ(m_op.ConvertMbrGpt(nDisk, r.bToGpt ? 0 : 1, 0), 1) << m_op.GetLastText();
        m_log.Clear();
        m_progress.AppendLog(L"");
        if (!r.bAtRest) {
            const std::string strTable = Tool("sfdisk -d " + Q(nDisk));
            const uint64_t nWrites = PlatGetWriteCount(static_cast<uint32_t>(nDisk));
            EXPECT_EQ(Run(_ConvertMbrGpt, *m_op.GetLastRecord()), 0);
            EXPECT_EQ(m_progress.GetErrorCode(), ErrCode_Lock);
            EXPECT_EQ(m_log.Count("The system partition is in use"), 1u) << LogText();
            EXPECT_EQ(PlatGetWriteCount(static_cast<uint32_t>(nDisk)), nWrites);
            EXPECT_EQ(Tool("sfdisk -d " + Q(nDisk)), strTable);
            continue;
        }
        {
            zxtest::RunningWindowsAtRest rest;
            ASSERT_EQ(Run(_ConvertMbrGpt, *m_op.GetLastRecord()), 1)
                << "error " << m_progress.GetErrorCode() << LogText();
        }
        EXPECT_EQ(m_progress.GetErrorCode(), 0);
        EXPECT_EQ(m_log.Count("completed with boot-repair errors"), r.bTemplate ? 0u : 1u) << LogText();
        const std::wstring strShown = m_progress.GetLogText() ? m_progress.GetLogText() : L"";
        EXPECT_EQ(strShown.find(L"completed with boot-repair errors") != std::wstring::npos, !r.bTemplate);

        const std::string strWin = CutNtfs(nDisk, kWinStart);
        const std::vector<uint8_t> c = DriveC(NtfsCat(strWin, "/Windows/System32/config/SYSTEM", "SYSTEM.out"));
        if (r.bToGpt) {
            const std::string strVerify = Tool("sgdisk -v " + Q(nDisk));
            EXPECT_NE(strVerify.find("No problems found"), std::string::npos) << strVerify;
            const std::string strEsp = Tool("sgdisk -i 1 " + Q(nDisk));
            EXPECT_NE(strEsp.find("C12A7328-F81F-11D2-BA4B-00A0C93EC93B"), std::string::npos) << strEsp;
            EXPECT_NE(strEsp.find("First sector: " + std::to_string(kCbSysStart)), std::string::npos) << strEsp;
            zxtest::ToolResult fsck =
                zxtest::RunToolOnSlice("fsck.fat -n", PathOf(nDisk).string(), kCbSysStart, kCbSysSectors);
            EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
            auto guidOf = [&](int nPart) {
                const std::string strInfo = Tool("sgdisk -i " + std::to_string(nPart) + " " + Q(nDisk));
                const size_t n = strInfo.find("Partition unique GUID: ");
                return n == std::string::npos ? std::vector<uint8_t>(16, 0)
                                              : zxtest::GuidBytes(strInfo.substr(n + 23, 36));
            };
            const std::vector<uint8_t> espGuid = guidOf(1), winGuid = guidOf(2);
            EXPECT_EQ(c, MakeGptMountValue(winGuid.data()));
            EXPECT_EQ(c.size(), 24u);
            const std::string strI = "-i " + Q(nDisk) + "@@1M ";
            const std::string strFallback = File("Bootx64.efi");
            std::filesystem::remove(strFallback);
            Tool("mcopy " + strI + "::/EFI/Boot/Bootx64.efi " + zxtest::ShellQuote(strFallback));
            EXPECT_EQ(zxtest::ReadWholeFile(strFallback), kCbBootMgrBytes);
            const std::string strStore = File("ESP.BCD");
            std::filesystem::remove(strStore);
            Tool("mcopy " + strI + "::/EFI/Microsoft/Boot/BCD " + zxtest::ShellQuote(strStore));
            const zxtest::HiveExport e =
                zxtest::ParseHiveExport(zxtest::ExportHive(strStore, kCbStoreRoot), kCbStoreRoot);
            const std::string strDisk = Tool("sgdisk -p " + Q(nDisk));
            const size_t n = strDisk.find("Disk identifier (GUID): ");
            ASSERT_NE(n, std::string::npos) << strDisk;
            const std::vector<uint8_t> diskGuid = zxtest::GuidBytes(strDisk.substr(n + 24, 36));
            BcdPartitionId esp, win;
            esp.isMbr = win.isMbr = false;
            std::memcpy(esp.diskGuid, diskGuid.data(), 16);
            std::memcpy(win.diskGuid, diskGuid.data(), 16);
            std::memcpy(esp.partGuid, espGuid.data(), 16);
            std::memcpy(win.partGuid, winGuid.data(), 16);
            EXPECT_EQ(NamedPartition(DeviceOf(e, kCbBootMgr, "11000001")), NamedPartition(EncodePartitionDevice(esp)));
            for (const char* pszObject : {kCbLoader, kCbResume})
                for (const char* pszElement : {"11000001", "21000001"})
                    EXPECT_EQ(NamedPartition(DeviceOf(e, pszObject, pszElement)),
                              NamedPartition(EncodePartitionDevice(win)))
                        << pszObject << " " << pszElement;
            continue;
        }
        Tool("sfdisk -V " + Q(nDisk));
        const std::string strTable = Tool("sfdisk -d " + Q(nDisk));
        const size_t nSysLine = strTable.find("start=");
        ASSERT_NE(nSysLine, std::string::npos) << strTable;
        const std::string strSysLine = strTable.substr(nSysLine, strTable.find('\n', nSysLine) - nSysLine);
        EXPECT_NE(strSysLine.find("type=7, bootable"), std::string::npos) << strTable;
        EXPECT_NE(strTable.find("start=      143360, size=       65536, type=7\n"), std::string::npos) << strTable;
        const std::vector<uint8_t> mbr = ReadSectors(nDisk, 0, 1);
        uint32_t nSignature = 0;
        std::memcpy(&nSignature, mbr.data() + 440, 4);
        EXPECT_NE(nSignature, 0u);
        EXPECT_EQ(0, std::memcmp(mbr.data(), GetMbrBootCode(2), MBR_CODE_BYTES));
        EXPECT_EQ(c, MakeMbrMountValue(nSignature, static_cast<uint64_t>(kWinStart) * 512));
        EXPECT_EQ(c.size(), 12u);
        std::vector<uint8_t> code(NTFS_BOOT_AREA_BYTES, 0);
        WriteNtfsBootAreaCode(code.data());
        const std::vector<uint8_t> area = ReadSectors(nDisk, kCbSysStart, 9);
        EXPECT_TRUE(std::equal(code.begin() + NTFS_BOOT_CODE_OFFSET, code.end(), area.begin() + NTFS_BOOT_CODE_OFFSET));
        const std::string strSys = CutNtfs(nDisk, kCbSysStart);
        std::filesystem::rename(strSys, File("sys.vol"));
        if (!r.bTemplate) {
            EXPECT_NE(zxtest::RunTool("ntfscat -f " + zxtest::ShellQuote(File("sys.vol")) + " /Boot/BCD").nExit, 0);
            continue;
        }
        EXPECT_EQ(zxtest::ReadWholeFile(NtfsCat(File("sys.vol"), "/bootmgr", "bootmgr.out")), kCbBiosBootMgrBytes);
        ExpectStoreNames(NtfsCat(File("sys.vol"), "/Boot/BCD", "BCD.out"), MbrId(nSignature, kCbSysStart),
                         MbrId(nSignature, kWinStart));
    }
}

// The running Windows' disk converted between the styles takes its recovery
// environment along: the "Recovery" folder of the system partition that is
// formatted (towards MBR: of the disk's recovery partition when it has one)
// goes, hidden, into the Windows partition below the folder that marks a
// migrated system (towards GPT) or a copied one (towards MBR), judged by
// ntfsls, ntfscat and ntfsinfo. A carry that cannot be made (the Windows
// volume too small for it) stops the conversion before anything else is
// written: the table and every sector outside the Windows partition as they
// were, the Windows volume sound (ntfsfix -n) with no half environment left.
TEST_F(CopiedBootJudged, RunningSystemDiskConversionCarriesTheRecoveryEnvironment)
{
    constexpr int64_t kWinStart = kCbSysStart + kCbSysSectors;
    constexpr int64_t kRecStart = kWinStart + kCbWinSectors;
    constexpr int64_t kDiskSectors = 230000;
    const char* const kMigrated = "890f989b-7d40-11e2-8053-9b1bda41daaa";
    const char* const kCopied = "f7492315-139b-11e3-af14-ce9d489bae23";
    struct Row {
        const char* pszCase;
        bool bToGpt;
        bool bRecoveryPartition;  // a GPT recovery partition holding its own environment
        uint64_t nImageBytes;     // the recovery image's size on the system partition
        int nResult;
    } rows[] = {
        {"MBR to GPT", true, false, 0, 1},
        {"GPT to MBR", false, false, 0, 1},
        {"GPT to MBR, a recovery partition", false, true, 0, 1},
        {"MBR to GPT, the Windows volume too small", true, false, 40ull << 20, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszCase);
        m_vecDisks.clear();
        const int32_t nDisk = NewImage(512, kDiskSectors);
        WindowsFiles files;
        files.bTemplate = true;
        files.bBios = !r.bToGpt;
        if (r.bToGpt) {
            MakeMbrSystemApart(nDisk);
        } else {
            Tool("sgdisk -n1:" + std::to_string(kCbSysStart) + ":+" + std::to_string(kCbSysSectors) + " -t1:ef00 -n2:" +
                 std::to_string(kWinStart) + ":+" + std::to_string(kCbWinSectors) + " -t2:0700 " +
                 (r.bRecoveryPartition ? "-n3:" + std::to_string(kRecStart) + ":+8192 -t3:2700 " : std::string()) +
                 Q(nDisk));
            Tool("mkfs.fat -F 32 -s 1 --offset " + std::to_string(kCbSysStart) + " " + Q(nDisk) + " " +
                 std::to_string(kCbSysSectors / 2));
            if (r.bRecoveryPartition)
                Tool("mkfs.fat --offset " + std::to_string(kRecStart) + " " + Q(nDisk) + " 4096");
        }
        // An environment: a short-named folder first (passed over), then the
        // recovery folder with the image and a folder of its own.
        auto putEnvironment = [&](int64_t nStart, const std::string& strImage) {
            const std::string strI = "-i " + Q(nDisk) + "@@" + std::to_string(nStart * 512) + " ";
            Tool("mmd " + strI + "::/Recovery ::/Recovery/Logs ::/Recovery/WindowsRE ::/Recovery/WindowsRE/boot");
            {
                std::ofstream out(File("Winre.wim"), std::ios::binary | std::ios::trunc);
                out << strImage;
                if (r.nImageBytes)
                    out << std::string(r.nImageBytes, 'w');
            }
            { std::ofstream(File("boot.sdi"), std::ios::binary | std::ios::trunc) << "our stand-in ramdisk"; }
            Tool("mcopy " + strI + zxtest::ShellQuote(File("Winre.wim")) + " ::/Recovery/WindowsRE/Winre.wim");
            Tool("mcopy " + strI + zxtest::ShellQuote(File("boot.sdi")) + " ::/Recovery/WindowsRE/boot/boot.sdi");
        };
        putEnvironment(kCbSysStart, "the system partition's recovery image");
        if (r.bRecoveryPartition)
            putEnvironment(kRecStart, "the recovery partition's image");
        if (!r.bToGpt)
            files.driveC = MakeGptMountValue(zxtest::GuidBytes("5EED0003-1111-4222-8333-444455556666").data());
        MakeWindowsVolume(nDisk, kWinStart, kCbSrcSig, files);
        if (HasFatalFailure())
            return;

        zxtest::RunningWindowsOnImages system(L"disk:0:part:2;boot=disk:0:part:1");
        Load();
        ASSERT_EQ(m_op.ConvertMbrGpt(nDisk, r.bToGpt ? 0 : 1, 0), 1) << m_op.GetLastText();
        m_log.Clear();
        const std::string strTable = Tool("sfdisk -d " + Q(nDisk));
        const std::vector<uint8_t> before = ReadSectors(nDisk, 0, kWinStart);
        const std::vector<uint8_t> after = ReadSectors(nDisk, kRecStart, kDiskSectors - kRecStart);
        {
            zxtest::RunningWindowsAtRest rest;
            ASSERT_EQ(Run(_ConvertMbrGpt, *m_op.GetLastRecord()), r.nResult)
                << "error " << m_progress.GetErrorCode() << LogText();
        }
        const std::string strWin = CutNtfs(nDisk, kWinStart);
        const std::string strVol = zxtest::ShellQuote(strWin);
        if (r.nResult == 0) {
            EXPECT_EQ(m_progress.GetErrorCode(), ErrCode_Write);
            EXPECT_EQ(m_log.Count("BackupRecoveryEnv failed."), 1u) << LogText();
            EXPECT_EQ(m_log.Count("the disk is not converted"), 1u) << LogText();
            EXPECT_EQ(Tool("sfdisk -d " + Q(nDisk)), strTable);
            EXPECT_TRUE(ReadSectors(nDisk, 0, kWinStart) == before);
            EXPECT_TRUE(ReadSectors(nDisk, kRecStart, kDiskSectors - kRecStart) == after);
            const std::string strRoot = Tool("ntfsls -f " + strVol + " -a -p /");
            EXPECT_EQ(strRoot.find("Recovery"), std::string::npos) << strRoot;
            continue;
        }
        EXPECT_EQ(m_progress.GetErrorCode(), 0);
        EXPECT_EQ(m_log.Count("completed with boot-repair errors"), 0u) << LogText();
        if (r.bToGpt) {
            const std::string strVerify = Tool("sgdisk -v " + Q(nDisk));
            EXPECT_NE(strVerify.find("No problems found"), std::string::npos) << strVerify;
        } else {
            Tool("sfdisk -V " + Q(nDisk));
        }
        const std::string strFolder = std::string("/Recovery/") + (r.bToGpt ? kMigrated : kCopied);
        const std::string strListed = Tool("ntfsls -f " + strVol + " -a -p " + strFolder);
        EXPECT_NE(strListed.find("Winre.wim"), std::string::npos) << strListed;
        EXPECT_NE(strListed.find("boot"), std::string::npos) << strListed;
        EXPECT_EQ(zxtest::ReadWholeFile(NtfsCat(strWin, (strFolder + "/Winre.wim").c_str(), "Winre.out")),
                  r.bRecoveryPartition ? "the recovery partition's image" : "the system partition's recovery image");
        EXPECT_EQ(zxtest::ReadWholeFile(NtfsCat(strWin, (strFolder + "/boot/boot.sdi").c_str(), "sdi.out")),
                  "our stand-in ramdisk");
        EXPECT_EQ(Tool("ntfsls -f " + strVol + " -a -p /Recovery").find("Logs"), std::string::npos);
        for (const std::string& strPath : {std::string("/Recovery"), strFolder}) {
            const std::string strInfo = Tool("ntfsinfo -F " + strPath + " " + strVol);
            const size_t n = strInfo.find("File attributes:");
            ASSERT_NE(n, std::string::npos) << strInfo;
            EXPECT_NE(strInfo.substr(n, strInfo.find('\n', n) - n).find("HIDDEN"), std::string::npos)
                << strPath << "\n" << strInfo;
        }
    }
}

// Windows and its boot files on one partition of an MBR disk (the BIOS store
// in its "\Boot", the template and the EFI boot files in its Windows folder),
// converted to GPT with another partition of the disk named by its start: the
// named partition becomes the EFI system partition, formatted FAT32 (its old
// files gone), with the EFI boot files and the store naming it and the
// Windows partition by GUID; the Windows names its partition in 24 bytes.
// A name that does not fit (the Windows partition itself, a start where no
// partition starts, a partition too small for FAT32) is refused when queued,
// and by the run of a record that names it, before anything is written.
TEST_F(CopiedBootJudged, RunningWindowsSharingItsPartitionConvertedToGptBootsFromTheNamedPartition)
{
    constexpr int64_t kWinStart = 2048;
    constexpr int64_t kEspStart = kWinStart + kCbWinSectors;
    constexpr int64_t kSmallStart = kEspStart + kCbSysSectors;
    constexpr int64_t kSmallSectors = 8192;
    struct Row {
        const char* pszCase;
        int64_t nNamed;
        const wchar_t* pszRefusal;  // null: converted
    } rows[] = {
        {"a partition named", kEspStart, nullptr},
        {"the Windows partition named", kWinStart, L"holds Windows"},
        {"no partition starts there", kEspStart + 8, L"No partition of the disk starts"},
        {"a partition too small", kSmallStart, L"too small"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszCase);
        m_vecDisks.clear();
        const int32_t nDisk = NewImage(512, 230000);
        Tool("printf 'label: dos\\nlabel-id: 0x5eed0042\\nstart=" + std::to_string(kWinStart) + ", size=" +
             std::to_string(kCbWinSectors) + ", type=7, bootable\\nstart=" + std::to_string(kEspStart) + ", size=" +
             std::to_string(kCbSysSectors) + ", type=c\\nstart=" + std::to_string(kSmallStart) + ", size=" +
             std::to_string(kSmallSectors) + ", type=6\\n' | sfdisk -q " + Q(nDisk));
        Tool("mkfs.fat -F 32 --offset " + std::to_string(kEspStart) + " " + Q(nDisk) + " " +
             std::to_string(kCbSysSectors / 2));
        Tool("mkfs.fat --offset " + std::to_string(kSmallStart) + " " + Q(nDisk) + " " +
             std::to_string(kSmallSectors / 2));
        const std::string strI = "-i " + Q(nDisk) + "@@" + std::to_string(kEspStart * 512) + " ";
        { std::ofstream(File("old.txt"), std::ios::binary | std::ios::trunc) << "the user's old file"; }
        Tool("mcopy " + strI + zxtest::ShellQuote(File("old.txt")) + " ::/old.txt");
        WindowsFiles files;
        files.bStore = true;
        files.bTemplate = true;
        MakeWindowsVolume(nDisk, kWinStart, kCbSrcSig, files);
        if (HasFatalFailure())
            return;

        zxtest::RunningWindowsOnImages system(L"disk:0:part:1");
        Load();
        if (r.pszRefusal) {
            EXPECT_EQ(m_op.ConvertMbrGpt(nDisk, 0, r.nNamed), 0);
            EXPECT_NE(std::wstring(m_op.GetLastText()).find(r.pszRefusal), std::wstring::npos) << m_op.GetLastText();
        }
        ASSERT_EQ(m_op.ConvertMbrGpt(nDisk, 0, kEspStart), 1) << m_op.GetLastText();
        OperationRecord& rec = *m_op.GetLastRecord();
        EXPECT_EQ(rec.StartSector, kEspStart);
        rec.StartSector = r.nNamed;
        m_log.Clear();
        const std::string strTable = Tool("sfdisk -d " + Q(nDisk));
        const uint64_t nWrites = PlatGetWriteCount(static_cast<uint32_t>(nDisk));
        zxtest::RunningWindowsAtRest rest;
        if (r.pszRefusal) {
            EXPECT_EQ(Run(_ConvertMbrGpt, rec), 0);
            EXPECT_EQ(m_progress.GetErrorCode(), ErrCode_Param);
            EXPECT_EQ(m_log.Count("cannot become the EFI system partition"), 1u) << LogText();
            EXPECT_EQ(PlatGetWriteCount(static_cast<uint32_t>(nDisk)), nWrites);
            EXPECT_EQ(Tool("sfdisk -d " + Q(nDisk)), strTable);
            continue;
        }
        ASSERT_EQ(Run(_ConvertMbrGpt, rec), 1) << "error " << m_progress.GetErrorCode() << LogText();
        EXPECT_EQ(m_progress.GetErrorCode(), 0);
        EXPECT_EQ(m_log.Count("becomes the EFI system partition"), 1u) << LogText();
        EXPECT_EQ(m_log.Count("completed with boot-repair errors"), 0u) << LogText();

        const std::string strVerify = Tool("sgdisk -v " + Q(nDisk));
        EXPECT_NE(strVerify.find("No problems found"), std::string::npos) << strVerify;
        const std::string strEsp = Tool("sgdisk -i 2 " + Q(nDisk));
        EXPECT_NE(strEsp.find("C12A7328-F81F-11D2-BA4B-00A0C93EC93B"), std::string::npos) << strEsp;
        EXPECT_NE(strEsp.find("First sector: " + std::to_string(kEspStart)), std::string::npos) << strEsp;
        EXPECT_EQ(Tool("sgdisk -i 1 " + Q(nDisk)).find("C12A7328"), std::string::npos);
        zxtest::ToolResult fsck = zxtest::RunToolOnSlice("fsck.fat -n", PathOf(nDisk).string(), kEspStart, kCbSysSectors);
        EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
        // Our FAT32 (two sectors a cluster at this size), not the one that was there.
        const std::vector<uint8_t> boot = ReadSectors(nDisk, kEspStart, 1);
        EXPECT_EQ(std::string(boot.begin() + 82, boot.begin() + 90), "FAT32   ");
        EXPECT_EQ(boot[13], 2);
        EXPECT_NE(zxtest::RunTool("mtype " + strI + "::/old.txt").nExit, 0);
        const std::string strFallback = File("Bootx64.efi");
        std::filesystem::remove(strFallback);
        Tool("mcopy " + strI + "::/EFI/Boot/Bootx64.efi " + zxtest::ShellQuote(strFallback));
        EXPECT_EQ(zxtest::ReadWholeFile(strFallback), kCbBootMgrBytes);
        const std::string strStore = File("ESP.BCD");
        std::filesystem::remove(strStore);
        Tool("mcopy " + strI + "::/EFI/Microsoft/Boot/BCD " + zxtest::ShellQuote(strStore));

        auto guidOf = [&](int nPart) {
            const std::string strInfo = Tool("sgdisk -i " + std::to_string(nPart) + " " + Q(nDisk));
            const size_t n = strInfo.find("Partition unique GUID: ");
            return n == std::string::npos ? std::vector<uint8_t>(16, 0) : zxtest::GuidBytes(strInfo.substr(n + 23, 36));
        };
        const std::string strDisk = Tool("sgdisk -p " + Q(nDisk));
        const size_t n = strDisk.find("Disk identifier (GUID): ");
        ASSERT_NE(n, std::string::npos) << strDisk;
        BcdPartitionId esp, win;
        esp.isMbr = win.isMbr = false;
        const std::vector<uint8_t> diskGuid = zxtest::GuidBytes(strDisk.substr(n + 24, 36));
        const std::vector<uint8_t> espGuid = guidOf(2), winGuid = guidOf(1);
        std::memcpy(esp.diskGuid, diskGuid.data(), 16);
        std::memcpy(win.diskGuid, diskGuid.data(), 16);
        std::memcpy(esp.partGuid, espGuid.data(), 16);
        std::memcpy(win.partGuid, winGuid.data(), 16);
        ExpectStoreNames(strStore, esp, win);

        const std::string strWin = CutNtfs(nDisk, kWinStart);
        const std::vector<uint8_t> c = DriveC(NtfsCat(strWin, "/Windows/System32/config/SYSTEM", "SYSTEM.out"));
        EXPECT_EQ(c, MakeGptMountValue(winGuid.data()));
        EXPECT_EQ(c.size(), 24u);
    }
}

namespace {

class CbQuietViews : public uim::IPendingViews {
public:
    size_t PanelCount() override { return 0; }
    void PanelAdd(const std::wstring&) override {}
    void PanelRemoveLast() override {}
    void PanelClear() override {}
    void RefreshViews(int32_t, int64_t) override {}
    void InvalidateToolbar() override {}
    void PostCommand(uint32_t) override {}
    void ShowRefusal(const std::wstring& s) override { refusals.push_back(s); }
    std::vector<std::wstring> refusals;
};

}  // namespace

// The MBR/GPT dialog's road on the running Windows' MBR disk: Windows and its
// boot files on one NTFS partition, a FAT16 data volume right behind it. The
// dialog's records (the Windows partition shrunk, the 100 MiB FAT32 "System"
// partition right behind it, the conversion naming that partition's start)
// are taken back by undo and queued again by redo, then run in order as the
// queue runs them past the restart. The disk is GPT (sgdisk -v); the named
// partition is the EFI system partition (its type, fsck.fat -n, the fallback
// boot manager, the store naming it for the boot manager and the Windows
// partition for the loader by GUID); the shrunk Windows volume is sound
// (ntfsresize -i -f, ntfsfix -n) and names its partition as C: in 24 bytes;
// the data volume keeps its file (mtype).
TEST_F(CopiedBootJudged, TheMbrGptDialogsRoadOnTheRunningWindowsRunsAfterUndoAndRedo)
{
    constexpr int64_t kWinStart = 2048;
    constexpr int64_t kWinSectors = 409600;  // room for the system partition it gives up
    constexpr int64_t kDataStart = kWinStart + kWinSectors;
    constexpr int64_t kDataSectors = 65536;
    const int32_t nDisk = NewImage(512, kDataStart + kDataSectors + 4096);
    Tool("printf 'label: dos\\nlabel-id: 0x5eed0042\\nstart=" + std::to_string(kWinStart) + ", size=" +
         std::to_string(kWinSectors) + ", type=7, bootable\\nstart=" + std::to_string(kDataStart) + ", size=" +
         std::to_string(kDataSectors) + ", type=6\\n' | sfdisk -q " + Q(nDisk));
    Tool("mkfs.fat -F 16 --offset " + std::to_string(kDataStart) + " " + Q(nDisk) + " " +
         std::to_string(kDataSectors / 2));
    const std::string strData = "-i " + Q(nDisk) + "@@" + std::to_string(kDataStart * 512) + " ";
    { std::ofstream(File("kept.txt"), std::ios::binary | std::ios::trunc) << "the data volume's file"; }
    Tool("mcopy " + strData + zxtest::ShellQuote(File("kept.txt")) + " ::/kept.txt");
    WindowsFiles files;
    files.bStore = true;
    files.bTemplate = true;
    MakeWindowsVolume(nDisk, kWinStart, kCbSrcSig, files, kWinSectors);
    if (HasFatalFailure())
        return;

    zxtest::RunningWindowsOnImages system(L"disk:0:part:1");
    Load();
    CPendingOpList list;
    const uim::MbrGptOk ok = uim::QueueMbrGptConversion(m_op, list, DiskOf(Last(), nDisk));
    ASSERT_TRUE(ok.bQueued) << LogText();
    ASSERT_EQ(m_op.GetCount(), 3);
    const int64_t nSystemStart = ok.nSystemStart;
    ASSERT_GT(nSystemStart, kWinStart);
    ASSERT_LT(nSystemStart, kDataStart);
    std::vector<std::pair<int32_t, int64_t>> queued;
    for (int i = 0; i < m_op.GetCount(); ++i)
        queued.emplace_back(m_op.GetRecord(i)->Type, m_op.GetRecord(i)->StartSector);
    EXPECT_EQ(queued[2], std::make_pair(int32_t(Opt_ConvertMbrGpt), nSystemStart));

    CbQuietViews views;
    uim::CPendingSync sync(*m_pMgr, m_op, list, views);
    for (int i = 0; i < 3; ++i)
        sync.Undo();
    ASSERT_EQ(m_op.GetCount(), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(sync.Redo(), 1) << i << " " << LogText();
    EXPECT_TRUE(views.refusals.empty());
    ASSERT_EQ(m_op.GetCount(), 3);
    for (int i = 0; i < m_op.GetCount(); ++i)
        EXPECT_EQ(std::make_pair(m_op.GetRecord(i)->Type, m_op.GetRecord(i)->StartSector), queued[size_t(i)]) << i;
    EXPECT_EQ(list.GetLast()->nStart, nSystemStart);
    IPart* pResized = FindPart(Last(), nDisk, kWinStart);
    ASSERT_NE(pResized, nullptr);
    const int64_t nWinAfter = pResized->GetEntryTotalSector();

    m_log.Clear();
    zxtest::RunningWindowsAtRest rest;
    for (int i = 0; i < m_op.GetCount(); ++i) {
        OperationRecord& rec = *m_op.GetRecord(i);
        ExecutorFn fn = GetExecutor(rec.Type);
        ASSERT_NE(fn, nullptr) << rec.Type;
        ASSERT_EQ(Run(fn, rec), 1) << "record " << i << " error " << m_progress.GetErrorCode() << LogText();
        ASSERT_EQ(m_progress.GetErrorCode(), 0) << "record " << i << LogText();
    }
    EXPECT_EQ(m_log.Count("becomes the EFI system partition"), 1u) << LogText();
    EXPECT_EQ(m_log.Count("completed with boot-repair errors"), 0u) << LogText();

    const std::string strVerify = Tool("sgdisk -v " + Q(nDisk));
    EXPECT_NE(strVerify.find("No problems found"), std::string::npos) << strVerify;
    const std::string strEsp = Tool("sgdisk -i 2 " + Q(nDisk));
    EXPECT_NE(strEsp.find("C12A7328-F81F-11D2-BA4B-00A0C93EC93B"), std::string::npos) << strEsp;
    EXPECT_NE(strEsp.find("First sector: " + std::to_string(nSystemStart) + " "), std::string::npos) << strEsp;
    EXPECT_NE(Tool("sgdisk -i 1 " + Q(nDisk)).find("First sector: " + std::to_string(kWinStart) + " "),
              std::string::npos);
    EXPECT_NE(Tool("sgdisk -i 3 " + Q(nDisk)).find("First sector: " + std::to_string(kDataStart) + " "),
              std::string::npos);
    // The system partition as the table holds it: 100 MiB, up to the cylinder the MBR layout kept.
    const size_t nAt = strEsp.find("Partition size: ");
    ASSERT_NE(nAt, std::string::npos) << strEsp;
    const int64_t nEspSectors = std::stoll(strEsp.substr(nAt + 16));
    EXPECT_GE(nEspSectors, uim::SystemPartitionSectors(512));
    EXPECT_LE(nSystemStart + nEspSectors, kDataStart);
    zxtest::ToolResult fsck = zxtest::RunToolOnSlice("fsck.fat -n", PathOf(nDisk).string(), nSystemStart, nEspSectors);
    EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
    const std::string strI = "-i " + Q(nDisk) + "@@" + std::to_string(nSystemStart * 512) + " ";
    const std::string strFallback = File("Bootx64.efi");
    std::filesystem::remove(strFallback);
    Tool("mcopy " + strI + "::/EFI/Boot/Bootx64.efi " + zxtest::ShellQuote(strFallback));
    EXPECT_EQ(zxtest::ReadWholeFile(strFallback), kCbBootMgrBytes);
    const std::string strStore = File("ESP.BCD");
    std::filesystem::remove(strStore);
    Tool("mcopy " + strI + "::/EFI/Microsoft/Boot/BCD " + zxtest::ShellQuote(strStore));
    const std::vector<uint8_t> diskGuid = SgdiskDiskGuid(nDisk);
    const std::vector<uint8_t> winGuid = SgdiskGuid(nDisk, 1);
    ExpectStoreNames(strStore, GptPart(diskGuid, SgdiskGuid(nDisk, 2)), GptPart(diskGuid, winGuid));

    // The Windows volume as the shrink left it.
    const std::vector<uint8_t> boot = ReadSectors(nDisk, kWinStart, 1);
    uint64_t nVolSectors = 0;
    std::memcpy(&nVolSectors, boot.data() + 40, 8);
    EXPECT_LE(int64_t(nVolSectors) + 1, nWinAfter);
    const std::string strWin = CutNtfs(nDisk, kWinStart);
    const std::vector<uint8_t> c = DriveC(NtfsCat(strWin, "/Windows/System32/config/SYSTEM", "SYSTEM.out"));
    EXPECT_EQ(c, MakeGptMountValue(winGuid.data()));
    EXPECT_EQ(c.size(), 24u);
    const zxtest::ToolResult kept = zxtest::RunTool("mtype " + strData + "::/kept.txt");
    EXPECT_EQ(kept.nExit, 0) << kept.strOut;
    EXPECT_NE(kept.strOut.find("the data volume's file"), std::string::npos) << kept.strOut;
}

// The store template on the EFI system partition of a GPT disk (sgdisk with
// fixed GUIDs, mkfs.fat; the template made by our store editor from a store
// of our own values, put in with mcopy) filled from the disk: the boot
// manager names the EFI system partition, the default loader and the resume
// object the Windows partition, by the disk's GUID and their unique GUIDs.
// Failures give 0 and leave the store's bytes; a store without placeholders
// is left as it is.
TEST_F(CopiedBootJudged, StoreTemplateOnAnEfiSystemPartitionIsFilledFromTheDisk)
{
    const char* const kDiskGuid = "5EED0001-1111-4222-8333-444455556666";
    const char* const kEspGuid = "5EED0002-1111-4222-8333-444455556666";
    const char* const kWinGuid = "5EED0003-1111-4222-8333-444455556666";
    // A small FAT16 EFI system partition: the store is what is judged here.
    constexpr int64_t kEspSectors = 32768;
    constexpr int64_t kWinStart = kCbSysStart + kEspSectors;
    enum class Store { Template, Plain, NotAStore, None };
    struct Row {
        const char* pszCase;
        Store store;
        bool bSource;       // the partition the system came from is given
        int64_t nFaultAt;   // a failing sector: on the source disk's header (read) or the ESP (write); -1 none
        int nResult;
    } rows[] = {
        {"template filled", Store::Template, false, -1, 1},
        {"template filled, the source given", Store::Template, true, -1, 1},
        {"store without placeholders", Store::Plain, false, -1, 1},
        {"no store", Store::None, false, -1, 0},
        {"not a store", Store::NotAStore, false, -1, 0},
        {"the source disk cannot be read", Store::Template, true, 1, 0},
        {"the store cannot be written", Store::Template, false, kCbSysStart, 0},
    };
    // The stores, made once: a UEFI store naming an old MBR disk, the
    // template our store editor makes from it, and a file that is no store.
    const BcdPartitionId old = MbrId(kCbSrcSig, 2048);
    MakeStore(File("plain.bcd"), old, old, true);
    std::filesystem::copy_file(File("plain.bcd"), File("template.bcd"));
    {
        BcdFixParam param{};
        for (BcdFixEntry& entry : param.entries)
            entry.nStyle = BCD_FIX_STYLE_GPT;
        CBcdEdit edit;
        edit.SetParam(param, 0, nullptr);
        ASSERT_EQ(edit.ParaseAndFixBCD(std::filesystem::path(File("template.bcd")).wstring(), true, true),
                  BCD_EDIT_DONE);
    }
    { std::ofstream(File("bad.bcd"), std::ios::binary) << "not a store"; }
    // The disks, made once and copied for each row.
    zxtest::MakeImage(File("esp.img"), 512, 110000);
    zxtest::MakeImage(File("source.img"), 512, 8192);
    Tool("sgdisk -U " + std::string(kDiskGuid) + " -n1:" + std::to_string(kCbSysStart) + ":+" +
         std::to_string(kEspSectors) + " -t1:ef00 -u1:" + kEspGuid + " -n2:" + std::to_string(kWinStart) +
         ":+65536 -t2:0700 -u2:" + kWinGuid + " " + zxtest::ShellQuote(File("esp.img")));
    Tool("sgdisk -n1:2048:+2048 " + zxtest::ShellQuote(File("source.img")));
    Tool("mkfs.fat -F 16 --offset " + std::to_string(kCbSysStart) + " " + zxtest::ShellQuote(File("esp.img")) + " " +
         std::to_string(kEspSectors / 2));
    Tool("mmd -i " + zxtest::ShellQuote(File("esp.img")) + "@@1M ::/EFI ::/EFI/Microsoft ::/EFI/Microsoft/Boot");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszCase);
        m_vecDisks.clear();
        const int32_t nDisk = NewImage(512, 110000);
        const int32_t nSource = NewImage(512, 8192);
        Tool("cp --sparse=always " + zxtest::ShellQuote(File("esp.img")) + " " + Q(nDisk) + " && cp --sparse=always " +
             zxtest::ShellQuote(File("source.img")) + " " + Q(nSource));
        const std::string strI = "-i " + Q(nDisk) + "@@1M ";
        if (r.store != Store::None) {
            const char* pszStore = r.store == Store::Template ? "template.bcd" : r.store == Store::Plain ? "plain.bcd"
                                                                                                        : "bad.bcd";
            Tool("mcopy " + strI + zxtest::ShellQuote(File(pszStore)) + " ::/EFI/Microsoft/Boot/BCD");
        }
        if (HasFatalFailure())
            return;
        auto storeNow = [&] {
            const std::string strOut = File("BCD.out");
            std::filesystem::remove(strOut);
            zxtest::RunTool("mcopy " + strI + "::/EFI/Microsoft/Boot/BCD " + zxtest::ShellQuote(strOut));
            return zxtest::ReadWholeFile(strOut);
        };
        const std::string strBefore = storeNow();
        Load();
        IPart* pEsp = FindPart(Last(), nDisk, kCbSysStart);
        IPart* pWin = FindPart(Last(), nDisk, kWinStart);
        IPart* pSource = FindPart(Last(), nSource, 2048);
        ASSERT_TRUE(pEsp && pWin && pSource);
        if (r.nFaultAt >= 0)
            PlatInjectFault(static_cast<uint32_t>(r.nFaultAt == 1 ? nSource : nDisk), r.nFaultAt,
                            r.nFaultAt == 1 ? 1 : kEspSectors,
                            r.nFaultAt == 1 ? PlatFaultReadError : PlatFaultWriteError);
        EXPECT_EQ(UpdateBcdInfoFromGpt2Gpt(r.bSource ? pSource : nullptr, pEsp, pWin, nullptr), r.nResult)
            << LogText();
        PlatClearFaults();
        zxtest::ToolResult fsck =
            zxtest::RunToolOnSlice("fsck.fat -n", PathOf(nDisk).string(), kCbSysStart, kEspSectors);
        EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
        EXPECT_EQ(m_log.Count("The store template of the EFI system partition was not filled"), r.nResult ? 0u : 1u)
            << LogText();
        // Only a failure without a source names the template fill of a disk copy.
        EXPECT_EQ(m_log.Count("UpdateBcd2GptForWin8 failed.") > 0, r.nResult == 0 && !r.bSource) << LogText();
        if (r.store != Store::Template || r.nResult == 0) {
            EXPECT_EQ(storeNow(), strBefore);
            continue;
        }
        EXPECT_NE(storeNow(), strBefore);
        const std::string strStore = File("BCD.out");
        EXPECT_EQ(zxtest::RunTool("printf 'cd \\\\Objects\\nls\\n' | hivexsh " + zxtest::ShellQuote(strStore)).nExit, 0);
        const zxtest::HiveExport e = zxtest::ParseHiveExport(zxtest::ExportHive(strStore, kCbStoreRoot), kCbStoreRoot);
        auto gptId = [&](const char* pszPart) {
            BcdPartitionId id;
            id.isMbr = false;
            std::memcpy(id.diskGuid, zxtest::GuidBytes(kDiskGuid).data(), 16);
            std::memcpy(id.partGuid, zxtest::GuidBytes(pszPart).data(), 16);
            return NamedPartition(EncodePartitionDevice(id));
        };
        EXPECT_EQ(NamedPartition(DeviceOf(e, kCbBootMgr, "11000001")), gptId(kEspGuid));
        // The template names the loaders' partitions; the resume object follows
        // them when the copied store is repointed (RefreshTargetBootConfig).
        EXPECT_EQ(NamedPartition(DeviceOf(e, kCbLoader, "11000001")), gptId(kWinGuid));
        EXPECT_EQ(NamedPartition(DeviceOf(e, kCbLoader, "21000001")), gptId(kWinGuid));
    }
}

// The running Windows migrated to another disk (the copy wizard's request:
// the destination emptied first, made GPT where asked), in each of the
// styles this version migrates, on image disks with the running Windows
// named by ZELTRIX_SYSTEM:
// - MBR to MBR, Windows starting from its own partition: the copy starts by
//   itself (active, its own store repointed); when the copy carries the
//   recovery product's configuration with its boot menu on, through our
//   MBR program;
// - MBR to MBR with a small system partition apart: a 600 MiB system
//   partition is made in front of the copy and the old one copied into it;
// - MBR to GPT: that partition is the EFI system partition, made (FAT32,
//   the copy's EFI boot files, the fallback loader, the store from the
//   template), the template leaves the copy, and the recovery environment
//   of the old system partition travels into the copy;
// - GPT to GPT: the old EFI system partition is copied into the new one,
//   whose missing fallback loader is made.
// Judged by sfdisk -V or sgdisk -v, fsck.fat -n and mdir on the system
// partition, ntfsfix -n on the copy, hivexget of the copy's C: value (12
// bytes on MBR, 24 on GPT, naming the copy) and hivexregedit --export of the
// store (the boot manager names the system partition, the loader and the
// resume object the copy). A repair step that fails (no template; a store
// that is no store) leaves the copy and says "completed with boot-repair
// errors"; a failing copy writes no entry; the old disk is only read, and
// its tag file "KVTAG.BIN" does not travel with the copy (ntfsls). From
// GPT to MBR the system partition in front of the copy is the active NTFS
// one (ntfsfix -n) with our boot code, "\bootmgr" and the store filled
// from the template, and the MBR holds our boot program.
TEST_F(CopiedBootJudged, RunningWindowsMigratesAndStartsFromTheTargetDisk)
{
    enum class Src { MbrAlone, MbrApart, Gpt };
    enum class Outcome { Migrated, RepairErrors, CopyFails };
    struct Row {
        const char* pszCase;
        Src src;
        bool bToGpt;
        bool bTemplate;
        bool bBadStore;      // the old system partition's store is not a store
        bool bReadFault;     // the Windows volume cannot be read
        Outcome outcome;
        bool bRecoveryHook = false;  // the Windows volume carries the recovery product's config, menu on
    } rows[] = {
        {"MBR to MBR, Windows alone", Src::MbrAlone, false, false, false, false, Outcome::Migrated},
        {"MBR to MBR, system partition apart", Src::MbrApart, false, false, false, false, Outcome::Migrated},
        {"MBR to GPT", Src::MbrApart, true, true, false, false, Outcome::Migrated},
        {"MBR to GPT without the template", Src::MbrApart, true, false, false, false, Outcome::RepairErrors},
        {"GPT to GPT", Src::Gpt, true, false, false, false, Outcome::Migrated},
        {"GPT to GPT, the store is no store", Src::Gpt, true, false, true, false, Outcome::RepairErrors},
        {"MBR to GPT, the copy fails", Src::MbrApart, true, true, false, true, Outcome::CopyFails},
        {"GPT to MBR", Src::Gpt, false, true, false, false, Outcome::Migrated},
        {"MBR to MBR, the recovery product's boot menu on", Src::MbrAlone, false, false, false, false,
         Outcome::Migrated, true},
    };
    const char* const kDiskGuid = "5EED0101-1111-4222-8333-444455556666";
    const char* const kEspGuid = "5EED0102-1111-4222-8333-444455556666";
    const char* const kWinGuid = "5EED0103-1111-4222-8333-444455556666";
    const char kWinRe[] = "our stand-in recovery image";
    constexpr int64_t kSysBytes = 0x25800000;
    constexpr int64_t kNewSys = kSysBytes / 512;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszCase);
        m_vecDisks.clear();
        const bool bAlone = r.src == Src::MbrAlone;
        const bool bToMbr = r.src == Src::Gpt && !r.bToGpt;
        const int64_t kWinStart = bAlone ? 2048 : kCbSysStart + kCbSysSectors;
        const int32_t nSrc = NewImage(512, kWinStart + kCbWinSectors + 4096);
        const int32_t nDst = NewImage(512, 1400000);
        const std::string strSys = "-i " + Q(nSrc) + "@@1M ";
        // Each source disk is made once and copied for the rows that share it.
        const std::string strMade = File(("source-" + std::to_string(static_cast<int>(r.src)) + "-" +
                                          std::to_string(r.bTemplate) + std::to_string(r.bBadStore) + std::to_string(bToMbr) +
                                          std::to_string(r.bRecoveryHook) + ".img")
                                             .c_str());
        if (std::filesystem::exists(strMade)) {
            Tool("cp --sparse=always " + zxtest::ShellQuote(strMade) + " " + Q(nSrc));
        } else if (bAlone) {
            Tool("printf 'label: dos\\nlabel-id: 0x5eed0042\\nstart=2048, size=" + std::to_string(kCbWinSectors) +
                 ", type=7, bootable\\n' | sfdisk -q " + Q(nSrc));
        } else if (r.src == Src::MbrApart) {
            MakeMbrSystemApart(nSrc);
            MakeStore(File("SYS.BCD"), MbrId(kCbSrcSig, kCbSysStart), MbrId(kCbSrcSig, kWinStart), false);
            { std::ofstream(File("Winre.wim"), std::ios::binary | std::ios::trunc) << kWinRe; }
            Tool("mmd " + strSys + "::/Boot ::/Recovery ::/Recovery/WindowsRE");
            Tool("mcopy " + strSys + zxtest::ShellQuote(File("SYS.BCD")) + " ::/Boot/BCD");
            Tool("mcopy " + strSys + zxtest::ShellQuote(File("Winre.wim")) + " ::/Recovery/WindowsRE/Winre.wim");
        } else {
            Tool("sgdisk -U " + std::string(kDiskGuid) + " -n1:" + std::to_string(kCbSysStart) + ":+" +
                 std::to_string(kCbSysSectors) + " -t1:ef00 -u1:" + kEspGuid + " -n2:" + std::to_string(kWinStart) +
                 ":+" + std::to_string(kCbWinSectors) + " -t2:0700 -u2:" + kWinGuid + " " + Q(nSrc));
            Tool("mkfs.fat -F 32 -s 1 --offset " + std::to_string(kCbSysStart) + " " + Q(nSrc) + " " +
                 std::to_string(kCbSysSectors / 2));
            BcdPartitionId esp, win;
            esp.isMbr = win.isMbr = false;
            std::memcpy(esp.diskGuid, zxtest::GuidBytes(kDiskGuid).data(), 16);
            std::memcpy(win.diskGuid, zxtest::GuidBytes(kDiskGuid).data(), 16);
            std::memcpy(esp.partGuid, zxtest::GuidBytes(kEspGuid).data(), 16);
            std::memcpy(win.partGuid, zxtest::GuidBytes(kWinGuid).data(), 16);
            if (r.bBadStore) {
                std::ofstream(File("ESP.BCD"), std::ios::binary | std::ios::trunc) << "not a store";
            } else {
                MakeStore(File("ESP.BCD"), esp, win, true);
            }
            { std::ofstream(File("bootmgfw.efi"), std::ios::binary | std::ios::trunc) << kCbBootMgrBytes; }
            Tool("mmd " + strSys + "::/EFI ::/EFI/Microsoft ::/EFI/Microsoft/Boot");
            Tool("mcopy " + strSys + zxtest::ShellQuote(File("ESP.BCD")) + " ::/EFI/Microsoft/Boot/BCD");
            Tool("mcopy " + strSys + zxtest::ShellQuote(File("bootmgfw.efi")) + " ::/EFI/Microsoft/Boot/bootmgfw.efi");
        }
        if (!std::filesystem::exists(strMade)) {
            WindowsFiles files;
            files.bStore = bAlone;
            files.bTemplate = r.bTemplate;
            files.bBios = bToMbr;
            files.bRecoveryHook = r.bRecoveryHook;
            files.bTagFile = true;
            MakeWindowsVolume(nSrc, kWinStart, kCbSrcSig, files);
            Tool("cp --sparse=always " + Q(nSrc) + " " + zxtest::ShellQuote(strMade));
        }
        if (r.bToGpt && r.src == Src::Gpt)
            Tool("sgdisk -o " + Q(nDst));
        else
            Tool("printf 'label: dos\\nlabel-id: 0x0badf00d\\nstart=2048, size=40960, type=83\\n' | sfdisk -q " + Q(nDst));
        if (HasFatalFailure())
            return;
        const std::vector<uint8_t> source = ReadSectors(nSrc, 0, kWinStart + kCbWinSectors + 4096);

        zxtest::RunningWindowsOnImages running(bAlone ? L"disk:0:part:1" : L"disk:0:part:2;boot=disk:0:part:1");
        Load();
        // Room for the Windows copy, and for a system partition in front of it where one is made.
        DiskCopyPartItem it = exectest::CopyItem(nSrc, kWinStart, nDst, 2048, (bAlone ? 0 : kNewSys) + 100000);
        it.b4KAlign = 1;
        it.bMigrate = 1;
        it.bClearDest = 1;
        it.bDestToGpt = r.bToGpt ? 1 : 0;
        ASSERT_EQ(m_op.CopyPartition(&it, nullptr), 1) << m_op.GetLastText();
        OperationRecord& rec = *m_op.GetLastRecord();
        if (r.bReadFault)
            PlatInjectFault(static_cast<uint32_t>(nSrc), kWinStart + 16, kCbWinSectors - 16, PlatFaultReadError);
        m_log.Clear();
        const int nResult = Run(_CopyPart, rec);
        PlatClearFaults();
        EXPECT_TRUE(ReadSectors(nSrc, 0, kWinStart + kCbWinSectors + 4096) == source) << "the old disk changed";
        if (r.outcome == Outcome::CopyFails) {
            EXPECT_EQ(nResult, 0) << LogText();
            EXPECT_NE(m_progress.GetErrorCode(), 0);
            // The target holds no entry: the copy's is written only after its data.
            const std::string strTable = Tool("sgdisk -p " + Q(nDst));
            EXPECT_EQ(strTable.find("0700"), std::string::npos) << strTable;
            continue;
        }
        ASSERT_EQ(nResult, 1) << "error " << m_progress.GetErrorCode() << "\n" << LogText();
        EXPECT_EQ(m_log.Count("completed with boot-repair errors"), r.outcome == Outcome::RepairErrors ? 1u : 0u)
            << LogText();

        const bool bNewSystem = !bAlone;
        const int64_t kDstWin = rec.NewStartSector;
        EXPECT_EQ(kDstWin, bNewSystem ? 2048 + kNewSys : 2048);
        BcdPartitionId system, windows;
        std::vector<uint8_t> c;
        if (r.bToGpt) {
            const std::string strVerify = Tool("sgdisk -v " + Q(nDst));
            EXPECT_NE(strVerify.find("No problems found"), std::string::npos) << strVerify;
            const std::string strEsp = Tool("sgdisk -i 1 " + Q(nDst));
            EXPECT_NE(strEsp.find("C12A7328-F81F-11D2-BA4B-00A0C93EC93B"), std::string::npos) << strEsp;
            EXPECT_NE(strEsp.find("First sector: 2048 "), std::string::npos) << strEsp;
            auto guidOf = [&](int nPart, const char* pszWhat) {
                const std::string strInfo = Tool("sgdisk -i " + std::to_string(nPart) + " " + Q(nDst));
                const size_t n = strInfo.find(pszWhat);
                return n == std::string::npos ? std::vector<uint8_t>(16, 0)
                                              : zxtest::GuidBytes(strInfo.substr(n + std::strlen(pszWhat), 36));
            };
            const std::string strDisk = Tool("sgdisk -p " + Q(nDst));
            const size_t n = strDisk.find("Disk identifier (GUID): ");
            ASSERT_NE(n, std::string::npos) << strDisk;
            const std::vector<uint8_t> diskGuid = zxtest::GuidBytes(strDisk.substr(n + 24, 36));
            system.isMbr = windows.isMbr = false;
            std::memcpy(system.diskGuid, diskGuid.data(), 16);
            std::memcpy(windows.diskGuid, diskGuid.data(), 16);
            std::memcpy(system.partGuid, guidOf(1, "Partition unique GUID: ").data(), 16);
            const std::vector<uint8_t> winGuid = guidOf(2, "Partition unique GUID: ");
            std::memcpy(windows.partGuid, winGuid.data(), 16);
            c = {'D', 'M', 'I', 'O', ':', 'I', 'D', ':'};
            c.insert(c.end(), winGuid.begin(), winGuid.end());
        } else {
            Tool("sfdisk -V " + Q(nDst));
            const std::string strDump = Tool("sfdisk -d " + Q(nDst));
            const std::vector<uint8_t> mbr = ReadSectors(nDst, 0, 1);
            uint32_t nSig = 0;
            std::memcpy(&nSig, mbr.data() + 440, 4);
            EXPECT_NE(nSig, 0u);
            // One active entry: the partition the system starts from.
            size_t nActive = 0;
            for (size_t at = strDump.find("bootable"); at != std::string::npos; at = strDump.find("bootable", at + 1))
                ++nActive;
            EXPECT_EQ(nActive, 1u) << strDump;
            EXPECT_NE(strDump.find("start=        2048"), std::string::npos) << strDump;
            if (r.bRecoveryHook) {
                // The copy starts through our MBR program, not the product's.
                EXPECT_EQ(0, std::memcmp(mbr.data(), GetMbrBootCode(kCopiedDiskMbrVariant), MBR_CODE_BYTES));
            }
            if (bToMbr) {
                // The system partition is the active NTFS one, with our boot
                // code behind its parameter block; the MBR holds our program.
                EXPECT_NE(strDump.find("start=        2048, size=     1228799, type=7, bootable"), std::string::npos)
                    << strDump;
                EXPECT_EQ(0, std::memcmp(mbr.data(), GetMbrBootCode(2), MBR_CODE_BYTES));
                std::vector<uint8_t> code(NTFS_BOOT_AREA_BYTES, 0);
                WriteNtfsBootAreaCode(code.data());
                const std::vector<uint8_t> area = ReadSectors(nDst, 2048, 9);
                EXPECT_TRUE(std::equal(code.begin() + NTFS_BOOT_CODE_OFFSET, code.end(),
                                       area.begin() + NTFS_BOOT_CODE_OFFSET));
            }
            system = MbrId(nSig, 2048);
            windows = MbrId(nSig, kDstWin);
            c = MakeMbrMountValue(nSig, static_cast<uint64_t>(kDstWin) * 512);
            EXPECT_EQ(c.size(), 12u);
        }
        const std::string strWin = CutNtfs(nDst, kDstWin);
        // The source's tag file stayed behind.
        EXPECT_FALSE(HasRootFile(strWin, "KVTAG.BIN"));
        const std::string strHive = NtfsCat(strWin, "/Windows/System32/config/SYSTEM", "SYSTEM.out");
        EXPECT_EQ(DriveC(strHive), c);
        // Windows' own boot-time entry stays.
        EXPECT_EQ(zxtest::TrimLineEnds(zxtest::HiveGet(strHive, "ControlSet001\\Control\\Session Manager",
                                                       "BootExecute")),
                  "autocheck autochk *");

        // The store the system starts with, from its system partition.
        std::string strStore;
        const std::string strNewSys = "-i " + Q(nDst) + "@@1M ";
        if (bAlone) {
            strStore = NtfsCat(strWin, "/Boot/BCD", "BCD.out");
        } else if (bToMbr) {
            // The NTFS system partition, judged by ntfsresize -i -f and ntfsfix -n as it is cut out.
            const std::string strSysVol = File("system-ntfs.vol");
            std::filesystem::rename(CutNtfs(nDst, 2048), strSysVol);
            EXPECT_EQ(zxtest::ReadWholeFile(NtfsCat(strSysVol, "/bootmgr", "bootmgr.out")), kCbBiosBootMgrBytes);
            strStore = NtfsCat(strSysVol, "/Boot/BCD", "BCD.out");
        } else if (r.outcome == Outcome::Migrated) {
            // The system partition cut out as holes where it holds none (a
            // 600 MiB volume), judged by fsck.fat -n.
            const std::string strCut = File("system.vol");
            const zxtest::ToolResult fsck = zxtest::RunTool(
                "dd if=" + Q(nDst) + " of=" + zxtest::ShellQuote(strCut) + " bs=1M skip=1 count=" +
                std::to_string((kNewSys - 1) * 512) + " iflag=count_bytes conv=sparse status=none && fsck.fat -n " +
                zxtest::ShellQuote(strCut));
            EXPECT_EQ(fsck.nExit, 0) << fsck.strOut;
            std::filesystem::remove(strCut);
        }
        if (!bAlone && !bToMbr) {
            strStore = File("NEW.BCD");
            std::filesystem::remove(strStore);
            zxtest::RunTool("mcopy " + strNewSys + (r.bToGpt ? "::/EFI/Microsoft/Boot/BCD " : "::/Boot/BCD ") +
                            zxtest::ShellQuote(strStore));
        }
        if (r.bToGpt) {
            const std::string strFallback = File("Bootx64.out");
            std::filesystem::remove(strFallback);
            zxtest::RunTool("mcopy " + strNewSys + "::/EFI/Boot/Bootx64.efi " + zxtest::ShellQuote(strFallback));
            EXPECT_EQ(zxtest::ReadWholeFile(strFallback), r.outcome == Outcome::RepairErrors && r.src == Src::MbrApart
                                                              ? std::string()
                                                              : std::string(kCbBootMgrBytes));
        }
        if (r.src == Src::MbrApart && r.bToGpt && r.bTemplate) {
            Tool("mdir " + strNewSys + "::/EFI/Microsoft/Boot/bootmgfw.efi");
            // The template did its work and left the copy; the recovery
            // environment came along.
            EXPECT_NE(zxtest::RunTool("ntfscat -f " + zxtest::ShellQuote(strWin) + " /Windows/DIZAVAZA").nExit, 0);
            EXPECT_EQ(zxtest::ReadWholeFile(NtfsCat(
                          strWin, "/Recovery/890f989b-7d40-11e2-8053-9b1bda41daaa/Winre.wim", "Winre.out")),
                      kWinRe);
        }
        if (r.outcome == Outcome::RepairErrors)
            continue;
        ExpectStoreNames(strStore, system, windows);
    }
}

}  // namespace

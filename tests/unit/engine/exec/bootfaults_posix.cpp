// A failing write in one boot fix-up step at a time, end to end on image
// disks: the running Windows (an MBR disk with its system partition apart,
// or a GPT disk with an EFI system partition; its NTFS volume made by mkntfs
// and filled by ntfscp with a SYSTEM hive, a store and a store template made
// by hivexregedit from our own values, and stand-in boot files of ours) is
// migrated, copied as a disk or converted, while the writes of one step on
// the target's volumes fail (a test interposer between the engine's routes
// and the volumes, by path). Every row: the operation returns 1 with no
// error code, the log says "completed with boot-repair errors" and the step's
// own line, the text shown says it too, the table is judged by sfdisk -V or
// sgdisk -v, the Windows copy by ntfsfix -n and its hive by hivexregedit
// (whole: a failed write leaves the old file; where every write of it
// fails, its old bytes kept beside it), and the steps that did not fail left
// their work (the copy's C: value names its new partition).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "baselib/bcdvalue.h"
#include "boot/bcdedit.h"
#include "boot/reg.h"
#include "engine/apply/optexec.h"
#include "engine/core/snaplookup.h"
#include "engine/ops/optclone.h"
#include "exectest.h"
#include "hiveexport.h"
#include "ntfs/ntfsfiles.h"
#include "ntfs/ntfsstd.h"
#include "platform/image/imagedisks.h"
#include "runningwindows.h"
#include "sectortest.h"
#include "toolrun.h"
#include "volfaults.h"
#include "windowsfixture.h"

using namespace sectortest;
using namespace NQBASE_STATIC;

namespace {

constexpr uint32_t kBfSrcSig = 0x5eed0042;
constexpr int64_t kBfSysStart = winfixture::kSysStart;
constexpr int64_t kBfSysSectors = winfixture::kSysSectors;
constexpr int64_t kBfWinStart = kBfSysStart + kBfSysSectors;
constexpr int64_t kBfWinSectors = winfixture::kWinSectors;
constexpr int64_t kBfSrcSectors = 220000;
const char* const kBfDiskGuid = "5EED0201-1111-4222-8333-444455556666";
const char* const kBfEspGuid = "5EED0202-1111-4222-8333-444455556666";
const char* const kBfWinGuid = "5EED0203-1111-4222-8333-444455556666";
const char* const kBfSystemRoot = winfixture::kSystemRoot;
const wchar_t kBfHive[] = L"\\Windows\\System32\\config\\SYSTEM";

enum class BfStyle { Mbr, Gpt };
// MigrateOld: the migration of a Windows before Vista, whose system
// partition apart gives its loader files to the copy, which starts by itself.
enum class BfOp { Migrate, MigrateOld, CopyDisk, Convert };
// Which of the target's volumes the faults hit.
enum class BfOn { System, Windows };

using winfixture::MbrId;
using winfixture::StoreShape;

// The running Windows' volume: its hive names C: by driveC (only storahci
// among its storage drivers); a store template (UEFI, or BIOS with the PCAT
// boot manager beside it), the EFI boot manager and the system files by
// which a Windows folder is known (stand-ins) in its Windows folder.
winfixture::WindowsFiles BfWindowsFiles(const std::vector<uint8_t>& driveC, bool bBios)
{
    winfixture::WindowsFiles files;
    files.bTemplate = true;
    files.bBios = bBios;
    files.driveC = driveC;
    files.bSystemFiles = true;
    files.store = StoreShape::Plain;
    files.bNoBootFolder = true;
    files.bNoOtherDriver = true;
    files.bHiveFirst = true;
    return files;
}

BcdPartitionId BfGptId(const char* pszPart)
{
    BcdPartitionId id;
    id.isMbr = false;
    std::memcpy(id.diskGuid, zxtest::GuidBytes(kBfDiskGuid).data(), 16);
    std::memcpy(id.partGuid, zxtest::GuidBytes(pszPart).data(), 16);
    return id;
}

class BootFaultsJudged : public winfixture::WindowsImages {
public:
    // The source disks, made once for the suite and copied sparsely per row.
    static void SetUpTestSuite() { s_pCache = new zxtest::TempDir(); }
    static void TearDownTestSuite()
    {
        delete s_pCache;
        s_pCache = nullptr;
    }

protected:
    static zxtest::TempDir* s_pCache;

    // The running Windows' disk of a style on disk nDisk, made on first use.
    void MakeSource(int32_t nDisk, BfStyle style)
    {
        const std::filesystem::path made = *s_pCache / (style == BfStyle::Mbr ? "mbr.img" : "gpt.img");
        if (std::filesystem::exists(made)) {
            Tool("cp --sparse=always " + zxtest::ShellQuote(made.string()) + " " + Q(nDisk));
            return;
        }
        const std::string strSys = "-i " + Q(nDisk) + "@@1M ";
        if (style == BfStyle::Mbr) {
            MakeMbrSystemApart(nDisk);
            MakeStore(File("SYS.BCD"), MbrId(kBfSrcSig, kBfSysStart), MbrId(kBfSrcSig, kBfWinStart), false,
                      StoreShape::Plain);
            { std::ofstream(File("Winre.wim"), std::ios::binary | std::ios::trunc) << "our stand-in recovery image"; }
            Tool("mmd " + strSys + "::/Boot ::/Recovery ::/Recovery/WindowsRE");
            Tool("mcopy " + strSys + zxtest::ShellQuote(File("SYS.BCD")) + " ::/Boot/BCD");
            Tool("mcopy " + strSys + zxtest::ShellQuote(File("Winre.wim")) + " ::/Recovery/WindowsRE/Winre.wim");
            { std::ofstream(File("ntldr"), std::ios::binary | std::ios::trunc) << "our stand-in loader"; }
            Tool("mcopy " + strSys + zxtest::ShellQuote(File("ntldr")) + " ::/ntldr");
            const std::vector<uint8_t> driveC = MakeMbrMountValue(kBfSrcSig, static_cast<uint64_t>(kBfWinStart) * 512);
            MakeWindowsVolume(nDisk, kBfWinStart, kBfSrcSig, BfWindowsFiles(driveC, false));
        } else {
            Tool("sgdisk -U " + std::string(kBfDiskGuid) + " -n1:" + std::to_string(kBfSysStart) + ":+" +
                 std::to_string(kBfSysSectors) + " -t1:ef00 -u1:" + kBfEspGuid + " -n2:" + std::to_string(kBfWinStart) +
                 ":+" + std::to_string(kBfWinSectors) + " -t2:0700 -u2:" + kBfWinGuid + " " + Q(nDisk));
            Tool("mkfs.fat -F 32 -s 1 --offset " + std::to_string(kBfSysStart) + " " + Q(nDisk) + " " +
                 std::to_string(kBfSysSectors / 2));
            MakeStore(File("ESP.BCD"), BfGptId(kBfEspGuid), BfGptId(kBfWinGuid), true, StoreShape::Plain);
            { std::ofstream(File("bootmgfw.efi"), std::ios::binary | std::ios::trunc) << winfixture::kEfiBootMgrBytes; }
            Tool("mmd " + strSys + "::/EFI ::/EFI/Microsoft ::/EFI/Microsoft/Boot");
            Tool("mcopy " + strSys + zxtest::ShellQuote(File("ESP.BCD")) + " ::/EFI/Microsoft/Boot/BCD");
            Tool("mcopy " + strSys + zxtest::ShellQuote(File("bootmgfw.efi")) + " ::/EFI/Microsoft/Boot/bootmgfw.efi");
            MakeWindowsVolume(nDisk, kBfWinStart, kBfSrcSig,
                              BfWindowsFiles(MakeGptMountValue(zxtest::GuidBytes(kBfWinGuid).data()), true));
        }
        if (!HasFailure())
            Tool("cp --sparse=always " + Q(nDisk) + " " + zxtest::ShellQuote(made.string()));
    }

    // The C: value of the copy's SYSTEM hive (hivexregedit --export reads the
    // whole hive; a hive it cannot read gives none).
    std::vector<uint8_t> CopiedDriveC(const std::string& strVol, const char* pszHive = nullptr)
    {
        const std::string strHive = File("SYSTEM.out");
        Tool("ntfscat -f " + zxtest::ShellQuote(strVol) + " " +
             (pszHive ? pszHive : "/Windows/System32/config/SYSTEM") + " > " + zxtest::ShellQuote(strHive));
        const zxtest::HiveExport e =
            zxtest::ParseHiveExport(zxtest::ExportHive(strHive, kBfSystemRoot), kBfSystemRoot);
        const auto it = e.find("MountedDevices");
        if (it == e.end() || !it->second.count("\\\\DosDevices\\\\C:"))
            return {};
        return it->second.at("\\\\DosDevices\\\\C:").bytes;
    }
    std::string LogText() const
    {
        std::string str;
        for (const std::string& line : m_log.Lines())
            str += line + "\n";
        return str;
    }
};

zxtest::TempDir* BootFaultsJudged::s_pCache = nullptr;

// One row per fix-up step; in each only that step's writes fail (the n-th
// write where several steps write the same file), proven by the step's own
// log line.
TEST_F(BootFaultsJudged, AFailingWriteInOneFixUpStepEndsInBootRepairErrors)
{
    using F = zxtest::VolWriteFaults;
    struct Row {
        const char* pszStep;
        BfOp op;
        BfStyle src;
        bool bToGpt;
        BfOn on;
        const wchar_t* pszPath;
        unsigned nWrites;
        int nOccurrence;
        const char* pszLine;  // the failing step's own log line
        bool bDriveCAfter;    // the copy's C: value names its new partition all the same (else the source's stays)
        bool bKept;           // the hive could not be written back: its old bytes are kept beside it
    } rows[] = {
        // Migration, MBR to MBR (a new system partition copied from the old one).
        {"migration: mounted devices", BfOp::Migrate, BfStyle::Mbr, false, BfOn::Windows, kBfHive, F::kWriteAt, 1,
         "Change registry failed on MountedDevices", true, false},
        {"migration: store repoint", BfOp::Migrate, BfStyle::Mbr, false, BfOn::System, L"\\Boot\\BCD", F::kWriteAt, 1,
         "does not name the copy: the store could not be rewritten", true, false},
        {"migration: storage services reset", BfOp::Migrate, BfStyle::Mbr, false, BfOn::Windows, kBfHive,
         F::kWriteAt, 3, "Failed to Reset boot services", true, false},
        {"migration: boot-execute clean-up", BfOp::Migrate, BfStyle::Mbr, false, BfOn::Windows, kBfHive,
         F::kWriteAt, 4, "Our boot-time entry was not removed", true, false},
        {"migration before Vista: boot files into the copy", BfOp::MigrateOld, BfStyle::Mbr, false, BfOn::Windows,
         L"\\ntldr", F::kWriteAt, 0, "The boot files were not carried to the copy", true, false},
        // Migration, MBR to GPT (the EFI system partition made for the copy).
        {"migration: recovery environment", BfOp::Migrate, BfStyle::Mbr, true, BfOn::Windows, L"\\Recovery",
         F::kAllWrites, 0, "Copy directory failed", true, false},
        {"migration: EFI files", BfOp::Migrate, BfStyle::Mbr, true, BfOn::System,
         L"\\EFI\\Microsoft\\Boot\\bootmgfw.efi", F::kWriteAt, 0, "EFI boot files were not put on the new system",
         true, false},
        {"migration: store fill", BfOp::Migrate, BfStyle::Mbr, true, BfOn::System, L"\\EFI\\Microsoft\\Boot\\BCD",
         F::kWriteAt, 2, "store template of the EFI system partition was not filled", true, false},
        {"migration: template delete", BfOp::Migrate, BfStyle::Mbr, true, BfOn::Windows, L"\\Windows\\DIZAVAZA",
         F::kDeleteFile, 0, "The store template was not removed from the copy", true, false},
        {"migration: the SYSTEM hive's C: value", BfOp::Migrate, BfStyle::Mbr, true, BfOn::Windows, kBfHive,
         F::kWriteAt, 1, "does not name its new partition: its SYSTEM hive could not be written", false, false},
        // Migration, GPT to GPT (the EFI system partition copied).
        {"migration: fallback loader", BfOp::Migrate, BfStyle::Gpt, true, BfOn::System, L"\\EFI\\Boot",
         F::kAllWrites, 0, "fallback loader of the copied EFI system partition is missing", true, false},
        {"migration: store repoint on the EFI system partition", BfOp::Migrate, BfStyle::Gpt, true, BfOn::System,
         L"\\EFI\\Microsoft\\Boot\\BCD", F::kWriteAt, 1, "does not name the copy: the store could not be rewritten",
         true, false},
        // Migration, GPT to MBR (the active NTFS system partition with the BIOS boot).
        {"migration: BIOS boot files", BfOp::Migrate, BfStyle::Gpt, false, BfOn::System, L"\\Boot\\bootmgr",
         F::kWriteAt, 0, "Copy director failed", true, false},
        {"migration: \\bootmgr", BfOp::Migrate, BfStyle::Gpt, false, BfOn::System, L"\\bootmgr", F::kWriteAt, 0,
         "Failed to copy bootmgr", true, false},
        {"migration: \\Boot\\BCD", BfOp::Migrate, BfStyle::Gpt, false, BfOn::System, L"\\Boot\\BCD", F::kWriteAt, 1,
         "Des: \\Boot\\BCD", true, false},
        {"migration: \\Boot\\BCD fill", BfOp::Migrate, BfStyle::Gpt, false, BfOn::System, L"\\Boot\\BCD",
         F::kWriteAt, 2, "Failed to UpdateBcd2MbrForWin8", true, false},
        // Disk copies: their closing steps and the repair across styles.
        {"disk copy MBR to MBR: the store of the active partition", BfOp::CopyDisk, BfStyle::Mbr, false, BfOn::System,
         L"\\Boot\\BCD", F::kWriteAt, 1, "Change bcd file failed", true, false},
        {"disk copy MBR to MBR: mounted devices", BfOp::CopyDisk, BfStyle::Mbr, false, BfOn::Windows, kBfHive,
         F::kWriteAt, 1, "Change registry failed on MountedDevices", true, false},
        {"disk copy MBR to GPT: EFI files", BfOp::CopyDisk, BfStyle::Mbr, true, BfOn::System, L"\\EFI\\Microsoft",
         F::kAllWrites, 0, "UpdateBootConfig failed", true, false},
        {"disk copy GPT to MBR: the SYSTEM hive's C: value", BfOp::CopyDisk, BfStyle::Gpt, false, BfOn::Windows,
         kBfHive, F::kWriteAt, 1, "does not name its new partition", false, false},
        {"disk copy GPT to MBR: boot-execute clean-up", BfOp::CopyDisk, BfStyle::Gpt, false, BfOn::Windows, kBfHive,
         F::kWriteAt, 2, "keeps the boot-time work of its source", true, false},
        {"disk copy GPT to MBR: storage services reset", BfOp::CopyDisk, BfStyle::Gpt, false, BfOn::Windows, kBfHive,
         F::kWriteAt, 3, "Failed to Reset boot services", true, false},
        // System-disk conversions: the repair and the store and hive after it.
        {"conversion MBR to GPT: EFI files", BfOp::Convert, BfStyle::Mbr, true, BfOn::System, L"\\EFI\\Microsoft",
         F::kAllWrites, 0, "EFI boot files and boot store were not put in place", true, false},
        {"conversion MBR to GPT: the SYSTEM hive's C: value", BfOp::Convert, BfStyle::Mbr, true, BfOn::Windows,
         kBfHive, F::kWriteAt, 1, "does not name its new partition", false, false},
        {"conversion GPT to MBR: \\bootmgr", BfOp::Convert, BfStyle::Gpt, false, BfOn::System, L"\\bootmgr",
         F::kWriteAt, 0, "Failed to copy bootmgr", true, false},
        {"conversion GPT to MBR: store repoint", BfOp::Convert, BfStyle::Gpt, false, BfOn::System, L"\\Boot\\BCD",
         F::kWriteAt, 3, "does not name the copy: the store could not be rewritten", true, false},
        // Every write of the Windows' own hive fails during the conversion:
        // the hive keeps its old bytes whole under its own name.
        {"conversion GPT to MBR: every write of the hive", BfOp::Convert, BfStyle::Gpt, false, BfOn::Windows, kBfHive,
         F::kWriteAt, 0, "keeps its old bytes", false, false},
    };
    constexpr int64_t kNewSys = 0x25800000 / 512;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszStep);
        m_vecDisks.clear();
        const int32_t nSrc = NewImage(512, kBfSrcSectors);
        MakeSource(nSrc, r.src);
        int32_t nDst = nSrc;
        const bool bMigrate = r.op == BfOp::Migrate || r.op == BfOp::MigrateOld;
        if (bMigrate) {
            nDst = NewImage(512, 1400000);
            if (r.bToGpt && r.src == BfStyle::Gpt)
                Tool("sgdisk -o " + Q(nDst));
            else
                Tool("printf 'label: dos\\nlabel-id: 0x0badf00d\\nstart=2048, size=40960, type=83\\n' | sfdisk -q " +
                     Q(nDst));
        } else if (r.op == BfOp::CopyDisk) {
            nDst = NewImage(512, 260000);
            if (r.bToGpt)
                Tool("sgdisk -o " + Q(nDst));
            else
                Tool("printf 'label: dos\\nlabel-id: 0x0badf00d\\n' | sfdisk -q " + Q(nDst));
        }
        if (HasFatalFailure())
            return;

        zxtest::RunningWindowsOnImages running(L"disk:0:part:2;boot=disk:0:part:1");
        Load();
        int (*pfn)(COperation&, OperationRecord&, IProgress&) = nullptr;
        if (bMigrate) {
            DiskCopyPartItem it = exectest::CopyItem(nSrc, kBfWinStart, nDst, 2048, kNewSys + 100000);
            it.b4KAlign = 1;
            it.bMigrate = 1;
            it.bClearDest = 1;
            it.bDestToGpt = r.bToGpt ? 1 : 0;
            ASSERT_EQ(m_op.CopyPartition(&it, nullptr), 1) << m_op.GetLastText();
            pfn = _CopyPart;
        } else if (r.op == BfOp::CopyDisk) {
            auto pReq = std::make_unique<DiskCopyRequest>();
            DiskMgrPtr pPlan(Last()->Clone());
            ASSERT_EQ(FitPartLayout(FindPartMgr(pPlan.get(), nDst), FindPartMgr(Last(), nSrc), CopyFit_Keep, 0), 1);
            ASSERT_TRUE(
                DiskCopyRequestFromPlan(FindPartMgr(Last(), nSrc), FindPartMgr(pPlan.get(), nDst), nDst, pReq.get()));
            ASSERT_EQ(m_op.CopyDisk(pReq.get()), 1) << m_op.GetLastText();
            pfn = _CopyDisk;
        } else {
            ASSERT_EQ(m_op.ConvertMbrGpt(nSrc, r.bToGpt ? 0 : 1, 0), 1) << m_op.GetLastText();
            pfn = _ConvertMbrGpt;
        }
        OperationRecord& rec = *m_op.GetLastRecord();
        // The target's system partition comes first in its new layout, the
        // Windows copy last; a migration makes its system partition in front
        // of the copy when it runs.
        std::vector<int64_t> starts;
        IPartMgr* pNew = FindPartMgr(rec.Snapshot, nDst);
        ASSERT_NE(pNew, nullptr);
        for (IPart* p = pNew->GetFirstPart(); p; p = pNew->GetNextPart())
            if (p->GetSystemId() != 0)
                starts.push_back(p->GetStartSector());
        ASSERT_EQ(starts.size(), bMigrate ? 1u : 2u);
        const int64_t nSys = bMigrate ? 2048 : starts.front();
        const int64_t nWin = r.op == BfOp::Migrate ? 2048 + kNewSys : starts.back();
        const int64_t nOn = r.on == BfOn::System ? nSys : nWin;
        const std::wstring strRoot = L"Harddisk" + std::to_wstring(nDst) + L"\\Sector" + std::to_wstring(nOn);

        m_log.Clear();
        m_progress.AppendLog(L"");  // the text shown is this row's
        int nResult = 0;
        std::vector<std::wstring> failed;
        {
            zxtest::VolWriteFaults faults({{strRoot, r.pszPath, r.nWrites, r.nOccurrence}});
            if (r.op == BfOp::Convert) {
                zxtest::RunningWindowsAtRest rest;
                nResult = Run(pfn, rec);
            } else if (r.op == BfOp::MigrateOld) {
                PlatSetOsMajorVersionForTest(5);
                nResult = Run(pfn, rec);
                PlatSetOsMajorVersionForTest(0);
            } else {
                nResult = Run(pfn, rec);
            }
            failed = faults.Failed();
        }
        EXPECT_FALSE(failed.empty()) << "no write failed";
        if (bMigrate) {
            EXPECT_EQ(rec.NewStartSector, nWin);
        }
        EXPECT_EQ(nResult, 1) << LogText();
        EXPECT_EQ(m_progress.GetErrorCode(), 0) << LogText();
        EXPECT_EQ(m_log.Count("completed with boot-repair errors"), 1u) << LogText();
        EXPECT_GE(m_log.Count(r.pszLine), 1u) << LogText();
        const std::wstring strShown = m_progress.GetLogText() ? m_progress.GetLogText() : L"";
        EXPECT_NE(strShown.find(L"completed with boot-repair errors"), std::wstring::npos);

        // The table and the copied Windows stand.
        std::vector<uint8_t> c;
        if (r.bToGpt) {
            const std::string strVerify = Tool("sgdisk -v " + Q(nDst));
            EXPECT_NE(strVerify.find("No problems found"), std::string::npos) << strVerify;
            const std::string strInfo = Tool("sgdisk -i 2 " + Q(nDst));
            const size_t n = strInfo.find("Partition unique GUID: ");
            ASSERT_NE(n, std::string::npos) << strInfo;
            c = MakeGptMountValue(zxtest::GuidBytes(strInfo.substr(n + 23, 36)).data());
        } else {
            Tool("sfdisk -V " + Q(nDst));
            const std::vector<uint8_t> mbr = ReadSectors(nDst, 0, 1);
            uint32_t nSig = 0;
            std::memcpy(&nSig, mbr.data() + 440, 4);
            c = MakeMbrMountValue(nSig, static_cast<uint64_t>(nWin) * 512);
        }
        const std::vector<uint8_t> driveC =
            CopiedDriveC(CutNtfs(nDst, nWin), r.bKept ? "/Windows/System32/config/SYSTEM.zxold" : nullptr);
        EXPECT_FALSE(driveC.empty()) << "the copy's hive is not whole";
        // The step that names the copy failed: its write left the hive as
        // it was (or its kept copy), with the source's C: value.
        const std::vector<uint8_t> sourceC =
            r.src == BfStyle::Mbr ? MakeMbrMountValue(kBfSrcSig, static_cast<uint64_t>(kBfWinStart) * 512)
                                  : MakeGptMountValue(zxtest::GuidBytes(kBfWinGuid).data());
        EXPECT_EQ(driveC, r.bDriveCAfter ? c : sourceC);
    }
}

}  // namespace

// Partitions found from the identities a store holds, over disks made by
// sgdisk, sfdisk and fdisk; the annotation carried through a template; the
// raw store patches; the storage drivers of an offline SYSTEM hive.
#include "baselib/bcdcontrol.h"
#include "boot/bcdedit.h"
#include "boot/bcdfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "bootstore.h"
#include "hiveexport.h"
#include "hivegen.h"
#include "ondisk/hivefmt.h"
#include "ondisk/lebytes.h"
#include "toolrun.h"

using namespace NQBASE_STATIC;
using namespace boottest;

namespace {

class BootPartitions : public ::testing::Test {
protected:
    BootDisks m_disks;
    zxtest::LogCapture m_log;
};

TEST_F(BootPartitions, FoundFromTheirIdentities)
{
    CBcdEdit edit;
    const auto guid = [](const char* psz) { return zxtest::GuidBytes(psz); };
    const std::vector<uint8_t> unknown = guid("EEEEEEEE-0001-4002-8003-000000000009");
    const struct {
        const char* pszCase;
        std::function<bool(BcdPartLocation*)> find;
        BcdPartLocation expect;  // {-1, -1}: not found
    } rows[] = {
        {"gpt, second entry",
         [&](BcdPartLocation* p) { return edit.FindGptPartition(guid(GPT_DISK).data(), guid(GPT_PART2).data(), p); },
         {0, 1}},
        {"gpt, unknown partition",
         [&](BcdPartLocation* p) { return edit.FindGptPartition(guid(GPT_DISK).data(), unknown.data(), p); }, {-1, -1}},
        {"gpt, partition on another disk",
         [&](BcdPartLocation* p) { return edit.FindGptPartition(guid(GPT4K_DISK).data(), guid(GPT_PART1).data(), p); },
         {-1, -1}},
        {"gpt with 4096-byte sectors, after a missing disk",
         [&](BcdPartLocation* p) { return edit.FindGptPartition(guid(GPT4K_DISK).data(), guid(GPT4K_PART1).data(), p); },
         {3, 0}},
        {"mbr, first primary", [&](BcdPartLocation* p) { return edit.FindMbrPartition(MBR_SIGNATURE, 2048 * 512, p); },
         {1, 0}},
        {"mbr, fourth primary beyond 4 GiB",
         [&](BcdPartLocation* p) { return edit.FindMbrPartition(MBR_SIGNATURE, MBR_SLOT_START[3] * 512, p); }, {1, 3}},
        {"mbr, offset cut to 32 bits",
         [&](BcdPartLocation* p) {
             return edit.FindMbrPartition(MBR_SIGNATURE, (MBR_SLOT_START[3] * 512) & 0xFFFFFFFFu, p);
         },
         {-1, -1}},
        {"mbr, no partition there", [&](BcdPartLocation* p) { return edit.FindMbrPartition(MBR_SIGNATURE, 3000 * 512, p); },
         {-1, -1}},
        {"mbr, other signature", [&](BcdPartLocation* p) { return edit.FindMbrPartition(0x87654321, 2048 * 512, p); },
         {-1, -1}},
    };
    for (const auto& r : rows) {
        BcdPartLocation at;
        EXPECT_EQ(r.expect.nDisk >= 0, r.find(&at)) << r.pszCase;
        EXPECT_EQ(r.expect, at) << r.pszCase;
    }

    uint8_t disk[16] = {};
    uint32_t nEntry = 0;
    std::vector<uint8_t> entry;
    ASSERT_TRUE(edit.FindGptDiskGuid(guid(GPT4K_PART1).data(), disk, &nEntry, &entry));
    EXPECT_EQ(guid(GPT4K_DISK), std::vector<uint8_t>(disk, disk + 16));
    EXPECT_EQ(1u, nEntry);
    ASSERT_EQ(128u, entry.size());
    EXPECT_EQ(256u, GetLe64(&entry[32]));
    EXPECT_FALSE(edit.FindGptDiskGuid(unknown.data(), disk));

    // The reverse: identities of a place, disk 0 partition 0 included.
    const struct {
        int32_t nDisk, nPart;
        bool bFound;
        BcdPartitionId id;
    } places[] = {
        {0, 0, true, GptId(GPT_DISK, GPT_PART1)},    {0, 1, true, GptId(GPT_DISK, GPT_PART2)},
        {0, 2, false, {}},                           {1, 3, true, MbrId(MBR_SLOT_START[3])},
        {1, 4, false, {}},                           {2, 0, false, {}},
        {3, 0, true, GptId(GPT4K_DISK, GPT4K_PART1)}, {-1, -1, false, {}},
    };
    for (const auto& p : places) {
        BcdFixParam record {};
        EXPECT_EQ(p.bFound, edit.GetPartitionLocation(p.nDisk, p.nPart, &record)) << p.nDisk << "/" << p.nPart;
        if (p.bFound) {
            EXPECT_TRUE(SameFixEntry(MakeFixEntry(p.id), record.entries[BCD_FIX_BOOT])) << p.nDisk << "/" << p.nPart;
        }
    }
}

// The store with L1 on disk 1 slot 1 and L2 on disk 0 entry 1.
void PointLoaders(const std::filesystem::path& path)
{
    std::unique_ptr<IPlatHive> pHive;
    ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), PlatOpenHiveFile(path.wstring(), true, &pHive));
    BcdControl bcd(pHive.get());
    ASSERT_TRUE(bcd.SetObjectDevices(std::wstring(L1, L1 + 38), MbrId(MBR_SLOT_START[1])));
    ASSERT_TRUE(bcd.SetObjectDevices(std::wstring(L2, L2 + 38), GptId(GPT_DISK, GPT_PART2)));
    ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->Commit());
}

TEST_F(BootPartitions, AnnotationCarriesTheLoadersThroughATemplate)
{
    const auto path = m_disks.Dir() / "BCD";
    MakeFixtureStore(path, false);
    PointLoaders(path);
    CBcdEdit reader;
    const std::vector<BcdPartLocation> locations = reader.GetBootPartitions(path.wstring());
    EXPECT_EQ((std::vector<BcdPartLocation> {{1, 1}, {0, 1}}), locations);

    // The annotation in the boot manager's device, judged in the export.
    ASSERT_TRUE(reader.FixBootMgrDevice(path.wstring()));
    auto keys = zxtest::ParseHiveExport(zxtest::ExportHive(path, STORE_PREFIX), STORE_PREFIX);
    const auto& mgr = keys.at(KeyOf(BOOTMGR, "11000001")).at("Element").bytes;
    ASSERT_EQ(88u, mgr.size());
    EXPECT_EQ((std::vector<uint8_t> {0x12, 0x02, 0}), std::vector<uint8_t>(mgr.begin(), mgr.begin() + 3));
    EXPECT_EQ(1u, std::count(mgr.begin(), mgr.begin() + 16, 0x12));

    // The template keeps it; the records read back name the loaders' partitions.
    CBcdEdit templ;
    BcdFixParam styles {};
    templ.SetParam(styles, 0, nullptr);
    ASSERT_EQ(BCD_EDIT_DONE, templ.ParaseAndFixBCD(path.wstring(), true, true));
    BcdFixParam param {};
    param.entries[BCD_FIX_SYSTEM] = MakeFixEntry(MbrId(MBR_SLOT_START[2]));
    param.entries[BCD_FIX_BOOT] = MakeFixEntry(MbrId(MBR_SLOT_START[3]));
    param.entries[BCD_FIX_RECOVERY] = param.entries[BCD_FIX_BOOT];
    // The source of the copy was disk 1 slot 1: that loader follows the copy to slot 3.
    const BcdPartLocation oldBoot {1, 1};
    CBcdEdit repair;
    repair.SetParam(param, 0, &oldBoot);
    const std::vector<BcdFixParam> records = repair.GetBootMgrDevice(path.wstring());
    ASSERT_EQ(2u, records.size());
    EXPECT_TRUE(SameFixEntry(param.entries[BCD_FIX_BOOT], records[0].entries[BCD_FIX_BOOT]));
    EXPECT_TRUE(SameFixEntry(MakeFixEntry(GptId(GPT_DISK, GPT_PART2)), records[1].entries[BCD_FIX_BOOT]));

    // Filled in the raw file: each loader by its ordinal, the annotation cleared.
    CBcdFile file;
    ASSERT_TRUE(file.UpdateBcd2MbrForWin8(path.wstring(), MBR_SIGNATURE, MBR_SLOT_START[2], MBR_SLOT_START[3], &records));
    keys = zxtest::ParseHiveExport(zxtest::ExportHive(path, STORE_PREFIX), STORE_PREFIX);
    EXPECT_EQ(EncodePartitionDevice(MbrId(MBR_SLOT_START[2])), keys.at(KeyOf(BOOTMGR, "11000001")).at("Element").bytes);
    EXPECT_EQ(EncodePartitionDevice(MbrId(MBR_SLOT_START[3])), keys.at(KeyOf(L1, "11000001")).at("Element").bytes);
    EXPECT_EQ(EncodePartitionDevice(GptId(GPT_DISK, GPT_PART2)), keys.at(KeyOf(L2, "21000001")).at("Element").bytes);

    // A parameter that matches none of the records points every loader at it.
    CBcdEdit other;
    param.entries[BCD_FIX_BOOT] = MakeFixEntry(MbrId(MBR_SLOT_START[0]));
    other.SetParam(param, 0, nullptr);
    uint8_t annotation[16] = {0x12, 0x02};
    other.ParseBootMgrDevice(annotation);
    EXPECT_EQ(std::vector<uint8_t>(16, 0), std::vector<uint8_t>(annotation, annotation + 16));
    ASSERT_EQ(2u, other.Records().size());
    for (const BcdFixParam& r : other.Records())
        EXPECT_TRUE(SameFixEntry(param.entries[BCD_FIX_BOOT], r.entries[BCD_FIX_BOOT]));
}

TEST_F(BootPartitions, AnnotationOnlyForTwoLoaders)
{
    const auto path = m_disks.Dir() / "BCD";
    MakeFixtureStore(path, false);
    // The fixture's two described loaders name one partition: annotated twice.
    CBcdEdit edit;
    EXPECT_EQ((std::vector<BcdPartLocation> {{1, 1}, {1, 1}}), edit.GetBootPartitions(path.wstring()));
    // With one described loader nothing is written.
    std::unique_ptr<IPlatHive> pHive;
    ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), PlatOpenHiveFile(path.wstring(), true, &pHive));
    ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->DeleteTree(BcdElementKey(std::wstring(L2, L2 + 38), BCD_ELEM_DESCRIPTION)));
    ASSERT_EQ(static_cast<LONG>(ERROR_SUCCESS), pHive->Commit());
    pHive.reset();
    const std::string strBefore = zxtest::ReadWholeFile(path);
    EXPECT_TRUE(edit.FixBootMgrDevice(path.wstring()));
    EXPECT_EQ(strBefore, zxtest::ReadWholeFile(path));
    EXPECT_TRUE(edit.GetBootPartitions((m_disks.Dir() / "none").wstring()).empty());
}

// ---- the raw patches ----

// A CBcdFile that counts its replacements of the store and, told to, fails
// them as a replacement fails: the file left as it was.
class FailingBcdFile : public CBcdFile {
public:
    explicit FailingBcdFile(bool bFail) : m_bFail(bFail) {}
    int m_nReplacements = 0;
    std::vector<uint8_t> m_last;

protected:
    bool ReplaceStore(const std::wstring& strStore, const std::vector<uint8_t>& bytes) override
    {
        ++m_nReplacements;
        m_last = bytes;
        return !m_bFail && CBcdFile::ReplaceStore(strStore, bytes);
    }

private:
    bool m_bFail;
};

TEST_F(BootPartitions, MovedPartitionFollowedInTheRawStore)
{
    const auto path = m_disks.Dir() / "BCD";
    MakeFixtureStore(path, false);
    const std::string strBefore = zxtest::ReadWholeFile(path);
    // Windows (slot 1) moves to sector 7000 of a disk with another signature.
    CBcdFile file;
    bool bChanged = false;
    ASSERT_TRUE(file.UpdateBcd(path.wstring(), MBR_SIGNATURE, MBR_SLOT_START[1], 0xCAFEF00D, 7000, &bChanged));
    EXPECT_TRUE(bChanged);
    auto keys = zxtest::ParseHiveExport(zxtest::ExportHive(path, STORE_PREFIX), STORE_PREFIX);
    BcdPartitionId moved = MbrId(7000);
    moved.nSignature = 0xCAFEF00D;
    for (const char* p : {L1, L2, L3, RES})
        for (const char* e : {"11000001", "21000001"})
            EXPECT_EQ(EncodePartitionDevice(moved), keys.at(KeyOf(p, e)).at("Element").bytes) << p << e;
    EXPECT_EQ(EncodePartitionDevice(moved), keys.at(KeyOf(OPT, "31000003")).at("Element").bytes);
    // The system partition did not move; the recovery image's path does not start "\Rec"... here it does.
    EXPECT_EQ(EncodePartitionDevice(MbrId(MBR_SLOT_START[0])), keys.at(KeyOf(BOOTMGR, "11000001")).at("Element").bytes);
    uint8_t opt[16];
    std::memcpy(opt, zxtest::GuidBytes(std::string(OPT).substr(1, 36)).data(), 16);
    EXPECT_EQ(EncodeRamdiskDevice(opt, moved, L"\\Recovery\\Old\\Winre.wim"),
              keys.at(KeyOf(RE, "11000001")).at("Element").bytes);
    EXPECT_EQ(0, zxtest::RunTool("printf 'cd \\\\Objects\\nls\\n' | hivexsh " + zxtest::ShellQuote(path.string())).nExit);

    // No element of the old place: the file is not written.
    const std::string strMoved = zxtest::ReadWholeFile(path);
    ASSERT_TRUE(file.UpdateBcd(path.wstring(), MBR_SIGNATURE, MBR_SLOT_START[1], 0xCAFEF00D, 7000, &bChanged));
    EXPECT_FALSE(bChanged);
    EXPECT_EQ(strMoved, zxtest::ReadWholeFile(path));

    // Every device of the move (offsets and signatures, in several cells)
    // changes in one replacement of the whole file: nothing is patched in
    // place, so no cut leaves a device on a partition that does not exist.
    // A replacement that fails leaves the store as it was.
    for (bool bFail : {false, true}) {
        std::ofstream(path, std::ios::binary) << strBefore;
        FailingBcdFile counted(bFail);
        EXPECT_EQ(counted.UpdateBcd(path.wstring(), MBR_SIGNATURE, MBR_SLOT_START[1], 0xCAFEF00D, 7000), !bFail);
        EXPECT_EQ(counted.m_nReplacements, 1);
        EXPECT_EQ(std::string(counted.m_last.begin(), counted.m_last.end()), strMoved);
        EXPECT_EQ(bFail ? strBefore : strMoved, zxtest::ReadWholeFile(path)) << bFail;
        EXPECT_EQ(bFail ? BcdStoreFault::WriteFailed : BcdStoreFault::None, counted.LastFault());
    }
    // Nothing but the store is left beside it.
    size_t nFiles = 0;
    for (const auto& e : std::filesystem::directory_iterator(path.parent_path()))
        nFiles += e.path().filename().string().rfind("BCD", 0) == 0;
    EXPECT_EQ(nFiles, 1u);
}

TEST_F(BootPartitions, DamagedStoresAreRefused)
{
    const auto path = m_disks.Dir() / "BCD";
    MakeFixtureStore(path, false);
    const std::string strStore = zxtest::ReadWholeFile(path);
    const struct {
        const char* pszCase;
        std::function<std::string()> bytes;
        BcdStoreFault fault;
    } rows[] = {
        {"empty", [] { return std::string(); }, BcdStoreFault::NotAHive},
        {"seven bytes", [] { return std::string("regf\0\0\0", 7); }, BcdStoreFault::NotAHive},
        {"cut in its bins", [&] { return strStore.substr(0, strStore.size() - 100); }, BcdStoreFault::NotAHive},
        {"changes in its log",
         [&] {
             std::string s = strStore;
             s[HIVE_BB_SEQ1] = static_cast<char>(s[HIVE_BB_SEQ1] + 1);
             std::vector<uint8_t> block(s.begin(), s.begin() + 512);
             const uint32_t nSum = HiveBaseBlockChecksum(block.data());
             for (int i = 0; i < 4; ++i)
                 s[HIVE_BB_CHECKSUM + i] = static_cast<char>(nSum >> (8 * i));
             return s;
         },
         BcdStoreFault::Unreplayed},
    };
    for (const auto& r : rows) {
        const std::string strBytes = r.bytes();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << strBytes;
        CBcdFile file;
        EXPECT_FALSE(file.UpdateBcd2MbrForWin8(path.wstring(), MBR_SIGNATURE, 1, 2, nullptr)) << r.pszCase;
        EXPECT_EQ(r.fault, file.LastFault()) << r.pszCase;
        EXPECT_FALSE(file.UpdateBcd(path.wstring(), MBR_SIGNATURE, MBR_SLOT_START[1], 1, 2)) << r.pszCase;
        EXPECT_EQ(strBytes, zxtest::ReadWholeFile(path)) << r.pszCase;
    }
    CBcdFile file;
    EXPECT_FALSE(file.UpdateBcd((m_disks.Dir() / "none").wstring(), 1, 2, 3, 4));
    EXPECT_EQ(BcdStoreFault::Unreadable, file.LastFault());
}

// ---- the storage drivers of a SYSTEM hive ----

TEST(StorageServices, OnlyTheNamedValuesChange)
{
    zxtest::TempDir dir;
    zxtest::LogCapture log;
    const auto path = dir / "SYSTEM";
    const std::string P = "HKEY_LOCAL_MACHINE\\SYSTEM";
    std::ostringstream reg;
    reg << "[" << P << "\\Select]\n\"Current\"=dword:00000002\n\n";
    for (const char* pszSet : {"ControlSet001", "ControlSet002"}) {
        const std::string S = P + "\\" + pszSet + "\\Services";
        reg << "[" << P << "\\" << pszSet << "]\n\n[" << S << "]\n\n";
        reg << "[" << S << "\\storahci]\n\"Start\"=dword:00000003\n\"Type\"=dword:00000001\n\n";
        reg << "[" << S << "\\iaStorV]\n\"Start\"=dword:00000003\n\n";
        reg << "[" << S << "\\iaStorV\\StartOverride]\n\"0\"=dword:00000003\n\n";
        reg << "[" << S << "\\iaStorV\\StartOverride\\Deeper]\n\"x\"=dword:00000001\n\n";
        reg << "[" << S << "\\iaStorAVC]\n\"Start\"=dword:00000003\n\n";
        reg << "[" << S << "\\msahci]\n\n[" << S << "\\msahci\\StartOverride]\n\"0\"=dword:00000003\n\n";
    }
    ASSERT_EQ(0, zxtest::MakeHiveFromReg(path, P, reg.str()));
    const auto lines = [&] {
        std::set<std::string> s;
        std::istringstream in(zxtest::ExportHive(path, P));
        std::string strLine;
        std::string strKey;
        while (std::getline(in, strLine)) {
            if (!strLine.empty() && strLine[0] == '[')
                strKey = strLine;
            else if (!strLine.empty())
                strLine = strKey + strLine;
            if (!strLine.empty())
                s.insert(strLine);
        }
        return s;
    };
    const std::set<std::string> before = lines();
    CBcdEdit edit;
    ASSERT_EQ(BCD_RESET_DONE, edit.ResetStorageServices(path.wstring()));
    const std::set<std::string> after = lines();
    std::set<std::string> gone;
    std::set<std::string> added;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::inserter(gone, gone.end()));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::inserter(added, added.end()));
    const std::string S2 = "[" + P + "\\ControlSet002\\Services";
    EXPECT_EQ((std::set<std::string> {S2 + "\\storahci]\"Start\"=dword:00000003", S2 + "\\iaStorV\\StartOverride]",
                                      S2 + "\\iaStorV\\StartOverride]\"0\"=dword:00000003",
                                      S2 + "\\iaStorV\\StartOverride\\Deeper]",
                                      S2 + "\\iaStorV\\StartOverride\\Deeper]\"x\"=dword:00000001",
                                      S2 + "\\msahci\\StartOverride]", S2 + "\\msahci\\StartOverride]\"0\"=dword:00000003"}),
              gone);
    // storahci starts at boot; stornvme, which this system lacks, is not made up.
    EXPECT_EQ((std::set<std::string> {S2 + "\\storahci]\"Start\"=dword:00000000"}), added);
    EXPECT_EQ(BCD_RESET_LOAD_FAILED, edit.ResetStorageServices((dir / "none").wstring()));
}

}  // namespace

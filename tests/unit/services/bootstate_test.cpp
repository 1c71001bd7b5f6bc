// What a restart that carries the queue over leaves in the running Windows'
// folder and on the disks, and the two decisions taken before it: the record
// that needs the boot store and the shadow-copy test of a single copy.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/ops/optimpl.h"
#include "engine/winsvc/sys.h"
#include "pefile.h"
#include "platform/device.h"
#include "platform/image/imagedisks.h"
#include "platform/livetree.h"
#include "platform/ntspace_mem.h"
#include "platform/volfiles_mem.h"
#include "powerfake.h"
#include "servtest.h"
#include "services/bootstate.h"
#include "services/envtest.h"
#include "testenv.h"

namespace fs = std::filesystem;

namespace {

// kGptGuid is the disk identity given to the GPT image and is also used in byte form for the setup
// data. The other two are the standard GPT partition types for an EFI system partition and for
// basic data.
constexpr const char* kGptGuid = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
constexpr const char* kEspType = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
constexpr const char* kDataType = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";

// The system object answers WinPE or not as a case says, whatever the
// process worked out before.
class FixedSys : public CSys {
public:
    // Installs itself as the process-wide system object and keeps the one it replaced, which the
    // destructor puts back. Objects of this kind must therefore end in the reverse order of their
    // making, which scopes ensure.
    explicit FixedSys(bool bWinPE) : m_bWinPE(bWinPE) { m_pPrevious = SetObjectSys(this); }
    ~FixedSys() { SetObjectSys(m_pPrevious); }
    int IsWinPE() override { return m_bWinPE ? 1 : 0; }

private:
    bool m_bWinPE;
    ISys* m_pPrevious = nullptr;
};

// The running Windows' folder is a folder of the test's own.
class WindowsFolderFixture : public testing::Test {
protected:
    void SetUp() override
    {
        m_nt.m_strWindowsFolder = zxtest::NativePath(m_dir.Path());
        // Both spellings are made because the boot-time driver is looked for under system32 and
        // ntdll.dll under System32. On a file system that respects case these are two folders;
        // elsewhere the second call finds the folder there and does nothing.
        fs::create_directories(m_dir.Path() / "system32");
        fs::create_directories(m_dir.Path() / "System32");
    }
    // The version override and the remembered 1703 answer belong to the process, not to the
    // fixture, so they would otherwise carry over into the next test.
    void TearDown() override
    {
        PlatSetOsMajorVersionForTest(0);
        ResetWin10_1703ForTest();
    }
    bool Has(const char* pszName) const { return fs::exists(m_dir.Path() / pszName); }
    void Touch(const char* pszName) const { std::ofstream(m_dir.Path() / pszName) << "x"; }

    zxtest::TempDir m_dir;
    // Whether this is WinPE is worked out once per process: from the image
    // Windows, before the folder here stands for it.
    bool m_bWinPEAsked = GetObjectSys()->IsWinPE() >= 0;
    CMemNtSpace m_nt;
    // Has to stay below m_bWinPEAsked and m_nt. Members are built in the order they are declared,
    // so the WinPE question is answered before this replaces the name space, and the replacement
    // ends before m_nt is destroyed.
    CScopedNtSpace m_scope{&m_nt};
    zxtest::LogCapture m_log;
    servtest::FakeOsEnv m_env;
};

TEST_F(WindowsFolderFixture, BootStatusFileIsSetAsideAndBroughtBackNeverReplacingOne)
{
    Touch("bootstat.dat");
    PlatSetOsMajorVersionForTest(5);
    EXPECT_FALSE(SwapBootStatFile(false)) << "nothing before Windows 6";
    EXPECT_TRUE(Has("bootstat.dat"));

    PlatSetOsMajorVersionForTest(10);
    // The argument gives the direction: false renames bootstat.dat to bootstat2.dat, true renames
    // it back. The result says whether a file was really moved, so a second call in the same
    // direction gives false.
    EXPECT_TRUE(SwapBootStatFile(false));
    EXPECT_FALSE(Has("bootstat.dat"));
    EXPECT_TRUE(Has("bootstat2.dat"));
    EXPECT_FALSE(SwapBootStatFile(false)) << "nothing left to set aside";
    EXPECT_TRUE(SwapBootStatFile(true));
    EXPECT_TRUE(Has("bootstat.dat"));
    EXPECT_FALSE(Has("bootstat2.dat"));

    // One set aside by an earlier run that never restarted stays as it is.
    Touch("bootstat2.dat");
    // With both names taken, the rename is refused and the two files stay. Overwriting
    // bootstat2.dat would lose the copy that was set aside first.
    EXPECT_FALSE(SwapBootStatFile(false));
    EXPECT_TRUE(Has("bootstat.dat"));
    EXPECT_TRUE(Has("bootstat2.dat"));
}

TEST_F(WindowsFolderFixture, BootTimeFilesMustBothBePresent)
{
    struct Case {
        bool bExe, bSys;
        BOOL bResult;
    };
    for (const Case& c : {Case{true, true, TRUE}, Case{true, false, FALSE}, Case{false, true, FALSE},
                          Case{false, false, FALSE}}) {
        SCOPED_TRACE(testing::Message() << c.bExe << c.bSys);
        // The folder lasts for the whole loop, so files of the previous case are taken away first.
        // fs::remove does not fail when there is nothing to remove.
        fs::remove(m_dir.Path() / "kvzx.exe");
        fs::remove(m_dir.Path() / "system32" / "kvzx.sys");
        if (c.bExe)
            Touch("kvzx.exe");
        if (c.bSys)
            Touch("system32/kvzx.sys");
        EXPECT_EQ(ArePreOsFilesPresent(), c.bResult);
    }
    // Now the folder itself cannot be found. The last case left neither file in place, so TRUE can
    // only come from the failed lookup and not from files that are present.
    m_nt.m_bWindowsFolder = false;
    EXPECT_EQ(ArePreOsFilesPresent(), TRUE) << "a folder that cannot be had does not stop the restart";
}

TEST_F(WindowsFolderFixture, MarkTagsFollowTheRunningWindowsVersion)
{
    struct Case {
        uint16_t nNtdllMajor, nNtdllMinor;  // 0: no ntdll.dll
        const wchar_t* pszBuild;
        bool bTag, bTag2;
    };
    // The two tags have separate sources: the version of ntdll.dll decides kvmark.tag, which needs
    // major 10, and the CurrentBuild text decides kvmark2.tag, which build 15063 gets and 14393
    // does not. The last case has no ntdll.dll but a high build, so only the second tag appears.
    for (const Case& c : {Case{6, 3, L"9600", false, false}, Case{10, 0, L"14393", true, false},
                          Case{10, 0, L"15063", true, true}, Case{0, 0, L"19045", false, true}}) {
        SCOPED_TRACE(testing::Message() << c.nNtdllMajor << "." << c.nNtdllMinor << " build "
                                        << std::string(c.pszBuild, c.pszBuild + std::wcslen(c.pszBuild)));
        fs::remove(m_dir.Path() / "System32" / "ntdll.dll");
        if (c.nNtdllMajor)
            zxtest::SaveBytes(m_dir.Path() / "System32" / "ntdll.dll", zxtest::MakePe(false, c.nNtdllMajor, c.nNtdllMinor));
        m_env.SetString(L"CurrentBuild", c.pszBuild);
        // The 1703 answer is remembered after it is first worked out. Without this reset each case
        // would get the answer of the case before it, whatever build was just set.
        ResetWin10_1703ForTest();
        // The two calls report differently: the first gives TRUE even when it writes no tag, while
        // the second gives TRUE only when its tag was written. The first one's result therefore
        // says nothing about the file.
        EXPECT_EQ(CreateOsMarkTag(), TRUE);
        EXPECT_EQ(CreateOs1703MarkTag(), c.bTag2 ? TRUE : FALSE);
        EXPECT_EQ(Has("kvmark.tag"), c.bTag);
        EXPECT_EQ(Has("kvmark2.tag"), c.bTag2);
        RemoveOsMarkTags();
        EXPECT_FALSE(Has("kvmark.tag"));
        EXPECT_FALSE(Has("kvmark2.tag"));
    }
}

TEST(BootState, SetupDataCarriesStyleOffsetAndDiskIdentity)
{
    const std::vector<uint8_t> guid = zxtest::GuidBytes(kGptGuid);
    // The MBR call is given a GUID as well, to show that it is ignored: only the four signature
    // bytes may follow the offset.
    const SetupData mbr = BuildSetupData(false, 0x100000, 0x5EEDF00D, guid.data());
    const SetupData gpt = BuildSetupData(true, 0x12345678900LL, 0, guid.data());
    // Byte 0 is the style, bytes 1 to 8 the offset and bytes 9 to 24 the disk identity, numbers
    // with the lowest byte first. 0x100000 has its only set byte at position 2 of the offset,
    // which is index 3, and the signature 0x5EEDF00D starts with 0x0D at index 9.
    SetupData want{};
    want[3] = 0x10;  // 1 MiB
    want[9] = 0x0D;
    want[10] = 0xF0;
    want[11] = 0xED;
    want[12] = 0x5E;
    EXPECT_EQ(mbr, want) << "MBR: bytes 13 to 24 stay zero";
    // Style 1 is GPT. The offset 0x12345678900 needs more than 32 bits, so a value cut to four
    // bytes would lose the 0x23 and 0x01 expected below.
    EXPECT_EQ(gpt[0], 1);
    EXPECT_EQ(std::vector<uint8_t>(gpt.begin() + 1, gpt.begin() + 9),
              (std::vector<uint8_t>{0x00, 0x89, 0x67, 0x45, 0x23, 0x01, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(gpt.begin() + 9, gpt.end()), guid);
}

TEST(BootState, TagFilesOfOtherDrivesGoTheWindowsDrivesStays)
{
    zxtest::LogCapture log;
    CMemNtSpace nt;
    CScopedNtSpace scope(&nt);
    FixedSys sys(false);
    CMemVolFiles files(L"C:");
    CScopedVolFiles filesScope(&files);
    // C: is skipped for AddRoot because the volume files were constructed with it. Every drive
    // gets the same tag file, so the drive alone decides which ones go.
    for (const wchar_t* pszRoot : {L"C:", L"D:", L"E:", L"F:"}) {
        if (*pszRoot != L'C')
            files.AddRoot(pszRoot);
        files.AddFile(std::wstring(pszRoot) + L"\\KVTAG.BIN", std::string(1024, 'x'));
    }
    // Bit 0 stands for A:, so the bits 2, 3 and 5 give C:, D: and F:. E: has a root and a tag file
    // but no bit, which makes it the drive that must be left alone.
    PlatSetImageLogicalDrives((1u << 2) | (1u << 3) | (1u << 5));  // C: D: F:
    EXPECT_EQ(DeleteOtherTagFiles(), TRUE);
    // The drive mask is process-wide; it is cleared before the checks so that it does not reach
    // later tests.
    PlatSetImageLogicalDrives(0);
    EXPECT_TRUE(files.Exists(L"C:\\KVTAG.BIN"));
    EXPECT_FALSE(files.Exists(L"D:\\KVTAG.BIN"));
    EXPECT_TRUE(files.Exists(L"E:\\KVTAG.BIN")) << "a letter not present is not tried";
    EXPECT_FALSE(files.Exists(L"F:\\KVTAG.BIN"));
}

// A blank disk (no boot signature, leftovers where the table would be) and
// a disk whose signature the new one must not repeat.
class BlankDisk : public testing::Test {
protected:
    void SetUp() override
    {
        m_blank = m_dir.Path() / "blank.img";
        const fs::path other = m_dir.Path() / "other.img";
        zxtest::MakeImage(m_blank, 512, 65536);
        // The last two bytes are 0xCC and not 0x55 0xAA, so the sector does not count as an MBR.
        // The non-zero fill also lets the test tell bytes that were kept from bytes that were
        // cleared.
        zxtest::WriteSector(m_blank, 512, 0, std::vector<uint8_t>(512, 0xCC));
        zxtest::MakeImage(other, 512, 65536);
        zxtest::WriteSector(other, 512, 0, zxtest::MakeMbrSector(512, {{0, 0x0C, 2048, 60000}}, true, kOtherSignature));
        // The order sets the disk numbers: the disk with the known signature is 0 and the blank
        // one is 1, which is the index the test passes on.
        m_pList = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(other) + L";" + zxtest::DiskEntry(m_blank));
        m_pMgr.reset(CreateObjectMgr());
        ASSERT_EQ(m_pMgr->InitManager(), 1);
    }
    // Reads the image file directly, not through the engine, so what comes back is what really
    // reached the disk and not a state held in memory.
    std::vector<uint8_t> Sector0() const
    {
        std::vector<uint8_t> sec(512);
        std::ifstream(m_blank, std::ios::binary).read(reinterpret_cast<char*>(sec.data()), 512);
        return sec;
    }

    static constexpr uint32_t kOtherSignature = 0x5EEDF00D;
    zxtest::TempDir m_dir;
    zxtest::LogCapture m_log;
    fs::path m_blank;
    std::unique_ptr<zxtest::ImageDiskList> m_pList;
    ManagerPtr m_pMgr;
};

TEST_F(BlankDisk, NewSignatureIsUniqueAndTheTableEmpty)
{
    const uint32_t nSignature = InitMbrDiskSignature(1, m_pMgr->GetFirst());
    ASSERT_NE(nSignature, 0u);
    EXPECT_NE(nSignature, kOtherSignature);
    const std::vector<uint8_t> sec = Sector0();
    EXPECT_EQ(std::vector<uint8_t>(sec.begin(), sec.begin() + 440), std::vector<uint8_t>(440, 0xCC))
        << "the boot code area is kept";
    // The signature lies at offset 440 with its lowest byte first. The top byte is widened to
    // unsigned before the shift by 24, as a value of 0x80 or more would not fit in a signed int.
    EXPECT_EQ(static_cast<uint32_t>(sec[440] | sec[441] << 8 | sec[442] << 16 | static_cast<uint32_t>(sec[443]) << 24),
              nSignature);
    // The four table entries of 16 bytes each, from 446 to 509, must all be zero; the 0xCC fill
    // would otherwise read as four partitions.
    EXPECT_EQ(std::vector<uint8_t>(sec.begin() + 446, sec.begin() + 510), std::vector<uint8_t>(64, 0))
        << "leftovers never become partitions";
    EXPECT_EQ(sec[510], 0x55);
    EXPECT_EQ(sec[511], 0xAA);
    // 0 is the failure value, which is why a signature that was really written can never be 0. The
    // log is counted over the whole test, so exactly one entry also shows that the successful call
    // logged no open failure.
    EXPECT_EQ(InitMbrDiskSignature(5, m_pMgr->GetFirst()), 0u) << "no such disk";
    EXPECT_EQ(m_log.Count("Open disk failed."), 1u);
}

// A queue of records made by hand on two snapshots of the disks: the
// layout as read and one clone that stands for the layout after the record.
class FakeQueue : public COperation {
public:
    int GetCount() override { return static_cast<int>(m_vecRecords.size()); }
    // Hands out a pointer into the vector, so code under test can mark a record and the test sees
    // it. Such a pointer is good only until m_vecRecords is assigned again.
    OperationRecord* GetRecord(int32_t nIndex) override
    {
        return nIndex >= 0 && nIndex < GetCount() ? &m_vecRecords[static_cast<size_t>(nIndex)] : nullptr;
    }
    std::vector<OperationRecord> m_vecRecords;
};

// Disk 0: MBR, an NTFS-typed partition and a FAT32 one. Disk 1: GPT with
// an EFI system partition and a basic-data partition.
class QueueDecisions : public testing::Test {
protected:
    void SetUp() override
    {
        const fs::path mbr = m_dir.Path() / "mbr.img";
        const fs::path gpt = m_dir.Path() / "gpt.img";
        zxtest::MakeImage(mbr, 512, 409600);
        // The entries hold type, start and length in sectors: the first partition ends at 102047,
        // before the second begins at 102400. WriteGpt below takes the first and the last sector
        // instead.
        zxtest::WriteSector(mbr, 512, 0,
                            zxtest::MakeMbrSector(512, {{0x80, 0x07, 2048, 100000}, {0, 0x0C, 102400, 100000}}, true,
                                                  0x5EEDF00D));
        zxtest::MakeImage(gpt, 512, 409600);
        zxtest::WriteGpt(gpt, 512, 409600, {{kEspType, 2048, 206847, "EFI"}, {kDataType, 206848, 407551, "Win"}},
                         kGptGuid);
        m_pList = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(mbr) + L";" + zxtest::DiskEntry(gpt));
        m_pMgr.reset(CreateObjectMgr());
        ASSERT_EQ(m_pMgr->InitManager(), 1);
        // The clone becomes the last snapshot, which the records refer to. Letters, file systems
        // and flags are set through Part, which looks in the first one.
        m_pMgr->Add(m_pMgr->GetFirst()->Clone());
        m_op.Init(m_pMgr.get());
        // As Windows would see them: letters, file systems, the partitions
        // that hold the boot manager and Windows.
        Part(0, 2048)->SetFileSystem(FSys_Ntfs);
        Part(0, 2048)->SetDriveLetter(L'D');
        Part(0, 102400)->SetFileSystem(FSys_Fat32);
        Part(0, 102400)->SetDriveLetter(L'E');
        Part(1, 2048)->SetFileSystem(FSys_Fat32);
        Part(1, 2048)->SetSystem(1);
        Part(1, 206848)->SetFileSystem(FSys_Ntfs);
        Part(1, 206848)->SetDriveLetter(L'C');
        Part(1, 206848)->SetBoot(1);
    }
    // Finds a partition by its start sector in the first snapshot. The walk uses a position kept
    // in the partition manager, so two such walks over one disk must not be nested.
    IPart* Part(int32_t nDisk, int64_t nStart)
    {
        IPartMgr* pPm = m_pMgr->GetFirst()->GetDisk(nDisk)->GetPartMgr();
        for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart())
            if (p->GetStartSector() == nStart)
                return p;
        // Reports the failure without leaving the function, which has to return a partition:
        // callers use the result at once, so the first partition stands in for the one not found.
        ADD_FAILURE() << "no partition at " << nStart;
        return pPm->GetFirstPart();
    }
    OperationRecord Record(int32_t nType, int32_t nDisk, int64_t nStart, int32_t nDest = 0)
    {
        OperationRecord rec;
        rec.Type = nType;
        rec.Snapshot = m_pMgr->GetLast();
        rec.DiskIndex = nDisk;
        rec.StartSector = nStart;
        rec.DestDiskIndex = nDest;
        return rec;
    }
    // A conversion of disk 0 to GPT.
    OperationRecord ToGpt()
    {
        OperationRecord rec = Record(Opt_ConvertMbrGpt, 0, 0);
        // 1 asks for GPT as the target style. A conversion record whose Value is not set, as in
        // the GPT to MBR case, goes the other way.
        rec.Value = 1;
        return rec;
    }
    OperationRecord Copy(int32_t nDisk, int64_t nStart, int32_t nDest, PartCopyExtra* pExtra)
    {
        OperationRecord rec = Record(Opt_PartCopy, nDisk, nStart, nDest);
        // The record holds only the address of the extra data. The PartCopyExtra must outlive
        // every use of the record, so the tests keep it in a local declared before the records.
        rec.Param = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pExtra));
        return rec;
    }

    zxtest::TempDir m_dir;
    zxtest::LogCapture m_log;
    std::unique_ptr<zxtest::ImageDiskList> m_pList;
    ManagerPtr m_pMgr;
    FakeQueue m_op;
};

TEST_F(QueueDecisions, TheFirstRecordThatNeedsTheBootStoreAndItsTargetStyle)
{
    PartCopyExtra plain{0, 0, 0, 0, 0};
    // The second field set to 1 makes the copy a migration of Windows. An otherwise equal copy
    // with 0 there does not need the boot store.
    PartCopyExtra migrate{0, 1, 0, 0, 0};
    const OperationRecord toGpt = ToGpt();
    struct Case {
        const char* pszName;
        std::vector<OperationRecord> vecRecords;
        int32_t nIndex;
        bool bGpt;
    };
    // The first matching record wins: with a migration at 0 and a conversion at 1 the index is 0.
    // For a conversion the style is the one converted to, for a migration or disk copy that of the
    // destination disk; disk 7 does not exist and counts as not GPT.
    const std::vector<Case> cases = {
        {"nothing to carry", {Record(Opt_Format, 0, 2048), Copy(0, 2048, 1, &plain)}, -1, false},
        {"MBR to GPT", {Record(Opt_Format, 0, 2048), toGpt}, 1, true},
        {"GPT to MBR", {Record(Opt_ConvertMbrGpt, 1, 0)}, 0, false},
        {"migration onto the GPT disk", {Copy(0, 2048, 1, &migrate), toGpt}, 0, true},
        {"migration onto the MBR disk", {Copy(1, 206848, 0, &migrate)}, 0, false},
        {"migration onto a disk not there", {Copy(1, 206848, 7, &migrate)}, 0, false},
        {"disk copy onto the GPT disk", {Record(Opt_DeletePart, 0, 2048), Record(Opt_DiskCopy, 0, 0, 1)}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_op.m_vecRecords = c.vecRecords;
        // Starts as the opposite of what is expected, so the function has to write the answer
        // itself, even when it finds no record and returns -1.
        bool bGpt = !c.bGpt;
        EXPECT_EQ(FindBootStoreRecord(&m_op, &bGpt), c.nIndex);
        EXPECT_EQ(bGpt, c.bGpt);
    }
}

// The carry-over preparation asks the running system for its boot store
// when a queued record needs it, and in the boot-time mode for its SYSTEM
// hive too; what it cannot get is logged, reported and leaves no file behind.
TEST_F(QueueDecisions, TheCarryOverPreparationAsksForWhatTheQueueNeeds)
{
    class AskedTrees : public IPlatLiveTrees {
    public:
        AskedTrees() { m_pPrevious = PlatSetLiveTrees(this); }
        ~AskedTrees() override { PlatSetLiveTrees(m_pPrevious); }
        // Refuses each request and notes only the key. No file is written, so any file found
        // afterwards would come from the preparation itself.
        LONG SaveTree(const std::wstring& strKey, const std::wstring&) override
        {
            m_vecAsked.push_back(strKey);
            return static_cast<LONG>(ERROR_ACCESS_DENIED);
        }
        std::vector<std::wstring> m_vecAsked;

    private:
        IPlatLiveTrees* m_pPrevious = nullptr;
    } trees;
    CMemNtSpace nt;
    nt.m_strWindowsFolder = zxtest::NativePath(m_dir.Path());
    CScopedNtSpace scope(&nt);
    fs::create_directories(m_dir.Path() / "Temp");

    PartCopyExtra migrate{0, 1, 0, 0, 0};
    const OperationRecord toGpt = ToGpt();
    struct Case {
        const char* pszName;
        std::vector<OperationRecord> vecRecords;
        bool bPeMode;
        std::vector<std::wstring> vecAsked;
        bool bReady;
    };
    // The boot-time mode asks for SYSTEM even though the boot store was already refused, so one
    // failure does not end the round. A queue that needs neither is ready without a single
    // request.
    const std::vector<Case> cases = {
        {"nothing needs the store", {Record(Opt_Format, 0, 2048)}, false, {}, true},
        {"a conversion, boot-time mode", {Record(Opt_Format, 0, 2048), toGpt}, false, {L"BCD00000000", L"SYSTEM"},
         false},
        {"a migration, WinPE mode", {Copy(1, 206848, 0, &migrate)}, true, {L"BCD00000000"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_op.m_vecRecords = c.vecRecords;
        trees.m_vecAsked.clear();
        m_log.Clear();
        EXPECT_EQ(PrepareCarryOver(&m_op, m_pMgr.get(), c.bPeMode), c.bReady);
        EXPECT_EQ(trees.m_vecAsked, c.vecAsked);
        // The two messages belong to different requests: this one comes from the boot store, the
        // next from the SYSTEM hive. Each is expected once at most, and the second only where two
        // keys were asked for.
        EXPECT_EQ(m_log.Count("RegSaveKeyW failed!"), c.vecAsked.empty() ? 0u : 1u);
        EXPECT_EQ(m_log.Count("Failed to RegSaveKeyW."), c.vecAsked.size() > 1 ? 1u : 0u);
        EXPECT_FALSE(fs::exists(m_dir.Path() / "DIZAVAZA"));
        EXPECT_FALSE(fs::exists(m_dir.Path() / "Temp" / "ZX1122332211" / "backup"));
    }
}

TEST_F(QueueDecisions, ASingleCopyRunsFromAShadowCopyOnlyWhenEveryCheckHolds)
{
    servtest::FakeOsEnv env;
    env.m_version = {10, 0, 19045, 2, 1};
    PartCopyExtra plain{0, 0, 0, 0, 0};
    PartCopyExtra migrate{0, 1, 0, 0, 0};
    struct Case {
        const char* pszName;
        std::vector<OperationRecord> vecRecords;
        DWORD nVolsnap, nVss;  // 4 running, 1 stopped
        DWORD dwStartError;    // 0: the start of vss succeeds
        BOOL bResult;
        const char* pszCheck;  // the check the log names; null: none
        std::vector<std::string> vecAsked;
        bool bWinPE = false;
    };
    // The cases follow the checks from cheap to costly: one record, a copy, a suitable source,
    // then the services. An empty last list shows that a refused source or WinPE never reaches the
    // services. A stopped vss is started, but a stopped volsnap ends the test at once.
    const std::vector<Case> cases = {
        {"two records", {Copy(0, 2048, 1, &plain), Record(Opt_Format, 0, 102400)}, 4, 4, 0, FALSE,
         "op.GetCount()<2", {}},
        {"not a copy", {Record(Opt_Format, 0, 2048)}, 4, 4, 0, FALSE,
         "p->type==Opt_PartCopy||p->type==Opt_DiskCopy", {}},
        {"FAT32 source with a letter", {Copy(0, 102400, 1, &plain)}, 4, 4, 0, FALSE,
         "pPart->GetFileSystem()==FSys_Ntfs&&pPart->GetDirveLetter()!=_TEXT('*')", {}},
        {"NTFS source without a letter", {Copy(1, 2048, 0, &plain)}, 4, 4, 0, FALSE,
         "pPart->GetFileSystem()==FSys_Ntfs&&pPart->GetDirveLetter()!=_TEXT('*')", {}},
        {"no source", {Copy(0, 999, 1, &plain)}, 4, 4, 0, FALSE, "pPart!=NULL", {}},
        {"NTFS source with a letter", {Copy(0, 2048, 1, &plain)}, 4, 4, 0, TRUE, nullptr,
         {"query volsnap", "query vss"}},
        {"vss started first", {Copy(0, 2048, 1, &plain)}, 4, 1, 0, TRUE, nullptr,
         {"query volsnap", "query vss", "start vss"}},
        {"vss cannot start", {Copy(0, 2048, 1, &plain)}, 4, 1, 5, FALSE, "StartService_1(_T(\"vss\"))",
         {"query volsnap", "query vss", "start vss"}},
        {"volsnap stopped", {Copy(0, 2048, 1, &plain)}, 1, 4, 0, FALSE,
         "QueryServiceStatus(_T(\"volsnap\"))==SERVICE_RUNNING", {"query volsnap"}},
        {"migration: ESP FAT32 on GPT, Windows NTFS", {Copy(1, 206848, 0, &migrate)}, 4, 4, 0, TRUE, nullptr,
         {"query volsnap", "query vss"}},
        {"disk copy: NTFS lettered, FAT32 lettered", {Record(Opt_DiskCopy, 0, 0, 1)}, 4, 4, 0, FALSE, nullptr, {}},
        {"disk copy: FAT32 and NTFS, only NTFS lettered", {Record(Opt_DiskCopy, 1, 0, 0)}, 4, 4, 0, TRUE, nullptr,
         {"query volsnap", "query vss"}},
        {"inside WinPE", {Copy(0, 2048, 1, &plain)}, 4, 4, 0, FALSE, "!GetObjectSys()->IsWinPE()", {}, true},
    };
    // For a disk copy a lettered FAT32 partition is enough to refuse: disk 0 has one as E:, so the
    // answer is FALSE. On disk 1 the FAT32 partition has no letter and Windows on C: is NTFS, so
    // the answer is TRUE.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        zxtest::PowerRecorder power;
        // The recorder is new for each case, so its list of requests starts empty. It also
        // supplies the service states and the error for a refused start, so the outcome does not
        // depend on the services of the machine running the test.
        power.m_states = {{"volsnap", c.nVolsnap}, {"vss", c.nVss}};
        power.m_bStartRefused = c.dwStartError != 0;
        power.m_dwError = c.dwStartError;
        m_op.m_vecRecords = c.vecRecords;
        m_log.Clear();
        FixedSys sys(c.bWinPE);
        const BOOL bResult = CanCopyUnderWindows(&m_op, m_pMgr.get());
        EXPECT_EQ(bResult, c.bResult);
        // The answer is also written into the record itself, so the copy knows later whether to
        // read from a shadow copy.
        EXPECT_EQ(m_op.m_vecRecords[0].ShadowCopy, c.bResult ? 1 : 0);
        if (c.pszCheck) {
            EXPECT_EQ(m_log.Count(c.pszCheck), 1u);
        }
        EXPECT_EQ(power.m_vecAsked, c.vecAsked);
    }
}

// Apply's step after its lock pass: the shadow-copy test is asked only when
// something could not lock, and its answer is the operation's flag; a record
// an earlier pass marked is cleared when this one says no.
TEST_F(QueueDecisions, ApplyAsksForAShadowCopyOnlyWhenALockFailed)
{
    servtest::FakeOsEnv env;
    env.m_version = {10, 0, 19045, 2, 1};
    PartCopyExtra plain{0, 0, 0, 0, 0};
    struct Case {
        const char* pszName;
        OperationRecord rec;
        std::vector<int32_t> vecFailed;
        int32_t nMarkedBefore;  // the record's mark from an earlier pass
        DWORD nVolsnap;         // 4 running, 1 stopped
        int nResult;
        std::vector<std::string> vecAsked;
    };
    // The failed list holds record indices, so {0} means that the only record could not lock. With
    // an empty list no service is asked, even where the copy would qualify; with {0} and a FAT32
    // source the partition check refuses before any service is asked.
    const std::vector<Case> cases = {
        {"everything locked", Copy(0, 2048, 1, &plain), {}, 0, 4, 0, {}},
        {"everything locked, an earlier mark", Copy(0, 2048, 1, &plain), {}, 1, 4, 0, {}},
        {"the NTFS source did not lock", Copy(0, 2048, 1, &plain), {0}, 0, 4, 1, {"query volsnap", "query vss"}},
        {"the FAT32 source did not lock", Copy(0, 102400, 1, &plain), {0}, 1, 4, 0, {}},
        {"no snapshot service", Copy(0, 2048, 1, &plain), {0}, 0, 1, 0, {"query volsnap"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        zxtest::PowerRecorder power;
        power.m_states = {{"volsnap", c.nVolsnap}, {"vss", 4}};
        m_op.m_vecRecords = {c.rec};
        m_op.m_vecRecords[0].ShadowCopy = c.nMarkedBefore;
        // The flag starts as the opposite of the expected result. A function that left it alone,
        // for example when everything locked, would fail the check below.
        m_op.SetOptionFlag(c.nResult ? 0 : 1);
        FixedSys sys(false);
        EXPECT_EQ(DecideShadowCopyRun(&m_op, m_pMgr.get(), c.vecFailed), c.nResult);
        EXPECT_EQ(m_op.GetOptionFlag(), c.nResult);
        // The flag and the record's mark must agree. The cases that start with a mark of 1 and
        // expect 0 show that an old mark is cleared both when nothing failed to lock and when the
        // source does not qualify.
        EXPECT_EQ(m_op.m_vecRecords[0].ShadowCopy, c.nResult);
        EXPECT_EQ(power.m_vecAsked, c.vecAsked);
    }
}

} // namespace

namespace {

TEST_F(QueueDecisions, WindowsVolumeRootAndItsBootManagerFiles)
{
    std::wstring strRoot;
    // The root comes from the letter of the partition flagged as holding Windows, here C: on disk
    // 1, and ends in a backslash so that paths can be appended to it.
    EXPECT_TRUE(GetWindowsVolumeRoot(&strRoot, m_pMgr->GetFirst()));
    EXPECT_EQ(strRoot, L"C:\\");
    IPart* pWindows = Part(1, 206848);

    CMemVolFiles files(L"C:");
    CScopedVolFiles scope(&files);
    for (const wchar_t* pszFolder : {L"C:\\Windows", L"C:\\Windows\\Boot", L"C:\\Windows\\Boot\\EFI",
                                     L"C:\\Windows\\Boot\\PCAT"})
        files.AddFolder(pszFolder);
    struct Case {
        std::vector<const wchar_t*> vecFiles;
        bool bUefi;
        BOOL bResult;
        const char* pszMissing;
    };
    // UEFI needs both files under EFI, BIOS only the one under PCAT. Removing one EFI file at a
    // time shows that each is checked, and the last case shows that the EFI files do not make up
    // for the BIOS one.
    const Case cases[] = {
        {{L"EFI\\bootmgfw.efi", L"EFI\\bootmgr.efi"}, true, TRUE, nullptr},
        {{L"EFI\\bootmgfw.efi"}, true, FALSE, "No such C:\\Windows\\Boot\\EFI\\bootmgr.efi"},
        {{L"EFI\\bootmgr.efi"}, true, FALSE, "No such C:\\Windows\\Boot\\EFI\\bootmgfw.efi"},
        {{L"PCAT\\bootmgr"}, false, TRUE, nullptr},
        {{L"EFI\\bootmgfw.efi", L"EFI\\bootmgr.efi"}, false, FALSE, "No such C:\\Windows\\Boot\\PCAT\\bootmgr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bUefi << " " << c.vecFiles.size());
        // All three possible files go before each case, since the file store is shared by the loop
        // and a leftover would hide a missing file.
        for (const wchar_t* pszName : {L"EFI\\bootmgfw.efi", L"EFI\\bootmgr.efi", L"PCAT\\bootmgr"})
            files.DeleteFile(std::wstring(L"C:\\Windows\\Boot\\") + pszName);
        for (const wchar_t* pszName : c.vecFiles)
            files.AddFile(std::wstring(L"C:\\Windows\\Boot\\") + pszName, "boot");
        m_log.Clear();
        EXPECT_EQ(CheckWinBootFiles(pWindows, c.bUefi), c.bResult);
        if (c.pszMissing) {
            EXPECT_EQ(m_log.Count(c.pszMissing), 1u);
        }
    }

    // Without a letter the volume is named by its GUID, which an image disk's
    // volume does not have; without a Windows partition there is no root.
    pWindows->SetDriveLetter(L'*');
    EXPECT_FALSE(GetWindowsVolumeRoot(&strRoot, m_pMgr->GetFirst()));
    pWindows->SetBoot(0);
    EXPECT_FALSE(GetWindowsVolumeRoot(&strRoot, m_pMgr->GetFirst()));
}

} // namespace

// Boot-record executors and boot-sector services on image disks: queued
// through the operation object, executed, and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "sectortest.h"
#include "ondisk/bootcode.h"
#include "ondisk/gptformat.h"
#include "engine/core/snaplookup.h"
#include "engine/table/mbrcode.h"
#include "ondisk/lebytes.h"
#include "ondisk/mbrformat.h"
#include "engine/exec/optboot.h"
#include "engine/apply/optexec.h"

using namespace sectortest;

namespace {

constexpr uint32_t SIGNATURE = 0x12345678;

class BootRecords : public ExecFixture {
protected:
    // A disk with two partitions, signature SIGNATURE and boot code of 0xEE.
    int32_t MbrDisk(uint32_t nBps = 512)
    {
        int32_t nDisk = NewImage(nBps, 200000);
        std::vector<uint8_t> sec = zxtest::MakeMbrSector(
            nBps, {{0x80, 0x07, 2048, 60000}, {0, 0x0C, 62048, 60000}}, true, SIGNATURE);
        std::memset(sec.data(), 0xEE, MBR_CODE_BYTES);
        WriteSectors(nDisk, 0, sec);
        return nDisk;
    }
    OperationRecord& Queued() { return *m_op.GetLastRecord(); }
};

TEST_F(BootRecords, RebuildKeepsSignatureAndTableAndWritesOurCode)
{
    for (int32_t nType : {0, 1, 2, 5}) {
        SCOPED_TRACE(nType);
        m_vecDisks.clear();
        int32_t nDisk = MbrDisk();
        std::vector<uint8_t> before = ReadSectors(nDisk, 0, 1);
        before[510] = 0;  // also repaired
        WriteSectors(nDisk, 0, before);
        Load();
        ASSERT_EQ(m_op.RebuildMBR(nDisk, nType), 1);
        ASSERT_EQ(GetExecutor(Opt_RebuildMBR), &_RebuildMBR);
        ASSERT_EQ(Run(_RebuildMBR, Queued()), 1);
        EXPECT_EQ(m_progress.GetErrorCode(), 0);
        std::vector<uint8_t> after = ReadSectors(nDisk, 0, 1);
        const uint8_t* pCode = GetMbrBootCode(nType);
        if (pCode) {
            EXPECT_EQ(0, std::memcmp(after.data(), pCode, MBR_CODE_BYTES));
        } else {
            EXPECT_TRUE(std::equal(after.begin(), after.begin() + MBR_CODE_BYTES, before.begin()));
        }
        EXPECT_TRUE(std::equal(after.begin() + 440, after.begin() + 510, before.begin() + 440));
        EXPECT_EQ(GetLe32(&after[440]), SIGNATURE);
        EXPECT_EQ(after[510], 0x55);
        EXPECT_EQ(after[511], 0xAA);
    }
}

TEST_F(BootRecords, OurBootProgramsAreDistinctAndFitTheCodeArea)
{
    EXPECT_EQ(GetMbrBootCode(3), nullptr);
    EXPECT_EQ(GetMbrBootCode(-1), nullptr);
    for (int32_t v = 0; v < 3; ++v) {
        const uint8_t* p = GetMbrBootCode(v);
        ASSERT_NE(p, nullptr);
        std::string str(reinterpret_cast<const char*>(p), MBR_CODE_BYTES);
        EXPECT_NE(str.find("no active partition"), std::string::npos);
        EXPECT_EQ(p[0], 0xFA);  // cli: the program starts with its own stack set-up
        for (int32_t w = v + 1; w < 3; ++w)
            EXPECT_NE(0, std::memcmp(p, GetMbrBootCode(w), MBR_CODE_BYTES));
    }
}

TEST_F(BootRecords, RebuildThatCannotReadOrWriteLeavesSectorZero)
{
    struct Row {
        PlatFaultKind kind;
        int nCode;
    };
    for (const Row& r : {Row{PlatFaultReadError, 33}, Row{PlatFaultWriteError, 34}}) {
        m_vecDisks.clear();
        int32_t nDisk = MbrDisk();
        Load();
        std::vector<uint8_t> before = ReadSectors(nDisk, 0, 1);
        ASSERT_EQ(m_op.RebuildMBR(nDisk, 2), 1);
        PlatInjectFault(static_cast<uint32_t>(nDisk), 0, 1, r.kind);
        EXPECT_EQ(Run(_RebuildMBR, Queued()), 0);
        EXPECT_EQ(m_progress.GetErrorCode(), r.nCode);
        PlatClearFaults();
        EXPECT_EQ(ReadSectors(nDisk, 0, 1), before);
    }
}

TEST_F(BootRecords, InitDiskWritesAnEmptyTableOfTheAskedStyle)
{
    for (uint32_t nBps : {512u, 4096u}) {
        for (int bMbr : {1, 0}) {
            SCOPED_TRACE(testing::Message() << nBps << " mbr " << bMbr);
            m_vecDisks.clear();
            int32_t nDisk = MbrDisk(nBps);
            Load();
            ASSERT_EQ(m_op.InitDisk(nDisk, bMbr), 1);
            ASSERT_EQ(Run(_InitDisk, Queued()), 1);
            EXPECT_EQ(m_progress.GetErrorCode(), 0);
            std::vector<uint8_t> sec0 = ReadSectors(nDisk, 0, 1);
            EXPECT_TRUE(HasBootSignature(sec0.data()));
            PartTableEntry e0 = MbrDecodeEntry(sec0.data(), 0);
            if (bMbr) {
                for (size_t i = 0; i < 4; ++i)
                    EXPECT_EQ(MbrDecodeEntry(sec0.data(), i).nType, 0);
                EXPECT_NE(GetLe32(&sec0[440]), 0u);
                EXPECT_NE(GetLe32(&sec0[440]), SIGNATURE);
            } else {
                EXPECT_EQ(e0.nType, MBR_TYPE_PROTECTIVE);
                std::vector<uint8_t> hdr = ReadSectors(nDisk, 1, 1);
                GptHeaderInfo info;
                EXPECT_EQ(GptCheckHeader(hdr.data(), nBps, 1, 200000, &info), "");
                EXPECT_EQ(info.nEntryCount, 128u);
                EXPECT_FALSE(GptGuidIsZero(info.diskGuid));
            }
            // Read back by our own reader.
            Load();
            IDisk* pDisk = DiskOf(Last(), nDisk);
            ASSERT_NE(pDisk, nullptr);
            EXPECT_EQ(pDisk->IsGpt(), bMbr ? 0 : 1);
            EXPECT_EQ(pDisk->GetPartMgr()->GetPartCount(), 1u);  // one unallocated region
        }
    }
}

TEST_F(BootRecords, InitDiskGivesEachDiskItsOwnSignatureAndFailsWithItsCode)
{
    int32_t a = MbrDisk();
    int32_t b = MbrDisk();
    Load();
    ASSERT_EQ(m_op.InitDisk(a, 1), 1);
    ASSERT_EQ(Run(_InitDisk, Queued()), 1);
    ASSERT_EQ(m_op.InitDisk(b, 1), 1);
    ASSERT_EQ(Run(_InitDisk, Queued()), 1);
    EXPECT_NE(ReadMbrDiskSignature(m_op, a), ReadMbrDiskSignature(m_op, b));

    ASSERT_EQ(m_op.InitDisk(a, 0), 1);
    std::vector<uint8_t> before = ReadSectors(a, 0, 2);
    PlatInjectIoctlFault(static_cast<uint32_t>(a), IOCTL_DISK_SET_DRIVE_LAYOUT_EX);
    EXPECT_EQ(Run(_InitDisk, Queued()), 0);
    EXPECT_EQ(m_progress.GetErrorCode(), 45);
    EXPECT_EQ(m_log.Count("Init disk style fail.(Error Code:"), 1u);
    EXPECT_EQ(ReadSectors(a, 0, 2), before);
}

TEST_F(BootRecords, InitMbrOnAFormerGptDiskLeavesNoGptHeaders)
{
    int32_t nDisk = NewImage(512, 100000);
    zxtest::WriteGpt(PathOf(nDisk), 512, 100000, {{"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 2048, 50000, "data"}},
                     "11111111-2222-3333-4444-555555555555");
    Load();
    ASSERT_EQ(m_op.InitDisk(nDisk, 1), 1);
    ASSERT_EQ(Run(_InitDisk, Queued()), 1);
    EXPECT_NE(std::memcmp(ReadSectors(nDisk, 1, 1).data(), "EFI PART", 8), 0);
    EXPECT_NE(std::memcmp(ReadSectors(nDisk, 99999, 1).data(), "EFI PART", 8), 0);
    Load();
    EXPECT_EQ(DiskOf(Last(), nDisk)->IsGpt(), 0);
}

TEST_F(BootRecords, BootSectorFieldsOnlyForFatAndNtfs)
{
    int32_t nDisk = MbrDisk();
    std::vector<uint8_t> vbr(512, 0x11);
    WriteSectors(nDisk, 2048, vbr);
    Attach();
    EXPECT_TRUE(SetBootSectorGeometry(m_op, nDisk, 2048, 240, 62, FSys_Fat32));
    EXPECT_TRUE(SetBootSectorHiddenSectors(m_op, nDisk, 2048, FSys_Ntfs));
    std::vector<uint8_t> sec = ReadSectors(nDisk, 2048, 1);
    EXPECT_EQ(sec[24] | sec[25] << 8, 62);
    EXPECT_EQ(sec[26] | sec[27] << 8, 240);
    EXPECT_EQ(GetLe32(&sec[28]), 2048u);
    EXPECT_EQ(sec[23], 0x11);
    EXPECT_EQ(sec[32], 0x11);
    for (int32_t nFs : {FSys_ExFat, FSys_Ext4, FSys_Unformatted}) {
        WriteSectors(nDisk, 62048, vbr);
        EXPECT_FALSE(SetBootSectorGeometry(m_op, nDisk, 62048, 255, 63, nFs));
        EXPECT_FALSE(SetBootSectorHiddenSectors(m_op, nDisk, 62048, nFs));
        EXPECT_EQ(ReadSectors(nDisk, 62048, 1), vbr);
    }
    EXPECT_FALSE(SetBootSectorGeometry(m_op, 9, 0, 255, 63, FSys_Fat32));
    EXPECT_EQ(m_log.Count("Open disk failed."), 1u);
}

TEST_F(BootRecords, CopiedBootCodeAndNewSignatures)
{
    int32_t nSource = MbrDisk();
    int32_t nTarget = NewImage(512, 100000);
    std::vector<uint8_t> tsec = zxtest::MakeMbrSector(512, {{0, 0x83, 2048, 5000}}, true, 0xCAFEBABE);
    WriteSectors(nTarget, 0, tsec);
    Attach();
    EXPECT_EQ(ReadMbrDiskSignature(m_op, nSource), SIGNATURE);
    ASSERT_TRUE(CopyMbrBootCode(m_op, nSource, nTarget));
    std::vector<uint8_t> after = ReadSectors(nTarget, 0, 1);
    EXPECT_EQ(std::count(after.begin(), after.begin() + 440, 0xEE), 440);
    EXPECT_TRUE(std::equal(after.begin() + 440, after.end(), tsec.begin() + 440));

    uint32_t nSig = CreateMbrDisk(m_op, nTarget);
    EXPECT_NE(nSig, 0u);
    EXPECT_EQ(ReadMbrDiskSignature(m_op, nTarget), nSig);
    EXPECT_NE(CreateMbrDisk(m_op, nTarget), nSig);
    uint32_t nGuid = CreateGptDisk(m_op, nTarget);
    EXPECT_NE(nGuid, 0u);
    std::vector<uint8_t> hdr = ReadSectors(nTarget, 1, 1);
    EXPECT_EQ(GetLe32(&hdr[56]), nGuid);
    EXPECT_EQ(CreateGptDisk(m_op, 9), 0u);
}

TEST_F(BootRecords, ConversionCallbackMapsTheToolResult)
{
    struct Row {
        int32_t nResult;
        int32_t bFinished;
        int nCode;
        bool bLog;
    };
    const Row rows[] = {{0, 1, 0, false}, {1, 1, 25, true}, {3, 1, 27, true}, {5, 1, 29, true},
                        {9, 1, 30, true}, {0, 0, 0, false}};
    for (const Row& r : rows) {
        TestProgress progress;
        ConvertStatus st{};
        std::strcpy(st.szStatus, "Converting");
        std::strcpy(st.szMessage, "The volume is dirty");
        st.nPercent = 40;
        st.nResult = r.nResult;
        st.bFinished = r.bFinished;
        ConvertContext ctx{&progress, nullptr};
        ConvertToNtfsCallback(&st, &ctx);
        EXPECT_EQ(progress.GetErrorCode(), r.nCode) << r.nResult;
        EXPECT_EQ(progress.m_strLastStatus, L"Converting");
        const wchar_t* pLog = progress.GetLogText();
        EXPECT_EQ(pLog != nullptr && std::wstring(pLog).find(L"The volume is dirty") != std::wstring::npos, r.bLog);
    }
    TestProgress progress;
    progress.m_nAbortAfter = 0;
    ConvertStatus st{};
    ConvertContext ctx{&progress, nullptr};
    ConvertToNtfsCallback(&st, &ctx);
    EXPECT_EQ(progress.GetErrorCode(), 23);
    EXPECT_EQ(progress.IsCancelable(), 0);
}

TEST_F(BootRecords, ConvertOnAnImageDiskFailsClearlyAndBackupIsAPlaceholder)
{
    int32_t nDisk = MbrDisk();
    Load();
    OperationRecord rec{};
    rec.Type = Opt_Convert;
    rec.Snapshot = Last();
    rec.DiskIndex = nDisk;
    rec.StartSector = 62048;
    rec.Value = 1;
    EXPECT_EQ(Run(_Convert, rec), 0);
    EXPECT_EQ(m_progress.GetErrorCode(), 30);
    EXPECT_EQ(m_log.Count("not available for image disks"), 1u);

    rec.Value = 0;
    EXPECT_EQ(Run(_Convert, rec), 1);
    EXPECT_EQ(Run(_BackupPart, rec), 1);
    EXPECT_EQ(m_progress.GetErrorCode(), 0);
}

}  // namespace

// The NTFS boot area of a partition: a parameter block of numbered bytes
// that shows any change, old code over the rest, the backup boot sector at
// the end of the volume.
class NtfsBootCode : public ExecFixture {
protected:
    static constexpr int64_t kSectors = 60000;
    struct Disk {
        int32_t nDisk;
        int64_t nStart;
        int64_t nBackup;  // absolute sector of the backup boot sector
    };
    Disk NtfsDisk(uint32_t nBps, bool bNtfs = true)
    {
        const int64_t nStart = nBps == 512 ? 2048 : 256;
        int32_t nDisk = NewImage(nBps, 100000);
        WriteSectors(nDisk, 0, zxtest::MakeMbrSector(nBps, {{0x80, 0x07, static_cast<uint32_t>(nStart), kSectors}}));
        std::vector<uint8_t> area = Numbered(static_cast<size_t>(3 * nBps + NTFS_BOOT_AREA_BYTES), nBps);
        area.resize(((NTFS_BOOT_AREA_BYTES + nBps - 1) / nBps) * nBps);
        const uint8_t jump[] = {0xEB, 0x52, 0x90};
        std::memcpy(&area[0], jump, sizeof(jump));
        std::memcpy(&area[3], bNtfs ? "NTFS    " : "MSDOS5.0", 8);
        PutLe16(&area[11], static_cast<uint16_t>(nBps));
        PutLe64(&area[40], static_cast<uint64_t>(kSectors - 1));
        area[510] = 0x55;
        area[511] = 0xAA;
        WriteSectors(nDisk, nStart, area);
        WriteSectors(nDisk, nStart + kSectors - 1, std::vector<uint8_t>(area.begin(), area.begin() + nBps));
        return {nDisk, nStart, nStart + kSectors - 1};
    }
    IPart* PartOf(const Disk& d) { return FindPart(Last(), d.nDisk, d.nStart); }
    // The three regions a rewrite changes: the first sector, the rest of
    // the area, the backup boot sector.
    std::vector<std::vector<uint8_t>> Regions(const Disk& d)
    {
        const int64_t nCount = (NTFS_BOOT_AREA_BYTES + BpsOf(d.nDisk) - 1) / BpsOf(d.nDisk);
        return {ReadSectors(d.nDisk, d.nStart, 1), ReadSectors(d.nDisk, d.nStart + 1, nCount - 1),
                ReadSectors(d.nDisk, d.nBackup, 1)};
    }
    // What each region holds after the rewrite, from what it held before.
    static std::vector<std::vector<uint8_t>> Expected(std::vector<std::vector<uint8_t>> r, uint32_t nBps)
    {
        std::vector<uint8_t> code(NTFS_BOOT_AREA_BYTES, 0);
        WriteNtfsBootAreaCode(code.data());
        std::vector<uint8_t> area = r[0];
        area.insert(area.end(), r[1].begin(), r[1].end());
        std::copy(code.begin() + NTFS_BOOT_CODE_OFFSET, code.end(), area.begin() + NTFS_BOOT_CODE_OFFSET);
        const size_t nEnd = std::min<size_t>(nBps, NTFS_BOOT_AREA_BYTES);
        std::copy(code.begin() + NTFS_BOOT_CODE_OFFSET, code.begin() + static_cast<std::ptrdiff_t>(nEnd),
                  r[2].begin() + NTFS_BOOT_CODE_OFFSET);
        return {std::vector<uint8_t>(area.begin(), area.begin() + nBps),
                std::vector<uint8_t>(area.begin() + nBps, area.end()), r[2]};
    }
};

TEST_F(NtfsBootCode, CodeAreaRewrittenParameterBlockKeptAtBothSectorSizes)
{
    for (uint32_t nBps : {512u, 4096u}) {
        SCOPED_TRACE(nBps);
        m_vecDisks.clear();
        Disk d = NtfsDisk(nBps);
        Load();
        const auto before = Regions(d);
        const auto want = Expected(before, nBps);
        ASSERT_NE(want, before);
        ASSERT_EQ(RewriteNtfsBootCode(m_op, PartOf(d)), 1);
        const auto after = Regions(d);
        EXPECT_EQ(after, want);
        EXPECT_TRUE(std::equal(after[0].begin(), after[0].begin() + NTFS_BOOT_CODE_OFFSET, before[0].begin()));
        EXPECT_TRUE(std::equal(after[2].begin(), after[2].begin() + NTFS_BOOT_CODE_OFFSET, before[2].begin()));
        EXPECT_NE(after[0][NTFS_BOOT_CODE_OFFSET], 0);
        // Sectors around the area are not touched.
        EXPECT_EQ(ReadSectors(d.nDisk, d.nStart + static_cast<int64_t>(before[1].size() / nBps) + 1, 1),
                  std::vector<uint8_t>(nBps, 0));
    }
}

TEST_F(NtfsBootCode, RefusalsAndFailedReadsWriteNothing)
{
    struct Row {
        const char* pszWhat;
        bool bNtfs;
        int nFaultRegion;  // -1 none, 0 the area, 2 the backup sector
    };
    const Row rows[] = {
        {"not NTFS", false, -1},
        {"area unreadable", true, 0},
        {"backup unreadable", true, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszWhat);
        m_vecDisks.clear();
        Disk d = NtfsDisk(512, r.bNtfs);
        Load();
        const auto before = Regions(d);
        if (r.nFaultRegion >= 0)
            PlatInjectFault(static_cast<uint32_t>(d.nDisk), r.nFaultRegion == 0 ? d.nStart + 3 : d.nBackup, 1,
                            PlatFaultReadError);
        EXPECT_EQ(RewriteNtfsBootCode(m_op, PartOf(d)), 0);
        EXPECT_EQ(PlatGetWriteCount(static_cast<uint32_t>(d.nDisk)), 0u);
        PlatClearFaults();
        EXPECT_EQ(Regions(d), before);
    }
    EXPECT_EQ(RewriteNtfsBootCode(m_op, nullptr), 0);
}

// The writes go first sector, backup sector, rest of the area. A cut after
// each: every region is wholly the old or wholly the new bytes, in that
// order, and the result says whether all of it went. A failed write of the
// backup puts the first sector back, so the two stay equal.
TEST_F(NtfsBootCode, CutOrFailedWriteLeavesEachSectorOldOrNew)
{
    const size_t kWrittenBy[3] = {1, 3, 2};  // the write that changes region i
    for (uint32_t nBps : {512u, 4096u}) {
        for (uint64_t nCut = 0; nCut <= 3; ++nCut) {
            SCOPED_TRACE(std::to_string(nBps) + " cut after " + std::to_string(nCut));
            m_vecDisks.clear();
            Disk d = NtfsDisk(nBps);
            Load();
            const auto before = Regions(d);
            const auto want = Expected(before, nBps);
            PlatInjectCut(nCut);
            EXPECT_EQ(RewriteNtfsBootCode(m_op, PartOf(d)), nCut >= 3 ? 1 : 0);
            PlatClearFaults();
            const auto after = Regions(d);
            for (size_t i = 0; i < 3; ++i)
                EXPECT_EQ(after[i], kWrittenBy[i] <= nCut ? want[i] : before[i]) << "region " << i;
        }
    }
    struct Row {
        const char* pszWhat;
        int nRegion;          // where the write fails
        bool bFirstAndBackupNew;
    };
    for (const Row& r : {Row{"first sector", 0, false}, Row{"backup sector", 2, false}, Row{"rest", 1, true}}) {
        SCOPED_TRACE(r.pszWhat);
        m_vecDisks.clear();
        Disk d = NtfsDisk(512);
        Load();
        const auto before = Regions(d);
        const auto want = Expected(before, 512);
        const int64_t nAt = r.nRegion == 0 ? d.nStart : r.nRegion == 2 ? d.nBackup : d.nStart + 4;
        PlatInjectFault(static_cast<uint32_t>(d.nDisk), nAt, 1, PlatFaultWriteError);
        EXPECT_EQ(RewriteNtfsBootCode(m_op, PartOf(d)), 0);
        PlatClearFaults();
        const auto after = Regions(d);
        EXPECT_EQ(after[0], r.bFirstAndBackupNew ? want[0] : before[0]);
        EXPECT_EQ(after[2], r.bFirstAndBackupNew ? want[2] : before[2]);
        EXPECT_EQ(after[1], before[1]);
    }
}

// Delete, clear and wipe executors end to end on image disks: queued through
// the operation object, executed, and read back. Tables are judged by sfdisk
// and sgdisk in the linux build and by our own reader in both; wiped ranges
// by reading every sector back.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "sectortest.h"
#include "ondisk/mbrformat.h"
#include "engine/apply/optexec.h"
#include "engine/exec/wipemethod.h"
#ifndef _WIN32
#include "toolrun.h"
#endif

using namespace sectortest;

namespace {

// Runs queued delete, clear and wipe operations on 512-byte-sector image disks and judges the
// result by what is on the disk afterwards. A test builds an image, calls Load so that m_op knows
// the layout, queues one operation, and hands that record to its executor through Run. Result
// codes arrive in m_progress, and the helpers read back partitions, table bytes and data. Failure
// tests snapshot the table first, inject a write fault before Run and clear it before reading
// back. The three partitions abut: 2048 + 20000 = 22048, and the last ends at sector 62047,
// leaving free space behind it.
constexpr int64_t P1 = 2048, P2 = 22048, P3 = 42048, PSIZE = 20000, DISK = 100000;

// One partition line of an sfdisk dump. The type stays text because it is a hex id such as 83 on
// an MBR disk but a GUID on a GPT disk.
struct ToolPart {
    int64_t nStart, nSize;
    std::string strType;
};


// Fixture for the executors in this group. Tests that build several images empty m_vecDisks in
// between, so that a new image does not join the disks of the round before.
class DeleteWipe : public ExecFixture {
protected:
    // Three partitions: two NTFS, one Linux (0x83), on an MBR or GPT disk.
    int32_t ThreeParts(bool bGpt, const std::string& strOptions = std::string())
    {
        int32_t nDisk = NewImage(512, DISK, strOptions);
        if (bGpt) {
            const char* pszData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
            // GPT entries take an inclusive last sector, so the first partition runs from 2048 to
            // 2048 + 20000 - 1 = 22047. The MBR branch takes a length instead, 20000.
            zxtest::WriteGpt(PathOf(nDisk), 512, DISK,
                             {{pszData, P1, P1 + PSIZE - 1, "a"},
                              {pszData, P2, P2 + PSIZE - 1, "b"},
                              {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", P3, P3 + PSIZE - 1, "c"}},
                             "11111111-2222-3333-4444-555555555555");
        } else {
            WriteSectors(nDisk, 0,
                         zxtest::MakeMbrSector(512, {{0x80, 0x07, P1, PSIZE}, {0, 0x07, P2, PSIZE}, {0, 0x83, P3, PSIZE}},
                                               true, 0x0BADF00D));
        }
        // NTFS counts one sector less than its partition, because the last one is kept for the
        // backup boot sector: 19999 here. The third partition has a Linux type and gets no boot
        // sector.
        zxtest::WriteNtfsBootSector(PathOf(nDisk), 512, P1, PSIZE - 1);
        zxtest::WriteNtfsBootSector(PathOf(nDisk), 512, P2, PSIZE - 1);
        // Recognisable data inside every partition.
        for (int64_t p : {P1, P2, P3})
            WriteSectors(nDisk, p + 100, Numbered(50 * 512, static_cast<uint32_t>(p)));
        return nDisk;
    }
    // Gives the record itself, not a copy, so a test can still change Param between queueing and
    // Run. It dereferences without a check: something must have been queued since the last Load.
    OperationRecord& Queued() { return *m_op.GetLastRecord(); }

    // Starts of the partitions our reader finds on the disk now.
    std::vector<int64_t> Reread(int32_t nDisk)
    {
        // Loading again makes the list come from the disk, not from the layout that queueing has
        // already changed in memory. Entries of type 0 are free space and are left out.
        Load();
        std::vector<int64_t> vec;
        for (const auto& [nStart, nTotal, nType] : opttest::Layout(Last(), nDisk))
            if (nType != 0)
                vec.push_back(nStart);
        return vec;
    }

    // What the outside tools say: the partitions, and whether a GPT is sound.
    // bVerify: the GPT is ours (the fixture writes no backup copy).
    std::vector<ToolPart> Tools(int32_t nDisk, bool bGpt, bool bVerify)
    {
        // Stays empty under Windows, where the outside tools cannot be run; ExpectParts then
        // relies on our own reader.
        std::vector<ToolPart> vec;
#ifndef _WIN32
        const std::string strPath = zxtest::ShellQuote(PathOf(nDisk).string());
        std::string strDump = zxtest::RunTool("sfdisk -d " + strPath).strOut;
        std::istringstream in(strDump);
        std::string strLine;
        // Matches the partition lines of the dump, whose device names end in "img" and a number.
        // The type group takes hex digits and dashes, so it fits both MBR ids and GUIDs.
        std::regex re("img[0-9]+ : start=\\s*([0-9]+), size=\\s*([0-9]+), type=([0-9A-Fa-f-]+)");
        while (std::getline(in, strLine)) {
            std::smatch m;
            if (std::regex_search(strLine, m, re))
                vec.push_back({std::stoll(m[1]), std::stoll(m[2]), m[3]});
        }
        if (bGpt && bVerify) {
            std::string strVerify = zxtest::RunTool("sgdisk -v " + strPath).strOut;
            EXPECT_NE(strVerify.find("No problems found"), std::string::npos) << strVerify;
            }
        // The GPT label is required even with no partitions left. A non-GPT disk without
        // partitions gets no label check, since its sector 0 may be all zeros and then carries no
        // label at all.
        if (bGpt) {
            EXPECT_NE(strDump.find("label: gpt"), std::string::npos) << strDump;
        } else if (!vec.empty()) {
            EXPECT_NE(strDump.find("label: dos"), std::string::npos) << strDump;
        }
#else
        (void)nDisk;
        (void)bGpt;
        (void)bVerify;
#endif
        return vec;
    }
    static std::vector<int64_t> Starts(const std::vector<ToolPart>& vec)
    {
        std::vector<int64_t> v;
        for (const ToolPart& p : vec)
            v.push_back(p.nStart);
        return v;
    }
    // Tools see exactly these starts (linux) and so does our reader (both).
    void ExpectParts(int32_t nDisk, bool bGpt, const std::vector<int64_t>& vecStarts, bool bVerify = true)
    {
#ifndef _WIN32
        EXPECT_EQ(Starts(Tools(nDisk, bGpt, bVerify)), vecStarts);
#else
        (void)bGpt;
        (void)bVerify;
#endif
        // The vectors are compared in order, so the expected starts are listed as the table holds
        // them. This call also reloads the disks, so queue the next operation after it, not
        // before.
        EXPECT_EQ(Reread(nDisk), vecStarts);
    }
    bool AllZero(int32_t nDisk, int64_t nStart, int64_t nCount)
    {
        // all_of is true for an empty range, so the answer means something only when sectors were
        // really read.
        std::vector<uint8_t> v = ReadSectors(nDisk, nStart, nCount);
        return std::all_of(v.begin(), v.end(), [](uint8_t b) { return b == 0; });
    }
    // Sector 0 and the GPT areas: what "the table" is on disk.
    std::vector<uint8_t> TableBytes(int32_t nDisk)
    {
        // 34 sectors are the MBR, the GPT header and 32 sectors of entries (128 entries of 128
        // bytes). The backup at the end has no MBR, hence 33, starting at 100000 - 33 = 99967.
        std::vector<uint8_t> v = ReadSectors(nDisk, 0, 34);
        std::vector<uint8_t> back = ReadSectors(nDisk, DISK - 33, 33);
        v.insert(v.end(), back.begin(), back.end());
        return v;
    }
    void ExpectDataIntact(int32_t nDisk, int64_t nPart)
    {
        // The start sector feeds Numbered here just as in ThreeParts, so this fits only partitions
        // made there. Comparing inside EXPECT_TRUE keeps gtest from printing the byte vectors on a
        // mismatch.
        EXPECT_TRUE(ReadSectors(nDisk, nPart + 100, 50) == Numbered(50 * 512, static_cast<uint32_t>(nPart)))
            << "data of the partition at " << nPart;
    }
};

TEST_F(DeleteWipe, DeleteRemovesTheEntryAndEraseLeavesNoBootSector)
{
    for (bool bGpt : {false, true}) {
        for (int bErase : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "gpt " << bGpt << " erase " << bErase);
            m_vecDisks.clear();
            int32_t nDisk = ThreeParts(bGpt);
            Load();
            ASSERT_EQ(m_op.Delete(nDisk, P2, bErase, 0, 0), 1);
            // Run gets the function directly, so the lookup from operation code to executor needs
            // a check of its own.
            ASSERT_EQ(GetExecutor(Opt_DeletePart), &_DeletePart);
            ASSERT_EQ(Run(_DeletePart, Queued()), 1);
            EXPECT_EQ(m_progress.GetErrorCode(), 0);
            ExpectParts(nDisk, bGpt, {P1, P3});
            if (bErase) {
                // Covers sectors 22048 to 42046; the partition's last sector, 42047, is outside
                // this check.
                EXPECT_TRUE(AllZero(nDisk, P2, PSIZE - 1));
            } else {
                // Without erase the delete touches the table only, so the NTFS name at byte 3 of
                // the boot sector must still be there.
                std::vector<uint8_t> vbr = ReadSectors(nDisk, P2, 1);
                EXPECT_EQ(std::string(vbr.begin() + 3, vbr.begin() + 7), "NTFS");
            }
            ExpectDataIntact(nDisk, P1);
            ExpectDataIntact(nDisk, P3);
            EXPECT_EQ(m_progress.m_strLastStatus, L" ");
        }
    }
}

TEST_F(DeleteWipe, FailedWriteStopsTheDeleteAndKeepsTheTable)
{
    // Each row names the sector whose write fails and the code expected. P2 + 9000 = 31048 lies
    // inside the partition being erased and gives 34. Sector 0 (MBR) and sector 99967 (start of
    // the backup GPT area) belong to the table and give 6.
    struct Row {
        bool bGpt;
        int bErase;
        int64_t nFault;
        int nCode;
    };
    // A failing erase write stops before the table; a failing table write
    // leaves the table.
    const Row rows[] = {
        {false, 1, P2 + 9000, 34}, {true, 1, P2 + 9000, 34}, {false, 0, 0, 6}, {true, 0, DISK - 33, 6}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "gpt " << r.bGpt << " fault " << r.nFault);
        m_vecDisks.clear();
        int32_t nDisk = ThreeParts(r.bGpt);
        Load();
        std::vector<uint8_t> before = TableBytes(nDisk);
        ASSERT_EQ(m_op.Delete(nDisk, P2, r.bErase, 0, 0), 1);
        PlatInjectFault(static_cast<uint32_t>(nDisk), r.nFault, 1, PlatFaultWriteError);
        EXPECT_EQ(Run(_DeletePart, Queued()), 0);
        EXPECT_EQ(m_progress.GetErrorCode(), r.nCode);
        PlatClearFaults();
        // For the GPT table fault this also shows that the primary copy at the front did not
        // change although it was the backup area that failed.
        EXPECT_TRUE(TableBytes(nDisk) == before);
        // No sgdisk verification here: the table is still the fixture's own, which has no backup
        // copy.
        ExpectParts(nDisk, r.bGpt, {P1, P2, P3}, false);
    }
}

TEST_F(DeleteWipe, CancelledEraseKeepsThePartition)
{
    int32_t nDisk = NewImage(512, 60000);
    WriteSectors(nDisk, 0, zxtest::MakeMbrSector(512, {{0, 0x07, 2048, 40000}}, true, 0x1234));
    zxtest::WriteNtfsBootSector(PathOf(nDisk), 512, 2048, 39999);
    Load();
    ASSERT_EQ(m_op.Delete(nDisk, 2048, 1, 0, 0), 1);
    // Zero asks for the abort at the first opportunity. The erase comes before the table write, so
    // the partition must still be listed after code 23.
    m_progress.m_nAbortAfter = 0;
    EXPECT_EQ(Run(_DeletePart, Queued()), 0);
    EXPECT_EQ(m_progress.GetErrorCode(), 23);
    ExpectParts(nDisk, false, {2048});
}

TEST_F(DeleteWipe, ClearDiskWithoutEraseOnlyWritesTheEmptyTable)
{
    for (bool bGpt : {false, true}) {
        SCOPED_TRACE(bGpt);
        m_vecDisks.clear();
        int32_t nDisk = ThreeParts(bGpt);
        Load();
        ASSERT_EQ(m_op.ClearDiskEx(Wipe_Zeros, nDisk, 0, 1), 1);
        ASSERT_EQ(Run(_ClearDisk, Queued()), 1);
        // A cleared GPT disk stays GPT. With verification left on, the empty table must also have
        // a sound header and backup copy.
        ExpectParts(nDisk, bGpt, {});
        for (int64_t p : {P1, P2, P3})
            ExpectDataIntact(nDisk, p);
    }
}

TEST_F(DeleteWipe, ClearDiskWithEraseWipesEverySector)
{
    struct Row {
        int32_t nMethod;
        bool bGpt;
    };
    for (const Row& r : {Row{Wipe_Zeros, false}, Row{Wipe_Random, true}}) {
        SCOPED_TRACE(r.nMethod);
        m_vecDisks.clear();
        int32_t nDisk = ThreeParts(r.bGpt);
        Load();
        ASSERT_EQ(m_op.ClearDiskEx(r.nMethod, nDisk, 1, 1), 1);
        ASSERT_EQ(Run(_ClearDisk, Queued()), 1);
        EXPECT_EQ(m_progress.GetErrorCode(), 0);
        std::vector<uint8_t> all = ReadSectors(nDisk, 0, DISK);
        if (r.nMethod == Wipe_Zeros) {
            EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](uint8_t b) { return b == 0; }));
        } else {
            EXPECT_TRUE(AllZero(nDisk, 0, 1));
            // Random bytes are zero about once in 256, so some 200,000 of the 51.2 million are
            // expected. The limit of 1/64, about 800,000, leaves room for chance yet catches a
            // large unwiped or zeroed area. Sector 0 is skipped because it is all zeros.
            size_t nZero = static_cast<size_t>(std::count(all.begin() + 512, all.end(), 0));
            EXPECT_LT(nZero, all.size() / 64);
        }
        // False even for the disk that began as GPT, since the wipe removes the GPT as well.
        ExpectParts(nDisk, false, {});
    }
}

TEST_F(DeleteWipe, ClearDiskTableFailureKeepsTheTable)
{
    int32_t nDisk = ThreeParts(false);
    Load();
    std::vector<uint8_t> before = TableBytes(nDisk);
    ASSERT_EQ(m_op.ClearDiskEx(Wipe_Zeros, nDisk, 1, 1), 1);
    // Erase is requested, yet the data must survive: clearing writes the table before it wipes,
    // the reverse of the order in a delete with erase.
    PlatInjectFault(static_cast<uint32_t>(nDisk), 0, 1, PlatFaultWriteError);
    EXPECT_EQ(Run(_ClearDisk, Queued()), 0);
    EXPECT_EQ(m_progress.GetErrorCode(), 6);
    PlatClearFaults();
    EXPECT_TRUE(TableBytes(nDisk) == before);
    for (int64_t p : {P1, P2, P3})
        ExpectDataIntact(nDisk, p);
}

TEST_F(DeleteWipe, WipeSpaceOverwritesTheRegionOnly)
{
    int32_t nDisk = NewImage(512, 60000);
    WriteSectors(nDisk, 0, zxtest::MakeMbrSector(512, {{0, 0x83, 2048, 20000}}, true, 0x1234));
    WriteSectors(nDisk, 2048 + 100, Numbered(50 * 512, 1));
    std::vector<uint8_t> fill(38000 * 512, 0x5A);
    WriteSectors(nDisk, 22048, fill);
    Load();
    // The free region after the partition.
    int64_t nFree = -1, nFreeSize = 0;
    for (const auto& [nStart, nTotal, nType] : opttest::Layout(Last(), nDisk))
        if (nType == 0 && nStart >= 22048) {
            nFree = nStart;
            nFreeSize = nTotal;
        }
    ASSERT_EQ(nFree, 22048);
    std::vector<uint8_t> before = TableBytes(nDisk);
    ASSERT_EQ(m_op.WipeSpaceEx(Wipe_DoD, nDisk, nFree, 1, 0), 1);
    ASSERT_EQ(Run(_WipeSpace, Queued()), 1);
    // DoD ends with random data; the region's first sector is zeros and 55 AA.
    std::vector<uint8_t> v = ReadSectors(nDisk, nFree + 1, nFreeSize - 1);
    // Leftover 0x5A would mean the fill was not overwritten, and many zeros that the last pass was
    // not random. Either value is expected in about 1/256 of the bytes, well below the 1/64 limit.
    EXPECT_LT(static_cast<size_t>(std::count(v.begin(), v.end(), 0x5A)), v.size() / 64);
    EXPECT_LT(static_cast<size_t>(std::count(v.begin(), v.end(), 0)), v.size() / 64);
    EXPECT_TRUE(TableBytes(nDisk) == before);
    std::vector<uint8_t> vdata = ReadSectors(nDisk, 2048 + 100, 50);
    EXPECT_TRUE(vdata == Numbered(50 * 512, 1));
    ExpectParts(nDisk, false, {2048});
}

TEST_F(DeleteWipe, WipeSpaceFromSectorZeroStartsAt2048)
{
    int32_t nDisk = NewImage(512, 30000);
    // The fill covers sector 0 too, so there is no 55 AA signature and no table, and the whole
    // disk is reported as free space.
    std::vector<uint8_t> fill(30000 * 512, 0x5A);
    WriteSectors(nDisk, 0, fill);
    Load();
    std::vector<std::tuple<int64_t, int64_t, int>> layout = opttest::Layout(Last(), nDisk);
    ASSERT_FALSE(layout.empty());
    int64_t nStart = std::get<0>(layout.front());
    int64_t nEnd = nStart + std::get<1>(layout.front());
    // The case depends on a region that begins in the first track. The wipe must then skip ahead
    // to 2048 and leave the sectors before it as they were.
    ASSERT_LT(nStart, 63);
    ASSERT_EQ(m_op.WipeSpaceEx(Wipe_Zeros, nDisk, nStart, 1, 0), 1);
    ASSERT_EQ(Run(_WipeSpace, Queued()), 1);
    std::vector<uint8_t> head = ReadSectors(nDisk, 0, 2048);
    EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](uint8_t b) { return b == 0x5A; }));
    EXPECT_TRUE(AllZero(nDisk, 2048, nEnd - 2048));
}

TEST_F(DeleteWipe, WipeOnePartitionKeepsTheOthers)
{
    for (bool bGpt : {false, true}) {
        SCOPED_TRACE(bGpt);
        m_vecDisks.clear();
        int32_t nDisk = ThreeParts(bGpt);
        Load();
        ASSERT_EQ(m_op.Wipe(nDisk, P2, 1), 1);
        // Wipe is given no method, so the test puts one into the queued record before it runs.
        Queued().Param = Wipe_Gutmann;
        ASSERT_EQ(GetExecutor(Opt_WipeDisk), &_WipeDisk);
        ASSERT_EQ(Run(_WipeDisk, Queued()), 1);
        EXPECT_EQ(m_progress.GetErrorCode(), 0);
        ExpectParts(nDisk, bGpt, {P1, P3});
        ExpectDataIntact(nDisk, P1);
        ExpectDataIntact(nDisk, P3);
        // Gutmann's last pass is random; its first sector zeros and 55 AA.
        std::vector<uint8_t> vbr = ReadSectors(nDisk, P2, 1);
        // Leaves out the last two bytes, which hold the 55 AA signature.
        EXPECT_EQ(std::count(vbr.begin(), vbr.begin() + 510, 0), 510);
        std::vector<uint8_t> v = ReadSectors(nDisk, P2 + 1, PSIZE - 1);
        EXPECT_LT(static_cast<size_t>(std::count(v.begin(), v.end(), 0)), v.size() / 64);
    }
}

TEST_F(DeleteWipe, WipeWholeDiskAndItsFailures)
{
    int32_t nDisk = ThreeParts(false);
    Load();
    // Start 0 selects the whole disk instead of one partition, so the table is wiped along with
    // the data.
    ASSERT_EQ(m_op.WipeEx(Wipe_Zeros, nDisk, 0, 1), 1);
    ASSERT_EQ(Run(_WipeDisk, Queued()), 1);
    EXPECT_TRUE(AllZero(nDisk, 0, DISK));

    // A failing table write stops before anything is wiped.
    m_vecDisks.clear();
    nDisk = ThreeParts(false);
    Load();
    std::vector<uint8_t> before = TableBytes(nDisk);
    ASSERT_EQ(m_op.Wipe(nDisk, P2, 1), 1);
    Queued().Param = Wipe_Zeros;
    PlatInjectFault(static_cast<uint32_t>(nDisk), 0, 1, PlatFaultWriteError);
    EXPECT_EQ(Run(_WipeDisk, Queued()), 0);
    EXPECT_EQ(m_progress.GetErrorCode(), 6);
    PlatClearFaults();
    EXPECT_TRUE(TableBytes(nDisk) == before);
    ExpectDataIntact(nDisk, P2);

    // Loads the unchanged table afresh, so the next wipe is queued against what is on the disk and
    // not against the layout left by the failed run.
    Load();
    // A failing wipe write ends with its code; an unknown method writes nothing.
    ASSERT_EQ(m_op.Wipe(nDisk, P3, 1), 1);
    Queued().Param = Wipe_Random;
    // P3 + 5000 = 47048 is inside the partition, so the table write succeeds and the fault hits
    // the wipe itself: code 34 instead of 6.
    PlatInjectFault(static_cast<uint32_t>(nDisk), P3 + 5000, 1, PlatFaultWriteError);
    EXPECT_EQ(Run(_WipeDisk, Queued()), 0);
    EXPECT_EQ(m_progress.GetErrorCode(), 34);
    PlatClearFaults();

    Load();
    ASSERT_EQ(m_op.Wipe(nDisk, P1, 1), 1);
    // Written straight into the record, so it is _WipeDisk that has to refuse the method, with
    // code 32 and the partition's data untouched.
    Queued().Param = 7;
    EXPECT_EQ(Run(_WipeDisk, Queued()), 0);
    EXPECT_EQ(m_progress.GetErrorCode(), 32);
    ExpectDataIntact(nDisk, P1);
}

}  // namespace

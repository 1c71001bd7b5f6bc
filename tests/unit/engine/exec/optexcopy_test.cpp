// The partition-copy request and executor on image disks: requests that are
// placed or refused, a partition without a file-system engine copied sector
// by sector to another disk, and failed writes, a cut and a failed table
// write. A copy either ends with the data and the table entry on the target,
// or fails with its code, the source byte for byte as it was and no entry on
// the target pointing at half-copied data.
#include <gtest/gtest.h>

#include <cstring>

#include "exectest.h"

using namespace exectest;
using layouttest::WriteMbrLayout;

namespace {

constexpr int64_t kStart = 2048;
constexpr int64_t kCount = 40000;
constexpr int64_t kNeighbour = 100000;
constexpr int64_t kTarget = 4096;

std::string LogText(const zxtest::LogCapture& log)
{
    std::string str;
    for (const std::string& strLine : log.Lines())
        str += strLine + "\n";
    return str;
}

DiskCopyPartItem Item(int32_t nDest, int64_t nDestStart, int64_t nSectors)
{
    return CopyItem(0, kStart, nDest, nDestStart, nSectors);
}

class ExecCopy : public ExecFixture {
protected:
    void SetUp() override
    {
        m_src = NewImage(200000);
        WriteMbrLayout(m_src, 512, {{0, 0xDA, uint32_t(kStart), uint32_t(kCount)}, {0, 0xDA, uint32_t(kNeighbour), 40000}},
                       {});
        m_data.resize(static_cast<size_t>(kCount) * 512);
        uint32_t x = 4242;
        for (uint8_t& b : m_data) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 16);
        }
        zxtest::WriteAt(m_src, kStart * 512, m_data.data(), m_data.size());
        m_dst = NewImage(200000);
        WriteMbrLayout(m_dst, 512, {}, {}, 0x55667788);
        Load();
        m_srcBefore = Whole(m_src);
    }
    std::vector<uint8_t> Whole(const std::filesystem::path& path)
    {
        return zxtest::ReadAt(path, 0, static_cast<size_t>(std::filesystem::file_size(path)));
    }
    std::filesystem::path m_src, m_dst;
    std::vector<uint8_t> m_data, m_srcBefore;
};

TEST_F(ExecCopy, SectorCopyToAnotherDisk)
{
    DiskCopyPartItem it = Item(1, kTarget, kCount);
    IPart* pNew = nullptr;
    ASSERT_EQ(m_op.CopyPartition(&it, &pNew), 1) << LogText(m_log);
    ASSERT_NE(pNew, nullptr);
    const OperationRecord* pRec = m_op.GetLastRecord();
    EXPECT_EQ(pRec->Type, Opt_PartCopy);
    EXPECT_EQ(pRec->DiskIndex, 0);
    EXPECT_EQ(pRec->DestDiskIndex, 1);
    EXPECT_EQ(pRec->StartSector, kStart);
    EXPECT_EQ(pRec->NewStartSector, kTarget);
    EXPECT_NE(pRec->Param, 0u);
    ExpectInStep();

    ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode() << "\n" << LogText(m_log);
    EXPECT_TRUE(zxtest::ReadAt(m_dst, kTarget * 512, m_data.size()) == m_data);
    IPart* p = DiskPart(1, kTarget);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetEntryTotalSector(), kCount);
    EXPECT_EQ(p->GetSystemId(), 0xDA);
    EXPECT_TRUE(Whole(m_src) == m_srcBefore);
}

// Refused requests queue nothing and leave the layout as it was; the ones a
// user can act on say why.
TEST_F(ExecCopy, RefusedRequests)
{
    struct Case {
        const char* pszName;
        int32_t nDest;
        int64_t nDestStart, nSectors;
        int bMigrate, bSystem, bSbs, bToGpt;
        const wchar_t* pszWhy;  // part of the last text; null: none asked for
    } cases[] = {
        {"a migration", 1, kTarget, kCount, 1, 0, 0, 0, L"boot repair"},
        {"the system partition", 1, kTarget, kCount, 0, 1, 0, 0, L"boot repair"},
        {"past the disk's end", 1, 190000, kCount, 0, 0, 0, 0, L"free region"},
        {"over the neighbour", 0, 60000, 50000, 0, 0, 0, 0, L"free region"},
        {"onto the source", 0, kStart + 100, kCount, 0, 0, 0, 0, L"free region"},
        {"sector copy into less", 1, kTarget, kCount - 1, 0, 0, 1, 0, L"free region"},
        {"to GPT on an MBR disk", 1, kTarget, kCount, 0, 0, 0, 1, L"GPT"},
        {"no such disk", 7, kTarget, kCount, 0, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        for (IDiskMgr* pSnap : Snapshots())
            FindPart(pSnap, 0, kStart)->SetSystem(c.bSystem);
        DiskCopyPartItem it = Item(c.nDest, c.nDestStart, c.nSectors);
        it.bMigrate = c.bMigrate;
        it.bSectorBySector = c.bSbs;
        it.bDestToGpt = c.bToGpt;
        EXPECT_EQ(m_op.CopyPartition(&it), 0);
        EXPECT_EQ(m_op.GetCount(), 0);
        EXPECT_EQ(Snapshots().size(), 1u);
        if (c.pszWhy) {
            EXPECT_NE(std::wstring(m_op.GetLastText()).find(c.pszWhy), std::wstring::npos) << m_op.GetLastText();
        }
    }
}

TEST_F(ExecCopy, DifferentSectorSizesAreRefused)
{
    auto path = NewImage(50000, 4096);
    WriteMbrLayout(path, 4096, {}, {});
    Load();
    DiskCopyPartItem it = Item(2, 256, kCount / 8);
    it.bSectorBySector = 1;
    EXPECT_EQ(m_op.CopyPartition(&it), 0);
    EXPECT_NE(std::wstring(m_op.GetLastText()).find(L"sector size"), std::wstring::npos);
}

// Stopped copies: the code, the source whole, no entry on the target.
TEST_F(ExecCopy, StoppedCopyLeavesSourceAndTargetTable)
{
    struct Stop {
        const char* pszName;
        int64_t nFaultAt;  // target sector of a failing write; -1: a cut after nCut writes
        uint64_t nCut;
    } stops[] = {
        {"first target write fails", kTarget, 0},
        {"a late target write fails", kTarget + kCount - 10, 0},
        {"cut", -1, 1},
    };
    const std::vector<uint8_t> dstBefore = Whole(m_dst);
    for (const Stop& s : stops) {
        SCOPED_TRACE(s.pszName);
        while (m_op.GetCount())
            m_op.Undo();
        PlatClearFaults();
        DiskCopyPartItem it = Item(1, kTarget, kCount);
        ASSERT_EQ(m_op.CopyPartition(&it), 1);
        if (s.nFaultAt >= 0)
            PlatInjectFault(1, s.nFaultAt, 1, PlatFaultWriteError);
        else
            PlatInjectCut(s.nCut);
        EXPECT_EQ(RunFrom(), 0);
        EXPECT_EQ(ErrorCode(), 34);
        PlatClearFaults();
        EXPECT_TRUE(Whole(m_src) == m_srcBefore);
        EXPECT_EQ(DiskPart(1, kTarget), nullptr);
        // The table sector of the target is as it was.
        EXPECT_TRUE(zxtest::ReadAt(m_dst, 0, 512) == std::vector<uint8_t>(dstBefore.begin(), dstBefore.begin() + 512));
    }
}

TEST_F(ExecCopy, FailedTableWriteIsError6)
{
    DiskCopyPartItem it = Item(1, kTarget, kCount);
    ASSERT_EQ(m_op.CopyPartition(&it), 1);
    PlatInjectIoctlFault(1, IOCTL_DISK_SET_DRIVE_LAYOUT);
    PlatInjectIoctlFault(1, IOCTL_DISK_SET_DRIVE_LAYOUT_EX);
    EXPECT_EQ(RunFrom(), 0);
    EXPECT_EQ(ErrorCode(), 6);
    EXPECT_EQ(m_log.Count("Failed to UpdatePartTable."), 1u);
    EXPECT_TRUE(Whole(m_src) == m_srcBefore);
}

} // namespace

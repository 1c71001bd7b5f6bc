// The whole-disk requests: aligning a disk's partitions and quick
// partitioning a disk, as the queue plans them.
#include <gtest/gtest.h>

#include "ondisk/gptformat.h"
#include "opttest.h"

using namespace opttest;
using layouttest::WriteMbrLayout;

namespace {

// Disk 0: MBR; an NTFS partition at 63, a FAT16 partition and an ext4
// partition behind it, none of them on a 2048-sector boundary.
class OptAlign : public OptFixture {
protected:
    void SetUp() override
    {
        auto p0 = NewImage(200 * C);
        WriteMbrLayout(p0, 512,
                       {{0, 0x07, 63, uint32_t(64 * C - 63)},
                        {1, 0x06, uint32_t(64 * C), uint32_t(10 * C)},
                        {2, 0x83, uint32_t(74 * C), uint32_t(10 * C)}},
                       {});
        NewImage(100000);
        Load();
        Facts(63, FSys_Ntfs, 1000);
        Facts(64 * C, FSys_Fat16, 1000);
        Facts(74 * C, FSys_Ext4, 1000);
    }
    void Facts(int64_t nStart, int32_t nFs, int64_t nUsed)
    {
        for (IDiskMgr* p : Snapshots()) {
            IPart* pPart = FindPart(p, 0, nStart);
            ASSERT_NE(pPart, nullptr);
            pPart->SetFileSystem(nFs);
            pPart->SetUsedSector(nUsed);
            pPart->SetClusterSectors(8);
        }
    }
};

TEST_F(OptAlign, NtfsMovesTo2048AndShrinksOthersStay)
{
    const auto before = Layout(Last(), 0);
    ASSERT_EQ(m_op.AlignDisk(0, 2048, 0), 1);
    const OperationRecord* pRec = m_op.GetLastRecord();
    EXPECT_EQ(pRec->Type, Opt_AlignDisk);
    EXPECT_EQ(pRec->DiskIndex, 0);
    EXPECT_EQ(pRec->DestDiskIndex, 0);
    EXPECT_EQ(pRec->StartSector, 0);
    EXPECT_EQ(pRec->Value, 2048);
    EXPECT_EQ(pRec->SubKind, 1);
    EXPECT_EQ(FindPart(Last(), 0, 63), nullptr);
    IPart* p = FindPart(Last(), 0, 2048);
    IPart* q = FindPart(First(), 0, 63);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetTotalSector(), q->GetTotalSector() - 1985);
    EXPECT_EQ(p->GetEntryTotalSector(), q->GetEntryTotalSector() - 1985);
    EXPECT_EQ(p->GetRelativeSector(), 2048);
    // FAT16 and ext keep their places.
    for (int64_t nStart : {64 * C, 74 * C}) {
        IPart* r = FindPart(Last(), 0, nStart);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->GetEntryTotalSector(), 10 * C);
    }
    EXPECT_EQ(std::wstring(m_op.GetLastText()), L"Align all partitions on disk 0");
    ExpectInStep();
    // Undone, nothing of it stays behind.
    ASSERT_EQ(m_op.Undo(), 1);
    EXPECT_EQ(m_op.GetCount(), 0);
    EXPECT_EQ(Layout(Last(), 0), before);
}

// The all-partitions form plans the moves too: its executor aligns what the
// plan moved, so a record without them would only fail when the queue runs.
TEST_F(OptAlign, AllAlignPlansEveryMove)
{
    ASSERT_EQ(m_op.AlignDisk(0, 2048, 1), 1);
    EXPECT_EQ(m_op.GetLastRecord()->SubKind, 1);
    EXPECT_EQ(m_op.GetLastRecord()->Param, 1u);
    EXPECT_EQ(FindPart(Last(), 0, 63), nullptr);
    ASSERT_NE(FindPart(Last(), 0, 2048), nullptr);
    EXPECT_EQ(FindPart(Last(), 0, 64 * C)->GetEntryTotalSector(), 10 * C);
    ASSERT_EQ(m_op.Undo(), 1);
    // A disk whose FAT32 and NTFS partitions are aligned has nothing to move
    // in either form.
    EXPECT_EQ(m_op.AlignDisk(0, 63, 1), 0);
    EXPECT_EQ(m_op.GetLastRefusal(), Refusal_NothingToAlign);
    EXPECT_EQ(m_op.GetCount(), 0);
}

TEST_F(OptAlign, Refusals)
{
    // Disk 1 holds only free space.
    EXPECT_EQ(m_op.AlignDisk(1, 2048, 0), 0);
    EXPECT_EQ(m_op.GetLastRefusal(), Refusal_NotAlignable);
    // Every FAT32 or NTFS partition is aligned already.
    EXPECT_EQ(m_op.AlignDisk(0, 63, 0), 0);
    EXPECT_EQ(m_op.GetLastRefusal(), Refusal_NothingToAlign);
    EXPECT_EQ(std::wstring(m_op.GetLastText()), QueueRefusalText(Refusal_NothingToAlign));
    // The running Windows would lose its boot store's places.
    for (IDiskMgr* s : Snapshots())
        FindPart(s, 0, 63)->SetBoot(1);
    EXPECT_EQ(m_op.AlignDisk(0, 2048, 0), 0);
    EXPECT_NE(m_op.GetLastRefusal(), Refusal_None);
    EXPECT_EQ(m_log.Count("Alignment disk operation to fail."), 3u);
    EXPECT_EQ(m_op.GetCount(), 0);
    ExpectInStep();
}

NewPartParam Planned(int64_t nStart, int64_t nSectors, int32_t nFs, wchar_t chLetter = L'*')
{
    NewPartParam n{};
    n.nStartSector = nStart;
    n.nSectors = nSectors;
    n.nFileSystem = nFs;
    n.bPrimary = 1;
    n.chLetter = chLetter;
    return n;
}

class OptQuick : public OptFixture {};

// The EFI system and reserved partitions in front of a GPT disk's list: at
// 2048 with the SSD flag on 512-byte sectors, at the track otherwise. A
// planned partition too small for its file system is refused.
TEST_F(OptQuick, GptGetsEfiAndReservedPartitions)
{
    struct Row {
        uint32_t nBps;
        int32_t bSsd;
        int64_t nEspStart, nEsp, nMsr;
    };
    const Row rows[] = {
        {512, 1, 2048, 202752, 262144},
        {512, 0, 63, 202752, 262144},
        // 99 MiB of 4096-byte sectors are too few clusters for FAT32: the
        // smallest FAT32 volume our formatter lays, in whole MiB (257 MiB).
        // A track of 4096-byte sectors spans the bytes of a classic one:
        // 8 sectors.
        {4096, 1, 8, 65792, 32768},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.nBps);
        SCOPED_TRACE(r.bSsd);
        // A fresh disk 0 in place of the last row's.
        m_pMgr.reset();
        m_pList.reset();
        m_vecPaths.clear();
        const int64_t nSectors = r.nBps == 512 ? 4194304 : 524288;
        NewImage(static_cast<uint64_t>(nSectors), r.nBps);
        Load();

        const int64_t nFirst = ((r.nEspStart + r.nEsp + r.nMsr + 2047) / 2048) * 2048;
        const NewPartParam list[] = {Planned(nFirst, nSectors / 4, FSys_Ntfs, L'X'),
                                     Planned(nFirst + nSectors / 4 + 2048, nSectors / 4, FSys_Fat32)};
        ASSERT_EQ(m_op.QuickPartition(0, list, 2, r.bSsd, 0, 1, 0), 1);
        const OperationRecord* pRec = m_op.GetLastRecord();
        EXPECT_EQ(pRec->Type, Opt_QuickPart);
        EXPECT_EQ(pRec->StartSector, r.bSsd);
        EXPECT_EQ(pRec->NewStartSector, 0);
        EXPECT_EQ(pRec->Value, 1);
        EXPECT_EQ(pRec->LockId, 2);
        IPart* pEsp = FindPart(Last(), 0, r.nEspStart);
        ASSERT_NE(pEsp, nullptr);
        EXPECT_EQ(pEsp->GetTotalSector(), r.nEsp);
        EXPECT_EQ(pEsp->GetFileSystem(), FSys_Fat32);
        EXPECT_EQ(pEsp->GetGptEntry()->nKind, GptKind_Efi);
        IPart* pMsr = FindPart(Last(), 0, r.nEspStart + r.nEsp);
        ASSERT_NE(pMsr, nullptr);
        EXPECT_EQ(pMsr->GetTotalSector(), r.nMsr);
        EXPECT_EQ(pMsr->GetGptEntry()->nKind, GptKind_Msr);
        EXPECT_NE(FindPart(Last(), 0, nFirst), nullptr);
        EXPECT_TRUE(FindDisk(Last(), 0)->IsGpt());
        while (m_op.GetCount())
            m_op.Undo();
    }
    const NewPartParam tiny[] = {Planned(2048, 4096, FSys_Fat32)};
    EXPECT_EQ(m_op.QuickPartition(0, tiny, 1, 1, 1, 0, 0), 0);
    EXPECT_EQ(m_log.Count("is too small for its file system."), 1u);
}

// Quick partitioning starts from the disk as read: what is queued for the
// disk is not in the new layout. An MBR list gets no partitions in front,
// and a list whose entries overlap is refused.
TEST_F(OptQuick, StartsFromTheDiskAsReadAndRefusesOverlaps)
{
    auto p0 = NewImage(200 * C);
    WriteMbrLayout(p0, 512, {{0, 0x07, 2048, 100000}}, {});
    Load();
    CreatePartRequest req = CreateReq(0, 200000, 100000, FSys_Fat32, 1);
    ASSERT_EQ(m_op.Create(req, nullptr), 1);
    const NewPartParam list[] = {Planned(2048, 500000, FSys_Ntfs), Planned(600000, 500000, FSys_Fat32)};
    ASSERT_EQ(m_op.QuickPartition(0, list, 2, 1, 1, 0, 0), 1);
    const auto layout = Layout(Last(), 0);
    int nReal = 0;
    for (const auto& e : layout)
        nReal += std::get<2>(e) != 0;
    EXPECT_EQ(nReal, 2);
    EXPECT_NE(FindPart(Last(), 0, 600000), nullptr);
    EXPECT_EQ(FindPart(Last(), 0, 200000), nullptr);
    EXPECT_FALSE(FindDisk(Last(), 0)->IsGpt());
    ExpectInStep();

    const NewPartParam overlapping[] = {Planned(2048, 500000, FSys_Ntfs), Planned(400000, 500000, FSys_Fat32)};
    EXPECT_EQ(m_op.QuickPartition(0, overlapping, 2, 1, 1, 0, 0), 0);
    EXPECT_EQ(m_log.Count("Partition Overlap during Quick Partitions."), 1u);
    EXPECT_EQ(m_op.GetCount(), 2);
    ExpectInStep();
}

} // namespace

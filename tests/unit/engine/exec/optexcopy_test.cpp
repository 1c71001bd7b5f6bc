// The partition-copy request and executor on image disks: requests that are
// placed or refused, a partition without a file-system engine copied sector
// by sector to another disk, and failed writes, a cut and a failed table
// write. A copy either ends with the data and the table entry on the target,
// or fails with its code, the source byte for byte as it was and no entry on
// the target pointing at half-copied data.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/ops/optclone.h"
#include "engine/ops/optmove.h"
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
        {"a migration of a partition that is not the running Windows'", 1, kTarget, kCount, 1, 0, 0, 0,
         L"running Windows"},
        {"the system partition", 1, kTarget, kCount, 0, 1, 0, 0, L"boot repair"},
        {"past the disk's end", 1, 190000, kCount, 0, 0, 0, 0, L"free region"},
        {"over the neighbour", 0, 60000, 50000, 0, 0, 0, 0, L"free region"},
        {"onto the source", 0, kStart + 100, kCount, 0, 0, 0, 0, L"free region"},
        {"sector copy into less", 1, kTarget, kCount - 1, 0, 0, 1, 0, L"own size"},
        {"less than the source of a file system no engine resizes", 1, kTarget, kCount - 1, 0, 0, 0, 0,
         L"own size"},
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

// What the executor of a copy would refuse, the request refuses: every kind
// no engine resizes is checked at the size it is copied at (a copy of every
// sector takes the source's whole entry, exFAT its volume's size, FAT12 and
// FAT16 at least their volume's size), and the copy's entry never grows past
// the room that was checked.
TEST_F(ExecCopy, EveryCopyKindIsCheckedAtTheSizeItIsCopiedAt)
{
    struct Case {
        const char* pszName;
        int32_t nFs;
        int bSbs;
        int32_t nDest;
        int64_t nDestStart, nSectors;
        QueueRefusal eWhy;        // Refusal_None: queued
        int64_t nWantEntry;       // of the copy, when queued
    } cases[] = {
        {"ext4 smaller", FSys_Ext4, 0, 1, kTarget, kCount - 10000, Refusal_CopyKeepsSize, 0},
        {"ext4 smaller, its source's size reaching the neighbour", FSys_Ext4, 0, 0, 70000, 30000,
         Refusal_CopyKeepsSize, 0},
        {"ext4 larger", FSys_Ext4, 0, 1, kTarget, kCount + 10000, Refusal_None, kCount},
        {"ext4 over the neighbour", FSys_Ext4, 0, 0, 70000, kCount, Refusal_CopyNoRoom, 0},
        {"unformatted smaller", FSys_Unformatted, 0, 1, kTarget, kCount - 1, Refusal_CopyKeepsSize, 0},
        {"FAT16 smaller", FSys_Fat16, 0, 1, kTarget, kCount - 1000, Refusal_CopyKeepsSize, 0},
        {"FAT16 larger", FSys_Fat16, 0, 1, kTarget, kCount + 1000, Refusal_None, kCount + 1000},
        {"exFAT smaller", FSys_ExFat, 0, 1, kTarget, kCount - 1000, Refusal_CopyKeepsSize, 0},
        {"exFAT larger", FSys_ExFat, 0, 1, kTarget, kCount + 1000, Refusal_None, kCount + 1000},
        {"NTFS every sector, smaller", FSys_Ntfs, 1, 1, kTarget, kCount - 2, Refusal_CopyKeepsSize, 0},
        {"NTFS every sector", FSys_Ntfs, 1, 1, kTarget, kCount, Refusal_None, kCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        while (m_op.GetCount())
            m_op.Undo();
        for (IDiskMgr* pSnap : Snapshots()) {
            IPart* p = FindPart(pSnap, 0, kStart);
            p->SetFileSystem(c.nFs);
            p->SetUsedSector(1000);
            p->SetClusterSectors(8);
        }
        DiskCopyPartItem it = Item(c.nDest, c.nDestStart, c.nSectors);
        it.bSectorBySector = c.bSbs;
        IPart* pNew = nullptr;
        const int nResult = m_op.CopyPartition(&it, &pNew);
        if (c.eWhy != Refusal_None) {
            EXPECT_EQ(nResult, 0);
            EXPECT_EQ(m_op.GetLastRefusal(), c.eWhy);
            EXPECT_EQ(std::wstring(m_op.GetLastText()), QueueRefusalText(c.eWhy));
            EXPECT_EQ(m_op.GetCount(), 0);
            continue;
        }
        ASSERT_EQ(nResult, 1) << LogText(m_log);
        ASSERT_NE(pNew, nullptr);
        EXPECT_EQ(pNew->GetEntryTotalSector(), c.nWantEntry);
        // The volume inside keeps the size its executor copies it at.
        if (c.nFs == FSys_ExFat || c.nFs == FSys_Ext4 || c.bSbs) {
            EXPECT_EQ(pNew->GetTotalSector(), kCount);
        }
        EXPECT_FALSE(LayoutHasOverlap(FindPartMgr(Last(), c.nDest)));
    }
}

TEST_F(ExecCopy, AnEqualSizeCopyIsExactlyTheSourcesSize)
{
    // The NTFS source keeps one sector behind its volume: entry kCount,
    // volume kCount - 1. An equal-size copy asked by either figure is the
    // source's size, neither a sector larger nor smaller.
    for (IDiskMgr* pSnap : Snapshots()) {
        IPart* p = FindPart(pSnap, 0, kStart);
        p->SetFileSystem(FSys_Ntfs);
        p->SetUsedSector(1000);
        p->SetClusterSectors(8);
        p->SetTotalSector(kCount - 1);
    }
    struct Case {
        const char* pszName;
        int64_t nSectors;
        int bEqual;
        int64_t nWantEntry, nWantVolume;
    } cases[] = {
        {"the volume's size", kCount - 1, 1, kCount, kCount - 1},
        {"the partition's size", kCount, 1, kCount, kCount - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        while (m_op.GetCount())
            m_op.Undo();
        DiskCopyPartItem it = Item(1, kTarget, c.nSectors);
        it.bEqualToSource = c.bEqual;
        IPart* pNew = nullptr;
        ASSERT_EQ(m_op.CopyPartition(&it, &pNew), 1) << LogText(m_log);
        ASSERT_NE(pNew, nullptr);
        EXPECT_EQ(pNew->GetEntryTotalSector(), c.nWantEntry);
        EXPECT_EQ(pNew->GetTotalSector(), c.nWantVolume);
    }
}

// The migration request: the partition of the running Windows goes to
// another disk, emptied first (and made GPT when asked). Queued: the copy is
// the disk's only active entry (MBR), its record carries the migration, the
// emptying and the GPT wish, and its text says what it does; the layout
// leaves room for the system partition the executor puts in front. Refused,
// with the layout as it was: a partition that is not the running Windows',
// the system's own disk, and a destination without that room.
TEST_F(ExecCopy, MigrationRequests)
{
    const std::filesystem::path big = NewImage(1400000);
    WriteMbrLayout(big, 512, {{0x80, 0x07, 2048, 40000}, {0, 0x07, 60000, 40000}}, {}, 0x0badf00d);
    Load();
    constexpr int64_t kSystem = 0x25800000 / 512;
    struct Case {
        const char* pszName;
        bool bBoot;            // the source is the running Windows' partition
        bool bSystemApart;     // its system partition is another one (the neighbour)
        int32_t nDest;
        int64_t nSectors;
        int bToGpt;
        const wchar_t* pszWhy;  // null: queued
    } cases[] = {
        {"not the running Windows'", false, false, 2, 100000, 0, L"running Windows"},
        {"onto its own disk", true, false, 0, 40000, 0, L"another disk"},
        {"to GPT without room for the system partition", true, false, 2, kSystem, 1, L"no room"},
        {"beside a system partition apart, without room", true, true, 2, kSystem, 0, L"no room"},
        {"MBR to MBR, Windows alone", true, false, 2, 100000, 0, nullptr},
        {"MBR to GPT", true, false, 2, kSystem + 100000, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        for (IDiskMgr* pSnap : Snapshots()) {
            FindPart(pSnap, 0, kStart)->SetBoot(c.bBoot);
            FindPart(pSnap, 0, kStart)->SetSystem(c.bBoot && !c.bSystemApart);
            FindPart(pSnap, 0, kNeighbour)->SetSystem(c.bSystemApart);
        }
        DiskCopyPartItem it = Item(c.nDest, 2048, c.nSectors);
        it.bMigrate = 1;
        it.bClearDest = 1;
        it.bDestToGpt = c.bToGpt;
        it.b4KAlign = 1;
        IPart* pNew = nullptr;
        if (c.pszWhy) {
            EXPECT_EQ(m_op.CopyPartition(&it, &pNew), 0);
            EXPECT_EQ(m_op.GetCount(), 0);
            EXPECT_EQ(Snapshots().size(), 1u);
            EXPECT_NE(std::wstring(m_op.GetLastText()).find(c.pszWhy), std::wstring::npos) << m_op.GetLastText();
            continue;
        }
        ASSERT_EQ(m_op.CopyPartition(&it, &pNew), 1) << m_op.GetLastText() << LogText(m_log);
        ASSERT_NE(pNew, nullptr);
        EXPECT_NE(std::wstring(m_op.GetLastText()).find(L"Migrate the system to disk 2"), std::wstring::npos)
            << m_op.GetLastText();
        const OperationRecord* pRec = m_op.GetLastRecord();
        const auto* pExtra = reinterpret_cast<const PartCopyExtra*>(static_cast<uintptr_t>(pRec->Param));
        ASSERT_NE(pExtra, nullptr);
        EXPECT_EQ(pExtra->MOS, 1);
        EXPECT_EQ(pExtra->LIKE, c.bToGpt);
        EXPECT_EQ(pExtra->CLR, 1);
        EXPECT_TRUE(pNew->IsCopyTarget());
        // The destination holds the copy alone, on the style asked for.
        IPartMgr* pDestPm = FindPartMgr(pRec->Snapshot, 2);
        ASSERT_NE(pDestPm, nullptr);
        EXPECT_EQ(pDestPm->GetDisk()->IsGpt() != 0, c.bToGpt != 0);
        int nReal = 0, nActive = 0;
        for (IPart* p = pDestPm->GetFirstPart(); p; p = pDestPm->GetNextPart()) {
            nReal += p->GetSystemId() != 0;
            nActive += p->GetSystemId() != 0 && p->IsActive();
        }
        EXPECT_EQ(nReal, 1);
        EXPECT_EQ(nActive, c.bToGpt ? 0 : 1);
        // The source's own layout is untouched.
        EXPECT_NE(FindPart(pRec->Snapshot, 0, kStart), nullptr);
        m_op.Undo();
        EXPECT_EQ(m_op.GetCount(), 0);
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

// The request of a copy of disk 0 onto nDest as the layout plan makes it.
std::unique_ptr<DiskCopyRequest> PlannedCopy(IDiskMgr* pLast, int32_t nDest, int32_t nFit)
{
    auto pReq = std::make_unique<DiskCopyRequest>();
    DiskMgrPtr pPlan(pLast->Clone());
    IPartMgr* pSrc = FindPartMgr(pLast, 0);
    IPartMgr* pDest = FindPartMgr(pPlan.get(), nDest);
    if (!pSrc || !pDest || !FitPartLayout(pDest, pSrc, nFit, 0) ||
        !DiskCopyRequestFromPlan(pSrc, pDest, nDest, pReq.get()))
        return nullptr;
    return pReq;
}

// Both partitions of the source, byte for byte, at their places on disk 1.
void ExpectCopied(const std::filesystem::path& src, const std::filesystem::path& dst)
{
    for (int64_t nStart : {kStart, kNeighbour})
        EXPECT_TRUE(zxtest::ReadAt(dst, nStart * 512, kCount * 512) == zxtest::ReadAt(src, nStart * 512, kCount * 512))
            << nStart;
}

TEST_F(ExecCopy, DiskCopyKeepsEveryPartitionAndTheSource)
{
    for (int32_t bWhole : {0, 1}) {
        SCOPED_TRACE(bWhole ? "sector by sector" : "partition by partition");
        while (m_op.GetCount())
            m_op.Undo();
        auto pReq = PlannedCopy(Last(), 1, CopyFit_Keep);
        ASSERT_NE(pReq, nullptr);
        ASSERT_EQ(pReq->nCount, 2);
        pReq->bSectorBySector = bWhole;
        ASSERT_EQ(m_op.CopyDisk(pReq.get()), 1) << LogText(m_log);
        const OperationRecord* pRec = m_op.GetLastRecord();
        EXPECT_EQ(pRec->Type, Opt_DiskCopy);
        EXPECT_EQ(pRec->DiskIndex, 0);
        EXPECT_EQ(pRec->DestDiskIndex, 1);
        EXPECT_EQ(pRec->Value, bWhole);
        EXPECT_NE(pRec->Param, 0u);
        ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode() << "\n" << LogText(m_log);
        ExpectCopied(m_src, m_dst);
        for (int64_t nStart : {kStart, kNeighbour}) {
            IPart* p = DiskPart(1, nStart);
            ASSERT_NE(p, nullptr) << nStart;
            EXPECT_EQ(p->GetEntryTotalSector(), kCount);
            EXPECT_EQ(p->GetSystemId(), 0xDA);
        }
        // The target has a signature of its own.
        EXPECT_NE(zxtest::ReadAt(m_dst, 440, 4), zxtest::ReadAt(m_src, 440, 4));
        EXPECT_TRUE(Whole(m_src) == m_srcBefore);
    }
}

TEST_F(ExecCopy, RefusedDiskCopies)
{
    const auto small = NewImage(150000);
    WriteMbrLayout(small, 512, {{0, 0xDA, 2048, 4096}}, {});
    const auto big4k = NewImage(50000, 4096);
    WriteMbrLayout(big4k, 4096, {}, {});
    Load();
    struct Case {
        const char* pszName;
        std::function<void(DiskCopyRequest&)> edit;
        const wchar_t* pszWhy;
    } cases[] = {
        {"onto itself", [](DiskCopyRequest& r) { r.nDestDiskIndex = 0; }, L"onto itself"},
        {"no partition", [](DiskCopyRequest& r) { r.nCount = 0; }, L"no partition"},
        {"different sector sizes", [](DiskCopyRequest& r) { r.nDestDiskIndex = 3; }, L"sector sizes"},
        {"sector by sector onto a smaller disk",
         [](DiskCopyRequest& r) {
             r.nDestDiskIndex = 2;
             r.bSectorBySector = 1;
         },
         L"smaller"},
        {"a copy past the disk's end", [](DiskCopyRequest& r) { r.items[1].nDestStartSector = 190000; },
         L"do not fit"},
        {"a partition that is not the source's", [](DiskCopyRequest& r) { r.items[1].nSrcStartSector = 5; }, nullptr},
        // The running system's own disk may be copied from image disks (its
        // copy's boot files are reached there); it is never copied over.
        {"onto the running system's partition",
         [this](DiskCopyRequest& r) {
             for (IDiskMgr* pSnap : Snapshots())
                 FindPart(pSnap, 2, 2048)->SetSystem(1);
             r.nDestDiskIndex = 2;
             for (int i = 0; i < r.nCount; ++i)
                 r.items[i].nDestDiskIndex = 2;
         },
         L"boot repair"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        auto pReq = PlannedCopy(Last(), 1, CopyFit_Keep);
        ASSERT_NE(pReq, nullptr);
        for (int i = 0; i < pReq->nCount; ++i)
            pReq->items[i].nDestDiskIndex = 1;
        c.edit(*pReq);
        EXPECT_EQ(m_op.CopyDisk(pReq.get()), 0);
        EXPECT_EQ(m_op.GetCount(), 0);
        EXPECT_EQ(Snapshots().size(), 1u);
        if (c.pszWhy) {
            EXPECT_NE(std::wstring(m_op.GetLastText()).find(c.pszWhy), std::wstring::npos) << m_op.GetLastText();
        }
    }
}

// A failing write or a cut at any point: a code, the source byte for byte,
// and every entry the target's table holds points at completely copied data.
TEST_F(ExecCopy, StoppedDiskCopyLeavesNoEntryOverHalfCopiedData)
{
    const uint64_t nDstBytes = std::filesystem::file_size(m_dst);
    auto resetTarget = [&] {
        std::filesystem::resize_file(m_dst, 0);
        std::filesystem::resize_file(m_dst, nDstBytes);
        WriteMbrLayout(m_dst, 512, {}, {}, 0x55667788);
    };
    auto expectSound = [&] {
        EXPECT_TRUE(Whole(m_src) == m_srcBefore);
        ManagerPtr p = Reread();
        for (IPart* q : layouttest::Typed(FindPartMgr(p->GetLast(), 1))) {
            EXPECT_TRUE(q->GetStartSector() == kStart || q->GetStartSector() == kNeighbour) << q->GetStartSector();
            EXPECT_TRUE(zxtest::ReadAt(m_dst, q->GetStartSector() * 512, kCount * 512) ==
                        zxtest::ReadAt(m_src, q->GetStartSector() * 512, kCount * 512))
                << q->GetStartSector();
        }
    };
    for (int32_t bWhole : {0, 1}) {
        SCOPED_TRACE(bWhole ? "sector by sector" : "partition by partition");
        auto queue = [&] {
            while (m_op.GetCount())
                m_op.Undo();
            PlatClearFaults();
            resetTarget();
            auto pReq = PlannedCopy(Last(), 1, CopyFit_Keep);
            ASSERT_NE(pReq, nullptr);
            pReq->bSectorBySector = bWhole;
            ASSERT_EQ(m_op.CopyDisk(pReq.get()), 1);
        };
        // Failing writes: the first data sector of each copy, the last one.
        for (int64_t nAt : {kStart, kNeighbour, kNeighbour + kCount - 1}) {
            SCOPED_TRACE(nAt);
            queue();
            PlatInjectFault(1, nAt, 1, PlatFaultWriteError);
            EXPECT_EQ(RunFrom(), 0);
            EXPECT_NE(ErrorCode(), 0);
            PlatClearFaults();
            expectSound();
        }
        // Cuts after ever more writes, until the copy completes.
        bool bDone = false;
        for (uint64_t nCut = 0; nCut < 4096 && !bDone; nCut = nCut < 8 ? nCut + 1 : nCut * 2) {
            SCOPED_TRACE(nCut);
            queue();
            PlatInjectCut(nCut);
            const int nResult = RunFrom();
            PlatClearFaults();
            if (nResult == 1) {
                bDone = true;
                ExpectCopied(m_src, m_dst);
            } else {
                EXPECT_NE(ErrorCode(), 0);
            }
            expectSound();
        }
        EXPECT_TRUE(bDone);
    }
}

TEST_F(ExecCopy, FailedDiskCopyTableWriteIsError6)
{
    auto pReq = PlannedCopy(Last(), 1, CopyFit_Keep);
    ASSERT_NE(pReq, nullptr);
    ASSERT_EQ(m_op.CopyDisk(pReq.get()), 1);
    PlatInjectIoctlFault(1, IOCTL_DISK_SET_DRIVE_LAYOUT);
    PlatInjectIoctlFault(1, IOCTL_DISK_SET_DRIVE_LAYOUT_EX);
    EXPECT_EQ(RunFrom(), 0);
    EXPECT_EQ(ErrorCode(), 6);
    EXPECT_TRUE(Whole(m_src) == m_srcBefore);
}

// A copy whose record asks for a shadow copy reads its source from a view
// taken before it writes: the source changes right after the view is taken
// (Windows goes on writing to it) and the copy is the source as it was. A
// failed write still leaves the target's table as it was; every view is let
// go at the end and leaves no file.
TEST_F(ExecCopy, ShadowCopyIsTheSourceAsItWasWhenTheViewWasTaken)
{
    struct Case {
        const char* pszName;
        int nKind;          // 0 a partition copy, 1 a disk copy by partitions, 2 a disk copy sector by sector
        int64_t nFaultAt;   // target sector of a failing write, or -1
        bool bCut;          // power lost after the first write
    } cases[] = {
        {"partition copy", 0, -1, false},
        {"disk copy, partition by partition", 1, -1, false},
        {"disk copy, sector by sector", 2, -1, false},
        {"partition copy whose target write fails", 0, kTarget + 100, false},
        {"partition copy cut", 0, -1, true},
    };
    const std::vector<uint8_t> dstBefore = Whole(m_dst);
    const std::vector<uint8_t> neighbour = zxtest::ReadAt(m_src, kNeighbour * 512, 40000 * 512);
    const std::vector<uint8_t> changed(static_cast<size_t>(kCount) * 512, 0xE5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        while (m_op.GetCount())
            m_op.Undo();
        zxtest::WriteAt(m_src, 0, m_srcBefore.data(), m_srcBefore.size());
        zxtest::WriteAt(m_dst, 0, dstBefore.data(), dstBefore.size());
        PlatClearFaults();
        if (c.nKind == 0) {
            DiskCopyPartItem it = Item(1, kTarget, kCount);
            ASSERT_EQ(m_op.CopyPartition(&it), 1);
        } else {
            auto pReq = PlannedCopy(Last(), 1, CopyFit_Keep);
            ASSERT_NE(pReq, nullptr);
            pReq->bSectorBySector = c.nKind == 2 ? 1 : 0;
            ASSERT_EQ(m_op.CopyDisk(pReq.get()), 1);
        }
        m_op.GetLastRecord()->ShadowCopy = 1;
        ChangingSourceShadows shadows(m_vecPaths);
        if (c.nFaultAt >= 0)
            PlatInjectFault(1, c.nFaultAt, 1, PlatFaultWriteError);
        if (c.bCut)
            PlatInjectCut(1);
        const int nResult = RunFrom();
        PlatClearFaults();

        EXPECT_EQ(shadows.m_nOpened, c.nKind ? 2 : 1);
        EXPECT_EQ(shadows.m_nClosed, shadows.m_nOpened);
        EXPECT_EQ(LeftShadowFiles(m_src.parent_path()), 0);
        // What Windows wrote after the view is still there: the copy only read.
        EXPECT_TRUE(zxtest::ReadAt(m_src, kStart * 512, changed.size()) == changed);
        if (c.nFaultAt >= 0 || c.bCut) {
            EXPECT_EQ(nResult, 0);
            EXPECT_EQ(ErrorCode(), 34);
            EXPECT_EQ(DiskPart(1, kTarget), nullptr);
            EXPECT_TRUE(zxtest::ReadAt(m_dst, 0, 512) == std::vector<uint8_t>(dstBefore.begin(), dstBefore.begin() + 512));
            continue;
        }
        ASSERT_EQ(nResult, 1) << "error " << ErrorCode() << "\n" << LogText(m_log);
        const int64_t nAt = c.nKind == 0 ? kTarget : kStart;
        EXPECT_TRUE(zxtest::ReadAt(m_dst, nAt * 512, m_data.size()) == m_data);
        EXPECT_NE(DiskPart(1, nAt), nullptr);
        if (c.nKind) {
            EXPECT_TRUE(zxtest::ReadAt(m_dst, kNeighbour * 512, neighbour.size()) == neighbour);
        }
    }
}

// A shadow copy that cannot be taken stops the copy before it writes a
// sector to either disk, with the code of a source that cannot be opened.
TEST_F(ExecCopy, ShadowCopyThatCannotBeTakenStopsBeforeAnyWrite)
{
    struct Case {
        const char* pszName;
        bool bDisk;
        DWORD dwRefuse;      // the seam's answer; 0: the image stand-in
        int64_t nBadSector;  // an unreadable source sector, or -1
    } cases[] = {
        {"the service refuses a partition copy", false, 0x8004230Fu, -1},
        {"the service refuses a disk copy", true, 0x8004230Fu, -1},
        {"a sector of the source cannot be read", false, 0, kStart + 5},
        {"the second partition of a disk copy cannot be read", true, 0, kNeighbour + 7},
    };
    const std::vector<uint8_t> dstBefore = Whole(m_dst);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        while (m_op.GetCount())
            m_op.Undo();
        zxtest::WriteAt(m_src, 0, m_srcBefore.data(), m_srcBefore.size());
        if (c.bDisk) {
            auto pReq = PlannedCopy(Last(), 1, CopyFit_Keep);
            ASSERT_NE(pReq, nullptr);
            ASSERT_EQ(m_op.CopyDisk(pReq.get()), 1);
        } else {
            DiskCopyPartItem it = Item(1, kTarget, kCount);
            ASSERT_EQ(m_op.CopyPartition(&it), 1);
        }
        m_op.GetLastRecord()->ShadowCopy = 1;
        ChangingSourceShadows shadows(m_vecPaths, c.dwRefuse);
        PlatClearFaults();
        if (c.nBadSector >= 0)
            PlatInjectFault(0, c.nBadSector, 1, PlatFaultReadError);
        m_log.Clear();
        EXPECT_EQ(RunFrom(), 0);
        EXPECT_EQ(ErrorCode(), 22);
        EXPECT_EQ(PlatGetWriteCount(0), 0u);
        EXPECT_EQ(PlatGetWriteCount(1), 0u);
        PlatClearFaults();
        EXPECT_EQ(m_log.Count("cannot be taken"), 1u) << LogText(m_log);
        EXPECT_EQ(shadows.m_nClosed, c.nBadSector > kNeighbour ? 1 : 0) << "the views taken are let go";
        EXPECT_EQ(LeftShadowFiles(m_src.parent_path()), 0);
        EXPECT_TRUE(Whole(m_dst) == dstBefore);
    }
}

} // namespace

// The split and carve dialogs' OK against the real operation object on an
// image disk whose partition mkntfs made: the request the fields give is
// queued, its pending record keeps it whole, and the record handed over
// again (as redo does) is taken as the first time.
#include <gtest/gtest.h>

#include <memory>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/ops/optimpl.h"
#include "keylang.h"
#include "testenv.h"
#include "toolrun.h"
#include "uimodel/carvefields.h"
#include "uimodel/optfront.h"
#include "uimodel/oprunner.h"
#include "uimodel/splitfields.h"

using namespace uim;

namespace {

constexpr int64_t kSqStart = 2048;
constexpr int64_t kSqLen = 1600000;

class SplitQueueFixture : public testing::Test {
protected:
    void SetUp() override
    {
        const auto path = m_dir.Path() / "d0.img";
        zxtest::MakeImage(path, 512, 2097152);
        zxtest::WriteSector(path, 512, 0,
                            zxtest::MakeMbrSector(512, {{0, 0x07, uint32_t(kSqStart), uint32_t(kSqLen)}}, true, 0x7171));
        const auto vol = m_dir.Path() / "vol.img";
        zxtest::MakeImage(vol, 512, kSqLen);
        const zxtest::ToolResult mk = zxtest::RunTool("mkntfs -F -Q -q -s 512 -p " + std::to_string(kSqStart) +
                                                      " -H 255 -S 63 " + zxtest::ShellQuote(vol.string()));
        ASSERT_EQ(mk.nExit, 0) << mk.strOut;
        ASSERT_TRUE(zxtest::CopyBytes(vol.string(), 0, path.string(), uint64_t(kSqStart) * 512, uint64_t(kSqLen) * 512,
                                      zxtest::CopyTo::OverSparse));
        m_pList = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(path));
        m_pMgr.reset(CreateObjectMgr());
        ASSERT_EQ(m_pMgr->InitManager(), 1);
        ASSERT_EQ(m_op.Init(m_pMgr.get()), 1);
        IPart* p = FindPart(m_pMgr->GetLast(), 0, kSqStart);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->GetFileSystem(), FSys_Ntfs);
        m_nTotal = p->GetTotalSector();
        m_nEntry = p->GetEntryTotalSector();
        m_nUsed = p->GetUsedSector();
    }
    IPart* PartNow(int64_t nStart) { return FindPart(m_pMgr->GetLast(), 0, nStart); }

    KeyLang m_lang;
    zxtest::LogCapture m_log;
    zxtest::TempDir m_dir;
    std::unique_ptr<zxtest::ImageDiskList> m_pList;
    COperation m_op;
    ManagerPtr m_pMgr;
    CPendingOpList m_list;
    int64_t m_nTotal = 0, m_nEntry = 0, m_nUsed = 0;
};

} // namespace

TEST_F(SplitQueueFixture, SplitQueuedAndHandedOverAgain)
{
    SplitSource src;
    src.nStart = kSqStart;
    src.nTotal = m_nTotal;
    src.nEntry = m_nEntry;
    src.nUsed = m_nUsed;
    CSplitFields f(src);
    f.SecondTyped(L"300MB");
    const SplitParts parts = SplitOk(f, src);
    ASSERT_EQ(QueueSplitRequest(m_op, m_list, MakeSplitRequest(0, src, parts, false)), 1) << m_log.Lines().size();
    ASSERT_EQ(m_list.DoneCount(), 1u);
    const PendingOpRecord rec = *m_list.GetLast();
    EXPECT_EQ(rec.nType, Opt_Split);
    EXPECT_EQ(GetPayload<SplitRequest>(rec).TotalSector, parts.nFirstSize);
    IPart* pFirst = PartNow(kSqStart);
    IPart* pSecond = PartNow(parts.nSecondStart);
    ASSERT_NE(pFirst, nullptr);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(pFirst->GetEntryTotalSector(), parts.nFirstSize);
    EXPECT_EQ(pSecond->GetFileSystem(), FSys_Ntfs);
    EXPECT_EQ(pSecond->GetStartSector() + pSecond->GetEntryTotalSector(), kSqStart + m_nEntry);

    // Undone in the operation object, handed over again as redo does.
    ASSERT_EQ(m_op.Undo(), 1);
    ASSERT_EQ(m_op.GetCount(), 0);
    EXPECT_EQ(OptFrontOf(Opt_Split).pfnReissue(m_op, rec, true), 1);
    ASSERT_NE(PartNow(parts.nSecondStart), nullptr);
    EXPECT_EQ(PartNow(kSqStart)->GetEntryTotalSector(), parts.nFirstSize);
}

TEST_F(SplitQueueFixture, CarveMakesItsOwnFileSystem)
{
    CarveSource src;
    src.nStart = kSqStart;
    src.nTotal = m_nTotal;
    src.nEntry = m_nEntry;
    src.nUsed = m_nUsed;
    CCarveFields f(src);
    f.NewTyped(L"300MB");
    const CarveFsChoice fs = ChooseCarveFileSystem(src, FSys_Ntfs);
    ASSERT_EQ(fs.items.size(), 2u);
    const CarveRequest r = CarveOk(f, src, L"FAT32");
    ASSERT_TRUE(r.bQueue);
    CarveNewPart part;
    part.strLabel = L"NEW";
    ASSERT_EQ(QueueSplitRequest(m_op, m_list, MakeCarveRequest(0, src, r, part, false)), 1);
    IPart* pNew = PartNow(r.nNewStart);
    ASSERT_NE(pNew, nullptr);
    EXPECT_EQ(pNew->GetFileSystem(), FSys_Fat32);
    EXPECT_EQ(std::wstring(pNew->GetLabel()), L"NEW");
    EXPECT_EQ(PartNow(kSqStart)->GetFileSystem(), FSys_Ntfs);
    EXPECT_EQ(m_list.GetLast()->nType, Opt_Split);
}

TEST_F(SplitQueueFixture, ARefusedSplitPushesNothing)
{
    // A first part smaller than the data: the operation object refuses it.
    SplitSource src;
    src.nStart = kSqStart;
    src.nTotal = m_nTotal;
    src.nEntry = m_nEntry;
    src.nUsed = m_nUsed;
    SplitParts parts;
    parts.nFirstSize = m_nUsed / 2;
    parts.nSecondStart = kSqStart + parts.nFirstSize;
    parts.nSecondSize = m_nEntry - parts.nFirstSize;
    EXPECT_EQ(QueueSplitRequest(m_op, m_list, MakeSplitRequest(0, src, parts, false)), 0);
    EXPECT_EQ(m_list.DoneCount(), 0u);
    EXPECT_EQ(m_op.GetCount(), 0);
}

TEST_F(SplitQueueFixture, CarveRecordReplaysAsRedo)
{
    // The carve dialog's record: its own kind, the request whole; undone
    // and handed over again it makes the same new partition.
    CarveSource src;
    src.nStart = kSqStart;
    src.nTotal = m_nTotal;
    src.nEntry = m_nEntry;
    src.nUsed = m_nUsed;
    CCarveFields f(src);
    f.NewTyped(L"280MB");
    const CarveRequest r = CarveOk(f, src, L"FAT32");
    ASSERT_TRUE(r.bQueue);
    CarveNewPart part;
    part.chLetter = L'Q';
    part.strLabel = L"CARVED";
    part.bPrimary = true;
    const SplitRequest sent = MakeCarveRequest(0, src, r, part, true);
    SplitRequest work = sent;
    ASSERT_EQ(m_op.Split(work), 1);
    const PendingOpRecord rec = MakeCarveRecord(sent);
    EXPECT_EQ(rec.nType, Opt_CarveCreate);
    EXPECT_EQ(rec.nStart, kSqStart);
    const auto newPartOk = [&] {
        IPart* pNew = nullptr;
        for (IPart* p = m_pMgr->GetLast()->GetDisk(0)->GetPartMgr()->GetFirstPart(); p;
             p = m_pMgr->GetLast()->GetDisk(0)->GetPartMgr()->GetNextPart())
            if (p->GetSystemId() != 0 && p->GetStartSector() > kSqStart)
                pNew = p;
        ASSERT_NE(pNew, nullptr);
        // Aligned up to 2048 sectors, ending where the source's entry ended.
        EXPECT_EQ(pNew->GetStartSector() % 2048, 0);
        EXPECT_GE(pNew->GetStartSector(), r.nNewStart);
        EXPECT_LE(pNew->GetStartSector() + pNew->GetEntryTotalSector(), kSqStart + m_nEntry);
        EXPECT_EQ(pNew->GetFileSystem(), FSys_Fat32);
        EXPECT_EQ(std::wstring(pNew->GetLabel()), L"CARVED");
        EXPECT_EQ(pNew->GetDirveLetter(), L'Q');
        EXPECT_EQ(PartNow(kSqStart)->GetEntryTotalSector(), r.nKept);
    };
    newPartOk();
    ASSERT_EQ(m_op.Undo(), 1);
    ASSERT_EQ(m_op.GetCount(), 0);
    ASSERT_NE(OptFrontOf(Opt_CarveCreate).pfnReissue, nullptr);
    EXPECT_EQ(OptFrontOf(Opt_CarveCreate).pfnReissue(m_op, rec, true), 1);
    newPartOk();
}

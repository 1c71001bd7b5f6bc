// The primary/logical dialog's OK against the real operation object on an
// image disk whose partitions mkntfs made: the record keeps the start the
// partition has afterwards, and handed over again (as redo does) it is
// taken as the first time.
#include <gtest/gtest.h>

#include <memory>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/ops/optimpl.h"
#include "keylang.h"
#include "testenv.h"
#include "toolrun.h"
#include "uimodel/optfront.h"
#include "uimodel/pendingrecord.h"
#include "uimodel/prilogcheck.h"

using namespace uim;

TEST(PrilogQueue, ToLogicalAndBack)
{
    KeyLang lang;
    zxtest::LogCapture log;
    zxtest::TempDir dir;
    const auto path = dir / "d0.img";
    const int64_t nFirst = 2048, nSecond = 1050624, nLen = 1000000;
    zxtest::MakeImage(path, 512, 4194304);
    zxtest::WriteSector(path, 512, 0,
                        zxtest::MakeMbrSector(512, {{0, 0x07, uint32_t(nFirst), uint32_t(nLen)},
                                                    {0, 0x07, uint32_t(nSecond), uint32_t(nLen)}},
                                              true, 0x8181));
    for (int64_t nStart : {nFirst, nSecond}) {
        const auto vol = dir / "vol.img";
        zxtest::MakeImage(vol, 512, nLen);
        const zxtest::ToolResult mk = zxtest::RunTool("mkntfs -F -Q -q -s 512 -p " + std::to_string(nStart) +
                                                      " -H 255 -S 63 " + zxtest::ShellQuote(vol.string()));
        ASSERT_EQ(mk.nExit, 0) << mk.strOut;
        ASSERT_TRUE(zxtest::CopyBytes(vol.string(), 0, path.string(), uint64_t(nStart) * 512, uint64_t(nLen) * 512,
                                      zxtest::CopyTo::OverSparse));
    }
    zxtest::ImageDiskList disks(zxtest::DiskEntry(path));
    ManagerPtr pMgr(CreateObjectMgr());
    ASSERT_EQ(pMgr->InitManager(), 1);
    COperation op;
    ASSERT_EQ(op.Init(pMgr.get()), 1);
    CPendingOpList list;

    ASSERT_EQ(QueuePrilog(op, list, 0, nSecond, true), 1);
    const PendingOpRecord rec = *list.GetLast();
    EXPECT_EQ(rec.nType, Opt_ConvertPrilog);
    EXPECT_EQ(rec.nStart, nSecond);
    EXPECT_EQ(GetI32(rec, pendoff::kPrilogToLogical), 1);
    const int64_t nAfter = GetI64(rec, pendoff::kPrilogNewStart);
    IPart* p = FindPart(pMgr->GetLast(), 0, nAfter);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->IsPrimary());

    // Undone and handed over again: the same partition, logical at the same start.
    ASSERT_EQ(op.Undo(), 1);
    ASSERT_EQ(OptFrontOf(Opt_ConvertPrilog).pfnReissue(op, rec, true), 1);
    p = FindPart(pMgr->GetLast(), 0, nAfter);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->IsPrimary());

    // Back to primary; a request the operation object refuses pushes nothing.
    ASSERT_EQ(QueuePrilog(op, list, 0, nAfter, false), 1);
    EXPECT_EQ(GetI64(*list.GetLast(), pendoff::kPrilogNewStart), nAfter);
    EXPECT_TRUE(FindPart(pMgr->GetLast(), 0, nAfter)->IsPrimary());
    const size_t nRecords = list.DoneCount();
    EXPECT_EQ(QueuePrilog(op, list, 0, nAfter, false), 0);
    EXPECT_EQ(list.DoneCount(), nRecords);
}

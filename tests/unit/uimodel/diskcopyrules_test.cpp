// The disk copy wizard's rules as tables (source and destination verdicts,
// the quick copy's estimate, the end of a drag on the edit page, the
// minimum sizes, the pairing of planned and source partitions), and the
// pending copy of a disk copy: it holds the used items only, refuses a plan
// that does not fit, and undo and redo hand the operation object the same
// request field for field.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "copyitems.h"
#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/ops/optclone.h"
#include "engine/ops/optimpl.h"
#include "keylang.h"
#include "testenv.h"
#include "uimodel/diskcopyrules.h"
#include "uimodel/undoredo.h"

using namespace uim;

namespace {

CopyPartFacts Facts(int32_t nFs, int64_t nTotal, int64_t nUsed, bool bPrimary = true)
{
    CopyPartFacts p;
    p.nFs = nFs;
    p.nSystemId = 0x07;
    p.nTotal = p.nEntry = nTotal;
    p.nUsed = nUsed;
    p.bPrimary = bPrimary;
    return p;
}

CopyDiskFacts DiskOf(int32_t n, int64_t nTotal, uint32_t nBytes = 512)
{
    CopyDiskFacts d;
    d.nDisk = n;
    d.nTotal = nTotal;
    d.nBytesPerSector = nBytes;
    return d;
}

} // namespace

TEST(DiskCopyRules, SourceVerdicts)
{
    KeyLang lang;
    CopyDiskFacts plain = DiskOf(0, 1000000), converted = plain, dynamic = plain, offline = plain, extra = plain;
    converted.bConverted = true;
    dynamic.bDynamic = true;
    offline.bOffline = true;
    extra.bExtra = true;
    const std::pair<CopyDiskFacts, const wchar_t*> cases[] = {
        {plain, L"0515"}, {converted, L"0101"}, {dynamic, L"0516"}, {offline, L"0516"}, {extra, L"0516"}};
    for (const auto& [d, pszKey] : cases) {
        const CopyVerdict v = EvaluateDiskCopySource(d);
        EXPECT_EQ(v.strKey, pszKey);
        EXPECT_EQ(v.bNext, std::wstring(pszKey) == L"0515");
    }
}

TEST(DiskCopyRules, QuickCopyEstimate)
{
    // NTFS: used + 32 MiB; FAT32 without room: used; ext4: its size; a
    // logical partition one track more; free regions nothing.
    std::vector<CopyPartFacts> src = {Facts(kNtfs, 1000000, 100000), Facts(kFat32, 50000, 40000),
                                      Facts(kExt4, 30000, 10, false), CopyPartFacts{}};
    EXPECT_EQ(EstimateQuickCopySize(src, 512, 63, false), (100000 + 65536) + 40000 + (30000 + 63));
    EXPECT_EQ(EstimateQuickCopySize(src, 512, 63, true), (100000 + 65536) + 40000 + (30000 + 63) + 3 * 4096);
    // With 4096-byte sectors 32 MiB are 8192 sectors, which the FAT32 partition has room for.
    EXPECT_EQ(EstimateQuickCopySize(src, 4096, 63, false), (100000 + 8192) + (40000 + 8192) + (30000 + 63));
    EXPECT_EQ(DiskCopyAlignReserve(src, true), 3 * 4096);
    EXPECT_EQ(DiskCopyAlignReserve(src, false), 0);
}

TEST(DiskCopyRules, DestinationVerdicts)
{
    KeyLang lang;
    constexpr int64_t kSrcTotal = 4000000;
    const std::vector<CopyPartFacts> parts = {Facts(kNtfs, 2000000, 100000), Facts(kNtfs, 1000000, 100000)};
    const int64_t E = 2 * (100000 + 65536);
    struct Case {
        const char* pszName;
        CopyDiskFacts src;
        CopyDiskFacts disk;
        bool bIsSource, bQueued, bSystem, bQuick, bAlign;
        const wchar_t* pszKey;
        bool bNext, bSmaller;
        const wchar_t* pszTextHas;
    };
    CopyDiskFacts converted = DiskOf(0, kSrcTotal);
    converted.bConverted = true;
    CopyDiskFacts dynamic = DiskOf(1, kSrcTotal);
    dynamic.bDynamic = true;
    CopyDiskFacts hugeSrc = DiskOf(0, (int64_t(1) << 32) + 100);
    const CopyDiskFacts src = DiskOf(0, kSrcTotal);
    const Case cases[] = {
        {"the source has a pending conversion", converted, DiskOf(1, kSrcTotal), false, false, false, true, false,
         L"0101", false, false, nullptr},
        {"a queued system copy overwrites it", src, DiskOf(1, kSrcTotal), false, true, false, true, false, L"0101",
         false, false, nullptr},
        {"dynamic", src, dynamic, false, false, false, true, false, L"0492", false, false, nullptr},
        {"it holds the running system", src, DiskOf(1, kSrcTotal), false, false, true, true, false, L"0493", false,
         false, nullptr},
        {"the source itself", src, DiskOf(0, kSrcTotal), true, false, true, true, false, L"0494", false, false,
         nullptr},
        {"4096-byte sectors", src, DiskOf(1, kSrcTotal, 4096), false, false, false, true, false, L"0792", false, false,
         nullptr},
        {"sector by sector, one sector short", src, DiskOf(1, kSrcTotal - 1), false, false, false, false, false,
         L"0495", false, false, L"1.91GB"},
        {"sector by sector, equal", src, DiskOf(1, kSrcTotal), false, false, false, false, false, L"0491", true,
         false, nullptr},
        {"sector by sector, equal, but the alignment needs more", src, DiskOf(1, kSrcTotal), false, false, false, false,
         true, L"0495", false, false, nullptr},
        {"sector by sector of more than 2 TiB onto MBR", hugeSrc, DiskOf(1, (int64_t(1) << 33)), false, false, false,
         false, false, L"0495", false, false, L"2.00TB"},
        {"quick onto a smaller disk that holds the used data", src, DiskOf(1, E), false, false, false, true, false,
         L"0491", true, true, nullptr},
        {"quick onto a disk below the estimate", src, DiskOf(1, E - 1), false, false, false, true, false, L"0495",
         false, false, L"161.66MB"},
    };
    for (const Case& c : cases) {
        DiskDestQuery q;
        q.src = c.src;
        q.srcParts = parts;
        q.disk = c.disk;
        q.bIsSource = c.bIsSource;
        q.bQueuedSystemTarget = c.bQueued;
        q.bHoldsSystemOrBoot = c.bSystem;
        q.bQuickCopy = c.bQuick;
        q.bAlign = c.bAlign;
        const DiskDestVerdict v = EvaluateDiskCopyDest(q);
        EXPECT_EQ(v.strKey, c.pszKey) << c.pszName;
        EXPECT_EQ(v.bNext, c.bNext) << c.pszName;
        EXPECT_EQ(v.bDesSmaller, c.bSmaller) << c.pszName;
        if (c.pszTextHas) {
            EXPECT_NE(v.strText.find(c.pszTextHas), std::wstring::npos)
                << c.pszName << ": " << std::string(v.strText.begin(), v.strText.end());
        }
    }
    // One sector short while the used data would fit: the second sentence follows.
    DiskDestQuery q;
    q.src = src;
    q.srcParts = parts;
    q.disk = DiskOf(1, kSrcTotal - 1);
    q.bQuickCopy = false;
    EXPECT_NE(EvaluateDiskCopyDest(q).strText.find(L"<0496>"), std::wstring::npos);
    q.disk = DiskOf(1, E - 1);
    EXPECT_EQ(EvaluateDiskCopyDest(q).strText.find(L"<0496>"), std::wstring::npos);
}

TEST(DiskCopyRules, EndOfADragOnTheEditPage)
{
    constexpr int64_t C = 16065, T = 63, kDisk = 2000000;
    constexpr int64_t kTail = 0x300000 / 512;
    struct Case {
        const char* pszName;
        DragEndQuery q;
        bool bChanged;
        int64_t nStart, nTotal, nEntry;
    };
    auto drag = [&](int64_t s, int64_t t, int64_t before, int64_t after, bool bLeft, bool bRight) {
        DragEndQuery q;
        q.nOldStart = 100000;
        q.nOldTotal = 200000;
        q.nStart = s;
        q.nTotal = t;
        q.nEntry = t + 1;
        q.nFreeBefore = before;
        q.nFreeAfter = after;
        q.nMinStart = T;
        q.bMoved = bLeft || bRight;
        q.bLeftMoved = bLeft;
        q.bRightMoved = bRight;
        q.nTrack = T;
        q.nCylinder = C;
        q.nDiskTotal = kDisk;
        return q;
    };
    const Case cases[] = {
        {"pulled fully left: starts after the first track, keeps its end", drag(0, 300000, 0, 50000, true, false),
         true, T, 300000 - T, 300000 - T + 1},
        {"right edge only: the start stays", drag(100000, 250000, 100000 - T, 80000, false, true), true, 100000,
         250000, 250001},
        {"left edge only: the end stays", drag(80000, 220000, 80000 - T, 80000, true, false), true, 80000, 220000,
         220001},
        {"a sub-cylinder gap after it is absorbed", drag(100000, 250000, 100000 - T, 1000, false, true), true, 100000,
         251000, 251001},
        {"but not in the disk's last 3 MiB", drag(100000, kDisk - kTail - 100000 + 1, 100000 - T, 1000, false, true),
         true, 100000, kDisk - kTail - 100000 + 1, kDisk - kTail - 100000 + 2},
        // The bar put the start on a cylinder while the end was dragged: the
        // start goes back, and the gap after is the one that is left then.
        {"the end dragged, the start put back: its gap counts from there",
         drag(105187, 48194, 105187 - T, 12154, false, true), true, 100000, 48194, 48195},
        {"no edge moved: nothing", drag(100000, 200000, 100000 - T, 50000, false, false), false, 100000, 200000, 0},
        {"moved back where it was: nothing", drag(100000, 200000, 100000 - T, 50000, true, true), false, 100000,
         200000, 0},
    };
    for (const Case& c : cases) {
        const DragEndResult r = DiskCopyDragEnd(c.q);
        EXPECT_EQ(r.bChanged, c.bChanged) << c.pszName;
        if (!c.bChanged)
            continue;
        EXPECT_EQ(r.nStart, c.nStart) << c.pszName;
        EXPECT_EQ(r.nTotal, c.nTotal) << c.pszName;
        EXPECT_EQ(r.nEntry, c.nEntry) << c.pszName;
    }
}

TEST(DiskCopyRules, FittedPartitionsBelowTheirMinimum)
{
    struct Case {
        std::vector<CopyPartFacts> plan;
        int nFirst;
    } cases[] = {
        {{Facts(kFat32, 80262, 10), Facts(kNtfs, 16065, 10)}, -1},
        {{Facts(kFat32, 80261, 10), Facts(kNtfs, 16065, 10)}, 0},
        {{Facts(kFat32, 90000, 10), Facts(kNtfs, 16064, 10)}, 1},
        {{Facts(kExt4, 100, 10), CopyPartFacts{}}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstBelowFitMinimum(c.plan), c.nFirst);
}

namespace {

PairPart Src(int64_t nStart, bool bSystem = false, bool bBoot = false)
{
    PairPart p;
    p.nStart = nStart;
    p.nTotal = 1000;
    p.nFs = kNtfs;
    p.nSystemId = 0x07;
    p.bSystem = bSystem;
    p.bBoot = bBoot;
    return p;
}

PairPart Planned(int64_t nStart, bool bSystemEx = false, bool bBootEx = false, int64_t nOrigin = -1)
{
    PairPart p = Src(nStart);
    p.bSystemEx = bSystemEx;
    p.bBootEx = bBootEx;
    p.nOrigin = nOrigin;
    return p;
}

} // namespace

TEST(DiskCopyRules, PairingOfPlannedAndSourcePartitions)
{
    // R0 R1 R2 S M W D E on GPT; the MBR plan puts the system and boot
    // partitions first and the others after them in source order.
    enum { R0 = 1000, R1 = 2000, R2 = 3000, S = 4000, M = 5000, W = 6000, D = 7000, E = 8000 };
    const std::vector<PairPart> src = {Src(R0), Src(R1), Src(R2), Src(S, true), Src(M), Src(W, false, true),
                                       Src(D), Src(E)};
    std::vector<PairPart> plan = {Planned(100, true), Planned(200, false, true), Planned(300), Planned(400),
                                  Planned(500), Planned(600), Planned(700), Planned(800)};
    const std::vector<int64_t> expected = {S, W, R0, R1, R2, M, D, E};
    EXPECT_EQ(PairDiskCopySources(src, true, plan, false), expected);
    // The same plan with the sources the layout operation recorded.
    for (size_t i = 0; i < plan.size(); ++i)
        plan[i].nOrigin = expected[i];
    EXPECT_EQ(PairDiskCopySources(src, true, plan, false), expected);

    // Same styles: in order.
    const std::vector<PairPart> plain = {Src(R0), Src(R1), Src(R2)};
    EXPECT_EQ(PairDiskCopySources(plain, false, {Planned(10), Planned(20), Planned(30)}, false),
              (std::vector<int64_t>{R0, R1, R2}));
    // A source partition the plan left out (a reserved partition that has no
    // place on MBR): the recorded sources still pair right, where the order
    // alone would shift every later partition by one.
    const std::vector<PairPart> withReserved = {Src(R0), Src(R1), Src(R2)};
    const std::vector<PairPart> left = {Planned(10, false, false, R0), Planned(20, false, false, R2)};
    EXPECT_EQ(PairDiskCopySources(withReserved, true, left, false), (std::vector<int64_t>{R0, R2}));
    // More planned partitions than the source has: no pairing.
    EXPECT_TRUE(PairDiskCopySources(plain, false, {Planned(10), Planned(20), Planned(30), Planned(40)}, false)
                    .empty());
}

TEST(DiskCopyRules, PendingCopyHoldsTheUsedItemsOnly)
{
    const size_t nCap = DiskCopyRecordCapacity();
    EXPECT_LT(nCap, 256u);
    EXPECT_GE(nCap, 128u);
    for (const size_t nCount : {size_t(1), size_t(3), nCap, nCap + 1}) {
        SCOPED_TRACE(nCount);
        std::vector<PairPart> src, plan;
        for (size_t i = 0; i < nCount; ++i) {
            src.push_back(Src(int64_t(2048 + i * 4096)));
            PairPart u = Planned(int64_t(4096 + i * 4096), i == 0, i == 1);
            u.bPrimary = i < 3;
            u.chLetter = wchar_t(L'D' + i % 20);
            u.bActiveEx = i == 0;
            plan.push_back(u);
        }
        const DiskCopyHead head{3, 5, false, true, true};
        std::unique_ptr<DiskCopyRequest> pReq = BuildDiskCopyRequest(head, src, false, plan, false);
        if (nCount > nCap) {
            // A plan the pending copy cannot hold is refused before queuing.
            EXPECT_EQ(pReq, nullptr);
            continue;
        }
        ASSERT_NE(pReq, nullptr);
        EXPECT_EQ(pReq->nCount, int32_t(nCount));
        EXPECT_EQ(pReq->items[0].bSystemAfter, 1);
        EXPECT_EQ(pReq->items[0].bActiveAfter, 1);
        EXPECT_EQ(pReq->items[0].bEqualToSource, 1);
        PendingOpRecord rec;
        ASSERT_TRUE(MakeDiskCopyRecord(*pReq, &rec));
        EXPECT_EQ(rec.nType, Opt_DiskCopy);
        EXPECT_EQ(rec.nDisk, 3);
        EXPECT_EQ(rec.nStart, 0);
        std::unique_ptr<DiskCopyRequest> pBack = DiskCopyRequestFromRecord(rec);
        ASSERT_NE(pBack, nullptr);
        ExpectSameRequest(*pBack, *pReq, "round trip");
    }
    auto pTooMany = std::make_unique<DiskCopyRequest>();
    pTooMany->nCount = int32_t(nCap + 1);
    PendingOpRecord rec;
    rec.nType = 7;
    EXPECT_FALSE(MakeDiskCopyRecord(*pTooMany, &rec));
    EXPECT_EQ(rec.nType, 7);
}

namespace {

// The real operation object, keeping a copy of every disk-copy request.
class CCopyRecordingOp : public COperation {
public:
    std::vector<DiskCopyRequest> requests;
    std::vector<DiskCopyPartItem> items;
    int CopyDisk(DiskCopyRequest* p) override
    {
        requests.push_back(*p);
        return COperation::CopyDisk(p);
    }
    int CopyPartition(DiskCopyPartItem* p, IPart** pp) override
    {
        items.push_back(*p);
        return COperation::CopyPartition(p, pp);
    }
};

class NoViews : public IPendingViews {
public:
    size_t PanelCount() override { return 0; }
    void PanelAdd(const std::wstring&) override {}
    void PanelRemoveLast() override {}
    void PanelClear() override {}
    void RefreshViews(int32_t, int64_t) override {}
    void InvalidateToolbar() override {}
    void PostCommand(uint32_t) override {}
    void ShowRefusal(const std::wstring& s) override { refusals.push_back(s); }
    std::vector<std::wstring> refusals;
};

} // namespace

TEST(DiskCopyRules, UndoAndRedoQueueTheSameCopies)
{
    KeyLang lang;
    zxtest::LogCapture log;
    zxtest::TempDir dir;
    const auto src = dir.Path() / "src.img", dst = dir.Path() / "dst.img";
    zxtest::MakeImage(src, 512, 200000);
    zxtest::WriteSector(src, 512, 0,
                        zxtest::MakeMbrSector(512, {{0, 0xDA, 2048, 40000}, {0, 0xDA, 100000, 40000}}, true, 0x1234));
    zxtest::MakeImage(dst, 512, 300000);
    zxtest::WriteSector(dst, 512, 0, zxtest::MakeMbrSector(512, {}, true, 0x5678));
    zxtest::ImageDiskList disks(zxtest::DiskEntry(src) + L";" + zxtest::DiskEntry(dst));
    ManagerPtr pMgr(CreateObjectMgr());
    ASSERT_EQ(pMgr->InitManager(), 1);
    CCopyRecordingOp op;
    ASSERT_EQ(op.Init(pMgr.get()), 1);
    CPendingOpList list;
    NoViews views;
    CPendingSync sync(*pMgr, op, list, views);

    // The plan as the edit page makes it: the layout operation on a private
    // copy of the layout, keeping the sizes.
    std::unique_ptr<IDiskMgr> pPlan(pMgr->GetLast()->Clone());
    IPartMgr* pSrcPm = pMgr->GetLast()->GetDisk(0)->GetPartMgr();
    IPartMgr* pPlanPm = pPlan->GetDisk(1)->GetPartMgr();
    ASSERT_EQ(FitPartLayout(pPlanPm, pSrcPm, 0, 0), 1);
    std::vector<PairPart> vecSrc, vecPlan;
    for (IPart* p = pSrcPm->GetFirstPart(); p; p = pSrcPm->GetNextPart())
        vecSrc.push_back(ReadPairPart(p));
    for (IPart* p = pPlanPm->GetFirstPart(); p; p = pPlanPm->GetNextPart())
        vecPlan.push_back(ReadPairPart(p));
    std::unique_ptr<DiskCopyRequest> pReq =
        BuildDiskCopyRequest({0, 1, false, true, false}, vecSrc, false, vecPlan, false);
    ASSERT_NE(pReq, nullptr);
    ASSERT_EQ(pReq->nCount, 2);
    EXPECT_EQ(pReq->items[0].nSrcStartSector, 2048);
    EXPECT_EQ(pReq->items[1].nSrcStartSector, 100000);

    ASSERT_EQ(op.CopyDisk(pReq.get()), 1);
    PendingOpRecord rec;
    ASSERT_TRUE(MakeDiskCopyRecord(*pReq, &rec));
    list.Push(rec);
    // A partition copy after it, so that both kinds go back and forth.
    DiskCopyPartItem item{};
    item.nSrcDiskIndex = 0;
    item.nDestDiskIndex = 1;
    item.nSrcStartSector = 2048;
    item.bPrimary = 1;
    item.chLetter = L'*';
    item.bSectorBySector = 1;
    item.nDestStartSector = 250000;
    item.nDestSectors = 40000;
    ASSERT_EQ(op.CopyPartition(&item, nullptr), 1) << op.GetLastText();
    list.Push(MakePartCopyRecord(item));

    sync.Undo();
    sync.Undo();
    EXPECT_EQ(op.GetCount(), 0);
    EXPECT_EQ(list.RedoCount(), 2u);
    EXPECT_EQ(sync.Redo(), 1);
    EXPECT_EQ(sync.Redo(), 1);
    EXPECT_TRUE(views.refusals.empty());
    EXPECT_EQ(op.GetCount(), 2);
    ASSERT_EQ(op.requests.size(), 2u);
    ExpectSameRequest(op.requests[1], op.requests[0], "redo of the disk copy");
    ASSERT_EQ(op.items.size(), 2u);
    ExpectSameItem(op.items[1], op.items[0], "redo of the partition copy");
}

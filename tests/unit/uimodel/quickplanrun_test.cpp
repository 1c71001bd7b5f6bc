// The quick partition planner's plans as the operation object takes them:
// the requests OK builds from a default plan are accepted on image disks
// (MBR with logical rows, GPT with the EFI and reserved partitions in front,
// 4096-byte sectors, a 3 TiB disk laid out as MBR), and the layout queued
// holds every row where the plan put it, nothing over anything.
#include <gtest/gtest.h>

#include <memory>

#include "bigimage.h"
#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/ops/optimpl.h"
#include "engine/ops/optmove.h"
#include "keylang.h"
#include "testenv.h"
#include "uimodel/quickplan.h"

using namespace uim;

TEST(QuickPlanRun, PlansTheEngineTakes)
{
    struct Case {
        const char* pszName;
        uint64_t nBytes;
        uint32_t nBps;
        int nRows;
        bool bGpt, bEsp;
    };
    const uint64_t G = uint64_t(1) << 30;
    const Case cases[] = {
        {"MBR, four rows", 100 * G, 512, 4, false, false},
        {"MBR, five rows", 100 * G, 512, 5, false, false},
        {"GPT with the EFI room", 100 * G, 512, 3, true, true},
        {"GPT, 4096-byte sectors", 40 * G, 4096, 3, true, true},
        {"MBR, 4096-byte sectors", 40 * G, 4096, 4, false, false},
        {"MBR on 3 TiB", 3 * (G << 10), 512, 3, false, false},
    };
    KeyLang lang;
    zxtest::LogCapture log;
    for (const Case& c : cases) {
        zxtest::TempDir dir;
        const auto path = dir / "d0.img";
        ZX_MAKE_BIG_IMAGE(zxtest::MakeImage(path, c.nBps, c.nBytes / c.nBps));
        zxtest::ImageDiskList disks(zxtest::DiskEntry(path, c.nBps == 4096 ? "sector=4096" : ""));
        ManagerPtr pMgr(CreateObjectMgr());
        ASSERT_EQ(pMgr->InitManager(), 1) << c.pszName;
        COperation op;
        ASSERT_EQ(op.Init(pMgr.get()), 1) << c.pszName;
        IDisk* pDisk = pMgr->GetFirst()->GetDisk(0);
        ASSERT_NE(pDisk, nullptr) << c.pszName;

        QuickDisk d;
        d.nTotal = pDisk->GetTotalSector();
        d.nBytesPerSector = pDisk->GetBytesPerSector();
        d.nSectorsPerTrack = pDisk->GetSectorsPerTrack();
        d.nTracksPerCylinder = pDisk->GetTracksPerCylinder();
        QuickPlanInput in;
        in.nRows = c.nRows;
        in.bGpt = c.bGpt;
        in.bEspMsr = c.bEsp;
        in.nFrontSectors = QuickPartFrontSectors(0, d.nBytesPerSector);
        const QuickPlan plan = PlanQuickDefault(d, in);
        const std::vector<bool> boxes = QuickPrimaryBoxesReset(c.nRows);
        std::vector<QuickRowChoice> choices(c.nRows);
        for (int i = 0; i < c.nRows; ++i) {
            choices[i].bPrimary = boxes[i];
            choices[i].strLabel = L"Row" + std::to_wstring(i + 1);
        }
        const std::vector<NewPartParam> req = QuickPlanRequests(plan.rows, choices, QuickLetterList(0, false), c.bGpt,
                                                                false, plan.nUsableEnd, d.nBytesPerSector);
        const int32_t nAlign = c.nBps == 4096 ? 0 : 2048;
        ASSERT_EQ(op.QuickPartition(0, req.data(), static_cast<int32_t>(req.size()), nAlign, c.bGpt ? 0 : 1, 1, 0), 1)
            << c.pszName;
        IPartMgr* pPm = FindPartMgr(pMgr->GetLast(), 0);
        ASSERT_NE(pPm, nullptr) << c.pszName;
        EXPECT_FALSE(LayoutHasOverlap(pPm)) << c.pszName;
        for (size_t i = 0; i < req.size(); ++i) {
            IPart* p = FindPart(pMgr->GetLast(), 0, req[i].nStartSector);
            ASSERT_NE(p, nullptr) << c.pszName << " row " << i;
            EXPECT_EQ(p->GetTotalSector(), req[i].nSectors) << c.pszName << " row " << i;
            EXPECT_EQ(p->IsPrimary() != 0, c.bGpt || boxes[i]) << c.pszName << " row " << i;
            EXPECT_EQ(std::wstring(p->GetLabel()), L"Row" + std::to_wstring(i + 1)) << c.pszName;
            EXPECT_LE(p->GetStartSector() + p->GetTotalSector(), plan.nUsableEnd) << c.pszName << " row " << i;
        }
        EXPECT_EQ(req[0].bActive, 1) << c.pszName;
        int nTyped = 0;
        for (IPart* p = pPm->GetFirstPart(); p; p = pPm->GetNextPart()) {
            nTyped += p->GetSystemId() != 0;
            // Whatever the engine puts in front (the EFI and reserved partitions) ends before row 1.
            if (p->GetSystemId() != 0 && p->GetStartSector() < req[0].nStartSector) {
                EXPECT_LE(p->GetStartSector() + p->GetEntryTotalSector(), req[0].nStartSector) << c.pszName;
            }
        }
        EXPECT_EQ(nTyped, c.nRows + (c.bGpt && c.bEsp ? 2 : 0)) << c.pszName;
    }
}

TEST(QuickPlanRun, RequestsFromTheRows)
{
    const int64_t nTwoTiB = (int64_t(2) << 40) / 512;
    std::vector<QuickRow> rows = {{2048, 1000000}, {1003520, nTwoTiB + 1000000}};
    const int64_t U = 1003520 + nTwoTiB + 500000;
    std::vector<QuickRowChoice> c(2);
    c[0].bPrimary = false;
    c[0].bFat32 = true;
    c[0].strLabel = std::wstring(80, L'x');
    c[1].bFat32 = true;
    const std::vector<NewPartParam> v =
        QuickPlanRequests(rows, c, QuickLetterList(0x0C, true), false, false, U, 512);
    ASSERT_EQ(v.size(), 2u);
    // The first primary row is the active one, wherever it is.
    EXPECT_EQ(v[0].bPrimary, 0);
    EXPECT_EQ(v[0].bActive, 0);
    EXPECT_EQ(v[1].bActive, 1);
    // FAT32 where asked, NTFS at 2 TiB (still 2 TiB once the end is pulled back).
    EXPECT_EQ(v[0].nFileSystem, FSys_Fat32);
    EXPECT_EQ(v[1].nFileSystem, FSys_Ntfs);
    EXPECT_EQ(std::wstring(v[0].szLabel).size(), 63u);
    // C and D are taken: E and F in order; the end pulled back.
    EXPECT_EQ(v[0].chLetter, L'E');
    EXPECT_EQ(v[1].chLetter, L'F');
    EXPECT_EQ(v[1].nStartSector + v[1].nSectors, U);
    EXPECT_EQ(QuickPlanRequests(rows, c, QuickLetterList(0, false), true, true, int64_t(1) << 50, 512)[0].bPrimary, 1);
    EXPECT_EQ(QuickPlanRequests(rows, c, QuickLetterList(0, false), true, true, int64_t(1) << 50, 512)[0].szLabel[0], 0);
    EXPECT_EQ(QuickLetterList(0, false), std::vector<wchar_t>(10, L'*'));
    const std::vector<wchar_t> few = QuickLetterList(~0u & ~(1u << 25), true);
    EXPECT_EQ(few[0], L'Z');
    EXPECT_EQ(few[1], L'*');
}

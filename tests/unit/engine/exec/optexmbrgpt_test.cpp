// MBR/GPT conversion of data disks on image disks: the plans the queue makes
// (as a table of cases, each plan checked for overlaps, boot records over
// the GPT, the disk's end and the MBR's four entries), the executor's round
// trip at both sector sizes with every partition's bytes kept, and failed
// writes and cuts, after which the disk reads as its old or its new layout
// with every partition's bytes as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/ops/optclone.h"
#include "engine/ops/optmbrgpt.h"
#include "exectest.h"
#include "ondisk/gptformat.h"

using namespace exectest;
using layouttest::Logical;
using layouttest::WriteMbrLayout;

namespace {

const char* const kBasic = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
const char* const kMsr = "E3C9E316-0B5C-4DB8-817D-F92DF00215AE";
const char* const kLinux = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";

// What every plan must be: no two entries (boot records included) overlap,
// nothing in the GPT's sectors or past the disk, at most four MBR entries.
void ExpectSoundPlan(IPartMgr* pPm)
{
    ASSERT_NE(pPm, nullptr);
    IDisk* pDisk = pPm->GetDisk();
    const std::vector<IPart*> vec = layouttest::Typed(pPm);
    int nPrimaries = 0, nLogicals = 0;
    for (size_t i = 0; i < vec.size(); ++i) {
        IPart* p = vec[i];
        EXPECT_GE(p->GetMbrStartSector(), kConvertFirstUsable);
        EXPECT_LE(p->GetStartSector() + p->GetEntryTotalSector(), pDisk->GetTotalSector() - 33);
        (p->IsPrimary() ? nPrimaries : nLogicals)++;
        for (size_t j = i + 1; j < vec.size(); ++j) {
            IPart* q = vec[j];
            EXPECT_FALSE(p->GetMbrStartSector() < q->GetStartSector() + q->GetEntryTotalSector() &&
                         q->GetMbrStartSector() < p->GetStartSector() + p->GetEntryTotalSector())
                << p->GetStartSector() << " and " << q->GetStartSector();
        }
    }
    if (!pDisk->IsGpt()) {
        EXPECT_LE(nPrimaries + (nLogicals ? 1 : 0), 4);
    } else {
        EXPECT_EQ(nLogicals, 0);
    }
}

struct PartWant {
    int64_t nStart;
    int64_t nEntry;   // entry sectors after the plan
    bool bPrimary;
};

struct PlanCase {
    const char* pszName;
    bool bGpt;                             // the disk's style before
    std::function<void(const std::filesystem::path&)> make;
    std::vector<std::pair<int64_t, int32_t>> vecFs;  // file systems set on the layout
    const wchar_t* pszRefusal;             // part of the refusal text; null: accepted
    std::vector<PartWant> vecWant;
    int64_t nSystemAt = 0;                 // a partition marked system
    int64_t nBootAt = 0;                   // a partition marked boot (Windows' own)
};

constexpr uint64_t kDisk = 4194304;

// Partitions one after another from 2048, each of nSize sectors, with the
// gaps given in front of the second and later ones (one partition more than
// gaps).
std::vector<zxtest::GptPart> InARow(int64_t nSize, std::vector<int64_t> vecGaps, const char* pszType = kBasic)
{
    std::vector<zxtest::GptPart> vec;
    uint64_t n = 2048;
    for (size_t i = 0; i <= vecGaps.size(); ++i) {
        if (i > 0)
            n += static_cast<uint64_t>(vecGaps[i - 1]);
        vec.push_back({pszType, n, n + static_cast<uint64_t>(nSize) - 1, "p" + std::to_string(i)});
        n += static_cast<uint64_t>(nSize);
    }
    return vec;
}

class ExecMbrGpt : public ExecFixture {};

TEST_F(ExecMbrGpt, PlansOfTheQueue)
{
    const int64_t P = 100000;
    const std::vector<PlanCase> cases = {
        {"GPT to MBR, four partitions and a reserved one: all primary, the reserved one gone", true,
         [](const auto& img) {
             zxtest::WriteGpt(img, 512, kDisk,
                              {{kMsr, 34, 32801, "msr"}, {kBasic, 32802, 132801, "a"}, {kBasic, 200000, 299999, "b"},
                               {kLinux, 300000, 399999, "c"}, {kBasic, 400000, 499999, "d"}},
                              "11111111-2222-3333-4444-555555555555");
         },
         {},
         nullptr,
         {{32802, 100000, true}, {200000, 100000, true}, {300000, 100000, true}, {400000, 100000, true}}},
        {"GPT to MBR, six partitions: three primary, three logical, FAT32 and NTFS shrunk for the boot records "
         "(the fifth by 43 with a gap of 20)",
         true,
         [P](const auto& img) { zxtest::WriteGpt(img, 512, kDisk, InARow(P, {0, 0, 0, 100, 20}), "11111111-2222-3333-4444-555555555555"); },
         {{2048, FSys_Ntfs}, {2048 + P, FSys_Fat32}, {2048 + 2 * P, FSys_Ntfs}, {2048 + 3 * P, FSys_Ext4},
          {2048 + 4 * P + 100, FSys_Ntfs}, {2048 + 5 * P + 120, FSys_Fat32}},
         nullptr,
         {{2048, P, true}, {2048 + P, P, true}, {2048 + 2 * P, P - 63, true}, {2048 + 3 * P, P, false},
          {2048 + 4 * P + 100, P - 43, false}, {2048 + 5 * P + 120, P, false}}},
        {"GPT to MBR, six partitions with an ext4 volume in front of a tight gap: refused", true,
         [P](const auto& img) { zxtest::WriteGpt(img, 512, kDisk, InARow(P, {0, 0, 0, 0, 0}), "11111111-2222-3333-4444-555555555555"); },
         {{2048, FSys_Ntfs}, {2048 + P, FSys_Fat32}, {2048 + 2 * P, FSys_Ext4}},
         L"only FAT32 and NTFS",
         {}},
        {"GPT to MBR, six Linux partitions a track apart: three primary, three logical, nothing shrunk", true,
         [P](const auto& img) {
             zxtest::WriteGpt(img, 512, kDisk, InARow(P, {63, 63, 63, 63, 63}, kLinux), "11111111-2222-3333-4444-555555555555");
         },
         {},
         nullptr,
         {{2048, P, true}, {2048 + P + 63, P, true}, {2048 + 2 * P + 126, P, true}, {2048 + 3 * P + 189, P, false},
          {2048 + 4 * P + 252, P, false}, {2048 + 5 * P + 315, P, false}}},
        {"six partitions, the system partition first and Windows second: those two and the third primary, the "
         "rest logical with a track in front of each",
         true,
         [P](const auto& img) { zxtest::WriteGpt(img, 512, kDisk, InARow(P, {0, 0, 0, 100, 20}), "11111111-2222-3333-4444-555555555555"); },
         {{2048, FSys_Ntfs}, {2048 + P, FSys_Ntfs}, {2048 + 2 * P, FSys_Ntfs}, {2048 + 3 * P, FSys_Ext4},
          {2048 + 4 * P + 100, FSys_Ntfs}, {2048 + 5 * P + 120, FSys_Fat32}},
         nullptr,
         {{2048, P, true}, {2048 + P, P, true}, {2048 + 2 * P, P - 63, true}, {2048 + 3 * P, P, false},
          {2048 + 4 * P + 100, P - 43, false}, {2048 + 5 * P + 120, P, false}},
         2048,
         2048 + P},
        {"six partitions, the system partition last: the first NTFS partition and the last ones primary, those "
         "between logical",
         true,
         [P](const auto& img) {
             zxtest::WriteGpt(img, 512, kDisk, InARow(P, {63, 63, 63, 63, 63}), "11111111-2222-3333-4444-555555555555");
         },
         {{2048, FSys_Ntfs}, {2048 + P + 63, FSys_Ext4}, {2048 + 2 * P + 126, FSys_Ext4}, {2048 + 3 * P + 189, FSys_Ext4},
          {2048 + 4 * P + 252, FSys_Ntfs}, {2048 + 5 * P + 315, FSys_Ntfs}},
         nullptr,
         {{2048, P, true}, {2048 + P + 63, P, false}, {2048 + 2 * P + 126, P, false}, {2048 + 3 * P + 189, P, false},
          {2048 + 4 * P + 252, P, true}, {2048 + 5 * P + 315, P, true}},
         2048 + 5 * P + 315,
         2048 + 4 * P + 252},
        {"eight partitions, the system partition fourth: refused", true,
         [P](const auto& img) {
             zxtest::WriteGpt(img, 512, kDisk, InARow(P / 2, {63, 63, 63, 63, 63, 63, 63}),
                              "11111111-2222-3333-4444-555555555555");
         },
         {{2048, FSys_Ntfs}},
         L"too far inside",
         {},
         2048 + 3 * (P / 2 + 63),
         2048 + 4 * (P / 2 + 63)},
        {"a disk with the system partition, the Windows partition elsewhere: refused", true,
         [](const auto& img) {
             zxtest::WriteGpt(img, 512, kDisk, {{kBasic, 2048, 102047, "a"}}, "11111111-2222-3333-4444-555555555555");
         },
         {},
         L"boot repair",
         {},
         2048},
        {"Windows and its boot files on one partition: refused (it would be formatted)", false,
         [](const auto& img) { WriteMbrLayout(img, 512, {{0x80, 0x07, 2048, 100000}}, {}); },
         {{2048, FSys_Ntfs}},
         L"system partition of its own",
         {},
         2048,
         2048},
        {"MBR to GPT with a logical: every partition primary in place", false,
         [](const auto& img) {
             WriteMbrLayout(img, 512, {{0, 0x07, 2048, 100000}}, {{0x83, 102111, 100000, 63}});
         },
         {},
         nullptr,
         {{2048, 100000, true}, {102111, 100000, true}}},
        {"MBR to GPT, the last NTFS partition over the backup GPT: shrunk to leave 4096 sectors", false,
         [](const auto& img) { WriteMbrLayout(img, 512, {{0, 0x07, 2048, uint32_t(kDisk - 2048 - 10)}}, {}); },
         {{2048, FSys_Ntfs}},
         nullptr,
         {{2048, int64_t(kDisk) - 2048 - 4096, true}}},
        {"MBR to GPT, the last ext4 partition over the backup GPT: refused", false,
         [](const auto& img) { WriteMbrLayout(img, 512, {{0, 0x83, 2048, uint32_t(kDisk - 2048 - 10)}}, {}); },
         {{2048, FSys_Ext4}},
         L"backup GPT",
         {}},
        {"MBR to GPT, a partition inside the primary GPT's sectors: refused", false,
         [](const auto& img) { WriteMbrLayout(img, 512, {{0, 0x07, 16, 100000}}, {}); },
         {},
         L"primary GPT",
         {}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_vecPaths.clear();
        const auto img = NewImage(kDisk);
        c.make(img);
        Load();
        for (IDiskMgr* s : Snapshots()) {
            for (const auto& [nStart, nFs] : c.vecFs) {
                IPart* p = FindPart(s, 0, nStart);
                ASSERT_NE(p, nullptr) << nStart;
                p->SetFileSystem(nFs);
                p->SetUsedSector(1000);
            }
            if (c.nSystemAt)
                FindPart(s, 0, c.nSystemAt)->SetSystem(1);
            if (c.nBootAt)
                FindPart(s, 0, c.nBootAt)->SetBoot(1);
        }
        m_op.Init(m_pMgr.get());
        const int nResult = m_op.ConvertMbrGpt(0, c.bGpt ? 1 : 0, 0);
        if (c.pszRefusal) {
            EXPECT_EQ(nResult, 0);
            EXPECT_EQ(m_op.GetCount(), 0);
            EXPECT_NE(std::wstring(m_op.GetLastText()).find(c.pszRefusal), std::wstring::npos) << m_op.GetLastText();
            continue;
        }
        ASSERT_EQ(nResult, 1) << m_op.GetLastText();
        IPartMgr* pPm = FindPartMgr(Last(), 0);
        EXPECT_EQ(pPm->GetDisk()->IsGpt() != 0, !c.bGpt);
        ExpectSoundPlan(pPm);
        const std::vector<IPart*> vec = layouttest::Typed(pPm);
        ASSERT_EQ(vec.size(), c.vecWant.size());
        for (size_t i = 0; i < vec.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(vec[i]->GetStartSector(), c.vecWant[i].nStart);
            EXPECT_EQ(vec[i]->GetEntryTotalSector(), c.vecWant[i].nEntry);
            EXPECT_EQ(vec[i]->IsPrimary() != 0, c.vecWant[i].bPrimary);
        }
        m_op.Undo();
    }
}

// Raw data in two primaries and three logicals: to GPT and back, at both
// sector sizes. Every partition keeps its bytes; the GPT is gone afterwards.
class ExecMbrGptRun : public ExecFixture {
protected:
    struct Span {
        int64_t nStart, nCount;
    };
    void MakeDisk(uint32_t nBytes)
    {
        const int64_t k = nBytes / 512;
        m_nBytes = nBytes;
        m_img = NewImage(kDisk / static_cast<uint64_t>(k), nBytes);
        const uint32_t n = static_cast<uint32_t>(16384 / k);
        // Logicals one track (63 sectors) behind their boot records.
        m_spans = {{2048 / k, n}, {2048 / k + n, n}, {2048 / k + 2 * n + 63, n}, {2048 / k + 3 * n + 126, n},
                   {2048 / k + 4 * n + 189, n}};
        std::vector<Logical> vecLogicals;
        for (size_t i = 2; i < m_spans.size(); ++i)
            vecLogicals.push_back({0xDA, uint32_t(m_spans[i].nStart), n, 63});
        WriteMbrLayout(m_img, nBytes, {{0, 0xDA, uint32_t(m_spans[0].nStart), n}, {0, 0xDA, uint32_t(m_spans[1].nStart), n}},
                       vecLogicals);
        for (size_t i = 0; i < m_spans.size(); ++i) {
            std::vector<uint8_t> v(static_cast<size_t>(m_spans[i].nCount) * nBytes);
            uint32_t x = 77 + static_cast<uint32_t>(i);
            for (uint8_t& b : v) {
                x = x * 1103515245u + 12345u;
                b = static_cast<uint8_t>(x >> 16);
            }
            zxtest::WriteAt(m_img, static_cast<uint64_t>(m_spans[i].nStart) * nBytes, v.data(), v.size());
            m_vecData.push_back(v);
        }
        Load();
    }
    void ExpectDataKept()
    {
        for (size_t i = 0; i < m_spans.size(); ++i)
            EXPECT_TRUE(zxtest::ReadAt(m_img, static_cast<uint64_t>(m_spans[i].nStart) * m_nBytes, m_vecData[i].size()) ==
                        m_vecData[i])
                << "partition " << i;
    }
    // Every partition of the disk as read now, in the given style.
    void ExpectLayout(bool bGpt)
    {
        ManagerPtr p = Reread();
        IPartMgr* pPm = FindPartMgr(p->GetLast(), 0);
        ASSERT_NE(pPm, nullptr);
        EXPECT_EQ(pPm->GetDisk()->IsGpt() != 0, bGpt);
        const std::vector<IPart*> vec = layouttest::Typed(pPm);
        ASSERT_EQ(vec.size(), m_spans.size());
        for (size_t i = 0; i < vec.size(); ++i) {
            EXPECT_EQ(vec[i]->GetStartSector(), m_spans[i].nStart);
            EXPECT_EQ(vec[i]->GetEntryTotalSector(), m_spans[i].nCount);
        }
    }
    // Reads the disks again and binds the operation object to them.
    void Rebind()
    {
        ManagerPtr pNow = Reread();
        ASSERT_EQ(m_op.Init(pNow.get()), 1);
        m_pMgr = std::move(pNow);
    }
    std::filesystem::path m_img;
    uint32_t m_nBytes = 512;
    std::vector<Span> m_spans;
    std::vector<std::vector<uint8_t>> m_vecData;
};

TEST_F(ExecMbrGptRun, ToGptAndBackKeepsEveryPartition)
{
    for (uint32_t nBytes : {512u, 4096u}) {
        SCOPED_TRACE(nBytes);
        m_vecPaths.clear();
        m_vecData.clear();
        MakeDisk(nBytes);
        ASSERT_EQ(m_op.ConvertMbrGpt(0, 0, 0), 1) << m_op.GetLastText();
        ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
        ExpectLayout(true);
        ExpectDataKept();

        Rebind();
        ASSERT_EQ(m_op.ConvertMbrGpt(0, 1, 0), 1) << m_op.GetLastText();
        ASSERT_EQ(RunFrom(), 1) << "error " << ErrorCode();
        ExpectLayout(false);
        ExpectDataKept();
        // Both headers of the GPT are gone.
        const std::vector<uint8_t> zero(nBytes, 0);
        const uint64_t nTotal = kDisk / (nBytes / 512);
        EXPECT_TRUE(zxtest::ReadAt(m_img, nBytes, nBytes) == zero);
        EXPECT_TRUE(zxtest::ReadAt(m_img, (nTotal - 1) * nBytes, nBytes) == zero);
        m_pReread.reset();
    }
}

// A failed table write ends with a code and the old layout; a cut after any
// number of writes leaves the old layout or the new one, never a third, and
// every partition's bytes as they were.
TEST_F(ExecMbrGptRun, FailedWritesAndCutsLeaveTheOldOrTheNewLayout)
{
    for (bool bToMbr : {false, true}) {
        SCOPED_TRACE(bToMbr ? "to MBR" : "to GPT");
        m_vecPaths.clear();
        m_vecData.clear();
        MakeDisk(512);
        if (bToMbr) {
            ASSERT_EQ(m_op.ConvertMbrGpt(0, 0, 0), 1);
            ASSERT_EQ(RunFrom(), 1);
            Rebind();
        }
        const bool bOldGpt = bToMbr;
        // The sector-0 write is the one that switches the style: it fails.
        ASSERT_EQ(m_op.ConvertMbrGpt(0, bToMbr ? 1 : 0, 0), 1);
        PlatInjectFault(0, 0, 1, PlatFaultWriteError);
        EXPECT_EQ(RunFrom(), 0);
        EXPECT_NE(ErrorCode(), 0);
        PlatClearFaults();
        ExpectLayout(bOldGpt);
        ExpectDataKept();
        m_op.Undo();

        bool bSawNew = false;
        for (uint64_t nCut = 0; nCut < 12 && !bSawNew; ++nCut) {
            SCOPED_TRACE(nCut);
            Rebind();
            ASSERT_EQ(m_op.ConvertMbrGpt(0, bToMbr ? 1 : 0, 0), 1);
            PlatInjectCut(nCut);
            const int nResult = RunFrom();
            PlatClearFaults();
            ManagerPtr p = Reread();
            const bool bNowGpt = FindPartMgr(p->GetLast(), 0)->GetDisk()->IsGpt() != 0;
            ExpectLayout(bNowGpt);
            ExpectDataKept();
            if (bNowGpt != bOldGpt) {
                bSawNew = true;
            } else {
                EXPECT_EQ(nResult, 0);
                EXPECT_NE(ErrorCode(), 0);
            }
            m_op.Undo();
        }
        EXPECT_TRUE(bSawNew);
        m_pReread.reset();
    }
}

// Disk-copy layout plans: the source (disk 0) planned onto disk 1 by each
// fit type and across styles. Every plan made is sound (no overlap, boot
// records included; within the disk; at most four MBR entries) and keeps
// each FAT32/NTFS volume above its used data.
TEST_F(ExecMbrGpt, DiskCopyPlans)
{
    static constexpr int64_t P = 200000;
    static constexpr int64_t kUsed = 20000;
    struct Want {
        int64_t nOldStart;   // the source partition planned here
        bool bPrimary;
    };
    struct CopyPlanCase {
        const char* pszName;
        bool bDstGpt;
        uint64_t nDstDisk;
        std::function<void(const std::filesystem::path&)> make;
        int32_t nFit;
        std::vector<int64_t> vecSystem;   // source partitions marked system
        int nResult;
        std::vector<Want> vecWant;         // in disk order on the target
        std::function<void(IPartMgr* pSrc, IPartMgr* pDst)> extra;
    };
    auto mbr3 = [](const std::filesystem::path& img) {
        WriteMbrLayout(img, 512, {{0, 0x07, 2048, uint32_t(P)}, {0, 0x0C, 2048 + P, uint32_t(P)}},
                       {{0x83, uint32_t(4096 + 2 * P), uint32_t(P), 2048}});
    };
    auto gptN = [](size_t nCount) {
        return [nCount](const std::filesystem::path& img) {
            std::vector<zxtest::GptPart> vec;
            for (size_t i = 0; i < nCount; ++i)
                vec.push_back({kBasic, 2048 + i * uint64_t(P), 2048 + (i + 1) * uint64_t(P) - 1, "p" + std::to_string(i)});
            zxtest::WriteGpt(img, 512, kDisk, vec, "11111111-2222-3333-4444-555555555555");
        };
    };
    auto at = [](size_t i) { return int64_t(2048 + i * P); };
    const std::vector<CopyPlanCase> cases = {
        {"fit 0 onto an equal MBR disk: every place and size kept", false, kDisk, mbr3, CopyFit_Keep, {}, 1,
         {{2048, true}, {2048 + P, true}, {4096 + 2 * P, false}},
         [](IPartMgr* pSrc, IPartMgr* pDst) {
             const auto s = layouttest::Typed(pSrc), d = layouttest::Typed(pDst);
             for (size_t i = 0; i < s.size() && i < d.size(); ++i) {
                 EXPECT_EQ(d[i]->GetStartSector(), s[i]->GetStartSector());
                 EXPECT_EQ(d[i]->GetEntryTotalSector(), s[i]->GetEntryTotalSector());
             }
         }},
        {"fit 3 plans nothing", false, kDisk, mbr3, 3, {}, 1, {}, nullptr},
        {"fit 0 onto a disk too small: refused", false, 500000, mbr3, CopyFit_Keep, {}, 0, {}, nullptr},
        {"fit 1 onto a smaller disk: NTFS and FAT32 give up room by their free space", false, 560000, mbr3,
         CopyFit_Shrink, {}, 1, {{2048, true}, {2048 + P, true}, {4096 + 2 * P, false}},
         [](IPartMgr*, IPartMgr* pDst) {
             const auto d = layouttest::Typed(pDst);
             ASSERT_EQ(d.size(), 3u);
             EXPECT_LT(d[0]->GetTotalSector(), P);
             EXPECT_LT(d[1]->GetTotalSector(), P);
             EXPECT_EQ(d[2]->GetEntryTotalSector(), P);
         }},
        {"fit 1 leaving a volume little free space: it takes 0x100000 sectors from its roomy predecessor", false,
         3900000,
         [](const std::filesystem::path& img) {
             WriteMbrLayout(img, 512, {{0, 0x07, 2048, 3400000}, {0, 0x07, 3402048, 600000}}, {});
         },
         CopyFit_Shrink, {}, 1, {{2048, true}, {3402048, true}},
         [](IPartMgr*, IPartMgr* pDst) {
             const auto d = layouttest::Typed(pDst);
             ASSERT_EQ(d.size(), 2u);
             EXPECT_GE(d[1]->GetTotalSector() - d[1]->GetUsedSector(), 0x100000);
             EXPECT_LT(d[1]->GetStartSector(), 3402048 - 0x100000);
             EXPECT_GT(d[1]->GetTotalSector(), 600000 + 0x100000 - 0x10000);
         }},
        {"fit 1 beyond the free space: refused", false, 230000, mbr3, CopyFit_Shrink, {}, 0, {}, nullptr},
        {"fit 2 onto a larger disk: NTFS and FAT32 grow, ext4 keeps its size", false, kDisk, mbr3, CopyFit_Spread, {},
         1, {{2048, true}, {2048 + P, true}, {4096 + 2 * P, false}},
         [](IPartMgr*, IPartMgr* pDst) {
             const auto d = layouttest::Typed(pDst);
             ASSERT_EQ(d.size(), 3u);
             EXPECT_GT(d[0]->GetTotalSector(), 4 * P);
             EXPECT_GT(d[1]->GetTotalSector(), 4 * P);
             EXPECT_EQ(d[2]->GetEntryTotalSector(), P);
         }},
        {"MBR with five partitions onto GPT: every one primary", true, kDisk,
         [](const std::filesystem::path& img) {
             WriteMbrLayout(img, 512, {{0, 0x07, 2048, uint32_t(P)}},
                            {{0x07, uint32_t(2048 + P + 2048), uint32_t(P), 2048},
                             {0x07, uint32_t(2048 + 2 * P + 4096), uint32_t(P), 2048},
                             {0x07, uint32_t(2048 + 3 * P + 6144), uint32_t(P), 2048},
                             {0x07, uint32_t(2048 + 4 * P + 8192), uint32_t(P), 2048}});
         },
         CopyFit_Keep, {}, 1,
         {{2048, true}, {2048 + P + 2048, true}, {2048 + 2 * P + 4096, true}, {2048 + 3 * P + 6144, true},
          {2048 + 4 * P + 8192, true}},
         nullptr},
        {"GPT with six onto MBR, the system partition first: three primaries, three logicals", false, kDisk, gptN(6),
         CopyFit_Keep, {2048}, 1,
         {{at(0), true}, {at(1), true}, {at(2), true}, {at(3), false}, {at(4), false}, {at(5), false}}, nullptr},
        {"GPT with eight onto MBR, the system partition fifth: it goes first", false, kDisk, gptN(8), CopyFit_Keep,
         {at(4)}, 1,
         {{at(4), true}, {at(0), true}, {at(1), true}, {at(2), false}, {at(3), false}, {at(5), false},
          {at(6), false}, {at(7), false}},
         nullptr},
        {"GPT with eight onto MBR, the system partition fourth: it goes first", false, kDisk, gptN(8), CopyFit_Keep,
         {at(3)}, 1,
         {{at(3), true}, {at(0), true}, {at(1), true}, {at(2), false}, {at(4), false}, {at(5), false},
          {at(6), false}, {at(7), false}},
         nullptr},
        {"GPT with eight onto MBR, the system partition last: the last three stay primary", false, kDisk, gptN(8),
         CopyFit_Keep, {at(7)}, 1,
         {{at(0), false}, {at(1), false}, {at(2), false}, {at(3), false}, {at(4), false}, {at(5), true},
          {at(6), true}, {at(7), true}},
         nullptr},
        {"GPT with four onto MBR by the clone: all primary at their places", false, kDisk, gptN(4), CopyFit_Keep, {}, 1,
         {{at(0), true}, {at(1), true}, {at(2), true}, {at(3), true}}, nullptr},
    };
    for (const CopyPlanCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_vecPaths.clear();
        const auto src = NewImage(kDisk);
        c.make(src);
        const auto dst = NewImage(c.nDstDisk);
        if (c.bDstGpt)
            zxtest::WriteGpt(dst, 512, c.nDstDisk, {}, "66666666-2222-3333-4444-555555555555");
        else
            WriteMbrLayout(dst, 512, {}, {});
        Load();
        IPartMgr* pSrc = FindPartMgr(Last(), 0);
        for (IPart* p : layouttest::Typed(pSrc)) {
            if (p->GetSystemId() == 0x07 || p->GetSystemId() == 0x0C || FindPartMgr(Last(), 0)->GetDisk()->IsGpt())
                p->SetFileSystem(p->GetSystemId() == 0x0C ? FSys_Fat32 : FSys_Ntfs);
            p->SetUsedSector(p->GetEntryTotalSector() == 600000 ? 550000 : kUsed);
            p->SetSystem(std::find(c.vecSystem.begin(), c.vecSystem.end(), p->GetStartSector()) != c.vecSystem.end());
        }
        DiskMgrPtr pPlan(Last()->Clone());
        IPartMgr* pDst = FindPartMgr(pPlan.get(), 1);
        ASSERT_EQ(FitPartLayout(pDst, pSrc, c.nFit, 0), c.nResult);
        if (!c.nResult)
            continue;
        ExpectSoundPlan(pDst);
        const auto d = layouttest::Typed(pDst);
        ASSERT_EQ(d.size(), c.vecWant.size());
        for (size_t i = 0; i < d.size(); ++i) {
            EXPECT_EQ(d[i]->GetOldStartSector(), c.vecWant[i].nOldStart) << i;
            EXPECT_EQ(d[i]->IsPrimary() != 0, c.vecWant[i].bPrimary) << i;
            if (d[i]->GetFileSystem() == FSys_Ntfs || d[i]->GetFileSystem() == FSys_Fat32) {
                EXPECT_GT(d[i]->GetTotalSector(), kUsed) << i;
            }
        }
        if (c.extra)
            c.extra(pSrc, pDst);
        // The plan makes a request the queue takes as it is.
        auto pReq = std::make_unique<DiskCopyRequest>();
        ASSERT_TRUE(DiskCopyRequestFromPlan(pSrc, pDst, 1, pReq.get()));
        EXPECT_EQ(pReq->nCount, static_cast<int32_t>(d.size()));
    }
}

// A classic layout (a logical partition one cylinder and one track into the
// disk): the cylinder in front of its extended partition is no room to give,
// so a fit onto a smaller disk takes that cylinder more off the volumes than
// the same layout with the logical partition one sector later.
TEST_F(ExecMbrGpt, ClassicLayoutKeepsItsFirstCylinderOutOfTheRoom)
{
    static constexpr int64_t P = 1000000;
    static constexpr int64_t kCyl = 16065;
    // The source disk ends a little past the volume (the same free tail in
    // both layouts), and the destination is smaller by more than that tail:
    // the volume must give up room.
    static constexpr uint64_t kTail = 83872;
    auto shrunk = [&](int64_t nLogical) -> int64_t {
        m_vecPaths.clear();
        const uint64_t nSrc = uint64_t(nLogical + P) + kTail;
        const auto src = NewImage(nSrc);
        WriteMbrLayout(src, 512, {}, {{0x07, uint32_t(nLogical), uint32_t(P), uint32_t(nLogical - kCyl)}});
        const auto dst = NewImage(nSrc - 200000);
        WriteMbrLayout(dst, 512, {}, {});
        Load();
        IPartMgr* pSrc = FindPartMgr(Last(), 0);
        for (IPart* p : layouttest::Typed(pSrc)) {
            p->SetFileSystem(FSys_Ntfs);
            p->SetUsedSector(20000);
        }
        DiskMgrPtr pPlan(Last()->Clone());
        IPartMgr* pDst = FindPartMgr(pPlan.get(), 1);
        EXPECT_EQ(FitPartLayout(pDst, pSrc, CopyFit_Shrink, 0), 1);
        const auto d = layouttest::Typed(pDst);
        EXPECT_EQ(d.size(), 1u);
        return d.empty() ? 0 : P - d[0]->GetTotalSector();
    };
    const int64_t nClassic = shrunk(kCyl + 63);
    const int64_t nOther = shrunk(kCyl + 64);
    // One cylinder more, give or take the sector the two layouts' logical
    // partitions lie apart; without the exception they would give up alike.
    EXPECT_GT(nOther, 0);
    EXPECT_NEAR(nClassic - nOther, kCyl, 1);
}

} // namespace

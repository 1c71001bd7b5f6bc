// OK of the MBR/GPT dialog on the running system's image disk, against the
// real operation object: Windows sharing its partition with its boot files
// gets a 100 MiB FAT32 "System" partition right behind it (in the free space
// there, else after a shrink) and the conversion names it; a data disk gets
// the conversion alone; a refused step leaves nothing queued. The Windows
// volume is made by mkntfs.
#include <gtest/gtest.h>

#include <memory>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/ops/optimpl.h"
#include "keylang.h"
#include "runningwindows.h"
#include "testenv.h"
#include "toolrun.h"
#include "uimodel/mbrgptok.h"
#include "uimodel/oprunner.h"
#include "uimodel/pendingrecord.h"

using namespace uim;

namespace {

constexpr int64_t kOkWinStart = 2048;
constexpr int64_t kOkWinLen = 400000;

class MbrGptOkFixture : public testing::Test {
protected:
    // One NTFS partition at 2048 (Windows with its boot files when bSystem),
    // and a second one nGap sectors behind it (none when nGap < 0).
    void Load(int64_t nGap, bool bSystem = true)
    {
        if (bSystem)
            m_pWindows = std::make_unique<zxtest::RunningWindowsOnImages>(L"disk:0:part:1");
        const auto path = m_dir.Path() / "d0.img";
        zxtest::MakeImage(path, 512, 2097152);
        std::vector<zxtest::MbrEntry> entries = {{0x80, 0x07, uint32_t(kOkWinStart), uint32_t(kOkWinLen)}};
        if (nGap >= 0)
            entries.push_back({0, 0x07, uint32_t(kOkWinStart + kOkWinLen + nGap), 300000});
        zxtest::WriteSector(path, 512, 0, zxtest::MakeMbrSector(512, entries, true, 0x6161));
        // A real NTFS volume in the Windows partition: the shrink reads it.
        const auto vol = m_dir.Path() / "win.img";
        zxtest::MakeImage(vol, 512, kOkWinLen);
        const zxtest::ToolResult mk = zxtest::RunTool("mkntfs -F -Q -q -s 512 -p " + std::to_string(kOkWinStart) +
                                                      " -H 255 -S 63 " + zxtest::ShellQuote(vol.string()));
        ASSERT_EQ(mk.nExit, 0) << mk.strOut;
        ASSERT_TRUE(zxtest::CopyBytes(vol.string(), 0, path.string(), uint64_t(kOkWinStart) * 512,
                                      uint64_t(kOkWinLen) * 512, zxtest::CopyTo::OverSparse));
        m_pList = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(path));
        m_pMgr.reset(CreateObjectMgr());
        ASSERT_EQ(m_pMgr->InitManager(), 1);
        ASSERT_EQ(m_op.Init(m_pMgr.get()), 1);
    }
    IDisk* Disk0() { return m_pMgr->GetLast()->GetDisk(0); }
    // The types on the pending list, first to last; the list stays as it was.
    std::vector<int32_t> ListTypes()
    {
        std::vector<PendingOpRecord> recs;
        while (const PendingOpRecord* p = m_list.GetLast()) {
            recs.insert(recs.begin(), *p);
            m_list.RemoveLast();
        }
        std::vector<int32_t> v;
        for (const PendingOpRecord& r : recs) {
            v.push_back(r.nType);
            m_list.Push(r);
        }
        return v;
    }

    KeyLang m_lang;
    zxtest::LogCapture m_log;
    zxtest::TempDir m_dir;
    std::unique_ptr<zxtest::RunningWindowsOnImages> m_pWindows;
    std::unique_ptr<zxtest::ImageDiskList> m_pList;
    COperation m_op;
    ManagerPtr m_pMgr;
    CPendingOpList m_list;
};

} // namespace

TEST_F(MbrGptOkFixture, FreeSpaceBehindWindows)
{
    Load(-1);
    const MbrGptOk r = QueueMbrGptConversion(m_op, m_list, Disk0());
    ASSERT_TRUE(r.bQueued) << std::wstring(m_op.GetLastText()).size();
    EXPECT_EQ(ListTypes(), (std::vector<int32_t>{Opt_CreatePart, Opt_ConvertMbrGpt}));
    EXPECT_EQ(m_op.GetCount(), 2);
    EXPECT_EQ(r.sideItems.size(), 1u);
    IPart* pSys = FindPart(m_pMgr->GetLast(), 0, r.nSystemStart);
    ASSERT_NE(pSys, nullptr);
    EXPECT_GE(r.nSystemStart, kOkWinStart + kOkWinLen);
    EXPECT_EQ(m_list.GetLast()->nStart, r.nSystemStart);
    EXPECT_EQ(GetI32(*m_list.GetLast(), pendoff::kValue), 0);
}

TEST_F(MbrGptOkFixture, ShrinkWhenNothingIsFreeBehind)
{
    Load(0);
    const MbrGptOk r = QueueMbrGptConversion(m_op, m_list, Disk0());
    std::string strLog;
    for (const std::string& s : m_log.Lines())
        strLog += s + "\n";
    ASSERT_TRUE(r.bQueued) << strLog;
    EXPECT_EQ(ListTypes(), (std::vector<int32_t>{Opt_Movsize, Opt_CreatePart, Opt_ConvertMbrGpt}));
    EXPECT_EQ(r.sideItems.size(), 2u);
    IPart* pWin = FindPart(m_pMgr->GetLast(), 0, kOkWinStart);
    ASSERT_NE(pWin, nullptr);
    const int64_t nSize = SystemPartitionSectors(512);
    // The file system gives up the partition, a cylinder and the backup GPT's sectors.
    EXPECT_EQ(pWin->GetTotalSector(), kOkWinLen - (nSize + 16065 + 33));
    // Asked for right behind the resized entry (no sector of it taken, none
    // left between); the operation object puts it on the next cylinder, and
    // it ends before the next partition.
    m_list.RemoveLast();
    const CreatePartRequest sent = GetPayload<CreatePartRequest>(*m_list.GetLast());
    EXPECT_EQ(sent.nStartSector, kOkWinStart + pWin->GetEntryTotalSector());
    EXPECT_EQ(sent.nSectors, nSize);
    EXPECT_EQ(sent.nFileSystem, FSys_Fat32);
    EXPECT_EQ(std::wstring(sent.szLabel), L"System");
    EXPECT_GE(r.nSystemStart, sent.nStartSector);
    EXPECT_LT(r.nSystemStart, sent.nStartSector + 16065);
    IPart* pSys = FindPart(m_pMgr->GetLast(), 0, r.nSystemStart);
    ASSERT_NE(pSys, nullptr);
    EXPECT_LE(r.nSystemStart + pSys->GetEntryTotalSector(), kOkWinStart + kOkWinLen);
    // The resize record holds the request as it was sent.
    m_list.RemoveLast();
    EXPECT_EQ(GetI64(*m_list.GetLast(), pendoff::kMoveNewSize), kOkWinLen - (nSize + 16065 + 33));
    EXPECT_EQ(GetI64(*m_list.GetLast(), pendoff::kMoveNewStart), kOkWinStart);
}

TEST_F(MbrGptOkFixture, DataDiskQueuesTheConversionAlone)
{
    Load(100000, false);
    const MbrGptOk r = QueueMbrGptConversion(m_op, m_list, Disk0());
    ASSERT_TRUE(r.bQueued);
    EXPECT_EQ(ListTypes(), (std::vector<int32_t>{Opt_ConvertMbrGpt}));
    EXPECT_EQ(r.nSystemStart, 0);
    EXPECT_TRUE(r.sideItems.empty());
}

namespace {

class CRefusingConvert : public COperation {
public:
    int ConvertMbrGpt(int32_t, int32_t, int64_t) override { return 0; }
};

} // namespace

TEST_F(MbrGptOkFixture, ARefusedConversionTakesTheRoadBack)
{
    Load(0);
    CRefusingConvert op;
    ASSERT_EQ(op.Init(m_pMgr.get()), 1);
    const MbrGptOk r = QueueMbrGptConversion(op, m_list, Disk0());
    EXPECT_FALSE(r.bQueued);
    EXPECT_EQ(op.GetCount(), 0);
    EXPECT_EQ(m_list.DoneCount(), 0u);
    EXPECT_TRUE(r.sideItems.empty());
    IPart* pWin = FindPart(m_pMgr->GetLast(), 0, kOkWinStart);
    ASSERT_NE(pWin, nullptr);
    EXPECT_EQ(pWin->GetEntryTotalSector(), kOkWinLen);
}

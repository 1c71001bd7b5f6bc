/*
 * Tests the manager's list of disk snapshots and the scan that fills it. The first test builds the
 * list by hand to check iteration, lookup of the previous snapshot and removal. The ManagerTest
 * cases scan small images instead, so each sets up an ImageDiskList before it calls InitManager
 * and then reads the snapshot and the captured log. The drive letter mask and the system object
 * are set outside the manager, so the fixture resets both after each test.
 */
#include <gtest/gtest.h>

#include <memory>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "platform/device.h"
#include "platform/image/imagedisks.h"
#include "engine/winsvc/sys.h"
#include "testenv.h"

using namespace zxtest;
namespace fs = std::filesystem;

namespace {

TEST(ManagerList, IterationAndPrevious)
{
    ManagerPtr pMgr(CreateObjectMgr());
    EXPECT_EQ(pMgr->GetCount(), 0u);
    EXPECT_EQ(pMgr->GetFirst(), nullptr);
    EXPECT_EQ(pMgr->GetLast(), nullptr);
    EXPECT_EQ(pMgr->GetNext(), nullptr);
    // Removing from an empty list must be harmless and leave the count at 0.
    pMgr->RemoveLast();
    EXPECT_EQ(pMgr->GetCount(), 0u);

    IDiskMgr* a = CreateObjectDiskMgr();
    IDiskMgr* b = CreateObjectDiskMgr();
    IDiskMgr* c = CreateObjectDiskMgr();
    pMgr->Add(a);
    pMgr->Add(b);
    pMgr->Add(c);
    EXPECT_EQ(pMgr->GetCount(), 3u);
    // No iteration was started.
    EXPECT_EQ(pMgr->GetNext(), nullptr);
    EXPECT_EQ(pMgr->GetFirst(), a);
    EXPECT_EQ(pMgr->GetNext(), b);
    EXPECT_EQ(pMgr->GetNext(), c);
    EXPECT_EQ(pMgr->GetNext(), nullptr);
    EXPECT_EQ(pMgr->GetLast(), c);

    // This one is never added to the list, so the test itself has to free it.
    std::unique_ptr<IDiskMgr> pStranger(CreateObjectDiskMgr());
    EXPECT_EQ(pMgr->GetPrevious(c), b);
    EXPECT_EQ(pMgr->GetPrevious(b), a);
    EXPECT_EQ(pMgr->GetPrevious(a), nullptr);
    // A snapshot that is not in the list gives the last one, and so does null. A null answer
    // therefore means that the argument was the first snapshot.
    EXPECT_EQ(pMgr->GetPrevious(pStranger.get()), c);
    EXPECT_EQ(pMgr->GetPrevious(nullptr), c);

    pMgr->RemoveLast();
    EXPECT_EQ(pMgr->GetCount(), 2u);
    EXPECT_EQ(pMgr->GetLast(), b);
    pMgr->Clear();
    EXPECT_EQ(pMgr->GetCount(), 0u);
    EXPECT_EQ(pMgr->GetNext(), nullptr);
}

// Stands in for the system object, maps each disk number to itself and lets a test choose the
// WinPE answer.
class FakeSys : public CSys {
public:
    uint32_t GetDiskDrNumber(uint32_t nDisk) override { return nDisk; }
    int IsWinPE() override { return m_bWinPE; }
    int m_bWinPE = 0;
};

class ManagerTest : public testing::Test {
protected:
    // Makes an image whose MBR holds one active partition of type 7, from sector 2048 to 6143
    // (2048 + 4096 - 1).
    fs::path Image(const std::string& strName)
    {
        fs::path path = m_dir / strName;
        MakeImage(path, 512, 65536);
        WriteSector(path, 512, 0, MakeMbrSector(512, {{0x80, 0x07, 2048, 4096}}, true, 0x77));
        return path;
    }
    void TearDown() override
    {
        // Bit 0 is A:, so this mask leaves C: alone.
        PlatSetImageLogicalDrives(1u << 2);
        SetObjectSys(nullptr);
    }
    TempDir m_dir;
    LogCapture m_log;
};

TEST_F(ManagerTest, InitManagerReadsOneSnapshot)
{
    ImageDiskList disks(DiskEntry(Image("a.img")));
    ManagerPtr pMgr(CreateObjectMgr());
    ASSERT_EQ(pMgr->InitManager(), 1);
    EXPECT_EQ(pMgr->GetCount(), 1u);
    EXPECT_EQ(pMgr->GetFirst(), pMgr->GetLast());
    IDiskMgr* pSet = pMgr->GetFirst();
    ASSERT_EQ(pSet->GetDiskCount(), 1u);
    EXPECT_NE(pSet->GetDisk(0)->GetPartMgr(), nullptr);
    EXPECT_EQ(m_log.Count("//////////////////////////// Reload Disk Information ////////////////////////////"), 1u);

    // Twice: still one snapshot, a new one.
    pMgr->Add(pSet->Clone());
    EXPECT_EQ(pMgr->GetCount(), 2u);
    // The count falls from 2 to 1: a scan replaces the whole list and does not append to it.
    ASSERT_EQ(pMgr->InitManager(), 1);
    EXPECT_EQ(pMgr->GetCount(), 1u);
    EXPECT_EQ(m_log.Count("Reload Disk Information"), 2u);
}

TEST_F(ManagerTest, LettersWindowsReportsAreMarkedUsed)
{
    ImageDiskList disks(DiskEntry(Image("a.img")));
    // C: and a network drive N: that no partition carries.
    PlatSetImageLogicalDrives((1u << 2) | (1u << 13));
    ManagerPtr pMgr(CreateObjectMgr());
    ASSERT_EQ(pMgr->InitManager(), 1);
    uint32_t nUsed = pMgr->GetLast()->GetUsedLetters();
    EXPECT_EQ(nUsed, (1u << 2) | (1u << 13));
    // C: is taken, so D: comes next. A: and B: are not offered although their bits are clear.
    EXPECT_EQ(pMgr->GetLast()->GetFreeLetter(), L'D');
}

TEST_F(ManagerTest, NoDiskLeavesAnEmptyList)
{
    ImageDiskList disks(L"");
    ManagerPtr pMgr(CreateObjectMgr());
    // Gives the list something to lose: the count of 0 below shows that a failed scan also drops
    // the snapshots held before.
    pMgr->Add(CreateObjectDiskMgr());
    EXPECT_EQ(pMgr->InitManager(), 0);
    EXPECT_EQ(pMgr->GetCount(), 0u);
    EXPECT_EQ(m_log.Count("Failed to IDiskMgr.InitDiskManager."), 1u);
}

void CountNotice(LoadNotice* pNotice)
{
    // pData carries the pointer handed to SetCallback, here the test's int counter, which must
    // outlive the scans.
    ++*static_cast<int*>(pNotice->pData);
}

TEST_F(ManagerTest, WinPEAndCallbackDoNotChangeTheResult)
{
    // Declared before the manager so that it still exists when the manager is destroyed.
    FakeSys sys;
    sys.m_bWinPE = 1;
    SetObjectSys(&sys);
    ImageDiskList disks(DiskEntry(Image("a.img")) + L";" + DiskEntry(Image("b.img")));
    ManagerPtr pMgr(CreateObjectMgr());
    int nNotices = 0;
    pMgr->SetCallback(&CountNotice, &nNotices);
    // Each disk's partitions are reported through the callback: one per disk and scan.
    ASSERT_EQ(pMgr->InitManager(), 1);
    EXPECT_EQ(pMgr->GetLast()->GetDiskCount(), 2u);
    ASSERT_EQ(pMgr->InitManager(), 1);
    EXPECT_EQ(pMgr->GetCount(), 1u);
    // Two disks in each of two scans make 4 notices.
    EXPECT_EQ(nNotices, 4);
}

TEST(ManagerAccessor, GetManagerIsOneObject)
{
    EXPECT_NE(GetManager(), nullptr);
    EXPECT_EQ(GetManager(), GetManager());
}

} // namespace

#include <gtest/gtest.h>

#include <fstream>

#include "applytest.h"
#include "engine/apply/apply.h"
#include "opttest.h"
#include "engine/apply/optexec.h"
#include "platform/clock.h"
#include "platform/ntspace_mem.h"
#include "engine/winsvc/sys.h"

using namespace opttest;
using namespace applytest;
using layouttest::WriteMbrLayout;

namespace {

class PeSys : public CSys {
public:
    PeSys() { m_pPrevious = SetObjectSys(this); }
    ~PeSys() { SetObjectSys(m_pPrevious); }
    int IsWinPE() override { return m_bWinPE; }
    int m_bWinPE = 0;
    ISys* m_pPrevious = nullptr;
};

constexpr int64_t P1 = 2048;
constexpr int64_t P2 = 1026048;

// One fixed MBR disk: E: at P1 and F: at P2, both NTFS unless a test says otherwise.
class LockTask : public OptFixture {
protected:
    void SetUp() override
    {
        auto p0 = NewImage(4194304);
        WriteMbrLayout(p0, 512, {{0, 0x07, P1, 1024000}, {0, 0x07, P2, 1024000}}, {});
        Reload();
    }
    void Reload()
    {
        Load();
        GiveLetter(0, P1, L'E');
        GiveLetter(0, P2, L'F');
        SetFs(P1, FSys_Ntfs);
        SetFs(P2, FSys_Ntfs);
    }
    void SetFs(int64_t nStart, int32_t nFs)
    {
        for (IDiskMgr* p : Snapshots())
            if (IPart* pPart = FindPart(p, 0, nStart))
                pPart->SetFileSystem(nFs);
    }
    void SetBoot(int64_t nStart)
    {
        for (IDiskMgr* p : Snapshots())
            if (IPart* pPart = FindPart(p, 0, nStart))
                pPart->SetBoot(1);
    }
    uint32_t Bit(wchar_t ch) const { return 1u << (ch - L'A'); }

    LockVol m_vol;
    PeSys m_sys;
};

} // namespace

TEST_F(LockTask, SinglePartitionRecordsByFileSystemAndLetter)
{
    struct Case {
        const char* pszName;
        int32_t nFs;
        bool bNoLetter;
        bool bRefused;
        int nResult;
        bool bLocked;
    };
    const Case cases[] = {
        {"NTFS", FSys_Ntfs, false, false, 1, true},
        {"FAT32", FSys_Fat32, false, false, 1, true},
        // Windows mounts these too, so they are locked like the others.
        {"exFAT", FSys_ExFat, false, false, 1, true},
        {"ReFS", FSys_ReFS, false, false, 1, true},
        {"ext4", FSys_Ext4, false, false, 1, true},
        {"no letter", FSys_Ntfs, true, false, 1, false},
        {"lock refused", FSys_Ntfs, false, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Reload();
        m_vol.m_vecLockTries.clear();
        m_vol.m_setRefused.clear();
        if (c.bRefused)
            m_vol.m_setRefused.insert(L'E');
        ASSERT_EQ(m_op.SetLabel(0, P1, L"X"), 1);
        SetFs(P1, c.nFs);
        if (c.bNoLetter)
            for (IDiskMgr* p : Snapshots())
                FindPart(p, 0, P1)->SetDriveLetter(L'*');
        EXPECT_EQ(m_op.LockTask(0), c.nResult);
        EXPECT_EQ(m_op.GetRecord(0)->LockId != -1, c.bLocked);
        EXPECT_EQ(m_vol.m_vecLockTries.size(), c.bNoLetter ? 0u : 1u);
        if (!c.bNoLetter) {
            EXPECT_FALSE(m_op.GetUsedLetterMask() & Bit(L'E'));
        }
        m_op.UnlockAllTasks();
    }
}

TEST_F(LockTask, SecondRecordOnTheSameVolumeAndTheBootPartition)
{
    ASSERT_EQ(m_op.SetLabel(0, P1, L"X"), 1);
    ASSERT_EQ(m_op.SetActive(0, P1), 1);
    EXPECT_EQ(m_op.LockTask(0), 1);
    EXPECT_EQ(m_op.LockTask(1), 1);
    EXPECT_EQ(m_vol.m_vecLockTries.size(), 1u);
    EXPECT_EQ(m_op.GetRecord(1)->LockId, -1);
    EXPECT_EQ(m_op.UnlockTask(0), 1);
    EXPECT_TRUE(m_op.GetUsedLetterMask() & Bit(L'E'));

    // The running Windows' volume is never locked outside WinPE; inside it is.
    Reload();
    SetBoot(P1);
    m_vol.m_vecLockTries.clear();
    ASSERT_EQ(m_op.SetLabel(0, P1, L"X"), 1);
    EXPECT_EQ(m_op.LockTask(0), 0);
    EXPECT_TRUE(m_vol.m_vecLockTries.empty());
    EXPECT_FALSE(m_op.GetUsedLetterMask() & Bit(L'E'));
    m_op.UnlockAllTasks();
    m_sys.m_bWinPE = 1;
    EXPECT_EQ(m_op.LockTask(0), 1);
    EXPECT_NE(m_op.GetRecord(0)->LockId, -1);
}

TEST_F(LockTask, ConversionAndOnlineGrowNeedNoLock)
{
    SetFs(P1, FSys_Fat32);
    ASSERT_EQ(m_op.Convert(0, P1, 1), 1);
    EXPECT_EQ(m_op.LockTask(0), 1);
    EXPECT_TRUE(m_vol.m_vecLockTries.empty());
    EXPECT_FALSE(m_op.GetUsedLetterMask() & Bit(L'E'));

    // A resize in place that grows NTFS on a fixed MBR disk: Windows grows the mounted volume.
    zxtest::TempDir windows;
    CMemNtSpace nt;
    nt.m_strWindowsFolder = windows.Path().wstring();
    auto lock = [&](int32_t nIndex) {
        CScopedNtSpace scopedNt(&nt);
        return m_op.LockTask(nIndex);
    };
    auto grow = [&](int64_t nDelta) {
        Reload();
        ASSERT_EQ(m_op.SetLabel(0, P1, L"X"), 1);
        OperationRecord* pRec = m_op.GetRecord(0);
        pRec->Type = Opt_Movsize;
        IPart* pNew = FindPart(pRec->Snapshot, 0, P1);
        pNew->SetTotalSector(pNew->GetTotalSector() + nDelta);
    };
    grow(1000);
    m_vol.m_vecLockTries.clear();
    EXPECT_EQ(lock(0), 1);
    EXPECT_TRUE(m_vol.m_vecLockTries.empty());
    EXPECT_TRUE(m_op.GetUsedLetterMask() & Bit(L'E'));
    // A volume of an image disk is never mounted: it is grown offline, locked.
    nt.m_bImageDisks = true;
    grow(1000);
    EXPECT_EQ(lock(0), 1);
    EXPECT_NE(m_op.GetRecord(0)->LockId, -1);
    m_op.UnlockAllTasks();
    nt.m_bImageDisks = false;
    // Shrinking in place is locked.
    grow(-1000);
    EXPECT_EQ(lock(0), 1);
    EXPECT_NE(m_op.GetRecord(0)->LockId, -1);
    m_op.UnlockAllTasks();
    // With the marker file and the boot partition the grow cannot run now.
    std::ofstream(windows.Path() / "zxextend.txt") << "x";
    grow(1000);
    EXPECT_EQ(lock(0), 1);
    SetBoot(P1);
    EXPECT_EQ(lock(0), 0);
}

TEST_F(LockTask, AlignAllLocksMovingLetteredPartitions)
{
    auto queue = [&]() {
        Reload();
        ASSERT_EQ(m_op.SetLabel(0, P1, L"X"), 1);
        OperationRecord* pRec = m_op.GetRecord(0);
        pRec->Type = Opt_AlignDisk;
        FindPart(pRec->Snapshot, 0, P2)->SetStartSector(P2 + 2048);
    };
    queue();
    EXPECT_EQ(m_op.LockTask(0), 1);
    EXPECT_EQ(m_op.GetLockBlockedFlag(), 0);
    std::vector<AlignLock>* pList = GetAlignLockList();
    ASSERT_EQ(pList->size(), 1u);
    EXPECT_EQ((*pList)[0].nStartSector, P2);
    EXPECT_EQ(m_op.GetRecord(0)->GA, reinterpret_cast<uintptr_t>(pList));
    EXPECT_TRUE(m_vol.Held(L'F'));
    EXPECT_FALSE(m_vol.Held(L'E'));
    m_op.UnlockAllTasks();
    EXPECT_FALSE(m_vol.Held(L'F'));

    // The moving partition holds the running Windows, or the program runs in WinPE.
    for (int bPe : {0, 1}) {
        queue();
        m_sys.m_bWinPE = bPe;
        if (!bPe)
            SetBoot(P2);
        EXPECT_EQ(m_op.LockTask(0), 0);
        EXPECT_EQ(m_op.GetLockBlockedFlag(), 1);
        m_op.UnlockAllTasks();
    }
}

TEST_F(LockTask, WholeDiskRecordsHoldTheirLocksUntilTheyRun)
{
    ASSERT_EQ(m_op.ClearDisk(0, 0), 1);
    EXPECT_EQ(m_op.LockTask(0), 1);
    EXPECT_TRUE(m_vol.Held(L'E'));
    EXPECT_TRUE(m_vol.Held(L'F'));

    // All or nothing for the disk.
    Reload();
    ASSERT_EQ(m_op.ClearDisk(0, 0), 1);
    m_vol.m_setRefused.insert(L'F');
    EXPECT_EQ(m_op.LockTask(0), 0);
    EXPECT_FALSE(m_vol.Held(L'E'));
    m_vol.m_setRefused.clear();
    SetBoot(P2);
    EXPECT_EQ(m_op.LockTask(0), 0);
    EXPECT_TRUE(m_vol.m_setHeld.empty());

    // A wipe of one partition is locked like any single-partition record.
    Reload();
    ASSERT_EQ(m_op.Wipe(0, P1, 1), 1);
    EXPECT_EQ(m_op.LockTask(0), 1);
    EXPECT_NE(m_op.GetRecord(0)->LockId, -1);
}

namespace {

LockVol* g_pVol = nullptr;
std::vector<std::string> g_vecHeldAtRun;

int HeldRecorder(COperation&, OperationRecord& rec, IProgress&)
{
    std::string str = std::to_string(rec.Type) + ":";
    for (wchar_t ch : g_pVol->m_setHeld)
        str += static_cast<char>(ch);
    str += rec.LockId != -1 ? "+" : "-";
    g_vecHeldAtRun.push_back(str);
    return 1;
}

} // namespace

TEST_F(LockTask, LaterRecordOnAHeldVolumeTakesItsLockWhenItRuns)
{
    ASSERT_EQ(m_op.ConvertMbrGpt(0, 0, 0), 1);
    ASSERT_EQ(m_op.SetLabel(0, P1, L"X"), 1);
    EXPECT_EQ(m_op.LockTask(0), 1);
    EXPECT_EQ(m_op.LockTask(1), 1);
    EXPECT_TRUE(m_vol.Held(L'E'));
    EXPECT_EQ(m_op.GetRecord(1)->LockId, -1);

    CManualClock clock;
    CScopedClock scoped(&clock);
    g_pVol = &m_vol;
    g_vecHeldAtRun.clear();
    SetExecutorForTest(Opt_ConvertMbrGpt, HeldRecorder);
    SetExecutorForTest(Opt_SetLabel, HeldRecorder);
    WatchedProgress progress;
    EXPECT_EQ(m_op.Execute(progress.get()), 1);
    ResetExecutors();
    // The whole-disk record runs with the disk's volumes free for its own locks;
    // the label record then holds E: through its own lock.
    EXPECT_EQ(g_vecHeldAtRun, (std::vector<std::string>{"23:-", "3:E+"}));
    EXPECT_TRUE(m_vol.m_setHeld.empty());
}

TEST_F(LockTask, CopyTargetsAllOrNothing)
{
    auto queue = [&]() {
        Reload();
        ASSERT_EQ(m_op.SetLabel(0, P1, L"X"), 1);
        OperationRecord* pRec = m_op.GetRecord(0);
        pRec->Type = Opt_PartCopy;
        pRec->DestDiskIndex = 0;
        pRec->NewStartSector = P1;
        // The new partition covers both old ones.
        FindPart(pRec->Snapshot, 0, P1)->SetTotalSector(P2 + 1000 - P1);
    };
    queue();
    EXPECT_EQ(m_op.LockCopyTargets(m_op.GetRecord(0)), 1);
    EXPECT_TRUE(m_vol.Held(L'E'));
    EXPECT_TRUE(m_vol.Held(L'F'));
    EXPECT_EQ(m_op.GetOptionFlag(), 1);
    // A later call keeps what it holds instead of locking it again.
    EXPECT_EQ(m_op.LockCopyTargets(m_op.GetRecord(0)), 1);
    EXPECT_EQ(m_vol.m_vecLockTries.size(), 2u);
    m_op.UnlockAllTasks();
    EXPECT_TRUE(m_vol.m_setHeld.empty());

    queue();
    m_vol.m_setRefused.insert(L'F');
    EXPECT_EQ(m_op.LockCopyTargets(m_op.GetRecord(0)), 1);
    EXPECT_TRUE(m_vol.m_setHeld.empty());
    EXPECT_EQ(m_op.GetOptionFlag(), 0);

    EXPECT_EQ(m_op.LockCopyTargets(nullptr), 0);
    EXPECT_EQ(m_log.Count("pItem!=NULL return code: 0x00000000, "), 1u);
}

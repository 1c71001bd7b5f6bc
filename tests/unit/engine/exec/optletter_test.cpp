// Letters, locks and flushing after a layout change: against the in-memory
// Windows of volfake.h (volumes that come and go, letters that move), and in
// image mode, where no volume of an image disk ever appears.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "opttest.h"
#include "engine/exec/optsvc.h"
#include "platform/device.h"
#include "platform/image/imagedisks.h"
#include "engine/report/progress.h"
#include "volfake.h"

using namespace zxtest;

namespace {

wchar_t LetterOf(uint32_t nDisk, int64_t nStart)
{
    wchar_t ch = L'*';
    GetObjectVol()->GetDriveLetter(&ch, nDisk, nStart);
    return ch;
}

class AttachTest : public testing::Test {
protected:
    FakeWindows m_win;
    LogCapture m_log;
    CProgress m_progress;
    CMemNtSpace& m_nt = m_win.m_nt;
    CManualClock& m_clock = m_win.m_clock;
};

TEST_F(AttachTest, NoLetterWantedAttachesNothing)
{
    EXPECT_EQ(AttachDriveLetter(nullptr, L'*', 0, 30000, &m_progress), 1);
    EXPECT_EQ(m_clock.GetSleepCount(), 0u);
    EXPECT_EQ(m_nt.m_nSetMountPointCalls, 0);
    EXPECT_EQ(m_nt.m_nDeleteMountPointCalls, 0);
}

TEST_F(AttachTest, VolumeWithTheWantedLetterIsLeftAlone)
{
    EXPECT_EQ(AttachDriveLetter(nullptr, L'C', 0, 2048, &m_progress), 1);
    EXPECT_EQ(m_progress.GetErrorCode(), 0);
    EXPECT_EQ(m_nt.m_nSetMountPointCalls, 0);
    EXPECT_EQ(m_nt.m_nDeleteMountPointCalls, 0);
    // The volume was there at the first probe.
    EXPECT_EQ(m_clock.GetSleepCount(), 1u);
}

TEST_F(AttachTest, NewVolumeGetsTheWantedLetter)
{
    ASSERT_EQ(LetterOf(0, 30000), L'*');
    EXPECT_EQ(AttachDriveLetter(nullptr, L'G', 0, 30000, &m_progress), 1);
    EXPECT_EQ(LetterOf(0, 30000), L'G');
    EXPECT_EQ(m_progress.GetErrorCode(), 0);
}

TEST_F(AttachTest, LetterOfAnotherVolumeFailsOutsideWinPEOnly)
{
    // E: belongs to a live volume of disk 1; it is never taken from it.
    struct Case {
        int bWinPE;
        int nResult;
        int nError;
    } cases[] = {{0, 0, 2}, {1, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bWinPE);
        m_win.m_sys.m_bWinPE = c.bWinPE;
        CProgress progress;
        EXPECT_EQ(AttachDriveLetter(nullptr, L'E', 0, 30000, &progress), c.nResult);
        EXPECT_EQ(progress.GetErrorCode(), c.nError);
        EXPECT_EQ(LetterOf(1, 256), L'E');
    }
}

TEST_F(AttachTest, VolumeThatNeverComesIsAwaitedTwiceOutsideWinPE)
{
    struct Case {
        int bWinPE;
        uint64_t nSleeps;
    } cases[] = {{0, 202}, {1, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bWinPE);
        m_win.m_sys.m_bWinPE = c.bWinPE;
        CManualClock clock;
        CScopedClock scope(&clock);
        CProgress progress;
        AttachDriveLetter(nullptr, L'G', 0, 50000, &progress);
        EXPECT_EQ(clock.GetSleepCount(), c.nSleeps);
        EXPECT_EQ(clock.GetSleptMilliseconds(), c.nSleeps * 300);
    }
}

TEST_F(AttachTest, ReleaseOfNoLockLogsAndFails)
{
    EXPECT_EQ(ReleaseLockRetry(INVALID_HANDLE_VALUE), 0);
    EXPECT_EQ(m_log.Count("h!=INVALID_HANDLE_VALUE"), 1u);
}

TEST_F(AttachTest, LockAndReleaseOfALiveVolume)
{
    CMemNtSpace::Volume* pVol = m_nt.FindVolume(kVol2);
    HANDLE h = LockPartVolume(0, 30000);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(pVol->bLocked);
    EXPECT_GE(pVol->nDismountCalls, 1);
    EXPECT_EQ(ReleaseLockRetry(h), 1);
    EXPECT_EQ(pVol->nOpenHandles, 0);
    // A volume that refuses every lock gives none after ten attempts.
    pVol->nLockRefusals = -1;
    EXPECT_EQ(LockPartVolume(0, 30000), INVALID_HANDLE_VALUE);
}

TEST_F(AttachTest, SyncOpensTheVolumeOfTheTypesThatChangeIt)
{
    struct Case {
        int32_t nType;
        size_t nFailLines;
    } cases[] = {{Opt_CreatePart, 1}, {Opt_Format, 1}, {Opt_DeletePart, 0}, {Opt_SetHide, 0}, {Opt_ChangeSerial, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nType);
        m_log.Clear();
        OperationRecord rec;
        rec.Type = c.nType;
        rec.DiskIndex = 0;
        rec.StartSector = 50000;  // no volume there
        rec.NewStartSector = 50001;
        EXPECT_EQ(SyncWithSystem(rec), 0);
        EXPECT_EQ(m_log.Count("SyncWithSystem to fail."), c.nFailLines);
    }
    m_win.m_sys.m_bWinPE = 1;
    OperationRecord rec;
    EXPECT_EQ(SyncWithSystem(rec), 1);
}

// Snapshot of the fake Windows' disks with letters as the layout records them.
class MountPointTest : public AttachTest {
protected:
    void SetUp() override
    {
        m_pMgr.reset(CreateObjectMgr());
        ASSERT_EQ(m_pMgr->InitManager(), 1);
        m_pPartMgr = FindPartMgr(m_pMgr->GetLast(), 0);
        ASSERT_NE(m_pPartMgr, nullptr);
    }
    IPart* Part(int64_t nStart) { return FindPartInMgr(m_pPartMgr, nStart); }

    ManagerPtr m_pMgr;
    IPartMgr* m_pPartMgr = nullptr;
};

TEST_F(MountPointTest, LettersGoBackToWhatTheLayoutRecords)
{
    ASSERT_NE(Part(30000), nullptr);
    ASSERT_NE(Part(10240), nullptr);
    Part(30000)->SetDriveLetter(L'G');
    Part(10240)->SetDriveLetter(L'H');
    // H is left alone: the create executor attaches its own letter.
    EXPECT_EQ(UpdateMountPoint(m_pPartMgr, L'H'), 1);
    EXPECT_EQ(LetterOf(0, 30000), L'G');
    EXPECT_EQ(LetterOf(0, 10240), L'*');
    EXPECT_EQ(LetterOf(0, 2048), L'C');
}

TEST_F(MountPointTest, RecordedNoLetterRemovesTheOneWindowsGave)
{
    m_nt.SetLetter(L'K', kVol2);
    ASSERT_EQ(LetterOf(0, 30000), L'K');
    Part(30000)->SetDriveLetter(L'*');
    EXPECT_EQ(UpdateMountPoint(m_pPartMgr, 0), 1);
    EXPECT_EQ(LetterOf(0, 30000), L'*');
}

TEST_F(MountPointTest, ARecordedLetterIsTakenOnlyFromAVolumeThatIsGone)
{
    struct Case {
        const char* pszName;
        wchar_t chRecorded;
        const wchar_t* pszHolder;  // the device the letter names before the run
        wchar_t chAfter;           // the partition's letter after the run
        bool bHolderKeeps;         // the holder still has the letter
    } cases[] = {
        {"live holder on another disk", L'E', kVol4, L'*', true},
        {"holder that is gone", L'K', L"\\Device\\HarddiskVolume9", L'K', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_nt.SetLetter(c.chRecorded, c.pszHolder);
        Part(30000)->SetDriveLetter(c.chRecorded);
        EXPECT_EQ(UpdateMountPoint(m_pPartMgr, 0), 1);
        EXPECT_EQ(LetterOf(0, 30000), c.chAfter);
        EXPECT_EQ(m_nt.LinkTarget(std::wstring(L"\\GLOBAL??\\") + c.chRecorded + L":") == c.pszHolder,
                  c.bHolderKeeps);
    }
    EXPECT_EQ(LetterOf(1, 256), L'E');
}

TEST_F(MountPointTest, ClearingADiskReleasesItsLocksAfterTheTableIsWritten)
{
    PlatSetImageLogicalDrives((1u << 2) | (1u << 4) | (1u << 5));
    IDisk* pDisk = nullptr;
    for (IDisk* p = m_pMgr->GetLast()->GetFirstDisk(); p; p = m_pMgr->GetLast()->GetNextDisk())
        if (p->GetDiskIndex() == 1)
            pDisk = p;
    ASSERT_NE(pDisk, nullptr);
    EXPECT_EQ(ClearDiskPartitions(pDisk), 1);
    PlatSetImageLogicalDrives(1u << 2);
    for (const wchar_t* pszDevice : {kVol4, kVol5}) {
        CMemNtSpace::Volume* pVol = m_nt.FindVolume(pszDevice);
        ASSERT_NE(pVol, nullptr);
        EXPECT_GE(pVol->nLockCalls, 1);
        EXPECT_FALSE(pVol->bLocked);
        EXPECT_TRUE(pVol->bDismounted);
        EXPECT_EQ(pVol->nOpenHandles, 0);
    }
    // The boot volume of disk 0 was never asked.
    EXPECT_EQ(m_nt.FindVolume(kVol1)->nLockCalls, 0);
}

TEST_F(MountPointTest, WinPEChangesNothing)
{
    m_win.m_sys.m_bWinPE = 1;
    Part(30000)->SetDriveLetter(L'G');
    EXPECT_EQ(UpdateMountPoint(m_pPartMgr, 0), 1);
    EXPECT_EQ(LetterOf(0, 30000), L'*');
    EXPECT_EQ(m_nt.m_nSetMountPointCalls, 0);
}

TEST_F(MountPointTest, BootIniIsLeftAloneOnGptAndWithoutBootIni)
{
    CProgress progress;
    IPartMgr* pGpt = FindPartMgr(m_pMgr->GetLast(), 1);
    ASSERT_NE(pGpt, nullptr);
    EXPECT_EQ(UpdateBootIni(nullptr, pGpt, pGpt, &progress, 0), 1);
    EXPECT_EQ(UpdateBootIni(nullptr, m_pPartMgr, m_pPartMgr, &progress, 1), 1);
    EXPECT_EQ(progress.GetErrorCode(), 0);
}

// Image mode: nothing of an image disk is mounted.
class ImageModeServices : public opttest::OptFixture {
protected:
    CManualClock m_clock;
    CScopedClock m_clockScope {&m_clock};
};

TEST_F(ImageModeServices, AttachNeverWaitsForAVolumeThatCannotCome)
{
    NewImage(65536);
    Load();
    CProgress progress;
    EXPECT_EQ(AttachDriveLetter(&m_op, L'G', 0, 2048, &progress), 1);
    EXPECT_EQ(progress.GetErrorCode(), 0);
    EXPECT_EQ(m_clock.GetSleepCount(), 0u);
    EXPECT_EQ(m_log.Count("not mounted"), 1u);
    IPartMgr* pPartMgr = FindPartMgr(Last(), 0);
    EXPECT_EQ(UpdateMountPoint(pPartMgr, 0), 1);
    EXPECT_EQ(UpdateBootIni(&m_op, pPartMgr, pPartMgr, &progress, 0), 1);
    // The same layout before and after renumbers nothing: boot.ini is not looked for.
    EXPECT_EQ(m_log.Count("boot.ini"), 0u);
    EXPECT_EQ(progress.GetErrorCode(), 0);
    EXPECT_EQ(m_clock.GetSleepCount(), 0u);
}

TEST_F(ImageModeServices, LocksOfImageVolumesSucceedAtOnce)
{
    auto path = NewImage(65536);
    zxtest::WriteSector(path, 512, 0, zxtest::MakeMbrSector(512, {{0, 0x07, 2048, 8192}}));
    Load();
    HANDLE h = LockPartVolume(0, 2048);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReleaseLockRetry(h), 1);
    EXPECT_EQ(m_clock.GetSleepCount(), 0u);
}

TEST_F(ImageModeServices, ClearDiskPartitionsEmptiesTheTable)
{
    auto path = NewImage(65536);
    zxtest::WriteSector(path, 512, 0,
                        zxtest::MakeMbrSector(512, {{0x80, 0x07, 2048, 8192}, {0, 0x0C, 10240, 8192}}, true, 0x5A5A));
    Load();
    IDisk* pDisk = m_op.GetDiskOfLastSnapshot(0);
    ASSERT_NE(pDisk, nullptr);
    EXPECT_EQ(ClearDiskPartitions(pDisk), 1);
    std::vector<uint8_t> sec = zxtest::ReadAt(path, 0, 512);
    for (int i = 446; i < 510; ++i)
        EXPECT_EQ(sec[static_cast<size_t>(i)], 0) << i;
    EXPECT_EQ(sec[510], 0x55);
    EXPECT_EQ(sec[511], 0xAA);
    // The layout the manager holds is not touched: the clone was emptied.
    EXPECT_EQ(opttest::Layout(Last(), 0).size() >= 2, true);
    EXPECT_EQ(ClearDiskPartitions(nullptr), 0);
    EXPECT_EQ(m_log.Count("pDisk!=NULL"), 1u);
}

TEST_F(ImageModeServices, FailedTableWriteLeavesTheTable)
{
    auto path = NewImage(65536);
    zxtest::WriteSector(path, 512, 0, zxtest::MakeMbrSector(512, {{0x80, 0x07, 2048, 8192}}, true, 0x5A5A));
    Load();
    std::vector<uint8_t> before = zxtest::ReadAt(path, 0, 512);
    PlatInjectFault(0, 0, 1, PlatFaultWriteError);
    EXPECT_EQ(ClearDiskPartitions(m_op.GetDiskOfLastSnapshot(0)), 0);
    PlatClearFaults();
    EXPECT_EQ(zxtest::ReadAt(path, 0, 512), before);
    EXPECT_EQ(m_log.Count("pPartMgr->UpdatePartTable2()"), 1u);
}

// The machine policy file: UTF-16LE records "[key\0;value\0;type;size;data]".
std::vector<uint8_t> PolicyRecord(const std::wstring& strKey, const std::wstring& strValue, uint32_t nData)
{
    std::vector<uint8_t> out;
    auto put = [&out](uint16_t u) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    };
    auto text = [&put](const std::wstring& s) {
        for (wchar_t c : s)
            put(static_cast<uint16_t>(c));
    };
    put(L'[');
    text(strKey);
    put(0);
    put(L';');
    text(strValue);
    put(0);
    put(L';');
    put(4);  // REG_DWORD
    put(0);
    put(L';');
    put(4);  // size
    put(0);
    put(L';');
    put(static_cast<uint16_t>(nData & 0xFFFF));
    put(static_cast<uint16_t>(nData >> 16));
    put(L']');
    return out;
}

const std::wstring kRestrictions = L"Software\\Policies\\Microsoft\\Windows\\DeviceInstall\\Restrictions";

std::vector<uint8_t> PolicyFile(std::vector<std::vector<uint8_t>> records)
{
    std::vector<uint8_t> out = {'P', 'R', 'e', 'g', 1, 0, 0, 0};
    for (auto& r : records)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

TEST(DeviceInstallPolicy, FindsTheRecordWhateverTheCase)
{
    auto other = PolicyRecord(L"Software\\Policies\\Microsoft\\Windows\\Other", L"DenyUnspecified", 1);
    auto wanted = PolicyRecord(L"software\\policies\\microsoft\\windows\\deviceinstall\\RESTRICTIONS",
                               L"denyunspecified", 1);
    auto file = PolicyFile({other, wanted});
    EXPECT_EQ(FindDenyUnspecifiedEntry(file.data(), file.size()), static_cast<int>((8 + other.size()) / 2));
    auto none = PolicyFile({other, PolicyRecord(kRestrictions, L"DenyRemovable", 1)});
    EXPECT_EQ(FindDenyUnspecifiedEntry(none.data(), none.size()), -1);
    // A file cut inside the record, before its data unit, holds no record.
    auto cut = PolicyFile({PolicyRecord(kRestrictions, L"DenyUnspecified", 1)});
    cut.resize(cut.size() - 8);
    EXPECT_EQ(FindDenyUnspecifiedEntry(cut.data(), cut.size()), -1);
    EXPECT_EQ(FindDenyUnspecifiedEntry(nullptr, 0), -1);
}

TEST(DeviceInstallPolicy, LiftReadsAndRestoreWritesTheSetting)
{
    TempDir dir;
    auto path = dir.Path() / "Registry.pol";
    auto file = PolicyFile({PolicyRecord(L"Software\\A", L"B", 7), PolicyRecord(kRestrictions, L"DenyUnspecified", 1)});
    zxtest::MakeSparseFile(path, file.size());
    zxtest::WriteAt(path, 0, file.data(), file.size());
    EXPECT_EQ(ReadDeviceInstallPolicyFile(zxtest::NativePath(path)), 1);
    EXPECT_TRUE(WriteDeviceInstallPolicyFile(zxtest::NativePath(path), 0x100));  // low byte 0
    EXPECT_EQ(ReadDeviceInstallPolicyFile(zxtest::NativePath(path)), 0);
    auto after = zxtest::ReadAt(path, 0, file.size());
    int i = FindDenyUnspecifiedEntry(file.data(), file.size());
    size_t nAt = (static_cast<size_t>(i) + 88) * 2;
    for (size_t k = 0; k < file.size(); ++k) {
        if (k != nAt) {
            EXPECT_EQ(after[k], file[k]) << k;
        }
    }
    EXPECT_TRUE(WriteDeviceInstallPolicyFile(zxtest::NativePath(path), 1));
    EXPECT_EQ(ReadDeviceInstallPolicyFile(zxtest::NativePath(path)), 1);
}

TEST(DeviceInstallPolicy, FileWithoutTheRecordIsNeverWritten)
{
    TempDir dir;
    auto path = dir.Path() / "Registry.pol";
    auto file = PolicyFile({PolicyRecord(L"Software\\A", L"B", 7)});
    zxtest::MakeSparseFile(path, file.size());
    zxtest::WriteAt(path, 0, file.data(), file.size());
    auto before = std::filesystem::last_write_time(path);
    EXPECT_EQ(ReadDeviceInstallPolicyFile(zxtest::NativePath(path)), 0);
    EXPECT_FALSE(WriteDeviceInstallPolicyFile(zxtest::NativePath(path), 1));
    EXPECT_EQ(zxtest::ReadAt(path, 0, file.size()), file);
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
    EXPECT_EQ(ReadDeviceInstallPolicyFile(zxtest::NativePath(dir.Path() / "missing.pol")), 0);
    EXPECT_FALSE(WriteDeviceInstallPolicyFile(zxtest::NativePath(dir.Path() / "missing.pol"), 1));
}

}  // namespace

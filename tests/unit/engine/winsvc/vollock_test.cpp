// Volume locks, dismounts and mount points, against the in-memory Windows of
// volfake.h, and in image mode against the image disks themselves.
#include <gtest/gtest.h>

#include <string>

#include "platform/device.h"
#include "platform/image/imagedisks.h"
#include "platform/ntspace.h"
#include "volfake.h"

using namespace zxtest;

namespace {

// Each character gives two bytes, low byte first, so L'E' becomes 45 00. Masking to 16 bits gives
// the same bytes where wchar_t is four bytes wide. No terminator is added: callers append or check
// it themselves.
std::vector<uint8_t> Utf16(const std::wstring& str)
{
    std::vector<uint8_t> out;
    for (wchar_t c : str) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
    }
    return out;
}

// The references are aliases into m_win, which has to stay the first member so that it exists when
// they are bound. Googletest builds a new fixture for each test, so refusals and call counts set
// in one test do not reach the next.
class VolLockTest : public testing::Test {
protected:
    FakeWindows m_win;
    LogCapture m_log;
    CVol& m_vol = m_win.m_vol;
    CMemNtSpace& m_nt = m_win.m_nt;
    CManualClock& m_clock = m_win.m_clock;
};

TEST_F(VolLockTest, LockTriesThirtyOneTimesAtOnce)
{
    // The lock is tried once and then up to thirty times more. With 30 refusals the 31st call
    // succeeds; with 31 there is no call left. A count of -1 refuses for good.
    struct Case {
        int nRefusals;
        int bLocked;
        int nCalls;
    } cases[] = {{0, 1, 1}, {5, 1, 6}, {30, 1, 31}, {31, 0, 31}, {-1, 0, 31}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nRefusals);
        // The cases share one volume, so both its refusals and its call count have to be set anew
        // each time round.
        CMemNtSpace::Volume* pVol = m_nt.FindVolume(kVol2);
        pVol->nLockRefusals = c.nRefusals;
        pVol->nLockCalls = 0;
        // Null differs from INVALID_HANDLE_VALUE, so the refused cases pass only if LockVolume
        // itself writes the invalid value.
        HANDLE h = nullptr;
        EXPECT_EQ(m_vol.LockVolume(&h, 0, 30000), c.bLocked);
        EXPECT_EQ(pVol->nLockCalls, c.nCalls);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.bLocked != 0);
        // A refused lock gives its handle back at once.
        EXPECT_EQ(pVol->nOpenHandles, c.bLocked);
        if (c.bLocked) {
            EXPECT_EQ(m_vol.ReleaseLock(h), 1);
        }
        EXPECT_EQ(pVol->nOpenHandles, 0);
    }
    // The retries follow each other without a pause, and the refusals leave nothing in the log.
    EXPECT_EQ(m_clock.GetSleepCount(), 0u);
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(VolLockTest, LockByLetterAndLockFailures)
{
    HANDLE h = nullptr;
    EXPECT_EQ(m_vol.LockVolumeByLetter(&h, L'E'), 1);
    EXPECT_TRUE(m_nt.FindVolume(kVol4)->bLocked);
    EXPECT_EQ(m_vol.ReleaseLock(h), 1);
    EXPECT_FALSE(m_nt.FindVolume(kVol4)->bLocked);

    // The call count is not reset here: one call from the lock that succeeded above plus 31
    // refused ones make the 32 expected below.
    m_nt.FindVolume(kVol4)->nLockRefusals = -1;
    EXPECT_EQ(m_vol.LockVolumeByLetter(&h, L'E'), 0);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(m_nt.FindVolume(kVol4)->nLockCalls, 32);

    // Q: names no volume, so this fails when the device is opened, before any lock is tried, and
    // the open is what gets logged.
    EXPECT_EQ(m_vol.LockVolumeByLetter(&h, L'Q'), 0);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(m_log.Count("Create file the \\\\.\\Q: to fail."), 1u);
    // A partition without a volume (not in the layout, no volume device).
    EXPECT_EQ(m_vol.LockVolume(&h, 0, 5000), 0);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(m_log.Count("Open device volume by OpenDevVolume failed."), 1u);
    // Covers all the paths above: neither a lock given back nor a failed attempt may leave a
    // handle open.
    EXPECT_EQ(m_nt.OpenHandleCount(), 0);
}

TEST_F(VolLockTest, ReleaseClosesTheHandleWhateverTheUnlockSays)
{
    CMemNtSpace::Volume* pVol = m_nt.FindVolume(kVol1);
    // Unlocking has the same limit of 31 calls. With 30 refusals the last call succeeds; with -1
    // none does, yet ReleaseLock still returns 1 and the handle is closed.
    for (int nRefusals : {0, 30, -1}) {
        SCOPED_TRACE(nRefusals);
        HANDLE h = nullptr;
        ASSERT_EQ(m_vol.LockVolume(&h, 0, 2048), 1);
        pVol->nUnlockRefusals = nRefusals;
        pVol->nUnlockCalls = 0;
        EXPECT_EQ(m_vol.ReleaseLock(h), 1);
        EXPECT_EQ(pVol->nUnlockCalls, nRefusals < 0 ? 31 : nRefusals + 1);
        EXPECT_EQ(pVol->nOpenHandles, 0);
    }
    // An invalid handle is the one input here that makes ReleaseLock report failure.
    EXPECT_EQ(m_vol.ReleaseLock(INVALID_HANDLE_VALUE), 0);
}

TEST_F(VolLockTest, DismountKeepsACallersHandleAndClosesItsOwn)
{
    CMemNtSpace::Volume* pVol = m_nt.FindVolume(kVol5);
    HANDLE h = m_vol.OpenDevVolume(1, 2048, GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Four refusals make the fifth try succeed. Each try repeats the whole sequence, so the
    // extended-access and flush calls are counted five times as well, not once.
    pVol->nDismountRefusals = 4;
    // '*' is no drive letter, so success shows that the handle passed in was used and the letter
    // left alone.
    EXPECT_EQ(m_vol.DismountVolume(h, L'*'), 1);
    EXPECT_EQ(pVol->nDismountCalls, 5);
    EXPECT_EQ(pVol->nExtendedDasdCalls, 5);
    EXPECT_EQ(pVol->nFlushCalls, 5);
    // The one handle still open is the caller's, which DismountVolume must not close; the test
    // closes it next.
    EXPECT_EQ(pVol->nOpenHandles, 1);
    m_nt.Close(h);

    pVol->nDismountCalls = 0;
    pVol->nDismountRefusals = -1;
    // Without a handle the volume is opened by its letter, and that handle must be closed after
    // failure and success alike. Null and INVALID_HANDLE_VALUE both count as no handle.
    EXPECT_EQ(m_vol.DismountVolume(nullptr, L'F'), 0);
    EXPECT_EQ(pVol->nDismountCalls, 31);
    EXPECT_EQ(pVol->nOpenHandles, 0);
    pVol->nDismountRefusals = 0;
    EXPECT_EQ(m_vol.DismountVolume(INVALID_HANDLE_VALUE, L'F'), 1);
    EXPECT_EQ(pVol->nOpenHandles, 0);

    EXPECT_EQ(m_vol.DismountVolume(nullptr, L'Q'), 0);
    EXPECT_EQ(m_log.Count("Open drive (Q:) fail."), 1u);
    EXPECT_EQ(m_clock.GetSleepCount(), 0u);
}

TEST_F(VolLockTest, DismountPartition)
{
    CMemNtSpace::Volume* pVol = m_nt.FindVolume(kVol3);
    EXPECT_EQ(m_vol.DismountPartition(0, 10240), 1);
    EXPECT_TRUE(pVol->bDismounted);
    // The same partition is dismounted again, this time refused for good, to reach the logged
    // failure.
    pVol->nDismountRefusals = -1;
    EXPECT_EQ(m_vol.DismountPartition(0, 10240), 0);
    EXPECT_EQ(m_log.Count("Dismount the volume failed."), 1u);
    EXPECT_EQ(pVol->nOpenHandles, 0);
    // No volume: nothing to dismount, and nothing logged for it.
    m_log.Clear();
    EXPECT_EQ(m_vol.DismountPartition(0, 5000), 0);
    EXPECT_EQ(m_log.Count("Dismount the volume failed."), 0u);
}

TEST(MountManagerRecordTest, TargetNameAndCreatePointLayouts)
{
    const std::wstring strDevice = L"\\Device\\Harddisk0\\Partition2";
    // The record starts with the name's length in bytes, as 16 bits with the low byte first. The
    // name has 28 characters, so the length is 56 and the high byte can be written as a plain 0.
    std::vector<uint8_t> expected = {static_cast<uint8_t>(strDevice.size() * 2), 0};
    for (uint8_t b : Utf16(strDevice))
        expected.push_back(b);
    // The two closing zero bytes are not part of the length, which makes the whole record 2 + 56 +
    // 2 = 60 bytes.
    expected.insert(expected.end(), {0, 0});
    EXPECT_EQ(BuildMountMgrTargetName(strDevice.c_str()), expected);
    EXPECT_EQ(expected.size(), strDevice.size() * 2 + 4);

    const std::wstring strLink = L"\\DosDevices\\E:";     // L = 28 bytes
    const std::wstring strVolume = L"\\Device\\HarddiskVolume12";  // D = 48 bytes
    std::vector<uint8_t> record = BuildMountMgrCreatePoint(strLink.c_str(), strVolume.c_str());
    // 8 bytes of header, 28 of link, 48 of volume name and 2 of terminator make 86. The ten extra
    // bytes are the header and the terminator.
    ASSERT_EQ(record.size(), 48u + 28u + 10u);
    // Four 16-bit values, low byte first: the link's offset 8 and length 28, then the volume
    // name's offset 36 (8 + 28) and length 48.
    const uint8_t head[8] = {8, 0, 28, 0, 36, 0, 48, 0};
    EXPECT_TRUE(std::equal(head, head + 8, record.begin()));
    std::vector<uint8_t> link = Utf16(strLink), volume = Utf16(strVolume);
    EXPECT_TRUE(std::equal(link.begin(), link.end(), record.begin() + 8));
    EXPECT_TRUE(std::equal(volume.begin(), volume.end(), record.begin() + 36));
    // The terminator follows the volume name at 36 + 48 = 84 and is counted in neither length.
    EXPECT_EQ(record[84], 0);
    EXPECT_EQ(record[85], 0);
}

TEST_F(VolLockTest, AllocVolumeGuidNotifiesTheMountManagerOfThePartition)
{
    EXPECT_EQ(m_vol.AllocVolumeGuid(0, 30000), 1);
    // The mount manager is told the partition's name by disk and number, not the HarddiskVolume
    // name, so the start sector must first be turned into a partition number. Sector 5000 starts
    // no partition and fails at that step.
    EXPECT_EQ(m_nt.m_lastArrival, BuildMountMgrTargetName(L"\\Device\\Harddisk0\\Partition2"));
    EXPECT_EQ(m_vol.AllocVolumeGuid(0, 5000), 0);
    EXPECT_EQ(m_log.Count("Failed to GetPartitionNumber in AllocVolumeGuid."), 1u);
    m_nt.m_bMountManager = false;
    EXPECT_EQ(m_vol.AllocVolumeGuid(0, 30000), 0);
    EXPECT_EQ(m_log.Count("Failed to CreateFile \\\\.\\MountPointManager."), 1u);
    EXPECT_EQ(m_nt.OpenHandleCount(), 0);
}

TEST_F(VolLockTest, MountAtAFreeLetterThroughTheVolumeGuid)
{
    EXPECT_EQ(m_vol.MountAtLetter(L'G', 0, 30000), 1);
    EXPECT_EQ(m_nt.LinkTarget(L"\\GLOBAL??\\G:"), kVol2);
    // The volume already has its GUID link, so one call sets the mount point and the mount manager
    // needs no arrival notice.
    EXPECT_EQ(m_nt.m_nSetMountPointCalls, 1);
    EXPECT_EQ(m_nt.m_nArrivalCalls, 0);
    EXPECT_EQ(m_clock.GetSleepCount(), 0u);
    wchar_t chLetter = 0;
    // Reads the letter back from the partition's position, so the new link is checked in both
    // directions.
    EXPECT_EQ(m_vol.GetDriveLetter(&chLetter, 0, 30000), 1);
    EXPECT_EQ(chLetter, L'G');
}

TEST_F(VolLockTest, AFreshPartitionGetsItsGuidFromTheMountManagerFirst)
{
    // Without its GUID link the volume looks new. One arrival notice brings the link back at once,
    // so the wait for it never sleeps.
    m_nt.RemoveObject(std::wstring(L"\\GLOBAL??\\Volume") + kGuid3);
    EXPECT_EQ(m_vol.MountAtLetter(L'H', 0, 10240), 1);
    EXPECT_EQ(m_nt.m_nArrivalCalls, 1);
    EXPECT_EQ(m_nt.LinkTarget(L"\\GLOBAL??\\H:"), kVol3);
    EXPECT_EQ(m_clock.GetSleepCount(), 0u);
}

TEST_F(VolLockTest, AGuidThatNeverComesIsWaitedForThenTheLetterIsMadeDirectly)
{
    m_nt.RemoveObject(std::wstring(L"\\GLOBAL??\\Volume") + kGuid3);
    // The arrival notice is still accepted but no GUID follows, which forces the full wait.
    m_nt.m_bArrivalAssignsGuid = false;
    EXPECT_EQ(m_vol.MountAtLetter(L'H', 0, 10240), 1);
    // 51 sleeps come to 10,200 ms, counted by the manual clock. After that no mount point is
    // tried, since that needs the GUID; a single create-point request links the letter to the
    // device name instead.
    EXPECT_EQ(m_clock.GetSleepCount(), 51u);
    EXPECT_EQ(m_clock.GetSleptMilliseconds(), 51u * 200u);
    EXPECT_EQ(m_nt.m_nSetMountPointCalls, 0);
    EXPECT_EQ(m_nt.m_nCreatePointCalls, 1);
    EXPECT_EQ(m_nt.m_lastCreatePoint, BuildMountMgrCreatePoint(L"\\DosDevices\\H:", kVol3));
    EXPECT_EQ(m_nt.LinkTarget(L"\\GLOBAL??\\H:"), kVol3);
}

TEST_F(VolLockTest, WithoutAMountManagerNothingIsMounted)
{
    m_nt.RemoveObject(std::wstring(L"\\GLOBAL??\\Volume") + kGuid3);
    // With the GUID link gone as well, both ways to a letter are closed: the direct one also has
    // to open the mount manager.
    m_nt.m_bMountManager = false;
    EXPECT_EQ(m_vol.MountAtLetter(L'H', 0, 10240), 0);
    EXPECT_EQ(m_log.Count("Failed to Open MountPointManager in MountVolumeDirectly."), 1u);
    EXPECT_FALSE(m_nt.HasObject(L"\\GLOBAL??\\H:"));
}

TEST_F(VolLockTest, AStaleLetterIsClearedAndTakenOnTheNextAttempt)
{
    // H: still names a volume that is gone.
    m_nt.SetLetter(L'H', L"\\Device\\HarddiskVolume9");
    EXPECT_EQ(m_vol.MountAtLetter(L'H', 0, 30000), 1);
    // The first call is refused because H: exists. The stale letter is then deleted, 100 ms pass,
    // and the second call succeeds.
    EXPECT_EQ(m_nt.m_nSetMountPointCalls, 2);
    EXPECT_EQ(m_nt.m_nDeleteMountPointCalls, 1);
    EXPECT_EQ(m_clock.GetSleepCount(), 1u);
    EXPECT_EQ(m_clock.GetSleptMilliseconds(), 100u);
    EXPECT_EQ(m_nt.LinkTarget(L"\\GLOBAL??\\H:"), kVol2);
}

TEST_F(VolLockTest, ALetterOfALiveVolumeIsNeverTaken)
{
    // E: belongs to the first GPT partition; the disk-0 partition wants it.
    EXPECT_EQ(m_vol.MountAtLetter(L'E', 0, 30000), 0);
    EXPECT_EQ(m_nt.LinkTarget(L"\\GLOBAL??\\E:"), kVol4);
    // The refusal has to come before anything is changed: no delete, and no fallback through the
    // mount manager either.
    EXPECT_EQ(m_nt.m_nDeleteMountPointCalls, 0);
    EXPECT_EQ(m_nt.m_nCreatePointCalls, 0);
    EXPECT_EQ(m_log.Count("Drive letter E: belongs to the mounted volume \\Device\\HarddiskVolume4."), 1u);
    // The partition that already has the letter just keeps it.
    EXPECT_EQ(m_vol.MountAtLetter(L'E', 1, 256), 1);
    EXPECT_EQ(m_nt.LinkTarget(L"\\GLOBAL??\\E:"), kVol4);
    // Over a letter whose device lies where nothing can be listed, the
    // letter counts as live.
    m_nt.SetLetter(L'K', L"\\Hidden\\Volume1");
    EXPECT_EQ(m_vol.MountAtLetter(L'K', 0, 30000), 0);
    EXPECT_EQ(m_nt.m_nDeleteMountPointCalls, 0);
}

TEST_F(VolLockTest, AMountPointThatKeepsFailingFallsBackToTheMountManager)
{
    // The refusals match the number of tries exactly, so all eleven fail. Each is followed by a
    // 100 ms pause, the last one too, which gives 1100 ms before the fallback creates the letter.
    m_nt.m_nSetMountPointRefusals = 11;
    EXPECT_EQ(m_vol.MountAtLetter(L'J', 1, 2048), 1);
    EXPECT_EQ(m_nt.m_nSetMountPointCalls, 11);
    EXPECT_EQ(m_clock.GetSleepCount(), 11u);
    EXPECT_EQ(m_clock.GetSleptMilliseconds(), 1100u);
    EXPECT_EQ(m_nt.m_nCreatePointCalls, 1);
    EXPECT_EQ(m_nt.LinkTarget(L"\\GLOBAL??\\J:"), kVol5);
    // J: was free, so there was no stale letter to delete between the tries.
    EXPECT_EQ(m_nt.m_nDeleteMountPointCalls, 0);
}

TEST_F(VolLockTest, MountDirectlyAndRemoveLetters)
{
    // The letter is passed in lower case and must reach the record and the link as K:.
    EXPECT_EQ(m_vol.MountVolumeDirectly(L'k', 0, 10240), 1);
    EXPECT_EQ(m_nt.m_lastCreatePoint, BuildMountMgrCreatePoint(L"\\DosDevices\\K:", kVol3));
    EXPECT_EQ(m_nt.LinkTarget(L"\\GLOBAL??\\K:"), kVol3);
    // The mount manager refuses a letter that is taken.
    EXPECT_EQ(m_vol.MountVolumeDirectly(L'E', 0, 10240), 0);
    // 183 is ERROR_ALREADY_EXISTS.
    EXPECT_EQ(m_log.Count("IOCTL_MOUNTMGR_CREATE_POINT failed in MountVolumeDirectly, error=183."), 1u);
    EXPECT_EQ(m_vol.MountVolumeDirectly(L'L', 0, 5000), 0);
    EXPECT_EQ(m_log.Count("Failed to GetVolumeDevice in MountVolumeDirectly."), 1u);

    EXPECT_EQ(m_vol.RemoveLetter(L'K'), 1);
    EXPECT_FALSE(m_nt.HasObject(L"\\GLOBAL??\\K:"));
    // A letter that is already gone counts as a failure here, unlike in RemoveStaleLetter, which
    // reports 1 for a free letter.
    EXPECT_EQ(m_vol.RemoveLetter(L'K'), 0);
    EXPECT_EQ(m_nt.OpenHandleCount(), 0);
}

TEST_F(VolLockTest, OnlyStaleLettersAreRemoved)
{
    m_nt.SetLetter(L'S', L"\\Device\\HarddiskVolume9");
    // nDeletes is a running total, so the order of the cases matters: the third removes S:, and
    // the fourth finds it free and leaves the count at 1.
    struct Case {
        wchar_t chLetter;
        LetterState state;
        int nResult;
        int nDeletes;
    } cases[] = {
        {L'Q', LetterFree, 1, 0},
        {L'E', LetterLive, 0, 0},
        {L'S', LetterStale, 1, 1},
        {L'S', LetterFree, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.chLetter));
        EXPECT_EQ(GetLetterState(c.chLetter), c.state);
        EXPECT_EQ(RemoveStaleLetter(c.chLetter), c.nResult);
        EXPECT_EQ(m_nt.m_nDeleteMountPointCalls, c.nDeletes);
    }
    EXPECT_EQ(m_nt.LinkTarget(L"\\GLOBAL??\\E:"), kVol4);
}

// Image mode: a lock or dismount of an image partition acts on its disk and
// succeeds at once; there is no letter to give it.
class VolImageLockTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto path = m_dir / "a.img";
        MakeImage(path, 512, 65536);
        // One active partition of type 0x07, with 4096 sectors from sector 2048; the tests address
        // it by that start.
        WriteSector(path, 512, 0, MakeMbrSector(512, {{0x80, 0x07, 2048, 4096}}));
        // The leading semicolon leaves the entry for disk 0 empty, so the image becomes disk 1.
        m_pDisks = std::make_unique<ImageDiskList>(L";" + DiskEntry(path));
        // Injected faults are kept outside the fixture and would otherwise carry over from an
        // earlier test.
        PlatClearFaults();
    }
    // Members are destroyed in reverse order, so the disks let go of the image before its
    // directory goes, and the clock scope ends before the clock it points to.
    TempDir m_dir;
    std::unique_ptr<ImageDiskList> m_pDisks;
    LogCapture m_log;
    CManualClock m_clock;
    CScopedClock m_clockScope {&m_clock};
    CVol m_vol;
};

TEST_F(VolImageLockTest, LocksAndDismountsSucceedAtOnce)
{
    ASSERT_TRUE(PlatGetNtSpace()->VolumesAreImageDisks());
    HANDLE h = nullptr;
    EXPECT_EQ(m_vol.LockVolume(&h, 1, 2048), 1);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(PlatGetIoctlCount(1, FSCTL_LOCK_VOLUME), 1u);
    EXPECT_EQ(m_vol.ReleaseLock(h), 1);
    EXPECT_EQ(PlatGetIoctlCount(1, FSCTL_UNLOCK_VOLUME), 1u);
    EXPECT_EQ(m_vol.DismountPartition(1, 2048), 1);
    EXPECT_EQ(PlatGetIoctlCount(1, FSCTL_DISMOUNT_VOLUME), 1u);
    EXPECT_EQ(m_clock.GetSleepCount(), 0u);
    // Disk 0 is no image disk.
    EXPECT_EQ(m_vol.LockVolume(&h, 0, 2048), 0);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
}

TEST_F(VolImageLockTest, ARefusedLockIsTriedThirtyOneTimes)
{
    // The fault stays on for each try, so the lock runs through its full 31 calls as it does
    // against the in-memory volumes.
    PlatInjectIoctlFault(1, FSCTL_LOCK_VOLUME);
    HANDLE h = nullptr;
    EXPECT_EQ(m_vol.LockVolume(&h, 1, 2048), 0);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(PlatGetIoctlCount(1, FSCTL_LOCK_VOLUME), 31u);
    PlatInjectIoctlFault(1, FSCTL_DISMOUNT_VOLUME);
    EXPECT_EQ(m_vol.DismountPartition(1, 2048), 0);
    EXPECT_EQ(PlatGetIoctlCount(1, FSCTL_DISMOUNT_VOLUME), 31u);
    // The extended-access request is not the one at fault, but it is sent again before each
    // dismount try.
    EXPECT_EQ(PlatGetIoctlCount(1, FSCTL_ALLOW_EXTENDED_DASD_IO), 31u);
    EXPECT_EQ(m_clock.GetSleepCount(), 0u);
    PlatClearFaults();
}

TEST_F(VolImageLockTest, NothingOfTheHostIsLockedOrLettered)
{
    HANDLE h = nullptr;
    EXPECT_EQ(m_vol.LockVolumeByLetter(&h, L'C'), 0);
    EXPECT_EQ(m_vol.DismountVolume(nullptr, L'C'), 0);
    EXPECT_EQ(m_vol.MountAtLetter(L'G', 1, 2048), 0);
    EXPECT_EQ(m_vol.RemoveLetter(L'C'), 0);
    // C: is reported as live although it cannot be looked up, and that answer is what makes
    // RemoveStaleLetter refuse it.
    EXPECT_EQ(GetLetterState(L'C'), LetterLive);
    EXPECT_EQ(RemoveStaleLetter(L'C'), 0);
}

} // namespace

// Growing a mounted partition in place: the decisions against a fake of the
// layout read and the two control codes (a partition that may not end inside
// the last cylinder, a file system that will not extend), and the real device
// on an image disk, which answers no growth and so must change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/exec/onlinegrow.h"
#include "engine/ops/opthelp.h"
#include "exectest.h"
#include "ondisk/lebytes.h"
#include "engine/winsvc/sys.h"
#include "platform/sysinfo.h"

using namespace exectest;
using layouttest::WriteMbrLayout;

namespace {

constexpr int64_t kGrowCylinder = 16065;
constexpr int64_t kGrowStart = 2048;

// One partition of the disk, number 1, at kGrowStart.
class FakeGrowDevice : public IOnlineGrowDevice {
public:
    int64_t nLength = 100000;        // sectors of the entry
    int64_t nMaxLength = INT64_MAX;  // a grow past this is refused
    int64_t nMaxExtend = INT64_MAX;  // an extension past this is refused
    bool bLayout = true, bOpen = true;
    std::vector<int64_t> grows;      // bytes asked, in order
    std::vector<int64_t> extends;    // sectors asked, in order

    bool ReadLayout(int64_t nOffset, DWORD* pNumber, int64_t* pLength) override
    {
        if (!bLayout)
            return false;
        *pNumber = nOffset == kGrowStart * 512 ? 1 : 0;
        *pLength = nOffset == kGrowStart * 512 ? nLength * 512 : -1;
        return true;
    }
    bool GrowPartition(DWORD nNumber, int64_t nBytes) override
    {
        grows.push_back(nBytes);
        if (nNumber != 1 || nLength + nBytes / 512 > nMaxLength)
            return false;
        nLength += nBytes / 512;
        return true;
    }
    bool OpenVolume() override { return bOpen; }
    bool ExtendVolume(int64_t nSectors) override
    {
        extends.push_back(nSectors);
        return nSectors <= nMaxExtend && nSectors < nLength;
    }
    void CloseVolume() override {}
    DWORD LastError() override { return 5; }
};

class OnlineGrow : public ExecFixture {};

TEST_F(OnlineGrow, DecisionsAgainstTheControlCodes)
{
    struct Row {
        const char* pszName;
        int64_t nWanted, nCurrent;
        void (*arm)(FakeGrowDevice&);
        int nResult;
        int64_t nReached;                 // *pResult
        int64_t nLengthAfter;             // the entry at the end
        std::vector<int64_t> grows;       // in sectors
        std::vector<int64_t> extends;
        const char* pszLog;               // a line the log must hold, or null
    };
    const Row rows[] = {
        {"grows by the full amount", 150000, 99999, [](FakeGrowDevice&) {}, 1, 150000, 150000, {50000}, {149999}, nullptr},
        {"a wanted size below the current one grows to the current one", 90000, 120000, [](FakeGrowDevice&) {}, 1, 120000,
         120000, {20000}, {119999}, nullptr},
        {"the last cylinder refused: one cylinder less, the file system to what the layout says", 200000, 99999,
         [](FakeGrowDevice& d) { d.nMaxLength = 190000; }, 1, 200000 - kGrowCylinder, 200000 - kGrowCylinder,
         {100000, 100000 - kGrowCylinder}, {200000 - kGrowCylinder - 1}, nullptr},
        {"the layout cannot be read", 150000, 99999, [](FakeGrowDevice& d) { d.bLayout = false; }, 0, 150000, 100000, {},
         {}, "Failed to get drive layout."},
        {"no grow at all", 150000, 99999, [](FakeGrowDevice& d) { d.nMaxLength = 100000; }, 0, 150000, 100000,
         {50000, 50000 - kGrowCylinder}, {}, "Failed to grow partition, Last Error: 5."},
        {"the volume cannot be opened", 150000, 99999, [](FakeGrowDevice& d) { d.bOpen = false; }, 0, 150000, 150000,
         {50000}, {}, "Get volume handle failed, Last Error: 5."},
        {"the file system extends one cylinder short", 150000, 99999,
         [](FakeGrowDevice& d) { d.nMaxExtend = 150000 - kGrowCylinder; }, 1, 150000, 150000, {50000},
         {149999, 149999 - kGrowCylinder}, nullptr},
        {"the file system will not extend: the partition shrinks back", 150000, 99999,
         [](FakeGrowDevice& d) { d.nMaxExtend = 0; }, 0, 100000, 100000, {50000, -50000},
         {149999, 149999 - kGrowCylinder}, "Failed to extend file system, Last Error: 5."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszName);
        FakeGrowDevice dev;
        r.arm(dev);
        CProgress progress;
        int64_t nReached = 0;
        m_log.Clear();
        EXPECT_EQ(ExtendVolumeOnlineOn(dev, 512, kGrowCylinder, r.nWanted, r.nCurrent, 12345, kGrowStart, &progress, &nReached),
                  r.nResult);
        EXPECT_EQ(progress.GetErrorCode(), r.nResult ? 0 : 36);
        EXPECT_EQ(nReached, r.nReached);
        EXPECT_EQ(dev.nLength, r.nLengthAfter);
        std::vector<int64_t> grows;
        for (int64_t b : dev.grows)
            grows.push_back(b / 512);
        EXPECT_EQ(grows, r.grows);
        EXPECT_EQ(dev.extends, r.extends);
        if (r.pszLog) {
            EXPECT_EQ(m_log.Count(r.pszLog), 1u);
        }
    }
}

// An image disk answers the layout but grows nothing: the call fails with 36
// and not one sector of the disk is written.
TEST_F(OnlineGrow, AnImageDiskGrowsNothingAndIsLeftAsItWas)
{
    const auto path = NewImage(400000);
    WriteMbrLayout(path, 512, {{0, 0x07, uint32_t(kGrowStart), 100000}}, {});
    Load();
    IPartMgr* pPm = FindPartMgr(m_pMgr->GetLast(), 0);
    ASSERT_NE(pPm, nullptr);
    PlatClearFaults();
    CProgress progress;
    int64_t nReached = 0;
    EXPECT_EQ(ExtendVolumeOnline(&m_op, pPm->GetDisk(), 200000, 99999, 100000, kGrowStart, &progress, &nReached), 0);
    EXPECT_EQ(progress.GetErrorCode(), 36);
    EXPECT_EQ(m_log.Count("Failed to grow partition, Last Error:"), 1u);
    EXPECT_EQ(PlatGetWriteCount(0), 0u);
}

// The mounted volume as Windows would grow it: the disk's layout holds one
// entry at nStart; grows and extensions are recorded and refused past the
// armed limits. The test owns the state; each device opened works on it.
struct MountedState {
    int64_t nStart = 0, nLength = 0;
    int64_t nMaxLength = INT64_MAX, nMaxExtend = INT64_MAX;
    int64_t nRefuseGrowOf = 0;      // a grow of exactly this many sectors is refused
    bool bOpensForReading = false;  // our lock no longer holds the volume
    int nOpened = 0;
    std::vector<int64_t> grows, extends;
};

class FakeMountedVolume : public IOnlineGrowDevice {
public:
    explicit FakeMountedVolume(MountedState& s) : m_s(s) {}
    bool ReadLayout(int64_t nOffset, DWORD* pNumber, int64_t* pLength) override
    {
        *pNumber = nOffset == m_s.nStart * 512 ? 1 : 0;
        *pLength = nOffset == m_s.nStart * 512 ? m_s.nLength * 512 : -1;
        return true;
    }
    bool GrowPartition(DWORD nNumber, int64_t nBytes) override
    {
        m_s.grows.push_back(nBytes / 512);
        if (nNumber != 1 || nBytes / 512 == m_s.nRefuseGrowOf || m_s.nLength + nBytes / 512 > m_s.nMaxLength)
            return false;
        m_s.nLength += nBytes / 512;
        return true;
    }
    bool OpenVolume() override { return true; }
    bool ExtendVolume(int64_t nSectors) override
    {
        m_s.extends.push_back(nSectors);
        return nSectors <= m_s.nMaxExtend && nSectors < m_s.nLength;
    }
    void CloseVolume() override {}
    DWORD LastError() override { return 5; }
    bool VolumeOpensForReading() override { return m_s.bOpensForReading; }

private:
    MountedState& m_s;
};

// An NTFS partition grown in place through the move/resize executor, with a
// fake of Windows' two control codes standing for the mounted volume: grown
// by Windows (nothing written by us, the reached size carried into the
// later layouts), or offline by our resizer when Windows cannot or may not
// grow it, or refused for the running Windows' own volume.
class OnlineGrowRecord : public ExecFixture {
protected:
    static constexpr int64_t kStart = 2048;
    void SetUp() override
    {
        NewImage(600000);
        Load();
        ASSERT_EQ(QueueCreate(0, kStart, 200000, FSys_Ntfs, L"GROW"), kStart);
        ASSERT_EQ(RunFrom(), 1);
        SetWindowsFolder(m_windows.Path().wstring());
        ResetMark2TagForTest();
    }
    void TearDown() override
    {
        SetMountedGrowOpener(nullptr);
        SetWindowsFolder(std::wstring());
        ResetMark2TagForTest();
    }
    // The running Windows' folder as image mode reports it.
    static void SetWindowsFolder(const std::wstring& strFolder)
    {
#ifdef _WIN32
        ::SetEnvironmentVariableW(L"ZELTRIX_WINDOWS", strFolder.empty() ? nullptr : strFolder.c_str());
#else
        if (strFolder.empty())
            ::unsetenv("ZELTRIX_WINDOWS");
        else
            ::setenv("ZELTRIX_WINDOWS", std::filesystem::path(strFolder).string().c_str(), 1);
#endif
    }
    // A fresh read of the disks, bound to the operation object.
    void Reload()
    {
        ManagerPtr pNow = Reread();
        ASSERT_EQ(m_op.Init(pNow.get()), 1);
        m_pMgr = std::move(pNow);
        m_log.Clear();
    }
    // Runs record nIndex alone, as the running Windows (not WinPE) would.
    int RunRecord(int nIndex)
    {
        OperationRecord* pRec = m_op.GetRecord(nIndex);
        SetObjectSys(&m_sys);
        m_pProgress = std::make_unique<CProgress>();
        const int n = GetExecutor(pRec->Type)(m_op, *pRec, *m_pProgress);
        SetObjectSys(nullptr);
        return n && m_pProgress->GetErrorCode() == 0 ? n : 0;
    }
    std::string LogText()
    {
        std::string str;
        for (const std::string& line : m_log.Lines())
            str += line + "\n";
        return str;
    }
    // The NTFS boot sector's count of volume sectors.
    int64_t VolumeSectors()
    {
        const std::vector<uint8_t> boot = zxtest::ReadAt(m_vecPaths[0], kStart * 512, 512);
        return static_cast<int64_t>(GetLe64(boot.data() + 0x28));
    }

    class InstalledWindows : public CSys {
    public:
        int IsWinPE() override { return 0; }
    } m_sys;
    zxtest::TempDir m_windows;
};

TEST_F(OnlineGrowRecord, WindowsGrowsTheMountedVolumeOrOurResizerGrowsItOffline)
{
    const std::filesystem::path marker = m_windows.Path() / "zxextend.txt";
    const std::filesystem::path noOnline = std::filesystem::path(PlatGetModuleFolderW()) / "exnosys.txt";
    // The grows asked of Windows, from the planned entry T, the current one
    // C and a cylinder.
    enum Grow { Full, LessCyl, Cyl, Back };
    struct Row {
        const char* pszName;
        int64_t nGrowBy;
        void (*arm)(MountedState&);
        bool bMarkerBefore, bNoOnline, bWindowsLetter, bLockHeld;
        int nResult;
        bool bOnline;                  // grown by Windows: nothing written by us
        std::vector<Grow> grows;
        bool bMarkerAfter;
        const char* pszLog;            // a line the log must hold, or null
    };
    const Row rows[] = {
        {"a small grow: Windows grows it at once", 20000, [](MountedState&) {}, false, false, false, false, 1,
         true, {Full}, false, nullptr},
        {"a large grow begins with one cylinder, announced by the marker", 150000, [](MountedState&) {}, false,
         false, false, false, 1, true, {Cyl, LessCyl}, false, nullptr},
        {"the first cylinder is refused: the marker stays, the grow goes on", 150000,
         [](MountedState& v) { v.nRefuseGrowOf = 16065; }, false, false, false, false, 1, true, {Cyl, Full},
         true, nullptr},
        {"the marker of a grow that never came back: offline", 20000, [](MountedState&) {}, true, false, false,
         false, 1, false, {}, true, "Extend partition without using System Control Code."},
        {"the marker beside the program: offline", 20000, [](MountedState&) {}, false, true, false, false, 1,
         false, {}, false, nullptr},
        {"the file system will not extend: shrunk back, then offline", 20000,
         [](MountedState& v) { v.nMaxExtend = 0; }, false, false, false, false, 1, false, {Full, Back}, false,
         "Failed to extend file system, Last Error: 5."},
        {"the running Windows' volume that Windows cannot grow is not touched", 20000,
         [](MountedState& v) { v.nMaxLength = 0; }, false, false, true, false, 0, false, {Full, LessCyl}, false,
         "Failed to Extend System Partition."},
        {"the lock is lost after the offline grow: the grow stands", 20000,
         [](MountedState& v) { v.bOpensForReading = true; }, true, false, false, true, 1, false, {}, true,
         "was lost after it grew; the grow stands."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pszName);
        std::filesystem::remove(marker);
        if (r.bMarkerBefore)
            std::ofstream(marker) << "ZX";
        if (r.bNoOnline)
            std::ofstream(noOnline) << "";
        Reload();
        if (r.bWindowsLetter) {
            GiveLetter(0, kStart, L'Q');
            SetWindowsFolder(L"Q:\\Windows");
        }
        IPart* pBefore = FindPart(Last(), 0, kStart);
        ASSERT_NE(pBefore, nullptr);
        const int64_t nOldEntry = pBefore->GetEntryTotalSector();
        const int64_t nOldVolume = VolumeSectors();
        ASSERT_EQ(m_op.MoveResize(0, kStart, kStart, pBefore->GetTotalSector() + r.nGrowBy, nullptr, 0, 1, 0, 0, 1),
                  1);
        ASSERT_EQ(m_op.SetLabel(0, kStart, L"LATER"), 1);
        const int64_t nPlanned = FindPart(m_op.GetRecord(0)->Snapshot, 0, kStart)->GetEntryTotalSector();
        ASSERT_GT(nPlanned, nOldEntry);
        if (r.bLockHeld)
            m_op.GetRecord(0)->LockId = 99;
        MountedState vol;
        vol.nStart = kStart;
        vol.nLength = nOldEntry;
        r.arm(vol);
        SetMountedGrowOpener([&vol](IDisk*, int64_t nAt) {
            ++vol.nOpened;
            EXPECT_EQ(nAt, kStart);
            return std::unique_ptr<IOnlineGrowDevice>(std::make_unique<FakeMountedVolume>(vol));
        });
        PlatClearFaults();
        const int nResult = RunRecord(0);
        std::filesystem::remove(noOnline);
        EXPECT_EQ(nResult, r.nResult) << "error " << ErrorCode() << "\n" << LogText();
        if (r.pszLog) {
            EXPECT_GE(m_log.Count(r.pszLog), 1u);
        }
        EXPECT_EQ(std::filesystem::exists(marker), r.bMarkerAfter);
        const int64_t kCylinder = 16065;
        std::vector<int64_t> want;
        for (Grow g : r.grows)
            want.push_back(g == Full      ? nPlanned - nOldEntry
                           : g == LessCyl ? nPlanned - kCylinder - nOldEntry
                           : g == Cyl     ? kCylinder
                                          : nOldEntry - nPlanned);
        EXPECT_EQ(vol.grows, want);
        IPart* pNow = DiskPart(0, kStart);
        ASSERT_NE(pNow, nullptr);
        if (r.bOnline) {
            // The disk's table is Windows' business: our image is as it was.
            EXPECT_EQ(PlatGetWriteCount(0), 0u);
            EXPECT_EQ(pNow->GetEntryTotalSector(), nOldEntry);
            EXPECT_EQ(VolumeSectors(), nOldVolume);
            const int64_t nReached = vol.nLength;
            EXPECT_EQ(FindPart(m_op.GetRecord(0)->Snapshot, 0, kStart)->GetEntryTotalSector(), nReached);
            EXPECT_EQ(FindPart(m_op.GetRecord(1)->Snapshot, 0, kStart)->GetEntryTotalSector(), nReached);
            EXPECT_EQ(FindPart(m_op.GetRecord(1)->Snapshot, 0, kStart)->GetTotalSector(), nReached - 1);
        } else if (r.nResult) {
            EXPECT_EQ(ErrorCode(), 0);
            EXPECT_EQ(pNow->GetEntryTotalSector(), nPlanned);
            EXPECT_GT(VolumeSectors(), nOldVolume);
            EXPECT_LT(VolumeSectors(), nPlanned);
            EXPECT_EQ(vol.nLength, nOldEntry);
        } else {
            EXPECT_EQ(ErrorCode(), 36);
            EXPECT_EQ(PlatGetWriteCount(0), 0u);
            EXPECT_EQ(pNow->GetEntryTotalSector(), nOldEntry);
        }
        if (r.bLockHeld) {
            EXPECT_EQ(m_op.GetRecord(0)->LockId, -1);
        }
        SetMountedGrowOpener(nullptr);
        SetWindowsFolder(m_windows.Path().wstring());
        while (m_op.GetCount())
            m_op.Undo();
    }
}

// The Windows volume with no volume Windows could grow: while Windows runs
// it is not touched; the boot-time runner, which works before Windows
// starts, grows it offline.
TEST_F(OnlineGrowRecord, TheWindowsVolumeIsGrownOfflineOnlyBeforeWindowsStarts)
{
    for (const bool bBeforeWindows : {false, true}) {
        SCOPED_TRACE(bBeforeWindows ? "the boot-time run" : "Windows runs");
        Reload();
        GiveLetter(0, kStart, L'Q');
        SetWindowsFolder(L"Q:\\Windows");
        IPart* pBefore = FindPart(Last(), 0, kStart);
        ASSERT_NE(pBefore, nullptr);
        const int64_t nOldEntry = pBefore->GetEntryTotalSector();
        const int64_t nOldVolume = VolumeSectors();
        ASSERT_EQ(m_op.MoveResize(0, kStart, kStart, pBefore->GetTotalSector() + 20000, nullptr, 0, 1, 0, 0, 1), 1);
        const int64_t nPlanned = FindPart(m_op.GetRecord(0)->Snapshot, 0, kStart)->GetEntryTotalSector();
        SetMountedGrowOpener([](IDisk*, int64_t) { return std::unique_ptr<IOnlineGrowDevice>(); });
        PlatClearFaults();
        int nResult = 0;
        if (bBeforeWindows) {
            const CBeforeWindowsScope scope;
            nResult = RunRecord(0);
        } else {
            nResult = RunRecord(0);
        }
        EXPECT_FALSE(RunsBeforeWindows());
        IPart* pNow = DiskPart(0, kStart);
        ASSERT_NE(pNow, nullptr);
        if (bBeforeWindows) {
            EXPECT_EQ(nResult, 1) << "error " << ErrorCode() << "\n" << LogText();
            EXPECT_EQ(pNow->GetEntryTotalSector(), nPlanned);
            EXPECT_GT(VolumeSectors(), nOldVolume);
        } else {
            EXPECT_EQ(nResult, 0);
            EXPECT_GE(m_log.Count("Failed to Extend System Partition."), 1u);
            EXPECT_EQ(PlatGetWriteCount(0), 0u);
            EXPECT_EQ(pNow->GetEntryTotalSector(), nOldEntry);
        }
        SetMountedGrowOpener(nullptr);
        SetWindowsFolder(m_windows.Path().wstring());
        while (m_op.GetCount())
            m_op.Undo();
    }
}

}  // namespace

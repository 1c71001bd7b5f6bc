#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "engine/Include/diskview.h"
#include "engine/io/undolog.h"
#include "diskimage.h"
#include "platform/device.h"
#include "platform/image/imagedisks.h"
#include "platform/ntspace_mem.h"
#include "platform/shadowcopy.h"
#include "engine/winsvc/sys.h"
#include "testenv.h"

using namespace zxtest;

namespace {

// Every sector begins with its own number.
void FillNumbered(const std::filesystem::path& path, uint32_t nSectorSize, uint32_t nSectors)
{
    MakeImage(path, nSectorSize, nSectors);
    for (uint32_t s = 0; s < nSectors; ++s) {
        std::vector<uint8_t> sec(nSectorSize, 0);
        std::memcpy(sec.data(), &s, sizeof(s));
        WriteSector(path, nSectorSize, s, sec);
    }
}

uint32_t FirstWord(const uint8_t* p)
{
    uint32_t n;
    std::memcpy(&n, p, sizeof(n));
    return n;
}

class DiskIoTest : public testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override
    {
        m_nSize = GetParam();
        m_path = m_dir / "disk.img";
        FillNumbered(m_path, m_nSize, 32);
        m_pDisks = std::make_unique<ImageDiskList>(DiskEntry(m_path, m_nSize == 4096 ? "sector=4096" : ""));
        m_h = OpenDisk(0);
        ASSERT_NE(m_h, INVALID_HANDLE_VALUE);
    }
    void TearDown() override
    {
        CloseDisk(m_h);
        m_pDisks.reset();
    }

    TempDir m_dir;
    LogCapture m_log;
    uint32_t m_nSize = 0;
    std::filesystem::path m_path;
    std::unique_ptr<ImageDiskList> m_pDisks;
    HANDLE m_h = INVALID_HANDLE_VALUE;
};

TEST_P(DiskIoTest, SectorsAreAddressedInTheDeviceSectorSize)
{
    EXPECT_EQ(GetBytesPerSector(m_h), m_nSize);
    EXPECT_EQ(GetDiskSectorSize(0), m_nSize);
    std::vector<uint8_t> buf(2 * m_nSize, 0xEE);
    // ReadSector(h, buf, 10, 2) moves 2 sectors from byte 10 * sector size.
    ASSERT_TRUE(ReadSector(m_h, buf.data(), 10, 2));
    EXPECT_EQ(FirstWord(&buf[0]), 10u);
    EXPECT_EQ(FirstWord(&buf[m_nSize]), 11u);
    EXPECT_EQ(buf, ReadAt(m_path, 10ull * m_nSize, 2 * m_nSize));

    std::vector<uint8_t> pattern(2 * m_nSize, 0x3C);
    ASSERT_TRUE(WriteSector(m_h, pattern.data(), 20, 2));
    EXPECT_EQ(ReadAt(m_path, 20ull * m_nSize, 2 * m_nSize), pattern);
    EXPECT_EQ(FirstWord(ReadAt(m_path, 22ull * m_nSize, 4).data()), 22u);
    EXPECT_EQ(FirstWord(ReadAt(m_path, 19ull * m_nSize, 4).data()), 19u);
}

TEST_P(DiskIoTest, ReadsAtTheEndAndEmptyTransfersSucceed)
{
    std::vector<uint8_t> buf(4 * m_nSize, 0xEE);
    // The last sector exists; the next one does not: whole sectors read, success.
    ASSERT_TRUE(ReadSector(m_h, buf.data(), 31, 2));
    EXPECT_EQ(FirstWord(&buf[0]), 31u);
    EXPECT_EQ(buf[m_nSize], 0xEE);
    EXPECT_TRUE(ReadSector(m_h, buf.data(), 32, 1));
    EXPECT_TRUE(ReadSector(m_h, buf.data(), 1000, 1));
    EXPECT_TRUE(ReadSector(m_h, buf.data(), 5, 0));
    EXPECT_TRUE(WriteSector(m_h, buf.data(), 5, 0));
    // A write past the end has nowhere to go.
    EXPECT_FALSE(WriteSector(m_h, buf.data(), 31, 2));
    EXPECT_FALSE(WriteSector(m_h, buf.data(), 32, 1));
    EXPECT_FALSE(ReadSector(m_h, buf.data(), -1, 1));
    EXPECT_EQ(m_log.Count("Failed to SetSectorPos in ReadSector."), 1u);
}

// Under an undo log a write keeps the old bytes of the sectors it changes
// and only those: a sector it leaves as it was is kept when a later write
// changes it, so the log written back gives the disk as it was, every byte.
TEST_P(DiskIoTest, UndoLogKeepsOnlyChangedSectorsAndGivesTheOldDiskBack)
{
    const std::vector<uint8_t> before = ReadAt(m_path, 0, 32ull * m_nSize);
    const std::filesystem::path log = m_dir / "disk.undo";
    const std::wstring strLog = log.wstring();
    ASSERT_TRUE(BeginUndoLog(strLog, 0, 0, 32, nullptr));
    auto recordBytes = [&](int64_t nSectors) { return 16 + nSectors * m_nSize + 4; };

    // Sectors 4 and 5 get what they hold, 6 and 7 a pattern: one record of two.
    std::vector<uint8_t> buf(before.begin() + 4 * m_nSize, before.begin() + 8 * m_nSize);
    std::fill(buf.begin() + 2 * m_nSize, buf.end(), 0x3C);
    ASSERT_TRUE(WriteSector(m_h, buf.data(), 4, 4));
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(log)), recordBytes(2));
    // Sector 4 changed now is kept then, with its first bytes; 6 is not kept twice.
    std::vector<uint8_t> other(2 * m_nSize, 0x77);
    ASSERT_TRUE(WriteSector(m_h, other.data(), 4, 1));
    ASSERT_TRUE(WriteSector(m_h, other.data(), 6, 2));
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(log)), recordBytes(2) + recordBytes(1));
    EndUndoLog(strLog);

    ASSERT_TRUE(ReplayUndoLog(strLog, 0));
    EXPECT_EQ(ReadAt(m_path, 0, 32ull * m_nSize), before);
}

// Sectors the old volume holds free are never kept, whatever the write
// around them: the log written back gives the used ones their old bytes and
// leaves in the free ones what was written there (where a step puts the data
// it moves). A used sector is kept once, by its first write.
TEST_P(DiskIoTest, UndoLogKeepsNoFreeSectorAndEachUsedOneOnce)
{
    const std::vector<uint8_t> before = ReadAt(m_path, 0, 32ull * m_nSize);
    const std::filesystem::path log = m_dir / "free.undo";
    const std::wstring strLog = log.wstring();
    ASSERT_TRUE(BeginUndoLog(strLog, 0, 0, 32, [](int64_t nSector) { return nSector >= 8 && nSector < 16; }));
    auto recordBytes = [&](int64_t nSectors) { return 16 + nSectors * m_nSize + 4; };

    // 6..11: sectors 6 and 7 are used (one record of two), 8..11 free.
    std::vector<uint8_t> fresh(6 * m_nSize, 0x5A);
    ASSERT_TRUE(WriteSector(m_h, fresh.data(), 6, 6));
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(log)), recordBytes(2));
    // Free sectors alone and the used ones again: nothing more is kept.
    ASSERT_TRUE(WriteSector(m_h, fresh.data(), 12, 4));
    ASSERT_TRUE(WriteSector(m_h, fresh.data() + m_nSize, 6, 2));
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(log)), recordBytes(2));
    EndUndoLog(strLog);

    ASSERT_TRUE(ReplayUndoLog(strLog, 0));
    std::vector<uint8_t> want = before;
    std::fill(want.begin() + 8 * m_nSize, want.begin() + 16 * m_nSize, 0x5A);
    EXPECT_EQ(ReadAt(m_path, 0, 32ull * m_nSize), want);
}

TEST_P(DiskIoTest, InjectedFaultsDecideTheResult)
{
    struct Case {
        PlatFaultKind kind;
        bool bWrite;
        bool bResult;
    };
    const Case cases[] = {
        {PlatFaultReadError, false, false},
        // A short read of whole sectors looks like the end of the disk.
        {PlatFaultReadShort, false, true},
        {PlatFaultReadTorn, false, false},
        {PlatFaultWriteError, true, false},
        // A write that stops early has lost data: failure, not success.
        {PlatFaultWriteShort, true, false},
        {PlatFaultWriteTorn, true, false},
    };
    std::vector<uint8_t> buf(4 * m_nSize, 0x42);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        PlatClearFaults();
        PlatInjectFault(0, 7, 1, c.kind);
        bool bOk = c.bWrite ? WriteSector(m_h, buf.data(), 5, 4) : ReadSector(m_h, buf.data(), 5, 4);
        EXPECT_EQ(bOk, c.bResult);
        // Sectors that the fault does not touch go through.
        EXPECT_TRUE(c.bWrite ? WriteSector(m_h, buf.data(), 8, 4) : ReadSector(m_h, buf.data(), 8, 4));
    }
}

TEST_P(DiskIoTest, FailedGeometryQueryMeans512ByteSectors)
{
    PlatInjectIoctlFault(0, IOCTL_DISK_GET_DRIVE_GEOMETRY);
    EXPECT_EQ(GetBytesPerSector(m_h), 512u);
    EXPECT_EQ(GetDiskSectorSize(0), 512u);
    std::vector<uint8_t> buf(m_nSize);
    // Sector n now means byte n * 512.
    uint32_t nPer = m_nSize / 512;
    ASSERT_TRUE(ReadSector(m_h, buf.data(), 3 * nPer, static_cast<int32_t>(nPer)));
    EXPECT_EQ(FirstWord(&buf[0]), 3u);
}

// A shadow view (the image stand-in) keeps the sectors it froze whatever is
// written to the disk afterwards, reads like a volume and takes no writes;
// with a read view open, reads of the disk take the frozen sectors from it
// and the rest from the disk, while writes still reach the disk. Closing the
// view removes its file.
TEST_P(DiskIoTest, ShadowViewFreezesItsSectorsAndReadsOfTheDiskGoThroughIt)
{
    IPlatShadowCopies* pShadows = PlatGetShadowCopies();
    PlatShadowSource source;
    source.nDisk = 0;
    source.nStartSector = 8;
    source.nSectors = 12;
    DWORD dwError = 0;
    HANDLE hView = pShadows->Open(source, &dwError);
    ASSERT_NE(hView, INVALID_HANDLE_VALUE) << dwError;
    const std::vector<uint8_t> changed(20 * m_nSize, 0xAB);
    ASSERT_TRUE(WriteSector(m_h, changed.data(), 4, 20));

    EXPECT_EQ(GetBytesPerSector(hView), m_nSize);
    GET_LENGTH_INFORMATION length {};
    DWORD dwReturned = 0;
    ASSERT_TRUE(PlatDeviceIoControl(hView, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof(length), &dwReturned));
    EXPECT_EQ(length.Length.QuadPart, 12ll * m_nSize);
    std::vector<uint8_t> buf(20 * m_nSize);
    ASSERT_TRUE(ReadSectorFull(hView, buf.data(), 0, 12));
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(FirstWord(&buf[i * m_nSize]), 8 + i);
    EXPECT_FALSE(WriteSector(hView, changed.data(), 0, 1));

    OpenReadView(0, 8, 12, hView);
    ASSERT_TRUE(ReadSectorFull(m_h, buf.data(), 4, 20));
    for (uint32_t i = 0; i < 20; ++i) {
        const uint32_t nSector = 4 + i;
        if (nSector >= 8 && nSector < 20)
            EXPECT_EQ(FirstWord(&buf[i * m_nSize]), nSector);
        else
            EXPECT_EQ(buf[i * m_nSize], 0xAB) << nSector;
    }
    const std::vector<uint8_t> one(m_nSize, 0x11);
    ASSERT_TRUE(WriteSector(m_h, one.data(), 10, 1));
    EXPECT_EQ(ReadAt(m_path, 10ull * m_nSize, m_nSize), one);
    ASSERT_TRUE(ReadSector(m_h, buf.data(), 10, 1));
    EXPECT_EQ(FirstWord(buf.data()), 10u);
    CloseReadView(hView);
    ASSERT_TRUE(ReadSector(m_h, buf.data(), 10, 1));
    EXPECT_EQ(buf[0], 0x11);

    pShadows->Close(hView);
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".shadow"), std::string::npos) << entry.path();

    // A view that cannot be read whole, or that runs past the disk, is not taken.
    PlatInjectFault(0, 9, 1, PlatFaultReadError);
    EXPECT_EQ(pShadows->Open(source, &dwError), INVALID_HANDLE_VALUE);
    EXPECT_NE(dwError, 0u);
    PlatClearFaults();
    source.nStartSector = 30;
    source.nSectors = 5;
    EXPECT_EQ(pShadows->Open(source, &dwError), INVALID_HANDLE_VALUE);
    EXPECT_EQ(dwError, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".shadow"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, DiskIoTest, testing::Values(512u, 4096u));

class FakeSys : public CSys {
public:
    uint32_t GetDiskDrNumber(uint32_t nDisk) override
    {
        ++m_nAsked;
        return m_nAnswer;
    }
    int IsWinPE() override { return 0; }
    uint32_t m_nAnswer = 0;
    int m_nAsked = 0;
};

class OpenDiskTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_path = m_dir / "a.img";
        FillNumbered(m_path, 512, 64);
        m_pDisks = std::make_unique<ImageDiskList>(L";" + DiskEntry(m_path));
    }
    void TearDown() override
    {
        SetObjectSys(nullptr);
        PlatSetOsMajorVersionForTest(0);
    }
    TempDir m_dir;
    LogCapture m_log;
    std::filesystem::path m_path;
    std::unique_ptr<ImageDiskList> m_pDisks;
};

TEST_F(OpenDiskTest, DriverNumberChoosesTheDeviceOnNewerWindows)
{
    FakeSys sys;
    SetObjectSys(&sys);
    struct Case {
        DWORD dwMajor;
        uint32_t nDr;
        bool bOpens;
        int nAsked;
    };
    const Case cases[] = {
        {10, 1, true, 1},
        {6, 1, true, 1},
        // No driver number: no device, and no other name is tried.
        {10, 0xFFFFFFFFu, false, 1},
        {10, 7, false, 1},
        // Before Windows 6 the plain disk name is used and no number is asked.
        {5, 0xFFFFFFFFu, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dwMajor << "/" << c.nDr);
        PlatSetOsMajorVersionForTest(c.dwMajor);
        sys.m_nAnswer = c.nDr;
        sys.m_nAsked = 0;
        HANDLE h = OpenDisk(1);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.bOpens);
        EXPECT_EQ(sys.m_nAsked, c.nAsked);
        CloseDisk(h);
    }
    EXPECT_EQ(m_log.Lines().size(), 0u);
}

TEST_F(OpenDiskTest, RealSystemServicesNumberImageDisks)
{
    EXPECT_EQ(GetObjectSys()->GetDiskDrNumber(1), 1u);
    EXPECT_EQ(GetObjectSys()->GetDiskDrNumber(0), 0xFFFFFFFFu);
    EXPECT_EQ(GetObjectSys()->IsWinPE(), 0);
    EXPECT_EQ(OpenDisk(0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenDisk(2), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetDiskSectorSize(0), 512u);
    EXPECT_EQ(GetDiskSectorSize(9), 512u);
    HANDLE h = OpenDisk(1);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseDisk(h);
    CloseDisk(INVALID_HANDLE_VALUE);
    CloseDisk(nullptr);
}

TEST_F(OpenDiskTest, PartitionChannelAddsItsStartAndLeavesALentHandleOpen)
{
    std::vector<uint8_t> buf(512);
    PartitionIo io;
    EXPECT_EQ(io.hDisk, INVALID_HANDLE_VALUE);
    EXPECT_EQ(io.bKeepOpen, 0);
    io.Close();  // closed channel: nothing happens
    EXPECT_FALSE(io.Open(0, 10));
    ASSERT_TRUE(io.Open(1, 10));
    EXPECT_EQ(io.nDiskIndex, 1u);
    EXPECT_EQ(io.nStartSector, 10);
    ASSERT_TRUE(io.ReadSector(buf.data(), 0, 1));
    EXPECT_EQ(FirstWord(buf.data()), 10u);
    std::vector<uint8_t> pattern(512, 0x77);
    ASSERT_TRUE(io.WriteSector(pattern.data(), 5, 1));
    EXPECT_EQ(ReadAt(m_path, 15 * 512, 512), pattern);
    io.Close();
    EXPECT_EQ(io.hDisk, INVALID_HANDLE_VALUE);

    HANDLE hLent = OpenDisk(1);
    ASSERT_NE(hLent, INVALID_HANDLE_VALUE);
    PartitionIo lent;
    lent.hDisk = hLent;
    lent.bKeepOpen = 1;
    lent.nStartSector = 0;
    ASSERT_TRUE(lent.ReadSector(buf.data(), 0, 1));
    EXPECT_EQ(FirstWord(buf.data()), 0u);
    lent.Close();
    EXPECT_EQ(lent.hDisk, hLent);
    EXPECT_TRUE(ReadSector(hLent, buf.data(), 3, 1));
    EXPECT_EQ(FirstWord(buf.data()), 3u);
    CloseDisk(hLent);
}

TEST(FlushPartitionTest, OpensTheDeviceByItsNtPathFlushesAndClosesIt)
{
    LogCapture log;
    CMemNtSpace nt;
    CScopedNtSpace scope(&nt);
    const std::wstring strDevice = L"\\Device\\HarddiskVolume7";
    CMemNtSpace::Volume& vol = nt.AddVolume(strDevice, 0, 1 << 20, 64 << 20);
    EXPECT_TRUE(FlushPartition(strDevice.c_str()));
    EXPECT_EQ(vol.nFlushCalls, 1);
    EXPECT_EQ(vol.nExtendedDasdCalls, 1);
    EXPECT_EQ(vol.nOpenHandles, 0);
    EXPECT_EQ(log.Count("Failed to ZwCreateFile in FlushPartition."), 0u);

    // A device that is not there, a name too long for the buffer, no name.
    const std::wstring strLong = L"\\Device\\" + std::wstring(120, L'X');
    nt.AddVolume(strLong, 0, 0, 1 << 20);
    for (const wchar_t* psz : {L"\\Device\\HarddiskVolume8", strLong.c_str(), static_cast<const wchar_t*>(nullptr)})
        EXPECT_FALSE(FlushPartition(psz));
    EXPECT_EQ(log.Count("Failed to ZwCreateFile in FlushPartition."), 3u);
    EXPECT_EQ(nt.FindVolume(strLong)->nOpens, 0);
}

} // namespace

// The start's first look for the file engines' undo logs: it may say "none"
// only where the full look (UndoLogStartsBeside) finds none of either kind.
TEST(UndoLogFolders, ALogOfEitherKindBesideTheImageIsSeen)
{
    TempDir dir;
    const auto touch = [&](const std::string& strName) { MakeSparseFile(dir / strName, 0); };
    for (const char* pszName : {"a.img", "b.img", "c.img", "a.img.fat2048.undo", "b.img.ntfs63.undo", "c.img.undo",
                                "c.img.fat7.log", "xc.img.fat7.undo"})
        touch(pszName);
    struct Case {
        const char* pszImage;
        bool bAny;
    };
    const Case cases[] = {
        {"a.img", true},    // a FAT log
        {"b.img", true},    // an NTFS log
        {"c.img", false},   // names that only look alike
        {"d.img", false},   // no such image: nothing beside it
    };
    UndoLogFolders folders;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszImage);
        const std::wstring strImage = (dir / c.pszImage).wstring();
        EXPECT_EQ(folders.AnyBeside(strImage), c.bAny);
        const bool bFull = !UndoLogStartsBeside(strImage, L"fat").empty() || !UndoLogStartsBeside(strImage, L"ntfs").empty();
        if (!c.bAny) {
            EXPECT_FALSE(bFull) << "the full look finds a log the first look missed";
        }
    }
    EXPECT_TRUE(UndoLogFolders().AnyBeside((dir / "missing" / "e.img").wstring())) << "a folder not listed is no proof";
    EXPECT_FALSE(UndoLogFolders().AnyBeside(std::wstring()));
}

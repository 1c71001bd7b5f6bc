// The shared formatters and lookups of the windows: size texts, file-system
// names, the Linux-boundary question, and the lookups in a snapshot read
// from an image disk.
#include <gtest/gtest.h>

#include <memory>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "keylang.h"
#include "platform/window.h"
#include "services/accessor.h"
#include "testenv.h"

namespace {

// The unit comes from comparing the whole byte count with powers of 1024, before any rounding.
// 1048575 is still below 1048576, so it stays in KB; 1048575 / 1024 is 1023.999, which two
// decimals show as "1024.00KB". One byte more gives "1.00MB". Rounding first and choosing the unit
// afterwards would break these rows.
TEST(Accessor, FormatSizeChoosesTheUnitOnTheIntegerAndDividesAsAFloat)
{
    const struct {
        int64_t nBytes;
        const wchar_t* pszText;
    } cases[] = {
        {0, L"0.00KB"},
        {512, L"0.50KB"},
        {1023, L"1.00KB"},
        {1048575, L"1024.00KB"},
        {1048576, L"1.00MB"},
        {1073741823, L"1024.00MB"},
        {1073741824, L"1.00GB"},
        {int64_t(3) << 29, L"1.50GB"},
        {(int64_t(1) << 40) - 1, L"1024.00GB"},
        {int64_t(1) << 40, L"1.00TB"},
        {int64_t(5) << 41, L"10.00TB"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(FormatSize(c.nBytes), c.pszText) << c.nBytes;
}

// Capacity counts characters including the terminator. When the name does not fit, the result is
// FALSE and nothing is written, not even a shortened name. An unknown code is a success with an
// empty text, so a capacity of 1 is enough for it.
TEST(Accessor, FileSystemNameFitsOrLeavesTheBufferAlone)
{
    // The language object is not passed to GetFileSystemName, yet its texts appear in the results,
    // so it has to exist before the calls. Only 0413 has a text here; the keys without one come
    // back as the key in angle brackets, such as "<0417>".
    KeyLang lang;
    lang.Set(L"0413", L"Unformatted");
    const struct {
        int32_t nCode;
        size_t nCapacity;
        BOOL bResult;
        const wchar_t* pszName;  // what the buffer holds afterwards
    } cases[] = {
        {FSys_Ntfs, 4, FALSE, L"~~~~~~~~"},  // "NTFS" needs five characters with its terminator
        {FSys_Ntfs, 5, TRUE, L"NTFS"},
        {FSys_Fat32, 32, TRUE, L"FAT32"},
        {FSys_Fat12, 32, TRUE, L"FAT12"},
        {FSys_Fat16, 32, TRUE, L"FAT16"},
        {FSys_ExFat, 32, TRUE, L"exFAT"},
        {FSys_Ext2, 32, TRUE, L"Ext2"},
        {FSys_Ext3, 32, TRUE, L"Ext3"},
        {FSys_Ext4, 32, TRUE, L"Ext4"},
        {FSys_ReFS, 32, TRUE, L"ReFS"},
        {FSys_Unformatted, 32, TRUE, L"Unformatted"},
        {FSys_Unformatted, 11, FALSE, L"~~~~~~~~"},
        {FSys_Other, 32, TRUE, L"<0417>"},
        {FSys_UnAlloc, 32, TRUE, L"<0412>"},
        {FSys_Unknown, 1, TRUE, L""},
        {-1, 8, TRUE, L""},
    };
    for (const auto& c : cases) {
        wchar_t sz[40];
        std::wmemset(sz, L'~', 40);
        // The terminator after eight tildes makes an untouched buffer compare equal to
        // L"~~~~~~~~", while any partial write would show up in the comparison.
        sz[8] = 0;
        EXPECT_EQ(GetFileSystemName(sz, c.nCapacity, c.nCode), c.bResult) << c.nCode << " " << c.nCapacity;
        EXPECT_STREQ(sz, c.pszName) << c.nCode << " " << c.nCapacity;
    }
    // A language text beyond the working buffer is cut to 127 characters.
    lang.Set(L"0417", std::wstring(300, L'x'));
    wchar_t szLong[400];
    EXPECT_EQ(GetFileSystemName(szLong, 400, FSys_Other), TRUE);
    EXPECT_EQ(std::wcslen(szLong), 127u);
    // The cut text has 127 characters and needs 128 with its terminator, so a capacity of 127 is
    // refused although the characters alone would fit.
    EXPECT_EQ(GetFileSystemName(szLong, 127, FSys_Other), FALSE);
}

// Stands in for a window procedure. Returning 77 plus lParam lets the caller check two things with
// one number: the handler's result is passed back, and lParam was 0.
LRESULT RecordNotice(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam, void* pContext)
{
    auto* pSeen = static_cast<std::vector<std::pair<UINT, WPARAM>>*>(pContext);
    pSeen->push_back({uMsg, wParam});
    return 77 + lParam;
}

TEST(Accessor, ScanCallbackSendsOnlyToAWindow)
{
    std::vector<std::pair<UINT, WPARAM>> vecSeen;
    // An arbitrary value that belongs to no real window; it only has to match between registering,
    // sending and unregistering.
    HWND hWnd = reinterpret_cast<HWND>(uintptr_t(0x5A17));
    PlatRegisterWindowHandler(hWnd, RecordNotice, &vecSeen);
    LoadNotice notice{hWnd, 2, 0, L'C'};
    EXPECT_EQ(ManagerScanCallback(&notice), 77);
    ASSERT_EQ(vecSeen.size(), 1u);
    EXPECT_EQ(vecSeen[0].first, 0x171Cu);
    // wParam carries the address of the caller's own notice, so the receiver reads that very
    // object.
    EXPECT_EQ(vecSeen[0].second, reinterpret_cast<WPARAM>(&notice));
    LoadNotice none{nullptr, 2, 0, L'C'};
    EXPECT_EQ(ManagerScanCallback(&none), 0);
    EXPECT_EQ(ManagerScanCallback(nullptr), 0);
    EXPECT_EQ(vecSeen.size(), 1u);
    // The handler's context points at the local vecSeen, so the registration must end before this
    // function returns.
    PlatUnregisterWindowHandler(hWnd);
}

struct ManagerDeleter {
    void operator()(IManager* p) const { delete p; }
};

// Disk 0: four primaries at 2048, 206848, 411648, 514048; disk 1 empty.
class SnapshotFixture : public testing::Test {
protected:
    // The order matters: the partition table must be on the image before InitManager reads the
    // disks, and the image list must exist before the manager looks for them. The four primaries
    // lie end to end, for example 2048 + 204800 = 206848, and the last ends at 720896 of 1048576
    // sectors.
    void SetUp() override
    {
        const auto d0 = m_dir / "d0.img";
        const auto d1 = m_dir / "d1.img";
        zxtest::MakeImage(d0, 512, 1048576);
        zxtest::MakeImage(d1, 512, 131072);
        zxtest::WriteSector(d0, 512, 0,
                            zxtest::MakeMbrSector(512, {{0x80, 0x07, 2048, 204800},
                                                        {0, 0x0B, 206848, 204800},
                                                        {0, 0x07, 411648, 102400},
                                                        {0, 0x83, 514048, 206848}}));
        m_pList = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(d0) + L";" + zxtest::DiskEntry(d1));
        m_pMgr.reset(CreateObjectMgr());
        ASSERT_EQ(m_pMgr->InitManager(), 1);
        for (IPart* p = Disk0()->GetPartMgr()->GetFirstPart(); p; p = Disk0()->GetPartMgr()->GetNextPart())
            m_vecParts.push_back(p);
        ASSERT_GE(m_vecParts.size(), 4u);
    }
    IDisk* Disk0() { return m_pMgr->GetLast()->GetDisk(0); }
    IPart* At(int64_t nStart) { return FindPartByDiskAndStart(m_pMgr->GetLast(), 0, nStart); }

    // Members are destroyed in reverse order: the manager goes first, then the list of image
    // disks, and the folder holding the image files last.
    zxtest::TempDir m_dir;
    std::unique_ptr<zxtest::ImageDiskList> m_pList;
    std::unique_ptr<IManager, ManagerDeleter> m_pMgr;
    std::vector<IPart*> m_vecParts;
};

// The answer is FALSE only when a swap partition and an ext partition both exist and the sector
// lies before the first ext one. Where the swap partition itself lies does not matter, as the row
// with swap at 514048 and ext at 206848 shows.
TEST_F(SnapshotFixture, LinuxBoundaryTable)
{
    struct Case {
        const char* pszName;
        int64_t nSwapAt;   // partition made swap, or 0
        int64_t nExtAt;    // partition made Ext4, or 0
        int64_t nSector;
        BOOL bAnswer;
    };
    const Case cases[] = {
        {"no swap, ext present", 0, 514048, 2048, TRUE},
        {"swap, sector before the ext partition", 411648, 514048, 2048, FALSE},
        {"swap, the ext partition's own start", 411648, 514048, 514048, TRUE},
        {"swap, sector beyond the ext partition", 411648, 514048, 600000, TRUE},
        {"swap after ext: first ext still rules", 514048, 206848, 2048, FALSE},
        {"swap without ext", 411648, 0, 2048, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Each row sets the type and file system of every partition anew, so nothing carries over
        // from the row before. A position of 0 matches none of the four primaries and so leaves
        // that role unfilled.
        for (IPart* p : m_vecParts) {
            p->SetSystemId(p->GetStartSector() == c.nSwapAt ? 0x82 : 0x07);
            p->SetFileSystem(p->GetStartSector() == c.nExtAt ? FSys_Ext4 : FSys_Ntfs);
        }
        EXPECT_EQ(IsPosAfterLinuxPart(Disk0(), c.nSector), c.bAnswer);
    }
    EXPECT_EQ(IsPosAfterLinuxPart(nullptr, 0), TRUE);
}

TEST_F(SnapshotFixture, LookupsInASnapshot)
{
    IDiskMgr* pLast = m_pMgr->GetLast();
    ASSERT_NE(FindDiskByIndex(pLast, 1), nullptr);
    EXPECT_EQ(FindDiskByIndex(pLast, 1)->GetDiskIndex(), 1);
    EXPECT_EQ(FindDiskByIndex(pLast, 2), nullptr);
    EXPECT_EQ(FindDiskByIndex(nullptr, 0), nullptr);
    EXPECT_EQ(GetPartMgrByDiskIndex(pLast, 0), Disk0()->GetPartMgr());
    EXPECT_EQ(GetPartMgrByDiskIndex(pLast, 5), nullptr);
    ASSERT_NE(At(206848), nullptr);
    EXPECT_EQ(At(206848)->GetSystemId(), 0x0B);
    // The start must match exactly: 206849 lies inside the partition that starts at 206848, but a
    // sector inside a partition does not find it.
    EXPECT_EQ(At(206849), nullptr);
    EXPECT_EQ(FindPartByDiskAndStart(pLast, 3, 2048), nullptr);
    EXPECT_EQ(FindPartByStart(nullptr, 2048), nullptr);
}

TEST(Accessor, CachedObjectsAreTheOnesOfTheProcess)
{
    EXPECT_EQ(GetCachedManager(), GetCachedManager());
    EXPECT_EQ(GetCachedManager(), GetManager());
    EXPECT_EQ(GetCachedOperation(), GetCachedOperation());
}

} // namespace

// Entries whose extents run into the next entry: found in the list, found on
// the disk, and repaired on the disk by shrinking to the file system.
#include <gtest/gtest.h>

#include "layouttest.h"
#include "ondisk/mbrformat.h"
#include "platform/image/imagedisks.h"

using namespace layouttest;
using namespace zxtest;
namespace fs = std::filesystem;

namespace {

class OverlapTest : public testing::Test {
protected:
    // Writes the given tables to a disk image and returns the partition list read from it, so each
    // case describes its complete layout.
    IPartMgr* Load(const std::vector<MbrEntry>& primaries, const std::vector<Logical>& logicals)
    {
        m_disk.Load(512, 1000000, [&](const fs::path& p) { WriteMbrLayout(p, 512, primaries, logicals); });
        return m_disk.Mgr();
    }
    // Sector count of entry nSlot of the table at nSector, as on the disk.
    uint32_t OnDiskCount(int64_t nSector, size_t nSlot)
    {
        std::vector<uint8_t> sec = ReadAt(m_disk.Path(), uint64_t(nSector) * 512, 512);
        return MbrDecodeEntry(sec.data(), nSlot).nCount;
    }
    TestDisk m_disk;
    LogCapture m_log;
};

TEST_F(OverlapTest, FoundInTheList)
{
    // An entry's first sector behind it is start + count. In the first case that is 2048 + 100010
    // = 102058, while the next entry starts at 102048, so 10 sectors overlap. A logical counts
    // from its boot record, which lies 63 sectors before its data: 102078 - 63 = 102015, and
    // 102048 - 102015 = 33. With data at 102111 the record lies at 102048, which only touches.
    struct Case {
        const char* pszName;
        std::vector<MbrEntry> primaries;
        std::vector<Logical> logicals;
        int nWant;
        int64_t nAmount;
    } cases[] = {
        {"two primaries, the first ten sectors too long", {{0, 7, 2048, 100010}, {0, 7, 102048, 1000}}, {}, 1, 10},
        {"a logical's record inside the previous entry", {{0, 7, 2048, 100000}}, {{7, 102078, 1000, 63}}, 1, 33},
        {"a logical just behind the previous entry", {{0, 7, 2048, 100000}}, {{7, 102111, 1000, 63}}, 0, 0},
        {"entries that touch", {{0, 7, 2048, 100000}, {0, 7, 102048, 1000}}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        IPartMgr* pMgr = Load(c.primaries, c.logicals);
        // Starts at a value no case expects, so a 0 shows that the call stored it.
        int64_t nAmount = -1;
        EXPECT_EQ(pMgr->FindTableOverlap(&nAmount), c.nWant);
        EXPECT_EQ(nAmount, c.nAmount);
        // The amount is optional: null must give the same answer.
        EXPECT_EQ(pMgr->FindTableOverlap(nullptr), c.nWant);
    }
}

TEST_F(OverlapTest, FoundOnTheDiskForTheGivenEntryOnly)
{
    IPartMgr* pMgr = Load({{0, 7, 2048, 100010}, {0, 7, 102048, 1000}, {0, 7, 200000, 1000}}, {});
    EXPECT_EQ(pMgr->IsPartOverlap(2048, 100010), 1);
    // The size passed in decides, not the one in the table: 2048 + 100000 = 102048 just touches
    // the next entry.
    EXPECT_EQ(pMgr->IsPartOverlap(2048, 100000), 0);
    // Being run into by the entry before does not count. This one ends before 200000, where the
    // next begins.
    EXPECT_EQ(pMgr->IsPartOverlap(102048, 1000), 0);
    EXPECT_EQ(pMgr->IsPartOverlap(200000, 1000), 0);
}

TEST_F(OverlapTest, RepairShrinksTheEntryToItsFileSystem)
{
    struct Case {
        const char* pszName;
        int32_t nFileSystem;
        bool bLogical;
        uint32_t nWant;
    } cases[] = {
        {"NTFS keeps the sector of its backup boot sector", FSys_Ntfs, false, 90001},
        {"FAT ends with its file system", FSys_Fat32, false, 90000},
        {"a logical entry in its extended boot record", FSys_Ntfs, true, 90001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        IPartMgr* pMgr;
        // Sector of the table that holds the entry: 0 for the MBR, and for the logical 100063 - 63
        // = 100000. That logical ends before 200073, but the next record lies at 200100 - 63 =
        // 200037, so they overlap.
        int64_t nTable;
        size_t nSlot;
        if (c.bLogical) {
            pMgr = Load({}, {{7, 100063, 100010, 63}, {7, 200100, 1000, 63}});
            nTable = 100000;
            nSlot = 0;
        } else {
            pMgr = Load({{0, 7, 2048, 100010}, {0, 7, 102048, 1000}}, {});
            nTable = 0;
            nSlot = 0;
        }
        IPart* pFirst = Typed(pMgr)[0];
        pFirst->SetFileSystem(c.nFileSystem);
        // This is the file system's size, from which the repair works out the new count: 90000 for
        // FAT, and 90000 + 1 for NTFS. The entry keeps its oversized count until then.
        pFirst->SetTotalSector(90000);
        ASSERT_EQ(pMgr->CorrectPartOverlap(), 1);
        // The repair has to change the list in memory and the table on disk alike, or the two
        // would disagree until the next scan.
        EXPECT_EQ(pFirst->GetEntryTotalSector(), c.nWant);
        EXPECT_EQ(OnDiskCount(nTable, nSlot), c.nWant);
        EXPECT_EQ(pMgr->FindTableOverlap(nullptr), 0);
    }
}

TEST_F(OverlapTest, RepairWithoutOverlapWritesNothing)
{
    IPartMgr* pMgr = Load({{0, 7, 2048, 100000}}, {{7, 102111, 1000, 63}});
    // The MBR and the logical's boot record are the only table sectors.
    std::vector<uint8_t> mbr = ReadAt(m_disk.Path(), 0, 512), ebr = ReadAt(m_disk.Path(), 102048ull * 512, 512);
    // Nothing to repair counts as success, so the result is 1 here too.
    EXPECT_EQ(pMgr->CorrectPartOverlap(), 1);
    EXPECT_EQ(ReadAt(m_disk.Path(), 0, 512), mbr);
    EXPECT_EQ(ReadAt(m_disk.Path(), 102048ull * 512, 512), ebr);
}

TEST_F(OverlapTest, RepairThatCannotShrinkFails)
{
    // The file system fills the whole entry: shrinking to it changes nothing.
    IPartMgr* pMgr = Load({{0, 0x0B, 2048, 100010}, {0, 7, 102048, 1000}}, {});
    Typed(pMgr)[0]->SetFileSystem(FSys_Fat32);
    EXPECT_EQ(pMgr->CorrectPartOverlap(), 0);
    EXPECT_EQ(m_log.Count("Failed to _CorrectPartOverlap."), 1u);
    // A failed repair must leave the count on disk as it was.
    EXPECT_EQ(OnDiskCount(0, 0), 100010u);

    // A table sector that cannot be written.
    Typed(pMgr)[0]->SetTotalSector(100000);
    // With 100000 sectors the entry would end at 102048 and only touch the next one, so shrinking
    // can now work and the write is the step that fails.
    PlatInjectFault(0, 0, 1, PlatFaultWriteError);
    EXPECT_EQ(pMgr->CorrectPartOverlap(), 0);
    EXPECT_EQ(m_log.Count("Failed to WriteSector in _CorrectPartOverlap."), 1u);
    // The fault is set outside this fixture and has to be cleared before other tests write. The
    // checks above are EXPECTs, so this line is reached even when one of them fails.
    PlatClearFaults();
}

} // namespace

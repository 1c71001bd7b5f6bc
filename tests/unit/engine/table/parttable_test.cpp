// The MBR and extended-chain reader on hand-made tables: what it hands out,
// where the chain ends, and how it stops on damage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Include/DiskIO.h"
#include "layouttest.h"
#include "platform/image/imagedisks.h"

using namespace layouttest;
using namespace zxtest;
namespace fs = std::filesystem;

namespace {

struct Walk {
    int nOpen = 0;
    std::vector<PartTableEntry> vecPrimaries;
    std::vector<std::pair<uint32_t, PartTableEntry>> vecLogicals;
};

Walk WalkDisk(int32_t nDisk = 0)
{
    Walk w;
    IPartTable* pTable = CreateObjectPartTable();
    w.nOpen = pTable->OpenQueryTable(nDisk);
    if (w.nOpen) {
        PartTableEntry e {};
        while (pTable->ReadMbr(&e))
            w.vecPrimaries.push_back(e);
        uint32_t nStart = 0;
        while (pTable->QueryExtTableNextItem(&e, &nStart))
            w.vecLogicals.emplace_back(nStart, e);
    }
    pTable->CloseDisk();
    pTable->Release();
    return w;
}

std::vector<uint32_t> LogicalStarts(const Walk& w)
{
    std::vector<uint32_t> vec;
    for (const auto& l : w.vecLogicals)
        vec.push_back(l.first);
    return vec;
}

class PartTableTest : public testing::Test {
protected:
    // A disk of nSectors sectors; build writes its sectors.
    void Make(uint32_t nSectorSize, uint64_t nSectors, const std::function<void(const fs::path&)>& build)
    {
        ASSERT_NE(m_disk.Load(nSectorSize, nSectors, build, std::string(), false), nullptr);
    }
    void Ebr(const fs::path& p, uint32_t nSector, std::vector<MbrEntry> entries, uint32_t nSize = 512)
    {
        WriteSector(p, nSize, nSector, MakeMbrSector(nSize, entries));
    }
    TestDisk m_disk;
    LogCapture m_log;
};

TEST_F(PartTableTest, PrimariesSkipEmptyAndExtendedSlots)
{
    Make(512, 400000, [&](const fs::path& p) {
        WriteSector(p, 512, 0, MakeMbrSector(512, {{0, 0, 0, 0}, {0, 0x0F, 100000, 50000}, {0, 0, 0, 0}, {0x80, 0x07, 2048, 90000}}));
        Ebr(p, 100000, {{0, 0x0B, 63, 1000}});
    });
    Walk w = WalkDisk();
    ASSERT_EQ(w.vecPrimaries.size(), 1u);
    EXPECT_EQ(w.vecPrimaries[0].nType, 0x07);
    EXPECT_EQ(w.vecPrimaries[0].nBoot, 0x80);
    EXPECT_EQ(w.vecPrimaries[0].nLba, 2048u);
    EXPECT_EQ(w.vecPrimaries[0].nCount, 90000u);
    ASSERT_EQ(w.vecLogicals.size(), 1u);
    EXPECT_EQ(w.vecLogicals[0].first, 100063u);
    EXPECT_EQ(w.vecLogicals[0].second.nLba, 63u);
    EXPECT_EQ(w.vecLogicals[0].second.nType, 0x0B);
}

TEST_F(PartTableTest, TypeEightyFiveIsDataAndItsChainIsNotFollowed)
{
    Make(512, 400000, [&](const fs::path& p) {
        WriteSector(p, 512, 0, MakeMbrSector(512, {{0, 0x85, 100000, 50000}}));
        Ebr(p, 100000, {{0, 0x07, 63, 1000}});
    });
    Walk w = WalkDisk();
    ASSERT_EQ(w.vecPrimaries.size(), 1u);
    EXPECT_EQ(w.vecPrimaries[0].nType, 0x85);
    EXPECT_TRUE(w.vecLogicals.empty());
}

TEST_F(PartTableTest, ChainShapes)
{
    struct Case {
        const char* pszName;
        std::function<void(const fs::path&)> build;
        std::vector<uint32_t> vecStarts;
        const char* pszLog;  // a line the walk must log, or null
    } cases[] = {
        {"a logical 63 sectors behind its record at 2048",
         [&](const fs::path& p) {
             WriteSector(p, 512, 0, MakeMbrSector(512, {{0, 0x05, 2048, 100000}}));
             Ebr(p, 2048, {{0, 0x07, 63, 1000}});
         },
         {2111}, nullptr},
        {"a record holding only a link is passed over",
         [&](const fs::path& p) {
             WriteSector(p, 512, 0, MakeMbrSector(512, {{0, 0x0F, 100000, 100000}}));
             Ebr(p, 100000, {{0, 0, 0, 0}, {0, 0x05, 5000, 2000}});
             Ebr(p, 105000, {{0, 0x07, 63, 1000}});
         },
         {105063}, nullptr},
        {"links count from the extended partition, logicals from their record",
         [&](const fs::path& p) {
             WriteSector(p, 512, 0, MakeMbrSector(512, {{0, 0x0F, 100000, 100000}}));
             Ebr(p, 100000, {{0, 0x07, 2048, 1000}, {0, 0x05, 10000, 3000}});
             Ebr(p, 110000, {{0, 0x0B, 2048, 1000}, {0, 0x0F, 20000, 3000}});
             Ebr(p, 120000, {{0, 0x83, 63, 1000}});
         },
         {102048, 112048, 120063}, nullptr},
        {"a record linking back to an earlier one",
         [&](const fs::path& p) {
             WriteSector(p, 512, 0, MakeMbrSector(512, {{0, 0x0F, 100000, 100000}}));
             Ebr(p, 100000, {{0, 0x07, 63, 1000}, {0, 0x05, 10000, 3000}});
             Ebr(p, 110000, {{0, 0x07, 63, 1000}, {0, 0x05, 0, 3000}});
         },
         {100063, 110063}, "Partition table is a loop"},
        {"a record linking to itself",
         [&](const fs::path& p) {
             WriteSector(p, 512, 0, MakeMbrSector(512, {{0, 0x0F, 100000, 100000}}));
             Ebr(p, 100000, {{0, 0x07, 63, 1000}, {0, 0x05, 0, 3000}});
         },
         {100063}, "Partition table is a loop"},
        {"a link outside the disk ends the chain after its own record",
         [&](const fs::path& p) {
             WriteSector(p, 512, 0, MakeMbrSector(512, {{0, 0x0F, 100000, 100000}}));
             Ebr(p, 100000, {{0, 0x07, 63, 1000}, {0, 0x05, 900000, 3000}});
         },
         {100063}, "lies outside the disk"},
        {"an extended partition outside the disk",
         [&](const fs::path& p) { WriteSector(p, 512, 0, MakeMbrSector(512, {{0, 0x0F, 500000, 100000}})); },
         {}, "lies outside the disk"},
        {"a logical starting outside the disk is left out, the chain goes on",
         [&](const fs::path& p) {
             WriteSector(p, 512, 0, MakeMbrSector(512, {{0, 0x0F, 100000, 100000}}));
             Ebr(p, 100000, {{0, 0x07, 0xFFFFFF00u, 1000}, {0, 0x05, 10000, 3000}});
             Ebr(p, 110000, {{0, 0x07, 63, 1000}});
         },
         {110063}, "outside the disk; it is left out"},
        {"a record without its signature ends the chain quietly",
         [&](const fs::path& p) {
             WriteSector(p, 512, 0, MakeMbrSector(512, {{0, 0x0F, 100000, 100000}}));
             Ebr(p, 100000, {{0, 0x07, 63, 1000}, {0, 0x05, 10000, 3000}});
             WriteSector(p, 512, 110000, MakeMbrSector(512, {{0, 0x07, 63, 1000}}, false));
         },
         {100063}, nullptr},
        {"an MBR without its signature has no entries",
         [&](const fs::path& p) { WriteSector(p, 512, 0, MakeMbrSector(512, {{0, 0x07, 2048, 1000}}, false)); },
         {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Make(512, 400000, c.build);
        // Reading the disk object walks the MBR too; count this walk alone.
        m_log.Clear();
        Walk w = WalkDisk();
        ASSERT_EQ(w.nOpen, 1);
        EXPECT_EQ(LogicalStarts(w), c.vecStarts);
        if (c.pszLog) {
            EXPECT_EQ(m_log.Count(c.pszLog), 1u);
        } else {
            EXPECT_EQ(m_log.Count("loop"), 0u);
            EXPECT_EQ(m_log.Count("outside"), 0u);
        }
    }
}

TEST_F(PartTableTest, ALongChainEndsAfterOneHundredAndOneRecords)
{
    Make(512, 400000, [&](const fs::path& p) {
        const uint32_t nBase = 10000;
        WriteSector(p, 512, 0, MakeMbrSector(512, {{0, 0x0F, nBase, 300000}}));
        for (uint32_t i = 0; i < 110; ++i)
            Ebr(p, nBase + i * 100, {{0, 0x07, 1, 10}, {0, 0x05, (i + 1) * 100, 50}});
    });
    m_log.Clear();
    Walk w = WalkDisk();
    EXPECT_EQ(w.vecLogicals.size(), 101u);
    EXPECT_EQ(w.vecLogicals.back().first, 10000u + 100 * 100 + 1);
    EXPECT_EQ(m_log.Count("Partition table is a loop"), 1u);
}

TEST_F(PartTableTest, RecordsAreReadInTheDisksSectorSize)
{
    // Sector 100 of a 4096-byte-sector disk is byte 409600; the MBR is read
    // from byte 0 all the same.
    Make(4096, 8192, [&](const fs::path& p) {
        WriteSector(p, 4096, 0, MakeMbrSector(4096, {{0, 0x07, 10, 50}, {0, 0x0F, 100, 1000}}));
        Ebr(p, 100, {{0, 0x0B, 1, 200}}, 4096);
    });
    Walk w = WalkDisk();
    ASSERT_EQ(w.vecPrimaries.size(), 1u);
    EXPECT_EQ(LogicalStarts(w), (std::vector<uint32_t> {101}));
}

TEST_F(PartTableTest, ReadFailuresEndTheWalkWithTheirMessage)
{
    Make(512, 400000, [&](const fs::path& p) {
        WriteSector(p, 512, 0, MakeMbrSector(512, {{0, 0x0F, 100000, 100000}}));
        Ebr(p, 100000, {{0, 0x07, 63, 1000}});
    });
    PlatInjectFault(0, 100000, 1, PlatFaultReadError);
    Walk w = WalkDisk();
    EXPECT_TRUE(w.vecLogicals.empty());
    EXPECT_EQ(m_log.Count("Read file to fail in QueryExtTableNextItem."), 1u);

    PlatInjectFault(0, 0, 1, PlatFaultReadError);
    w = WalkDisk();
    EXPECT_TRUE(w.vecPrimaries.empty());
    EXPECT_EQ(m_log.Count("Read MBR to fail."), 1u);
    PlatClearFaults();
}

TEST_F(PartTableTest, CloseStartsTheWalkOver)
{
    Make(512, 400000, [&](const fs::path& p) {
        WriteSector(p, 512, 0, MakeMbrSector(512, {{0, 0x07, 2048, 1000}, {0, 0x0F, 100000, 100000}}));
        Ebr(p, 100000, {{0, 0x07, 63, 1000}});
    });
    IPartTable* pTable = CreateObjectPartTable();
    PartTableEntry e {};
    uint32_t nStart = 0;
    for (int nRound = 0; nRound < 2; ++nRound) {
        ASSERT_EQ(pTable->OpenQueryTable(0), 1);
        EXPECT_EQ(pTable->ReadMbr(&e), 1);
        EXPECT_EQ(pTable->ReadMbr(&e), 0);
        EXPECT_EQ(pTable->QueryExtTableNextItem(&e, &nStart), 1);
        EXPECT_EQ(nStart, 100063u);
        EXPECT_EQ(pTable->QueryExtTableNextItem(&e, &nStart), 0);
        EXPECT_EQ(pTable->CloseDisk(), 0);
    }
    pTable->Release();
    EXPECT_EQ(m_log.Count("loop"), 0u);
}

// A walk reads the MBR once; a table written through the disk's sector road
// after it is what the next walk hands out, whether the table was closed or
// opened again straight away.
TEST_F(PartTableTest, AWalkAfterAWriteReadsTheNewTable)
{
    Make(512, 400000, [&](const fs::path& p) { WriteSector(p, 512, 0, MakeMbrSector(512, {{0, 0x07, 2048, 1000}})); });
    const std::vector<uint8_t> newMbr = MakeMbrSector(512, {{0, 0x0C, 4096, 2000}, {0, 0x07, 8192, 3000}});
    for (const bool bClose : {true, false}) {
        SCOPED_TRACE(bClose ? "closed between" : "opened again");
        WriteSector(m_disk.Path(), 512, 0, MakeMbrSector(512, {{0, 0x07, 2048, 1000}}));
        IPartTable* pTable = CreateObjectPartTable();
        PartTableEntry e {};
        ASSERT_EQ(pTable->OpenQueryTable(0), 1);
        ASSERT_EQ(pTable->ReadMbr(&e), 1);
        EXPECT_EQ(e.nLba, 2048u);
        HANDLE h = OpenDisk(0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(::WriteSector(h, newMbr.data(), 0, 1));
        CloseDisk(h);
        if (bClose)
            pTable->CloseDisk();
        ASSERT_EQ(pTable->OpenQueryTable(0), 1);
        std::vector<uint32_t> vecStarts;
        while (pTable->ReadMbr(&e))
            vecStarts.push_back(e.nLba);
        EXPECT_EQ(vecStarts, (std::vector<uint32_t> {4096, 8192}));
        pTable->CloseDisk();
        pTable->Release();
    }
}

TEST(PartTableOpen, MissingDiskDoesNotOpen)
{
    ImageDiskList disks(L"");
    IPartTable* pTable = CreateObjectPartTable();
    EXPECT_EQ(pTable->OpenQueryTable(3), 0);
    pTable->Release();
}

} // namespace

// Layout building: the list read from the tables, the unallocated regions
// between the entries, and the changes pending operations make.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "layouttest.h"

using namespace layouttest;
using namespace zxtest;
namespace fs = std::filesystem;

namespace {

using Extent = std::pair<int64_t, int64_t>;

// One disk layout and the regions it must give, as start and length in list order. bGpt takes
// precedence over the two MBR lists; with bGpt false and both lists empty, no table is written at
// all.
struct RegionCase {
    const char* pszName;
    uint32_t nSectorSize;
    uint32_t nHeads, nSpt;
    uint64_t nTotal;
    std::vector<MbrEntry> vecPrimaries;
    std::vector<Logical> vecLogicals;
    bool bGpt;
    std::vector<Extent> vecRegions;
};

// The cases sit on both sides of each limit. A partition at 1008 with 1000 sectors ends at 2008,
// so a next start of 3015 leaves 1007 sectors and no region, while 3016 leaves 1008 and gives one.
// Before a logical the gap stops one track early: 3079 - 63 = 3016, again 1008 sectors. With its
// record written 2048 sectors back, the logical at 4056 still counts 63, so the region is 4056 -
// 63 - 2008 = 1985 long.
TEST(PartMgrRegions, GapsOfAtLeastOneCylinderAndTheTailReserve)
{
    // Cylinder = 16 heads x 63 sectors = 1008 sectors; the reserve is 2 MiB.
    const RegionCase cases[] = {
        {"gap one sector short of a cylinder", 512, 16, 63, 200000,
         {{0, 7, 1008, 1000}, {0, 7, 3015, 1000}}, {}, false, {{0, 1008}, {4015, 200000 - 4015 - 4096}}},
        {"gap of exactly one cylinder", 512, 16, 63, 200000,
         {{0, 7, 1008, 1000}, {0, 7, 3016, 1000}}, {}, false, {{0, 1008}, {2008, 1008}, {4016, 200000 - 4016 - 4096}}},
        {"leading gap one sector short", 512, 16, 63, 200000,
         {{0, 7, 1007, 1000}}, {}, false, {{2007, 200000 - 2007 - 4096}}},
        {"tail of exactly one cylinder after the reserve", 512, 16, 63, 2008 + 4096 + 1008,
         {{0, 7, 1008, 1000}}, {}, false, {{0, 1008}, {2008, 1008}}},
        {"tail one sector short", 512, 16, 63, 2008 + 4096 + 1007,
         {{0, 7, 1008, 1000}}, {}, false, {{0, 1008}}},
        {"4096-byte sectors reserve 512 sectors", 4096, 16, 63, 2008 + 512 + 1008,
         {{0, 7, 1008, 1000}}, {}, false, {{0, 1008}, {2008, 1008}}},
        {"a logical's gap ends at its boot record", 512, 16, 63, 200000,
         {{0, 7, 1008, 1000}}, {{7, 3079, 1000, 63}}, false, {{0, 1008}, {2008, 1008}, {4079, 200000 - 4079 - 4096}}},
        {"a logical 2048 sectors behind its record counts one track", 512, 16, 63, 200000,
         {{0, 7, 1008, 1000}}, {{7, 4056, 1000, 2048}}, false, {{0, 1008}, {2008, 1985}, {5056, 200000 - 5056 - 4096}}},
        {"blank disk", 512, 255, 63, 200000, {}, {}, false, {{0, 200000 - 4096}}},
        {"blank GPT", 512, 255, 63, 200000, {}, {}, true, {{0, 200000 - 4096}}},
        {"blank GPT, 4096-byte sectors", 4096, 255, 63, 200000, {}, {}, true, {{0, 200000 - 512}}},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        TestDisk disk;
        // The geometry is handed over as an image option, for example "heads=16&spt=63", because
        // the smallest region depends on heads times sectors per track.
        std::string strGeometry = "heads=" + std::to_string(c.nHeads) + "&spt=" + std::to_string(c.nSpt);
        ASSERT_NE(disk.Load(c.nSectorSize, c.nTotal,
                            [&](const fs::path& path) {
                                // When neither branch runs the image stays without a table, which
                                // is the blank disk case. InitPartManager must still report 1
                                // there and offer the space as one region.
                                if (c.bGpt)
                                    WriteGpt(path, c.nSectorSize, c.nTotal, {}, "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
                                else if (!c.vecPrimaries.empty() || !c.vecLogicals.empty())
                                    WriteMbrLayout(path, c.nSectorSize, c.vecPrimaries, c.vecLogicals);
                            },
                            strGeometry),
                  nullptr);
        EXPECT_EQ(disk.InitResult(), 1);
        EXPECT_EQ(Regions(disk.Mgr()), c.vecRegions);
        // Every part carries its place in the list; regions are code 11 with type 0.
        std::vector<IPart*> parts = Parts(disk.Mgr());
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i]->GetIndex(), static_cast<int32_t>(i));
            if (parts[i]->GetSystemId() == 0) {
                EXPECT_EQ(parts[i]->GetFileSystem(), FSys_UnAlloc);
                // A region has the same size by both getters. For a partition they can differ, as
                // the NTFS case of AddPart shows with its one extra sector in the entry.
                EXPECT_EQ(parts[i]->GetEntryTotalSector(), parts[i]->GetTotalSector());
                EXPECT_EQ(parts[i]->IsEstimated(), 0);
            }
        }
    }
}

TEST(PartMgrRegions, NoReserveReachesTheLastSector)
{
    TestDisk disk;
    ASSERT_NE(disk.Load(512, 200000, [](const fs::path& path) { WriteMbrLayout(path, 512, {{0, 7, 2048, 100000}}, {}); }),
              nullptr);
    // The argument 1 drops the tail reserve, so the region runs from 2048 + 100000 = 102048 to the
    // disk's end, 97952 sectors. Calling again with 0 must replace that region, not add to it, and
    // gives 4096 sectors less. The 2048 sectors before the partition are shorter than a cylinder
    // and never show up.
    disk.Mgr()->RefreshUnallocated(1);
    EXPECT_EQ(Regions(disk.Mgr()), (std::vector<Extent> {{102048, 200000 - 102048}}));
    disk.Mgr()->RefreshUnallocated(0);
    EXPECT_EQ(Regions(disk.Mgr()), (std::vector<Extent> {{102048, 200000 - 102048 - 4096}}));
}

TEST(PartMgrRead, EntryValuesFromTheMbr)
{
    // Active follows the top bit of the boot byte: 0x80 and 0x81 count, 0x7F does not. A hidden
    // type reports 0x10 or 1 depending on the type, so code that uses IsHidden should test for
    // nonzero and not compare with 1. 0x27 is not taken for a hidden 0x07.
    struct Case {
        uint8_t nBoot;
        uint8_t nType;
        int32_t bHidden;
        int32_t bActive;
        int32_t nFileSystem;
    } cases[] = {
        {0x80, 0x07, 0, 1, FSys_Unformatted}, {0x00, 0x17, 0x10, 0, FSys_Unformatted},
        {0x00, 0x1C, 0x10, 0, FSys_Unformatted}, {0x00, 0x93, 1, 0, FSys_Other},
        {0x00, 0x83, 0, 0, FSys_Other}, {0x81, 0x27, 0, 1, FSys_Other},
        {0x7F, 0x0B, 0, 0, FSys_Unformatted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.nType));
        TestDisk disk;
        ASSERT_NE(disk.Load(512, 200000,
                            [&](const fs::path& path) { WriteMbrLayout(path, 512, {{c.nBoot, c.nType, 2048, 50000}}, {}); }),
                  nullptr);
        std::vector<IPart*> parts = Typed(disk.Mgr());
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0]->GetSystemId(), c.nType);
        EXPECT_EQ(parts[0]->IsHidden(), c.bHidden);
        EXPECT_EQ(parts[0]->IsActive(), c.bActive);
        EXPECT_EQ(parts[0]->GetFileSystem(), c.nFileSystem);
        EXPECT_EQ(parts[0]->GetDirveLetter(), L'*');
        EXPECT_EQ(parts[0]->IsPrimary(), 1);
        EXPECT_EQ(parts[0]->GetRelativeSector(), 2048);
        // Table numbers on an MBR disk start at 1. On a GPT disk they start at 0, as
        // GptEntriesCarryTheirEntry checks.
        EXPECT_EQ(parts[0]->GetTableIndex(), 1);
    }
}

TEST(PartMgrRead, EntriesReachingPastTheDiskAreClampedOrLeftOut)
{
    // Has to exist before the load, since the message counted at the end is logged while the table
    // is read.
    LogCapture log;
    TestDisk disk;
    ASSERT_NE(disk.Load(512, 100000,
                        [](const fs::path& path) {
                            WriteMbrLayout(path, 512, {{0, 7, 2048, 50000}, {0, 7, 60000, 90000}, {0, 7, 200000, 100}}, {});
                        }),
              nullptr);
    std::vector<IPart*> parts = Typed(disk.Mgr());
    // The disk has 100000 sectors. The entry at 60000 asks for 90000 and is cut to the 40000 that
    // are there; the one at 200000 starts beyond the end, so it is left out of the list and logged
    // once.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[1]->GetStartSector(), 60000);
    EXPECT_EQ(parts[1]->GetEntryTotalSector(), 40000);
    EXPECT_EQ(log.Count("starts outside the disk"), 1u);
}

TEST(PartMgrRead, LogicalsAndTableNumbers)
{
    TestDisk disk;
    ASSERT_NE(disk.Load(512, 400000,
                        [](const fs::path& path) {
                            WriteMbrLayout(path, 512, {{0, 0x0C, 2048, 40000}, {0, 0x07, 50000, 40000}},
                                           {{0x07, 100000, 30000, 2048}, {0x83, 140000, 30000, 63}});
                        }),
              nullptr);
    std::vector<IPart*> parts = Typed(disk.Mgr());
    ASSERT_EQ(parts.size(), 4u);
    const int64_t starts[] = {2048, 50000, 100000, 140000};
    const int primaries[] = {1, 1, 0, 0};
    // The first logical is written with its record 2048 sectors in front of it, yet it reports 63
    // like the second. The relative sector of a logical is one track, not the distance found on
    // the disk.
    const int64_t relatives[] = {2048, 50000, 63, 63};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(parts[i]->GetStartSector(), starts[i]);
        EXPECT_EQ(parts[i]->IsPrimary(), primaries[i]);
        EXPECT_EQ(parts[i]->GetRelativeSector(), relatives[i]);
        EXPECT_EQ(parts[i]->GetTableIndex(), i + 1);
    }
    // Follows from the fixed track: 99937, although the record was written at 100000 - 2048 =
    // 97952.
    EXPECT_EQ(parts[2]->GetMbrStartSector(), 100000 - 63);
}

TEST(PartMgrRead, GptEntriesCarryTheirEntry)
{
    TestDisk disk;
    ASSERT_NE(disk.Load(512, 200000,
                        [](const fs::path& path) {
                            WriteGpt(path, 512, 200000,
                                     {{"0FC63DAF-8483-4772-8E79-3D69D8477DE4", 2048, 10239, "root"},
                                      {"12345678-1234-1234-1234-123456789ABC", 10240, 20479, "odd"}},
                                     "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
                        }),
              nullptr);
    std::vector<IPart*> parts = Typed(disk.Mgr());
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]->GetGptEntry()->nKind, GptKind_Linux);
    EXPECT_EQ(parts[1]->GetGptEntry()->nKind, GptKind_Other);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(parts[i]->IsPrimary(), 1);
        EXPECT_EQ(parts[i]->GetTableIndex(), i);
        // The last sector of a GPT entry is inclusive: 10239 - 2048 + 1 = 8192 and 20479 - 10240 +
        // 1 = 10240.
        EXPECT_EQ(parts[i]->GetEntryTotalSector(), i == 0 ? 8192 : 10240);
        // Without a recognised file system both are "other", so type byte 1.
        EXPECT_EQ(parts[i]->GetFileSystem(), FSys_Other);
        EXPECT_EQ(parts[i]->GetSystemId(), 0x01);
    }
    // The same Linux partition added as a new ext4 partition is type 0x83.
    NewPartParam param;
    // Zeroing the request matters because only four fields are filled in below; the label and the
    // caller's type byte must not hold stack garbage.
    std::memset(&param, 0, sizeof(param));
    param.nStartSector = 40960;
    param.nSectors = 8192;
    param.bPrimary = 1;
    param.nFileSystem = FSys_Ext4;
    IPart* pNew = nullptr;
    ASSERT_EQ(disk.Mgr()->AddPart(&param, &pNew), 1);
    EXPECT_EQ(pNew->GetSystemId(), 0x83);
}

TEST(PartMgrRead, DisksWithoutLayoutGiveAnEmptyList)
{
    struct Case {
        const char* pszName;
        std::function<void(const fs::path&)> build;
        const char* pszOptions;
    } cases[] = {
        {"dynamic MBR disk", [](const fs::path& p) { WriteMbrLayout(p, 512, {{0, 0x42, 63, 100000}}, {}); }, ""},
        {"dynamic GPT disk",
         [](const fs::path& p) {
             WriteGpt(p, 512, 200000,
                      {{"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", 34, 2047, "LDM metadata partition"},
                       {"AF9B60A0-1431-4F62-BC68-3311714A69AD", 2048, 100000, "LDM data partition"}},
                      "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
         },
         ""},
        {"offline disk", [](const fs::path& p) { WriteMbrLayout(p, 512, {{0, 7, 2048, 100000}}, {}); }, "offline=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        TestDisk disk;
        // The manager under test is created below, separately from the one TestDisk offers, so
        // that the result of InitPartManager can be checked directly.
        ASSERT_NE(disk.Load(512, 200000, c.build, c.pszOptions, false), nullptr);
        // Confirms that the image really is of the kind the case names. Otherwise an empty list
        // could simply come from a badly built image.
        EXPECT_TRUE(disk.Disk()->IsDynamic() || disk.Disk()->IsOffline());
        PartMgrPtr pMgr(CreateObjectPartMgr());
        // Having no layout to show is not a failure: the call returns 1 and leaves the list empty.
        // Both walking calls must then give null, including GetNextPart.
        EXPECT_EQ(pMgr->InitPartManager(disk.Disk()), 1);
        EXPECT_EQ(pMgr->GetPartCount(), 0u);
        EXPECT_EQ(pMgr->GetFirstPart(), nullptr);
        EXPECT_EQ(pMgr->GetNextPart(), nullptr);
    }
}

TEST(PartMgrRead, WholeDiskVolumeOfRemovableMedia)
{
    TestDisk disk;
    // The volume's boot sector sits in sector 0 and there is no partition table. The reader makes
    // up a single primary that covers the whole disk from sector 0, with no tail reserve taken
    // off, and numbers it 1 as on an MBR disk.
    ASSERT_NE(disk.Load(512, 100000, [](const fs::path& p) { WriteNtfsBootSector(p, 512, 0, 100000); }, "removable=1"),
              nullptr);
    std::vector<IPart*> parts = Typed(disk.Mgr());
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->GetStartSector(), 0);
    EXPECT_EQ(parts[0]->GetEntryTotalSector(), 100000);
    EXPECT_EQ(parts[0]->GetSystemId(), 0x07);
    EXPECT_EQ(parts[0]->GetTableIndex(), 1);
    EXPECT_EQ(parts[0]->IsPrimary(), 1);
}

// The callback is a plain function, so the vector it fills travels through pData. The notice is
// copied because the pointer need not stay valid after the call returns.
void CollectNotice(LoadNotice* pNotice)
{
    auto* pVec = static_cast<std::vector<LoadNotice>*>(pNotice->pData);
    pVec->push_back(*pNotice);
}

TEST(PartMgrRead, EveryPartitionIsReportedToTheCallback)
{
    TestDisk disk;
    ASSERT_NE(disk.Load(512, 400000,
                        [](const fs::path& path) {
                            WriteMbrLayout(path, 512, {{0, 0x07, 2048, 40000}}, {{0x07, 100000, 30000, 63}, {0x0B, 140000, 30000, 63}});
                        },
                        std::string(), false),
              nullptr);
    std::vector<LoadNotice> vec;
    PartMgrPtr pMgr(CreateObjectPartMgr());
    // The callback must be in place before InitPartManager, since the notices are sent from inside
    // that call.
    pMgr->SetCallback(&CollectNotice, &vec);
    ASSERT_EQ(pMgr->InitPartManager(disk.Disk()), 1);
    // One primary and two logicals make three notices; the free space between them sends none. The
    // number in a notice counts from 0, whereas GetTableIndex counts from 1 on such a disk.
    ASSERT_EQ(vec.size(), 3u);
    for (size_t i = 0; i < vec.size(); ++i) {
        EXPECT_EQ(vec[i].pData, &vec);
        EXPECT_EQ(vec[i].nPartNumber, static_cast<int32_t>(i));
        EXPECT_EQ(vec[i].nDiskIndex, 0);
        EXPECT_EQ(vec[i].chLetter, L'*');
    }
}

// Each test starts from a freshly loaded disk, so additions and deletions do not carry over. The
// last logical ends at 600063 + 100000 = 700063, which leaves 800000 and up free for new
// partitions on the 2000000-sector disk.
class PartMgrChange : public testing::Test {
protected:
    void SetUp() override
    {
        // Two primaries, two logicals, room after them.
        ASSERT_NE(m_disk.Load(512, 2000000,
                              [](const fs::path& path) {
                                  WriteMbrLayout(path, 512, {{0, 0x07, 2048, 100000}, {0, 0x0B, 200000, 100000}},
                                                 {{0x07, 400063, 100000, 63}, {0x83, 600063, 100000, 63}});
                              }),
                  nullptr);
    }
    // Gives the table numbers in list order, leaving out the unallocated regions. The layout as
    // loaded gives 1, 2, 3, 4.
    std::vector<int> TableNumbers()
    {
        std::vector<int> vec;
        for (IPart* p : Typed(m_disk.Mgr()))
            vec.push_back(p->GetTableIndex());
        return vec;
    }
    TestDisk m_disk;
};

TEST_F(PartMgrChange, AddedPartitionsTakeTheRulesOfTheirFileSystem)
{
    // The type byte comes from the file system code, not from the request. NTFS alone gets one
    // sector more in its table entry than its volume uses: 200001 against 200000.
    struct Case {
        int32_t nFs;
        uint8_t nType;
        int64_t nEntryExtra;
    } cases[] = {{FSys_Fat32, 0x0B, 0}, {FSys_Ntfs, 0x07, 1}, {FSys_Fat12, 0x01, 0}, {FSys_Fat16, 0x06, 0},
                 {FSys_ExFat, 0x07, 0}, {FSys_Unformatted, 0x01, 0}, {FSys_Ext2, 0x83, 0}, {FSys_Ext3, 0x83, 0},
                 {FSys_Ext4, 0x83, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nFs);
        IPart* pPart = nullptr;
        NewPartParam p = Param(800000, 200000, c.nFs, 1);
        ASSERT_EQ(m_disk.Mgr()->AddPart(&p, &pPart), 1);
        EXPECT_EQ(pPart->GetSystemId(), c.nType);
        EXPECT_EQ(pPart->GetEntryTotalSector(), 200000 + c.nEntryExtra);
        EXPECT_EQ(pPart->GetTotalSector(), 200000);
        EXPECT_EQ(pPart->GetRelativeSector(), 800000);
        EXPECT_EQ(pPart->IsEstimated(), 1);
        EXPECT_EQ(pPart->GetDirveLetter(), L'*');
        // exFAT reports its cluster size through a getter of its own. The other check relies on
        // the numeric order of the codes, so formats numbered above FSys_ExFat are not checked for
        // a cluster size.
        if (c.nFs == FSys_ExFat) {
            EXPECT_NE(pPart->GetClusterSectors32(), 0u);
        } else if (c.nFs <= FSys_ExFat) {
            EXPECT_NE(pPart->GetClusterSectors(), 0u);
        }
        // Frees the same sectors for the next case, which adds its partition at 800000 again.
        ASSERT_EQ(m_disk.Mgr()->DeletePart(800000), 1);
    }
}

TEST_F(PartMgrChange, TypeByteOfOtherCodesComesFromTheCaller)
{
    IPart* pPart = nullptr;
    NewPartParam p = Param(800000, 200000, FSys_Other, 1);
    // FSys_Other names no particular format, so AddPart can derive neither a type byte nor a
    // cluster size. It takes the byte from the request and leaves the cluster size at 0.
    p.nSystemId = 0x27;
    std::wcscpy(p.szLabel, L"RECOVERY");
    ASSERT_EQ(m_disk.Mgr()->AddPart(&p, &pPart), 1);
    EXPECT_EQ(pPart->GetSystemId(), 0x27);
    EXPECT_EQ(pPart->GetClusterSectors(), 0u);
    EXPECT_EQ(std::wstring(pPart->GetLabel()), L"RECOVERY");
}

TEST_F(PartMgrChange, LabelOfSixtyFourCharactersStaysTerminated)
{
    IPart* pPart = nullptr;
    NewPartParam p = Param(800000, 200000, FSys_Fat32, 1);
    // Fills the whole array and leaves no terminator in it. AddPart must stop at the array's size
    // and not look for a null; 63 characters survive and the last place holds the terminator.
    for (wchar_t& ch : p.szLabel)
        ch = L'L';
    ASSERT_EQ(m_disk.Mgr()->AddPart(&p, &pPart), 1);
    EXPECT_EQ(std::wstring(pPart->GetLabel()), std::wstring(63, L'L'));
}

TEST_F(PartMgrChange, AddingALogicalRenumbersTheTable)
{
    EXPECT_EQ(TableNumbers(), (std::vector<int> {1, 2, 3, 4}));
    IPart* pPart = nullptr;
    // As an NTFS entry this takes one extra sector and ends at 500063 + 50000 + 1 = 550064. That
    // is the upper bound in the region check below; the lower one, 500000, is the boot record one
    // track before the start.
    NewPartParam p = Param(500063, 50000, FSys_Ntfs, 0);
    ASSERT_EQ(m_disk.Mgr()->AddPart(&p, &pPart), 1);
    EXPECT_EQ(pPart->GetRelativeSector(), 63);
    EXPECT_EQ(pPart->GetMbrStartSector(), 500000);
    // Primaries first, then logicals in disk order.
    EXPECT_EQ(TableNumbers(), (std::vector<int> {1, 2, 3, 4, 5}));
    std::vector<IPart*> typed = Typed(m_disk.Mgr());
    EXPECT_EQ(typed[3], pPart);
    // The new logical lies between the two old ones, so it takes number 4 and the logical at
    // 600063 moves from 4 to 5.
    EXPECT_EQ(typed[3]->GetTableIndex(), 4);
    // The region the new partition took is gone; its neighbours stay.
    for (const Extent& r : Regions(m_disk.Mgr()))
        EXPECT_FALSE(r.first < 550064 && r.first + r.second > 500000) << r.first;
}

TEST_F(PartMgrChange, DeleteOfAnUnknownStartChangesNothing)
{
    size_t nBefore = m_disk.Mgr()->GetPartCount();
    // DeletePart looks for an exact start sector. 12345 lies inside the first partition, but none
    // starts there, so the call returns 0 and neither the list nor the numbering changes.
    EXPECT_EQ(m_disk.Mgr()->DeletePart(12345), 0);
    EXPECT_EQ(m_disk.Mgr()->GetPartCount(), nBefore);
    EXPECT_EQ(TableNumbers(), (std::vector<int> {1, 2, 3, 4}));

    EXPECT_EQ(m_disk.Mgr()->DeletePart(200000), 1);
    EXPECT_EQ(TableNumbers(), (std::vector<int> {1, 2, 3}));
    // The freed space joins the regions around it.
    std::vector<Extent> regions = Regions(m_disk.Mgr());
    // The gap before the deleted partition, 102048 to 200000, its own 100000 sectors and the gap
    // after it become one region. It ends at 400000, the boot record of the logical at 400063.
    EXPECT_NE(std::find(regions.begin(), regions.end(), Extent(102048, 400000 - 102048)), regions.end());
}

TEST_F(PartMgrChange, SortForTableWritingPutsPrimariesFirst)
{
    IPart* pPart = nullptr;
    // This primary starts behind both logicals, so sorting by start alone would put it after them.
    // Only the table order moves it to third place.
    NewPartParam p = Param(800000, 100000, FSys_Fat32, 1);
    ASSERT_EQ(m_disk.Mgr()->AddPart(&p, &pPart), 1);
    m_disk.Mgr()->SortTableEntries();
    // GetFirstPart would sort by start again: read the order through a clone,
    // which keeps it and starts its walk at the front.
    IPartMgr* pMgr = m_disk.Mgr();
    PartMgrPtr pClone(pMgr->Clone(pMgr->GetDisk()));
    std::vector<IPart*> order;
    for (IPart* q = pClone->GetNextPart(); q; q = pClone->GetNextPart())
        order.push_back(q);
    ASSERT_GE(order.size(), 5u);
    EXPECT_EQ(order[0]->GetStartSector(), 2048);
    EXPECT_EQ(order[1]->GetStartSector(), 200000);
    EXPECT_EQ(order[2]->GetStartSector(), 800000);
    // Unallocated regions count as not primary, so they follow the primaries together with the
    // logicals. That whole remainder has to rise by start sector.
    for (size_t i = 3; i < order.size(); ++i)
        EXPECT_EQ(order[i]->IsPrimary(), 0);
    for (size_t i = 4; i < order.size(); ++i)
        EXPECT_LT(order[i - 1]->GetStartSector(), order[i]->GetStartSector());
}

TEST_F(PartMgrChange, CloneIsADeepCopy)
{
    IPartMgr* pMgr = m_disk.Mgr();
    PartMgrPtr pClone(pMgr->Clone(pMgr->GetDisk()));
    ASSERT_EQ(pClone->GetPartCount(), pMgr->GetPartCount());
    // Both lists are walked in the same order, so equal positions can be compared. Each pair must
    // be two objects with equal records, and the copy must point to the clone as its manager; a
    // pointer back to the source would mix the two lists.
    std::vector<IPart*> a = Parts(pMgr), b = Parts(pClone.get());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NE(a[i], b[i]);
        EXPECT_EQ(b[i]->GetPartManager(), pClone.get());
        EXPECT_EQ(std::memcmp(a[i]->GetPartInfo(), b[i]->GetPartInfo(), sizeof(PartInfo)), 0);
    }
    // Deleting in the clone must leave the source list alone, both its count and its first
    // partition.
    ASSERT_EQ(pClone->DeletePart(2048), 1);
    EXPECT_EQ(pMgr->GetPartCount(), a.size());
    EXPECT_EQ(Parts(pMgr)[0]->GetStartSector(), 2048);
}

} // namespace

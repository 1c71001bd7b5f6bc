// Windows' numbering of MBR partitions and the boot.ini changes it gives.
#include "boot/arcnumber.h"

#include <gtest/gtest.h>

namespace {

ArcLayoutEntry Prim(uint32_t nSlot, uint64_t nStart, uint8_t nType = 0x07)
{
    return ArcLayoutEntry {nStart, nType, false, nSlot};
}
ArcLayoutEntry Logi(uint32_t nPlace, uint64_t nStart)
{
    return ArcLayoutEntry {nStart, 0x07, true, nPlace};
}

TEST(ArcNumbers, PrimariesBySlotThenLogicals)
{
    struct Row {
        const char* pszName;
        std::vector<ArcLayoutEntry> layout;
        std::vector<uint32_t> numbers;
    } rows[] = {
        {"slot order, not list order", {Prim(2, 300), Prim(0, 100), Prim(1, 200)}, {3, 1, 2}},
        {"empty slot skipped", {Prim(0, 100), Prim(2, 300)}, {1, 2}},
        {"extended takes none, logicals after every primary",
         {Logi(0, 500), Prim(0, 100), Prim(1, 400, 0x0F), Logi(1, 700), Prim(2, 900)},
         {3, 1, 0, 4, 2}},
        {"no partition", {Prim(0, 0, 0)}, {0}},
        {"empty", {}, {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.numbers, ArcPartitionNumbers(row.layout)) << row.pszName;
}

TEST(ArcNumbers, ChangesOfARenumbering)
{
    ArcPath disk;
    ASSERT_TRUE(AnalyseArcInfo("multi(0)disk(0)rdisk(0)partition(1)", &disk));
    // A new first primary pushes both old ones one place on.
    const auto changes = ArcRenumbering(disk, 7, {Prim(0, 2048), Prim(1, 67584)}, 7,
                                        {Prim(0, 100000), Prim(1, 2048), Prim(2, 67584)});
    ASSERT_EQ(2u, changes.size());
    EXPECT_EQ(1u, changes[0].nOldNumber);
    EXPECT_EQ(2u, changes[0].nNewNumber);
    EXPECT_EQ(2u, changes[1].nOldNumber);
    EXPECT_EQ(3u, changes[1].nNewNumber);
    // Nothing renumbered, nothing to change; a moved partition (new start) is no match.
    EXPECT_TRUE(ArcRenumbering(disk, 7, {Prim(0, 2048)}, 7, {Prim(0, 2048), Prim(1, 9000)}).empty());
    EXPECT_TRUE(ArcRenumbering(disk, 7, {Prim(0, 2048)}, 7, {Prim(0, 4096)}).empty());
    // A new signature changes every kept partition.
    EXPECT_EQ(1u, ArcRenumbering(disk, 7, {Prim(0, 2048)}, 8, {Prim(0, 2048)}).size());
}

}  // namespace

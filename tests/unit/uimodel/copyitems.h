// Two copy requests compared field for field (padding never decides).
#pragma once

#include <gtest/gtest.h>

#include "engine/ops/operation.h"

// File-system codes of the tables.
constexpr int32_t kFat32 = 0, kNtfs = 1, kFat16 = 3, kExFat = 4, kExt4 = 8;

inline void ExpectSameItem(const DiskCopyPartItem& a, const DiskCopyPartItem& b, const std::string& strWhere)
{
    EXPECT_EQ(a.nSrcDiskIndex, b.nSrcDiskIndex) << strWhere;
    EXPECT_EQ(a.nDestDiskIndex, b.nDestDiskIndex) << strWhere;
    EXPECT_EQ(a.nSrcStartSector, b.nSrcStartSector) << strWhere;
    EXPECT_EQ(a.nDestStartSector, b.nDestStartSector) << strWhere;
    EXPECT_EQ(a.nDestSectors, b.nDestSectors) << strWhere;
    EXPECT_EQ(a.bPrimary, b.bPrimary) << strWhere;
    EXPECT_EQ(a.chLetter, b.chLetter) << strWhere;
    EXPECT_EQ(a.bSectorBySector, b.bSectorBySector) << strWhere;
    EXPECT_EQ(a.bEqualToSource, b.bEqualToSource) << strWhere;
    EXPECT_EQ(a.b4KAlign, b.b4KAlign) << strWhere;
    EXPECT_EQ(a.bMigrate, b.bMigrate) << strWhere;
    EXPECT_EQ(a.nSizeMode, b.nSizeMode) << strWhere;
    EXPECT_EQ(a.bDestToGpt, b.bDestToGpt) << strWhere;
    EXPECT_EQ(a.bClearDest, b.bClearDest) << strWhere;
    EXPECT_EQ(a.bSystem, b.bSystem) << strWhere;
    EXPECT_EQ(a.bBoot, b.bBoot) << strWhere;
    EXPECT_EQ(a.bActiveAfter, b.bActiveAfter) << strWhere;
    EXPECT_EQ(a.bSystemAfter, b.bSystemAfter) << strWhere;
    EXPECT_EQ(a.bBootAfter, b.bBootAfter) << strWhere;
}

inline void ExpectSameRequest(const DiskCopyRequest& a, const DiskCopyRequest& b, const std::string& strWhere)
{
    EXPECT_EQ(a.nCount, b.nCount) << strWhere;
    EXPECT_EQ(a.nSrcDiskIndex, b.nSrcDiskIndex) << strWhere;
    EXPECT_EQ(a.nDestDiskIndex, b.nDestDiskIndex) << strWhere;
    EXPECT_EQ(a.bSectorBySector, b.bSectorBySector) << strWhere;
    EXPECT_EQ(a.bKeepSize, b.bKeepSize) << strWhere;
    EXPECT_EQ(a.b4KAlign, b.b4KAlign) << strWhere;
    for (int32_t i = 0; i < a.nCount && i < b.nCount && i < 256; ++i)
        ExpectSameItem(a.items[i], b.items[i], strWhere + " item " + std::to_string(i));
}

// Disks whose tables are damaged or not fully read: the fault is read with
// the layout, every partition write is refused at queue time with the reason,
// and only the whole-disk operations the rule names are queued.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bigimage.h"
#include "engine/core/layoutcheck.h"
#include "fat/fatfmt.h"
#include "fat/fatstd.h"
#include "layouttest.h"
#include "opttest.h"
#include "platform/image/imagedisks.h"

using namespace opttest;
using layouttest::WriteMbrLayout;

namespace {

std::string Narrow(const std::wstring& str)
{
    return std::string(str.begin(), str.end());
}

class DamagedDisk : public OptFixture {
protected:
    void TearDown() override { PlatClearFaults(); }
    std::wstring Fault() { return FindDisk(Last(), 0)->GetLayoutFault(); }
    std::wstring LastText() { return m_op.GetLastText(); }

    struct Write {
        const char* pszName;
        std::function<int()> fn;
    };
    // Every write to the partitions of disk 0, on the partition at 2048 (set
    // active: the one at nActive).
    std::vector<Write> PartitionWrites(int64_t nActive)
    {
        return {
            {"format", [this] {
                 FormatRequest fmt{};
                 fmt.nStartSector = 2048;
                 fmt.nFileSystem = FSys_Fat32;
                 return m_op.Format(fmt);
             }},
            {"create", [this] {
                 CreatePartRequest cre = CreateReq(0, 200000, 40000, FSys_Fat16, 1, L'*', 1);
                 return m_op.Create(cre, nullptr);
             }},
            {"delete", [this] { return m_op.Delete(0, 2048, 0, 1, 1); }},
            {"label", [this] { return m_op.SetLabel(0, 2048, L"X"); }},
            {"hide", [this] { return m_op.SetHide(0, 2048, 1); }},
            {"active", [this, nActive] { return m_op.SetActive(0, nActive); }},
            {"type", [this] { return m_op.ChangePartType(0, 2048, 0x0B); }},
            {"serial", [this] { return m_op.ChangeSerial(0, 2048, 1234); }},
            {"wipe partition", [this] { return m_op.Wipe(0, 2048, 1); }},
            {"rebuild MBR", [this] { return m_op.RebuildMBR(0, 2); }},
        };
    }
    // Each is refused, queues nothing, and says why in words that begin
    // with strWhy.
    void ExpectRefused(const std::vector<Write>& vecWrites, const std::wstring& strWhy)
    {
        for (const Write& w : vecWrites) {
            SCOPED_TRACE(w.pszName);
            EXPECT_EQ(w.fn(), 0);
            EXPECT_EQ(m_op.GetCount(), 0);
            EXPECT_EQ(LastText().rfind(strWhy, 0), 0u) << Narrow(LastText());
        }
    }
};

TEST_F(DamagedDisk, OverlapIsReadAndEveryPartitionWriteRefused)
{
    auto path = NewImage(262144);
    WriteMbrLayout(path, 512, {{0, 0x07, 2048, 100000}, {0, 0x0C, 90000, 100000}}, {});
    Load();
    EXPECT_EQ(Fault(), L"partitions 1 and 2 overlap");
    const std::wstring strWhy = L"Disk 0: the partition table is damaged: partitions 1 and 2 overlap.";
    ExpectRefused(PartitionWrites(90000), strWhy);
    // Deleting every partition is the way out, and it is queued.
    EXPECT_EQ(m_op.ClearDisk(0, 0), 1);
}

TEST_F(DamagedDisk, FaultsThatMayHidePartitionsKeepInitialiseAway)
{
    struct Case {
        const char* pszName;
        std::vector<layouttest::Logical> vecLogicals;
        bool bUnreadableSector0;
        const wchar_t* pszFault;
    } cases[] = {
        {"loop", {{0x83, 8192, 4096, 2048}, {0x83, 20480, 4096, 2048}}, false, L"loops back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_vecPaths.clear();
        auto path = NewImage(262144);
        WriteMbrLayout(path, 512, {{0, 0x07, 2048, 4096}}, c.vecLogicals);
        if (!c.vecLogicals.empty()) {
            // The second record's link points back at the first record.
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            const uint32_t nSecondEbr = 20480 - 2048;
            uint8_t entry[16] = {0, 0, 0, 0, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x10, 0, 0};
            f.seekp(static_cast<std::streamoff>(nSecondEbr) * 512 + 446 + 16);
            f.write(reinterpret_cast<const char*>(entry), 16);
        }
        if (c.bUnreadableSector0)
            PlatInjectFault(0, 0, 1, PlatFaultReadError);
        Load();
        IDisk* pDisk = FindDisk(Last(), 0);
        ASSERT_NE(pDisk, nullptr);
        EXPECT_NE(std::wstring(pDisk->GetLayoutFault()).find(c.pszFault), std::wstring::npos)
            << Narrow(Fault());
        EXPECT_EQ(pDisk->LayoutMayHoldParts(), 1);
        EXPECT_FALSE(InitDiskRefusal(pDisk).empty());
        PlatClearFaults();
        m_pMgr.reset();
        m_pList.reset();
    }
}

// A sector 0 that stops reading after the disks were listed: the check run
// again names it, and initialising (which rewrites that sector) is refused
// in the queue itself, as nothing on the disk says it is empty.
TEST_F(DamagedDisk, UnreadableSectorZeroKeepsInitialiseAway)
{
    auto path = NewImage(262144);
    WriteMbrLayout(path, 512, {{0, 0x07, 2048, 4096}}, {});
    Load();
    IDisk* pDisk = FindDisk(Last(), 0);
    ASSERT_NE(pDisk, nullptr);
    PlatInjectFault(0, 0, 1, PlatFaultReadError);
    CheckDiskLayout(pDisk);
    EXPECT_EQ(Fault(), L"sector 0 cannot be read");
    EXPECT_EQ(pDisk->LayoutMayHoldParts(), 1);
    EXPECT_EQ(m_op.InitDisk(0, 1), 0);
    EXPECT_EQ(m_op.GetCount(), 0);
    EXPECT_NE(LastText().find(L"may hold partitions that could not be read"), std::wstring::npos)
        << Narrow(LastText());
    EXPECT_EQ(m_op.SetLabel(0, 2048, L"X"), 0);
}

// What the create executor would refuse after it began (the table it writes
// last, the format it writes first), the queue refuses first, in the words
// the executor uses; a size that whole cylinders would take past what an MBR
// addresses is given back whole cylinders instead.
TEST_F(DamagedDisk, CreateIsCheckedBeforeItsFirstWrite)
{
    auto path = NewImage(1048576);
    WriteMbrLayout(path, 512, {{0, 0x07, 2048, 4096}}, {});
    Load();
    // 255 MB of FAT16 grows to 33 cylinders; the request's own cluster of 8
    // sectors would give more clusters than FAT16 holds.
    CreatePartRequest req = CreateReq(0, 16065, 522240, FSys_Fat16, 0);
    req.nClusterSectors = 8;
    EXPECT_EQ(m_op.Create(req, nullptr), 0);
    EXPECT_EQ(m_op.GetCount(), 0);
    EXPECT_NE(LastText().find(L"sectors with clusters of 8 sectors would hold"), std::wstring::npos)
        << Narrow(LastText());
    // No cluster asked: the default of the size the partition gets.
    req = CreateReq(0, 16065, 522240, FSys_Fat16, 0);
    ASSERT_EQ(m_op.Create(req, nullptr), 1) << Narrow(LastText());
    IPart* pNew = LastPart(0, 16065);
    ASSERT_NE(pNew, nullptr);
    EXPECT_EQ(pNew->GetClusterSectors(), 16);
    EXPECT_TRUE(CreateRefusal(pNew->GetDisk()->GetPartMgr(), pNew, 0).empty());
}

TEST_F(DamagedDisk, FormatIsCheckedAgainstTheFormattersPlan)
{
    auto path = NewImage(1048576);
    WriteMbrLayout(path, 512, {{0, 0x0C, 16065, 530145}}, {});
    Load();
    // FAT16 of 530145 sectors: clusters of 8 sectors give more clusters than
    // FAT16 holds, 16 give fewer, and no cluster asked takes the default.
    FatFormatParam plan{};
    plan.nStartSector = 16065;
    plan.nTotalSectors = 530145;
    plan.nFsType = FSys_Fat16;
    plan.nSecPerClus = 8;
    const std::wstring strFormatter = FatPlanFormat(plan, 512).strWhy;
    ASSERT_FALSE(strFormatter.empty());
    struct Case {
        int32_t nFs;
        uint16_t nCluster;
        int nQueued;
    } cases[] = {{FSys_Fat16, 8, 0}, {FSys_Fat16, 16, 1}, {FSys_Fat16, 0, 1}, {FSys_Fat12, 0, 0}, {FSys_Fat32, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nFs) + "/" + std::to_string(c.nCluster));
        FormatRequest fmt{};
        fmt.nStartSector = 16065;
        fmt.nFileSystem = c.nFs;
        fmt.nClusterSectors = c.nCluster;
        EXPECT_EQ(m_op.Format(fmt), c.nQueued) << Narrow(LastText());
        EXPECT_EQ(m_op.GetCount(), c.nQueued);
        if (!c.nQueued) {
            EXPECT_EQ(LastText().rfind(L"A FAT", 0), 0u) << Narrow(LastText());
        }
        while (m_op.Undo()) {
        }
    }
    // The refusal is the formatter's own text.
    FormatRequest fmt{};
    fmt.nStartSector = 16065;
    fmt.nFileSystem = FSys_Fat16;
    fmt.nClusterSectors = 8;
    EXPECT_EQ(m_op.Format(fmt), 0);
    EXPECT_EQ(LastText(), strFormatter);
}

TEST_F(DamagedDisk, MbrCreateEndsInsideTheAddressableSectors)
{
    // 3 TiB, sparse.
    std::filesystem::path path;
    ZX_MAKE_BIG_IMAGE(path = NewImage(6442450944ull));
    WriteMbrLayout(path, 512, {{0, 0x07, 2048, 4096}}, {});
    Load();
    const int64_t nStart = 16065;
    const int64_t nAsked = 4294967296ll - 4096 - nStart;
    CreatePartRequest req = CreateReq(0, nStart, nAsked, FSys_Ntfs, 0);
    ASSERT_EQ(m_op.Create(req, nullptr), 1) << Narrow(LastText());
    IPart* pNew = LastPart(0, nStart);
    ASSERT_NE(pNew, nullptr);
    EXPECT_LE(pNew->GetStartSector() + pNew->GetEntryTotalSector(), 4294967296ll);
    EXPECT_EQ((pNew->GetStartSector() + pNew->GetEntryTotalSector()) % 16065, 0);
    // The writer's own rule, in the words both give.
    pNew->SetEntryTotalSector(4294967296ll);
    EXPECT_NE(MbrTableRefusal(pNew->GetDisk()->GetPartMgr()).find(L"does not fit an MBR entry"), std::wstring::npos);
    pNew->SetEntryTotalSector(0);
    EXPECT_NE(MbrTableRefusal(pNew->GetDisk()->GetPartMgr()).find(L"entry of 0 sectors"), std::wstring::npos);
}

TEST_F(DamagedDisk, WriteProtectedDiskIsListedAndTakesNoWrite)
{
    auto path = NewImage(262144);
    WriteMbrLayout(path, 512, {{0, 0x07, 2048, 4096}}, {{0x83, 10240, 4096, 2048}});
    auto other = NewImage(262144);
    WriteMbrLayout(other, 512, {{0, 0x07, 2048, 4096}}, {});
    m_mapOptions[path] = "readonly=1";
    Load();
    IDisk* pDisk = FindDisk(Last(), 0);
    ASSERT_NE(pDisk, nullptr);
    EXPECT_EQ(pDisk->IsReadOnly(), 1);
    EXPECT_EQ(pDisk->IsOffline(), 0);
    EXPECT_EQ(Fault(), L"");
    EXPECT_NE(FindPart(Last(), 0, 2048), nullptr);
    EXPECT_EQ(FindDisk(Last(), 1)->IsReadOnly(), 0);

    const std::wstring strWhy = L"Disk 0 is write-protected. It is read-only: nothing on it can be changed.";
    // Every write, the whole-disk ones too.
    std::vector<Write> vecWrites = PartitionWrites(2048);
    vecWrites.push_back({"delete all", [this] { return m_op.ClearDisk(0, 0); }});
    vecWrites.push_back({"wipe disk", [this] { return m_op.Wipe(0, 0, 1); }});
    vecWrites.push_back({"initialise", [this] { return m_op.InitDisk(0, 0); }});
    ExpectRefused(vecWrites, strWhy);
    EXPECT_EQ(InitDiskRefusal(pDisk), strWhy);
    // The other disk is not held back by it.
    EXPECT_EQ(m_op.ClearDisk(1, 0), 1);
}

TEST_F(DamagedDisk, SoundDiskHasNoFault)
{
    auto path = NewImage(262144);
    WriteMbrLayout(path, 512, {{0, 0x07, 2048, 4096}}, {{0x83, 10240, 4096, 2048}, {0x0C, 20480, 4096, 2048}});
    Load();
    EXPECT_EQ(Fault(), L"");
    EXPECT_TRUE(DiskWriteRefusal(FindDisk(Last(), 0)).empty());
    EXPECT_EQ(m_op.SetLabel(0, 2048, L"X"), 1);
}

} // namespace

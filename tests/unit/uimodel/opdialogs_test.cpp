// The decisions of the operation dialogs and their runner: the file systems
// and cluster sizes offered at their boundaries, the label rules, the 2 TiB
// refusal of MBR disks, and the pending list kept in step with the
// operation object when a request is folded away.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "../engine/opttest.h"
#include "fat/fatstd.h"
#include "uimodel/filteredit.h"
#include "uimodel/fschoice.h"
#include "uimodel/oprunner.h"

using namespace uim;

namespace {

std::wstring Names(const std::vector<FsOffer>& v)
{
    std::wstring s;
    for (const FsOffer& o : v)
        s += (s.empty() ? L"" : L",") + o.strName;
    return s;
}

std::wstring Labels(const ClusterChoice& c)
{
    std::wstring s;
    for (const ClusterItem& it : c.items)
        s += (s.empty() ? L"" : L",") + it.strLabel;
    return s;
}

constexpr uint64_t kNoExFat = UINT64_MAX;

} // namespace

TEST(FsOfferTable, BoundariesOfEveryFileSystem)
{
    struct Row {
        int64_t S;
        uint32_t B;
        uint64_t nExFatMin;
        const wchar_t* pszWanted;
    };
    const Row rows[] = {
        {16000, 512, kNoExFat, L"FAT"},
        {16001, 512, kNoExFat, L"NTFS,FAT"},
        {80261, 512, kNoExFat, L"NTFS,FAT,Ext2,Ext3,Ext4"},
        {80262, 512, kNoExFat, L"NTFS,FAT32,FAT,Ext2,Ext3,Ext4"},
        {8385930, 512, kNoExFat, L"NTFS,FAT32,FAT,Ext2,Ext3,Ext4"},
        {8385931, 512, kNoExFat, L"NTFS,FAT32,Ext2,Ext3,Ext4"},
        {4294959636, 512, kNoExFat, L"NTFS,FAT32,Ext2,Ext3,Ext4"},
        {4294959637, 512, kNoExFat, L"NTFS,Ext2,Ext3,Ext4"},
        // Ext from 16 MiB and only with 512-byte sectors.
        {32767, 512, kNoExFat, L"NTFS,FAT"},
        {32768, 512, kNoExFat, L"NTFS,FAT,Ext2,Ext3,Ext4"},
        {100000, 4096, kNoExFat, L"NTFS,FAT32,FAT"},
        // exFAT from the library's smallest volume for the sector size.
        {4095, 512, 4096, L"FAT"},
        {4096, 512, 4096, L"FAT,exFAT"},
        {511, 4096, 512, L"FAT"},
        {512, 4096, 512, L"FAT,exFAT"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Names(OfferFileSystems(r.S, r.B, r.nExFatMin)), r.pszWanted) << r.S << " x " << r.B;
}

TEST(FsOfferTable, PreselectionFindsFatAfterFat32)
{
    const auto offers = OfferFileSystems(100000, 512, 4096);   // NTFS,FAT32,FAT,Ext2,Ext3,Ext4,exFAT
    EXPECT_EQ(PreselectFileSystem(offers, FSys_Ntfs), 0);
    EXPECT_EQ(PreselectFileSystem(offers, FSys_Fat32), 1);
    EXPECT_EQ(PreselectFileSystem(offers, FSys_Fat16), 2);
    EXPECT_EQ(PreselectFileSystem(offers, FSys_Fat12), 2);
    EXPECT_EQ(PreselectFileSystem(offers, FSys_ExFat), 6);
    EXPECT_EQ(PreselectFileSystem(offers, FSys_Ext4), 0);        // others: the first entry
    EXPECT_EQ(PreselectFileSystem(OfferFileSystems(16000, 512, kNoExFat), FSys_Ntfs), 0);  // absent
    EXPECT_EQ(PreselectFileSystem({}, FSys_Ntfs), -1);
}

TEST(ClusterTable, NtfsSizesAndDefaults)
{
    const int64_t H512 = 17592186044416 / 512;
    struct Row {
        int64_t S;
        uint32_t B;
        const wchar_t* pszFirst;
        const wchar_t* pszDefault;
        uint32_t nDefault;
    };
    const Row rows[] = {
        {1048576, 512, L"0.5KB", L"0.5KB", 1},            // 512 MiB
        {1048577, 512, L"0.5KB", L"1KB", 2},
        {2097153, 512, L"0.5KB", L"2KB", 4},
        {4194305, 512, L"0.5KB", L"4KB", 8},
        {H512 / 8, 512, L"1KB", L"4KB", 8},
        {H512, 512, L"8KB", L"8KB", 16},
        {4 * H512, 512, L"32KB", L"32KB", 64},
        {1000, 4096, L"4KB", L"4KB", 1},                  // never below one sector
        {1000, 1024, L"1KB", L"4KB", 4},
    };
    for (const Row& r : rows) {
        const ClusterChoice c = ClusterChoices(FSys_Ntfs, r.S, r.B);
        ASSERT_FALSE(c.items.empty()) << r.S;
        EXPECT_EQ(c.items.front().strLabel, r.pszFirst) << r.S << " x " << r.B;
        EXPECT_EQ(c.items.back().strLabel, L"64KB");
        EXPECT_EQ(c.strDefaultLabel, r.pszDefault) << r.S << " x " << r.B;
        EXPECT_EQ(c.nDefault, r.nDefault) << r.S << " x " << r.B;
        EXPECT_EQ(c.nFileSystem, FSys_Ntfs);
        EXPECT_EQ(c.nLabelLimit, 32);
    }
    EXPECT_TRUE(ClusterChoices(FSys_Ntfs, 100000, 520).items.empty());
}

TEST(ClusterTable, ExFatSizesAndDefaults)
{
    // Below 256 MiB on 512-byte sectors: 0.5KB to 1MB, twelve sizes.
    ClusterChoice c = ClusterChoices(FSys_ExFat, 524287, 512);
    EXPECT_EQ(c.items.size(), 12u);
    EXPECT_EQ(c.items.back().strLabel, L"1MB");
    EXPECT_TRUE(c.bWide);
    // From 256 MiB to 2 TiB: 0.5KB to 32MB, seventeen sizes.
    c = ClusterChoices(FSys_ExFat, 524288, 512);
    EXPECT_EQ(c.items.size(), 17u);
    EXPECT_EQ(Labels(c).substr(0, 11), L"0.5KB,1KB,2");
    EXPECT_EQ(c.items.back().strLabel, L"32MB");
    EXPECT_EQ(c.items.back().nSectors, 65536u);
    // Defaults in order.
    EXPECT_EQ(ClusterChoices(FSys_ExFat, 16065, 512).nDefault, 1u);
    EXPECT_EQ(ClusterChoices(FSys_ExFat, 16066, 512).strDefaultLabel, L"4KB");
    EXPECT_EQ(ClusterChoices(FSys_ExFat, 67108864, 512).strDefaultLabel, L"32KB");
    EXPECT_EQ(ClusterChoices(FSys_ExFat, 67108865, 512).strDefaultLabel, L"128KB");
    EXPECT_EQ(ClusterChoices(FSys_ExFat, 16065, 4096).strDefaultLabel, L"4KB");
    // 4096-byte sectors at 8H and 16H: the defaults above 64 KiB keep their sectors.
    const int64_t H = 17592186044416 / 4096;
    c = ClusterChoices(FSys_ExFat, 8 * H, 4096);
    EXPECT_EQ(c.strDefaultLabel, L"512KB");
    EXPECT_EQ(c.nDefault, 128u);
    EXPECT_EQ(c.items.front().strLabel, L"128KB");
    c = ClusterChoices(FSys_ExFat, 16 * H, 4096);
    EXPECT_EQ(c.strDefaultLabel, L"1MB");
    EXPECT_EQ(c.nDefault, 256u);
    EXPECT_EQ(c.items.front().strLabel, L"256KB");
    // A 32 MiB cluster of 512-byte sectors does not fit 16 bits.
    EXPECT_GT(ClusterChoices(FSys_ExFat, 524288, 512).items.back().nSectors, 0xFFFFu);
}

TEST(ClusterTable, ExtAndFat)
{
    IFatStd& fat = *GetObjectFat();
    ClusterChoice c = ClusterChoices(FSys_Ext4, 2097152, 512);
    EXPECT_EQ(Labels(c), L"1KB,2KB,4KB");
    EXPECT_EQ(c.strDefaultLabel, L"1KB");
    EXPECT_EQ(c.nFileSystem, FSys_Ext4);
    EXPECT_EQ(ClusterChoices(FSys_Ext2, 2097153, 512).nDefault, 4u);
    EXPECT_EQ(ClusterChoices(FSys_Ext3, 4194305, 512).nDefault, 8u);

    // "FAT" up to 32130 sectors is FAT12, above it FAT16.
    c = ClusterChoices(FSys_Fat16, 32130, 512);
    EXPECT_EQ(c.nFileSystem, FSys_Fat12);
    EXPECT_EQ(c.nDefault, fat.GetDefaultClusterSize(32130, FSys_Fat12, 512));
    EXPECT_EQ(c.nLabelLimit, 11);
    c = ClusterChoices(FSys_Fat16, 32131, 512);
    EXPECT_EQ(c.nFileSystem, FSys_Fat16);
    ASSERT_FALSE(c.items.empty());
    EXPECT_EQ(c.items.front().nSectors, fat.GetMinClusterSize(32131, FSys_Fat16, 512));
    EXPECT_EQ(c.items.back().nSectors, fat.GetMaxClusterSize(32131, FSys_Fat16, 512));
    // FAT32 on 4096-byte sectors names its sizes by bytes.
    c = ClusterChoices(FSys_Fat32, 1000000, 4096);
    ASSERT_FALSE(c.items.empty());
    EXPECT_EQ(c.items.front().strLabel, std::to_wstring(c.items.front().nSectors * 4) + L"KB");
    EXPECT_EQ(c.nFileSystem, FSys_Fat32);
    // Below 512 bytes per sector: nothing to offer.
    c = ClusterChoices(FSys_Fat32, 1000000, 256);
    EXPECT_TRUE(c.items.empty());
    EXPECT_EQ(c.nDefault, 0u);

    EXPECT_EQ(RequestFileSystem(FSys_Fat16, 32130), FSys_Fat12);
    EXPECT_EQ(RequestFileSystem(FSys_Fat16, 32131), FSys_Fat16);
    EXPECT_EQ(RequestFileSystem(FSys_Ntfs, 100), FSys_Ntfs);
}

TEST(LabelRules, WidthsAndCharacters)
{
    const std::wstring a32(32, L'A'), a33(33, L'A');
    const std::wstring w16(16, L'\u00E9'), w17(17, L'\u00E9');
    EXPECT_EQ(LabelWidth(a32), 32);
    EXPECT_EQ(LabelWidth(w16), 32);
    EXPECT_EQ(LabelWidth(w17), 34);
    EXPECT_LE(LabelWidth(a32), LabelWidthLimit(FSys_Ntfs));
    EXPECT_GT(LabelWidth(a33), LabelWidthLimit(FSys_Ntfs));
    EXPECT_LE(LabelWidth(w16), LabelWidthLimit(FSys_Ntfs));
    EXPECT_GT(LabelWidth(w17), LabelWidthLimit(FSys_Ntfs));
    for (int nFs : {FSys_Fat32, FSys_Fat16, FSys_Fat12, FSys_ExFat, FSys_Ext4})
        EXPECT_EQ(LabelWidthLimit(nFs), 11) << nFs;
    for (wchar_t ch : std::wstring(L".\"/\\[]|=,*?<>+:;"))
        EXPECT_FALSE(IsValidLabelText(std::wstring(L"AB") + ch)) << static_cast<int>(ch);
    EXPECT_TRUE(IsValidLabelText(L"DATA 1-_"));
    EXPECT_TRUE(IsValidLabelText(L""));
    EXPECT_TRUE(FatKeepsLabel(L"ABCDEFGHIJK"));
    EXPECT_FALSE(FatKeepsLabel(L"ABCDEFGHIJKL"));
    EXPECT_FALSE(FatKeepsLabel(L"ABCDEFGHIJ\u00E9"));
    EXPECT_FALSE(FatKeepsLabel(L"A.B"));
}

TEST(RunnerRules, MbrTwoTebibyteLimit)
{
    EXPECT_FALSE(CreateStartBeyondMbrLimit(false, 512, 4294946816));
    EXPECT_TRUE(CreateStartBeyondMbrLimit(false, 512, 4294946817));
    EXPECT_FALSE(CreateStartBeyondMbrLimit(true, 512, 5000000000));
    EXPECT_FALSE(CreateStartBeyondMbrLimit(false, 4096, 5000000000));
    EXPECT_EQ(MbrLimitTebibytes(512), 2);
    EXPECT_TRUE(IsDiskDialogKind(22));
    EXPECT_TRUE(IsDiskDialogKind(24));
    EXPECT_FALSE(IsDiskDialogKind(0));
    EXPECT_FALSE(IsDiskDialogKind(1));
}

namespace {

class RunnerQueue : public opttest::OptFixture {
protected:
    void SetUp() override
    {
        auto p0 = NewImage(4194304);
        zxtest::WriteSector(p0, 512, 0, zxtest::MakeMbrSector(512, {{0, 0x0B, 2048, 1048576}, {0, 0x07, 1050624, 1048576}}));
        Load();
        for (IDiskMgr* p : Snapshots())
            FindPart(p, 0, 2048)->SetLabel(L"OLD");
        m_op.Init(m_pMgr.get());
    }
    // What a dialog does on OK: the add operation, then its own copy on success.
    int Queue(int nType, int64_t nStart, const std::function<int()>& add)
    {
        m_op.ClearStatus();
        const int n = add();
        if (n) {
            PendingOpRecord rec;
            rec.nType = nType;
            rec.nDisk = 0;
            rec.nStart = nStart;
            m_list.Push(rec);
        }
        return n;
    }
    CPendingOpList m_list;
};

} // namespace

TEST_F(RunnerQueue, LabelThereAndBackLeavesNothingQueued)
{
    ASSERT_EQ(Queue(3, 2048, [&] { return m_op.SetLabel(0, 2048, L"NEW"); }), 1);
    ASSERT_EQ(m_list.DoneCount(), 1u);
    EXPECT_EQ(Queue(3, 2048, [&] { return m_op.SetLabel(0, 2048, L"OLD"); }), 0);
    ASSERT_NE(m_op.GetStatus(), 0);
    EXPECT_EQ(ResyncPendingList(m_list, m_op), -1);
    EXPECT_EQ(m_list.DoneCount(), 0u);
    EXPECT_EQ(m_op.GetCount(), 0);
}

TEST_F(RunnerQueue, FoldAwayKeepsTheEarlierRecords)
{
    ASSERT_EQ(Queue(3, 1050624, [&] { return m_op.SetLabel(0, 1050624, L"KEEP"); }), 1);
    ASSERT_EQ(Queue(3, 2048, [&] { return m_op.SetLabel(0, 2048, L"NEW"); }), 1);
    m_list.Undo();      // a redo entry that the resync must drop too
    m_list.Redo();
    EXPECT_EQ(Queue(3, 2048, [&] { return m_op.SetLabel(0, 2048, L"OLD"); }), 0);
    ASSERT_NE(m_op.GetStatus(), 0);
    EXPECT_EQ(ResyncPendingList(m_list, m_op), 1050624);
    EXPECT_EQ(m_list.DoneCount(), 1u);
    EXPECT_EQ(m_list.RedoCount(), 0u);
    EXPECT_EQ(m_op.GetCount(), 1);
    EXPECT_EQ(m_op.GetLastRecord()->StartSector, m_list.GetLast()->nStart);
}

TEST_F(RunnerQueue, FormatTwiceKeepsOneRecordInTheQueue)
{
    FormatRequest f{};
    f.nDiskIndex = 0;
    f.nStartSector = 2048;
    f.nFileSystem = FSys_Ntfs;
    f.nClusterSectors = 8;
    ASSERT_EQ(Queue(1, 2048, [&] { FormatRequest r = f; return m_op.Format(r); }), 1);
    EXPECT_EQ(m_op.GetStatus(), 0);
    f.nFileSystem = FSys_Fat32;
    ASSERT_EQ(Queue(1, 2048, [&] { FormatRequest r = f; return m_op.Format(r); }), 1);
    // The second format was folded into the first: one record, and the
    // runner replaces the side panel's last line.
    EXPECT_NE(m_op.GetStatus(), 0);
    EXPECT_EQ(m_op.GetCount(), 1);
}

TEST(PendingPayload, KeepsTheRequestExactly)
{
    FormatRequest f{};
    f.nDiskIndex = 2;
    f.nStartSector = 123456789012;
    f.nFileSystem = FSys_ExFat;
    f.nClusterSectors = 0;
    f.nClusterSectors32 = 65536;
    std::wcscpy(f.szLabel, L"STICK");
    PendingOpRecord rec;
    PutPayload(rec, f);
    const FormatRequest g = GetPayload<FormatRequest>(rec);
    EXPECT_EQ(std::memcmp(&f, &g, sizeof f), 0);
    EXPECT_EQ(g.nClusterSectors32, 65536u);
}

TEST(FilteredEdits, TypedCharactersAndCellWidth)
{
    EXPECT_FALSE(uim::LabelEditTakes(L'.', 11));
    EXPECT_TRUE(uim::LabelEditTakes(L'.', 32));
    EXPECT_FALSE(uim::LabelEditTakes(L'&', 32));
    EXPECT_FALSE(uim::LabelEditTakes(L'&', 16));
    for (wchar_t ch : std::wstring(L"\"&*+,./:;<=>?[\\]|"))
        EXPECT_FALSE(uim::LabelEditTakes(ch, 11)) << static_cast<int>(ch);
    for (wchar_t ch : std::wstring(L"aZ9 -_\u00E9\b"))
        EXPECT_TRUE(uim::LabelEditTakes(ch, 11)) << static_cast<int>(ch);
    EXPECT_TRUE(uim::LabelEditTakes(L' ', 32));
    EXPECT_TRUE(uim::IntEditTakes(L'7'));
    EXPECT_TRUE(uim::IntEditTakes(L'.'));
    EXPECT_TRUE(uim::IntEditTakes(8));
    EXPECT_FALSE(uim::IntEditTakes(L'-'));
    EXPECT_FALSE(uim::IntEditTakes(3));     // Ctrl+C
    EXPECT_EQ(uim::GetTextCellWidth(L"abc"), 3u);
    EXPECT_EQ(uim::GetTextCellWidth(L""), 0u);
    EXPECT_EQ(uim::GetTextCellWidth(L"\u00E9\u4E2D"), 4u);
    // The ext volume name holds 16 bytes: its edit takes 16.
    EXPECT_EQ(uim::ClusterChoices(FSys_Ext4, 2097152, 512).nLabelLimit, 16);
}

TEST(ProgressFill, RangeAndClamp)
{
    EXPECT_EQ(uim::ProgressFillWidth(202, 50, 0, 100), 100);
    EXPECT_EQ(uim::ProgressFillWidth(202, 0, 0, 100), 0);
    EXPECT_EQ(uim::ProgressFillWidth(202, 150, 0, 100), 200);
    EXPECT_EQ(uim::ProgressFillWidth(202, -5, 0, 100), 0);
    EXPECT_EQ(uim::ProgressFillWidth(202, 1000, 0, 2000), 100);
    EXPECT_EQ(uim::ProgressFillWidth(202, 5, 5, 5), 0);      // an empty range fills nothing
    EXPECT_EQ(uim::ProgressFillWidth(1, 50, 0, 100), 0);
}

// A GPT table write cut at every write, and the two copies it leaves mended
// at the next start: sgdisk finds no problem and the table is the old one or
// the new one. Damage no cut of ours leaves is not touched.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/gptmend.h"
#include "diskimage.h"
#include "layouttest.h"
#include "ondisk/gptformat.h"
#include "platform/image/imagedisks.h"
#include "toolrun.h"
#include "toolskip.h"

using namespace layouttest;
using namespace zxtest;

namespace {

constexpr uint64_t kSectors = 400000;
using PartList = std::vector<std::pair<int64_t, int64_t>>;

// Disk 0: a GPT of one partition (the old table); the new one adds a second.
class GptMend : public testing::Test {
protected:
    void SetUp() override
    {
        if (RunTool("command -v sgdisk").nExit != 0)
            GTEST_SKIP() << "no sgdisk";
        IDisk* pDisk = m_disk.Load(512, kSectors, nullptr);
        ASSERT_NE(pDisk, nullptr);
        // The blank disk is taken for a GPT disk: the first write makes its headers.
        pDisk->SetGpt(1);
        IPart* pPart = nullptr;
        const NewPartParam first = Param(2048, 100000, FSys_Fat32, 1);
        ASSERT_EQ(m_disk.Mgr()->AddPart(&first, &pPart), 1);
        ASSERT_EQ(m_disk.Mgr()->UpdatePartTable2(), 1);
        m_old.Take(m_disk.Path());
        m_oldLayout = Read();
        AddNew();
        ASSERT_EQ(m_disk.Mgr()->UpdatePartTable2(), 1);
        m_new.Take(m_disk.Path());
        m_newLayout = Read();
        ASSERT_EQ(m_oldLayout.size(), 1u);
        ASSERT_EQ(m_newLayout.size(), 2u);
    }
    void AddNew() { Add(Param(200000, 100000, FSys_Fat32, 1)); }
    void Add(const NewPartParam& p)
    {
        m_disk.Reload();
        IPart* pPart = nullptr;
        ASSERT_EQ(m_disk.Mgr()->AddPart(&p, &pPart), 1);
    }
    // The typed partitions as a fresh read of the disk gives them.
    PartList Read()
    {
        m_disk.Reload();
        PartList out;
        for (IPart* p : Typed(m_disk.Mgr()))
            out.emplace_back(p->GetStartSector(), p->GetEntryTotalSector());
        return out;
    }
    // The next start's mend; with nCut >= 0 it is cut after that many writes.
    GptMendResult Mend(int64_t nCut = -1)
    {
        m_disk.Reload(false);
        if (nCut >= 0)
            PlatInjectCut(static_cast<uint64_t>(nCut));
        const GptMendResult result = MendCutGpt(m_disk.Disk());
        PlatClearFaults();
        return result;
    }
    std::string Problems()
    {
        const std::string strOut = RunTool("sgdisk -v " + ShellQuote(m_disk.Path().string())).strOut;
        return strOut.find("No problems found") != std::string::npos ? std::string() : strOut;
    }
    std::vector<uint8_t> Sector(uint64_t nLba) { return ReadAt(m_disk.Path(), nLba * 512, 512); }
    void PutSectors(uint64_t nLba, const std::vector<uint8_t>& bytes)
    {
        WriteAt(m_disk.Path(), nLba * 512, bytes.data(), bytes.size());
    }
    // The old image's sectors [nLba, nLba + nCount) over the new one's.
    void OldSectorsOverNew(uint64_t nLba, uint64_t nCount)
    {
        m_old.Restore(m_disk.Path());
        const std::vector<uint8_t> bytes = ReadAt(m_disk.Path(), nLba * 512, nCount * 512);
        m_new.Restore(m_disk.Path());
        PutSectors(nLba, bytes);
    }
    // Mended: the table is whole as sgdisk sees it and the old or the new.
    void ExpectMendedTo(const PartList& want)
    {
        EXPECT_EQ(Problems(), "");
        EXPECT_EQ(Read(), want);
        m_disk.Reload(false);
        EXPECT_EQ(GptCopiesFault(m_disk.Disk()), "");
    }

    TestDisk m_disk;
    LogCapture m_log;
    SparseSnapshot m_old, m_new;
    PartList m_oldLayout, m_newLayout;
};

struct TableWriter {
    const char* pszName;
    std::function<int(IPartMgr*)> write;
};

const TableWriter kTableWriters[] = {
    {"direct", [](IPartMgr* p) { return p->UpdatePartTable2(); }},
    // The system's layout call, which writes its copies in an order of its own.
    {"layout call", [](IPartMgr* p) { return p->UpdatePartTable(); }},
};

TEST_F(GptMend, EveryCutOfATableWriteEndsInTheOldOrTheNewTable)
{
    for (const TableWriter& w : kTableWriters) {
        SCOPED_TRACE(w.pszName);
        // The writes of an uncut run; the layout call counts one per sector.
        m_old.Restore(m_disk.Path());
        AddNew();
        PlatClearFaults();
        ASSERT_EQ(w.write(m_disk.Mgr()), 1);
        const uint64_t nWrites = PlatGetWriteCount(0);
        ASSERT_GE(nWrites, 5u);
        // Every cut near the ends and the copies' edges (each array is 32
        // sectors), every third one inside the arrays.
        std::vector<uint64_t> vecCuts;
        for (uint64_t k = 0; k < nWrites; ++k)
            if (k < 4 || k + 4 >= nWrites || (k >= 31 && k <= 35) || k % 3 == 0)
                vecCuts.push_back(k);
        int nOld = 0, nNew = 0, nMended = 0;
        for (uint64_t nCut : vecCuts) {
            SCOPED_TRACE("cut after " + std::to_string(nCut) + " writes");
            m_old.Restore(m_disk.Path());
            AddNew();
            PlatInjectCut(nCut);
            EXPECT_EQ(w.write(m_disk.Mgr()), 0);
            PlatClearFaults();
            const GptMendResult mend = Mend();
            ASSERT_TRUE(mend == GptMendResult::Whole || mend == GptMendResult::Mended) << static_cast<int>(mend);
            nMended += mend == GptMendResult::Mended;
            const PartList now = Read();
            (now == m_newLayout ? nNew : nOld)++;
            ExpectMendedTo(now == m_newLayout ? m_newLayout : m_oldLayout);
        }
        EXPECT_GT(nOld, 0);
        EXPECT_GT(nNew, 0);
        EXPECT_GT(nMended, 0);
    }
}

TEST_F(GptMend, ATornArrayIsWrittenAgainFromTheOtherCopy)
{
    // Six partitions more: the new entries fill the arrays' first sector and
    // reach into the second, so a write torn half way through either of
    // them (and failing) leaves an array that is neither table.
    auto addSix = [&] {
        m_old.Restore(m_disk.Path());
        m_disk.Reload();
        for (int64_t i = 0; i < 6; ++i) {
            IPart* pPart = nullptr;
            const NewPartParam p = Param(150000 + i * 35000, 30000, FSys_Fat32, 1);
            ASSERT_EQ(m_disk.Mgr()->AddPart(&p, &pPart), 1);
        }
    };
    addSix();
    ASSERT_EQ(m_disk.Mgr()->UpdatePartTable2(), 1);
    const PartList seven = Read();
    ASSERT_EQ(seven.size(), 7u);
    const uint64_t nBackupArray = kSectors - 33;
    const struct {
        uint64_t nSector;
        bool bNew;  // torn in the primary array: the headers already name the new one
    } kTears[] = {{2, true}, {3, true}, {nBackupArray, false}, {nBackupArray + 1, false}};
    for (const auto& tear : kTears) {
        SCOPED_TRACE("torn at sector " + std::to_string(tear.nSector));
        addSix();
        PlatInjectFault(0, static_cast<int64_t>(tear.nSector), 1, PlatFaultWriteTorn);
        EXPECT_EQ(m_disk.Mgr()->UpdatePartTable2(), 0);
        PlatClearFaults();
        m_disk.Reload(false);
        EXPECT_NE(GptCopiesFault(m_disk.Disk()), "");
        EXPECT_EQ(Mend(), GptMendResult::Mended);
        ExpectMendedTo(tear.bNew ? seven : m_oldLayout);
    }
}

TEST_F(GptMend, AMendThatIsCutIsFinishedByTheNext)
{
    // Primary header in, its array not (the new table); backup header in,
    // primary not (the old table): the mend cut after each of its writes.
    const struct {
        uint64_t nTableWrites;
        bool bNew;
    } kStates[] = {{3, true}, {2, false}};
    for (const auto& state : kStates) {
        for (int64_t nMendWrites : {0, 1}) {
            SCOPED_TRACE(std::to_string(state.nTableWrites) + " table writes, " + std::to_string(nMendWrites) +
                         " mend writes");
            m_old.Restore(m_disk.Path());
            AddNew();
            PlatInjectCut(state.nTableWrites);
            EXPECT_EQ(m_disk.Mgr()->UpdatePartTable2(), 0);
            PlatClearFaults();
            EXPECT_EQ(Mend(nMendWrites), GptMendResult::Failed);
            EXPECT_EQ(Mend(), GptMendResult::Mended);
            ExpectMendedTo(state.bNew ? m_newLayout : m_oldLayout);
        }
    }
}

TEST_F(GptMend, WhatTheCopiesSayDecidesTheMend)
{
    const uint64_t nLast = kSectors - 1;
    // The backup header pointed at another disk GUID, its CRC made again.
    auto otherDisk = [&] {
        std::vector<uint8_t> header = Sector(nLast);
        header[GPT_HDR_DISK_GUID] ^= 0xFF;
        const GptHeaderInfo info = GptDecodeHeader(header.data());
        GptRetargetHeader(header.data(), info.nMyLba, info.nAlternateLba, info.nEntryLba, info.nArrayCrc);
        PutSectors(nLast, header);
    };
    const struct Case {
        const char* pszName;
        std::function<void()> damage;
        GptMendPlan plan;
        std::string strOptions;
    } kCases[] = {
        {"whole", [] {}, GptMendPlan::Whole, ""},
        {"a byte of the primary array", [&] { InvertByte(m_disk.Path(), 1024 + 60); }, GptMendPlan::PrimaryFromBackup,
         ""},
        {"a byte of the backup array", [&] { InvertByte(m_disk.Path(), (nLast - 32) * 512 + 60); },
         GptMendPlan::BackupFromPrimary, ""},
        // The system's order: its primary array is in, its header not yet.
        {"the primary header still names the old array", [&] { OldSectorsOverNew(1, 1); },
         GptMendPlan::PrimaryFromBackup, ""},
        {"the backup still holds the old table", [&] { OldSectorsOverNew(nLast - 32, 33); },
         GptMendPlan::BackupFromPrimary, ""},
        {"a damaged primary header", [&] { InvertByte(m_disk.Path(), 512 + 60); }, GptMendPlan::Left, ""},
        {"both arrays damaged",
         [&] {
             InvertByte(m_disk.Path(), 1024 + 60);
             InvertByte(m_disk.Path(), (nLast - 32) * 512 + 60);
         },
         GptMendPlan::Left, ""},
        {"a backup of another disk",
         [&] {
             otherDisk();
             InvertByte(m_disk.Path(), (nLast - 32) * 512 + 60);
         },
         GptMendPlan::Left, ""},
        {"no backup", [&] { PutSectors(nLast, std::vector<uint8_t>(512, 0)); }, GptMendPlan::Left, ""},
        {"a write-protected disk", [&] { InvertByte(m_disk.Path(), 1024 + 60); }, GptMendPlan::PrimaryFromBackup,
         "readonly=1"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pszName);
        m_new.Restore(m_disk.Path());
        c.damage();
        SparseSnapshot before;
        before.Take(m_disk.Path());
        m_disk.Load(512, kSectors, [&](const std::filesystem::path&) { before.Restore(m_disk.Path()); },
                    c.strOptions, false);
        const uint64_t nTotal = kSectors;
        const GptDiskCopy primary = ReadGptCopy(m_disk.Disk(), 1, nTotal);
        const GptDiskCopy backup = ReadGptCopy(m_disk.Disk(), GptBackupLba(primary, nTotal), nTotal);
        std::string strWhy;
        EXPECT_EQ(PlanGptMend(primary, backup, &strWhy), c.plan) << strWhy;
        EXPECT_EQ(GptCopiesFault(m_disk.Disk()).empty(), c.plan == GptMendPlan::Whole);
        PlatClearFaults();
        const GptMendResult mend = MendCutGpt(m_disk.Disk());
        if (c.plan == GptMendPlan::Whole || c.plan == GptMendPlan::Left || !c.strOptions.empty()) {
            EXPECT_EQ(mend, c.plan == GptMendPlan::Whole ? GptMendResult::Whole : GptMendResult::Left);
            EXPECT_EQ(PlatGetWriteCount(0), 0u) << "nothing is written";
            EXPECT_TRUE(before.SameAs(m_disk.Path()));
        } else {
            EXPECT_EQ(mend, GptMendResult::Mended);
            EXPECT_EQ(m_log.Count("as a cut table write leaves it"), 1u);
            ExpectMendedTo(m_newLayout);
        }
        m_log.Clear();
        m_disk.Load(512, kSectors, [&](const std::filesystem::path&) { m_new.Restore(m_disk.Path()); });
    }
}

}  // namespace

// The start mends every disk it reads: three GPT disks made by sgdisk, the
// first and the last with a backup array a cut table write left out of step.
TEST(GptMendAtStart, EveryDiskIsMendedAndJudgedWhole)
{
    if (RunTool("command -v sgdisk").nExit != 0) {
        ZX_SKIP_WITHOUT_TOOL() << "no sgdisk";
    }
    TempDir dir;
    constexpr uint64_t kDiskSectors = 131072;  // 64 MiB
    std::vector<std::filesystem::path> vecImages;
    std::wstring strList;
    for (int i = 0; i < 3; ++i) {
        const std::filesystem::path img = dir / ("d" + std::to_string(i) + ".img");
        const std::string strImg = ShellQuote(img.string());
        ASSERT_EQ(RunTool("truncate -s 64M " + strImg + " && sgdisk -n 1:2048:+16M " + strImg).nExit, 0);
        vecImages.push_back(img);
        strList += (i ? L";" : L"") + DiskEntry(img);
    }
    for (size_t i : {size_t{0}, size_t{2}})
        InvertByte(vecImages[i], (kDiskSectors - 1 - 32) * 512 + 60);
    ImageDiskList list(strList);
    EXPECT_EQ(MendCutGptTables(), 2);
    for (const std::filesystem::path& img : vecImages) {
        SCOPED_TRACE(img.filename().string());
        // sgdisk finds nothing wrong and reads the table it made (a disk
        // without a GPT would pass its check too).
        const std::string strOut = RunTool("sgdisk -v -p " + ShellQuote(img.string())).strOut;
        EXPECT_NE(strOut.find("No problems found"), std::string::npos) << strOut;
        EXPECT_EQ(strOut.find("Creating new GPT entries"), std::string::npos) << strOut;
        EXPECT_NE(strOut.find("   1            2048           34815"), std::string::npos) << strOut;
    }
}

// The start's quick look at each disk vouches for a disk only where the full
// read finds nothing to mend: every damage a cut or anything else leaves in
// either copy sends the start the whole way.
TEST(GptMendAtStart, QuickLookVouchesOnlyForWholeTables)
{
    if (RunTool("command -v sgdisk").nExit != 0) {
        ZX_SKIP_WITHOUT_TOOL() << "no sgdisk";
    }
    constexpr uint64_t kDiskSectors = 131072;  // 64 MiB
    constexpr uint64_t kBackupHeader = kDiskSectors - 1;
    constexpr uint64_t kBackupArray = kDiskSectors - 33;
    // The tables are made once (sgdisk and sfdisk wait for the system after
    // each write); every case starts from a copy.
    TempDir dir;
    const std::filesystem::path gpt = dir / "gpt.img", mbr = dir / "mbr.img", blank = dir / "blank.img";
    ASSERT_EQ(RunTool("truncate -s 64M " + ShellQuote(gpt.string()) + " " + ShellQuote(mbr.string()) + " " +
                      ShellQuote(blank.string()) + " && sgdisk -n 1:2048:+16M " + ShellQuote(gpt.string()) +
                      " && echo 'start=2048, size=32768, type=c' | sfdisk -q " + ShellQuote(mbr.string()))
                  .nExit,
              0);
    struct Case {
        const char* pszWhat;
        const std::filesystem::path* pFrom;
        const char* pszAfter;  // a shell step on the copy ($I), or nullptr
        int64_t nFlip;         // a byte inverted afterwards, -1 for none
        GptQuickLook look;
    };
    const Case cases[] = {
        {"whole GPT", &gpt, nullptr, -1, GptQuickLook::Whole},
        {"MBR disk", &mbr, nullptr, -1, GptQuickLook::NoGpt},
        {"blank disk", &blank, nullptr, -1, GptQuickLook::NoGpt},
        {"backup array", &gpt, nullptr, static_cast<int64_t>(kBackupArray * 512 + 60), GptQuickLook::Unsure},
        {"primary array", &gpt, nullptr, 2 * 512 + 60, GptQuickLook::Unsure},
        {"backup header", &gpt, nullptr, static_cast<int64_t>(kBackupHeader * 512 + 40), GptQuickLook::Unsure},
        {"primary header", &gpt, nullptr, 512 + 40, GptQuickLook::Unsure},
        {"last byte of the array", &gpt, nullptr, 2 * 512 + 128 * 128 - 1, GptQuickLook::Unsure},
        {"protective entry, no GPT", &gpt,
         "dd if=/dev/zero of=$I bs=512 seek=1 count=33 conv=notrunc status=none && "
         "dd if=/dev/zero of=$I bs=512 seek=131039 count=33 conv=notrunc status=none",
         -1, GptQuickLook::Unsure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const std::filesystem::path img = dir / "d.img";
        std::filesystem::copy_file(*c.pFrom, img, std::filesystem::copy_options::overwrite_existing);
        if (c.pszAfter) {
            std::string strAfter = c.pszAfter;
            for (size_t n; (n = strAfter.find("$I")) != std::string::npos;)
                strAfter.replace(n, 2, ShellQuote(img.string()));
            ASSERT_EQ(RunTool(strAfter).nExit, 0);
        }
        if (c.nFlip >= 0)
            InvertByte(img, static_cast<uint64_t>(c.nFlip));
        ImageDiskList list(DiskEntry(img));
        EXPECT_EQ(GptLookQuickly(0), c.look);
        EXPECT_EQ(GptLookQuickly(1), GptQuickLook::NoDisk);
        // What the full read of the same disk finds.
        std::unique_ptr<IDiskMgr> pDisks(CreateObjectDiskMgr());
        ASSERT_TRUE(pDisks && pDisks->InitDiskManager());
        const std::string strFault = GptCopiesFault(pDisks->GetDisk(0));
        if (c.look != GptQuickLook::Unsure)
            EXPECT_EQ(strFault, "");
        else
            EXPECT_NE(strFault, "") << "the damage is one the full read sees";
    }
}

// The restore writer on copies of disks whose tables were wiped after mkfs
// made their volumes (tests/fixtures/gen-lostpart.sh): a full search, every
// find written back, then sfdisk gives the starts and sizes of the table
// before it was wiped, and each volume passes its own checker (fsck.fat,
// ntfsfix, e2fsck, fsck.exfat). An NTFS volume that lost its first sector
// gets it back from its checked backup; a backup that is no boot sector of
// the find is never written.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "lostpart/lostpart.h"
#include "platform/clock.h"
#include "testenv.h"
#include "toolrun.h"
#include "uimodel/recoverwrite.h"

namespace {

std::vector<LostPartInfo>* g_pFinds = nullptr;

void Collect(ScanProgressInfo* p)
{
    if (p->pFound)
        g_pFinds->push_back(*p->pFound);
}

std::vector<LostPartInfo> SearchDisk0(int nMode)
{
    std::vector<LostPartInfo> finds;
    g_pFinds = &finds;
    ScanDiskNode* pList = InitDiskList(0);
    ScanDiskInfo* pDisk = FindScanDisk(pList, 0);
    if (pDisk)
        DeletePartList(SearchLosePartition(pDisk, 0, pDisk->ullTotalBytes / 512, nMode, Collect, nullptr));
    DeleteDiskList(pList);
    g_pFinds = nullptr;
    return finds;
}

struct Entry {
    uint64_t nStart = 0;
    uint64_t nSize = 0;
    std::string strType;
};

// start, size and type of every entry of `sfdisk -d`.
std::vector<Entry> Entries(const std::string& strDump)
{
    std::vector<Entry> out;
    std::istringstream in(strDump);
    std::string line;
    while (std::getline(in, line)) {
        const size_t s = line.find("start=");
        if (s == std::string::npos)
            continue;
        Entry e;
        e.nStart = std::stoull(line.substr(s + 6));
        e.nSize = std::stoull(line.substr(line.find("size=") + 5));
        const size_t t = line.find("type=");
        e.strType = line.substr(t + 5, line.find_first_of(", ", t + 5) - t - 5);
        out.push_back(e);
    }
    return out;
}

const std::map<std::string, std::string> kCheckers = {
    {"fat12", "fsck.fat -n"}, {"fat16", "fsck.fat -n"}, {"fat32", "fsck.fat -n"},
    {"ntfs", "ntfsfix -n"},   {"exfat", "fsck.exfat -n"}, {"ext2", "e2fsck -fn"},
    {"ext3", "e2fsck -fn"},   {"ext4", "e2fsck -fn"}};

class RecoverWrite : public testing::Test {
protected:
    // Copies the fixture and reads it as disk 0.
    void Open(const std::string& strImage)
    {
        m_path = m_dir / strImage;
        ASSERT_TRUE(zxtest::CopyBytes(zxtest::FixturePath(strImage).string(), 0, m_path.string(), 0, 0,
                                      zxtest::CopyTo::Fresh));
        m_pDisks = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(m_path));
        m_pMgr.reset(CreateObjectMgr());
        ASSERT_EQ(m_pMgr->InitManager(), 1);
    }
    void TearDown() override
    {
        m_pMgr.reset();
        m_pDisks.reset();
    }
    // Every volume of the fixture list on the image passes its checker.
    void JudgeVolumes(const std::string& strImage)
    {
        for (const auto& r : zxtest::FixtureRows("lost-fixtures.txt", 5)) {
            if (r[0] != strImage || !kCheckers.count(r[3]))
                continue;
            const zxtest::ToolResult t =
                zxtest::RunToolOnSlice(kCheckers.at(r[3]), m_path.string(), std::stoull(r[1]), std::stoull(r[2]));
            EXPECT_EQ(t.nExit, 0) << strImage << " " << r[3] << ": " << t.strOut;
        }
    }

    zxtest::TempDir m_dir;
    std::filesystem::path m_path;
    std::unique_ptr<zxtest::ImageDiskList> m_pDisks;
    std::unique_ptr<IManager> m_pMgr;
};

} // namespace

TEST_F(RecoverWrite, EveryFindBackWithItsStartSizeAndType)
{
    struct Case {
        const char* pszImage;
        std::map<uint64_t, std::string> types;     // the type each start gets (sfdisk's text)
    } cases[] = {
        {"lost-mbr.img", {{2048, "6"}, {67584, "7"}, {198656, "b"}, {280576, "83"}}},
        // On GPT a Linux volume takes a Linux type, every other one basic data.
        {"lost-gpt.img",
         {{2048, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"},
          {67584, "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F"},
          {100352, "0FC63DAF-8483-4772-8E79-3D69D8477DE4"},
          {133120, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"},
          {149504, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"}}},
        {"lost-noboot.img", {{2048, "7"}, {133120, "83"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszImage);
        Open(c.pszImage);
        const std::vector<LostPartInfo> finds = SearchDisk0(1);
        ASSERT_FALSE(finds.empty());
        std::vector<int64_t> asked;
        const uim::RecoverWriteResult res =
            uim::WriteRecoveredParts(m_pMgr->GetLast(), 0, finds, [&](int64_t n) { asked.push_back(n); return true; });
        ASSERT_TRUE(res.bOk) << std::string(res.strError.begin(), res.strError.end());
        const std::string strWas = zxtest::ReadWholeFile(zxtest::FixturePath(std::string(c.pszImage) + ".sfdisk"));
        const zxtest::ToolResult now = zxtest::RunTool("sfdisk -d " + zxtest::ShellQuote(m_path.string()));
        ASSERT_EQ(now.nExit, 0) << now.strOut;
        const std::vector<Entry> before = Entries(strWas), after = Entries(now.strOut);
        ASSERT_EQ(after.size(), before.size()) << now.strOut;
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(after[i].nStart, before[i].nStart) << now.strOut;
            EXPECT_EQ(after[i].nSize, before[i].nSize) << now.strOut;
            if (c.types.count(after[i].nStart)) {
                EXPECT_EQ(after[i].strType, c.types.at(after[i].nStart)) << now.strOut;
            }
        }
        if (std::string(c.pszImage) == "lost-gpt.img") {
            EXPECT_EQ(zxtest::RunTool("sgdisk -v " + zxtest::ShellQuote(m_path.string())).nExit, 0);
            EXPECT_TRUE(asked.empty());     // a GPT disk has no active partition
        } else {
            // No partition looks like a Windows: the first primary, once asked.
            EXPECT_EQ(asked, std::vector<int64_t>{2048});
            EXPECT_EQ(res.nMadeActive, 2048);
            const size_t nLine = now.strOut.find("start=        2048,");
            ASSERT_NE(nLine, std::string::npos) << now.strOut;
            EXPECT_NE(now.strOut.substr(nLine, now.strOut.find('\n', nLine) - nLine).find(", bootable"),
                      std::string::npos)
                << now.strOut;
        }
        // Only the volume without its first sector took its backup.
        const std::vector<int64_t> restored = std::string(c.pszImage) == "lost-noboot.img" ? std::vector<int64_t>{2048}
                                                                                            : std::vector<int64_t>{};
        EXPECT_EQ(res.vecBootRestored, restored);
        JudgeVolumes(c.pszImage);
        TearDown();
    }
}

TEST_F(RecoverWrite, ABackupThatIsNoBootSectorOfTheFindIsNeverWritten)
{
    Open("lost-noboot.img");
    std::vector<LostPartInfo> finds = SearchDisk0(1);
    ASSERT_FALSE(finds.empty());
    LostPartInfo* pNtfs = nullptr;
    for (LostPartInfo& f : finds)
        if (f.nFsKind == LPK_NTFS)
            pNtfs = &f;
    ASSERT_NE(pNtfs, nullptr);
    // The copy named is the ext3 volume's first sector: no NTFS boot sector.
    pNtfs->ullBackupBoot = 133120ull * 512;
    const std::vector<uint8_t> first = zxtest::ReadAt(m_path, 2048ull * 512, 512);
    const uim::RecoverWriteResult res = uim::WriteRecoveredParts(m_pMgr->GetLast(), 0, finds, [](int64_t) { return false; });
    EXPECT_TRUE(res.bOk);
    EXPECT_TRUE(res.vecBootRestored.empty());
    EXPECT_EQ(zxtest::ReadAt(m_path, 2048ull * 512, 512), first);
    EXPECT_EQ(res.nMadeActive, -1);     // refused when asked
}

TEST_F(RecoverWrite, AFailedTableWriteIsSaid)
{
    Open("lost-mbr.img");
    const std::vector<LostPartInfo> finds = SearchDisk0(0);
    // No disk 5 in the layout.
    const uim::RecoverWriteResult res = uim::WriteRecoveredParts(m_pMgr->GetLast(), 5, finds, nullptr);
    EXPECT_FALSE(res.bOk);
}

namespace {

struct FakeVolumes : uim::IRecoverVolumes {
    int nGuidAfter = 1000;      // looks before the volume appears
    bool bAllocOk = true;
    int nLooks = 0, nAllocs = 0;
    wchar_t chLetter = L'*';
    std::vector<std::string> calls;
    bool GetVolumeGuid(uint32_t, int64_t) override { return ++nLooks > nGuidAfter; }
    bool AllocVolumeGuid(uint32_t, int64_t) override
    {
        ++nAllocs;
        return bAllocOk;
    }
    wchar_t GetDriveLetter(uint32_t, int64_t) override { return chLetter; }
    void RemoveLetter(wchar_t c) override { calls.push_back(std::string("remove ") + static_cast<char>(c)); }
    void MountAtLetter(wchar_t c, uint32_t, int64_t) override
    {
        calls.push_back(std::string("mount ") + static_cast<char>(c));
    }
};

} // namespace

TEST(RecoverLetters, WaitsForTheVolumeWithinItsLimits)
{
    CManualClock clock;
    IPlatClock* pOld = PlatSetClock(&clock);
    std::atomic<int> bStop{0};
    struct Case {
        const char* pszName;
        int nGuidAfter;
        bool bAllocOk;
        bool bRemovable;
        wchar_t chHas;
        bool bDone;
        int nLooks;
        std::vector<std::string> calls;
    } cases[] = {
        {"appears at once", 0, true, false, L'*', true, 1, {"mount G"}},
        {"appears on the third look, had a letter", 2, true, false, L'K', true, 3, {"remove K", "mount G"}},
        {"never appears: 20 looks", 1000, true, false, L'*', false, 20, {}},
        {"removable: given up after the fourth", 1000, true, true, L'*', true, 4, {}},
        {"already there", 0, true, false, L'G', true, 1, {}},
    };
    for (const Case& c : cases) {
        FakeVolumes v;
        v.nGuidAfter = c.nGuidAfter;
        v.bAllocOk = c.bAllocOk;
        v.chLetter = c.chHas;
        const uint64_t nStart = PlatGetTickCount64();
        EXPECT_EQ(uim::AssignRecoveredLetter(v, L'G', 0, 2048, c.bRemovable, bStop), c.bDone) << c.pszName;
        EXPECT_EQ(v.nLooks, c.nLooks) << c.pszName;
        EXPECT_EQ(v.calls, c.calls) << c.pszName;
        EXPECT_EQ(PlatGetTickCount64() - nStart, 300u * static_cast<uint64_t>(c.nLooks)) << c.pszName;
    }
    // A stop ends it before anything.
    FakeVolumes v;
    bStop = 1;
    EXPECT_FALSE(uim::AssignRecoveredLetter(v, L'G', 0, 2048, false, bStop));
    EXPECT_EQ(v.nLooks, 0);
    PlatSetClock(pOld);
}

// Delete and wipe requests as the dialogs queue them, run through the
// operation object's Execute on an image disk and judged on the host:
// sfdisk reads the table, the wiped sectors read back as zeros, and the
// partition no request names keeps every byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/ops/optimpl.h"
#include "engine/report/progress.h"
#include "keylang.h"
#include "platform/clock.h"
#include "testenv.h"
#include "toolrun.h"
#include "uimodel/wipeplan.h"

using namespace uim;

namespace {

constexpr uint64_t kExecP1 = 2048;
constexpr uint64_t kExecP2 = 43008;
constexpr uint64_t kExecLen = 40960;

std::vector<uint8_t> ReadRange(const std::filesystem::path& path, uint64_t nSector, uint64_t nCount)
{
    std::ifstream f(path, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(nSector * 512));
    std::vector<uint8_t> v(nCount * 512);
    f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size()));
    return v;
}

void FillRange(const std::filesystem::path& path, uint64_t nSector, uint64_t nCount, uint8_t nSeed)
{
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(nSector * 512));
    std::vector<uint8_t> v(nCount * 512);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<uint8_t>(nSeed + i * 7 + (i >> 9));
    f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
}

// sha256 of sectors [nSector, nSector + nCount) of the image as sha256sum
// reads them, or with bZeros of that many sectors of zeros.
std::string RangeHash(const std::filesystem::path& path, uint64_t nSector, uint64_t nCount, bool bZeros = false)
{
    const std::string strSource =
        bZeros ? "head -c " + std::to_string(nCount * 512) + " /dev/zero"
               : "dd if=" + zxtest::ShellQuote(path.string()) + " bs=512 skip=" + std::to_string(nSector) +
                     " count=" + std::to_string(nCount) + " status=none";
    return zxtest::RunTool(strSource + " | sha256sum | cut -d' ' -f1", false).strOut;
}

class PendingExec : public testing::Test {
protected:
    void SetUp() override { MakeDisk(); }
    void MakeDisk()
    {
        m_pMgr.reset();
        m_pList.reset();
        m_list = CPendingOpList();
        m_path = m_dir.Path() / "d0.img";
        std::filesystem::remove(m_path);
        zxtest::MakeImage(m_path, 512, 131072);
        FillRange(m_path, kExecP1, kExecLen, 0x31);
        FillRange(m_path, kExecP2, kExecLen, 0x77);
        zxtest::WriteSector(m_path, 512, 0,
                            zxtest::MakeMbrSector(512, {{0, 0x0C, uint32_t(kExecP1), uint32_t(kExecLen)},
                                                        {0, 0x83, uint32_t(kExecP2), uint32_t(kExecLen)}},
                                                  true, 0x5252));
        m_pList = std::make_unique<zxtest::ImageDiskList>(zxtest::DiskEntry(m_path));
        m_pMgr.reset(CreateObjectMgr());
        ASSERT_EQ(m_pMgr->InitManager(), 1);
        ASSERT_EQ(m_op.Init(m_pMgr.get()), 1);
    }
    int QueueAndRun(const WipeChoice& c)
    {
        const WipePlan plan = PlanWipe(c, ReadWipeFacts(m_pMgr->GetLast()->GetDisk(0), c, false));
        if (RunWipePlan(m_op, m_list, plan) != 1)
            return -1;
        CProgress progress;
        return m_op.Execute(&progress);
    }
    std::string Table()
    {
        return zxtest::RunTool("sfdisk -d " + zxtest::ShellQuote(m_path.string()) + " | grep '^/' | sed 's|^.*:|:|'")
            .strOut;
    }

    CManualClock m_clock;
    CScopedClock m_scoped{&m_clock};
    KeyLang m_lang;
    zxtest::LogCapture m_log;
    zxtest::TempDir m_dir;
    std::filesystem::path m_path;
    std::unique_ptr<zxtest::ImageDiskList> m_pList;
    COperation m_op;
    ManagerPtr m_pMgr;
    CPendingOpList m_list;
};


TEST_F(PendingExec, WipeThenDeleteZeroesThePartitionAndLeavesTheOther)
{
    const std::vector<uint8_t> other = ReadRange(m_path, kExecP2, kExecLen);
    WipeChoice c;
    c.dialog = WipeDialog::Delete;
    c.nStart = kExecP1;
    c.bWipe = true;
    c.nMethodRadio = 0;  // zeros
    ASSERT_EQ(QueueAndRun(c), 1);
    EXPECT_EQ(Table(), ": start=       43008, size=       40960, type=83\n");
    const std::vector<uint8_t> wiped = ReadRange(m_path, kExecP1, kExecLen);
    EXPECT_EQ(std::count(wiped.begin(), wiped.end(), 0), static_cast<std::ptrdiff_t>(wiped.size()));
    EXPECT_TRUE(ReadRange(m_path, kExecP2, kExecLen) == other);
}

TEST_F(PendingExec, DeleteOnlyKeepsTheDataAndDeleteAllEmptiesTheTable)
{
    const std::vector<uint8_t> first = ReadRange(m_path, kExecP1, kExecLen);
    const std::vector<uint8_t> other = ReadRange(m_path, kExecP2, kExecLen);
    WipeChoice c;
    c.dialog = WipeDialog::Delete;
    c.nStart = kExecP2;
    ASSERT_EQ(QueueAndRun(c), 1);
    EXPECT_EQ(Table(), ": start=        2048, size=       40960, type=c\n");
    EXPECT_TRUE(ReadRange(m_path, kExecP2, kExecLen) == other);
    EXPECT_TRUE(ReadRange(m_path, kExecP1, kExecLen) == first);

    // Delete all, reading the disk again first as the program does after a run.
    m_pMgr.reset(CreateObjectMgr());
    ASSERT_EQ(m_pMgr->InitManager(), 1);
    ASSERT_EQ(m_op.Init(m_pMgr.get()), 1);
    c = WipeChoice{};
    c.dialog = WipeDialog::Delete;
    c.bWholeDisk = true;
    ASSERT_EQ(QueueAndRun(c), 1);
    EXPECT_EQ(Table(), "");
    EXPECT_EQ(zxtest::RunTool("sfdisk -d " + zxtest::ShellQuote(m_path.string()) + " | grep '^label:'").strOut,
              "label: dos\n");
    EXPECT_TRUE(ReadRange(m_path, kExecP1, kExecLen) == first);
}

TEST_F(PendingExec, WipedFreeSpaceReadsZeroAndTheTableStays)
{
    // Free space after the partitions, filled first so that the wipe shows.
    FillRange(m_path, kExecP2 + kExecLen, 2048, 0x55);
    const std::string strBefore = Table();
    const std::vector<uint8_t> first = ReadRange(m_path, kExecP1, kExecLen);
    WipeChoice c;
    c.dialog = WipeDialog::Wipe;
    c.nStart = kExecP2 + kExecLen;
    c.bUnallocated = true;
    ASSERT_EQ(QueueAndRun(c), 1);
    EXPECT_EQ(Table(), strBefore);
    const std::vector<uint8_t> wiped = ReadRange(m_path, kExecP2 + kExecLen, 2048);
    EXPECT_EQ(std::count(wiped.begin(), wiped.end(), 0), static_cast<std::ptrdiff_t>(wiped.size()));
    EXPECT_TRUE(ReadRange(m_path, kExecP1, kExecLen) == first);
}

TEST_F(PendingExec, OlderWipeDialogsQueueZeroWipesThatRun)
{
    struct Case {
        const char* pszName;
        WipeDialog dialog;
        uint64_t nStart;      // 0: the whole disk
        int nPasses;
        const char* pszTable; // sfdisk's rows after the run (a zeroed disk has no table to read)
    };
    const Case cases[] = {
        {"a partition's data", WipeDialog::OldWipeData, kExecP1, 2,
         ": start=        2048, size=       40960, type=c\n: start=       43008, size=       40960, type=83\n"},
        {"a partition", WipeDialog::OldWipeDisk, kExecP1, 1, ": start=       43008, size=       40960, type=83\n"},
        {"the disk", WipeDialog::OldWipeDisk, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        MakeDisk();
        const std::string strOther = RangeHash(m_path, kExecP2, kExecLen);
        ASSERT_NE(strOther, RangeHash(m_path, 0, kExecLen, true));
        WipeChoice choice;
        choice.dialog = c.dialog;
        choice.nStart = static_cast<int64_t>(c.nStart);
        choice.bWholeDisk = c.nStart == 0;
        choice.nOldPasses = c.nPasses;
        ASSERT_EQ(QueueAndRun(choice), 1);
        if (c.pszTable) {
            EXPECT_EQ(Table(), c.pszTable);
        }
        if (c.nStart == 0) {
            EXPECT_EQ(RangeHash(m_path, 0, 131072), RangeHash(m_path, 0, 131072, true));
            continue;
        }
        EXPECT_EQ(RangeHash(m_path, kExecP1, kExecLen), RangeHash(m_path, 0, kExecLen, true));
        EXPECT_EQ(RangeHash(m_path, kExecP2, kExecLen), strOther);
    }
}

}  // namespace

// The target routines on a USB image disk: the partition found by its letter,
// formatted in place as the one active NTFS partition with our boot code, and
// sector 0 given our MBR program; judged by ntfs-3g's tools and sfdisk.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/report/progress.h"
#include "engine/table/mbrcode.h"
#include "ondisk/mbrformat.h"
#include "platform/image/imagesystem.h"
#include "services/wtg/wtgtarget.h"
#include "testenv.h"
#include "toolrun.h"
#include "toolskip.h"

namespace fs = std::filesystem;
using zxtest::RunTool;
using zxtest::ShellQuote;

namespace {

class Recorder : public IWtgReport {
public:
    void SetStatus(const std::wstring&, const std::wstring&) override {}
    void SetBar(int) override {}
    void Log(const std::string& str) override { strText += str + "\n"; }
    std::string strText;
};

constexpr uint32_t kFirst = 2048, kFirstCount = 61440;     // 30 MiB: the target
constexpr uint32_t kSecond = 65536, kSecondCount = 40960;  // active before, untouched after
constexpr uint64_t kDiskSectors = 131072;

class WtgTargetImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* pszTool : {"ntfsfix", "ntfsinfo", "sfdisk"}) {
            if (RunTool(std::string("command -v ") + pszTool).nExit != 0)
                ZX_SKIP_WITHOUT_TOOL() << pszTool << " judges the target";
        }
        img = dir / "usb.img";
        zxtest::MakeImage(img, 512, kDiskSectors);
        zxtest::WriteSector(img, 512, 0,
                            zxtest::MakeMbrSector(512, {{0, 0x0C, kFirst, kFirstCount}, {0x80, 0x07, kSecond, kSecondCount}},
                                                  true, 0x12345678));
        // Something the second partition holds, which must stay.
        zxtest::WriteAt(img, uint64_t(kSecond) * 512 + 4096, "keep me", 7);
        before = zxtest::ReadAt(img, 0, 512);
    }
    void TearDown() override { PlatSetImageLetters(nullptr); }

    // Loads the disk (on the bus named) with the first partition at letter E.
    void Load(const char* pszBus)
    {
        pMgr.reset();
        disks.reset();
        PlatSetImageLetters(L"E=disk:0:part:1");
        disks = std::make_unique<zxtest::ImageDiskList>(
            zxtest::DiskEntry(img, std::string("removable=1&product=Stick&bus=") + pszBus));
        pMgr.reset(CreateObjectMgr());
        ASSERT_EQ(pMgr->InitManager(), 1);
    }
    std::string Sfdisk() const { return RunTool("sfdisk -d " + ShellQuote(img.string())).strOut; }

    zxtest::TempDir dir;
    fs::path img;
    std::vector<uint8_t> before;
    zxtest::LogCapture engineLog;
    std::unique_ptr<zxtest::ImageDiskList> disks;
    ManagerPtr pMgr;
    Recorder log;
};

TEST_F(WtgTargetImage, PreparedTargetIsTheActiveNtfsPartitionWithOurBootCode)
{
    Load("usb");
    WtgTarget target;
    // A letter is the same volume in either case.
    ASSERT_TRUE(FindTargetPartition(pMgr.get(), L'e', &target, &log)) << log.strText;
    EXPECT_TRUE(target.bRemovable);
    EXPECT_EQ(target.pPart->GetStartSector(), kFirst);

    std::unique_ptr<IProgress> prg(CreateObjectPrg());
    std::atomic<bool> abort{false};
    ASSERT_EQ(PrepareTargetPartition(target, prg.get(), &abort, &log), 0) << log.strText;
    disks.reset();

    // The table: the same two entries, the target now NTFS and the only active one.
    const std::string strTable = Sfdisk();
    EXPECT_NE(strTable.find("start=        2048, size=       61440, type=7, bootable"), std::string::npos) << strTable;
    EXPECT_NE(strTable.find("start=       65536, size=       40960, type=7\n"), std::string::npos) << strTable;
    EXPECT_NE(strTable.find("label-id: 0x12345678"), std::string::npos) << strTable;
    EXPECT_EQ(RunTool("sfdisk -V " + ShellQuote(img.string())).nExit, 0);

    // The volume: consistent, 4 KiB clusters, and our code from byte 84 to 8191.
    const zxtest::ToolResult judge = zxtest::RunToolOnSlice("ntfsfix -n", img.string(), kFirst, kFirstCount);
    EXPECT_EQ(judge.nExit, 0) << judge.strOut;
    const zxtest::ToolResult info = zxtest::RunToolOnSlice("ntfsinfo -m", img.string(), kFirst, kFirstCount);
    EXPECT_EQ(info.nExit, 0) << info.strOut;
    EXPECT_NE(info.strOut.find("Cluster Size: 4096\n"), std::string::npos) << info.strOut;
    const std::vector<uint8_t> area = zxtest::ReadAt(img, uint64_t(kFirst) * 512, kWtgBootCodeBytes);
    std::vector<uint8_t> ours(kWtgBootCodeBytes);
    WtgVolumeBootCode(ours.data());
    EXPECT_TRUE(std::equal(area.begin() + 84, area.end(), ours.begin() + 84));
    EXPECT_EQ(std::string(area.begin() + 3, area.begin() + 11), "NTFS    ");
    // The other partition's data stayed.
    EXPECT_EQ(zxtest::ReadAt(img, uint64_t(kSecond) * 512 + 4096, 7), std::vector<uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
}

TEST_F(WtgTargetImage, MbrProgramReplacesTheCodeOnly)
{
    Load("usb");
    ASSERT_TRUE(ReBulidMbr(0, &log)) << log.strText;
    disks.reset();
    const std::vector<uint8_t> after = zxtest::ReadAt(img, 0, 512);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + MBR_CODE_BYTES, GetMbrBootCode(kWtgMbrVariant)));
    EXPECT_TRUE(std::equal(after.begin() + MBR_CODE_BYTES, after.end(), before.begin() + MBR_CODE_BYTES))
        << "signature and table stay";
    const zxtest::ToolResult sf = RunTool("sfdisk -d " + ShellQuote(img.string()));
    EXPECT_NE(sf.strOut.find("start=        2048, size=       61440, type=c"), std::string::npos) << sf.strOut;
}

// What is not a target is not touched: another bus, a letter on no USB disk,
// an abort before the start, a volume that is not NTFS.
TEST_F(WtgTargetImage, RefusalsLeaveTheDiskAsItWas)
{
    Load("sata");
    WtgTarget target;
    EXPECT_FALSE(FindTargetPartition(pMgr.get(), L'E', &target, &log));
    EXPECT_NE(log.strText.find("FindPart:E"), std::string::npos) << log.strText;
    EXPECT_EQ(target.pPart, nullptr);
    EXPECT_FALSE(FindTargetPartition(nullptr, L'E', &target, &log));
    EXPECT_NE(log.strText.find("GetManager faild"), std::string::npos);

    Load("usb");
    log.strText.clear();
    EXPECT_FALSE(FindTargetPartition(pMgr.get(), L'F', &target, &log));
    EXPECT_NE(log.strText.find("EnumPart:E"), std::string::npos) << log.strText;
    ASSERT_TRUE(FindTargetPartition(pMgr.get(), L'E', &target, &log));
    std::unique_ptr<IProgress> prg(CreateObjectPrg());
    std::atomic<bool> abort{true};
    EXPECT_EQ(PrepareTargetPartition(target, prg.get(), &abort, &log), -1);
    EXPECT_FALSE(WriteVolumeBootCode(0, kFirst, kFirstCount, &log)) << "the volume is no NTFS";
    disks.reset();
    EXPECT_EQ(zxtest::ReadAt(img, 0, 512), before);
    EXPECT_EQ(zxtest::ReadAt(img, uint64_t(kFirst) * 512, 8192), std::vector<uint8_t>(8192, 0));
}

} // namespace

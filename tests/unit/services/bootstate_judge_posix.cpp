// A blank disk given a signature before a restart, read by sfdisk: an MBR
// disk with that identifier and no partitions.
#include <gtest/gtest.h>

#include <cstdio>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "services/bootstate.h"
#include "testenv.h"
#include "toolrun.h"

// Writes a signature to a blank disk image through the engine and has sfdisk dump the result, so
// an independent program judges the sector. The dump must name a dos label and the returned
// signature, and may list no partition, which would show as "start=".
TEST(BootStateJudged, SfdiskReadsTheSignedBlankDiskAsAnEmptyMbrDisk)
{
    zxtest::TempDir dir;
    zxtest::LogCapture log;
    const std::filesystem::path blank = dir.Path() / "blank.img";
    zxtest::MakeImage(blank, 512, 65536);
    // The fill leaves non-zero bytes in the partition table area; if they were kept, sfdisk could
    // take them for partitions.
    zxtest::WriteSector(blank, 512, 0, std::vector<uint8_t>(512, 0xCC));
    zxtest::ImageDiskList list(zxtest::DiskEntry(blank));
    ManagerPtr pMgr(CreateObjectMgr());
    ASSERT_EQ(pMgr->InitManager(), 1);
    const uint32_t nSignature = InitMbrDiskSignature(0, pMgr->GetFirst());
    ASSERT_NE(nSignature, 0u);
    const zxtest::ToolResult r = zxtest::RunTool("sfdisk -d " + zxtest::ShellQuote(blank.string()), false);
    ASSERT_EQ(r.nExit, 0) << r.strOut;
    char szId[32];
    std::snprintf(szId, sizeof(szId), "label-id: 0x%08x", nSignature);
    EXPECT_NE(r.strOut.find("label: dos"), std::string::npos) << r.strOut;
    EXPECT_NE(r.strOut.find(szId), std::string::npos) << r.strOut;
    EXPECT_EQ(r.strOut.find("start="), std::string::npos) << r.strOut;
}

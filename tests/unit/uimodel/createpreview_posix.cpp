// The create dialog's numbers against what is queued and written: for
// 512- and 4096-byte sectors, MBR and GPT, primary and logical partitions,
// aligned or not, the extent and the free space the dialog shows are the
// queued partition's and its free neighbours', and, once the queue ran,
// sfdisk reads the table entry the dialog showed.
#include <gtest/gtest.h>

#include <sstream>

#include "diskimage.h"
#include "engine/core/engine.h"
#include "engine/ops/optimpl.h"
#include "engine/report/progress.h"
#include "keylang.h"
#include "platform/clock.h"
#include "testenv.h"
#include "toolrun.h"
#include "uimodel/createplace.h"
#include "uimodel/createpreview.h"
#include "uimodel/fschoice.h"
#include "uimodel/sizebarmodel.h"

using namespace uim;

namespace {

struct PreviewCase {
    const char* pszName;
    uint32_t nSector;
    bool bGpt;
    bool bPrimary;
    int32_t nAlign;       // the alignment unit the dialog sends (0: none)
    int nFileSystem;
    int64_t nSkip;        // sectors the user moved the partition into its region
    int nPercent;         // the size the user set, in percent of the region
};

// The unformatted entry of the file-system list.
constexpr int kNoFs = 5;
// The disk: one partition at its start whose end leaves the free region on
// no boundary, the rest free. 1 GiB of 512-byte sectors, 2 GiB of 4096-byte ones.
constexpr uint64_t kDiskBytes512 = uint64_t(1) << 30;
constexpr uint64_t kDiskBytes4k = uint64_t(2) << 30;

const PreviewCase kCases[] = {
    {"Mbr512PrimaryCylinders", 512, false, true, 0, kNoFs, 0, 40},
    {"Mbr512PrimaryAligned", 512, false, true, 2048, FSys_Ntfs, 777, 35},
    {"Mbr512LogicalCylinders", 512, false, false, 0, FSys_Ntfs, 5000, 30},
    {"Mbr512LogicalAligned64", 512, false, false, 64, kNoFs, 0, 50},
    {"Mbr4kPrimaryAligned", 4096, false, true, 2048, FSys_Ntfs, 0, 45},
    {"Mbr4kPrimaryCylinders", 4096, false, true, 0, kNoFs, 300, 60},
    {"Mbr4kLogicalAligned", 4096, false, false, 2048, kNoFs, 1000, 33},
    {"Gpt512Unaligned", 512, true, true, 0, FSys_Ntfs, 3, 40},
    {"Gpt512Aligned", 512, true, true, 2048, kNoFs, 999, 100},
    {"Gpt4kAligned", 4096, true, true, 2048, FSys_Ntfs, 0, 50},
    {"Gpt4kUnaligned", 4096, true, true, 0, kNoFs, 17, 100},
};

class CreatePreviewTable : public testing::TestWithParam<PreviewCase> {
protected:
    void SetUp() override
    {
        const PreviewCase& c = GetParam();
        m_path = m_dir / "d0.img";
        const uint64_t nTotal = (c.nSector == 512 ? kDiskBytes512 : kDiskBytes4k) / c.nSector;
        zxtest::MakeImage(m_path, c.nSector, nTotal);
        // The first partition ends on an odd sector.
        const uint64_t nFirst = c.nSector == 512 ? 2048 : 256;
        const uint64_t nLen = c.nSector == 512 ? 200001 : 25001;
        if (c.bGpt) {
            zxtest::WriteGpt(m_path, c.nSector, nTotal,
                             {{"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", nFirst, nFirst + nLen - 1, "one"}},
                             "6F9C2A51-0D3E-4B7A-9C11-2E4D5F6A7B8C");
        } else {
            zxtest::WriteSector(m_path, c.nSector, 0,
                                zxtest::MakeMbrSector(c.nSector, {{0, 0x07, uint32_t(nFirst), uint32_t(nLen)}}, true,
                                                      0x5353));
        }
        m_pList = std::make_unique<zxtest::ImageDiskList>(
            zxtest::DiskEntry(m_path, c.nSector == 4096 ? "sector=4096" : ""));
        m_pMgr.reset(CreateObjectMgr());
        ASSERT_EQ(m_pMgr->InitManager(), 1);
        ASSERT_EQ(m_op.Init(m_pMgr.get()), 1);
    }

    IPartMgr* LastParts() { return m_pMgr->GetLast()->GetDisk(0)->GetPartMgr(); }

    // The free region of the disk, as the dialog opens on it.
    IPart* FreeRegion(IPartMgr* pParts)
    {
        for (IPart* p = pParts->GetFirstPart(); p; p = pParts->GetNextPart())
            if (p->GetSystemId() == 0)
                return p;
        return nullptr;
    }

    // What the user set, as the dialog builds it: the first placement in the
    // region, moved and sized by the user.
    SizeExtent Candidate()
    {
        const PreviewCase& c = GetParam();
        IPart* pFree = FreeRegion(LastParts());
        EXPECT_NE(pFree, nullptr);
        if (!pFree)
            return {};
        IDisk* pDisk = LastParts()->GetDisk();
        CreateFrame frame;
        frame.nTrack = pDisk->GetSectorsPerTrack();
        frame.nCyl = frame.nTrack * pDisk->GetTracksPerCylinder();
        frame.nMinStart = pFree->GetStartSector();
        frame.nMaxEnd = pFree->GetStartSector() + pFree->GetTotalSector() - 1;
        SizeExtent ext = CreateStartExtent(pFree->GetStartSector(), pFree->GetTotalSector(), c.bPrimary,
                                           c.nFileSystem, frame, !c.bGpt && c.nSector == 512);
        const int64_t nDiff = ext.nEntrySectors - ext.nFsSectors;
        ext.nStart += c.nSkip;
        ext.nFsSectors = std::min(ext.nFsSectors - c.nSkip, ext.nFsSectors * c.nPercent / 100);
        ext.nEntrySectors = ext.nFsSectors + nDiff;
        return ext;
    }

    // The table entry that starts at nStart as the host's tools read it, as
    // "start size": sfdisk -d on 512-byte sectors; this sfdisk knows no
    // other sector size, so fdisk, told the size, reads the 4096-byte disks.
    std::string TableEntry(int64_t nStart)
    {
        const PreviewCase& c = GetParam();
        const std::string strImage = zxtest::ShellQuote(m_path.string());
        const std::string strCmd =
            c.nSector == 512
                ? "sfdisk -d " + strImage + " | sed -n 's|^.*: *start= *\\([0-9]*\\), *size= *\\([0-9]*\\).*$|\\1 \\2|p'"
                : "fdisk -b 4096 -l -o Device,Start,Sectors " + strImage + " | awk '$1 ~ /img[0-9]+$/ {print $2, $3}'";
        std::istringstream in(zxtest::RunTool(strCmd, false).strOut);
        std::string strLine;
        while (std::getline(in, strLine))
            if (strLine.rfind(std::to_string(nStart) + " ", 0) == 0)
                return strLine;
        return "no entry at " + std::to_string(nStart);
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
};

TEST_P(CreatePreviewTable, ShownIsQueuedIsWritten)
{
    const PreviewCase& c = GetParam();
    const SizeExtent candidate = Candidate();
    const CreatePreview shown = PreviewCreate(LastParts(), candidate, c.nAlign);
    ASSERT_TRUE(shown.bFits) << std::string(shown.strRefusal.begin(), shown.strRefusal.end());
    // What the dialog shows is stable: shown again, it does not move.
    const CreatePreview again = PreviewCreate(LastParts(), shown.ext, c.nAlign);
    ASSERT_TRUE(again.bFits);
    EXPECT_EQ(again.ext.nStart, shown.ext.nStart);
    EXPECT_EQ(again.ext.nFsSectors, shown.ext.nFsSectors);
    if (c.nAlign) {
        EXPECT_EQ(shown.ext.nStart % c.nAlign, 0);
    }

    IPart* pRegion = FreeRegion(LastParts());
    ASSERT_NE(pRegion, nullptr);
    const int64_t nRegionStart = pRegion->GetStartSector();
    const int64_t nRegionEnd = nRegionStart + pRegion->GetTotalSector();

    // Queued as the dialog sends it.
    CreatePartRequest req = shown.req;
    IPart* pNew = nullptr;
    ASSERT_EQ(m_op.Create(req, &pNew), 1);
    ASSERT_NE(pNew, nullptr);
    EXPECT_EQ(pNew->GetStartSector(), shown.ext.nStart);
    EXPECT_EQ(pNew->GetTotalSector(), shown.ext.nFsSectors);
    EXPECT_EQ(pNew->GetEntryTotalSector(), shown.ext.nEntrySectors);
    EXPECT_EQ(pNew->IsPrimary() != 0, c.bGpt || c.bPrimary);

    // The free space shown is what the new layout leaves on each side (a gap
    // of less than one cylinder is not listed as a region of its own).
    IPartMgr* pAfter = pNew->GetPartManager();
    IDisk* pDisk = pAfter->GetDisk();
    const int64_t nCyl = int64_t(pDisk->GetSectorsPerTrack()) * pDisk->GetTracksPerCylinder();
    int64_t nGapBefore = 0, nGapAfter = 0;
    IPart* pPrev = nullptr;
    for (IPart* p = pAfter->GetFirstPart(); p; p = pAfter->GetNextPart()) {
        if (p == pNew && pPrev && pPrev->GetSystemId() == 0)
            nGapBefore = pPrev->GetTotalSector();
        if (pPrev == pNew && p->GetSystemId() == 0)
            nGapAfter = p->GetTotalSector();
        pPrev = p;
    }
    EXPECT_EQ(nGapBefore, shown.nFreeBefore >= nCyl ? shown.nFreeBefore : 0);
    EXPECT_EQ(nGapAfter, shown.nFreeAfter >= nCyl ? shown.nFreeAfter : 0);
    const int64_t nEntryStart = shown.ext.nStart - (pNew->IsPrimary() ? 0 : pDisk->GetSectorsPerTrack());
    EXPECT_EQ(shown.nFreeBefore, nEntryStart - nRegionStart);
    EXPECT_EQ(shown.nFreeAfter, nRegionEnd - (shown.ext.nStart + shown.ext.nEntrySectors));

    // Run, then the table as sfdisk reads it.
    CProgress progress;
    ASSERT_EQ(m_op.Execute(&progress), 1);
    EXPECT_EQ(TableEntry(shown.ext.nStart),
              std::to_string(shown.ext.nStart) + " " + std::to_string(shown.ext.nEntrySectors));
}

INSTANTIATE_TEST_SUITE_P(Cases, CreatePreviewTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PreviewCase>& info) { return info.param.pszName; });

} // namespace

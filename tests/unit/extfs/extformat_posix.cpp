// The volumes of the format table judged by e2fsprogs' own tools
// (tests/validate/ext-judge.sh: e2fsck -fn, dumpe2fs -h, debugfs).
#include <cstdio>

#include "diskimage.h"
#include "exttest.h"
#include "testenv.h"

using namespace exttest;

namespace {

const fs::path kJudge = fs::path(__FILE__).parent_path() / ".." / ".." / "validate" / "ext-judge.sh";

// The judge's findings (empty when it found nothing) and its exit status.
std::string RunJudge(const fs::path& img, uint64_t nOffset, const VolumeFacts& f, const char* pszKind, int* pStatus)
{
    std::string strCmd = "bash '" + kJudge.string() + "' '" + img.string() + "' " + std::to_string(nOffset) + " " +
                         pszKind + " " + std::to_string(f.nBlockSize) + " '" + f.strLabel + "' " + UuidText(f.uuid) +
                         " 2>&1";
    std::string strOut;
    FILE* p = popen(strCmd.c_str(), "r");
    if (!p) {
        *pStatus = -1;
        return "popen failed";
    }
    char buf[512];
    while (std::fgets(buf, sizeof(buf), p))
        strOut += buf;
    *pStatus = pclose(p);
    return strOut;
}

} // namespace

TEST(ExtFormatJudged, E2fsckDumpe2fsAndDebugfsAcceptEveryVolume)
{
    ASSERT_TRUE(fs::exists(kJudge)) << kJudge;
    zxtest::TempDir dir;
    for (const TableRow& row : FormatTable()) {
        SCOPED_TRACE(row.pszName);
        const fs::path img = dir / (std::string(row.pszName) + ".img");
        MakeRowImage(row, img);
        {
            zxtest::ImageDiskList disks(zxtest::DiskEntry(img, row.nSectorSize == 4096 ? "sector=4096" : ""));
            const FormatRequest req = RowRequest(row);
            std::string strDevice;
            ExtFormatParam param = CreateParam(req, 0, &strDevice);
            RecordingProgress prg;
            ASSERT_EQ(FormatExtFs(&param, &prg), 1) << "error code " << prg.GetErrorCode();
            VolumeFacts f = ReadVolume(0, req.nStartSector);
            ASSERT_TRUE(f.bOpened);
            int nStatus = 0;
            std::string strFindings = RunJudge(img, row.nStartBytes, f, KindName(row.kind), &nStatus);
            EXPECT_EQ(nStatus, 0) << strFindings;
            EXPECT_EQ(strFindings, "");
        }
        std::error_code ec;
        fs::remove(img, ec);
    }
}

// Formatting over old data: nothing of what was there may show through.
TEST(ExtFormatJudged, VolumesOverOldDataAreClean)
{
    zxtest::TempDir dir;
    const fs::path img = dir / "old.img";
    const uint64_t nBytes = 24ull << 20;
    zxtest::MakeSparseFile(img, nBytes);
    std::vector<uint8_t> junk(1 << 20);
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<uint8_t>(0xA5 ^ (i * 31) ^ (i >> 9));
    for (uint64_t off = 0; off < nBytes; off += junk.size())
        zxtest::WriteAt(img, off, junk.data(), junk.size());

    struct Case {
        ExtKind kind;
        uint32_t nBlockSizeLog;
    };
    for (Case c : {Case{ExtKind::Ext2, 0}, Case{ExtKind::Ext3, 2}, Case{ExtKind::Ext4, 0}, Case{ExtKind::Ext4, 2}}) {
        SCOPED_TRACE(std::string(KindName(c.kind)) + " block size log " + std::to_string(c.nBlockSizeLog));
        zxtest::ImageDiskList disks(zxtest::DiskEntry(img));
        FormatRequest req;
        req.kind = c.kind;
        req.nBlockSizeLog = c.nBlockSizeLog;
        req.nStartSector = 2048;
        req.nSectorCount = (nBytes >> 9) - 2048;
        req.strLabel = "over-old";
        std::string strDevice;
        ExtFormatParam param = CreateParam(req, 0, &strDevice);
        RecordingProgress prg;
        ASSERT_EQ(FormatExtFs(&param, &prg), 1) << "error code " << prg.GetErrorCode();
        VolumeFacts f = ReadVolume(0, req.nStartSector);
        for (const std::string& s : f.vecProblems)
            ADD_FAILURE() << s;
        int nStatus = 0;
        std::string strFindings = RunJudge(img, 2048 * 512, f, KindName(c.kind), &nStatus);
        EXPECT_EQ(nStatus, 0) << strFindings;
    }
}

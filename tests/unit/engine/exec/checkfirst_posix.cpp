// Every change of a volume looks at it before its first write. A volume
// whose own structures disagree ($Bitmap and the file records, the copies
// of the FAT, two files claiming one cluster, a chain through free clusters)
// or an NTFS volume that asks for a check is refused with the engine's code,
// and not one write reached a disk or a file (the image layer counts them):
// the images are byte for byte as they were. The damage of each fixture is
// the outside tools' finding first; the sound twins pass the same checks and
// a few of the same operations, judged by the tools and the files' hashes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>

#include "diskimage.h"
#include "engine/ops/optclone.h"
#include "engine/ops/optrefuse.h"
#include "exectest.h"
#include "fat/fatcheck.h"
#include "ntfs/ntfscheck.h"
#include "toolrun.h"
#include "toolskip.h"

using namespace exectest;
namespace fs = std::filesystem;

namespace checkfirst {

constexpr int64_t kVolStart = 2048;
constexpr int64_t kMiB = 2048;
constexpr int64_t kGptFirst = 8192;   // the first volume of the GPT disk

std::string Quote(const fs::path& p)
{
    return zxtest::ShellQuote(p.string());
}

enum class Op { FarMove, NearMove, Grow, Shrink, GrowAndMove, Copy, Split, Merge, AlignAll, ToMbr, ToLogical, DiskCopy };

const char* OpName(Op op)
{
    switch (op) {
    case Op::FarMove: return "far move";
    case Op::NearMove: return "overlapping move";
    case Op::Grow: return "grow in place";
    case Op::Shrink: return "shrink in place";
    case Op::GrowAndMove: return "grow and move";
    case Op::Copy: return "copy";
    case Op::Split: return "split";
    case Op::Merge: return "merge";
    case Op::AlignAll: return "align all";
    case Op::ToMbr: return "GPT to MBR";
    case Op::ToLogical: return "primary to logical";
    case Op::DiskCopy: return "disk copy";
    }
    return "?";
}

struct Volume {
    const char* pszFixture;
    uint8_t nType;
    bool bNtfs;
};

const Volume kNtfs{"cf-ntfs", 0x07, true};
const Volume kNtfsMissing{"cf-ntfs-missing", 0x07, true};
const Volume kNtfsOrphan{"cf-ntfs-orphan", 0x07, true};
const Volume kNtfsDirty{"cf-ntfs-dirty", 0x07, true};
const Volume kFat16{"cf-fat16", 0x06, false};
const Volume kFat16Fats{"cf-fat16-fats", 0x06, false};
const Volume kFat32{"cf-fat32", 0x0C, false};
const Volume kFat32Cross{"cf-fat32-cross", 0x0C, false};
const Volume kFat32Free{"cf-fat32-free", 0x0C, false};

class CheckFirst : public ExecFixture {
protected:
    void SetUp() override
    {
        if (zxtest::FixturePath("cf-ntfs.img").empty() || !fs::exists(zxtest::FixturePath("cf-ntfs.img")))
            ZX_SKIP_WITHOUT_TOOL() << "the fixtures of gen-checkfirst.sh are missing";
    }
    static int64_t SectorsOf(const Volume& v)
    {
        return static_cast<int64_t>(fs::file_size(zxtest::FixturePath(std::string(v.pszFixture) + ".img")) / 512);
    }
    // Disk 0 (1 GiB): the volume at nStart, a second one behind it when
    // given; disk 1 (512 MiB): empty, for a copy.
    void LayDisks(const Volume& v, int64_t nStart = kVolStart, const Volume* pSecond = nullptr)
    {
        // A row's disks replace the ones before: the queue goes first, while
        // the manager its records name is still there.
        if (m_pMgr)
            m_op.Init(m_pMgr.get());
        m_pMgr.reset();
        m_pList.reset();
        m_vecPaths.clear();
        m_mapOptions.clear();
        m_disk0 = NewImage(2097152);
        m_disk1 = NewImage(1048576);
        std::vector<zxtest::MbrEntry> entries{{0, v.nType, static_cast<uint32_t>(nStart),
                                               static_cast<uint32_t>(SectorsOf(v))}};
        Place(v, nStart);
        if (pSecond) {
            const int64_t nNext = nStart + SectorsOf(v);
            entries.push_back({0, pSecond->nType, static_cast<uint32_t>(nNext),
                               static_cast<uint32_t>(SectorsOf(*pSecond))});
            Place(*pSecond, nNext);
        }
        zxtest::WriteSector(m_disk0, 512, 0, zxtest::MakeMbrSector(512, entries, true, 0x5EC0DE01));
        zxtest::WriteSector(m_disk1, 512, 0, zxtest::MakeMbrSector(512, {}, true, 0x5EC0DE02));
        Load();
    }
    // Disk 0 (1 GiB) as GPT: two small partitions a gap apart, the volume,
    // the second volume right behind it and a small one right behind that.
    // Towards MBR the first three stay primary and the last two become
    // logical, each behind a boot record the volume in front of it gives up
    // its last sectors for: both volumes are shrunk.
    void LayGptDisk(const Volume& v, const Volume& second)
    {
        if (m_pMgr)
            m_op.Init(m_pMgr.get());
        m_pMgr.reset();
        m_pList.reset();
        m_vecPaths.clear();
        m_mapOptions.clear();
        m_disk0 = NewImage(2097152);
        m_disk1 = NewImage(1048576);
        const char* const kBasic = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
        const char* const kLinux = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
        const uint64_t nFirst = kGptFirst, nSecond = nFirst + static_cast<uint64_t>(SectorsOf(v));
        const uint64_t nThird = nSecond + static_cast<uint64_t>(SectorsOf(second));
        zxtest::WriteGpt(m_disk0, 512, 2097152,
                         {{kLinux, 2048, 4095, "a"},
                          {kLinux, 4096, 6143, "b"},
                          {kBasic, nFirst, nSecond - 1, "first"},
                          {kBasic, nSecond, nThird - 1, "second"},
                          {kLinux, nThird, nThird + 2047, "c"}},
                         "5EC0DE03-0000-4000-8000-000000000001");
        Place(v, static_cast<int64_t>(nFirst));
        Place(second, static_cast<int64_t>(nSecond));
        zxtest::WriteSector(m_disk1, 512, 0, zxtest::MakeMbrSector(512, {}, true, 0x5EC0DE02));
        Load();
    }
    void Place(const Volume& v, int64_t nStart)
    {
        ASSERT_TRUE(zxtest::CopyBytes(zxtest::FixturePath(std::string(v.pszFixture) + ".img").string(), 0,
                                      m_disk0.string(), static_cast<uint64_t>(nStart) * 512, 0,
                                      zxtest::CopyTo::OverSparse));
    }
    // Queues the operation on the volume at nStart of disk 0; the queue's own
    // result.
    int Queue(Op op, const Volume& v, int64_t nStart)
    {
        IPart* p = LastPart(0, nStart);
        if (!p)
            return 0;
        const int64_t nTotal = p->GetTotalSector();
        switch (op) {
        case Op::FarMove:
            return m_op.MoveResize(0, nStart, nStart + 400 * kMiB, nTotal, nullptr, 0, 1, 0, 1, 1);
        case Op::NearMove:
            return m_op.MoveResize(0, nStart, nStart + 2 * kMiB, nTotal, nullptr, 0, 1, 0, 1, 1);
        case Op::Grow:
            return m_op.MoveResize(0, nStart, nStart, nTotal + 64 * kMiB, nullptr, 0, 1, 0, 0, 1);
        case Op::Shrink:
            return m_op.MoveResize(0, nStart, nStart, nTotal - 16 * kMiB, nullptr, 0, 1, 0, 0, 1);
        case Op::GrowAndMove:
            return m_op.MoveResize(0, nStart, nStart + 400 * kMiB, nTotal + 64 * kMiB, nullptr, 0, 1, 0, 5, 1);
        case Op::Copy: {
            DiskCopyPartItem it = CopyItem(0, nStart, 1, 2048, p->GetEntryTotalSector() + 64 * kMiB);
            return m_op.CopyPartition(&it);
        }
        case Op::Split: {
            SplitRequest req;
            std::memset(&req, 0, sizeof(req));
            req.nDiskIndex = 0;
            req.StartSector = nStart;
            req.TotalSector = p->GetEntryTotalSector() - 24 * kMiB;
            req.NewStartSector = nStart + req.TotalSector;
            req.NewTotalSector = 24 * kMiB;
            req.ExtendedSize = 24 * kMiB;
            req.IsPrimary = 1;
            req.DriveLetter = L'*';
            req.FileSysType = FSys_Fat16;
            return m_op.Split(req);
        }
        case Op::Merge: {
            MergeParam param;
            std::memset(&param, 0, sizeof(param));
            param.nDiskIndex = 0;
            param.chLetter = L'*';
            param.nFirstStart = nStart;
            param.nSecondStart = nStart + SectorsOf(v);
            param.nFreeStart = -1;
            param.bRight = 1;
            return m_op.Merge(param);
        }
        case Op::AlignAll:
            return m_op.AlignDisk(0, 2048, 1);
        case Op::ToMbr:
            return m_op.ConvertMbrGpt(0, 1, 0);
        case Op::ToLogical: {
            int64_t nNew = 0;
            return m_op.ConvertPrilog(0, nStart, 1, &nNew, 0);
        }
        case Op::DiskCopy: {
            auto pReq = std::make_unique<DiskCopyRequest>();
            DiskMgrPtr pPlan(Last()->Clone());
            IPartMgr* pPlanPm = FindPartMgr(pPlan.get(), 1);
            if (FitPartLayout(pPlanPm, FindPartMgr(Last(), 0), CopyFit_Keep, 0) != 1 ||
                !DiskCopyRequestFromPlan(FindPartMgr(Last(), 0), pPlanPm, 1, pReq.get()))
                return 0;
            return m_op.CopyDisk(pReq.get());
        }
        }
        return 0;
    }

    fs::path m_disk0, m_disk1;
};

// The fixtures' damage as the outside tools see it: the damaged ones fail
// their checker, the sound ones pass it; and the engines' own checks agree
// with the tools on every one of them.
TEST_F(CheckFirst, EnginesAgreeWithTheToolsOnEveryFixture)
{
    const std::string strCi = std::getenv("CI") ? std::getenv("CI") : "";
    if (zxtest::RunTool("command -v ntfsresize && command -v fsck.fat").nExit != 0) {
        if (strCi == "true")
            FAIL() << "ntfsresize or fsck.fat is missing";
        GTEST_SKIP() << "ntfsresize or fsck.fat is missing";
    }
    struct Row {
        Volume v;
        bool bSound;
        int nCode;       // the check for a copy (read only)
        int nInPlace;    // the check for a change in place
    } rows[] = {
        {kNtfs, true, 0, 0},
        {kNtfsMissing, false, ErrCode_VolumeErrors, ErrCode_VolumeErrors},
        {kNtfsOrphan, false, ErrCode_VolumeErrors, ErrCode_VolumeErrors},
        {kNtfsDirty, true, 0, 221},
        {kFat16, true, 0, 0},
        {kFat16Fats, false, ErrCode_VolumeErrors, ErrCode_VolumeErrors},
        {kFat32, true, 0, 0},
        {kFat32Cross, false, ErrCode_VolumeErrors, ErrCode_VolumeErrors},
        {kFat32Free, false, ErrCode_VolumeErrors, ErrCode_VolumeErrors},
    };
    for (const Row& r : rows) {
        const fs::path img = zxtest::FixturePath(std::string(r.v.pszFixture) + ".img");
        // ntfsresize -i -f does the cluster accounting; it takes a volume
        // that asks for a check (-f), which ntfsfix -n then passes too.
        const zxtest::ToolResult tool = r.v.bNtfs ? zxtest::RunTool("ntfsresize -i -f " + Quote(img))
                                                  : zxtest::RunTool("fsck.fat -n " + Quote(img));
        EXPECT_EQ(tool.nExit == 0, r.bSound) << r.v.pszFixture << ": " << tool.strOut.substr(0, 1500);
        LayDisks(r.v);
        CProgress progress;
        std::string strWhy;
        for (bool bInPlace : {false, true}) {
            progress.SetErrorCode(0);
            int nCode = 0;
            if (r.v.bNtfs) {
                NtfsCheckRequest req;
                req.nStart = kVolStart;
                req.nPartSectors = SectorsOf(r.v);
                req.bInPlace = bInPlace;
                nCode = NtfsCheckVolume(req, &progress, &strWhy);
            } else {
                FatCheckRequest req;
                req.nStart = kVolStart;
                req.nPartSectors = static_cast<uint64_t>(SectorsOf(r.v));
                nCode = FatCheckVolume(req, &progress, &strWhy);
            }
            EXPECT_EQ(nCode, bInPlace ? r.nInPlace : r.nCode)
                << r.v.pszFixture << (bInPlace ? " in place: " : ": ") << strWhy;
            EXPECT_EQ(progress.GetErrorCode(), nCode) << r.v.pszFixture;
        }
    }
}

// The table: each damaged volume under the operations that rewrite or copy
// it. Queued as the window and the console queue them, run as the queue runs
// them; refused with the code, with no write before the refusal. A GPT to
// MBR conversion shrinks two volumes: whichever of them is damaged, the
// first is not shrunk either.
TEST_F(CheckFirst, EveryRefusalComesBeforeTheFirstWrite)
{
    struct Row {
        Volume v;
        Op op;
        int nCode;
        const Volume* pSecond = nullptr;   // the merge's other partition; the conversion's second volume
        int64_t nStart = kVolStart;
    } rows[] = {
        {kNtfsMissing, Op::FarMove, ErrCode_VolumeErrors},
        {kNtfsMissing, Op::NearMove, ErrCode_VolumeErrors},
        {kNtfsMissing, Op::Grow, ErrCode_VolumeErrors},
        {kNtfsMissing, Op::Shrink, ErrCode_VolumeErrors},
        {kNtfsMissing, Op::GrowAndMove, ErrCode_VolumeErrors},
        {kNtfsMissing, Op::Copy, ErrCode_VolumeErrors},
        {kNtfsMissing, Op::Split, ErrCode_VolumeErrors},
        {kNtfsMissing, Op::Merge, ErrCode_VolumeErrors, &kFat16},
        {kFat16, Op::Merge, ErrCode_VolumeErrors, &kNtfsMissing},
        {kNtfsMissing, Op::ToLogical, ErrCode_VolumeErrors, nullptr, 63},
        {kNtfsMissing, Op::DiskCopy, ErrCode_VolumeErrors},
        {kFat32, Op::ToMbr, ErrCode_VolumeErrors, &kNtfsMissing},
        {kNtfsOrphan, Op::FarMove, ErrCode_VolumeErrors},
        {kNtfsOrphan, Op::AlignAll, ErrCode_VolumeErrors, nullptr, 2111},
        {kNtfsDirty, Op::FarMove, 221},
        {kNtfsDirty, Op::GrowAndMove, 221},
        {kNtfsDirty, Op::Shrink, 221},
        {kNtfsDirty, Op::ToLogical, 221, nullptr, 63},
        {kFat32, Op::ToMbr, 221, &kNtfsDirty},
        {kFat16Fats, Op::FarMove, ErrCode_VolumeErrors},
        {kFat16Fats, Op::NearMove, ErrCode_VolumeErrors},
        {kFat16Fats, Op::Copy, ErrCode_VolumeErrors},
        {kFat16Fats, Op::DiskCopy, ErrCode_VolumeErrors},
        {kFat32Cross, Op::NearMove, ErrCode_VolumeErrors},
        {kFat32Cross, Op::GrowAndMove, ErrCode_VolumeErrors},
        {kFat32Cross, Op::Shrink, ErrCode_VolumeErrors},
        {kFat32Cross, Op::Copy, ErrCode_VolumeErrors},
        {kFat32Cross, Op::Merge, ErrCode_VolumeErrors, &kFat16},
        {kFat32Cross, Op::ToLogical, ErrCode_VolumeErrors, nullptr, 63},
        {kFat32Cross, Op::ToMbr, ErrCode_VolumeErrors, &kNtfs},
        {kFat32Free, Op::FarMove, ErrCode_VolumeErrors},
        {kFat32Free, Op::Grow, ErrCode_VolumeErrors},
        {kFat32Free, Op::AlignAll, ErrCode_VolumeErrors, nullptr, 2111},
    };
    for (const Row& r : rows) {
        const std::string strWhat = std::string(r.v.pszFixture) + ", " + OpName(r.op) +
                                    (r.pSecond ? std::string(", ") + r.pSecond->pszFixture : std::string());
        if (r.op == Op::ToMbr)
            LayGptDisk(r.v, *r.pSecond);
        else
            LayDisks(r.v, r.nStart, r.pSecond);
        ASSERT_EQ(Queue(r.op, r.v, r.nStart), 1) << strWhat << ": not queued: " << m_op.GetLastText();
        zxtest::SparseSnapshot before0, before1;
        before0.Take(m_disk0);
        before1.Take(m_disk1);
        PlatClearFaults();
        EXPECT_EQ(RunFrom(), 0) << strWhat;
        EXPECT_EQ(ErrorCode(), r.nCode) << strWhat;
        EXPECT_EQ(PlatGetWriteCount(0), 0u) << strWhat;
        EXPECT_EQ(PlatGetWriteCount(1), 0u) << strWhat;
        EXPECT_EQ(PlatGetFileWriteCount(), 0u) << strWhat;
        EXPECT_TRUE(before0.SameAs(m_disk0)) << strWhat;
        EXPECT_TRUE(before1.SameAs(m_disk1)) << strWhat;
    }
}

// The sound twins go through: the checks hold nothing up that is whole. The
// conversion to MBR shrinks both of its volumes; its table is judged too.
TEST_F(CheckFirst, SoundTwinsAreChangedAndStayWhole)
{
    if (zxtest::RunTool("command -v ntfsresize && command -v ntfscat && command -v fsck.fat && command -v mtype && "
                        "command -v sfdisk")
            .nExit != 0)
        ZX_SKIP_WITHOUT_TOOL() << "the judges are missing";
    std::map<std::string, std::string> want;
    {
        std::ifstream in(zxtest::FixturePath("cf-files.sha256"));
        std::string strName, strHash;
        while (in >> strName >> strHash)
            want[strName] = strHash;
    }
    ASSERT_FALSE(want.empty());
    // The volume at nAt of disk nDisk as the disks hold it now: its checker
    // passes and every file reads back with its hash.
    const auto judge = [&](const std::string& strWhat, const Volume& v, int32_t nDisk, int64_t nAt) {
        IPart* p = DiskPart(nDisk, nAt);
        ASSERT_NE(p, nullptr) << strWhat;
        const fs::path vol = m_dir.Path() / "vol.bin";
        fs::remove(vol);
        ASSERT_TRUE(zxtest::CopyBytes((nDisk == 0 ? m_disk0 : m_disk1).string(), static_cast<uint64_t>(nAt) * 512,
                                      vol.string(), 0, static_cast<uint64_t>(p->GetEntryTotalSector()) * 512,
                                      zxtest::CopyTo::Fresh));
        m_pReread.reset();
        if (v.bNtfs) {
            zxtest::RunTool("ntfsfix -d " + Quote(vol));
            const zxtest::ToolResult check = zxtest::JudgeNtfs(vol.string());
            EXPECT_EQ(check.nExit, 0) << strWhat << ": " << check.strOut.substr(0, 1500);
        } else {
            const zxtest::ToolResult check = zxtest::RunTool("fsck.fat -n " + Quote(vol));
            EXPECT_EQ(check.nExit, 0) << strWhat << ": " << check.strOut;
        }
        for (const auto& [strName, strHash] : want) {
            const std::string strRead = v.bNtfs ? "ntfscat -f " + Quote(vol) + " " + strName
                                                : "mtype -i " + Quote(vol) + " ::" + strName;
            const zxtest::ToolResult got = zxtest::RunTool(strRead + " | sha256sum | cut -d' ' -f1", false);
            EXPECT_EQ(zxtest::TrimLineEnds(got.strOut), strHash) << strWhat << ": " << strName;
        }
    };
    struct Row {
        Volume v;
        Op op;
        const Volume* pSecond = nullptr;
    } rows[] = {{kNtfs, Op::NearMove}, {kNtfs, Op::Copy}, {kFat32, Op::GrowAndMove}, {kFat16, Op::FarMove},
                {kFat32, Op::ToMbr, &kNtfs}};
    for (const Row& r : rows) {
        const std::string strWhat = std::string(r.v.pszFixture) + ", " + OpName(r.op);
        if (r.op == Op::ToMbr)
            LayGptDisk(r.v, *r.pSecond);
        else
            LayDisks(r.v);
        ASSERT_EQ(Queue(r.op, r.v, kVolStart), 1) << strWhat << ": " << m_op.GetLastText();
        const OperationRecord rec = *m_op.GetRecord(0);
        ASSERT_EQ(RunFrom(), 1) << strWhat << ": error " << ErrorCode();
        if (r.op == Op::ToMbr) {
            const zxtest::ToolResult table = zxtest::RunTool("sfdisk -V " + Quote(m_disk0));
            EXPECT_EQ(table.nExit, 0) << strWhat << ": " << table.strOut;
            judge(strWhat, r.v, 0, kGptFirst);
            judge(strWhat + " (second)", *r.pSecond, 0, kGptFirst + SectorsOf(r.v));
        } else {
            judge(strWhat, r.v, r.op == Op::Copy ? 1 : 0, rec.NewStartSector);
        }
    }
}

} // namespace checkfirst

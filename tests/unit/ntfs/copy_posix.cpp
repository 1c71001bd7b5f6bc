// The copy with resize: a fixture volume copied into a smaller partition on
// another disk or further on its own disk. The target is judged by ntfs-3g's
// tools and fsstat, every file and stream must read back from it, and the
// source must hash as before whatever happened: a copy, a refusal, a failed
// write, a cut, a cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include "diskimage.h"
#include "engine/report/progress.h"
#include "movetest.h"
#include "ntfs/mftdatarun.h"
#include "ntfs/ntfsclusmgr.h"
#include "ntfs/ntfscpyex.h"
#include "ntfs/ntfsstd.h"
#include "ondisk/lebytes.h"
#include "platform/image/imagedisks.h"
#include "surgery.h"
#include "testenv.h"
#include "toolrun.h"
#include "toolskip.h"

using namespace movetest;

namespace {

constexpr int64_t kGap = 2048;   // sectors before each partition

// A source disk 0 with the fixture volume at kGap, and a target: on disk 1
// (bOtherDisk) or on disk 0 behind the source.
struct CopyRig {
    zxtest::TempDir tmp;
    MoveVolume v;
    uint16_t nSpc = 0;
    std::filesystem::path src, dst;
    bool bOtherDisk = true;
    int64_t nOld = 0, nNew = 0, nDstStart = 0;

    bool Load(const char* pszName, bool bOther, bool bMftHigh = false)
    {
        for (const MoveVolume& m : LoadMoveVolumes())
            if (m.strName == pszName)
                v = m;
        if (v.path.empty() || !HaveTools())
            return false;
        nSpc = static_cast<uint16_t>(v.nCluster / v.nSector);
        nOld = v.nSectors;
        bOtherDisk = bOther;
        MoveVolume from = v;
        if (bMftHigh) {
            from.path = tmp / "high.img";
            zxtest::RunTool("cp --sparse=always " + zxtest::ShellQuote(v.path.string()) + " " +
                            zxtest::ShellQuote(from.path.string()));
            zxtest::ImageDiskList list(zxtest::DiskEntry(from.path, Sector()));
            if (surgery::RelocateMftHigh() < 0)
                return false;
        }
        src = tmp / "src.img";
        // Room behind the source for a target of up to its size.
        MakeDisk(src, from, bOther ? kGap + nOld + kGap : kGap + 2 * nOld + 2 * kGap, kGap, nOld);
        dst = bOther ? tmp / "dst.img" : src;
        return true;
    }
    std::string Sector() const { return "sector=" + std::to_string(v.nSector); }
    // The smallest size the used clusters fit with room to spare.
    int64_t TightSize()
    {
        const auto vol = tmp / "probe.img";
        Extract(src, v.nSector, kGap, nOld, vol);
        const int64_t nClusters = VolumeClusters(vol);
        const int64_t nUsed = nClusters - FreeClusters(vol);
        std::filesystem::remove(vol);
        return (nUsed + std::max<int64_t>(nUsed / 4, 64)) * nSpc + 1;
    }
    std::wstring Disks() const
    {
        std::wstring s = zxtest::DiskEntry(src, Sector());
        if (bOtherDisk)
            s += L";" + zxtest::DiskEntry(dst, Sector());
        return s;
    }
    // The source partition and the table in front of it.
    std::string SourceHash() const { return RangeHash(src, 0, static_cast<uint64_t>(kGap + nOld) * v.nSector); }
    void SetTarget(int64_t nSectors)
    {
        nNew = nSectors;
        nDstStart = bOtherDisk ? kGap : kGap + nOld + kGap;
        if (bOtherDisk) {
            std::filesystem::remove(dst);
            zxtest::RunTool("truncate -s " + std::to_string((kGap + nNew + kGap) * v.nSector) + " " +
                            zxtest::ShellQuote(dst.string()));
        }
    }
    NtfsResizeParam Param() const
    {
        NtfsResizeParam p = InPlaceResizeParam(kGap, nOld, nNew, nSpc);
        p.nTargetDiskIndex = bOtherDisk ? 1 : 0;
        p.nTargetStartSector = nDstStart;
        p.bCopy = 1;
        return p;
    }
    // The copy is refused with nCode before any write; the source stays as it was.
    void ExpectRefusedUnwritten(int nCode)
    {
        const std::string before = SourceHash();
        int nError = 0;
        {
            zxtest::ImageDiskList disks(Disks());
            EXPECT_FALSE(Copy(Param(), &nError));
            EXPECT_EQ(PlatGetWriteCount(0) + PlatGetWriteCount(1), 0u);
        }
        EXPECT_EQ(nError, nCode);
        EXPECT_EQ(SourceHash(), before);
    }
    // The facade's copy; the progress object's error code.
    bool Copy(const NtfsResizeParam& p, int* pError, IProgress* pPrg = nullptr)
    {
        std::unique_ptr<IProgress> own(pPrg ? nullptr : CreateObjectPrg());
        IProgress* prg = pPrg ? pPrg : own.get();
        ClearMftRunList();
        NtfsResizeParam q = p;
        const bool bOk = GetObjectNts()->NtfsResize(&q, prg, 0, 0);
        *pError = prg->GetErrorCode();
        return bOk;
    }
    // The target partition as a volume image of its own.
    std::filesystem::path Target()
    {
        const auto out = tmp / "target.img";
        Extract(dst, v.nSector, nDstStart, nNew, out);
        return out;
    }
    bool TargetIsVolume()
    {
        const std::vector<uint8_t> boot = zxtest::ReadAt(dst, static_cast<uint64_t>(nDstStart) * v.nSector, 16);
        return std::memcmp(boot.data() + 3, "NTFS", 4) == 0;
    }
};

std::string Fsstat(const std::filesystem::path& vol)
{
    zxtest::ToolResult st = zxtest::RunTool("fsstat -f ntfs " + zxtest::ShellQuote(vol.string()));
    if (st.nExit != 0 || st.strOut.find("NTFS") == std::string::npos)
        return st.strOut.substr(0, 2000);
    return "";
}

struct CopyCase {
    const char* pszVolume;
    bool bOtherDisk;
    bool bMftHigh;   // $MFT far from the start: it lies beyond the new end
};

class NtfsCopyJudged : public ::testing::TestWithParam<CopyCase> {};

TEST_P(NtfsCopyJudged, TargetChecksOutAndHoldsEveryFile)
{
    const CopyCase& c = GetParam();
    CopyRig rig;
    if (!rig.Load(c.pszVolume, c.bOtherDisk, c.bMftHigh))
        ZX_SKIP_WITHOUT_TOOL() << "no fixture or no ntfs-3g tools";
    rig.SetTarget(c.bMftHigh ? std::max(rig.TightSize(), rig.nOld * 3 / 10) : rig.TightSize());
    const int64_t N = (rig.nNew - 1) / rig.nSpc;
    {
        // The line must cut through the files, or nothing would be relocated.
        const auto vol = rig.tmp / "probe.img";
        Extract(rig.src, rig.v.nSector, kGap, rig.nOld, vol);
        const std::string beyond = FilesInClusters(vol, N, VolumeClusters(vol) - 1);
        EXPECT_NE(beyond.find(c.bMftHigh ? "$MFT" : ".bin"), std::string::npos) << beyond;
        if (c.bMftHigh) {
            ASSERT_EQ(CheckHashes(vol, rig.v.hashes), "") << "the prepared volume";
        }
        std::filesystem::remove(vol);
    }
    const std::string before = rig.SourceHash();
    int nError = 0;
    {
        zxtest::ImageDiskList disks(rig.Disks());
        ASSERT_TRUE(rig.Copy(rig.Param(), &nError)) << "error " << nError;
    }
    EXPECT_EQ(nError, 0);
    EXPECT_EQ(rig.SourceHash(), before) << "the source changed";
    const auto vol = rig.Target();
    EXPECT_EQ(CheckVolume(vol, rig.v.nSector), "");
    EXPECT_EQ(Fsstat(vol), "");
    EXPECT_EQ(CheckHashes(vol, rig.v.hashes), "");
    EXPECT_EQ(VolumeClusters(vol), N);
    EXPECT_EQ(Flags(vol), "0x0000");
    if (c.bMftHigh) {
        EXPECT_NE(FilesInClusters(vol, 0, N - 1).find("$MFT/$DATA"), std::string::npos);
    }
}

std::string CaseName(const ::testing::TestParamInfo<CopyCase>& info)
{
    std::string s = info.param.pszVolume;
    for (char& ch : s)
        if (ch == '-')
            ch = '_';
    return s + (info.param.bOtherDisk ? "_other_disk" : "_same_disk") + (info.param.bMftHigh ? "_mft_high" : "");
}

const CopyCase kCases[] = {
    {"mv-512-512", true, false}, {"mv-512-4k", false, false}, {"mv-512-4k", true, true},
    {"mv-512-64k", true, false}, {"mv-4k-4k", false, true},   {"mv-4k-4k", true, false},
    {"mv-4k-64k", false, false},
};

INSTANTIATE_TEST_SUITE_P(Volumes, NtfsCopyJudged, ::testing::ValuesIn(kCases), CaseName);

// Requests refused before anything is written: both disks hash as before.
TEST(NtfsCopyRefused, EveryRefusalLeavesBothDisksAlone)
{
    struct Refusal {
        const char* pszWhat;
        int nCode;
        std::function<void(CopyRig&, NtfsResizeParam&)> change;
    };
    const std::vector<Refusal> refusals = {
        {"a target as large as the source", 32, [](CopyRig& r, NtfsResizeParam& p) { p.nNewSectors = r.nOld; }},
        {"a larger target", 32, [](CopyRig& r, NtfsResizeParam& p) { p.nNewSectors = r.nOld + 8; }},
        {"a target overlapping the source", 32,
         [](CopyRig&, NtfsResizeParam& p) {
             p.nTargetDiskIndex = 0;
             p.nTargetStartSector = p.nStartSector + p.nOldSectors / 2;
         }},
        {"a target disk with another sector size", 32, [](CopyRig&, NtfsResizeParam& p) { p.nTargetDiskIndex = 2; }},
        {"a target that cannot be opened", 22, [](CopyRig&, NtfsResizeParam& p) { p.nTargetDiskIndex = 7; }},
        {"a target the used clusters do not fit", 215,
         [](CopyRig& r, NtfsResizeParam& p) { p.nNewSectors = (r.TightSize() - 1) * 2 / 5 + 1; }},
    };
    CopyRig rig;
    if (!rig.Load("mv-512-4k", true))
        ZX_SKIP_WITHOUT_TOOL() << "no fixture or no ntfs-3g tools";
    rig.SetTarget(rig.nOld / 2);
    const auto other = rig.tmp / "4k.img";
    zxtest::RunTool("truncate -s 64M " + zxtest::ShellQuote(other.string()));
    const std::string srcBefore = FileHash(rig.src), dstBefore = FileHash(rig.dst);
    for (const Refusal& r : refusals) {
        NtfsResizeParam p = rig.Param();
        r.change(rig, p);
        int nError = 0;
        {
            zxtest::ImageDiskList disks(rig.Disks() + L";" + zxtest::DiskEntry(other, "sector=4096"));
            EXPECT_FALSE(rig.Copy(p, &nError)) << r.pszWhat;
            EXPECT_EQ(PlatGetWriteCount(0) + PlatGetWriteCount(1) + PlatGetWriteCount(2), 0u) << r.pszWhat;
        }
        EXPECT_EQ(nError, r.nCode) << r.pszWhat;
        EXPECT_EQ(FileHash(rig.src), srcBefore) << r.pszWhat;
        EXPECT_EQ(FileHash(rig.dst), dstBefore) << r.pszWhat;
    }
}

// A source that was not closed cleanly (marked for a check, or Windows
// hibernated on it) is refused with 221 before any write: the target's reset
// journal would lose its work.
TEST(NtfsCopyRefused, ADirtySourceIsRefused)
{
    CopyRig rig;
    if (!rig.Load("mv-512-4k", true))
        ZX_SKIP_WITHOUT_TOOL() << "no fixture or no ntfs-3g tools";
    rig.SetTarget(rig.nOld / 2);
    {
        zxtest::ImageDiskList disks(rig.Disks());
        ClearMftRunList();
        ASSERT_TRUE(GetObjectNts()->SetDirtyFlag(0, kGap, 1));
    }
    rig.ExpectRefusedUnwritten(221);
}

// Windows hibernated on the source: refused with 221 before any write.
TEST(NtfsCopyRefused, AHibernatedSourceIsRefused)
{
    CopyRig rig;
    if (!rig.Load("mv-512-4k", true))
        ZX_SKIP_WITHOUT_TOOL() << "no fixture or no ntfs-3g tools";
    std::string hiber(8192, '\0');
    hiber.replace(0, 4, "HIBR");
    std::ofstream(rig.tmp / "hiber", std::ios::binary) << hiber;
    const auto vol = rig.tmp / "vol.img";
    Extract(rig.src, rig.v.nSector, kGap, rig.nOld, vol);
    zxtest::RunTool("ntfscp -q " + zxtest::ShellQuote(vol.string()) + " " +
                    zxtest::ShellQuote((rig.tmp / "hiber").string()) + " hiberfil.sys");
    MoveVolume hib = rig.v;
    hib.path = vol;
    MakeDisk(rig.src, hib, kGap + rig.nOld + kGap, kGap, rig.nOld);
    rig.SetTarget(rig.nOld / 2);
    rig.ExpectRefusedUnwritten(221);
}

// A cancel before the copy writes (23, nothing written), and one while it
// copies (23 after the current chunk: the target is no volume).
TEST(NtfsCopyStops, ACancelStopsTheCopy)
{
    CopyRig rig;
    if (!rig.Load("mv-512-4k", true))
        ZX_SKIP_WITHOUT_TOOL() << "no fixture or no ntfs-3g tools";
    rig.SetTarget(rig.TightSize());
    const std::string before = rig.SourceHash();
    for (bool bWhileCopying : {false, true}) {
        std::unique_ptr<IProgress> prg(CreateObjectPrg());
        static bool s_bWhileCopying;
        s_bWhileCopying = bWhileCopying;
        ProgressNotify notify{};
        notify.Target = reinterpret_cast<uintptr_t>(+[](ProgressNotify* pNotify) {
            if (s_bWhileCopying && PlatGetWriteCount(1) > 2)
                pNotify->Progress->RequestAbort();
        });
        prg->SetNotifyTarget(&notify);
        prg->EnableCallbackMode();
        if (!bWhileCopying)
            prg->RequestAbort();
        int nError = 0;
        uint64_t nWrites = 0;
        {
            zxtest::ImageDiskList disks(rig.Disks());
            EXPECT_FALSE(rig.Copy(rig.Param(), &nError, prg.get()));
            nWrites = PlatGetWriteCount(1);
            EXPECT_EQ(PlatGetWriteCount(0), 0u);
        }
        prg->SetNotifyTarget(nullptr);
        EXPECT_EQ(nError, 23) << bWhileCopying;
        if (!bWhileCopying) {
            EXPECT_EQ(nWrites, 0u);
        }
        EXPECT_EQ(rig.SourceHash(), before);
        EXPECT_FALSE(rig.TargetIsVolume()) << bWhileCopying;
    }
}

// Failed target writes and cuts after N writes: each reports a code, leaves
// the source as it was and a target that is no volume.
TEST(NtfsCopyStops, AFailedWriteOrACutLeavesNoTargetVolume)
{
    CopyRig rig;
    if (!rig.Load("mv-512-4k", true, true))
        ZX_SKIP_WITHOUT_TOOL() << "no fixture or no ntfs-3g tools";
    rig.SetTarget(std::max(rig.TightSize(), rig.nOld * 3 / 10));
    const std::string before = rig.SourceHash();
    uint64_t nWrites = 0;
    int nError = 0;
    {
        zxtest::ImageDiskList disks(rig.Disks());
        ASSERT_TRUE(rig.Copy(rig.Param(), &nError)) << "error " << nError;
        nWrites = PlatGetWriteCount(1);
        EXPECT_EQ(PlatGetWriteCount(0), 0u);
    }
    ASSERT_GT(nWrites, 8u);
    struct Stop {
        std::string strWhat;
        int64_t nCut;          // -1: none
        int64_t nFailSector;   // target-relative; -1: none
    };
    std::vector<Stop> stops = {
        {"the first write fails", -1, 0},
        {"the backup boot sector write fails", -1, rig.nNew - 1},
        {"a data write fails", -1, rig.nSpc},   // cluster 1, $Boot's second
    };
    std::set<uint64_t> cuts = {0, 1, 2, nWrites / 4, nWrites / 2, nWrites * 3 / 4, nWrites - 2, nWrites - 1};
    for (uint64_t k : cuts)
        stops.push_back({"cut after write " + std::to_string(k) + " of " + std::to_string(nWrites),
                         static_cast<int64_t>(k), -1});
    for (const Stop& s : stops) {
        rig.SetTarget(rig.nNew);
        {
            zxtest::ImageDiskList disks(rig.Disks());
            if (s.nCut >= 0)
                PlatInjectCut(static_cast<uint64_t>(s.nCut));
            if (s.nFailSector >= 0)
                PlatInjectFault(1, rig.nDstStart + s.nFailSector, 1, PlatFaultWriteError);
            EXPECT_FALSE(rig.Copy(rig.Param(), &nError)) << s.strWhat;
            PlatClearFaults();
        }
        EXPECT_TRUE(nError == 33 || nError == 34 || nError == 210) << s.strWhat << ": error " << nError;
        EXPECT_EQ(rig.SourceHash(), before) << s.strWhat;
        EXPECT_FALSE(rig.TargetIsVolume()) << s.strWhat;
    }
}

// A source lent as an open handle of the volume itself (as a caller lends a
// frozen view of a volume in use): every read goes through that handle. The
// disk the request names holds nothing here, so a read that went there would
// fail. The handle stays open and is never written; the target checks out
// with every file. A lent view that asks for a check is refused with 221 by
// what the view itself says, before any write.
TEST(NtfsCopyLent, TheLentSourceIsReadAndStaysOpen)
{
    CopyRig rig;
    if (!rig.Load("mv-512-4k", true))
        ZX_SKIP_WITHOUT_TOOL() << "no fixture or no ntfs-3g tools";
    rig.SetTarget(rig.TightSize());
    const int64_t N = (rig.nNew - 1) / rig.nSpc;
    const auto view = rig.tmp / "view.img";
    Extract(rig.src, rig.v.nSector, kGap, rig.nOld, view);
    const auto blank = rig.tmp / "blank.img";
    zxtest::RunTool("truncate -s " + std::to_string(std::filesystem::file_size(rig.src)) + " " +
                    zxtest::ShellQuote(blank.string()));
    const std::wstring strDisks = zxtest::DiskEntry(blank, rig.Sector()) + L";" +
                                  zxtest::DiskEntry(rig.dst, rig.Sector()) + L";" +
                                  zxtest::DiskEntry(view, rig.Sector());
    for (bool bDirty : {false, true}) {
        SCOPED_TRACE(bDirty ? "a view that asks for a check" : "a sound view");
        rig.SetTarget(rig.nNew);
        if (bDirty) {
            zxtest::ImageDiskList disks(strDisks);
            ClearMftRunList();
            ASSERT_TRUE(GetObjectNts()->SetDirtyFlag(2, 0, 1));
        }
        const std::string viewBefore = FileHash(view), dstBefore = FileHash(rig.dst);
        int nError = 0;
        {
            zxtest::ImageDiskList disks(strDisks);
            HANDLE h = OpenDisk(2);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            NtfsResizeParam p = rig.Param();
            p.hSourceVolume = h;
            zxtest::LogCapture log;
            EXPECT_EQ(rig.Copy(p, &nError), !bDirty) << "error " << nError << testing::PrintToString(log.Lines());
            EXPECT_EQ(PlatGetWriteCount(0), 0u);
            EXPECT_EQ(PlatGetWriteCount(2), 0u);
            if (bDirty) {
                EXPECT_EQ(PlatGetWriteCount(1), 0u);
            }
            std::vector<uint8_t> boot(rig.v.nSector);
            EXPECT_TRUE(ReadSector(h, boot.data(), 0, 1)) << "the lent handle was closed";
            EXPECT_EQ(std::memcmp(boot.data() + 3, "NTFS", 4), 0);
            CloseDisk(h);
        }
        EXPECT_EQ(FileHash(view), viewBefore);
        if (bDirty) {
            EXPECT_EQ(nError, 221);
            EXPECT_EQ(FileHash(rig.dst), dstBefore);
            continue;
        }
        EXPECT_EQ(nError, 0);
        const auto vol = rig.Target();
        EXPECT_EQ(CheckVolume(vol, rig.v.nSector), "");
        EXPECT_EQ(CheckHashes(vol, rig.v.hashes), "");
        EXPECT_EQ(VolumeClusters(vol), N);
    }
}

// Bad clusters of the source right next to used data are never read, are
// free on the target, and every file comes across.
TEST(NtfsCopyBadClusters, BadClustersNextToDataAreLeftBehind)
{
    CopyRig rig;
    if (!rig.Load("mv-512-4k", true))
        ZX_SKIP_WITHOUT_TOOL() << "no fixture or no ntfs-3g tools";
    rig.SetTarget(rig.nOld / 2);
    const int64_t N = (rig.nNew - 1) / rig.nSpc;
    const auto vol = rig.tmp / "bad.img";
    Extract(rig.src, rig.v.nSector, kGap, rig.nOld, vol);
    std::vector<ClusterExtent> bad;
    {
        zxtest::ImageDiskList disks(zxtest::DiskEntry(vol, rig.Sector()));
        NtfsClusMgr map;
        ClearMftRunList();
        ASSERT_TRUE(map.Init(0, 0, static_cast<int16_t>(rig.nSpc), rig.nOld / rig.nSpc, INVALID_HANDLE_VALUE));
        // The first free cluster after a used one, below the new end and beyond it.
        for (int64_t from : {int64_t{40}, N + 8}) {
            int64_t x = from;
            auto used = [&](int64_t c) { return map.IsUsed(static_cast<uint32_t>(c), 1); };
            while (!(used(x - 1) && !used(x) && !used(x + 1)))
                ++x;
            bad.push_back({x, 2});
        }
        ASSERT_TRUE(surgery::MarkBadClusters(bad));
    }
    ASSERT_NE(FilesInClusters(vol, bad[0].nStart, bad[0].nStart).find("$BadClus"), std::string::npos);
    MoveVolume marked = rig.v;
    marked.path = vol;
    MakeDisk(rig.src, marked, kGap + rig.nOld + kGap, kGap, rig.nOld);
    const std::string before = rig.SourceHash();
    int nError = 0;
    {
        zxtest::ImageDiskList disks(rig.Disks());
        for (const ClusterExtent& e : bad)
            PlatInjectFault(0, kGap + e.nStart * rig.nSpc, static_cast<int64_t>(e.nCount) * rig.nSpc,
                            PlatFaultReadError);
        ASSERT_TRUE(rig.Copy(rig.Param(), &nError)) << "error " << nError;
    }
    EXPECT_EQ(rig.SourceHash(), before);
    const auto target = rig.Target();
    EXPECT_EQ(CheckVolume(target, rig.v.nSector), "");
    EXPECT_EQ(CheckHashes(target, rig.v.hashes), "");
    EXPECT_EQ(FilesInClusters(target, bad[0].nStart, bad[0].nStart + 1).find("$BadClus"), std::string::npos);
}

// The plan of a copy (its checking pass), for the tables of what moves and
// what the new metadata takes.
class NtfsCopyPlanTest : public ::testing::Test {
protected:
    bool Plan(CopyRig& rig, int64_t nNew, NtfsCopyPlan& plan, int* pError)
    {
        rig.SetTarget(nNew);
        NtfsResizeParam p = rig.Param();
        zxtest::ImageDiskList disks(rig.Disks());
        std::unique_ptr<IProgress> prg(CreateObjectPrg());
        ClearMftRunList();
        CNtfsCopyEx engine;
        const bool bOk = engine.PlanCopy(&p, prg.get(), &plan) != 0;
        *pError = prg->GetErrorCode();
        EXPECT_EQ(PlatGetWriteCount(0) + PlatGetWriteCount(1), 0u);
        return bOk;
    }
};

TEST_F(NtfsCopyPlanTest, MirrorSizePerClusterSize)
{
    // Cluster size in sectors -> clusters of the new $MFTMirr.
    const struct {
        const char* pszVolume;
        int64_t nClusters;
    } table[] = {{"mv-512-512", 8}, {"mv-512-4k", 1}, {"mv-512-64k", 1}, {"mv-4k-4k", 8}, {"mv-4k-64k", 1}};
    for (const auto& row : table) {
        CopyRig rig;
        if (!rig.Load(row.pszVolume, true))
            ZX_SKIP_WITHOUT_TOOL() << "no fixture or no ntfs-3g tools";
        NtfsCopyPlan plan;
        int nError = 0;
        ASSERT_TRUE(Plan(rig, rig.nOld * 3 / 4, plan, &nError)) << row.pszVolume << ": error " << nError;
        int64_t n = 0;
        for (const ClusterExtent& e : plan.mirrorExtents)
            n += e.nCount;
        EXPECT_EQ(n, row.nClusters) << row.pszVolume;
    }
}

TEST_F(NtfsCopyPlanTest, BitmapSizeForClusterCountsNotMultiplesOfEight)
{
    CopyRig rig;
    if (!rig.Load("mv-512-4k", true))
        ZX_SKIP_WITHOUT_TOOL() << "no fixture or no ntfs-3g tools";
    // New cluster count -> data size of the new $Bitmap (bytes, a multiple of 8).
    const int64_t base = (rig.nOld * 3 / 4) / rig.nSpc / 64 * 64;
    const struct {
        int64_t nClusters;
        uint64_t nBytes;
    } table[] = {{base, static_cast<uint64_t>(base / 8)},
                 {base + 1, static_cast<uint64_t>(base / 8 + 8)},
                 {base + 7, static_cast<uint64_t>(base / 8 + 8)},
                 {base + 63, static_cast<uint64_t>(base / 8 + 8)},
                 {base + 65, static_cast<uint64_t>(base / 8 + 16)}};
    for (const auto& row : table) {
        NtfsCopyPlan plan;
        int nError = 0;
        ASSERT_TRUE(Plan(rig, row.nClusters * rig.nSpc + 1, plan, &nError)) << row.nClusters << ": " << nError;
        EXPECT_EQ(plan.nNewClusters, row.nClusters);
        EXPECT_EQ(plan.nBitmapDataSize, row.nBytes) << row.nClusters;
        int64_t c = 0;
        for (const ClusterExtent& e : plan.bitmapExtents)
            c += e.nCount;
        EXPECT_EQ(c, static_cast<int64_t>((row.nBytes + rig.v.nCluster - 1) / rig.v.nCluster)) << row.nClusters;
    }
}

TEST_F(NtfsCopyPlanTest, WhatIsRelocated)
{
    // Where the new end falls -> which records are relocated. $MFTMirr,
    // $Bitmap and $BadClus never are: they are made anew.
    struct Row {
        const char* pszWhat;
        bool bMftHigh;
        bool bTight;
        bool bMftMoves;
        bool bFilesMove;
    };
    const Row table[] = {
        {"through the files", false, true, false, true},
        {"below a high $MFT", true, true, true, true},
    };
    for (const Row& row : table) {
        CopyRig rig;
        if (!rig.Load("mv-512-4k", true, row.bMftHigh))
            ZX_SKIP_WITHOUT_TOOL() << "no fixture or no ntfs-3g tools";
        const int64_t nNew = row.bTight ? std::max(rig.TightSize(), rig.nOld * 3 / 10) : rig.nOld - 8 * rig.nSpc;
        NtfsCopyPlan plan;
        int nError = 0;
        ASSERT_TRUE(Plan(rig, nNew, plan, &nError)) << row.pszWhat << ": error " << nError;
        EXPECT_EQ(!plan.mftMoveList.empty(), row.bMftMoves) << row.pszWhat;
        EXPECT_EQ(plan.moveList.size() > 1, row.bFilesMove) << row.pszWhat;
        for (uint64_t n : {1ull, 6ull, 8ull}) {
            EXPECT_EQ(std::count(plan.moveList.begin(), plan.moveList.end(), n), 0) << row.pszWhat << " " << n;
            EXPECT_EQ(std::count(plan.mftMoveList.begin(), plan.mftMoveList.end(), n), 0) << row.pszWhat << " " << n;
        }
        if (row.bMftMoves) {
            EXPECT_LT(plan.nMftLcn, plan.nNewClusters) << row.pszWhat;
        }
    }
}

} // namespace

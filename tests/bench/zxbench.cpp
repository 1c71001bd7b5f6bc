// The work that scripts/bench times beside the reference tools, one call per
// program start, on an image file that the script has made:
//   bench_zx format ntfs|fat12|fat16|fat32|exfat|ext2|ext3|ext4 IMAGE [SECTORS_PER_CLUSTER] [SECTOR_SIZE]
//       formats the whole image as one volume (cluster size 0 or none: the
//       formatter's default for the volume)
//   bench_zx wipe zero|random IMAGE      one pass over every sector of the image
//   bench_zx move IMAGE FROM_MIB TO_MIB SIZE_MIB
//       the sector mover: SIZE_MIB from byte FROM_MIB MiB to TO_MIB MiB
//   bench_zx fatresize IMAGE START NEW_SECTORS
//       the FAT32 resizer in place: the volume at sector START to NEW_SECTORS
//       sectors, its cluster size kept
//   bench_zx ntfsresize IMAGE NEW_SECTORS [SECTOR_SIZE]
//   bench_zx ntfsmove IMAGE FROM_SECTOR TO_SECTOR
//       the NTFS resizer on the volume that fills the image, to NEW_SECTORS
// It prints the CPU time the call took; the script measures the wall time of
// the whole start, the data on disk included.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diskimage.h"
#include "engine/Include/DiskIO.h"
#include "engine/core/engine.h"
#include "engine/exec/wipemethod.h"
#include "engine/io/cpysector.h"
#include "engine/apply/optexec.h"
#include "engine/ops/optclone.h"
#include "engine/ops/optimpl.h"
#include "platform/clock.h"
#include "engine/report/progress.h"
#include "exfat/exfat.h"
#include "extfs/extfs.h"
#include "fat/fatstd.h"
#include "ntfs/ntfscpy.h"
#include "ntfs/ntfsdbr.h"
#include "ntfs/ntfsfmt.h"
#include "ntfs/ntfsresize.h"
#include "ntfs/ntfsstd.h"

namespace {

std::vector<uint8_t> ReadBootSector(const std::filesystem::path& img, uint64_t nSector)
{
    std::vector<uint8_t> v(512);
    FILE* f = std::fopen(img.string().c_str(), "rb");
    if (!f)
        return {};
    const bool bOk = std::fseek(f, static_cast<long>(nSector * 512), SEEK_SET) == 0 && std::fread(v.data(), 1, 512, f) == 512;
    std::fclose(f);
    return bOk ? v : std::vector<uint8_t>();
}

struct Volume {
    int64_t nSectors;
    uint32_t nSectorSize;
    uint32_t nSpc;       // 0: the formatter's default
};

bool FormatNtfs(const Volume& v, IProgress& prg)
{
    NtfsFormatParam p = {};
    p.nTotalSectors = v.nSectors;
    p.nSecPerClus = static_cast<uint16_t>(
        v.nSpc ? v.nSpc : GetObjectNts()->GetDefaultClusterSize(static_cast<uint64_t>(v.nSectors), v.nSectorSize));
    p.nHeads = 255;
    p.nSecPerTrack = 63;
    return GetObjectNts()->NtfsFormat(&p, &prg);
}

bool FormatFat(const Volume& v, int32_t nFsType, IProgress& prg)
{
    FatFormatParam p = {};
    p.nTotalSectors = static_cast<uint64_t>(v.nSectors);
    p.nFsType = nFsType;
    p.nSecPerClus = static_cast<uint16_t>(
        v.nSpc ? v.nSpc : FatGetDefaultClusterSize(v.nSectors, nFsType, static_cast<int32_t>(v.nSectorSize)));
    p.nHeads = 255;
    p.nSectorsPerTrack = 63;
    return GetObjectFat()->FatFormat(&p, &prg) != 0;
}

bool FormatExFat(const Volume& v, IProgress& prg)
{
    ExFatFormatBlock b = {};
    b.nSectorCount = v.nSectors;
    b.nSecPerClus = v.nSpc ? v.nSpc
                           : GetExFatObject()->ExFatGetDefaultClusterSize(static_cast<uint64_t>(v.nSectors),
                                                                          v.nSectorSize);
    b.nHeads = 255;
    b.nSectorsPerTrack = 63;
    return GetExFatObject()->ExFatFormat(&b, &prg) == 0;
}

// ext2, ext3 (a journal) or ext4 (a journal and ext4's features), 4 KiB blocks.
bool FormatExt(int nLevel, IProgress& prg)
{
    ExtFormatParam p;
    std::memset(&p, 0, sizeof(p));
    p.hDisk = INVALID_HANDLE_VALUE;
    p.pszDevice = "\\Device\\Harddisk0\\Partition0";
    p.nBlockSizeLog = 2;
    p.bJournal = nLevel >= 3 ? 1 : 0;
    p.bExt4 = nLevel == 4 ? 1 : 0;
    return FormatExtFs(&p, &prg) != 0;
}

bool Format(const std::string& strFs, const Volume& v, IProgress& prg)
{
    const std::map<std::string, std::function<bool()>> formats = {
        {"ntfs", [&] { return FormatNtfs(v, prg); }},
        {"fat12", [&] { return FormatFat(v, FAT_FS_FAT12, prg); }},
        {"fat16", [&] { return FormatFat(v, FAT_FS_FAT16, prg); }},
        {"fat32", [&] { return FormatFat(v, FAT_FS_FAT32, prg); }},
        {"exfat", [&] { return FormatExFat(v, prg); }},
        {"ext2", [&] { return FormatExt(2, prg); }},
        {"ext3", [&] { return FormatExt(3, prg); }},
        {"ext4", [&] { return FormatExt(4, prg); }},
    };
    auto it = formats.find(strFs);
    if (it == formats.end()) {
        std::fprintf(stderr, "unknown file system %s\n", strFs.c_str());
        return false;
    }
    return it->second();
}

// One pass of a wipe method over the whole disk, as the wipe executors run it.
bool Wipe(int32_t nMethod, IProgress& prg)
{
    std::unique_ptr<IManager> pMgr(CreateObjectMgr());
    if (!pMgr->InitManager())
        return false;
    COperation op;
    op.Init(pMgr.get());
    IPartMgr* pPm = FindPartMgr(pMgr->GetLast(), 0);
    IDisk* pDisk = pPm ? pPm->GetDisk() : nullptr;
    if (!pDisk)
        return false;
    return RunWipeMethod(nMethod, op, pDisk, 1, 0, 0, pDisk->GetTotalSector(), prg, "bench") != 0;
}

bool Move(int64_t nFromMiB, int64_t nToMiB, int64_t nSizeMiB, uint32_t nSectorSize, IProgress& prg)
{
    const int64_t nPerMiB = (1 << 20) / nSectorSize;
    SectorCopyParam p = {};
    p.hSourceVolume = INVALID_HANDLE_VALUE;
    p.nSourceStart = nFromMiB * nPerMiB;
    p.nTargetStart = nToMiB * nPerMiB;
    p.nSectorCount = nSizeMiB * nPerMiB;
    CSectorMover mover(p);
    return mover.Move(&prg);
}

bool ResizeNtfs(int64_t nSectors, int64_t nNewSectors, IProgress& prg)
{
    std::vector<uint8_t> boot(4096);
    HANDLE h = OpenDisk(0);
    const bool bRead = ReadSector(h, boot.data(), 0, 1);
    CloseDisk(h);
    if (!bRead)
        return false;
    NtfsResizeParam p;
    std::memset(&p, 0, sizeof(p));
    p.nOldSectors = nSectors;
    p.nFsSectors = nSectors;
    p.nNewSectors = nNewSectors;
    p.nSecPerClus = DecodeSecPerClus(boot[13]);
    p.hSourceVolume = INVALID_HANDLE_VALUE;
    return GetObjectNts()->NtfsResize(&p, &prg, 0, 0);
}

bool MoveNtfs(int64_t nFrom, int64_t nTo, IProgress& prg)
{
    std::vector<uint8_t> boot(4096);
    HANDLE h = OpenDisk(0);
    const bool bRead = ReadSector(h, boot.data(), nFrom, 1);
    CloseDisk(h);
    if (!bRead)
        return false;
    NtfsDbrInfo info;
    CNtfsDBR dbr;
    if (!dbr.IsValid(boot.data()))
        return false;
    dbr.Parse(boot.data(), &info);
    const int64_t nSpc = DecodeSecPerClus(info.nSecPerClusCode);
    NtfsMoveParam p;
    std::memset(&p, 0, sizeof(p));
    p.nOldStart = nFrom;
    p.nNewStart = nTo;
    p.nSectorsToCopy = info.nTotalSectors;
    p.nTotalClusters = static_cast<uint64_t>(info.nTotalSectors / nSpc);
    p.nSecPerClus = static_cast<int32_t>(nSpc);
    p.bSetHiddenSectors = 1;
    p.hSourceVolume = INVALID_HANDLE_VALUE;
    return GetObjectNts()->NtfsMove(&p, &prg, 0);
}

// The copy with resize inside one image: the volume of nSectors at nFrom into
// a partition of nNewSectors at nTo.
bool CopyNtfs(int64_t nFrom, int64_t nSectors, int64_t nTo, int64_t nNewSectors, IProgress& prg)
{
    std::vector<uint8_t> boot(4096);
    HANDLE h = OpenDisk(0);
    const bool bRead = ReadSector(h, boot.data(), nFrom, 1);
    CloseDisk(h);
    if (!bRead)
        return false;
    NtfsResizeParam p;
    std::memset(&p, 0, sizeof(p));
    p.nStartSector = nFrom;
    p.nOldSectors = nSectors;
    p.nFsSectors = nSectors;
    p.nNewSectors = nNewSectors;
    p.nSecPerClus = DecodeSecPerClus(boot[13]);
    p.nTargetStartSector = nTo;
    p.bCopy = 1;
    p.hSourceVolume = INVALID_HANDLE_VALUE;
    return GetObjectNts()->NtfsResize(&p, &prg, 0, 0);
}

bool ResizeFat32(const std::filesystem::path& img, uint64_t nStart, uint64_t nNewSectors, IProgress& prg)
{
    const std::vector<uint8_t> boot = ReadBootSector(img, nStart);
    FatDbrInfo info{};
    if (boot.size() < 512 || !FatReadDbr(boot.data(), &info))
        return false;
    FatResizeParam p = {};
    p.nStartSector = nStart;
    p.nOldTotalSectors = info.nTotalSectors;
    p.nNewTotalSectors = nNewSectors;
    p.nOldSecPerClus = p.nNewSecPerClus = static_cast<uint16_t>(info.nSecPerClus);
    p.nFsType = FAT_FS_FAT32;
    return GetObjectFat()->FatResize(&p, &prg, 0) != 0;
}

// A partition copy as the queue runs it: the request on a manager read from
// the image, then the copy executor. The pause after the table write is not
// timed.
bool CopyPartition(int64_t nFrom, int64_t nTo, int64_t nSectors)
{
    CManualClock clock;
    CScopedClock scope(&clock);
    std::unique_ptr<IManager> pMgr(CreateObjectMgr());
    COperation op;
    if (!pMgr->InitManager() || !op.Init(pMgr.get()))
        return false;
    DiskCopyPartItem it;
    std::memset(&it, 0, sizeof(it));
    it.nSrcStartSector = nFrom;
    it.nDestStartSector = nTo;
    it.nDestSectors = nSectors;
    it.bPrimary = 1;
    it.chLetter = L'*';
    it.bEqualToSource = 1;
    if (!op.CopyPartition(&it))
        return false;
    std::unique_ptr<IProgress> prg(CreateObjectPrg());
    ExecutorFn fn = GetExecutor(Opt_PartCopy);
    return fn && fn(op, *op.GetLastRecord(), *prg) && prg->GetErrorCode() == 0;
}

// A disk copy as the queue runs it: disk 0 planned onto disk 1 at the same
// places, the request, then the copy executor (used clusters only). The
// pauses after the table writes are not timed.
bool CopyDisk()
{
    CManualClock clock;
    CScopedClock scope(&clock);
    std::unique_ptr<IManager> pMgr(CreateObjectMgr());
    COperation op;
    if (!pMgr->InitManager() || !op.Init(pMgr.get()))
        return false;
    std::unique_ptr<IDiskMgr> pPlan(pMgr->GetLast()->Clone());
    IPartMgr* pSrc = FindPartMgr(pMgr->GetLast(), 0);
    IPartMgr* pDst = FindPartMgr(pPlan.get(), 1);
    auto pReq = std::make_unique<DiskCopyRequest>();
    if (!pSrc || !pDst || !FitPartLayout(pDst, pSrc, CopyFit_Keep, 0) ||
        !DiskCopyRequestFromPlan(pSrc, pDst, 1, pReq.get()) || !op.CopyDisk(pReq.get()))
        return false;
    std::unique_ptr<IProgress> prg(CreateObjectPrg());
    ExecutorFn fn = GetExecutor(Opt_DiskCopy);
    return fn && fn(op, *op.GetLastRecord(), *prg) && prg->GetErrorCode() == 0;
}

int Usage(const char* pszProgram)
{
    std::fprintf(stderr,
                 "usage: %s format FS IMAGE [SECTORS_PER_CLUSTER] [SECTOR_SIZE]\n"
                 "       %s wipe zero|random IMAGE\n"
                 "       %s move IMAGE FROM_MIB TO_MIB SIZE_MIB\n"
                 "       %s fatresize IMAGE START NEW_SECTORS\n"
                 "       %s ntfsresize IMAGE NEW_SECTORS [SECTOR_SIZE]\n"
                 "       %s ntfsmove IMAGE FROM_SECTOR TO_SECTOR\n"
                 "       %s ntfscopy IMAGE FROM_SECTOR SECTORS TO_SECTOR NEW_SECTORS\n"
                 "       %s partcopy IMAGE FROM_SECTOR TO_SECTOR SECTORS\n"
                 "       %s diskcopy IMAGE TARGET_IMAGE\n",
                 pszProgram, pszProgram, pszProgram, pszProgram, pszProgram, pszProgram, pszProgram, pszProgram,
                 pszProgram);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return Usage(argv[0]);
    const std::string strWork = argv[1];
    const std::filesystem::path img =
        strWork == "move" || strWork == "fatresize" || strWork == "ntfsresize" || strWork == "ntfsmove" ||
                strWork == "ntfscopy" || strWork == "partcopy" || strWork == "diskcopy"
            ? argv[2]
                                                                                                : argv[3];
    const int nSizeArg = strWork == "format" ? 5 : strWork == "ntfsresize" ? 4 : 0;
    const uint32_t nSectorSize =
        nSizeArg && argc > nSizeArg ? static_cast<uint32_t>(std::strtoul(argv[nSizeArg], nullptr, 10)) : 512;
    std::error_code ec;
    const uint64_t nBytes = std::filesystem::file_size(img, ec);
    if (ec || nBytes < nSectorSize) {
        std::fprintf(stderr, "%s: no image\n", img.string().c_str());
        return 2;
    }
    std::wstring strDisks = zxtest::DiskEntry(img, "sector=" + std::to_string(nSectorSize));
    if (strWork == "diskcopy")
        strDisks += L";" + zxtest::DiskEntry(argv[3]);
    zxtest::ImageDiskList disks(strDisks);
    std::unique_ptr<IProgress> prg(CreateObjectPrg());

    const std::clock_t t0 = std::clock();
    bool bOk = false;
    if (strWork == "format") {
        const Volume v = {static_cast<int64_t>(nBytes / nSectorSize), nSectorSize,
                          argc > 4 ? static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 0};
        bOk = Format(argv[2], v, *prg);
    } else if (strWork == "wipe") {
        const std::string strMethod = argv[2];
        if (strMethod != "zero" && strMethod != "random")
            return Usage(argv[0]);
        bOk = Wipe(strMethod == "zero" ? Wipe_Zeros : Wipe_Random, *prg);
    } else if (strWork == "ntfsresize") {
        bOk = ResizeNtfs(static_cast<int64_t>(nBytes / nSectorSize), std::atoll(argv[3]), *prg);
    } else if (strWork == "ntfsmove" && argc > 4) {
        bOk = MoveNtfs(std::atoll(argv[3]), std::atoll(argv[4]), *prg);
    } else if (strWork == "ntfscopy" && argc > 6) {
        bOk = CopyNtfs(std::atoll(argv[3]), std::atoll(argv[4]), std::atoll(argv[5]), std::atoll(argv[6]), *prg);
    } else if (strWork == "partcopy" && argc > 5) {
        bOk = CopyPartition(std::atoll(argv[3]), std::atoll(argv[4]), std::atoll(argv[5]));
    } else if (strWork == "diskcopy") {
        bOk = CopyDisk();
    } else if (strWork == "fatresize" && argc > 4) {
        bOk = ResizeFat32(img, std::strtoull(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10), *prg);
    } else if (strWork == "move" && argc > 5) {
        bOk = Move(std::atoll(argv[3]), std::atoll(argv[4]), std::atoll(argv[5]), nSectorSize, *prg);
    } else {
        return Usage(argv[0]);
    }
    const std::clock_t t1 = std::clock();
    std::printf("%s %s: %s, CPU %.3f s\n", strWork.c_str(), img.string().c_str(), bOk ? "done" : "FAILED",
                static_cast<double>(t1 - t0) / CLOCKS_PER_SEC);
    return bOk ? 0 : 1;
}

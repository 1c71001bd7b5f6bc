// Formats one sparse image as NTFS and prints the CPU time the format took.
// Usage: bench_ntfsfmt IMAGE SIZE_MIB [SECTORS_PER_CLUSTER] [SECTOR_SIZE]
// The image is made (sparse) at that size; a cluster size of 0 takes the
// facade's default for the volume.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "diskimage.h"
#include "ntfs/ntfsfmt.h"
#include "ntfs/ntfsstd.h"
#include "engine/report/progress.h"
#include "testenv.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IMAGE SIZE_MIB [SECTORS_PER_CLUSTER] [SECTOR_SIZE]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path img = argv[1];
    const uint64_t nMiB = std::strtoull(argv[2], nullptr, 10);
    const uint32_t nSector = argc > 4 ? static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 512;
    const int64_t nSectors = static_cast<int64_t>((nMiB << 20) / nSector);
    uint32_t nSpc = argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 0;
    if (nSpc == 0)
        nSpc = GetObjectNts()->GetDefaultClusterSize(static_cast<uint64_t>(nSectors), nSector);

    zxtest::MakeSparseFile(img, static_cast<uint64_t>(nSectors) * nSector);
    zxtest::ImageDiskList disks(zxtest::DiskEntry(img, "sector=" + std::to_string(nSector)));
    NtfsFormatParam p = {};
    p.nDiskIndex = 0;
    p.nStartSector = 0;
    p.nTotalSectors = nSectors;
    p.nSecPerClus = static_cast<uint16_t>(nSpc);
    p.nHeads = 255;
    p.nSecPerTrack = 63;
    std::unique_ptr<IProgress> prg(CreateObjectPrg());

    const std::clock_t t0 = std::clock();
    const bool bOk = GetObjectNts()->NtfsFormat(&p, prg.get());
    const std::clock_t t1 = std::clock();
    std::printf("%s: %llu MiB, %u-byte sectors, %u sectors per cluster: %s, CPU %.3f s\n", argv[1],
                static_cast<unsigned long long>(nMiB), nSector, nSpc, bOk ? "formatted" : "FAILED",
                static_cast<double>(t1 - t0) / CLOCKS_PER_SEC);
    return bOk ? 0 : 1;
}

// Formats one sparse image as FAT or exFAT and prints the CPU time the format
// took. Usage: bench_fatfmt IMAGE SIZE_MIB [fat12|fat16|fat32|exfat]
// [SECTORS_PER_CLUSTER] [SECTOR_SIZE]
// The image is made (sparse) at that size; a cluster size of 0 takes the
// default rule's value for the volume.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "diskimage.h"
#include "exfat/exfat.h"
#include "fat/fatstd.h"
#include "engine/report/progress.h"
#include "testenv.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IMAGE SIZE_MIB [fat12|fat16|fat32|exfat] [SECTORS_PER_CLUSTER] [SECTOR_SIZE]\n",
                     argv[0]);
        return 2;
    }
    const std::filesystem::path img = argv[1];
    const uint64_t nMiB = std::strtoull(argv[2], nullptr, 10);
    const std::string strType = argc > 3 ? argv[3] : "fat32";
    const uint32_t nSector = argc > 5 ? static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10)) : 512;
    const uint64_t nSectors = (nMiB << 20) / nSector;
    uint32_t nSpc = argc > 4 ? static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 0;
    const int32_t nFsType = strType == "fat12" ? FAT_FS_FAT12 : (strType == "fat16" ? FAT_FS_FAT16 : FAT_FS_FAT32);
    const bool bExFat = strType == "exfat";
    if (nSpc == 0)
        nSpc = bExFat ? GetExFatObject()->ExFatGetDefaultClusterSize(nSectors, nSector)
                      : FatGetDefaultClusterSize(static_cast<int64_t>(nSectors), nFsType, static_cast<int32_t>(nSector));

    zxtest::MakeSparseFile(img, nSectors * nSector);
    zxtest::ImageDiskList disks(zxtest::DiskEntry(img, "sector=" + std::to_string(nSector)));
    std::unique_ptr<IProgress> prg(CreateObjectPrg());
    bool bOk = false;
    std::clock_t t0 = 0;
    std::clock_t t1 = 0;
    if (bExFat) {
        ExFatFormatBlock b = {};
        b.nSectorCount = static_cast<int64_t>(nSectors);
        b.nSecPerClus = nSpc;
        t0 = std::clock();
        bOk = GetExFatObject()->ExFatFormat(&b, prg.get()) == 0;
        t1 = std::clock();
    } else {
        FatFormatParam p = {};
        p.nTotalSectors = nSectors;
        p.nFsType = nFsType;
        p.nSecPerClus = static_cast<uint16_t>(nSpc);
        p.nHeads = 255;
        p.nSectorsPerTrack = 63;
        t0 = std::clock();
        bOk = GetObjectFat()->FatFormat(&p, prg.get()) != 0;
        t1 = std::clock();
    }
    std::printf("%s: %s, %llu MiB, %u-byte sectors, %u sectors per cluster: %s, CPU %.3f s\n", argv[1],
                strType.c_str(), static_cast<unsigned long long>(nMiB), nSector, nSpc,
                bOk ? "formatted" : "FAILED", static_cast<double>(t1 - t0) / CLOCKS_PER_SEC);
    return bOk ? 0 : 1;
}

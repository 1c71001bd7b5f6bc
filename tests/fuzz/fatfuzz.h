// One fuzz input through the FAT engine and the exFAT library: the bytes are
// parsed as a boot sector and as directory entries, and then they are disk 0
// and every read path of both runs over it (the label writers too, which may
// change the disk). Shared by the libFuzzer target and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "exfat/exfat.h"
#include "exfat/exfatboot.h"
#include "fat/fatboot.h"
#include "fat/fatcluster.h"
#include "fat/fatfmt.h"
#include "fat/fatlabel.h"
#include "fat/fatroot.h"
#include "fat/fatstd.h"
#include "fat/fattable.h"

inline void ZxFuzzFatInput(const uint8_t* pData, size_t nSize)
{
    std::vector<uint8_t> vecSector(512, 0);
    std::copy(pData, pData + std::min<size_t>(nSize, 512), vecSector.begin());

    CFatDBR dbr;
    FatDbrInfo info{};
    dbr.IsValid(vecSector.data());
    dbr.Parse(vecSector.data(), &info);
    if (FatLayoutIsSane(info))
        FatDataClusters(info);
    ExFatBootInfo exinfo{};
    ExFatParseBoot(vecSector.data(), &exinfo);
    if (nSize >= 512 * 11)
        ExFatBootChecksum(pData, 512);

    for (int32_t nType : {FAT_FS_FAT12, FAT_FS_FAT16, FAT_FS_FAT32}) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < 64; ++k)
            if (FatEntryInBuffer(pData, nSize, nType, k, &v))
                FatIsEndMark(v, nType);
    }
    {
        RootDirList list;
        FatDirParser parser(&list);
        parser.Feed(pData, nSize / 2);
        parser.Feed(pData + nSize / 2, nSize - nSize / 2);
        FreeRootDirList(list);
    }

    // The format plan a queue asks before it takes a format, on sizes,
    // clusters, sector sizes, starts and alignments from the input.
    if (nSize >= 24) {
        FatFormatParam plan{};
        const int32_t kTypes[] = {FAT_FS_FAT12, FAT_FS_FAT16, FAT_FS_FAT32};
        plan.nFsType = kTypes[pData[0] % 3];
        std::memcpy(&plan.nTotalSectors, pData + 1, 8);
        plan.nSecPerClus = static_cast<uint16_t>(pData[9] | (pData[10] << 8));
        std::memcpy(&plan.nStartSector, pData + 11, 8);
        std::memcpy(&plan.nAlignSectors, pData + 19, 4);
        FatPlanFormat(plan, 512u << (pData[23] % 4));
    }

    IFatStd* pFat = GetObjectFat();
    int32_t bConsistent = 0;
    pFat->GetUsedSectors(0, 0, &bConsistent, 1);
    wchar_t szLabel[128];
    pFat->FatGetLabel(0, 0, szLabel, 128);
    pFat->CheckFatTable(0, 0, nullptr);
    {
        RootDirList list;
        pFat->FatGetRootDir(0, 0, &list, nullptr);
        FreeRootDirList(list);
    }
    if (FatReadDbr(vecSector.data(), &info)) {
        ClusList chain(0, 0);
        chain.GetClusterCount(info.nRootCluster);
        FatClusMgr mgr;
        if (mgr.Init(0, 0, -1)) {
            ExtentVector out;
            mgr.AllocClusters(3, out);
        }
    }
    pFat->FatSetLabel(0, 0, L"FUZZ");

    IExFat* pEx = GetExFatObject();
    uint64_t nUsed = 0;
    pEx->ExFatGetUsedSectors(0, 0, &nUsed, 0);
    pEx->ExFatGetLabel(0, 0, szLabel, 64);
    pEx->ExFatSetLabel(0, 0, L"FUZZ");
    pEx->ExFatSetSerial(0, vecSector.data(), nullptr);
}

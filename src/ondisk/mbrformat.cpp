#include "ondisk/mbrformat.h"

#include "ondisk/lebytes.h"

namespace {

constexpr size_t ENTRY_BOOT = 0;
constexpr size_t ENTRY_CHS_START = 1;
constexpr size_t ENTRY_TYPE = 4;
constexpr size_t ENTRY_CHS_END = 5;
constexpr size_t ENTRY_LBA = 8;
constexpr size_t ENTRY_COUNT = 12;

constexpr uint32_t CHS_MAX_CYLINDER = 1023;
constexpr uint32_t CHS_MAX_HEAD = 255;
constexpr uint32_t CHS_MAX_SECTOR = 63;

} // namespace

PartTableEntry MbrDecodeEntry(const uint8_t* pSector, size_t nSlot)
{
    const uint8_t* p = pSector + MBR_TABLE + nSlot * MBR_ENTRY_SIZE;
    PartTableEntry e {};
    e.nBoot = p[ENTRY_BOOT];
    for (size_t i = 0; i < 3; ++i) {
        e.chsStart[i] = p[ENTRY_CHS_START + i];
        e.chsEnd[i] = p[ENTRY_CHS_END + i];
    }
    e.nType = p[ENTRY_TYPE];
    e.nLba = GetLe32(p + ENTRY_LBA);
    e.nCount = GetLe32(p + ENTRY_COUNT);
    return e;
}

void MbrEncodeEntry(const PartTableEntry& e, uint8_t* pSector, size_t nSlot)
{
    uint8_t* p = pSector + MBR_TABLE + nSlot * MBR_ENTRY_SIZE;
    p[ENTRY_BOOT] = e.nBoot;
    for (size_t i = 0; i < 3; ++i) {
        p[ENTRY_CHS_START + i] = e.chsStart[i];
        p[ENTRY_CHS_END + i] = e.chsEnd[i];
    }
    p[ENTRY_TYPE] = e.nType;
    PutLe32(p + ENTRY_LBA, e.nLba);
    PutLe32(p + ENTRY_COUNT, e.nCount);
}

bool MbrDecodeEbr(const uint8_t* pSector, EbrContents* pContents)
{
    *pContents = EbrContents();
    if (!HasBootSignature(pSector))
        return false;
    for (size_t i = 0; i < MBR_ENTRY_COUNT; ++i) {
        PartTableEntry e = MbrDecodeEntry(pSector, i);
        if (e.nType == MBR_TYPE_EMPTY)
            continue;
        if (MbrIsLinkType(e.nType)) {
            pContents->bHasLink = true;
            pContents->nLinkLba = e.nLba;
        } else if (!pContents->bHasLogical) {
            pContents->bHasLogical = true;
            pContents->logical = e;
        }
    }
    return true;
}

void MbrEncodeChs(uint64_t nLba, int64_t nCylinders, uint32_t nHeads, uint32_t nSectorsPerTrack, uint8_t pChs[3])
{
    if (nCylinders <= 0 || nHeads == 0 || nSectorsPerTrack == 0) {
        pChs[0] = pChs[1] = pChs[2] = 0;
        return;
    }
    uint64_t nCyl = nLba / (uint64_t(nHeads) * nSectorsPerTrack);
    uint64_t nHead = (nLba / nSectorsPerTrack) % nHeads;
    uint64_t nSec = nLba % nSectorsPerTrack + 1;
    if (nCyl > CHS_MAX_CYLINDER)
        nCyl = CHS_MAX_CYLINDER;
    if (nHead > CHS_MAX_HEAD)
        nHead = CHS_MAX_HEAD;
    if (nSec > CHS_MAX_SECTOR)
        nSec = CHS_MAX_SECTOR;
    pChs[0] = static_cast<uint8_t>(nHead);
    pChs[1] = static_cast<uint8_t>(nSec | ((nCyl / 256) * 64));
    pChs[2] = static_cast<uint8_t>(nCyl % 256);
}

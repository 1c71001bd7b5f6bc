// The exFAT row and its verbs over the exFAT library's facade (exfat/exfat.h).
#include <cstring>

#include "engine/apply/optexec.h"
#include "engine/exec/movedrv.h"
#include "engine/exec/optexstep.h"
#include "engine/exec/optformat.h"
#include "engine/fs/fskinds.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "exfat/exfat.h"
#include "ondisk/bootsig.h"
#include "ondisk/utf16le.h"

using namespace fskind;

namespace {

// exFAT volumes are copied only at their own size.
constexpr int kErrExFatResize = 401;

int64_t ExFatFormatUsed(const FsSizing& s)
{
    return static_cast<int64_t>(GetExFatObject()->ExFatGetFormatUsedSectors(
        static_cast<uint32_t>(s.nDisk), static_cast<uint64_t>(s.nSectors), s.nClusterSectors32));
}

uint32_t ExFatDefaultCluster(int32_t, uint64_t nSectors, uint32_t nBytesPerSector)
{
    return GetExFatObject()->ExFatGetDefaultClusterSize(nSectors, nBytesPerSector);
}

bool ExFatSetLabel(uint32_t nDisk, int64_t nStart, const wchar_t* pszLabel)
{
    return GetExFatObject()->ExFatSetLabel(nDisk, nStart, pszLabel) != 0;
}

bool IsExFatBoot(const uint8_t* p)
{
    return IsExFatBootSector(p);
}

// The exFAT library keeps the boot region's checksum in step.
int ExFatWriteSerial(uint32_t nDisk, const uint8_t* pBoot, IProgress* pProgress)
{
    return GetExFatObject()->ExFatSetSerial(nDisk, pBoot, pProgress);
}

bool OfferExFat(const FsPlace& p)
{
    return p.nSectors >= 0 && static_cast<uint64_t>(p.nSectors) >= p.nExFatMinSectors;
}

void ExFatClusters(int32_t, int64_t S, uint32_t B, FsClusterChoice* c)
{
    c->nFileSystem = FSys_ExFat;
    c->bWide = true;
    c->nLabelLimit = 32;
    if (!IsCommonSectorSize(B))
        return;
    const int64_t H = SIXTEEN_TIB / B;
    uint64_t nSmallest;
    uint64_t nLargest = 32u << 20;
    if (B == 512 && S < 524288) {
        nSmallest = 512;
        nLargest = 1u << 20;
    } else if (B == 512 && static_cast<uint64_t>(S) < 67108864u) {
        nSmallest = 512;
    } else if (S < H / 8) {
        nSmallest = B;
    } else if (S < H / 4) {
        nSmallest = B == 512 ? 4096 : B;
    } else if (S < H / 2) {
        nSmallest = B <= 1024 ? 8192 : B;
    } else if (S < H) {
        nSmallest = B <= 2048 ? 16384 : 4096;
    } else if (S < 2 * H) {
        nSmallest = 32768;
    } else if (S < 4 * H) {
        nSmallest = 65536;
    } else if (S < 16 * H) {
        nSmallest = 131072;
    } else {
        nSmallest = 262144;
    }
    c->items = DoublingSizes(nSmallest, nLargest, B);
    uint64_t nDefault;
    if (B != 4096 && S <= 16065)
        nDefault = B;
    else if (S <= 268435456 / B)
        nDefault = 4096;
    else if (S <= 34359738368 / B)
        nDefault = 32768;
    else if (S < 4 * H)
        nDefault = 131072;
    else if (S < 8 * H)
        nDefault = 262144;
    else if (S < 16 * H)
        nDefault = 524288;
    else
        nDefault = 1048576;
    c->strDefaultLabel = FsClusterLabel(nDefault);
    c->nDefault = static_cast<uint32_t>(nDefault / B);
}

// The exFAT library's result: 0 on success, else its error code.
int FormatExFat(IPart* pPart, int32_t nDisk, const Geometry& g, int64_t nSectors, int32_t nAlign,
                IProgress& progress)
{
    ExFatFormatBlock b;
    std::memset(&b, 0, sizeof(b));
    b.nDiskIndex = static_cast<uint32_t>(nDisk);
    b.nStartSector = pPart->GetStartSector();
    b.nSectorCount = nSectors;
    b.nHiddenSectors = pPart->GetRelativeSector();
    std::u16string strUnits = WideToUtf16Units(pPart->GetLabel() ? std::wstring(pPart->GetLabel()) : std::wstring());
    for (size_t i = 0; i < strUnits.size() && i < 63; ++i)
        b.szLabel[i] = static_cast<uint16_t>(strUnits[i]);
    b.nSecPerClus = pPart->GetClusterSectors32();
    b.nHeads = static_cast<uint16_t>(g.nHeads);
    b.nSectorsPerTrack = static_cast<uint16_t>(g.nSectorsPerTrack);
    b.nAlignFlag = static_cast<uint32_t>(nAlign);
    return GetExFatObject()->ExFatFormat(&b, &progress);
}

// A new partition's volume fills its file-system sectors.
int CreateExFat(FsFormatJob& j)
{
    j.progress.SetCancelable(1);
    const int nResult = FormatExFat(j.pPart, j.nDisk, j.g, j.pPart->GetTotalSector(), j.nAlign, j.progress);
    j.progress.SetCancelable(0);
    if (nResult != 0) {
        // The failure carries a code so the queue reports it.
        if (j.progress.GetErrorCode() == 0)
            j.progress.SetErrorCode(nResult);
        GetObjectLog()->Write("%s: Format exFAT partition failed! Error %d", ZX_LOC, nResult);
        return 0;
    }
    return 1;
}

// A format fills the whole entry.
int FormatExFatVolume(FsFormatJob& j)
{
    const uint8_t nOldId = j.pPart->GetSystemId();
    const int nCode = FormatExFat(j.pPart, j.nDisk, j.g, j.pPart->GetEntryTotalSector(), j.nAlign, j.progress);
    if (nCode != 0) {
        j.progress.SetErrorCode(nCode);
        GetObjectLog()->Write("%s: Format exFAT partition failed! Error %d", ZX_LOC, nCode);
    }
    j.pPart->SetSystemId(FsTypeAfterFormat(FSys_ExFat, nOldId));
    return nCode == 0 ? 1 : 0;
}

int MoveExFatVolume(const FsMoveJob& j)
{
    return MoveExFat(j.op, j.rec, j.progress, j.bBoot, j.nNewSize, j.nOldSize, j.nOldStart, j.nNewStart, j.pNew,
                     j.pOld, j.chLetter, j.bMoved, j.nResult);
}

bool CopyExFat(const FsCopyJob& j)
{
    if (j.M->GetTotalSector() != j.L->GetTotalSector()) {
        GetObjectLog()->Write("%s: An exFAT volume is copied only at its own size.", ZX_LOC);
        j.progress.SetErrorCode(kErrExFatResize);
        return false;
    }
    ExFatMoveRecord r;
    std::memset(&r, 0, sizeof(r));
    r.hVolume = -1;
    r.nSrcDisk = static_cast<uint32_t>(j.rec.DiskIndex);
    r.nSrcStart = j.rec.StartSector;
    r.nUsedSectors = j.L->GetUsedSector();
    r.nDstDisk = static_cast<uint32_t>(j.rec.DestDiskIndex);
    r.nDstStart = j.rec.NewStartSector;
    r.bPrimary = j.M->IsPrimary() ? 1 : 0;
    r.nTableSectors = j.L->GetTotalSector();
    r.nTableSectors2 = j.L->GetTotalSector();
    r.nLast = 1;
    return GetExFatObject()->ExFatMove(&r, &j.progress, 0) != 0;
}

} // namespace

const FsRow kExFatRow = {
    .nFileSystem = FSys_ExFat, .nTypeOnGpt = 0x07, .pszName = L"exFAT", .pszLogName = "exFAT",
    .pszEventLabel = "exfat", .bCluster32 = true, .bWindows = true, .nNewType = 0x07, .nFormatType = 0x07,
    .pfnFormatUsed = ExFatFormatUsed, .pfnDefaultCluster = ExFatDefaultCluster, .pfnSetLabel = ExFatSetLabel,
    .pfnIsBootSector = IsExFatBoot, .serial = {100, 4}, .pfnWriteSerial = ExFatWriteSerial,
    .bMenuLabel = true,
    .createOffer = {L"exFAT", 3, OfferExFat}, .bCreateMinimum = true,
    .formatOffer = {L"exFAT", 7, OfferExFat}, .pszFormatKeeps = L"exFAT", .pfnClusters = ExFatClusters,
    .pfnCreate = CreateExFat, .pfnFormat = FormatExFatVolume,
    .pfnMoveResize = MoveExFatVolume, .bMoveKeepsSize = true, .pfnCopy = CopyExFat, .bCopyAlwaysByEngine = true,
    .bCopyFixedSize = true, .nTypeToMbr = 0x07,
    .eCopySize = CopySize_Volume};

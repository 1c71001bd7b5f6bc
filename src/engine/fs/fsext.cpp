// The ext2, ext3 and ext4 rows and their verbs over the ext formatter
// (extfs/extfs.h, libext2fs underneath). No engine of this program moves,
// resizes or copies an ext volume: those go sector by sector.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/exec/optexstep.h"
#include "engine/exec/optformat.h"
#include "engine/exec/optsvc.h"
#include "engine/fs/fskinds.h"
#include "engine/ops/optimpl.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "extfs/extfs.h"
#include "platform/textconv.h"

using namespace fskind;

namespace {

// Ext volumes up to this many sectors get 1 KiB blocks.
constexpr int64_t kSmallExtSectors = 204800;
// The narrow label handed to the ext formatter.
constexpr size_t kExtLabelBytes = 200;
// The create dialog's smallest ext volume; ext4's largest it makes.
constexpr int64_t kExtCreateLower = 32130;
constexpr int64_t kExt4CreateCap = 17179869184LL;

bool OfferExtFormat(const FsPlace& p)
{
    return p.nBytes == 512 && static_cast<uint64_t>(p.nSectors) >= 16777216u / p.nBytes;
}

bool OfferExtCreate(const FsPlace& p)
{
    return p.nBytes == 512;
}

void ExtClusters(int32_t nFs, int64_t S, uint32_t B, FsClusterChoice* c)
{
    c->nFileSystem = nFs;
    c->nLabelLimit = 16;     // an ext volume name holds 16 bytes
    c->items = {{L"1KB", 2}, {L"2KB", 4}, {L"4KB", 8}};
    const int nDefault = S <= 1073741824 / B ? 0 : S <= 2147483648 / B ? 1 : 2;
    c->strDefaultLabel = c->items[nDefault].strLabel;
    c->nDefault = c->items[nDefault].nSectors;
}

// The ext formatter's request as both executors fill it; strDevice and
// strLabel keep the texts the request points at.
ExtFormatParam ExtParam(IPart* pPart, int32_t nDisk, uint32_t nBlockSizeLog, std::string* pDevice,
                        std::string* pLabel)
{
    ExtFormatParam p;
    std::memset(&p, 0, sizeof(p));
    p.hDisk = INVALID_HANDLE_VALUE;
    p.nBlockSizeLog = nBlockSizeLog;
    char szDevice[64];
    std::snprintf(szDevice, sizeof(szDevice), "\\Device\\Harddisk%d\\Partition0", nDisk);
    *pDevice = szDevice;
    p.pszDevice = pDevice->c_str();
    const wchar_t* pszLabel = pPart->GetLabel();
    if (pszLabel && pszLabel[0]) {
        *pLabel = PlatWideToNarrow(pszLabel);
        if (pLabel->size() > kExtLabelBytes)
            pLabel->resize(kExtLabelBytes);
        p.pszLabel = pLabel->c_str();
    }
    p.nDiskIndex = static_cast<uint32_t>(nDisk);
    p.nStartSector = static_cast<uint64_t>(pPart->GetStartSector());
    p.nSectorCount = static_cast<uint64_t>(pPart->GetTotalSector());
    p.bExt4 = pPart->GetFileSystem() == FSys_Ext4 ? 1 : 0;
    return p;
}

// Block-size selector of a format request: the partition's cluster as a
// block size (1 KiB gives 0, 2 KiB gives 1, else 4 KiB), and 1 KiB blocks for
// small volumes whatever was asked.
uint32_t ExtBlockSelectorForFormat(IPart* pPart, uint32_t nBytesPerSector)
{
    const uint64_t nBlockBytes = static_cast<uint64_t>(pPart->GetClusterSectors()) * nBytesPerSector;
    uint32_t nLog = nBlockBytes == 1024 ? 0 : nBlockBytes == 2048 ? 1 : 2;
    if (pPart->GetEntryTotalSector() <= kSmallExtSectors)
        nLog = 0;
    return nLog;
}

void LogLine(const char* pszText)
{
    GetObjectLog()->Write("%s: %s", ZX_LOC, pszText);
}

// A new ext partition: ext3 and ext4 with a journal; Windows mounts none.
int CreateExt(FsFormatJob& j)
{
    j.progress.SetCancelable(1);
    std::string strDevice, strLabel;
    ExtFormatParam p = ExtParam(j.pPart, j.nDisk, j.pPart->GetEntryTotalSector() <= kSmallExtSectors ? 0 : 2,
                                &strDevice, &strLabel);
    const int32_t nFs = j.pPart->GetFileSystem();
    p.bJournal = (nFs == FSys_Ext3 || nFs == FSys_Ext4) ? 1 : 0;
    const uint8_t bOk = FormatExtFs(&p, &j.progress);
    j.progress.SetCancelable(0);
    if (!bOk) {
        // The new table is written only after the format, so the disk
        // still holds the previous one: rewriting it would only risk it.
        EnsureErrorCode(j.progress, ExecErr_Write);
        LogLine("Format ext partition failed!");
        return 0;
    }
    j.pPart->SetDriveLetter(L'*');
    return 1;
}

// A format of an existing partition, on the disk handle the queue's lock
// holds where it has one; only ext3 gets a journal here.
int FormatExtVolume(FsFormatJob& j)
{
    COperation& op = j.op;
    OperationRecord& rec = j.rec;
    if (rec.LockId == -1 && !op.UnlockVolume(rec, &j.progress)) {
        LogLine("Failed to UnlockVolume in _Format.");
        return -1;
    }
    std::string strDevice, strLabel;
    ExtFormatParam p = ExtParam(j.pPart, j.nDisk, ExtBlockSelectorForFormat(j.pPart, j.g.nBytesPerSector), &strDevice,
                                &strLabel);
    p.bUseHandle = rec.LockId != -1 ? 1 : 0;
    p.bJournal = j.pPart->GetFileSystem() == FSys_Ext3 ? 1 : 0;
    IDisk* pDisk = j.pPart->GetDisk();
    p.hDisk = pDisk ? pDisk->GetHandle() : INVALID_HANDLE_VALUE;
    p.bKeepOpen = 1;
    if (!FormatExtFs(&p, &j.progress)) {
        // The table is rewritten only after a format succeeded; the disk
        // still holds the previous one.
        EnsureErrorCode(j.progress, ExecErr_Write);
        LogLine("Format ext partition failed in _Format.");
        if (rec.LockId != -1)
            op.ReleaseVolumeLock(j.nDisk, rec.StartSector, &rec.LockId);
        return -1;
    }
    j.pPart->SetSystemId(0x83);
    AttachDriveLetter(&op, L'*', j.nDisk, j.pPart->GetStartSector(), &j.progress);
    op.ReleaseVolumeLock(j.nDisk, rec.StartSector, &rec.LockId);
    return 1;
}

} // namespace

const FsRow kExt2Row = {
    .nFileSystem = FSys_Ext2, .nTypeOnGpt = 0x01, .pszName = L"Ext2", .pszLogName = "Ext2", .pszEventLabel = "ext2",
    .bExt = true, .nNewType = 0x83, .nFormatType = 0x83,
    .bLetterless = true, .nCreateLabelChars = 16,
    .createOffer = {L"EXT2", 4, OfferExtCreate}, .nCreateLower = kExtCreateLower,
    .nCreateCap = MBR_ADDRESSED_SECTORS, .formatOffer = {L"Ext2", 4, OfferExtFormat}, .pfnClusters = ExtClusters,
    .pfnCreate = CreateExt, .pfnFormat = FormatExtVolume, .bSectorCopy = true, .nTypeToMbr = 0x83};

const FsRow kExt3Row = {
    .nFileSystem = FSys_Ext3, .nTypeOnGpt = 0x01, .pszName = L"Ext3", .pszLogName = "Ext3", .pszEventLabel = "ext3",
    .bExt = true, .nNewType = 0x83, .nFormatType = 0x83,
    .bLetterless = true, .nCreateLabelChars = 16,
    .createOffer = {L"EXT3", 5, OfferExtCreate}, .nCreateLower = kExtCreateLower,
    .nCreateCap = MBR_ADDRESSED_SECTORS, .formatOffer = {L"Ext3", 5, OfferExtFormat}, .pfnClusters = ExtClusters,
    .pfnCreate = CreateExt, .pfnFormat = FormatExtVolume, .bSectorCopy = true, .nTypeToMbr = 0x83};

const FsRow kExt4Row = {
    .nFileSystem = FSys_Ext4, .nTypeOnGpt = 0x01, .pszName = L"Ext4", .pszLogName = "Ext4", .pszEventLabel = "ext4",
    .bExt = true, .nNewType = 0x83, .nFormatType = 0x83,
    .bLetterless = true, .nCreateLabelChars = 16,
    .createOffer = {L"EXT4", 6, OfferExtCreate}, .nCreateLower = kExtCreateLower,
    .nCreateCap = kExt4CreateCap, .formatOffer = {L"Ext4", 6, OfferExtFormat}, .pfnClusters = ExtClusters,
    .pfnCreate = CreateExt, .pfnFormat = FormatExtVolume, .bSectorCopy = true, .nTypeToMbr = 0x83};

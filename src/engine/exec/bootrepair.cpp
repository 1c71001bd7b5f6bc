#include "engine/exec/bootrepair.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

#include "boot/bcdedit.h"
#include "boot/bcdfile.h"
#include "boot/hostedit.h"
#include "boot/reg.h"
#include "boot/targetfix.h"
#include "engine/exec/optboot.h"
#include "engine/exec/migboot.h"
#include "engine/exec/partfiles.h"
#include "engine/exec/storefix.h"
#include "platform/volfiles.h"
#include "engine/exec/optformat.h"
#include "engine/ops/opthelp.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "engine/winsvc/sys.h"
#include "engine/winsvc/vol.h"
#include "fat/fatboot.h"
#include "fat/fatstd.h"
#include "ntfs/ntfsfmt.h"
#include "ntfs/ntfsstd.h"
#include "ondisk/gptformat.h"
#include "engine/fs/fstable.h"

namespace {

// The MBR type byte of an NTFS system partition.
constexpr uint8_t kNtfsSystemId = 0x07;
// The MBR type byte the repair gives an EFI system partition it makes.
constexpr uint8_t kFat32SystemId = 11;
// Sectors per cluster of the NTFS system partition.
constexpr uint16_t kSystemNtfsCluster = 8;

const char kFilesNotReached[] =
    "%s: The boot files, the boot store and the drive assignments of the copied Windows are not repaired by "
    "this version.";
const wchar_t kFilesNotReachedText[] =
    L"The copied Windows' boot files, boot store and drive assignments were not repaired.";
const wchar_t kBiosFilesMissingText[] = L"The copied Windows' boot files and boot store were not put in place.";

// Locks the partition's volume, runs the format, dismounts and releases the
// lock whatever the format did. A volume that cannot be locked is not
// formatted.
template <typename Format>
bool FormatLocked(IPart* pPart, int32_t nDisk, const char* pszWhat, Format format)
{
    HANDLE hLock = LockPartVolume(nDisk, pPart->GetStartSector());
    if (hLock == INVALID_HANDLE_VALUE) {
        ZX_CHECK_FAILED("hLock!=INVALID_HANDLE_VALUE", 0);
        GetObjectLog()->Write("%s: The system partition's volume could not be locked; it is not formatted %s.",
                              ZX_LOC, pszWhat);
        return false;
    }
    const bool bOk = format();
    GetObjectVol()->DismountVolume(hLock, pPart->GetDirveLetter());
    ReleaseLockRetry(hLock);
    return bOk;
}

// S's GPT entry takes the EFI system partition's type; its GUID, name and
// attributes stay.
void SetEfiSystemType(IPart* S)
{
    GptEntry e;
    if (const GptEntry* pOld = S->GetGptEntry())
        e = *pOld;
    else
        std::memset(static_cast<void*>(&e), 0, sizeof(e));
    e.nKind = GptKind_Efi;
    std::memcpy(e.typeGuid, GptTypeOfKind(GptKind_Efi), sizeof(e.typeGuid));
    S->SetGptEntry(&e);
    S->SetGptAttrChanged(1);  // the table writer keeps unchanged entries as they are on disk
}

// S becomes an EFI system partition: FAT32 over its sectors, the EFI type.
// The table entry stays in place while the region is formatted.
bool MakeEfiSystemPartition(IPartMgr* pPartMgr, IPart* S, int32_t nDisk, IProgress& progress)
{
    FatFormatParam p;
    FillEspFormatParam(S, &p);
    p.nDiskIndex = nDisk;
    if (!FormatLocked(S, nDisk, "FAT32", [&] { return GetObjectFat()->FatFormat(&p, &progress) != 0; })) {
        ZX_CHECK_FAILED("pFatStd->FatFormat(&param, prog)", 0);
        return false;
    }
    SetEfiSystemType(S);
    S->SetFileSystem(FSys_Fat32);
    S->SetSystemId(kFat32SystemId);
    S->SetClusterSectors(p.nSecPerClus);
    if (!pPartMgr->UpdatePartTable()) {
        ZX_CHECK_FAILED("pPartMgr->UpdatePartTable()", 0);
        return false;
    }
    return true;
}

// S becomes the active NTFS partition of an MBR disk, with our NTFS boot
// code when the Windows concerned is of version 6 or later.
bool MakeNtfsSystemPartition(COperation& op, IPartMgr* pPartMgr, IPart* S, IPart* pOldBoot, int32_t nDisk,
                             IProgress& progress)
{
    const Geometry g = ReadGeometry(pPartMgr->GetDisk());
    NtfsFormatParam p;
    std::memset(static_cast<void*>(&p), 0, sizeof(p));
    p.nDiskIndex = nDisk;
    p.nStartSector = S->GetStartSector();
    p.nTotalSectors = S->GetEntryTotalSector();
    p.nHiddenSectors = static_cast<uint32_t>(S->GetRelativeSector());
    p.nSecPerClus = kSystemNtfsCluster;
    p.nHeads = static_cast<uint16_t>(g.nHeads);
    p.nSecPerTrack = static_cast<uint16_t>(g.nSectorsPerTrack);
    if (!FormatLocked(S, nDisk, "NTFS", [&] { return GetObjectNts()->NtfsFormat(&p, &progress) != 0; })) {
        ZX_CHECK_FAILED("bResult", 0);
        return false;
    }
    // One active entry: our MBR program refuses a table with two.
    for (IPart* q = pPartMgr->GetFirstPart(); q; q = pPartMgr->GetNextPart())
        if (q != S && q->IsActive())
            q->SetActiveFlag(0);
    S->SetActiveFlag(1);
    S->SetFileSystem(FSys_Ntfs);
    S->SetSystemId(kNtfsSystemId);
    S->SetClusterSectors(kSystemNtfsCluster);
    S->SetTotalSector(S->GetEntryTotalSector() - 1);
    if (!pPartMgr->UpdatePartTable()) {
        ZX_CHECK_FAILED("pSys->GetDisk()->GetPartMgr()->UpdatePartTable()", 0);
        return false;
    }
    const int bWin8 = IsWin8(&op, GetObjectSys()->IsWinPE() ? pOldBoot : nullptr);
    if (bWin8 && !RewriteNtfsBootCode(op, S)) {
        ZX_CHECK_FAILED("RewriteNtfsBootCode(pOpt, pSys)", 0);
        return false;
    }
    return true;
}

// The boot files of a copied Windows, read from its volume: the boot
// manager's files below "Windows\Boot\EFI" or "Windows\Boot\PCAT" (paths
// below that folder) and the store template the copy wizard left in the
// Windows folder.
struct CopiedBootFiles : BootTree {
    std::vector<uint8_t> storeTemplate;
};

// Boot files are small; anything larger is not one of them.
constexpr uint64_t kBootFileLimit = 64ull << 20;
const wchar_t kStoreTemplate[] = L"\\Windows\\DIZAVAZA";
const wchar_t kEfiBootFolder[] = L"\\Windows\\Boot\\EFI";
const wchar_t kBootManagerEfi[] = L"\\bootmgfw.efi";
const wchar_t kPcatBootFolder[] = L"\\Windows\\Boot\\PCAT";
const wchar_t kBootManagerBios[] = L"\\bootmgr";

// The EFI system partition S gets the copied Windows' EFI boot: the folders
// "EFI\Boot" and "EFI\Microsoft\Boot" (kept where a FAT32 system partition
// kept as it was has them), the boot manager's files, the fallback loader
// "EFI\Boot\Bootx64.efi" and the store made from the template, filled with
// the partitions of S's disk. False, with one log line saying which step,
// when any of it did not happen.
bool PutEfiBootFiles(IPart* S, IPart* W)
{
    ILogFile* pLog = GetObjectLog();
    CopiedBootFiles files;
    PartFilesResult r = RunOnPartitionFiles(W, [&](const std::wstring& strRoot) {
        if (!ReadSeamFile(strRoot + kStoreTemplate, &files.storeTemplate, kBootFileLimit)) {
            pLog->Write("%s: The copied Windows holds no store template.", ZX_LOC);
            return false;
        }
        if (!ReadBootTree(strRoot + kEfiBootFolder, L"", &files, 0)) {
            pLog->Write("%s: The copied Windows' EFI boot files cannot be read.", ZX_LOC);
            return false;
        }
        return true;
    });
    if (r != PartFilesResult::Done)
        return false;
    const std::vector<uint8_t>* pBootMgr = BootTreeFile(files, kBootManagerEfi);
    if (!pBootMgr) {
        pLog->Write("%s: The copied Windows' EFI boot files hold no boot manager.", ZX_LOC);
        return false;
    }
    r = RunOnPartitionFiles(S, [&](const std::wstring& strRoot) {
        return PutEfiLayout(strRoot, files, *pBootMgr, files.storeTemplate);
    });
    if (r != PartFilesResult::Done)
        return false;
    if (!UpdateBcdInfoFromGpt2Gpt(nullptr, S, W, nullptr)) {
        pLog->Write("%s: update bcd failed.", ZX_LOC);
        return false;
    }
    return true;
}

// The active NTFS system partition S of an MBR disk gets the copied Windows'
// BIOS boot: its "Windows\Boot\PCAT" tree in "\Boot", the boot manager
// "\bootmgr" from that tree, and the store "\Boot\BCD" made from the
// template and filled with the signature of S's disk (nSignature) and the
// byte offsets of S and of the Windows partition W. Each step is tried even
// when one before it failed (they do not depend on each other but for the
// store and its fill); false, with one log line for each step that did not
// happen, when any of them failed. The boot files' failures also go to the
// progress object's text.
bool PutBiosBootFiles(IPart* S, IPart* W, uint32_t nSignature, IProgress& progress)
{
    ILogFile* pLog = GetObjectLog();
    CopiedBootFiles files;
    bool bTree = false;
    bool bTemplate = false;
    PartFilesResult r = RunOnPartitionFiles(W, [&](const std::wstring& strRoot) {
        bTemplate = ReadSeamFile(strRoot + kStoreTemplate, &files.storeTemplate, kBootFileLimit);
        bTree = ReadBootTree(strRoot + kPcatBootFolder, L"", &files, 0);
        return true;
    });
    if (r != PartFilesResult::Done) {
        pLog->Write("%s: The copied Windows' volume cannot be read for its boot files.", ZX_LOC);
        return false;
    }
    if (!bTree)
        pLog->Write("%s: The copied Windows' BIOS boot files cannot be read.", ZX_LOC);
    if (!bTemplate)
        pLog->Write("%s: The copied Windows holds no store template.", ZX_LOC);
    const std::vector<uint8_t>* pBootMgr = bTree ? BootTreeFile(files, kBootManagerBios) : nullptr;
    const uint32_t nBps = S->GetDisk() && S->GetDisk()->GetBytesPerSector() ? S->GetDisk()->GetBytesPerSector() : 512;
    bool bTreeWritten = bTree;
    bool bBootMgr = false;
    bool bStore = false;
    bool bFilled = false;
    r = RunOnPartitionFiles(S, [&](const std::wstring& strRoot) {
        IPlatVolFiles* pFiles = PlatGetVolFiles();
        auto folder = [&](const std::wstring& strPath) {
            DWORD dwAttributes = 0;
            return (pFiles->GetAttributes(strPath, &dwAttributes) && (dwAttributes & PLAT_ATTR_DIRECTORY)) ||
                   pFiles->CreateFolder(strPath);
        };
        const std::wstring strBoot = strRoot + L"\\Boot";
        const bool bBootFolder = folder(strBoot);
        bTreeWritten = bTreeWritten && bBootFolder && WriteBootTree(strBoot, files);
        bBootMgr = pBootMgr && WriteSeamFile(strRoot + kBootManagerBios, *pBootMgr);
        bStore = bTemplate && bBootFolder && WriteSeamFile(strBoot + L"\\BCD", files.storeTemplate);
        if (bStore && nSignature != 0) {
            const HostEditResult e = EditSeamFileOnHost(strBoot + L"\\BCD", [&](const std::wstring& strHost) {
                CBcdFile file(nBps);
                return file.UpdateBcd2MbrForWin8(strHost, nSignature, static_cast<uint64_t>(S->GetStartSector()),
                                                 static_cast<uint64_t>(W->GetStartSector()), nullptr);
            });
            bFilled = e == HostEditResult::Done;
        }
        return true;
    });
    if (r != PartFilesResult::Done)
        bTreeWritten = bBootMgr = bStore = bFilled = false;
    if (!bTreeWritten) {
        pLog->Write("%s: Copy director failed.", ZX_LOC);
        progress.AppendLog(L"Copy director failed.");
    }
    if (!bBootMgr) {
        pLog->Write("%s: Failed to copy bootmgr.", ZX_LOC);
        progress.AppendLog(L"Failed to copy bootmgr.");
    }
    if (!bStore)
        pLog->Write("%s: Src: %ls, Des: %ls", ZX_LOC, kStoreTemplate, L"\\Boot\\BCD");
    else if (!bFilled)
        pLog->Write("%s: Failed to UpdateBcd2MbrForWin8 (disk signature %08x).", ZX_LOC, nSignature);
    return bTreeWritten && bBootMgr && bStore && bFilled;
}

}  // namespace

bool FindSystemAndBootParts(IPartMgr* pPartMgr, IPart** ppSystem, IPart** ppBoot)
{
    *ppSystem = *ppBoot = nullptr;
    if (!pPartMgr)
        return false;
    for (IPart* p = pPartMgr->GetFirstPart(); p; p = pPartMgr->GetNextPart()) {
        if (FsIsFree(p->GetFileSystem()))
            continue;
        if (p->IsSystem() || p->IsSystemEx())
            *ppSystem = p;
        if (p->IsBoot() || p->IsBootEx())
            *ppBoot = p;
    }
    return *ppSystem && *ppBoot;
}

int CBootRepair::RepairBootConfig1(IDisk* pSrcDisk, IDisk* pDestDisk, IProgress& progress)
{
    IPartMgr* pOldMgr = pSrcDisk ? pSrcDisk->GetPartMgr() : nullptr;
    IPartMgr* pNewMgr = pDestDisk ? pDestDisk->GetPartMgr() : nullptr;
    if (!pOldMgr) {
        ZX_CHECK_FAILED("pOldPartMgr!=NULL", 0);
        return 0;
    }
    if (!pNewMgr) {
        ZX_CHECK_FAILED("pNewPartMgr!=NULL", 0);
        return 0;
    }
    IPart *S0 = nullptr, *B0 = nullptr, *S = nullptr, *W = nullptr;
    FindSystemAndBootParts(pOldMgr, &S0, &B0);
    FindSystemAndBootParts(pNewMgr, &S, &W);
    const char* pszMissing = !S0 ? "pOldSysPart!=NULL" : !B0 ? "pOldBootPart!=NULL" : !S ? "pNewSysPart!=NULL"
                           : !W  ? "pNewBootPart!=NULL" : nullptr;
    if (pszMissing) {
        ZX_CHECK_FAILED(pszMissing, 0);
        return 0;
    }
    // Within one style the copied partitions are already of the right kind:
    // what is left is the store and the hive, on the copied Windows' volume.
    GetObjectLog()->Write(kFilesNotReached, ZX_LOC);
    progress.AppendLog(kFilesNotReachedText);
    return 0;
}

int CBootRepair::RepairBootConfig(IDisk* pDestDisk, IPart* pBoot, IProgress& progress)
{
    if (!pBoot) {
        ZX_CHECK_FAILED("pOldBoot!=NULL", 0);
        return 0;
    }
    if (!pDestDisk) {
        ZX_CHECK_FAILED("pDisk!=NULL", 0);
        return 0;
    }
    IPartMgr* pPartMgr = pDestDisk->GetPartMgr();
    if (!pPartMgr) {
        ZX_CHECK_FAILED("pPartMgr!=NULL", 0);
        return 0;
    }
    IPart *S = nullptr, *W = nullptr;
    if (!FindSystemAndBootParts(pPartMgr, &S, &W)) {
        ZX_CHECK_FAILED("pSys!=NULL&&pBoot!=NULL", 0);
        return 0;
    }
    const int32_t nDisk = pDestDisk->GetDiskIndex();
    const bool bGpt = pDestDisk->IsGpt() != 0;
    if (bGpt && (!FsHas(S->GetFileSystem(), &FsRow::bEfiSystem) || m_bFreshSystem) &&
        !MakeEfiSystemPartition(pPartMgr, S, nDisk, progress))
        return 0;
    // A FAT32 system partition keeps its volume but must be of the EFI
    // system partition's type: the firmware looks for no other.
    if (bGpt && FsHas(S->GetFileSystem(), &FsRow::bEfiSystem) &&
        (!S->GetGptEntry() || S->GetGptEntry()->nKind != GptKind_Efi)) {
        SetEfiSystemType(S);
        if (!pPartMgr->UpdatePartTable()) {
            ZX_CHECK_FAILED("pPartMgr->UpdatePartTable()", 0);
            return 0;
        }
    }
    if (!bGpt && !FsHas(S->GetFileSystem(), &FsRow::bBootCode) &&
        !MakeNtfsSystemPartition(m_op, pPartMgr, S, pBoot, nDisk, progress))
        return 0;
    AttachDriveLetter(&m_op, S->GetDirveLetter(), nDisk, S->GetStartSector(), &progress);
    if (bGpt) {
        // The store follows the partitions as the disk holds them now.
        if (!PutEfiBootFiles(S, W)) {
            GetObjectLog()->Write("%s: The copied Windows' EFI boot files and boot store were not put in place.",
                                  ZX_LOC);
            progress.AppendLog(L"The copied Windows' EFI boot files and boot store were not put in place.");
            return 0;
        }
        return 1;
    }
    // The store is filled with the signature the disk carries now.
    const bool bFiles = PutBiosBootFiles(S, W, ReadMbrDiskSignature(m_op, nDisk), progress);
    if (!bFiles) {
        GetObjectLog()->Write("%s: The copied Windows' boot files and boot store were not put in place.", ZX_LOC);
        progress.AppendLog(kBiosFilesMissingText);
    }
    // The boot code goes last, also after a failed file step: the copy's
    // table stands, and a disk without our program would start nothing.
    // Its failure is the repair's, not the queue's: the error code the
    // writer sets is taken back.
    OperationRecord rec;
    rec.DiskIndex = nDisk;
    rec.Value = kCopiedDiskMbrVariant;
    const int nErrorBefore = progress.GetErrorCode();
    if (!RebuildMbr(m_op, rec, progress, 1)) {
        progress.SetErrorCode(nErrorBefore);
        ZX_CHECK_FAILED("_RebuildMBR(pOpt, &rec, prog, 0)", 0);
        return 0;
    }
    return bFiles ? 1 : 0;
}

int FixCopiedSystemBoot(COperation&, OperationRecord& rec, uint32_t nOldSignature, uint32_t nNewSignature,
                        IPart* pTarget, int64_t nOldStart, int64_t nNewStart)
{
    ILogFile* pLog = GetObjectLog();
    IDisk* pDisk = pTarget ? pTarget->GetDisk() : nullptr;
    if (!pDisk) {
        ZX_CHECK_FAILED("pPart!=NULL", 0);
        return 0;
    }
    if (pDisk->IsGpt())
        return 1;
    auto failed = [](PartFilesResult r) {
        return r == PartFilesResult::WorkFailed || r == PartFilesResult::OpenFailed;
    };
    int nResult = 1;
    IPartMgr* pMgr = pDisk->GetPartMgr();
    IPart* pActive = nullptr;
    for (IPart* p = pMgr ? pMgr->GetFirstPart() : nullptr; p && !pActive; p = pMgr->GetNextPart())
        if (p->IsActive() && !FsIsFree(p->GetFileSystem()))
            pActive = p;
    if (rec.DiskIndex != rec.DestDiskIndex && pActive) {
        const uint32_t nBps = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
        const PartFilesResult r = RunOnPartitionFiles(pActive, [&](const std::wstring& strRoot) {
            return ChangeBcdFileOnVolume(strRoot, nBps, nOldSignature, static_cast<uint64_t>(nOldStart),
                                         nNewSignature, static_cast<uint64_t>(nNewStart)) != 0;
        });
        if (failed(r)) {
            pLog->Write("%s: Change bcd file failed.", ZX_LOC);
            nResult = 0;
        }
    }
    unsigned nFix = REG_FIX_DONE;
    const PartFilesResult r = RunOnPartitionFiles(pTarget, [&](const std::wstring& strRoot) {
        CRegHelper reg;
        nFix = reg.SetPartitionPosAndBootExecute(strRoot, rec.DiskIndex, static_cast<uint64_t>(nOldStart),
                                                 rec.DestDiskIndex, static_cast<uint64_t>(nNewStart));
        return nFix == REG_FIX_DONE || nFix == REG_FIX_NO_WINDOWS;
    });
    if (failed(r)) {
        pLog->Write("%s: Change registry failed on MountedDevices. (%u)", ZX_LOC, nFix);
        nResult = 0;
    }
    return nResult;
}

bool ResetBootService(COperation&, IPart* pPart)
{
    if (!pPart || !(pPart->IsBoot() || pPart->IsBootEx()))
        return true;
    unsigned nReset = BCD_RESET_DONE;
    const PartFilesResult r = RunOnPartitionFiles(pPart, [&](const std::wstring& strRoot) {
        const HostEditResult e =
            EditSeamFileOnHost(strRoot + L"\\Windows\\System32\\config\\SYSTEM", [&](const std::wstring& strHost) {
                CBcdEdit edit;
                nReset = edit.ResetStorageServices(strHost);
                return nReset == BCD_RESET_DONE;
            });
        if (e == HostEditResult::Missing)
            nReset = BCD_RESET_LOAD_FAILED;
        return e == HostEditResult::Done;
    });
    if (r == PartFilesResult::Unreachable || r == PartFilesResult::OpenFailed) {
        GetObjectLog()->Write("%s:  Failed to Get Volume Guid in ResetBootService.", ZX_LOC);
        return false;
    }
    if (r == PartFilesResult::WorkFailed) {
        GetObjectLog()->Write("%s: Failed to Reset boot services in ResetBootService. %u", ZX_LOC, nReset);
        return false;
    }
    return true;
}

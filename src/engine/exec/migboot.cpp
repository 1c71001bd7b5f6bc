#include "engine/exec/migboot.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "boot/hostedit.h"
#include "engine/Include/DiskIO.h"
#include "engine/Include/diskhandle.h"
#include "engine/core/engine.h"
#include "engine/core/snaplookup.h"
#include "engine/core/tagfile.h"
#include "engine/exec/optexstep.h"
#include "engine/exec/optformat.h"
#include "engine/exec/optsvc.h"
#include "engine/exec/partfiles.h"
#include "engine/exec/storefix.h"
#include "engine/ops/opthelp.h"
#include "engine/report/logfile.h"
#include "engine/report/progress.h"
#include "engine/table/mbrcode.h"
#include "engine/winsvc/vol.h"
#include "fat/fatfmt.h"
#include "fat/fatstd.h"
#include "ondisk/bootsig.h"
#include "ondisk/gptformat.h"
#include "ondisk/mbrformat.h"
#include "platform/volfiles.h"

namespace {

// Boot files are small; anything larger is not one of them.
constexpr uint64_t kMigFileLimit = 64ull << 20;
constexpr int kMigTreeDepth = 8;
const wchar_t kMigTemplate[] = L"\\Windows\\DIZAVAZA";
const wchar_t kMigEfiBootFolder[] = L"\\Windows\\Boot\\EFI";
const wchar_t kMigEspBoot[] = L"\\EFI\\Microsoft\\Boot";
const wchar_t kMigFallback[] = L"\\EFI\\Boot\\Bootx64.efi";
// The folders below "Recovery" that mark a migrated and a copied system's environment.
const wchar_t kMigRecoveryMigrated[] = L"890f989b-7d40-11e2-8053-9b1bda41daaa";
const wchar_t kMigRecoveryCopied[] = L"f7492315-139b-11e3-af14-ce9d489bae23";

// A folder that may be there already.
bool EnsureMigFolder(const std::wstring& strPath)
{
    DWORD dwAttributes = 0;
    if (PlatGetVolFiles()->GetAttributes(strPath, &dwAttributes))
        return (dwAttributes & PLAT_ATTR_DIRECTORY) != 0;
    return PlatGetVolFiles()->CreateFolder(strPath);
}

bool MigFileThere(const std::wstring& strPath, bool bFolder)
{
    DWORD dwAttributes = 0;
    return PlatGetVolFiles()->GetAttributes(strPath, &dwAttributes) &&
           ((dwAttributes & PLAT_ATTR_DIRECTORY) != 0) == bFolder;
}

bool WorkDone(PartFilesResult r)
{
    return r == PartFilesResult::Done;
}

}  // namespace

bool ReadBootTree(const std::wstring& strBase, const std::wstring& strRel, BootTree* pTree, int nDepth)
{
    std::vector<PlatDirEntry> entries;
    if (nDepth > kMigTreeDepth || !PlatGetVolFiles()->List(strBase + strRel, &entries))
        return false;
    for (const PlatDirEntry& e : entries) {
        if (e.strName == L"." || e.strName == L".." || (e.dwAttributes & PLAT_ATTR_REPARSE_POINT))
            continue;
        const std::wstring strPath = strRel + L"\\" + e.strName;
        if (e.dwAttributes & PLAT_ATTR_DIRECTORY) {
            pTree->vecFolders.push_back(strPath);
            if (!ReadBootTree(strBase, strPath, pTree, nDepth + 1))
                return false;
            continue;
        }
        std::vector<uint8_t> bytes;
        if (!ReadSeamFile(strBase + strPath, &bytes, kMigFileLimit))
            return false;
        pTree->vecFiles.emplace_back(strPath, std::move(bytes));
    }
    return true;
}

bool WriteBootTree(const std::wstring& strBase, const BootTree& tree)
{
    for (const std::wstring& strFolder : tree.vecFolders)
        if (!EnsureMigFolder(strBase + strFolder)) {
            GetObjectLog()->Write("%s: The folder %ls cannot be made.", ZX_LOC, (strBase + strFolder).c_str());
            return false;
        }
    for (const auto& [strPath, bytes] : tree.vecFiles)
        if (!WriteSeamFile(strBase + strPath, bytes)) {
            GetObjectLog()->Write("%s: The file %ls cannot be written.", ZX_LOC, (strBase + strPath).c_str());
            return false;
        }
    return true;
}

const std::vector<uint8_t>* BootTreeFile(const BootTree& tree, const wchar_t* pszPath)
{
    for (const auto& [strPath, bytes] : tree.vecFiles)
        if (strPath.size() == std::wcslen(pszPath) &&
            std::equal(strPath.begin(), strPath.end(), pszPath,
                       [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); }))
            return &bytes;
    return nullptr;
}

bool PutEfiLayout(const std::wstring& strRoot, const BootTree& tree, const std::vector<uint8_t>& bootMgr,
                  const std::vector<uint8_t>& store)
{
    for (const wchar_t* pszFolder : {L"\\EFI", L"\\EFI\\Boot", L"\\EFI\\Microsoft", L"\\EFI\\Microsoft\\Boot"})
        if (!EnsureMigFolder(strRoot + pszFolder)) {
            GetObjectLog()->Write("%s: The folder %ls cannot be made on the EFI system partition.", ZX_LOC, pszFolder);
            return false;
        }
    if (!WriteBootTree(strRoot + kMigEspBoot, tree))
        return false;
    if (!WriteSeamFile(strRoot + kMigFallback, bootMgr) || !WriteSeamFile(strRoot + kMigEspBoot + L"\\BCD", store)) {
        GetObjectLog()->Write("%s: The fallback loader or the store cannot be written.", ZX_LOC);
        return false;
    }
    return true;
}

void FillEspFormatParam(IPart* S, FatFormatParam* p)
{
    const Geometry g = ReadGeometry(S->GetDisk());
    std::memset(static_cast<void*>(p), 0, sizeof(*p));
    p->nDiskIndex = S->GetDisk()->GetDiskIndex();
    p->nStartSector = static_cast<uint64_t>(S->GetStartSector());
    p->nTotalSectors = static_cast<uint64_t>(S->GetTotalSector());
    p->nHiddenSectors = static_cast<uint64_t>(S->GetRelativeSector());
    p->nFsType = FAT_FS_FAT32;
    p->nSecPerClus = Fat32ClusterSectors(p->nTotalSectors);
    p->nHeads = static_cast<uint16_t>(g.nHeads);
    p->nSectorsPerTrack = static_cast<uint16_t>(g.nSectorsPerTrack);
}

bool EspFitsPartition(IPart* S, std::wstring* pWhy)
{
    if (!S || !S->GetDisk())
        return false;
    FatFormatParam p;
    FillEspFormatParam(S, &p);
    p.nTotalSectors = static_cast<uint64_t>(S->GetEntryTotalSector());
    p.nSecPerClus = Fat32ClusterSectors(p.nTotalSectors);
    const FatFormatPlan plan = FatPlanFormat(p, S->GetDisk()->GetBytesPerSector());
    if (plan.nError != 0 && pWhy)
        *pWhy = plan.strWhy;
    return plan.nError == 0;
}

bool CopyBootFiles(IPart* pSystem, IPart* pTarget, bool bBootManager)
{
    static const wchar_t* const kLoaderFiles[] = {L"boot.ini", L"ntldr", L"AUTOEXEC.BAT", L"CONFIG.SYS",
                                                  L"IO.SYS",   L"MSDOS.SYS", L"NTDETECT.COM"};
    if (!pSystem || !pTarget)
        return false;
    BootTree tree;
    const bool bRead = WorkDone(RunOnPartitionFiles(pSystem, [&](const std::wstring& strRoot) {
        std::vector<const wchar_t*> vecNames(std::begin(kLoaderFiles), std::end(kLoaderFiles));
        if (bBootManager) {
            vecNames.push_back(L"bootmgr");
            if (MigFileThere(strRoot + L"\\Boot", true)) {
                tree.vecFolders.push_back(L"\\Boot");
                if (!ReadBootTree(strRoot, L"\\Boot", &tree, 0))
                    return false;
            }
        }
        for (const wchar_t* pszName : vecNames) {
            const std::wstring strPath = strRoot + L"\\" + pszName;
            if (!MigFileThere(strPath, false))
                continue;
            std::vector<uint8_t> bytes;
            if (!ReadSeamFile(strPath, &bytes, kMigFileLimit))
                return false;
            tree.vecFiles.emplace_back(std::wstring(L"\\") + pszName, std::move(bytes));
        }
        return true;
    }));
    if (!bRead) {
        GetObjectLog()->Write("%s: The boot files of the system partition at sector %lld cannot be read.", ZX_LOC,
                              static_cast<long long>(pSystem->GetStartSector()));
        return false;
    }
    if (tree.vecFiles.empty() && tree.vecFolders.empty())
        return true;
    if (!WorkDone(RunOnPartitionFiles(pTarget, [&](const std::wstring& strRoot) { return WriteBootTree(strRoot, tree); }))) {
        GetObjectLog()->Write("%s: The boot files were not carried to the copy at sector %lld.", ZX_LOC,
                              static_cast<long long>(pTarget->GetStartSector()));
        return false;
    }
    return true;
}

RecoveryCarry BackupRecoveryEnv(IPart* pSource, IPart* pTarget, int nFlag)
{
    if (!pSource || !pTarget)
        return RecoveryCarry::NoneThere;
    BootTree tree;
    bool bThere = false;
    const PartFilesResult r = RunOnPartitionFiles(pSource, [&](const std::wstring& strRoot) {
        std::vector<PlatDirEntry> entries;
        if (!MigFileThere(strRoot + L"\\Recovery", true) || !PlatGetVolFiles()->List(strRoot + L"\\Recovery", &entries))
            return true;
        for (const PlatDirEntry& e : entries)
            if ((e.dwAttributes & PLAT_ATTR_DIRECTORY) && e.strName.size() > 8) {
                bThere = true;
                return ReadBootTree(strRoot + L"\\Recovery\\" + e.strName, L"", &tree, 0);
            }
        return true;
    });
    if (r == PartFilesResult::Unreachable) {
        GetObjectLog()->Write("%s: The files of the partition at sector %lld are not reached; its recovery "
                              "environment is not looked for.", ZX_LOC, static_cast<long long>(pSource->GetStartSector()));
        return RecoveryCarry::Unreachable;
    }
    if (WorkDone(r) && !bThere) {
        GetObjectLog()->Write("%s: Not found recovery ENV.", ZX_LOC);
        return RecoveryCarry::NoneThere;
    }
    if (!WorkDone(r)) {
        GetObjectLog()->Write("%s: The recovery environment cannot be read.", ZX_LOC);
        return RecoveryCarry::Failed;
    }
    const std::wstring strFolder = std::wstring(L"\\Recovery\\") + (nFlag ? kMigRecoveryMigrated : kMigRecoveryCopied);
    const bool bWritten = WorkDone(RunOnPartitionFiles(pTarget, [&](const std::wstring& strRoot) {
        IPlatVolFiles* pFiles = PlatGetVolFiles();
        const bool bHadRecovery = MigFileThere(strRoot + L"\\Recovery", true);
        const bool bHadFolder = MigFileThere(strRoot + strFolder, true);
        if (!EnsureMigFolder(strRoot + L"\\Recovery") || !EnsureMigFolder(strRoot + strFolder)) {
            GetObjectLog()->Write("%s: CreateDir failed.", ZX_LOC);
        } else {
            pFiles->SetAttributes(strRoot + L"\\Recovery", PLAT_ATTR_DIRECTORY | PLAT_ATTR_HIDDEN);
            pFiles->SetAttributes(strRoot + strFolder, PLAT_ATTR_DIRECTORY | PLAT_ATTR_HIDDEN);
            if (WriteBootTree(strRoot + strFolder, tree))
                return true;
        }
        // A carry cut short leaves no half environment behind.
        if (!bHadFolder) {
            for (const auto& file : tree.vecFiles)
                pFiles->DeleteFile(strRoot + strFolder + file.first);
            for (auto it = tree.vecFolders.rbegin(); it != tree.vecFolders.rend(); ++it)
                pFiles->RemoveFolder(strRoot + strFolder + *it);
            pFiles->RemoveFolder(strRoot + strFolder);
            if (!bHadRecovery)
                pFiles->RemoveFolder(strRoot + L"\\Recovery");
        }
        return false;
    }));
    if (!bWritten) {
        GetObjectLog()->Write("%s: Copy directory failed.", ZX_LOC);
        return RecoveryCarry::Failed;
    }
    return RecoveryCarry::Done;
}

namespace {

bool FormatMigEsp(IPart* S, IProgress& progress)
{
    const int32_t nDisk = S->GetDisk()->GetDiskIndex();
    FatFormatParam p;
    FillEspFormatParam(S, &p);
    if (S->GetLabel())
        std::wcsncpy(p.szLabel, S->GetLabel(), 63);
    HANDLE hLock = LockPartVolume(nDisk, S->GetStartSector());
    if (hLock == INVALID_HANDLE_VALUE) {
        GetObjectLog()->Write("%s: The new system partition's volume could not be locked; it is not formatted.",
                              ZX_LOC);
        progress.SetErrorCode(ErrCode_Lock);
        return false;
    }
    const bool bOk = GetObjectFat()->FatFormat(&p, &progress) != 0;
    GetObjectVol()->DismountVolume(hLock, S->GetDirveLetter());
    ReleaseLockRetry(hLock);
    if (!bOk) {
        GetObjectLog()->Write("%s: Format fat partition failed. ErrCode: %d", ZX_LOC, progress.GetErrorCode());
        return false;
    }
    S->SetFileSystem(FSys_Fat32);
    S->SetClusterSectors(p.nSecPerClus);
    return true;
}

}  // namespace

EfiBuild BuildEfiSystemPartition(IPart* pSystem, IPart* pWindows, IProgress& progress)
{
    ILogFile* pLog = GetObjectLog();
    if (!pSystem || !pWindows || !pSystem->GetDisk()) {
        progress.SetErrorCode(ErrCode_Param);
        return EfiBuild::FormatFailed;
    }
    if (!FormatMigEsp(pSystem, progress)) {
        if (progress.GetErrorCode() == 0)
            progress.SetErrorCode(ErrCode_Write);
        return EfiBuild::FormatFailed;
    }
    BootTree tree;
    std::vector<uint8_t> storeTemplate;
    PartFilesResult r = RunOnPartitionFiles(pWindows, [&](const std::wstring& strRoot) {
        if (!ReadSeamFile(strRoot + kMigTemplate, &storeTemplate, kMigFileLimit)) {
            pLog->Write("%s: Not found KAVRO_BCD_NAME", ZX_LOC);
            return false;
        }
        return ReadBootTree(strRoot + kMigEfiBootFolder, L"", &tree, 0);
    });
    const std::vector<uint8_t>* pBootMgr = BootTreeFile(tree, L"\\bootmgfw.efi");
    if (!WorkDone(r) || !pBootMgr) {
        pLog->Write("%s: The copied Windows' EFI boot files or its store template cannot be read.", ZX_LOC);
        return EfiBuild::FilesFailed;
    }
    r = RunOnPartitionFiles(pSystem, [&](const std::wstring& strRoot) {
        return PutEfiLayout(strRoot, tree, *pBootMgr, storeTemplate);
    });
    if (!WorkDone(r)) {
        pLog->Write("%s: The EFI boot files were not put on the new system partition.", ZX_LOC);
        return EfiBuild::FilesFailed;
    }
    if (!UpdateBcdInfoFromGpt2Gpt(nullptr, pSystem, pWindows, nullptr))
        return EfiBuild::FilesFailed;
    // The template has done its work; the copy does not keep it.
    r = RunOnPartitionFiles(pWindows, [&](const std::wstring& strRoot) {
        return PlatGetVolFiles()->DeleteFile(strRoot + kMigTemplate);
    });
    if (!WorkDone(r)) {
        pLog->Write("%s: The store template was not removed from the copy.", ZX_LOC);
        return EfiBuild::TemplateKept;
    }
    return EfiBuild::Done;
}

bool EnsureEfiFallbackLoader(IPart* pSystem)
{
    const PartFilesResult r = RunOnPartitionFiles(pSystem, [&](const std::wstring& strRoot) {
        if (MigFileThere(strRoot + kMigFallback, false))
            return true;
        std::vector<uint8_t> bytes;
        if (!ReadSeamFile(strRoot + kMigEspBoot + L"\\bootmgfw.efi", &bytes, kMigFileLimit))
            return false;
        return EnsureMigFolder(strRoot + L"\\EFI\\Boot") && WriteSeamFile(strRoot + kMigFallback, bytes);
    });
    if (!WorkDone(r)) {
        GetObjectLog()->Write("%s: The fallback loader of the copied EFI system partition is missing.", ZX_LOC);
        return false;
    }
    return true;
}

namespace {

const wchar_t kQbConfigFile[] = L"\\QbBootConfig.dat";
constexpr DWORD kQbConfigBytes = 32;
constexpr size_t kQbEnabledByte = 3;

// The first bytes of the recovery product's configuration file on the
// first volume of the layout that holds one whole; false when none does.
bool FindQbConfig(IPartMgr* pMgr, std::vector<uint8_t>* pConfig)
{
    if (!pMgr)
        return false;
    for (IPart* p : RealParts(pMgr)) {
        bool bFound = false;
        RunOnPartitionFiles(p, [&](const std::wstring& strRoot) {
            IPlatVolFiles* pFiles = PlatGetVolFiles();
            PlatVolFile h = pFiles->OpenRead(strRoot + kQbConfigFile);
            if (!h)
                return true;
            GetObjectLog()->Write("%s Find the Quilbrook boot config", ZX_LOC);
            std::vector<uint8_t> bytes(kQbConfigBytes, 0);
            DWORD nDone = 0;
            if (pFiles->ReadAt(h, 0, bytes.data(), kQbConfigBytes, &nDone) && nDone == kQbConfigBytes) {
                *pConfig = std::move(bytes);
                bFound = true;
            } else {
                GetObjectLog()->Write("%s: The recovery boot config at sector %lld could not be read whole.", ZX_LOC,
                                      static_cast<long long>(p->GetStartSector()));
            }
            pFiles->Close(h);
            return true;
        });
        if (bFound)
            return true;
    }
    return false;
}

}  // namespace

int RebuildMbrForQuilbrook(IDisk* pDisk)
{
    ILogFile* pLog = GetObjectLog();
    if (!pDisk || pDisk->IsGpt()) {
        pLog->Write("%s: No MBR disk for the recovery boot config.", ZX_LOC);
        return 0;
    }
    std::vector<uint8_t> config;
    if (!FindQbConfig(pDisk->GetPartMgr(), &config))
        return 1;
    if (config[kQbEnabledByte] != 1) {
        pLog->Write("%s The boot config is disabled in Quilbrook cfg", ZX_LOC);
        return 1;
    }
    pLog->Write("%s The boot config is enabled in Quilbrook cfg", ZX_LOC);
    // Sector 0 is read only now, after the volumes' files were read, and
    // written back at once.
    CDiskHandle disk = CDiskHandle::Open(static_cast<uint32_t>(pDisk->GetDiskIndex()));
    const uint32_t nBps = disk.IsOpen() ? GetBytesPerSector(disk.Get()) : 512;
    std::vector<uint8_t> sec(nBps < 512 ? 512 : nBps, 0);
    if (!disk.IsOpen() || !ReadSector(disk.Get(), sec.data(), 0, 1)) {
        pLog->Write("%s Read sector fail", ZX_LOC);
        return 0;
    }
    std::memcpy(sec.data(), GetMbrBootCode(kCopiedDiskMbrVariant), MBR_CODE_BYTES);
    SetBootSignature(sec.data());
    // A failed write leaves the product's code, which no longer finds its
    // own partitions on the copy: the caller reports it.
    if (!WriteSector(disk.Get(), sec.data(), 0, 1)) {
        pLog->Write("%s: Writing our boot program into sector 0 of disk %d failed.", ZX_LOC, pDisk->GetDiskIndex());
        return 0;
    }
    return 1;
}

int DeleteFileOnPart(IPart* pPart, const std::wstring& strName)
{
    if (!pPart)
        return 1;
    // Looked for first with the volume opened for reading: a volume without
    // the file is not written at all.
    bool bThere = false;
    const PartFilesResult looked = RunOnPartitionFiles(
        pPart,
        [&](const std::wstring& strRoot) {
            DWORD dwAttributes = 0;
            bThere = PlatGetVolFiles()->GetAttributes(strRoot + L"\\" + strName, &dwAttributes) &&
                     !(dwAttributes & PLAT_ATTR_DIRECTORY);
            return true;
        },
        false);
    if (looked == PartFilesResult::Unreachable)
        return 1;
    if (looked != PartFilesResult::Done) {
        GetObjectLog()->Write("%s: The volume at sector %lld could not be opened to delete %ls.", ZX_LOC,
                              static_cast<long long>(pPart->GetStartSector()), strName.c_str());
        return 0;
    }
    if (!bThere)
        return 1;
    const PartFilesResult deleted = RunOnPartitionFiles(pPart, [&](const std::wstring& strRoot) {
        const std::wstring strPath = strRoot + L"\\" + strName;
        PlatGetVolFiles()->SetAttributes(strPath, PLAT_ATTR_NORMAL);
        return PlatGetVolFiles()->DeleteFile(strPath);
    });
    if (deleted != PartFilesResult::Done) {
        ZX_CHECK_FAILED("DeleteFile(tcsFilePath)", 0);
        GetObjectLog()->Write("%s: %ls stays on the volume at sector %lld.", ZX_LOC, strName.c_str(),
                              static_cast<long long>(pPart->GetStartSector()));
        return 0;
    }
    return 1;
}

int DeleteTargetTagFile(IDiskMgr* pSnapshot, int32_t nDisk, int64_t nStart)
{
    IPart* pPart = FindPart(pSnapshot, nDisk, nStart);
    if (!pPart) {
        GetObjectLog()->Write("%s DiskIndex:%d  BootStartSector:%lld", ZX_LOC, nDisk, static_cast<long long>(nStart));
        return 1;
    }
    if (DeleteFileOnPart(pPart, tagfile::kFileName))
        return 1;
    GetObjectLog()->Write("%s DiskIndex:%d BootStartSector:%lld", ZX_LOC, nDisk, static_cast<long long>(nStart));
    return 0;
}

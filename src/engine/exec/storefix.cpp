#include "engine/exec/storefix.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "baselib/diskctl.h"
#include "boot/bcdblock.h"
#include "boot/bcdfile.h"
#include "boot/bcdmove.h"
#include "boot/hostedit.h"
#include "boot/targetfix.h"
#include "engine/core/snaplookup.h"
#include "engine/exec/optsvc.h"
#include "platform/hive.h"
#include "engine/core/engine.h"
#include "engine/exec/mgrhelp.h"
#include "engine/exec/partfiles.h"
#include "engine/report/logfile.h"
#include "engine/Include/DiskIO.h"
#include "engine/Include/diskhandle.h"
#include "platform/osenv.h"
#include "platform/volfiles.h"

namespace {

const char* PartFilesText(PartFilesResult result)
{
    switch (result) {
    case PartFilesResult::Done:
        return "done";
    case PartFilesResult::WorkFailed:
        return "the store could not be rewritten";
    case PartFilesResult::OpenFailed:
        return "its volume could not be opened";
    case PartFilesResult::Unreachable:
        return "its files are not reachable here";
    }
    return "unknown";
}

}  // namespace

int ReplaceBcdForMovedSystem(IPart* pSystem, IPart* pWindows, IDiskMgr* pLayout)
{
    ILogFile* pLog = GetObjectLog();
    BcdPartitionId system;
    BcdPartitionId windows;
    if (!pSystem || !pWindows || !CMgrHelp::StoreIdentity(pSystem, &system) ||
        !CMgrHelp::StoreIdentity(pWindows, &windows)) {
        pLog->Write("%s: The moved system's partitions have no identity the store could name.", ZX_LOC);
        return 0;
    }
    bool bStore = false;
    const PartFilesResult result = RunOnPartitionFiles(pSystem, [&](const std::wstring& strRoot) {
        std::wstring strStore;
        std::wstring strRyp;
        bStore = FindStoreOnVolume(strRoot, &strStore, &strRyp);
        if (!bStore)
            return false;
        if (RepointStoreForMovedSystem(strStore, system, windows) != StoreRepointResult::Done)
            return false;
        switch (PatchStoreFromRyp(strStore, strRyp, CMgrHelp::RypFinder(pLayout))) {
        case RypPatchResult::NoStore:
        case RypPatchResult::WriteFailed:
            return false;
        default:
            return true;
        }
    });
    if (result == PartFilesResult::Done)
        return 1;
    if (result == PartFilesResult::WorkFailed && !bStore)
        pLog->Write("%s: The system partition at sector %lld holds no boot store.", ZX_LOC,
                    static_cast<long long>(pSystem->GetStartSector()));
    else
        pLog->Write("%s: The boot store of the system partition at sector %lld was not fixed: %s.", ZX_LOC,
                    static_cast<long long>(pSystem->GetStartSector()), PartFilesText(result));
    return 0;
}

int WriteRypFileForSystem(IPart* pSystem, IDiskMgr* pLayout)
{
    RypWriteResult written = RypWriteResult::NoRecovery;
    const PartFilesResult result = RunOnPartitionFiles(pSystem, [&](const std::wstring& strRoot) {
        std::wstring strStore;
        std::wstring strRyp;
        if (!FindStoreOnVolume(strRoot, &strStore, &strRyp))
            return false;
        written = WriteRypFile(strStore, strRyp, CMgrHelp::RypLocator(pLayout));
        return written == RypWriteResult::Found || written == RypWriteResult::NotFound;
    });
    if (result != PartFilesResult::Done) {
        GetObjectLog()->Write("%s: No recovery record beside the store: %s.", ZX_LOC, PartFilesText(result));
        return 0;
    }
    return written == RypWriteResult::Found ? 1 : 0;
}

int PrepareBcdForAlign(IPart* pSystem, IPart* pNewSystem, IPart* pNewWindows, IDiskMgr* pLayout)
{
    ILogFile* pLog = GetObjectLog();
    BcdPartitionId system;
    BcdPartitionId windows;
    if (!pSystem || (pNewSystem && !CMgrHelp::StoreIdentity(pNewSystem, &system)) ||
        (pNewWindows && !CMgrHelp::StoreIdentity(pNewWindows, &windows))) {
        pLog->Write("%s: The planned system partitions have no identity the store could name.", ZX_LOC);
        return 0;
    }
    bool bStore = false;
    RypWriteResult written = RypWriteResult::NoRecovery;
    const PartFilesResult result = RunOnPartitionFiles(pSystem, [&](const std::wstring& strRoot) {
        std::wstring strStore;
        std::wstring strRyp;
        bStore = FindStoreOnVolume(strRoot, &strStore, &strRyp);
        if (!bStore)
            return false;
        // A store that names no recovery partition needs no record.
        written = WriteRypFile(strStore, strRyp, CMgrHelp::RypLocator(pLayout));
        if (written == RypWriteResult::WriteFailed)
            return false;
        const std::wstring strCopy = strRyp.substr(0, strRyp.size() - 3) + L"BCDMD";
        return SaveCorrectedStoreCopy(strStore, strCopy, pNewSystem ? &system : nullptr,
                                      pNewWindows ? &windows : nullptr);
    });
    if (result == PartFilesResult::Done)
        return 1;
    if (result == PartFilesResult::WorkFailed && !bStore)
        pLog->Write("%s: The system partition at sector %lld holds no boot store.", ZX_LOC,
                    static_cast<long long>(pSystem->GetStartSector()));
    else
        pLog->Write("%s: The boot store of the system partition at sector %lld was not prepared for the alignment: "
                    "%s.",
                    ZX_LOC, static_cast<long long>(pSystem->GetStartSector()),
                    written == RypWriteResult::WriteFailed ? "the recovery record could not be written"
                                                           : PartFilesText(result));
    return 0;
}

namespace {

// A partition's identity as the store names it, read from its disk: the
// signature or the disk GUID and the entry's unique GUID as the table on the
// disk holds them now. False when the disk cannot be read or has no entry
// starting there.
bool StoreIdentityOnDisk(int32_t nDisk, int64_t nStart, BcdPartitionId* pId)
{
    NQBASE_STATIC::DiskControl disk;
    int32_t nStyle = -1;
    uint32_t nBps = 0;
    if (nDisk < 0 || nStart <= 0 || !disk.Open(static_cast<uint32_t>(nDisk)) || !disk.GetPartitionStyle(&nStyle) ||
        !disk.GetSectorSize(&nBps) || nBps == 0)
        return false;
    *pId = BcdPartitionId();
    if (nStyle == 0) {
        pId->isMbr = true;
        pId->nByteOffset = static_cast<uint64_t>(nStart) * nBps;
        return disk.GetMbrSignature(&pId->nSignature);
    }
    return nStyle == 1 && disk.GetGptDiskGuid(pId->diskGuid) &&
           disk.GetGptPartitionGuid(static_cast<uint64_t>(nStart), pId->partGuid);
}

// The GPT header of a partition's disk (its sector 1), checked for its
// signature; the disk GUID it holds at byte 56.
bool ReadGptHeaderOf(IPart* pPart, std::vector<uint8_t>* pHeader)
{
    IDisk* pDisk = pPart ? pPart->GetDisk() : nullptr;
    if (!pDisk)
        return false;
    const uint32_t nBps = pDisk->GetBytesPerSector() ? pDisk->GetBytesPerSector() : 512;
    CDiskHandle disk = CDiskHandle::Open(static_cast<uint32_t>(pDisk->GetDiskIndex()));
    pHeader->assign(nBps, 0);
    return disk.IsOpen() && ReadSectorFull(disk.Get(), pHeader->data(), 1, 1);
}

constexpr size_t kGptHeaderDiskGuid = 56;

}  // namespace

int RefreshTargetBootConfig(IDiskMgr* pLayout, int32_t nDisk, int64_t nSystemStart, int64_t nWindowsStart)
{
    ILogFile* pLog = GetObjectLog();
    IPart* pSystem = FindPart(pLayout, nDisk, nSystemStart);
    IPart* pWindows = FindPart(pLayout, nDisk, nWindowsStart);
    BcdPartitionId system;
    BcdPartitionId windows;
    if (!pSystem || !pWindows || !StoreIdentityOnDisk(nDisk, nSystemStart, &system) ||
        !StoreIdentityOnDisk(nDisk, nWindowsStart, &windows)) {
        pLog->Write("%s DiskIndex:%d SystemStartSector:%lld BootStartSector:%lld", ZX_LOC, nDisk,
                    static_cast<long long>(nSystemStart), static_cast<long long>(nWindowsStart));
        return 0;
    }
    PartFilesResult result = RunOnPartitionFiles(pWindows, [&](const std::wstring& strRoot) {
        return WriteTargetMountedDevices(strRoot, nDisk, static_cast<uint64_t>(nWindowsStart)) != 0;
    });
    if (result != PartFilesResult::Done) {
        pLog->Write("%s: The copied Windows at sector %lld of disk %d does not name its new partition: %s.", ZX_LOC,
                    static_cast<long long>(nWindowsStart), nDisk,
                    result == PartFilesResult::WorkFailed ? "its SYSTEM hive could not be written"
                                                          : PartFilesText(result));
        return 0;
    }
    bool bStore = false;
    StoreRepointResult repointed = StoreRepointResult::NoStore;
    result = RunOnPartitionFiles(pSystem, [&](const std::wstring& strRoot) {
        std::wstring strStore;
        std::wstring strRyp;
        bStore = FindStoreOnVolume(strRoot, &strStore, &strRyp);
        if (!bStore)
            return true;
        repointed = RepointStoreForMovedSystem(strStore, system, windows);
        return repointed == StoreRepointResult::Done;
    });
    int nResult = 1;
    if (result == PartFilesResult::Done && !bStore) {
        pLog->Write("%s: The copied system partition at sector %lld of disk %d holds no boot store.", ZX_LOC,
                    static_cast<long long>(nSystemStart), nDisk);
    } else if (result != PartFilesResult::Done) {
        pLog->Write("%s: The boot store of the copied system partition at sector %lld of disk %d does not name the "
                    "copy: %s.",
                    ZX_LOC, static_cast<long long>(nSystemStart), nDisk,
                    result != PartFilesResult::WorkFailed  ? PartFilesText(result)
                    : repointed == StoreRepointResult::NoStore ? "it is not a store that can be read"
                                                               : "the store could not be rewritten");
        nResult = 0;
    }
    FlushAllDisksAndVolumes();
    return nResult;
}

int UpdateBcdInfoFromGpt2Gpt(IPart* pSource, IPart* pSystem, IPart* pWindows, const std::vector<BcdFixParam>* pRecords)
{
    ILogFile* pLog = GetObjectLog();
    auto failed = [&](const char* pszWhy) {
        pLog->Write("%s: The store template of the EFI system partition was not filled: %s.", ZX_LOC, pszWhy);
        if (!pSource)
            pLog->Write("%s: UpdateBcd2GptForWin8 failed.", ZX_LOC);
        return 0;
    };
    IDisk* pDisk = pSystem ? pSystem->GetDisk() : nullptr;
    if (!pDisk || !pWindows || !pWindows->GetDisk())
        return failed("a partition is missing");
    std::vector<uint8_t> header;
    if (pSource && !ReadGptHeaderOf(pSource, &header))
        return failed("the source disk cannot be read");
    if (!ReadGptHeaderOf(pSystem, &header) || header.size() < kGptHeaderDiskGuid + 16 ||
        std::memcmp(header.data(), "EFI PART", 8) != 0)
        return failed("the GPT header of the system partition's disk cannot be read");
    const uint8_t* pDiskGuid = header.data() + kGptHeaderDiskGuid;
    BcdPartitionId system;
    BcdPartitionId windows;
    const int32_t nDisk = pDisk->GetDiskIndex();
    if (!StoreIdentityOnDisk(nDisk, pSystem->GetStartSector(), &system) || system.isMbr ||
        !StoreIdentityOnDisk(pWindows->GetDisk()->GetDiskIndex(), pWindows->GetStartSector(), &windows) ||
        windows.isMbr)
        return failed("a partition has no GPT entry on its disk");
    bool bStore = false;
    const PartFilesResult result = RunOnPartitionFiles(pSystem, [&](const std::wstring& strRoot) {
        const std::wstring strStore = strRoot + L"\\EFI\\Microsoft\\Boot\\BCD";
        DWORD dwAttributes = 0;
        bStore = PlatGetVolFiles()->GetAttributes(strStore, &dwAttributes);
        if (!bStore)
            return false;
        const HostEditResult edit = EditSeamFileOnHost(strStore, [&](const std::wstring& strHost) {
            CBcdFile file(pDisk->GetBytesPerSector());
            return file.UpdateBcd2GptForWin8(strHost, pDiskGuid, system.partGuid, windows.partGuid, pRecords);
        });
        return edit == HostEditResult::Done;
    });
    if (result == PartFilesResult::Done)
        return 1;
    if (result == PartFilesResult::WorkFailed && !bStore)
        return failed("it holds no store");
    return failed(result == PartFilesResult::WorkFailed ? "the store could not be written" : PartFilesText(result));
}

int ChangeBcdFile(uint32_t nDisk, uint32_t nSignature, int64_t nOldStart, int64_t nNewStart)
{
    ILogFile* pLog = GetObjectLog();
    if (nOldStart < 0 || nNewStart < 0)
        return 0;
    const uint32_t nBps = GetDiskSectorSize(nDisk);
    const PartFilesResult result =
        RunOnRunningWindowsFiles(RunningWindowsVolume::BootFiles, [&](const std::wstring& strRoot) {
            return ChangeBcdFileOnVolume(strRoot, nBps ? nBps : 512, nSignature, static_cast<uint64_t>(nOldStart),
                                         nSignature, static_cast<uint64_t>(nNewStart)) != 0;
        });
    switch (result) {
    case PartFilesResult::Done:
        return 1;
    case PartFilesResult::WorkFailed:
        pLog->Write("%s: Change bcd file failed.", ZX_LOC);
        return 0;
    case PartFilesResult::OpenFailed:
    case PartFilesResult::Unreachable:
        break;
    }
    pLog->Write("%s: Get bcd file error (%s).", ZX_LOC, PartFilesText(result));
    return 1;
}

int IsBeforeVista()
{
    PlatOsVersion version;
    if (!PlatGetOsEnv()->GetVersionEx(&version, false)) {
        GetObjectLog()->Write("%s: Failed to GetVersionEx.", ZX_LOC);
        return 0;
    }
    return version.dwMajor < 6 ? 1 : 0;
}
